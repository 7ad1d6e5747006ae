// A booted machine running a few opcode words placed at 0x2000, in supervisor state with
// the interrupt mask at 7, for handler tests.
#pragma once

#include <initializer_list>
#include <vector>

#include "trace_bus.h"

struct code_machine : ec020_machine {
    static constexpr uint32_t origin = 0x2000;
    code_machine(std::initializer_list<uint16_t> words) : code_machine(std::vector<uint16_t>(words)) {}
    explicit code_machine(const std::vector<uint16_t>& words) {
        uint32_t a = origin;
        for (uint16_t w : words) { bus.poke16(a, w); a += 2; }
        boot(origin);
    }
    // Back to the first word, after the test rewrote code: nothing prefetched or cached.
    void restart() {
        cpu.pc = origin;
        cpu.prefetch_addr = 1;
        cpu.invalidate_icache();
    }
    uint32_t ccr() const { return cpu.get_ccr(); }
    // Bus accesses of one kind in the log since the last clear.
    int count(access_kind kind) const {
        int n = 0;
        for (const auto& a : bus.log) n += a.kind == kind;
        return n;
    }
};
