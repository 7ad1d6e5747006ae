/*
 * Keeps a registry of named case groups, supplies the group for exceptions and ORI forms, and runs
 * a case in one go to get its outcome. Constructing a split_group records a maker function;
 * split_cases calls the makers later, and each case's setup prepares whatever machine it is
 * handed. Budgets are written as sums of cycle counts plus 6, which lets the run go a little way
 * past the state under test.
 */
#include "m68000_split_cases.h"

#include <cstdio>

#include "m68000_ori_fixture.h"

namespace {

struct group_entry {
    const char* name;
    std::vector<split_case> (*make)();
};

// A function-local static exists from its first use, so split_group objects in other source files
// can register during static initialisation, whatever order the files are initialised in.
std::vector<group_entry>& groups() {
    static std::vector<group_entry> g;
    return g;
}

// Declared ahead because the registration below needs its address; the body is in the second
// unnamed namespace.
std::vector<split_case> special_and_ori_cases();
const split_group special_and_ori("special_ori", special_and_ori_cases);

}  // namespace

split_group::split_group(const char* name, std::vector<split_case> (*make)()) { groups().push_back({name, make}); }

// A null group selects every group, and an unknown name gives an empty list. The order of groups
// from different files depends on static initialisation, so callers should not rely on it.
std::vector<split_case> split_cases(const char* group) {
    std::vector<split_case> all;
    for (const auto& g : groups())
        if (!group || std::string(g.name) == group)
            for (auto& c : g.make()) all.push_back(std::move(c));
    return all;
}

void split_vectors(m68000_test_machine& m) {
    for (uint32_t v = 0x08; v < 0x30; v += 4) m.poke32(v, 0x3000);
    // Vector 0x40 is the long at 0x40 * 4 = 0x100.
    m.poke32(0x100, 0x3000);
    m.ack_word[6] = 0x0040;
}

// Log, saved state and memory together, so that two runs can be compared field by field.
outcome result(m68000_test_machine& m) {
    state_writer w;
    m.dev().save_state(w);
    return {m.log, w.bytes, m.mem};
}

std::string hex(const std::vector<uint8_t>& b) {
    std::string s;
    char t[3];
    for (uint8_t v : b) {
        std::snprintf(t, sizeof t, "%02x", v);
        s += t;
    }
    return s;
}

// An odd last digit is dropped; a pair such as "zz" makes std::stoul throw.
std::vector<uint8_t> unhex(const std::string& s) {
    std::vector<uint8_t> b;
    for (size_t i = 0; i + 1 < s.size(); i += 2) b.push_back(uint8_t(std::stoul(s.substr(i, 2), nullptr, 16)));
    return b;
}

namespace {

std::vector<split_case> special_and_ori_cases() {
    std::vector<split_case> c;
    c.push_back({"reset", [](m68000_test_machine& m) {
                     m.poke32(0, 0x00010000);
                     m.poke32(4, 0x00000400);
                     m.dev().reset();
                 }, 34 + 6});
    // The machine's bus callbacks never signal an error, so the state is selected by hand and the
    // fields are filled in directly instead of entering an instruction.
    c.push_back({"bus error", [](m68000_test_machine& m) {
                     split_vectors(m);
                     m.set_status(0x2000);
                     m68000_device& d = m.dev();
                     d.state_index = 1;
                     d.bus_addr = 0x5001;
                     d.bus_cycle_kind = 0x11;
                     d.pc = 0x1004;
                     d.ird = 0x0050;
                 }, 50 + 6});
    // A word operand at the odd address 0x2001, starting in user mode.
    c.push_back({"address error of ORI.W #,(A0)", [](m68000_test_machine& m) {
                     split_vectors(m);
                     m.set_status(0x0000);
                     m.poke_words(0x1000, {0x0050, 0x0000});
                     m.dev().regs[8] = 0x2001;
                     m.enter_instruction(0x1000);
                 }, 4 + 8 + 50 + 6});
    // Level 6 is above the mask of 5 in SR 0x2500. The zero words at 0x1000 are an 8-cycle ORI.B
    // #0,D0, which the budget counts before the 44 of the interrupt.
    c.push_back({"interrupt", [](m68000_test_machine& m) {
                     split_vectors(m);
                     m.set_status(0x2500);
                     m.enter_instruction(0x1000);
                     m.dev().set_line_state(6, 1);
                 }, 8 + 44 + 6});
    // ORI #0x8000,SR turns on the trace bit (0x2000 becomes 0xa000) in 20 cycles; the 8 is the
    // ORI.B #0,D0 that follows and gets traced.
    c.push_back({"trace", [](m68000_test_machine& m) {
                     split_vectors(m);
                     m.set_status(0x2000);
                     m.poke_words(0x1000, {0x007c, 0x8000});
                     m.enter_instruction(0x1000);
                 }, 20 + 8 + 34 + 6});
    c.push_back({"trace, then a latched interrupt", [](m68000_test_machine& m) {
                     split_vectors(m);
                     m.set_status(0x2000);
                     m.poke_words(0x1000, {0x007c, 0x8000});
                     m.enter_instruction(0x1000);
                     m.dev().set_line_state(6, 1);
                 }, 20 + 34 + 44 + 6});
    // The privilege case is ORI to SR run with the S bit clear; imm matters only there.
    struct exc { const char* what; uint16_t opcode; uint16_t imm; uint16_t sr; };
    for (auto e : {exc{"illegal", 0x4afc, 0, 0x2000}, exc{"privilege", 0x007c, 0x0700, 0x0000},
                   exc{"line A", 0xa123, 0, 0x0000}, exc{"line F", 0xf123, 0, 0x2000}}) {
        c.push_back({e.what, [e](m68000_test_machine& m) {
                         split_vectors(m);
                         m.set_status(e.sr);
                         m.poke_words(0x1000, {e.opcode, e.imm});
                         m.enter_instruction(0x1000);
                     }, 34 + 6});
    }
    // The illegal opcode starts an exception whose stack writes go to an odd address.
    c.push_back({"odd stack pointer", [](m68000_test_machine& m) {
                     split_vectors(m);
                     m.set_status(0x2000, 0x8001);
                     m.poke_words(0x1000, {0x4afc, 0});
                     m.enter_instruction(0x1000);
                 }, 12 * 4 + 6});
    // The fixture is local to the setup, so take_over copies its memory and device state into m
    // before it goes. Its list of expected accesses is not used here.
    for (const auto& o : ori_forms) {
        c.push_back({std::string("ORI state ") + std::to_string(o.state) + " " + ea_name(o.mode),
                     [o](m68000_test_machine& m) {
                         ori_fixture f;
                         build_ori(f, o);
                         m.take_over(f.m);
                     }, o.cycles + 6});
    }
    // The immediate 0x0015 leaves S set and trace off when it is ORed into SR 0x2000.
    for (uint16_t opcode : {0x003c, 0x007c}) {
        c.push_back({opcode == 0x003c ? "ORI to CCR" : "ORI to SR", [opcode](m68000_test_machine& m) {
                         m.set_status(0x2000);
                         m.poke_words(0x1000, {opcode, 0x0015});
                         m.enter_instruction(0x1000);
                     }, 20 + 6});
    }
    return c;
}

}  // namespace

// Uses a new machine for each call, so no log or memory carries over between cases.
outcome run_whole(const split_case& c) {
    m68000_test_machine whole(small_memory);
    c.setup(whole);
    whole.run(c.budget);
    return result(whole);
}
