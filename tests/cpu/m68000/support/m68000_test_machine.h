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

class m68000_test_machine {
public:
    m68000_test_machine();

    // Wires a device to this machine's memory (the machine's own cpu by default).
    void attach(m68000_device& d);

    uint8_t& byte(uint32_t a) { return mem[a & 0xffffff]; }
    uint16_t word(uint32_t a) const { return uint16_t(mem[a & 0xffffff] << 8 | mem[(a + 1) & 0xffffff]); }
    uint32_t lng(uint32_t a) const { return uint32_t(word(a)) << 16 | word(a + 2); }
    void poke16(uint32_t a, uint16_t v) { mem[a & 0xffffff] = uint8_t(v >> 8); mem[(a + 1) & 0xffffff] = uint8_t(v); }
    void poke32(uint32_t a, uint32_t v) { poke16(a, uint16_t(v >> 16)); poke16(a + 2, uint16_t(v)); }
    void poke_words(uint32_t a, std::initializer_list<uint16_t> ws) { for (uint16_t w : ws) { poke16(a, w); a += 2; } }

    // Puts the prefetch queue at an instruction boundary with the opcode at addr, as the
    // end of the previous instruction would leave it.
    void enter_instruction(uint32_t addr);

    // Gives the attached device a budget and runs it; returns cycles_owed afterwards.
    uint32_t run(int32_t budget);

    std::unique_ptr<m68000_device> owned;
    m68000_device& cpu;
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
