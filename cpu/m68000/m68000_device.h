// The sound CPU: a resumable, cycle-counted 68000.
//
// Every opcode decodes to one of 1535 execution states. Each state has a full-run
// handler (from its first step) and a resume handler (continuing right after the bus
// access at which an earlier run ran out of budget). Both are generated from the
// descriptions in cpu/m68000/states/*.txt; see tools/m68000_states/gen_states.py.
// The full-run handler of an instruction's state (6 and up) begins by latching the
// instruction: instr_pc = pc - 2, running_opcode = ird.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "base/fast_path.h"
#include "base/state_io.h"

// The board's side of the 16-bit big-endian bus. Lane masks: 0xffff a word, 0xff00 the
// byte at the even address, 0x00ff the byte at the odd address. Read addresses carry the
// address-space tag in bit 24 (set only for interrupt-acknowledge reads).
struct m68000_bus_callbacks {
    uint16_t (*read)(uint64_t user, uint32_t address, uint16_t lane_mask) = nullptr;
    void (*write)(uint64_t user, uint32_t address, uint16_t data, uint16_t lane_mask) = nullptr;
    uint64_t user = 0;
};

struct m68000_access_space {
    m68000_bus_callbacks* bus;
    uint8_t tag;
};

// The constant register's value for each opcode high byte (see load_constant_register).
struct m68000_high_byte_table {
    uint16_t value[256];
    constexpr m68000_high_byte_table() : value{} {
        for (unsigned hi = 0; hi < 256; ++hi) {
            const unsigned line = hi >> 4, q = (hi >> 1) & 7;
            value[hi] = line == 0x4                 ? 0x0080
                        : line == 0x5 || line == 0xe ? uint16_t(q ? q : 8)
                        : line == 0x8 || line == 0xc ? 0x000f
                                                     : 0;
        }
    }
};
inline constexpr m68000_high_byte_table m68000_high_byte_constants{};

class m68000_device {
public:
    static constexpr int state_count = 1535;
    static constexpr int saved_size = 196;
    static constexpr uint16_t illegal_state = 6;

    struct decode_row { uint16_t pattern, mask, state; };
    static const decode_row decode_list[];   // 1525 forms, line A, line F, then mask 0
    using handler = void (*)(m68000_device&);
    static const handler full_handler_table[state_count];
    static const handler resume_handler_table[state_count];
    // Bit k set: resume point k is one the state's resume handler continues from.
    static const uint32_t resume_point_masks[state_count];

    m68000_device();
    virtual ~m68000_device() = default;
    m68000_device(const m68000_device&) = delete;
    m68000_device& operator=(const m68000_device&) = delete;

    void start();
    void reset();
    void run();
    void set_line_state(int line, int state);
    void refresh_pending_irq() {
        if (nmi_edge)
            pending_irq_word = 0x07000004;
        else if (irq_level > ((sr >> 8) & 7u))
            pending_irq_word = (irq_level << 24) | 4;
        else
            pending_irq_word = 0;
    }
    void select_stack_pointer() { sp_index = (sr & 0x2000) ? 16 : 15; }
    // The constant the next instruction's line gives (from ird): the quick value of lines 5 and
    // E (8 for 0), the displacement byte of lines 6 and 7, 0x80 for line 4, 0x0f for 8 and C.
    // All but the displacement follow from the opcode's high byte, so they come from a table.
    [[gnu::always_inline]] void load_constant_register() { const_reg = constant_of(ird); }
    static uint16_t constant_of(uint16_t opcode) {
        const unsigned hi = opcode >> 8;
        return (hi >> 5) == 3 ? uint16_t(int16_t(int8_t(opcode & 0xff))) : m68000_high_byte_constants.value[hi];
    }
    // Every opcode's execution state (low half) and constant (high half), one table shared by
    // every device: the end of an instruction takes both with one load.
    static const uint32_t* opcode_entries();
    // The execution state an opcode decodes to (illegal_state for none).
    uint16_t decoded_state(uint16_t opcode) const { return uint16_t(decode_entries[opcode]); }
    void acknowledge_irq();
    void take_vector();
    void abort_access(uint32_t reason);
    void finish_post_run();
    bool is_supervisor() const { return (sr & 0x2000) != 0; }
    uint16_t function_code() const { return uint16_t((bus_cycle_kind & 7) | (is_supervisor() ? 4 : 0)); }

