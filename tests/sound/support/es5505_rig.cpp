/*
 * Voices are programmed by register writes, each preceded by its own page select, so calls for
 * different voices can be interleaved.
 */
#include "support/es5505_rig.h"

es5505_rig::es5505_rig(uint32_t words, int output_pairs) : memory(words, 0) {
    chip.start(clock, output_pairs);
    chip.set_sample_memory(memory.data(), words);
}

void es5505_rig::set(unsigned voice, unsigned reg, uint16_t data) {
    select(voice);
    chip.write(reg, data, 0xffff);
}

void es5505_rig::set_filter(unsigned voice, unsigned reg, int16_t data) {
    // Filter pages sit 32 above the voice pages: voice 3 has its filter registers on page 35.
    select(32 + voice);
    chip.write(reg, uint16_t(data), 0xffff);
}

// A register pair holds the address A = pos / 4, high word first.
void es5505_rig::set_start(unsigned voice, uint64_t pos) {
    set(voice, 2, uint16_t(pos >> 18));
    set(voice, 3, uint16_t(pos >> 2));
}

void es5505_rig::set_end(unsigned voice, uint64_t pos) {
    set(voice, 4, uint16_t(pos >> 18));
    set(voice, 5, uint16_t(pos >> 2));
}

// Sample word 200 is pos 409600, so A = 102400, written as 1 and 36864.
void es5505_rig::set_position(unsigned voice, uint64_t pos) {
    set(voice, 10, uint16_t(pos >> 18));
    set(voice, 11, uint16_t(pos >> 2));
}

// Control is written last, once window, position and step are in place.
void es5505_rig::play(unsigned voice, uint64_t start, uint64_t end, uint64_t pos,
                      uint16_t step_reg, uint16_t control) {
    set_start(voice, start);
    set_end(voice, end);
    set_position(voice, pos);
    set(voice, 1, step_reg);
    set(voice, 0, control);
}
