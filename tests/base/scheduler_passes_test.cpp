// The scheduler's passes: which records a pass leaves short of its target, and the passes the
// scheduler leaves out when they would run no record.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "base/scheduler.h"
#include "support/sched_fake_cpu.h"

namespace {

constexpr emu_time never{1'000'000'000, 0};

// A record that eats its time stops short of the target by what is left of its last cycle; the
// pass after it, to the same target, would run no record and is left out.
TEST(SchedulerPasses, EatingRecordShortOfTheTargetNeedsNoSecondPass) {
    for (bool merge : {false, true}) {
        timer_bench b;
        fake_cpu cpu;
        cpu.attach(b.s, "esp", 10'000'000);   // 100 ns a cycle
        cpu.rec.disabled = 1;
        cpu.rec.reset();
        b.s.merge_quiet_passes = merge;
        // The first slice applies the reset's suspension; the next one is the one looked at.
        b.timer(1)->schedule({0, 100'000'000'000}, 0, never);
        b.s.run_slice();
        const uint64_t passes = b.s.slices_run;
        b.timer(2)->schedule({0, 250'000'000'000}, 0, never);   // 2.5 cycles away
        b.s.run_slice();
        EXPECT_EQ(cpu.rec.local_time, emu_time(0, 300'000'000'000)) << "merge " << merge;
        EXPECT_EQ(cpu.rec.total_cycles, 3u) << "merge " << merge;
        EXPECT_EQ(cpu.rec.cycles_requested, 2) << "merge " << merge;
        EXPECT_EQ(b.s.base, emu_time(0, 350'000'000'000)) << "merge " << merge;
        EXPECT_EQ(b.s.slices_run - passes, merge ? 1u : 2u);
        EXPECT_EQ(b.s.quiet_passes_merged, merge ? 1u : 0u);
        EXPECT_TRUE(cpu.budgets.empty()) << "a disabled record never runs";
    }
}

// A record that stops within a cycle of the target pulls it back behind a later record that ran
// ahead of it in the slice before; that later record is still a cycle or more short of the
// target, so the pass that takes it there must come, with passes merged or not.
TEST(SchedulerPasses, RecordLeftBehindByAPulledBackTargetStillGetsItsPass) {
    for (bool merge : {false, true}) {
        timer_bench b;
        fake_cpu slow, fast;
        slow.attach(b.s, "slow", 1'000'000);    // 1,000 ns a cycle
        fast.attach(b.s, "fast", 10'000'000);   // 100 ns a cycle
        fast.instruction_cycles = 21;
        for (fake_cpu* c : {&slow, &fast}) c->rec.reset();
        b.s.merge_quiet_passes = merge;
        b.timer(1)->schedule({0, 1'000'000'000'000}, 0, never);   // due at 1,000 ns
        ASSERT_TRUE(b.s.run_slice());
        // One instruction took fast past the slice's end, to 2,100 ns.
        ASSERT_EQ(fast.rec.local_time, emu_time(0, 2'100'000'000'000)) << "merge " << merge;
        b.timer(2)->schedule({0, 1'500'000'000'000}, 0, never);   // due at 2,500 ns
        const uint64_t passes = b.s.slices_run;
        ASSERT_TRUE(b.s.run_slice());
        // slow gets one cycle, to 2,000 ns, and the target comes back there: fast, at 2,100 ns,
        // waits for a second pass, which gives it the 4 cycles up to 2,500 ns.
        EXPECT_EQ(slow.budgets, (std::vector<int32_t>{1, 1})) << "merge " << merge;
        EXPECT_EQ(fast.budgets, (std::vector<int32_t>{10, 4})) << "merge " << merge;
        EXPECT_EQ(fast.rec.local_time, emu_time(0, 4'200'000'000'000)) << "merge " << merge;
        EXPECT_EQ(b.s.base, emu_time(0, 2'500'000'000'000)) << "merge " << merge;
        EXPECT_EQ(b.s.slices_run - passes, 2u) << "merge " << merge;
        EXPECT_EQ(b.s.quiet_passes_merged, 0u) << "merge " << merge;
    }
}

// What a run of the board-shaped scheduler did, in order: each CPU run with its time and budget,
// each firing with its time, then every record's accounting and the base time.
struct pass_trace {
    std::vector<int64_t> events;
    void add(int64_t kind, emu_time t, int64_t value) {
        events.push_back(kind);
        events.push_back(int64_t{t.seconds} * 1'000'000'000'000'000'000LL + t.attoseconds);
        events.push_back(value);
    }
};

// Two CPUs at the board's clocks and a disabled record that eats its time, a timer every
// 250 ns re-armed from its own expiry as the DUART's is, one at the audio tick's rate, and CPUs
// that now and then cut their slice, arm a timer, queue a line event, suspend or resume the
// other, or stop at once; with instructions of 4 to 22 cycles. A quantum shorter than the
// timers' spacing makes most targets a quantum on from the base.
pass_trace run_board_shaped(uint32_t seed, bool merge, int64_t quantum, uint64_t* merged) {
    board_scheduler s;
    s.quantum = quantum;
    s.merge_quiet_passes = merge;
    pass_trace trace;
    fake_cpu main, sound, esp;
    main.attach(s, "maincpu", 16'000'000);
    sound.attach(s, "audiocpu", 15'238'090);
    esp.attach(s, "esp", 10'000'000);
    esp.rec.disabled = 1;
    for (fake_cpu* c : {&main, &sound, &esp}) c->rec.reset();
    s.rebuild_execute_list();

    struct timer_user {
        board_scheduler* s;
        pass_trace* trace;
        board_timer* t;
        int64_t period;
        int32_t id;
    };
    static auto fire = [](void* user, int32_t) {
        auto& u = *static_cast<timer_user*>(user);
        u.trace->add(100 + u.id, u.s->now(), 0);
        if (u.period) u.t->schedule({0, u.period}, 0, never);
    };
    timer_user fast{&s, &trace, nullptr, 250'000'000'000, 1}, tick{&s, &trace, nullptr, 33'601'021'471'053, 2},
        other{&s, &trace, nullptr, 0, 3};
    for (timer_user* u : {&fast, &tick, &other}) u->t = s.create_timer(fire, u, u->id);
    fast.t->schedule({0, 250'000'000'000}, 0, never);
    tick.t->schedule({0, 1}, 0, never);
    static auto line_fired = [](void* user, int32_t param) {
        auto& u = *static_cast<timer_user*>(user);
        u.trace->add(200, u.s->now(), param);
    };

    uint32_t rng = seed;
    const auto next = [&rng] {
        rng = rng * 1664525u + 1013904223u;
        return rng >> 8;
    };
    const auto act = [&](fake_cpu& c, fake_cpu& partner) {
        c.instruction_cycles = int32_t(4 + 2 * (next() % 10));
        const uint32_t pick = next() % 1000;
        if (pick < 6) {
            other.t->schedule({0, int64_t(next() % 3'000'000'000'000)}, 0, never);
        } else if (pick < 12) {
            s.add_one_shot_timer(line_fired, &other, int32_t(pick), 1);
        } else if (pick < 14) {
            partner.rec.suspend(suspend_reset, next() % 2 != 0);
        } else if (pick < 20) {
            partner.rec.resume(suspend_reset);
        } else if (pick < 23) {
            s.cut_slice();
        }
        trace.add(&c == &main ? 1 : 2, s.now(), c.icount);
    };
    main.hook = [&](fake_cpu& c) { act(c, sound); };
    sound.hook = [&](fake_cpu& c) { act(c, main); };

    for (int slice = 0; slice < 20'000; ++slice) {
        if (!s.run_slice()) {
            ADD_FAILURE() << "seed " << seed << ": the slice stalled";
            break;
        }
        trace.add(300, s.base, 0);
    }
    for (fake_cpu* c : {&main, &sound, &esp}) {
        trace.add(400, c->rec.local_time, int64_t(c->rec.total_cycles));
        trace.add(401, c->rec.local_time, c->rec.cycles_requested);
        trace.add(402, c->rec.local_time, c->rec.stolen_cycles);
    }
    *merged = s.quiet_passes_merged;
    return trace;
}

}  // namespace

TEST(SchedulerPasses, MergedPassesRunTheRecordsAsEveryPassDoes) {
    for (uint32_t seed = 1; seed <= 8; ++seed) {
        uint64_t merged = 0, none = 0;
        const int64_t quantum = seed % 2 ? sixtieth_attoseconds : 180'000'000'000;   // 180 ns
        const pass_trace every = run_board_shaped(seed, false, quantum, &none);
        const pass_trace fast = run_board_shaped(seed, true, quantum, &merged);
        EXPECT_EQ(none, 0u);
        EXPECT_GT(merged, 1'000u) << "seed " << seed;
        ASSERT_EQ(fast.events.size(), every.events.size()) << "seed " << seed;
        for (size_t i = 0; i < fast.events.size(); i += 3) {
            if (fast.events[i] != every.events[i] || fast.events[i + 1] != every.events[i + 1] ||
                fast.events[i + 2] != every.events[i + 2]) {
                ADD_FAILURE() << "seed " << seed << ": event " << i / 3 << " (kind " << every.events[i] << ") differs";
                break;
            }
        }
    }
}
