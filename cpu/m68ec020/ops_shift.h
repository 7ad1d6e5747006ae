// ASL, ASR, LSL and LSR: register forms with an immediate or a register count (charging one
// per-bit cost for each bit shifted) and one-bit shifts of a memory word.
#pragma once

#include <array>

#include "cpu/m68ec020/ec020_ea.h"

namespace ec020 {

// Entry n holds the n most significant bits of an 8-, 16- or 32-bit word (all of them from
// the width up). ASR fills the vacated bits from it; ASL tests its overflow with it.
template <int W> constexpr std::array<uint32_t, 65> make_high_bits_mask() {
    std::array<uint32_t, 65> t{};
    const uint64_t all = (uint64_t{1} << W) - 1;
    for (int n = 0; n <= 64; ++n) t[n] = n >= W ? static_cast<uint32_t>(all) : static_cast<uint32_t>((all >> (W - n)) << (W - n));
    return t;
}
inline constexpr std::array<uint32_t, 65> high_bits_mask_8 = make_high_bits_mask<8>();
inline constexpr std::array<uint32_t, 65> high_bits_mask_16 = make_high_bits_mask<16>();
inline constexpr std::array<uint32_t, 65> high_bits_mask_32 = make_high_bits_mask<32>();
template <int S> constexpr const std::array<uint32_t, 65>& high_bits_mask =
    S == 1 ? high_bits_mask_8 : S == 2 ? high_bits_mask_16 : high_bits_mask_32;

enum class shift_kind { asr, asl, lsr, lsl };

// Bit count - 1 of v moved to bit 8: the last bit a right shift by count pushes out.
inline uint32_t right_shift_carry(uint32_t v, uint32_t count) {
    return count <= 9 ? v << (9 - count) : v >> (count - 9);
}
// Bit w - count of v moved to bit 8: the last bit a left shift by count (1 to w) pushes out.
template <int S> uint32_t left_shift_carry(uint32_t v, uint32_t count) {
    if constexpr (S == 4) return (v >> (32 - count)) << 8;
    else return (v << count) >> msb_shift<S>;
}

// Shifts the S-byte value v by count (1 to 63) and sets the flags; returns the result.
template <shift_kind K, int S> uint32_t shift_value(tessel_core& c, uint32_t v, uint32_t count) {
    constexpr uint32_t w = 8 * S;
    constexpr uint32_t sign = 1u << (w - 1);
    uint32_t res;
    if constexpr (K == shift_kind::asr) {
        if (count < w) {
            res = v >> count;
            if (v & sign) res |= high_bits_mask<S>[count];
            c.c_flag = c.x_flag = right_shift_carry(v, count);
        } else {
            res = (v & sign) ? size_mask<S> : 0;
            c.c_flag = c.x_flag = (v & sign) ? 0x100 : 0;
        }
        c.v_flag = 0;
    } else if constexpr (K == shift_kind::asl) {
        if (count < w) {
            res = (v << count) & size_mask<S>;
            c.c_flag = c.x_flag = left_shift_carry<S>(v, count);
            const uint32_t m = high_bits_mask<S>[count + 1];
            c.v_flag = ((v & m) != 0 && (v & m) != m) ? 0x80 : 0;
        } else {
            res = 0;
            c.c_flag = c.x_flag = count == w ? (v & 1) << 8 : 0;
            c.v_flag = v != 0 ? 0x80 : 0;
        }
    } else if constexpr (K == shift_kind::lsr) {
        if (count <= w) {
            res = count < 32 ? v >> count : 0;
            c.c_flag = c.x_flag = right_shift_carry(v, count);
        } else {
            res = 0;
            c.c_flag = c.x_flag = 0;
        }
        c.v_flag = 0;
    } else {
        if (count <= w) {
            res = count < 32 ? (v << count) & size_mask<S> : 0;
            c.c_flag = c.x_flag = left_shift_carry<S>(v, count);
        } else {
            res = 0;
            c.c_flag = c.x_flag = 0;
        }
        c.v_flag = 0;
    }
    c.n_flag = K == shift_kind::lsr ? 0 : res >> msb_shift<S>;
    c.not_z_flag = res;
    return res;
}

// Dy shifted by count; count 0 leaves Dy unwritten, clears C and keeps X.
template <shift_kind K, int S> void shift_register(tessel_core& c, uint32_t count) {
    const uint32_t r = c.ir & 7;
    const uint32_t v = c.dar[r] & size_mask<S>;
    if (count == 0) {
        c.n_flag = v >> msb_shift<S>;
        c.not_z_flag = v;
        c.v_flag = 0;
        c.c_flag = 0;
        return;
    }
    charge_shift_count(c, count);
    set_dreg<S>(c, r, shift_value<K, S>(c, v, count));
}

// #<count>,Dy: bits 11-9, 0 meaning 8.
template <shift_kind K, int S> void shift_by_immediate(tessel_core& c) {
    shift_register<K, S>(c, quick_data(c));
}

// Dx,Dy: the low six bits of Dx.
template <shift_kind K, int S> void shift_by_register(tessel_core& c) {
    shift_register<K, S>(c, c.dar[(c.ir >> 9) & 7] & 63);
}

// <ea>: one bit of a memory word, no per-bit cost.
template <shift_kind K, class EA> void shift_memory(tessel_core& c) {
    ea_modify<EA, 2>(c, [&](uint32_t v) { return shift_value<K, 2>(c, v, 1); });
}

}  // namespace ec020
