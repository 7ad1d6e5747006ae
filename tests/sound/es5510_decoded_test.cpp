// The program as decoded once per word against the plain steps that take every word apart
// as they reach it: two chips given the same programs, registers, inputs and host writes must
// leave the same outputs and the same saved state after every sample.
#include "base/state_io.h"
#include "es5510_program.h"
#include "sound/es5510.h"
#include "support/es5510_plans.h"
#include "support/state_match.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace es5510_test;

namespace {

// Register numbers from every class a step treats apart: general registers (the first 160
// also address the RAM operations), the ones that read 0, the serial registers, the
// accumulator halves, memory size, lengths, bases and condition registers, the constants.
uint8_t random_register(std::mt19937& rng) {
    switch (rng() % 8) {
    case 0: case 1: return uint8_t(rng() % 160);
    case 2: case 3: return uint8_t(160 + rng() % 32);
    case 4: return uint8_t(192 + rng() % 42);
    case 5: return uint8_t(234 + rng() % 8);
    case 6: return uint8_t(242 + rng() % 10);
    default: return uint8_t(252 + rng() % 4);
    }
}

// Any word, END now and then, with the bits a word ignores (0-2 and, through host register
// 224, 48-63) set at random.
uint64_t random_word(std::mt19937& rng) {
    insn i;
    i.ram = rng() % 8;
    i.acc = rng() % 2;
    i.cond = rng() % 2;
    i.mux = rng() % 16;
    i.op = rng() % 40 == 0 ? unsigned(END) : unsigned(rng() % 15);
    i.a = random_register(rng);
    i.b = random_register(rng);
    i.x = random_register(rng);
    i.y = random_register(rng);
    return encode(i) | (rng() & 7) | (uint64_t(rng() & 0xffff) << 48);
}

// Stores the word as the 68000 does, masked (register 192) or whole with a register (224).
void host_store(es5510_dsp& dsp, uint8_t position, uint64_t word, bool whole, uint32_t gpr_value) {
    for (unsigned r = 3; r <= 8; ++r) dsp.host_write(r, uint8_t(word >> (8 * (8 - r))));
    if (!whole) {
        dsp.host_write(192, position);
        return;
    }
    // Register 224 keeps bits 48-63, which only a 64-bit latch holds: set them there.
    for (unsigned r = 0; r < 3; ++r) dsp.host_write(r, uint8_t(gpr_value >> (8 * (2 - r))));
    dsp.host_write(224, position);
}

// A word whose registers come mostly from a few that neighbouring words share: four general
// registers, the general registers that address this word's and the next word's memory
// operation, an input and an output; now and then a constant, any general register, or (at the
// given rate in percent) one of the accumulator, memory, base and condition registers. So a
// result often reaches the next word's operands, its address register or the codes it tests.
uint64_t close_word(std::mt19937& rng, unsigned position, unsigned special_percent) {
    const auto pick = [&]() -> uint8_t {
        const unsigned r = rng() % 100;
        if (r < special_percent) return uint8_t(242 + rng() % 10);
        if (r < 45) return uint8_t(160 + rng() % 4);
        if (r < 60) return uint8_t((position + rng() % 2) % 160);
        if (r < 70) return uint8_t(rng() % 2 ? serial_in0 : serial_out6);
        if (r < 80) return uint8_t(252 + rng() % 4);
        return uint8_t(rng() % 192);
    };
    insn i;
    i.ram = rng() % 8;
    i.acc = rng() % 3 == 0;
    i.cond = rng() % 6 == 0;
    i.mux = rng() % 16;
    // CMP often, so that the codes a conditional word tests come from somewhere.
    i.op = rng() % 50 == 0 ? unsigned(END) : rng() % 5 == 0 ? unsigned(CMP) : unsigned(rng() % 15);
    i.a = pick();
    i.b = pick();
    i.x = pick();
    i.y = pick();
    return encode(i);
}

// A program of random length that ends with END, or, now and then, runs through all 160 words;
// random registers, memory size, lengths, bases and condition mask; some delay memory filled.
// The words are random_word's, or close_word's at the given rate of special registers.
void set_up(es5510_dsp& dsp, uint32_t seed, int close_special_percent = -1) {
    std::mt19937 rng(seed);
    dsp.reset();
    for (unsigned r = 0; r < 192; ++r) dsp.write_register(uint8_t(r), rng() & 0xffffff);
    dsp.write_register(reg_memory_size, (1u << (rng() % 25)) - 1);
    dsp.write_register(reg_delay_length, rng() % 4 ? rng() % 0x4000 : rng() & 0xffffff);
    dsp.write_register(246, rng() & 0xffffff);
    dsp.write_register(247, rng() & 0xffffff);
    dsp.write_register(reg_delay_base, rng() % 0x4000);
    dsp.write_register(reg_ccr, rng());
    dsp.write_register(reg_cmr, rng());
    for (int k = 0; k < 512; ++k) {
        const int16_t word = int16_t(rng());
        dsp.set_delay_word(rng() % es5510_dsp::dram_size, word);
    }
    const unsigned length = 1 + rng() % 160;
    for (unsigned k = 0; k < length; ++k) {
        uint64_t word = close_special_percent < 0 ? random_word(rng) : close_word(rng, k, unsigned(close_special_percent));
        if (k + 1 == length && rng() % 5) word = encode({.op = END});
        host_store(dsp, uint8_t(k), word & 0xffffffffffffull, false, 0);
    }
}

void feed(es5510_dsp& dsp, std::mt19937& rng) {
    for (int i = 0; i < 6; ++i) dsp.write_serial(i, int16_t(rng()));
}

// A chip that runs the plain steps, and one that runs the planned steps, as constructed.
std::pair<std::unique_ptr<es5510_dsp>, std::unique_ptr<es5510_dsp>> plain_and_planned() {
    auto plain = std::make_unique<es5510_dsp>();
    plain->decoded_programs = false;
    auto planned = std::make_unique<es5510_dsp>();
    // The planned words run as generated code from the first sample of each plan.
    planned->generated_code_wait = 0;
    return {std::move(plain), std::move(planned)};
}

// A sample on both chips, the first fed random inputs and the other given the same.
void run_alike(es5510_dsp& plain, es5510_dsp& other, std::mt19937& rng) {
    feed(plain, rng);
    for (int i = 0; i < 6; ++i) other.write_serial(i, plain.read_serial(i));
    plain.run_sample();
    other.run_sample();
}

// The saved fields two chips differ in, for a failure's message.
std::string differing_fields(const es5510_dsp& a, const es5510_dsp& b) {
    std::string out;
    const auto note = [&](const char* name, bool same) {
        if (!same) out += std::string(name) + " ";
    };
    note("pc", a.pc == b.pc && a.halted == b.halted && a.stop_at_end == b.stop_at_end);
    note("gpr", a.gpr == b.gpr);
    note("serial", a.serial_regs == b.serial_regs);
    note("mac", a.mac == b.mac && a.mac_overflow == b.mac_overflow);
    note("dil", a.dil == b.dil);
    note("memory", a.memory_shift == b.memory_shift && a.delay_length == b.delay_length && a.delay_base == b.delay_base &&
                       a.table_a_base == b.table_a_base && a.table_b_base == b.table_b_base);
    note("codes", a.ccr == b.ccr && a.cmr == b.cmr);
    note("queue", a.dol == b.dol && a.dol_count == b.dol_count);
    note("alu_stage", std::memcmp(&a.alu_stage, &b.alu_stage, sizeof a.alu_stage) == 0);
    note("mac_stage", std::memcmp(&a.mac_stage, &b.mac_stage, sizeof a.mac_stage) == 0);
    note("ram_stages", std::memcmp(a.ram_stages.data(), b.ram_stages.data(), sizeof a.ram_stages) == 0);
    note("program", a.program_memory() == b.program_memory());
    note("delay memory", a.delay_memory() == b.delay_memory());
    return out;
}

// A sample run alike on the plain chip and the planned one, the planned one without its planned
// steps one time in unplanned_one_in; whether it ran planned words.
bool run_alike_counted(es5510_dsp& plain, es5510_dsp& planned, std::mt19937& rng, unsigned unplanned_one_in) {
    planned.planned_steps = rng() % unplanned_one_in != 0;
    const uint64_t before = planned.planned_step_words;
    run_alike(plain, planned, rng);
    return planned.planned_step_words != before;
}

// The planned chip's outputs and state as the plain chip's, or the fields that differ.
testing::AssertionResult runs_as_plain(state_match<es5510_dsp>& same_state, const es5510_dsp& planned,
                                       const es5510_dsp& plain) {
    if (planned.read_serial(6) != plain.read_serial(6) || planned.read_serial(7) != plain.read_serial(7))
        return testing::AssertionFailure() << "outputs differ";
    if (!same_state(planned, plain)) return testing::AssertionFailure() << "state differs: " << differing_fields(planned, plain);
    return testing::AssertionSuccess();
}

// The same single steps on each chip.
void run_steps_on(std::initializer_list<es5510_dsp*> chips, int32_t steps) {
    for (es5510_dsp* d : chips) {
        d->steps_left = steps;
        d->run_steps();
    }
}

// The same saved state loaded into each chip; false when one refuses it.
bool load_into(std::initializer_list<es5510_dsp*> chips, const std::vector<uint8_t>& bytes) {
    for (es5510_dsp* d : chips) {
        state_reader r(bytes.data(), bytes.size());
        if (!d->load_state(r)) return false;
    }
    return true;
}

}  // namespace

// Programs of random words with any registers, and with the registers neighbouring words share,
// without and with the special registers, over enough samples for the delay memory and the
// queue to fill with what the programs wrote.
struct program_kind {
    const char* name;
    int close_special_percent;   // -1: random_word's registers
    uint32_t first_seed;
    uint32_t programs;
    int samples;
};

const program_kind program_kinds[] = {
    {"any registers", -1, 1, 24, 40},
    {"shared registers", 0, 501, 40, 60},
    {"shared and special registers", 4, 501, 40, 60},
};

// The decoded program run word by word through the decoded step, and through the steps planned
// for each word's shape, each against the plain steps.
TEST(Es5510Decoded, RandomProgramsRunAsThePlainSteps) {
    state_match<es5510_dsp> same_state;
    uint64_t planned_step_words = 0, generated_samples = 0;
    for (const program_kind& kind : program_kinds) {
        for (uint32_t program = kind.first_seed; program < kind.first_seed + kind.programs; ++program) {
            auto plain = std::make_unique<es5510_dsp>();
            auto decoded = std::make_unique<es5510_dsp>();
            auto planned = std::make_unique<es5510_dsp>();
            // The planned words run as generated code from the first sample of each plan.
            planned->generated_code_wait = 0;
            plain->decoded_programs = false;
            decoded->planned_steps = false;
            for (es5510_dsp* d : {plain.get(), decoded.get(), planned.get()}) set_up(*d, program, kind.close_special_percent);
            ASSERT_TRUE(same_state(*plain, *decoded)) << kind.name << ", program " << program;

            std::mt19937 rng(program * 7919);
            for (int sample = 0; sample < kind.samples; ++sample) {
                feed(*plain, rng);
                for (es5510_dsp* d : {decoded.get(), planned.get()})
                    for (int i = 0; i < 6; ++i) d->write_serial(i, plain->read_serial(i));
                plain->run_sample();
                for (es5510_dsp* d : {decoded.get(), planned.get()}) {
                    const char* path = d == decoded.get() ? "decoded step" : "planned steps";
                    d->run_sample();
                    ASSERT_EQ(d->read_serial(6), plain->read_serial(6))
                        << kind.name << ", program " << program << ", sample " << sample << ", " << path;
                    ASSERT_EQ(d->read_serial(7), plain->read_serial(7))
                        << kind.name << ", program " << program << ", sample " << sample << ", " << path;
                    ASSERT_TRUE(same_state(*d, *plain))
                        << kind.name << ", program " << program << ", sample " << sample << ", " << path;
                }
            }
            EXPECT_EQ(decoded->decoded_samples, uint64_t(kind.samples));
            EXPECT_EQ(planned->decoded_samples, uint64_t(kind.samples));
            EXPECT_EQ(plain->decoded_samples, 0u);
            EXPECT_EQ(decoded->planned_step_words, 0u);
            EXPECT_EQ(plain->planned_step_words, 0u);
            planned_step_words += planned->planned_step_words;
            generated_samples += planned->generated_samples;
        }
    }
    EXPECT_GT(planned_step_words, 0u) << "no word ran through a step planned for its shape";
    EXPECT_GT(generated_samples, 0u) << "no sample ran as generated code";
}

// Programs where one word's results reach the next word, or the first word of the next sample,
// just as the pipeline lets them; the words around are no-ops on the I/O port.
struct neighbour_case {
    const char* name;
    std::vector<insn> words;
};

