// The sound CPU against the 68EC020 core: each form run from fixed-seed random registers,
// flags and memory on both, with the results compared where the two CPUs agree.
#include <gtest/gtest.h>

#include "support/m68000_crosscheck_expect.h"

namespace {

// The ORI destinations: opcode mode field, register field (for mode 7) and name.
struct ori_mode {
    unsigned mode, reg;
    const char* name;
};
const ori_mode ori_modes[] = {{0, 0, "Dn"}, {2, 0, "(An)"}, {3, 0, "(An)+"}, {4, 0, "-(An)"}, {5, 0, "(d16,An)"},
                              {6, 0, "(d8,An,Xn)"}, {7, 0, "(xxx).W"}, {7, 1, "(xxx).L"}};

}  // namespace

TEST(M68000CrossCheck, OriAgreesWithThe68EC020) {
    std::mt19937 rng(0x0e1);
    for (int size : {1, 2, 4}) {
        for (const ori_mode& m : ori_modes) {
            const std::string what = "ORI." + std::string(size == 1 ? "B" : size == 2 ? "W" : "L") + " to " +
                                     m.name;
            const cross_tally t = expect_cross_agree(what, rng, 50, [&](int) {
                const uint16_t size_bits = size == 1 ? 0x00 : size == 2 ? 0x40 : 0x80;
                const unsigned reg = m.mode == 7 ? m.reg : rng() & 7;
                std::vector<uint16_t> w{uint16_t(size_bits | m.mode << 3 | reg)};
                if (size == 4) w.push_back(uint16_t(rng()));
                w.push_back(uint16_t(size == 1 ? rng() & 0xff : rng()));
                push_random_ea_words(w, m.mode, reg, size, rng);
                return w;
            });
            // Only an odd index register can make the 68000 take an address error here.
            if (m.mode != 6 || size == 1) {
                EXPECT_EQ(t.address_error, 0) << what;
            }
            EXPECT_GE(t.same, 20) << what << ": too few inputs compared";
        }
    }
    // To CCR and SR: the immediate keeps to the bits the 68000's status register has.
    expect_cross_agree("ORI to CCR", rng, 50,
                       [&](int) { return std::vector<uint16_t>{0x003c, uint16_t(rng() & 0x1f)}; });
    expect_cross_agree("ORI to SR", rng, 50,
                       [&](int) { return std::vector<uint16_t>{0x007c, uint16_t(rng() & 0xa71f)}; });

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
