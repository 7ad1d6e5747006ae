// The rotates: one template for a data register (count from the opcode or from Dx) over size
// and direction, one for the one-bit memory word forms.
#pragma once

#include "cpu/m68ec020/ops_extended.h"

namespace ec020 {

enum class rotation { ror, rol, roxr, roxl };

template <int S, rotation R> void rotate_register(tessel_core& c, uint32_t count) {
    constexpr uint32_t bits = 8 * S;
    const uint32_t reg = c.ir & 7;
    const uint32_t v = c.dar[reg] & size_mask<S>;
    uint32_t res = v;
    if constexpr (R == rotation::ror || R == rotation::rol) {
        if (count == 0) {
            c.c_flag = 0;
        } else {
            const uint32_t k = count & (bits - 1);  // count mod size
            if (k != 0) {
                res = R == rotation::ror ? v >> k | v << (bits - k) : v << k | v >> (bits - k);
                res &= size_mask<S>;
            }
            // The last bit rotated out is the result's top bit (right) or bottom bit (left).
            c.c_flag = (R == rotation::ror ? res >> (bits - 1) : res) << 8 & 0x100;
        }
    } else {
        // X:v is a size+1-bit quantity; a count that is a multiple of size+1 changes nothing
        // but C. Count 0 copies X into C as well.
        const uint32_t k = count % (bits + 1);
        if (k == 0) {
            c.c_flag = c.x_flag;
        } else {
            constexpr uint32_t width = bits + 1;
            constexpr uint64_t quantity_mask = (uint64_t{1} << width) - 1;
            const uint64_t q = uint64_t{extend_bit(c)} << bits | v;
            const uint64_t rot = (R == rotation::roxr ? q >> k | q << (width - k) : q << k | q >> (width - k)) &
                                 quantity_mask;
            res = static_cast<uint32_t>(rot) & size_mask<S>;
            c.x_flag = c.c_flag = static_cast<uint32_t>(rot >> bits) << 8;
        }
    }
    set_dreg<S>(c, reg, res);
    c.n_flag = res >> msb_shift<S>;
    c.not_z_flag = res;
    c.v_flag = 0;
}

// Count field 1-7, and 0 meaning 8.
template <int S, rotation R> void rotate_by_immediate(tessel_core& c) {
    const uint32_t count = quick_data(c);
    charge_shift_count(c, count);
    rotate_register<S, R>(c, count);
}

// Only the low six bits of Dx count.
template <int S, rotation R> void rotate_by_register(tessel_core& c) {
    const uint32_t count = c.dar[(c.ir >> 9) & 7] & 63;
    charge_shift_count(c, count);
    rotate_register<S, R>(c, count);
}

template <rotation R, class EA> void rotate_memory(tessel_core& c) {
    const uint32_t a = ea_address<EA, 2>(c);
    const uint32_t w = data_read<2>(c, a);
    uint32_t res;
    if constexpr (R == rotation::ror) {
        res = w >> 1 | (w & 1) << 15;
        c.c_flag = (w & 1) << 8;
    } else if constexpr (R == rotation::rol) {
        res = (w << 1 | w >> 15) & 0xffff;
        c.c_flag = (w >> 15) << 8;
    } else if constexpr (R == rotation::roxr) {
        res = w >> 1 | extend_bit(c) << 15;
        c.x_flag = c.c_flag = (w & 1) << 8;
    } else {
        res = (w << 1 & 0xffff) | extend_bit(c);
        c.x_flag = c.c_flag = (w >> 15) << 8;
    }
    data_write<2>(c, a, res);
    c.n_flag = res >> 8;
    c.not_z_flag = res;
    c.v_flag = 0;
}

}  // namespace ec020
