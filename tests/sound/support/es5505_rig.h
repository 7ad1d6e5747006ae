// A started ES5505 over a small sample memory, programmed through its registers.
#pragma once

#include <cstdint>
#include <vector>

#include "sound/es5505.h"

struct es5505_rig {
    static constexpr uint32_t clock = 15238090;
    static constexpr uint64_t word = 2048;  // one sample word in position units

    explicit es5505_rig(uint32_t words = 1u << 12, int output_pairs = 4);

    void select(unsigned page) { chip.write(15, uint16_t(page), 0x00ff); }
    void set(unsigned voice, unsigned reg, uint16_t data);          // word write, voice page
    void set_filter(unsigned voice, unsigned reg, int16_t data);    // word write, filter page
    // Start, end and position are given in position units (word index x 2048 + fraction);
    // start and end keep bits 7 and up, the position bits 2 and up.
    void set_start(unsigned voice, uint64_t pos);
    void set_end(unsigned voice, uint64_t pos);
    void set_position(unsigned voice, uint64_t pos);
    // A playing voice with its loop window, position, step register value and control bits.
    void play(unsigned voice, uint64_t start, uint64_t end, uint64_t pos, uint16_t step_reg,
              uint16_t control);

    std::vector<uint16_t> memory;
    es5505_synth chip;
};
