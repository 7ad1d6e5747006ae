// A machine booted at the start of a few instruction words, with short names for the
// registers and the five stored flag words, for handler tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include "support/op_runner.h"
#include "trace_bus.h"

struct flag_words {
    uint32_t x, n, not_z, v, c;
    bool operator==(const flag_words&) const = default;
};

inline std::ostream& operator<<(std::ostream& o, const flag_words& f) {
    return o << std::hex << "{x 0x" << f.x << ", n 0x" << f.n << ", not_z 0x" << f.not_z << ", v 0x" << f.v
             << ", c 0x" << f.c << "}" << std::dec;
}

struct instruction_fixture : ec020_machine {
    explicit instruction_fixture(const std::vector<uint16_t>& words, uint32_t at = code) {
        for (uint32_t i = 0; i < words.size(); ++i) bus.poke16(at + 2 * i, words[i]);
        boot(at);
    }
    // Runs the instruction at `at` again; the words there must not have changed.
    int rerun(uint32_t at = code) {
        cpu.pc = at;
        return step();
    }
    uint32_t& d(int n) { return cpu.dar[n]; }
    uint32_t& a(int n) { return cpu.dar[8 + n]; }
    uint32_t ccr() const { return cpu.get_ccr(); }
    flag_words flags() const { return {cpu.x_flag, cpu.n_flag, cpu.not_z_flag, cpu.v_flag, cpu.c_flag}; }
    void set_flags(const flag_words& f) {
        cpu.x_flag = f.x; cpu.n_flag = f.n; cpu.not_z_flag = f.not_z; cpu.v_flag = f.v; cpu.c_flag = f.c;
    }
    uint32_t peek(uint32_t address, int size) const {
        return size == 1 ? bus.peek8(address) : size == 2 ? bus.peek16(address) : bus.peek32(address);
    }
    // Whether the bus saw an access of this kind.
    bool saw(access_kind kind) const {
        for (const auto& e : bus.log)
            if (e.kind == kind) return true;
        return false;
    }
};