TEST(Es5510Decoded, ResultsThatReachTheNextWordsRunAsThePlainSteps) {
    constexpr unsigned nop = read_io;
    // Register 252 reads -1 and ignores writes; 161 holds one half, 165 minus one.
    const neighbour_case cases[] = {
        {"the next MAC reads the register the ALU writes",
         {{.ram = nop, .op = ADD, .a = 160, .b = serial_in0}, {.ram = nop, .x = 160, .y = 161},
          {.ram = nop}, {.ram = nop, .op = MOV, .a = serial_out6, .b = 160}, {.op = END}}},
        {"a conditional word after one that changes the codes",
         {{.ram = nop, .op = CMP, .a = 160, .b = serial_in0}, {.ram = nop, .op = ADD, .a = 162, .b = 163},
          {.ram = nop, .cond = 1, .op = MOV, .a = serial_out6, .b = serial_in0}, {.ram = nop}, {.op = END}}},
        {"the ALU writes the next word's address register",
         {{.ram = nop}, {.ram = nop, .op = MOV, .a = 2, .b = serial_in0}, {.ram = read_delay},
          {.ram = nop}, {.ram = nop, .mux = 9, .op = MOV, .a = serial_out6}, {.op = END}}},
        {"the MAC writes the next word's address register",
         {{.ram = nop}, {.ram = nop, .x = 2, .y = 161}, {.ram = read_delay},
          {.ram = nop}, {.ram = nop, .mux = 9, .op = MOV, .a = serial_out6}, {.op = END}}},
        {"a MAC result no register keeps, read through the accumulator",
         {{.ram = nop}, {.ram = nop, .x = 252, .y = 161}, {.ram = nop, .op = MOV, .a = serial_out6, .b = reg_acc_low},
          {.ram = nop}, {.op = END}}},
        {"the codes an ADD leaves, tested after the next ADD",
         {{.ram = nop}, {.ram = nop, .op = ADD, .a = 165, .b = reg_none}, {.ram = nop, .op = ADD, .a = 162, .b = reg_none},
          {.ram = nop, .cond = 1, .op = MOV, .a = serial_out6, .b = serial_in0}, {.ram = nop}, {.op = END}}},
        {"the codes an ADD leaves, tested after a MOV",
         {{.ram = nop}, {.ram = nop, .op = ADD, .a = 165, .b = reg_none}, {.ram = nop, .op = MOV, .a = 162, .b = 163},
          {.ram = nop, .cond = 1, .op = MOV, .a = serial_out6, .b = serial_in0}, {.ram = nop, .op = ADD, .a = 166, .b = reg_none},
          {.op = END}}},
        {"the codes an ADD leaves, kept through MOVs and tested",
         {{.ram = nop}, {.ram = nop, .op = ADD, .a = 165, .b = reg_none}, {.ram = nop, .op = MOV, .a = 162, .b = 163},
          {.ram = nop, .op = MOV, .a = 164, .b = 163}, {.ram = nop, .op = MOV, .a = 162, .b = 164},
          {.ram = nop, .cond = 1, .op = MOV, .a = serial_out6, .b = serial_in0}, {.ram = nop}, {.op = END}}},
        {"the codes an ADD leaves, read as register 250 after MOVs",
         {{.ram = nop}, {.ram = nop, .op = ADD, .a = 165, .b = reg_none}, {.ram = nop, .op = MOV, .a = 162, .b = 163},
          {.ram = nop, .op = MOV, .a = 164, .b = 163}, {.ram = nop, .op = MOV, .a = serial_out6, .b = reg_ccr},
          {.ram = nop, .op = ADD, .a = 166, .b = reg_none}, {.op = END}}},
        {"the codes an ADD leaves, replaced after MOVs by the next ADD's",
         {{.ram = nop}, {.ram = nop, .op = ADD, .a = 165, .b = reg_none}, {.ram = nop, .op = MOV, .a = 162, .b = 163},
          {.ram = nop, .op = MOV, .a = 164, .b = 163}, {.ram = nop, .op = ADD, .a = 162, .b = reg_none},
          {.ram = nop, .cond = 1, .op = MOV, .a = serial_out6, .b = serial_in0}, {.ram = nop}, {.op = END}}},
        {"the END's ALU writes the register word 0's MAC reads",
         {{.ram = nop, .x = 160, .y = 161}, {.ram = nop}, {.ram = nop, .op = MOV, .a = serial_out6, .b = 160},
          {.ram = nop}, {.op = END, .a = 160}}},
        {"the END's MAC writes word 0's address register",
         {{.ram = read_delay}, {.ram = nop}, {.ram = nop, .mux = 9, .op = MOV, .a = serial_out6},
          {.ram = nop}, {.op = END, .x = 0, .y = 161}}},
        {"a write between a read and the word that takes it",
         {{.ram = nop}, {.ram = read_delay, .mux = 5, .op = MOV, .b = serial_in0}, {.ram = write_delay},
          {.ram = nop, .mux = 9, .op = MOV, .a = serial_out6}, {.ram = nop}, {.op = END}}},
        {"one-operand words after the last two-operand word",
         {{.ram = nop}, {.ram = nop, .op = ADD, .a = 160, .b = serial_in0}, {.ram = nop, .op = ABS, .a = 162, .b = 160},
          {.ram = nop, .op = ASR, .a = 163, .b = 162}, {.op = END}}},
    };
    state_match<es5510_dsp> same_state;
    for (const neighbour_case& c : cases) {
        es5510_dsp chips[2];
        chips[0].decoded_programs = false;
        for (es5510_dsp& dsp : chips) {
            dsp.reset();
            dsp.write_register(reg_memory_size, 0);
            dsp.write_register(reg_delay_length, 0xff);
            dsp.write_register(reg_cmr, 0x84);   // runs when N is set
            for (unsigned r = 0; r < 8; ++r) dsp.write_register(uint8_t(r), 8 * r);
            for (unsigned r = 160; r < 165; ++r) dsp.write_register(uint8_t(r), 0x111111 * (r - 158));
            dsp.write_register(161, 0x400000);
            dsp.write_register(165, 0x800000);
            for (unsigned k = 0; k < 256; ++k) dsp.set_delay_word(k, int16_t(k * 97));
            uint8_t position = 0;
            for (const insn& i : c.words) store_word(dsp, position++, encode(i));
        }
        for (int sample = 0; sample < 8; ++sample) {
            for (es5510_dsp& dsp : chips) {
                dsp.write_serial(0, int16_t(0x1234 * (sample + 1) - 0x4000));
                dsp.run_sample();
            }
            ASSERT_EQ(chips[1].read_serial(6), chips[0].read_serial(6)) << c.name << ", sample " << sample;
            ASSERT_TRUE(same_state(chips[1], chips[0])) << c.name << ", sample " << sample;
        }
    }
}

// Between samples the program changes through both host registers and set_program_word,
// a state made by another program is loaded, the chip runs a few single steps (so a sample
// starts in the middle of the program), and the decoded chip runs plain, or without its planned
// steps, for a while.
TEST(Es5510Decoded, ChangedProgramsAndLoadedStatesRunAsThePlainSteps) {
    enum event { host_words, direct_words, load_other, single_steps, plain_for_a_while, unplanned_for_a_while, event_count };
    int seen[event_count] = {};
    state_match<es5510_dsp> same_state;
    for (uint32_t program = 1; program <= 16; ++program) {
        auto plain = std::make_unique<es5510_dsp>();
        auto decoded = std::make_unique<es5510_dsp>();
        auto other = std::make_unique<es5510_dsp>();
        plain->decoded_programs = false;
        other->decoded_programs = false;
        set_up(*plain, program);
        set_up(*decoded, program);
        set_up(*other, 1000 + program);

        std::mt19937 rng(program * 104729);
        int plain_samples_left = 0, unplanned_samples_left = 0;
        for (int sample = 0; sample < 60; ++sample) {
            const int e = int(rng() % 10);
            if (e < event_count) ++seen[e];
            if (e == host_words) {
                for (int n = 1 + int(rng() % 4); n > 0; --n) {
                    const uint8_t at = uint8_t(rng() % 160);
                    const uint64_t word = random_word(rng);
                    const bool whole = rng() % 2;
                    const uint32_t value = rng() & 0xffffff;
                    host_store(*plain, at, word, whole, value);
                    host_store(*decoded, at, word, whole, value);
                }
            } else if (e == direct_words) {
                const uint8_t at = uint8_t(rng() % 160);
                const uint64_t word = random_word(rng);
                plain->set_program_word(at, word);
                decoded->set_program_word(at, word);
            } else if (e == load_other) {
                for (int s = 0; s < 3; ++s) {
                    feed(*other, rng);
                    other->run_sample();
                }
                ASSERT_TRUE(load_into({plain.get(), decoded.get()}, saved_state(*other)))
                    << "program " << program << ", sample " << sample;
            } else if (e == single_steps) {
                run_steps_on({plain.get(), decoded.get()}, int32_t(rng() % 161));
            } else if (e == plain_for_a_while) {
                plain_samples_left = 1 + int(rng() % 4);
            } else if (e == unplanned_for_a_while) {
                unplanned_samples_left = 1 + int(rng() % 4);
            }
            decoded->decoded_programs = plain_samples_left == 0;
            decoded->planned_steps = unplanned_samples_left == 0;
            if (plain_samples_left > 0) --plain_samples_left;
            if (unplanned_samples_left > 0) --unplanned_samples_left;

            run_alike(*plain, *decoded, rng);
            ASSERT_EQ(decoded->read_serial(6), plain->read_serial(6)) << "program " << program << ", sample " << sample;
            ASSERT_TRUE(same_state(*decoded, *plain)) << "program " << program << ", sample " << sample << ", event " << e;
        }
    }
    for (int e = 0; e < event_count; ++e) EXPECT_GT(seen[e], 0) << "event " << e << " never happened";
}

// A state's program replaces the one decoded before the load, and a word written through
// set_program_word replaces its decoded form: the samples after follow the new words.
TEST(Es5510Decoded, LoadsAndDirectWritesReachTheDecodedProgram) {
    // Output 6 takes input 0 (MOV), or the last output plus input 0 (ADD); each word lands its
    // result in the END step that follows it, within the sample.
    const insn copy_word = {.op = MOV, .a = serial_out6, .b = serial_in0};
    const insn add_word = {.op = ADD, .a = serial_out6, .b = serial_in0};
    es5510_dsp source;
    source.reset();
    load_program(source, {copy_word, {.op = END}});

    es5510_dsp dsp;
    dsp.reset();
    load_program(dsp, {{.op = MOV, .a = serial_out6, .b = 255}, {.op = END}});
    for (int s = 0; s < 2; ++s) dsp.run_sample();
    EXPECT_EQ(dsp.read_serial(6), 0);

    const auto bytes = saved_state(source);
    state_reader r(bytes.data(), bytes.size());
    ASSERT_TRUE(dsp.load_state(r));
    for (int s = 0; s < 2; ++s) {
        dsp.write_serial(0, 0x1234);
        dsp.run_sample();
    }
    EXPECT_EQ(dsp.read_serial(6), 0x1234) << "the loaded program copies input 0";

    dsp.set_program_word(0, encode(add_word));
    dsp.write_serial(6, 0x0100);
    dsp.write_serial(0, 0x0020);
    dsp.run_sample();
    EXPECT_EQ(dsp.read_serial(6), 0x0120) << "the word written into the array adds the last output and input 0";
}

// A program rewritten through the host interface every few samples runs as the plain steps,
// however often it changes; once it stays the same the planned steps take it up again, at the
// latest after the longest wait a run of rewrites can build (64 samples), and a loaded state's
// program at once.
TEST(Es5510Decoded, ProgramsRewrittenEveryFewSamplesRunAsThePlainSteps) {
    state_match<es5510_dsp> same_state;
    for (int every : {1, 2, 3, 5, 17, 40}) {
        auto [plain, planned] = plain_and_planned();
        set_up(*plain, 77, 0);
        set_up(*planned, 77, 0);
        std::mt19937 rng(uint32_t(every) * 31);
        const auto run = [&](int sample, const char* when) {
            run_alike(*plain, *planned, rng);
            ASSERT_TRUE(same_state(*planned, *plain)) << "every " << every << ", sample " << sample << ", " << when;
        };
        for (int sample = 0; sample < 400; ++sample) {
            if (sample % every == 0) {
                const uint8_t at = uint8_t(rng() % 40);
                const uint64_t word = close_word(rng, at, 0);
                host_store(*plain, at, word, false, 0);
                host_store(*planned, at, word, false, 0);
            }
            run(sample, "rewritten");
        }
        const uint64_t before = planned->planned_step_words;
        for (int sample = 0; sample < 70; ++sample) run(sample, "settled");
        EXPECT_GT(planned->planned_step_words, before) << "every " << every << ": the settled program was not planned";
        EXPECT_GT(planned->generated_samples, 0u) << "every " << every;

        // A state with another program, loaded: planned from its first sample from word 0.
        auto other = std::make_unique<es5510_dsp>();
        set_up(*other, 78, 0);
        ASSERT_TRUE(load_into({plain.get(), planned.get()}, saved_state(*other)));
        run(0, "loaded");   // from the loaded program counter, not word 0
        const uint64_t loaded = planned->planned_step_words;
        run(1, "loaded");
        EXPECT_GT(planned->planned_step_words, loaded) << "every " << every << ": the loaded program was not planned";
    }
}

// Every writer of the program memory tells the planned samples that their plans are stale: a
// program planned and run for a few samples, then changed by one writer, runs as the plain steps
// from the next sample on. A writer that forgot to say so would leave the planned samples
// running the old words.
TEST(Es5510Decoded, EveryProgramWriterReachesThePlannedSamples) {
    enum writer { host_masked, host_whole, direct, chip_reset, state_load };
    static const struct {
        writer how;
        const char* name;
    } writers[] = {
        {host_masked, "host register 192"}, {host_whole, "host register 224"}, {direct, "set_program_word"},
        {chip_reset, "reset"},              {state_load, "state load"},
    };
    // The echo of es5510_program.h, from a reset.
    const auto load_echo = [](es5510_dsp& dsp) {
        dsp.reset();
        dsp.write_register(reg_memory_size, 0);
        load_echo_program(dsp);
    };
    // The word that replaces word 4: output 6 then takes input 1 less the echo.
    const uint64_t new_word = encode({.op = SUB, .a = 2, .b = serial_in1});
    state_match<es5510_dsp> same_state;
    for (const auto& w : writers) {
        auto [plain, planned] = plain_and_planned();
        auto other = std::make_unique<es5510_dsp>();
        load_echo(*plain);
        load_echo(*planned);
        load_echo(*other);
        other->set_program_word(4, new_word);
        std::mt19937 rng(5510);
        const auto run = [&](int sample, const char* when) {
            run_alike(*plain, *planned, rng);
            ASSERT_EQ(planned->read_serial(6), plain->read_serial(6)) << w.name << ", sample " << sample << ", " << when;
            ASSERT_TRUE(same_state(*planned, *plain)) << w.name << ", sample " << sample << ", " << when;
        };
        for (int sample = 0; sample < 8; ++sample) run(sample, "before");
        ASSERT_GT(planned->planned_step_words, 0u) << w.name << ": the first program was not planned";

        const auto bytes = saved_state(*other);
        for (es5510_dsp* d : {plain.get(), planned.get()}) {
            switch (w.how) {
            case host_masked: host_store(*d, 4, new_word, false, 0); break;
            case host_whole: host_store(*d, 4, new_word, true, 0x123456); break;
            case direct: d->set_program_word(4, new_word); break;
            case chip_reset: d->reset(); break;
            case state_load: ASSERT_TRUE(load_into({d}, bytes)) << w.name; break;
            }
        }
        for (int sample = 0; sample < 8; ++sample) run(sample, "after");
    }
}

namespace {

// A word that reads the accumulator halves and the condition registers through every operand
// it has, with the other fields at random: no planned step may treat such a word apart.
uint64_t computed_reader(std::mt19937& rng) {
    insn i;
    i.ram = rng() % 8;
    i.acc = rng() % 2;
    i.cond = rng() % 4 == 0;
    i.mux = rng() % 16;
    i.op = rng() % 15;
    const uint8_t readers[] = {reg_acc_low, reg_acc_high, reg_ccr, reg_cmr};
    i.a = readers[rng() % 4];
    i.b = readers[rng() % 4];
    i.x = readers[rng() % 4];
    i.y = readers[rng() % 4];
    return encode(i);
}

// A word from one of the generators above, at the position it will sit at.
uint64_t any_shape_word(std::mt19937& rng, unsigned position) {
    switch (rng() % 4) {
    case 0: return random_word(rng) & 0xffffffffffffull;
    case 1: return close_word(rng, position, 0);
    case 2: return close_word(rng, position, 10);
    default: return computed_reader(rng);
    }
}

}  // namespace

