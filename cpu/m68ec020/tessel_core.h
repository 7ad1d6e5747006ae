// The 68EC020 interpreter core: one plain record whose bytes are also its section of the
// board state, the bus operations, the instruction stream, interrupts, exceptions and the
// table-driven run loop. Instruction handlers are member operations op_<form>; their
// declarations come from the family descriptions in families/*.txt (see tools/ec020_gen).
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/fast_path.h"

class state_writer;
class state_reader;

struct tessel_core;

// One row of the static pattern table (only the 68EC020 column is kept).
struct tessel_pattern {
    uint32_t match;   // the opcode bits the pattern fixes
    uint32_t mask;    // which of the 16 opcode bits are fixed; 0 ends the table
    uint32_t cycles;  // 68EC020 base cycles
};

// The hooks through which the core reaches the board. Addresses are 24-bit and a multiple
// of 4; lane masks select bytes in big-endian order (0xff000000 is the byte at the address).
using tessel_block_routine = void (*)(tessel_core&);
using tessel_block_lookup_fn = tessel_block_routine (*)(uint32_t pc);
using tessel_read_fn = uint32_t (*)(uint32_t address, uint32_t lane_mask);
using tessel_write_fn = void (*)(uint32_t address, uint32_t data, uint32_t lane_mask);
using tessel_program_read_fn = uint32_t (*)(uint32_t address);
using tessel_int_ack_fn = int (*)(int level);
using tessel_irq_ack_fn = void (*)(int level);
using tessel_reset_line_fn = void (*)(int state);

struct tessel_core {
    using handler = void (tessel_core::*)();
    using handler_call = void (*)(tessel_core&);

    // Thrown by fetch16/fetch32 at an odd PC; caught only by run().
    static constexpr int address_error_code = 10;

    // ---- the record (offsets are fixed: a board state holds these bytes as they stand) ----
    tessel_block_lookup_fn block_lookup;
    uint64_t instruction_count;
    tessel_read_fn bus_read;
    tessel_write_fn bus_write;
    tessel_program_read_fn bus_program_read;
    tessel_int_ack_fn int_ack_vector;
    tessel_irq_ack_fn irq_acknowledged;
    tessel_reset_line_fn reset_line;
    uint8_t irq_line_mixer;
    uint8_t reserved_65;
    uint8_t has_fpu;
    uint8_t reserved_67;
    uint32_t cpu_type;
    uint32_t dar[16];
    uint32_t instr_pc;
    uint32_t pc;
    uint32_t sp_bank[7];
    uint32_t vbr;
    uint32_t sfc;
    uint32_t dfc;
    uint32_t cacr;
    uint32_t caar;
    uint32_t ir;
    uint8_t reserved_196[12];
    uint32_t t1_flag;
    uint32_t t0_flag;
    uint32_t s_flag;
    uint32_t m_flag;
    uint32_t x_flag;
    uint32_t n_flag;
    uint32_t not_z_flag;
    uint32_t v_flag;
    uint32_t c_flag;
    uint32_t int_mask;
    uint32_t int_level;
    uint32_t stopped;
    uint32_t prefetch_addr;
    uint32_t prefetch_data;
    uint32_t sr_mask;
    uint32_t reserved_268;
    uint32_t run_mode;
    uint8_t has_pmmu;
    uint8_t reserved_277[11];
    int32_t cycle_constants[8];
    uint32_t reset_cycles;
    int32_t initial_cycles;
    int32_t icount;
    uint32_t reset_pending;
    uint32_t tracing;
    uint32_t address_error_pending;
    uint32_t aerr_address;
    uint32_t aerr_mode;
    uint32_t aerr_fc;
    uint32_t line_mask;
    uint32_t nmi_pending;
    uint8_t reserved_364[4];
    const uint16_t* opcode_states;
    const uint8_t* opcode_cycles;
    const uint8_t* exception_cycles;
    uint8_t reserved_392[268];
    uint16_t reserved_660;
    uint16_t access_fc;
    uint16_t access_rw;
    uint8_t access_size;
    uint8_t reserved_667;
    uint32_t fault_address;
    uint16_t reserved_672;
    uint16_t fault_fc;
    uint16_t fault_rw;
    uint16_t fault_size;
    uint8_t reserved_680[8];
    uint32_t icache_tag[128];
    uint32_t icache_data[128];
    uint8_t icache_valid[128];

