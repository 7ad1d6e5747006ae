// ORI to CCR and ORI to SR; the other OR forms are generated from families/or.txt.
#include "cpu/m68ec020/ec020_ea.h"

using namespace ec020;

// Bits 7-5 of the immediate have no flag to set; no trace mark, no interrupt check.
void tessel_core::op_ori_b_i_ccr() { set_ccr(get_ccr() | (fetch16() & 0xff)); }

void tessel_core::op_ori_w_i_sr() {
    if (!require_supervisor(*this)) return;
    const uint32_t imm = fetch16();
    tracing |= t0_flag;
    set_sr(get_sr() | imm);
}
