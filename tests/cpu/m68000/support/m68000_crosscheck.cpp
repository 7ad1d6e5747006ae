/*
 * Runs one instruction on two cores from the same registers and memory and describes in text where
 * the results part. A check first undoes the memory changes of the one before, writes its input to
 * both memories, then runs the 68000 state by state and the 68EC020 through its own run loop. Both
 * results are brought to one register layout, and the bus logs tell which bytes need comparing.
 * The machines are shared by all checks, so each run must set every register and flag it depends
 * on, and each write must be recorded for the next restore.
 */
#include "m68000_crosscheck.h"

#include <algorithm>
#include <cstdio>

#include "m68000_test_machine.h"
#include "tests/cpu/m68ec020/support/trace_bus.h"

namespace {

// Both machines keep the 68EC020 test machine's layout: vector n (2-255) points at
// handler_base + 0x100 * n. Everything from address 0 to the end of the handlers is the
// baseline image; memory above it starts as zero.
constexpr uint32_t handler_base = ec020_machine::handler_base;
constexpr uint32_t handler_end = handler_base + 0x100 * 256;
// Words after the instruction, so that prefetch beyond its end reads known opcodes on both cores.
constexpr uint32_t trailing_nops = 8;

bool at_handler(uint32_t pc) { return pc >= handler_base + 0x100 * 2 && pc < handler_end; }

// Size of the frame the 68EC020 pushed, from its format word.
uint32_t ec020_frame_size(const trace_bus& bus, uint32_t sp) {
    // The format is the top four bits of the word at sp + 6, behind the stacked SR and PC, so sp
    // must be the frame's lowest address.
    switch (bus.peek16(sp + 6) >> 12) {
    case 0x0: case 0x1: return 8;
    case 0x2: return 12;
    case 0x9: return 20;
    case 0xa: return 32;
    case 0xb: return 92;
    default: return 8;
    }
}

// The two machines live for the whole test run (16 MiB each); between checks every byte
// that a check set or either core wrote goes back to the baseline.
struct cross_machines {
    m68000_test_machine m68;
    ec020_machine ec;
    std::vector<uint8_t> baseline;
    // Any address not listed here holds its baseline value in both memories. Duplicates do no
    // harm, as restoring a byte twice gives the same value.
    std::vector<uint32_t> dirty;

    cross_machines() {
        baseline.assign(ec.bus.ram.begin(), ec.bus.ram.begin() + handler_end);
        std::copy(baseline.begin(), baseline.end(), m68.mem.begin());
        ec.cpu.begin_reset();
        ec.cpu.reset_pending = 0;
    }

    void restore() {
        for (uint32_t a : dirty) {
            uint8_t v = a < baseline.size() ? baseline[a] : 0;
            m68.mem[a] = v;
            ec.bus.ram[a] = v;
        }
        dirty.clear();
    }

