/*
 * Runs the 68000 core against a cycle budget and keeps what surrounds its generated handlers: the
 * shared decode table, the direct-page map, interrupt lines and saved state. The scheduler writes
 * cycles_left, then run pays off earlier debt and calls handlers by state_index until the budget
 * is spent, booking any overrun in cycles_owed. Line changes become a pending request word that
 * handlers latch into next_state, whose top byte acknowledge_irq later reads. Saving, loading and
 * zeroing share one field walk, so its order is the record format.
 */
#include "cpu/m68000/m68000_device.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace {

// Staging copy for load_state, so a rejected record leaves the device untouched. Padding makes it
// larger than the 196 packed bytes of saved_size, so it is copied field by field. A field added
// here must also go into the device, the walk below and saved_size, which sizes the commit buffer.
struct saved_fields {
    uint32_t regs[17];
    uint32_t instr_pc, pc, fetch_addr, addr_temp, bus_addr, imm_latch, vector_addr, sp_index;
    int32_t cycles_left;
    uint32_t reserved0, cycles_owed, aux_flag, movem_index;
    uint16_t alu_flags, sr, sr_latch, irc, data_out, data_in, ir, next_opcode, ird, const_reg, alu_result,
        operand_hi, operand, movem_mask, running_opcode, bus_cycle_kind, fault_kind;
    uint8_t bit_number;
    uint32_t asserted_lines, nmi_edge, irq_level, pending_irq_word;
    uint8_t line10_flag;
    uint8_t reserved1[8];
    uint16_t state_index, resume_point;
    uint32_t next_state, post_run_request;
    int32_t saved_cycles;
};

// Applies f(field) to every saved field in saved order; works for the device and the
// staging record alike.
template <typename T, typename F> void for_each_field(T& t, F&& f) {
    // Registers are visited one by one but reserved1 as a single block, so a cut-off record can
    // keep some registers while reserved1 is kept or zeroed whole.
    for (auto& r : t.regs) f(r);
    f(t.instr_pc); f(t.pc); f(t.fetch_addr); f(t.addr_temp); f(t.bus_addr); f(t.imm_latch);
    f(t.vector_addr); f(t.sp_index); f(t.cycles_left); f(t.reserved0); f(t.cycles_owed);
    f(t.aux_flag); f(t.movem_index); f(t.alu_flags); f(t.sr); f(t.sr_latch); f(t.irc);
    f(t.data_out); f(t.data_in); f(t.ir); f(t.next_opcode); f(t.ird); f(t.const_reg);
    f(t.alu_result); f(t.operand_hi); f(t.operand); f(t.movem_mask); f(t.running_opcode);
    f(t.bus_cycle_kind); f(t.fault_kind); f(t.bit_number); f(t.asserted_lines); f(t.nmi_edge);
    f(t.irq_level); f(t.pending_irq_word); f(t.line10_flag); f(t.reserved1); f(t.state_index);
    f(t.resume_point); f(t.next_state); f(t.post_run_request); f(t.saved_cycles);
}

// Accepts 0 or a level 1-7 in the top byte over state number 4, the form refresh_pending_irq
// builds: level 5 gives 0x05000004.
bool valid_request_word(uint32_t w) {
    return w == 0 || (w >= 0x01000004 && w <= 0x07000004 && (w & 0x00ffffff) == 4);
}

}  // namespace

m68000_device::m68000_device()
    : data_space{&bus, 0},
      program_space{&bus, 0},
      cpu_space{&bus, 1} {
    zero_registers();
}

void m68000_device::zero_registers() {
    for_each_field(*this, [](auto& f) { std::memset(&f, 0, sizeof f); });
}

void m68000_device::map_page(uint32_t page, const uint16_t* read, uint16_t* write) {
    if (page >= page_count) return;
    mapped_read[page] = read;
    mapped_write[page] = write;
    // Handlers read only the in-use tables, so these are rebuilt from the map after each change,
    // leaving the switch as it was.
    set_direct_pages(bool(direct_pages));
}

void m68000_device::unmap_pages() {
    std::fill(std::begin(mapped_read), std::end(mapped_read), nullptr);
    std::fill(std::begin(mapped_write), std::end(mapped_write), nullptr);
    set_direct_pages(bool(direct_pages));
}

