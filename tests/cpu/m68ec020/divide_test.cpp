/*
 * Checks DIVU, DIVS and DIVL against results worked out without the processor model. long_divide
 * and signed_divide form the reference, and cut32 and fits turn their magnitudes into register
 * values and overflow decisions. Fixed tables cover edge cases, zero divisors and addressing
 * modes, and a seeded random run compares thousands of divisions with the reference. Most cases
 * load registers and flags into an instruction_fixture, run one instruction and compare the
 * registers, the flags and the cycles. The last test checks which handler and base cost the
 * opcodes decode to.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/instruction_fixture.h"
#include "support/stack_image.h"

namespace {
using F = instruction_fixture;

// Restoring long division, one dividend bit at a time (divisor non-zero, below 2^32).
struct quotient { uint64_t q, r; };
// The remainder stays below d after each round, so after the shift it is below 2d and one
// subtraction is enough. With d below 2^32 the shift cannot overflow. For 7 / 2 the last three
// rounds leave remainders 1, 1 and 1 and set quotient bits 1 and 0, giving 3 remainder 1.
quotient long_divide(uint64_t n, uint64_t d) {
    uint64_t q = 0, r = 0;
    for (int i = 63; i >= 0; --i) {
        r = r << 1 | ((n >> i) & 1);
        if (r >= d) {
            r -= d;
            q |= uint64_t{1} << i;
        }
    }
    return {q, r};
}

// Signed division by magnitudes: the quotient's magnitude and sign, and the remainder
// (sign of the dividend) cut to 32 bits.
struct signed_quotient { uint64_t q_mag; bool negative; uint32_t r; };
// -7 / 2 becomes 7 / 2 = 3 remainder 1, then the quotient is marked negative and the remainder
// becomes 0xffffffff. The quotient is thus rounded toward zero.
signed_quotient signed_divide(int64_t n, int64_t d) {
    // Negating in unsigned arithmetic also works for the most negative value, whose magnitude 2^63
    // has no signed form.
    const uint64_t nm = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
    const uint64_t dm = d < 0 ? 0 - static_cast<uint64_t>(d) : static_cast<uint64_t>(d);
    const quotient u = long_divide(nm, dm);
    const uint32_t r = static_cast<uint32_t>(n < 0 ? 0 - u.r : u.r);
    // A zero quotient is never marked negative, so 1 / -2 counts as plain zero.
    return {u.q, u.q != 0 && ((n < 0) != (d < 0)), r};
}

// Gives the two's complement register value: magnitude 3 with a negative sign is 0xfffffffd. Bits
// above 32 are dropped, so the result means something only when the quotient fits.
uint32_t cut32(const signed_quotient& s) {
    return static_cast<uint32_t>(s.negative ? 0 - s.q_mag : s.q_mag);
}

// The negative side reaches one further than the positive. For 16 bits the limit is 0x8000:
// -0x8000 fits and +0x8000 does not.
bool fits(const signed_quotient& s, int bits) {
    const uint64_t limit = uint64_t{1} << (bits - 1);
    return s.negative ? s.q_mag <= limit : s.q_mag < limit;
}

// The words are X, N, inverted Z, V and C. The values for N, Z and V are ones a division is
// unlikely to produce, so a word that was left alone can be told from one that was rewritten. C
// starts set, which makes clearing it visible.
const flag_words sentinel{0x1ff, 0x5a, 0x77, 0x33, 0x1ff};

}  // namespace

// The result packs the remainder above the quotient: 100 / 7 is 14 remainder 2, so D0 becomes
// 0x0002000e. On overflow D0, N and Z stay as they were, V is set and C is cleared. N holds the
// quotient shifted right by 8, which brings bit 15 to bit 7. 0x80000000 / -1 stands apart: it is
// expected to give zero without V.
TEST(Ec020Div, WordDivisionEdgeCases) {
    struct div_case { const char* what; uint16_t op; uint32_t d0, d1, want_d0; flag_words flags; };
    const div_case cases[] = {
        {"divu 100 / 7", 0x80c1, 100, 7, 0x0002000e, {0x1ff, 0, 14, 0, 0}},
        {"divu 0x10000 / 1 overflows", 0x80c1, 0x00010000, 1, 0x00010000, {0x1ff, 0x5a, 0x77, 0x80, 0}},
        {"divu 0xffffffff / 0xffff", 0x80c1, 0xffffffff, 0xffff, 0xffffffff, {0x1ff, 0x5a, 0x77, 0x80, 0}},
        {"divu 0xfffeffff / 0xffff", 0x80c1, 0xfffeffff, 0xffff, 0xfffeffff, {0x1ff, 0xff, 0xffff, 0, 0}},
        {"divu the divisor is the low word", 0x80c1, 100, 0xabcd0007, 0x0002000e, {0x1ff, 0, 14, 0, 0}},
        {"divs -7 / 2", 0x81c1, 0xfffffff9, 2, 0xfffffffd, {0x1ff, 0x00ffffff, 0xfffffffd, 0, 0}},
        {"divs 7 / -2", 0x81c1, 7, 0xfffe, 0x0001fffd, {0x1ff, 0x00ffffff, 0xfffffffd, 0, 0}},
        {"divs 0x8000 / 1 overflows", 0x81c1, 0x00008000, 1, 0x00008000, {0x1ff, 0x5a, 0x77, 0x80, 0}},
        {"divs -0x8000 / 1 fits", 0x81c1, 0xffff8000, 1, 0x00008000, {0x1ff, 0x00ffff80, 0xffff8000, 0, 0}},
        {"divs 0x80000000 / -1 ends as zero", 0x81c1, 0x80000000, 0xffff, 0, {0x1ff, 0, 0, 0, 0}},
        {"divs 0 / -1", 0x81c1, 0, 0xffff, 0, {0x1ff, 0, 0, 0, 0}},
    };
    for (const auto& k : cases) {
        F f({k.op});
        f.set_flags(sentinel);
        f.d(0) = k.d0;
        f.d(1) = k.d1;
        // The cost depends on the instruction alone; an overflowing division takes just as long.
        EXPECT_EQ(f.step(), k.op == 0x80c1 ? 44 : 56) << k.what;
        EXPECT_EQ(f.d(0), k.want_d0) << k.what;
        EXPECT_EQ(f.d(1), k.d1) << k.what;
        EXPECT_EQ(f.flags(), k.flags) << k.what;
    }
}

TEST(Ec020Div, LongDivisionEdgeCases) {
    // In ext, bits 14-12 name Dq and bits 2-0 name Dr, bit 11 selects signed division and bit 10 a
    // 64-bit dividend with its high half in Dr. When both fields name the same register, only the
    // quotient is kept. N here is the quotient shifted right by 24. An overflow leaves C as it
    // was, unlike the word forms: 2^32 / 1 needs 33 bits, so only V changes.
    struct divl_case { const char* what; uint16_t ext; uint32_t d0, d1, d2; uint32_t want_d1, want_d2; flag_words flags; };
    // divl d0 with the extension word: Dq = D1, Dr = D2 unless the word says otherwise.
    const divl_case cases[] = {
        {"divu.l d0,d1", 0x1001, 7, 100, 0x2222, 14, 0x2222, {0x1ff, 0, 14, 0, 0}},
        {"divul.l d0,d2:d1", 0x1002, 7, 100, 0x2222, 14, 2, {0x1ff, 0, 14, 0, 0}},
        {"divsl.l -100 / 7", 0x1802, 7, 0xffffff9c, 0, 0xfffffff2, 0xfffffffe, {0x1ff, 0xff, 0xfffffff2, 0, 0}},
        {"divsl.l 0x80000000 / -1 completes", 0x1802, 0xffffffff, 0x80000000, 0x2222, 0x80000000, 0, {0x1ff, 0x80, 0x80000000, 0, 0}},
        {"divs.l 0x80000000 / -1 into one register", 0x1801, 0xffffffff, 0x80000000, 0x2222, 0x80000000, 0x2222, {0x1ff, 0x80, 0x80000000, 0, 0}},
        {"divu.l d0,d2:d1 64-bit", 0x1402, 2, 0, 1, 0x80000000, 0, {0x1ff, 0x80, 0x80000000, 0, 0}},
        {"divu.l 64-bit, 33-bit quotient overflows and keeps C", 0x1402, 1, 0, 1, 0, 1, {0x1ff, 0x5a, 0x77, 0x80, 0x1ff}},
        {"divs.l 64-bit 0x80000000:0 / -1 overflows", 0x1c02, 0xffffffff, 0, 0x80000000, 0, 0x80000000, {0x1ff, 0x5a, 0x77, 0x80, 0x1ff}},
        {"divs.l 64-bit 2^31 / -1 fits", 0x1c02, 0xffffffff, 0x80000000, 0, 0x80000000, 0, {0x1ff, 0x80, 0x80000000, 0, 0}},
        {"divs.l 64-bit 2^31 / 1 overflows", 0x1c02, 1, 0x80000000, 0, 0x80000000, 0, {0x1ff, 0x5a, 0x77, 0x80, 0x1ff}},
        {"divs.l 64-bit -2^32 / 2", 0x1c02, 2, 0, 0xffffffff, 0x80000000, 0, {0x1ff, 0x80, 0x80000000, 0, 0}},
        {"divs.l 64-bit remainder takes the dividend's sign", 0x1c02, 0xfffffffd, 0xfffffff9, 0xffffffff, 2, 0xffffffff, {0x1ff, 0, 2, 0, 0}},
        {"bits 15 and 9-3 are ignored", 0x93fa, 7, 100, 0, 14, 2, {0x1ff, 0, 14, 0, 0}},
    };
    for (const auto& k : cases) {
        F f({0x4c40, k.ext});
        f.set_flags(sentinel);
        f.d(0) = k.d0;
        f.d(1) = k.d1;
        f.d(2) = k.d2;
        // D3 takes no part in the division and shows whether a wrong register gets written.
        f.d(3) = 0x3333;
        EXPECT_EQ(f.step(), 84) << k.what;
        EXPECT_EQ(f.cpu.pc, 0x1004u) << k.what;
        EXPECT_EQ(f.d(1), k.want_d1) << k.what;
        EXPECT_EQ(f.d(2), k.want_d2) << k.what;
        EXPECT_EQ(f.d(0), k.d0) << k.what;
        EXPECT_EQ(f.d(3), 0x3333u) << k.what;
        EXPECT_EQ(f.flags(), k.flags) << k.what;
    }
}

// A zero divisor takes vector 5 after the source is fetched, with nothing else changed: a
// format-2 frame holding the division's address and the PC after its last word.
TEST(Ec020Div, ZeroDivideTrapsWithFlagsUnchanged) {
    // after is the PC expected in the frame, cycles is the cost before the trap is added, and
    // want_a0 includes the step of (a0)+ or -(a0), which stays in effect although the division
    // traps.
    struct zero_case { const char* what; std::vector<uint16_t> words; uint32_t after; int cycles; uint32_t want_a0; };
    const zero_case cases[] = {
        {"divu.w #0,d0", {0x80fc, 0x0000}, 0x1004, 46, 0x3000},
        {"divs.w d1,d0", {0x81c1}, 0x1002, 56, 0x3000},
        {"divu.w (a0)+,d0", {0x80d8}, 0x1002, 48, 0x3002},
        {"divs.w -(a0),d0", {0x81e0}, 0x1002, 61, 0x2ffe},
        {"divl (a0)+", {0x4c58, 0x1002}, 0x1004, 88, 0x3004},
        {"divl #0", {0x4c7c, 0x1c02, 0x0000, 0x0000}, 0x1008, 88, 0x3000},
        {"divl (d16,a0)", {0x4c68, 0x1402, 0x0010}, 0x1006, 89, 0x3000},
    };
    for (const auto& k : cases) {
        F f(k.words);
        f.set_flags(sentinel);
        f.d(0) = 0x12345678;
        // Only the low word is zero. DIVS.W takes its divisor from there, so D1 still counts as
        // zero.
        f.d(1) = 0xffff0000;
        f.d(2) = 0x9abc;
        f.a(0) = 0x3000;
        // Read before the step, because the frame has to hold the SR with the flags as they were
        // before the division.
        const uint32_t sr = f.cpu.get_sr();
        // The trap adds 38 cycles to the normal cost: 46 + 38 = 84 for divu.w #0.
        EXPECT_EQ(f.step(), k.cycles + 38) << k.what;
        EXPECT_EQ(f.cpu.pc, ec020_machine::handler(5)) << k.what;
        EXPECT_EQ(f.d(0), 0x12345678u) << k.what;
        EXPECT_EQ(f.d(1), 0xffff0000u) << k.what;
        EXPECT_EQ(f.d(2), 0x9abcu) << k.what;
        EXPECT_EQ(f.a(0), k.want_a0) << k.what;
        EXPECT_EQ(f.flags(), sentinel) << k.what;
        // The word 0x2014 is format 2 with the vector offset 5 * 4 = 0x14, and the last two words
        // hold 0x1000, the address of the division.
        EXPECT_TRUE(memory_holds(f.bus, ec020_machine::stack_top - 12,
                                 {static_cast<uint16_t>(sr), static_cast<uint16_t>(k.after >> 16),
                                  static_cast<uint16_t>(k.after), 0x2014, 0x0000, 0x1000}))
            << k.what;
    }
}

// Sources: register steps by the operand size (A7 too), data reads with the record filled,
// PC-relative operands from program reads, DIVL's base after its extension word.
TEST(Ec020Div, SourceOperands) {
    // operand_at is 0 for an immediate, which needs no memory set up. size_code is 2 for a word
    // and 0 for a long, and it is compared only when a data read is expected.
    struct src_case { const char* what; std::vector<uint16_t> words; uint32_t operand_at, want_a7; int cycles; bool data_read; int size_code; };
    // A7 = 0x3000, D0 = 100 (DIVL: D1 = 100 with ext 0x1001); the source is 7 at operand_at.
    const src_case cases[] = {
        {"divu.w (a7)+,d0", {0x80df}, 0x3000, 0x3002, 48, true, 2},
        {"divu.w -(a7),d0", {0x80e7}, 0x2ffe, 0x2ffe, 49, true, 2},
        {"divs.w (xxx).w,d0", {0x81f8, 0x3010}, 0x3010, 0x3000, 60, true, 2},
        {"divu.w (d16,pc),d0 odd", {0x80fa, 0x0ffd}, 0x1fff, 0x3000, 49, false, 0},
        {"divu.w (d8,pc,d1.w),d0 odd", {0x80fb, 0x1000}, 0x1fff, 0x3000, 51, false, 0},
        {"divl (a7)+", {0x4c5f, 0x1001}, 0x3000, 0x3004, 88, true, 0},
        {"divl -(a7)", {0x4c67, 0x1001}, 0x2ffc, 0x2ffc, 89, true, 0},
        {"divl (d16,pc): base after the extension word", {0x4c7a, 0x1001, 0x0ffb}, 0x1fff, 0x3000, 89, false, 0},
        {"divl #7", {0x4c7c, 0x1001, 0x0000, 0x0007}, 0, 0x3000, 88, false, 0},
        {"divl (xxx).l", {0x4c79, 0x1001, 0x0000, 0x3008}, 0x3008, 0x3000, 88, true, 0},
    };
    for (const auto& k : cases) {
        F f(k.words);
        const bool divl = (k.words[0] & 0xffc0) == 0x4c40;
        if (k.operand_at) {
            // The filler must be written before the operand, since it covers the operand's own
            // bytes too. A word operand ends up as ee 00 07 ee, so a read one byte off gives a
            // wrong divisor.
            f.bus.poke32(k.operand_at - 1, 0xeeeeeeee);  // neighbours that must not leak in
            f.bus.poke32(k.operand_at + 3, 0xeeeeeeee);
            if (divl) f.bus.poke32(k.operand_at, 7);
            else f.bus.poke16(k.operand_at, 7);
        }
        f.cpu.dar[15] = 0x3000;
        f.d(0) = 100;
        // In the indexed case D1 is the index: 0x1002 + 0x0ffd = 0x1fff. In the other cases it is
        // the dividend for DIVL.
        f.d(1) = k.words[0] == 0x80fb ? 0x0ffd : 100;
        EXPECT_EQ(f.step(), k.cycles) << k.what;
        EXPECT_EQ(divl ? f.d(1) : f.d(0), divl ? 14u : 0x0002000eu) << k.what;
        EXPECT_EQ(f.cpu.dar[15], k.want_a7) << k.what;
        // Immediate and PC-relative operands arrive as program reads, so no data read may be
        // logged for them.
        EXPECT_EQ(f.saw(access_kind::read), k.data_read) << k.what;
        if (k.data_read) {
            // Function code 5 is supervisor data space.
            EXPECT_EQ(f.cpu.access_fc, 5) << k.what;
            EXPECT_EQ(f.cpu.access_rw, 1) << k.what;
            EXPECT_EQ(f.cpu.access_size, k.size_code) << k.what;
        }
    }
}

// Thousands of divisions of each kind against the long division above: quotient and
// remainder, V on overflow (registers, N and Z kept), N Z V C otherwise, X never touched.
TEST(Ec020Div, RandomDivisionsAgainstLongDivision) {
    // The fixed seed repeats the same sequence on each run, so a failure can be reproduced.
    std::mt19937 rng(5050);
    // The random shift spreads the values over all magnitudes; unshifted numbers would nearly
    // always be large.
    auto dividend32 = [&] { return rng() >> (rng() % 32); };
    // Returns a divisor within the mask that is never zero, since zero would trap instead of
    // dividing. About one in eight is negated, which gives the signed forms small negative
    // divisors such as 0xfffd for -3.
    auto divisor = [&](uint32_t mask) {
        uint32_t v = (rng() >> (rng() % 32)) & mask;
        if (rng() % 8 == 0) v = 0 - v;
        return (v & mask) ? v & mask : 1u;
    };
    F divu({0x80c1}), divs({0x81c1});
    for (int i = 0; i < 4000; ++i) {
        // About one dividend in eight is exactly 0x80000000 and another eighth is a negated value,
        // so the signed limits come up often.
        const uint32_t n = rng() % 4 ? dividend32() : (rng() % 2 ? 0x80000000u : 0 - dividend32());
        const uint32_t d = divisor(0xffff), ccr = rng() & 0x1f;
        const std::string what = std::to_string(n) + " / " + std::to_string(d);
        // DIVU.W
        divu.cpu.set_ccr(ccr);
        divu.d(0) = n;
        divu.d(1) = d;
        divu.rerun();
        const quotient u = long_divide(n, d);
        // A quotient above 0xffff does not fit the low word. The mask 0x1c then keeps X, N and Z,
        // and 2 adds V.
        if (u.q > 0xffff) {
            ASSERT_EQ(divu.d(0), n) << "divu " << what;
            ASSERT_EQ(divu.ccr(), (ccr & 0x1c) | 2) << "divu " << what;
        } else {
            ASSERT_EQ(divu.d(0), static_cast<uint32_t>(u.r << 16 | u.q)) << "divu " << what;
            ASSERT_EQ(divu.ccr(), (ccr & 0x10) | (u.q & 0x8000 ? 8 : 0) | (u.q == 0 ? 4 : 0)) << "divu " << what;
        }
        // DIVS.W
        divs.cpu.set_ccr(ccr);
        divs.d(0) = n;
        divs.d(1) = d;
        divs.rerun();
        // The casts give both operands their signed meaning: the dividend as 32 bits, the divisor
        // from its low word.
        const signed_quotient s = signed_divide(static_cast<int32_t>(n), static_cast<int16_t>(d));
        // This has to come before the range check, because the quotient 2^31 does not fit and
        // would otherwise be expected to report overflow.
        if (n == 0x80000000u && (d & 0xffff) == 0xffff) {
            ASSERT_EQ(divs.d(0), 0u) << "divs " << what;
            ASSERT_EQ(divs.ccr(), (ccr & 0x10) | 4) << "divs " << what;
        } else if (!fits(s, 16)) {
            ASSERT_EQ(divs.d(0), n) << "divs " << what;
            ASSERT_EQ(divs.ccr(), (ccr & 0x1c) | 2) << "divs " << what;
        } else {
            const uint32_t q = cut32(s);
            // A negative remainder fills all 32 bits, so it is cut to 16 before it moves to the
            // upper half. -7 / 2 gives 0xffff above 0xfffd.
            ASSERT_EQ(divs.d(0), (s.r & 0xffff) << 16 | (q & 0xffff)) << "divs " << what;
            ASSERT_EQ(divs.ccr(), (ccr & 0x10) | (q & 0x8000 ? 8 : 0) | ((q & 0xffff) == 0 ? 4 : 0)) << "divs " << what;
        }
    }
    // DIVL in its four kinds: D0 the divisor, D2:D1 the dividend, D1 the quotient, D2 the remainder.
    for (uint16_t ext : {0x1002, 0x1802, 0x1402, 0x1c02}) {
        const bool is_signed = ext & 0x800, wide = ext & 0x400;
        F f({0x4c40, ext});
        for (int i = 0; i < 4000; ++i) {
            const uint32_t d = divisor(0xffffffff);
            const uint32_t lo = rng() % 4 ? rng() : dividend32();
            uint32_t hi = rng();
            // A high half below the divisor guarantees an unsigned quotient below 2^32.
            if (rng() % 2) hi = rng() % d;                       // mostly a quotient that fits
            // For signed division a high half of 0 or -1 makes the dividend small enough that the
            // quotient often fits in 32 bits.
            if (is_signed && rng() % 2) hi = rng() % 2 ? 0 : 0xffffffff;
            const uint32_t ccr = rng() & 0x1f;
            f.cpu.set_ccr(ccr);
            f.d(0) = d;
            f.d(1) = lo;
            f.d(2) = hi;
            f.rerun();
            const std::string what = std::to_string(hi) + ":" + std::to_string(lo) + " / " + std::to_string(d) +
                                     " ext " + std::to_string(ext);
            bool overflow = false;
            uint32_t q = 0, r = 0;
            if (is_signed) {
                // The 64-bit value is joined in unsigned arithmetic and then reinterpreted as
                // signed. The narrow form sign-extends D1 and ignores what D2 held.
                const int64_t n = wide ? static_cast<int64_t>(static_cast<uint64_t>(hi) << 32 | lo) : static_cast<int32_t>(lo);
                const signed_quotient s = signed_divide(n, static_cast<int32_t>(d));
                // The narrow signed form never reports overflow. Its one quotient out of range,
                // 0x80000000 / -1, completes with 0x80000000, which is also what cut32 returns.
                overflow = wide && !fits(s, 32);
                q = cut32(s);
                r = s.r;
            } else {
                const quotient u = long_divide(wide ? static_cast<uint64_t>(hi) << 32 | lo : lo, d);
                overflow = u.q > 0xffffffffu;
                q = static_cast<uint32_t>(u.q);
                r = static_cast<uint32_t>(u.r);
            }
            if (overflow) {
                ASSERT_EQ(f.d(1), lo) << what;
                ASSERT_EQ(f.d(2), hi) << what;
                // An overflow of the long form adds V and keeps the other four flags, C included.
                ASSERT_EQ(f.ccr(), ccr | 2) << what;
            } else {
                ASSERT_EQ(f.d(1), q) << what;
                ASSERT_EQ(f.d(2), r) << what;
                ASSERT_EQ(f.ccr(), (ccr & 0x10) | (q & 0x80000000u ? 8 : 0) | (q == 0 ? 4 : 0)) << what;
            }
        }
    }
}

// The costs follow one scheme: DIVS is 12 cycles above DIVU for the same source, as in 56 against
// 44 and 63 against 51. An address register as the source, or a mode 7 encoding past the
// immediate, has no pattern and decodes to op_illegal with 0 cycles.
TEST(Ec020Div, PatternsAndBaseCycles) {
    check_dispatch({
        {0x80c0, "op_divu_d_d", 44},    {0x8ed7, "op_divu_ai_d", 48},   {0x80df, "op_divu_pi_d", 48},
        {0x80e0, "op_divu_pd_d", 49},   {0x80e8, "op_divu_di_d", 49},   {0x80f0, "op_divu_ix_d", 51},
        {0x80f8, "op_divu_aw_d", 48},   {0x80f9, "op_divu_al_d", 48},   {0x80fa, "op_divu_pcdi_d", 49},
        {0x80fb, "op_divu_pcix_d", 51}, {0x80fc, "op_divu_i_d", 46},    {0x80c8, "op_illegal", 0},
        {0x80fd, "op_illegal", 0},      {0x81c0, "op_divs_d_d", 56},    {0x83fc, "op_divs_i_d", 58},
        {0x81f0, "op_divs_ix_d", 63},   {0x81c8, "op_illegal", 0},      {0x4c40, "op_divl_d", 84},
        {0x4c50, "op_divl_ai", 88},     {0x4c67, "op_divl_pd", 89},     {0x4c7b, "op_divl_pcix", 91},
        {0x4c7c, "op_divl_i", 88},      {0x4c48, "op_illegal", 0},      {0x4c7d, "op_illegal", 0},
    });
}
