/*
 * Checks ABCD in its register and predecrement memory forms. Each case puts an opcode into an
 * instruction fixture, sets registers, flags and memory, runs it and compares the outcome with a
 * table row or with plain decimal arithmetic. The hand-picked rows pin the raw flag words, N and V
 * among them, while the sweep over decimal pairs looks only at X, Z and C. The last test ties
 * opcodes to handler names and base cycles.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/instruction_fixture.h"

namespace {
using F = instruction_fixture;
}

TEST(Ec020Abcd, StoredFlagWords) {
    // The expected V word is the corrected byte with the bits of the plain binary sum masked out:
    // 0x45 + 0x38 is 0x7d, corrected 0x83, and 0x83 & ~0x7d gives 0x82. N and not_z hold the
    // result byte itself.
    struct bcd_case { const char* what; uint32_t d0, d1; bool x; uint32_t want_d0; flag_words flags; };
    // not_z starts at 0x40 (Z clear) or 0 (Z set, for the zero results); X as given.
    const bcd_case cases[] = {
        {"45 + 38", 0x45, 0x38, false, 0x83, {0, 0x83, 0x83, 0x82, 0}},
        {"99 + 01: Z unchanged", 0x99, 0x01, false, 0x00, {0x100, 0x00, 0, 0x00, 0x100}},
        {"99 + 99 + X", 0x99, 0x99, true, 0x99, {0x100, 0x99, 0x99, 0x88, 0x100}},
        {"invalid 0f + 0f", 0x0f, 0x0f, false, 0x24, {0, 0x24, 0x24, 0x20, 0}},
        {"85 + 0f stays below a0", 0x85, 0x0f, false, 0x9a, {0, 0x9a, 0x9a, 0x0a, 0}},
        {"the upper bits of d0 stay", 0x12345699, 0x01, false, 0x12345600, {0x100, 0x00, 0, 0x00, 0x100}},
        {"00 + 00 + X", 0x00, 0x00, true, 0x01, {0, 0x01, 0x01, 0x00, 0}},
    };
    for (const auto& k : cases) {
        for (uint32_t not_z : {0u, 0x40u}) {
            F f({0xc101});  // abcd d1,d0
            f.set_flags({k.x ? 0x100u : 0u, 0, not_z, 0x80, 0x100});
            f.d(0) = k.d0;
            f.d(1) = k.d1;
            EXPECT_EQ(f.step(), 4) << k.what;
            EXPECT_EQ(f.d(0), k.want_d0) << k.what;
            flag_words want = k.flags;
            // The result byte is merged into the old not_z, so 0x83 over 0x40 must read 0xc3, and
            // a zero byte leaves 0x40 standing.
            want.not_z |= not_z;
            EXPECT_EQ(f.flags(), want) << k.what << " not_z before " << not_z;
        }
    }
}

// Every pair of valid BCD bytes, with and without X, against the decimal sum of their
// digits: the result byte, C and X, and Z cleared only by a non-zero byte.
TEST(Ec020Abcd, EveryDecimalPair) {
    F f({0xc101});
    for (int a = 0; a < 100; ++a) {
        for (int b = 0; b < 100; ++b) {
            for (int x = 0; x < 2; ++x) {
                const int sum = a + b + x;
                // A sum of 199 (99 + 99 + 1) wraps to 99, packed as 0x99 with carry.
                const uint32_t want = static_cast<uint32_t>((sum % 100 / 10) << 4 | sum % 10);
                const bool carry = sum >= 100;
                const uint32_t za = static_cast<uint32_t>((a / 10) << 4 | a % 10);
                const uint32_t zb = static_cast<uint32_t>((b / 10) << 4 | b % 10);
                f.cpu.set_ccr(x ? 0x14 : 0x04);  // Z set before
                f.d(0) = 0xabcdef00 | za;
                f.d(1) = zb;
                f.rerun();
                const std::string what = std::to_string(a) + " + " + std::to_string(b) + " + " + std::to_string(x);
                ASSERT_EQ(f.d(0), 0xabcdef00 | want) << what;
                // N and V are masked off. 50 + 50 gives a zero byte with carry, so 0x15 is
                // expected there.
                ASSERT_EQ(f.ccr() & 0x15, (carry ? 0x11u : 0u) | (want == 0 ? 4u : 0u)) << what;
            }
        }
    }
}

TEST(Ec020Abcd, MemoryForms) {
    struct mem_case { const char* what; uint16_t op; int ry, rx; uint32_t src_at, dst_at, want_ry, want_rx; };
    // Both registers start at 0x2000; the source byte is 0x19, the destination 0x23.
    const mem_case cases[] = {
        {"abcd -(a1),-(a2)", 0xc509, 1, 2, 0x1fff, 0x1fff, 0x1fff, 0x1fff},
        {"abcd -(a3),-(a3)", 0xc70b, 3, 3, 0x1fff, 0x1ffe, 0x1ffe, 0x1ffe},
        {"abcd -(a7),-(a7)", 0xcf0f, 7, 7, 0x1ffe, 0x1ffc, 0x1ffc, 0x1ffc},
        {"abcd -(a7),-(a0)", 0xc10f, 7, 0, 0x1ffe, 0x1fff, 0x1ffe, 0x1fff},
        {"abcd -(a0),-(a7)", 0xcf08, 0, 7, 0x1fff, 0x1ffe, 0x1fff, 0x1ffe},
    };
    for (const auto& k : cases) {
        F f({k.op});
        f.a(k.ry) = 0x2000;
        f.a(k.rx) = 0x2000;
        const bool one_address = k.src_at == k.dst_at;
        f.bus.poke8(k.src_at, 0x19);
        // When both operands share one address, storing 0x23 here would overwrite the source byte.
        if (!one_address) f.bus.poke8(k.dst_at, 0x23);
        f.cpu.set_ccr(0x10);
        EXPECT_EQ(f.step(), 16) << k.what;
        // With X set the decimal sums are 19 + 19 + 1 = 39 and 19 + 23 + 1 = 43.
        EXPECT_EQ(f.bus.peek8(k.dst_at), one_address ? 0x39u : 0x43u) << k.what;
        EXPECT_EQ(f.a(k.ry), k.want_ry) << k.what;
        EXPECT_EQ(f.a(k.rx), k.want_rx) << k.what;
        EXPECT_EQ(f.cpu.access_rw, 0) << k.what;
        EXPECT_EQ(f.cpu.access_size, 1) << k.what;
        int reads = 0, writes = 0;
        for (const auto& e : f.bus.log) {
            reads += e.kind == access_kind::read;
            writes += e.kind == access_kind::write;
        }
        EXPECT_EQ(reads, 2) << k.what;
        EXPECT_EQ(writes, 1) << k.what;
    }
}

TEST(Ec020Abcd, PatternsAndBaseCycles) {
    // Handler names put the source first: 0xc30f is -(a7),-(a1). Register 7 gets its own handler
    // only as an address register.
    check_dispatch({
        {0xc100, "op_abcd_d_d", 4},      {0xcf07, "op_abcd_d_d", 4},     {0xc108, "op_abcd_pd_pd", 16},
        {0xc30f, "op_abcd_pd7_pd", 16},  {0xcf09, "op_abcd_pd_pd7", 16}, {0xcf0f, "op_abcd_pd7_pd7", 16},
    });
}
