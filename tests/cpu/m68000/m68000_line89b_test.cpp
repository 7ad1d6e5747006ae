// OR, SUB, SUBA, SUBX, SBCD, CMP, CMPA, CMPM and EOR in every form: the bus traffic each
// makes, worked out from the instruction layout and the operand sequences, and its cycles
// by the instruction's timing rules.
#include <gtest/gtest.h>

#include "support/m68000_expect.h"
#include "support/m68000_line89b_forms.h"
#include "support/m68000_ori_fixture.h"
#include "support/m68000_split_cases.h"

namespace {

struct traffic {
    bool write;
    uint32_t address;
    uint16_t lane_mask;
    uint16_t kind;
};

std::string show(const traffic& t) {
    char b[64];
    std::snprintf(b, sizeof b, "%s %06X mask %04X kind %02X", t.write ? "write" : "read", t.address, t.lane_mask,
                  t.kind);
    return b;
}

// The accesses of a form, in order: the instruction's remaining words and the next opcode,
// the operand (a long's high word first), the final prefetch, the result (a long's low word
// first). The pair forms read the source before the destination.
std::vector<traffic> expected_traffic(const l89b_form& f, const l89b_instance& in) {
    std::vector<traffic> t;
    auto prog = [&](uint32_t a) { t.push_back({false, a, 0xffff, 0x12}); };
    auto access = [&](bool w, uint32_t a, int size, uint16_t kind) {
        if (size == 1) {
            t.push_back({w, a & ~1u, uint16_t(a & 1 ? 0x00ff : 0xff00), kind});
        } else {
            t.push_back({w, a, 0xffff, kind});
        }
    };
    const uint32_t prefetch = in.next + 2;
    if (f.pair) {
        const int s = f.size == 4 ? 2 : f.size;
        if (f.mode == l89b_mode::d) {
            prog(prefetch);
        } else if (f.mode == l89b_mode::pd && f.size == 4) {
            access(false, in.ea + 2, 2, 0x11);
            access(false, in.ea, 2, 0x11);
            access(false, in.ea2 + 2, 2, 0x11);
            access(false, in.ea2, 2, 0x11);
            access(true, in.ea2 + 2, 2, 0x01);
            prog(prefetch);
            access(true, in.ea2, 2, 0x01);
        } else if (f.mode == l89b_mode::pd) {
            access(false, in.ea, s, 0x11);
            access(false, in.ea2, s, 0x11);
            prog(prefetch);
            access(true, in.ea2, s, 0x01);
        } else {
            for (uint32_t a : {in.ea, in.ea2}) {
                access(false, a, s, 0x11);
                if (f.size == 4) access(false, a + 2, 2, 0x11);
            }
            prog(prefetch);
        }
        return t;
    }
    for (uint32_t a = l89b_at + 4; a <= in.next; a += 2) prog(a);
    const bool memory = f.mode >= l89b_mode::ai && f.mode != l89b_mode::i;
    const uint16_t kind = f.mode == l89b_mode::pcdi || f.mode == l89b_mode::pcix ? 0x12 : 0x11;
    if (memory) {
        access(false, in.ea, f.size == 4 ? 2 : f.size, kind);
        if (f.size == 4) access(false, in.ea + 2, 2, kind);
    }
    prog(prefetch);
    if (f.to_memory) {
        if (f.size == 4) access(true, in.ea + 2, 2, 0x01);
        access(true, in.ea, f.size == 4 ? 2 : f.size, 0x01);
    }
    return t;
}

}  // namespace

