// The sound board's ES5510 effects processor (the ESP): a 24-bit signal processor that runs a
// microprogram of up to 160 instructions once per output sample. The audio path hands it six
// serial input values and takes two back per sample; the 68000 loads the program, the registers
// and the delay memory through a byte-wide host interface.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

#include "base/fast_path.h"
#include "sound/es5510_names.h"
#include "sound/x86_emitter.h"

class state_reader;
class state_writer;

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

class es5510_dsp;
struct es5510_step_plan;

// The machine code generated for a chip's plans (es5510_codegen.cpp): a few routines, each made for
// the plans as they stood then, with the copy of the plans its calls hand the step functions. A
// program that flips between forms (a word written back and forth, an END put in and taken out)
// runs the routine made for each form. A cache, never saved. A copy of a chip has none: it makes
// its own before it runs generated code, and never shares or frees another's pages.
struct es5510_generated {
    // entry 0: from word 0; 1: from word 1 (word 0 ran through the latches).
    using routine_type = void (*)(es5510_dsp* chip, int16_t* dram, uint64_t entry);
    using positions = std::array<uint64_t, 3>;      // one bit a program position
    static constexpr int kept_limit = 4;

    struct routine_set_entry {
        routine_type routine = nullptr;
        std::unique_ptr<x86::code_pages> pages;
        std::unique_ptr<es5510_step_plan[]> unchained;
        // The plans the code was made for, and their exit.
        std::unique_ptr<es5510_step_plan[]> made_for;
        uint8_t made_exit = 0;
        uint16_t inline_words = 0;      // the words the code runs itself
        // The memory size the code was made for (its addresses take these as constants), and a
        // delay line no longer than length_limit.
        uint32_t units_mask = 0;
        uint8_t shift = 0;
        uint32_t length_limit = 0;
        // The positions whose plans may differ from made_for: every other position's plan is the
        // same as the code's.
        positions differs{};
        bool nothing_marked() const { return (differs[0] | differs[1] | differs[2]) == 0; }
        uint16_t samples_run = 0;       // samples the code ran, up to payback
        uint64_t last_chosen = 0;
        // The positions run through the step functions (their plans in unchained).
        positions called{};
        bool calls(int position) const { return ((called[size_t(position) / 64] >> (position % 64)) & 1) != 0; }
        // Where the code written out for a position reads its operands from the chip: the place of
        // each 32-bit displacement in the code's bytes and the offset it holds now.
        struct operand_sites {
            static constexpr unsigned limit = 6;
            std::array<uint32_t, limit> at{};
            std::array<uint16_t, limit> offset{};
            std::array<uint8_t, limit> operand{};   // 1: Y, 2: B, 0: another
            uint8_t count = 0;          // limit + 1: more than it holds
            // For a plan that turns: where the displacement of the jump to the way the word is
            // written out is (0: none), and the displacement for the way that does not test the
            // condition (0 for the way that does).
            uint32_t test_jump = 0, test_skip = 0;
        };
        std::unique_ptr<operand_sites[]> sites;     // one a position
    };

    es5510_generated() = default;
    es5510_generated(const es5510_generated&) {}
    es5510_generated& operator=(const es5510_generated&) {
        drop();
        return *this;
    }
    // A routine left before it ran payback samples in all makes the next wait twice as long (up to
    // generated_code_wait << wait_shift_limit), one that ran them makes it short again: a program
    // rewritten every few dozen samples does not pay for code it hardly runs.
    static constexpr uint16_t payback = 256;
    static constexpr uint8_t wait_shift_limit = 7;
    // The plans were written at a position: each routine's plan there may differ now.
    void plan_written(int position) { written[size_t(position) / 64] |= uint64_t(1) << (position % 64); }
    void all_plans_written() { written.fill(~uint64_t(0)); }
    // The plans changed: the routines stay, to run again once the plans are back to the ones one was
    // made for, and the wait for code for the new ones starts.
    void plans_changed() {
        stale = true;
        compare = true;
        settled = 0;
    }
    // The plans changed into ones the chosen routine was patched for: it stays chosen, uncompared.
    // (Being the routine chosen last, choosing it again would change no routine's place.)
    void keep_chosen() {
        stale = false;
        compare = false;
    }
    bool nothing_written() const { return (written[0] | written[1] | written[2]) == 0; }
    // The routine chosen no longer fits (the memory size it was made for changed): another is looked for.
    void leave() {
        plans_changed();
        chosen = nullptr;
    }
    // Every routine is for nothing any more (the chip was copied over).
    void drop() {
        leave();
        for (routine_set_entry& r : kept) r.routine = nullptr;
        stale_run = 0;
    }
    // The written positions noted in every routine's.
    void fold_written() {
        for (routine_set_entry& r : kept)
            for (size_t n = 0; n < written.size(); ++n) r.differs[n] |= written[n];
        written = {};
    }
    void choose(routine_set_entry& r) {
        chosen = &r;
        r.last_chosen = ++choices;
    }

