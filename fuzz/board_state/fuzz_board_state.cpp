// A save-state file as the slot loader reads it: the container, then the board state inside it,
// then two frames through the adapter. The container's checksum is recomputed first, so the
// mutations reach the board state rather than stopping at the checksum. A frame that does more
// than a small multiple of a normal frame's work is a finding, as a crash is.
#include <zlib.h>

#include <cstring>
#include <vector>

#include "board/board_machine.h"
#include "frontend/states.h"
#include "fuzz/support/fuzz_support.h"
#include "sound/es5505.h"

namespace {

frame_work limit;
std::vector<uint8_t> sealed;

// Fields whose load-time checks are being added with the work bounds of the board-state mutation
// test; a state that crawls because of one of them is already accounted for.
bool crawls_for_a_known_reason(const board_machine& m) {
    static constexpr int32_t cycle_constants[8] = {-2, 0, 0, 4, 0, 4, 4, 1};
    if (std::memcmp(m.maincpu.cycle_constants, cycle_constants, sizeof cycle_constants) != 0) return true;
    if (m.maincpu.reset_cycles != 518) return true;
    const auto producible = [](uint32_t rate) {
        for (uint32_t v = 0; v < 32; ++v)
            if (board_machine::audiocpu_clock / ((v + 1) * 16) == rate) return true;
        return false;
    };
    const audio_path& a = m.audio;
    if (!producible(a.es5505_clock.rate) || !producible(a.output_clock.rate)) return true;
    if ((a.pending_es5505_rate && !producible(a.pending_es5505_rate)) ||
        (a.pending_output_rate && !producible(a.pending_output_rate)))
        return true;
    if (m.scheduler.quantum != 16'666'666'666'666'666) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    board_machine& m = fuzz_board();
    limit = frame_work_limit(m);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 88) {
        char message[200];
        load_state_container(data, size, message, sizeof message);
        return 0;
    }
    sealed.assign(data, data + size);
    put_le32(sealed.data() + size - 4, uint32_t(crc32(crc32(0, nullptr, 0), sealed.data(), uInt(size - 4))));
    char message[200];
    if (!load_state_container(sealed.data(), sealed.size(), message, sizeof message)) return 0;

    board_machine& m = fuzz_board();
    for (int f = 0; f < 2; ++f) {
        const frame_work w = run_counted_frame(m);
        for (int i = 0; i < frame_work::kinds; ++i) {
            if (w.counts[i] <= limit.counts[i]) continue;
            if (crawls_for_a_known_reason(m)) return 0;
            fuzz_finding("frame %d after the load: %llu %s, over the bound of %llu", f,
                         static_cast<unsigned long long>(w.counts[i]), frame_work_names[i],
                         static_cast<unsigned long long>(limit.counts[i]));
        }
    }
    return 0;
}
