// A movie file played as the Extras entry plays the latest one once it has read the file: the
// container, the state inside it loaded, then every input word taken as the frame loop takes
// them. The container's checksum is left as the file has it.
//
// A movie is some 2.7 MB, nearly all of it the container's board state, which a checksum covers:
// a byte changed anywhere in it only meets the checksum test. So the mutator keeps a movie whole
// most of the time. It changes the input words after the container, the container's header
// fields, or the board state inside it, as the board-state target changes its states (on the
// state without its bulk memories, which then go back in from the movie's own), and puts the
// container's lengths and checksum and the movie's container length right again. One change in
// eight, and every change of a file that is not a whole movie, is libFuzzer's own.
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "board/board_machine.h"
#include "frontend/file_actions.h"
#include "frontend/frontend_state.h"
#include "frontend/states.h"
#include "fuzz/board_state/state_layout.h"
#include "fuzz/board_state/state_mutator.h"
#include "fuzz/support/fuzz_support.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);

namespace {

constexpr char movie_magic[8] = {'F', 'E', 'M', 'O', 'V', 'I', 'E', '1'};
constexpr char container_magic[8] = {'F', 'E', 'S', 'T', 'A', 'T', 'E', '1'};
constexpr size_t movie_head = 12;        // magic, container length
constexpr size_t container_head = 80;    // magic to the thumbnail's size, then the thumbnail
constexpr size_t container_frame = 88;   // the head, the payload's length and the checksum
// What a change of the stripped state may add: a few line events, or what libFuzzer inserts.
constexpr size_t stripped_room = 4096;

std::unique_ptr<state_layout> layout;
// How many movies played to their end, and how many were refused.
size_t played = 0;
size_t refused = 0;

void print_counts() { std::fprintf(stderr, "movie: %zu movies played, %zu refused\n", played, refused); }

// Where the parts of a whole movie lie: the container, its thumbnail and its payload.
struct movie_parts {
    size_t container = 0;   // its length
    size_t thumbnail = 0;
    size_t payload = 0;
    size_t payload_at() const { return movie_head + container_head + thumbnail + 4; }
    size_t words_at() const { return movie_head + container; }
};

bool whole_movie(const uint8_t* data, size_t size, movie_parts& parts) {
    if (size < movie_head || std::memcmp(data, movie_magic, 8) != 0) return false;
    const uint64_t container = get_le32(data + 8);
    if (container < container_frame || movie_head + container > size) return false;
    const uint8_t* c = data + movie_head;
    if (std::memcmp(c, container_magic, 8) != 0) return false;
    const uint64_t thumbnail = uint64_t(c[76] | c[77] << 8) * uint64_t(c[78] | c[79] << 8) * 2;
    if (thumbnail + container_frame > container) return false;
    const uint64_t payload = get_le32(c + container_head + thumbnail);
    if (thumbnail + payload + container_frame != container) return false;
    parts = {size_t(container), size_t(thumbnail), size_t(payload)};
    return true;
}

// The movie's container length, the payload's length and the checksum, for a container whose
// payload has this length now.
void seal(uint8_t* data, const movie_parts& parts, size_t payload) {
    const size_t container = parts.thumbnail + payload + container_frame;
    put_le32(data + 8, uint32_t(container));
    uint8_t* c = data + movie_head;
    put_le32(c + container_head + parts.thumbnail, uint32_t(payload));
    put_le32(c + container - 4, uint32_t(crc32(crc32(0, nullptr, 0), c, uInt(container - 4))));
}

// A change of the board state inside the container; the new size, or 0 when there was no room.
size_t mutate_payload(uint8_t* data, size_t size, size_t max_size, const movie_parts& parts, std::minstd_rand& random) {
    static std::vector<uint8_t> stripped, rebuilt, file;
    const uint8_t* payload = data + parts.payload_at();
    stripped = layout->strip(payload, parts.payload);
    const size_t before = stripped.size();
    stripped.resize(before + stripped_room);
    stripped.resize(mutate_stripped_state(*layout, stripped.data(), before, stripped.size(), random));
    // A state whose rows do not walk to its bulk memories was changed whole.
    if (!layout->rebuild_with_bulk_of(stripped.data(), stripped.size(), payload, parts.payload, rebuilt))
        rebuilt = stripped;

    const size_t words = size - parts.words_at();
    const size_t total = parts.payload_at() + rebuilt.size() + 4 + words;
    if (total > max_size) return 0;
    file.resize(total);
    std::memcpy(file.data(), data, parts.payload_at());
    std::memcpy(file.data() + parts.payload_at(), rebuilt.data(), rebuilt.size());
    std::memcpy(file.data() + total - words, data + parts.words_at(), words);
    seal(file.data(), parts, rebuilt.size());
    std::memcpy(data, file.data(), total);
    return total;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    layout = std::make_unique<state_layout>(fuzz_board());
    std::atexit(print_counts);
    return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size, unsigned seed) {
    std::minstd_rand random(seed);
    movie_parts parts;
    if (!whole_movie(data, size, parts) || random() % 8 == 0) return LLVMFuzzerMutate(data, size, max_size);
    const unsigned pick = random() % 8;
    if (pick < 2) {
        // The words: changed, added or taken away, a partial word at the end now and then.
        const size_t at = parts.words_at();
        return at + LLVMFuzzerMutate(data + at, size - at, max_size - at);
    }
    if (pick == 2) {
        // The header fields after the magic: version, game, ROM fingerprint, time, frame counter
        // and the thumbnail's size (which the lengths then no longer match).
        uint8_t* fields = data + movie_head + 8;
        LLVMFuzzerMutate(fields, container_head - 8, container_head - 8);
        seal(data, parts, parts.payload);
        return size;
    }
    if (const size_t n = mutate_payload(data, size, max_size, parts, random)) return n;
    return LLVMFuzzerMutate(data, size, max_size);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto* copy = static_cast<uint8_t*>(std::malloc(size ? size : 1));
    if (size) std::memcpy(copy, data, size);
    if (!play_movie(copy, size, "movie-20260101-000000.femv")) {
        ++refused;
        return 0;
    }
    ++played;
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
