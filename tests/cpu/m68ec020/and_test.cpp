#include <gtest/gtest.h>

#include <vector>

#include "support/code_machine.h"
#include "support/stack_image.h"

namespace {
using M = ec020_machine;
}

TEST(Ec020And, DataRegisterDestinationKeepsTheUpperBits) {
    struct and_case {
        const char* what;
        std::vector<uint16_t> code;
        uint32_t d, src, want, want_ccr;
        int cycles;
    };
    // X is set before each case and must survive.
    const and_case cases[] = {
        {"and.b d1,d0", {0xc001}, 0x12345678, 0x0000000f, 0x12345608, 0x10, 2},
        {"and.w #0x8000,d0", {0xc07c, 0x8000}, 0xffff8001, 0, 0xffff8000, 0x18, 4},
        {"and.l #0,d0", {0xc0bc, 0x0000, 0x0000}, 0xffffffff, 0, 0x00000000, 0x14, 6},
        {"and.l d1,d0", {0xc081}, 0xf0f0f0f0, 0x8f00000f, 0x80000000, 0x18, 2},
        {"andi.b #0x0f,d0 ignores the upper byte", {0x0200, 0xab0f}, 0x123456ff, 0, 0x1234560f, 0x10, 2},
        {"andi.w #0,d0", {0x0240, 0x0000}, 0x1234ffff, 0, 0x12340000, 0x14, 2},
    };
    for (const auto& k : cases) {
        code_machine m(k.code);
        m.cpu.set_ccr(0x13);
        m.cpu.dar[0] = k.d;
        m.cpu.dar[1] = k.src;
        EXPECT_EQ(m.step(), k.cycles) << k.what;
        EXPECT_EQ(m.cpu.dar[0], k.want) << k.what;
        EXPECT_EQ(m.ccr(), k.want_ccr) << k.what;
        EXPECT_EQ(m.cpu.v_flag, 0u) << k.what;
        EXPECT_EQ(m.cpu.c_flag, 0u) << k.what;
        EXPECT_EQ(m.cpu.pc, 0x2000 + 2 * k.code.size()) << k.what;
    }
}

TEST(Ec020And, MemoryOperandsAndA7ByteSteps) {
    code_machine m{0xc01f, 0xc027, 0xc391, 0xc05a};  // and.b (a7)+,d0; and.b -(a7),d0; and.l d1,(a1); and.w (a2)+,d0
    m.bus.poke_words(0x0ffe, {0x3c00, 0xf0ff});
    m.cpu.dar[15] = 0x1000;
    m.cpu.dar[0] = 0xffffffff;
    EXPECT_EQ(m.step(), 6);
    EXPECT_EQ(m.cpu.dar[0], 0xfffffff0u);
    EXPECT_EQ(m.cpu.dar[15], 0x1002u);
    m.cpu.dar[15] = 0x1000;
    EXPECT_EQ(m.step(), 7);
    EXPECT_EQ(m.cpu.dar[0], 0xffffff30u);  // the byte at 0x0ffe
    EXPECT_EQ(m.cpu.dar[15], 0x0ffeu);
    EXPECT_EQ(m.cpu.access_fc, 5);
    EXPECT_EQ(m.cpu.access_rw, 1);
    EXPECT_EQ(m.cpu.access_size, 1);

    // An odd long: one split read and one split write, nothing raised.
    m.bus.poke_words(0x3000, {0x00ff, 0xffff, 0xff00});
    m.cpu.dar[9] = 0x3001;
    m.cpu.dar[1] = 0x0ff00ff0;
    m.bus.log.clear();
    EXPECT_EQ(m.step(), 8);
    EXPECT_EQ(m.bus.peek32(0x3001), 0x0ff00ff0u);
    EXPECT_EQ(m.count(access_kind::read), 2);
    EXPECT_EQ(m.count(access_kind::write), 2);
    EXPECT_EQ(m.cpu.access_rw, 0);
    EXPECT_EQ(m.cpu.access_size, 0);
    EXPECT_EQ(m.cpu.pc, 0x2006u);
    // And.w (a2)+: a word step.
    m.cpu.dar[10] = 0x3000;
    m.step();
    EXPECT_EQ(m.cpu.dar[10], 0x3002u);
}

