// Split-run equivalence: a state run in one piece and the same state stopped after each
// of its accesses in turn, or run one cycle at a time, with the device saved and loaded
// into a new one at every stop, must make the same bus traffic and leave the same
// device fields, memory and cycle account.
#include <gtest/gtest.h>

#include <functional>

#include "support/m68000_ori_fixture.h"

namespace {

struct split_case {
    std::string what;
    std::function<void(m68000_test_machine&)> setup;
    int32_t budget;   // the state's cycles and a little of what follows
};

struct outcome {
    std::vector<bus_event> log;
    std::vector<uint8_t> fields;
    std::vector<uint8_t> mem;
};

outcome result(m68000_test_machine& m) {
    state_writer w;
    m.dev().save_state(w);
    return {m.log, w.bytes, m.mem};
}

void compare(const outcome& want, const outcome& got, const std::string& how) {
    ASSERT_EQ(got.log.size(), want.log.size()) << how;
    for (size_t i = 0; i < want.log.size(); ++i)
        ASSERT_EQ(describe(got.log[i]), describe(want.log[i])) << how << ", access " << i;
    EXPECT_EQ(got.fields, want.fields) << how << ": device fields differ";
    EXPECT_TRUE(got.mem == want.mem) << how << ": memory differs";
}

void vectors(m68000_test_machine& m) {
    for (uint32_t v = 0x08; v < 0x30; v += 4) m.poke32(v, 0x3000);
    m.poke32(0x100, 0x3000);
    m.ack_word[6] = 0x0040;
}

std::vector<split_case> cases() {
    std::vector<split_case> c;
    c.push_back({"reset", [](m68000_test_machine& m) {
                     m.poke32(0, 0x00010000);
                     m.poke32(4, 0x00000400);
                     m.dev().reset();
                 }, 34 + 6});
    c.push_back({"bus error", [](m68000_test_machine& m) {
                     vectors(m);
                     m.set_status(0x2000);
                     m68000_device& d = m.dev();
                     d.state_index = 1;
                     d.bus_addr = 0x5001;
                     d.bus_cycle_kind = 0x11;
                     d.pc = 0x1004;
                     d.ird = 0x0050;
                 }, 50 + 6});
    c.push_back({"address error of ORI.W #,(A0)", [](m68000_test_machine& m) {
                     vectors(m);
                     m.set_status(0x0000);
                     m.poke_words(0x1000, {0x0050, 0x0000});
                     m.dev().regs[8] = 0x2001;
                     m.enter_instruction(0x1000);
                 }, 4 + 8 + 50 + 6});
    c.push_back({"interrupt", [](m68000_test_machine& m) {
                     vectors(m);
                     m.set_status(0x2500);
                     m.enter_instruction(0x1000);
                     m.dev().set_line_state(6, 1);
                 }, 8 + 44 + 6});
    c.push_back({"trace", [](m68000_test_machine& m) {
                     vectors(m);
                     m.set_status(0x2000);
                     m.poke_words(0x1000, {0x007c, 0x8000});
                     m.enter_instruction(0x1000);
                 }, 20 + 8 + 34 + 6});
    c.push_back({"trace, then a latched interrupt", [](m68000_test_machine& m) {
                     vectors(m);
                     m.set_status(0x2000);
                     m.poke_words(0x1000, {0x007c, 0x8000});
                     m.enter_instruction(0x1000);
                     m.dev().set_line_state(6, 1);
                 }, 20 + 34 + 44 + 6});
    struct exc { const char* what; uint16_t opcode; uint16_t imm; uint16_t sr; };
    for (auto e : {exc{"illegal", 0x4afc, 0, 0x2000}, exc{"privilege", 0x007c, 0x0700, 0x0000},
                   exc{"line A", 0xa123, 0, 0x0000}, exc{"line F", 0xf123, 0, 0x2000}}) {
        c.push_back({e.what, [e](m68000_test_machine& m) {
                         vectors(m);
                         m.set_status(e.sr);
                         m.poke_words(0x1000, {e.opcode, e.imm});
                         m.enter_instruction(0x1000);
                     }, 34 + 6});
    }
    c.push_back({"odd stack pointer", [](m68000_test_machine& m) {
                     vectors(m);
                     m.set_status(0x2000, 0x8001);
                     m.poke_words(0x1000, {0x4afc, 0});
                     m.enter_instruction(0x1000);
                 }, 12 * 4 + 6});
    for (const auto& o : ori_forms) {
        c.push_back({std::string("ORI state ") + std::to_string(o.state) + " " + ea_name(o.mode),
                     [o](m68000_test_machine& m) {
                         ori_fixture f;
                         build_ori(f, o);
                         m.mem = f.m.mem;
                         state_writer w;
                         f.m.dev().save_state(w);
                         state_reader r(w.bytes.data(), w.bytes.size());
                         m.dev().load_state(r);
                     }, o.cycles + 6});
    }
    for (uint16_t opcode : {0x003c, 0x007c}) {
        c.push_back({opcode == 0x003c ? "ORI to CCR" : "ORI to SR", [opcode](m68000_test_machine& m) {
                         m.set_status(0x2000);
                         m.poke_words(0x1000, {opcode, 0x0015});
                         m.enter_instruction(0x1000);
                     }, 20 + 6});
    }
    return c;
}

outcome run_whole(const split_case& c) {
    m68000_test_machine whole(small_memory);
    c.setup(whole);
    whole.run(c.budget);
    return result(whole);
}

}  // namespace

