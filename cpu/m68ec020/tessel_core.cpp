#include "cpu/m68ec020/tessel_core.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <iterator>

#include "base/state_io.h"

#define CHECK_OFFSET(member, offset) static_assert(offsetof(tessel_core, member) == (offset))
CHECK_OFFSET(block_lookup, 0);
CHECK_OFFSET(instruction_count, 8);
CHECK_OFFSET(bus_read, 16);
CHECK_OFFSET(bus_write, 24);
CHECK_OFFSET(bus_program_read, 32);
CHECK_OFFSET(int_ack_vector, 40);
CHECK_OFFSET(irq_acknowledged, 48);
CHECK_OFFSET(reset_line, 56);
CHECK_OFFSET(irq_line_mixer, 64);
CHECK_OFFSET(has_fpu, 66);
CHECK_OFFSET(cpu_type, 68);
CHECK_OFFSET(dar, 72);
CHECK_OFFSET(instr_pc, 136);
CHECK_OFFSET(pc, 140);
CHECK_OFFSET(sp_bank, 144);
CHECK_OFFSET(vbr, 172);
CHECK_OFFSET(sfc, 176);
CHECK_OFFSET(dfc, 180);
CHECK_OFFSET(cacr, 184);
CHECK_OFFSET(caar, 188);
CHECK_OFFSET(ir, 192);
CHECK_OFFSET(t1_flag, 208);
CHECK_OFFSET(t0_flag, 212);
CHECK_OFFSET(s_flag, 216);
CHECK_OFFSET(m_flag, 220);
CHECK_OFFSET(x_flag, 224);
CHECK_OFFSET(n_flag, 228);
CHECK_OFFSET(not_z_flag, 232);
CHECK_OFFSET(v_flag, 236);
CHECK_OFFSET(c_flag, 240);
CHECK_OFFSET(int_mask, 244);
CHECK_OFFSET(int_level, 248);
CHECK_OFFSET(stopped, 252);
CHECK_OFFSET(prefetch_addr, 256);
CHECK_OFFSET(prefetch_data, 260);
CHECK_OFFSET(sr_mask, 264);
CHECK_OFFSET(run_mode, 272);
CHECK_OFFSET(has_pmmu, 276);
CHECK_OFFSET(cycle_constants, 288);
CHECK_OFFSET(reset_cycles, 320);
CHECK_OFFSET(initial_cycles, 324);
CHECK_OFFSET(icount, 328);
CHECK_OFFSET(reset_pending, 332);
CHECK_OFFSET(tracing, 336);
CHECK_OFFSET(address_error_pending, 340);
CHECK_OFFSET(aerr_address, 344);
CHECK_OFFSET(aerr_mode, 348);
CHECK_OFFSET(aerr_fc, 352);
CHECK_OFFSET(line_mask, 356);
CHECK_OFFSET(nmi_pending, 360);
CHECK_OFFSET(opcode_states, 368);
CHECK_OFFSET(opcode_cycles, 376);
CHECK_OFFSET(exception_cycles, 384);
CHECK_OFFSET(access_fc, 662);
CHECK_OFFSET(access_rw, 664);
CHECK_OFFSET(access_size, 666);
CHECK_OFFSET(fault_address, 668);
CHECK_OFFSET(fault_fc, 674);
CHECK_OFFSET(fault_rw, 676);
CHECK_OFFSET(fault_size, 678);
CHECK_OFFSET(icache_tag, 688);
CHECK_OFFSET(icache_data, 1200);
CHECK_OFFSET(icache_valid, 1712);
#undef CHECK_OFFSET
static_assert(offsetof(tessel_core, read_page) == tessel_core::image_size);

uint16_t tessel_core::opcode_state_table[65536];
tessel_core::handler_call tessel_core::opcode_dispatch_table[65536];
uint8_t tessel_core::opcode_cycle_table[65536];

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

// Rows: base displacement size (bits 5-4); columns: bits 3-0 (memory indirection in 2-0).
const uint8_t tessel_core::indexed_ea_cycle_table[64] = {
    0, 0,  0,  0,  0, 0,  0,  0,  0, 0,  0,  0,  0, 0,  0,  0,
    0, 5,  7,  7,  0, 5,  7,  7,  0, 5,  7,  7,  0, 5,  7,  7,
    2, 7,  9,  9,  0, 7,  9,  9,  0, 7,  9,  9,  0, 7,  9,  9,
    6, 11, 13, 13, 0, 11, 13, 13, 0, 11, 13, 13, 0, 11, 13, 13,
};