    void save_state(state_writer& w) const;
    // On a short record: the fields that fit are loaded, the rest read as 0, the reader's
    // failure flag is set and false returned. On a value out of range nothing changes,
    // the failure flag is set and false returned with a message in msg.
    bool load_state(state_reader& r, char* msg = nullptr, size_t msg_size = 0);

    // The scheduler's view of the cycle counter: it writes the budget here before run
    // and reads the remainder (always 0 after run) afterwards.
    int32_t* cycle_counter() { return &cycles_left; }

    // Shared step routines (ALU flags, divide shifts, register-list scans).
    // d - s or d + s at 8 or 16 bits into alu_result and alu_flags (X N Z V C in their SR
    // positions); the hi forms take the low word's borrow or carry from alu_flags, the x forms
    // SR's X.
    void alu_sub8_flags(uint32_t s, uint32_t d) { alu_sub<8>(s, d, 0); }
    void alu_sub16_flags(uint32_t s, uint32_t d) { alu_sub<16>(s, d, 0); }
    void alu_sub16_hi_flags(uint32_t s, uint32_t d) { alu_sub<16>(s, d, alu_flags & 1u); }
    void alu_add8_flags(uint32_t s, uint32_t d) { alu_add<8>(s, d, 0); }
    void alu_add16_flags(uint32_t s, uint32_t d) { alu_add<16>(s, d, 0); }
    void alu_add16_hi_flags(uint32_t s, uint32_t d) { alu_add<16>(s, d, alu_flags & 1u); }
    void alu_subx16_flags(uint32_t s, uint32_t d) { alu_sub<16>(s, d, (sr >> 4) & 1u); }
    void alu_addx16_flags(uint32_t s, uint32_t d) { alu_add<16>(s, d, (sr >> 4) & 1u); }
    void alu_subx8_flags(uint32_t s, uint32_t d) { alu_sub<8>(s, d, (sr >> 4) & 1u); }
    void alu_addx8_flags(uint32_t s, uint32_t d) { alu_add<8>(s, d, (sr >> 4) & 1u); }
    // X N Z V C of a result r at width W; v carries the overflow in its top bit.
    template <int W> static uint16_t arith_flags(uint32_t r, uint32_t v) {
        constexpr uint32_t top = 1u << (W - 1);
        return uint16_t(((r & (1u << W)) ? 0x11 : 0) | ((r & top) ? 0x08 : 0) | ((r & ((1u << W) - 1)) == 0 ? 0x04 : 0) |
                        ((v & top) ? 0x02 : 0));
    }
    template <int W> [[gnu::always_inline]] void alu_sub(uint32_t s, uint32_t d, uint32_t borrow) {
        const uint32_t r = d - s - borrow;
        alu_result = uint16_t(r);
        alu_flags = arith_flags<W>(r, (d & ~s & ~r) | (~d & s & r));
    }
    template <int W> [[gnu::always_inline]] void alu_add(uint32_t s, uint32_t d, uint32_t carry) {
        const uint32_t r = d + s + carry;
        alu_result = uint16_t(r);
        alu_flags = arith_flags<W>(r, (s & d & ~r) | (~(s | d) & r));
    }
    void div_shift_in_zero(uint32_t s);
    void div_shift_in_one(uint32_t s);
    void alu_asl16_one_flags(uint32_t s);
    void movem_next_register();
    void movem_next_register_predec();

    // Line-4 group (single-operand arithmetic, status-register moves, program control).
    // Each leaves alu_result and alu_flags as its instruction's step does, and updates the
    // condition codes in sr as the instruction does.
    // The read-modify-write steps share one shape: (operand, width in bits), and the
    // high word of a long operand after its low word.
    void negx_step(uint32_t s, unsigned bits);  // 0 - s - X, Z only cleared
    void negx_step_hi(uint32_t s);
    void neg_step(uint32_t s, unsigned bits);   // 0 - s
    void neg_step_hi(uint32_t s);
    void not_step(uint32_t v, unsigned bits);
    void not_step_hi(uint32_t v);
    void clr_step(uint32_t, unsigned);
    void clr_step_hi(uint32_t);
    void nbcd_step(uint32_t d, unsigned);
    void movesr_step(uint32_t, unsigned);      // MOVE from SR: the status word to be written
    // TST and TAS (and MOVE's byte and word): N and Z of v, V and C cleared.
    void test_step(uint32_t v, unsigned bits) {
        if (bits == 8)
            test_pass<u_b>(v);
        else
            test_pass<u_w>(v);
        sr = uint16_t((sr & 0xfff0) | (alu_flags & 0x0c));
    }
    void test_step_long(uint32_t hi, uint32_t lo);
    // CHK: the flags of the low word of Dc (held in operand_hi), and whether it lies
    // above the bound (N or V of bound - value).
    void chk_flags();
    bool chk_above(uint32_t bound) const;
    // STOP after a pass that rests (S kept, nothing latched or pending): every further pass
    // of this run would do exactly the same, so they are charged at once, 4 cycles each, as
    // many as the budget left starts.
    int32_t stop_rest_cycles() const;
    void swap_step();
    void ext_w_step();
    void ext_l_step();

