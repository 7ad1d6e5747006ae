// A board whose main CPU takes nothing but address errors: its vector base moved to an odd
// address where the address error's vector and both frame interrupts' vectors hold odd
// addresses. The next interrupt sends the CPU to an odd address, whose fetch raises the
// address error, whose vector leads to an odd address again: from then on every slice is
// address errors, each stacking its 92-byte frame below the last, so the stack sweeps down
// through the whole bus, every RAM, port and register on the way.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "board/board_machine.h"

// The long at any address of the main CPU's bus, as the CPU reads it across long boundaries.
inline uint32_t main_bus_long(board_machine& m, uint32_t address) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t a = (address + i) & 0xffffff;
        v = v << 8 | ((m.main_read(a & ~3u, 0xffffffff) >> (24 - 8 * (a & 3))) & 0xff);
    }
    return v;
}

// Moves the vector base to the first odd address of the program ROM at which vectors 3, 26
// and 27 all hold odd addresses, and runs two frames, into the loop. False, with the reason in
// why, when the ROM has no such address or the CPU is not taking address errors after them.
inline bool move_vectors_to_odd_addresses(board_machine& m, char* why, size_t why_size) {
    const uint32_t rom_end = uint32_t(std::min<size_t>(m.roms.main_program.size() * 4, 0x200000));
    for (uint32_t vbr = 1; vbr + 4 * 256 <= rom_end; vbr += 2) {
        bool odd = true;
        for (uint32_t v : {3u, 26u, 27u}) odd = odd && (main_bus_long(m, vbr + 4 * v) & 1);
        if (!odd) continue;
        m.maincpu.vbr = vbr;
        for (int f = 0; f < 2; ++f) m.run_frame();
        if (m.maincpu.pc & 1) return true;
        std::snprintf(why, why_size, "the main CPU is not taking address errors");
        return false;
    }
    std::snprintf(why, why_size, "no odd vector base in the program ROM gives odd vectors");
    return false;
}