// Programs of every shape (any field, any register, END in the middle, words that read the
// accumulator and the condition registers), rewritten at random samples by every writer of the
// program (both host registers, set_program_word, a reset, a state load), with single steps now
// and then, run through the planned steps against the plain steps; at random points each chip's
// state is saved, loaded into a fresh chip of the same path, and both go on alike.
TEST(Es5510Planned, EveryShapeAndEveryWriterRunsAsThePlainSteps) {
    enum event { host_masked, host_whole, direct, chip_reset, state_load, single_steps, save_and_reload, event_count };
    int seen[event_count] = {};
    state_match<es5510_dsp> same_state;
    uint64_t planned_words = 0;
    for (uint32_t program = 1; program <= 24; ++program) {
        auto [plain, planned] = plain_and_planned();
        auto other = std::make_unique<es5510_dsp>();
        std::mt19937 rng(program * 6151);
        for (es5510_dsp* d : {plain.get(), planned.get()}) set_up(*d, 3000 + program, program % 3 == 0 ? 10 : -1);
        set_up(*other, 4000 + program, 0);
        // Half the programs are rewritten so that every word reads the accumulator and the codes.
        if (program % 2 == 0) {
            for (unsigned k = 0; k < 160; ++k) {
                const uint64_t word = computed_reader(rng);
                for (es5510_dsp* d : {plain.get(), planned.get()}) d->set_program_word(uint8_t(k), word);
            }
            const uint8_t end_at = uint8_t(20 + rng() % 140);
            for (es5510_dsp* d : {plain.get(), planned.get()}) d->set_program_word(end_at, encode({.op = END}));
        }
        for (int sample = 0; sample < 80; ++sample) {
            const int e = int(rng() % 12);
            if (e < event_count) ++seen[e];
            const uint8_t at = uint8_t(rng() % 160);
            const uint64_t word = any_shape_word(rng, at);
            const uint32_t value = rng() & 0xffffff;
            if (e == host_masked || e == host_whole) {
                for (es5510_dsp* d : {plain.get(), planned.get()}) host_store(*d, at, word, e == host_whole, value);
            } else if (e == direct) {
                for (es5510_dsp* d : {plain.get(), planned.get()}) d->set_program_word(at, word);
            } else if (e == chip_reset) {
                // A reset clears the program; a new one follows, as a driver loads it.
                for (es5510_dsp* d : {plain.get(), planned.get()}) d->reset();
                const unsigned length = 2 + rng() % 158;
                for (unsigned k = 0; k < length; ++k) {
                    const uint64_t w = k + 1 == length ? encode({.op = END}) : any_shape_word(rng, k);
                    for (es5510_dsp* d : {plain.get(), planned.get()}) host_store(*d, uint8_t(k), w, false, 0);
                }
            } else if (e == state_load) {
                feed(*other, rng);
                other->run_sample();
                ASSERT_TRUE(load_into({plain.get(), planned.get()}, saved_state(*other)))
                    << "program " << program << ", sample " << sample;
            } else if (e == single_steps) {
                run_steps_on({plain.get(), planned.get()}, int32_t(rng() % 161));
            } else if (e == save_and_reload) {
                // Each chip goes on as a fresh chip of its own path, loaded from its own state.
                for (auto* chip : {&plain, &planned}) {
                    const auto bytes = saved_state(**chip);
                    auto fresh = std::make_unique<es5510_dsp>();
                    fresh->decoded_programs = (*chip)->decoded_programs;
                    ASSERT_TRUE(load_into({fresh.get()}, bytes)) << "program " << program << ", sample " << sample;
                    planned_words += (*chip)->planned_step_words;
                    *chip = std::move(fresh);
                }
            }
            run_alike(*plain, *planned, rng);
            ASSERT_EQ(planned->read_serial(6), plain->read_serial(6)) << "program " << program << ", sample " << sample << ", event " << e;
            ASSERT_EQ(planned->read_serial(7), plain->read_serial(7)) << "program " << program << ", sample " << sample << ", event " << e;
            ASSERT_TRUE(same_state(*planned, *plain)) << "program " << program << ", sample " << sample << ", event " << e;
        }
        planned_words += planned->planned_step_words;
    }
    for (int e = 0; e < event_count; ++e) EXPECT_GT(seen[e], 0) << "event " << e << " never happened";
    EXPECT_GT(planned_words, 0u);
}

namespace {

// The word with one field given another value at random: its memory operation, accumulate or
// condition bit, routing, operation (END seldom) or one of its registers; or, now and then, a
// word of any shape. Most such changes leave the word's sample end where it was.
uint64_t changed_word(std::mt19937& rng, uint64_t word, unsigned position) {
    insn i = decode_fields(word);
    switch (rng() % 10) {
    case 0: i.ram = rng() % 8; break;
    case 1: i.acc = rng() % 2; break;
    case 2: i.cond = rng() % 2; break;
    case 3: i.mux = rng() % 16; break;
    case 4: i.op = rng() % 20 == 0 ? unsigned(END) : unsigned(rng() % 15); break;
    case 5: i.a = rng() % 2 ? random_register(rng) : uint8_t(242 + rng() % 10); break;
    case 6: i.b = rng() % 2 ? random_register(rng) : uint8_t(242 + rng() % 10); break;
    case 7: i.x = rng() % 2 ? random_register(rng) : uint8_t(242 + rng() % 10); break;
    case 8: i.y = rng() % 2 ? random_register(rng) : uint8_t(242 + rng() % 10); break;
    default: return any_shape_word(rng, position);
    }
    return encode(i);
}

}  // namespace

// Programs rewritten before nearly every sample, one to twenty words at a time, by each writer of
// a single word, each word changed in one field, made anew or written back to what it was, and an
// END often put in or taken out (the first one among them); now and then a sample runs without
// the planned steps, or a few single steps run first: the samples between keep running the words
// planned again, as the plain steps run them, state by state.
TEST(Es5510Planned, WordsRewrittenEverySampleRunAsThePlainSteps) {
    state_match<es5510_dsp> same_state;
    int samples = 0, planned_samples = 0;
    for (uint32_t program = 1; program <= 48; ++program) {
        auto [plain, planned] = plain_and_planned();
        // Every fifth program is planned whole after each rewrite instead (after a wait).
        planned->replanned_words = program % 5 != 0;
        std::mt19937 rng(program * 7919);
        const int special = program % 4 == 0 ? -1 : int(program % 4) * 5;
        for (es5510_dsp* d : {plain.get(), planned.get()}) set_up(*d, 9000 + program, special);
        if (program % 3 == 0) {
            // Words that read the accumulator and the codes, among the others.
            for (unsigned k = 0; k < 160; k += 1 + rng() % 3) {
                const uint64_t word = computed_reader(rng);
                for (es5510_dsp* d : {plain.get(), planned.get()}) d->set_program_word(uint8_t(k), word);
            }
            const uint8_t end_at = uint8_t(10 + rng() % 150);
            for (es5510_dsp* d : {plain.get(), planned.get()}) d->set_program_word(end_at, encode({.op = END}));
        }
        std::array<uint64_t, 160> earlier{};
        for (unsigned k = 0; k < 160; ++k) earlier[k] = planned->program_memory()[k];
        for (int sample = 0; sample < 120; ++sample) {
            const unsigned changes = rng() % 8 == 0 ? 0 : rng() % 8 == 0 ? 1 + rng() % 20 : 1 + rng() % 3;
            for (unsigned n = 0; n < changes; ++n) {
                uint8_t at = uint8_t(rng() % 160);
                uint64_t word = rng() % 4 == 0 ? earlier[at] : changed_word(rng, planned->program_memory()[at], at);
                earlier[at] = planned->program_memory()[at];
                if (n == 0 && rng() % 3 == 0) {
                    // The first END taken out, or an END put in anywhere.
                    const auto& words = planned->program_memory();
                    unsigned first_end = 0;
                    while (first_end < 159 && decode_fields(words[first_end]).op != END) ++first_end;
                    insn i = decode_fields(words[first_end < 159 && rng() % 2 ? first_end : at]);
                    if (i.op == END) {
                        at = uint8_t(first_end);
                        i.op = rng() % 15;
                    } else {
                        i.op = END;
                    }
                    word = encode(i);
                }
                const unsigned writer = rng() % 3;
                for (es5510_dsp* d : {plain.get(), planned.get()}) {
                    if (writer == 2) d->set_program_word(at, word);
                    else host_store(*d, at, word, writer == 1, 0x5a5a5a);
                }
            }
            if (rng() % 10 == 0) run_steps_on({plain.get(), planned.get()}, int32_t(rng() % 161));
            planned_samples += run_alike_counted(*plain, *planned, rng, 8);
            ++samples;
            ASSERT_TRUE(runs_as_plain(same_state, *planned, *plain)) << "program " << program << ", sample " << sample;
        }
    }
    // A sample runs planned when the rewrites left the sample's end in place (nearly always).
    EXPECT_GT(planned_samples, samples / 2) << planned_samples << " of " << samples << " samples ran planned";
}

// A word rewritten, taken apart by a sample run without the planned steps, then written back to
// the word planned before: the planned samples after run the word, not the one between. Word 0
// writes the codes, so that word 1 goes through the latches as a middle step.
TEST(Es5510Planned, AWordWrittenBackAfterAnUnplannedSampleRunsAsItself) {
    constexpr unsigned nop = read_io;
    const insn planned_word{.ram = nop, .op = MOV, .a = 163, .b = 160};
    const insn between{.ram = nop, .op = MOV, .a = 163, .b = 161};
    state_match<es5510_dsp> same_state;
    auto [plain, planned] = plain_and_planned();
    for (es5510_dsp* d : {plain.get(), planned.get()}) {
        d->reset();
        d->write_register(reg_memory_size, 0);
        d->write_register(160, 0x111111);
        d->write_register(161, 0x222222);
        d->write_register(162, 0x000004);
        load_program(*d, {{.ram = nop, .op = MOV, .a = reg_ccr, .b = 162}, planned_word,
                          {.ram = nop, .op = MOV, .a = serial_out6, .b = 163}, {.ram = nop}, {.op = END}});
    }
    const auto run = [&](const char* when) {
        plain->run_sample();
        planned->run_sample();
        ASSERT_TRUE(same_state(*planned, *plain)) << when;
    };
    run("first");
    run("second");
    for (es5510_dsp* d : {plain.get(), planned.get()}) store_word(*d, 1, encode(between));
    planned->planned_steps = false;
    run("the word between, unplanned");
    for (es5510_dsp* d : {plain.get(), planned.get()}) store_word(*d, 1, encode(planned_word));
    planned->planned_steps = true;
    run("written back, planned");
    run("planned again");
}

// Two CMPs, then a word whose MAC reads the codes before the second CMP's flags land (the word
// before keeps them for it) and which keeps its own codes for the conditional word after it: it
// must read the kept codes before it keeps its own. With the mask testing N, the conditional MOV
// runs or not by the codes the MAC's product was made of.
TEST(Es5510Planned, AMacReadsTheKeptCodesBeforeKeepingItsOwn) {
    constexpr unsigned nop = read_io;
    state_match<es5510_dsp> same_state;
    auto [plain, planned] = plain_and_planned();
    for (es5510_dsp* d : {plain.get(), planned.get()}) {
        d->reset();
        d->write_register(reg_memory_size, 0);
        d->write_register(reg_cmr, 0x84);
        d->write_register(160, 0x222222);
        d->write_register(161, 0x400000);
        d->write_register(162, 0x444444);
        d->write_register(164, 0x400000);
        load_program(*d, {{.ram = nop, .op = CMP, .a = 162, .b = 161}, {.ram = nop, .op = CMP, .a = 160, .b = 161},
                          {.ram = nop, .x = 164, .y = reg_ccr},
                          {.ram = nop, .cond = 1, .op = MOV, .a = serial_out6, .b = 164}, {.ram = nop}, {.op = END}});
    }
    for (int sample = 0; sample < 4; ++sample) {
        plain->run_sample();
        planned->run_sample();
        ASSERT_TRUE(same_state(*planned, *plain)) << "sample " << sample;
    }
    EXPECT_GT(planned->planned_step_words, 0u);
}

// Runs of words whose MAC reads the codes the word before kept while keeping its own for the word
// after (which tests them or reads them the same way), every word's ALU leaving other codes, with
// conditional words and words reading the accumulator and the condition registers among them;
// or runs of delay reads that accumulate and add, reading the accumulator and the codes; programs
// that end with an END or run through all 160 words, so that the first words read what the last
// sample's words left: the planned samples run as the plain steps, state by state.
TEST(Es5510Planned, WordsReadingTheAccumulatorAndTheCodesWordAfterWordRunAsThePlainSteps) {
    state_match<es5510_dsp> same_state;
    uint64_t planned_words = 0;
    for (uint32_t program = 1; program <= 40; ++program) {
        auto [plain, planned] = plain_and_planned();
        std::mt19937 rng(program * 5099);
        for (es5510_dsp* d : {plain.get(), planned.get()}) set_up(*d, 7000 + program, 0);
        // Operations that set all the codes, most of them; the others keep some or none.
        const unsigned operations[] = {ADD, SUB, ADDU, SUBU, CMP, DIFF, ADD, SUB, CMP, AND, XOR, ABS, MOV, ASR};
        const auto operand = [&rng]() -> unsigned {
            switch (rng() % 10) {
            case 0: return reg_ccr;
            case 1: return reg_acc_high;
            case 2: return reg_acc_low;
            default: return rng() % 192;
            }
        };
        const unsigned length = program % 4 == 0 ? 160 : 6 + rng() % 60;
        for (unsigned k = 0; k < length; ++k) {
            insn i;
            i.ram = rng() % 8;
            i.acc = rng() % 2;
            i.cond = rng() % 5 == 0;
            i.mux = rng() % 16;
            i.op = operations[rng() % std::size(operations)];
            i.a = rng() % 8 == 0 ? serial_out6 : operand();
            i.b = operand();
            // Mostly the codes as Y, the other operand a register below the special ones.
            i.x = rng() % 192;
            i.y = rng() % 6 == 0 ? operand() : unsigned(reg_ccr);
            if (rng() % 4 == 0) std::swap(i.x, i.y);
            // Every other program mostly of words that read the delay memory, accumulate and add,
            // with the accumulator halves and the codes as ALU operands and as the MAC's Y.
            if (program % 2 == 0 && rng() % 4 != 0) {
                i.ram = read_delay;
                i.acc = 1;
                i.cond = rng() % 10 == 0;
                i.op = ADD;
                i.a = rng() % 192;
                i.x = rng() % 192;
                i.y = rng() % 3 == 0 ? rng() % 192 : operand();
            }
            const uint64_t word = k + 1 == length && length < 160 ? encode({.op = END}) : encode(i);
            for (es5510_dsp* d : {plain.get(), planned.get()}) host_store(*d, uint8_t(k), word, false, 0);
        }
        for (int sample = 0; sample < 24; ++sample) {
            run_alike(*plain, *planned, rng);
            ASSERT_TRUE(runs_as_plain(same_state, *planned, *plain)) << "program " << program << ", sample " << sample;
        }
        planned_words += planned->planned_step_words;
    }
    EXPECT_GT(planned_words, 0u);
}

// Words that read the delay memory, multiply fixed extremes (registers 252-254 read -1, -2^23
// and 2^23 - 1) by 1, -1, 2^23 - 1 or -2^23, mostly accumulating, and add with the accumulator
// halves and the codes as operands: doubled, the products step the accumulator by 2, 2^24 and
// about 2^47, and now and then a word sets its low half to an odd value, so that its sums land
// on, just inside and just past the 48-bit range's edges, where the next word reads registers 242
// and 243. The planned samples run as the plain steps.
TEST(Es5510Planned, AccumulatorSumsAtTheRangeEdgesReadAsThePlainSteps) {
    state_match<es5510_dsp> same_state;
    uint64_t planned_words = 0;
    unsigned overflowed = 0, in_range = 0;
    for (uint32_t program = 1; program <= 24; ++program) {
        auto [plain, planned] = plain_and_planned();
        std::mt19937 rng(program * 7919);
        for (es5510_dsp* d : {plain.get(), planned.get()}) {
            set_up(*d, 9000 + program, 0);
            d->write_register(160, 0x000001);
            d->write_register(161, 0xffffff);
            d->write_register(162, 0x7fffff);
            d->write_register(163, 0x800000);
        }
        const auto accumulator_read = [&rng]() -> unsigned {
            switch (rng() % 4) {
            case 0: return reg_acc_low;
            case 1: return reg_acc_high;
            case 2: return reg_ccr;
            default: return 170 + rng() % 8;
            }
        };
        const unsigned length = program % 3 == 0 ? 160 : 8 + rng() % 60;
        for (unsigned k = 0; k < length; ++k) {
            insn i;
            i.ram = rng() % 6 == 0 ? read_io : read_delay;
            i.acc = rng() % 5 != 0;
            i.op = rng() % 5 == 0 ? unsigned(MOV) : unsigned(ADD);
            i.a = 170 + rng() % 8;
            i.b = accumulator_read();
            i.x = 252 + rng() % 3;
            i.y = rng() % 5 == 0 ? accumulator_read() : 160 + rng() % 4;
            // Now and then the low half made odd (1 or 0xffffff), so that the sums reach the odd
            // edges too.
            if (rng() % 10 == 0) {
                i.op = MOV;
                i.a = reg_acc_low;
                i.b = 160 + rng() % 2;
            }
            const uint64_t word = k + 1 == length && length < 160 ? encode({.op = END}) : encode(i);
            for (es5510_dsp* d : {plain.get(), planned.get()}) host_store(*d, uint8_t(k), word, false, 0);
        }
        for (int sample = 0; sample < 24; ++sample) {
            run_alike(*plain, *planned, rng);
            ASSERT_TRUE(runs_as_plain(same_state, *planned, *plain)) << "program " << program << ", sample " << sample;
            ++(plain->mac_overflow ? overflowed : in_range);
        }
        planned_words += planned->planned_step_words;
    }
    EXPECT_GT(planned_words, 0u);
    // The samples ended with the accumulator on both sides of the edges.
    EXPECT_GT(overflowed, 0u);
    EXPECT_GT(in_range, 0u);
}

