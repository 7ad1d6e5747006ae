// One instruction at a time on a booted machine in supervisor state: place the code, set
// registers, flags and memory, step, then look at the result and the recorded bus.
#pragma once

#include <initializer_list>
#include <vector>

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

    ec020_machine m;
};

// CCR bits.
constexpr uint32_t ccr_c = 1, ccr_v = 2, ccr_z = 4, ccr_n = 8, ccr_x = 16;
