// DIVU.W, DIVS.W and DIVL. A zero divisor takes vector 5 once the source is fetched, before
// any flag or register changes. The arithmetic is shared by the addressing modes.
#pragma once

#include "cpu/m68ec020/ec020_ea.h"

namespace ec020 {

constexpr uint32_t zero_divide_vector = 5;

// Dn (opcode bits 11-9) divided by a non-zero 16-bit divisor.
void divide_word_unsigned(tessel_core& c, uint32_t divisor);
void divide_word_signed(tessel_core& c, uint32_t divisor);
// The DIVL extension word's registers and kind, a non-zero 32-bit divisor.
void divide_long_registers(tessel_core& c, uint32_t ext, uint32_t divisor);

template <class EA, bool Signed> void divide_word(tessel_core& c) {
    const uint32_t divisor = ea_read<EA, 2>(c);
    if (divisor == 0) return c.raise_trap_with_address(zero_divide_vector);
    if constexpr (Signed) divide_word_signed(c, divisor);
    else divide_word_unsigned(c, divisor);
}

// The extension word comes first: the operand's extension words and the PC-relative base
// follow it.
template <class EA> void divide_long(tessel_core& c) {
    const uint32_t ext = c.fetch16();
    const uint32_t divisor = ea_read<EA, 4>(c);
    if (divisor == 0) return c.raise_trap_with_address(zero_divide_vector);
    divide_long_registers(c, ext, divisor);
}

}  // namespace ec020