    static constexpr size_t image_size = 1840;

    // ---- run-time state after the record: never saved, rebuilt by its owner ----

    // Direct pages: 4 KiB pages of the 24-bit bus that the board hands the core so that it can
    // reach them without its hooks. Long k of a page is the big-endian long at the page's
    // address + 4k, as a host integer. A read page serves instruction-stream, PC-relative and
    // data reads, which must have no side effect there and return what the hooks would; a
    // write page takes data writes, which only store. Where the hooks give 0 and ignore writes
    // (memory that is not there, a ROM), one page can stand for every page of a stretch: a
    // page of zeros to read, and one that nothing reads to take the writes. The board lists
    // them with map_pages; read_page and write_page are the tables in use, empty while the
    // fast path is off.
    static constexpr uint32_t page_bits = 12;
    static constexpr uint32_t page_count = 1u << (24 - page_bits);
    static constexpr uint32_t page_longs = 1u << (page_bits - 2);
    static constexpr uint32_t page_offset_mask = (1u << page_bits) - 1;
    static constexpr int max_page_maps = 16;
    struct page_map {
        uint32_t first, count;   // pages
        const uint32_t* read;    // first long of the first page, or null
        uint32_t* write;
        uint32_t read_step, write_step;   // longs from one page to the next: page_longs, or 0
    };
    const uint32_t* read_page[page_count];
    uint32_t* write_page[page_count];
    page_map page_maps[max_page_maps];
    uint32_t page_map_count;

    // The read page the instruction stream last came from, so that a fetch on it need not look
    // up the page: fetch_base is its first address (with pc's bits above the bus), fetch_page
    // its entry of read_page, and an even pc at fetch_base + offset is on it when offset / 2 is
    // below fetch_words: the page's words less one, so that the word after it is on the page
    // too, or 0 while there is no such page. apply_page_maps forgets it, and so do run and
    // MOVEC when the cache is on: while the core runs, a known page means the cache is off.
    uint32_t fetch_base;
    uint32_t fetch_words;
    const uint32_t* fetch_page;

    // The fast paths, each of which leaves every observable effect as the plain interpreter
    // does (cycles, instruction count, the record, what the hooks see of memory they are
    // given); switched at run time so that tests can hold one against the other. The direct
    // pages above instead of the hooks (set with set_direct_pages), and repeated passes of a
    // loop that cannot change skipped.
    fast_path_switch direct_pages;
    fast_path_switch idle_loops;
    // Times the instruction stream took a direct page as its fetch page, since construction.
    uint64_t fetch_pages_taken;

    // Hook calls and writes since construction: a stretch of running that leaves this count
    // alone neither wrote memory nor let anything outside the core see or do anything.
    uint64_t side_effects;
    // Loop passes counted without being run, since construction.
    uint64_t skipped_passes;

    // The bytes of the record from reserved_660 to reserved_667 as an access leaves them, for
    // each kind of access and value of s_flag (0 or 4; 1-3 unused): data reads of size code
    // 0-2, data writes of size code 0-2, long and word fetches. The reserved bytes change only
    // when a state loads, which rebuilds these (refresh_access_images).
    uint64_t access_images[8][5];

    // The idle-loop probe (probe_idle_loop): where the last backward jump of at most
    // idle_reach bytes went from and to, and what the core looked like there. The image holds
    // the parts of the record that an instruction can change without a write or a hook call,
    // less the cycle and instruction counters: the cache arrays change only with a count in
    // side_effects, the reserved bytes of other models only at reset, the hooks never.
    static constexpr uint32_t idle_reach = 32;
    static constexpr size_t idle_image_size = 352;
    struct idle_probe {
        uint32_t head, branch, stage;
        uint32_t last_head, last_branch;   // of the last loop whose passes were skipped
        int32_t last_pass_cycles;          // and the cycles of one of its passes
        int32_t icount;            // at the snapshot
        uint64_t effects;          // side_effects at the last probe
        uint64_t instructions;     // instruction_count at the snapshot
        uint8_t image[idle_image_size];
    };
    idle_probe idle;

