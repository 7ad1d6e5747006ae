// The counter/timer worked out in closed form against the same chip firing every expiry.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "base/state_io.h"
#include "sound/mc68681.h"
#include "support/serial_timeline.h"

namespace {

// A DUART on a scheduler of its own, wired as the board wires it (the board acts on pin 6
// alone), logging with their times what it tells the board and what its registers read.
struct logged_duart {
    serial_timeline tl;
    mc68681_duart d;
    std::vector<std::string> log;
    uint8_t watched_pins = 0xFF;   // the last watched pins told

    explicit logged_duart(bool closed_form, uint8_t watched) {
        d.rebuild();
        d.start(tl.s, 4'000'000);
        d.set_input_clocks(1'000'000, 500'000, 500'000, 1'000'000);
        d.set_callbacks(&on_irq, &on_output, this);
        d.output_pins_watched = watched;
        d.closed_form_timer = closed_form;
        d.reset();
    }
    void note(const char* what, int value) {
        char line[96];
        const emu_time t = tl.now();
        std::snprintf(line, sizeof line, "%d.%018lld %s %d", t.seconds, static_cast<long long>(t.attoseconds), what,
                      value);
        log.push_back(line);
    }
    static void on_irq(void* user, int state) { static_cast<logged_duart*>(user)->note("line", state); }
    // The pins no one watches may be told or not.
    static void on_output(void* user, uint8_t pins) {
        auto& r = *static_cast<logged_duart*>(user);
        const uint8_t watched = pins & r.d.output_pins_watched;
        if (watched != r.watched_pins) r.note("pins", watched);
        r.watched_pins = watched;
    }
    // The chip's saved bytes, then its timer as the board saves it and its place among the
    // timers due, with the square wave settled as it is between frames.
    std::vector<uint8_t> settled_state() {
        d.settle_counter_timer();
        state_writer w;
        d.save_state(w);
        const board_timer& t = *d.ct_timer;
        w.put(t.enabled);
        w.put(t.param);
        for (emu_time f : {t.period, t.start, t.expire}) save_emu_time(w, f);
        int32_t place = -1, n = 0;
        for (const board_timer* a = tl.s.active_head; a; a = a->next, ++n)
            if (a == &t) place = n;
        w.put(place);
        return w.bytes;
    }
};

// One register access of the script; reads log what they return.
struct timed_access {
    int64_t at;   // attoseconds from the start
    bool read;
    uint8_t reg, data;
};

// Accesses 10 ns to 40 us apart, now and then up to 2 ms (at odd attoseconds, so that none falls on an expiry), mostly
// to what decides the counter/timer: preloads that put it both sides of the closed form's
// period, both timer-mode sources and counter mode, starts, acknowledges, counter reads,
// output configurations with pin 3 on the timer and pins 4-7 on the status, the output bits,
// clock selects that do and do not clock a channel from the timer, and now and then a reset.
std::vector<timed_access> script(uint32_t seed, int count) {
    std::mt19937 rng(seed);
    std::vector<timed_access> s;
    int64_t t = 0;
    const uint8_t acrs[] = {0x60, 0x60, 0x70, 0x40, 0x50, 0x00, 0x30, 0xE0, 0xF0};
    const uint8_t opcrs[] = {0x00, 0x04, 0x04, 0x14, 0xF4, 0x0C, 0x10};
    const uint8_t csrs[] = {0xBB, 0xDD, 0xBD, 0xDB, 0x00, 0xFF};
    for (int i = 0; i < count; ++i) {
        // Now and then a long quiet stretch, when the closed form fires next to nothing.
        const int64_t most = rng() % 20 ? 40'000 : 2'000'000;
        t += 10'000'000'000 + int64_t(rng() % most) * 1'000'000'000 + 2 * int64_t(rng() % 500'000'000) + 1;
        const uint32_t pick = rng() % 100;
        timed_access a{t, false, 0, uint8_t(rng())};
        if (pick < 4) a = {t, false, 6, uint8_t(rng() % 4 ? 0 : rng() % 3)};
        else if (pick < 12) a = {t, false, 7, uint8_t(rng() % 4 ? rng() % 8 : rng() % 200)};
        else if (pick < 20) a = {t, false, 4, acrs[rng() % std::size(acrs)]};
        else if (pick < 26) a = {t, true, 14, 0};
        else if (pick < 46) a = {t, true, 15, 0};
        else if (pick < 62) a = {t, true, uint8_t(5 + rng() % 3), 0};
        else if (pick < 68) a = {t, false, 5, uint8_t(rng() % 2 ? 0xFF : 0x08)};
        else if (pick < 76) a = {t, false, 13, opcrs[rng() % std::size(opcrs)]};
        else if (pick < 84) a = {t, false, uint8_t(14 + rng() % 2), uint8_t(rng() % 2 ? 0x48 : rng())};
        else if (pick < 90) a = {t, false, uint8_t(rng() % 2 ? 1 : 9), csrs[rng() % std::size(csrs)]};
        else if (pick < 96) a = {t, false, uint8_t(rng() % 2 ? 2 : 10), uint8_t(rng() % 2 ? 0x05 : 0x0A)};
        else if (pick < 98) a = {t, true, 13, 0};
        else a = {t, false, 0xFF, 0};   // a reset
        s.push_back(a);
    }
    return s;
}

void run(logged_duart& r, const timed_access& a) {
    r.tl.run_until(emu_time_from_attoseconds(a.at));
    if (a.reg == 0xFF) {
        r.d.reset();
    } else if (a.read) {
        r.note(("read " + std::to_string(a.reg)).c_str(), r.d.read(a.reg));
    } else {
        r.d.write(a.reg, a.data);
    }
}

}  // namespace

