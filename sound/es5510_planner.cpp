// The ES5510's planned samples: each word of a program that stays the same is given a step
// function made for its shape, and a sample from word 0 runs those steps one after another;
// also run_sample, which chooses between them, the decoded step and the plain step.
#include "sound/es5510.h"
#include "sound/es5510_step.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

void es5510_dsp::run_sample() {
    if (!decoded_programs) {
        run_sample_from<false>();
        return;
    }
    ++decoded_samples;
    if (planned_steps)
        run_planned_sample();
    else
        run_sample_from<true>();
}

// ---- planned samples ----
//
// A sample from the decoded program runs most words through a step function made for the word:
// its operands read through offsets, its delay-memory access and its ALU operation known,
// nothing tested that the word fixes. Such a step lands the word's MAC and ALU results at once,
// where the pipeline lands them one step later, and makes its delay-memory access at once,
// where the pipeline makes it at the end of the next step (a write) or at the start of the one
// after (a read). No one can tell:
// - the next word's RAM address register, its MAC operands and, when it is conditional, the
//   condition codes are read before the previous results land: a word whose results reach
//   them keeps them in the latches for the next step to land (it does not land "early"), as
//   does a word that writes the registers 244-251 (the memory, the bases, the codes) or whose
//   ALU writes the accumulator; these words and the words after them run as middle steps,
//   through the latches. The next word's MAC reads the codes, and a conditional next word tests
//   them, before the previous flags land: the step keeps them for it (keeps_codes). The
//   accumulator halves and the condition registers a word reads are worked out as its step
//   starts (reads_computed), or, after a word of the common shape, as that word's step ends, from
//   the sum, overflow and codes it holds (link_position); the overflow and the codes the next
//   word replaces before anything reads them are then not stored;
// - the queue sees the same pushes and drops in the same order, and the delay memory the same
//   accesses in the same order, so each write stores the same head and each read the same word;
// - a read keeps its word in a slot of its own, and a word that reads the data-in latch reads
//   the slot of the last read two or more words before it, which is where the pipeline's latch
//   would have it from.
// The pipeline latches are written only where something reads them: by the words that do not
// land early, and by the last words before the sample's end, whose latches the state keeps.
// Every word is planned for the END after it, the words after the first END too. A word rewritten
// between samples is planned again with the positions it reaches (replan_word), an END put in or
// taken out with the two words before it.
// Only a sample that starts at word 0 (as each does after the first) runs planned. Its word 0
// lands the last sample's last word from the latches, and its END (or last word) runs as the
// pipeline's step, so that between samples the chip is exactly as the plain steps leave it.

namespace {

constexpr uint32_t alu_out_shapes = 1 + (alu_kinds - 1) * out_shapes;

// A planned step's shape. The steps made for one shape each are numbered first, by access, MAC,
// ALU and output; after them the general steps, by access and output only: any operation, the
// MAC always worked out, and whatever else the plan asks looked up as the step runs (a
// condition, a MAC result pushed, the latches kept).
struct step_shape {
    bool general;
    uint32_t ram, mac, alu, out;
    constexpr bool operator==(const step_shape&) const = default;
};
constexpr uint32_t plain_shape_count = ram_shapes * mac_shapes * alu_out_shapes;
constexpr uint32_t shape_count = plain_shape_count + ram_shapes * out_shapes;

constexpr uint32_t shape_of(const step_shape& s) {
    if (s.general) return plain_shape_count + s.ram * out_shapes + s.out;
    const uint32_t alu_out = s.alu == alu_dead ? 0 : 1 + (s.alu - 1) * out_shapes + s.out;
    return (s.ram * mac_shapes + s.mac) * alu_out_shapes + alu_out;
}

constexpr step_shape shape_from(uint32_t number) {
    if (number >= plain_shape_count) {
        const uint32_t n = number - plain_shape_count;
        return {true, n / out_shapes, mac_live, alu_any, n % out_shapes};
    }
    const uint32_t alu_out = number % alu_out_shapes;
    return {false, number / (alu_out_shapes * mac_shapes), number / alu_out_shapes % mac_shapes,
            alu_out == 0 ? alu_dead : 1 + (alu_out - 1) / out_shapes, alu_out == 0 ? out_register : (alu_out - 1) % out_shapes};
}

// Every shape has a number below shape_count of its own, and every such number names a shape.
constexpr bool shapes_round_trip() {
    uint32_t shapes = 0;
    const auto same_back = [&](const step_shape& s) {
        ++shapes;
        return shape_of(s) < shape_count && shape_from(shape_of(s)) == s;
    };
    for (uint32_t ram = 0; ram < ram_shapes; ++ram) {
        for (uint32_t out = 0; out < out_shapes; ++out)
            if (!same_back({true, ram, mac_live, alu_any, out})) return false;
        for (uint32_t mac = 0; mac < mac_shapes; ++mac) {
            if (!same_back({false, ram, mac, alu_dead, out_register})) return false;
            for (uint32_t alu = alu_dead + 1; alu < alu_kinds; ++alu)
                for (uint32_t out = 0; out < out_shapes; ++out)
                    if (!same_back({false, ram, mac, alu, out})) return false;
        }
    }
    for (uint32_t n = 0; n < shape_count; ++n)
        if (shape_of(shape_from(n)) != n) return false;
    return shapes == shape_count;
}
static_assert(shapes_round_trip());

using planned_step_function = void (*)(es5510_dsp&, const es5510_step_plan&);

template <size_t... Shape>
constexpr std::array<planned_step_function, sizeof...(Shape)> planned_step_table(std::index_sequence<Shape...>) {
    return {&es5510_dsp::planned_step<uint32_t(Shape)>...};
}
constexpr auto step_for_shape = planned_step_table(std::make_index_sequence<shape_count>{});

// The small steps that run before a step of a word's shape, by the registers it reads (the
// computed_* bits) and then what it does with the codes (codes_left, codes_kept, codes_passed_on).
template <size_t... Computed>
constexpr std::array<planned_step_function, es5510_dsp::codes_steps * sizeof...(Computed)>
prepared_step_table(std::index_sequence<Computed...>) {
    return {&es5510_dsp::prepared_step<unsigned(Computed), es5510_dsp::codes_left>...,
            &es5510_dsp::prepared_step<unsigned(Computed), es5510_dsp::codes_kept>...,
            &es5510_dsp::prepared_step<unsigned(Computed), es5510_dsp::codes_passed_on>...};
}
constexpr auto prepared_for = prepared_step_table(std::make_index_sequence<es5510_dsp::computed_all + 1>{});

// The shape of most words of a reverb (a delay read, an accumulating MAC, an ADD whose flags are
// read, to a register), whose small step, when it only works out what the word reads, runs in the
// same call as the step of the shape.
constexpr uint32_t common_shape = shape_of({false, ram_delay_read, mac_accumulates, alu_add, out_register});
template <size_t... Computed>
constexpr std::array<planned_step_function, sizeof...(Computed)> prepared_common_table(std::index_sequence<Computed...>) {
    return {&es5510_dsp::prepared_common_step<unsigned(Computed)>...};
}
constexpr auto prepared_common_for = prepared_common_table(std::make_index_sequence<es5510_dsp::computed_all + 1>{});

// The step of the common shape that ends by working out what the next word reads, by the next
// word's computed_* bits and hand_replaced (entry 0, which hands nothing, is the plain one).
template <size_t... Hand>
constexpr std::array<planned_step_function, sizeof...(Hand)> handing_table(std::index_sequence<Hand...>) {
    return {&es5510_dsp::planned_step<common_shape, unsigned(Hand)>...};
}
constexpr auto handing_for = handing_table(std::make_index_sequence<es5510_dsp::hand_kinds>{});

// The small steps that run a MAC for a serial register or an accumulator half before a step of
// the word's shape, by where the result goes, then what they do with the codes, then the registers
// the word reads.
constexpr unsigned computed_kinds = es5510_dsp::computed_all + 1;
template <size_t... N>
constexpr std::array<planned_step_function, sizeof...(N)> prepared_mac_table(std::index_sequence<N...>) {
    return {&es5510_dsp::prepared_mac_step<unsigned(N % computed_kinds), unsigned(N / computed_kinds % es5510_dsp::codes_steps),
                                           unsigned(N / (computed_kinds * es5510_dsp::codes_steps))>...};
}
constexpr auto prepared_mac_for = prepared_mac_table(
    std::make_index_sequence<unsigned(es5510_dsp::mac_destinations) * es5510_dsp::codes_steps * computed_kinds>{});

// The conditional steps, by access, then what they do with the codes, then whether the word reads
// registers worked out from the accumulator or the codes.
template <size_t... N>
constexpr std::array<planned_step_function, sizeof...(N)> conditional_table(std::index_sequence<N...>) {
    return {&es5510_dsp::conditional_step<uint32_t(N / (2 * es5510_dsp::codes_steps)), unsigned(N / 2 % es5510_dsp::codes_steps),
                                          N % 2 != 0>...};
}
constexpr auto conditional_for = conditional_table(std::make_index_sequence<ram_shapes * es5510_dsp::codes_steps * 2>{});
template <size_t... Ram>
constexpr std::array<planned_step_function, sizeof...(Ram)> conditional_general_table(std::index_sequence<Ram...>) {
    return {&es5510_dsp::conditional_general_step<uint32_t(Ram)>...};
}
constexpr auto conditional_general_for = conditional_general_table(std::make_index_sequence<ram_shapes>{});

bool writes_ignored(uint8_t n) { return (n >= reg_unused_first && n < reg_serial_first) || n >= reg_ones; }
bool is_serial(uint8_t n) { return n >= reg_serial_first && n < reg_serial_end; }
bool is_special(uint8_t n) { return n >= reg_acc_low && n < reg_ones; }

// The register a result goes to, when it goes to one that keeps it; else -1.
int mac_target(const es5510_decoded& d) {
    return (d.mac_dest & dest_register) && !writes_ignored(d.x_reg) ? d.x_reg : -1;
}
int alu_target(const es5510_decoded& d) {
    return (d.alu_dest & dest_register) && !writes_ignored(d.a_reg) ? d.a_reg : -1;
}

bool reads(const es5510_operand& o, int n) {
    return n >= 0 && o.number == n && (o.kind == operand_gpr || o.kind == operand_serial || o.kind == operand_register);
}
bool mac_reads(const es5510_decoded& d, int n) { return reads(d.x, n) || reads(d.y, n); }
bool alu_reads(const es5510_decoded& d, int n) {
    return (d.fetch == 2 && reads(d.a, n)) || (d.fetch >= 1 && reads(d.b, n));
}
bool reads_accumulator(const es5510_decoded& d) {
    return (d.reads & (es5510_decoded::reads_acc_low | es5510_decoded::reads_acc_high)) != 0;
}
bool mac_reads_codes(const es5510_decoded& d) { return (d.reads & es5510_decoded::mac_reads_ccr) != 0; }
// Operands a planned step cannot take from memory as they are: the accumulator halves and the
// condition registers, which its step works out first (as es5510_dsp::computed_* bits, the
// same as the word's reads_* bits). A MAC reads the codes another way (codes_before_).
uint8_t reads_computed(const es5510_decoded& d) { return d.reads & es5510_dsp::computed_all; }

// Whether the condition codes left before word w are replaced before the sample ends by an
// operation that sets all the codes (ADD, SUB, ADDU, SUBU, CMP, DIFF), with no word reading them
// in between: a conditional word, an operand 250 or an operation that keeps some of the codes.
// The word after the replacing one still tests the codes and reads its MAC operands before the
// replacement lands. replaced_after says the same of the codes left before the next word. A word
// whose condition turns (w_turns, next_turns) may test them.
[[gnu::always_inline]] inline bool codes_replaced_from(const es5510_decoded& w, const es5510_decoded& next, bool replaced_after,
                                                       bool w_turns, bool next_turns) {
    if (w.conditional || w_turns || (w.reads & (es5510_decoded::reads_ccr | es5510_decoded::mac_reads_ccr)) || mac_target(w) == reg_ccr ||
        alu_target(w) == reg_ccr)
        return false;
    switch (w.operation) {
    case ADD: case SUB: case ADDU: case SUBU: case CMP: case DIFF: return !next.conditional && !next_turns && !mac_reads_codes(next);
    case MOV: return replaced_after;
    default: return false;
    }
}

// The function a general step's plan runs: a conditional word before the last two of the sample
// (whose steps keep their addresses for the state) runs the general step only when its condition
// holds; word 0 (whose condition the sample's entry tests) and the others, the general step itself.
planned_step_function general_run(bool conditional, int k, int exit, uint32_t ram, planned_step_function shaped) {
    return conditional && k > 0 && k + 2 < exit ? conditional_general_for[ram] : shaped;
}

bool ends_sample(const es5510_decoded& d, int position) {
    return d.operation == END || position == es5510_fields::program_size - 1;
}

// What the plan of a word takes from the word after it, besides whether it lands early.
struct next_word_facts {
    bool conditional, accumulate, reads_accumulator, mac_reads_codes;
    bool operator==(const next_word_facts&) const = default;
};
next_word_facts as_next_word(const es5510_decoded& d, bool turns) {
    // (Whether it is conditional also says whether the word before keeps the codes for it. A word
    // whose condition turns is taken as conditional either way.)
    return {d.conditional != 0 || turns, d.accumulate != 0, reads_accumulator(d), mac_reads_codes(d)};
}

// Whether a word's results can land in its own step, given the word after it. A word whose
// condition turns (d_turns, next_turns) is taken as tested and as landing its flags either way.
bool lands_early(const es5510_decoded& d, const es5510_decoded& next, int position, bool next_is_exit, bool d_turns,
                 bool next_turns) {
    const int mac_to = mac_target(d), alu_to = alu_target(d);
    // The MAC's result may go to the accumulator halves, which the next word reads after it lands
    // anyway; the other registers from 242 on change how the next word addresses or tests.
    const bool mac_to_accumulator = mac_to == reg_acc_low || mac_to == reg_acc_high;
    if ((mac_to >= 0 && is_special(uint8_t(mac_to)) && !mac_to_accumulator) ||
        (alu_to >= 0 && is_special(uint8_t(alu_to))))
        return false;
    // The next word's MAC operands are read before this ALU result lands, and before its flags
    // replace the codes: the step keeps the codes for that MAC (keeps_codes), but the exit's step
    // reads them itself. The accumulator halves it reads after this MAC lands anyway; the other
    // registers from 242 on change only by the writes that keep a word from landing early.
    if (mac_reads(next, alu_to) || (next_is_exit && mac_reads_codes(next))) return false;
    // A conditional next word tests the codes before this ALU's flags replace them: the step keeps
    // them for it, but the exit's step tests them itself.
    if (next_is_exit && (next.conditional || next_turns) && (d.update || d_turns) && d.operation != MOV) return false;
    // The next word's RAM operation addresses through its own general register.
    const int next_position = position + 1;
    return mac_to != next_position && alu_to != next_position;
}

}  // namespace

