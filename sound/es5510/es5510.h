// The sound board's ES5510 effects processor (the ESP): a 24-bit signal processor that runs a
// microprogram of up to 160 instructions once per output sample. The audio path hands it six
// serial input values and takes two back per sample; the 68000 loads the program, the registers
// and the delay memory through a byte-wide host interface.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#include "base/fast_path.h"
#include "sound/es5510/es5510_names.h"
#include "sound/es5510/es5510_code.h"

class state_reader;
class state_writer;
namespace es5510_code_facts {
class code_writer;
}

// Pipeline latches, stored raw in the saved state; reserved bytes stay zero.
struct es5510_alu_stage {
    uint8_t a_reg = 0;           // operand A and destination register
    uint8_t b_reg = 0;
    uint8_t reserved0[2] = {};
    uint32_t source = 0;         // 1 register, 2 data-in latch
    uint32_t dest = 0;           // bit 0 register, bit 1 data-out queue
    uint8_t operation = 0;
    uint8_t reserved1[3] = {};
    uint32_t a = 0;
    uint32_t b = 0;
    uint32_t result = 0;
    uint8_t update = 0;          // the condition codes take the ALU's flags
    uint8_t execute = 0;
    uint8_t reserved2[2] = {};
};

struct es5510_mac_stage {
    uint8_t x_reg = 0;           // operand X and destination register
    uint8_t y_reg = 0;
    uint8_t reserved0[2] = {};
    uint32_t source = 0;
    uint32_t dest = 0;
    uint8_t accumulate = 0;
    uint8_t reserved1[3] = {};
    uint32_t x = 0;
    uint32_t y = 0;
    int64_t product = 0;
    int64_t result = 0;          // the accumulation result
    uint8_t execute = 0;
    uint8_t reserved2[7] = {};
};

struct es5510_ram_stage {
    uint32_t address = 0;
    uint8_t io = 0;
    uint8_t reserved[3] = {};
    uint32_t access = 0;         // 0 read, 1 write, 2 read and drop one queue entry
};

static_assert(sizeof(es5510_alu_stage) == 32);
static_assert(sizeof(es5510_mac_stage) == 48);
static_assert(sizeof(es5510_ram_stage) == 12);

// Everything but the delay memory, with its power-on values. Kept apart so that a state load
// can fill and check a copy before anything of the live chip changes.
struct es5510_fields {
    static constexpr int gpr_count = es5510::reg_unused_first;
    static constexpr int program_size = 160;

    int32_t steps_left = 0;
    uint8_t stop_at_end = 0;     // 1: an END instruction halts the program
    uint8_t pc = 0;
    int32_t halted = 1;
    std::array<uint32_t, gpr_count> gpr{};
    std::array<int16_t, 8> serial_regs{};   // registers 234-241 in number order
    int64_t mac = 0;
    uint8_t mac_overflow = 0;
    int32_t dil = 0;                        // last delay-memory word read, x 256
    uint32_t memory_low_mask = 0xffffff;
    uint32_t memory_high_mask = 0;
    uint32_t memory_increment = 1u << 24;
    uint8_t memory_shift = 24;
    int32_t delay_length = 0;
    int32_t table_a_base = 0;
    int32_t table_b_base = 0;
    int32_t delay_base = 0;
    int32_t signal_reg = 1;
    uint32_t mac_shift = 1;
    uint8_t ccr = 0;
    uint8_t cmr = 0;
    std::array<int32_t, 2> dol{};
    int32_t dol_count = 0;
    std::array<uint64_t, program_size> program{};
    uint32_t host_dram_data = 0;
    int32_t host_dram_read = 0;
    uint32_t host_dram_address = 0;
    uint32_t host_gpr_data = 0;
    uint64_t host_instruction = 0;
    uint8_t host_dram_read_mode = 0;        // 0x80: a host delay-memory access reads
    uint8_t host_control = 0;               // bit 2 set while the program runs
    uint8_t host_reg24 = 0;
    es5510_alu_stage alu_stage;
    es5510_mac_stage mac_stage;
    std::array<es5510_ram_stage, 3> ram_stages{};
};

// How a decoded step reads one operand.
struct es5510_operand {
    uint8_t kind = 0;     // a general register, a fixed value, the data-in latch, a serial register, another
    uint8_t number = 0;   // the register number
    uint32_t value = 0;   // the fixed value
};

