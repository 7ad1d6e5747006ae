// A frame's work, counted rather than timed: main-CPU instructions, sound-CPU bus accesses,
// ES5505 frames and output samples made, scheduler passes and timer firings. The state tests and
// the board-state fuzz target bound a loaded state's frames by these.
#pragma once

#include <cstdint>

#include "board/board_machine.h"

struct frame_work {
    static constexpr int kinds = 6;
    // The indices of the counts the board's clocks bound.
    static constexpr int sound_accesses = 1, scheduler_passes = 4, timer_firings = 5;
    uint64_t counts[kinds];
};
extern const char* const frame_work_names[frame_work::kinds];

// Starts counting the sound CPU's bus accesses (it counts no instructions itself); calling it
// again on a board that already counts changes nothing.
void count_sound_accesses(board_machine& m);
frame_work work_counters(const board_machine& m);

// What `run_one` cost the board.
template <typename F> frame_work work_of(board_machine& m, F&& run_one) {
    const frame_work a = work_counters(m);
    run_one();
    const frame_work b = work_counters(m);
    frame_work d;
    for (int i = 0; i < frame_work::kinds; ++i) d.counts[i] = b.counts[i] - a.counts[i];
    return d;
}

// The work a loaded state may ask of the board in one frame however it programs the devices,
// over the two frame periods the board waits for a vertical blank before giving up:
// - the sound CPU makes at most one bus access per four of its clocks;
// - the DUART's counter fires at most at its crystal's rate (a count of one), and each channel's
//   receive and transmit timers at twice the fastest bit rate its clocks give (the external pin's).
// A reference state whose sound program sleeps in STOP and whose counter ticks at a few hundred
// hertz uses a small part of either.
inline uint64_t over_two_frames(const board_machine& m, uint64_t per_second) {
    return uint64_t((unsigned __int128)(2 * m.frame_period) * per_second / 1'000'000'000'000'000'000ull) + 1;
}
inline uint64_t sound_access_ceiling(const board_machine& m) {
    return over_two_frames(m, board_machine::audiocpu_clock / 4);
}
inline uint64_t timer_firing_ceiling(const board_machine& m) {
    const uint64_t serial = 2 * 2 * uint64_t(board_machine::duart_input_clocks[0]) +
                            2 * 2 * uint64_t(board_machine::duart_input_clocks[2]);
    return over_two_frames(m, board_machine::duart_clock + serial);
}

// Four times the dearest of four frames from the board's present state, and never less than a
// few hundred, since some counts are small; the sound CPU's accesses may reach their ceiling, and
// timer firings and the scheduler passes they end may add theirs. The frames run on: callers put
// the board back.
template <typename F> frame_work work_limit_of(board_machine& m, F&& run_one) {
    frame_work most{};
    for (int f = 0; f < 4; ++f) {
        const frame_work w = work_of(m, run_one);
        for (int i = 0; i < frame_work::kinds; ++i) most.counts[i] = w.counts[i] > most.counts[i] ? w.counts[i] : most.counts[i];
    }
    for (uint64_t& c : most.counts) c = c * 4 > 256 ? c * 4 : 256;
    uint64_t& sound = most.counts[frame_work::sound_accesses];
    if (sound < sound_access_ceiling(m)) sound = sound_access_ceiling(m);
    most.counts[frame_work::timer_firings] += timer_firing_ceiling(m);
    most.counts[frame_work::scheduler_passes] += timer_firing_ceiling(m);
    return most;
}
