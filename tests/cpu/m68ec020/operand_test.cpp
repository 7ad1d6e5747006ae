#include <gtest/gtest.h>

#include "cpu/m68ec020/ec020_ea.h"
#include "support/trace_bus.h"

using namespace ec020;

namespace {

// A core whose opcode names register 2 (A2 for the address modes), with extension words at
// 0x2000 and data at 0x3000.
struct operand_machine : ec020_machine {
    operand_machine() {
        cpu.ir = 0x0002;
        cpu.pc = 0x2000;
        cpu.dar[2] = 0x11223344;
        cpu.dar[10] = 0x3004;
        cpu.dar[15] = 0x3004;
        bus.poke_words(0x2000, {0x0010, 0x0000});
        bus.poke_words(0x3000, {0xa1b2, 0xc3d4, 0xe5f6, 0x0718});
    }
};

}  // namespace

TEST(Ec020Bus, OperandAddressingModes) {
    struct mode_case {
        const char* what;
        uint32_t (*address)(tessel_core&);
        uint32_t want_address, want_a2, want_a7, want_pc;
    };
    const mode_case cases[] = {
        {"(A2) word", ea_address<ea_ai, 2>, 0x3004, 0x3004, 0x3004, 0x2000},
        {"(A2)+ byte", ea_address<ea_pi, 1>, 0x3004, 0x3005, 0x3004, 0x2000},
        {"(A2)+ long", ea_address<ea_pi, 4>, 0x3004, 0x3008, 0x3004, 0x2000},
        {"(A7)+ byte steps 2", ea_address<ea_pi7, 1>, 0x3004, 0x3004, 0x3006, 0x2000},
        {"-(A2) byte", ea_address<ea_pd, 1>, 0x3003, 0x3003, 0x3004, 0x2000},
        {"-(A7) byte steps 2", ea_address<ea_pd7, 1>, 0x3002, 0x3004, 0x3002, 0x2000},
        {"-(A2) long", ea_address<ea_pd, 4>, 0x3000, 0x3000, 0x3004, 0x2000},
        {"(d16,A2)", ea_address<ea_di, 2>, 0x3014, 0x3004, 0x3004, 0x2002},
        {"(xxx).W", ea_address<ea_aw, 2>, 0x0010, 0x3004, 0x3004, 0x2002},
        {"(xxx).L", ea_address<ea_al, 2>, 0x00100000, 0x3004, 0x3004, 0x2004},
        {"(d16,PC) uses the extension word's address", ea_address<ea_pcdi, 2>, 0x2010, 0x3004, 0x3004, 0x2002},
    };
    for (const auto& k : cases) {
        operand_machine m;
        EXPECT_EQ(k.address(m.cpu), k.want_address) << k.what;
        EXPECT_EQ(m.cpu.dar[10], k.want_a2) << k.what;
        EXPECT_EQ(m.cpu.dar[15], k.want_a7) << k.what;
        EXPECT_EQ(m.cpu.pc, k.want_pc) << k.what;
    }
}

TEST(Ec020Bus, OperandReadsByModeAndSize) {
    operand_machine m;
    EXPECT_EQ((ea_read<ea_d, 1>(m.cpu)), 0x44u);
    EXPECT_EQ((ea_read<ea_d, 2>(m.cpu)), 0x3344u);
    EXPECT_EQ((ea_read<ea_a, 2>(m.cpu)), 0x3004u);
    m.bus.log.clear();
    EXPECT_EQ((ea_read<ea_ai, 4>(m.cpu)), 0xe5f60718u);
    EXPECT_EQ(m.cpu.access_fc, 1);  // user data
    EXPECT_EQ(m.cpu.access_rw, 1);
    EXPECT_EQ(m.cpu.access_size, 0);
    EXPECT_EQ((ea_read<ea_i, 1>(m.cpu)), 0x10u);  // the low byte of the extension word
    EXPECT_EQ(m.cpu.pc, 0x2002u);

    // PC-relative operands come from program space, an odd address from the words around it.
    operand_machine p;
    p.bus.poke_words(0x2000, {0x0ffd});  // 0x2000 + 0x0ffd = 0x2ffd
    p.bus.poke_words(0x2ffc, {0x0102, 0x0304, 0x0506});
    p.bus.log.clear();
    EXPECT_EQ((ea_read<ea_pcdi, 4>(p.cpu)), 0x02030405u);
    for (const auto& a : p.bus.log) EXPECT_EQ(a.kind, access_kind::program);
    EXPECT_EQ(program_read<2>(p.cpu, 0x2ffd), 0x0203u);
    EXPECT_EQ(program_read<1>(p.cpu, 0x2ffd), 0x02u);
    EXPECT_EQ(program_read<1>(p.cpu, 0x2ffe), 0x03u);
}

TEST(Ec020Bus, OperandStoreAndModify) {
    operand_machine m;
    ea_store<ea_d, 1>(m.cpu, 0xabcdef99);
    EXPECT_EQ(m.cpu.dar[2], 0x11223399u);
    ea_store<ea_a, 2>(m.cpu, 0x12345678);  // an address register takes all 32 bits
    EXPECT_EQ(m.cpu.dar[10], 0x12345678u);

    operand_machine r;
    r.bus.log.clear();
    ea_modify<ea_pd, 2>(r.cpu, [](uint32_t v) { return v + 1; });
    EXPECT_EQ(r.cpu.dar[10], 0x3002u);  // one step for the read and the write
    EXPECT_EQ(r.bus.peek16(0x3002), 0xc3d5u);
    ASSERT_EQ(r.bus.log.size(), 2u);
    EXPECT_EQ(r.bus.log[0].kind, access_kind::read);
    EXPECT_EQ(r.bus.log[1].kind, access_kind::write);
    EXPECT_EQ(r.bus.log[1].address, 0x3000u);
    EXPECT_EQ(r.bus.log[1].lane_mask, 0x0000ffffu);

    operand_machine d;
    ea_modify<ea_d, 2>(d.cpu, [](uint32_t v) { return v ^ 0xffff; });
    EXPECT_EQ(d.cpu.dar[2], 0x1122ccbbu);
}

TEST(Ec020Bus, SharedFlagRules) {
    tessel_core c;
    // ADD.B 0xff + 0x01: the 9-bit sum is stored; Z, C, X set.
    flags_add<1>(c, 0x01, 0xff, 0x100);
    EXPECT_EQ(c.n_flag, 0x100u);
    EXPECT_EQ(c.c_flag, 0x100u);
    EXPECT_EQ(c.x_flag, 0x100u);
    EXPECT_EQ(c.not_z_flag, 0u);
    EXPECT_EQ(c.get_ccr(), 0x15u);
    // ADD.W 0x7fff + 1: N and V.
    flags_add<2>(c, 0x0001, 0x7fff, 0x8000);
    EXPECT_EQ(c.get_ccr(), 0x0au);
    // ADD.L 0xffffffff + 1: Z, C, X; the stored carry word is 0x1ff.
    flags_add<4>(c, 1, 0xffffffff, 0);
    EXPECT_EQ(c.c_flag, 0x1ffu);
    EXPECT_EQ(c.get_ccr(), 0x15u);
    // SUB.L 0 - 1 borrows; a compare leaves X alone.
    c.x_flag = 0;
    flags_sub<4>(c, 1, 0, 0xffffffff, false);
    EXPECT_EQ(c.get_ccr(), 0x09u);
    flags_logical<2>(c, 0x18000);
    EXPECT_EQ(c.get_ccr(), 0x08u);
}