// One program word taken apart once, by the first step that reaches it after it changed: its
// fields, where its RAM operation addresses, and how each of its operands is read. A cache beside
// the saved program, never saved itself; the word it was made from tells a stale entry.
struct es5510_decoded {
    // Bits of reads: the accumulator halves, the condition codes (by the ALU) and the condition
    // mask, read by any operand the word reads; the codes read by the MAC.
    static constexpr uint8_t reads_acc_low = 1, reads_acc_high = 2, reads_ccr = 4, reads_cmr = 8, mac_reads_ccr = 16;

    uint64_t word = 0;
    uint8_t memory = 0;           // delay, table A, table B or I/O
    uint8_t io = 0;
    uint8_t conditional = 0;
    uint8_t operation = 0;        // the ALU's
    uint8_t fetch = 0;            // ALU operands to read: 0 none (END), 1 B, 2 A and B
    uint8_t accumulate = 0;
    uint8_t update = 0;
    uint8_t x_reg = 0, y_reg = 0, a_reg = 0, b_reg = 0;
    uint8_t reads = 0;            // the registers above it reads (reads_* bits)
    uint32_t access = 0;
    uint32_t mac_source = 0, mac_dest = 0, alu_source = 0, alu_dest = 0;
    es5510_operand x, y, a, b;
};

class es5510_dsp : public es5510_fields {
public:
    static constexpr uint32_t dram_size = 1u << 20;
    // Bytes save_state appends.
    static constexpr size_t state_size = 4 + 1 + 1 + 4 + sizeof(gpr) + sizeof(serial_regs) + 8 + 1
        + 4 * 4 + 1 + 6 * 4 + 1 + 1 + sizeof(dol) + 4 + sizeof(program) + dram_size * 2
        + 4 * 4 + 8 + 1 + 1 + 1 + sizeof(es5510_alu_stage) + sizeof(es5510_mac_stage)
        + sizeof(ram_stages);

    es5510_dsp();

    void start();
    void reset();

    // Host registers are (address - 0x260000) / 2; the data is the low byte lane.
    uint8_t host_read(uint32_t reg) const;
    void host_write(uint32_t reg, uint8_t data);

    // The audio path's serial index 0-7 (inputs 0-5, outputs 6 and 7). Serial index pairs are
    // swapped against the register numbers: 0 is 235, 1 is 234, ... Inline: the audio path
    // writes six and reads two every output sample.
    void write_serial(int index, int16_t value) { serial_regs[es5510::serial_slot(unsigned(index))] = value; }
    int16_t read_serial(int index) const { return serial_regs[es5510::serial_slot(unsigned(index))]; }
    // Inputs 0-5 at once, as write_serial(0, in[0]) ... write_serial(5, in[5]) leave them: the
    // audio path's six writes of every output sample. Each pair of inputs lies in its two slots
    // the other way round, so a pair is one 32-bit word turned by 16 bits.
    void write_serial_inputs(const int16_t* in) {
        static_assert(es5510::serial_slot(0) == 1 && es5510::serial_slot(1) == 0 && es5510::serial_slot(4) == 5);
        const auto pair = [&](int i) {
            uint32_t two;
            std::memcpy(&two, in + i, sizeof two);
            two = std::rotl(two, 16);
            std::memcpy(serial_regs.data() + i, &two, sizeof two);
        };
        pair(0);
        pair(2);
        pair(4);
    }
    // Outputs 0 and 1 (serial 6 and 7) at once, as read_serial(6) and read_serial(7) give them.
    void read_serial_outputs(int16_t* out) const {
        static_assert(es5510::serial_slot(6) == 7 && es5510::serial_slot(7) == 6);
        uint32_t pair;
        std::memcpy(&pair, serial_regs.data() + 6, sizeof pair);
        pair = std::rotl(pair, 16);
        std::memcpy(out, &pair, sizeof pair);
    }

    void run_steps();
    void run_sample();

