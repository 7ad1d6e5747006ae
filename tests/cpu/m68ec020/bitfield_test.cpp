/*
 * Checks the eight bit-field instructions on a data register and in memory. A slow reference model
 * spreads the operand into an array with one entry per bit, applies the operation there and
 * predicts D3, N and Z; random fields run through both the model and the emulated CPU, and the
 * operands are compared afterwards. Fixed tables then cover what the model does not describe:
 * cycle counts, the width and order of bus accesses, and chosen edge cases such as wrapping,
 * negative offsets and a width of zero.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "support/code_machine.h"

namespace {

// The order is fixed by the encoding: the value goes into bits 10-8 of the opcode and also indexes
// bf_names, so the two lists must stay in step.
enum bf { tst, extu, chg, exts, clr, ffo, set, ins };
const char* const bf_names[] = {"bftst", "bfextu", "bfchg", "bfexts", "bfclr", "bfffo", "bfset", "bfins"};

// The low six bits select the operand: 0x00 is d0 and 0x10 is (a0), so ffo on (a0) gives 0xe8c0 |
// 0x500 | 0x10 = 0xedd0.
uint16_t bf_opcode(int op, int mode_reg) { return static_cast<uint16_t>(0xe8c0 | op << 8 | mode_reg); }

// Extension word: data register (14-12), offset immediate or Dn, width immediate or Dn.
uint16_t bf_ext(int reg, bool offset_in_reg, int offset, bool width_in_reg, int width) {
    // With a register flag set, the offset or width argument is a data register number instead of
    // a value. A width of 32 is stored as 0. For example bf_ext(3, true, 1, false, 8) is 0x3000 |
    // 0x800 | 0x40 | 8 = 0x3848: D3, offset in D1, width 8.
    return static_cast<uint16_t>(reg << 12 | offset_in_reg << 11 | (offset & 31) << 6 | width_in_reg << 5 | (width & 31));
}

// The field as a list of bits, most significant first, read from and written to a plain
// array of bits: a register (bit 31 first, wrapping) or bytes (bit 7 of the base first).
struct bit_array {
    std::vector<int> bits;  // bits[0] is the first bit in field order at position 0
    // The remainder is taken twice because % keeps the sign of a negative position: with 32 bits,
    // -1 gives -1, then 31. A register field {30:4} thus visits 30, 31, 0, 1. The array must not
    // be empty, or the remainder divides by zero.
    int& at(long long position) {
        const long long n = static_cast<long long>(bits.size());
        return bits[static_cast<size_t>(((position % n) + n) % n)];
    }
};

bit_array bits_of_register(uint32_t v) {
    bit_array a;
    for (int i = 0; i < 32; ++i) a.bits.push_back((v >> (31 - i)) & 1);
    return a;
}
// Inverse of bits_of_register; the array must hold at least 32 entries.
uint32_t register_of_bits(const bit_array& a) {
    uint32_t v = 0;
    for (int i = 0; i < 32; ++i) v |= static_cast<uint32_t>(a.bits[i]) << (31 - i);
    return v;
}

struct expected {
    uint32_t result_reg;  // D3 after the instruction
    bool n, z;
};

// Applies op to the field of width w that starts at position start of the array.
expected reference(int op, bit_array& a, long long start, int w, uint32_t d3, uint32_t ffo_offset) {
    // Starting from d3 means that bftst, bfchg, bfclr and bfset expect D3 to come back unchanged.
    expected e{d3, false, false};
    std::vector<int> f(w);
    // The field is copied out before the switch changes the array, since N and Z describe the old
    // contents for every operation but bfins. The width must be 1 to 32, as f[0] is read
    // unconditionally.
    for (int i = 0; i < w; ++i) f[i] = a.at(start + i);
    bool all_zero = true;
    for (int b : f) all_zero = all_zero && !b;
    e.n = f[0];
    e.z = all_zero;
    uint32_t value = 0;
    for (int i = 0; i < w; ++i) value = value << 1 | static_cast<uint32_t>(f[i]);
    switch (op) {
    case extu: e.result_reg = value; break;
    // A full 32-bit field needs no extension, and shifting a 32-bit value by 32 would be
    // undefined. For width 4 and value 8 the result is 0xfffffff8.
    case exts: e.result_reg = (f[0] && w < 32) ? value | (0xffffffffu << w) : value; break;
    case ffo: {
        // If no bit is set the result is the offset plus the width: an empty field {8:8} gives 16.
        int first = w;
        for (int i = 0; i < w; ++i)
            if (f[i]) { first = i; break; }
        e.result_reg = ffo_offset + static_cast<uint32_t>(first);
        break;
    }
    case chg: for (int i = 0; i < w; ++i) a.at(start + i) ^= 1; break;
    case clr: for (int i = 0; i < w; ++i) a.at(start + i) = 0; break;
    case set: for (int i = 0; i < w; ++i) a.at(start + i) = 1; break;
    // The low w bits of d3 go in, highest first, and N and Z are recomputed from this inserted
    // value, replacing those of the old field.
    case ins: {
        bool zero = true;
        for (int i = 0; i < w; ++i) {
            const int b = (d3 >> (w - 1 - i)) & 1;
            a.at(start + i) = b;
            zero = zero && !b;
        }
        e.n = (d3 >> (w - 1)) & 1;
        e.z = zero;
        break;
    }
    default: break;
    }
    return e;
}

}  // namespace

TEST(Ec020BitField, RandomFieldsAgainstABitArray) {
    // The fixed seed makes a failure repeatable with the same standard library;
    // uniform_int_distribution may map the same generator output differently in another one.
    std::mt19937 rng(20240611);
    auto pick = [&](uint32_t lo, uint32_t hi) { return std::uniform_int_distribution<uint32_t>(lo, hi)(rng); };
    // The base sits in the middle of the region. Fields start at bit 128 - 45 = 83 at the lowest
    // and end at bit 128 + 45 + 31 = 204 at the highest, so they stay inside the 256 bits, never
    // wrap in bit_array, and leave bytes on both sides where a stray write would show.
    constexpr uint32_t region = 0x3000, region_size = 32, base = 0x3010;
    for (int op = 0; op < 8; ++op) {
        for (int memory = 0; memory < 2; ++memory) {
            code_machine m{bf_opcode(op, memory ? 0x10 : 0x00), 0};
            for (int round = 0; round < 300; ++round) {
                const bool offset_in_reg = pick(0, 1), width_in_reg = pick(0, 1);
                const uint32_t imm_offset = pick(0, 31), imm_width = pick(0, 31);
                // Memory offsets from -45 to 45 reach below the base and across five bytes.
                const uint32_t d1 = memory ? static_cast<uint32_t>(static_cast<int32_t>(pick(0, 90)) - 45) : pick(0, 0xffffffff);
                const uint32_t d2 = pick(0, 0xffffffff), d3 = pick(0, 0xffffffff), d0 = pick(0, 0xffffffff);
                // The second instruction word is replaced in place for each round, so one machine
                // serves all 300. When a register supplies the value, the encoded number is 1 for
                // the offset (D1) or 2 for the width (D2).
                m.bus.poke16(code_machine::origin + 2,
                             bf_ext(3, offset_in_reg, static_cast<int>(offset_in_reg ? 1 : imm_offset), width_in_reg,
                                    static_cast<int>(width_in_reg ? 2 : imm_width)));
                m.restart();
                std::vector<uint8_t> bytes(region_size);
                for (auto& b : bytes) b = static_cast<uint8_t>(pick(0, 255));
                for (uint32_t i = 0; i < region_size; ++i) m.bus.poke8(region + i, bytes[i]);
                m.cpu.dar[0] = d0;
                m.cpu.dar[1] = d1;
                m.cpu.dar[2] = d2;
                m.cpu.dar[3] = d3;
                m.cpu.dar[8] = base;
                m.cpu.set_ccr(0x1f);
                const uint32_t offset = offset_in_reg ? d1 : imm_offset;
                // Widths count modulo 32 with 0 meaning 32: 0 - 1 wraps to 0xffffffff, masks to 31
                // and gives 32, while 33 gives 1.
                const int w = static_cast<int>((((width_in_reg ? d2 : imm_width) - 1) & 31) + 1);

                bit_array a;
                long long start;
                uint32_t ffo_offset;
                if (memory) {
                    for (uint8_t b : bytes)
                        for (int i = 7; i >= 0; --i) a.bits.push_back((b >> i) & 1);
                    // A memory offset is signed and keeps its full value, both for the start
                    // position and for the bfffo result. A register operand uses only the offset
                    // modulo 32 for both.
                    start = static_cast<long long>(base - region) * 8 + static_cast<int32_t>(offset);
                    ffo_offset = offset;
                } else {
                    a = bits_of_register(d0);
                    start = offset & 31;
                    ffo_offset = offset & 31;
                }
                // This call also changes the array, which from here on holds the expected operand
                // for the comparisons below.
                const expected e = reference(op, a, start, w, d3, ffo_offset);
                m.step();

                const auto what = testing::Message() << bf_names[op] << (memory ? " (a0)" : " d0") << " offset "
                                                     << static_cast<int32_t>(offset) << " width " << w << " d3 "
                                                     << std::hex << d3 << " d0 " << d0;
                EXPECT_EQ(m.cpu.dar[3], e.result_reg) << what;
                // All five flags were set beforehand, so this also shows that X survives and that
                // V and C are cleared.
                EXPECT_EQ(m.ccr(), 0x10u | (e.n ? 8u : 0u) | (e.z ? 4u : 0u)) << what;
                if (memory) {
                    // The whole region is compared, not just the field, to catch damage to
                    // neighbouring bytes when the CPU writes back more than the field covers.
                    for (uint32_t i = 0; i < region_size; ++i) {
                        uint32_t want = 0;
                        for (int b = 0; b < 8; ++b) want = want << 1 | static_cast<uint32_t>(a.bits[i * 8 + b]);
                        EXPECT_EQ(m.bus.peek8(region + i), want) << what << " byte " << i;
                    }
                    EXPECT_EQ(m.cpu.dar[0], d0) << what;
                } else {
                    EXPECT_EQ(m.cpu.dar[0], register_of_bits(a)) << what;
                }
                EXPECT_EQ(m.cpu.dar[1], d1) << what;
                EXPECT_EQ(m.cpu.dar[2], d2) << what;
            }
        }
    }
}

TEST(Ec020BitField, RegisterFieldsWrapAndUseTheReducedOffset) {
    struct reg_case {
        const char* what;
        uint16_t opcode, ext;
        uint32_t d0, d1_before, d0_after, d1_after, ccr;
        int cycles;
    };
    // X set before each case.
    const reg_case cases[] = {
        {"bfextu d0{30:4},d1", 0xe9c0, bf_ext(1, false, 30, false, 4), 0x80000003, 0, 0x80000003, 0xe, 0x18, 8},
        {"bfchg d0{28:8}", 0xeac0, bf_ext(0, false, 28, false, 8), 0, 0, 0xf000000f, 0, 0x14, 12},
        {"bfffo d0{8:8},d1", 0xedc0, bf_ext(1, false, 8, false, 8), 0x00100000, 0, 0x00100000, 11, 0x10, 18},
        {"bfffo d0{8:8},d1 of zero", 0xedc0, bf_ext(1, false, 8, false, 8), 0, 0, 0, 16, 0x14, 18},
        {"bfexts d0{0:0},d1: width 0 means 32", 0xebc0, bf_ext(1, false, 0, false, 0), 0x87654321, 0, 0x87654321,
         0x87654321, 0x18, 8},
        {"bfexts d0{4:4},d1", 0xebc0, bf_ext(1, false, 4, false, 4), 0x08000000, 0, 0x08000000, 0xfffffff8, 0x18, 8},
        {"bfins d1,d1{0:8}: the value is read first", 0xefc1, bf_ext(1, false, 0, false, 8), 0, 0x000000a5,
         0, 0xa50000a5, 0x18, 10},
    };
    // In the first row, positions 30 and 31 of 0x80000003 hold 1 1 and the wrap adds 1 0 from the
    // top, giving 0xe. The bfchg row expects Z although its result is non-zero, because the flags
    // come from the field before the change.
    for (const auto& k : cases) {
        code_machine m{k.opcode, k.ext};
        m.cpu.dar[0] = k.d0;
        m.cpu.dar[1] = k.d1_before;
        m.cpu.set_ccr(0x13);
        EXPECT_EQ(m.step(), k.cycles) << k.what;
        EXPECT_EQ(m.cpu.dar[0], k.d0_after) << k.what;
        EXPECT_EQ(m.cpu.dar[1], k.d1_after) << k.what;
        EXPECT_EQ(m.ccr(), k.ccr) << k.what;
    }
    // bfffo d0{d2:8},d1 with d2 = 40: offset 8 in a register; a width register of 33 means 1.
    code_machine m{0xedc0, bf_ext(1, true, 2, true, 4)};
    // The only set bit is at position 10, outside the one-bit field at position 8. Using more of
    // the width register would find it and give 10, and an unreduced offset would give 41 instead
    // of 9.
    m.cpu.dar[0] = 0x00200000;
    m.cpu.dar[2] = 40;
    m.cpu.dar[4] = 33;
    m.step();
    EXPECT_EQ(m.cpu.dar[1], 8u + 1);  // width 1: the field is bit 23 alone, clear
}

TEST(Ec020BitField, MemoryAccessWidthsFollowTheSpan) {
    struct access { uint32_t address; uint32_t lanes; access_kind kind; };
    struct width_case {
        const char* what;
        uint16_t opcode, ext;
        uint32_t d1;
        std::vector<access> want;
    };
    // A0 = 0x3004. Lane masks as the bus sees them for aligned long words.
    const width_case cases[] = {
        {"bfextu (a0){0:8} reads a word", 0xe9d0, bf_ext(2, false, 0, false, 8), 0,
         {{0x3004, 0xffff0000, access_kind::read}}},
        {"bfextu (a0){0:7} reads a byte", 0xe9d0, bf_ext(2, false, 0, false, 7), 0,
         {{0x3004, 0xff000000, access_kind::read}}},
        {"bfffo (a0){0:7} never reads a byte alone", 0xedd0, bf_ext(2, false, 0, false, 7), 0,
         {{0x3004, 0xffff0000, access_kind::read}}},
        {"bfextu (a0){20:16} reads the long at a0 + 2", 0xe9d0, bf_ext(2, false, 20, false, 16), 0,
         {{0x3004, 0x0000ffff, access_kind::read}, {0x3008, 0xffff0000, access_kind::read}}},
        {"bfextu (a0){d1:8} with d1 = -1 reads the word at a0 - 1", 0xe9d0, bf_ext(2, true, 1, false, 8), 0xffffffff,
         {{0x3000, 0x000000ff, access_kind::read}, {0x3004, 0xff000000, access_kind::read}}},
        {"bftst (a0){31:32}: the long at a0 + 3 and the byte at a0 + 7", 0xe8d0, bf_ext(0, false, 31, false, 0), 0,
         {{0x3004, 0x000000ff, access_kind::read}, {0x3008, 0xffffff00, access_kind::read},
          {0x3008, 0x000000ff, access_kind::read}}},
        {"bfset (a0){0:8} writes the whole long", 0xeed0, bf_ext(0, false, 0, false, 8), 0,
         {{0x3004, 0xffffffff, access_kind::read}, {0x3004, 0xffffffff, access_kind::write}}},
    };
    // The access size depends on the span, which is the start bit within its first byte plus the
    // width. {20:16} starts at bit 4 of byte 2 and spans 20 bits, so a long is read; {31:32} spans
    // 7 + 32 = 39 bits and needs a fifth byte. An access crossing a long-word boundary shows up as
    // two log entries.
    for (const auto& k : cases) {
        code_machine m{k.opcode, k.ext};
        m.cpu.dar[8] = 0x3004;
        m.cpu.dar[1] = k.d1;
        m.bus.log.clear();
        m.step();
        std::vector<access> got;
        // Instruction fetches share the log and are left out, so only operand accesses are
        // compared, in order.
        for (const auto& a : m.bus.log)
            if (a.kind != access_kind::program) got.push_back({a.address, a.lane_mask, a.kind});
        // The sizes must match before the loop, which indexes both lists by the same counter.
        ASSERT_EQ(got.size(), k.want.size()) << k.what;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].address, k.want[i].address) << k.what << " access " << i;
            EXPECT_EQ(got[i].lanes, k.want[i].lanes) << k.what << " access " << i;
            EXPECT_EQ(got[i].kind, k.want[i].kind) << k.what << " access " << i;
        }
    }
}

TEST(Ec020BitField, MemoryExamples) {
    // bfextu (a0){d1:8},d2 with d1 = -1, 0x01 below a0 and 0x80 at a0.
    code_machine e{0xe9d0, bf_ext(2, true, 1, false, 8)};
    // The field takes the last bit of 0x01 and the first seven of 0x80: 1 followed by 1000000, or
    // 0xc0.
    e.cpu.dar[8] = 0x3001;
    e.cpu.dar[1] = 0xffffffff;
    e.bus.poke_words(0x3000, {0x0180});
    e.step();
    EXPECT_EQ(e.cpu.dar[2], 0xc0u);

    // bfins d1,(a0){4:32} over 00 00 00 00 ff.
    code_machine i{0xefd0, bf_ext(1, false, 4, false, 0)};
    i.cpu.dar[8] = 0x3000;
    i.cpu.dar[1] = 0x12345678;
    // The 36-bit span reaches into a fifth byte. Only its upper four bits are replaced, by the
    // last digit 8, so 0xff becomes 0x8f.
    i.bus.poke_words(0x3000, {0x0000, 0x0000, 0xff00});
    i.cpu.set_ccr(0x1f);
    EXPECT_EQ(i.step(), 21);
    EXPECT_EQ(i.bus.peek32(0x3000), 0x01234567u);
    EXPECT_EQ(i.bus.peek8(0x3004), 0x8fu);
    EXPECT_EQ(i.ccr(), 0x10u);

    // bfffo (a0){d1:8},d3 with d1 = -3: the field starts at bit 2 of the byte below a0;
    // its sixth bit is the first 1, so the result is -3 + 5 = 2.
    code_machine f{0xedd0, bf_ext(3, true, 1, false, 8)};
    f.cpu.dar[8] = 0x3001;
    f.cpu.dar[1] = static_cast<uint32_t>(-3);
    f.bus.poke_words(0x3000, {0x0020});  // bits 2-0 of 0x3000 clear; 0x3001 = 0010 0000
    f.step();
    EXPECT_EQ(f.cpu.dar[3], 2u);

    // bfextu (d16,pc){0:8},d2 reads its operand as data: one word read at 0x2004 + 2.
    code_machine p{0xe9fa, bf_ext(2, false, 0, false, 8), 0x0002, 0xbeef};
    // The displacement is relative to its own word at 0x2004, which follows the bit-field
    // extension word, so the operand is the 0xbeef at 0x2006.
    p.bus.log.clear();
    EXPECT_EQ(p.step(), 20);
    EXPECT_EQ(p.cpu.dar[2], 0xbeu);
    EXPECT_EQ(p.count(access_kind::read), 1);
    // Function code 5 is supervisor data; a program-space read would leave 6.
    EXPECT_EQ(p.cpu.access_fc, 5);
}