void m68000_device::set_direct_pages(bool on) {
    direct_pages = on;
    for (uint32_t p = 0; p < page_count; ++p) {
        read_page[p] = on ? mapped_read[p] : nullptr;
        write_page[p] = on ? mapped_write[p] : nullptr;
    }
}

// Built once on first use and never resized, so the returned pointer stays valid for every device.
const uint32_t* m68000_device::opcode_entries() {
    static const std::vector<uint32_t> entries = [] {
        std::vector<uint32_t> t(65536, illegal_state);
        for (const decode_row* e = decode_list; e->mask != 0; ++e) {
            uint16_t free_bits = uint16_t(~e->mask);
            // Every subset of the free bits, counted upwards from all-zero.
            uint16_t sub = 0;
            // With free bits 101 the subsets run 000, 001, 100, 101, then wrap to 000 and stop. A
            // row with no free bits still gets its one pass.
            do {
                uint16_t v = uint16_t(e->pattern | sub);
                // The first matching row wins, so the order of decode_list is its priority.
                if (t[v] == illegal_state) t[v] = e->state;
                sub = uint16_t((sub - free_bits) & free_bits);
            } while (sub != 0);
        }
        // The constants go in last, because the test above compares whole entries with
        // illegal_state.
        for (uint32_t op = 0; op < 65536; ++op) t[op] |= uint32_t(constant_of(uint16_t(op))) << 16;
        return t;
    }();
    return entries.data();
}

void m68000_device::start() { zero_registers(); }

// Registers, sr, the budget and the interrupt lines keep their values; only execution restarts, at
// state 0.
void m68000_device::reset() {
    state_index = 0;
    resume_point = 0;
    cycles_owed = 0;
    post_run_request = 0;
    saved_cycles = 0;
    std::memset(reserved1, 0, sizeof reserved1);
    select_stack_pointer();
}

void m68000_device::run() {
    // A budget of 100 with 30 owed leaves 70 to run; 20 with 30 owed runs nothing and carries 10
    // on. The 64-bit difference cannot overflow.
    int64_t d = int64_t(cycles_left) - int64_t(cycles_owed);
    if (d > 0) {
        cycles_left = int32_t(d);
        cycles_owed = 0;
    } else {
        cycles_left = 0;
        cycles_owed = -d > int64_t(UINT32_MAX) ? UINT32_MAX : uint32_t(-d);
    }
    for (;;) {
        // A state interrupted at a bus access must be continued before any full handler runs, or
        // its earlier steps would be repeated.
        if (cycles_left > 0 && resume_point != 0) resume_handler_table[state_index](*this);
        // The states of instructions (6 and up) latch instr_pc and running_opcode themselves.
        while (cycles_left > 0) full_handler_table[state_index](*this);
        // An aborted access emptied the budget only to leave the loop above; the saved cycles are
        // put back and execution goes on.
        if (post_run_request == 0) break;
        finish_post_run();
    }
    if (cycles_left < 0) cycles_owed = uint32_t(-int64_t(cycles_left));
    cycles_left = 0;
}

void m68000_device::finish_post_run() {
    cycles_left = saved_cycles;
    saved_cycles = 0;
    if (post_run_request == 1) {
        state_index = 1;
        resume_point = 0;
        // The move to state 1 costs 10 cycles: 50 saved leaves 40.
        cycles_left -= 10;
    }
    post_run_request = 0;
}

// The reason must be nonzero, or run would stop without restoring the saved budget. Cycles charged
// after this call are lost when finish_post_run overwrites the counter.
void m68000_device::abort_access(uint32_t reason) {
    post_run_request = reason;
    saved_cycles = cycles_left;
    cycles_left = 0;
}

