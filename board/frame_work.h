// A frame's work, counted rather than timed: main-CPU instructions, sound-CPU bus accesses,
// ES5505 frames and output samples made, scheduler passes and timer firings. The state tests and
// the board-state fuzz target bound a loaded state's frames by these.
#pragma once

#include <cstdint>

#include "board/board_machine.h"

struct frame_work {
    enum kind { main_instructions, sound_accesses, es5505_frames, output_samples, scheduler_passes, timer_firings, kinds };
    uint64_t counts[kinds];
};
extern const char* const frame_work_names[frame_work::kinds];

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
// - with one voice selected the ES5505 and the output run at their fastest rate, and the audio
//   tick fires once an output sample;
// - the DUART's counter fires at most at its crystal's rate (a count of one), and each channel's
//   receive and transmit timers at twice the fastest bit rate its clocks give (the external pin's).
// Counts no sound program can raise (main-CPU instructions) have no ceiling. A reference state,
// whose sound program sleeps in STOP with 32 voices and a counter ticking at a few hundred hertz,
// uses a small part of each.
inline frame_work clock_ceilings(const board_machine& m) {
    const auto over_two_frames = [&](uint64_t per_second) {
        return uint64_t((unsigned __int128)(2 * m.frame_period) * per_second / 1'000'000'000'000'000'000ull) + 1;
    };
    const uint64_t fastest_rate = es5505_synth::rate_for(audio_path::chip_clock, 0);
    const uint64_t timers = board_machine::duart_clock + 2 * 2 * uint64_t(board_machine::duart_input_clocks[0]) +
                            2 * 2 * uint64_t(board_machine::duart_input_clocks[2]) + fastest_rate;
    frame_work c{};
    c.counts[frame_work::sound_accesses] = over_two_frames(board_machine::audiocpu_clock / 4);
    c.counts[frame_work::es5505_frames] = over_two_frames(fastest_rate);
    c.counts[frame_work::output_samples] = over_two_frames(fastest_rate);
    c.counts[frame_work::timer_firings] = over_two_frames(timers);
    c.counts[frame_work::scheduler_passes] = over_two_frames(timers);
    return c;
}

// Four times the dearest of four frames from the board's present state, and never less than a
// few hundred, since some counts are small; plus what the board's clocks let a state add. The
// frames run on: callers put the board back.
template <typename F> frame_work work_limit_of(board_machine& m, F&& run_one) {
    frame_work most{};
    for (int f = 0; f < 4; ++f) {
        const frame_work w = work_of(m, run_one);
        for (int i = 0; i < frame_work::kinds; ++i) most.counts[i] = w.counts[i] > most.counts[i] ? w.counts[i] : most.counts[i];
    }
    const frame_work ceilings = clock_ceilings(m);
    for (int i = 0; i < frame_work::kinds; ++i)
        most.counts[i] = (most.counts[i] * 4 > 256 ? most.counts[i] * 4 : 256) + ceilings.counts[i];
    return most;
}