// A word whose ALU pushes its result into the queue (alone or with a register) while its RAM
// operation takes the queue's head in the same step: a delay or table write, a read that drops
// the head, an I/O write. Each with the queue holding nothing, one or two values (two values
// apart, as a loaded state may leave even an empty queue), the ALU's MOV, ADD or any other
// operation, unconditional or conditional with its condition met or not: the planned steps leave
// the queue and the memory as the plain steps do.
TEST(Es5510Planned, APushAndTheHeadTakenInOneStepRunAsThePlainSteps) {
    constexpr unsigned nop = read_io;
    state_match<es5510_dsp> same_state;
    int cases = 0;
    auto [plain, planned] = plain_and_planned();
    for (unsigned ram : {write_delay, write_table_a, read_delay_dump, write_io}) {
        for (unsigned mux : {5u, 7u}) {   // the ALU's result to the queue; to the register and the queue
            for (unsigned op : {MOV, ADD, SUB}) {
                for (unsigned cond : {0u, 1u}) {
                    for (uint8_t mask : {uint8_t(0x00), uint8_t(0x04)}) {   // a condition met, one not met
                        for (int32_t count = 0; count <= 2; ++count) {
                            if (!cond && mask) continue;
                            for (es5510_dsp* d : {plain.get(), planned.get()}) {
                                d->reset();
                                d->write_register(reg_memory_size, 0);
                                d->write_register(reg_delay_length, 0xffff);
                                d->write_register(reg_table_a_base, 0x123);
                                d->write_register(reg_cmr, mask);
                                d->write_register(2, 0x4567);
                                d->write_register(160, 0x345600);
                                d->write_register(161, 0x010100);
                                load_program(*d, {{.ram = nop}, {.ram = nop},
                                                  {.ram = ram, .cond = cond, .mux = mux, .op = op, .a = 162, .b = 160},
                                                  {.ram = nop, .a = 161}, {.ram = nop}, {.op = END}});
                            }
                            const std::string what = "RAM operation " + std::to_string(ram) + ", mux " + std::to_string(mux) +
                                                     ", operation " + std::to_string(op) + ", condition " +
                                                     std::to_string(cond) + "/" + std::to_string(mask) + ", " +
                                                     std::to_string(count) + " queued";
                            for (int sample = 0; sample < 3; ++sample) {
                                for (es5510_dsp* d : {plain.get(), planned.get()}) {
                                    d->dol = {0x111100 * (sample + 1), 0x222200 * (sample + 1)};
                                    d->dol_count = count;
                                    d->write_register(162, 0x020200 * uint32_t(sample + 1));
                                    d->run_sample();
                                }
                                ASSERT_TRUE(same_state(*planned, *plain)) << what << ", sample " << sample;
                            }
                            ++cases;
                        }
                    }
                }
            }
        }
    }
    EXPECT_EQ(cases, 4 * 2 * 3 * 9);
    EXPECT_GE(planned->planned_step_words, uint64_t(cases) * 2);
}

// A program without END, whose last word changes the codes (a CMP) and the accumulator, and whose
// word 0 reads them through its MAC or its ALU: across the sample's end word 0 reads what the
// pipeline gives it, its MAC the codes from before the CMP's flags land. A word 0 that reads the
// accumulator halves, the mask or the codes runs planned, the last word landing before it (the
// codes kept for word 0's MAC before its flags land): every word before the last one runs planned
// then.
TEST(Es5510Planned, WordZeroReadsWhatTheLastWordLeavesAcrossTheSampleEnd) {
    constexpr unsigned nop = read_io;
    struct reader {
        const char* name;
        unsigned x, y, b;
        unsigned mux;   // 1: the MAC's result to the queue alone
    };
    const reader readers[] = {
        {"MAC Y the codes", 164, reg_ccr, 160, 0},
        {"MAC X the codes, into the queue", reg_ccr, 164, 160, 1},
        {"MAC Y the accumulator's high half", 164, reg_acc_high, 160, 0},
        {"MAC X the accumulator's low half", reg_acc_low, 164, 160, 0},
        {"MAC Y the mask", 164, reg_cmr, 160, 0},
        {"ALU B the codes", 164, 161, reg_ccr, 0},
        {"ALU B the accumulator's high half", 164, 161, reg_acc_high, 0},
    };
    for (const reader& r : readers) {
        state_match<es5510_dsp> same_state;
        auto [plain, planned] = plain_and_planned();
        for (es5510_dsp* d : {plain.get(), planned.get()}) {
            d->reset();
            d->write_register(reg_memory_size, 0);
            d->write_register(reg_cmr, 0x84);
            d->write_register(161, 0x012345);
            d->write_register(164, 0x300000);
            d->write_register(166, 0x7a0000);
            d->write_register(167, 0x0a3456);
            d->write_register(168, 0x400000);
            d->write_register(169, 0x7f0000);
            d->write_register(170, 0x200000);
            d->write_register(171, 0x300000);
            store_word(*d, 0, encode({.ram = nop, .mux = r.mux, .op = ADD, .a = 165, .b = r.b, .x = r.x, .y = r.y}));
            // Words 1 and 2 keep what word 0's MAC made of register 164 and give it its value back.
            store_word(*d, 1, encode({.ram = nop, .op = MOV, .a = 172, .b = 164}));
            store_word(*d, 2, encode({.ram = nop, .op = MOV, .a = 164, .b = 171}));
            for (uint8_t k = 3; k < 158; ++k) store_word(*d, k, encode({.ram = nop}));
            store_word(*d, 158, encode({.ram = nop, .op = ADD, .a = 166, .b = 167}));
            store_word(*d, 159, encode({.ram = nop, .acc = 1, .op = CMP, .a = 166, .b = 168, .x = 169, .y = 170}));
        }
        for (int sample = 0; sample < 12; ++sample) {
            const uint64_t before = planned->planned_step_words;
            plain->run_sample();
            planned->run_sample();
            ASSERT_TRUE(same_state(*planned, *plain)) << r.name << ", sample " << sample;
            // From the third sample on, as the plans are made and the program runs from word 0.
            if (sample >= 2) {
                EXPECT_EQ(planned->planned_step_words - before, 159u) << r.name << ", sample " << sample;
            }
        }
    }
}

namespace {

// Any state the load check takes: latches, accumulator, codes, queue and data-in latch at random.
void scramble_latches(es5510_dsp& d, std::mt19937& rng) {
    const auto wide = [&]() -> uint32_t {
        switch (rng() % 4) {
        case 0: return rng() & 0xffffff;
        case 1: return rng();
        case 2: return rng() % 2 ? 0x7fffff : 0x800000;
        default: return rng() % 3;
        }
    };
    if (rng() % 2) {
        d.alu_stage.a_reg = random_register(rng);
        d.alu_stage.b_reg = random_register(rng);
        d.alu_stage.dest = rng() % 4;
        d.alu_stage.source = rng() % 3;
        d.alu_stage.operation = uint8_t(rng() % 16);
        d.alu_stage.a = wide();
        d.alu_stage.b = wide();
        d.alu_stage.update = uint8_t(rng() % 2);
        d.alu_stage.execute = uint8_t(rng() % 2);
    }
    if (rng() % 2) {
        d.mac_stage.x_reg = random_register(rng);
        d.mac_stage.y_reg = random_register(rng);
        d.mac_stage.dest = rng() % 4;
        d.mac_stage.accumulate = uint8_t(rng() % 2);
        d.mac_stage.x = wide();
        d.mac_stage.y = wide();
        d.mac_stage.execute = uint8_t(rng() % 2);
    }
    if (rng() % 2) {
        for (auto& s : d.ram_stages) {
            s.address = rng();
            s.io = uint8_t(rng() % 2);
            s.access = rng() % 3;
        }
    }
    if (rng() % 4 == 0) {
        d.pc = uint8_t(rng() % 12);
        d.halted = int32_t(rng() % 2);
        d.stop_at_end = uint8_t(rng() % 2);
    }
    if (rng() % 3 == 0) {
        d.memory_shift = uint8_t(rng() % 25);
        d.memory_low_mask = (1u << d.memory_shift) - 1;
        d.memory_high_mask = 0xffffff & ~d.memory_low_mask;
        d.memory_increment = 1u << d.memory_shift;
        d.delay_length = int32_t(rng() % 2 ? rng() & 0xffffff : rng() % 64);
        d.delay_base = int32_t(rng() & 0xffffff);
        d.table_a_base = int32_t(rng());
        d.table_b_base = int32_t(rng());
        d.signal_reg = int32_t(rng());
    }
    if (rng() % 3 == 0)
        for (auto& s : d.serial_regs) s = int16_t(rng());
    if (rng() % 2) d.mac = int64_t((uint64_t(rng()) << 32) | rng()) >> (rng() % 40);
    if (rng() % 2) d.mac_overflow = uint8_t(rng() % 2);
    if (rng() % 2) d.ccr = uint8_t(rng());
    if (rng() % 2) d.cmr = uint8_t(rng());
    if (rng() % 2) d.dil = int32_t(rng());
    if (rng() % 2) {
        d.dol = {int32_t(rng()), int32_t(rng())};
        d.dol_count = int32_t(rng() % 3);
    }
}

}  // namespace

// Short programs (and now and then longer ones) whose END moves often, the words next to it
// rewritten most, many of them reading the accumulator, the codes and the other special
// registers; between samples single steps, samples without the planned steps, and states loaded
// with any latches, queue, accumulator, codes, memory registers and program counter the load
// check takes: the planned samples leave the state the plain steps leave.
TEST(Es5510Planned, AMovingEndAndAnyLoadedLatchesRunAsThePlainSteps) {
    state_match<es5510_dsp> same_state;
    int samples = 0, planned_samples = 0;
    for (uint32_t program = 1; program <= 40; ++program) {
        auto [plain, planned] = plain_and_planned();
        auto other = std::make_unique<es5510_dsp>();
        other->decoded_programs = false;
        planned->replanned_words = program % 7 != 0;
        std::mt19937 rng(program * 31337);
        const int special = int(program % 5) * 8;
        for (es5510_dsp* d : {plain.get(), planned.get()}) set_up(*d, 20000 + program, special);
        const unsigned length = program % 4 == 0 ? 1 + rng() % 40 : 1 + rng() % 8;
        const auto word_for = [&](unsigned k) -> uint64_t {
            switch (rng() % 5) {
            case 0: return computed_reader(rng);
            case 1: return close_word(rng, k, 30);
            default: return any_shape_word(rng, k);
            }
        };
        for (unsigned k = 0; k < length + 4; ++k) {
            const uint64_t w = k == length ? encode({.op = END}) : word_for(k);
            for (es5510_dsp* d : {plain.get(), planned.get()}) d->set_program_word(uint8_t(k), w);
        }
        for (int sample = 0; sample < 60; ++sample) {
            const int e = int(rng() % 10);
            if (e <= 1) {
                const uint8_t at = uint8_t(rng() % 2 ? rng() % (length + 4) : length - rng() % std::min(length, 4u));
                uint64_t w = rng() % 3 == 0 ? encode({.op = END}) : word_for(at);
                if (rng() % 3 == 0) w = changed_word(rng, planned->program_memory()[at], at);
                const bool whole = rng() % 2;
                for (es5510_dsp* d : {plain.get(), planned.get()}) {
                    if (e == 0) d->set_program_word(at, w);
                    else host_store(*d, at, w, whole, 0x123456);
                }
            } else if (e == 2) {
                const auto bytes = saved_state(*plain);
                ASSERT_TRUE(load_into({other.get()}, bytes)) << "program " << program << ", sample " << sample;
                scramble_latches(*other, rng);
                ASSERT_TRUE(load_into({plain.get(), planned.get()}, saved_state(*other)))
                    << "program " << program << ", sample " << sample;
            } else if (e == 3) {
                run_steps_on({plain.get(), planned.get()}, int32_t(rng() % 12));
            }
            planned_samples += run_alike_counted(*plain, *planned, rng, 10);
            ++samples;
            ASSERT_TRUE(runs_as_plain(same_state, *planned, *plain))
                << "program " << program << ", sample " << sample << ", event " << e;
        }
    }
    EXPECT_GT(planned_samples, samples / 3) << planned_samples << " of " << samples << " samples ran planned";
}