    // The chosen routine: null while there is none for the plans as they stand.
    routine_set_entry* chosen = nullptr;
    // The plans may differ from the chosen routine's; compare: they have not been compared with the
    // routines' since they changed.
    bool stale = true;
    bool compare = false;
    uint16_t settled = 0;           // samples run since the plans changed
    // Samples run with plans no routine was made for, since the last was made (up to the long
    // wait): plans rewritten back and forth get code for one of their forms, however often they change.
    static constexpr uint16_t long_wait = 16384;
    uint16_t stale_run = 0;
    uint8_t wait_shift = 0;
    uint64_t choices = 0;
    uint64_t patches = 0;           // routines kept through a rewrite of operands alone
    // A routine was chosen again, since the last was made, after samples that ran with plans none
    // was made for, no more of them than the wait; the samples that ran so since one was last chosen.
    bool came_back = false;
    uint16_t ran_without = 0;
    positions written{};
    std::array<routine_set_entry, kept_limit> kept;
};

// One program position as a sample runs it from the decoded program: the step function chosen
// for its word (and for what its neighbours let it skip), and where that function finds its
// operands and puts its results, as byte offsets into the chip, so that a copy keeps working.
struct es5510_step_plan {
    void (*run)(es5510_dsp& chip, const es5510_step_plan& plan) = nullptr;
    // The step of the word's shape, when run first works out what the word reads or keeps.
    void (*shaped)(es5510_dsp& chip, const es5510_step_plan& plan) = nullptr;
    uint64_t accumulate_mask = 0;            // all ones when the MAC accumulates
    uint16_t x = 0, y = 0, a = 0, b = 0;     // the operands
    uint16_t mac_dest = 0, alu_dest = 0;     // a general register, or the sink for ignored ones
    uint16_t table_base = 0;                 // table A's or table B's base
    uint16_t dil_source = 0;                 // where the data-in latch it reads is kept
    uint8_t position = 0;
    uint8_t operation = 0;
    uint8_t serial_dest = 0;                 // the ALU's serial register, 0-7
    uint8_t early = 0;                       // its results land in its own step
    // Looked up by the general steps only.
    uint8_t conditional = 0;
    uint8_t keeps_latches = 0;               // the state keeps its latches after the sample
    uint8_t mac_push = 0;
    uint8_t two_operand = 0;
    uint8_t reads_computed = 0;              // the accumulator halves and condition registers it reads
                                             // from computed_values_ (computed_* bits)
    uint8_t keeps_codes = 0;                 // the next word's MAC reads, or it tests, the codes this
                                             // one replaces (also looked up by the middle step)
    uint8_t mac_special = 0;                 // the MAC's result goes to a serial or accumulator register
    uint8_t mac_register = 0;                // which
    // How the step links with its neighbours (link_position): it takes what it reads from the word
    // before, which then works it out (a step of a shape that keeps no codes and runs no MAC
    // first); it replaces the accumulator's overflow and the codes unread (its MAC and an ADD
    // whose flags land); it is of the common shape, and can work out what the next word reads.
    uint8_t takes_handed = 0;
    uint8_t replaces = 0;
    uint8_t hands = 0;
    // Planned for a word whose condition bit the host turns: as a conditional word, whichever way
    // the bit stands (conditional says which), so that the words around it plan and the code is
    // written the same either way, and a turn changes conditional and run alone (turn_condition).
    // (Also keeps the plan free of padding: plans compare byte by byte.)
    uint8_t turns = 0;
};

// The plans positions planned again alone were given, each kept with what plan_position made it
// from (es5510_dsp::plan_kept_position), for a position planned again with the same: a guest that
// rewrites word after word and back brings the same neighbourhoods round again. Two entries a
// set, the one made last first. A cache, never saved; a copy of a chip starts with none, and the
// entries are made (not filled: made tells the ones in use) once positions have been planned again
// alone a few times (a program whose rewrites are taken back, or are few, needs none).
struct es5510_plan_memo {
    struct entry {
        uint64_t word, next_word;    // the words at the position and after it
        uint32_t context;            // the rest (plan_kept_position)
        uint32_t reserved;
        es5510_step_plan plan;
    };
    static constexpr int set_shift = 11;
    static constexpr size_t size = size_t(2) << set_shift;
    static constexpr uint8_t planned_before_made = 32;

    es5510_plan_memo() = default;
    es5510_plan_memo(const es5510_plan_memo&) {}
    es5510_plan_memo& operator=(const es5510_plan_memo&) {
        entries.reset();
        made = {};
        planned_before = 0;
        return *this;
    }
    std::unique_ptr<entry[]> entries;
    std::array<uint64_t, size / 64> made{};     // one bit an entry
    uint8_t planned_before = 0;                 // positions planned again alone while there were none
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
    void write_serial(int index, int16_t value) { set_serial_slot(es5510::serial_slot(unsigned(index)), value); }
    int16_t read_serial(int index) const { return serial_regs[es5510::serial_slot(unsigned(index))]; }
    // Inputs 0-5 at once, as write_serial(0, in[0]) ... write_serial(5, in[5]) leave them: the
    // audio path's six writes of every output sample.
    void write_serial_inputs(const int16_t* in) {
        for (int i = 0; i < 6; ++i) write_serial(i, in[i]);
    }

    void run_steps();
    void run_sample();

