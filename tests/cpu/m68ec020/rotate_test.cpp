/*
 * Checks the rotate instructions against a model that moves one bit at a time. The register and
 * immediate forms are run over tables of sizes, counts, values and X settings, and value,
 * condition codes and cycles are compared with what reference_rotate() and want_ccr() predict.
 * Hand-worked edge cases and the one-bit memory forms carry their expected results as literals, so
 * they don't depend on the model. A last test checks handler names and base cycles for the memory
 * modes.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/op_runner.h"

namespace {

enum kind { ror, rol, roxr, roxl };

// One bit at a time, count times: an independent picture of each rotate.
struct rot_ref { uint32_t value; bool x, c; };
// In each step c takes the bit that leaves, and the freed end gets that bit (ROR, ROL) or the old
// X (ROXR, ROXL). For ror.b of 0x01 by 1, c is 1 and v becomes 0x80. With X in the ring a byte
// needs 9 steps to come round, not 8.
rot_ref reference_rotate(kind k, int bits, uint32_t v, bool x, uint32_t count) {
    // A shift by 32 is undefined for a 32-bit value, so the long mask is written out.
    const uint32_t mask = bits == 32 ? 0xffffffffu : (1u << bits) - 1;
    const uint32_t top = 1u << (bits - 1);
    v &= mask;
    bool c = (k == roxr || k == roxl) ? x : false;  // count 0: C is X for ROX, else clear
    for (uint32_t i = 0; i < count; ++i) {
        switch (k) {
        case ror: c = v & 1; v = v >> 1 | (c ? top : 0); break;
        // Converting to bool turns the top bit, whatever its position, into true.
        case rol: c = v & top; v = (v << 1 | (c ? 1 : 0)) & mask; break;
        // The old X must go into v before x takes the new carry; swapped, the bit that just left
        // would come straight back in.
        case roxr: c = v & 1; v = v >> 1 | (x ? top : 0); x = c; break;
        case roxl: c = v & top; v = (v << 1 | (x ? 1 : 0)) & mask; x = c; break;
        }
    }
    return {v, x, c};
}

// base is the cycle count before the count is added: 8 for ROR and ROL, 12 for the forms through
// X.
struct form { kind k; uint16_t by_register; int bits; int base; const char* name; };
// Dx = D1, Dy = D0.
const form register_forms[] = {
    {ror, 0xe238, 8, 8, "ror.b"},   {ror, 0xe278, 16, 8, "ror.w"},   {ror, 0xe2b8, 32, 8, "ror.l"},
    {rol, 0xe338, 8, 8, "rol.b"},   {rol, 0xe378, 16, 8, "rol.w"},   {rol, 0xe3b8, 32, 8, "rol.l"},
    {roxr, 0xe230, 8, 12, "roxr.b"}, {roxr, 0xe270, 16, 12, "roxr.w"}, {roxr, 0xe2b0, 32, 12, "roxr.l"},
    {roxl, 0xe330, 8, 12, "roxl.b"}, {roxl, 0xe370, 16, 12, "roxl.w"}, {roxl, 0xe3b0, 32, 12, "roxl.l"},
};

// ROR and ROL leave X as it was; ROXR and ROXL take it from the model. V is left out, which means
// it must end clear. N is the top bit of the operand size, not of the register.
uint32_t want_ccr(const rot_ref& w, int bits, bool x_before, bool extended) {
    const bool x = extended ? w.x : x_before;
    return (x ? ccr_x : 0) | ((w.value >> (bits - 1)) & 1 ? ccr_n : 0) | (w.value == 0 ? ccr_z : 0) |
           (w.c ? ccr_c : 0);
}

}  // namespace

// Register counts are Dx & 63; each counted bit costs one cycle beyond the base.
TEST(Ec020Rotate, RegisterCountTable) {
    // The counts sit on and beside the operand widths, where a full turn ends, and around 64,
    // where the count wraps: 64 acts as 0 and 65 as 1.
    const uint32_t counts[] = {0, 1, 7, 8, 9, 16, 17, 31, 32, 33, 63, 64, 65};
    const uint32_t values[] = {0x9abcd0e1, 0x00000001, 0x80000000, 0x00000000};
    // One runner serves all cases, so the code, both registers and the flags are set again on each
    // pass.
    op_runner r;
    for (const auto& f : register_forms) {
        const bool extended = f.k == roxr || f.k == roxl;
        // The register bits above the operand, which must survive. It is 0 for longs, and again
        // avoids a shift by 32.
        const uint32_t keep = f.bits == 32 ? 0 : ~0u << f.bits;
        for (uint32_t count : counts) {
            for (uint32_t v : values) {
                for (bool x : {false, true}) {
                    r.load({f.by_register});
                    r.d(0) = v;
                    // The upper word is noise that the masking with 63 has to drop.
                    r.d(1) = 0xabcd0000 | count;
                    // V and C start set, so a rotate that fails to clear them is noticed.
                    r.set_ccr(ccr_v | ccr_c | (x ? ccr_x : 0));
                    const uint32_t n = count & 63;
                    const rot_ref w = reference_rotate(f.k, f.bits, v, x, n);
                    EXPECT_EQ(r.step(), f.base + static_cast<int>(n)) << f.name << " " << count;
                    EXPECT_EQ(r.d(0), (v & keep) | w.value) << f.name << " " << count << std::hex << " " << v << x;
                    EXPECT_EQ(r.ccr(), want_ccr(w, f.bits, x, extended))
                        << f.name << " " << count << std::hex << " " << v << x;
                }
            }
        }
    }
}

// The immediate forms count 1-8 (field 0 is 8) and charge the count.
TEST(Ec020Rotate, ImmediateCounts) {
    for (const auto& f : register_forms) {
        const bool extended = f.k == roxr || f.k == roxl;
        // Taking out the count field and bit 5 turns ror.b d1,d0 (0xe238) into 0xe018, which is
        // ror.b #8,d0; field 1 then gives 0xe218.
        const uint16_t by_immediate = static_cast<uint16_t>(f.by_register & ~0x0e20);  // field 0, i/r clear
        for (uint32_t field = 0; field < 8; ++field) {
            const uint32_t count = field == 0 ? 8 : field;
            for (bool x : {false, true}) {
                op_runner r({static_cast<uint16_t>(by_immediate | field << 9)});
                r.d(0) = 0x9abcd0e1;
                r.set_ccr(x ? ccr_x : 0);
                const rot_ref w = reference_rotate(f.k, f.bits, 0x9abcd0e1, x, count);
                EXPECT_EQ(r.step(), f.base + static_cast<int>(count)) << f.name << " #" << count;
                const uint32_t keep = f.bits == 32 ? 0 : ~0u << f.bits;
                EXPECT_EQ(r.d(0), (0x9abcd0e1 & keep) | w.value) << f.name << " #" << count;
                EXPECT_EQ(r.ccr(), want_ccr(w, f.bits, x, extended)) << f.name << " #" << count;
            }
        }
    }
}

TEST(Ec020Rotate, PartEdgeCases) {
    // A full turn differs from no turn only in C: rol.w by 16 restores 0x8001 but sets C from the
    // last bit moved, while a count of 64 acts as 0 and clears it. roxl.l by 32 is one short of
    // the 33-bit ring, so it equals one step right: 0x12345679 >> 1 = 0x091a2b3c, with X entering
    // at the top to make 0x891a2b3c.
    check_d0_cases({
        {"ror.b #8 of 0x81", {0xe018}, 0x00000081, 0, ccr_x, 0x00000081, ccr_x | ccr_n | ccr_c, 16},
        {"ror.b #1 of 0x01", {0xe218}, 0xffffff01, 0, 0, 0xffffff80, ccr_n | ccr_c, 9},
        {"rol.w d1 by 16", {0xe378}, 0x00008001, 16, 0, 0x00008001, ccr_n | ccr_c, 24},
        {"rol.w d1 by 0", {0xe378}, 0x00000000, 0, ccr_x | ccr_c, 0, ccr_x | ccr_z, 8},
        {"rol.w d1 by 64", {0xe378}, 0x00008001, 64, ccr_c, 0x00008001, ccr_n, 8},
        {"ror.l d1 by 32", {0xe2b8}, 0x80000000, 32, 0, 0x80000000, ccr_n | ccr_c, 40},
        {"roxr.b d1 by 9", {0xe230}, 0x00000012, 9, ccr_x, 0x00000012, ccr_x | ccr_c, 21},
        {"roxr.b d1 by 0", {0xe230}, 0x00000012, 0, ccr_x, 0x00000012, ccr_x | ccr_c, 12},
        {"roxl.l d1 by 33", {0xe3b0}, 0x12345679, 33, 0, 0x12345679, 0, 45},
        {"roxl.l d1 by 32", {0xe3b0}, 0x12345679, 32, ccr_x, 0x891a2b3c, ccr_x | ccr_n | ccr_c, 44},
        {"roxr.w #1 of 1 with X", {0xe250}, 0x00000001, 0, ccr_x, 0x00008000, ccr_x | ccr_n | ccr_c, 13},
    });
}

TEST(Ec020Rotate, MemoryWordsByOneBit) {
    // a0 is the register before the step and address the place of the word; they differ for -(a0),
    // (d16,a0) and the absolute form. In the first row X enters at the bottom, 0x4000 << 1 | 1 =
    // 0x8001, and the 0 that leaves clears both X and C.
    struct mem { const char* what; std::initializer_list<uint16_t> code; uint32_t a0, address, word, ccr_before, want, want_ccr, want_a0; int cycles; };
    const mem cases[] = {
        {"roxl.w (a0) with X", {0xe5d0}, 0x3000, 0x3000, 0x4000, ccr_x, 0x8001, ccr_n, 0x3000, 9},
        {"roxr.w (a0) takes bit 0 to X", {0xe4d0}, 0x3000, 0x3000, 0x0001, 0, 0x0000, ccr_x | ccr_z | ccr_c, 0x3000, 9},
        {"ror.w (a0)+", {0xe6d8}, 0x3000, 0x3000, 0x0001, ccr_x, 0x8000, ccr_x | ccr_n | ccr_c, 0x3002, 11},
        {"rol.w -(a0)", {0xe7e0}, 0x3002, 0x3000, 0x8000, 0, 0x0001, ccr_c, 0x3000, 12},
        {"rol.w (d16,a0)", {0xe7e8, 0x0010}, 0x3000, 0x3010, 0x0000, ccr_c, 0x0000, ccr_z, 0x3000, 12},
        {"roxl.w (xxx).l", {0xe5f9, 0x0000, 0x3000}, 0, 0x3000, 0x8000, 0, 0x0000, ccr_x | ccr_z | ccr_c, 0, 9},
        {"ror.w at an odd address", {0xe6d0}, 0x3001, 0x3001, 0x0003, 0, 0x8001, ccr_n | ccr_c, 0x3001, 11},
    };
    for (const auto& k : cases) {
        op_runner r(k.code);
        r.a(0) = k.a0;
        r.m.bus.poke16(k.address, k.word);
        r.set_ccr(k.ccr_before);
        EXPECT_EQ(r.step(), k.cycles) << k.what;
        EXPECT_EQ(r.m.bus.peek16(k.address), k.want) << k.what;
        EXPECT_EQ(r.ccr(), k.want_ccr) << k.what;
        EXPECT_EQ(r.a(0), k.want_a0) << k.what;
        // The PC must pass the extension words too: 6 bytes for roxl.w (xxx).l.
        EXPECT_EQ(r.m.cpu.pc, op_runner::at + 2 * k.code.size()) << k.what;
    }
}

// The memory forms by mode: ROR and ROL cost ai 11, pi 11, pd 12, di 12, ix 14, aw 11, al 11;
// ROXR and ROXL two cycles fewer in every mode.
TEST(Ec020Rotate, MemoryRoxFormsCostTwoCyclesLess) {
    // bits is the mode and register field of the opcode. 0x1f is (a7)+, which shares the plain pi
    // handler because a word step is 2 on any address register.
    struct mode_cycles { uint16_t bits; const char* token; int cycles; };
    const mode_cycles modes[] = {{0x10, "ai", 11}, {0x1f, "pi", 11}, {0x20, "pd", 12}, {0x28, "di", 12},
                                 {0x30, "ix", 14}, {0x38, "aw", 11}, {0x39, "al", 11}};
    struct direction { uint16_t base; const char* name; int less; };
    const direction directions[] = {{0xe6c0, "ror", 0}, {0xe7c0, "rol", 0}, {0xe4c0, "roxr", 2}, {0xe5c0, "roxl", 2}};
    for (const auto& d : directions) {
        for (const auto& m : modes) {
            // The string is a named variable so that the pointer from c_str() stays valid during
            // the check.
            const std::string handler = std::string("op_") + d.name + "_w_" + m.token;
            // For roxr with an index, 0xe4c0 | 0x30 = 0xe4f0 has to reach op_roxr_w_ix at 14 - 2 =
            // 12 cycles.
            check_dispatch({{static_cast<uint32_t>(d.base | m.bits), handler.c_str(), m.cycles - d.less}});
        }
    }
}