// The word in the latches as a sample starts (left by the last sample, by single steps or by a
// loaded state) writing, through its MAC or its ALU, a special register, word 0's address
// register or a register word 0 reads, changing the codes or not, while word 0 reads the
// accumulator halves, the codes and the other special registers and the next words address
// the delay memory: the planned sample lands it where the pipeline does.
TEST(Es5510Planned, TheLatchedWordLandsForWordZeroAsThePipelineLandsIt) {
    state_match<es5510_dsp> same_state;
    auto [plain, planned] = plain_and_planned();
    std::mt19937 rng(4242);
    const auto special_or_near = [&](uint8_t read) -> uint8_t {
        switch (rng() % 4) {
        case 0: return uint8_t(242 + rng() % 10);
        case 1: return read;
        case 2: return uint8_t(rng() % 2 ? 0 : 1);
        default: return random_register(rng);
        }
    };
    int planned_samples = 0;
    for (int trial = 0; trial < 3000; ++trial) {
        const unsigned length = 2 + rng() % 6;
        std::vector<uint64_t> words;
        insn first;
        first.ram = rng() % 8;
        first.acc = rng() % 2;
        first.cond = rng() % 4 == 0;
        first.mux = rng() % 16;
        first.op = rng() % 15;
        first.x = rng() % 2 ? uint8_t(242 + rng() % 10) : random_register(rng);
        first.y = rng() % 2 ? uint8_t(242 + rng() % 10) : random_register(rng);
        first.a = random_register(rng);
        first.b = rng() % 2 ? uint8_t(242 + rng() % 10) : random_register(rng);
        words.push_back(encode(first));
        for (unsigned k = 1; k < length; ++k) words.push_back(rng() % 2 ? close_word(rng, k, 20) : random_word(rng) & 0xffffffffffffull);
        words.push_back(encode({.op = END}));
        const uint8_t read = uint8_t(rng() % 2 ? first.x : first.y);
        es5510_mac_stage mac{};
        mac.x_reg = special_or_near(read);
        mac.dest = rng() % 4;
        mac.accumulate = uint8_t(rng() % 2);
        mac.x = rng() & 0xffffff;
        mac.y = rng() & 0xffffff;
        mac.execute = uint8_t(rng() % 4 != 0);
        es5510_alu_stage alu{};
        alu.a_reg = special_or_near(read);
        alu.dest = rng() % 4;
        alu.operation = uint8_t(rng() % 16);
        alu.a = rng() & 0xffffff;
        alu.b = rng() & 0xffffff;
        alu.update = uint8_t(rng() % 2);
        alu.execute = uint8_t(rng() % 4 != 0);
        const uint32_t seed = rng();
        for (es5510_dsp* d : {plain.get(), planned.get()}) {
            std::mt19937 same(seed);
            for (unsigned k = 0; k < words.size(); ++k) d->set_program_word(uint8_t(k), words[k]);
            for (unsigned r = 0; r < 192; ++r) d->write_register(uint8_t(r), same() & 0xffffff);
            d->write_register(reg_memory_size, (1u << (same() % 4)) - 1);
            d->write_register(reg_delay_length, same() % 0x400);
            d->write_register(reg_delay_base, same() % 0x400);
            d->write_register(reg_table_a_base, same() & 0xffffff);
            d->write_register(reg_ccr, same());
            d->write_register(reg_cmr, same());
            d->mac = int64_t(uint64_t(same()) << 16) >> 8;
            d->mac_stage = mac;
            d->alu_stage = alu;
            d->pc = 0;
            d->halted = 1;
            d->stop_at_end = 1;
        }
        // Twice: the plans are made as the first sample starts, and the second lands the END.
        for (int sample = 0; sample < 2; ++sample) {
            const uint64_t before = planned->planned_step_words;
            plain->run_sample();
            planned->run_sample();
            planned_samples += planned->planned_step_words != before;
            ASSERT_TRUE(same_state(*planned, *plain)) << "trial " << trial << ", sample " << sample << ": "
                                                      << differing_fields(*planned, *plain);
            if (sample == 0)
                for (es5510_dsp* d : {plain.get(), planned.get()}) {
                    d->mac_stage = mac;
                    d->alu_stage = alu;
                }
        }
    }
    EXPECT_GT(planned_samples, 1000);
}

namespace {

// A word whose B and Y operands are mostly the serial registers, and whose A and X (which its
// results go to) now and then are, with the other fields at random (END never); few of them keep
// their results in the latches, so that most words run as planned steps.
uint64_t serial_word(std::mt19937& rng) {
    const auto pick = [&](unsigned serial_one_in) -> uint8_t {
        if (rng() % serial_one_in == 0) return uint8_t(reg_serial_first + rng() % 8);
        return rng() % 4 ? uint8_t(160 + rng() % 8) : uint8_t(rng() % 160);
    };
    insn i;
    i.ram = rng() % 8;
    i.acc = rng() % 2;
    i.cond = rng() % 8 == 0;
    i.mux = rng() % 16;
    i.op = rng() % 15;
    i.a = pick(8);
    i.b = pick(2);
    i.x = pick(8);
    i.y = pick(2);
    return encode(i);
}

}  // namespace

// Programs that read and write the serial registers, one ending early, one whose word 0 is END
// and one running through all 160 words; between samples the serial registers are written by
// every writer (the audio path's inputs and outputs, the host's register store alone and with a
// program word, a register write, a loaded state, single steps running the program), the
// program is halted by the host after single steps, or a sample runs without the planned steps:
// each planned sample reads the registers as written, and leaves the state the plain steps leave.
TEST(Es5510Planned, SerialRegistersWrittenBetweenSamplesReachThePlannedSteps) {
    enum event { audio_path, host_register, host_word_and_register, register_write, state_load, steps, steps_and_halt,
                 unplanned, event_count };
    struct program_case {
        const char* name;
        int end_at;   // -1: no END
    };
    const program_case cases[] = {{"END at word 40", 40}, {"END at word 0", 0}, {"no END", -1}};
    state_match<es5510_dsp> same_state;
    for (const program_case& c : cases) {
        int seen[event_count] = {};
        int planned_samples = 0;
        auto [plain, planned] = plain_and_planned();
        auto other = std::make_unique<es5510_dsp>();
        std::mt19937 rng(234);
        for (es5510_dsp* d : {plain.get(), planned.get(), other.get()}) set_up(*d, 777, 0);
        for (unsigned k = 0; k < 160; ++k) {
            const uint64_t word = int(k) == c.end_at ? encode({.op = END}) : serial_word(rng);
            for (es5510_dsp* d : {plain.get(), planned.get()}) d->set_program_word(uint8_t(k), word);
        }
        for (int sample = 0; sample < 200; ++sample) {
            const int e = int(rng() % event_count);
            ++seen[e];
            const unsigned slot = rng() % 8;
            const uint32_t value = rng() & 0xffffff;
            planned->planned_steps = e != unplanned;
            for (es5510_dsp* d : {plain.get(), planned.get()}) {
                switch (e) {
                case audio_path: d->write_serial(int(slot), int16_t(value)); break;
                case host_register:
                case host_word_and_register:
                    for (unsigned r = 0; r < 3; ++r) d->host_write(host_reg_gpr_data + r, uint8_t(value >> (8 * (2 - r))));
                    d->host_write(e == host_register ? host_reg_store_register : host_reg_store_word_and_register,
                                  uint8_t(reg_serial_first + slot));
                    break;
                case register_write: d->write_register(uint8_t(reg_serial_first + slot), value); break;
                case steps:
                case steps_and_halt:
                    d->steps_left = int32_t(value % 50);
                    d->run_steps();
                    if (e == steps_and_halt) d->host_write(host_reg_halt, 0);
                    break;
                default: break;
                }
            }
            if (e == state_load) {
                for (auto& s : other->serial_regs) s = int16_t(rng());
                other->alu_stage = plain->alu_stage;
                other->mac_stage = plain->mac_stage;
                for (unsigned k = 0; k < 160; ++k) other->set_program_word(uint8_t(k), plain->program_memory()[k]);
                ASSERT_TRUE(load_into({plain.get(), planned.get()}, saved_state(*other))) << c.name << ", sample " << sample;
            }
            // The inputs the audio path writes before every sample, now and then left as they are.
            if (rng() % 4) {
                const uint32_t seed = rng();
                for (es5510_dsp* d : {plain.get(), planned.get()}) {
                    std::mt19937 same(seed);
                    feed(*d, same);
                }
            }
            const uint64_t before = planned->planned_step_words;
            plain->run_sample();
            planned->run_sample();
            planned_samples += planned->planned_step_words != before;
            ASSERT_TRUE(runs_as_plain(same_state, *planned, *plain)) << c.name << ", sample " << sample << ", event " << e;
        }
        for (int e = 0; e < event_count; ++e) EXPECT_GT(seen[e], 0) << c.name << ": event " << e << " never happened";
        // A program whose word 0 is END runs no planned word.
        if (c.end_at != 0) {
            const uint64_t words = c.end_at < 0 ? 159u : uint64_t(c.end_at);
            EXPECT_GT(planned_samples, 100) << c.name;
            EXPECT_GT(planned->planned_step_words, planned_samples * words / 2) << c.name;
        }
    }
}

// Programs rewritten at random samples, a few words at a time, by each writer of a single word:
// words changed in one field, made anew, written back, written twice between two samples, an END
// put in or taken out (often next to the first one); now and then single steps or a sample without
// the planned steps first. After each planned sample the plans made word by word are, field by
// field, those a chip loaded from the same state makes for the whole program, and both chips'
// samples run as one.
TEST(Es5510Planned, WordsPlannedAgainAloneArePlannedAsTheWholeProgram) {
    state_match<es5510_dsp> same_state;
    int compared = 0, replanned = 0;
    auto whole = std::make_unique<es5510_dsp>();
    state_writer state;
    for (uint32_t program = 1; program <= 24; ++program) {
        auto planned = std::make_unique<es5510_dsp>();
        std::mt19937 rng(program * 104729);
        const int special_percent[] = {0, 10, 20, -1};
        set_up(*planned, 30000 + program, special_percent[program % 4]);
        if (program % 3 == 0) {
            for (unsigned k = 0; k < 160; k += 1 + rng() % 4) planned->set_program_word(uint8_t(k), computed_reader(rng));
            planned->set_program_word(uint8_t(5 + rng() % 150), encode({.op = END}));
        }
        // Words that set all the codes, many of them unconditional ADDs whose flags a later word
        // replaces unread, or not, as the words after them test the codes or read them.
        const bool codes_program = program % 3 == 1;
        const auto codes_word = [&](uint64_t word) {
            insn i = decode_fields(word);
            if (i.op == END) return word;
            switch (rng() % 4) {
            case 0: i.cond = !i.cond; break;
            case 1: i.x = i.x == reg_ccr ? unsigned(rng() % 160) : unsigned(reg_ccr); break;
            default: i.op = rng() % 2 ? unsigned(ADD) : rng() % 2 ? unsigned(CMP) : unsigned(MOV); break;
            }
            return encode(i);
        };
        if (codes_program)
            for (unsigned k = 0; k < 159; ++k) planned->set_program_word(uint8_t(k), codes_word(codes_word(planned->program_memory()[k])));
        // The last word written, and the word it replaced: often written back a sample or two later.
        uint8_t last_at = 0;
        uint64_t last_was = planned->program_memory()[0];
        for (int sample = 0; sample < 70; ++sample) {
            if (rng() % 3 == 0) {
                const uint64_t was = planned->program_memory()[last_at];
                if (rng() % 2) planned->set_program_word(last_at, last_was);
                else host_store(*planned, last_at, last_was, false, 0);
                last_was = was;
            }
            const unsigned changes = rng() % 4 == 0 ? 0 : rng() % 10 == 0 ? 4 + rng() % 12 : 1 + rng() % 2;
            for (unsigned n = 0; n < changes; ++n) {
                const auto& words = planned->program_memory();
                unsigned first_end = 0;
                while (first_end < 159 && decode_fields(words[first_end]).op != END) ++first_end;
                uint8_t at = uint8_t(rng() % 160);
                if (rng() % 3 == 0) at = uint8_t(std::min(159u, first_end + unsigned(rng() % 5)) - std::min(first_end, 2u));
                uint64_t word = codes_program && rng() % 2 ? codes_word(words[at]) : changed_word(rng, words[at], at);
                if (rng() % 5 == 0) {
                    insn i = decode_fields(words[at]);
                    i.op = i.op == END ? rng() % 15 : unsigned(END);
                    word = encode(i);
                }
                const uint64_t was = words[at];
                const unsigned writer = rng() % 3;
                const auto write = [&](uint64_t w) {
                    if (writer == 2) planned->set_program_word(at, w);
                    else host_store(*planned, at, w, writer == 1, 0x35ac53);
                };
                write(word);
                // Now and then written back, or written once more, before the sample.
                if (rng() % 6 == 0) write(rng() % 2 ? was : changed_word(rng, word, at));
                if (rng() % 2) {
                    last_at = at;
                    last_was = was;
                }
            }
            if (rng() % 12 == 0) run_steps_on({planned.get()}, int32_t(rng() % 161));
            planned->planned_steps = rng() % 10 != 0;
            // One buffer for every state: a fresh one each sample costs more than the rest.
            state.bytes.clear();
            planned->save_state(state);
            state_reader r(state.bytes.data(), state.bytes.size());
            ASSERT_TRUE(whole->load_state(r)) << "program " << program << ", sample " << sample;
            const uint64_t replanned_before = planned->words_replanned;
            run_alike(*planned, *whole, rng);
            ASSERT_TRUE(runs_as_plain(same_state, *planned, *whole)) << "program " << program << ", sample " << sample;
            if (!planned->planned_steps || !planned->plans_made() || !whole->plans_made()) continue;
            ++compared;
            replanned += planned->words_replanned != replanned_before;
            whole->plan_turns_as(*planned);
            ASSERT_TRUE(plans_alike(*planned, *whole)) << "program " << program << ", sample " << sample;
        }
    }
    EXPECT_GT(compared, 24 * 70 / 2);
    EXPECT_GT(replanned, compared / 2) << replanned << " of " << compared << " compared samples had words planned again";
}

// One word written to another and back every sample, many times over, as a guest that flips a
// word does, then a word beside it rewritten once: after every sample the plans are, field by
// field, those a chip loaded from the same state makes for the whole program, and both chips run
// as one. Each kind of other word reaches other positions: an END put in or taken out moves the
// exit of the words before it, a condition or an operation changes what the words around it plan
// for, a word that reads the codes and the accumulator changes what its neighbours hand it.
TEST(Es5510Planned, AWordFlippedBackAndForthIsPlannedAsTheWholeProgramEachTime) {
    struct flip_case {
        const char* name;
        uint64_t (*other)(std::mt19937& rng, uint64_t own, unsigned at);
    };
    const flip_case cases[] = {
        {"END put in or taken out",
         [](std::mt19937& rng, uint64_t own, unsigned) {
             insn i = decode_fields(own);
             i.op = i.op == END ? rng() % 15 : unsigned(END);
             return encode(i);
         }},
        {"condition toggled",
         [](std::mt19937&, uint64_t own, unsigned) {
             insn i = decode_fields(own);
             i.cond = !i.cond;
             return encode(i);
         }},
        {"operation changed",
         [](std::mt19937& rng, uint64_t own, unsigned) {
             insn i = decode_fields(own);
             i.op = i.op == ADD ? (rng() % 2 ? unsigned(MOV) : unsigned(CMP)) : unsigned(ADD);
             return encode(i);
         }},
        {"a reader of the codes and the accumulator", [](std::mt19937& rng, uint64_t, unsigned) { return computed_reader(rng); }},
        {"another word", [](std::mt19937& rng, uint64_t own, unsigned at) { return changed_word(rng, own, at); }},
    };
    state_match<es5510_dsp> same_state;
    auto whole = std::make_unique<es5510_dsp>();
    state_writer state;
    int compared = 0;
    for (const flip_case& c : cases) {
        for (uint32_t program = 1; program <= 6; ++program) {
            auto planned = std::make_unique<es5510_dsp>();
            planned->generated_code_wait = 0;
            std::mt19937 rng(program * 7919 + uint32_t(c.name[0]));
            const int special_percent[] = {0, 10, 20, -1};
            set_up(*planned, 41000 + program, special_percent[program % 4]);
            const auto sample = [&](const char* phase, int round) {
                state.bytes.clear();
                planned->save_state(state);
                state_reader r(state.bytes.data(), state.bytes.size());
                ASSERT_TRUE(whole->load_state(r));
                run_alike(*planned, *whole, rng);
                ASSERT_TRUE(runs_as_plain(same_state, *planned, *whole))
                    << c.name << ", program " << program << ", " << phase << ", round " << round;
                ASSERT_TRUE(planned->plans_made() && whole->plans_made());
                ++compared;
                whole->plan_turns_as(*planned);
                ASSERT_TRUE(plans_alike(*planned, *whole)) << c.name << ", program " << program << ", " << phase << ", round " << round;
            };
            for (int round = 0; round < 4; ++round) {
                const auto& words = planned->program_memory();
                unsigned first_end = 0;
                while (first_end < 159 && decode_fields(words[first_end]).op != END) ++first_end;
                // Near the first END half the time, where the exit moves most.
                const uint8_t at = rng() % 2 ? uint8_t(std::min(159u, first_end + unsigned(rng() % 5)) - std::min(first_end, 2u))
                                             : uint8_t(rng() % 160);
                const uint64_t own = words[at];
                const uint64_t other = c.other(rng, own, at) & 0xffffffffffffull;
                for (int flip = 0; flip < 12; ++flip) {
                    const uint64_t word = flip % 2 ? own : other;
                    if (flip % 3 == 2) host_store(*planned, at, word, false, 0);
                    else planned->set_program_word(at, word);
                    sample("flipping", round);
                    if (::testing::Test::HasFatalFailure()) return;
                }
                // A neighbour rewritten once plans from what the flips left.
                const uint8_t beside = uint8_t(std::clamp(int(at) + int(rng() % 5) - 2, 0, 159));
                planned->set_program_word(beside, changed_word(rng, words[beside], beside));
                sample("beside", round);
                if (::testing::Test::HasFatalFailure()) return;
                sample("after", round);
                if (::testing::Test::HasFatalFailure()) return;
            }
        }
    }
    EXPECT_EQ(compared, 5 * 6 * 4 * 14);
}