    // Samples run from the program as decoded once per word (the default), or take each word
    // apart as they reach it; both give the same results. Not saved.
    fast_path_switch decoded_programs;
    // With decoded programs, a sample from word 0 runs its words through steps planned for each
    // word's shape (the default), or runs every word through the decoded step; both give the
    // same results. Not saved.
    fast_path_switch planned_steps;
    // With planned steps, a word rewritten between samples is planned again with the positions it
    // reaches (the default), or the whole program is planned again after a wait; both give the
    // same results. Not saved.
    fast_path_switch replanned_words;
    // With planned steps, the planned words of a sample run as x86-64 code generated for the plans
    // (the default, where the host allows it), or through the step functions; both give the same
    // results. Not saved.
    fast_path_switch generated_code;
    // The samples the plans must stay the same for before code is generated for them, so that a
    // program rewritten every few samples runs through the step functions. Not saved.
    uint8_t generated_code_wait = 32;
    // The samples whose planned words ran as generated code since construction; not saved.
    uint64_t generated_samples = 0;
    // The words the generated code for the plans as they stand runs itself (not through their step
    // functions); 0 while there is no such code. For whoever checks what the code covers.
    unsigned generated_words() const { return code_.chosen ? code_.chosen->inline_words : 0u; }
    // Whether every routine kept for the plans has, at each position not marked as written since
    // it was compared, the plan it was made for: every writer of the plans marks what it writes.
    // For whoever checks the writers.
    bool kept_code_marks_hold() const;
    // The routines kept, each for the plans as they stood when it was made.
    unsigned kept_routines() const;
    // A rewrite that changes only operands of a word the generated code runs through its step
    // function is written into the copy of the plans the code hands that step, and the code runs
    // on: the routines so kept since construction, for whoever checks that they were; not saved.
    uint64_t code_patches() const { return code_.patches; }
    // How often each was taken since construction, for whoever checks that it was used; not
    // saved: the samples run from the decoded program, and the words run by a step planned for
    // their shape (not by the middle step that fits any word).
    uint64_t decoded_samples = 0;
    uint64_t planned_step_words = 0;
    // The rewritten words planned again alone since construction; not saved.
    uint64_t words_replanned = 0;
    // The plans the planned samples run from, whether they are made, the word a sample from
    // word 0 stops at and the steps after word 0 a step of their shape runs, for whoever checks
    // that words planned again alone leave the plans the whole program planned at once would.
    const std::array<es5510_step_plan, program_size>& step_plans() const { return plans_; }
    bool plans_made() const { return plans_made_; }
    // The positions planned for a turning condition (turns) taken from another chip, with the rest
    // they are in, and the program, when planned, planned whole again with them: so that it
    // compares with the same program planned word by word there.
    void plan_turns_as(const es5510_dsp& other) {
        condition_turns_ = other.condition_turns_;
        turn_rest_left_ = other.turn_rest_left_;
        turn_rest_shift_ = other.turn_rest_shift_;
        if (plans_made_) plan_program();
    }
    uint8_t planned_exit() const { return plan_exit_; }
    uint8_t shaped_steps() const { return shaped_after_first_; }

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
    // clear empties those alone.
    const std::vector<int16_t>& delay_memory() const { return dram; }
    void set_delay_word(uint32_t address, int16_t value) { store_dram(address, value); }
    // The words the clears have set to zero since construction, each as many times as a clear
    // wrote it, for whoever checks what a clear costs; not saved.
    uint64_t delay_words_cleared = 0;

    // The program memory. Only the chip writes it (the host interface, a reset, a state load,
    // set_program_word), so that the planned samples learn of a change from the writer instead
    // of comparing the whole program before every sample.
    const std::array<uint64_t, program_size>& program_memory() const { return program; }
    void set_program_word(uint8_t position, uint64_t word) {
        if (position >= program_size || program[position] == word) return;
        program[position] = word;
        // Each position once; past the list's size the count alone goes on, up to one more.
        const unsigned listed = changed_count_ < changed_at_.size() ? changed_count_ : unsigned(changed_at_.size());
        for (unsigned i = 0; i < listed; ++i)
            if (changed_at_[i] == position) return;
        if (changed_count_ < changed_at_.size()) changed_at_[changed_count_] = position;
        if (changed_count_ <= changed_at_.size()) ++changed_count_;
    }