    // Writes both memories alike and records the address; a direct write to either would outlive
    // the check.
    void put(uint32_t a, uint8_t v) {
        a &= 0xffffff;
        m68.mem[a] = v;
        ec.bus.ram[a] = v;
        dirty.push_back(a);
    }
};

// Built on the first call and then reused, so checks must not run concurrently.
cross_machines& machines() {
    static cross_machines m;
    return m;
}

// A7 has no entry of its own: it is compared as USP and SSP, whichever of them is active.
struct run_state {
    uint32_t d[8], a[7], usp, ssp;
    uint16_t sr;    // S, mask and CCR
    uint32_t pc;    // the next instruction or the handler reached
};

// The 68000: the instruction's state, then any exception state it leaves for, until the
// decoded state of the next opcode is the one to run. A halt stays in its state, so the
// passes are bounded.
run_state run_68000(cross_machines& m, const cross_input& in, bool& address_error, bool& settled) {
    m68000_device& d = m.m68.dev();
    d.zero_registers();
    for (int i = 0; i < 8; ++i) d.regs[i] = in.d[i];
    for (int i = 0; i < 7; ++i) d.regs[8 + i] = in.a[i];
    d.regs[15] = in.usp;
    d.regs[16] = in.ssp;
    // Keeps T, S, the interrupt mask and the CCR. Bits 14 and 12, which only the 68EC020 uses (T0
    // and M), are dropped for both cores.
    d.sr = uint16_t(in.sr & 0xa71f);
    d.select_stack_pointer();
    d.refresh_pending_irq();
    m.m68.enter_instruction(cross_code_at);
    if (in.code[0] == 0x4e76) d.alu_flags = uint16_t(in.sr & 0x1f);
    // Emptied after the entry, so the log holds only accesses made by the passes below.
    m.m68.log.clear();

    address_error = false;
    settled = false;
    for (int pass = 0; pass < 8 && !settled; ++pass) {
        // Refilled on every pass, so that the budget does not cut a state short.
        d.cycles_left = 1 << 20;
        if (d.resume_point != 0) {
            call_resume(d);
        } else {
            // States below 6 keep the instr_pc and running_opcode of the instruction they were
            // entered from.
            if (d.state_index >= 6) {
                d.instr_pc = d.pc - 2;
                d.running_opcode = d.ird;
            }
            call_full(d);
        }
        // Noted after each pass, because a later pass moves on to the handler's state and the
        // index would no longer show it.
        if (d.state_index == 2 || d.state_index == 3) address_error = true;
        settled = d.resume_point == 0 && d.state_index == d.decoded_state(d.ird);
    }
    d.cycles_left = 0;

    run_state r{};
    for (int i = 0; i < 8; ++i) r.d[i] = d.regs[i];
    for (int i = 0; i < 7; ++i) r.a[i] = d.regs[8 + i];
    r.usp = d.regs[15];
    r.ssp = d.regs[16];
    r.sr = d.sr;
    r.pc = d.pc - 2;   // pc is two past the next opcode at an instruction boundary
    return r;
}

run_state run_ec020(cross_machines& m, const cross_input& in) {
    // The core is reused, so pending events, trace flags and control registers left by the last
    // check are cleared first.
    tessel_core& c = m.ec.cpu;
    m.ec.bus.attach(c);
    c.stopped = 0;
    c.address_error_pending = 0;
    c.run_mode = 0;
    c.tracing = 0;
    c.reset_pending = 0;
    c.t1_flag = c.t0_flag = 0;
    c.vbr = 0;
    c.cacr = 0;
    c.line_mask = 0;
    c.int_level = 0;
    c.nmi_pending = 0;
    for (int i = 0; i < 8; ++i) c.dar[i] = in.d[i];
    for (int i = 0; i < 7; ++i) c.dar[8 + i] = in.a[i];
    // The core starts in user mode with USP active and both stack pointers banked, so load_sr,
    // which comes last, can switch to the stack that the input's S selects.
    c.s_flag = 0;
    c.m_flag = 0;
    c.dar[15] = in.usp;
    c.sp_bank[0] = in.usp;
    c.sp_bank[4] = in.ssp;
    c.load_sr(in.sr & 0xa71f);
    c.pc = cross_code_at;
    c.prefetch_addr = 1;   // never a fetch address, so the first fetch reads memory
    m.ec.bus.log.clear();
    m.ec.bus.records.clear();
    // One cycle of budget ends the run after a single instruction, with any exception it raises.
    c.icount = 1;
    c.run();

    run_state r{};
    for (int i = 0; i < 8; ++i) r.d[i] = c.dar[i];
    for (int i = 0; i < 7; ++i) r.a[i] = c.dar[8 + i];
    // The active stack pointer is in dar[15] and the other in its bank, so S decides where each is
    // read.
    r.usp = c.s_flag ? c.sp_bank[0] : c.dar[15];
    r.ssp = c.s_flag ? c.dar[15] : c.sp_bank[tessel_core::stack_slot(4, c.m_flag)];
    r.sr = uint16_t(c.get_sr());
    r.pc = c.pc;
    return r;
}

void note(std::string& diff, const char* what, uint32_t a, uint32_t b, int digits = 8) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s%s: 68000 %0*X, 68EC020 %0*X", diff.empty() ? "" : "; ", what, digits, a,
                  digits, b);
    diff += buf;
}

}  // namespace

const char* cross_outcome_name(cross_outcome o) {
    switch (o) {
    case cross_outcome::same: return "same";
    case cross_outcome::differ: return "differ";
    default: return "address error";
    }
}

