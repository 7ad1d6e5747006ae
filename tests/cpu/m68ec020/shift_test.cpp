/*
 * Checks the arithmetic and logical shifts on registers and on memory words. A slow model shifts
 * one bit at a time and yields the expected value and condition codes, which are compared with a
 * single step of the core over many operands, sizes and counts. The four operations are numbered
 * by the enum, and that number also indexes the tables of names, opcodes and base cycles.
 * Hand-worked cases then cover what is easiest to get wrong: a count of zero, ASL overflow, counts
 * beyond the operand width and the memory forms.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "support/code_machine.h"

namespace {

// The order must match the tables below, which are indexed by these values.
enum class op { asr, asl, lsr, lsl };
const char* const op_names[] = {"asr", "asl", "lsr", "lsl"};

// The opcode bits of each op: register form with count register, byte size, D0 shifted.
constexpr uint16_t register_form[] = {0xe020, 0xe120, 0xe028, 0xe128};
constexpr uint16_t immediate_form[] = {0xe000, 0xe100, 0xe008, 0xe108};
// Cycles before the count is added; each bit shifted costs one more, so ASL by 63 from a register
// takes 8 + 63 = 71.
constexpr int base_cycles_register[] = {6, 8, 6, 6};
constexpr int base_cycles_immediate[] = {6, 8, 4, 4};

// The register as a full 32 bits, and the flags packed as X N Z V C from bit 4 down to bit 0.
struct outcome { uint32_t value; uint32_t ccr; };

// One bit at a time, as the 68000 family defines the shifts: C and X take each bit shifted
// out, ASL's V records any change of the sign bit along the way; count 0 clears C, keeps X.
outcome reference(op o, int bits, uint32_t value, int count, uint32_t x_before) {
    // Shifting 1u by 32 is undefined in C++, so the long size gets its mask directly.
    const uint32_t mask = bits == 32 ? 0xffffffffu : (1u << bits) - 1;
    const uint32_t sign = 1u << (bits - 1);
    uint32_t v = value & mask, c = 0, x = x_before, overflow = 0;
    for (int i = 0; i < count; ++i) {
        const uint32_t old = v;
        switch (o) {
        case op::asr: c = v & 1; v = (v >> 1) | (v & sign); break;
        case op::lsr: c = v & 1; v >>= 1; break;
        case op::asl:
        case op::lsl: c = (v & sign) ? 1 : 0; v = (v << 1) & mask; break;
        }
        // Sticky: once the sign has changed, later shifts cannot clear V. A byte of 0xff shifted
        // by 8 keeps its sign for seven steps and loses it on the eighth, so V is set.
        if (o == op::asl && ((old ^ v) & sign)) overflow = 1;
        x = c;
    }
    const uint32_t n = (v & sign) ? 1 : 0, z = v == 0 ? 1 : 0;
    // Bits above the operand size come back from the input, as byte and word shifts leave them
    // untouched.
    return {(value & ~mask) | v, x << 4 | n << 3 | z << 2 | overflow << 1 | c};
}

}  // namespace

TEST(Ec020Shift, RegisterCountsAgainstABitByBitReference) {
    const uint32_t values[] = {0x00000000, 0x80000001, 0x7fffffff, 0xc0c0c0c0,
                               0x12345678, 0xffffffff, 0x00000081, 0x4000c000};
    for (int o = 0; o < 4; ++o) {
        for (int size = 0; size < 3; ++size) {
            const int w = 8 << size;
            // These sit around the operand width and around the modulo of 64: 67 acts as 3 and
            // 0x40 as 0, while 63 is the largest effective count.
            const int counts[] = {0, 1, w - 1, w, w + 1, 63, 64 + 3, 0x40};
            code_machine m{static_cast<uint16_t>(register_form[o] | 1 << 9 | size << 6)};
            for (uint32_t value : values) {
                for (int count : counts) {
                    for (uint32_t x : {0u, 1u}) {
                        m.restart();
                        m.cpu.dar[0] = value;
                        m.cpu.dar[1] = 0xabcdef00 | static_cast<uint32_t>(count);  // only bits 5-0 count
                        // N, Z, V and C all start set, so a flag the shift fails to clear is
                        // noticed; X varies because a zero count must keep it.
                        m.cpu.set_ccr(x << 4 | 0x0f);
                        const int effective = count & 63;
                        const outcome want = reference(static_cast<op>(o), w, value, effective, x);
                        const int cycles = m.step();
                        const auto what = testing::Message() << op_names[o] << " size " << size << " value "
                                                             << std::hex << value << std::dec << " count " << count
                                                             << " x " << x;
                        EXPECT_EQ(m.cpu.dar[0], want.value) << what;
                        EXPECT_EQ(m.ccr(), want.ccr) << what;
                        EXPECT_EQ(cycles, base_cycles_register[o] + effective) << what;
                        // A right shift with zeros coming in can never leave the sign set, and the
                        // raw field is expected to be exactly 0. A zero count is excluded, as N
                        // then follows the operand.
                        if (static_cast<op>(o) == op::lsr && effective) { EXPECT_EQ(m.cpu.n_flag, 0u) << what; }
                    }
                }
            }
        }
    }
}

TEST(Ec020Shift, ImmediateCountsOneToEight) {
    const uint32_t values[] = {0x000000ff, 0x80000001, 0x7fffff40, 0xfedcba98, 0x000000c0};
    for (int o = 0; o < 4; ++o) {
        for (int size = 0; size < 3; ++size) {
            for (int count = 1; count <= 8; ++count) {
                // Count field 0 means 8; D3 is shifted.
                code_machine m{static_cast<uint16_t>(immediate_form[o] | (count & 7) << 9 | size << 6 | 3)};
                for (uint32_t value : values) {
                    m.restart();
                    m.cpu.dar[3] = value;
                    m.cpu.set_ccr(0);
                    const outcome want = reference(static_cast<op>(o), 8 << size, value, count, 0);
                    const auto what = testing::Message() << op_names[o] << " size " << size << " #" << count
                                                         << " value " << std::hex << value;
                    EXPECT_EQ(m.step(), base_cycles_immediate[o] + count) << what;
                    EXPECT_EQ(m.cpu.dar[3], want.value) << what;
                    EXPECT_EQ(m.ccr(), want.ccr) << what;
                }
            }
        }
    }
}

TEST(Ec020Shift, CountZeroLeavesTheRegisterUnwritten) {
    // lsr.l d1,d0 with d1 = 0x40: the flags are those of the operand, C clear, X kept.
    code_machine m{0xe2a8};
    m.cpu.dar[0] = 0x80000000;
    m.cpu.dar[1] = 0x40;
    // X, V and C start set. Afterwards only X and N remain, 0x18, as V and C are cleared and N
    // comes from bit 31 of the operand.
    m.cpu.set_ccr(0x13);
    EXPECT_EQ(m.step(), 6);
    EXPECT_EQ(m.cpu.dar[0], 0x80000000u);
    EXPECT_EQ(m.ccr(), 0x18u);
    EXPECT_EQ(m.cpu.v_flag, 0u);
    EXPECT_EQ(m.cpu.c_flag, 0u);
}

TEST(Ec020Shift, AslOverflowFromTheTopBits) {
    struct asl_case { uint16_t opcode; uint32_t d0, d1, want; uint32_t want_ccr; };
    // The fields are the opcode, D0, D1 as the count where the opcode uses it, the expected D0 and
    // the expected flags. In the last row, the 33rd shift moves out a zero, so C and X end clear
    // while V stays set from the earlier sign change: 0x06.
    const asl_case cases[] = {
        {0xe300, 0x40, 0, 0x80, 0x0a},          // asl.b #1: 0x40 -> 0x80, V
        {0xe300, 0xc0, 0, 0x80, 0x19},          // asl.b #1: the two top bits equal, no V
        {0xe100, 0xff, 0, 0x00, 0x17},          // asl.b #8 of 0xff: V although all bits equal
        {0xe100, 0x00, 0, 0x00, 0x04},
        {0xe360, 0xffff, 15, 0x8000, 0x19},     // asl.w d1,d0 by 15: all 16 bits equal
        {0xe360, 0x7fff, 15, 0x8000, 0x1b},
        {0xe3a0, 0x00000001, 32, 0, 0x17},      // asl.l: count 32 takes bit 0 into C
        {0xe3a0, 0x00000001, 33, 0, 0x06},
    };
    for (const auto& k : cases) {
        code_machine m{k.opcode};
        m.cpu.dar[0] = k.d0;
        m.cpu.dar[1] = k.d1;
        m.step();
        EXPECT_EQ(m.cpu.dar[0], k.want) << std::hex << k.opcode << " " << k.d0;
        EXPECT_EQ(m.ccr(), k.want_ccr) << std::hex << k.opcode << " " << k.d0;
    }
}

TEST(Ec020Shift, MemoryWordShiftsByOne) {
    struct memory_case { uint16_t opcode; uint16_t word; uint16_t want; uint32_t want_ccr; int cycles; uint32_t a0_after; };
    const memory_case cases[] = {
        {0xe0d8, 0x8001, 0xc000, 0x19, 9, 0x3002},   // asr.w (a0)+
        {0xe1e0, 0x4000, 0x8000, 0x0a, 11, 0x2ffe},  // asl.w -(a0)
        {0xe2d0, 0x0001, 0x0000, 0x15, 9, 0x3000},   // lsr.w (a0)
        {0xe3d0, 0x8000, 0x0000, 0x15, 9, 0x3000},   // lsl.w (a0)
        {0xe3e0, 0x4001, 0x8002, 0x08, 10, 0x2ffe},  // lsl.w -(a0): never V
        {0xe2d0, 0x8000, 0x4000, 0x00, 9, 0x3000},   // lsr.w: N clear
    };
    for (const auto& k : cases) {
        code_machine m{k.opcode};
        m.cpu.dar[8] = 0x3000;
        // The operand address follows from the final A0: 0x2ffe for predecrement, where A0 already
        // points at the word, and 0x3000 otherwise, including postincrement, which ends at 0x3002.
        const uint32_t a = k.a0_after < 0x3000 ? k.a0_after : 0x3000;
        m.bus.poke16(a, k.word);
        // Cleared after the setup so that the counts below see just the one read and one write of
        // the instruction.
        m.bus.log.clear();
        EXPECT_EQ(m.step(), k.cycles) << std::hex << k.opcode;
        EXPECT_EQ(m.bus.peek16(a), k.want) << std::hex << k.opcode;
        EXPECT_EQ(m.ccr(), k.want_ccr) << std::hex << k.opcode;
        EXPECT_EQ(m.cpu.dar[8], k.a0_after) << std::hex << k.opcode;
        EXPECT_EQ(m.count(access_kind::read), 1) << std::hex << k.opcode;
        EXPECT_EQ(m.count(access_kind::write), 1) << std::hex << k.opcode;
        EXPECT_EQ(m.cpu.access_size, 2) << std::hex << k.opcode;
    }
}
