// PACK and RESET; PEA is generated from families/pack_pea.txt.
#include "cpu/m68ec020/ops_pack_pea.h"
#include "cpu/m68ec020/ops_extended.h"

using namespace ec020;

// Digit bits 11-8 above digit bits 3-0.
static uint32_t packed(uint32_t v) { return ((v >> 4) & 0xf0) | (v & 0x0f); }

void tessel_core::op_pack_d_d_i() {
    const uint32_t v = dar[ir & 7] + fetch16();
    set_dreg<1>(*this, (ir >> 9) & 7, packed(v));
}

// Low byte first (the higher address), then the high byte; the adjustment word is fetched
// only after both reads.
void ec020::pack_memory(tessel_core& c) {
    const uint32_t src = 8 + (c.ir & 7);
    const uint32_t lo = data_read<1>(c, predecrement<1>(c, src));
    const uint32_t hi = data_read<1>(c, predecrement<1>(c, src));
    const uint32_t v = (hi << 8) + lo + c.fetch16();
    data_write<1>(c, predecrement<1>(c, 8 + ((c.ir >> 9) & 7)), packed(v));
}

// The reset-out line drives nothing on this board; the instruction only takes its time.
void tessel_core::op_reset() {
    if (!require_supervisor(*this)) return;
    ++side_effects;
    if (reset_line) reset_line(1);
    icount -= static_cast<int32_t>(reset_cycles);
    if (reset_line) reset_line(0);
}