uint16_t es5510_dsp::read_offset(const es5510_operand& o, uint16_t dil_source, bool mac) const {
    if (o.kind == operand_gpr) [[likely]] return offset_of(&gpr[o.number]);
    return other_read_offset(o, dil_source, mac);
}

uint16_t es5510_dsp::other_read_offset(const es5510_operand& o, uint16_t dil_source, bool mac) const {
    switch (o.kind) {
    case operand_gpr: return offset_of(&gpr[o.number]);
    case operand_dil: return dil_source;
    case operand_serial: return offset_of(&serial_values_[o.number - reg_serial_first]);
    // 252-254 read as the ones after 0 in fixed_values_; the others as 0.
    case operand_fixed: return offset_of(&fixed_values_[o.number >= reg_ones && o.number < reg_none ? o.number - reg_ones + 1 : 0]);
    default:
        switch (o.number) {
        case reg_delay_length: return offset_of(&delay_length);
        case reg_table_a_base: return offset_of(&table_a_base);
        case reg_table_b_base: return offset_of(&table_b_base);
        case reg_delay_base: return offset_of(&delay_base);
        case reg_signal: return offset_of(&signal_reg);
        case reg_acc_low: return offset_of(&computed_values_[0]);
        case reg_acc_high: return offset_of(&computed_values_[1]);
        case reg_ccr: return mac ? offset_of(&codes_before_) : offset_of(&computed_values_[2]);
        default: return offset_of(&computed_values_[3]);
        }
    }
}

// Where a word finds the data-in latch it reads: the slot of the last read two or more words
// before it (last_read, -1 for none), or what the sample starts with.
uint16_t es5510_dsp::dil_source_for(int k, int last_read) const {
    if (k == 0) return offset_of(&entry_values_[0]);
    if (last_read < 0) return offset_of(&entry_values_[1]);
    return decoded_[last_read].io ? offset_of(&fixed_values_[0]) : offset_of(&read_values_[last_read]);
}

// The exit of a position: the first position from it on whose word ends the sample. The last
// position always ends it, so that the search stops there.
int es5510_dsp::exit_of(int k) const {
    size_t n = size_t(k) / 64;
    if (const uint64_t here = ends_[n] >> (k % 64); here != 0) return k + std::countr_zero(here);
    while (n + 1 < ends_.size() && ends_[++n] == 0) {
    }
    return int(n * 64) + std::countr_zero(ends_[n]);
}

// What the words after a position, up to its exit, do, from the same of the word after it.
es5510_dsp::plan_facts es5510_dsp::facts_after(int k) const { return facts_after(k, exit_of(k)); }

[[gnu::always_inline]] inline es5510_dsp::plan_facts es5510_dsp::facts_after(int k, int exit) const {
    if (k + 1 >= exit) return {};
    const plan_facts& after = later_[k + 1];
    const es5510_decoded& w = decoded_[k + 1];
    const bool turns_after = turns(k + 1);
    return {after.unconditional || !(w.conditional || turns_after), after.two_operand || w.fetch == 2,
            codes_replaced_from(w, decoded_[k + 2], after.codes_replaced, turns_after, turns(k + 2))};
}

// Plans every word for a sample that reaches it from word 0, with the words up to the END after
// it (its exit) as they are: the words after the first END too, so that a rewrite that moves an
// END finds them planned. The exits are planned as no step: they run as the pipeline's step.
void es5510_dsp::plan_program() {
    undo_.valid = false;
    ends_ = {};
    for (int k = 0; k < program_size; ++k) {
        if (decoded_[k].word != program[k]) decode(uint8_t(k));
        plan_words_[k] = program[k];
        if (ends_sample(decoded_[k], k)) ends_[size_t(k) / 64] |= uint64_t(1) << (k % 64);
    }
    plans_made_ = true;
    plan_exit_ = uint8_t(exit_of(0));
    int last_read = -1, last_read_before = -1;
    for (int k = 0; k < program_size; ++k) {
        es5510_step_plan& p = plans_[k];
        p = es5510_step_plan{};
        p.position = uint8_t(k);
        p.run = &middle_step;
        p.early = early_at(k);
        p.dil_source = dil_source_for(k, last_read_before);
        last_read_before = last_read;
        if (decoded_[k].access != access_write) last_read = k;
        issued_[k] = es5510_ram_stage{0, decoded_[k].io, {}, decoded_[k].access};
    }
    // From each exit back, what the words after each one do.
    shaped_ = {};
    for (int k = program_size - 1; k >= 0; --k) {
        later_[k] = facts_after(k);
        if (const int exit = exit_of(k); k < exit) plan_position(uint8_t(k), later_[k], exit);
        note_shaped(k);
    }
    for (int k = 0; k < program_size; ++k) link_position(k);
    count_shaped();
    code_.plans_changed();
    code_.all_plans_written();
}

// Whether the word at a position lands early, given the word after it and its exit.
bool es5510_dsp::early_at(int k) const {
    const int exit = exit_of(k);
    return k < exit && lands_early(decoded_[k], decoded_[k + 1], k, k + 1 == exit, turns(k), turns(k + 1));
}

void es5510_dsp::note_shaped(int k) {
    const uint64_t bit = uint64_t(1) << (k % 64);
    uint64_t& bits = shaped_[size_t(k) / 64];
    const uint64_t now = plans_[k].run != &middle_step ? bits | bit : bits & ~bit;
    if (now != bits) shaped_changed_ = true;
    bits = now;
}

namespace {

// The bits set in a word, counted in place: the build targets processors without a popcount
// instruction, and the library's count is a call.
constexpr int bits_set(uint64_t v) {
    v -= (v >> 1) & 0x5555555555555555u;
    v = (v & 0x3333333333333333u) + ((v >> 2) & 0x3333333333333333u);
    v = (v + (v >> 4)) & 0x0f0f0f0f0f0f0f0fu;
    return int((v * 0x0101010101010101u) >> 56);
}

}  // namespace

// The positions from 1 up to the exit a step of their shape runs.
void es5510_dsp::count_shaped() {
    int count = 0;
    for (size_t n = 0; n < shaped_.size(); ++n) {
        const int first = int(n) * 64, below = plan_exit_ - first;
        if (below <= 0) break;
        uint64_t bits = below >= 64 ? shaped_[n] : shaped_[n] & ((uint64_t(1) << below) - 1);
        if (n == 0) bits &= ~uint64_t(1);
        count += bits_set(bits);
    }
    shaped_after_first_ = uint8_t(count);
    counted_exit_ = plan_exit_;
}

