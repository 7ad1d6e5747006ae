/*
 * Connects a 68000 device to a flat byte array and records each access. The device calls read_cb
 * and write_cb through the pointers set by attach; both append to log and then let check_cut end
 * the budget, which is how a test stops the core after a chosen access. Writes also drive the
 * output and stop ports.
 */
#include "m68000_test_machine.h"

#include <cstdio>

std::string describe(const bus_event& e) {
    char b[96];
    std::snprintf(b, sizeof b, "%s %06X data %04X mask %04X kind %02X", e.write ? "write" : "read", e.address,
                  e.data, e.lane_mask, e.kind);
    return b;
}

m68000_test_machine::m68000_test_machine(uint32_t mem_size)
    : owned(std::make_unique<m68000_device>()), mask(mem_size - 1), mem(mem_size, 0) {
    owned->start();
    attach(*owned);
}

// The old device is destroyed when owned is replaced, so references from dev() are invalid
// afterwards. The new device is attached even if loading failed.
bool m68000_test_machine::reload() {
    state_writer w;
    current->save_state(w);
    auto fresh = std::make_unique<m68000_device>();
    fresh->start();
    state_reader r(w.bytes.data(), w.bytes.size());
    bool ok = fresh->load_state(r);
    owned = std::move(fresh);
    attach(*owned);
    return ok;
}

bool m68000_test_machine::take_over(const m68000_test_machine& other) {
    mem = other.mem;
    mask = other.mask;
    state_writer w;
    other.current->save_state(w);
    state_reader r(w.bytes.data(), w.bytes.size());
    return current->load_state(r);
}

// The device keeps this machine's address, so the machine must not move while attached.
void m68000_test_machine::attach(m68000_device& d) {
    d.bus.read = read_cb;
    d.bus.write = write_cb;
    d.bus.user = reinterpret_cast<uint64_t>(this);
    d.irq_ack_hook = ack_cb;
    d.irq_ack_user = this;
    current = &d;
}

// Copies two words out of memory, so the code must be poked first. For 0x1000, pc becomes 0x1002
// and fetch_addr 0x1004; a zero resume_point means the state starts from its beginning.
void m68000_test_machine::enter_instruction(uint32_t addr) {
    m68000_device& d = *current;
    d.ird = word(addr);
    d.irc = d.ir = word(addr + 2);
    d.next_opcode = d.ird;
    d.pc = addr + 2;
    d.fetch_addr = addr + 4;
    d.load_constant_register();
    d.state_index = d.decoded_state(d.ird);
    d.resume_point = 0;
}

uint32_t m68000_test_machine::run(int32_t budget) {
    current->cycles_left = budget;
    current->run();
    return current->cycles_owed;
}

// The whole word is returned and logged whatever the mask. With bit 24 set, address bits 1-3 pick
// the level's entry in ack_word.
uint16_t m68000_test_machine::read_cb(uint64_t user, uint32_t address, uint16_t mask) {
    auto* m = reinterpret_cast<m68000_test_machine*>(user);
    uint16_t v;
    if (address & 0x1000000)
        v = m->ack_word[(address >> 1) & 7];
    else
        v = m->word(address);
    m->log.push_back({false, address, v, mask, m->current->bus_cycle_kind});
    m->check_cut();
    return v;
}

void m68000_test_machine::write_cb(uint64_t user, uint32_t address, uint16_t data, uint16_t mask) {
    auto* m = reinterpret_cast<m68000_test_machine*>(user);
    if (mask & 0xff00) m->mem[address & m->mask] = uint8_t(data >> 8);
    if (mask & 0x00ff) m->mem[(address + 1) & m->mask] = uint8_t(data);
    m->log.push_back({true, address, data, mask, m->current->bus_cycle_kind});
    // Output port: a long at 0xffff00 is printed once both of its words have arrived;
    // any write to 0xffff04 ends the run.
    if (address == 0xffff00 || address == 0xffff02) {
        // One bit per half, so the words may come in either order, and repeating one half prints
        // nothing.
        m->out_halves |= address == 0xffff00 ? 1u : 2u;
        if (m->out_halves == 3) {
            char b[32];
            std::snprintf(b, sizeof b, "out 0x%08X", m->lng(0xffff00));
            m->out_lines.push_back(b);
            m->out_halves = 0;
        }
    } else if (address == 0xffff04) {
        m->stopped = true;
        m->current->cycles_left = 0;
    }
    m->check_cut();
}

// The scheduler's cut: a timer fell due during this access, so the rest of the budget is
// taken away and the core stops after the access.
void m68000_test_machine::check_cut() {
    // The access is already in the log, so a setting of 0 matches at size 1; -1 turns the cut off.
    if (cut_after_access >= 0 && int(log.size()) == cut_after_access + 1) {
        taken_by_cut = current->cycles_left;
        current->cycles_left = 0;
    }
}

void m68000_test_machine::ack_cb(void* user, int line) {
    static_cast<m68000_test_machine*>(user)->acknowledged.push_back(line);
}