    // Samples run from the program as decoded once per word (the default), or take each word
    // apart as they reach it: the plain steps, which every other way is held to. Not saved.
    fast_path_switch decoded_programs;
    // With decoded programs, a sample runs as x86-64 code written for the program's steps (the
    // default, where the host allows it: es5510_code.h), or through the decoded step; both give
    // the same results. Not saved.
    fast_path_switch written_code;
    // With written code, a lone word rewritten as it was before, around the same words, has the
    // change put in as it was worked out then, and a word written back is taken back (the default);
    // else every rewrite is worked out anew. Not saved.
    fast_path_switch reused_changes;
    // With written code, where a word of the program writes the memory size (so the code reads the
    // size as it runs), an address's bits from the size up are taken down by one PEXT where the
    // host runs it fast (the default: x86::fast_pext), else by a mask and a shift. A change takes
    // effect when the code is next worked out (a rewrite, a host write of the size, a load). Not
    // saved.
    fast_path_switch bit_extract;
    // With written code, where the code reads the memory size but no word of the program has
    // written it, the delay line's length is kept in the code area (set as the code is entered and
    // by each word that writes the length) and a delay address compared with it (the default);
    // else the length is added up again for each address. A change takes effect when the code is
    // next worked out. Not saved.
    fast_path_switch keep_line;
    // With written code, where words of the program write the condition mask, one sample runs
    // through the decoded step with the mask each word's condition meets noted, and the code is
    // written for those masks (the conditions they leave fixed decided as it is written); a step
    // after a word that writes the mask checks it first and leaves the code where it differs, and
    // masks that keep differing are read as the code runs again (the default). Else the code reads
    // the mask wherever a word writes it. A change takes effect when the code is next worked out.
    // Not saved.
    fast_path_switch speculate_masks;
    // With written code, where the code has cost more than it saved (written again and again for a
    // program that keeps changing, say), the samples run through the decoded step alone for a spell,
    // no look taken at the program meanwhile (the default; es5510_code_cache.h keeps the ledger);
    // else the code is worked out again however often the program changes. Not saved.
    fast_path_switch code_ledger;
    // The samples run from the decoded program (the written code's among them) since
    // construction, for whoever checks that the path was taken; not saved.
    uint64_t decoded_samples = 0;
    // The first_survey-th sample a chip runs, and one in every survey_interval after it, runs
    // through the step with the host cache line of each of its accesses noted; where more of them
    // fall in one set of the host's level-1 data cache than the set has ways, every access would
    // miss it, sample after sample. Where the order drawn for the run (below, at dram_index) would
    // leave the fullest set at most half as full, the delay memory's lines are spread over the
    // sets in that order then, for good (the default). Where the chip keeps a word changes, not
    // what any reader of the memory sees. Not saved.
    fast_path_switch spread_lines;
    static constexpr uint32_t first_survey = 4096;
    static constexpr uint32_t survey_interval = 65536;
    // The ways the survey takes a set to have: 0 (the default) for what the system reports, 8
    // where it reports nothing; the tests set others. Not saved.
    unsigned cache_ways = 0;
    // The samples surveyed and the times the lines were spread (0 or 1) since construction, for
    // whoever checks that the path was taken; not saved.
    uint64_t surveyed_samples = 0;
    uint64_t memory_spreads = 0;
    bool delay_memory_spread() const { return dram_spread_; }
    // The lines spread now, as a survey that found a set crowded spreads them.
    void spread_delay_memory();
    // The code written for the program's steps, with its counts (samples it ran, steps written).
    const es5510_code& code() const { return code_; }
    es5510_code& code() { return code_; }

    uint32_t read_register(uint8_t number) const;
    void write_register(uint8_t number, uint32_t value);

    // One ALU operation; takes and returns the condition codes through the last argument.
    static uint32_t alu(uint8_t operation, uint32_t a, uint32_t b, uint8_t& condition_codes);

    void save_state(state_writer& w) const;
    // False, with nothing changed and the reader marked failed, on a short or inconsistent
    // state; the reason goes to error when one is given.
    bool load_state(state_reader& r, char* error = nullptr, size_t error_size = 0);

    // The delay memory, dram_size words. Only the chip writes it (its program, the host interface,
    // a state load, set_delay_word), so that it knows the words that may be other than zero: a
    // clear empties those alone. A copy in address order (the chip keeps the words in an order of
    // its own, below).
    std::vector<int16_t> delay_memory() const;
    int16_t delay_memory_word(uint32_t address) const { return dram[dram_index(address & (dram_size - 1))]; }
    void set_delay_word(uint32_t address, int16_t value) { store_dram(address, value); }
    // The words the clears have set to zero since construction, each as many times as a clear
    // wrote it, for whoever checks what a clear costs; not saved.
    uint64_t delay_words_cleared = 0;