TEST(M68000Split, StoppedAtEveryAccessAndReloaded) {
    for (const auto& c : cases()) {
        outcome want = run_whole(c);
        ASSERT_FALSE(want.log.empty()) << c.what;

        for (size_t j = 0; j < want.log.size(); ++j) {
            m68000_test_machine m(small_memory);
            c.setup(m);
            m.cut_after_access = int(j);
            m.run(c.budget);
            m.cut_after_access = -1;
            ASSERT_TRUE(m.reload()) << c.what;
            m.run(m.taken_by_cut);
            compare(want, result(m), c.what + ", stopped after access " + std::to_string(j));
        }
    }
}

TEST(M68000Split, OneCyclePerRunWithReloads) {
    for (const auto& c : cases()) {
        outcome want = run_whole(c);
        m68000_test_machine m(small_memory);
        c.setup(m);
        for (int32_t i = 0; i < c.budget; ++i) {
            m.run(1);
            ASSERT_TRUE(m.reload()) << c.what;
        }
        compare(want, result(m), c.what + ", one cycle per run");
    }
}

TEST(M68000Split, ResumeEntriesOutsideTheRecordedPath) {
    // A point above the state's last does nothing; an odd point repeats the access that
    // follows it from bus_addr; point 0 runs the state from its first step.
    ori_fixture f;
    build_ori(f, ori_forms[1]);  // ORI.B #,(A0)
    m68000_device& d = f.m.dev();
    d.resume_point = 20;
    d.cycles_left = 100;
    state_writer before;
    d.save_state(before);
    (d.*d.resume_handlers[d.state_index])();
    state_writer after;
    d.save_state(after);
    EXPECT_EQ(after.bytes, before.bytes);
    EXPECT_TRUE(f.m.log.empty());

    ori_fixture g;
    build_ori(g, ori_forms[1]);
    m68000_device& e = g.m.dev();
    e.cycles_left = 100;
    e.resume_point = 0;
    (e.*e.resume_handlers[e.state_index])();
    EXPECT_EQ(g.m.log.size(), 4u);
    EXPECT_EQ(e.cycles_left, 100 - 16);

    // Point 3: the operand read again at bus_addr, then the rest.
    ori_fixture h;
    build_ori(h, ori_forms[1]);
    m68000_device& k = h.m.dev();
    k.cycles_left = 4;
    k.run();
    ASSERT_EQ(k.resume_point, 2);
    k.bus_addr = h.ea_addr;
    k.resume_point = 3;
    k.cycles_left = 100;
    (k.*k.resume_handlers[k.state_index])();
    ASSERT_EQ(h.m.log.size(), 4u);
    EXPECT_EQ(h.m.log[1].address, h.ea_addr & ~1u);
    EXPECT_TRUE(h.m.log[3].write);
    EXPECT_EQ(k.cycles_left, 100 - 12);
}