// Two ADDs in a row, each landing early, and a word after them that comes to test the codes, or
// to read them through its MAC, and back: whether the first ADD's flags are replaced unread (by
// the second's) turns on that word, two after it. Planned again word by word, the first ADD
// lands its flags when they are read: its plan and the samples are the whole program's.
TEST(Es5510Planned, ACodesReaderTwoWordsOnReachesTheFirstOfTwoAdds) {
    constexpr unsigned nop = read_io;
    const insn reader{.ram = nop, .op = MOV, .a = 164, .b = 165};
    const std::vector<insn> words{
        {.ram = nop, .op = MOV, .a = 170, .b = 171}, {.ram = nop, .op = MOV, .a = 172, .b = 173},
        {.ram = nop, .op = ADD, .a = 160, .b = 161}, {.ram = nop, .op = ADD, .a = 162, .b = 163},
        reader, {.ram = nop, .op = MOV, .a = 166, .b = 167}, {}, {.op = END},
    };
    insn tests = reader, mac_reads = reader;
    tests.cond = 1;
    mac_reads.x = reg_ccr;
    mac_reads.y = 168;
    state_match<es5510_dsp> same_state;
    auto [plain, planned] = plain_and_planned();
    auto whole = std::make_unique<es5510_dsp>();
    std::mt19937 rng(2024);
    for (es5510_dsp* d : {plain.get(), planned.get()}) {
        d->reset();
        // Register 160 + 161 overflows, 162 + 163 is zero: the two ADDs leave other codes.
        const uint32_t values[] = {0x7fffff, 0x000001, 0x000000, 0x000000, 0x123456, 0x654321, 0x111111, 0x222222, 0x400000};
        for (unsigned r = 0; r < 9; ++r) d->write_register(uint8_t(160 + r), values[r]);
        d->write_register(reg_cmr, 0xff);
        for (size_t k = 0; k < words.size(); ++k) store_word(*d, uint8_t(k), encode(words[k]));
    }
    // Planned whole first; each change after is planned word by word.
    run_alike(*plain, *planned, rng);
    for (const insn& word_4 : {tests, reader, mac_reads, reader, tests, mac_reads}) {
        for (es5510_dsp* d : {plain.get(), planned.get()}) store_word(*d, 4, encode(word_4));
        for (int sample = 0; sample < 3; ++sample) {
            ASSERT_TRUE(load_into({whole.get()}, saved_state(*planned)));
            const uint64_t replanned = planned->words_replanned;
            run_alike(*plain, *planned, rng);
            for (int i = 0; i < 6; ++i) whole->write_serial(i, plain->read_serial(i));
            whole->run_sample();
            ASSERT_TRUE(runs_as_plain(same_state, *planned, *plain)) << "word 4 " << encode(word_4) << ", sample " << sample;
            ASSERT_TRUE(planned->plans_made() && whole->plans_made());
            whole->plan_turns_as(*planned);
            ASSERT_TRUE(plans_alike(*planned, *whole)) << "word 4 " << encode(word_4) << ", sample " << sample;
            if (sample == 0) {
                EXPECT_EQ(planned->words_replanned, replanned + 1);
            }
        }
    }
}

// Runs of words that read the delay memory, accumulate and add with their flags landing, reading
// the accumulator halves and the condition registers as the MAC's Y and the ALU's B, so that a
// word works out what the next one reads; now and then a word rewritten with another of them, or
// with a word that ends a run (a conditional one, one that writes the delay memory, a MOV or a
// MAC that does not accumulate reading them, an ADD whose flags a later ADD replaces unread), or
// with its condition bit alone turned. The samples run as the plain steps, and the plans made word
// by word are the whole program's.
TEST(Es5510Planned, WordsHandedWhatTheyReadByTheWordBeforeRunAsThePlainSteps) {
    const unsigned readers[] = {reg_acc_low, reg_acc_high, reg_ccr, reg_cmr, 170, 171};
    const auto word = [&](std::mt19937& rng, unsigned kind) {
        insn i{.ram = read_delay, .acc = 1, .op = ADD, .a = unsigned(100 + rng() % 60), .b = readers[rng() % 6],
               .x = unsigned(120 + rng() % 40), .y = readers[rng() % 6]};
        switch (kind) {
        case 0: i.cond = 1; break;
        case 1: i.ram = write_delay; break;
        case 2: i.op = MOV; break;
        case 3: i.acc = 0; break;
        case 4: i.op = SUB; break;
        default: break;
        }
        return encode(i);
    };
    state_match<es5510_dsp> same_state;
    state_writer state;
    auto whole = std::make_unique<es5510_dsp>();
    int handed = 0;
    for (uint32_t program = 1; program <= 12; ++program) {
        auto [plain, planned] = plain_and_planned();
        std::mt19937 rng(program * 7919), flips(program * 104723);
        const unsigned length = 20 + rng() % 100;
        for (es5510_dsp* d : {plain.get(), planned.get()}) set_up(*d, 41000 + program, 0);
        for (unsigned k = 0; k < length; ++k) {
            const uint64_t w = k + 1 == length ? encode({.op = END}) : word(rng, rng() % 4 == 0 ? rng() % 5 : 5);
            for (es5510_dsp* d : {plain.get(), planned.get()}) store_word(*d, uint8_t(k), w);
        }
        // Every other ten samples, one word written back and forth alone, which takes the plans
        // made for the word written back back.
        uint8_t toggled_at = 0;
        std::array<uint64_t, 2> toggled{};
        for (int sample = 0; sample < 60; ++sample) {
            if (sample % 20 == 10) {
                toggled_at = uint8_t(rng() % (length - 1));
                toggled = {word(rng, 5), word(rng, rng() % 5)};
            }
            if (sample % 20 >= 10) {
                for (es5510_dsp* d : {plain.get(), planned.get()}) store_word(*d, toggled_at, toggled[size_t(sample % 2)]);
            } else {
                for (unsigned n = sample == 0 ? 0 : 1 + rng() % 2; n > 0; --n) {
                    const uint8_t at = uint8_t(rng() % (length - 1));
                    const uint64_t w = word(rng, rng() % 3 == 0 ? rng() % 5 : 5);
                    for (es5510_dsp* d : {plain.get(), planned.get()}) store_word(*d, at, w);
                }
                // Now and then one word's condition bit turned besides: the word and its neighbours
                // hand and take otherwise, and its exit and its next word's stay.
                if (sample % 2 == 1) {
                    const uint8_t at = uint8_t(flips() % (length - 2));
                    const uint64_t w = planned->program_memory()[at] ^ 0x80;
                    for (es5510_dsp* d : {plain.get(), planned.get()}) store_word(*d, at, w);
                }
            }
            // One buffer for every state, as a fresh one each sample costs more than the rest.
            state.bytes.clear();
            planned->save_state(state);
            state_reader r(state.bytes.data(), state.bytes.size());
            ASSERT_TRUE(whole->load_state(r));
            run_alike(*plain, *planned, rng);
            for (int i = 0; i < 6; ++i) whole->write_serial(i, plain->read_serial(i));
            whole->run_sample();
            ASSERT_TRUE(runs_as_plain(same_state, *planned, *plain)) << "program " << program << ", sample " << sample;
            ASSERT_TRUE(planned->plans_made() && whole->plans_made());
            whole->plan_turns_as(*planned);
            ASSERT_TRUE(plans_alike(*planned, *whole)) << "program " << program << ", sample " << sample;
            // A word handed what it reads runs its step alone.
            for (const es5510_step_plan& p : planned->step_plans())
                handed += p.takes_handed && p.reads_computed != 0 && p.run == p.shaped;
        }
    }
    EXPECT_GT(handed, 1000);
}

// A word rewritten, then the word before it rewritten and, after a sample run without the planned
// steps has taken both apart, written back to the word planned: planning the first again looks at
// the word before as it is planned, not as the sample between took it apart (there it wrote the
// delay base, which would keep it from landing early).
TEST(Es5510Planned, AWordWrittenBackIsSeenAsPlannedByTheWordAfterIt) {
    constexpr unsigned nop = read_io;
    const insn lands{.ram = nop, .op = MOV, .a = 160, .b = 161};
    const insn writes_base{.ram = nop, .op = MOV, .a = reg_delay_base, .b = 161};
    const insn after{.ram = nop, .op = MOV, .a = 162, .b = 163}, after_now{.ram = nop, .op = ADD, .a = 162, .b = 163};
    state_match<es5510_dsp> same_state;
    auto [plain, planned] = plain_and_planned();
    auto whole = std::make_unique<es5510_dsp>();
    std::mt19937 rng(77);
    for (es5510_dsp* d : {plain.get(), planned.get()}) {
        d->reset();
        load_program(*d, {{.ram = nop}, {.ram = nop}, {.ram = nop}, lands, after, {.ram = nop}, {}, {.op = END}});
    }
    run_alike(*plain, *planned, rng);
    for (es5510_dsp* d : {plain.get(), planned.get()}) {
        store_word(*d, 4, encode(after_now));
        store_word(*d, 3, encode(writes_base));
    }
    planned->planned_steps = false;
    run_alike(*plain, *planned, rng);
    planned->planned_steps = true;
    for (es5510_dsp* d : {plain.get(), planned.get()}) store_word(*d, 3, encode(lands));
    ASSERT_TRUE(load_into({whole.get()}, saved_state(*planned)));
    run_alike(*plain, *planned, rng);
    for (int i = 0; i < 6; ++i) whole->write_serial(i, plain->read_serial(i));
    whole->run_sample();
    ASSERT_TRUE(runs_as_plain(same_state, *planned, *plain));
    ASSERT_TRUE(planned->plans_made() && whole->plans_made());
    whole->plan_turns_as(*planned);
    EXPECT_TRUE(plans_alike(*planned, *whole));
}

namespace {

// Whether a position runs its MAC for a serial register or an accumulator half in the small step
// before the step of its shape (not through the general step).
bool mac_stored_first(const es5510_dsp& d, unsigned position) {
    const es5510_step_plan& p = d.step_plans()[position];
    return p.mac_special && p.run != p.shaped && p.run != nullptr;
}

// A word whose MAC result goes to an accumulator half or a serial register (its X), accumulating
// mostly, its Y often a value at the edge of the range (the constants, registers 160-163); its ALU
// often reads the accumulator halves or X's register, or writes X's serial register.
uint64_t accumulator_writer(std::mt19937& rng) {
    const uint8_t destinations[] = {reg_acc_high, reg_acc_high, reg_acc_low, reg_acc_low, uint8_t(serial_out6),
                                    uint8_t(serial_out7), uint8_t(reg_serial_first + rng() % 8)};
    const uint8_t sources[] = {reg_ones, reg_min, reg_max, reg_acc_high, reg_acc_low, reg_ccr, uint8_t(serial_in0),
                               uint8_t(160 + rng() % 4), uint8_t(160 + rng() % 4), uint8_t(rng() % 160)};
    insn i;
    i.ram = rng() % 8;
    i.acc = rng() % 4 != 0;
    i.cond = rng() % 10 == 0;
    i.mux = rng() % 16;
    i.op = rng() % 15;
    i.x = destinations[rng() % std::size(destinations)];
    i.y = sources[rng() % std::size(sources)];
    i.a = rng() % 6 == 0 ? i.x : sources[rng() % std::size(sources)];
    i.b = rng() % 6 == 0 ? i.x : sources[rng() % std::size(sources)];
    // The ALU's result to a general register mostly; now and then to X's serial register.
    if (rng() % 3 != 0 && i.a >= reg_serial_first) i.a = 164 + rng() % 4;
    return encode(i);
}

// Registers 160-163 at the edges of the range: the largest and the smallest value, the least
// positive and the least negative.
void set_edge_registers(es5510_dsp& d) {
    const uint32_t edges[] = {0x7fffff, 0x800000, 0x000001, 0xffffff};
    for (unsigned r = 0; r < 4; ++r) d.write_register(uint8_t(160 + r), edges[r]);
}

}  // namespace