[[gnu::always_inline]] inline void es5510_dsp::take_condition(uint8_t w) {
    es5510_decoded& d = decoded_[w];
    d.word = program[w];
    d.conditional = (d.word & 0x80) != 0;
    d.update = !d.conditional || d.operation == CMP;
}

// The words changed since the plans were made, each planned again with the words it reaches;
// false when they are too many, for the whole program to be planned.
// (Inline: plans_ready, its one caller, pays no call for the rewrites of every sample.)
[[gnu::always_inline]] inline bool es5510_dsp::replan_changed_words() {
    const unsigned count = changed_count_;
    if (!replanned_words || count > changed_at_.size()) return false;
    // The routine chosen for the plans as they stand, when there is one: a rewrite of operands alone
    // that patched it leaves it made for the new plans too.
    es5510_generated::routine_set_entry* const current = code_.stale ? nullptr : code_.chosen;
    const uint16_t settled = code_.settled;
    code_.plans_changed();
    shaped_changed_ = false;
    // A word written back to the word planned, which a step took apart while it was another, is
    // taken apart again first: a word planned again beside it sees it as it is planned.
    // (A word changed alone is taken apart again by replan_word, first thing.)
    for (unsigned i = 0; i < count && count > 1; ++i) {
        const uint8_t w = changed_at_[i];
        if (program[w] == plan_words_[w] && decoded_[w].word != program[w]) decode(w);
    }
    bool turned_alone = true;
    for (unsigned i = 0; i < count; ++i) turned_alone = replan_word(changed_at_[i]) && turned_alone;
    // Conditions turned alone change no plan but in ways the code is switched for: plans that
    // differ from the routines' in nothing else go on standing the wait for code.
    if (turned_alone) code_.settled = settled;
    if (shaped_changed_ || plan_exit_ != counted_exit_) count_shaped();
    // Taken again at once, as the comparison would take it: every position written since it was
    // compared was patched into it (nothing marked in it, nothing written not yet marked). (Whether
    // it fits the memory is looked at before it runs, as for plans that stood.)
    if (current && code_.nothing_written() && current->made_exit == plan_exit_ &&
        current->nothing_marked())
        code_.keep_chosen();
    return true;
}

// A word that changed, with the positions whose plans it reaches: its own, the one before (whose
// next word it is) and the one after (whose word before it is), those after it that take the
// data-in latch from another read now, and those before it whose later words now do otherwise.
// A word that now ends the sample where it did not, or the other way round, moves the exit of the
// words before it up to the END before: the two before it plan for their exit again.
bool es5510_dsp::replan_word(uint8_t w) {
    // Written more than once, or back to the word planned; a step may have taken apart a word
    // written in between, and the middle steps run decoded_.
    if (program[w] == plan_words_[w]) {
        if (decoded_[w].word != program[w]) decode(w);
        return false;
    }
    // (Switched off, a turn at a position planned for it is planned again as any other, for
    // either way still.)
    if (turning_conditions && turns(w) && turn_condition(w)) return true;
    // (A step may have taken apart another word there since the plans were kept: then they are
    // for no word, and their word taken apart is not the one they were made for.)
    if (undo_.valid && undo_.position == w && undo_.forms[undo_.other].word == program[w] &&
        undo_.forms[undo_.other].decoded.word == program[w]) {
        take_back_replan(w);
        return false;
    }
    if (replan_operands(w)) return false;
    ++words_replanned;
    // What the neighbours' plans took from the word planned, taken apart again (in its place, which
    // takes the new word next) unless no step has taken the new word apart yet.
    const es5510_decoded* const was = &decoded_[w];
    if (was->word != plan_words_[w]) decode_word(plan_words_[w], decoded_[w]);
    // Kept for a word written twice running alone: one written back and forth is planned twice,
    // then taken back each time.
    undo_.valid = last_replanned_ == w;
    last_replanned_ = w;
    if (undo_.valid) {
        undo_.position = w;
        undo_.count = 0;
        undo_.saved = {};
        undo_.other = 0;
        undo_.both = false;
        // Nothing changed the plans in this round of rewrites before this word: the count of
        // shaped steps is the one for them.
        keep_undo_form(undo_.forms[0], w, *was);
    }
    const uint64_t differs = decoded_[w].word ^ program[w];
    // A word whose condition bit alone changes is planned, with the words around it, for either
    // way from now on (not word 0, whose condition the sample's entry tests), until no condition
    // has turned for a rest (end_turn_rest): the host that turns it once may well turn it again
    // (turn_condition). The plans kept for taking a rewrite back were made without that.
    const bool turned = turning_conditions && differs == 0x80 && w > 0 && !turns(w);
    const auto mark_turns = [this, w] {
        condition_turns_[size_t(w) / 64] |= uint64_t(1) << (w % 64);
        start_turn_rest();
    };
    if (differs == 0x80 && !ends_at(w) && !ends_at(w + 1)) {
        // (replan_condition takes nothing from the word as it was.)
        plan_words_[w] = program[w];
        take_condition(w);
        if (turned) mark_turns();
        replan_condition(w);
        if (turned) undo_.valid = false;
        return false;
    }
    const next_word_facts next_before = as_next_word(*was, turns(w));
    if (turned) mark_turns();
    const bool read_before = was->access != access_write, io_before = was->io != 0;
    plan_words_[w] = program[w];
    if (differs == 0x80)
        take_condition(w);
    else if (differs != 0)
        decode(w);
    const es5510_decoded& now = decoded_[w];

    std::array<uint64_t, 3> marked{};
    const auto mark = [&](int k) {
        if (k >= 0 && k < program_size) marked[size_t(k) / 64] |= uint64_t(1) << (k % 64);
    };
    mark(w);
    const uint64_t end_bit = uint64_t(1) << (w % 64);
    const bool exit_moves = ends_sample(now, w) != ((ends_[w / 64] & end_bit) != 0);
    if (exit_moves) {
        // The words before it up to the END before now stop here, or at the exit after it.
        ends_[w / 64] ^= end_bit;
        plan_exit_ = uint8_t(exit_of(0));
        mark(w - 2);
        mark(w - 1);
    }
    // The word before plans for what its next word tests, accumulates and reads; the word after
    // for whether the changed word lands early. The condition bit alone reaches whether a word
    // lands early only when the word after that one is its exit: whether the changed word is the
    // word before's exit, and whether the word after it is its own.
    const bool early_alike = differs == 0x80 && !ends_at(w) && !ends_at(w + 1);
    const next_word_facts next_now = as_next_word(now, turns(w));
    if (w > 0) {
        save_for_undo(w - 1);
        es5510_step_plan& p = plans_[w - 1];
        code_.plan_written(w - 1);
        const bool early = early_alike ? bool(p.early) : early_at(w - 1);
        if (early != bool(p.early) || next_before != next_now) mark(w - 1);
        p.early = early;
    }
    {
        save_for_undo(w);
        es5510_step_plan& p = plans_[w];
        code_.plan_written(w);
        const bool early = early_alike ? bool(p.early) : early_at(w);
        if (early != bool(p.early)) mark(w + 1);
        p.early = early;
    }
    issued_[w] = es5510_ram_stage{0, now.io, {}, now.access};

    const bool read_now = now.access != access_write;
    if (read_before != read_now || (read_now && io_before != bool(now.io))) {
        int last = -1;
        for (int j = w; j >= 0; --j) {
            if (decoded_[j].access != access_write) {
                last = j;
                break;
            }
        }
        // From the first read after the word on, the words take the latch from reads after it.
        for (int k = w + 2; k < program_size && !(k - 2 > w && decoded_[k - 2].access != access_write); ++k) {
            const uint16_t source = dil_source_for(k, last);
            if (plans_[k].dil_source == source) continue;
            save_for_undo(k);
            plans_[k].dil_source = source;
            code_.plan_written(k);
            mark(k);
        }
    }
    // Back from the word, up to the first position whose later words do as they did. What the
    // words after the changed one do changes with its exit alone; the position two before it
    // takes from it only whether it tests the codes or its MAC reads them.
    const bool codes_read_alike = next_before.conditional == next_now.conditional &&
                                  next_before.mac_reads_codes == next_now.mac_reads_codes;
    // (The exit of each position on the way, from the one after it.)
    const int first = exit_moves ? w : w - 1;
    for (int k = first, exit = first >= 0 ? exit_of(first) : 0; k >= 0; --k) {
        if (k < first && ends_at(k)) exit = k;
        const plan_facts facts = facts_after(k, exit);
        if (facts == later_[k]) {
            if (k <= w - 2 || (k == w - 1 && !exit_moves && codes_read_alike)) break;
            continue;
        }
        save_for_undo(k);
        // Planned again only when its plan takes what changed.
        if (plan_takes_facts(k, later_[k], facts)) mark(k);
        later_[k] = facts;
    }

    for (size_t n = 0; n < marked.size(); ++n) {
        for (uint64_t bits = marked[n]; bits != 0; bits &= bits - 1) {
            const int k = int(n * 64) + std::countr_zero(bits);
            save_for_undo(k);
            replan_position(uint8_t(k));
        }
    }
    // The positions planned again and their neighbours link again, each once.
    std::array<uint64_t, 3> linked{};
    for (size_t n = 0; n < marked.size(); ++n) {
        const uint64_t below = n > 0 ? marked[n - 1] >> 63 : 0, above = n + 1 < marked.size() ? marked[n + 1] << 63 : 0;
        linked[n] = marked[n] | marked[n] << 1 | marked[n] >> 1 | below | above;
    }
    for (size_t n = 0; n < linked.size(); ++n)
        for (uint64_t bits = linked[n]; bits != 0; bits &= bits - 1) link_position(int(n * 64) + std::countr_zero(bits));
    if (turned) undo_.valid = false;
    if (undo_.valid) keep_changed_for_undo();
    return false;
}