TEST(M68000Line89b, EveryFormsTrafficAndCycles) {
    int checked = 0;
    for (const auto& f : l89b_forms()) {
        if (f.op == l89b_op::divu || f.op == l89b_op::divs) continue;
        for (int variant = 0; variant < 3; ++variant) {
            const bool indexed = f.mode == l89b_mode::ix || f.mode == l89b_mode::pcix;
            if (variant == 1 && !indexed) continue;
            if (variant == 2 && f.size != 1) continue;
            l89b_setup s;
            s.long_index = variant == 1;
            s.odd = variant == 2;
            SCOPED_TRACE(l89b_name(f) + (s.long_index ? " long index" : "") + (s.odd ? " odd" : ""));
            l89b_instance in(small_memory);
            l89b_build(in, f, s);
            m68000_device& d = in.m.dev();
            ASSERT_EQ(d.state_index, f.state);
            run_exactly(in.m, l89b_cycles(f));
            const auto want = expected_traffic(f, in);
            ASSERT_EQ(in.m.log.size(), want.size());
            for (size_t i = 0; i < want.size(); ++i) {
                const bus_event& e = in.m.log[i];
                EXPECT_EQ(show({e.write, e.address, e.lane_mask, e.kind}), show(want[i])) << "access " << i;
                if (e.write && e.lane_mask != 0xffff) {
                    EXPECT_EQ(e.data >> 8, e.data & 0xff) << "a byte in both halves";
                }
            }
            EXPECT_EQ(d.pc, in.next + 2);
            EXPECT_EQ(d.fetch_addr, in.next + 4);
            EXPECT_EQ(d.ird, 0x0000);
            EXPECT_EQ(d.state_index, 10);
            ++checked;
        }
    }
    // 228 forms besides the divides, the 35 indexed ones again with a long index, the 60 byte
    // ones again at odd addresses.
    EXPECT_EQ(checked, 228 + 35 + 60);
}

