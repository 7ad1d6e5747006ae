#include <gtest/gtest.h>

#include <vector>

#include "base/scheduler.h"
#include "support/sched_fake_cpu.h"

namespace {

constexpr emu_time never{1'000'000'000, 0};

emu_time ms(int64_t n) { return {0, n * 1'000'000'000'000'000LL}; }

std::vector<board_timer*> list_of(board_timer* head) {
    std::vector<board_timer*> out;
    for (board_timer* t = head; t; t = t->next) out.push_back(t);
    return out;
}

TEST(SchedulerTimer, EqualExpiriesFireInTheOrderScheduled) {
    timer_bench b;
    board_timer* t1 = b.timer(1);
    board_timer* t2 = b.timer(2);
    board_timer* t3 = b.timer(3);
    board_timer* t4 = b.timer(4);
    t2->schedule(ms(5), 2, never);
    t4->schedule(ms(5), 4, never);
    t3->schedule(ms(2), 3, never);
    t1->schedule(ms(5), 1, never);
    b.s.add_one_shot_timer(&fire_log::callback, &b.log, 5, 1);
    b.s.add_one_shot_timer(&fire_log::callback, &b.log, 6, 1);

    b.s.run_slice();   // the two one-shot timers are due at once
    b.s.run_slice();
    b.s.run_slice();
    EXPECT_EQ(b.log.params, (std::vector<int32_t>{5, 6, 3, 2, 4, 1}));
    EXPECT_EQ(b.s.base, ms(5));
}

TEST(SchedulerTimer, RearmedLaterGoesAfterEveryTimerDueNoLater) {
    // Timers due at 2, 5, 5 and 8 ms; the first re-armed later lands after every timer due no
    // later than its new expiry, before the first due after it.
    struct { const char* what; int64_t at_ms; std::vector<int32_t> order; } cases[] = {
        {"still first", 3, {1, 2, 3, 4}},
        {"equal to the next: after it", 5, {2, 3, 1, 4}},
        {"between", 6, {2, 3, 1, 4}},
        {"equal to the last: last", 8, {2, 3, 4, 1}},
        {"past the last", 9, {2, 3, 4, 1}},
        {"the same expiry again", 2, {1, 2, 3, 4}},
    };
    for (const auto& c : cases) {
        timer_bench b;
        board_timer* t[4] = {b.timer(1), b.timer(2), b.timer(3), b.timer(4)};
        const int64_t due[4] = {2, 5, 5, 8};
        for (int i = 0; i < 4; ++i) t[i]->schedule(ms(due[i]), 0, never);
        t[0]->schedule(ms(c.at_ms), 0, never);
        std::vector<int32_t> order;
        const board_timer* prev = nullptr;
        for (board_timer* x : list_of(b.s.active_head)) {
            order.push_back(x->id);
            EXPECT_EQ(x->prev, prev) << c.what;
            prev = x;
        }
        EXPECT_EQ(order, c.order) << c.what;
    }
}

int32_t reschedule_calls = 0;
void reschedule_self(void* user, int32_t) {
    auto* t = static_cast<board_timer*>(user);
    if (reschedule_calls++ == 0) t->schedule(ms(3), 7, never);
}

TEST(SchedulerTimer, RescheduledFromItsOwnCallbackKeepsTheNewExpiry) {
    timer_bench b;
    board_timer* keep = b.timer(9);
    keep->schedule(ms(50), 0, never);
    board_timer* t = b.s.create_timer(&reschedule_self, nullptr, 1);
    t->user = t;
    reschedule_calls = 0;
    t->schedule(ms(10), 0, ms(10));   // periodic: without the re-schedule it would come back at 20 ms

    b.s.run_slice();
    EXPECT_EQ(reschedule_calls, 1);
    EXPECT_EQ(t->expire, ms(13));
    EXPECT_EQ(t->start, ms(10));
    EXPECT_EQ(t->param, 7);
    EXPECT_TRUE(t->enabled);
    EXPECT_EQ(b.s.active_head, t);

    b.s.run_slice();
    EXPECT_EQ(reschedule_calls, 2);
    EXPECT_EQ(b.s.base, ms(13));
    EXPECT_FALSE(t->enabled);   // its new period is never
}

TEST(SchedulerTimer, PeriodicTimerHasNoDrift) {
    timer_bench b;
    board_timer* t = b.timer(1);
    const int64_t first = 1'234'567;
    const int64_t period = 9'900'990'099'009'901;   // an odd length shorter than the quantum
    t->schedule({0, first}, 0, {0, period});
    constexpr int periods = 1'000'000;
    b.log.times.reserve(periods + 1);
    for (int k = 0; k <= periods; ++k) b.s.run_slice();
    ASSERT_EQ(b.log.times.size(), size_t{periods} + 1);
    for (int k = 0; k <= periods; k += 1) {
        const __int128 at = first + static_cast<__int128>(period) * k;
        const emu_time want{static_cast<int32_t>(at / 1'000'000'000'000'000'000LL),
                            static_cast<int64_t>(at % 1'000'000'000'000'000'000LL)};
        if (b.log.times[k] != want) {
            ADD_FAILURE() << "firing " << k << " at " << b.log.times[k].seconds << "s "
                          << b.log.times[k].attoseconds << "as";
            break;
        }
    }
}

TEST(SchedulerTimer, PeriodNeverOrZeroEndsDisabledOnTheInactiveList) {
    timer_bench b;
    board_timer* once = b.timer(1);
    board_timer* zero = b.timer(2);
    board_timer* keep = b.timer(3);
    keep->schedule(ms(100), 0, never);
    once->schedule(ms(1), 1, never);
    zero->schedule(ms(2), 2, emu_time{0, 0});
    b.s.run_slice();
    b.s.run_slice();
    EXPECT_EQ(b.log.params, (std::vector<int32_t>{1, 2}));
    EXPECT_FALSE(once->enabled);
    EXPECT_FALSE(zero->enabled);
    EXPECT_EQ(once->expire, never);
    // newest first: zero went there last
    EXPECT_EQ(list_of(b.s.inactive_head), (std::vector<board_timer*>{zero, once}));
    EXPECT_EQ(list_of(b.s.active_head), (std::vector<board_timer*>{keep}));
}

TEST(SchedulerTimer, RemainingIsNeverWhenDisabledAndZeroWhenDue) {
    timer_bench b;
    board_timer* t = b.timer(1);
    EXPECT_EQ(t->remaining(), never);   // never armed
    t->schedule(ms(5), 0, never);
    EXPECT_EQ(t->remaining(), ms(5));
    t->enable(false);
    EXPECT_EQ(t->remaining(), never);
    t->enable(true);
    EXPECT_EQ(t->remaining(), ms(5));

    board_timer* late = b.timer(2);
    emu_time seen = never;
    struct probe { board_timer* other; emu_time* seen; };
    probe p{late, &seen};
    board_timer* first = b.s.create_timer(
        [](void* user, int32_t) {
            auto* q = static_cast<probe*>(user);
            *q->seen = q->other->remaining();
        },
        &p, 3);
    first->schedule(ms(5), 0, never);   // fires first, with late due in the same slice
    late->schedule(ms(5), 0, never);
    b.s.run_slice();
    EXPECT_EQ(seen, (emu_time{0, 0}));

    board_timer* negative = b.timer(4);
    negative->schedule({-1, 0}, 0, never);   // a negative delay counts as zero
    EXPECT_EQ(negative->expire, b.s.base);
    EXPECT_EQ(negative->remaining(), (emu_time{0, 0}));
}

// A timer armed at a time lies where the delay from now to that time would put it; a time
// already passed is now. Now is 3 ms and 250 attoseconds in.
TEST(SchedulerTimer, ScheduleAtATimeArmsAsTheDelayToIt) {
    struct { const char* what; emu_time when; emu_time want; bool active; } cases[] = {
        {"ahead", {0, 8'000'000'000'000'250}, {0, 8'000'000'000'000'250}, true},
        {"in the next second", {1, 5}, {1, 5}, true},
        {"now", {0, 3'000'000'000'000'250}, {0, 3'000'000'000'000'250}, true},
        {"an attosecond ago", {0, 3'000'000'000'000'249}, {0, 3'000'000'000'000'250}, true},
        {"a second ago", {-1, 3'000'000'000'000'250}, {0, 3'000'000'000'000'250}, true},
        {"never", never, never, false},
    };
    for (const auto& c : cases) {
        timer_bench b;
        b.timer(9)->schedule({0, 3'000'000'000'000'250}, 0, never);
        b.s.run_slice();
        ASSERT_EQ(b.s.base, (emu_time{0, 3'000'000'000'000'250})) << c.what;
        board_timer* t = b.timer(1);
        t->schedule_at(c.when, 5, ms(2));
        EXPECT_EQ(t->expire, c.want) << c.what;
        EXPECT_EQ(t->start, b.s.base) << c.what;
        EXPECT_EQ(t->param, 5) << c.what;
        EXPECT_EQ(t->period, ms(2)) << c.what;
        EXPECT_EQ(b.s.active_head == t, c.active) << c.what;
        EXPECT_EQ(b.s.inactive_head == t, !c.active) << c.what;
    }
}

int32_t rearm_before_calls = 0;
// Re-arms its timer an attosecond before its own expiry, twice.
void rearm_before_own_expiry(void* user, int32_t) {
    auto* t = static_cast<board_timer*>(user);
    if (rearm_before_calls++ < 2) t->schedule_at({t->expire.seconds, t->expire.attoseconds - 1}, 0, ms(1));
}

// Re-armed from its own callback at a time passed, a timer is due at once: it fires again at the
// same time, in the same slice, and the period it was given applies only once it is left alone.
TEST(SchedulerTimer, RearmedFromItsOwnCallbackAtATimePassedFiresAgainAtOnce) {
    timer_bench b;
    board_timer* t = b.s.create_timer(rearm_before_own_expiry, nullptr, 1);
    t->user = t;
    rearm_before_calls = 0;
    t->schedule(ms(4), 0, never);
    const uint64_t fired = b.s.timers_fired;
    b.s.run_slice();
    EXPECT_EQ(rearm_before_calls, 3);
    EXPECT_EQ(b.s.timers_fired - fired, 3u);
    EXPECT_EQ(b.s.base, ms(4));
    EXPECT_EQ(t->expire, ms(5));   // the last firing left it alone: its period of 1 ms
    EXPECT_TRUE(t->enabled);
}

TEST(SchedulerTimer, FreeListIsLastInFirstOut) {
    timer_bench b;
    b.timer(1)->schedule(ms(10), 0, never);
    board_timer* a = b.s.add_one_shot_timer(&fire_log::callback, &b.log, 1, 1);
    board_timer* c = b.s.add_one_shot_timer(&fire_log::callback, &b.log, 2, 1);
    b.s.run_slice();
    EXPECT_EQ(b.s.free_timers, (std::vector<board_timer*>{a, c}));
    EXPECT_EQ(a->callback, nullptr);
    EXPECT_EQ(b.s.add_one_shot_timer(&fire_log::callback, &b.log, 3, 1), c);
    EXPECT_EQ(b.s.add_one_shot_timer(&fire_log::callback, &b.log, 4, 1), a);
}

// Every new timer may end on the free list, so the list keeps room for all of them; making
// n timers must not move it n times (a state with thousands of line events loaded in seconds).
TEST(SchedulerTimer, FreeListRoomGrowsByDoubling) {
    timer_bench b;
    size_t moves = 0, room = b.s.free_timers.capacity();
    for (int i = 0; i < 4096; ++i) {
        b.s.add_one_shot_timer(&fire_log::callback, &b.log, i, 1);
        if (b.s.free_timers.capacity() != room) ++moves;
        room = b.s.free_timers.capacity();
        ASSERT_GE(room, size_t(i) + 1);
    }
    EXPECT_LE(moves, 14u);   // log2(4096) = 12, and a little more
}

TEST(SchedulerTimer, EmptyActiveListRunsOneQuantum) {
    timer_bench b;
    fake_cpu cpu;
    cpu.attach(b.s, "maincpu", 16'000'000);
    cpu.rec.reset();
    b.s.run_slice();
    EXPECT_EQ(b.s.base, (emu_time{0, sixtieth_attoseconds}));
    ASSERT_EQ(cpu.budgets.size(), 1u);
    EXPECT_EQ(cpu.budgets[0], 266'666);   // 16,666,666,666,666,666 / 62,500,000,000
}

// ---- slices with CPUs ----

struct cpu_bench : timer_bench {
    fake_cpu main;
    fake_cpu sound;
    cpu_bench(uint32_t main_hz = 16'000'000, uint32_t sound_hz = 8'000'000) {
        main.attach(s, "maincpu", main_hz);
        sound.attach(s, "audiocpu", sound_hz);
        main.rec.reset();
        sound.rec.reset();
        s.rebuild_execute_list();
    }
};

TEST(SchedulerSlice, SixteenMegahertzRunsExactlyToTheTimer) {
    timer_bench b;
    fake_cpu cpu;
    cpu.attach(b.s, "maincpu", 16'000'000);
    cpu.rec.reset();
    board_timer* t = b.timer(1);
    t->schedule(ms(10), 0, ms(10));
    for (int k = 1; k <= 3; ++k) {
        b.s.run_slice();
        EXPECT_EQ(cpu.budgets.back(), 160'000) << "slice " << k;   // 10 ms of 62.5 ns cycles
        EXPECT_EQ(b.s.base, ms(10 * k)) << "slice " << k;
        EXPECT_EQ(cpu.rec.local_time, ms(10 * k)) << "slice " << k;
        EXPECT_EQ(b.log.params.size(), size_t(k)) << "slice " << k;
    }
    EXPECT_EQ(cpu.budgets.size(), 3u);
    EXPECT_EQ(cpu.rec.total_cycles, 480'000u);
}

TEST(SchedulerSlice, QuantumBoundsTheSlice) {
    timer_bench b;
    fake_cpu cpu;
    cpu.attach(b.s, "maincpu", 16'000'000);
    cpu.rec.reset();
    b.timer(1)->schedule(ms(40), 0, never);
    b.s.run_slice();
    // 40 ms is reached in steps of 1/60 s: 16.67 ms, 33.33 ms, then the rest
    // each step stops a fraction of a cycle short and the next starts from there
    EXPECT_EQ(cpu.budgets, (std::vector<int32_t>{266'666, 266'666, 106'668}));
    EXPECT_EQ(b.s.base, ms(40));
}

// A slice takes the quantum as it begins: one changed during the slice bounds the slices after.
TEST(SchedulerSlice, QuantumChangedDuringASliceBoundsTheNextOnes) {
    timer_bench b;
    b.s.quantum = ms(1).attoseconds;
    fake_cpu cpu;
    cpu.attach(b.s, "maincpu", 1'000'000);   // 1 us a cycle
    cpu.rec.reset();
    b.timer(1)->schedule(ms(10), 0, never);
    cpu.hook = [&](fake_cpu& c) {
        if (c.executed != 0) return;
        b.s.quantum = ms(20).attoseconds;
        b.s.cut_slice();
    };
    b.s.run_slice();
    // The cut ends the first pass after one cycle; the passes after it go 1 ms at a time, the
    // last up to the timer.
    std::vector<int32_t> want(10, 1000);
    want.push_back(999);
    EXPECT_EQ(cpu.budgets, want);
    EXPECT_EQ(b.s.base, ms(10));
    // No timer is armed now: the next slice is one quantum, the new one, long.
    b.s.run_slice();
    EXPECT_EQ(cpu.budgets.back(), 20'000);
    EXPECT_EQ(b.s.base, ms(30));
}

TEST(SchedulerSlice, NowInsideARunIsLocalTimePlusCyclesUsed) {
    cpu_bench b;
    b.timer(1)->schedule(ms(1), 0, ms(1));
    b.main.instruction_cycles = 7;
    int checked = 0, wrong = 0;
    b.main.hook = [&](fake_cpu& c) {
        const emu_time want = emu_time_add(c.rec.local_time, at_16mhz(c.used()));
        if (b.s.now() != want && wrong++ == 0) ADD_FAILURE() << "at " << c.used() << " cycles";
        ++checked;
    };
    b.s.run_slice();
    b.s.run_slice();
    EXPECT_EQ(checked, 2 * 2286);
    EXPECT_EQ(b.s.now(), b.s.base);
    // each run overshoots by the rest of its last instruction and the next asks for less
    EXPECT_EQ(b.main.rec.local_time, at_16mhz(32'004));
    EXPECT_EQ(b.main.budgets, (std::vector<int32_t>{16'000, 15'998}));
}

TEST(SchedulerSlice, OneShotAddedDuringARunCutsTheSliceAndPullsLaterRecordsBack) {
    cpu_bench b;
    b.timer(1)->schedule(ms(10), 0, never);
    b.main.instruction_cycles = 4;
    int fired_while_sound_ran = -1;
    b.main.hook = [&](fake_cpu& c) {
        if (c.executed == 1000) b.s.add_one_shot_timer(&fire_log::callback, &b.log, 42, 1);
    };
    b.sound.hook = [&](fake_cpu&) {
        if (fired_while_sound_ran < 0) fired_while_sound_ran = static_cast<int>(b.log.params.size());
    };
    b.s.run_slice();
    // the instruction in progress finishes: 1,004 cycles, and the sound CPU runs to the same time
    EXPECT_EQ(b.main.budgets, (std::vector<int32_t>{160'000}));
    EXPECT_EQ(b.main.rec.total_cycles, 1004u);
    EXPECT_EQ(b.main.rec.local_time, at_16mhz(1004));
    EXPECT_EQ(b.sound.budgets, (std::vector<int32_t>{502}));   // 62.75 us at 8 MHz
    EXPECT_EQ(b.s.base, at_16mhz(1004));
    EXPECT_EQ(b.log.params, (std::vector<int32_t>{42}));
    EXPECT_EQ(b.log.times[0], at_16mhz(1004));
    EXPECT_EQ(fired_while_sound_ran, 0);   // the timer fires at the end of the slice
    b.s.run_slice();
    EXPECT_EQ(b.s.base, ms(10));
    EXPECT_EQ(b.main.rec.local_time, ms(10));
}

TEST(SchedulerSlice, ScheduleCutsButEnableDoesNot) {
    cpu_bench b;
    b.timer(1)->schedule(ms(10), 0, never);
    board_timer* parked = b.timer(2);
    parked->schedule(ms(1), 0, never);
    parked->enable(false);
    b.main.instruction_cycles = 10;
    b.main.hook = [&](fake_cpu& c) {
        if (c.executed == 100) parked->enable(true);   // already due, but the run goes on
    };
    b.s.run_slice();
    EXPECT_EQ(b.main.rec.total_cycles, 160'000u);
    EXPECT_EQ(b.log.params.size(), 2u);   // parked fired late, at the end of that long slice

    board_timer* cutter = b.timer(3);
    bool armed = false;
    b.main.hook = [&](fake_cpu& c) {
        if (c.used() == 100 && !armed) {
            armed = true;
            cutter->schedule(ms(1), 0, never);
        }
    };
    b.timer(4)->schedule(ms(10), 0, never);
    b.s.run_slice();
    // cut after the instruction in progress, then run again up to the new timer
    EXPECT_EQ(b.main.budgets, (std::vector<int32_t>{160'000, 160'000, 15'990}));
    EXPECT_EQ(b.s.base, emu_time_add(ms(11), at_16mhz(100)));
    EXPECT_EQ(b.log.params.size(), 3u);
}

TEST(SchedulerSlice, RecordsRunInRegistrationOrderAndSuspendedOnesLast) {
    timer_bench b;
    std::vector<int> order;
    fake_cpu cpus[3];
    const char* tags[3] = {"a", "b", "c"};
    for (int i = 0; i < 3; ++i) {
        cpus[i].attach(b.s, tags[i], 1'000'000);
        cpus[i].rec.reset();
        cpus[i].hook = [&order, i](fake_cpu& c) {
            if (c.used() == 0) order.push_back(i);
        };
    }
    b.timer(1)->schedule(ms(1), 0, ms(1));
    b.s.run_slice();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));

    cpus[0].rec.suspend(suspend_reset, false);
    b.s.run_slice();
    std::vector<execute_state*> list;
    for (execute_state* e = b.s.execute_list; e; e = e->next) list.push_back(e);
    EXPECT_EQ(list, (std::vector<execute_state*>{&cpus[1].rec, &cpus[2].rec, &cpus[0].rec}));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 1, 2}));
    // not eating, it falls behind
    EXPECT_EQ(cpus[0].rec.local_time, ms(1));
}

}  // namespace

// ---- a scheduler that stops making progress ----

namespace {

// A core that returns without taking any of its cycles.
void stuck_core(void*) {}

// A timer callback that arms its own timer again at once, for ever.
void rearm_at_once(void* user, int32_t) {
    static_cast<board_timer*>(user)->schedule(emu_time_zero, 0, never);
}

}  // namespace

// Each way of standing still ends the slice with false after a bounded number of passes or
// firings, with the base time where it was; a healthy scheduler's slices all report true.
TEST(SchedulerSlice, StallEndsTheSliceInsteadOfSpinning) {
    enum stall { no_run_callback, core_takes_no_cycles, timer_rearms_at_once };
    struct stall_case {
        const char* name;
        stall how;
        uint64_t most_passes, most_firings;
    };
    const stall_case cases[] = {
        {"a running record with nothing to run it", no_run_callback, 64, 0},
        {"a core that takes none of its cycles", core_takes_no_cycles, 64, 0},
        {"a timer that re-arms itself at once", timer_rearms_at_once, 1, 65'536},
    };
    for (const stall_case& c : cases) {
        timer_bench b;
        fake_cpu cpu;
        cpu.attach(b.s, "maincpu", 16'000'000);
        cpu.rec.reset();
        b.timer(1)->schedule(ms(10), 0, ms(10));
        EXPECT_TRUE(b.s.run_slice()) << c.name;
        const emu_time base = b.s.base;
        if (c.how == no_run_callback) cpu.rec.run_callback = nullptr;
        if (c.how == core_takes_no_cycles) cpu.rec.run_callback = stuck_core;
        if (c.how == timer_rearms_at_once) {
            board_timer* t = b.s.create_timer(rearm_at_once, nullptr, 7);
            t->user = t;
            t->schedule(ms(1), 0, never);
        }
        const uint64_t passes = b.s.slices_run, firings = b.s.timers_fired;
        EXPECT_FALSE(b.s.run_slice()) << c.name;
        EXPECT_LE(b.s.slices_run - passes, c.most_passes) << c.name;
        EXPECT_LE(b.s.timers_fired - firings, c.most_firings) << c.name;
        if (c.how != timer_rearms_at_once) {
            EXPECT_EQ(b.s.base, base) << c.name;
        }
        EXPECT_EQ(b.s.firing, nullptr) << c.name;
    }
}

// ---- slices run one after another ----

namespace {

void set_flag(void* user, int32_t) { *static_cast<uint8_t*>(user) = 1; }

// A 1 ms periodic timer, a timer at stop_ms that sets the stop flag, optionally a timer that
// re-arms itself at once from 3 ms on (the scheduler stalls there); a CPU at 1 MHz.
struct slices_bench : timer_bench {
    fake_cpu cpu;
    uint8_t stop = 0;
    slices_bench(int64_t stop_ms, bool stall) {
        cpu.attach(s, "maincpu", 1'000'000);
        cpu.rec.reset();
        timer(1)->schedule(ms(1), 0, ms(1));
        board_timer* flag = s.create_timer(set_flag, &stop, 2);
        flag->schedule(ms(stop_ms), 0, never);
        if (stall) {
            board_timer* t = s.create_timer(rearm_at_once, nullptr, 3);
            t->user = t;
            t->schedule(ms(3), 0, never);
        }
    }
};

}  // namespace

// run_slices does what the loop of single slices it stands for does: the same slices, to the
// same time, stopping at the flag, at the limit, after the most slices, or at a stall.
TEST(SchedulerSlice, SlicesInARowAsSingleSlices) {
    struct slices_case {
        const char* name;
        int64_t stop_ms;
        emu_time limit;
        uint32_t most;
        bool stall;
        emu_time want_base;
        bool want_ok;
    } cases[] = {
        {"the flag stops them", 7, ms(20), 1000, false, ms(7), true},
        {"the first timer past the limit", 7, {0, 4'500'000'000'000'000}, 1000, false, ms(4), true},
        {"a limit on a timer's expiry", 7, ms(5), 1000, false, ms(5), true},
        {"the most slices", 7, ms(20), 3, false, ms(3), true},
        {"no slice at all", 7, ms(20), 0, false, ms(0), true},
        {"a stall", 7, ms(20), 1000, true, ms(3), false},
    };
    for (const auto& c : cases) {
        slices_bench together(c.stop_ms, c.stall), single(c.stop_ms, c.stall);
        const bool ok = together.s.run_slices(together.stop, c.limit, c.most);
        // The loop of single slices, written out.
        bool single_ok = true;
        for (uint32_t n = 0; n < c.most && !single.stop; ++n) {
            const board_timer* first = single.s.active_head;
            if (!first || c.limit < first->expire) break;
            if (!single.s.run_slice()) {
                single_ok = false;
                break;
            }
            if (!single.stop && (c.limit < single.s.base || emu_time_is_never(single.s.base))) break;
        }
        EXPECT_EQ(ok, c.want_ok) << c.name;
        EXPECT_EQ(single_ok, c.want_ok) << c.name;
        EXPECT_EQ(together.s.base, c.want_base) << c.name;
        EXPECT_EQ(single.s.base, c.want_base) << c.name;
        EXPECT_EQ(together.s.slices_run, single.s.slices_run) << c.name;
        EXPECT_EQ(together.s.timers_fired, single.s.timers_fired) << c.name;
        EXPECT_EQ(together.cpu.rec.total_cycles, single.cpu.rec.total_cycles) << c.name;
        EXPECT_EQ(together.stop, single.stop) << c.name;
    }
}