TEST(Ec020And, PcRelativeSourceAtAnOddAddressReadsProgramSpace) {
    // and.w (d16,pc),d0 at 0x2000: 0x2002 + 0x0003 = 0x2005, the bytes at 0x2005 and 0x2006.
    code_machine m{0xc07a, 0x0003, 0x11a5, 0x5a22};
    m.cpu.dar[0] = 0xffffffff;
    m.bus.log.clear();
    EXPECT_EQ(m.step(), 7);
    EXPECT_EQ(m.cpu.dar[0], 0xffffa55au);
    EXPECT_EQ(m.count(access_kind::read), 0);
    EXPECT_EQ(m.ccr(), 0x08u);
}

TEST(Ec020And, AndiToMemoryFetchesTheImmediateFirst) {
    // andi.l #0x0ff00ff0,(0x0010,a0)
    code_machine m{0x02a8, 0x0ff0, 0x0ff0, 0x0010};
    m.cpu.dar[8] = 0x3000;
    m.bus.poke32(0x3010, 0xffff0000);
    EXPECT_EQ(m.step(), 9);
    EXPECT_EQ(m.bus.peek32(0x3010), 0x0ff00000u);
    EXPECT_EQ(m.ccr(), 0u);
    EXPECT_EQ(m.cpu.pc, 0x2008u);
}

TEST(Ec020And, AndiAndEoriToCcr) {
    struct ccr_case { uint16_t op, ext; uint32_t before, want; };
    const ccr_case cases[] = {
        {0x023c, 0xffe0, 0x1f, 0x00},
        {0x023c, 0x001f, 0x1f, 0x1f},
        {0x023c, 0xff15, 0x1f, 0x15},
        {0x0a3c, 0xffff, 0x0a, 0x15},
        {0x0a3c, 0x00e0, 0x0a, 0x0a},
    };
    for (const auto& k : cases) {
        code_machine m{k.op, k.ext};
        m.cpu.set_ccr(k.before);
        EXPECT_EQ(m.step(), 12) << std::hex << k.op << " " << k.ext;
        EXPECT_EQ(m.ccr(), k.want) << std::hex << k.op << " " << k.ext;
        EXPECT_EQ(m.cpu.get_sr() & 0xff00, 0x2700u);  // the system byte is left alone
    }
}

TEST(Ec020And, AndiAndEoriToSrInUserStateTrapFirst) {
    for (uint16_t op : {0x027c, 0x0a7c}) {
        code_machine m{op, 0x0000};
        m.cpu.set_sr(0x0015);
        m.cpu.dar[15] = 0x5000;   // user stack
        m.cpu.sp_bank[4] = 0x7000;
        m.bus.log.clear();
        EXPECT_EQ(m.step(), 34) << std::hex << op;
        EXPECT_EQ(m.cpu.pc, M::handler(8)) << std::hex << op;
        // Format 0 frame: the old SR and the instruction's own address; no stream fetch of
        // the extension word happened before the exception.
        EXPECT_TRUE(memory_holds(m.bus, 0x7000 - 8, {0x0015, 0x0000, 0x2000, 0x0020})) << std::hex << op;
        EXPECT_EQ(m.cpu.sp_bank[0], 0x5000u);
    }
}

