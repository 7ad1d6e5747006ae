/*
 * Turns a decode state into a random test instruction. The state's row in the decode list gives
 * the fixed opcode bits, and these settle the operand size and the kind of operand fields. The
 * other opcode bits come from the generator, and the finished opcode then decides which extension
 * words follow.
 */
#include "m68000_cde_build.h"

#include "cpu/m68000/m68000_device.h"
#include "m68000_crosscheck.h"

cde_layout cde_layout_of(uint16_t state) {
    cde_layout l;
    for (const m68000_device::decode_row* e = m68000_device::decode_list; e->mask != 0; ++e)
        if (e->state == state) {
            l.pattern = e->pattern;
            l.mask = e->mask;
            break;
        }
    const unsigned line = l.pattern >> 12, opmode = (l.pattern >> 6) & 7, mode = (l.pattern >> 3) & 7;
    if (line == 0xe) {
        if (opmode == 3 || opmode == 7) {   // memory: one step of a word
            l.has_ea = true;
            l.size = 2;
        } else {
            l.shift_reg = true;
            l.size = 1 << (opmode & 3);
        }
        return l;
    }
    // Register pairs share opmodes 4 to 6 with the forms that have an effective address; modes 0
    // and 1 tell them apart. Pattern 0xd140 has opmode 5 and mode 0, so it is a pair of size 2.
    if (opmode >= 4 && opmode <= 6 && mode <= 1) {
        l.pair = true;
        l.size = 1 << (opmode - 4);
        return l;
    }
    l.has_ea = true;
    if (opmode == 3 || (opmode == 7 && line == 0xc)) {
        l.size = 2;
        l.multiply = line == 0xc;
    } else if (opmode == 7) {
        l.size = 4;   // ADDA.L
    } else {
        l.size = 1 << (opmode & 3);
    }
    return l;
}

std::vector<uint16_t> cde_instruction(uint16_t state, std::mt19937& rng) {
    const cde_layout l = cde_layout_of(state);
    std::vector<uint16_t> w{uint16_t(l.pattern | (rng() & ~l.mask & 0xffff))};
    if (!l.has_ea) return w;
    // Taken from the finished opcode, since bits the pattern leaves free were filled in above.
    const unsigned mode = (w[0] >> 3) & 7, reg = w[0] & 7;
    const uint32_t even = l.size == 1 ? 0xffffffffu : 0xfffffffeu;
    if (mode == 5 || mode == 6 || (mode == 7 && reg <= 1)) {
        push_random_ea_words(w, mode, reg, l.size, rng);
    } else if (mode == 7) {
        switch (reg) {
        case 2: w.push_back(uint16_t((rng() % 0x400) & even)); break;
        case 3: push_random_ea_words(w, 6, 0, l.size, rng); break;   // (d8,PC,Xn)'s index word as (d8,An,Xn)'s
        default:
            if (l.size == 4) w.push_back(uint16_t(rng()));
            w.push_back(uint16_t(l.size == 1 ? rng() & 0xff : rng()));
            break;
        }
    }
    return w;
}
