// Random ES5510 programs and the rig of the tests that hold the chip's fast ways (the decoded
// step, the written code) to the plain steps: two chips given the same programs, registers,
// inputs and host writes must leave the same outputs and the same saved state after every sample.
#pragma once

#include "es5510_program.h"
#include "sound/es5510/es5510.h"
#include "tests/sound/support/state_match.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace es5510_test {

// What a test asserts of the written code's counters (samples run as code, steps written, kept,
// stepped) holds only where this build and host write code at all: elsewhere every sample runs
// through the decoded step and the counters stay 0. The comparisons with the plain steps hold
// everywhere. Used as `WHERE_CODE_RUNS EXPECT_GT(...) << ...;`.
#define WHERE_CODE_RUNS \
    if (!es5510_code::available()) { \
    } else

// Register numbers from every class a step treats apart: general registers (the first 160
// also address the RAM operations), the ones that read 0, the serial registers, the
// accumulator halves, memory size, lengths, bases and condition registers, the constants.
uint8_t random_register(std::mt19937& rng);

// Any word, END now and then, with the bits a word ignores (0-2 and, through host register
// 224, 48-63) set at random.
uint64_t random_word(std::mt19937& rng);

// Stores the word as the 68000 does, masked (register 192) or whole with a register (224).
void host_store(es5510_dsp& dsp, uint8_t position, uint64_t word, bool whole, uint32_t gpr_value);

// A word whose registers come mostly from a few that neighbouring words share: four general
// registers, the general registers that address this word's and the next word's memory
// operation, an input and an output; now and then a constant, any general register, or (at the
// given rate in percent) one of the accumulator, memory, base and condition registers. So a
// result often reaches the next word's operands, its address register or the codes it tests.
uint64_t close_word(std::mt19937& rng, unsigned position, unsigned special_percent);

// A word that reads the accumulator halves and the condition registers through every operand
// it has, with the other fields at random.
uint64_t computed_reader(std::mt19937& rng);

// A word from one of the generators above, at the position it will sit at.
uint64_t any_shape_word(std::mt19937& rng, unsigned position);

// The word with one field given another value at random: its memory operation, accumulate or
// condition bit, routing, operation (END seldom) or one of its registers; or, now and then, a
// word of any shape. Most such changes leave the word's sample end where it was.
uint64_t changed_word(std::mt19937& rng, uint64_t word, unsigned position);

// A program of random length that ends with END, or, now and then, runs through all 160 words;
// random registers, memory size, lengths, bases and condition mask; some delay memory filled.
// The words are random_word's, or close_word's at the given rate of special registers.
void set_up(es5510_dsp& dsp, uint32_t seed, int close_special_percent = -1);

// Any state the load check takes: latches, accumulator, codes, queue and data-in latch at random.
void scramble_latches(es5510_dsp& d, std::mt19937& rng);

void feed(es5510_dsp& dsp, std::mt19937& rng);

// A chip that runs the plain steps, and one with the switches as constructed (the decoded
// program, run as written code where the host allows it) but the ledger: the tests that change
// the program often hold the code itself to the plain steps, not the spells of the decoded step
// that the ledger would send them to (its own tests turn it on).
std::pair<std::unique_ptr<es5510_dsp>, std::unique_ptr<es5510_dsp>> plain_and_fast();

// A sample on both chips, the first fed random inputs and the other given the same.
void run_alike(es5510_dsp& plain, es5510_dsp& other, std::mt19937& rng);

// The saved fields two chips differ in, for a failure's message.
std::string differing_fields(const es5510_dsp& a, const es5510_dsp& b);

// The fast chip's outputs and state as the plain chip's, or the fields that differ.
inline testing::AssertionResult runs_as_plain(state_match<es5510_dsp>& same_state, const es5510_dsp& fast,
                                       const es5510_dsp& plain) {
    if (fast.read_serial(6) != plain.read_serial(6) || fast.read_serial(7) != plain.read_serial(7))
        return testing::AssertionFailure() << "outputs differ";
    if (!same_state(fast, plain)) return testing::AssertionFailure() << "state differs: " << differing_fields(fast, plain);
    return testing::AssertionSuccess();
}

// The same single steps on each chip.
void run_steps_on(std::initializer_list<es5510_dsp*> chips, int32_t steps);

// The same saved state loaded into each chip; false when one refuses it.
bool load_into(std::initializer_list<es5510_dsp*> chips, const std::vector<uint8_t>& bytes);