namespace {

// One instruction at 0x1000 from the registers given (D0, D1, A0, A1; the rest 0), memory
// at 0x2000 and 0x2100 as given, SR as given.
struct edge_case {
    const char* what;
    std::vector<uint16_t> code;
    uint32_t d0, d1, a0, a1;
    uint16_t sr;
    char reg;              // what is checked: '0' D0, 'a' A0, 'm' the long at 0x2100 (0x2000 if A1 is 0)
    uint32_t want;
    uint16_t ccr;          // X N Z V C afterwards
    int cycles;
    uint32_t mem0 = 0, mem1 = 0;   // longs at 0x2000 and 0x2100
};

const edge_case edge_cases[] = {
    // OR: flags from the result's top bit and zero test; a long's Z needs both words zero.
    {"OR.B #$80,D0", {0x803c, 0x0080}, 0x12345601, 0, 0, 0, 0x2710, '0', 0x12345681, 0x18, 8},
    {"OR.W D1,D0 both zero", {0x8041}, 0xabcd0000, 0x55550000, 0, 0, 0x2703, '0', 0xabcd0000, 0x04, 4},
    {"OR.L D1,D0 zero low word", {0x8081}, 0, 0x00010000, 0, 0, 0x2704, '0', 0x00010000, 0x00, 8},
    {"OR.L D1,D0 zero", {0x8081}, 0, 0, 0, 0, 0x2700, '0', 0x00000000, 0x04, 8},
    {"OR.L D0,(A1)", {0x8191}, 0x80000000, 0, 0, 0x2100, 0x2700, 'm', 0x80000001, 0x08, 20, 0, 1},
    // SUB: all five flags, X equal to C.
    {"SUB.L D1,D0 low borrow only", {0x9081}, 0x00010000, 1, 0, 0, 0x271f, '0', 0x0000ffff, 0x00, 8},
    {"SUB.L D0,D0", {0x9080}, 0x12345678, 0, 0, 0, 0x271b, '0', 0, 0x04, 8},
    {"SUB.L #1,D0 overflow", {0x90bc, 0x0000, 0x0001}, 0x80000000, 0, 0, 0, 0x2700, '0', 0x7fffffff, 0x02, 16},
    {"SUB.L D1,D0 borrow and overflow", {0x9081}, 0, 0x80000000, 0, 0, 0x2700, '0', 0x80000000, 0x1b, 8},
    {"SUB.W D1,D0", {0x9041}, 0x12348000, 1, 0, 0, 0x2700, '0', 0x12347fff, 0x02, 4},
    {"SUB.B D1,D0", {0x9001}, 0x12345600, 1, 0, 0, 0x2700, '0', 0x123456ff, 0x19, 4},
    {"SUB.L D0,(A1)", {0x9191}, 1, 0, 0, 0x2100, 0x2700, 'm', 0xffffffff, 0x19, 20, 0, 0},
    {"SUB.B (A0)+,D0 at an odd address", {0x9018}, 0x10, 0, 0x2001, 0, 0x2700, '0', 0x0000000e, 0x00, 8, 0x00020000},
    // SUBA: the whole register, word sources sign-extended, no flags.
    {"SUBA.W #$8000,A0", {0x90fc, 0x8000}, 0, 0, 0x1000, 0, 0x271f, 'a', 0x9000, 0x1f, 12},
    {"SUBA.W A0,A0", {0x90c8}, 0, 0, 0x18000, 0, 0x2700, 'a', 0x20000, 0x00, 8},
    {"SUBA.L A0,A0", {0x91c8}, 0, 0, 0x18000, 0, 0x2700, 'a', 0, 0x00, 8},
    {"SUBA.L D0,A0", {0x91c0}, 1, 0, 0x10000, 0, 0x2700, 'a', 0xffff, 0x00, 8},
    {"SUBA.W #1,A0", {0x90fc, 0x0001}, 0, 0, 0, 0, 0x2700, 'a', 0xffffffff, 0x00, 12},
    {"SUBA.W (A0)+,A0", {0x90d8}, 0, 0, 0x2000, 0, 0x2700, 'a', 0x2001, 0x00, 12, 0x00010000},
    {"SUBA.L -(A0),A0", {0x91e0}, 0, 0, 0x2004, 0, 0x2700, 'a', 0x1ffc, 0x00, 16, 0x00000004},
    // SUBX: Z only cleared, X the borrow in and out.
    {"SUBX.B D1,D0 equal, Z set", {0x9101}, 0x55, 0x55, 0, 0, 0x2704, '0', 0, 0x04, 4},
    {"SUBX.B D1,D0 equal, Z clear", {0x9101}, 0x55, 0x55, 0, 0, 0x2700, '0', 0, 0x00, 4},
    {"SUBX.B D1,D0 borrow in", {0x9101}, 0xabcdef00, 0, 0, 0, 0x2714, '0', 0xabcdefff, 0x19, 4},
    {"SUBX.W D1,D0 overflow", {0x9141}, 0x8000, 1, 0, 0, 0x2704, '0', 0x7fff, 0x02, 4},
    {"SUBX.L D1,D0 low borrow", {0x9181}, 0x10000, 1, 0, 0, 0x2704, '0', 0xffff, 0x00, 8},
    {"SUBX.L D0,D0 X set", {0x9180}, 0x1234, 0, 0, 0, 0x2714, '0', 0xffffffff, 0x19, 8},
    {"SUBX.B -(A0),-(A0)", {0x9108}, 0, 0, 0x2002, 0, 0x2700, 'm', 0xfe030000, 0x19, 18, 0x01030000},
    // SBCD: decimal digits with the borrow; Z only cleared.
    {"SBCD 42 - 17", {0x8101}, 0x42, 0x17, 0, 0, 0x2700, '0', 0x25, 0x00, 6},
    {"SBCD 0 - 1", {0x8101}, 0, 1, 0, 0, 0x2704, '0', 0x99, 0x19, 6},
    {"SBCD 0 - 0 - X", {0x8101}, 0, 0, 0, 0, 0x2714, '0', 0x99, 0x19, 6},
    {"SBCD 10 - 0 - X", {0x8101}, 0x10, 0, 0, 0, 0x2710, '0', 0x09, 0x00, 6},
    {"SBCD 0 - 21", {0x8101}, 0, 0x21, 0, 0, 0x2700, '0', 0x79, 0x13, 6},
    {"SBCD 25 - 25 keeps Z", {0x8101}, 0x25, 0x25, 0, 0, 0x2704, '0', 0x00, 0x04, 6},
    {"SBCD $10 - $0B", {0x8101}, 0x10, 0x0b, 0, 0, 0x2700, '0', 0xff, 0x19, 6},
    // CMP and CMPA: nothing written, X kept, Z of all 32 bits.
    {"CMP.B D1,D0", {0xb001}, 0xaaaaaa10, 0x55555520, 0, 0, 0x2700, '0', 0xaaaaaa10, 0x09, 4},
    {"CMP.B D1,D0 overflow", {0xb001}, 0x80, 1, 0, 0, 0x2710, '0', 0x80, 0x12, 4},
    {"CMP.W D1,D0 equal words", {0xb041}, 0x11115555, 0x22225555, 0, 0, 0x2700, '0', 0x11115555, 0x04, 4},
    {"CMP.L D1,D0 low borrow", {0xb081}, 0x10001, 2, 0, 0, 0x2704, '0', 0x10001, 0x00, 6},
    {"CMP.L D1,D0 V from the word", {0xb081}, 0, 0x7fff0001, 0, 0, 0x2700, '0', 0, 0x09, 6},
    {"CMP.L D1,D0 overflow", {0xb081}, 0x80000000, 1, 0, 0, 0x2700, '0', 0x80000000, 0x02, 6},
    {"CMPA.W #$8000,A0 equal", {0xb0fc, 0x8000}, 0, 0, 0xffff8000, 0, 0x2700, 'a', 0xffff8000, 0x04, 10},
    {"CMPA.W #$8000,A0 borrow", {0xb0fc, 0x8000}, 0, 0, 0x8000, 0, 0x2710, 'a', 0x8000, 0x11, 10},
    {"CMPA.L #0,A0", {0xb1fc, 0x0000, 0x0000}, 0, 0, 0x10000, 0, 0x2704, 'a', 0x10000, 0x00, 14},
    {"CMPA.L #$10000,A0", {0xb1fc, 0x0001, 0x0000}, 0, 0, 0, 0, 0x2700, 'a', 0, 0x09, 14},
    {"CMPA.L #1,A0", {0xb1fc, 0x0000, 0x0001}, 0, 0, 0x80000000, 0, 0x2700, 'a', 0x80000000, 0x02, 14},
    {"CMPA.W D0,A0", {0xb0c0}, 0x1234ffff, 0, 0xffffffff, 0, 0x2700, 'a', 0xffffffff, 0x04, 6},
    {"CMPA.W (A0)+,A0", {0xb0d8}, 0, 0, 0x2000, 0, 0x2700, 'a', 0x2002, 0x04, 10, 0x20020000},
    // EOR.
    {"EOR.B D0,D0", {0xb100}, 0x123456ff, 0, 0, 0, 0x271b, '0', 0x12345600, 0x14, 4},
    {"EOR.L D1,D0 zero low word", {0xb380}, 0x1234, 0x43211234, 0, 0, 0x2700, '0', 0x43210000, 0x00, 8},
    {"EOR.L D1,D0 zero high word", {0xb380}, 0x12341234, 0x12340000, 0, 0, 0x2700, '0', 0x1234, 0x00, 8},
    // CMPM.
    {"CMPM.L (A0)+,(A1)+", {0xb388}, 0, 0, 0x2000, 0x2100, 0x2700, 'a', 0x2004, 0x00, 20, 2, 0x10001},
    {"CMPM.B (A0)+,(A0)+", {0xb108}, 0, 0, 0x2000, 0, 0x2700, 'a', 0x2002, 0x09, 12, 0x20100000},
};

}  // namespace

