// A 68000 on 16 MiB of flat memory with a recording bus, for the core's tests and the
// program runner.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cpu/m68000/m68000_device.h"

struct bus_event {
    bool write;
    uint32_t address;   // as the core passed it (bit 24 = CPU space)
    uint16_t data;      // word read or written
    uint16_t lane_mask;
    uint16_t kind;      // bus_cycle_kind at the call
    bool operator==(const bus_event&) const = default;
};

std::string describe(const bus_event& e);

// The state's resume or full-run handler, called directly as the run loop would.
inline void call_resume(m68000_device& d) { m68000_device::resume_handler_table[d.state_index](d); }
inline void call_full(m68000_device& d) { m68000_device::full_handler_table[d.state_index](d); }

// What the run loop does at an instruction boundary: the opcode and its address latched, then
// the decoded state's full-run handler with `cycles` to spend.
inline void call_full_at_start(m68000_device& d, int32_t cycles) {
    d.cycles_left = cycles;
    d.instr_pc = d.pc - 2;
    d.running_opcode = d.ird;
    call_full(d);
}

class m68000_test_machine {
public:
    // Memory of mem_size bytes (a power of two); addresses wrap at its end.
    explicit m68000_test_machine(uint32_t mem_size = 1u << 24);

    // Wires a device to this machine's memory.
    void attach(m68000_device& d);

    // Saves the device's state, loads it into a newly started device and goes on with
    // that one, as a save state between two runs would. False if the load failed.
    bool reload();

    // Takes the other machine's memory and its device's state, as a save state carries it,
    // keeping this machine's own wiring, log and settings. False if the load failed.
    bool take_over(const m68000_test_machine& other);

    uint8_t& byte(uint32_t a) { return mem[a & mask]; }
    uint16_t word(uint32_t a) const { return uint16_t(mem[a & mask] << 8 | mem[(a + 1) & mask]); }
    uint32_t lng(uint32_t a) const { return uint32_t(word(a)) << 16 | word(a + 2); }
    void poke16(uint32_t a, uint16_t v) { mem[a & mask] = uint8_t(v >> 8); mem[(a + 1) & mask] = uint8_t(v); }
    void poke32(uint32_t a, uint32_t v) { poke16(a, uint16_t(v >> 16)); poke16(a + 2, uint16_t(v)); }
    // The words from a on; returns the address after the last.
    uint32_t poke_words(uint32_t a, std::initializer_list<uint16_t> ws) {
        for (uint16_t w : ws) { poke16(a, w); a += 2; }
        return a;
    }
    uint32_t poke_words(uint32_t a, const std::vector<uint16_t>& ws) {
        for (uint16_t w : ws) { poke16(a, w); a += 2; }
        return a;
    }

    // Status register and supervisor stack pointer, with the stack selection they imply.
    void set_status(uint16_t sr, uint32_t ssp = 0x8000) {
        current->regs[16] = ssp;
        current->sr = sr;
        current->select_stack_pointer();
    }

    // Puts the prefetch queue at an instruction boundary with the opcode at addr, as the
    // end of the previous instruction would leave it.
    void enter_instruction(uint32_t addr);

    // Gives the attached device a budget and runs it; returns cycles_owed afterwards.
    uint32_t run(int32_t budget);

    std::unique_ptr<m68000_device> owned;
    uint32_t mask;
    std::vector<uint8_t> mem;
    std::vector<bus_event> log;
    std::vector<int> acknowledged;          // lines reported to the acknowledge hook
    uint16_t ack_word[8] = {};              // acknowledge read answer per level
    int cut_after_access = -1;              // set cycles_left to 0 after this access (0-based)
    std::vector<std::string> out_lines;     // output port lines
    bool stopped = false;                   // a write to the stop port was seen
    int32_t taken_by_cut = 0;               // budget the cut took away

    m68000_device& dev() { return *current; }

private:
    static uint16_t read_cb(uint64_t user, uint32_t address, uint16_t mask);
    static void write_cb(uint64_t user, uint32_t address, uint16_t data, uint16_t mask);
    static void ack_cb(void* user, int line);
    void check_cut();
    m68000_device* current = nullptr;
    unsigned out_halves = 0;
};