// The chip's fields changed as a state loaded between samples changes them: its state saved, the
// fields changed in a chip loaded from it, and that chip's state loaded back. (The chip learns of
// its program's words and its latches through its writers and its loads, not through its fields.)
inline void load_changed(es5510_dsp& d, const std::function<void(es5510_fields&)>& change) {
    // Kept from call to call: some tests load thousands of states.
    static es5510_dsp scratch;
    static state_writer bytes;
    bytes.bytes.clear();
    d.save_state(bytes);
    EXPECT_TRUE(load_into({&scratch}, bytes.bytes));
    change(scratch);
    bytes.bytes.clear();
    scratch.save_state(bytes);
    EXPECT_TRUE(load_into({&d}, bytes.bytes));
}

// A sample on the fast chip and on the plain one, the plain chip loaded first with the fast chip's
// state (in the buffer given, kept from call to call): whatever the fast chip's code kept through
// the rewrites before, the sample must run as the plain steps run it from that state, and the code
// must keep what the program gives.
inline testing::AssertionResult sample_from_its_state(es5510_dsp& fast, es5510_dsp& plain, state_writer& buffer, std::mt19937& rng) {
    buffer.bytes.clear();
    fast.save_state(buffer);
    state_reader r(buffer.bytes.data(), buffer.bytes.size());
    if (!plain.load_state(r)) return testing::AssertionFailure() << "the plain chip refused the state";
    run_alike(plain, fast, rng);
    static state_match<es5510_dsp> same_state;
    if (testing::AssertionResult alike = runs_as_plain(same_state, fast, plain); !alike) return alike;
    if (!fast.code().facts_hold()) return testing::AssertionFailure() << "the code's facts are not the program's";
    return testing::AssertionSuccess();
}

// The index of the first END of the program, or 159 when there is none before the last word.
unsigned first_end(const es5510_dsp& dsp);

}  // namespace es5510_test

namespace es5510_test {

// A word that does nothing observable: an I/O read, MAC and MOV on register 255.
constexpr insn nop{.ram = read_io};
// A two-operand word that does nothing observable, for the words before an END.
constexpr insn tail_word{.ram = read_io, .op = ADD, .a = reg_none, .b = reg_none};

// A chip that runs the plain steps and one with the switches as constructed (written code where
// the host allows it) but the ledger, as plain_and_fast has them, given the same programs,
// registers and inputs.
struct code_rig {
    std::unique_ptr<es5510_dsp> plain = std::make_unique<es5510_dsp>();
    std::unique_ptr<es5510_dsp> code = std::make_unique<es5510_dsp>();
    state_match<es5510_dsp> same_state;

    code_rig() {
        plain->decoded_programs = false;
        code->code_ledger = false;
    }
    template <class F> void both(F&& f) {
        f(*plain);
        f(*code);
    }
    // A reset, the memory size single words, the program, then END.
    void load(const std::vector<insn>& words);
    // The same, the delay line 0x3fff units long and the general registers holding values of 18 bits.
    void load_filled(const std::vector<insn>& words);
    // A sample on both (and on another chip, when given), the same inputs fed.
    void sample(std::mt19937& rng, es5510_dsp* other = nullptr);
    // The other chip's outputs and state as the plain chip's, and what the code chip's code keeps
    // of the program as the program gives it.
    testing::AssertionResult alike() { return alike(*code); }
    testing::AssertionResult alike(const es5510_dsp& other);
    // The fields the chip differs from the plain one in, with their values.
    std::string differing(const es5510_dsp& other) const;
};

inline testing::AssertionResult code_rig::alike(const es5510_dsp& other) {
    if (other.read_serial(6) != plain->read_serial(6) || other.read_serial(7) != plain->read_serial(7))
        return testing::AssertionFailure() << "outputs differ" << differing(other);
    if (!same_state(other, *plain)) return testing::AssertionFailure() << "saved state differs" << differing(other);
    if (!other.code().facts_hold()) return testing::AssertionFailure() << "the code's facts are not the program's";
    return testing::AssertionSuccess();
}

// A word mostly of the common kinds (delay reads and writes, accumulating MACs, ADDs and MOVs),
// now and then of any kind, its registers from a few that neighbouring words share (results
// reach the next words), the inputs and outputs, the accumulator halves and the condition
// registers. every_operation: any ALU operation alike, more conditional words and more words that
// read the data-in latch.
uint64_t mixed_word(std::mt19937& rng, unsigned position, bool every_operation = false);
// Registers at the edges now and then, a memory size up to 2^11 words, a short or a long line, and
// a program of mixed words of the length given (then END, when it is shorter than 160 words).
void set_up_mixed(es5510_dsp& d, std::mt19937& rng, unsigned length, bool every_operation = false);
// Both chips of the rig given the same mixed program, set up from seed.
void load_mixed(code_rig& rig, uint32_t seed, unsigned length, bool every_operation = false);

}  // namespace es5510_test