    // Indices of cycle_constants, the model's extra cycles; the handlers read them from
    // model_cycle_constants.
    enum : int {
        bcc_b_not_taken_cycles = 0, bcc_w_not_taken_cycles, dbcc_not_expired_cycles,
        dbcc_expired_cycles, scc_register_true_cycles, movem_word_cycles, movem_long_cycles,
        shift_count_cycles,
    };

    // The 68EC020's values of cycle_constants and reset_cycles. The handlers charge these
    // constants as they stand: the record of a started core holds the same, and a state with
    // any others does not load.
    static constexpr int32_t model_cycle_constants[8] = {-2, 0, 0, 4, 0, 4, 4, 1};
    static constexpr uint32_t model_reset_cycles = 518;

    // ---- process-wide tables ----
    static const tessel_pattern opcode_pattern_table[];   // generated, ends with mask 0
    static const handler opcode_handler_table[];          // entry i handles pattern i
    static const handler_call opcode_call_table[];        // entry i calls handler i
    static const uint16_t illegal_entry;                  // the pattern of op_illegal
    static uint16_t opcode_state_table[65536];
    static handler_call opcode_dispatch_table[65536];     // each opcode's entry of opcode_call_table
    static uint8_t opcode_cycle_table[65536];
    static const std::array<uint8_t, 256> exception_cycle_table;
    static const uint8_t indexed_ea_cycle_table[64];

    // ---- lifecycle ----
    tessel_core();
    // The board calls this when it starts: the record set up as a 68EC020's, the process-wide
    // tables built by the first core to start.
    void start();
    void reset() { begin_reset(); }
    void begin_reset();
    void run();
    void run_instructions();
    void run_with_blocks();
    // The first look is inline: in most loops something was written since the last pass. A
    // loop that was skipped before (in an earlier run, as a rule) has its image taken at once.
    [[gnu::always_inline]] void probe_idle_loop() {
        if (side_effects != idle.effects || pc != idle.head || instr_pc != idle.branch || idle.stage == 0) {
            idle.head = pc;
            idle.branch = instr_pc;
            idle.effects = side_effects;
            idle.stage = 1;
            if (pc != idle.last_head || instr_pc != idle.last_branch) return;
        }
        probe_idle_pass();
    }
    void probe_idle_pass();
    void resume_idle_loop();
    static void build_tables();

    // The state image: 1840 bytes, hooks and table pointers written as zero.
    void save_state(state_writer& w) const;
    // Validates before committing; on a bad value returns false, fills msg and changes nothing.
    bool load_state(state_reader& r, char* msg, size_t msg_size);

    // ---- direct pages and fast paths ----
    // Adds pages first to first + count - 1 (at most page_count) to the map: read and write
    // point at the first long of the first page, or are null to leave that direction to the
    // hooks; each step is page_longs for memory that goes on page after page, or 0 for one
    // page that stands for all of them. False, with nothing changed, when the pages are out of
    // range, a step is neither, or the map is full.
    bool map_pages(uint32_t first, uint32_t count, const uint32_t* read, uint32_t* write,
                   uint32_t read_step = page_longs, uint32_t write_step = page_longs);
    void unmap_pages();
    void set_direct_pages(bool on);
    void apply_page_maps();

