// Drives a scheduler with no CPUs through emulated time, for the serial engine and DUART tests.
#pragma once

#include <cstdint>

#include "base/scheduler.h"

struct serial_timeline {
    board_scheduler s;
    board_timer* stopper = nullptr;

    serial_timeline() { stopper = s.create_timer(&ignore, nullptr, 99); }

    // Fires every timer due up to and including t, and stops there.
    void run_until(emu_time t) {
        stopper->schedule(emu_time_sub(t, s.now()), 0, emu_time_never);
        do {
            s.run_slice();
        } while (s.base < t);
    }
    void run_for(int64_t attoseconds) { run_until(after(attoseconds)); }
    emu_time after(int64_t attoseconds) const {
        return emu_time_add(s.now(), emu_time_from_attoseconds(attoseconds));
    }
    emu_time now() const { return s.now(); }

    static void ignore(void*, int32_t) {}
};

// Attoseconds from a time, for times below a second.
inline int64_t atto_of(emu_time t) { return int64_t{t.seconds} * 1'000'000'000'000'000'000LL + t.attoseconds; }
