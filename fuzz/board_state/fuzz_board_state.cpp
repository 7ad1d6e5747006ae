// The board state as the game adapter loads it, on the one board the process builds: an accepted
// state must save, load again and save to the same bytes, and its next frame must end within a
// small multiple of a normal frame's work without the scheduler stalling. A refused one must
// leave a message. Either is a finding when it crashes.
//
// An input is a board state without its bulk memories (see state_layout.h), about 50 KB; the
// reference board's memories go back in before the load. The mutator knows the scheduler's rows
// (every execution record, timer and active-list field) and changes those most often, adds and
// removes active-list entries, and otherwise changes a few bytes of a device's row.
//
// An input that begins with the save-state container's magic is a container as the slot loader
// reads it (the committed seeds are such): its checksum is recomputed, so the mutations reach
// the checks behind it.
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "board/board_machine.h"
#include "frontend/frontend_state.h"
#include "frontend/states.h"
#include "fuzz/board_state/state_layout.h"
#include "fuzz/board_state/state_mutator.h"
#include "fuzz/support/fuzz_support.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);

namespace {

frame_work limit;
std::unique_ptr<state_layout> layout;
std::vector<uint8_t> payload;
std::vector<uint8_t> again;
std::vector<uint8_t> twice;
std::vector<uint8_t> sealed;
// How many inputs the board took and ran a frame of, and how many it refused.
size_t accepted = 0;
size_t refused = 0;

void print_counts() { std::fprintf(stderr, "board_state: %zu states loaded and run, %zu refused\n", accepted, refused); }

void check_accepted_state(board_machine& m) {
    ++accepted;
    // Saved, it loads again and saves to the same bytes.
    m.save_state(again);
    std::string why;
    if (!m.load_state(again.data(), again.size(), why))
        fuzz_finding("the board refuses the state it saved after an accepted load: %s", why.c_str());
    m.save_state(twice);
    if (again.size() != twice.size() || std::memcmp(again.data(), twice.data(), again.size()) != 0) {
        const auto differs = std::mismatch(again.begin(), again.end(), twice.begin(), twice.end());
        const size_t at = size_t(differs.first - again.begin());
        fuzz_finding("an accepted state saves differently once loaded again, from byte %zu (%s)", at,
                     layout->row_of_payload_byte(again, at));
    }
    const frame_work w = run_counted_frame(m);
    if (m.stop_reason == board_machine::stalled_reason)
        fuzz_finding("an accepted state stalls the scheduler in its first frame");
    for (int i = 0; i < frame_work::kinds; ++i)
        if (w.counts[i] > limit.counts[i])
            fuzz_finding("the frame after the load: %llu %s, over the bound of %llu",
                         static_cast<unsigned long long>(w.counts[i]), frame_work_names[i],
                         static_cast<unsigned long long>(limit.counts[i]));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    board_machine& m = fuzz_board();
    limit = frame_work_limit(m);
    layout = std::make_unique<state_layout>(m);
    std::atexit(print_counts);
    return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size, unsigned seed) {
    std::minstd_rand random(seed);
    if (size < board_state_header_size || std::memcmp(data, board_state_magic, 4) != 0 || random() % 8 == 0)
        return LLVMFuzzerMutate(data, size, max_size);
    return mutate_stripped_state(*layout, data, size, max_size, random);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    board_machine& m = fuzz_board();
    char message[300] = "";
    if (size >= 4 && std::memcmp(data, board_state_magic, 4) == 0) {
        layout->rebuild(data, size, payload);
        if (!fe.game->check_game_state(payload.data(), payload.size(), message, sizeof message)) return 0;
        if (!fe.game->load_game_state(payload.data(), payload.size(), message, sizeof message)) {
            if (!message[0]) fuzz_finding("a refused state left no message");
            ++refused;
            return 0;
        }
        check_accepted_state(m);
        return 0;
    }
    if (size < 88) {
        load_state_container(data, size, message, sizeof message);
        return 0;
    }
    sealed.assign(data, data + size);
    put_le32(sealed.data() + size - 4, uint32_t(crc32(crc32(0, nullptr, 0), sealed.data(), uInt(size - 4))));
    if (load_state_container(sealed.data(), sealed.size(), message, sizeof message)) check_accepted_state(m);
    return 0;
}
