// A powered-on board without a ROM archive: empty regions except a sound program whose reset
// vectors are known, so power-on has something to copy.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>

#include "board/board_machine.h"

inline constexpr uint64_t frame_attoseconds = 16'957'775'139'901'646;
inline constexpr uint64_t scanline_attoseconds = 66'241'309'140'240;
inline constexpr uint64_t pixel_attoseconds = 159'233'916'202;

inline std::unique_ptr<board_machine> powered_board() {
    auto m = std::make_unique<board_machine>();
    m->roms.sound_program.assign(0xc0000, 0);
    m->roms.sound_program[0x80000] = 0x0001;   // stack pointer 0x0001fffe
    m->roms.sound_program[0x80001] = 0xfffe;
    m->roms.sound_program[0x80002] = 0x0000;   // program counter 0x00c00400
    m->roms.sound_program[0x80003] = 0x0400;
    m->power_on();
    return m;
}

// Bank base n from the ES5505's state image, which ends with the 32 bank bases (u32 each).
inline uint32_t es5505_bank_base(const board_machine& m, int n) {
    state_writer w;
    m.es5505.save_state(w);
    uint32_t v;
    std::memcpy(&v, w.bytes.data() + w.bytes.size() - 128 + 4 * n, 4);
    return v;
}
