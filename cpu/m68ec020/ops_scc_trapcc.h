// Scc and TRAPcc, templates over the condition (and Scc's destination, TRAPcc's operand size).
#pragma once

#include "cpu/m68ec020/ec020_ea.h"

namespace ec020 {

// Scc to memory writes its byte without reading the destination first.
template <uint32_t CC, class EA> void scc(tessel_core& c) {
    const bool holds = c.test_condition(CC);
    const uint32_t value = holds ? 0xff : 0x00;
    if constexpr (EA::value == mode::d) {
        set_dreg<1>(c, c.ir & 7, value);
        if (CC >= 2 && holds) c.icount -= tessel_core::model_cycle_constants[tessel_core::scc_register_true_cycles];
    } else {
        data_write<1>(c, ea_address<EA, 1>(c), value);
    }
}

// The operand words are skipped, never read; a trap's frame holds the address after them.
template <uint32_t CC, uint32_t OperandBytes> void trapcc(tessel_core& c) {
    c.pc += OperandBytes;
    if (c.test_condition(CC)) c.raise_trap_with_address(7);
}

}  // namespace ec020
