// A stand-in CPU for scheduler tests: it runs fixed-length instructions until its cycle
// counter runs out, calling an optional hook before each one, and logs what it was given.
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "base/scheduler.h"

struct fake_cpu {
    execute_state rec;
    int32_t icount = 0;
    int32_t instruction_cycles = 1;
    int32_t budget = 0;                 // the counter at the start of the current run
    int64_t executed = 0;
    std::vector<int32_t> budgets;
    std::vector<std::pair<int, int>> line_calls;
    int resets = 0;
    std::function<void(fake_cpu&)> hook;   // called before each instruction

    void attach(board_scheduler& s, const char* tag, uint32_t clock) {
        rec.attach(s, tag, clock);
        rec.set_callbacks(&icount, &fake_cpu::run, &fake_cpu::line, &fake_cpu::reset_cb, this);
    }
    int32_t used() const { return budget - icount; }

    static void run(void* user) {
        fake_cpu& c = *static_cast<fake_cpu*>(user);
        c.budget = c.icount;
        c.budgets.push_back(c.icount);
        while (c.icount > 0) {
            if (c.hook) c.hook(c);
            c.icount -= c.instruction_cycles;
            c.executed += c.instruction_cycles;
        }
    }
    static void line(void* user, int line, int state) {
        static_cast<fake_cpu*>(user)->line_calls.emplace_back(line, state);
    }
    static void reset_cb(void* user) { ++static_cast<fake_cpu*>(user)->resets; }
};

// Appends each firing's parameter and time to a log.
struct fire_log {
    board_scheduler* scheduler = nullptr;
    std::vector<int32_t> params;
    std::vector<emu_time> times;

    static void callback(void* user, int32_t param) {
        fire_log& log = *static_cast<fire_log*>(user);
        log.params.push_back(param);
        log.times.push_back(log.scheduler->now());
    }
};

inline constexpr int64_t sixtieth_attoseconds = 16'666'666'666'666'666;

// Time of n cycles at 16 MHz, worked out by hand: 62,500,000,000 attoseconds each.
inline emu_time at_16mhz(int64_t cycles) {
    const int64_t atto = cycles * 62'500'000'000LL;
    return {static_cast<int32_t>(atto / 1'000'000'000'000'000'000LL), atto % 1'000'000'000'000'000'000LL};
}

// A scheduler at the board's quantum whose timers log their firings.
struct timer_bench {
    board_scheduler s;
    fire_log log;
    timer_bench() {
        s.quantum = sixtieth_attoseconds;
        log.scheduler = &s;
    }
    board_timer* timer(int32_t id) { return s.create_timer(&fire_log::callback, &log, id); }
};