tessel_core::tessel_core() {
    std::memset(static_cast<void*>(this), 0, sizeof *this);
    irq_line_mixer = 1;
    direct_pages = true;
    idle_loops = true;
}

void tessel_core::start() { init_68ec020(); }

void tessel_core::init_68ec020() {
    build_tables_once();
    cpu_type = 8;
    model_hook();
    sr_mask = 0xf71f;
    opcode_states = opcode_state_table;
    opcode_cycles = opcode_cycle_table;
    exception_cycles = exception_cycle_table.data();
    std::memcpy(cycle_constants, model_cycle_constants, sizeof cycle_constants);
    reset_cycles = model_reset_cycles;
    has_pmmu = 0;
    has_fpu = 0;
}

void tessel_core::build_tables_once() {
    std::memset(&has_pmmu, 0, 10);  // bytes 276-285: memory-management state of other models
    static bool built = false;
    if (!built) {
        build_tables();
        built = true;
    }
}

void tessel_core::build_tables() {
    for (auto& s : opcode_state_table) s = illegal_entry;
    std::memset(opcode_cycle_table, 0, sizeof opcode_cycle_table);
    for (uint32_t i = 0; opcode_pattern_table[i].mask != 0; ++i) {
        const tessel_pattern& p = opcode_pattern_table[i];
        const uint32_t free_bits = ~p.mask & 0xffff;
        uint32_t sub = 0;
        do {  // every combination of the bits outside the mask
            const uint32_t o = p.match | sub;
            opcode_state_table[o] = static_cast<uint16_t>(i);
            opcode_cycle_table[o] = static_cast<uint8_t>(p.cycles);
            sub = (sub - free_bits) & free_bits;
        } while (sub != 0);
    }
    for (uint32_t o = 0; o < 65536; ++o) opcode_dispatch_table[o] = opcode_call_table[opcode_state_table[o]];
}

void tessel_core::begin_reset() {
    std::memset(&has_pmmu, 0, 12);
    std::memset(reserved_392, 0, sizeof reserved_392);
    stopped = 0;
    if (icount > 0) icount = 0;
    t1_flag = t0_flag = 0;
    tracing = 0;
    int_mask = 0x700;
    vbr = 0;
    select_stack(4, 0);
    prefetch_addr = 0x1000;
    pc = 0;
    run_mode = 0;
    reset_pending = exception_cycle_table[0];
    invalidate_icache();
}

void tessel_core::invalidate_icache() {
    ++side_effects;  // the cache arrays stay out of the idle probe's image
    std::memset(icache_tag, 0xff, sizeof icache_tag);
}

// ---------------------------------------------------------------- bus

uint32_t tessel_core::read16_split(uint32_t address) {
    const uint32_t a = address & 0xfffffc;
    const uint32_t hi = data_long(a, 0x000000ff) & 0xff;
    const uint32_t lo = data_long((a + 4) & 0xffffff, 0xff000000) >> 24;
    return hi << 8 | lo;
}

void tessel_core::write16_split(uint32_t address, uint32_t value) {
    const uint32_t a = address & 0xfffffc;
    const uint32_t h = (value >> 8) & 0xff, l = value & 0xff;
    store_long(a, h << 24 | h << 16 | l << 8 | h, 0x000000ff);
    store_long((a + 4) & 0xffffff, l * 0x01010101u, 0xff000000);
}

uint32_t tessel_core::read32_split(uint32_t address) {
    const uint32_t off = address & 3;
    const uint32_t a = address & 0xfffffc;
    const uint32_t first_bits = 32 - 8 * off;  // bytes taken from the first long word
    const uint32_t first_mask = 0xffffffffu >> (8 * off);
    const uint32_t hi = data_long(a, first_mask) & first_mask;
    const uint32_t lo = data_long((a + 4) & 0xffffff, ~first_mask) >> first_bits;
    return hi << (8 * off) | lo;
}