// A word whose condition bit alone turned, at a position planned for either way (turns): the words
// around it plan as they did, and its own plan changes in conditional and run alone (a conditional
// general step's, or the general step's, which tests nothing when the plan says so), as plan_position
// makes them. A middle step takes the word as it is. The kept routines are switched for the new
// plan where they can be (patch_turned_code). False, with nothing changed, when the word was taken
// apart as another since it was planned, or the plan is not one made for a turning condition.
bool es5510_dsp::turn_condition(uint8_t w) {
    es5510_decoded& d = decoded_[w];
    if ((program[w] ^ plan_words_[w]) != 0x80 || d.word != plan_words_[w]) return false;
    es5510_step_plan& p = plans_[w];
    const bool middle = p.run == &middle_step;
    if (!middle && !p.turns) return false;
    ++words_replanned;
    ++conditions_turned;
    start_turn_rest();
    undo_.valid = false;
    last_replanned_ = w;
    take_condition(w);
    plan_words_[w] = d.word;
    if (middle) return true;
    const es5510_step_plan before = p;
    p.conditional = d.conditional;
    p.run = general_run(d.conditional, w, exit_of(w), ram_op_shapes[(d.word >> 3) & 7], p.shaped);
    patch_turned_code(w, before);
    return true;
}

// (At the sample's start, where plans_ready plans the whole program too.)
void es5510_dsp::end_turn_rest() {
    condition_turns_ = {};
    ++turn_rests;
    if (turn_rest_shift_ < turn_rest_shift_limit) ++turn_rest_shift_;
    plan_program();
}

// replan_word for a word whose condition bit alone changed, neither it nor the word after it an
// exit: no exit moves, no position lands otherwise and every access stays; the word before plans
// for what its next word tests and the word for its own condition, the positions before them
// for what the words after them do, as replan_word plans them, in fewer steps: a position whose
// plan takes its new later facts is planned again at once (a plan takes nothing from the later
// facts of another), and the positions planned again and their neighbours link again after.
void es5510_dsp::replan_condition(uint8_t w) {
    const es5510_decoded& now = decoded_[w];
    if (w > 0) {
        save_for_undo(w - 1);
        code_.plan_written(w - 1);
    }
    save_for_undo(w);
    code_.plan_written(w);
    issued_[w] = es5510_ram_stage{0, now.io, {}, now.access};
    // The positions before w - 2 planned again for their later facts, whose neighbours link again
    // besides w - 2 to w + 1.
    std::array<uint64_t, 3> linked{};
    bool others = false;
    // The word is no exit: the word before stops where it does, unless it is an exit itself.
    const int exit_at_word = exit_of(w);
    const int exit_before = w > 0 && ends_at(w - 1) ? w - 1 : exit_at_word;
    for (int k = w - 1, exit = exit_before; k >= 0; --k) {
        if (k < w - 1 && ends_at(k)) exit = k;
        const plan_facts facts = facts_after(k, exit);
        if (facts == later_[k]) {
            if (k <= w - 2) break;
            continue;
        }
        save_for_undo(k);
        const bool takes = plan_takes_facts(k, later_[k], facts);
        later_[k] = facts;
        if (takes && k < w - 1) {
            replan_position(uint8_t(k));
            for (int j = std::max(k - 1, 0); j <= k + 1; ++j)
                if (j < w - 2) linked[size_t(j) / 64] |= uint64_t(1) << (j % 64);
            others = true;
        }
    }
    if (w > 0) replan_position(uint8_t(w - 1), exit_before);
    replan_position(w, exit_at_word);
    if (others)
        for (size_t n = 0; n < linked.size(); ++n)
            for (uint64_t bits = linked[n]; bits != 0; bits &= bits - 1) link_position(int(n * 64) + std::countr_zero(bits));
    for (int k = w - 2; k <= w + 1; ++k) link_position(k);
    if (undo_.valid) keep_changed_for_undo();
}

// Whether the plan of a position differs for the words after it doing one or the other: a step of
// a shape keeps the latches for the state, and an ADD's flags land, as they do. A middle step takes
// nothing from them. (Whether the position and the one before land early as they stand now.)
bool es5510_dsp::plan_takes_facts(int k, const plan_facts& was, const plan_facts& now) const {
    if (!plans_[k].early || (k > 0 && !plans_[k - 1].early)) return false;
    const es5510_decoded& d = decoded_[k];
    return keeps_latches_for(d, was) != keeps_latches_for(d, now) ||
           (d.operation == ADD && was.codes_replaced != now.codes_replaced);
}

void es5510_dsp::keep_undo_form(replan_undo::form& f, uint8_t w, const es5510_decoded& decoded) const {
    f.word = plan_words_[w];
    f.ends = ends_;
    f.decoded = decoded;
    f.shaped = shaped_;
    f.shaped_after_first = shaped_after_first_;
}

// The positions saved whose plan and later facts came out as they were are left out of what a
// take-back copies in: it copies, and marks written, only the plans that differ between the two words.
void es5510_dsp::keep_changed_for_undo() {
    unsigned kept = 0;
    for (unsigned i = 0; i < undo_.count; ++i) {
        const uint8_t k = undo_.positions[i];
        replan_undo::form& f = undo_.forms[0];
        if (std::memcmp(&f.plans[i], &plans_[k], sizeof(es5510_step_plan)) == 0 && f.later[i] == later_[k]) {
            undo_.saved[k / 64] &= ~(uint64_t(1) << (k % 64));
            continue;
        }
        undo_.positions[kept] = k;
        f.plans[kept] = f.plans[i];
        f.later[kept] = f.later[i];
        ++kept;
    }
    undo_.count = uint8_t(kept);
}

// A word whose ALU operand B or MAC operand Y alone changed, neither one the accumulator halves nor
// the condition registers, and whose MAC operands leave the word before landing early as it did:
// what the other positions plan for does not change, and its own plan reads B and Y elsewhere
// alone. True when the word was so and is planned again; else nothing changed.
// (Inline in replan_word, its one caller.)
[[gnu::always_inline]] inline bool es5510_dsp::replan_operands(uint8_t w) {
    constexpr uint64_t b_field = uint64_t(0xff) << 24, y_field = uint64_t(0xff) << 40;
    const uint64_t word = program[w];
    es5510_decoded& d = decoded_[w];
    if (((word ^ plan_words_[w]) & ~(b_field | y_field)) != 0 || d.word != plan_words_[w]) return false;
    const uint8_t b_reg = uint8_t(word >> 24), y_reg = uint8_t(word >> 40);
    // None of B and Y, before or now, the accumulator halves (242, 243) or the condition registers
    // (250, 251): the registers whose numbers differ from 242 in bits 0 and 3 alone. The four numbers
    // side by side in bytes 2-5, each byte made 0 when it is one of them, looked at all at once for
    // a byte that is 0.
    static_assert(reg_acc_high == (reg_acc_low | 1) && reg_ccr == (reg_acc_low | 8) && reg_cmr == (reg_acc_low | 9));
    constexpr uint64_t bytes = 0x0000'0101'0101'0000u;
    const uint64_t numbers = (word & (b_field | y_field)) | (plan_words_[w] & (b_field | y_field)) >> 8;
    const uint64_t zero_where_special = (numbers & bytes * uint8_t(~9)) ^ bytes * reg_acc_low;
    if (((zero_where_special - bytes) & ~zero_where_special & bytes * 0x80) != 0) return false;
    // Whether the MAC stores its serial register before the step of the word's shape runs depends
    // on whether the ALU reads that register.
    const int mac_to = mac_target(d);
    if (mac_to >= 0 && is_serial(uint8_t(mac_to)) && (b_reg == mac_to || d.b_reg == mac_to)) return false;
    const uint8_t y_before = d.y_reg;
    const bool y_moves = y_reg != y_before;
    if (y_moves) {
        d.y_reg = y_reg;
        d.y = operand_for(y_reg);
        // Y reaches whether the word before lands early only when that word's ALU writes the
        // register it reads, before or now.
        const int before_writes = w > 0 ? alu_target(decoded_[w - 1]) : -1;
        if (before_writes >= 0 && (before_writes == y_reg || before_writes == y_before) &&
            early_at(w - 1) != bool(plans_[w - 1].early)) {
            d.y_reg = y_before;
            d.y = operand_for(y_before);
            return false;
        }
    }
    ++words_replanned;
    last_replanned_ = w;
    undo_.valid = false;
    d.word = word;
    d.b_reg = b_reg;
    // A one-operand word on the data-in latch's route reads it as B, whatever register it names.
    if (!(d.fetch != 2 && d.alu_source == source_dil)) d.b = operand_for(b_reg);
    plan_words_[w] = word;
    es5510_step_plan& p = plans_[w];
    // A position planned as a middle step keeps no operands. Y, when its register is the same, is
    // read where it was. A plan whose operands moved is marked in the routines not patched for it
    // (patch_kept_code); one that stayed the same is marked written all the same.
    if (p.run != &middle_step) {
        const es5510_step_plan before = p;
        if (y_moves) p.y = read_offset(d.y, p.dil_source, true);
        p.b = read_offset(d.b, p.dil_source);
        if (p.y != before.y || p.b != before.b) {
            patch_kept_code(w, before);
            return true;
        }
    }
    code_.plan_written(w);
    return true;
}

// A position's plan and later facts kept as they are, before the word planned again changes them.
void es5510_dsp::save_for_undo(int k) {
    if (!undo_.valid) return;
    const uint64_t bit = uint64_t(1) << (k % 64);
    uint64_t& saved = undo_.saved[size_t(k) / 64];
    if (saved & bit) return;
    if (undo_.count == undo_positions) {
        undo_.valid = false;
        return;
    }
    saved |= bit;
    undo_.positions[undo_.count] = uint8_t(k);
    undo_.forms[0].plans[undo_.count] = plans_[k];
    undo_.forms[0].later[undo_.count] = later_[k];
    ++undo_.count;
}

// The word written back to the word planned before the last one planned again: the plans as they
// were then. The first take-back keeps the plans it replaces beside them, for the next write; from
// then on each form is copied in from where it is kept.
void es5510_dsp::take_back_replan(uint8_t w) {
    ++words_replanned;
    const replan_undo::form& back = undo_.forms[undo_.other];
    if (!undo_.both) {
        // Nothing changed the plans in this round of rewrites before this word: they and the count
        // of shaped steps are the other word's, as its round of rewrites left them.
        replan_undo::form& now = undo_.forms[undo_.other ^ 1];
        for (unsigned i = 0; i < undo_.count; ++i) {
            const uint8_t k = undo_.positions[i];
            now.plans[i] = plans_[k];
            now.later[i] = later_[k];
        }
        keep_undo_form(now, w, decoded_[w]);
        undo_.both = true;
    }
    for (unsigned i = 0; i < undo_.count; ++i) {
        const uint8_t k = undo_.positions[i];
        plans_[k] = back.plans[i];
        code_.plan_written(k);
        later_[k] = back.later[i];
    }
    decoded_[w] = back.decoded;
    ends_ = back.ends;
    shaped_ = back.shaped;
    shaped_after_first_ = back.shaped_after_first;
    plan_exit_ = uint8_t(exit_of(0));
    counted_exit_ = plan_exit_;
    plan_words_[w] = back.word;
    issued_[w] = es5510_ram_stage{0, decoded_[w].io, {}, decoded_[w].access};
    undo_.other ^= 1;
}