TEST(DuartCounterTimer, ClosedFormReadsAndTellsWhatEveryExpiryFiredDoes) {
    // The board's watch (pin 6), and every pin watched, which keeps pin 3's square wave firing.
    for (uint8_t watched : {uint8_t(0x40), uint8_t(0xFF)}) {
        for (uint32_t seed = 1; seed <= 6; ++seed) {
            logged_duart every(false, watched), closed(true, watched);
            const std::vector<timed_access> accesses = script(seed, 1500);
            for (size_t i = 0; i < accesses.size(); ++i) {
                run(every, accesses[i]);
                run(closed, accesses[i]);
                if (i % 100 != 99) continue;
                ASSERT_EQ(closed.log, every.log) << "watched " << int{watched} << ", seed " << seed << ", timed_access " << i;
                ASSERT_EQ(closed.settled_state(), every.settled_state())
                    << "watched " << int{watched} << ", seed " << seed << ", timed_access " << i;
            }
            EXPECT_EQ(closed.log, every.log) << "watched " << int{watched} << ", seed " << seed;
            EXPECT_LT(closed.tl.s.timers_fired, every.tl.s.timers_fired) << "the closed form fired as many timers";
        }
    }
}

// Timers due at one time fire in the order they were armed. A timer armed for the counter's
// next expiry after its last one comes after it, whenever the closed form settles it.
TEST(DuartCounterTimer, ClosedFormSettlesInItsPlaceAmongTimersDueWithIt) {
    logged_duart every(false, 0x40), closed(true, 0x40);
    board_timer* other[2] = {};
    for (logged_duart* r : {&every, &closed}) {
        r->d.write(7, 4);      // 1 us a flip
        r->d.write(4, 0x60);   // timer mode from 0: the counter-ready bit set at 2 us and kept
        r->tl.run_until(emu_time_from_attoseconds(10'300'000'000'000));
    }
    // Between the flips at 10 us and 11 us a timer is armed for 11 us, then the preload is
    // written, which settles the closed form's timer.
    const emu_time flip = every.d.ct_timer->expire;
    ASSERT_EQ(flip, emu_time_from_attoseconds(11'000'000'000'000));
    for (int i = 0; i < 2; ++i) {
        logged_duart& r = i ? closed : every;
        other[i] = r.tl.s.create_timer(&serial_timeline::ignore, nullptr, 98);
        other[i]->schedule(emu_time_sub(flip, r.tl.now()), 0, emu_time_never);
        r.tl.run_until(emu_time_from_attoseconds(10'600'000'000'000));
        r.d.write(7, 4);
    }
    EXPECT_EQ(closed.settled_state(), every.settled_state());
    EXPECT_EQ(closed.d.ct_timer->next, other[1]) << "the counter's timer comes first";
}