void tessel_core::write32_split(uint32_t address, uint32_t value) {
    const uint32_t a = address & 0xfffffc;
    const uint32_t A = value >> 24, B = (value >> 16) & 0xff, C = (value >> 8) & 0xff, D = value & 0xff;
    switch (address & 3) {
    case 1:
        store_long(a, A << 24 | A << 16 | B << 8 | C, 0x00ffffff);
        store_long((a + 4) & 0xffffff, D * 0x01010101u, 0xff000000);
        break;
    case 2:
        store_long(a, (A << 8 | B) * 0x00010001u, 0x0000ffff);
        store_long((a + 4) & 0xffffff, (C << 8 | D) * 0x00010001u, 0xffff0000);
        break;
    default:
        store_long(a, A << 24 | A << 16 | B << 8 | A, 0x000000ff);
        store_long((a + 4) & 0xffffff, B << 24 | C << 16 | D << 8 | A, 0xffffff00);
        break;
    }
}

// ---------------------------------------------------------------- direct pages

bool tessel_core::map_pages(uint32_t first, uint32_t count, const uint32_t* read, uint32_t* write,
                            uint32_t read_step, uint32_t write_step) {
    if (first >= page_count || count > page_count - first || page_map_count >= max_page_maps) return false;
    if ((read_step != 0 && read_step != page_longs) || (write_step != 0 && write_step != page_longs)) return false;
    page_maps[page_map_count++] = {first, count, read, write, read_step, write_step};
    apply_page_maps();
    return true;
}

void tessel_core::unmap_pages() {
    page_map_count = 0;
    apply_page_maps();
}

void tessel_core::set_direct_pages(bool on) {
    direct_pages = on;
    apply_page_maps();
}

// Later maps win over earlier ones on the pages they share.
void tessel_core::apply_page_maps() {
    fetch_words = 0;
    std::fill(std::begin(read_page), std::end(read_page), nullptr);
    std::fill(std::begin(write_page), std::end(write_page), nullptr);
    if (!direct_pages) return;
    for (uint32_t m = 0; m < page_map_count; ++m) {
        const page_map& map = page_maps[m];
        for (uint32_t i = 0; i < map.count; ++i) {
            read_page[map.first + i] = map.read ? map.read + i * map.read_step : nullptr;
            write_page[map.first + i] = map.write ? map.write + i * map.write_step : nullptr;
        }
    }
}

// ---------------------------------------------------------------- instruction stream

uint32_t tessel_core::cache_miss(uint32_t a) {
    if (cacr & 2) return read_program16(a);
    const uint32_t i = (a >> 2) & 63;
    const uint32_t l = data_long(a & 0xfffffc, 0xffffffff);  // a cache fill is a data read32
    ++side_effects;
    icache_tag[i] = s_flag << 22 | a >> 8;
    icache_data[i] = l;
    icache_valid[i] = 1;
    return (a & 2) ? (l & 0xffff) : (l >> 16);
}

// Every fetch records a program read of its size; an odd PC raises the address error.
void tessel_core::begin_fetch(uint32_t size) {
    note_fetch(size);
    if (pc & 1) {
        aerr_address = pc;
        aerr_mode = 0x10;
        aerr_fc = s_flag | 2;
        throw address_error_code;
    }
}

uint32_t tessel_core::fetch16_new_page() {
    const uint32_t a = pc;
    const uint32_t* page = read_page[(a >> page_bits) & (page_count - 1)];
    if (page && !(cacr & 1)) {
        fetch_base = a & ~page_offset_mask;
        fetch_words = page_offset_mask / 2;
        fetch_page = page;
        ++fetch_pages_taken;
        if ((a & page_offset_mask) != page_offset_mask - 1) return fetch16_on_page(a);
    }
    return fetch16_any();
}

uint32_t tessel_core::fetch16_off_page() {
    if ((pc | cacr) & 1) return fetch16_any();
    return fetch16_new_page();
}

uint32_t tessel_core::fetch16_any() {
    begin_fetch(2);
    return next_stream_word();
}

uint32_t tessel_core::fetch32_any() {
    begin_fetch(0);
    const uint32_t high = next_stream_word();
    return high << 16 | next_stream_word();
}

// ---------------------------------------------------------------- indexed addressing

