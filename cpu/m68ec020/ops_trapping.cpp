// BKPT: the breakpoint cycle finds no debugger on this board, so the instruction ends as an
// illegal instruction, with its own address in the frame.
#include "cpu/m68ec020/tessel_core.h"

namespace {
// The breakpoint acknowledge cycle, given the breakpoint number times 4. Nothing answers it;
// the value that comes back is not used.
uint32_t bkpt_acknowledge(uint32_t /*number_times_4*/) { return 0xffff; }
}  // namespace

void tessel_core::op_bkpt() {
    (void)bkpt_acknowledge((ir & 7) * 4);
    raise_illegal_instruction();
}
