/*
 * Checks the return instructions of the emulated core by laying stack frames out in memory,
 * stepping once and comparing cycles, program counter, SR and stack pointers. An RTE frame is
 * given as words in stack order: SR, return address high and low, then a word with the format in
 * its top nibble and the vector offset below it. The active A7 is dar[15], while sp_bank keeps the
 * user pointer at 0, the interrupt pointer at 4 and the master pointer at 6. The last tests cover
 * privilege violations and the other return instructions.
 */
#include <gtest/gtest.h>

#include "support/stack_image.h"

namespace {
using M = ec020_machine;
constexpr uint16_t rte = 0x4e73;
constexpr uint32_t frame_at = 0x7000;

// An RTE at 0x2000 in supervisor interrupt state with A7 at the frame.
void prepare(M& m, std::initializer_list<uint16_t> frame) {
    m.bus.poke16(0x2000, rte);
    m.boot(0x2000, frame_at);
    m.bus.poke_words(frame_at, frame);
    // Dropping the earlier accesses leaves only those of the step under test in the log.
    m.bus.log.clear();
}
}  // namespace

TEST(Ec020Rte, Format0) {
    M m;
    prepare(m, {0x2004, 0x0000, 0x3000, 0x0000});
    EXPECT_EQ(m.step(), 20);
    EXPECT_EQ(m.cpu.pc, 0x3000u);
    EXPECT_EQ(m.cpu.get_sr(), 0x2004u);
    EXPECT_EQ(m.cpu.dar[15], frame_at + 8);
    EXPECT_EQ(m.cpu.sp_bank[4], frame_at + 8);
}

TEST(Ec020Rte, ToUserStateParksTheSupervisorPointer) {
    M m;
    prepare(m, {0x0000, 0x0000, 0x3000, 0x0000});
    m.cpu.sp_bank[0] = 0x1234;
    m.step();
    EXPECT_EQ(m.cpu.dar[15], 0x1234u);
    EXPECT_EQ(m.cpu.sp_bank[4], frame_at + 8);
    EXPECT_EQ(m.cpu.s_flag, 0u);
}

TEST(Ec020Rte, Formats2AndBSkipTheirTails) {
    struct fmt_case { uint16_t format_word; uint32_t length; };
    // The top nibble picks the frame size: 0x2024 is format 2 with 12 bytes, so A7 ends at 0x700c.
    for (const auto& k : {fmt_case{0x2024, 12}, fmt_case{0xb00c, 92}, fmt_case{0xa008, 32}, fmt_case{0x7000, 60}}) {
        M m;
        prepare(m, {0x2700, 0x0000, 0x3000, k.format_word});
        EXPECT_EQ(m.step(), 20);
        EXPECT_EQ(m.cpu.pc, 0x3000u) << std::hex << k.format_word;
        EXPECT_EQ(m.cpu.dar[15], frame_at + k.length) << std::hex << k.format_word;
        for (const auto& a : m.bus.log) {
            if (a.kind == access_kind::read) {
                EXPECT_LT(a.address, frame_at + 8) << "read beyond the return address";
            }
        }
    }
}

TEST(Ec020Rte, ThrowawayFrameLeadsToTheMasterStack) {
    // An interrupt taken in master state, then RTE from its handler.
    M m;
    m.bus.poke16(0x2000, 0x4e76);
    m.bus.poke16(M::handler(26), rte);
    m.boot(0x2000);
    // S is clear and M set, so the program runs on the user stack while the interrupt enters
    // through the master stack.
    m.cpu.set_sr(0x1000);
    m.cpu.sp_bank[4] = 0x7000;
    m.cpu.sp_bank[6] = 0x6000;
    m.cpu.dar[15] = 0x5000;
    m.cpu.set_line_state(2, 1);
    m.run(1);
    // Released before the RTE, because the restored mask of 0 would let the level 2 request in
    // again.
    m.cpu.set_line_state(2, 0);
    ASSERT_EQ(m.cpu.pc, M::handler(26));
    EXPECT_EQ(m.step(), 20 + tessel_core::rte_throwaway_cycles);
    EXPECT_EQ(m.cpu.pc, 0x2000u);
    EXPECT_EQ(m.cpu.get_sr() & 0xff00, 0x1000u);
    EXPECT_EQ(m.cpu.dar[15], 0x5000u);
    EXPECT_EQ(m.cpu.sp_bank[4], 0x7000u);
    EXPECT_EQ(m.cpu.sp_bank[6], 0x6000u);
}