    // The handlers, one full-run and one resume entry per state.
#include "cpu/m68000/m68000_handlers.inc"

    // Wiring. The board reports acknowledged interrupts through this hook (its execution
    // record's acknowledge_input_line); it may call set_line_state before returning.
    void (*irq_ack_hook)(void* user, int line) = nullptr;
    void* irq_ack_user = nullptr;
    uint8_t line_mode = 1;
    // MOVE hand-overs that found another opcode than this MOVE's in next_opcode (only a loaded
    // record can make one); not part of the state.
    uint64_t handover_mismatches = 0;
    m68000_bus_callbacks bus;
    // Every bus access the core has made since it was constructed, and those of them that went
    // through the callbacks (not part of the state): the rest took the direct pages.
    uint64_t bus_accesses = 0;
    uint64_t callback_accesses = 0;
    uint64_t page_accesses() const { return bus_accesses - callback_accesses; }

    // Direct pages: 64 KiB pages of the 24-bit bus that the program and data spaces reach
    // without the callbacks. A page mapped for reading holds the bus's words in host order,
    // word k at byte 2k of the page, and a read of it has no side effect and gives what the
    // read callback gives for any lane mask; a page mapped for writing takes the written lanes
    // into its words and nothing else. Interrupt acknowledges never use them.
    static constexpr unsigned page_bits = 16;
    static constexpr uint32_t page_count = 1u << (24 - page_bits);
    static constexpr uint32_t page_of(uint32_t a) { return (a >> page_bits) & (page_count - 1); }
    // Maps page `page` (below page_count): read and write point at its first word, or are null
    // to leave that direction to the callbacks.
    void map_page(uint32_t page, const uint16_t* read, uint16_t* write);
    void unmap_pages();
    // The switch: off, every access goes through the callbacks; the map is kept either way.
    void set_direct_pages(bool on);
    fast_path_switch direct_pages;
    const uint16_t* read_page[page_count] = {};   // in use: the map, or nothing when switched off
    uint16_t* write_page[page_count] = {};
    const uint16_t* mapped_read[page_count] = {};
    uint16_t* mapped_write[page_count] = {};

    const uint32_t* const decode_entries = opcode_entries();
    m68000_access_space data_space, program_space, cpu_space;

    // Run-time registers: exactly the saved fields, in saved order.
    uint32_t regs[17];          // D0-D7, A0-A6, USP, SSP
    uint32_t instr_pc;
    uint32_t pc;
    uint32_t fetch_addr;
    uint32_t addr_temp;
    uint32_t bus_addr;
    uint32_t imm_latch;
    uint32_t vector_addr;
    uint32_t sp_index;
    int32_t cycles_left;
    uint32_t reserved0;
    uint32_t cycles_owed;
    uint32_t aux_flag;
    uint32_t movem_index;
    uint16_t alu_flags;
    uint16_t sr;
    uint16_t sr_latch;
    uint16_t irc;
    uint16_t data_out;
    uint16_t data_in;
    uint16_t ir;
    uint16_t next_opcode;
    uint16_t ird;
    uint16_t const_reg;
    uint16_t alu_result;
    uint16_t operand_hi;
    uint16_t operand;
    uint16_t movem_mask;
    uint16_t running_opcode;
    uint16_t bus_cycle_kind;
    uint16_t fault_kind;
    uint8_t bit_number;
    uint32_t asserted_lines;
    uint32_t nmi_edge;
    uint32_t irq_level;
    uint32_t pending_irq_word;
    uint8_t line10_flag;
    uint8_t reserved1[8];
    uint16_t state_index;
    uint16_t resume_point;
    uint32_t next_state;
    uint32_t post_run_request;
    int32_t saved_cycles;

