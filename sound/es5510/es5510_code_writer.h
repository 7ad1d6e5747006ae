// The ES5510's code writer: x86-64 code for one step of a sample from its key
// (es5510_code_facts.h), and the stubs that enter the code from the chip's fields and leave it
// for them. The code cache (es5510_code_cache.h) uses it.
//
// Between two steps the code keeps the chip's running state in host registers:
//   rbx the chip moved on by chip_bias (below), r15 the delay memory, r14 the accumulator, ebp
//   the condition codes in bits 0-7 and the condition mask in bits 8-15 (the rest 0: the index
//   of the code area's conditions),
//   r12 and r13 the MAC latch's X and Y (their 24 bits sign-extended to 64),
//   r8d and r9d the ALU latch's A and B: before step s, as word s-1 reads them when it fetches
//   them (the value, or moved up 8 bits for an ADD of a value with nothing above bit 23 or, as
//   B, of the codes: shifted_a and shifted_b), else the value itself,
//   r11d the data-in latch, esi and edi the addresses the last two words issued (word k's in esi
//   for even k and in edi for odd k): as the state keeps them, or, where the step's facts say
//   masked, already taken into the delay memory's 20 bits,
// and in the chip's es5510_code_area the conditions of the last two words. Everything else stays
// in the chip's own fields (the queue, the overflow, the memory size; the mask is stored there
// too as a word writes it); the queue's
// count may lag where the facts know it. rax, rcx, rdx, r10 and xmm0 are free within a step.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "sound/es5510/es5510.h"
#include "sound/es5510/es5510_code_facts.h"
#include "sound/es5510/x86_emitter.h"

class es5510_dsp;

namespace es5510_code_facts {

// What a stub that enters or leaves the code before step s needs of the words before it.
struct stub_key {
    uint8_t position = 0;
    uint8_t older_ram = 0;
    uint8_t prev_exec = 0;
    uint8_t queue = 0;        // the counts at step s: one count is stored as the code leaves
    uint8_t masked = 0;       // the step's facts' masked: the addresses an entry keeps within the memory
    uint8_t sizes_read = 0;   // the code reads the memory size from the chip: an entry sets the address mask
    uint8_t prev_late = 0;    // word s-1's condition is tested late (at step s): an exit tests it
    uint8_t line_kept = 0;    // the constant: an entry sets the line's length kept in the code area
    word_fields prev;         // word s-1, B and Y as their classes alone
    bool operator==(const stub_key& o) const { return std::memcmp(this, &o, sizeof *this) == 0; }
};

// The stub key before step s from the step's facts, word s-1 whole and word s-2's RAM operation;
// the memory's constants, which only an entry takes, left for the caller.
inline stub_key stub_key_for(int s, uint8_t older_ram, const step_facts& f, const word_fields& prev) {
    stub_key k;
    k.position = uint8_t(s);
    k.older_ram = older_ram;
    k.prev_exec = f.prev_exec;
    k.queue = f.queue;
    k.masked = f.masked;
    k.prev_late = (f.late & late_landing) != 0;
    k.prev = prev;
    return k;
}

// A jump from one of the two streams a piece of code is written in to a place in the other,
// filled in once both are placed.
struct fixup {
    uint8_t from_cold = 0;     // the displacement is in the cold stream
    uint8_t to_cold = 0;       // the target is in the cold stream
    uint32_t at = 0;           // the displacement's place in its stream
    uint32_t target = 0;       // the target's place in its stream
};

// The streams a piece of code is written into: the hot one runs straight through, the cold one
// holds the rare ways (each jumping back), and the fixups join them.
struct code_streams {
    x86::emitter hot, cold;
    static constexpr size_t fixup_limit = 8192;
    fixup fixups[fixup_limit];
    size_t fixup_count = 0;
    bool overflowed = false;
    void reset() {
        hot.reset();
        cold.reset();
        fixup_count = 0;
        overflowed = false;
    }
    void add(const fixup& f) {
        if (fixup_count < fixup_limit) fixups[fixup_count++] = f;
        else overflowed = true;
    }
};

// Whether the queue's count at a step is known: one count only among those the facts allow.
inline bool single_count(uint8_t queue) { return std::has_single_bit(unsigned(queue & 7)); }
// Whether an operation is of the ADD type (ADD, ADDU, SUB, SUBU, CMP, DIFF).
bool add_type_op(uint8_t op);
// Whether the ALU latch of a word holds A (or B) moved up 8 bits.
bool shifted_a(const word_fields& w);
bool shifted_b(const word_fields& w);
// The shift that takes a B held moved up back down: the codes keep their sign.
inline x86::shift_op unshift_b(const word_fields& w) { return w.b_class == oc_ccr ? x86::op_sar : x86::op_shr; }
// The address register of the word at step s (esi for even steps, edi for odd).
inline x86::reg address_reg(int s) { return (s & 1) ? x86::rdi : x86::rsi; }
// What the code returns when the sample ended in it.
constexpr uint32_t sample_done = 255;
// How far into the chip rbx points: the fields nearly every step reads or writes (the registers
// from 151 up, the serial registers, the accumulator, the data-in latch, the memory size's
// fields, the line and its base, the codes and the queue) lie within a signed byte of it, so that
// their instructions take a one-byte displacement instead of four (some 2.7 KiB of a sample's
// 22 KiB of code that runs, which then shares the host's instruction cache with the board less).
constexpr int32_t chip_bias = int32_t(offsetof(es5510_fields, dol_count)) + 4 - 128;

// Writes steps and stubs for one chip (the fields' places are taken from it).
class code_writer {
public:
    code_writer(const es5510_dsp& chip, code_streams& out) : chip_(chip), out_(out), hot_(&out.hot) {}