cross_result cross_check(const cross_input& in) {
    cross_machines& m = machines();
    m.restore();
    for (const auto& [a, v] : in.bytes) m.put(a, v);
    // Code and NOPs go in after the input's bytes and win where the two overlap.
    uint32_t at = cross_code_at;
    for (uint16_t w : in.code) {
        m.put(at, uint8_t(w >> 8));
        m.put(at + 1, uint8_t(w));
        at += 2;
    }
    for (uint32_t i = 0; i < trailing_nops; ++i, at += 2) {
        m.put(at, 0x4e);
        m.put(at + 1, 0x71);
    }

    bool address_error = false, settled = false;
    run_state a = run_68000(m, in, address_error, settled);
    run_state b = run_ec020(m, in);

    // Both memories were equal before the run, so only bytes that either core wrote can differ.
    std::vector<uint32_t> written;
    for (const bus_event& e : m.m68.log) {
        if (!e.write) continue;
        // The high lane is the byte at the event's address, the low lane the one after it.
        if (e.lane_mask & 0xff00) written.push_back(e.address & 0xffffff);
        if (e.lane_mask & 0x00ff) written.push_back((e.address + 1) & 0xffffff);
    }
    for (const bus_access& e : m.ec.bus.log) {
        if (e.kind != access_kind::write) continue;
        // Lane 0 is the top byte of the mask. A mask of 0x0000ffff gives the bytes at address + 2
        // and address + 3.
        for (uint32_t lane = 0; lane < 4; ++lane)
            if ((e.lane_mask >> (24 - 8 * lane)) & 0xff) written.push_back((e.address + lane) & 0xffffff);
    }
    // Recorded before the early return below, so that an address error's writes are undone as
    // well.
    m.dirty.insert(m.dirty.end(), written.begin(), written.end());

    cross_result res{cross_outcome::same, {}};
    if (address_error) {
        res.outcome = cross_outcome::address_error;
        return res;
    }
    std::string& diff = res.diff;
    if (!settled) diff = "the 68000 did not reach an instruction boundary";

    char name[16];
    for (int i = 0; i < 8; ++i)
        if (a.d[i] != b.d[i]) {
            std::snprintf(name, sizeof name, "D%d", i);
            note(diff, name, a.d[i], b.d[i]);
        }
    for (int i = 0; i < 7; ++i)
        if (a.a[i] != b.a[i]) {
            std::snprintf(name, sizeof name, "A%d", i);
            note(diff, name, a.a[i], b.a[i]);
        }
    if (a.usp != b.usp) note(diff, "USP", a.usp, b.usp);

    // An exception taken on both: the frames differ in size and are not compared, so the
    // supervisor stack is compared as it stood before the frame and the frame's bytes are
    // left out of the memory comparison.
    const bool frames = at_handler(a.pc) && at_handler(b.pc);
    // With SSP at 0x8000 before a trap, the 68000 ends at 0x7ffa and the 68EC020, with an 8-byte
    // frame, at 0x7ff8; adding the sizes brings both back to 0x8000. If only one core reached a
    // handler, nothing is added and the PC comparison reports it.
    const uint32_t frame_a = frames ? 6 : 0;
    const uint32_t frame_b = frames ? ec020_frame_size(m.ec.bus, b.ssp) : 0;
    if (a.ssp + frame_a != b.ssp + frame_b)
        note(diff, frames ? "SSP before the exception frame" : "SSP", a.ssp + frame_a, b.ssp + frame_b);

    // Undefined CCR bits cannot cause a difference, but the note prints all five.
    if ((a.sr ^ b.sr) & in.ccr_defined & 0x1f) note(diff, "CCR", a.sr & 0x1f, b.sr & 0x1f, 2);
    if ((a.sr ^ b.sr) & 0x2000) note(diff, "S", (a.sr >> 13) & 1, (b.sr >> 13) & 1, 1);
    if ((a.sr ^ b.sr) & 0x0700) note(diff, "interrupt mask", (a.sr >> 8) & 7, (b.sr >> 8) & 7, 1);
    if (a.pc != b.pc) note(diff, "PC", a.pc, b.pc);

    // An address written more than once, or by both cores, must be counted once.
    std::sort(written.begin(), written.end());
    written.erase(std::unique(written.begin(), written.end()), written.end());
    size_t differing = 0;
    for (uint32_t addr : written) {
        // A byte inside either core's frame is skipped for both.
        if (frames && ((addr >= a.ssp && addr < a.ssp + frame_a) || (addr >= b.ssp && addr < b.ssp + frame_b)))
            continue;
        if (m.m68.mem[addr] == m.ec.bus.ram[addr]) continue;
        // Only the first 16 bytes are named; the rest are counted.
        if (++differing <= 16) {
            std::snprintf(name, sizeof name, "byte %06X", addr);
            note(diff, name, m.m68.mem[addr], m.ec.bus.ram[addr], 2);
        }
    }
    if (differing > 16) diff += "; and " + std::to_string(differing - 16) + " more bytes";

    if (!diff.empty()) res.outcome = cross_outcome::differ;
    return res;
}