    // The planned steps of a sample (es5510_planner.cpp tells how they keep to the pipeline).
    // Hand: the computed_* bits of the next word, which the step works out for it as it ends, with
    // hand_replaced when the next word replaces the accumulator's overflow and the codes unread.
    template <uint32_t Shape, unsigned Hand = 0> static void planned_step(es5510_dsp& chip, const es5510_step_plan& plan);
    static void middle_step(es5510_dsp& chip, const es5510_step_plan& plan);
    template <unsigned Computed, unsigned Codes> static void prepared_step(es5510_dsp& chip, const es5510_step_plan& plan);
    // The small step that works out what a word reads and the step of the commonest shape, as one.
    template <unsigned Computed> static void prepared_common_step(es5510_dsp& chip, const es5510_step_plan& plan);
    // The small step of a word whose MAC result goes to a serial register or an accumulator half:
    // what the word reads and keeps, as prepared_step, then its MAC with the register write; the
    // step of its shape runs the rest, its MAC left out.
    template <unsigned Computed, unsigned Codes, unsigned Destination>
    static void prepared_mac_step(es5510_dsp& chip, const es5510_step_plan& plan);
    // The step of a conditional word that, but for its condition, a step of its shape runs: the
    // codes the word before kept tested, then what the word reads worked out (when ReadsComputed:
    // it reads some of the registers worked out from the accumulator and the codes) and the codes
    // kept as Codes says (codes_* below), and the step of its shape run when the condition holds,
    // else the step of its access alone (Ram), which changes nothing else.
    template <uint32_t Ram, unsigned Codes, bool ReadsComputed>
    static void conditional_step(es5510_dsp& chip, const es5510_step_plan& plan);
    // The step of a conditional word a general step runs: the general step when the condition
    // holds, else what that step does when it fails (the latches and the codes kept, as the plan
    // asks) and the step of the word's access alone (Ram).
    template <uint32_t Ram> static void conditional_general_step(es5510_dsp& chip, const es5510_step_plan& plan);
    // What a small step does with the codes: nothing; keeps them for the next word; or first moves
    // the codes the word before kept to where this word's MAC reads them, then keeps its own.
    enum : unsigned { codes_left = 0, codes_kept = 1, codes_passed_on = 2, codes_steps = 3 };
    // Where prepared_mac_step's MAC result goes: a serial register, the accumulator's low half or
    // its high half.
    enum : unsigned { mac_to_serial = 0, mac_to_acc_low = 1, mac_to_acc_high = 2, mac_destinations = 3 };
    // The registers a word reads from computed_values_, as bits of a plan's reads_computed.
    enum : uint8_t { computed_acc_low = 1, computed_acc_high = 2, computed_ccr = 4, computed_cmr = 8, computed_all = 15 };
    enum : unsigned { hand_replaced = 16, hand_kinds = 32 };
    static_assert(computed_acc_low == es5510_decoded::reads_acc_low && computed_acc_high == es5510_decoded::reads_acc_high &&
                  computed_ccr == es5510_decoded::reads_ccr && computed_cmr == es5510_decoded::reads_cmr);

private:
    using es5510_fields::program;

