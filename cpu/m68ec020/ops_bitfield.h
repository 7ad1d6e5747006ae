// The bit-field instructions BFTST, BFEXTU, BFEXTS, BFFFO, BFCHG, BFCLR, BFSET and BFINS on a
// data register (the field wraps from bit 0 to bit 31) or on memory (a signed bit offset from
// a base byte, up to five bytes). PC-relative fields are read as data.
#pragma once

#include <bit>

#include "cpu/m68ec020/ec020_ea.h"

namespace ec020 {

enum class bf_kind { tst, extu, chg, exts, clr, ffo, set, ins };

constexpr bool bf_changes(bf_kind k) { return k == bf_kind::chg || k == bf_kind::clr || k == bf_kind::set; }

template <bf_kind K> uint32_t bf_apply(uint32_t v, uint32_t mask) {
    if constexpr (K == bf_kind::chg) return v ^ mask;
    else if constexpr (K == bf_kind::clr) return v & ~mask;
    else return v | mask;
}

// Zeros before the first 1 of a field held left-aligned in data; width when there is none.
inline uint32_t bf_leading_zeros(uint32_t data, uint32_t mask, uint32_t width) {
    const uint32_t field = data & mask;
    return field ? static_cast<uint32_t>(std::countl_zero(field)) : width;
}

// One access of 1, 2 or 4 bytes at a, placed in the top bits of a 32-bit word.
inline uint32_t bf_read_top(tessel_core& c, uint32_t a, uint32_t bytes) {
    if (bytes == 1) return data_read<1>(c, a) << 24;
    if (bytes == 2) return data_read<2>(c, a) << 16;
    return data_read<4>(c, a);
}
inline void bf_write_top(tessel_core& c, uint32_t a, uint32_t bytes, uint32_t word) {
    if (bytes == 1) data_write<1>(c, a, word >> 24);
    else if (bytes == 2) data_write<2>(c, a, word >> 16);
    else data_write<4>(c, a, word);
}

inline void bf_flags(tessel_core& c, uint32_t first_bits, uint32_t field) {
    c.n_flag = first_bits >> 24;
    c.not_z_flag = field;
    c.v_flag = 0;
    c.c_flag = 0;
}

template <bf_kind K> void bitfield_register(tessel_core& c, uint32_t ext, uint32_t offset, uint32_t width) {
    const uint32_t r = c.ir & 7;
    const uint32_t o = offset & 31;
    const uint32_t mask = 0xffffffffu << (32 - width);
    const uint32_t dest = (ext >> 12) & 7;
    if constexpr (K == bf_kind::ins) {
        // The value register is read before Dn changes: it may be Dn.
        const uint32_t v = c.dar[dest] << (32 - width);
        bf_flags(c, v, v);
        c.dar[r] = (c.dar[r] & ~std::rotr(mask, static_cast<int>(o))) | std::rotr(v, static_cast<int>(o));
        return;
    }
    const uint32_t data = std::rotl(c.dar[r], static_cast<int>(o));
    bf_flags(c, data, data & mask);
    if constexpr (bf_changes(K)) c.dar[r] = bf_apply<K>(c.dar[r], std::rotr(mask, static_cast<int>(o)));
    else if constexpr (K == bf_kind::extu) c.dar[dest] = data >> (32 - width);
    else if constexpr (K == bf_kind::exts) c.dar[dest] = static_cast<uint32_t>(static_cast<int32_t>(data) >> (32 - width));
    else if constexpr (K == bf_kind::ffo) c.dar[dest] = o + bf_leading_zeros(data, mask, width);
}

template <bf_kind K> void bitfield_memory(tessel_core& c, uint32_t ext, uint32_t base, uint32_t offset, uint32_t width) {
    const uint32_t a = base + static_cast<uint32_t>(static_cast<int32_t>(offset) >> 3);  // floor(offset / 8)
    const uint32_t b = offset & 7;
    const uint32_t mask = 0xffffffffu << (32 - width);
    const uint32_t long_mask = mask >> b;
    const uint32_t byte_mask = ((mask & 0xff) << (8 - b)) & 0xff;  // the field's part of byte a + 4
    const bool fifth_byte = b + width > 32;
    const uint32_t dest = (ext >> 12) & 7;

    if constexpr (K == bf_kind::tst || bf_changes(K)) {
        const uint32_t word = data_read<4>(c, a);
        if constexpr (K != bf_kind::tst) data_write<4>(c, a, bf_apply<K>(word, long_mask));
        uint32_t data = word << b, byte = 0;
        if (fifth_byte) {
            byte = data_read<1>(c, a + 4);
            if constexpr (K != bf_kind::tst) data_write<1>(c, a + 4, bf_apply<K>(byte, byte_mask));
            data |= (byte << b) >> 8;
        }
        bf_flags(c, data, (word & long_mask) | (byte & byte_mask));
        return;
    }

    // The others touch only the bytes the field needs; BFFFO never reads a byte alone.
    const uint32_t span = b + width;
    const uint32_t bytes = (K != bf_kind::ffo && span < 8) ? 1 : span < 16 ? 2 : 4;
    const uint32_t word = bf_read_top(c, a, bytes);
    if constexpr (K == bf_kind::ins) {
        const uint32_t v = c.dar[dest] << (32 - width);
        bf_flags(c, v, v);
        bf_write_top(c, a, bytes, (word & ~long_mask) | (v >> b));
        if (fifth_byte) {
            const uint32_t byte = data_read<1>(c, a + 4);
            data_write<1>(c, a + 4, (byte & ~byte_mask) | ((v << (8 - b)) & 0xff));
        }
        return;
    }
    uint32_t data = word << b;
    if (fifth_byte) data |= (data_read<1>(c, a + 4) << b) >> 8;
    bf_flags(c, data, data & mask);
    if constexpr (K == bf_kind::extu) c.dar[dest] = data >> (32 - width);
    else if constexpr (K == bf_kind::exts) c.dar[dest] = static_cast<uint32_t>(static_cast<int32_t>(data) >> (32 - width));
    else c.dar[dest] = offset + bf_leading_zeros(data, mask, width);  // the full offset, wrapping
}

template <bf_kind K, class EA> void bitfield(tessel_core& c) {
    const uint32_t ext = c.fetch16();
    uint32_t base = 0;
    if constexpr (EA::value != mode::d) base = ea_address<EA, 1>(c);
    const uint32_t offset = (ext & 0x800) ? c.dar[(ext >> 6) & 7] : (ext >> 6) & 31;
    const uint32_t width = ((((ext & 0x20) ? c.dar[ext & 7] : ext) - 1) & 31) + 1;
    if constexpr (EA::value == mode::d) bitfield_register<K>(c, ext, offset, width);
    else bitfield_memory<K>(c, ext, base, offset, width);
}

}  // namespace ec020