// Programs mostly of words whose MAC writes an accumulator half or a serial register, the
// accumulator driven past its 48-bit range and back by the values at the edges, rewritten before
// most samples by each writer of a single word: the MAC's register changed, its ALU's B made X's
// register and back, its Y changed, a word made anew or changed in any field. The planned samples
// run as the plain steps, state by state, and the plans made word by word are, field by field,
// those a chip loaded from the same state makes for the whole program.
TEST(Es5510Planned, MacResultsForTheAccumulatorAndTheSerialRegistersRunAsThePlainSteps) {
    state_match<es5510_dsp> same_state;
    state_writer state;
    int stored_first = 0, compared = 0, overflowed = 0;
    auto whole = std::make_unique<es5510_dsp>();
    for (uint32_t program = 1; program <= 24; ++program) {
        auto [plain, planned] = plain_and_planned();
        std::mt19937 rng(program * 31337);
        for (es5510_dsp* d : {plain.get(), planned.get()}) {
            set_up(*d, 50000 + program, 0);
            set_edge_registers(*d);
        }
        const unsigned length = program % 4 == 0 ? 160 : 8 + rng() % 100;
        for (unsigned k = 0; k < length; ++k) {
            // Among them words that accumulate -1.0 squared (2^47), or -1.0 times the largest value.
            const insn push{.ram = unsigned(rng() % 8), .acc = 1, .mux = unsigned(rng() % 16), .op = unsigned(rng() % 15),
                            .a = unsigned(164 + rng() % 4), .b = unsigned(rng() % 192), .x = reg_min,
                            .y = rng() % 3 ? unsigned(reg_min) : unsigned(reg_max)};
            const unsigned kind = rng() % 10;
            const uint64_t word = k + 1 == length && length < 160 ? encode({.op = END})
                                : kind < 6                        ? accumulator_writer(rng)
                                : kind < 8                        ? encode(push)
                                                                  : close_word(rng, k, 5);
            for (es5510_dsp* d : {plain.get(), planned.get()}) d->set_program_word(uint8_t(k), word);
        }
        for (int sample = 0; sample < 60; ++sample) {
            const unsigned changes = rng() % 4 == 0 ? 0 : 1 + rng() % 3;
            for (unsigned n = 0; n < changes; ++n) {
                const uint8_t at = uint8_t(rng() % length);
                const uint64_t was = planned->program_memory()[at];
                insn i = decode_fields(was);
                uint64_t word = 0;
                switch (rng() % 6) {
                case 0: word = accumulator_writer(rng); break;
                case 1: {
                    const uint8_t registers[] = {reg_acc_low, reg_acc_high, uint8_t(serial_out6), uint8_t(serial_in0),
                                                 uint8_t(160 + rng() % 8)};
                    i.x = registers[rng() % std::size(registers)];
                    word = encode(i);
                    break;
                }
                case 2: i.b = i.b == i.x ? 160 + rng() % 8 : i.x; word = encode(i); break;
                case 3: i.y = rng() % 2 ? uint8_t(160 + rng() % 8) : uint8_t(reg_serial_first + rng() % 8); word = encode(i); break;
                default: word = changed_word(rng, was, at); break;
                }
                const unsigned writer = rng() % 3;
                for (es5510_dsp* d : {plain.get(), planned.get()}) {
                    if (writer == 2) d->set_program_word(at, word);
                    else host_store(*d, at, word, writer == 1, 0x7fffff);
                }
            }
            planned->planned_steps = rng() % 10 != 0;
            state.bytes.clear();
            planned->save_state(state);
            state_reader r(state.bytes.data(), state.bytes.size());
            ASSERT_TRUE(whole->load_state(r)) << "program " << program << ", sample " << sample;
            feed(*plain, rng);
            for (es5510_dsp* d : {planned.get(), whole.get()}) {
                for (int i = 0; i < 6; ++i) d->write_serial(i, plain->read_serial(i));
                d->run_sample();
            }
            plain->run_sample();
            ASSERT_TRUE(runs_as_plain(same_state, *planned, *plain)) << "program " << program << ", sample " << sample;
            ASSERT_TRUE(runs_as_plain(same_state, *whole, *plain)) << "program " << program << ", sample " << sample << ", whole";
            // Past the signed 48-bit range (the accumulator plus 2^47 has bits above bit 47), or
            // brought back into it by a write to 242 after it overflowed.
            overflowed += ((uint64_t(plain->mac) + (uint64_t(1) << 47)) >> 48) != 0 || plain->mac_overflow;
            if (!planned->planned_steps || !planned->plans_made() || !whole->plans_made()) continue;
            ++compared;
            whole->plan_turns_as(*planned);
            ASSERT_TRUE(plans_alike(*planned, *whole)) << "program " << program << ", sample " << sample;
            for (unsigned k = 0; k < planned->planned_exit(); ++k) stored_first += mac_stored_first(*planned, k);
        }
    }
    EXPECT_GT(compared, 24 * 60 / 2);
    EXPECT_GT(overflowed, 24 * 60 / 20) << "the accumulator seldom left its range";
    EXPECT_GT(stored_first, compared * 4) << "few MACs for the accumulator or a serial register ran before a step of a shape";
}

// A word whose MAC writes its own X register, an accumulator half or a serial register, with the
// accumulator at the edges of its 48-bit range and past them: words before it accumulate the
// products of the constants (-1.0 x -1.0 doubled is 2^47, the largest value squared just below),
// the word itself accumulates a product of X's value and the edge values or replaces the
// accumulator with the product alone; the words after it read the low half (the limit's while the
// accumulator is marked overflowed), the high half, accumulate on, and read the serial register. Each row runs a few samples from the accumulator written first, so
// that the range is left further each sample; the word runs in the small step before a step of
// its shape unless its ALU reads the serial register its MAC writes.
TEST(Es5510Planned, AMacToTheAccumulatorAtAndPastItsRangeRunsAsThePlainSteps) {
    constexpr unsigned nop = read_io;
    struct edge_case {
        const char* name;
        uint32_t high, low;            // the accumulator written before the first sample
        std::vector<insn> before;      // words that accumulate first
        insn writer;
        bool stored_first;
    };
    // Every other word accumulates a product of 0 (registers 255), leaving the accumulator as it is.
    const insn keep{.ram = nop, .acc = 1};
    const insn push_up{.ram = nop, .acc = 1, .x = reg_min, .y = reg_min};        // + 2^47
    const insn push_down{.ram = nop, .acc = 1, .x = reg_min, .y = reg_max};      // - (2^47 - 2^24)
    const insn nudge_up{.ram = nop, .acc = 1, .x = reg_max, .y = 162};           // + (2^24 - 2)
    const auto to = [&](unsigned x, unsigned y, unsigned acc) {
        return insn{.ram = nop, .acc = acc, .op = MOV, .a = 168, .b = 169, .x = x, .y = y};
    };
    const std::vector<edge_case> cases = {
        {"at the top, one step past it, to 243", 0x7fffff, 0xffffff, {}, to(reg_acc_high, 162, 1), true},
        {"at the top, one step past it, to 242", 0x7fffff, 0xffffff, {}, to(reg_acc_low, 162, 1), true},
        {"at the bottom, one step below it, to 243", 0x800000, 0x000000, {}, to(reg_acc_high, 162, 1), true},
        {"at the bottom, one step below it, to 242", 0x800000, 0x000000, {}, to(reg_acc_low, 162, 1), true},
        {"far past the top, to 243", 0, 0, {push_up, push_up, nudge_up}, to(reg_acc_high, 160, 1), true},
        {"far past the top, to 242", 0, 0, {push_up, push_up, nudge_up}, to(reg_acc_low, 160, 1), true},
        {"far below the bottom, to 243", 0, 0, {push_down, push_down, push_down}, to(reg_acc_high, 161, 1), true},
        {"far below the bottom, to 242", 0, 0, {push_down, push_down}, to(reg_acc_low, 163, 1), true},
        {"the product alone, -1.0 squared, to 243", 0x800000, 0, {}, to(reg_acc_high, reg_min, 0), true},
        {"the product alone, -1.0 squared, to 242", 0, 0x800000, {}, to(reg_acc_low, reg_min, 0), true},
        {"past the top, to a serial register", 0, 0, {push_up}, to(serial_out6, 160, 1), true},
        {"below the bottom, to a serial register", 0, 0, {push_down, push_down}, to(serial_out7, 161, 1), true},
        {"past the top, to a serial register its ALU writes too", 0, 0, {push_up},
         insn{.ram = nop, .acc = 1, .op = MOV, .a = serial_out6, .b = 169, .x = serial_out6, .y = 160}, true},
        {"to a serial register its ALU reads", 0, 0, {push_up},
         insn{.ram = nop, .acc = 1, .op = ADD, .a = 168, .b = serial_out6, .x = serial_out6, .y = 160}, false},
        {"to 243, reading both halves", 0x7fffff, 0xfffff0, {nudge_up},
         insn{.ram = nop, .acc = 1, .op = ADD, .a = 168, .b = reg_acc_high, .x = reg_acc_high, .y = reg_acc_low}, true},
    };
    state_match<es5510_dsp> same_state;
    for (const edge_case& c : cases) {
        auto [plain, planned] = plain_and_planned();
        std::vector<insn> words = {keep};
        words.insert(words.end(), c.before.begin(), c.before.end());
        const unsigned at = unsigned(words.size());
        words.push_back(c.writer);
        for (const insn& w : {insn{.ram = nop, .acc = 1, .op = MOV, .a = 171, .b = reg_acc_low},
                              insn{.ram = nop, .acc = 1, .op = MOV, .a = 170, .b = reg_acc_high},
                              insn{.ram = nop, .acc = 1, .op = MOV, .a = 172, .b = c.writer.x, .x = reg_max, .y = 162},
                              insn{.ram = nop, .acc = 1, .op = ADD, .a = 173, .b = reg_acc_high},
                              insn{.ram = nop, .acc = 1, .op = ADD, .a = 174, .b = 175}, keep, insn{.acc = 1, .op = END}})
            words.push_back(w);
        for (es5510_dsp* d : {plain.get(), planned.get()}) {
            d->reset();
            d->write_register(reg_memory_size, 0);
            set_edge_registers(*d);
            d->write_register(reg_acc_high, c.high);
            d->write_register(reg_acc_low, c.low);
            for (size_t k = 0; k < words.size(); ++k) store_word(*d, uint8_t(k), encode(words[k]));
        }
        std::mt19937 rng(5);
        for (int sample = 0; sample < 6; ++sample) {
            run_alike(*plain, *planned, rng);
            ASSERT_TRUE(runs_as_plain(same_state, *planned, *plain)) << c.name << ", sample " << sample;
        }
        EXPECT_EQ(mac_stored_first(*planned, at), c.stored_first) << c.name;
    }
}

// Word 0 hands word 1 the accumulator's high half and the codes it reads; when the word in the
// latches as a sample starts keeps word 0 from landing early (an END whose result goes to the
// register word 0's MAC reads), word 0 runs through the latches, and word 1 must still find what
// it reads as word 0 left it.
TEST(Es5510Planned, AWordHandedWhatItReadsAfterWordZeroRanThroughTheLatches) {
    state_match<es5510_dsp> same_state;
    const uint64_t ends[] = {
        encode({.op = END, .a = 120}),   // its result goes to register 120, which word 0's MAC reads
        encode({.op = END}),
    };
    for (const uint64_t end : ends) {
        auto [plain, planned] = plain_and_planned();
        for (es5510_dsp* d : {plain.get(), planned.get()}) set_up(*d, 777, 0);
        std::mt19937 rng(5);
        const uint64_t words[] = {
            // An input times register 120, accumulated; an ADD whose flags word 1 reads.
            encode({.ram = read_delay, .acc = 1, .op = ADD, .a = 100, .b = 236, .x = 120, .y = 235}),
            // Reads the accumulator's high half and the codes; its product is kept in register 124.
            encode({.ram = read_delay, .op = ADD, .a = 102, .b = reg_ccr, .x = 122, .y = reg_acc_high}),
            encode({.ram = read_delay, .acc = 1, .op = ADD, .a = 104, .b = reg_ccr, .x = 123, .y = reg_acc_low}),
            encode({.ram = read_io, .op = MOV, .a = 124, .b = 122}),
            encode({.ram = read_io, .op = MOV, .a = 122, .b = reg_max}),
            encode({.ram = read_io, .op = MOV, .a = 109, .b = 110}),
            end,
        };
        for (es5510_dsp* d : {plain.get(), planned.get()})
            for (unsigned k = 0; k < std::size(words); ++k) store_word(*d, uint8_t(k), words[k]);
        std::set<uint32_t> products;
        for (int sample = 0; sample < 40; ++sample) {
            run_alike(*plain, *planned, rng);
            ASSERT_TRUE(runs_as_plain(same_state, *planned, *plain)) << "END " << std::hex << end << ", sample " << sample;
            products.insert(plain->gpr[124]);
        }
        // Word 0 hands word 1 what it reads, and what word 1 reads changes from sample to sample.
        const es5510_step_plan* plans = planned->step_plans().data();
        EXPECT_TRUE(plans[0].hands && plans[1].takes_handed && plans[1].run == plans[1].shaped);
        EXPECT_GT(products.size(), 10u);
    }
}

namespace {

// A word of one of the kinds the generated code writes out itself, its registers drawn from a few
// that neighbouring words share (so that results reach the next words), the inputs, the outputs,
// the accumulator halves and the codes.
uint64_t generated_kind_word(std::mt19937& rng, unsigned kind) {
    const auto gpr = [&] { return 160u + unsigned(rng() % 6); };
    const auto any = [&]() -> unsigned {
        switch (rng() % 8) {
        case 0: return serial_in0;
        case 1: return serial_in1;
        case 2: return reg_acc_low;
        case 3: return reg_acc_high;
        case 4: return reg_ccr;
        case 5: return 252u + unsigned(rng() % 3);
        default: return gpr();
        }
    };
    const unsigned acc = rng() % 3 != 0;
    switch (kind) {
    case 0:   // a delay read, an accumulating MAC, an ADD to a register
        return encode({.ram = read_delay, .acc = 1, .op = ADD, .a = gpr(), .b = any(), .x = any(), .y = any()});
    case 1:   // a delay read and a MAC alone
        return encode({.ram = read_delay, .acc = acc, .op = MOV, .a = reg_none, .b = any(), .x = any(), .y = any()});
    case 2:   // an I/O read, a MAC and a MOV to a register
        return encode({.ram = read_io, .acc = acc, .op = MOV, .a = gpr(), .b = any(), .x = any(), .y = any()});
    case 3:   // a delay write, a MAC, an ADD to a register and the queue
        return encode({.ram = write_delay, .acc = acc, .mux = 7, .op = ADD, .a = gpr(), .b = any(), .x = any(), .y = any()});
    case 4:   // a delay write and an ADD to the queue, no MAC
        return encode({.ram = write_delay, .mux = 5, .op = ADD, .a = gpr(), .b = any()});
    case 5:   // a delay read that drops the queue's head, a MOV to the queue
        return encode({.ram = read_delay_dump, .acc = acc, .mux = 5, .op = MOV, .a = gpr(), .b = any(), .x = any(), .y = any()});
    case 6:   // table reads
        return encode({.ram = rng() % 2 ? read_table_a : read_table_b, .acc = acc, .op = ADD, .a = gpr(), .b = any(),
                       .x = any(), .y = any()});
    case 7:   // a table write, its value from the queue or pushed by the word itself
        return encode({.ram = write_table_a, .acc = acc, .mux = rng() % 2 ? 5u : 0u, .op = MOV, .a = gpr(), .b = any(),
                       .x = any(), .y = any()});
    case 8:   // an ALU result for an output
        return encode({.ram = read_delay, .acc = acc, .op = rng() % 2 ? unsigned(ADD) : unsigned(MOV),
                       .a = rng() % 2 ? serial_out6 : serial_out7, .b = any(), .x = any(), .y = any()});
    case 9:   // a MAC result for an accumulator half or an output
        return encode({.ram = read_delay, .acc = acc, .op = ADD, .a = gpr(), .b = any(),
                       .x = rng() % 3 == 0 ? serial_out7 : unsigned(reg_acc_low) + unsigned(rng() % 2), .y = any()});
    case 10:   // an I/O write of the value pushed
        return encode({.ram = write_io, .acc = acc, .mux = 5, .op = ADD, .a = gpr(), .b = any(), .x = any(), .y = any()});
    default:   // a MAC that reads the codes the word before kept
        return encode({.ram = read_delay, .acc = acc, .op = ADD, .a = gpr(), .b = any(), .x = any(), .y = reg_ccr});
    }
}
constexpr unsigned generated_kinds = 12;

// Registers, memory size, delay line and base, inputs: values near the edges now and then, so that
// sums leave the range and addresses pass the line's length.
void set_up_generated(es5510_dsp& dsp, std::mt19937& rng) {
    dsp.reset();
    for (unsigned r = 0; r < 192; ++r) dsp.write_register(uint8_t(r), rng() % 4 ? rng() & 0xffffff : 0x7fffff + rng() % 2);
    dsp.write_register(reg_memory_size, (1u << (rng() % 12)) - 1);
    dsp.write_register(reg_delay_length, rng() % 2 ? rng() % 0x4000 : rng() & 0xffffff);
    dsp.write_register(reg_table_a_base, rng() & 0xffffff);
    dsp.write_register(reg_table_b_base, rng() & 0xffffff);
    dsp.write_register(reg_delay_base, rng() % 0x4000);
    dsp.write_register(reg_ccr, rng());
    for (int k = 0; k < 256; ++k) dsp.set_delay_word(rng() % es5510_dsp::dram_size, int16_t(rng()));
}

// set_up_generated from the seed, then a program of `length` words of any kind and an END.
void load_generated_mix(es5510_dsp& dsp, uint32_t seed, unsigned length) {
    std::mt19937 rng(seed);
    set_up_generated(dsp, rng);
    for (unsigned k = 0; k < length; ++k) store_word(dsp, uint8_t(k), generated_kind_word(rng, rng() % generated_kinds));
    store_word(dsp, uint8_t(length), encode({.op = END}));
}

}  // namespace