TEST(Ec020Rte, ThrowawayChainIsBounded) {
    for (int frames : {tessel_core::rte_chain_limit, tessel_core::rte_chain_limit + 1}) {
        M m;
        m.bus.poke16(0x2000, rte);
        m.boot(0x2000, frame_at);
        uint32_t a = frame_at;
        // Each throwaway frame loads SR 0x2700, which keeps M clear, so the next frame is found 8
        // bytes up on the same stack.
        for (int i = 0; i < frames; ++i, a += 8) m.bus.poke_words(a, {0x2700, 0x0000, 0x0000, 0x1000});
        m.bus.poke_words(a, {0x2700, 0x0000, 0x3000, 0x0000});
        const int used = m.step();
        if (frames <= tessel_core::rte_chain_limit) {
            EXPECT_EQ(used, 20 + frames * tessel_core::rte_throwaway_cycles);
            EXPECT_EQ(m.cpu.pc, 0x3000u);
            EXPECT_EQ(m.cpu.dar[15], a + 8);
        } else {
            EXPECT_EQ(m.cpu.pc, M::handler(14));
            // The permitted number of frames is popped, then the 8-byte format error frame is
            // pushed over the last of them.
            const uint32_t sp = frame_at + 8 * tessel_core::rte_chain_limit - 8;
            EXPECT_EQ(m.cpu.dar[15], sp);
            EXPECT_TRUE(memory_holds(m.bus, sp, {0x2700, 0x0000, 0x2002, 0x0038}));
        }
    }
}

TEST(Ec020Rte, UnknownFormatsRaiseTheFormatError) {
    for (uint16_t word : {uint16_t(0x3000), uint16_t(0x8000), uint16_t(0xf000)}) {
        M m;
        prepare(m, {0x0000, 0x0000, 0x3000, word});
        EXPECT_EQ(m.step(), 4) << std::hex << word;
        EXPECT_EQ(m.cpu.pc, M::handler(14));
        // The stacked SR is the one from before the RTE and the new frame lies below the rejected
        // one, so nothing was popped. 0x38 is vector 14 times 4.
        EXPECT_TRUE(memory_holds(m.bus, frame_at - 8, {0x2704, 0x0000, 0x2002, 0x0038}));
    }
}

TEST(Ec020Rte, LoweredMaskTakesAPendingInterrupt) {
    M m;
    prepare(m, {0x2000, 0x0000, 0x3000, 0x0000});
    m.cpu.set_line_state(4, 1);
    EXPECT_EQ(m.step(), 20 + 30);
    EXPECT_EQ(m.cpu.pc, M::handler(28));
    // RTE pops 8 bytes and the interrupt pushes 8, so the new frame lands on the old one and
    // returns to 0x3000.
    EXPECT_TRUE(memory_holds(m.bus, frame_at, {0x2000, 0x0000, 0x3000, 0x0070}));
}

TEST(Ec020Rte, PrivilegedAndReturnsOfSubroutines) {
    M m;
    prepare(m, {0x2700, 0x0000, 0x3000, 0x0000});
    m.cpu.sp_bank[4] = frame_at;
    m.cpu.set_sr(0x0000);
    m.cpu.dar[15] = 0x6000;
    EXPECT_EQ(m.step(), 34);
    EXPECT_EQ(m.cpu.pc, M::handler(8));

    // RTS, RTR, RTD #-4, RTM.
    M r;
    r.bus.poke_words(0x2000, {0x4e75});
    r.bus.poke_words(0x3000, {0x4e77});
    r.bus.poke_words(0x4000, {0x4e74, 0xfffc});
    r.bus.poke_words(0x5000, {0x06c3});
    r.boot(0x2000, 0x6000);
    // RTS pops 4 bytes and RTR a flag word plus 4 more, which leaves A7 at 0x600a for RTD.
    r.bus.poke_words(0x6000, {0x0000, 0x3000, 0xff1b, 0x0000, 0x4000, 0x0000, 0x5000});
    EXPECT_EQ(r.step(), 10);
    EXPECT_EQ(r.cpu.pc, 0x3000u);
    EXPECT_EQ(r.step(), 14);
    EXPECT_EQ(r.cpu.get_sr(), 0x271bu);  // only the five condition codes
    EXPECT_EQ(r.cpu.pc, 0x4000u);
    EXPECT_EQ(r.cpu.dar[15], 0x600au);
    EXPECT_EQ(r.step(), 10);
    EXPECT_EQ(r.cpu.pc, 0x5000u);
    EXPECT_EQ(r.cpu.dar[15], 0x600au);  // 4 popped, -4 added
    EXPECT_EQ(r.step(), 19);
    EXPECT_EQ(r.cpu.pc, 0x5002u);
}

TEST(Ec020Rte, StopInUserStateKeepsItsImmediate) {
    M m;
    m.bus.poke_words(0x2000, {0x4e72, 0x2000});
    m.boot(0x2000);
    m.cpu.set_sr(0x0000);
    m.cpu.sp_bank[4] = M::stack_top;
    EXPECT_EQ(m.step(), 34);
    EXPECT_EQ(m.cpu.stopped, 0u);
    // SR is stacked as 0x0000 and the return address is the STOP itself, so the immediate never
    // reached SR.
    EXPECT_TRUE(memory_holds(m.bus, M::stack_top - 8, {0x0000, 0x0000, 0x2000, 0x0020}));
}
