// The 68EC020's input lines and interrupts, and every exception it takes: the entries the
// handlers call (illegal instruction, line A and F, privilege, traps, format error), trace,
// address and bus errors, and the frames they stack.
#include "cpu/m68ec020/tessel_core.h"

#include <array>
#include <cstring>
#include <initializer_list>

// By vector: 4 unless listed.
static constexpr std::array<uint8_t, 256> make_exception_cycles() {
    std::array<uint8_t, 256> t{};
    for (auto& v : t) v = 4;
    t[2] = 50;   // bus error
    t[3] = 50;   // address error
    t[4] = 20;   // illegal instruction
    t[5] = 38;   // zero divide
    t[6] = 40;   // CHK, CHK2
    t[7] = 20;   // TRAPV, TRAPcc
    t[8] = 34;   // privilege violation
    t[9] = 25;   // trace
    t[10] = 20;  // line A
    t[11] = 20;  // line F
    t[15] = 30;  // uninitialised interrupt
    for (int v = 24; v < 32; ++v) t[v] = 30;  // spurious interrupt and autovectors
    for (int v = 32; v < 48; ++v) t[v] = 20;  // TRAP #n
    return t;
}
const std::array<uint8_t, 256> tessel_core::exception_cycle_table = make_exception_cycles();

void tessel_core::set_line_state(int line, int state) {
    if (line == 16) {
        if (state == 1) raise_bus_error();
        return;
    }
    if (line < 0 || (line > 7 && line != 10)) return;
    if (state == 1)
        line_mask |= 1u << line;
    else
        line_mask &= ~(1u << line);
    const uint32_t old_level = int_level;
    int_level = 0;
    for (uint32_t l = 7; l >= 1; --l) {
        if (line_mask & (1u << l)) {
            int_level = l << 8;
            break;
        }
    }
    if (old_level != 0x700 && int_level == 0x700) nmi_pending = 1;
}

void tessel_core::check_interrupts() {
    if (nmi_pending) {
        nmi_pending = 0;
        take_interrupt(7);
    } else if (int_level > int_mask) {
        take_interrupt(int_level >> 8);
    }
}

void tessel_core::begin_exception() {
    t1_flag = t0_flag = 0;
    tracing = 0;
    select_stack(4, m_flag);
}

uint32_t tessel_core::read_vector(uint32_t vector) {
    set_access(1, 0);
    access_fc = 5;
    return read32(vbr + 4 * vector);
}

void tessel_core::take_interrupt(uint32_t level) {
    stopped &= ~1u;
    if (stopped) return;
    ++side_effects;  // the acknowledge and vector hooks
    if (irq_acknowledged) irq_acknowledged(static_cast<int>(level));
    const uint32_t vector = int_ack_default(level);
    const uint32_t sr = get_sr();
    begin_exception();
    int_mask = level << 8;
    uint32_t new_pc = read_vector(vector);
    if (new_pc == 0) new_pc = read_vector(15);
    push_frame0(pc, sr, vector);
    if (m_flag) {
        select_stack(4, 0);
        push_frame1(pc, sr | 0x2000, vector);
    }
    pc = new_pc;
    icount -= exception_cycles[vector];
}

void tessel_core::push_frame0(uint32_t pc_value, uint32_t sr, uint32_t vector) {
    push16(vector * 4);
    push32(pc_value);
    push16(sr);
}

void tessel_core::push_frame1(uint32_t pc_value, uint32_t sr, uint32_t vector) {
    push16(0x1000 | vector * 4);
    push32(pc_value);
    push16(sr);
}

void tessel_core::push_frame2(uint32_t sr, uint32_t vector) {
    push32(instr_pc);
    push16(0x2000 | vector * 4);
    push32(pc);
    push16(sr);
}

namespace {

// A fault frame's pushes: the sizes of the words and longs it is written as, from its lowest
// address up (SR, PC, the format word, 0, the special status word, 0, 0, the fault address,
// then format A's 12 bytes or format B's 72, all zero), and how many writes they make by the
// lane of the frame's first byte: a word at lane 3 and a long off a long boundary make two.
struct frame_layout {
    uint8_t count;
    uint8_t pieces[44];
    uint8_t total;
    uint8_t writes[4];
};

constexpr frame_layout make_layout(std::initializer_list<uint8_t> tail) {
    frame_layout f{};
    for (uint8_t p : {2, 4, 2, 2, 2, 2, 2, 4}) f.pieces[f.count++] = p;
    for (uint8_t p : tail) f.pieces[f.count++] = p;
    for (uint32_t lane = 0; lane < 4; ++lane) {
        uint32_t a = lane, n = 0;
        for (uint32_t i = 0; i < f.count; a += f.pieces[i], ++i)
            n += 1 + (f.pieces[i] == 2 ? (a & 3) == 3 : (a & 3) != 0);
        f.writes[lane] = static_cast<uint8_t>(n);
    }
    for (uint32_t i = 0; i < f.count; ++i) f.total = static_cast<uint8_t>(f.total + f.pieces[i]);
    return f;
}

constexpr frame_layout frame_a = make_layout({2, 2, 4, 2, 2});
constexpr frame_layout frame_b = make_layout({2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,
                                              2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2});
static_assert(frame_a.total == 32 && frame_b.total == 92);
constexpr uint32_t largest_frame = 92;

void put_be(uint8_t* at, uint32_t value, uint32_t size) {
    for (uint32_t i = 0; i < size; ++i) at[i] = static_cast<uint8_t>(value >> (8 * (size - 1 - i)));
}

uint32_t get_be(const uint8_t* at, uint32_t size) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < size; ++i) v = v << 8 | at[i];
    return v;
}

}  // namespace

