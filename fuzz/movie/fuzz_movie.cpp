// A movie file played as the Extras entry plays the latest one: the file is put in the movies
// folder and play_latest_movie reads its container and loads the state inside; then every input
// word is taken as the frame loop takes them. The container's checksum is left as the file has
// it (the save-state target seals its own).
#include <string>

#include "frontend/frontend_state.h"
#include "frontend/movies.h"
#include "fuzz/support/fuzz_support.h"

namespace {
std::string movie_path;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_board();
    movie_path = std::string(fe.movies_dir) + "/movie-20260101-000000.femv";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_write_file(movie_path, data, size);
    if (!play_latest_movie()) return 0;
    // One word a frame, then the end; the loop may take no more than the file holds.
    const size_t most = size / 4 + 1;
    uint32_t word = 0;
    size_t taken = 0;
    while (movie_next_word(&word)) {
        if (++taken > most) fuzz_finding("the movie gave more words than its file holds");
        fe.game->set_inputs(word);
    }
    return 0;
}
