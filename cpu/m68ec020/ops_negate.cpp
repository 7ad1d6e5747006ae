// NOP; the negation families are generated from families/negate.txt.
#include "cpu/m68ec020/ec020_ea.h"

// A NOP asks for a T0 trace, like the other flow-affecting instructions.
void tessel_core::op_nop() { tracing |= t0_flag; }
