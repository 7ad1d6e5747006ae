// MULS.W, MULU.W and MULL. The time does not depend on the operands: only base cycles.
#pragma once

#include "cpu/m68ec020/ec020_ea.h"

namespace ec020 {

// 16 x 16 -> 32 into Dn (opcode bits 11-9).
template <class EA, bool Signed> void multiply_word(tessel_core& c) {
    const uint32_t src = ea_read<EA, 2>(c);
    uint32_t& dn = c.dar[(c.ir >> 9) & 7];
    const uint32_t r = Signed ? static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(src)) *
                                                      static_cast<int16_t>(dn))
                              : (src & 0xffff) * (dn & 0xffff);
    dn = r;
    flags_logical<4>(c, r);
}

// The extension word's registers and kind applied to a 32-bit source.
void multiply_long_registers(tessel_core& c, uint32_t ext, uint32_t src);

// The extension word comes first: the operand's extension words and the PC-relative base
// follow it.
template <class EA> void multiply_long(tessel_core& c) {
    const uint32_t ext = c.fetch16();
    multiply_long_registers(c, ext, ea_read<EA, 4>(c));
}

}  // namespace ec020
