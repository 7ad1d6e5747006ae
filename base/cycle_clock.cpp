#include "base/cycle_clock.h"

void cycle_clock::set_rate(uint32_t hz) {
    clock = hz;
    attoseconds_per_cycle = hz ? static_cast<uint64_t>(attoseconds_per_second) / hz : 0;
    // At or below 465,661,287 Hz a cycle is at least 2^31 attoseconds: pre-shift the divisor so
    // that (delta >> shift) / divisor stays within 64 bits with a 32-bit divisor.
    if (attoseconds_per_cycle >= (uint64_t{1} << 31)) {
        uint8_t k = 1;
        while ((attoseconds_per_cycle >> (k - 1)) > UINT32_MAX) ++k;
        shift = k;
        divisor = static_cast<uint32_t>(attoseconds_per_cycle >> k);
    } else {
        shift = 0;
        divisor = static_cast<uint32_t>(attoseconds_per_cycle);
    }
}