    // One long of the bus at a long-aligned 24-bit address, from a direct page when there is one.
    [[gnu::always_inline]] uint32_t data_long(uint32_t a, uint32_t lane_mask) {
        if (const uint32_t* p = read_page[a >> page_bits]) return p[(a & page_offset_mask) >> 2];
        ++side_effects;
        return bus_read(a, lane_mask);
    }
    uint32_t program_long(uint32_t a) {
        if (const uint32_t* p = read_page[a >> page_bits]) return p[(a & page_offset_mask) >> 2];
        ++side_effects;
        return bus_program_read(a);
    }
    [[gnu::always_inline]] void store_long(uint32_t a, uint32_t data, uint32_t lane_mask) {
        ++side_effects;
        if (uint32_t* p = write_page[a >> page_bits]) {
            uint32_t& l = p[(a & page_offset_mask) >> 2];
            l = (l & ~lane_mask) | (data & lane_mask);
        } else {
            bus_write(a, data, lane_mask);
        }
    }
    // The word at an even offset of a page: on a little-endian host the halves of each long
    // are swapped in memory.
    static uint32_t page_word(const uint32_t* page, uint32_t offset) {
        if constexpr (std::endian::native == std::endian::little) {
            using half = uint16_t __attribute__((may_alias));
            return reinterpret_cast<const half*>(page)[(offset >> 1) ^ 1];
        } else {
            return (page[offset >> 2] >> (offset & 2 ? 0 : 16)) & 0xffff;
        }
    }

    // The byte at an offset of a page, and the same for writing; and the word at an even
    // offset to write.
    static uint32_t page_byte(const uint32_t* page, uint32_t offset) {
        using byte = uint8_t __attribute__((may_alias));
        return reinterpret_cast<const byte*>(page)[std::endian::native == std::endian::little ? offset ^ 3 : offset];
    }
    static void set_page_byte(uint32_t* page, uint32_t offset, uint32_t value) {
        using byte = uint8_t __attribute__((may_alias));
        reinterpret_cast<byte*>(page)[std::endian::native == std::endian::little ? offset ^ 3 : offset] =
            static_cast<uint8_t>(value);
    }
    static void set_page_word(uint32_t* page, uint32_t offset, uint32_t value) {
        using half = uint16_t __attribute__((may_alias));
        reinterpret_cast<half*>(page)[std::endian::native == std::endian::little ? (offset >> 1) ^ 1 : offset >> 1] =
            static_cast<uint16_t>(value);
    }