    // Step s from its key, at the end of the hot stream. It runs on into whatever follows it, or,
    // as the sample's last step, returns sample_done.
    void step(const slot_key& k);
    // The code that enters before step s from the chip's fields: a function of the chip and the
    // delay memory's words returning the step it left before (or sample_done), its last
    // instruction a jump whose displacement is left for the caller (returned: its place in hot).
    size_t entry(const stub_key& k);
    // The code that leaves before step s for the chip's fields, returning s.
    void exit(const stub_key& k);
    // The addresses this writer has taken down with PEXT, for the chip's count.
    unsigned bit_extracts() const { return bit_extracts_; }
    unsigned kept_line_compares() const { return kept_line_compares_; }
    unsigned mask_checks() const { return mask_checks_; }

private:
    // ---- es5510_code_steps.cpp ----
    void check_mask(const slot_key& k);
    void load_dil(const slot_key& k);
    void issue(const slot_key& k);
    void test_condition(const slot_key& k);
    void landings(const slot_key& k);
    void mac_landing(const slot_key& k);
    void mac_latch(const slot_key& k);
    void alu_latch(const slot_key& k);
    void store_and_drop(const slot_key& k);
    void drop(bool alike_known);
    uint8_t early_reads(const slot_key& k) const;
    template <class F> void early_operands(const slot_key& k, F&& f);
    void accumulator_half(x86::emitter& e, x86::reg r, uint8_t cls);
    void accumulator_limit(x86::emitter& e, x86::reg r, uint8_t cls, bool wide = true);
    // stored: word s-2 stores to the register or the one below it (slot_key::stored_before).
    void mac_operand(x86::reg r, uint8_t reg, uint8_t cls, bool stored);
    void alu_operand(x86::reg r, uint8_t reg, uint8_t cls, bool shifted, bool stored);
    bool lands_near(uint8_t reg, bool stored) const;
    bool field_as_register(uint8_t reg, bool below_kept, bool stored) const;
    size_t limit_on_overflow(x86::reg r, uint8_t cls, bool wide);
    bool bounded(uint8_t memory, const slot_key& k, int issued_at) const;
    x86::operand dram_at(x86::reg r, bool is_bounded, x86::reg scratch);
    [[gnu::noinline]] x86::operand spread_dram_at(x86::reg r, bool is_bounded, x86::reg scratch);
    void store_dram(const slot_key& k, x86::reg address, const int32_t* head);

    // ---- es5510_code_stubs.cpp ----
    void end_sample(const slot_key& k);
    void leave(uint32_t code);
    void prologue();
    // The line's length in units stored for the code's delay addresses, from the chip's fields (rcx).
    void note_line_units();
    // The latches word w left (its fields, its condition and the values as they are), the
    // registers written back to the chip's fields.
    void write_back_latches(const word_fields& w, uint8_t exec, int position, bool late);
    void write_back_stage(int stage, uint8_t ram, x86::reg address);
    void write_back_registers();

    // ---- es5510_code_alu.cpp ----
    void alu_landing(const slot_key& k);
    // eax to register reg; clean: eax has nothing above bit 23; keep_value: eax is kept.
    void store_result(uint8_t reg, bool clean_value, bool keep_value = true);
    void push(x86::reg value);
    void write_accumulator_half(x86::emitter& e, bool high);
    // The operation's result into eax (when result) and its flags into ebp; clean_result says
    // whether eax has nothing above bit 23. With in_place the result may stay where the sum was
    // made instead: the register it is in is returned.
    x86::reg add_landing(const slot_key& k, bool result, bool& clean_result, bool in_place = false);
    void other_landing(const slot_key& k, bool& clean_result);

    // ---- the streams ----
    void hot_jcc(x86::cond c);            // a jump into the cold stream at its end now
    void jump_to_cold(size_t hot_at);     // the jump at hot_at goes to the cold stream's end now
    void cold_jmp_back_to(size_t hot_at);
    void cold_jcc_back_to(x86::cond c, size_t hot_at);
    int32_t off(const void* member) const;
    // The chip's field behind register n of the dc_field / oc_field class.
    const int32_t& register_field(uint8_t n) const;
    template <class T> x86::operand field(const T& member) const { return x86::at(x86::rbx, off(&member)); }
    x86::emitter& hot() { return *hot_; }
    x86::emitter& cold() { return out_.cold; }

    const es5510_dsp& chip_;
    code_streams& out_;
    // The stream hot() writes: the hot one, or the cold one while a step's way out is written there.
    x86::emitter* hot_;
    // The queue as the step goes: the counts it may hold (bits 0-2), queue_alike, and whether the
    // count in the chip is current.
    uint8_t queue_ = 0;
    bool count_stored_ = false;
    // The ALU's push of eax is left to the step's queue drop (store_and_drop).
    bool push_held_ = false;
    // The MAC latch's operands the landing has read already (bit 0 X, bit 1 Y).
    uint8_t early_ = 0;
    // The landing being written runs only when its word's condition held.
    bool in_branch_ = false;
    // The ALU landing has latched B for the step's word (the codes, from the flags' table).
    bool b_given_ = false;
    // The word whose results the step being written lands (its word s-1).
    const word_fields* landing_ = nullptr;
    // The step's key keeps the line in the code area (a length it stores renews it).
    bool line_kept_ = false;
    unsigned bit_extracts_ = 0;
    unsigned kept_line_compares_ = 0;
    unsigned mask_checks_ = 0;
};

}  // namespace es5510_code_facts