    // The program memory. Only the chip writes it (the host interface, a reset, a state load,
    // set_program_word), so that the written code learns of a change from the writer instead of
    // comparing the whole program before every sample.
    const std::array<uint64_t, program_size>& program_memory() const { return program; }
    void set_program_word(uint8_t position, uint64_t word) {
        if (position >= program_size || program[position] == word) return;
        program[position] = word;
        code_.word_written(position);
    }

private:
    using es5510_fields::program;
    friend class es5510_code_cache;
    friend class es5510_code_facts::code_writer;

    template <bool Decoded> void step();
    // A sample from its first step to its halt, after_step() called after each step (the survey
    // notes the step's access there).
    struct no_step_hook {
        void operator()() const {}
    };
    template <bool Decoded, class AfterStep = no_step_hook> void run_sample_from(AfterStep after_step = {});
    [[gnu::noinline]] void survey_sample();
    // A sample through the decoded step, where the written code cannot run it.
    [[gnu::noinline]] void run_decoded_sample();
    [[gnu::noinline]] void run_plain_sample();
    template <bool Decoded> void run_sample_noting_lines();
    template <bool Decoded> void first_step();
    void decode(uint8_t position);
    static void decode_word(uint64_t word, es5510_decoded& d);
    // How a word reads register n through an operand that takes it as it is.
    static es5510_operand operand_for(uint8_t n);

    // The parts of a step that do not depend on how the word was taken apart.
    void shift_ram_stages();
    template <bool Decoded> void land_mac();
    template <bool Decoded> void land_alu();
    template <bool Decoded> void keep_alu_result(uint32_t result);
    void store_queue_head_and_advance();
    // The decoded step's latches; the plain step fills the same stages from the word itself.
    void latch_mac(const es5510_decoded& d, bool execute);
    void latch_alu(const es5510_decoded& d, bool execute);
    int32_t read_word(const es5510_ram_stage& stage) const;
    void end_program();
    void restart_program();
    // A word that turns from zero to another value is noted for the next clear (in the log, or
    // past its end by its block); one that was other than zero already was noted when it turned
    // so, or by the load that brought it.
    void store_dram(uint32_t address, int16_t value) {
        address = dram_index(address & (dram_size - 1));
        int16_t& word = dram[address];
        const bool turns_nonzero = word == 0 && value != 0;
        word = value;
        if (!turns_nonzero) return;
        if (nonzero_logged_ < nonzero_log_size) {
            nonzero_log_[nonzero_logged_++] = address;
        } else {
            mark_nonzero_block(address);
        }
    }
    void mark_nonzero_block(uint32_t address) {
        const uint32_t block = address >> dram_block_shift;
        nonzero_blocks_[block / 64] |= uint64_t(1) << (block % 64);
        blocks_marked_ = true;
    }
    void clear_dram();
    void note_loaded_memory();
    // The delay memory from words in address order.
    void put_delay_memory(const uint8_t* words);
    // f(address, index) for each line of dram_line_words words, in address order: the line's first
    // address and where the chip keeps its first word (the line's words follow it there).
    template <class F> void each_dram_line(F f) const {
        for (uint32_t address = 0; address < dram_size; address += dram_line_words) f(address, dram_index(address));
    }
    void push_queue(int32_t value);
    uint32_t delay_address(uint32_t offset) const;
    uint32_t delay_line_units() const { return memory_increment + uint32_t(delay_length); }
    // A delay-memory or table offset as a word address: its bits from the memory size up.
    uint32_t memory_units(uint32_t offset) const { return (offset & memory_high_mask) >> memory_shift; }
    uint32_t ram_address(uint8_t memory, uint32_t offset) const;
    bool condition_met() const;
    uint32_t operand(uint8_t number) const {
        return number < gpr_count ? gpr[number] : read_register(number);
    }
    uint32_t operand(const es5510_operand& o) const;
    void store(uint8_t number, uint32_t value) {
        if (number < gpr_count) gpr[number] = value & 0xffffff;
        else write_register(number, value);
    }
    // The same, with the serial registers written here and the registers that ignore writes
    // (192-233, 252-255) passed by.
    void store_direct(uint8_t number, uint32_t value) {
        if (number < gpr_count) {
            gpr[number] = value & 0xffffff;
        } else if (number - unsigned(es5510::reg_serial_first) >= unsigned(es5510::reg_ones - es5510::reg_serial_first)) {
            // Registers that ignore writes, with one test: the results of words that store nothing
            // often go to them.
        } else if (number < es5510::reg_serial_end) {
            serial_regs[number - es5510::reg_serial_first] = int16_t(value >> 8);
        } else if (number == es5510::reg_acc_low) {
            write_accumulator_low(value);
        } else if (number == es5510::reg_acc_high) {
            write_accumulator_high(value);
        } else {
            write_control_register(number, value);
        }
    }
    // Registers 242-251 (the accumulator halves, the memory, the bases, the codes and the mask);
    // a write to any other number is passed by. Inline (es5510_data.h), so that a step that
    // stores a result through it makes no call.
    void write_control_register(uint8_t number, uint32_t value);
    // Register 242 replaces the accumulator's bits 0-23, which it keeps sign-extended from bit 47;
    // register 243 its bits 24-47, sign-extended, and ends an overflow (es5510_data.h).
    void write_accumulator_low(uint32_t value);
    void write_accumulator_high(uint32_t value);