// The frame is pushed highest address first, as push16 and push32 would. One that lies whole
// on one direct write page goes there at once: nothing can see the pushes one by one, and they
// leave the same bytes, stack pointer, access record and count of writes.
void tessel_core::push_fault_frame(uint32_t format, uint32_t sr, uint32_t vector, uint32_t pc_value,
                                   uint32_t fault) {
    const frame_layout& f = format == 0xa ? frame_a : frame_b;
    const uint32_t low = dar[15] - f.total;
    const uint32_t first = low & 0xffffff, last = (low + f.total - 1) & 0xffffff;
    const uint32_t lane = first & 3;
    // The frame at its lane within its first long, and the rest of those longs zero.
    uint8_t bytes[largest_frame + 8] = {};
    uint8_t* frame = bytes + lane;
    put_be(frame + 0, sr, 2);
    put_be(frame + 2, pc_value, 4);
    put_be(frame + 6, format << 12 | vector * 4, 2);
    put_be(frame + 10, 0x0100 | fault_size << 4 | fault_rw << 6 | fault_fc, 2);  // special status word
    put_be(frame + 16, fault, 4);
    uint32_t* page = write_page[first >> page_bits];
    if (!page || first > last || (first >> page_bits) != (last >> page_bits)) {
        for (uint32_t i = f.count, offset = f.total; i-- > 0;) {
            offset -= f.pieces[i];
            const uint32_t value = get_be(frame + offset, f.pieces[i]);
            if (f.pieces[i] == 2)
                push16(value);
            else
                push32(value);
        }
        return;
    }
    side_effects += f.writes[lane];
    const uint32_t longs = (lane + f.total + 3) / 4;
    uint32_t* at = page + ((first & page_offset_mask) >> 2);
    for (uint32_t k = 0; k < longs; ++k) {
        uint32_t mask = 0xffffffffu;
        if (k == 0) mask >>= 8 * lane;
        const uint32_t end = lane + f.total - 4 * k;   // bytes of the frame up to this long's end
        if (end < 4) mask &= ~(0xffffffffu >> (8 * end));
        uint32_t value;
        std::memcpy(&value, bytes + 4 * k, 4);
        if constexpr (std::endian::native == std::endian::little) value = __builtin_bswap32(value);
        at[k] = (at[k] & ~mask) | (value & mask);
    }
    dar[15] = low;
    set_access(0, 2);   // the last push is SR's word
}

// Exceptions that take the place of the instruction: its base cycles are given back so that
// it costs exactly the exception's cycles.
void tessel_core::raise_in_place(uint32_t vector, uint32_t frame_pc) {
    const uint32_t sr = get_sr();
    begin_exception();
    const uint32_t new_pc = read_vector(vector);
    push_frame0(frame_pc, sr, vector);
    pc = new_pc;
    icount += static_cast<int32_t>(opcode_cycles[ir & 0xffff]) - exception_cycles[vector];
}

void tessel_core::raise_trap_vector(uint32_t vector) {
    const uint32_t sr = get_sr();
    begin_exception();
    const uint32_t new_pc = read_vector(vector);
    push_frame0(pc, sr, vector);
    pc = new_pc;
    icount -= exception_cycles[vector & 0xff];
}

void tessel_core::raise_trap_with_address(uint32_t vector) {
    const uint32_t sr = get_sr();
    begin_exception();
    const uint32_t new_pc = read_vector(vector);
    push_frame2(sr, vector);
    pc = new_pc;
    icount -= exception_cycles[vector & 0xff];
}

void tessel_core::raise_trace() {
    const uint32_t sr = get_sr();
    begin_exception();
    const uint32_t new_pc = read_vector(9);
    push_frame2(sr, 9);
    pc = new_pc;
    stopped &= ~1u;
    icount -= exception_cycles[9];
}

void tessel_core::raise_address_error() {
    const uint32_t sr = get_sr();
    begin_exception();
    if (run_mode == 1) {
        set_access(1, 1);
        read8(0xffff01);
        stopped = 2;
        return;
    }
    push_fault(sr, 3);
    // The abandoned fetch gives back the base cycles of the last opcode in ir. An opcode of
    // 50 or more base cycles would make the pass free, and an odd vector 3 would then loop
    // without end, so every pass costs at least one cycle.
    int32_t cost = static_cast<int32_t>(exception_cycles[3]) - opcode_cycles[ir & 0xffff];
    if (cost < 1) cost = 1;
    icount -= cost;
}

void tessel_core::raise_bus_error() {
    fault_fc = access_fc;
    fault_rw = access_rw;
    fault_size = access_size;
    if (run_mode == 1) {
        stopped = 2;
        return;
    }
    const uint32_t sr = get_sr();
    begin_exception();
    push_fault(sr, 2);
}

// Format A only when the fault address is the instruction's own (so both name one address).
void tessel_core::push_fault(uint32_t sr, uint32_t vector) {
    run_mode = 1;
    const uint32_t new_pc = read_vector(vector);  // as everywhere, the vector before the frame
    if (fault_address == instr_pc)
        push_frame_a(sr, vector, instr_pc, fault_address);
    else
        push_frame_b(sr, vector, instr_pc, fault_address);
    pc = new_pc;
    run_mode = 2;
}

// What an opcode fetch at an odd pc does, without the throw: the fetch's record, then the
// exception that run's catch would take. The loops clear run_mode before each instruction, so
// this is never a double fault and never halts the core; the loop goes on as after the catch.
void tessel_core::opcode_address_error() {
    note_fetch(2);
    note_odd_fetch();
    raise_address_error();
}