// plan_position makes a plan from the words at the position and after it (as taken apart), the
// later facts, whether the exit is one, two or more words on, whether the position and the one
// before land early, where the position reads the data-in latch and the position itself, and
// from nothing else: offsets into the chip and step functions are the same for every chip. A plan
// made from the same of them before is copied in; else the plan made is kept, first in the set
// its words and the rest pick, the one first there moved second.
// (Inline in replan_position, its one caller, which marks the position written.)
[[gnu::always_inline]] inline void es5510_dsp::plan_kept_position(uint8_t k, const plan_facts& later, int exit) {
    if (!kept_position_plans) {
        plan_position(k, later, exit);
        return;
    }
    es5510_plan_memo& m = plan_memo_;
    if (!m.entries) [[unlikely]] {
        if (m.planned_before < es5510_plan_memo::planned_before_made) {
            ++m.planned_before;
            plan_position(k, later, exit);
            return;
        }
        m.entries = std::make_unique_for_overwrite<es5510_plan_memo::entry[]>(es5510_plan_memo::size);
    }
    const es5510_step_plan& p = plans_[k];
    const uint32_t context = uint32_t(k) | uint32_t(later.unconditional) << 8 | uint32_t(later.two_operand) << 9 |
                             uint32_t(later.codes_replaced) << 10 | uint32_t(std::min(exit - int(k), 3)) << 11 |
                             uint32_t(p.early != 0) << 13 | uint32_t(k > 0 && plans_[k - 1].early != 0) << 14 |
                             uint32_t(p.dil_source) << 16;
    // (Words are 48 bits: bit 48 of each tells whether its condition turns.)
    const uint64_t word = decoded_[k].word | uint64_t(turns(k)) << 48, next_word = decoded_[k + 1].word | uint64_t(turns(k + 1)) << 48;
    const uint64_t mixed = (word * 0x9e3779b97f4a7c15u ^ next_word * 0xc2b2ae3d27d4eb4fu ^ context) * 0xff51afd7ed558ccdu;
    const size_t first = size_t(mixed >> (64 - es5510_plan_memo::set_shift)) * 2;
    // Both entries of a set share a word of made: first is even.
    const uint64_t made = m.made[first / 64] >> (first % 64);
    for (size_t i = 0; i < 2; ++i) {
        const es5510_plan_memo::entry& e = m.entries[first + i];
        if ((made >> i & 1) && e.context == context && e.word == word && e.next_word == next_word) {
            // (replan_position marked the position written.)
            plans_[k] = e.plan;
            ++positions_planned;
            ++position_plans_reused;
            return;
        }
    }
    plan_position(k, later, exit);
    if (made & 1) {
        m.entries[first + 1] = m.entries[first];
        m.made[first / 64] |= uint64_t(2) << (first % 64);
    }
    m.entries[first] = {word, next_word, context, 0, plans_[k]};
    m.made[first / 64] |= uint64_t(1) << (first % 64);
}

// An exit is planned as no step.
void es5510_dsp::replan_position(uint8_t k) { replan_position(k, exit_of(k)); }

// The same, with the position's exit given.
[[gnu::always_inline]] inline void es5510_dsp::replan_position(uint8_t k, int exit) {
    code_.plan_written(k);
    if (k < exit) {
        plan_kept_position(k, later_[k], exit);
    } else {
        es5510_step_plan& p = plans_[k];
        p = es5510_step_plan{nullptr, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, p.dil_source, k, 0, 0, p.early};
        p.run = &middle_step;
    }
    note_shaped(k);
}

// Whether the word in the latches when a sample starts can land before word 0 runs, as the
// words before a planned one do: the rules of lands_early, from the latches. What word 0 decides
// of them is made once for each word 0 (make_entry_rules); the latches are looked up each sample.
[[gnu::always_inline]] inline bool es5510_dsp::previous_lands_early() {
    if (!entry_rules_made_ || entry_rules_word_ != decoded_[0].word) make_entry_rules();
    // (Without branches: bit 0 of an entry for a MAC result, bit 1 for an ALU result, each kept
    // only when the result goes to the register.)
    static_assert(dest_register == 1);
    const unsigned mac_blocks = entry_blocks_[mac_stage.x_reg] & (mac_stage.dest & dest_register);
    const unsigned alu_blocks = entry_blocks_[alu_stage.a_reg] & (alu_stage.dest & dest_register) << 1;
    if (mac_blocks | alu_blocks) return false;
    return !entry_conditional_ || !alu_stage.update || alu_stage.operation == MOV || alu_stage.operation == END;
}

// A result written to a register from 242 on changes how word 0 addresses or tests (the
// accumulator halves it reads after the landing anyway, but a MAC result for them is stored as a
// register write), one written to register 0 its address; an ALU result may reach word 0's MAC
// operands, read before it lands. Registers that ignore writes block nothing.
void es5510_dsp::make_entry_rules() {
    const es5510_decoded& first = decoded_[0];
    entry_blocks_.fill(0);
    for (unsigned n = reg_acc_low; n < reg_ones; ++n) entry_blocks_[n] = 3;
    entry_blocks_[0] = 3;
    for (const es5510_operand* o : {&first.x, &first.y})
        if (reads(*o, o->number) && !writes_ignored(o->number)) entry_blocks_[o->number] |= 2;
    entry_mac_codes_ = mac_reads(first, reg_ccr);
    entry_conditional_ = first.conditional != 0;
    entry_rules_word_ = first.word;
    entry_rules_made_ = true;
}

void es5510_dsp::plan_position(uint8_t k, const plan_facts& later, int exit) {
    const es5510_decoded& d = decoded_[k];
    const es5510_decoded& next = decoded_[k + 1];
    es5510_step_plan& p = plans_[k];
    code_.plan_written(k);
    ++positions_planned;
    // The position, whether it lands early and where it reads the data-in latch stay; the rest is
    // made anew.
    const uint8_t early = p.early;
    const uint16_t dil_source = p.dil_source;
    p = es5510_step_plan{};
    p.position = k;
    p.early = early;
    p.dil_source = dil_source;
    p.run = &middle_step;
    // A word whose condition turns is planned as a conditional one, and the word before plans for
    // it so, whichever way the bit stands.
    const bool turning = turns(k), next_turns = turns(k + 1);
    const bool next_tests = next.conditional || next_turns;
    p.keeps_codes = k + 1 < exit && (mac_reads_codes(next) || next_tests);
    if ((k > 0 && !plans_[k - 1].early) || !p.early) return;
    // The latches the state keeps after the sample are the last word's (before the END), the
    // last two-operand word's A, and the results of the last words that land for sure.
    const bool keeps_latches = keeps_latches_for(d, later);
    // A MAC result that goes to a serial register or the accumulator is stored as a register write:
    // by a small step before the step of the word's shape (mac_first), which then runs without the
    // MAC, unless the word's ALU reads the serial register written, as it was before the MAC.
    // (A result for the registers from 244 on keeps the word from landing early.)
    const int mac_to = mac_target(d);
    const bool mac_special = mac_to >= gpr_count;
    const bool mac_first = mac_special && mac_to <= reg_acc_high && !(is_serial(uint8_t(mac_to)) && alu_reads(d, mac_to));
    const int alu_to = alu_target(d);
    uint32_t out = out_register;
    if (d.alu_dest == dest_queue) {
        out = out_queue;
    } else if (d.alu_dest == dest_both) {
        if (alu_to >= gpr_count) return;
        out = out_both;
    } else if (alu_to >= 0 && is_serial(uint8_t(alu_to))) {
        out = out_serial;
    }

    const bool mac_unused = mac_target(d) < 0 && k + 1 < exit && !next_tests && !next.accumulate &&
                            !reads_accumulator(next);
    // The state keeps the addresses of the last two words before the exit: a general step
    // records its word's, a step of a shape does not.
    const bool general_always = keeps_latches || k + 2 >= exit || (d.mac_dest & dest_queue) || (mac_special && !mac_first);
    // A conditional word after word 0 whose operation lands no flags, or lands them as it does
    // unconditioned (CMP), whose MAC result goes to a register that keeps it, and whose MAC reads
    // no codes it replaces for the next word, runs a step of its shape when its condition holds
    // (conditional_step); other conditional words a general step.
    const bool conditional_step = d.conditional && !turning && k > 0 && !general_always && !mac_special &&
                                  !(p.keeps_codes && mac_reads_codes(d)) &&
                                  (d.operation == ADD || d.operation == MOV || d.operation == CMP);
    const bool general = general_always || turning || (d.conditional && !conditional_step);
    uint32_t alu = alu_any;
    if (d.operation == MOV) alu = out == out_register && alu_to < 0 ? alu_dead : alu_mov;
    else if (d.operation == ADD) alu = later.codes_replaced || conditional_step ? alu_add_quiet : alu_add;
    const uint32_t ram = ram_op_shapes[(d.word >> 3) & 7];
    const uint8_t computed = reads_computed(d);
    // A word whose MAC reads the codes the word before kept, and that keeps its own, reads them
    // before it keeps: its small step moves them to codes_for_mac_ first, where its MAC reads them.
    const bool passes_codes = !general && p.keeps_codes && mac_reads_codes(d);
    const uint32_t mac = mac_unused || mac_first ? mac_dead : d.accumulate ? mac_accumulates : mac_live;
    const unsigned codes = passes_codes ? codes_passed_on : p.keeps_codes ? codes_kept : codes_left;
    const uint32_t shape = shape_of(general ? step_shape{true, ram, mac_live, alu_any, out} : step_shape{false, ram, mac, alu, out});
    p.shaped = step_for_shape[shape];
    // A step of a word's shape works out the registers it reads, or keeps the codes, before it runs;
    // a general step does so itself.
    if (general) {
        p.run = general_run(d.conditional, k, exit, ram, p.shaped);
    } else if (conditional_step) {
        p.run = conditional_for[(ram * codes_steps + codes) * 2 + (computed != 0)];
    } else if (mac_first) {
        const unsigned destination = mac_to == reg_acc_low ? mac_to_acc_low : mac_to == reg_acc_high ? mac_to_acc_high : mac_to_serial;
        p.run = prepared_mac_for[(destination * codes_steps + codes) * computed_kinds + computed];
    } else if (!computed && codes == codes_left)
        p.run = p.shaped;
    else if (shape == common_shape && codes == codes_left)
        p.run = prepared_common_for[computed];
    else
        p.run = prepared_for[codes * (computed_all + 1) + computed];
    p.conditional = d.conditional;
    p.turns = turning;
    p.keeps_latches = keeps_latches;
    p.mac_push = (d.mac_dest & dest_queue) != 0;
    p.two_operand = d.fetch == 2;
    p.reads_computed = computed;
    p.mac_special = mac_special;
    p.mac_register = d.x_reg;
    p.x = read_offset(d.x, p.dil_source, true);
    p.y = read_offset(d.y, p.dil_source, true);
    if (passes_codes) {
        for (uint16_t* operand : {&p.x, &p.y})
            if (*operand == offset_of(&codes_before_)) *operand = offset_of(&codes_for_mac_);
    }
    p.a = d.fetch == 2 ? read_offset(d.a, p.dil_source) : offset_of(&fixed_values_[0]);
    p.b = read_offset(d.b, p.dil_source);
    // A result for a serial or accumulator register is stored by the register write (mac_special).
    p.mac_dest = mac_target(d) >= 0 && !mac_special ? offset_of(&gpr[d.x_reg]) : offset_of(&sink_);
    p.alu_dest = alu_to >= 0 && alu_to < gpr_count ? offset_of(&gpr[alu_to]) : offset_of(&sink_);
    p.serial_dest = out == out_serial ? uint8_t(alu_to - reg_serial_first) : 0;
    p.table_base = offset_of(d.memory == memory_table_b ? &table_b_base : &table_a_base);
    p.operation = d.operation;
    p.accumulate_mask = d.accumulate ? ~uint64_t(0) : 0;
    p.takes_handed = !general && !conditional_step && !mac_first && codes == codes_left;
    p.replaces = p.takes_handed && mac != mac_dead && alu == alu_add;
    p.hands = p.takes_handed && shape == common_shape;
}