cross_input random_cross_input(std::mt19937& rng, std::vector<uint16_t> code) {
    cross_input in;
    in.code = std::move(code);
    auto data_address = [&] { return 0x10000 + (rng() % 0x8000) * 2; };
    for (auto& r : in.d) r = rng();
    for (auto& r : in.a) r = data_address();
    in.usp = data_address();
    in.ssp = data_address();
    in.sr = uint16_t(0x2700 | (rng() & 0x1f));
    in.bytes.reserve(0x10000);
    // One draw fills four bytes, highest first. The order of draws fixes the input a seed gives,
    // so adding or moving one changes every later value.
    for (uint32_t a = 0x10000; a < 0x20000; a += 4) {
        uint32_t v = rng();
        for (uint32_t k = 0; k < 4; ++k) in.bytes.emplace_back(a + k, uint8_t(v >> (24 - 8 * k)));
    }
    return in;
}

void push_random_ea_words(std::vector<uint16_t>& w, unsigned mode, unsigned reg, int size, std::mt19937& rng) {
    const uint32_t even = size == 1 ? 0xffffffff : 0xfffffffe;
    if (mode == 5) {
        w.push_back(uint16_t(rng() & even));
    } else if (mode == 6) {
        // Bits 10-8 stay clear because the 68EC020 reads a scale and the full format from them,
        // which the 68000 does not have.
        w.push_back(uint16_t((rng() & 0xf000) | (rng() & 0x800) | (rng() & 0xff & even)));
    } else if (mode == 7 && reg == 0) {
        // Below 0x8000, so sign extension of the short address leaves it unchanged.
        w.push_back(uint16_t((0x4000 + rng() % 0x4000) & even));
    } else if (mode == 7 && reg == 1) {
        uint32_t a = (0x10000 + rng() % 0x10000) & even;
        w.push_back(uint16_t(a >> 16));
        w.push_back(uint16_t(a));
    }
}

// Sums wrap at 32 bits and are widened unsigned, so no real address can equal -1.
int64_t cross_operand_address(const cross_input& in, int size) {
    const uint16_t op = in.code[0];
    const unsigned r = op & 7;
    // The input's a[] ends at A6, so register 7 has to come from ssp.
    auto areg = [&](unsigned n) { return n == 7 ? in.ssp : in.a[n]; };
    auto index = [&](uint16_t x) {
        unsigned n = x >> 12;
        uint32_t v = n < 8 ? in.d[n] : areg(n - 8);
        // Bit 11 selects the whole register; otherwise its low word is sign-extended, so 0x8000
        // becomes 0xffff8000.
        return (x & 0x800) ? v : uint32_t(int32_t(int16_t(v)));
    };
    auto d8 = [](uint16_t x) { return uint32_t(int32_t(int8_t(x & 0xff))); };
    auto d16 = [](uint16_t x) { return uint32_t(int32_t(int16_t(x))); };
    switch ((op >> 3) & 7) {
    case 2: case 3: return areg(r);
    // A byte predecrement on A7 moves by 2, which keeps the stack pointer even.
    case 4: return areg(r) - uint32_t(r == 7 && size == 1 ? 2 : size);
    case 5: return uint32_t(areg(r) + d16(in.code[1]));
    case 6: return uint32_t(areg(r) + d8(in.code[1]) + index(in.code[1]));
    case 7:
        switch (r) {
        case 0: return d16(in.code[1]);
        case 1: return uint32_t(in.code[1]) << 16 | in.code[2];
        // The base is the address of the extension word, not of the opcode: a displacement of 0x10
        // gives 0x2012.
        case 2: return uint32_t(cross_code_at + 2 + d16(in.code[1]));
        case 3: return uint32_t(cross_code_at + 2 + d8(in.code[1]) + index(in.code[1]));
        default: return -1;
        }
    default: return -1;
    }
}
