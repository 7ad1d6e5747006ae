// EXG, EXT.W, EXT.L and EXTB.L. EXG leaves the flags alone; the sign extensions set N and Z
// from the part they produced and clear V and C.
#include <utility>

#include "cpu/m68ec020/ec020_ea.h"

using namespace ec020;

void tessel_core::op_exg_d_d() { std::swap(dar[(ir >> 9) & 7], dar[ir & 7]); }
void tessel_core::op_exg_a_a() { std::swap(dar[8 + ((ir >> 9) & 7)], dar[8 + (ir & 7)]); }
void tessel_core::op_exg_d_a() { std::swap(dar[(ir >> 9) & 7], dar[8 + (ir & 7)]); }

// Z comes from the new low word alone, so 0xffff0000 sets it.
void tessel_core::op_ext_w_d() {
    const uint32_t word = sext8(dar[ir & 7]) & 0xffff;
    set_dreg<2>(*this, ir & 7, word);
    flags_logical<2>(*this, word);
}

void tessel_core::op_ext_l_d() {
    uint32_t& d = dar[ir & 7];
    d = sext16(d);
    flags_logical<4>(*this, d);
}

void tessel_core::op_extb_d() {
    uint32_t& d = dar[ir & 7];
    d = sext8(d);
    flags_logical<4>(*this, d);
}