uint32_t tessel_core::indexed_full(uint32_t base, uint32_t ext) {
    icount -= indexed_ea_cycle_table[ext & 0x3f];
    if (ext & 0x80) base = 0;
    uint32_t x = 0;
    if (!(ext & 0x40)) {
        x = dar[ext >> 12];
        if (!(ext & 0x800)) x = static_cast<uint32_t>(static_cast<int16_t>(x));
        x <<= (ext >> 9) & 3;
    }
    uint32_t bd = 0;
    if (ext & 0x20)
        bd = (ext & 0x10) ? fetch32() : static_cast<uint32_t>(static_cast<int16_t>(fetch16()));
    if ((ext & 7) == 0) return base + bd + x;
    uint32_t od = 0;
    if (ext & 2) od = (ext & 1) ? fetch32() : static_cast<uint32_t>(static_cast<int16_t>(fetch16()));
    set_access(1, 0);
    if (ext & 4) return read32(base + bd) + x + od;
    return read32(base + bd + x) + od;
}

// ---------------------------------------------------------------- interrupts and exceptions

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

// ---------------------------------------------------------------- run loop

// What an opcode fetch at an odd pc does, without the throw: the fetch's record, then the
// exception that run's catch would take. The loops clear run_mode before each instruction, so
// this is never a double fault and never halts the core; the loop goes on as after the catch.
void tessel_core::opcode_address_error() {
    note_fetch(2);
    aerr_address = pc;
    aerr_mode = 0x10;
    aerr_fc = s_flag | 2;
    raise_address_error();
}

void tessel_core::run() {
    initial_cycles = icount;
    if (cacr & 1) fetch_words = 0;
    if (reset_pending) {
        try {
            dar[15] = fetch32();
            pc = fetch32();
        } catch (int) {
            address_error_pending = 1;  // cannot happen: PC is 0 here
        }
        icount -= static_cast<int32_t>(reset_pending);
        reset_pending = 0;
        if (icount <= 0) return;
    }
    check_interrupts();
    if (stopped) {
        if (icount > 0) icount = 0;
        return;
    }
    idle.stage = 0;
    if (pc == idle.last_head && address_error_pending != 1) resume_idle_loop();
    for (;;) {
        try {
            // Only the catch below sets address_error_pending while instructions run, so the
            // instruction loops need not look at it.
            if (address_error_pending == 1) {
                address_error_pending = 0;
                raise_address_error();
                if (stopped & 2) {
                    if (icount > 0) icount = 0;
                    return;
                }
            }
            if (block_lookup)
                run_with_blocks();
            else
                run_instructions();
            break;
        } catch (int code) {
            if (code != address_error_code) throw;
            address_error_pending = 1;
        }
    }
    instr_pc = pc;
}

namespace {

// One instruction at pc: its handler, its base cycles and the trace it may end with. An odd pc
// takes the address error here, as the fetch would by throwing to run's catch.
// The loops run with the known fetch page forgotten whenever the cache is on (see run), so an
// opcode on that page is fetched with pc even and the cache off.
[[gnu::always_inline]] inline void execute_one(tessel_core& c, const uint8_t* cycles) {
    ++c.instruction_count;
    c.tracing = c.t1_flag;
    const uint32_t a = c.pc;
    c.instr_pc = a;
    uint32_t opcode;
    if (c.on_fetch_page(a)) [[likely]] {
        opcode = c.fetch16_on_page(a);
    } else if ((a | c.cacr) & 1) {
        if (a & 1) {
            c.opcode_address_error();
            return;
        }
        opcode = c.fetch16_cached();
    } else {
        opcode = c.fetch16_new_page();
    }
    c.ir = opcode;
    tessel_core::opcode_dispatch_table[opcode](c);
    c.icount -= cycles[opcode];
    if (c.tracing) [[unlikely]] c.raise_trace();
}

}  // namespace

// No handler changes ir or the table pointers; the record's opcode_states is always
// opcode_state_table, whose entries opcode_dispatch_table holds already looked up. run_mode is
// cleared before every instruction, so a bus error a hook raises in the middle of one leaves it
// set only until the next.
void tessel_core::run_instructions() {
    const uint8_t* const cycles = opcode_cycles;
    while (icount > 0) {
        run_mode = 0;
        execute_one(*this, cycles);
    }
}

void tessel_core::run_with_blocks() {
    while (icount > 0) {
        if (tessel_block_routine routine = block_lookup(pc)) {
            ++side_effects;  // a routine may do anything a hook may
            routine(*this);
            continue;
        }
        run_mode = 0;
        execute_one(*this, opcode_cycles);
    }
}

