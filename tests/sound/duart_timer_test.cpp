// The counter/timer at its fastest rates, every expiry fired: the times it fires at, what each
// expiry changes, and a count started again after the program changed its preload or its
// clock in between.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "sound/mc68681.h"
#include "support/serial_timeline.h"

namespace {

struct timer_rig {
    serial_timeline tl;
    mc68681_duart d;
    std::vector<int> irq;
    std::vector<uint8_t> pins;

    timer_rig() {
        d.rebuild();
        d.start(tl.s, 4'000'000);
        d.set_input_clocks(1'000'000, 500'000, 500'000, 1'000'000);
        d.set_callbacks(&on_irq, &on_output, this);
        d.reset();
    }
    static void on_irq(void* user, int state) { static_cast<timer_rig*>(user)->irq.push_back(state); }
    static void on_output(void* user, uint8_t p) { static_cast<timer_rig*>(user)->pins.push_back(p); }
};

emu_time atto(int64_t n) { return emu_time_from_attoseconds(n); }

struct fastest_case {
    uint8_t acr;
    uint16_t preload;
    int64_t count_attoseconds;   // one count at the timer's clock
};

const fastest_case fastest_cases[] = {
    {0x60, 1, 250'000'000'000},     // the 4 MHz crystal, a count of 1: every 250 ns
    {0x60, 0, 250'000'000'000},     // a preload of 0 counts as 1
    {0x70, 2, 4'000'000'000'000},   // the crystal / 16, a count of 2: every 8 us
    {0x40, 3, 250'000'000'000},
};

}  // namespace

// With no CPU on the scheduler each slice ends at the next expiry. The square wave flips at
// each; the counter-ready bit comes with every second one, and the program acknowledges it
// (a stop command) after each odd one, so the line rises and falls once a period.
TEST(DuartCounterTimer, FastestTimerFiresEveryExpiry) {
    for (const fastest_case& c : fastest_cases) {
        timer_rig r;
        r.d.write(13, 0x04);   // pin 3 follows the square wave
        r.d.write(6, uint8_t(c.preload >> 8));
        r.d.write(7, uint8_t(c.preload));
        r.d.write(5, 0x08);
        r.pins.clear();
        r.irq.clear();
        r.d.write(4, c.acr);
        const int64_t period = (c.preload ? c.preload : 1) * c.count_attoseconds;
        for (int k = 1; k <= 400; ++k) {
            r.tl.s.run_slice();
            ASSERT_EQ(r.tl.s.base, atto(k * period)) << "acr " << int{c.acr} << ", expiry " << k;
            ASSERT_EQ(r.d.ct_phase, uint32_t(k & 1)) << "expiry " << k;
            ASSERT_EQ(r.pins.size(), size_t(k)) << "expiry " << k;
            EXPECT_EQ(r.pins.back(), (k & 1) ? 0xF7 : 0xFF) << "expiry " << k;
            EXPECT_EQ(r.d.isr & 0x08, k >= 2 ? 0x08 : 0) << "expiry " << k;
            // Risen at each even expiry so far, fallen at each acknowledge before this expiry.
            EXPECT_EQ(r.irq.size(), size_t(k < 2 ? 0 : (k & 1) ? k - 2 : k - 1)) << "expiry " << k;
            if (!r.irq.empty()) {
                EXPECT_EQ(r.irq.back(), 1) << "expiry " << k;
            }
            EXPECT_EQ(r.tl.s.active_head, r.d.ct_timer) << "expiry " << k;
            if (k & 1) r.d.read(15);
        }
        EXPECT_EQ(r.tl.s.timers_fired, 400u);
    }
}

namespace {

// One step of a program that changes the counter/timer while it runs: the register access,
// made just after the given expiry, and the time from that expiry to the next.
struct change_step {
    int after_expiry;
    bool read;
    uint8_t reg, data;
    int64_t next_in;   // attoseconds
    const char* what;
};

const change_step change_steps[] = {
    {0, false, 7, 1, 250'000'000'000, "preload 1 on the crystal"},
    {2, false, 7, 3, 250'000'000'000, "a new preload waits for the next count"},
    {3, false, 0, 0, 750'000'000'000, "which starts with it"},
    {4, false, 4, 0x70, 750'000'000'000, "a new clock waits too"},
    {5, false, 0, 0, 12'000'000'000'000, "three counts of 4 us"},
    {6, false, 4, 0x60, 12'000'000'000'000, "back to the crystal"},
    {7, true, 14, 0, 750'000'000'000, "a start command counts at once"},
    {8, false, 7, 1, 750'000'000'000, ""},
    {9, false, 0, 0, 250'000'000'000, "the fastest again"},
};

}  // namespace

TEST(DuartCounterTimer, EachCountTakesThePreloadAndClockInForceWhenItStarts) {
    timer_rig r;
    r.d.write(4, 0x60);
    int expiry = 0;
    for (const change_step& c : change_steps) {
        while (expiry < c.after_expiry) {
            r.tl.s.run_slice();
            ++expiry;
        }
        const emu_time at = r.tl.s.base;
        if (c.read) {
            r.d.read(c.reg);
        } else if (c.reg != 0) {
            r.d.write(c.reg, c.data);
        }
        r.tl.s.run_slice();
        ++expiry;
        EXPECT_EQ(r.tl.s.base, emu_time_add(at, atto(c.next_in))) << "expiry " << expiry << ": " << c.what;
    }
}

// Counter mode on a channel's transmitter clock: a new clock select is a new rate for the next
// count, as a new preload is.
TEST(DuartCounterTimer, CounterOnAChannelClockFollowsItsClockSelect) {
    timer_rig r;
    r.d.write(9, 0x0F);    // channel B's transmitter on its 500 kHz pin: 2 us a count
    r.d.write(4, 0x20);
    r.d.write(7, 3);
    r.d.read(14);
    EXPECT_EQ(r.d.ct_timer->expire, atto(6'000'000'000'000));
    r.d.write(9, 0x0E);    // its pin / 16: 32 us a count
    r.d.read(14);
    EXPECT_EQ(r.d.ct_timer->expire, atto(96'000'000'000'000));
    r.d.write(9, 0x0F);
    r.d.read(14);
    EXPECT_EQ(r.d.ct_timer->expire, atto(6'000'000'000'000));
    r.d.write(9, 0x0D);    // code 13 gives no rate: the counter never expires
    r.d.read(14);
    EXPECT_TRUE(emu_time_is_never(r.d.ct_timer->remaining()));
}
