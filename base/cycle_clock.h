// A CPU-like device's clock: its rate, and the conversions between its cycles and emulated time.
// The execution records hold one each, and the scheduler converts a record's cycles with it.
#pragma once

#include <cstdint>

#include "base/emu_time.h"

class cycle_clock {
public:
    // Takes the rate and works out the conversions (a clock of 0 Hz converts every count to zero).
    void set_rate(uint32_t hz);

    // Time of a cycle count at this clock (negative counts give zero): whole seconds of
    // cycles / clock, and (cycles mod clock) x attoseconds per cycle. A slice's count stays
    // below one second's, where that is the count x attoseconds per cycle without a division.
    emu_time cycles_to_time(int64_t cycles) const {
        if (cycles <= 0 || clock == 0) return emu_time_zero;
        const uint64_t n = static_cast<uint64_t>(cycles);
        if (n < clock) return {0, static_cast<int64_t>(n * attoseconds_per_cycle)};
        return whole_seconds_to_time(n);
    }

    uint32_t clock = 0;
    uint32_t divisor = 0;                 // cycles = (attoseconds >> shift) / divisor
    uint8_t shift = 0;
    uint64_t attoseconds_per_cycle = 0;

private:
    // A count of a second or more. Inline, as cycles_to_time is: the scheduler converts a
    // record's cycles on every pass.
    emu_time whole_seconds_to_time(uint64_t cycles) const {
        const uint64_t seconds = cycles / clock;
        if (seconds >= static_cast<uint64_t>(emu_time_never_seconds)) return emu_time_never;
        return {static_cast<int32_t>(seconds), static_cast<int64_t>((cycles % clock) * attoseconds_per_cycle)};
    }
};