    template <bool Decoded, bool PreviousDone = false> void step();
    template <bool Decoded> void run_sample_from();
    template <bool Decoded> void first_step();
    template <bool Decoded> void steps_to_halt();
    void run_planned_sample();
    friend class es5510_code_writer;
    // Whether generated code for the plans as they stand is ready to run (made now when the plans
    // have stayed the same long enough), after they changed or the chosen routine was left.
    bool generated_ready_after_change();
    // A routine ran payback samples: the waits for code are short again.
    void paid_back() {
        code_.wait_shift = 0;
        long_wait_shift_ = 0;
    }
    // A kept routine made for the plans as they stand and fitting the memory, chosen; false when
    // there is none.
    bool choose_kept_code();
    // Whether the memory size and the delay line are those a routine was made for.
    bool code_fits_memory(const es5510_generated::routine_set_entry& r) const {
        return r.units_mask == planned_units_mask_ && r.shift == memory_shift && planned_delay_length_ <= r.length_limit;
    }
    void run_plans_from(uint8_t position);
    [[gnu::noinline]] void run_plans_after_change(uint8_t position);
    // How a position's plan runs, for the code generator: inline (a step of a shape of its own,
    // maybe after the small step that works out what it reads and keeps the codes), or through its
    // step function.
    struct plan_form {
        bool runs_inline = false;
        bool middle = false;         // its step is the middle step
        uint8_t ram = 0, mac = 0, alu = 0, out = 0;
        uint8_t computed = 0;        // worked out before the step (computed_* bits)
        uint8_t codes = 0;           // codes_left, codes_kept or codes_passed_on
        uint8_t hand = 0;            // what the step hands the next word (Hand)
        uint8_t mac_first = 0;       // 1 + where the MAC's result goes (mac_to_*), when a small step runs it
        // A general step's word: it may be conditional, keeps its address (and maybe the latches) for
        // the state, keeps the codes itself and always runs its MAC.
        bool general = false;
    };
    // The ALU operations the code writes out for any word (MOV and the saturating ADD besides).
    static bool written_out_operation(uint8_t operation);
    plan_form form_of(int position) const;
    // Code for the plans, each position up to the exit run as its form says (form_of).
    void generate_code(const std::vector<plan_form>& forms);
    void end_after_planned(uint8_t exit);
    bool plans_ready();
    // A program that replaces the whole memory (a reset's, a loaded state's) is planned at once,
    // whatever the programs before it did.
    void plan_new_program_at_once() {
        plans_made_ = false;
        plan_wait_ = 0;
    }
    void decode(uint8_t position);
    static void decode_word(uint64_t word, es5510_decoded& d);
    // How a word reads register n through an operand that takes it as it is.
    static es5510_operand operand_for(uint8_t n);
    void plan_program();
    bool replan_changed_words();
    // True when the word's condition bit alone turned at a position planned for that (turns).
    bool replan_word(uint8_t position);
    void replan_condition(uint8_t position);
    // Whether the host has turned the condition bit of the word at a position alone (marked by
    // replan_word, kept until construction): its plan and those around it are made for either way.
    bool turns(int position) const { return (condition_turns_[size_t(position) / 64] >> (position % 64)) & 1; }
    bool turn_condition(uint8_t position);
    // Whether the word at a position ends the sample (as planned; false past the program).
    bool ends_at(int position) const {
        return position < program_size && ((ends_[size_t(position) / 64] >> (position % 64)) & 1) != 0;
    }
    // The word's condition bit alone taken into its decoded form: whether it tests the codes, and
    // so whether its flags land (from CMP always), as decode_word takes them from it.
    void take_condition(uint8_t position);
    // The kept routines made for a position's plan before its condition turned, switched in place.
    void patch_turned_code(uint8_t position, const es5510_step_plan& before);
    bool patch_turn(es5510_generated::routine_set_entry& r, uint8_t position);
    // Each kept routine whose plan at the position is before (the plans' own, before a rewrite
    // that changed that position's plan alone) made for the plan now when patch(r) can change it
    // for that; every other routine has the position marked. (es5510_codegen.cpp)
    template <class Patch> void patch_kept_routines(uint8_t position, const es5510_step_plan& before, Patch patch);
    bool early_at(int position) const;
    int exit_of(int position) const;
    void note_shaped(int position);
    void count_shaped();
    void replan_position(uint8_t position);
    void replan_position(uint8_t position, int exit);
    uint16_t dil_source_for(int position, int last_read) const;
    void refresh_computed(unsigned computed);
    // What the words after a position, up to the exit, do: one of them lands for sure, one
    // takes two operands, the codes left before the first of them are replaced unread.
    struct plan_facts {
        bool unconditional = false, two_operand = false, codes_replaced = false;
        bool operator==(const plan_facts&) const = default;
    };
    plan_facts facts_after(int position) const;
    // The same, with the position's exit given.
    plan_facts facts_after(int position, int exit) const;
    // exit: the position's exit, after it.
    void plan_position(uint8_t position, const plan_facts& later, int exit);
    // plan_position for a position planned again alone, through plan_memo_.
    void plan_kept_position(uint8_t position, const plan_facts& later, int exit);
    bool plan_takes_facts(int position, const plan_facts& was, const plan_facts& now) const;
    // Whether the state keeps a word's latches after the sample, with the words after it as later says.
    static bool keeps_latches_for(const es5510_decoded& d, const plan_facts& later) {
        return !later.unconditional || (d.fetch == 2 && !later.two_operand);
    }
    void link_position(int position);
    bool replan_operands(uint8_t position);
    // The kept routines made for the plans as they were before a rewrite changed only operands of
    // the position's plan, patched for the plan as it is now where they can be.
    void patch_kept_code(uint8_t position, const es5510_step_plan& before);
    bool patch_written_out(es5510_generated::routine_set_entry& r, uint8_t position, const es5510_step_plan& before);
    // How code written out reads an operand at the offset, for a patch that moves it: 1 a value of
    // 24 bits, 2 another read as it is from the chip; 0 one whose reading (or the code around
    // it) depends on where it is.
    int patch_kind(uint16_t offset) const;
    void save_for_undo(int position);
    void keep_changed_for_undo();
    void take_back_replan(uint8_t position);
    bool previous_lands_early();
    void make_entry_rules();
    // A serial register as its readers find it: the 16 bits at the top of 24.
    static uint32_t serial_value(int16_t v) { return uint32_t(int32_t(v) * 256); }
    // Serial register slot (0-7) and the value its readers find, together.
    void set_serial_slot(unsigned slot, int16_t value) {
        serial_regs[slot] = value;
        serial_values_[slot] = serial_value(value);
    }
    void refresh_serial_values() {
        for (size_t i = 0; i < serial_regs.size(); ++i) serial_values_[i] = serial_value(serial_regs[i]);
    }
    void middle_step_at(uint8_t position, const es5510_ram_stage* deferred, int32_t* deferred_value);
    static void run_next(es5510_dsp& chip, const es5510_step_plan& plan);
    template <unsigned Computed, unsigned Codes> void prepare_step();
    // The parts of a step that do not depend on how the word was taken apart.
    template <bool LoadDil = true> void shift_ram_stages();
    template <bool Decoded> void land_mac();
    template <bool Decoded> void land_alu();
    template <bool Decoded> void keep_alu_result(uint32_t result);
    template <bool StoreHead = true> void store_queue_head_and_advance();
    // The decoded step's latches; the plain step fills the same stages from the word itself.
    void latch_mac(const es5510_decoded& d, bool execute);
    void latch_alu(const es5510_decoded& d, bool execute);
    void complete_access(const es5510_ram_stage& stage, int32_t& read_value);
    int32_t read_word(const es5510_ram_stage& stage) const;
    void end_program();
    void restart_program();
    // A word that turns from zero to another value is noted for the next clear (in the log, or
    // past its end by its block); one that was other than zero already was noted when it turned
    // so, or by the load that brought it.
    void store_dram(uint32_t address, int16_t value) {
        address &= dram_size - 1;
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
    // The same for a store of the planned steps: the word's address goes into the log past its
    // size as well, into the spare entries, and the run's end moves those to their blocks
    // (settle_nonzero_log), so that a store tests no bound. A run is at most one step a word and
    // a step stores at most one word, so the spare entries always hold its stores.
    // InRange: the address is below dram_size already (planned_units_mask_ made it so).
    template <bool InRange = false>
    [[gnu::always_inline]] void store_dram_in_run(uint32_t address, int16_t value) {
        // Held in a 64-bit register, so that the word's address takes the masked value as it is
        // (left to itself the compiler copies it to widen it).
        uint64_t index = InRange ? address : address & (dram_size - 1);
        __asm__("" : "+r"(index));
        address = uint32_t(index);
        int16_t& word = dram.data()[index];
        const bool turns_nonzero = word == 0 && value != 0;
        word = value;
        if (turns_nonzero) nonzero_log_[nonzero_logged_++] = address;
    }
    // After a planned run: the addresses logged past the log's size go to their blocks, as
    // store_dram would have put them.
    void settle_nonzero_log() {
        if (nonzero_logged_ > nonzero_log_size) [[unlikely]] spill_nonzero_log();
    }
    void spill_nonzero_log();
    void mark_nonzero_block(uint32_t address) {
        const uint32_t block = address >> dram_block_shift;
        nonzero_blocks_[block / 64] |= uint64_t(1) << (block % 64);
        blocks_marked_ = true;
    }
    void clear_dram();
    void note_loaded_memory();
    void push_queue(int32_t value);
    template <bool Store, bool InRange> void push_queue_and_take_head(int32_t value, uint32_t address);
    uint32_t delay_address(uint32_t offset) const;
    // The same, with the delay line's length in address units (delay_line_units).
    uint32_t delay_address(uint32_t offset, uint32_t length) const;
    // The offset and the delay line's base, taken into the line's length, before memory_units.
    uint32_t wrapped_delay_offset(uint32_t offset, uint32_t length) const;
    uint32_t delay_line_units() const { return memory_increment + uint32_t(delay_length); }
    // A delay-memory or table offset as a word address: its bits from the memory size up.
    uint32_t memory_units(uint32_t offset) const { return (offset & memory_high_mask) >> memory_shift; }
    uint32_t ram_address(uint8_t memory, uint32_t offset) const;
    bool condition_met() const;
    bool condition_met(uint8_t codes) const;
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
            set_serial_slot(number - es5510::reg_serial_first, int16_t(value >> 8));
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
    // The 32-bit word at a plan's offset.
    uint32_t word_at(uint16_t offset) const {
        return *reinterpret_cast<const uint32_t*>(reinterpret_cast<const char*>(this) + offset);
    }
    uint32_t& word_at(uint16_t offset) {
        return *reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(this) + offset);
    }
    // Where a member a plan reaches lies; word_at takes it as a 32-bit word, so it must be one.
    template <class T> uint16_t offset_of(const T* member) const {
        static_assert(std::is_same_v<T, uint32_t> || std::is_same_v<T, int32_t>,
                      "a plan reaches 32-bit words only");
        return uint16_t(reinterpret_cast<const char*>(member) - reinterpret_cast<const char*>(this));
    }
    [[gnu::always_inline]] inline uint16_t read_offset(const es5510_operand& o, uint16_t dil_source, bool mac = false) const;
    uint16_t other_read_offset(const es5510_operand& o, uint16_t dil_source, bool mac) const;