// A step of the common shape works out what the next word reads, when that word's step is of a
// shape that keeps no codes and runs no MAC first: the next word then runs its step alone. Made
// from the plans of the position and its neighbours as plan_position left them, and made again
// whenever one of them is planned again.
[[gnu::always_inline]] inline void es5510_dsp::link_position(int k) {
    if (k < 0 || k >= program_size) return;
    es5510_step_plan& p = plans_[k];
    if (!p.takes_handed) return;
    // A word of the common shape is not an exit nor the word before one: its next word runs its
    // step right after it.
    const auto hand_to = [this](int j) -> unsigned {
        const es5510_step_plan& next = plans_[j + 1];
        if (!plans_[j].hands || !next.takes_handed) return 0;
        return next.reads_computed | (next.replaces ? unsigned(hand_replaced) : 0u);
    };
    const bool handed = k > 0 && hand_to(k - 1) != 0;
    const unsigned hand = hand_to(k);
    const planned_step_function shaped = p.hands ? handing_for[hand] : p.shaped;
    const unsigned computed = handed ? 0 : p.reads_computed;
    const planned_step_function run = computed == 0           ? shaped
                                      : p.hands && hand == 0 ? prepared_common_for[computed]
                                                             : prepared_for[codes_left * (computed_all + 1) + computed];
    if (run == p.run && shaped == p.shaped) return;
    save_for_undo(k);
    code_.plan_written(k);
    p.run = run;
    p.shaped = shaped;
}

// A delay-memory access as the planned steps make it, a read's word kept in the given slot.
[[gnu::always_inline]] inline void es5510_dsp::complete_access(const es5510_ram_stage& stage, int32_t& read_value) {
    if (stage.access != access_write)
        read_value = read_word(stage);
    else if (!stage.io)
        store_dram(stage.address, int16_t(uint32_t(dol[0]) >> 8));
    if (stage.access != access_read) {
        dol[0] = dol[1];
        if (dol_count > 0) --dol_count;
    }
}

// A step through the latches, for the words no planned step fits. It lands the previous word
// here when that did not land early (deferred then describes its access, still to make, whose
// word goes to deferred_value), and its own word at once when that lands early.
void es5510_dsp::middle_step_at(uint8_t k, const es5510_ram_stage* deferred, int32_t* deferred_value) {
    const es5510_decoded& d = decoded_[k];
    const es5510_step_plan& p = plans_[k];
    es5510_ram_stage& issued = issued_[k];
    issued.address = ram_address(d.memory, gpr[k]);
    // The word before, landed early, kept the codes it replaced for this word's test and MAC.
    const bool codes_kept = !deferred && k > 0 && plans_[k - 1].keeps_codes;
    const bool execute = !d.conditional || condition_met(codes_kept ? uint8_t(codes_before_) : ccr);
    dil = int32_t(word_at(p.dil_source));

    if (deferred) {
        land_mac<true>();
        latch_mac(d, execute);
    } else if (codes_kept) {
        // The word before has landed, its flags too: its MAC reads the codes it kept.
        const uint8_t codes = ccr;
        ccr = uint8_t(codes_before_);
        latch_mac(d, execute);
        ccr = codes;
    } else {
        latch_mac(d, execute);
    }
    if (deferred) land_alu<true>();
    latch_alu(d, execute);
    if (deferred) complete_access(*deferred, *deferred_value);
    if (p.early) {
        land_mac<true>();
        if (p.keeps_codes) codes_before_ = codes_read(ccr);
        land_alu<true>();
        complete_access(issued, read_values_[k]);
    }
    note_planned_memory();
}

void es5510_dsp::middle_step(es5510_dsp& chip, const es5510_step_plan& plan) {
    const uint8_t k = plan.position;
    if (chip.plans_[k - 1].early)
        chip.middle_step_at(k, nullptr, nullptr);
    else
        chip.middle_step_at(k, &chip.issued_[k - 1], &chip.read_values_[k - 1]);
    if (k + 1 < chip.plan_exit_) {
        const es5510_step_plan& next = (&plan)[1];
        next.run(chip, next);
    }
}

// The accumulator halves and the condition registers a word reads (computed_* bits), as register
// reads find them.
// Inlined: a small step gives the bits as a constant, a general step from its plan.
[[gnu::always_inline]] inline void es5510_dsp::refresh_computed(unsigned computed) {
    if (computed & computed_acc_low) computed_values_[0] = mac_low_output(mac, mac_overflow);
    if (computed & computed_acc_high) computed_values_[1] = mac_output(mac, mac_overflow);
    if (computed & computed_ccr) computed_values_[2] = codes_read(ccr);
    if (computed & computed_cmr) computed_values_[3] = codes_read(cmr);
}

// The step of the plan after p, reached from its own address: a step then moves to the next
// plan and jumps through its first word, where it would otherwise keep both addresses.
[[gnu::always_inline]] inline void es5510_dsp::run_next(es5510_dsp& c, const es5510_step_plan& p) {
    const es5510_step_plan* next = &p + 1;
    asm("" : "+r"(next));
    next->run(c, *next);
}

// What a small step does before the step of the word's shape: the registers the word reads worked
// out, and the codes moved on and kept as Codes says. The MAC of a step of its shape changes no
// codes: they are those its ALU replaces.
template <unsigned Computed, unsigned Codes> [[gnu::always_inline]] inline void es5510_dsp::prepare_step() {
    refresh_computed(Computed);
    if (Codes == codes_passed_on) codes_for_mac_ = codes_before_;
    if (Codes != codes_left) codes_before_ = codes_read(ccr);
}

template <uint32_t Ram, unsigned Codes, bool ReadsComputed>
void es5510_dsp::conditional_step(es5510_dsp& c, const es5510_step_plan& p) {
    const bool met = c.condition_met_by_codes_[uint8_t(c.codes_before_)] != 0;
    if (ReadsComputed) c.refresh_computed(p.reads_computed);
    if (Codes == codes_passed_on) c.codes_for_mac_ = c.codes_before_;
    if (Codes != codes_left) c.codes_before_ = codes_read(c.ccr);
    // Each way is a jump of its own: one chosen address to jump through costs two instructions
    // more. A skipped word that makes no delay-memory access does nothing but run the next.
    constexpr uint32_t skipped = shape_of({false, Ram, mac_dead, alu_dead, out_register});
    if (met) {
        p.shaped(c, p);
    } else if constexpr (Ram == ram_io_read) {
        run_next(c, p);
    } else {
        planned_step<skipped>(c, p);
    }
}

template <uint32_t Ram>
void es5510_dsp::conditional_general_step(es5510_dsp& c, const es5510_step_plan& p) {
    if (c.condition_met_by_codes_[uint8_t(c.codes_before_)] != 0) {
        p.shaped(c, p);
        return;
    }
    if (p.keeps_latches) {
        if (p.reads_computed) c.refresh_computed(p.reads_computed);
        if (p.two_operand) c.alu_stage.a = c.word_at(p.a);
        c.alu_stage.b = c.word_at(p.b);
    }
    if (p.keeps_codes) c.codes_before_ = codes_read(c.ccr);
    planned_step<shape_of({false, Ram, mac_dead, alu_dead, out_register})>(c, p);
}

template <unsigned Computed, unsigned Codes>
void es5510_dsp::prepared_step(es5510_dsp& c, const es5510_step_plan& p) {
    c.prepare_step<Computed, Codes>();
    p.shaped(c, p);
}

// The step of the common shape taken in whole into this one.
template <unsigned Computed>
[[gnu::flatten]] void es5510_dsp::prepared_common_step(es5510_dsp& c, const es5510_step_plan& p) {
    c.refresh_computed(Computed);
    planned_step<common_shape>(c, p);
}

// The MAC as a general step runs it, its result stored as the register write stores it; the
// word's ALU operands are read after it, by the step of its shape: the accumulator halves it reads
// were worked out before, and it reads no serial register this MAC writes (plan_position).
template <unsigned Computed, unsigned Codes, unsigned Destination>
void es5510_dsp::prepared_mac_step(es5510_dsp& c, const es5510_step_plan& p) {
    c.prepare_step<Computed, Codes>();
    const uint32_t x = c.word_at(p.x), y = c.word_at(p.y);
    const int64_t product = (int64_t(int32_t(x << 8)) * int32_t(y << 8)) >> 15;
    const int64_t sum = int64_t(uint64_t(product) + (uint64_t(c.mac) & p.accumulate_mask));
    const bool overflow = mac_overflows(sum);
    const uint32_t result = mac_output(sum, overflow);
    c.mac = sum;
    c.mac_overflow = overflow;
    if constexpr (Destination == mac_to_acc_low) {
        c.write_accumulator_low(result);
    } else if constexpr (Destination == mac_to_acc_high) {
        // As write_accumulator_high: a sum in range is its bits 24-47 sign-extended over its own
        // bits 0-23, itself; one out of range keeps its bits 0-23 under its sign's limit.
        constexpr int64_t top = int64_t(0x7fffff) << 24, bottom = -(int64_t(1) << 47);
        c.mac = overflow ? (sum < 0 ? bottom : top) + (sum & 0xffffff) : sum;
        c.mac_overflow = 0;
    } else {
        c.set_serial_slot(unsigned(p.mac_register - reg_serial_first) & 7, int16_t(result >> 8));
    }
    p.shaped(c, p);
}

