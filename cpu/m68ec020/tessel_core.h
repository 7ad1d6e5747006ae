// The 68EC020 interpreter core: one plain record whose bytes are also its section of the
// board state, the bus operations, the instruction stream, interrupts, exceptions and the
// table-driven run loop. Instruction handlers are member operations op_<form>; their
// declarations come from the family descriptions in families/*.txt (see tools/ec020_gen).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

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

    // Indices of cycle_constants, the model's extra cycles read by the handlers.
    enum : int {
        bcc_b_not_taken_cycles = 0, bcc_w_not_taken_cycles, dbcc_not_expired_cycles,
        dbcc_expired_cycles, scc_register_true_cycles, movem_word_cycles, movem_long_cycles,
        shift_count_cycles,
    };

    // The 68EC020's values of cycle_constants and reset_cycles.
    static constexpr int32_t model_cycle_constants[8] = {-2, 0, 0, 4, 0, 4, 4, 1};
    static constexpr uint32_t model_reset_cycles = 518;

    // ---- process-wide tables ----
    static const tessel_pattern opcode_pattern_table[];   // generated, ends with mask 0
    static const handler opcode_handler_table[];          // entry i handles pattern i
    static const char* const opcode_handler_names[];      // "op_<form>" of pattern i
    static const size_t pattern_count;
    static const uint16_t illegal_entry;                  // the pattern of op_illegal
    static uint16_t opcode_state_table[65536];
    static uint8_t opcode_cycle_table[65536];
    static const std::array<uint8_t, 256> exception_cycle_table;
    static const uint8_t indexed_ea_cycle_table[64];

    // ---- lifecycle ----
    tessel_core();
    void start();                  // the board calls this when it starts
    void init_68ec020();
    void model_hook() {}
    void reset() { begin_reset(); }
    void begin_reset();
    void run();
    static void build_tables();
    void build_tables_once();

    // The state image: 1840 bytes, hooks and table pointers written as zero.
    void save_state(state_writer& w) const;
    // Validates before committing; on a bad value returns false, fills msg and changes nothing.
    bool load_state(state_reader& r, char* msg, size_t msg_size);

    // ---- bus ----
    uint32_t read8(uint32_t address);
    uint32_t read16(uint32_t address);
    uint32_t read32(uint32_t address);
    void write8(uint32_t address, uint32_t value);
    void write16(uint32_t address, uint32_t value);
    void write32(uint32_t address, uint32_t value);
    uint32_t read_program16(uint32_t address) {
        uint32_t l = bus_program_read(address & 0xfffffc);
        return (address & 2) ? (l & 0xffff) : (l >> 16);
    }
    // Data-access record, filled by handlers before each data read or write.
    void set_access(uint32_t rw, uint32_t size) {
        access_fc = static_cast<uint16_t>(s_flag | 1);
        access_rw = static_cast<uint16_t>(rw);
        access_size = static_cast<uint8_t>(size);
    }

    // ---- instruction stream ----
    uint32_t fetch16();
    uint32_t fetch32();
    uint32_t read_stream_word(uint32_t a);
    void begin_fetch(uint32_t size);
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
    bool test_condition(uint32_t cc) const;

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
    void raise_bus_error();
    void push_fault(uint32_t sr, uint32_t vector);

    // Bound on the throwaway frames one RTE follows before it gives up with a format error.
    static constexpr int rte_chain_limit = 16;
    // Cycles one followed throwaway frame costs.
    static constexpr int rte_throwaway_cycles = 4;

    // ---- instruction handlers (generated declarations) ----
#include "cpu/m68ec020/ec020_handlers.inc"
};