    // Step helpers used by the generated handlers.
    uint32_t& dreg(unsigned n) { return regs[n & 7]; }
    uint32_t& areg(unsigned n) { return (n & 7) == 7 ? regs[sp_index] : regs[8 + (n & 7)]; }
    // Register n of an index extension word or a MOVEM list: 0-7 D, 8-15 A (15 = active SP).
    uint32_t& xreg(unsigned n) { return (n & 15) == 15 ? regs[sp_index] : regs[n & 15]; }
    unsigned ry() const { return running_opcode & 7u; }
    unsigned rx() const { return (running_opcode >> 9) & 7u; }

    // The bus accesses of the program and data spaces: from a direct page where the board
    // mapped one, else through the callbacks. The bus has 24 address lines; a word's even
    // address picks the page and, as a byte offset, the word within it.
    static constexpr uint32_t word_address_mask = 0xfffffe;
    static constexpr uint32_t page_offset_mask = (1u << page_bits) - 2;
    template <typename Page> static Page* page_word(Page* page, uint32_t a) {
        using byte = std::conditional_t<std::is_const_v<Page>, const char, char>;
        return reinterpret_cast<Page*>(reinterpret_cast<byte*>(page) + (a & page_offset_mask));
    }
    uint16_t callback_read(const m68000_access_space& s, uint32_t address, uint16_t lane_mask) {
        ++callback_accesses;
        return s.bus->read(s.bus->user, address, lane_mask);
    }
    void callback_write(const m68000_access_space& s, uint32_t address, uint16_t data, uint16_t lane_mask) {
        ++callback_accesses;
        s.bus->write(s.bus->user, address, data, lane_mask);
    }
    [[gnu::always_inline]] void read_word(const m68000_access_space& s) {
        ++bus_accesses;
        const uint32_t a = bus_addr;
        if (const uint16_t* p = read_page[page_of(a)])
            data_in = *page_word(p, a);
        else
            data_in = callback_read(s, a & word_address_mask, 0xffff);
    }
    [[gnu::always_inline]] void read_byte(const m68000_access_space& s) {
        ++bus_accesses;
        const uint32_t a = bus_addr;
        const bool odd = a & 1;
        uint16_t v;
        if (const uint16_t* p = read_page[page_of(a)])
            v = *page_word(p, a);
        else
            v = callback_read(s, a & word_address_mask, odd ? 0x00ff : 0xff00);
        data_in = odd ? v : uint16_t(v >> 8);
    }
    [[gnu::always_inline]] void write_word(const m68000_access_space& s) {
        ++bus_accesses;
        const uint32_t a = bus_addr;
        if (uint16_t* p = write_page[page_of(a)])
            *page_word(p, a) = data_out;
        else
            callback_write(s, a & word_address_mask, data_out, 0xffff);
    }
    [[gnu::always_inline]] void write_byte(const m68000_access_space& s) {
        ++bus_accesses;
        const uint32_t a = bus_addr;
        const uint16_t lanes = (a & 1) ? 0x00ff : 0xff00;
        if (uint16_t* p = write_page[page_of(a)]) {
            uint16_t& w = *page_word(p, a);
            w = uint16_t((w & ~lanes) | (data_out & lanes));
        } else {
            callback_write(s, a & word_address_mask, data_out, lanes);
        }
    }
    // The interrupt acknowledge's word read, tagged in bit 24; never from a page.
    void read_cpu_word(const m68000_access_space& s) {
        ++bus_accesses;
        data_in = callback_read(s, (bus_addr & word_address_mask) | (uint32_t(s.tag) << 24), 0xffff);
    }
    // The odd-address exit of a word access: the access was made at the even address.
    void address_error_exit() {
        cycles_left -= 4;
        state_index = 2;
        resume_point = 0;
    }
    // Decode point: an interrupt request is latched unless a trace is pending.
    void latch_irq() {
        if (next_state != 5) next_state = pending_irq_word;
    }
    void enter_supervisor() {
        sr = uint16_t((sr & 0x5fff) | 0x2000);
        select_stack_pointer();
        refresh_pending_irq();
    }
    void write_sr(uint32_t v) {
        sr = uint16_t(v & 0xa71f);
        select_stack_pointer();
        refresh_pending_irq();
    }
    // The end of an instruction: the constant register from ird and the next state. T set with
    // an interrupt latched: the trace runs first and the interrupt word stays in next_state, so
    // the trace state's decode point takes it up again.
    [[gnu::always_inline]] void end_instruction() {
        const uint32_t e = decode_entries[ird];
        const_reg = uint16_t(e >> 16);
        state_index = next_state ? uint16_t(next_state) : uint16_t(e);
        resume_point = 0;
        if (sr & 0x8000) {
            if (state_index == 4)
                state_index = 5;
            else
                next_state = 5;
        }
    }
    void zero_registers();   // every saved field to 0

