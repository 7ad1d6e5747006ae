// The 68EC020 core's record as the board state holds it, and the services every handler uses:
// the accesses that cross a long-word boundary, the direct pages, the instruction stream with its
// prefetch register and cache, and the full format of indexed addressing. The inline halves of
// these are in tessel_core.h.
#include "cpu/m68ec020/tessel_core.h"

#include <algorithm>
#include <iterator>

// Moving or resizing a member stops the build here instead of silently shifting the saved bytes.
// put_access_image leans on the layout too: its single eight-byte store from offset 660 has to
// land on access_fc, access_rw and access_size.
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
// The run-time state starts right where icache_valid ends: 1712 + 128 = 1840.
static_assert(offsetof(tessel_core, read_page) == tessel_core::image_size);

// Rows: base displacement size (bits 5-4); columns: bits 3-0 (memory indirection in 2-0).
const uint8_t tessel_core::indexed_ea_cycle_table[64] = {
    0, 0,  0,  0,  0, 0,  0,  0,  0, 0,  0,  0,  0, 0,  0,  0,
    0, 5,  7,  7,  0, 5,  7,  7,  0, 5,  7,  7,  0, 5,  7,  7,
    2, 7,  9,  9,  0, 7,  9,  9,  0, 7,  9,  9,  0, 7,  9,  9,
    6, 11, 13, 13, 0, 11, 13, 13, 0, 11, 13, 13, 0, 11, 13, 13,
};

// ---------------------------------------------------------------- instruction cache

void tessel_core::invalidate_icache() {
    ++side_effects;  // the cache arrays stay out of the idle probe's image
    // No lookup can match an all-ones tag: cached_word compares with at most 25 bits. icache_valid
    // can therefore stay set.
    std::memset(icache_tag, 0xff, sizeof icache_tag);
}

// ---------------------------------------------------------------- bus

uint32_t tessel_core::read16_split(uint32_t address) {
    // read16 comes here only when address & 3 is 3. A word at 0x1003 takes its high byte from the
    // last lane of 0x1000 and its low byte from the first lane of 0x1004.
    const uint32_t a = address & 0xfffffc;
    const uint32_t hi = data_long(a, 0x000000ff) & 0xff;
    // The mask wraps the second long to address 0 after the top of the 24-bit bus.
    const uint32_t lo = data_long((a + 4) & 0xffffff, 0xff000000) >> 24;
    return hi << 8 | lo;
}

void tessel_core::write16_split(uint32_t address, uint32_t value) {
    const uint32_t a = address & 0xfffffc;
    const uint32_t h = (value >> 8) & 0xff, l = value & 0xff;
    // Lanes outside the mask carry copies of the value's bytes, which a write hook sees; a direct
    // page stores just the masked lanes.
    store_long(a, h << 24 | h << 16 | l << 8 | h, 0x000000ff);
    store_long((a + 4) & 0xffffff, l * 0x01010101u, 0xff000000);
}

uint32_t tessel_core::read32_split(uint32_t address) {
    const uint32_t off = address & 3;
    const uint32_t a = address & 0xfffffc;
    // At offset 1, 24 bits come from the first long (mask 0x00ffffff) and 8 from the next. Offset
    // 0 must not get here, since lo would then be shifted by 32; read32 handles it itself.
    const uint32_t first_bits = 32 - 8 * off;  // bytes taken from the first long word
    const uint32_t first_mask = 0xffffffffu >> (8 * off);
    const uint32_t hi = data_long(a, first_mask) & first_mask;
    const uint32_t lo = data_long((a + 4) & 0xffffff, ~first_mask) >> first_bits;
    return hi << (8 * off) | lo;
}

void tessel_core::write32_split(uint32_t address, uint32_t value) {
    const uint32_t a = address & 0xfffffc;
    const uint32_t A = value >> 24, B = (value >> 16) & 0xff, C = (value >> 8) & 0xff, D = value & 0xff;
    // 0x11223344 at offset 1 goes out as 0x11112233 under mask 0x00ffffff, then 0x44444444 under
    // 0xff000000. The default case is offset 3, as write32 keeps aligned longs away.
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
    // Testing first before subtracting keeps page_count - first from wrapping, and no sum first +
    // count is formed that could overflow.
    if (first >= page_count || count > page_count - first || page_map_count >= max_page_maps) return false;
    if ((read_step != 0 && read_step != page_longs) || (write_step != 0 && write_step != page_longs)) return false;
    // The map is listed even while direct pages are off, so switching them on later puts it to
    // use.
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
    // With a limit of 0 no pc passes on_fetch_page, so the next fetch looks its page up again
    // rather than reading through a stale fetch_page.
    fetch_words = 0;
    std::fill(std::begin(read_page), std::end(read_page), nullptr);
    std::fill(std::begin(write_page), std::end(write_page), nullptr);
    if (!direct_pages) return;
    for (uint32_t m = 0; m < page_map_count; ++m) {
        const page_map& map = page_maps[m];
        for (uint32_t i = 0; i < map.count; ++i) {
            // A null direction in a later map also clears what an earlier map put there, handing
            // those pages back to the hooks.
            read_page[map.first + i] = map.read ? map.read + i * map.read_step : nullptr;
            write_page[map.first + i] = map.write ? map.write + i * map.write_step : nullptr;
        }
    }
}

