// One instruction at a time on a booted machine in supervisor state: place the code, set
// registers, flags and memory, step, then look at the result and the recorded bus.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "support/handler_names.h"
#include "support/trace_bus.h"

struct op_runner {
    static constexpr uint32_t at = ec020_machine::code;

    op_runner() { m.boot(at); }
    explicit op_runner(std::initializer_list<uint16_t> code) : op_runner() { load(code); }
    // Places code at `at` and points PC there; registers, flags and memory stay, so one
    // runner serves a whole table of cases.
    void load(std::initializer_list<uint16_t> code) {
        m.bus.poke_words(at, code);
        m.cpu.pc = at;
        m.cpu.prefetch_addr = 1;  // odd, so it matches no instruction address
    }
    int step() {
        m.bus.log.clear();
        return m.step();
    }
    uint32_t& d(int n) { return m.cpu.dar[n]; }
    uint32_t& a(int n) { return m.cpu.dar[8 + n]; }
    uint32_t ccr() const { return m.cpu.get_ccr(); }
    void set_ccr(uint32_t v) { m.cpu.set_ccr(v); }
    // The data accesses (no program reads) of the last step.
    std::vector<bus_access> data_log() const {
        std::vector<bus_access> out;
        for (const auto& e : m.bus.log)
            if (e.kind != access_kind::program) out.push_back(e);
        return out;
    }

    // The access records at the last step's accesses of one kind, in bus order.
    std::vector<access_record> records_of(access_kind kind) const {
        std::vector<access_record> out;
        for (size_t i = 0; i < m.bus.log.size(); ++i)
            if (m.bus.log[i].kind == kind) out.push_back(m.bus.records[i]);
        return out;
    }

    ec020_machine m;
};

// CCR bits.
constexpr uint32_t ccr_c = 1, ccr_v = 2, ccr_z = 4, ccr_n = 8, ccr_x = 16;

// A case on D0, with D1 as a second operand: registers and flags before, D0, flags and the
// instruction's cycles after.
struct d0_case {
    const char* what;
    std::initializer_list<uint16_t> code;
    uint32_t d0, d1, ccr_before;
    uint32_t want_d0, want_ccr;
    int cycles;
};
inline void check_d0_cases(std::initializer_list<d0_case> cases) {
    for (const auto& k : cases) {
        op_runner r(k.code);
        r.d(0) = k.d0;
        r.d(1) = k.d1;
        r.set_ccr(k.ccr_before);
        EXPECT_EQ(r.step(), k.cycles) << k.what;
        EXPECT_EQ(r.d(0), k.want_d0) << k.what;
        EXPECT_EQ(r.ccr(), k.want_ccr) << k.what;
    }
}

// Byte forms of -(A7),-(A7) step A7 by 2 each time: A7 starts at 0x7000 with `first` at
// 0x6ffe and `second` at 0x6ffc; A7 and the byte at `at` are checked after.
inline void check_a7_byte_pair(std::initializer_list<uint16_t> code, uint32_t first, uint32_t second,
                               uint32_t want_a7, uint32_t at, uint32_t want, int cycles) {
    op_runner r(code);
    r.a(7) = 0x7000;
    r.m.bus.poke8(0x6ffe, first);
    r.m.bus.poke8(0x6ffc, second);
    EXPECT_EQ(r.step(), cycles) << std::hex << *code.begin();
    EXPECT_EQ(r.a(7), want_a7) << std::hex << *code.begin();
    EXPECT_EQ(r.m.bus.peek8(at), want) << std::hex << *code.begin();
}

// Opcodes with the handler and the base cycles the dispatch tables must give them.
struct dispatch_spot { uint32_t opcode; const char* handler; int cycles; };
inline void check_dispatch(std::initializer_list<dispatch_spot> spots) {
    tessel_core c;
    c.start();
    for (const auto& s : spots) {
        EXPECT_STREQ(ec020_test::handler_of(s.opcode), s.handler)
            << std::hex << s.opcode;
        EXPECT_EQ(tessel_core::opcode_cycle_table[s.opcode], s.cycles) << std::hex << s.opcode;
    }
}
