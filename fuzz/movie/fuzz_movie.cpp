// A movie file played as the Extras entry plays the latest one once it has read the file: the
// container, the state inside it loaded, then every input word taken as the frame loop takes
// them. The container's checksum is left as the file has it (the save-state target seals its own).
#include <cstdlib>
#include <cstring>

#include "frontend/file_actions.h"
#include "frontend/frontend_state.h"
#include "fuzz/support/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_board();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto* copy = static_cast<uint8_t*>(std::malloc(size ? size : 1));
    if (size) std::memcpy(copy, data, size);
    if (!play_movie(copy, size, "movie-20260101-000000.femv")) return 0;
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
