// CAS and CAS2: compare memory with Dc; on a match write Du, otherwise load the memory
// operand into Dc. Plain bus accesses: nothing is locked.
#pragma once

#include "cpu/m68ec020/ec020_ea.h"

namespace ec020 {

// Cycles a CAS or CAS2 costs beyond its base when it writes the update.
inline constexpr int32_t cas_write_cycles = 3;

// d - Dc at size S. V takes the whole compare register, as the flag word is kept.
template <int S> void cas_compare(tessel_core& c, uint32_t d, uint32_t compare_reg) {
    const uint32_t cv = compare_reg & size_mask<S>;
    const uint32_t res = d - cv;
    c.n_flag = res >> msb_shift<S>;
    c.not_z_flag = res & size_mask<S>;
    c.v_flag = ((compare_reg ^ d) & (res ^ d)) >> msb_shift<S>;
    if constexpr (S == 4) c.c_flag = (((res | cv) & ~d) | (res & cv)) >> 23;
    else c.c_flag = res >> msb_shift<S>;
}

template <int S, class EA> void cas(tessel_core& c) {
    const uint32_t ext = c.fetch16();
    const uint32_t a = ea_address<EA, S>(c);
    const uint32_t d = data_read<S>(c, a);
    const uint32_t dc = ext & 7;
    cas_compare<S>(c, d, c.dar[dc]);
    c.tracing |= c.t0_flag;
    if (c.not_z_flag == 0) {
        c.icount -= cas_write_cycles;
        data_write<S>(c, a, c.dar[(ext >> 6) & 7]);
    } else {
        set_dreg<S>(c, dc, d);
    }
}

// Both operands are always read; the flags describe the first compare that fails.
template <int S> void cas2(tessel_core& c) {
    const uint32_t ext = c.fetch32();
    const uint32_t a1 = c.dar[ext >> 28], a2 = c.dar[(ext >> 12) & 15];
    const uint32_t dc1 = (ext >> 16) & 7, dc2 = ext & 7;
    const uint32_t d1 = data_read<S>(c, a1);
    const uint32_t d2 = data_read<S>(c, a2);
    c.tracing |= c.t0_flag;
    cas_compare<S>(c, d1, c.dar[dc1]);
    if (c.not_z_flag == 0) cas_compare<S>(c, d2, c.dar[dc2]);
    if (c.not_z_flag == 0) {
        c.icount -= cas_write_cycles;
        data_write<S>(c, a1, c.dar[(ext >> 22) & 7]);
        data_write<S>(c, a2, c.dar[(ext >> 6) & 7]);
    } else {
        set_dreg<S>(c, dc1, d1);
        set_dreg<S>(c, dc2, d2);
    }
}

}  // namespace ec020