    std::array<es5510_decoded, program_size> decoded_{};

    // Caches of the planned samples, never saved: the positions of the program written since the
    // plans were made, the plans and the word the planned samples stop at, each position's last
    // delay-memory access and read word, the access of the word before word 0 and the data-in
    // values a sample starts with, the serial registers as they read, the fixed values registers
    // read as, and where writes to ignored registers go.
    // The positions are listed by set_program_word, the one writer of single words, in writing
    // order; a count past the list's size says that more were written.
    std::array<uint8_t, 32> changed_at_{};
    uint8_t changed_count_ = 0;
    bool plans_made_ = false;
    // A whole plan costs some samples' worth of steps: a program with more words rewritten between
    // two samples than changed_at_ holds is planned again plan_wait_ samples later, and a plan
    // dropped so too soon makes the next wait longer (plans_ready). Other rewrites are planned at
    // once, word by word.
    uint8_t plan_wait_ = 0;
    uint8_t waited_samples_ = 0;
    uint8_t plan_samples_ = 0;
    uint8_t plan_exit_ = 0;
    uint8_t shaped_after_first_ = 0;       // of words 1 to the exit, those a step of their shape runs
    std::array<es5510_step_plan, program_size> plans_{};
    // The word each position's plan was made from, and what the words after it up to the exit do.
    std::array<uint64_t, program_size> plan_words_{};
    std::array<plan_facts, program_size> later_{};
    // The positions at which a sample that reaches them stops, one bit each: those of an END, and
    // the last (exit_of finds the first from a position on); and those a step of their shape
    // runs, which shaped_after_first_ counts up to the first exit.
    std::array<uint64_t, 3> ends_{};
    std::array<uint64_t, 3> shaped_{};
    // The accumulator halves and the condition registers as a word reading them finds them, worked
    // out by that word's step; the codes as the next word's MAC reads them, kept by a step that
    // replaces them before that MAC reads them.
    std::array<uint32_t, 4> computed_values_{};
    uint32_t codes_before_ = 0;
    // The codes the word before kept, where the MAC of a word that keeps its own reads them.
    uint32_t codes_for_mac_ = 0;
    // The delay line's length in address units as the planned steps wrap their addresses; worked
    // out as a planned sample starts and after each middle step, the one step of a planned sample
    // that may write the registers it comes from.
    uint32_t planned_delay_length_ = 0;
    // The bits of a delay-memory or table offset that memory_units keeps and that, moved down,
    // address a word of the delay memory: a planned step's address needs no further mask. Worked
    // out with planned_delay_length_, from the same registers.
    uint32_t planned_units_mask_ = 0;
    // Works out the two above and merges the codes' bits 0-2 into add_flags_ (es5510_step.h).
    void note_planned_memory();
    // The flags tables' copies with the codes' bits 0-2 merged into every entry.
    void merge_flag_tables(uint8_t low);
    void refresh_planned_tables(uint16_t codes_and_mask);
    std::array<es5510_ram_stage, program_size> issued_{};
    std::array<int32_t, program_size> read_values_{};
    es5510_ram_stage entry_stage_{};
    std::array<int32_t, 2> entry_values_{};
    // Kept by every writer of serial_regs: write_serial, the register writes, the steps' serial
    // outputs, a state load.
    std::array<uint32_t, 8> serial_values_{};
    // Whether the word in the latches as a planned sample starts lands before word 0 runs, as far
    // as word 0 decides it (previous_lands_early): made again when word 0 changes. Bit 0 of a
    // register's entry: a MAC result written to it keeps the latched word in the latches; bit 1:
    // an ALU result.
    std::array<uint8_t, 256> entry_blocks_{};
    uint64_t entry_rules_word_ = 0;
    bool entry_rules_made_ = false;
    bool entry_mac_codes_ = false;          // word 0's MAC reads the codes
    bool entry_conditional_ = false;        // word 0 tests the codes
    std::array<uint32_t, 4> fixed_values_{0, 0xffffff, 0x800000, 0x7fffff};
    // The ADD-type flags' table (es5510_step.h), copied here so that a planned step finds it from
    // the chip's own address, with the codes' bits 0-2, which every operation keeps, in every
    // entry: a planned ADD takes its codes from the table alone. Only a write to register 250 or a
    // state load changes those bits, and in a planned sample only a middle step writes register
    // 250: the bits are merged in as the sample starts and after each middle step
    // (note_planned_memory).
    std::array<uint8_t, 32> add_flags_{};
    // The same flags of a saturating ADD that neither overflows nor sums to zero, by the 32-bit sum's
    // bits 23 up (the generated code's index, N and carry in its bits 0 and 1), merged with the
    // same bits alike.
    std::array<uint8_t, 512> add_flags_by_sum_{};
    uint8_t add_flags_low_ = 0;             // the bits merged into add_flags_
    uint32_t sink_ = 0;
    es5510_generated code_;

