// AND, OR and EOR with their immediate forms and the CCR and SR forms: one template per shape,
// over the operation, the size and the addressing mode.
#pragma once

#include "cpu/m68ec020/ec020_ea.h"

namespace ec020 {

struct and_bits { static uint32_t apply(uint32_t a, uint32_t b) { return a & b; } };
struct or_bits { static uint32_t apply(uint32_t a, uint32_t b) { return a | b; } };
struct eor_bits { static uint32_t apply(uint32_t a, uint32_t b) { return a ^ b; } };

// <ea>,Dn: only the low S bytes of Dn change.
template <class Op, int S, class EA> void logic_ea_to_dreg(tessel_core& c) {
    const uint32_t src = ea_read<EA, S>(c);
    const uint32_t r = (c.ir >> 9) & 7;
    const uint32_t res = Op::apply(c.dar[r] & size_mask<S>, src);
    set_dreg<S>(c, r, res);
    flags_logical<S>(c, res);
}

// Dn,<ea>: read, combine with the low S bytes of Dn, write back at the same address.
template <class Op, int S, class EA> void logic_dreg_to_ea(tessel_core& c) {
    const uint32_t src = c.dar[(c.ir >> 9) & 7] & size_mask<S>;
    ea_modify<EA, S>(c, [&](uint32_t dst) {
        const uint32_t res = Op::apply(dst, src);
        flags_logical<S>(c, res);
        return res;
    });
}

// #<data>,<ea>: the immediate comes before the destination's extension words.
template <class Op, int S, class EA> void logic_imm_to_ea(tessel_core& c) {
    const uint32_t imm = fetch_immediate<S>(c);
    ea_modify<EA, S>(c, [&](uint32_t dst) {
        const uint32_t res = Op::apply(dst, imm);
        flags_logical<S>(c, res);
        return res;
    });
}

// #<data>,CCR: only bits 4-0 of the combined value count, so the extension word's upper
// bits do nothing.
template <class Op> void logic_imm_to_ccr(tessel_core& c) {
    const uint32_t ccr = c.get_ccr();
    c.set_ccr(Op::apply(ccr, c.fetch16() & 0xff));
}

// #<data>,SR: privileged; the T0 bit from before the write still traces this instruction,
// and the write may switch stacks and let an interrupt in before the handler returns.
template <class Op> void logic_imm_to_sr(tessel_core& c) {
    if (!require_supervisor(c)) return;
    const uint32_t imm = c.fetch16();
    c.tracing |= c.t0_flag;
    c.set_sr(Op::apply(c.get_sr(), imm));
}

}  // namespace ec020
