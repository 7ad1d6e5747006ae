/*
 * Takes a snapshot of six running totals kept by the board's devices; names and values are matched
 * by position, so both lists must follow frame_work::kind's order.
 */
#include "board/frame_work.h"

const char* const frame_work_names[frame_work::kinds] = {"main-CPU instructions", "sound-CPU bus accesses",
                                                         "ES5505 frames",         "output samples",
                                                         "scheduler passes",      "timer firings"};

frame_work work_counters(const board_machine& m) {
    return {{m.maincpu.instruction_count, m.audiocpu.bus_accesses, m.audio.es5505_clock.total, m.audio.output_clock.total,
             m.scheduler.slices_run, m.scheduler.timers_fired}};
}
