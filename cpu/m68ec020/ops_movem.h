// MOVEM, MOVEP and MOVES: templates over size and addressing mode. None of them changes a
// flag.
#pragma once

#include <bit>

#include "cpu/m68ec020/ec020_ea.h"

namespace ec020 {

// Cycles per register moved, beyond the base cycles.
template <int S> void charge_movem(tessel_core& c, uint32_t list) {
    constexpr int per = S == 2 ? tessel_core::movem_word_cycles : tessel_core::movem_long_cycles;
    c.icount -= std::popcount(list & 0xffff) * tessel_core::model_cycle_constants[per];
}

// MOVEM list,-(An): the list is reversed (bit 0 is A7, bit 15 D0), so the registers go out
// from A7 down to D0 at falling addresses; a long goes as two word writes, the low word
// first. Every register, An included, is stored as it was before the instruction; An takes
// the final address only afterwards.
template <int S> void movem_predecrement(tessel_core& c) {
    const uint32_t list = c.fetch16();
    const uint32_t r = 8 + (c.ir & 7);
    uint32_t a = c.dar[r];
    for (uint32_t i = 0; i < 16; ++i) {
        if (!(list >> i & 1)) continue;
        const uint32_t value = c.dar[15 - i];
        a -= S;
        if constexpr (S == 2) {
            data_write<2>(c, a, value & 0xffff);
        } else {
            data_write<2>(c, a + 2, value & 0xffff);
            data_write<2>(c, a, value >> 16);
        }
    }
    c.dar[r] = a;
    charge_movem<S>(c, list);
}

// MOVEM list,<ea>: D0 first at the lowest address. The list word precedes the operand's
// extension words.
template <int S, class EA> void movem_to_memory(tessel_core& c) {
    const uint32_t list = c.fetch16();
    uint32_t a = ea_address<EA, S>(c);
    for (uint32_t i = 0; i < 16; ++i) {
        if (!(list >> i & 1)) continue;
        data_write<S>(c, a, c.dar[i]);
        a += S;
    }
    charge_movem<S>(c, list);
}

// MOVEM <ea>,list: words are sign-extended into data registers too. For (An)+ the register
// ends at the address past the last one read, whatever was loaded into it.
template <int S, class EA> void movem_to_registers(tessel_core& c) {
    const uint32_t list = c.fetch16();
    const uint32_t r = 8 + (c.ir & 7);
    uint32_t a = EA::value == mode::pi ? c.dar[r] : ea_address<EA, S>(c);
    for (uint32_t i = 0; i < 16; ++i) {
        if (!(list >> i & 1)) continue;
        const uint32_t v = operand_read_at<EA, S>(c, a);
        c.dar[i] = sext<S>(v);
        a += S;
    }
    if constexpr (EA::value == mode::pi) c.dar[r] = a;
    charge_movem<S>(c, list);
}

// MOVEP: one byte access at every other address, the most significant byte first.
inline uint32_t movep_address(tessel_core& c) { return c.dar[8 + (c.ir & 7)] + sext16(c.fetch16()); }

template <int S> void movep_to_memory(tessel_core& c) {
    const uint32_t a = movep_address(c);
    const uint32_t value = c.dar[(c.ir >> 9) & 7];
    for (int k = 0; k < S; ++k) data_write<1>(c, a + 2 * k, value >> (8 * (S - 1 - k)));
}

template <int S> void movep_to_register(tessel_core& c) {
    const uint32_t a = movep_address(c);
    uint32_t value = 0;
    for (int k = 0; k < S; ++k) value = value << 8 | data_read<1>(c, a + 2 * k);
    set_dreg<S>(c, (c.ir >> 9) & 7, value);
}

// MOVES: privileged; the extension word comes first, then the operand's address (and its
// register step). The access records the alternate function code, SFC for a read and DFC
// for a write; the bus itself does not see it.
constexpr int moves_extra_cycles = 2;

template <int S, class EA> void move_space(tessel_core& c) {
    if (!require_supervisor(c)) return;
    const uint32_t ext = c.fetch16();
    const uint32_t a = ea_address<EA, S>(c);
    c.tracing |= c.t0_flag;
    const uint32_t r = ext >> 12;
    c.access_size = static_cast<uint8_t>(size_code<S>);
    if (ext & 0x800) {
        c.access_fc = static_cast<uint16_t>(c.dfc);
        c.access_rw = 0;
        sized_write<S>(c, a, c.dar[r]);
        if constexpr (S == 4) c.icount -= moves_extra_cycles;
        return;
    }
    c.access_fc = static_cast<uint16_t>(c.sfc);
    c.access_rw = 1;
    const uint32_t value = sized_read<S>(c, a);
    if (r >= 8) c.dar[r] = sext<S>(value);
    else set_dreg<S>(c, r, value);
    c.icount -= moves_extra_cycles;
}

}  // namespace ec020