    // ---- bus ----
    // A byte, or a word at an even address, lies in one long: on a direct page it is read or
    // written in place, which is what the masked long would do there; elsewhere the hooks see
    // the long and its lanes.
    [[gnu::always_inline]] uint32_t read8(uint32_t address) {
        if (const uint32_t* p = read_page[(address >> page_bits) & (page_count - 1)])
            return page_byte(p, address & page_offset_mask);
        const uint32_t shift = 24 - 8 * (address & 3);
        ++side_effects;
        return (bus_read(address & 0xfffffc, 0xffu << shift) >> shift) & 0xff;
    }
    [[gnu::always_inline]] uint32_t read16(uint32_t address) {
        if (!(address & 1)) {
            if (const uint32_t* p = read_page[(address >> page_bits) & (page_count - 1)])
                return page_word(p, address & page_offset_mask);
            ++side_effects;
            const uint32_t l = bus_read(address & 0xfffffc, address & 2 ? 0x0000ffff : 0xffff0000);
            return (address & 2 ? l : l >> 16) & 0xffff;
        }
        if ((address & 3) == 1) return (data_long(address & 0xfffffc, 0x00ffff00) >> 8) & 0xffff;
        return read16_split(address);
    }
    [[gnu::always_inline]] uint32_t read32(uint32_t address) {
        if (!(address & 3)) return data_long(address & 0xfffffc, 0xffffffff);
        return read32_split(address);
    }
    [[gnu::always_inline]] void write8(uint32_t address, uint32_t value) {
        ++side_effects;
        if (uint32_t* p = write_page[(address >> page_bits) & (page_count - 1)]) {
            set_page_byte(p, address & page_offset_mask, value);
            return;
        }
        const uint32_t shift = 24 - 8 * (address & 3);
        bus_write(address & 0xfffffc, (value & 0xff) * 0x01010101u, 0xffu << shift);
    }
    [[gnu::always_inline]] void write16(uint32_t address, uint32_t value) {
        const uint32_t a = address & 0xfffffc;
        const uint32_t h = (value >> 8) & 0xff, l = value & 0xff;
        if (!(address & 1)) {
            ++side_effects;
            if (uint32_t* p = write_page[(address >> page_bits) & (page_count - 1)])
                set_page_word(p, address & page_offset_mask, value);
            else
                bus_write(a, (h << 8 | l) * 0x00010001u, address & 2 ? 0x0000ffff : 0xffff0000);
        } else if ((address & 3) == 1) {
            store_long(a, h << 24 | h << 16 | l << 8 | h, 0x00ffff00);
        } else {
            write16_split(address, value);
        }
    }
    [[gnu::always_inline]] void write32(uint32_t address, uint32_t value) {
        if (!(address & 3)) store_long(address & 0xfffffc, value, 0xffffffff);
        else write32_split(address, value);
    }
    // The accesses that cross a long-word boundary.
    uint32_t read16_split(uint32_t address);
    uint32_t read32_split(uint32_t address);
    void write16_split(uint32_t address, uint32_t value);
    void write32_split(uint32_t address, uint32_t value);
    uint32_t read_program16(uint32_t address) {
        uint32_t l = program_long(address & 0xfffffc);
        return (address & 2) ? (l & 0xffff) : (l >> 16);
    }
    // Data-access record, filled by handlers before each data read or write.
    // Both take their eight bytes from access_images (see there) in one store.
    [[gnu::always_inline]] void set_access(uint32_t rw, uint32_t size) {
        put_access_image(access_images[data_access_kind(rw, size)][s_flag]);
    }
    [[gnu::always_inline]] void note_fetch(uint32_t size) { put_access_image(access_images[fetch_kind(size)][s_flag]); }
    // The row of access_images for a data access (rw 1 reads, 0 writes; size code 0-2) and for
    // a fetch (size code 0 a long, 2 a word).
    static constexpr uint32_t data_access_kind(uint32_t rw, uint32_t size) { return (rw ? 0 : 3) + size; }
    static constexpr uint32_t fetch_kind(uint32_t size) { return size == 0 ? 6 : 7; }
    void put_access_image(uint64_t image) {
        std::memcpy(reinterpret_cast<uint8_t*>(this) + offsetof(tessel_core, reserved_660), &image, sizeof image);
    }
    // Rebuilds access_images from the reserved bytes around the record as they stand.
    void refresh_access_images();

