// MOVE, MOVEA and MOVEQ: one template per form over size and the two addressing modes.
#pragma once

#include "cpu/m68ec020/ec020_ea.h"

namespace ec020 {

// MOVE <src>,<dst>. The source is read (and its register stepped) before the destination's
// extension words are fetched and its address formed from the registers as they then stand.
// A long to -(An) goes out as two word writes, the low word first, as it does when a long
// is pushed; flags follow the writes, and X stays.
template <int S, class SRC, class DST> void move(tessel_core& c) {
    const uint32_t value = ea_read<SRC, S>(c);
    const uint32_t n = (c.ir >> 9) & 7;
    if constexpr (DST::value == mode::d) {
        set_dreg<S>(c, n, value);
    } else if constexpr (S == 4 && DST::value == mode::pd) {
        uint32_t& an = c.dar[8 + n];
        an -= 4;
        data_write<2>(c, an + 2, value & 0xffff);
        data_write<2>(c, an, value >> 16);
    } else {
        data_write<S>(c, ea_address_on<DST, S>(c, n), value);
    }
    flags_logical<S>(c, value);
}

// MOVEA <src>,An: all 32 bits, a word sign-extended; no flag changes. The loaded value
// replaces a register that the source has just stepped.
template <int S, class SRC> void move_to_a(tessel_core& c) {
    const uint32_t value = sext<S>(ea_read<SRC, S>(c));
    c.dar[8 + ((c.ir >> 9) & 7)] = value;
}

// MOVEQ #q,Dn
inline void move_quick(tessel_core& c) {
    const uint32_t value = sext8(c.ir);
    c.dar[(c.ir >> 9) & 7] = value;
    flags_logical<4>(c, value);
}

}  // namespace ec020
