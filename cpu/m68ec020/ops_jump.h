// JMP, JSR, LEA and LINK. The control modes fetch all their extension words before anything
// else happens; nothing is read at the address itself.
#pragma once

#include "cpu/m68ec020/ec020_ea.h"

namespace ec020 {

template <class EA> void jump(tessel_core& c) {
    c.pc = ea_address<EA, 4>(c);
    c.tracing |= c.t0_flag;
}

// The return address pushed is the PC after the last extension word.
template <class EA> void jump_to_subroutine(tessel_core& c) {
    const uint32_t target = ea_address<EA, 4>(c);
    c.tracing |= c.t0_flag;
    c.push32(c.pc);
    c.pc = target;
}

template <class EA> void load_address(tessel_core& c) { c.dar[8 + ((c.ir >> 9) & 7)] = ea_address<EA, 4>(c); }

// LINK.W (S = 2) and LINK.L (S = 4). An is pushed, then becomes the frame pointer; the
// displacement is fetched only after the push. LINK A7 pushes A7 as it is after the
// decrement, and A7 then ends at that value plus the displacement.
template <int S> void link(tessel_core& c) {
    const uint32_t r = 8 + (c.ir & 7);
    c.dar[15] -= 4;
    c.set_access(0, 0);
    c.write32(c.dar[15], c.dar[r]);
    c.dar[r] = c.dar[15];
    c.dar[15] += S == 2 ? sext16(c.fetch16()) : c.fetch32();
}

}  // namespace ec020