namespace {

// The idle probe's image: the record up to the reserved bytes of other models, less its first
// 64 bytes (the hooks and the instruction counter) and the cycle counter, and the access and
// fault records after those reserved bytes.
constexpr size_t part_a = 64, part_a_size = offsetof(tessel_core, icount) - part_a;
constexpr size_t part_b = offsetof(tessel_core, icount) + sizeof(int32_t),
                 part_b_size = offsetof(tessel_core, reserved_392) - part_b;
constexpr size_t part_c = offsetof(tessel_core, reserved_660),
                 part_c_size = offsetof(tessel_core, icache_tag) - part_c;
static_assert(part_a_size + part_b_size + part_c_size == tessel_core::idle_image_size);
static_assert(offsetof(tessel_core, instr_pc) >= part_a && offsetof(tessel_core, instr_pc) + 4 <= part_a + part_a_size);

// The differing bits of n bytes (a multiple of 4), folded together: a fixed number of loads
// with no branch, which the compiler lays out in vector registers.
template <size_t n> uint64_t difference(const uint8_t* a, const uint8_t* b) {
    static_assert(n % 4 == 0);
    uint64_t bits = 0;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        bits |= x ^ y;
    }
    if constexpr (n % 8 != 0) {
        uint32_t x, y;
        std::memcpy(&x, a + i, 4);
        std::memcpy(&y, b + i, 4);
        bits |= x ^ y;
    }
    return bits;
}

bool same_image(const uint8_t* self, const uint8_t* image) {
    return (difference<part_a_size>(self + part_a, image) |
            difference<part_b_size>(self + part_b, image + part_a_size) |
            difference<part_c_size>(self + part_c, image + part_a_size + part_b_size)) == 0;
}

void take_image(const uint8_t* self, uint8_t* image) {
    std::memcpy(image, self + part_a, part_a_size);
    std::memcpy(image + part_a_size, self + part_b, part_b_size);
    std::memcpy(image + part_a_size + part_b_size, self + part_c, part_c_size);
}

}  // namespace

// A run that starts at the head of the loop whose passes were last counted takes its image
// there at once, as if its branch had just probed: that branch is always the last instruction
// of a pass, and what is left of an instruction once its handler returns is the charge of its
// base cycles (and a trace, which a probe never sees). The image is of this state with instr_pc
// the branch's, which the next instruction sets before anything reads it; if the branch finds
// the core in that state again, the passes from it are those from here, each costing the
// base cycles of the opcode in ir more than the stretch from here to the branch.
void tessel_core::resume_idle_loop() {
    idle_probe& p = idle;
    if (!idle_loops || tracing || icount > INT32_MAX - 256) return;
    // Passes are counted only while more than one is left to run, so a run too short for two
    // passes of the loop, as in the slices a fast board timer makes, has no use for the image.
    if (icount <= 2 * p.last_pass_cycles) return;
    const int32_t base_cycles = opcode_cycles[ir & 0xffff];
    take_image(reinterpret_cast<const uint8_t*>(this), p.image);
    std::memcpy(p.image + (offsetof(tessel_core, instr_pc) - part_a), &p.last_branch, sizeof p.last_branch);
    p.head = pc;
    p.branch = p.last_branch;
    p.effects = side_effects;
    p.stage = 2;
    p.icount = icount + base_cycles;
    p.instructions = instruction_count;
}