    static uint32_t sext8(uint32_t v) { return uint32_t(int32_t(int8_t(uint8_t(v)))); }
    static uint32_t sext16(uint32_t v) { return uint32_t(int32_t(int16_t(uint16_t(v)))); }
    // (An)+ and -(An) step: bytes move A7 by 2 to keep the stack word-aligned.
    static uint32_t step_size(unsigned size, unsigned reg) { return (size == 1 && reg == 7) ? 2 : size; }
    // Flags of a logical result of the given width: N and Z set, V and C cleared, X kept.
    void logic_flags(uint32_t r, unsigned bits) {
        uint32_t top = 1u << (bits - 1);
        uint16_t f = uint16_t(((r & top) ? 0x08 : 0) | ((r & (top | (top - 1))) == 0 ? 0x04 : 0));
        sr = uint16_t((sr & 0xfff0) | f);
        alu_flags = uint16_t((sr & 0x10) | f);
    }
    // The high-word step of a long logical result: Z only when the low word was zero too;
    // alu_flags keeps this word's own flags.
    void logic_flags_hi(uint32_t r) {
        uint16_t f = uint16_t(((r & 0x8000) ? 0x08 : 0) | ((r & 0xffff) == 0 ? 0x04 : 0));
        sr = uint16_t((sr & 0xfff0) | (f & (0x08 | (sr & 0x04))));
        alu_flags = uint16_t((sr & 0x10) | f);
    }
    // ALU operations. The descriptions name the operation and the unit it works on; one
    // template per kind of operation serves bytes, words and both halves of a long.
    enum alu_op { op_or, op_and, op_eor, op_add, op_sub, op_cmp };
    enum alu_unit { u_b, u_w, u_lo, u_hi };   // byte, word, low and high word of a long
    static constexpr unsigned unit_size(alu_unit u) { return u == u_b ? 1 : u == u_w ? 2 : 4; }
    // The unit's bits of v, shifted down.
    template <alu_unit U> static uint32_t unit_of(uint32_t v) {
        return U == u_b ? v & 0xffu : U == u_hi ? v >> 16 : v & 0xffffu;
    }
    // Writes r into the unit of a register, keeping its other bits.
    template <alu_unit U> static void put_unit(uint32_t& reg, uint32_t r) {
        if constexpr (U == u_b)
            reg = (reg & ~0xffu) | (r & 0xffu);
        else if constexpr (U == u_hi)
            reg = (reg & 0xffffu) | (r & 0xffffu) << 16;
        else
            reg = (reg & ~0xffffu) | (r & 0xffffu);
    }
    template <alu_op Op> static uint32_t logic(uint32_t s, uint32_t d) {
        static_assert(Op == op_or || Op == op_and || Op == op_eor, "not a logical operation");
        return Op == op_or ? d | s : Op == op_and ? d & s : d ^ s;
    }
    // d Op s on one unit (both arguments already the unit's bits): alu_result, alu_flags and
    // SR's condition codes as the operation sets them.
    // Logical operations: N and Z of the result, V and C cleared, X kept; the high half of a
    // long combines Z with the low half's.
    // Arithmetic (SUBI, ADDI, CMPI): bytes, words and the low half of a long set all five
    // flags in SR (CMPI keeps X there); the high half takes the low half's carry or borrow
    // from alu_flags, and Z stays set in SR only when both halves are zero. alu_flags keeps
    // the step's own flags (X = C for CMPI too).
    template <alu_op Op, alu_unit U> void alu_step(uint32_t s, uint32_t d) {
        if constexpr (Op == op_or || Op == op_and || Op == op_eor) {
            uint32_t r = logic<Op>(s, d) & (U == u_b ? 0xffu : 0xffffu);
            alu_result = uint16_t(r);
            if constexpr (U == u_hi)
                logic_flags_hi(r);
            else
                logic_flags(r, U == u_b ? 8 : 16);
        } else {
            arith_step<Op == op_add ? op_add : op_sub, U>(s, d);
            uint16_t kept = Op == op_cmp ? 0xfff0 : 0xffe0;
            uint16_t f = uint16_t(alu_flags & ~kept);
            if constexpr (U == u_hi) f = uint16_t((f & ~0x04u) | (f & sr & 0x04));
            sr = uint16_t((sr & kept) | f);
        }
    }