    // ---- instruction stream ----
    // With the cache off and the words on one direct page, a fetch is a few loads and stores
    // with the same effects as the general path (fetch16_any, fetch32_any).
    // A handler runs inside run, where a known page means the cache is off.
    [[gnu::always_inline]] uint32_t fetch16() {
        const uint32_t a = pc;
        if (on_fetch_page(a)) [[likely]] return fetch16_on_page(a);
        return fetch16_off_page();
    }
    // Whether a is even and on the known fetch page with the word after it: an odd offset
    // rotates to a number above any limit.
    [[gnu::always_inline]] bool on_fetch_page(uint32_t a) const {
        return std::rotr(a - fetch_base, 1) < fetch_words;
    }
    // The word at pc == a, even and on the known page, with the cache off.
    [[gnu::always_inline]] uint32_t fetch16_on_page(uint32_t a) {
        const uint32_t offset = a - fetch_base;
        const uint32_t* page = fetch_page;
        note_fetch(2);
        const uint32_t result = a == prefetch_addr ? prefetch_data & 0xffff : page_word(page, offset);
        pc = a + 2;
        prefetch_addr = a + 2;
        prefetch_data = page_word(page, offset + 2);
        return result;
    }
    // Two words on the known page, or the general path (fetch32_any).
    [[gnu::always_inline]] uint32_t fetch32() {
        const uint32_t a = pc;
        const uint32_t offset = a - fetch_base;
        if (on_fetch_page(a) && offset < page_offset_mask - 4) [[likely]] {
            const uint32_t* page = fetch_page;
            note_fetch(0);
            const uint32_t high = a == prefetch_addr ? prefetch_data & 0xffff : page_word(page, offset);
            const uint32_t low = page_word(page, offset + 2);
            pc = a + 4;
            prefetch_addr = a + 4;
            prefetch_data = page_word(page, offset + 4);
            return high << 16 | low;
        }
        return fetch32_any();
    }
    // The same with pc even and the cache on, whole: the run loop's opcode fetch.
    [[gnu::always_inline]] uint32_t fetch16_cached() {
        note_fetch(2);
        return next_stream_word();
    }
    // fetch16 anywhere but on the known page; with pc even and the cache off, the page at pc
    // becomes the known one when it is a read page (fetch16_new_page).
    [[gnu::noinline]] uint32_t fetch16_off_page();
    [[gnu::noinline]] uint32_t fetch16_new_page();
    [[gnu::noinline]] uint32_t fetch16_any();
    [[gnu::noinline]] uint32_t fetch32_any();
    // The word at pc, from the prefetch register when it holds that word; pc steps past it and
    // the word after it is prefetched. A long is two of these: the second always hits.
    [[gnu::always_inline]] uint32_t next_stream_word() {
        const uint32_t result = (pc == prefetch_addr) ? (prefetch_data & 0xffff) : read_stream_word(pc);
        pc += 2;
        prefetch_data = read_stream_word(pc);
        prefetch_addr = pc;
        return result;
    }
    [[gnu::always_inline]] uint32_t read_stream_word(uint32_t a) {
        return (cacr & 1) ? cached_word(a) : read_program16(a);
    }
    // The word at a with the cache on: a hit is its half of the entry's long. The tag's bit 24
    // is the supervisor state (s_flag is 0 or 4).
    [[gnu::always_inline]] uint32_t cached_word(uint32_t a) {
        const uint32_t i = (a >> 2) & 63;
        if (icache_valid[i] == 1 && icache_tag[i] == (s_flag << 22 | a >> 8)) [[likely]]
            return (a & 2) ? (icache_data[i] & 0xffff) : (icache_data[i] >> 16);
        return cache_miss(a);
    }
    // A miss fills the entry with one data read of the long, or, with the cache frozen, reads
    // the word from program space and leaves the cache as it was.
    [[gnu::noinline]] uint32_t cache_miss(uint32_t a);
    void begin_fetch(uint32_t size);
    // What the address error records of an instruction-stream fetch at an odd pc.
    void note_odd_fetch() {
        aerr_address = pc;
        aerr_mode = 0x10;
        aerr_fc = s_flag | 2;
    }
    void invalidate_icache();

    // ---- indexed addressing ----
    uint32_t indexed_effective_address(uint32_t base) {
        uint32_t ext = fetch16();
        if (!(ext & 0x100)) {
            uint32_t x = dar[ext >> 12];
            if (!(ext & 0x800)) x = static_cast<uint32_t>(static_cast<int16_t>(x));
            return base + static_cast<uint32_t>(static_cast<int8_t>(ext)) + (x << ((ext >> 9) & 3));
        }
        return indexed_full(base, ext);
    }
    uint32_t indexed_full(uint32_t base, uint32_t ext);