    // Each word taken apart by the decoded step; a cache beside the saved program, never saved:
    // the word an entry was made from tells a stale one.
    std::array<es5510_decoded, program_size> decoded_{};
    es5510_code code_;
    es5510_code_area code_area_;

    // The delay memory's words that may be other than zero, so that a clear costs what was
    // written since the last one: every such word is at an address of the log or in a block whose
    // bit is set. The log takes the addresses of the words made other than zero, up to its size;
    // past that, one bit a block of 512 words is set instead. A clear empties both; a load sets
    // the bits of the blocks that hold a word other than zero. Not saved.
    static constexpr uint32_t nonzero_log_size = 4096;
    // Where the word at a delay-memory address is kept. The host's level-1 data cache takes its
    // set from bits 6-11 of a byte's address, so that a program whose accesses lie a multiple of
    // 4 KiB apart puts them all in one set. The words are kept in address order (the table all
    // zero) until a survey finds a set crowded; from then on each page of 2,048 words keeps its
    // 64 lines of 32 words in an order of its own, drawn once a run, so that no program can know
    // which of its addresses share a set. The order moves bits 5-10 of an address alone: a page
    // stays a page, a block of the log keeps its words together, and the order is its own
    // inverse. The table is indexed by any 24-bit address's page, so that the written code can
    // place an address before it drops the bits above the memory's. The written code places
    // addresses only once the lines are spread (it is written anew then), and so costs nothing
    // before; the steps always look the table up.
    static constexpr uint32_t dram_page_shift = 11;
    static constexpr uint32_t dram_line_words = 32;
    uint32_t samples_to_survey_ = first_survey;
    bool dram_spread_ = false;
    uint32_t dram_index(uint32_t address) const { return address ^ dram_lines_[address >> dram_page_shift]; }
    static constexpr uint32_t dram_line_pages = (uint32_t(1) << 24) >> dram_page_shift;
    std::array<uint16_t, dram_line_pages> dram_lines_{};
    static constexpr uint32_t dram_block_shift = 9;
    static constexpr uint32_t dram_blocks = dram_size >> dram_block_shift;
    // Kept in the chip itself, so that the written code reaches the log and the blocks from the
    // chip's address.
    std::array<uint32_t, nonzero_log_size> nonzero_log_{};
    uint32_t nonzero_logged_ = 0;
    // Set whenever a block's bit is (the written code leaves it as it is when the block it marks
    // was marked already).
    bool blocks_marked_ = false;
    std::array<uint64_t, dram_blocks / 64> nonzero_blocks_{};
    std::vector<int16_t> dram;
};

// Written code reads the halted flag's top byte as the byte below general register 0: zero, as
// the flag is 0 or 1.
static_assert(offsetof(es5510_fields, gpr) == offsetof(es5510_fields, halted) + sizeof(int32_t));