TEST(M68000Line89b, PartEdgeCases) {
    for (const auto& c : edge_cases) {
        SCOPED_TRACE(c.what);
        m68000_test_machine m(small_memory);
        m.poke_words(0x1000, c.code);
        m.poke32(0x2000, c.mem0);
        m.poke32(0x2100, c.mem1);
        m68000_device& d = m.dev();
        d.regs[0] = c.d0;
        d.regs[1] = c.d1;
        d.regs[8] = c.a0;
        d.regs[9] = c.a1;
        m.set_status(c.sr);
        m.enter_instruction(0x1000);
        run_exactly(m, c.cycles);
        const uint32_t got = c.reg == '0' ? d.regs[0] : c.reg == 'a' ? d.regs[8] : m.lng(c.a1 ? 0x2100 : 0x2000);
        EXPECT_EQ(got, c.want);
        EXPECT_EQ(d.sr, (c.sr & 0xff00) | c.ccr);
        const bool suba = c.code[0] >> 12 == 9 && (c.code[0] & 0xc0) == 0xc0;
        if (!suba) {
            EXPECT_EQ(d.alu_flags & 0x02, c.ccr & 0x02) << "alu_flags carries the V of SR";
        }
    }
}

// Where the interrupt request is sampled: the instruction is stopped at the access named, a
// level-6 request arrives (mask 5), and the rest of the instruction runs. Sampled before that
// point, the request waits for the next instruction's end; sampled after it, it is taken now.
TEST(M68000Line89b, InterruptSamplingPoint) {
    struct row { uint16_t state; int stop_after_write; bool taken; };
    static const row rows[] = {
        {1025, 0, false}, {1036, 0, true},  {1037, 0, true},  {1067, 0, true},  {1074, 0, true},
        {1074, 1, true},  {1047, 0, false}, {1081, 0, false}, {1103, 0, false}, {1115, 0, true},
        {1117, 0, true},  {1127, 0, true},  {1166, 0, true},  {1168, 0, true},  {1139, 0, false},
        {1157, 0, true},  {1140, 0, true},  {1158, 0, true},  {1058, 0, true},  {1059, 0, true},
        {1189, 0, false}, {1201, 0, true},  {1213, 0, true},  {1252, 0, true},  {1226, 0, false},
        {1244, 0, false}, {1225, 0, false}, {1243, 0, true},  {1236, 0, true},  {1245, 1, true},
    };
    for (const row& r : rows) {
        const l89b_form& f = l89b_forms()[r.state - 1014];
        SCOPED_TRACE(l89b_name(f) + (r.stop_after_write ? ", stopped at the first write" : ""));
        l89b_setup s;
        s.sr = 0x2513;
        // The access to stop after: the final prefetch, or the first write after it.
        l89b_instance whole(small_memory);
        l89b_build(whole, f, s);
        whole.m.run(200);
        size_t k = 0;
        while (k < whole.m.log.size() && whole.m.log[k].address != whole.next + 2) ++k;
        ASSERT_LT(k, whole.m.log.size());
        if (r.stop_after_write) k += 1;
        ASSERT_EQ(whole.m.log[k].write, r.stop_after_write != 0);

        l89b_instance in(small_memory);
        l89b_build(in, f, s);
        split_vectors(in.m);
        in.m.cut_after_access = int(k);
        in.m.run(200);
        m68000_device& d = in.m.dev();
        ASSERT_NE(d.resume_point, 0);
        d.set_line_state(6, 1);
        d.cycles_left = 200;
        call_resume(d);
        EXPECT_EQ(d.resume_point, 0);
        EXPECT_EQ(d.state_index, r.taken ? 4 : 10);
    }
}

