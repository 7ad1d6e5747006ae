// The MULL arithmetic shared by its addressing modes.
#include "cpu/m68ec020/ops_multiply.h"

namespace ec020 {

// Extension word: bits 14-12 Dl, bit 11 signed, bit 10 64-bit product, bits 2-0 Dh.
void multiply_long_registers(tessel_core& c, uint32_t ext, uint32_t src) {
    const uint32_t dl = (ext >> 12) & 7, dh = ext & 7;
    const bool is_signed = ext & 0x800;
    const uint32_t m = c.dar[dl];
    const uint64_t p = is_signed ? static_cast<uint64_t>(int64_t{static_cast<int32_t>(src)} * static_cast<int32_t>(m))
                                 : uint64_t{src} * m;
    const uint32_t lo = static_cast<uint32_t>(p), hi = static_cast<uint32_t>(p >> 32);
    c.c_flag = 0;
    if (ext & 0x400) {
        c.not_z_flag = hi | lo;
        c.n_flag = hi >> 24;
        c.v_flag = 0;
        c.dar[dh] = hi;  // high first: with Dh = Dl the low half is what stays
        c.dar[dl] = lo;
        return;
    }
    const bool overflow = is_signed ? static_cast<int64_t>(p) != int64_t{static_cast<int32_t>(lo)} : hi != 0;
    c.not_z_flag = lo;
    c.n_flag = lo >> 24;
    c.v_flag = overflow ? 0x80 : 0;
    c.dar[dl] = lo;
}

}  // namespace ec020
