// CALLM: module calls are not carried out. The handler reads the operand's extension words
// as JMP would (starting at the word after the opcode, where the argument count sits), drops
// the address, and skips one more word.
#pragma once

#include "cpu/m68ec020/ec020_ea.h"

namespace ec020 {

template <class EA> void skip_module_call(tessel_core& c) {
    (void)ea_address<EA, 4>(c);
    c.tracing |= c.t0_flag;
    c.pc += 2;
}

}  // namespace ec020