    // ---- status register ----
    uint32_t get_ccr() const {
        return ((x_flag & 0x100) | (n_flag & 0x80)) >> 4 | (not_z_flag == 0) << 2 |
               ((v_flag >> 6) & 2) | ((c_flag >> 8) & 1);
    }
    uint32_t get_sr() const { return t1_flag | t0_flag | int_mask | (s_flag | m_flag) << 11 | get_ccr(); }
    void set_ccr(uint32_t value) {
        x_flag = (value << 4) & 0x100;
        n_flag = (value << 4) & 0x80;
        not_z_flag = !(value & 4);
        v_flag = (value & 2) << 6;
        c_flag = (value & 1) << 8;
    }
    static uint32_t stack_slot(uint32_t s, uint32_t m) { return s | ((s >> 1) & m); }
    void select_stack(uint32_t s, uint32_t m) {
        sp_bank[stack_slot(s_flag, m_flag)] = dar[15];
        s_flag = s & 4;
        m_flag = m & 2;
        dar[15] = sp_bank[stack_slot(s_flag, m_flag)];
    }
    // Loads SR and switches stacks, without the interrupt check.
    void load_sr(uint32_t value) {
        value &= sr_mask;
        t1_flag = value & 0x8000;
        t0_flag = value & 0x4000;
        int_mask = value & 0x700;
        set_ccr(value);
        select_stack(value >> 11, value >> 11);
    }
    void set_sr(uint32_t value) { load_sr(value); check_interrupts(); }
    // The sixteen conditions of Bcc, DBcc, Scc and TRAPcc on the split flags.
    bool test_condition(uint32_t cc) const {
        const bool c = c_flag & 0x100, z = not_z_flag == 0, n = n_flag & 0x80, v = v_flag & 0x80;
        switch (cc & 15) {
        case 0: return true;
        case 1: return false;
        case 2: return !c && !z;
        case 3: return c || z;
        case 4: return !c;
        case 5: return c;
        case 6: return !z;
        case 7: return z;
        case 8: return !v;
        case 9: return v;
        case 10: return !n;
        case 11: return n;
        case 12: return n == v;
        case 13: return n != v;
        case 14: return n == v && !z;
        default: return n != v || z;
        }
    }

    // ---- interrupts and exceptions ----
    void set_line_state(int line, int state);
    void check_interrupts();
    void take_interrupt(uint32_t level);
    uint32_t int_ack_default(uint32_t level) {
        return int_ack_vector ? static_cast<uint32_t>(int_ack_vector(static_cast<int>(level))) & 0xff
                              : 24 + level;
    }
    void begin_exception();
    uint32_t read_vector(uint32_t vector);
    void push16(uint32_t v) { dar[15] -= 2; set_access(0, 2); write16(dar[15], v); }
    void push32(uint32_t v) { dar[15] -= 4; set_access(0, 0); write32(dar[15], v); }
    void push_frame0(uint32_t pc_value, uint32_t sr, uint32_t vector);
    void push_frame1(uint32_t pc_value, uint32_t sr, uint32_t vector);
    void push_frame2(uint32_t sr, uint32_t vector);
    void push_fault_frame(uint32_t format, uint32_t sr, uint32_t vector, uint32_t pc_value, uint32_t fault);
    void push_frame_a(uint32_t sr, uint32_t vector, uint32_t pc_value, uint32_t fault) {
        push_fault_frame(0xa, sr, vector, pc_value, fault);
    }
    void push_frame_b(uint32_t sr, uint32_t vector, uint32_t pc_value, uint32_t fault) {
        push_fault_frame(0xb, sr, vector, pc_value, fault);
    }
    void raise_in_place(uint32_t vector, uint32_t frame_pc);
    void raise_illegal_instruction() { raise_in_place(4, instr_pc); }
    void raise_line_a() { raise_in_place(10, instr_pc); }
    void raise_line_f() { raise_in_place(11, instr_pc); }
    void raise_privilege_violation() { raise_in_place(8, instr_pc); }
    void raise_format_error() { raise_in_place(14, pc); }
    void raise_trap_vector(uint32_t vector);
    void raise_trap_with_address(uint32_t vector);
    void raise_trace();
    void raise_address_error();
    [[gnu::noinline]] void opcode_address_error();
    void raise_bus_error();
    void push_fault(uint32_t sr, uint32_t vector);

    // Bound on the throwaway frames one RTE follows before it gives up with a format error.
    static constexpr int rte_chain_limit = 16;
    // Cycles one followed throwaway frame costs.
    static constexpr int rte_throwaway_cycles = 4;

    // ---- instruction handlers (generated declarations) ----
#include "cpu/m68ec020/ec020_handlers.inc"
};