// ---------------------------------------------------------------- instruction stream

uint32_t tessel_core::cache_miss(uint32_t a) {
    if (cacr & 2) return read_program16(a);
    // Address bits 7-2 pick the entry and the tag holds the rest: 0x1236 uses entry 13 with tag
    // 0x12 (plus bit 24 in supervisor state) and returns the low half of the long at 0x1234.
    const uint32_t i = (a >> 2) & 63;
    const uint32_t l = data_long(a & 0xfffffc, 0xffffffff);  // a cache fill is a data read32
    // Counted here because data_long counts nothing when a direct page serves the fill, yet the
    // cache arrays change.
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
        note_odd_fetch();
        // Thrown before pc or the prefetch register changes.
        throw address_error_code;
    }
}

uint32_t tessel_core::fetch16_new_page() {
    const uint32_t a = pc;
    const uint32_t* page = read_page[(a >> page_bits) & (page_count - 1)];
    if (page && !(cacr & 1)) {
        fetch_base = a & ~page_offset_mask;
        // The limit is 2047, so offsets up to 4092 qualify; at 4094 the word to prefetch lies on
        // the next page.
        fetch_words = page_offset_mask / 2;
        fetch_page = page;
        ++fetch_pages_taken;
        // At offset 4094 the page is still remembered, but this fetch takes the general path.
        if ((a & page_offset_mask) != page_offset_mask - 1) return fetch16_on_page(a);
    }
    return fetch16_any();
}

uint32_t tessel_core::fetch16_off_page() {
    // One test catches both an odd pc and an enabled cache.
    if ((pc | cacr) & 1) return fetch16_any();
    return fetch16_new_page();
}

uint32_t tessel_core::fetch16_any() {
    begin_fetch(2);
    return next_stream_word();
}

uint32_t tessel_core::fetch32_any() {
    begin_fetch(0);
    // The high word needs its own statement, because each call moves pc.
    const uint32_t high = next_stream_word();
    return high << 16 | next_stream_word();
}

// ---------------------------------------------------------------- indexed addressing

uint32_t tessel_core::indexed_full(uint32_t base, uint32_t ext) {
    // The low six bits index the table directly: 0x22 (word displacement, indirection 2) costs 9
    // cycles.
    icount -= indexed_ea_cycle_table[ext & 0x3f];
    if (ext & 0x80) base = 0;
    uint32_t x = 0;
    if (!(ext & 0x40)) {
        x = dar[ext >> 12];
        // With bit 11 clear just the low word of the register counts, sign-extended before scaling
        // by 1, 2, 4 or 8.
        if (!(ext & 0x800)) x = static_cast<uint32_t>(static_cast<int16_t>(x));
        x <<= (ext >> 9) & 3;
    }
    uint32_t bd = 0;
    // The base displacement precedes the outer one in the stream, so the two fetches must keep
    // this order.
    if (ext & 0x20)
        bd = (ext & 0x10) ? fetch32() : static_cast<uint32_t>(static_cast<int16_t>(fetch16()));
    // Without memory indirection the sum is itself the address, and no data is read.
    if ((ext & 7) == 0) return base + bd + x;
    uint32_t od = 0;
    if (ext & 2) od = (ext & 1) ? fetch32() : static_cast<uint32_t>(static_cast<int16_t>(fetch16()));
    // Set after the last extension word, since every fetch overwrites the same access bytes.
    set_access(1, 0);
    // Bit 2 adds the index after the pointer read. With base 0x1000, bd 0x20, x 8 and od 4, it
    // reads the pointer at 0x1020 and adds 12; otherwise it reads at 0x1028 and adds 4.
    if (ext & 4) return read32(base + bd) + x + od;
    return read32(base + bd + x) + od;
}