    // base + the displacement in disp's low byte + the index register that the brief extension
    // word ext names: the whole register when ext's bit 11 is set, else its low word
    // sign-extended. Most forms have both in irc; MOVE's destination keeps the word in ir.
    uint32_t index_sum(uint32_t base, uint16_t disp, uint16_t ext) {
        uint32_t x = xreg(ext >> 12);
        if (!(ext & 0x800u)) x = sext16(x);
        return base + sext8(disp) + x;
    }
    // The same with aux_flag = ext's bit 11, for the extension prefetch whose resume point
    // depends on the index size.
    uint32_t indexed_address(uint32_t base, uint16_t disp, uint16_t ext) {
        aux_flag = ext & 0x800u;
        return index_sum(base, disp, ext);
    }
    uint32_t indexed_address(uint32_t base) { return indexed_address(base, irc, irc); }
    // The forms whose extension prefetch has one resume point for both index sizes leave
    // aux_flag alone.
    uint32_t index_sum(uint32_t base) { return index_sum(base, irc, irc); }

    // MOVE and MOVEA. The flag latches follow one rule: alu_flags = X | N | Z of the
    // word that holds the tested value, alu_result = that word; a long's latches describe
    // its high word alone while SR's Z covers all 32 bits.
    static constexpr unsigned bytes_b = 1, bytes_w = 2, bytes_l = 4;
    void move_flags_b(uint16_t v) { test_step(v, 8); }
    void move_flags_w(uint16_t v) { test_step(v, 16); }
    // A whole long at once: N from bit 31, Z from all 32 bits; the latches from the high word.
    void move_flags_l(uint32_t v) {
        test_pass<u_w>(v >> 16);
        sr = uint16_t((sr & 0xfff0) | ((v & 0x80000000u) ? 0x08 : 0) | (v == 0 ? 0x04 : 0));
    }
    // The high-word pass of a long: N from it, Z kept only when it is zero too; V, C, X kept.
    void move_flags_hi(uint16_t h) {
        test_pass<u_w>(h);
        sr = uint16_t((sr & ~0x0cu) | (alu_flags & 0x08) | (alu_flags & sr & 0x04));
    }
    // The byte the source steps latch: Dx's low byte for a data-register destination, else 0.
    uint8_t move_dest_byte() const { return ((running_opcode >> 6) & 7) == 0 ? uint8_t(regs[rx()]) : 0; }
    // The moves that take the next opcode over before their last write find this MOVE's
    // opcode in next_opcode: every state leaves next_opcode equal to ird. A loaded record need
    // not; the hand-over then takes what next_opcode holds, as it always has, and the mismatch
    // is counted rather than ending the program.
    void move_check_handover() {
        if (next_opcode != ird) ++handover_mismatches;
    }
    // Source modes of the register-memory families (lines 8, 9, B, C, D), as the descriptions
    // name them.
    enum ea_mode { ea_d, ea_a, ea_ai, ea_pi, ea_pd, ea_di, ea_ix, ea_aw, ea_al, ea_pcdi, ea_pcix, ea_i };
    // OR, SUB, CMP, EOR, SUBA, CMPA, SUBX, SBCD, CMPM, DIVU and DIVS (opcode lines 8, 9, B).
    // The source operand where its sequence leaves it: Dy or Ay, the immediate, or the words
    // read (a long's high word in operand, its low word in data_in; a byte in data_in's low bits).
    uint32_t source_value(ea_mode m) {
        switch (m) {
        case ea_d: return dreg(ry());
        case ea_a: return areg(ry());
        case ea_i: return imm_latch;
        default: return uint32_t(operand) << 16 | data_in;
        }
    }
    // The bits of SR's condition codes named in `bits` from alu_flags.
    void flags_to_sr(uint16_t bits) { sr = uint16_t((sr & ~bits) | (alu_flags & bits)); }
    // d - s - X (the high half of a long: less the low half's borrow), merged into SR so that
    // Z is only ever cleared.
    template <alu_unit U> void subx_step(uint32_t s, uint32_t d) {
        if constexpr (U == u_b)
            alu_subx8_flags(s, d);
        else if constexpr (U == u_hi)
            alu_sub16_hi_flags(s, d);
        else
            alu_subx16_flags(s, d);
        ccr_merge_long();
    }
    // Decimal d - s - X on bytes: alu_result and alu_flags (SR untouched).
    void sbcd_flags(uint32_t s, uint32_t d);
    // The divides after their entry steps: the steps on the fields, results, flags; each
    // returns the internal cycles the steps took.
    int divu_cycles();
    int divs_cycles();
    // A quotient that does not fit: N and V set, Z and C clear; Dn keeps its value.
    void div_overflow() {
        alu_flags = 0x0a;
        alu_result = 0;
        flags_to_sr(0x0f);
    }

