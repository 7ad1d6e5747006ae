// The ES5510's data words as all of the chip's sources take them, for those sources only: the
// condition codes and the host's running bit, the kinds of memory access, the accumulator's range
// and what it puts out, 24-bit values and delay-memory words widened to them.
#pragma once

#include "sound/es5510/es5510.h"

#include <bit>
#include <cstdint>
#include <vector>

namespace es5510 {

enum : uint8_t {
    flag_n = 0x80,
    flag_cy = 0x40,
    flag_v = 0x20,
    flag_nv = 0x10,   // N XOR V
    flag_z = 0x08,
    host_running = 0x04,   // host_control bit 2
};

// The access a RAM stage makes.
enum : uint32_t { access_read = 0, access_write = 1, access_read_drop = 2 };

constexpr uint32_t dram_mask = es5510_dsp::dram_size - 1;

inline uint32_t bit23(uint32_t v) { return (v >> 23) & 1; }

inline int32_t sign_extend24(uint32_t v) { return int32_t(v << 8) >> 8; }

// What a memory size of n low one bits (0-24) sets: the offset's bits from n up address a word,
// and the delay line is 2^n units longer than its length register.
struct memory_size_fields {
    uint32_t low_mask, high_mask, increment;
};
constexpr memory_size_fields memory_size_of(unsigned n) {
    const uint32_t low = (1u << n) - 1;
    return {low, 0xffffff & ~low, 1u << n};
}

}  // namespace es5510

inline void es5510_dsp::write_accumulator_low(uint32_t value) {
    const uint64_t merged = (uint64_t(mac) & ~uint64_t(0xffffff)) | (value & 0xffffff);
    mac = int64_t(merged << 16) >> 16;
}

inline void es5510_dsp::write_accumulator_high(uint32_t value) {
    mac = int64_t(es5510::sign_extend24(value)) * (int64_t(1) << 24) + (mac & 0xffffff);
    mac_overflow = 0;
}

inline void es5510_dsp::write_control_register(uint8_t number, uint32_t value) {
    const int32_t v24 = int32_t(value & 0xffffff);
    switch (number) {
    case es5510::reg_acc_low: write_accumulator_low(value); break;
    case es5510::reg_acc_high: write_accumulator_high(value); break;
    case es5510::reg_memory_size: {
        const int n = std::countr_one(value & 0xffffff);
        const es5510::memory_size_fields size = es5510::memory_size_of(unsigned(n));
        memory_shift = uint8_t(n);
        memory_low_mask = size.low_mask;
        memory_high_mask = size.high_mask;
        memory_increment = size.increment;
        break;
    }
    case es5510::reg_delay_length: delay_length = v24; break;
    case es5510::reg_table_a_base: table_a_base = v24; break;
    case es5510::reg_table_b_base: table_b_base = v24; break;
    case es5510::reg_delay_base: delay_base = v24; break;
    case es5510::reg_signal: signal_reg = v24; break;
    case es5510::reg_ccr: ccr = uint8_t(value); break;
    case es5510::reg_cmr: cmr = uint8_t(value); break;
    default: break;
    }
}

namespace es5510 {

// Whether an accumulator value lies outside the signed 48-bit range: value + 2^47 has bits above
// bit 47.
[[gnu::always_inline]] inline bool mac_overflows(int64_t mac) {
    return ((uint64_t(mac) + (uint64_t(1) << 47)) >> 48) != 0;
}

// The same from the accumulator's bits 24 up (its value >> 24), which mac_output takes as well:
// they lie outside the signed 24-bit range (+ 2^23, they have bits above bit 23).
[[gnu::always_inline]] inline bool mac_top_overflows(int64_t top) {
    return ((uint64_t(top) + (uint64_t(1) << 23)) >> 24) != 0;
}

// What the MAC puts out and register 243 reads: the accumulator's bits 24-47, or the limit of
// its sign when it overflowed.
[[gnu::always_inline]] inline uint32_t mac_output(int64_t mac, bool overflow) {
    if (overflow) return mac < 0 ? 0x800000 : 0x7fffff;
    return uint32_t(mac >> 24) & 0xffffff;
}

// What register 242 reads: the accumulator's bits 0-23, or the low half of the limit of its sign
// when it overflowed.
[[gnu::always_inline]] inline uint32_t mac_low_output(int64_t mac, bool overflow) {
    if (overflow) return mac < 0 ? 0 : 0xffffff;
    return uint32_t(mac) & 0xffffff;
}

// What registers 250 and 251 read: the 8-bit codes or mask, sign-extended.
[[gnu::always_inline]] inline uint32_t codes_read(uint8_t codes) { return uint32_t(int32_t(int8_t(codes))); }

// A 16-bit word as the 24-bit data path takes it: at the top, sign-extended (delay-memory
// words, serial registers).
[[gnu::always_inline]] inline int32_t widened(int16_t v) { return int32_t(v) * 256; }

}  // namespace es5510
