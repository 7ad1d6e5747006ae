// OR, SUB, SUBA, SUBX, SBCD, CMP, CMPA, CMPM and EOR in every form: the bus traffic each
// makes, worked out from the instruction layout and the operand sequences, and its cycles
// by its Part's rules.
#include <gtest/gtest.h>

#include "support/m68000_expect.h"
#include "support/m68000_line89b_forms.h"
#include "support/m68000_ori_fixture.h"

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