TEST(Ec020And, AndiAndEoriToSrSwitchStacks) {
    struct sr_case {
        const char* what;
        uint16_t op, ext, sr_before, sr_after;
        uint32_t saved_slot, loaded_slot;
    };
    const sr_case cases[] = {
        {"andi #0xdfff: interrupt stack to user", 0x027c, 0xdfff, 0x2700, 0x0700, 4, 0},
        {"eori #0x2000 in master state: to user", 0x0a7c, 0x2000, 0x3700, 0x1700, 6, 0},
        {"eori #0x1000: interrupt to master", 0x0a7c, 0x1000, 0x2700, 0x3700, 4, 6},
        {"andi #0xefff: master to interrupt", 0x027c, 0xefff, 0x3700, 0x2700, 6, 4},
        {"eori #0x0800: bit 11 has no effect", 0x0a7c, 0x0800, 0x2700, 0x2700, 4, 4},
    };
    for (const auto& k : cases) {
        code_machine m{k.op, k.ext};
        m.cpu.set_sr(k.sr_before);
        m.cpu.sp_bank[0] = 0x1000;
        m.cpu.sp_bank[4] = 0x4000;
        m.cpu.sp_bank[6] = 0x6000;
        m.cpu.dar[15] = 0x7770;  // the active stack pointer
        EXPECT_EQ(m.step(), 12) << k.what;
        EXPECT_EQ(m.cpu.get_sr(), k.sr_after) << k.what;
        if (k.saved_slot != k.loaded_slot) { EXPECT_EQ(m.cpu.sp_bank[k.saved_slot], 0x7770u) << k.what; }
        const uint32_t loaded[7] = {0x1000, 0, 0, 0, 0x4000, 0, 0x6000};
        EXPECT_EQ(m.cpu.dar[15], k.saved_slot == k.loaded_slot ? 0x7770u : loaded[k.loaded_slot]) << k.what;
    }
}

TEST(Ec020And, SrFormsTakeAnInterruptInsideTheInstruction) {
    for (uint16_t op : {0x027c, 0x0a7c}) {
        // andi #0xf8ff or eori #0x0700: the mask drops from 7 to 0 with level 3 pending.
        code_machine m{op, static_cast<uint16_t>(op == 0x027c ? 0xf8ff : 0x0700)};
        m.cpu.set_ccr(0);
        m.cpu.set_line_state(3, 1);
        EXPECT_EQ(m.step(), 12 + 30) << std::hex << op;
        EXPECT_EQ(m.cpu.pc, M::handler(27)) << std::hex << op;
        // The stacked SR is the one the instruction wrote; the PC the next instruction.
        EXPECT_TRUE(memory_holds(m.bus, M::stack_top - 8, {0x2000, 0x0000, 0x2004, 0x006c})) << std::hex << op;
    }
    // andi #0xffff changes nothing, but still runs the check: a pending NMI is taken.
    code_machine n{0x027c, 0xffff};
    n.cpu.nmi_pending = 1;
    n.step();
    EXPECT_EQ(n.cpu.pc, M::handler(31));
    EXPECT_EQ(n.cpu.nmi_pending, 0u);
}

TEST(Ec020And, SrFormsTraceWithTheT0BitBeforeTheWrite) {
    struct trace_case { uint16_t op, ext; bool traces; };
    const trace_case cases[] = {
        {0x027c, 0xbfff, true},   // clears T0, still traced
        {0x027c, 0xffff, true},
        {0x0a7c, 0x4000, true},   // eori clearing T0
        {0x0a7c, 0x0000, true},
    };
    for (const auto& k : cases) {
        code_machine m{k.op, k.ext};
        m.cpu.set_sr(0x6700);  // T0 and S
        EXPECT_EQ(m.step(), 12 + (k.traces ? 25 : 0)) << std::hex << k.op << " " << k.ext;
        EXPECT_EQ(m.cpu.pc, M::handler(9)) << std::hex << k.op << " " << k.ext;
    }
    // Without T0, setting it does not trace this instruction.
    code_machine q{0x0a7c, 0x4000};
    EXPECT_EQ(q.step(), 12);
    EXPECT_EQ(q.cpu.pc, 0x2004u);
    EXPECT_EQ(q.cpu.t0_flag, 0x4000u);
}