template <uint32_t Shape, unsigned Hand>
void es5510_dsp::planned_step(es5510_dsp& c, const es5510_step_plan& p) {
    constexpr step_shape shape = shape_from(Shape);
    constexpr bool general = shape.general;
    constexpr uint32_t ram = shape.ram, mac = shape.mac, alu = shape.alu, out = shape.out;
    // A step that hands the next word what it reads runs its MAC and lands its flags, always: it
    // works them out from its own sum, overflow and codes. When the next word replaces the overflow
    // and the codes before anything reads them, they are not stored.
    static_assert(Hand == 0 || (!general && mac == mac_accumulates && alu == alu_add && out == out_register));
    constexpr bool replaced = (Hand & hand_replaced) != 0;
    int64_t sum_kept = 0;
    bool overflow_kept = false;
    uint32_t mac_result = 0;
    uint8_t flags_kept = 0;
    constexpr bool delay = ram == ram_delay_read || ram == ram_delay_write || ram == ram_delay_read_drop;
    constexpr bool table = ram == ram_table_read || ram == ram_table_write;
    constexpr bool io = ram == ram_io_read || ram == ram_io_write;

    const uint32_t k = p.position;
    // A step of a shape keeps no address in the stages: it takes the delay memory's word at once,
    // through the mask that leaves none to apply (planned_units_mask_).
    const auto units = [&c](uint32_t offset) {
        return general ? c.memory_units(offset) : (offset & c.planned_units_mask_) >> c.memory_shift;
    };
    uint32_t address = 0;
    if constexpr (delay)
        address = units(c.wrapped_delay_offset(c.gpr[k], c.planned_delay_length_));
    else if constexpr (table)
        address = units(c.gpr[k] + c.word_at(p.table_base));
    else if constexpr (io)
        if (general) address = c.ram_address(memory_io, c.gpr[k]);
    if constexpr (delay || table || io)
        if (general) c.issued_[k].address = address;
    // A read's word goes to the word's own slot, which none of its operands reads (a word reads
    // the slot of a read two or more words before it): a step of a shape takes it at once, and
    // keeps neither the address nor the position for later.
    constexpr bool reads_memory = ram == ram_delay_read || ram == ram_delay_read_drop || ram == ram_table_read;
    if constexpr (reads_memory && !general) c.read_values_[k] = widened(c.dram.data()[address]);

    if (general && p.reads_computed) c.refresh_computed(p.reads_computed);
    uint32_t x = 0, y = 0, a = 0, b = 0;
    if constexpr (mac != mac_dead) {
        x = c.word_at(p.x);
        y = c.word_at(p.y);
    }
    if constexpr (alu == alu_add || alu == alu_add_quiet || alu == alu_any) a = c.word_at(p.a);
    if constexpr (alu != alu_dead) b = c.word_at(p.b);

    // A planned conditional word after word 0 tests the codes the word before kept for it.
    const bool execute = !general || !p.conditional || c.condition_met_by_codes_[k > 0 ? uint8_t(c.codes_before_) : c.ccr] != 0;
    if (general && p.keeps_latches) {
        if (p.two_operand) c.alu_stage.a = a;
        c.alu_stage.b = b;
    }

    if (mac != mac_dead && execute) {
        // The product of the two 24-bit operands, doubled: both taken as the top of 32 bits,
        // so the 64-bit product is 2^16 times theirs.
        const int64_t product = (int64_t(int32_t(x << 8)) * int32_t(y << 8)) >> 15;
        // A general step looks up whether it accumulates; a step of a shape knows.
        const uint64_t accumulated = general ? uint64_t(c.mac) & p.accumulate_mask
                                   : mac == mac_accumulates ? uint64_t(c.mac) : 0;
        const int64_t sum = int64_t(uint64_t(product) + accumulated);
        c.mac = sum;
        uint32_t result;
        if constexpr (!general && mac == mac_live) {
            // A product alone leaves the range only as (-1.0) x (-1.0) doubled, 2^47, whose bits
            // 24 up read 0x800000: the limit is one less.
            const int64_t top = sum >> 24;
            const bool overflow = top == 0x800000;
            if constexpr (!replaced) c.mac_overflow = overflow;
            result = (uint32_t(top) & 0xffffff) - overflow;
        } else if constexpr (!general) {
            const int64_t top = sum >> 24;
            const bool overflow = mac_top_overflows(top);
            if constexpr (!replaced) c.mac_overflow = overflow;
            overflow_kept = overflow;
            if (overflow) [[unlikely]] {
                // The limit of the sum's sign, worked out here alone: left to itself the compiler
                // works it out every time, to choose without a branch.
                result = 0x7fffff + uint32_t(uint64_t(top) >> 63);
                __asm__("" : "+r"(result));
            } else {
                result = uint32_t(top) & 0xffffff;
            }
        } else {
            const bool overflow = mac_overflows(sum);
            c.mac_overflow = overflow;
            result = mac_output(sum, overflow);
        }
        sum_kept = sum;
        mac_result = result;
        if (general && p.mac_special)
            c.store_direct(p.mac_register, result);
        else
            c.word_at(p.mac_dest) = result;
        if (general) {
            if (p.mac_push) c.push_queue(int32_t(result));
            if (p.keeps_latches) {
                c.mac_stage.product = product;
                c.mac_stage.result = sum;
            }
        }
    }

    if (general && p.keeps_codes) c.codes_before_ = codes_read(c.ccr);
    // A write, or a read that drops the queue's head, takes the value this ALU pushes at once.
    constexpr bool stores = ram == ram_delay_write || ram == ram_table_write;
    constexpr bool takes_head = stores || ram == ram_delay_read_drop || ram == ram_io_write;
    constexpr bool takes_pushed = takes_head && alu != alu_dead && (out == out_queue || out == out_both);
    if (alu != alu_dead && execute) {
        uint8_t cc = c.ccr;
        uint32_t result;
        if constexpr (alu == alu_mov)
            result = b;
        else if constexpr (alu == alu_add || alu == alu_add_quiet)
            result = add(a, b, cc, true, c.add_flags_.data(), true);
        else
            result = alu_operation(p.operation, a, b, cc);
        if constexpr (out == out_register || out == out_both) c.word_at(p.alu_dest) = result & 0xffffff;
        if constexpr (out == out_serial) c.set_serial_slot(p.serial_dest, int16_t(result >> 8));
        if constexpr (takes_pushed)
            c.push_queue_and_take_head<stores, !general>(int32_t(result), address);
        else if constexpr (out == out_queue || out == out_both)
            c.push_queue(int32_t(result));
        // A conditional word's flags land only from CMP.
        if (alu != alu_mov && alu != alu_add_quiet && (!general || !p.conditional || p.operation == CMP) && !replaced) c.ccr = cc;
        flags_kept = cc;
        if (general && p.keeps_latches) c.alu_stage.result = result;
    }

    if constexpr (reads_memory) {
        if (general) c.read_values_[k] = delay_word(c.dram, address);
    } else if constexpr (stores) {
        if (!takes_pushed || !execute) c.store_dram_in_run<!general>(address, int16_t(uint32_t(c.dol[0]) >> 8));
    }
    if (takes_head && (!takes_pushed || !execute)) {
        c.dol[0] = c.dol[1];
        if (c.dol_count > 0) --c.dol_count;
    }
    // What the next word reads, as refresh_computed would find it: the MAC's output is what
    // register 243 reads.
    if constexpr ((Hand & computed_acc_low) != 0) c.computed_values_[0] = mac_low_output(sum_kept, overflow_kept);
    if constexpr ((Hand & computed_acc_high) != 0) c.computed_values_[1] = mac_result;
    if constexpr ((Hand & computed_ccr) != 0) c.computed_values_[2] = codes_read(flags_kept);
    if constexpr ((Hand & computed_cmr) != 0) c.computed_values_[3] = codes_read(c.cmr);
    // Only a general step keeps the latches of the last word before the exit.
    if (!general || k + 1 < c.plan_exit_) run_next(c, p);
}

namespace {

// A whole plan that ran this many samples before a rewrite dropped it has paid for itself: the
// next is made at once. One dropped sooner doubles the wait, up to the limit, so that a program
// rewritten in more words than the list of changed positions holds every few samples runs through
// the decoded step and is planned seldom.
constexpr uint8_t plan_payback = 16;
constexpr uint8_t plan_wait_limit = 64;

}  // namespace

// Whether the program has plans to run from, made now when it has waited long enough.
bool es5510_dsp::plans_ready() {
    bool dropped = false;
    if (changed_count_ != 0) {
        if (plans_made_ && !replan_changed_words()) {
            plan_wait_ = plan_samples_ >= plan_payback ? 0 : uint8_t(std::clamp(plan_wait_ * 2, 1, int(plan_wait_limit)));
            plans_made_ = false;
            waited_samples_ = 0;
            dropped = true;
        }
        changed_count_ = 0;
    }
    if (!plans_made_) {
        if (!dropped && waited_samples_ < plan_wait_) ++waited_samples_;
        if (waited_samples_ < plan_wait_) return false;
        plan_program();
        plan_samples_ = 0;
    }
    if (plan_samples_ < plan_payback) ++plan_samples_;
    return true;
}

// An END exit after a word that landed early, as step<true, true> runs it from the stages the
// planned steps issued: the program is running and its words are taken apart as they are, the
// END halts it (the first step left stop_at_end set) and the program counter moves past it.
[[gnu::always_inline]] inline void es5510_dsp::end_after_planned(uint8_t exit) {
    const es5510_decoded& d = decoded_[exit];
    ram_stages[2] = exit >= 2 ? issued_[exit - 2] : entry_stage_;
    ram_stages[1] = issued_[exit - 1];
    ram_stages[0] = es5510_ram_stage{ram_address(d.memory, gpr[exit]), d.io, {}, d.access};
    const bool execute = !d.conditional || condition_met();
    latch_mac(d, execute);
    latch_alu(d, execute);
    end_program();
    pc = exit + 1 < program_size ? uint8_t(exit + 1) : 0;
}

