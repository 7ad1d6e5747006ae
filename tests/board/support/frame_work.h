// A frame's work, counted rather than timed: main-CPU instructions, sound-CPU bus accesses,
// ES5505 frames and output samples made, scheduler passes and timer firings. The state tests and
// the board-state fuzz target bound a loaded state's frames by these.
#pragma once

#include <cstdint>

#include "board/board_machine.h"

struct frame_work {
    static constexpr int kinds = 6;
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

// Four times the dearest of four frames from the board's present state, and never less than a
// few hundred, since some counts are small. The frames run on: callers put the board back.
template <typename F> frame_work work_limit_of(board_machine& m, F&& run_one) {
    frame_work most{};
    for (int f = 0; f < 4; ++f) {
        const frame_work w = work_of(m, run_one);
        for (int i = 0; i < frame_work::kinds; ++i) most.counts[i] = w.counts[i] > most.counts[i] ? w.counts[i] : most.counts[i];
    }
    for (uint64_t& c : most.counts) c = c * 4 > 256 ? c * 4 : 256;
    return most;
}
