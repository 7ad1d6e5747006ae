// ADD, ADDA, ADDI, ADDQ and ADDX, one template per form over size and addressing mode.
// Flags are stored before a memory result is written back.
#pragma once

#include "cpu/m68ec020/ops_extended.h"

namespace ec020 {

// src and dst zero-extended; the unmasked sum goes into the flag words.
template <int S> uint32_t add_with_flags(tessel_core& c, uint32_t src, uint32_t dst) {
    const uint32_t res = dst + src;
    flags_add<S>(c, src, dst, res);
    return res;
}

// ADDX adds X too, and only ever clears Z, so that a sum over several words reports zero
// only when every word was zero.
template <int S> uint32_t add_extended_with_flags(tessel_core& c, uint32_t src, uint32_t dst) {
    const uint32_t old_not_z = c.not_z_flag;
    const uint32_t res = dst + src + extend_bit(c);
    flags_add<S>(c, src, dst, res);
    keep_z_unless_nonzero<S>(c, old_not_z, res);
    return res;
}

// ADD <ea>,Dn
template <int S, class EA> void add_to_d(tessel_core& c) {
    const uint32_t src = ea_read<EA, S>(c);
    const uint32_t r = (c.ir >> 9) & 7;
    set_dreg<S>(c, r, add_with_flags<S>(c, src, c.dar[r] & size_mask<S>));
}

// ADD Dn,<ea>
template <int S, class EA> void add_to_ea(tessel_core& c) {
    const uint32_t src = c.dar[(c.ir >> 9) & 7] & size_mask<S>;
    ea_modify<EA, S>(c, [&](uint32_t dst) { return add_with_flags<S>(c, src, dst); });
}

// ADDA <ea>,An: a word source is sign-extended; all 32 bits change and no flag does. The
// source's own register step comes first, so ADDA.L (A0)+,A0 adds to the stepped A0.
template <int S, class EA> void add_to_a(tessel_core& c) {
    const uint32_t src = sext<S>(ea_read<EA, S>(c));
    c.dar[8 + ((c.ir >> 9) & 7)] += src;
}

// ADDI: the immediate comes before the destination's extension words.
template <int S, class EA> void add_immediate(tessel_core& c) {
    const uint32_t src = fetch_immediate<S>(c);
    ea_modify<EA, S>(c, [&](uint32_t dst) { return add_with_flags<S>(c, src, dst); });
}

// ADDQ: to an address register it is a 32-bit add without flags, for the word form too.
template <int S, class EA> void add_quick(tessel_core& c) {
    const uint32_t q = quick_data(c);
    if constexpr (EA::value == mode::a)
        c.dar[8 + (c.ir & 7)] += q;
    else
        ea_modify<EA, S>(c, [&](uint32_t dst) { return add_with_flags<S>(c, q, dst); });
}

// ADDX Dy,Dx
template <int S> void add_extended_registers(tessel_core& c) {
    const uint32_t x = (c.ir >> 9) & 7, y = c.ir & 7;
    set_dreg<S>(c, x, add_extended_with_flags<S>(c, c.dar[y] & size_mask<S>, c.dar[x] & size_mask<S>));
}

// ADDX -(Ay),-(Ax)
template <int S> void add_extended_memory(tessel_core& c) {
    predecrement_pair<S>(c, [&](uint32_t src, uint32_t dst) { return add_extended_with_flags<S>(c, src, dst); });
}

}  // namespace ec020
