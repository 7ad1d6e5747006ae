// The sound CPU against the 68EC020 core: each form run from fixed-seed random registers,
// flags and memory on both, with the results compared where the two CPUs agree.
#include <gtest/gtest.h>

#include <functional>

#include "support/m68000_crosscheck.h"

namespace {

// Effective-address modes as the opcode's mode and register fields give them, with the
// extension words each needs (operand size picks even or odd displacements).
enum class mode { d, ai, pi, pd, di, ix, aw, al };

uint16_t mode_bits(mode m, unsigned reg) {
    static const uint16_t bits[] = {0x00, 0x10, 0x18, 0x20, 0x28, 0x30, 0x38, 0x38};
    if (m == mode::aw) return 0x38;
    if (m == mode::al) return 0x39;
    return uint16_t(bits[int(m)] | reg);
}

// Displacements and absolute addresses are even for words and longs, so only an odd index
// register leads to an address error; bytes take odd ones too. Index words are brief (bits
// 8-10 clear). Absolute words stay clear of the code and the vectors.
void push_ea_words(std::vector<uint16_t>& w, mode m, int size, std::mt19937& rng) {
    const uint32_t even = size == 1 ? 0xffffffff : 0xfffffffe;
    switch (m) {
    case mode::di: w.push_back(uint16_t(rng() & even)); break;
    case mode::ix: w.push_back(uint16_t((rng() & 0xf000) | (rng() & 0x800) | (rng() & 0xff & even))); break;
    case mode::aw: w.push_back(uint16_t((0x4000 + rng() % 0x4000) & even)); break;
    case mode::al: {
        uint32_t a = (0x10000 + rng() % 0x10000) & even;
        w.push_back(uint16_t(a >> 16));
        w.push_back(uint16_t(a));
        break;
    }
    default: break;
    }
}

struct tally {
    int same = 0, address_error = 0;
};

tally check_random(const char* what, std::mt19937& rng, const std::function<std::vector<uint16_t>()>& code) {
    tally t;
    for (int i = 0; i < 50; ++i) {
        cross_input in = random_cross_input(rng, code());
        cross_result r = cross_check(in);
        EXPECT_NE(r.outcome, cross_outcome::differ) << what << ", input " << i << ": " << r.diff;
        if (r.outcome == cross_outcome::same) ++t.same;
        if (r.outcome == cross_outcome::address_error) ++t.address_error;
    }
    return t;
}

}  // namespace

TEST(M68000CrossCheck, OriAgreesWithThe68EC020) {
    std::mt19937 rng(0x0e1);
    static const mode modes[] = {mode::d, mode::ai, mode::pi, mode::pd, mode::di, mode::ix, mode::aw, mode::al};
    static const char* names[] = {"Dn", "(An)", "(An)+", "-(An)", "(d16,An)", "(d8,An,Xn)", "(xxx).W", "(xxx).L"};
    for (int size : {1, 2, 4}) {
        for (mode m : modes) {
            const std::string what = "ORI." + std::string(size == 1 ? "B" : size == 2 ? "W" : "L") + " to " +
                                     names[int(m)];
            tally t = check_random(what.c_str(), rng, [&] {
                const uint16_t size_bits = size == 1 ? 0x00 : size == 2 ? 0x40 : 0x80;
                std::vector<uint16_t> w{uint16_t(size_bits | mode_bits(m, rng() & 7))};
                if (size == 4) w.push_back(uint16_t(rng()));
                w.push_back(uint16_t(size == 1 ? rng() & 0xff : rng()));
                push_ea_words(w, m, size, rng);
                return w;
            });
            // Only an odd index register can make the 68000 take an address error here.
            if (m != mode::ix || size == 1) {
                EXPECT_EQ(t.address_error, 0) << what;
            }
            EXPECT_GE(t.same, 20) << what << ": too few inputs compared";
        }
    }
    // To CCR and SR: the immediate keeps to the bits the 68000's status register has.
    check_random("ORI to CCR", rng, [&] { return std::vector<uint16_t>{0x003c, uint16_t(rng() & 0x1f)}; });
    check_random("ORI to SR", rng, [&] { return std::vector<uint16_t>{0x007c, uint16_t(rng() & 0xa71f)}; });

    // In user mode both take the privilege violation: the same handler, the supervisor stack
    // as it stood before the frame, the user stack untouched.
    for (int i = 0; i < 50; ++i) {
        cross_input in = random_cross_input(rng, {0x007c, uint16_t(rng() & 0xa71f)});
        in.sr &= 0x00ff;
        cross_result r = cross_check(in);
        EXPECT_EQ(r.outcome, cross_outcome::same) << "ORI to SR in user mode, input " << i << ": " << r.diff;
    }
}

TEST(M68000CrossCheck, ReportsWhereTheTwoCpusDiffer) {
    // MOVE SR,D0 in user mode: the 68EC020 takes the privilege violation, the 68000 does not.
    cross_input priv;
    priv.code = {0x40c0};
    priv.sr = 0x0000;
    cross_result r = cross_check(priv);
    EXPECT_EQ(r.outcome, cross_outcome::differ);
    EXPECT_NE(r.diff.find("PC"), std::string::npos) << r.diff;

    // An index word with bit 8 set is a full-format word to the 68EC020 (here: no base
    // displacement, so it writes at A0 + D1) and a brief one to the 68000 (A0 + D1 + 0x10).
    cross_input full;
    full.code = {0x0030, 0x0081, 0x1110};   // ORI.B #$81,(d8,A0,D1.W)
    full.a[0] = 0x10000;
    full.d[1] = 0x20;
    r = cross_check(full);
    EXPECT_EQ(r.outcome, cross_outcome::differ);
    EXPECT_NE(r.diff.find("byte 010020: 68000 00, 68EC020 81"), std::string::npos) << r.diff;
    EXPECT_NE(r.diff.find("byte 010030: 68000 81, 68EC020 00"), std::string::npos) << r.diff;
    EXPECT_EQ(r.diff.find("PC"), std::string::npos) << r.diff;

    // The same instruction with a brief index word agrees, and leaves nothing behind: the
    // bytes the last check wrote are back to zero before the next one runs.
    full.code = {0x0030, 0x0081, 0x1010};
    r = cross_check(full);
    EXPECT_EQ(r.outcome, cross_outcome::same) << r.diff;

    // An odd word address: the 68000 takes an address error, so nothing is compared.
    cross_input odd;
    odd.code = {0x0050, 0x0001};   // ORI.W #1,(A0)
    odd.a[0] = 0x10001;
    EXPECT_EQ(cross_check(odd).outcome, cross_outcome::address_error);
}