// Called by a branch that jumped back by at most idle_reach bytes (or to itself), before the
// run loop charges its base cycles. If the core comes back to the same branch in exactly the
// state it had the last time, and in between wrote nothing and called no hook, then all it did
// depended only on that state and on memory it did not change: nothing outside the core acts
// inside a run, and direct pages have no side effects. Every further pass therefore does the
// same work to the same state at the same cost, and only the cycle and instruction counters
// tell the passes apart. The passes whose instructions would all still start with cycles left
// are counted at once (a pass ends with this branch, whose start sees the least cycles, and no
// instruction gives cycles back outside an exception); the rest runs as usual, so the run ends
// exactly where it would have.
//
// probe_idle_loop, inline in the branch, has found the same branch again with nothing written
// or called in between; this compares the state with the last one there.
void tessel_core::probe_idle_pass() {
    idle_probe& p = idle;
    if (!idle_loops || tracing) {
        p.stage = 0;
        return;
    }
    // Stage 2: the image is of the last probe. Stage 3: only its registers are, which is all
    // that a loop counting in a register keeps rewriting until they repeat.
    uint8_t* image_dar = p.image + (offsetof(tessel_core, dar) - part_a);
    if (p.stage >= 2 && difference<sizeof dar>(image_dar, reinterpret_cast<const uint8_t*>(dar)) != 0) {
        std::memcpy(image_dar, dar, sizeof dar);
        p.stage = 3;
        return;
    }
    const auto* self = reinterpret_cast<const uint8_t*>(this);
    if (p.stage == 2 && same_image(self, p.image)) {
        const int64_t pass_cycles = int64_t(p.icount) - icount;
        const uint64_t pass_instructions = instruction_count - p.instructions;
        if (pass_cycles > 0 && icount > pass_cycles) {
            const int64_t passes = (int64_t(icount) - 1) / pass_cycles;
            icount -= static_cast<int32_t>(passes * pass_cycles);
            instruction_count += static_cast<uint64_t>(passes) * pass_instructions;
            skipped_passes += static_cast<uint64_t>(passes);
            p.last_head = pc;
            p.last_branch = instr_pc;
            p.last_pass_cycles = static_cast<int32_t>(pass_cycles);
        }
    } else {
        take_image(self, p.image);
        p.stage = 2;
    }
    p.icount = icount;
    p.instructions = instruction_count;
}

// ---------------------------------------------------------------- state

void tessel_core::save_state(state_writer& w) const {
    uint8_t image[image_size];
    std::memcpy(image, this, image_size);
    std::memset(image, 0, 64);                                        // hooks
    std::memset(image + offsetof(tessel_core, opcode_states), 0, 24);  // table pointers
    w.write(image, image_size);
}

bool tessel_core::load_state(state_reader& r, char* msg, size_t msg_size) {
    alignas(tessel_core) uint8_t image[image_size];
    r.read(image, image_size);
    if (r.failed) {
        std::snprintf(msg, msg_size, "main CPU state is truncated");
        return false;
    }
    auto field = [&](size_t offset) {
        uint32_t v;
        std::memcpy(&v, image + offset, 4);
        return v;
    };
    const uint32_t s = field(offsetof(tessel_core, s_flag)), m = field(offsetof(tessel_core, m_flag));
    const uint32_t level = field(offsetof(tessel_core, int_level));
    const uint32_t lines = field(offsetof(tessel_core, line_mask));
    uint32_t expect_level = 0;
    for (uint32_t l = 7; l >= 1; --l)
        if (lines & (1u << l)) { expect_level = l << 8; break; }
    const char* bad = nullptr;
    if (s != 0 && s != 4) bad = "supervisor flag";
    else if (m != 0 && m != 2) bad = "master flag";
    else if (level != expect_level) bad = "interrupt level";
    else if (field(offsetof(tessel_core, int_mask)) & ~0x700u) bad = "interrupt mask";
    else if (field(offsetof(tessel_core, ir)) > 0xffff) bad = "opcode register";
    else if (field(offsetof(tessel_core, cpu_type)) != 8) bad = "CPU model";
    else if (field(offsetof(tessel_core, sr_mask)) != 0xf71f) bad = "status register mask";
    else if (field(offsetof(tessel_core, run_mode)) > 2) bad = "run mode";
    // The cycle constants and the reset's cost are the model's, never the program's: any other
    // value makes every slice run for as long as the arithmetic lets it.
    else if (std::memcmp(image + offsetof(tessel_core, cycle_constants), model_cycle_constants,
                         sizeof model_cycle_constants) != 0)
        bad = "cycle constants";
    else if (field(offsetof(tessel_core, reset_cycles)) != model_reset_cycles) bad = "reset cycle count";
    else if (const uint32_t p = field(offsetof(tessel_core, reset_pending)); p != 0 && p != exception_cycle_table[0])
        bad = "pending reset";
    if (bad) {
        std::snprintf(msg, msg_size, "main CPU state has a bad %s", bad);
        return false;
    }
    // Hooks (offsets 0-63) and the table pointers (368-391) keep the running object's values.
    auto* self = reinterpret_cast<uint8_t*>(this);
    std::memcpy(self + 64, image + 64, offsetof(tessel_core, opcode_states) - 64);
    const size_t after = offsetof(tessel_core, opcode_states) + 24;
    std::memcpy(self + after, image + after, image_size - after);
    return true;
}