// Programs of each kind of word the generated code writes out itself, with words of the other
// kinds between them, run as generated code against the plain steps, state by state; the code
// runs a good part of each program's words itself (the last two before the END never).
TEST(Es5510Generated, EveryWordKindRunsAsThePlainSteps) {
    state_match<es5510_dsp> same_state;
    for (unsigned kind = 0; kind < generated_kinds; ++kind) {
        for (uint32_t program = 0; program < 4; ++program) {
            auto [plain, planned] = plain_and_planned();
            std::mt19937 rng(kind * 1009 + program);
            const unsigned length = 20 + rng() % 100;
            const uint32_t seed = rng();
            for (es5510_dsp* d : {plain.get(), planned.get()}) {
                std::mt19937 same(seed);
                set_up_generated(*d, same);
                for (unsigned k = 0; k < length; ++k)
                    store_word(*d, uint8_t(k), generated_kind_word(same, k % 4 == 3 ? same() % generated_kinds : kind));
                store_word(*d, uint8_t(length), encode({.op = END}));
            }
            unsigned most_words = 0;
            for (int sample = 0; sample < 48; ++sample) {
                run_alike(*plain, *planned, rng);
                ASSERT_TRUE(runs_as_plain(same_state, *planned, *plain)) << "kind " << kind << ", program " << program
                                                                         << ", sample " << sample;
                most_words = std::max(most_words, planned->generated_words());
            }
            EXPECT_GT(planned->generated_samples, 40u) << "kind " << kind << ", program " << program;
            EXPECT_GT(most_words, length / 3) << "kind " << kind << ", program " << program;
        }
    }
}

// Random mixes of those words, rewritten at random positions between samples, saved and loaded
// into fresh chips now and then: the generated code, made again for each new plan, runs as the
// plain steps.
TEST(Es5510Generated, RewrittenAndLoadedMixesRunAsThePlainSteps) {
    state_match<es5510_dsp> same_state;
    uint64_t generated_samples = 0;
    for (uint32_t program = 0; program < 24; ++program) {
        auto [plain, planned] = plain_and_planned();
        std::mt19937 rng(program * 7717 + 3);
        const unsigned length = 8 + rng() % 150;
        const uint32_t seed = rng();
        for (es5510_dsp* d : {plain.get(), planned.get()}) load_generated_mix(*d, seed, length);
        for (int sample = 0; sample < 120; ++sample) {
            if (rng() % 5 == 0) {
                // A word rewritten: another kind, an END moved in, or a word written back.
                const uint8_t at = uint8_t(rng() % (length + 1));
                const uint64_t word = rng() % 8 == 0 ? encode({.op = END}) : generated_kind_word(rng, rng() % generated_kinds);
                for (es5510_dsp* d : {plain.get(), planned.get()}) store_word(*d, at, word);
            }
            if (rng() % 17 == 0) {
                const auto bytes = saved_state(*planned);
                generated_samples += planned->generated_samples;
                planned = std::make_unique<es5510_dsp>();
                planned->generated_code_wait = 0;
                ASSERT_TRUE(load_into({planned.get()}, bytes)) << "program " << program << ", sample " << sample;
            }
            run_alike(*plain, *planned, rng);
            ASSERT_TRUE(runs_as_plain(same_state, *planned, *plain)) << "program " << program << ", sample " << sample;
        }
        generated_samples += planned->generated_samples;
    }
    EXPECT_GT(generated_samples, 24u * 60);
}

// A copy of a chip whose samples run as generated code makes code of its own: both run on as the
// plain steps, and the copy goes on after the original (and its code) is gone.
TEST(Es5510Generated, ACopiedChipRunsCodeOfItsOwn) {
    state_match<es5510_dsp> same_state;
    auto [plain, planned] = plain_and_planned();
    std::mt19937 rng(4242);
    for (es5510_dsp* d : {plain.get(), planned.get()}) {
        std::mt19937 same(99);
        set_up_generated(*d, same);
        for (unsigned k = 0; k < 90; ++k) store_word(*d, uint8_t(k), generated_kind_word(same, k % 3 == 0 ? 0u : same() % generated_kinds));
        store_word(*d, 90, encode({.op = END}));
    }
    for (int sample = 0; sample < 8; ++sample) run_alike(*plain, *planned, rng);
    ASSERT_GT(planned->generated_words(), 0u);
    auto copy = std::make_unique<es5510_dsp>(*planned);
    auto plain_copy = std::make_unique<es5510_dsp>(*plain);
    EXPECT_EQ(copy->generated_words(), 0u) << "the copy shares the original's code";
    for (int sample = 0; sample < 8; ++sample) {
        run_alike(*plain, *planned, rng);
        ASSERT_TRUE(runs_as_plain(same_state, *planned, *plain)) << "original, sample " << sample;
    }
    planned.reset();
    const uint64_t before = copy->generated_samples;
    for (int sample = 0; sample < 8; ++sample) {
        run_alike(*plain_copy, *copy, rng);
        ASSERT_TRUE(runs_as_plain(same_state, *copy, *plain_copy)) << "copy, sample " << sample;
    }
    EXPECT_GT(copy->generated_samples, before);
    EXPECT_GT(copy->generated_words(), 0u);
}

// One word written to another and back over and over, as a guest that rewrites a word does: the
// code made for the program runs again as soon as the word is back, without a wait for new code,
// and every sample runs as the plain steps. The other word has another Y alone (planned again
// operand by operand) or is another word (planned again with its neighbours, then taken back).
TEST(Es5510Generated, CodeRunsAgainWhenAWordIsWrittenBackAndForth) {
    state_match<es5510_dsp> same_state;
    uint64_t other_samples = 0, other_generated = 0;
    for (uint32_t program = 1; program <= 12; ++program) {
        auto [plain, planned] = plain_and_planned();
        // Code is made after 50 samples of the same plans: the other word's never get their own.
        planned->generated_code_wait = 50;
        std::mt19937 rng(program * 4421 + 9);
        const unsigned length = 8 + rng() % 100;
        const uint32_t seed = rng();
        for (es5510_dsp* d : {plain.get(), planned.get()}) load_generated_mix(*d, seed, length);
        const auto run_checked = [&](int samples, const char* phase, int round) {
            for (int sample = 0; sample < samples; ++sample) {
                run_alike(*plain, *planned, rng);
                ASSERT_TRUE(runs_as_plain(same_state, *planned, *plain))
                    << "program " << program << ", " << phase << ", round " << round << ", sample " << sample;
            }
        };
        run_checked(60, "first", 0);
        ASSERT_GT(planned->generated_samples, 0u) << "program " << program;
        const uint8_t at = uint8_t(1 + rng() % (length - 1));
        const uint64_t own = planned->program_memory()[at];
        for (int round = 0; round < 16; ++round) {
            insn fields = decode_fields(own);
            fields.y = fields.y == reg_none ? unsigned(serial_in0) : unsigned(reg_none);
            const uint64_t other = round % 2 ? encode(fields) : generated_kind_word(rng, rng() % generated_kinds) & 0xffffffffffffull;
            if (other == own) continue;
            for (es5510_dsp* d : {plain.get(), planned.get()}) store_word(*d, at, other);
            uint64_t before = planned->generated_samples;
            run_checked(3, "other word", round);
            other_samples += 3;
            other_generated += planned->generated_samples - before;
            for (es5510_dsp* d : {plain.get(), planned.get()}) store_word(*d, at, own);
            before = planned->generated_samples;
            run_checked(3, "own word", round);
            EXPECT_EQ(planned->generated_samples, before + 3) << "program " << program << ", round " << round;
        }
    }
    // The other words' samples ran through the step functions (some may plan as the own word).
    EXPECT_LT(other_generated, other_samples / 2);
}

namespace {

// A word of ADDs, MOVs and CMPs (and now and then another operation), some conditional, reading
// a few general registers, the codes (through the MAC or the ALU) or the accumulator halves, with
// any access and any route (to the queue too).
uint64_t codes_program_word(std::mt19937& rng) {
    const auto pick = [&]() -> unsigned {
        const unsigned r = rng() % 20;
        if (r == 0) return reg_ccr;
        if (r == 1) return rng() % 2 ? reg_acc_low : reg_acc_high;
        if (r == 2) return serial_in0;
        return 160 + rng() % 4;
    };
    insn i;
    i.ram = rng() % 8;
    i.acc = rng() % 2;
    i.cond = rng() % 3 == 0;
    i.mux = rng() % 16;
    const unsigned ops[] = {ADD, ADD, MOV, MOV, CMP, SUB, AND};
    i.op = ops[rng() % 7];
    i.a = pick();
    i.b = pick();
    i.x = pick();
    i.y = rng() % 4 == 0 ? pick() : 164 + rng() % 4;
    return encode(i);
}

}  // namespace

// A word's condition toggled before every sample, position after position through the whole
// program and back, twice over (as a guest that makes one word after another conditional does:
// the second time round, each position is planned again with the words around it as they were
// the first time, and takes the plan kept then), then at the program's ends and next to its first
// END, back and forth: after every sample the plans made word by word are, field by field, those a
// chip loaded from the same state makes for the whole program, the samples run as the plain steps,
// and each toggle plans the toggled word and few positions besides those whose plans it changes.
// The same with turning conditions planned for (the default): the first pass plans each position
// after word 0 for its condition turning, and every toggle after it there plans no position at all.
TEST(Es5510Planned, ConditionsToggledAtEveryPositionArePlannedAsTheWholeProgram) {
    struct program_case {
        const char* name;
        int special_percent;       // set_up's rate; -2: ADDs, MOVs and CMPs (codes_program_word)
        int end_at;                // the first END, or -1: none (all 160 words run)
    };
    const program_case cases[] = {
        {"close words", 0, 100}, {"close words with special registers", 10, 60}, {"random words", -1, 120},
        {"adds, moves and compares", -2, 90}, {"adds, moves and compares to the last word", -2, -1},
        {"adds, moves and compares ending early", -2, 5},
    };
    state_match<es5510_dsp> same_state;
    auto whole = std::make_unique<es5510_dsp>();
    auto plain = std::make_unique<es5510_dsp>();
    plain->decoded_programs = false;
    // One buffer for every state.
    state_writer state;
    int compared = 0;
    for (const bool turning : {false, true})
    for (const program_case& c : cases) {
        auto planned = std::make_unique<es5510_dsp>();
        planned->turning_conditions = turning;
        std::mt19937 rng(6007 + uint32_t(c.end_at + 7));
        set_up(*planned, 52000 + uint32_t(c.end_at + 7), std::max(c.special_percent, -1));
        for (unsigned k = 0; k < 160; ++k) {
            uint64_t word = planned->program_memory()[k];
            if (c.special_percent == -2) word = codes_program_word(rng);
            if (decode_fields(word).op == END && int(k) != c.end_at) word = encode({.ram = read_io, .op = MOV, .a = 160, .b = 161});
            if (int(k) == c.end_at) word = encode({.cond = unsigned(rng() % 2), .op = END});
            planned->set_program_word(uint8_t(k), word);
        }
        bool first_pass = true;
        const auto toggle_and_run = [&](unsigned at, int writer, const char* phase) {
            const uint64_t word = planned->program_memory()[at] ^ 0x80;
            for (es5510_dsp* d : {planned.get(), plain.get()}) {
                if (writer == 2) d->set_program_word(uint8_t(at), word);
                else host_store(*d, uint8_t(at), word, writer == 1, 0x35ac53);
            }
            state.bytes.clear();
            planned->save_state(state);
            state_reader r(state.bytes.data(), state.bytes.size());
            ASSERT_TRUE(whole->load_state(r));
            const std::array<es5510_step_plan, es5510_dsp::program_size> before = planned->step_plans();
            const bool made = planned->plans_made();
            const uint64_t replanned = planned->words_replanned, positions = planned->positions_planned;
            const uint64_t turned = planned->conditions_turned;
            run_alike(*plain, *planned, rng);
            for (int i = 0; i < 6; ++i) whole->write_serial(i, plain->read_serial(i));
            whole->run_sample();
            ASSERT_TRUE(runs_as_plain(same_state, *planned, *plain)) << c.name << ", " << phase << " " << at;
            ASSERT_TRUE(planned->plans_made() && whole->plans_made());
            ++compared;
            whole->plan_turns_as(*planned);
            ASSERT_TRUE(plans_alike(*planned, *whole)) << c.name << ", " << phase << " " << at;
            if (!made) return;
            // Planned alone: the toggled word and what its neighbours take from it.
            EXPECT_EQ(planned->words_replanned, replanned + 1) << c.name << ", " << phase << " " << at;
            if (turning && at > 0 && !first_pass) {
                EXPECT_EQ(planned->conditions_turned, turned + 1) << c.name << ", " << phase << " " << at;
                EXPECT_EQ(planned->positions_planned, positions) << c.name << ", " << phase << " " << at;
                return;
            }
            EXPECT_EQ(planned->conditions_turned, turned) << c.name << ", " << phase << " " << at;
            unsigned changed = 0;
            for (unsigned k = 0; k < es5510_dsp::program_size; ++k)
                changed += std::memcmp(&before[k], &planned->step_plans()[k], sizeof(es5510_step_plan)) != 0;
            // A toggle just before the sample's end changes the later facts of the positions back to
            // the END before it (or to word 0): in a long way back, a few of those planned for their
            // new facts come out as they were, so the bound grows with what changed (by an eighth),
            // still well short of the whole program planned again.
            EXPECT_LE(planned->positions_planned - positions, changed + (turning ? 4u : 3u) + changed / 8)
                << c.name << ", " << phase << " " << at << " changed " << changed;
        };
        ASSERT_TRUE(load_into({plain.get()}, saved_state(*planned)));
        run_alike(*plain, *planned, rng);
        for (int pass = 0; pass < 4; ++pass) {
            first_pass = pass == 0;
            const uint64_t reused = planned->position_plans_reused;
            for (unsigned at = 0; at < 160; ++at) {
                toggle_and_run(at, int(at % 3), pass % 2 == 0 ? "toggled on the way" : "toggled back");
                if (::testing::Test::HasFatalFailure()) return;
            }
            if (pass >= 2 && !turning) {
                EXPECT_GT(planned->position_plans_reused, reused) << c.name << ", pass " << pass;
            }
        }
        // Generated code for every sample's plans as well, for the forms flipped back and forth.
        planned->generated_code_wait = 0;
        first_pass = false;
        const unsigned end = c.end_at < 0 ? 159u : unsigned(c.end_at);
        for (const unsigned at : {0u, 1u, 2u, 157u, 158u, 159u, end - std::min(end, 2u), end - std::min(end, 1u), end,
                                  std::min(end + 1, 159u), std::min(end + 2, 159u)}) {
            for (int flip = 0; flip < 4; ++flip) {
                toggle_and_run(at, flip % 3, "flipped");
                if (::testing::Test::HasFatalFailure()) return;
            }
        }
    }
    EXPECT_EQ(compared, 2 * 6 * (640 + 11 * 4));
}