void m68000_device::set_line_state(int line, int state) {
    if (line == 10) {
        line = 7;
        line10_flag = 1;
    } else if (line == 7) {
        line10_flag = 0;
    } else if (line < 0 || line > 7) {
        return;
    }
    if (state == 1)
        asserted_lines |= 1u << line;
    else
        asserted_lines &= ~(1u << line);
    uint32_t level = 0;
    for (int n = 7; n >= 1; --n)
        if (asserted_lines & (1u << n)) {
            level = uint32_t(n);
            break;
        }
    // Level 7 counts only on arrival, so holding it sets no second edge. The edge bypasses the
    // mask in sr.
    if (level == 7 && irq_level != 7) nmi_edge = 1;
    irq_level = level;
    refresh_pending_irq();
}

// Must run while next_state still holds the latched request word.
void m68000_device::acknowledge_irq() {
    uint32_t level = next_state >> 24;
    if (irq_ack_hook) {
        if (line_mode) {
            irq_ack_hook(irq_ack_user, (level == 7 && line10_flag) ? 10 : int(level));
        } else {
            // Outside line mode the level's set bits are reported separately: level 5 calls the
            // hook with 0 and then 2.
            for (int b = 0; b < 3; ++b)
                if (level & (1u << b)) irq_ack_hook(irq_ack_user, b);
        }
    }
    if (level == 7) {
        nmi_edge = 0;
        refresh_pending_irq();
    }
}

void m68000_device::take_vector() {
    // Vectors are four-byte table entries: number 0x1c gives address 0x70.
    vector_addr = uint32_t(data_in & 0xff) * 4;
    // The request returns at the next refresh_pending_irq if the level still exceeds the mask.
    pending_irq_word = 0;
}

void m68000_device::save_state(state_writer& w) const {
    for_each_field(*this, [&](const auto& f) { w.write(&f, sizeof f); });
}

bool m68000_device::load_state(state_reader& r, char* msg, size_t msg_size) {
    saved_fields s;
    // The fields that fit whole are read; from the first that does not, every field is 0
    // (a later, smaller field must not pick up the bytes of a cut-off one).
    bool short_record = false;
    for_each_field(s, [&](auto& f) {
        size_t before = r.position;
        if (!short_record) r.read(&f, sizeof f);
        // An unmoved position means that the field did not fit.
        if (short_record || r.position == before) {
            short_record = true;
            r.failed = true;
            std::memset(&f, 0, sizeof f);
        }
    });

    const char* bad = nullptr;
    // This test comes first because state_index then indexes resume_point_masks; likewise the
    // limit of 24 keeps the shift in range.
    if (s.state_index >= state_count)
        bad = "68000 state: execution state out of range";
    else if (s.resume_point > 24 ||
             ((s.resume_point & 1) && !(resume_point_masks[s.state_index] & (1u << s.resume_point))))
        bad = "68000 state: resume point out of range";
    else if (s.movem_index > 16)
        bad = "68000 state: MOVEM register index out of range";
    else if (!(s.next_state == 5 || valid_request_word(s.next_state)))
        bad = "68000 state: next state out of range";
    else if (!valid_request_word(s.pending_irq_word))
        bad = "68000 state: interrupt request out of range";
    else if (s.sp_index != 15 && s.sp_index != 16 && s.sp_index != 0)  // 0: started, never reset
        bad = "68000 state: stack pointer index out of range";
    else if (s.irq_level > 7 || s.line10_flag > 1 || s.nmi_edge > 1)
        bad = "68000 state: interrupt fields out of range";
    else if (s.post_run_request > 1 || s.saved_cycles < -(1 << 24))
        bad = "68000 state: aborted-access fields out of range";
    if (bad) {
        if (msg && msg_size) std::snprintf(msg, msg_size, "%s", bad);
        r.failed = true;
        return false;
    }
    // Commit: the staging record's bytes, field by field, into the device.
    uint8_t buf[saved_size];
    size_t at = 0;
    for_each_field(s, [&](const auto& f) { std::memcpy(buf + at, &f, sizeof f); at += sizeof f; });
    at = 0;
    for_each_field(*this, [&](auto& f) { std::memcpy(&f, buf + at, sizeof f); at += sizeof f; });
    // The stack pointer index is derived again from sr, replacing the loaded one, including the 0
    // of a device never reset.
    select_stack_pointer();
    if (short_record && msg && msg_size) std::snprintf(msg, msg_size, "68000 state: record too short");
    return !short_record;
}
