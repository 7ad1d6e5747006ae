// Bcc, BRA, BSR and DBcc. Displacements count from the word after the opcode, that is from
// the first extension word when there is one. A taken branch asks for a T0 trace.
#pragma once

#include "cpu/m68ec020/ec020_ea.h"

namespace ec020 {

// The target of a taken branch: the displacement is the opcode's low byte (S = 1), or the
// word or long that follows the opcode, which is fetched now.
template <int S> uint32_t branch_target(tessel_core& c) {
    const uint32_t base = c.pc;
    if constexpr (S == 1) return base + sext8(c.ir);
    else if constexpr (S == 2) return base + sext16(c.fetch16());
    else return base + c.fetch32();
}

// Condition 0 is BRA. A branch not taken skips its extension words without reading them; the
// byte form then costs two cycles less (cycle constant 0 is -2). A short jump back may close a
// loop that waits for something no pass of it can change (tessel_core::probe_idle_loop).
template <int S, int CC> void branch(tessel_core& c) {
    if constexpr (CC != 0) {
        if (!c.test_condition(CC)) {
            if constexpr (S == 1) {
                c.icount -= tessel_core::model_cycle_constants[tessel_core::bcc_b_not_taken_cycles];
            } else {
                c.pc += S;
                if constexpr (S == 2) c.icount -= tessel_core::model_cycle_constants[tessel_core::bcc_w_not_taken_cycles];
            }
            return;
        }
    }
    c.pc = branch_target<S>(c);
    c.tracing |= c.t0_flag;
    if (c.instr_pc - c.pc <= tessel_core::idle_reach) c.probe_idle_loop();
}

// BSR pushes the address after its last extension word.
template <int S> void branch_to_subroutine(tessel_core& c) {
    const uint32_t target = branch_target<S>(c);
    c.tracing |= c.t0_flag;
    c.push32(c.pc);
    c.pc = target;
}

// DBcc: a true condition falls through; otherwise the low word of Dn counts down and the
// branch is taken unless it was 0 before (it is now 0xffff).
template <int CC> void decrement_and_branch(tessel_core& c) {
    if (c.test_condition(CC)) {
        c.pc += 2;
        return;
    }
    uint32_t& d = c.dar[c.ir & 7];
    const uint32_t count = d & 0xffff;
    d = (d & 0xffff0000u) | ((count - 1) & 0xffff);
    if (count != 0) {
        c.pc = branch_target<2>(c);
        c.tracing |= c.t0_flag;
        c.icount -= tessel_core::model_cycle_constants[tessel_core::dbcc_not_expired_cycles];
    } else {
        c.pc += 2;
        c.icount -= tessel_core::model_cycle_constants[tessel_core::dbcc_expired_cycles];
    }
}

}  // namespace ec020