// An odd word operand: the read is made, then the address-error state pushes the PC as the
// sequence had it, the status word (the opcode's upper bits, read, data, supervisor), the
// address, the opcode and SR.
TEST(M68000Line89b, AddressErrorFrameOfAnOddOperand) {
    struct row { uint16_t state; uint32_t fault; uint32_t pushed_pc; uint32_t a3_after; int cycles; };  // to the fault
    static const row rows[] = {
        {1026, 0x2401, 0x1002, 0x2401, 8},    // OR.W (A3),D2
        {1107, 0x2401, 0x1004, 0x2401, 10},    // SUB.W -(A3),D2: A3 stays lowered
        {1106, 0x2401, 0x1002, 0x2403, 8},    // SUB.W (A3)+,D2: A3 stays raised
        {1118, 0x2401, 0x1002, 0x2401, 8},    // SUB.L (A3)+,D2: raised only after the first read
        {1196, 0x3001, 0x1004, 0x5300, 12},    // CMP.W (xxx).W,D2
        {1260, 0x14001, 0x1006, 0x5300, 16},   // CMPA.L (xxx).L,A2
        {1048, 0x2401, 0x1002, 0x2401, 8},    // DIVU (A3),D2
        {1149, 0x2401, 0x1004, 0x2401, 10},    // SUBX.W -(A3),-(A2): A3 lowered
        {1235, 0x2401, 0x1004, 0x2403, 8},    // CMPM.W (A3)+,(A2)+: A3 advanced
    };
    for (const row& r : rows) {
        const l89b_form& f = l89b_forms()[r.state - 1014];
        SCOPED_TRACE(l89b_name(f));
        l89b_instance in(small_memory);
        l89b_setup s;
        s.sr = 0x2704;
        l89b_build(in, f, s);
        m68000_device& d = in.m.dev();
        switch (f.mode) {
        case l89b_mode::aw: in.m.poke16(l89b_at + 2, 0x3001); break;
        case l89b_mode::al: in.m.poke16(l89b_at + 4, 0x4001); break;
        case l89b_mode::pd: d.regs[11] = r.fault + uint32_t(f.size); break;
        default: d.regs[11] = r.fault; break;
        }
        in.m.enter_instruction(l89b_at);
        split_vectors(in.m);
        in.m.poke32(0x0c, 0x6000);   // zeros there: the handler runs ORI.B #0,D0
        uint32_t regs_before[16];
        std::copy(d.regs, d.regs + 16, regs_before);
        in.m.run(r.cycles + 50 + 8);
        EXPECT_EQ(d.pc, 0x6006u) << "one instruction of the handler has run";
        EXPECT_EQ(d.regs[16], 0x8000u - 14);
        expect_fault_frame(in.m, uint16_t((f.opcode & 0xffe0) | 0x15), r.fault, f.opcode, 0x2704, r.pushed_pc);
        EXPECT_EQ(d.regs[11], r.a3_after);
        for (int k = 1; k < 16; ++k)
            if (k != 11) {
                EXPECT_EQ(d.regs[k], regs_before[k]) << "register " << k << ": nothing written";
            }
    }
}

// A byte read keeps the addressed byte in data_in's low bits: at an even address the high
// half of the bus word moved down, at an odd one the whole word as the bus returned it.
TEST(M68000Line89b, ByteReadLanesInDataIn) {
    for (bool odd : {false, true}) {
        l89b_instance in(small_memory);
        l89b_setup s;
        s.odd = odd;
        l89b_build(in, l89b_forms()[1093 - 1014], s);   // SUB.B (A3),D2
        in.m.poke16(0x2400, 0xa55a);
        in.m.cut_after_access = 0;
        in.m.run(100);
        m68000_device& d = in.m.dev();
        ASSERT_EQ(d.resume_point, 2);
        EXPECT_EQ(in.m.log[0].lane_mask, odd ? 0x00ff : 0xff00);
        EXPECT_EQ(d.data_in, odd ? 0xa55a : 0x00a5);
    }
}
