// SWAP, SBCD, UNPK and UNLK; TST and TAS are generated from families/misc.txt.
#include "cpu/m68ec020/ops_misc.h"

using namespace ec020;

void tessel_core::op_swap_d() {
    uint32_t& d = dar[ir & 7];
    d = d << 16 | d >> 16;
    flags_logical<4>(*this, d);
}

uint32_t ec020::sbcd_value(tessel_core& c, uint32_t s, uint32_t d) {
    const uint32_t x = extend_bit(c);
    const int32_t lo = static_cast<int32_t>(d & 0x0f) - static_cast<int32_t>(s & 0x0f) - static_cast<int32_t>(x);
    const int32_t corr = static_cast<uint32_t>(lo) >= 16 ? 6 : 0;
    const int32_t r = lo + static_cast<int32_t>(d & 0xf0) - static_cast<int32_t>(s & 0xf0);
    const bool borrow = static_cast<uint32_t>(r) >= 0x100 || r < corr;
    c.c_flag = c.x_flag = borrow ? 0x100 : 0;
    const uint32_t result = static_cast<uint32_t>((r < 0 ? r + 0xa0 : r) - corr) & 0xff;
    c.v_flag = static_cast<uint32_t>(r) & ~result;
    c.n_flag = result;
    keep_z_unless_nonzero<1>(c, c.not_z_flag, result);
    return result;
}

void tessel_core::op_sbcd_d_d() {
    const uint32_t dx = (ir >> 9) & 7;
    set_dreg<1>(*this, dx, sbcd_value(*this, dar[ir & 7] & 0xff, dar[dx] & 0xff));
}

void ec020::sbcd_memory(tessel_core& c) {
    predecrement_pair<1>(c, [&c](uint32_t s, uint32_t d) { return sbcd_value(c, s, d); });
}

// The two digits of a byte spread into the low nibbles of a word, plus the adjustment.
static uint32_t unpacked(uint32_t b, uint32_t adjustment) {
    return ((b & 0x0f) | ((b << 4) & 0x0f00)) + adjustment;
}

void tessel_core::op_unpk_d_d_i() {
    const uint32_t v = unpacked(dar[ir & 7], fetch16());
    set_dreg<2>(*this, (ir >> 9) & 7, v);
}

// The adjustment word is fetched after the source read; the low byte of the result lands at
// the higher address.
void ec020::unpk_memory(tessel_core& c) {
    const uint32_t s = data_read<1>(c, predecrement<1>(c, 8 + (c.ir & 7)));
    const uint32_t v = unpacked(s, c.fetch16());
    const uint32_t dst = 8 + ((c.ir >> 9) & 7);
    data_write<1>(c, predecrement<1>(c, dst), v);
    data_write<1>(c, predecrement<1>(c, dst), v >> 8);
}

void tessel_core::op_unlk_a() {
    const uint32_t reg = 8 + (ir & 7);
    const uint32_t frame = dar[reg];
    dar[15] = frame + 4;
    dar[reg] = data_read<4>(*this, frame);
}

void tessel_core::op_unlk_a7() { dar[15] = data_read<4>(*this, dar[15]); }