    // The delay memory's words that may be other than zero, so that a clear costs what was
    // written since the last one: every such word is at an address of the log or in a block whose
    // bit is set. The log takes the addresses of the words made other than zero, up to its size;
    // past that, one bit a block of 512 words is set instead. A clear empties both; a load sets
    // the bits of the blocks that hold a word other than zero. Not saved.
    static constexpr uint32_t nonzero_log_size = 4096;
    static constexpr uint32_t dram_block_shift = 9;
    static constexpr uint32_t dram_blocks = dram_size >> dram_block_shift;
    // Kept in the chip itself, so that a word logged costs no look-up of where the log lies.
    // Spare entries past the log's size for the stores of one planned run (store_dram_in_run).
    static constexpr uint32_t nonzero_log_spare = program_size;
    std::array<uint32_t, nonzero_log_size + nonzero_log_spare> nonzero_log_{};
    uint32_t nonzero_logged_ = 0;
    bool blocks_marked_ = false;
    std::array<uint64_t, dram_blocks / 64> nonzero_blocks_{};
    std::vector<int16_t> dram;

    // What the last word planned again alone changed, as it was before: the plans and later facts
    // of the positions it reached, the word taken apart, the exits and the shaped steps. The same
    // word written back to the word planned before it takes them back at once, and keeps the ones
    // it replaces beside them for the next write, as a guest that writes one word and back over
    // and over has it. Good until anything else changes the plans; too many positions reached
    // leave nothing to take back.
    static constexpr int undo_positions = 6;
    struct replan_undo {
        // One word's plans at the positions saved, and what goes with them.
        struct form {
            uint64_t word = 0;
            std::array<es5510_step_plan, undo_positions> plans{};
            std::array<plan_facts, undo_positions> later{};
            std::array<uint64_t, 3> ends{};
            std::array<uint64_t, 3> shaped{};
            uint8_t shaped_after_first = 0;
            es5510_decoded decoded{};
        };
        bool valid = false;
        uint8_t position = 0;
        uint8_t count = 0;
        std::array<uint64_t, 3> saved{};             // the positions saved, one bit each
        std::array<uint8_t, undo_positions> positions{};
        // forms[other] is the word not in place; both: the one in place is kept as well.
        std::array<form, 2> forms{};
        uint8_t other = 0;
        bool both = false;
    };
    replan_undo undo_;
    // What goes with the plans of a form kept for a take-back, as the chip has it now for the word
    // at position w (taken apart as decoded).
    void keep_undo_form(replan_undo::form& f, uint8_t w, const es5510_decoded& decoded) const;
    uint8_t last_replanned_ = 0;
    bool shaped_changed_ = false;                // a position's shaped_ bit changed since it was cleared
    uint8_t counted_exit_ = 0;                   // the exit shaped_after_first_ was counted up to

public:
    // (Last, so that the fields the generated code reads keep their places against each other.)
    // With generated code, a rewrite that moves operands of a word the code writes out is patched
    // into that code where it reads them (the default, where the host maps the code so that it can
    // be changed), or the code no longer fits the plans; both give the same results. Not saved.
    fast_path_switch patched_code;
    // The rewrites patched into code written out since construction; not saved.
    uint64_t written_code_patches = 0;
    // The positions given a plan since construction, alone or with the whole program, for whoever
    // checks what a rewrite costs; not saved.
    uint64_t positions_planned = 0;
    // With words planned again alone, a position planned again with the same words, later facts,
    // exit distance, landing and data-in source as one planned alone before takes the plan made
    // then (the default), or is planned anew; both give the same plans. Not saved.
    fast_path_switch kept_position_plans;
    // The plans so taken since construction; not saved.
    uint64_t position_plans_reused = 0;

private:
    es5510_plan_memo plan_memo_;
    // Whether a conditional word runs, by the codes it tests, for the mask as it is: looked up by
    // the planned steps of conditional words (not the middle step), and made again with the flags tables
    // (note_planned_memory) whenever the codes' bits 0-2 or the mask are not those the tables were
    // made for: tables_made_for_ holds the codes' bits 0-2 and the mask (ccr and cmr as they lie
    // side by side, tables_key_mask taking the bits), or all ones, which they never are, before
    // the first planned sample.
    std::array<uint8_t, 256> condition_met_by_codes_{};
    static constexpr uint16_t tables_key_mask = std::endian::native == std::endian::little ? 0xff07 : 0x07ff;
    static constexpr uint16_t tables_mask_byte = std::endian::native == std::endian::little ? 0xff00 : 0x00ff;
    uint16_t tables_made_for_ = 0xffff;
    // Code made after the long wait, for plans that never stood the wait, makes the next long wait
    // twice as long (up to long_wait << long_wait_shift_limit): it is made for plans the program
    // leaves at once, as a program that keeps rewriting its words does. A routine that ran payback
    // samples makes it short again. long_wait_rounds_: the long waits run out since code was last
    // made. Not saved (a copy takes them over, as it does the counters they go with).
    static constexpr uint8_t long_wait_shift_limit = 3;
    uint8_t long_wait_shift_ = 0;
    uint8_t long_wait_rounds_ = 0;
    // The positions whose word's condition bit the host turned alone (turns()), up to the end of a
    // rest (end_turn_rest); bits past the program stay clear. A planning cache, not saved; a copy
    // keeps it with the plans made for it.
    std::array<uint64_t, 3> condition_turns_{};

public:
    // The routines of generated code written since construction, for whoever checks what code a
    // program's changes cost; not saved.
    uint64_t routines_written = 0;
    // A word whose condition bit alone is written the other way is planned, with the words around
    // it, for either way from then on (until a rest, below), and each later turn switches its plan
    // and the code written out for it in place (the default), or every turn plans the words again
    // (those already planned for either way, so again); both give the same results. Not saved.
    fast_path_switch turning_conditions;
    // The turns so switched since construction; not saved.
    uint64_t conditions_turned = 0;
    // Once no condition has turned for a rest of planned samples, the positions planned for a turn
    // are given up and the program is planned whole again for its bits as they stand: a guest that
    // turned conditions and stopped gets the plans and code a program loaded so gets. The rest is
    // turn_rest samples, twice as long after each one that ran out (up to turn_rest <<
    // turn_rest_shift_limit), so that a guest that turns a bit again just after each rest seldom
    // pays for the program planned whole and its code. The rests that ran out since construction,
    // and their state; not saved.
    static constexpr uint32_t turn_rest = 4096;
    static constexpr uint8_t turn_rest_shift_limit = 4;
    uint64_t turn_rests = 0;

private:
    // The planned samples left of the rest, started again at every turn planned for or switched;
    // 0 while no position is planned for a turn.
    uint32_t turn_rest_left_ = 0;
    uint8_t turn_rest_shift_ = 0;
    void start_turn_rest() { turn_rest_left_ = turn_rest << turn_rest_shift_; }
    // The rest ran out: the turns given up, the program planned whole again.
    void end_turn_rest();
};

// A plan's offsets are 16-bit.
static_assert(sizeof(es5510_dsp) <= 0x10000);
