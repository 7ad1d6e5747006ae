/*
 * Checks how an execute_state converts its clock to time, and how input line changes and
 * suspensions reach a CPU through the scheduler. A record is attached to a scheduler and reset,
 * and run_slice then drives it. Line changes wait in a queue for each line until a zero-delay
 * timer delivers them, and suspension requests wait in a pending word until the scheduler applies
 * them. Fake CPUs record the budgets, line calls and resets they get, so the tests can tell in
 * which slice each effect arrived.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "base/scheduler.h"
#include "support/sched_fake_cpu.h"

namespace {

constexpr emu_time never{1'000'000'000, 0};

// The seconds stay 0, so n must be below 1000 for the attosecond part to stay under 10^18.
emu_time ms(int64_t n) { return {0, n * 1'000'000'000'000'000LL}; }

using calls = std::vector<std::pair<int, int>>;

struct attach_case {
    uint32_t hz;
    uint64_t atto_per_cycle;
    uint8_t shift;
    uint32_t divisor;
};

// The divisor is the cycle time shifted right just far enough to fall below 2^31. At 16 MHz,
// 62,500,000,000 >> 4 is 3,906,250,000, still too large, and >> 5 gives 1,953,125,000. Bits
// shifted out are lost, as in the 15,238,090 Hz row.
const attach_case attach_cases[] = {
    {16'000'000, 62'500'000'000, 5, 1'953'125'000},
    {15'238'090, 65'625'022'558, 5, 2'050'781'954},
    {10'000'000, 100'000'000'000, 6, 1'562'500'000},
    {465'661'287, 2'147'483'649, 1, 1'073'741'824},   // the last clock whose cycle reaches 2^31 as
    {465'661'288, 2'147'483'644, 0, 2'147'483'644},
    {1'000'000'000, 1'000'000'000, 0, 1'000'000'000},
    {1, 1'000'000'000'000'000'000, 29, 1'862'645'149},
};

TEST(ExecStateAttach, ClockConversions) {
    for (const auto& c : attach_cases) {
        board_scheduler s;
        execute_state rec;
        rec.attach(s, "cpu", c.hz);
        EXPECT_EQ(rec.attoseconds_per_cycle, c.atto_per_cycle) << c.hz << " Hz";
        EXPECT_EQ(rec.shift, c.shift) << c.hz << " Hz";
        EXPECT_EQ(rec.divisor, c.divisor) << c.hz << " Hz";
        EXPECT_EQ(rec.clock, c.hz);
    }
}

// Whole seconds of cycles / clock, then (cycles mod clock) x attoseconds per cycle, on either
// side of one second's count; beyond 999,999,999 seconds the time is never.
struct cycles_case {
    uint32_t hz;
    int64_t cycles;
    emu_time want;
};

// Negative counts give zero time. As the cycle time is truncated, 15,238,089 cycles at 15,238,090
// Hz end 65,634,188,338 as short of a second, a little more than one cycle of 65,625,022,558 as;
// the next cycle still lands on exactly {1, 0}, because whole seconds are counted apart.
const cycles_case cycles_cases[] = {
    {16'000'000, 0, {0, 0}},
    {16'000'000, -5, {0, 0}},
    {16'000'000, 1, {0, 62'500'000'000}},
    {16'000'000, 15'999'999, {0, 999'999'937'500'000'000}},
    {16'000'000, 16'000'000, {1, 0}},
    {16'000'000, 16'000'001, {1, 62'500'000'000}},
    {16'000'000, 16'000'000LL * 999'999'999 + 3, {999'999'999, 187'500'000'000}},
    {16'000'000, 16'000'000LL * 1'000'000'000, never},
    {15'238'090, 512, {0, 33'600'011'549'696}},
    {15'238'090, 15'238'089, {0, 999'999'934'365'811'662}},
    {15'238'090, 15'238'090, {1, 0}},
    {15'238'090, 2 * 15'238'090LL + 7, {2, 459'375'157'906}},
    {1, 1, {1, 0}},
};

TEST(ExecStateAttach, CyclesToTime) {
    for (const auto& c : cycles_cases) {
        board_scheduler s;
        execute_state rec;
        rec.attach(s, "cpu", c.hz);
        const emu_time t = rec.cycles_to_time(c.cycles);
        EXPECT_EQ(t.seconds, c.want.seconds) << c.cycles << " cycles at " << c.hz << " Hz";
        EXPECT_EQ(t.attoseconds, c.want.attoseconds) << c.cycles << " cycles at " << c.hz << " Hz";
    }
}

// Attaching leaves the reset suspension in force with nothing pending, so a record needs reset()
// before it can run. The scheduler lists records in the order they were attached.
TEST(ExecStateAttach, StartsHeldAndRegistersInOrder) {
    board_scheduler s;
    execute_state a, b;
    a.attach(s, "maincpu", 16'000'000);
    b.attach(s, "audiocpu", 15'238'090);
    EXPECT_EQ(s.registered, (std::vector<execute_state*>{&a, &b}));
    EXPECT_EQ(a.suspension, suspend_reset);
    EXPECT_EQ(a.pending_suspension, 0u);
    EXPECT_STREQ(b.tag, "audiocpu");
    for (int n = 0; n < exec_line_count; ++n) EXPECT_EQ(a.lines[n].number, n);
}

// Two running CPUs, main at 16 MHz and sound at 8 MHz, with main attached first so that it runs
// first in a slice. The 1 ms tick does nothing itself but ends the slices: an undisturbed one
// gives main 16,000 cycles and sound 8,000.
struct line_bench {
    board_scheduler s;
    fake_cpu main;
    fake_cpu sound;
    board_timer* tick = nullptr;
    line_bench() {
        s.quantum = sixtieth_attoseconds;
        main.attach(s, "maincpu", 16'000'000);
        sound.attach(s, "audiocpu", 8'000'000);
        main.rec.reset();
        sound.rec.reset();
        tick = s.create_timer([](void*, int32_t) {}, nullptr, 1);
        tick->schedule(ms(1), 0, ms(1));
    }
};

// Main changes a sound line in mid-run, at 400 cycles, and its run ends one 4-cycle instruction
// later, at 404. Sound catches up to that time before the three events arrive. The repeated assert
// is delivered twice, as equal states are not merged.
TEST(ExecStateLine, EventsAreDeliveredInOrderAtTheSliceBoundary) {
    line_bench b;
    b.sound.rec.lines[4].stored_vector = 0x55;
    calls seen_during_run;
    b.main.instruction_cycles = 4;
    b.main.hook = [&](fake_cpu& c) {
        if (c.executed != 400) return;
        b.sound.rec.set_line_state(4, line_assert);
        b.sound.rec.set_line_state(4, line_assert);
        b.sound.rec.set_line_state(4, line_clear);
    };
    b.sound.hook = [&](fake_cpu& c) {
        if (c.used() == 0) seen_during_run = c.line_calls;
    };
    b.s.run_slice();
    EXPECT_TRUE(seen_during_run.empty());   // the sound CPU ran before the events were applied
    EXPECT_EQ(b.sound.line_calls, (calls{{4, 1}, {4, 1}, {4, 0}}));
    EXPECT_EQ(b.sound.rec.lines[4].queue_count, 0);
    EXPECT_EQ(b.sound.rec.lines[4].state, line_clear);
    EXPECT_EQ(b.sound.rec.lines[4].current_vector, 0x55);
    EXPECT_EQ(b.s.base, at_16mhz(404));   // the queued events cut the main CPU's run
    EXPECT_TRUE(b.main.line_calls.empty());
}

// An entry packs the vector above the low state byte: vector 0x40 with state 2 is 0x4002, and -1
// with 0xff is 0xffffffff. The vector is taken when the event is queued, so changing stored_vector
// afterwards leaves the first entry as it was.
TEST(ExecStateLine, QueueHoldsVectorAndState) {
    line_bench b;
    b.main.rec.lines[6].stored_vector = 0x40;
    b.main.rec.set_line_state(6, line_hold);
    b.main.rec.lines[6].stored_vector = -1;
    b.main.rec.set_line_state(6, 0x1ff);   // only the low byte is the state
    EXPECT_EQ(b.main.rec.lines[6].queue_count, 2);
    EXPECT_EQ(b.main.rec.lines[6].queue[0], 0x4002);
    EXPECT_EQ(b.main.rec.lines[6].queue[1], static_cast<int32_t>(0xffffffff));
    // one timer for the queue, with id 1 and the line as its parameter
    ASSERT_NE(b.s.active_head, nullptr);
    EXPECT_EQ(b.s.active_head->id, 1);
    EXPECT_EQ(b.s.active_head->param, 6);
    EXPECT_TRUE(b.s.active_head->temporary);
    // The tick follows directly, so the second event shared the first one's timer instead of
    // adding another.
    EXPECT_EQ(b.s.active_head->next, b.tick);
    b.s.run_slice();
    EXPECT_EQ(b.main.line_calls, (calls{{6, 1}}));   // state 0xff is neither assert nor clear
    EXPECT_EQ(b.main.rec.lines[6].state, 0xff);
    EXPECT_EQ(b.main.rec.lines[6].current_vector, -1);
}

// The queue holds 32 events. The 33rd call delivers those at once, without a slice, and then
// queues its own. Even i asserts and odd i clears, so the last one flushed (i = 31) is a clear and
// the one left (i = 32) an assert.
TEST(ExecStateLine, ThirtyThirdEventFlushesTheQueuedThirtyTwo) {
    line_bench b;
    for (int i = 0; i < 33; ++i) b.main.rec.set_line_state(5, i % 2 ? line_clear : line_assert);
    EXPECT_EQ(b.main.line_calls.size(), 32u);
    EXPECT_EQ(b.main.line_calls.back(), (std::pair<int, int>{5, 0}));
    EXPECT_EQ(b.main.rec.lines[5].queue_count, 1);
    b.s.run_slice();
    ASSERT_EQ(b.main.line_calls.size(), 33u);
    EXPECT_EQ(b.main.line_calls.back(), (std::pair<int, int>{5, 1}));
    EXPECT_EQ(b.main.rec.lines[5].queue_count, 0);
}

// The CPU sees a held line as asserted, while the record keeps the hold state. The acknowledge
// returns the vector and, for a held line only, clears the line at once without waiting for a
// slice.
TEST(ExecStateLine, HoldIsReleasedByTheAcknowledge) {
    line_bench b;
    b.main.rec.lines[2].stored_vector = 26;
    b.main.rec.set_line_state(2, line_hold);
    b.s.run_slice();
    EXPECT_EQ(b.main.line_calls, (calls{{2, 1}}));
    EXPECT_EQ(b.main.rec.lines[2].state, line_hold);
    EXPECT_EQ(b.main.rec.acknowledge_input_line(2), 26);
    EXPECT_EQ(b.main.line_calls, (calls{{2, 1}, {2, 0}}));
    EXPECT_EQ(b.main.rec.lines[2].state, line_clear);
    EXPECT_EQ(b.main.rec.acknowledge_input_line(2), 26);   // no longer held: nothing more
    EXPECT_EQ(b.main.line_calls.size(), 2u);

    b.main.rec.set_line_state(3, line_assert);
    b.s.run_slice();
    b.main.rec.acknowledge_input_line(3);   // an asserted line stays asserted
    EXPECT_EQ(b.main.rec.lines[3].state, line_assert);
    EXPECT_EQ(b.main.line_calls.back(), (std::pair<int, int>{3, 1}));
}

// Asserting the reset line only sets a pending suspension; the CPU is reset when the line is
// released. Each change needs one slice for its delivery before a later slice shows the effect on
// the runs.
TEST(ExecStateLine, ResetLineHoldsTheCpuAndItsReleaseResetsOnce) {
    line_bench b;
    b.s.run_slice();   // both running
    ASSERT_EQ(b.sound.budgets.size(), 1u);

    // A zero-delay event is due at the base time: that slice only delivers it.
    b.sound.rec.set_line_state(exec_reset_line, line_clear);   // never asserted: ignored
    b.s.run_slice();
    EXPECT_EQ(b.sound.resets, 0);
    EXPECT_EQ(b.sound.rec.pending_suspension, 0u);
    b.s.run_slice();
    EXPECT_EQ(b.sound.budgets.size(), 2u);

    // Nonzero vectors are planted here so that the reset at the release can be seen to clear them.
    b.sound.rec.lines[7].stored_vector = 9;
    b.sound.rec.lines[7].current_vector = 9;
    b.sound.rec.set_line_state(exec_reset_line, line_assert);
    b.s.run_slice();
    EXPECT_EQ(b.sound.rec.pending_suspension, suspend_reset);
    EXPECT_EQ(b.sound.rec.pending_eat, 1);
    b.s.run_slice();
    b.s.run_slice();
    EXPECT_EQ(b.sound.budgets.size(), 2u);   // held: no runs, yet it keeps pace
    EXPECT_EQ(b.sound.rec.local_time, b.s.base);
    EXPECT_EQ(b.sound.resets, 0);

    b.sound.rec.set_line_state(exec_reset_line, line_clear);
    b.s.run_slice();
    EXPECT_EQ(b.sound.resets, 1);
    EXPECT_EQ(b.sound.rec.total_cycles, 0u);
    EXPECT_EQ(b.sound.rec.pending_suspension, 0u);
    EXPECT_EQ(b.sound.rec.lines[7].stored_vector, 0);
    EXPECT_EQ(b.sound.rec.lines[7].current_vector, 0);
    b.s.run_slice();
    EXPECT_EQ(b.sound.budgets.size(), 3u);   // runs again from the next slice

    b.sound.rec.set_line_state(exec_reset_line, line_clear);   // a second release does nothing
    b.s.run_slice();
    b.s.run_slice();
    EXPECT_EQ(b.sound.resets, 1);
    EXPECT_EQ(b.sound.budgets.size(), 4u);
}

// A disabled record gets no runs but its time is used up: five 1 ms slices at 10 MHz count 50,000
// cycles. Calling reset() twice leaves the same pending state as calling it once.
TEST(ExecState, DisabledRecordEatsItsTimeAndResetIsIdempotent) {
    line_bench b;
    fake_cpu esp;
    esp.attach(b.s, "esp", 10'000'000);
    esp.rec.disabled = 1;
    esp.rec.reset();
    esp.rec.reset();
    EXPECT_EQ(esp.rec.pending_suspension, suspend_disabled);
    EXPECT_EQ(esp.rec.pending_eat, 1);
    for (int i = 0; i < 5; ++i) b.s.run_slice();
    EXPECT_TRUE(esp.budgets.empty());
    EXPECT_EQ(esp.rec.local_time, ms(5));
    EXPECT_EQ(esp.rec.total_cycles, 50'000u);   // eaten cycles still count

    // releasing its reset line leaves it disabled
    esp.rec.set_line_state(exec_reset_line, line_assert);
    b.s.run_slice();
    esp.rec.set_line_state(exec_reset_line, line_clear);
    b.s.run_slice();
    // The single reset comes from releasing the line, as the two direct reset() calls on the
    // record do not reach the CPU's own count. The release drops only the reset bit and keeps the
    // disabled one.
    EXPECT_EQ(esp.resets, 1);
    EXPECT_EQ(esp.rec.pending_suspension, suspend_disabled);
    b.s.run_slice();
    EXPECT_TRUE(esp.budgets.empty());
}

// Main suspends itself at 200 cycles and stops after one more 2-cycle instruction. The 202 cycles
// last 12.625 us, which is 101 sound cycles, and sound then runs the remaining 7,899 of its 8,000
// alone.
TEST(ExecState, SuspendCutsItsOwnRunAndTheOneSliceBitLastsOneSlice) {
    line_bench b;
    b.main.instruction_cycles = 2;
    b.main.hook = [&](fake_cpu& c) {
        if (c.executed == 200) c.rec.suspend(suspend_one_slice, false);
    };
    b.s.run_slice();
    EXPECT_EQ(b.main.rec.total_cycles, 202u);
    // the next step of the same slice applies it: suspended for that step, the bit then dropped
    EXPECT_EQ(b.sound.budgets, (std::vector<int32_t>{101, 7899}));   // pulled back to 12.625 us first
    EXPECT_EQ(b.main.rec.suspension, suspend_one_slice);
    EXPECT_EQ(b.main.rec.pending_suspension, 0u);
    EXPECT_EQ(b.main.rec.local_time, at_16mhz(202));   // not eating: it falls behind

    b.s.run_slice();
    EXPECT_EQ(b.main.rec.suspension, 0u);
    // Having fallen behind, main gets the rest of the first millisecond and all of the second in
    // one budget, 31,798 cycles.
    EXPECT_EQ(b.main.budgets, (std::vector<int32_t>{16'000, 32'000 - 202}));

    b.main.rec.suspend(suspend_reset, true);
    b.main.rec.resume(suspend_reset);
    EXPECT_EQ(b.main.rec.pending_suspension, 0u);
    // The two requests cancel out in the pending word, yet the change mark is still set.
    EXPECT_EQ(b.s.suspend_changed, 1);
}

}  // namespace