// The first step as the pipeline's (it restarts the halted program, or runs a word), then, for
// a sample from word 0, the planned steps up to the exit, which runs as the pipeline's step.
void es5510_dsp::run_planned_sample() {
    // Nearly always the plans stand as they were.
    if (changed_count_ == 0 && plans_made_) {
        if (plan_samples_ < plan_payback) ++plan_samples_;
    } else if (!plans_ready()) {
        run_sample_from<true>();
        return;
    }
    if (turn_rest_left_ != 0 && --turn_rest_left_ == 0) [[unlikely]] end_turn_rest();
    if (halted == 1) {
        // The first step of a program the last sample's END halted, as first_step runs it: the
        // program restarts at word 0.
        restart_program();
        stop_at_end = 1;
    } else {
        first_step<true>();
        if (halted == 1 || pc != 0) {
            steps_to_halt<true>();
            return;
        }
    }
    const uint8_t exit = plan_exit_;
    if (exit == 0) {
        steps_to_halt<true>();
        return;
    }
    // The latches hold the word before (stage 0) and its access; the one before that (stage 1)
    // reaches the data-in latch now, the word before's at the end of word 0.
    const es5510_ram_stage& before = ram_stages[1];
    entry_values_[0] = before.access != access_write ? read_word(before) : dil;
    entry_values_[1] = entry_values_[0];
    entry_stage_ = ram_stages[0];
    note_planned_memory();
    // Each step runs the next, up to the word before the exit.
    planned_step_words += shaped_after_first_;
    if (plans_[0].run != &middle_step && previous_lands_early()) {
        ++planned_step_words;
        land_mac<true>();
        // Word 0's MAC latches the codes before the latched word's flags land: a plan reads them
        // from codes_before_, as after a word that kept them.
        if (entry_mac_codes_) codes_before_ = codes_read(ccr);
        if ((alu_stage.operation & 15) == END) [[likely]] {
            // The latched word is nearly always the END the last sample stopped at: its ALU yields 0
            // and leaves the codes as they are, so the landing needs no operation.
            if (alu_stage.execute) keep_alu_result<true>(0);
        } else {
            land_alu<true>();
        }
        complete_access(entry_stage_, entry_values_[1]);
        run_plans_from(0);
    } else {
        middle_step_at(0, &entry_stage_, &entry_values_[1]);
        if (exit > 1) {
            // Word 0 ran through the latches, not its step: what that step hands word 1 is
            // worked out here.
            if (plans_[0].hands) refresh_computed(plans_[1].reads_computed);
            run_plans_from(1);
        }
    }
    settle_nonzero_log();

    dil = int32_t(word_at(plans_[exit].dil_source));
    if (plans_[exit - 1].early && decoded_[exit].fetch == 0) {
        end_after_planned(exit);
        return;
    }
    ram_stages[0] = issued_[exit - 1];
    ram_stages[1] = exit >= 2 ? issued_[exit - 2] : entry_stage_;
    pc = exit;
    if (plans_[exit - 1].early)
        step<true, true>();
    else
        step<true>();
}

// ---- generated code ----

// Code is made for plans that stayed the same for generated_code_wait samples (or longer, after
// code left soon after it was made); for plans that keep changing, when there is no code after as
// many samples, and else after the long wait. It runs while the plans are the ones it was made
// for, the memory size the one it was made for and the delay line no longer than it allows (only a
// middle step changes those two; the code checks them after each). Plans that change are compared
// with the code's once: a word written back and forth runs the code made for one of its forms
// whenever the program is back to it.
// The planned words from word 0 or word 1 on run as generated code when it is ready, else through
// their step functions. Nearly always the chosen routine stands and fits the memory: that is
// looked at in a few instructions, with no frame, and the routine run at once; the rest is apart.
void es5510_dsp::run_plans_from(uint8_t position) {
    if (code_.stale) [[unlikely]] {
        run_plans_after_change(position);
        return;
    }
    es5510_generated::routine_set_entry* const c = code_.chosen;
    if (c && generated_code && code_fits_memory(*c)) [[likely]] {
        if (c->samples_run < code_.payback && ++c->samples_run == code_.payback) paid_back();
        ++generated_samples;
        c->routine(this, dram.data(), position);
        return;
    }
    if (c && generated_code) {
        // The memory size or the delay line changed from those the chosen routine was made for:
        // another may fit them.
        code_.leave();
        run_plans_after_change(position);
        return;
    }
    plans_[position].run(*this, plans_[position]);
}

// The plans changed since the chosen routine was made, or it was left.
void es5510_dsp::run_plans_after_change(uint8_t position) {
    if (generated_code && generated_ready_after_change()) {
        ++generated_samples;
        code_.chosen->routine(this, dram.data(), position);
    } else {
        plans_[position].run(*this, plans_[position]);
    }
}

// The plans changed, or the chosen routine was left.
bool es5510_dsp::generated_ready_after_change() {
    // Compared once after the plans change, or the chosen routine is left.
    if (code_.compare) {
        code_.compare = false;
        if (choose_kept_code()) code_.stale = false;
    }
    if (code_.stale) {
        // Plans no routine was made for get code once they stood the wait; plans that keep
        // changing, after as many samples when there is no routine, or when the set has room
        // and the plans came back to a routine's within the wait since the last was made (a
        // program flipping between forms); else after the long wait, which grows while the code
        // so made is left before it pays back.
        const uint32_t wait = uint32_t(generated_code_wait) << code_.wait_shift;
        if (code_.stale_run < code_.long_wait) ++code_.stale_run;
        // (The routines kept are looked at only once the wait is over.)
        const auto first_for_set = [this] {
            bool room = false, none = true;
            for (const es5510_generated::routine_set_entry& r : code_.kept) {
                room = room || !r.routine;
                none = none && !r.routine;
            }
            return none || (room && code_.came_back);
        };
        const bool first = code_.stale_run > wait && first_for_set();
        if (code_.settled < wait && !first) {
            bool waits = code_.stale_run < code_.long_wait;
            if (!waits && long_wait_rounds_ + 1u < 1u << long_wait_shift_) {
                // A longer wait, for code that was left unpaid after the last.
                ++long_wait_rounds_;
                code_.stale_run = 0;
                waits = true;
            }
            if (waits) {
                ++code_.settled;
                if (code_.ran_without < UINT16_MAX) ++code_.ran_without;
                return false;
            }
            if (long_wait_shift_ < long_wait_shift_limit) ++long_wait_shift_;
        }
        long_wait_rounds_ = 0;
        std::vector<plan_form> forms(plan_exit_);
        for (int k = 0; k < plan_exit_; ++k) forms[size_t(k)] = form_of(k);
        generate_code(forms);
    }
    if (!code_.chosen) return false;
    es5510_generated::routine_set_entry& r = *code_.chosen;
    if (r.samples_run < code_.payback && ++r.samples_run == code_.payback) paid_back();
    return true;
}

namespace {

// What the code generator needs to know of a step function: for a step of a shape, its shape and
// Hand; for a small step, what it works out, what it does with the codes and where its MAC's
// result goes (1 + mac_to_*, or 0). Sorted by the function's address, made once.
struct step_function_facts {
    planned_step_function function;
    uint32_t shape;
    uint8_t hand, computed, codes, mac_first;
    bool small;
};
const std::vector<step_function_facts>& step_functions() {
    static const std::vector<step_function_facts> facts = [] {
        std::vector<step_function_facts> all;
        for (uint32_t n = 0; n < shape_count; ++n) all.push_back({step_for_shape[n], n, 0, 0, 0, 0, false});
        for (unsigned h = 1; h < handing_for.size(); ++h) all.push_back({handing_for[h], common_shape, uint8_t(h), 0, 0, 0, false});
        for (unsigned c = 0; c < computed_kinds; ++c) {
            all.push_back({prepared_common_for[c], common_shape, 0, uint8_t(c), es5510_dsp::codes_left, 0, true});
            for (unsigned codes = 0; codes < es5510_dsp::codes_steps; ++codes) {
                all.push_back({prepared_for[codes * computed_kinds + c], 0, 0, uint8_t(c), uint8_t(codes), 0, true});
                for (unsigned to = 0; to < es5510_dsp::mac_destinations; ++to)
                    all.push_back({prepared_mac_for[(to * es5510_dsp::codes_steps + codes) * computed_kinds + c], 0, 0,
                                   uint8_t(c), uint8_t(codes), uint8_t(1 + to), true});
            }
        }
        std::sort(all.begin(), all.end(), [](const step_function_facts& x, const step_function_facts& y) {
            return std::less<>()(reinterpret_cast<const void*>(x.function), reinterpret_cast<const void*>(y.function));
        });
        return all;
    }();
    return facts;
}
const step_function_facts* facts_of(planned_step_function f) {
    const std::vector<step_function_facts>& all = step_functions();
    const auto at = std::lower_bound(all.begin(), all.end(), f, [](const step_function_facts& x, planned_step_function y) {
        return std::less<>()(reinterpret_cast<const void*>(x.function), reinterpret_cast<const void*>(y));
    });
    return at != all.end() && at->function == f ? &*at : nullptr;
}

}  // namespace

es5510_dsp::plan_form es5510_dsp::form_of(int k) const {
    const es5510_step_plan& p = plans_[k];
    plan_form f;
    f.middle = p.run == &middle_step;
    if (f.middle || p.run == nullptr || p.shaped == nullptr) return f;
    const step_function_facts* shaped = facts_of(p.shaped);
    if (!shaped || shaped->small) return f;
    const step_shape s = shape_from(shaped->shape);
    // A conditional step's word is written out as the general step's (the only other step a
    // conditional word has).
    const bool general = s.general || p.conditional || p.turns;
    const uint32_t alu = general ? alu_any : s.alu;
    // The operations the code writes out; a general step's word when it pushes no MAC result and
    // stores none to a register from 244 on.
    if (alu == alu_any && !written_out_operation(p.operation)) return f;
    if (general) {
        // A MAC result for a register from 234 on: a serial register or an accumulator half only.
        if (p.mac_push || (p.mac_special && (p.mac_register < reg_serial_first || p.mac_register > reg_acc_high))) return f;
        f.general = true;
        f.computed = p.reads_computed;
    } else if (p.run != p.shaped) {
        const step_function_facts* small = facts_of(p.run);
        if (!small || !small->small) return f;
        // The small step of the common shape runs that shape's plain step.
        if (small->shape == common_shape && (shaped->shape != common_shape || shaped->hand != 0)) return f;
        f.computed = small->computed;
        f.codes = small->codes;
        f.mac_first = small->mac_first;
    }
    f.runs_inline = true;
    f.ram = uint8_t(s.ram);
    f.mac = uint8_t(general ? (p.accumulate_mask ? mac_accumulates : mac_live) : s.mac);
    f.alu = uint8_t(alu);
    f.out = uint8_t(s.out);
    f.hand = shaped->hand;
    return f;
}
