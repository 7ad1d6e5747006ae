#include "board/frame_work.h"

namespace {

uint64_t sound_accesses = 0;
uint16_t (*sound_read)(uint64_t, uint32_t, uint16_t) = nullptr;
void (*sound_write)(uint64_t, uint32_t, uint16_t, uint16_t) = nullptr;

uint16_t counted_read(uint64_t u, uint32_t a, uint16_t l) {
    ++sound_accesses;
    return sound_read(u, a, l);
}

void counted_write(uint64_t u, uint32_t a, uint16_t d, uint16_t l) {
    ++sound_accesses;
    sound_write(u, a, d, l);
}

}  // namespace

const char* const frame_work_names[frame_work::kinds] = {"main-CPU instructions", "sound-CPU bus accesses",
                                                         "ES5505 frames",         "output samples",
                                                         "scheduler passes",      "timer firings"};

void count_sound_accesses(board_machine& m) {
    if (m.audiocpu.bus.read == counted_read) return;
    sound_read = m.audiocpu.bus.read;
    sound_write = m.audiocpu.bus.write;
    m.audiocpu.bus.read = counted_read;
    m.audiocpu.bus.write = counted_write;
}

frame_work work_counters(const board_machine& m) {
    return {{m.maincpu.instruction_count, sound_accesses, m.audio.es5505_clock.total, m.audio.output_clock.total,
             m.scheduler.slices_run, m.scheduler.timers_fired}};
}
