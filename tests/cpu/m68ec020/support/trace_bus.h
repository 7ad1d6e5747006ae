// A 16 MiB RAM behind the 68EC020's bus hooks that records every access, and a small machine
// around a core for handler tests. The hooks carry no user pointer, so the bus that is
// attached last is the one the hooks reach.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "cpu/m68ec020/tessel_core.h"

enum class access_kind { read, write, program };

struct bus_access {
    uint32_t address;
    uint32_t lane_mask;
    uint32_t data;  // read: the returned lanes; write: the data word as driven
    access_kind kind;
    bool operator==(const bus_access&) const = default;
};

// The core's access record as it stood when a bus callback ran.
struct access_record {
    uint16_t fc, rw;
    uint8_t size;
    bool operator==(const access_record&) const = default;
};

class trace_bus {
public:
    trace_bus();
    ~trace_bus();
    void attach(tessel_core& core);

    uint8_t peek8(uint32_t a) const { return ram[a & 0xffffff]; }
    uint32_t peek16(uint32_t a) const { return peek8(a) << 8 | peek8(a + 1); }
    uint32_t peek32(uint32_t a) const { return peek16(a) << 16 | peek16(a + 2); }
    void poke8(uint32_t a, uint32_t v) { ram[a & 0xffffff] = static_cast<uint8_t>(v); }
    void poke16(uint32_t a, uint32_t v) { poke8(a, v >> 8); poke8(a + 1, v); }
    void poke32(uint32_t a, uint32_t v) { poke16(a, v >> 16); poke16(a + 2, v); }
    void poke_words(uint32_t a, std::initializer_list<uint16_t> words) {
        for (uint16_t w : words) { poke16(a, w); a += 2; }
    }

    std::vector<uint8_t> ram;
    std::vector<bus_access> log;
    // records[i] is the access record at log[i] (kept in step with log even when a test
    // clears log alone).
    std::vector<access_record> records;

    static trace_bus* active;
    static tessel_core* active_core;
    void note(const bus_access& e);
    static uint32_t read_hook(uint32_t address, uint32_t lane_mask);
    static void write_hook(uint32_t address, uint32_t data, uint32_t lane_mask);
    static uint32_t program_hook(uint32_t address);
};

// A core wired to a trace bus, set up and reset, with vectors pointing at a handler area.
struct ec020_machine {
    static constexpr uint32_t stack_top = 0x8000;
    static constexpr uint32_t code = 0x1000;
    static constexpr uint32_t handler_base = 0x40000;  // vector n continues at base + 0x100 * n

    ec020_machine();
    // Loads SSP and PC through the reset run (budget 4), leaving the core at `pc`.
    void boot(uint32_t pc = code, uint32_t ssp = stack_top);
    // Runs until at least `budget` cycles are used; returns the cycles used.
    int run(int budget);
    // Executes exactly one instruction (budget 1); returns its cycles.
    int step() { return run(1); }
    static uint32_t handler(uint32_t vector) { return handler_base + 0x100 * vector; }

    tessel_core cpu;
    trace_bus bus;
};