    // ---- Quick and branch group (ADDQ, SUBQ, Scc, DBcc, Bcc, BRA, BSR, MOVEQ) ----
    // Condition numbers of opcode bits 11-8 (BRA is t).
    enum condition : unsigned {
        cc_t, cc_f, cc_hi, cc_ls, cc_cc, cc_cs, cc_ne, cc_eq, cc_vc, cc_vs, cc_pl, cc_mi, cc_ge, cc_lt, cc_gt, cc_le,
        cc_ra = cc_t,
    };
    // The value a condition test leaves in aux_flag, on SR's flags: 0 when false; when true
    // 1, except that cs, vs, eq and mi give the flag bit itself (1, 2, 4, 8).
    uint32_t condition_value(unsigned k) const {
        const bool c = sr & 1, v = sr & 2, z = sr & 4, n = sr & 8;
        switch (k & 15) {
        case cc_t: return 1;
        case cc_f: return 0;
        case cc_hi: return !c && !z;
        case cc_ls: return c || z;
        case cc_cc: return !c;
        case cc_cs: return sr & 1u;
        case cc_ne: return !z;
        case cc_eq: return sr & 4u;
        case cc_vc: return !v;
        case cc_vs: return sr & 2u;
        case cc_pl: return !n;
        case cc_mi: return sr & 8u;
        case cc_ge: return n == v;
        case cc_lt: return n != v;
        case cc_gt: return !z && n == v;
        default: return z || n != v;
        }
    }
    // A value passed through the ALU unchanged: alu_result = v, alu_flags = SR's X with the
    // N and Z of v's byte or word; SR itself is not touched.
    template <alu_unit U> void test_pass(uint32_t v) {
        const uint32_t top = U == u_b ? 0x80u : 0x8000u, all = U == u_b ? 0xffu : 0xffffu;
        alu_flags = uint16_t((sr & 0x10) | ((v & top) ? 0x08 : 0) | ((v & all) == 0 ? 0x04 : 0));
        alu_result = uint16_t(v);
    }
    // The pass of an index word's displacement byte: N or Z of the byte, X not carried.
    void displacement_pass(uint16_t w) {
        alu_flags = uint16_t((w & 0x80) ? 0x08 : (w & 0xff) == 0 ? 0x04 : 0);
        alu_result = uint16_t(sext8(w));
    }
    // d + s or d - s on one unit without touching SR (the high word of a long takes the low
    // word's carry from alu_flags).
    template <alu_op Op, alu_unit U> void arith_step(uint32_t s, uint32_t d) {
        static_assert(Op == op_add || Op == op_sub, "an arithmetic operation");
        if constexpr (Op == op_add) {
            if constexpr (U == u_b) alu_add8_flags(s, d);
            else if constexpr (U == u_hi) alu_add16_hi_flags(s, d);
            else alu_add16_flags(s, d);
        } else {
            if constexpr (U == u_b) alu_sub8_flags(s, d);
            else if constexpr (U == u_hi) alu_sub16_hi_flags(s, d);
            else alu_sub16_flags(s, d);
        }
    }
    // The ALU step's flags into SR; after the high word of a long, Z stays set only when the
    // low word's Z (still in SR) was set too.
    void ccr_copy() { sr = uint16_t((sr & 0xffe0) | alu_flags); }
    void ccr_merge_long() { sr = uint16_t((sr & 0xffe0) | (alu_flags & 0x1b) | (sr & alu_flags & 0x04)); }
    // ---- end of the quick and branch group ----
    // --- Bit operations (BTST, BCHG, BCLR, BSET) ---
    enum bit_kind { bit_tst, bit_chg, bit_clr, bit_set };
    template <bit_kind K>
    static uint32_t bit_apply(uint32_t v, uint32_t mask) {
        if constexpr (K == bit_chg) return v ^ mask;
        else if constexpr (K == bit_clr) return v & ~mask;
        else if constexpr (K == bit_set) return v | mask;
        else return v;
    }
    // Z of SR from the tested bit as it was; alu_result = the bit's value (mask or 0);
    // alu_flags = X, that Z, and N when the tested bit is the top bit and set.
    void bit_test_flags(uint32_t value, uint32_t mask, uint32_t top) {
        uint32_t r = value & mask;
        uint16_t z = r ? 0 : 0x04;
        alu_result = uint16_t(r);
        sr = uint16_t((sr & ~0x04u) | z);
        alu_flags = uint16_t((sr & 0x10) | z | ((r & top) ? 0x08 : 0));
    }
    // Register forms, before the last program read: operand = Dy's low half, alu_result =
    // that half changed. BCLR prepares the bit set and inverts it when writing, which
    // clears it.
    template <bit_kind K>
    void bit_register_prepare() {
        operand = uint16_t(dreg(ry()));
        alu_result = uint16_t(bit_apply<K == bit_clr ? bit_set : K>(operand, 1u << (bit_number & 15)));
    }
    // Register forms, after the decode point: the half that holds the bit (aux_flag) is
    // written back and Z taken from it; the other half keeps its value.
    template <bit_kind K>
    void bit_register_finish() {
        uint32_t& r = dreg(ry());
        uint32_t mask = 1u << (bit_number & 15);
        if (aux_flag == 0) {
            if constexpr (K != bit_tst)
                r = (r & 0xffff0000u) | uint16_t(K == bit_clr ? alu_result ^ mask : alu_result);
            bit_test_flags(operand, mask, 0x8000);
        } else {
            uint32_t hi = r >> 16;
            if constexpr (K != bit_tst) {
                operand = uint16_t(hi);
                r = (r & 0xffffu) | bit_apply<K>(hi, mask) << 16;
            }
            bit_test_flags(hi, mask, 0x8000);
        }
    }
    // AND, ADD, ADDA, ADDX, ABCD, EXG, the multiplies and the shifts and rotates.
    // The source once its sequence has it: the register, the immediate, or the word read
    // (a long's low word; its high word waits in operand).
    template <ea_mode M> uint32_t source_operand() {
        if constexpr (M == ea_d)
            return dreg(ry());
        else if constexpr (M == ea_a)
            return areg(ry());
        else if constexpr (M == ea_i)
            return imm_latch;
        else
            return irc;
    }
    template <ea_mode M> uint32_t source_high() {
        if constexpr (M == ea_d || M == ea_a || M == ea_i)
            return source_operand<M>() >> 16;
        else
            return operand;
    }
    // Byte or word r = d + s + X into alu_result and alu_flags, then SR with Z only cleared.
    void addx_step(uint32_t s, uint32_t d, unsigned bits);
    // Packed decimal d + s + X, SR with Z only cleared; alu_result keeps the corrected sum.
    void abcd_step(uint32_t s, uint32_t d);
    // The multiplies: operand = multiplicand, operand_hi = multiplier after the setup.
    // The cycles are those of the bit-serial loop's add or subtract steps (2 each).
    void mul_setup(uint32_t source);
    int32_t mulu_cycles() const { return 2 * int32_t(__builtin_popcount(operand_hi)); }
    int32_t muls_cycles() const { return 2 * int32_t(__builtin_popcount((operand_hi ^ (operand_hi << 1)) & 0xffffu)); }
    void mul_finish(bool is_signed);
    // Shift and rotate operations in opcode order: bits 4-3, plus 4 for a left shift.
    enum shift_op { sh_asr, sh_lsr, sh_roxr, sh_ror, sh_asl, sh_lsl, sh_roxl, sh_rol };
    // Register forms: the count latched before the final prefetch (fetch_addr counts down,
    // aux_flag set for a count of 0 modulo 64), the operand in alu_result/operand_hi and
    // the count-zero flags; after it the steps, 2 cycles each, and the write to Dy.
    void shift_start(unsigned op, unsigned bits, uint32_t count);
    int32_t shift_cycles() const { return aux_flag ? 0 : 2 * int32_t((fetch_addr & 63u) + 1); }
    void shift_run(unsigned op, unsigned bits);
    void shift_high_pass(unsigned op);
    // Memory forms: one step on the word in irc.
    void shift_memory(unsigned op);

    // Generated bodies: entry 0 runs the state from its first step, entry 1 dispatches
    // on resume_point.
    template <int State> void state_body(bool resume);
};

#include "cpu/m68000/m68000_shift.h"
