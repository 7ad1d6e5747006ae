// Programs rewritten between samples by every writer of the program, run as written code against
// the plain steps: the two chips must leave the same outputs and the same saved state after every
// sample, and what the code keeps of the program through the rewrites must be what the program as
// it stands gives (facts_hold).
#include "base/state_io.h"
#include "es5510_program.h"
#include "sound/es5510/es5510.h"
#include "support/es5510_random.h"
#include "tests/sound/support/state_match.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace es5510_test;

// Programs of every shape (any field, any register, END in the middle, words that read the
// accumulator and the condition registers), rewritten at random samples by every writer of the
// program (both host registers, set_program_word, a reset, a state load), with single steps now
// and then, run as written code against the plain steps; at random points each chip's state is
// saved, loaded into a fresh chip of the same path, and both go on alike.
TEST(Es5510Written, EveryShapeAndEveryWriterRunsAsThePlainSteps) {
    enum event { host_masked, host_whole, direct, chip_reset, state_load, single_steps, save_and_reload, event_count };
    int seen[event_count] = {};
    state_match<es5510_dsp> same_state;
    uint64_t code_samples = 0;
    for (uint32_t program = 1; program <= 24; ++program) {
        auto [plain, fast] = plain_and_fast();
        auto other = std::make_unique<es5510_dsp>();
        std::mt19937 rng(program * 6151);
        for (es5510_dsp* d : {plain.get(), fast.get()}) set_up(*d, 3000 + program, program % 3 == 0 ? 10 : -1);
        set_up(*other, 4000 + program, 0);
        // Half the programs are rewritten so that every word reads the accumulator and the codes.
        if (program % 2 == 0) {
            for (unsigned k = 0; k < 160; ++k) {
                const uint64_t word = computed_reader(rng);
                for (es5510_dsp* d : {plain.get(), fast.get()}) d->set_program_word(uint8_t(k), word);
            }
            const uint8_t end_at = uint8_t(20 + rng() % 140);
            for (es5510_dsp* d : {plain.get(), fast.get()}) d->set_program_word(end_at, encode({.op = END}));
        }
        for (int sample = 0; sample < 80; ++sample) {
            const int e = int(rng() % 12);
            if (e < event_count) ++seen[e];
            const uint8_t at = uint8_t(rng() % 160);
            const uint64_t word = any_shape_word(rng, at);
            const uint32_t value = rng() & 0xffffff;
            if (e == host_masked || e == host_whole) {
                for (es5510_dsp* d : {plain.get(), fast.get()}) host_store(*d, at, word, e == host_whole, value);
            } else if (e == direct) {
                for (es5510_dsp* d : {plain.get(), fast.get()}) d->set_program_word(at, word);
            } else if (e == chip_reset) {
                // A reset clears the program; a new one follows, as a driver loads it.
                for (es5510_dsp* d : {plain.get(), fast.get()}) d->reset();
                const unsigned length = 2 + rng() % 158;
                for (unsigned k = 0; k < length; ++k) {
                    const uint64_t w = k + 1 == length ? encode({.op = END}) : any_shape_word(rng, k);
                    for (es5510_dsp* d : {plain.get(), fast.get()}) host_store(*d, uint8_t(k), w, false, 0);
                }
            } else if (e == state_load) {
                feed(*other, rng);
                other->run_sample();
                ASSERT_TRUE(load_into({plain.get(), fast.get()}, saved_state(*other)))
                    << "program " << program << ", sample " << sample;
            } else if (e == single_steps) {
                run_steps_on({plain.get(), fast.get()}, int32_t(rng() % 161));
            } else if (e == save_and_reload) {
                // Each chip goes on as a fresh chip of its own path, loaded from its own state.
                for (auto* chip : {&plain, &fast}) {
                    const auto bytes = saved_state(**chip);
                    auto fresh = std::make_unique<es5510_dsp>();
                    fresh->decoded_programs = (*chip)->decoded_programs;
                    ASSERT_TRUE(load_into({fresh.get()}, bytes)) << "program " << program << ", sample " << sample;
                    code_samples += (*chip)->code().samples;
                    *chip = std::move(fresh);
                }
            }
            run_alike(*plain, *fast, rng);
            ASSERT_EQ(fast->read_serial(6), plain->read_serial(6)) << "program " << program << ", sample " << sample << ", event " << e;
            ASSERT_EQ(fast->read_serial(7), plain->read_serial(7)) << "program " << program << ", sample " << sample << ", event " << e;
            ASSERT_TRUE(same_state(*fast, *plain)) << "program " << program << ", sample " << sample << ", event " << e << ": "
                                                   << differing_fields(*fast, *plain);
            ASSERT_TRUE(fast->code().facts_hold()) << "program " << program << ", sample " << sample << ", event " << e;
        }
        code_samples += fast->code().samples;
    }
    for (int e = 0; e < event_count; ++e) EXPECT_GT(seen[e], 0) << "event " << e << " never happened";
    WHERE_CODE_RUNS EXPECT_GT(code_samples, 24u * 80 / 2);
}

// Programs rewritten before nearly every sample, one to twenty words at a time, by each writer of
// a single word, each word changed in one field, made anew or written back to what it was, and an
// END often put in or taken out (the first one among them); now and then a sample runs through
// the decoded step, or a few single steps run first: the samples between run the words as they
// stand, as the plain steps run them, state by state. Every fifth program has random positions
// left to the decoded step, the code leaving and entering again around them.
TEST(Es5510Written, WordsRewrittenEverySampleRunAsThePlainSteps) {
    state_match<es5510_dsp> same_state;
    int samples = 0, code_samples = 0;
    for (uint32_t program = 1; program <= 48; ++program) {
        auto [plain, fast] = plain_and_fast();
        std::mt19937 rng(program * 7919);
        if (program % 5 == 0) {
            std::array<uint64_t, 3> left{};
            for (uint64_t& bits : left) bits = (uint64_t(rng()) << 32 | rng()) & (uint64_t(rng()) << 32 | rng());
            fast->code().leave_to_steps(left);
        }
        const int special = program % 4 == 0 ? -1 : int(program % 4) * 5;
        for (es5510_dsp* d : {plain.get(), fast.get()}) set_up(*d, 9000 + program, special);
        if (program % 3 == 0) {
            // Words that read the accumulator and the codes, among the others.
            for (unsigned k = 0; k < 160; k += 1 + rng() % 3) {
                const uint64_t word = computed_reader(rng);
                for (es5510_dsp* d : {plain.get(), fast.get()}) d->set_program_word(uint8_t(k), word);
            }
            const uint8_t end_at = uint8_t(10 + rng() % 150);
            for (es5510_dsp* d : {plain.get(), fast.get()}) d->set_program_word(end_at, encode({.op = END}));
        }
        std::array<uint64_t, 160> earlier{};
        for (unsigned k = 0; k < 160; ++k) earlier[k] = fast->program_memory()[k];
        for (int sample = 0; sample < 120; ++sample) {
            const unsigned changes = rng() % 8 == 0 ? 0 : rng() % 8 == 0 ? 1 + rng() % 20 : 1 + rng() % 3;
            for (unsigned n = 0; n < changes; ++n) {
                uint8_t at = uint8_t(rng() % 160);
                uint64_t word = rng() % 4 == 0 ? earlier[at] : changed_word(rng, fast->program_memory()[at], at);
                earlier[at] = fast->program_memory()[at];
                if (n == 0 && rng() % 3 == 0) {
                    // The first END taken out, or an END put in anywhere.
                    const unsigned end = first_end(*fast);
                    insn i = decode_fields(fast->program_memory()[end < 159 && rng() % 2 ? end : at]);
                    if (i.op == END) {
                        at = uint8_t(end);
                        i.op = rng() % 15;
                    } else {
                        i.op = END;
                    }
                    word = encode(i);
                }
                const unsigned writer = rng() % 3;
                for (es5510_dsp* d : {plain.get(), fast.get()}) {
                    if (writer == 2) d->set_program_word(at, word);
                    else host_store(*d, at, word, writer == 1, 0x5a5a5a);
                }
            }
            if (rng() % 10 == 0) run_steps_on({plain.get(), fast.get()}, int32_t(rng() % 161));
            fast->written_code = rng() % 8 != 0;
            const uint64_t before = fast->code().samples;
            run_alike(*plain, *fast, rng);
            code_samples += fast->code().samples != before;
            ++samples;
            ASSERT_TRUE(runs_as_plain(same_state, *fast, *plain)) << "program " << program << ", sample " << sample;
            ASSERT_TRUE(fast->code().facts_hold()) << "program " << program << ", sample " << sample;
        }
    }
    // A sample runs as code when it starts from word 0 with the switch on (nearly always).
    WHERE_CODE_RUNS EXPECT_GT(code_samples, samples / 2) << code_samples << " of " << samples << " samples ran as code";
}

// A word rewritten, run by a sample through the decoded step, then written back to the word the
// code was written for: the samples after run the word (from the code kept for it), not the one
// between. Word 0 writes the codes.
TEST(Es5510Written, AWordWrittenBackAfterADecodedSampleRunsAsItself) {
    constexpr unsigned nop = read_io;
    const insn first_word{.ram = nop, .op = MOV, .a = 163, .b = 160};
    const insn between{.ram = nop, .op = MOV, .a = 163, .b = 161};
    state_match<es5510_dsp> same_state;
    auto [plain, fast] = plain_and_fast();
    for (es5510_dsp* d : {plain.get(), fast.get()}) {
        d->reset();
        d->write_register(reg_memory_size, 0);
        d->write_register(160, 0x111111);
        d->write_register(161, 0x222222);
        d->write_register(162, 0x000004);
        load_program(*d, {{.ram = nop, .op = MOV, .a = reg_ccr, .b = 162}, first_word,
                          {.ram = nop, .op = MOV, .a = serial_out6, .b = 163}, {.ram = nop}, {.op = END}});
    }
    const auto run = [&](const char* when) {
        plain->run_sample();
        fast->run_sample();
        ASSERT_TRUE(same_state(*fast, *plain)) << when;
        ASSERT_TRUE(fast->code().facts_hold()) << when;
    };
    run("first");
    run("second");
    for (es5510_dsp* d : {plain.get(), fast.get()}) store_word(*d, 1, encode(between));
    fast->written_code = false;
    run("the word between, decoded");
    for (es5510_dsp* d : {plain.get(), fast.get()}) store_word(*d, 1, encode(first_word));
    fast->written_code = true;
    const uint64_t before = fast->code().samples;
    run("written back, as code");
    run("as code again");
    WHERE_CODE_RUNS EXPECT_EQ(fast->code().samples, before + 2);
}

// Two CMPs, then a word whose MAC reads the codes before the second CMP's flags land (the word
// before keeps them for it) and which keeps its own codes for the conditional word after it: it
// must read the kept codes before it keeps its own. With the mask testing N, the conditional MOV
// runs or not by the codes the MAC's product was made of.
TEST(Es5510Written, AMacReadsTheKeptCodesBeforeKeepingItsOwn) {
    constexpr unsigned nop = read_io;
    state_match<es5510_dsp> same_state;
    auto [plain, fast] = plain_and_fast();
    for (es5510_dsp* d : {plain.get(), fast.get()}) {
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
        fast->run_sample();
        ASSERT_TRUE(same_state(*fast, *plain)) << "sample " << sample;
    }
    // (The first sample after the reset starts from no END: it runs no code.)
    WHERE_CODE_RUNS EXPECT_EQ(fast->code().samples, 3u);
    WHERE_CODE_RUNS EXPECT_EQ(fast->code().written_steps(), 6u);
}

// Runs of words whose MAC reads the codes the word before kept while keeping its own for the word
// after (which tests them or reads them the same way), every word's ALU leaving other codes, with
// conditional words and words reading the accumulator and the condition registers among them;
// or runs of delay reads that accumulate and add, reading the accumulator and the codes; programs
// that end with an END or run through all 160 words, so that the first words read what the last
// sample's words left: the samples run as the plain steps, state by state.
TEST(Es5510Written, WordsReadingTheAccumulatorAndTheCodesWordAfterWordRunAsThePlainSteps) {
    state_match<es5510_dsp> same_state;
    uint64_t code_steps = 0;
    for (uint32_t program = 1; program <= 40; ++program) {
        auto [plain, fast] = plain_and_fast();
        std::mt19937 rng(program * 5099);
        for (es5510_dsp* d : {plain.get(), fast.get()}) set_up(*d, 7000 + program, 0);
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
            for (es5510_dsp* d : {plain.get(), fast.get()}) host_store(*d, uint8_t(k), word, false, 0);
        }
        for (int sample = 0; sample < 24; ++sample) {
            run_alike(*plain, *fast, rng);
            ASSERT_TRUE(runs_as_plain(same_state, *fast, *plain)) << "program " << program << ", sample " << sample;
            ASSERT_TRUE(fast->code().facts_hold()) << "program " << program << ", sample " << sample;
        }
        code_steps += fast->code().written_steps();
    }
    WHERE_CODE_RUNS EXPECT_GT(code_steps, 0u);
}

// Words that read the delay memory, multiply fixed extremes (registers 252-254 read -1, -2^23
// and 2^23 - 1) by 1, -1, 2^23 - 1 or -2^23, mostly accumulating, and add with the accumulator
// halves and the codes as operands: doubled, the products step the accumulator by 2, 2^24 and
// about 2^47, and now and then a word sets its low half to an odd value, so that its sums land
// on, just inside and just past the 48-bit range's edges, where the next word reads registers 242
// and 243. The samples run as the plain steps.
TEST(Es5510Written, AccumulatorSumsAtTheRangeEdgesReadAsThePlainSteps) {
    state_match<es5510_dsp> same_state;
    uint64_t code_steps = 0;
    unsigned overflowed = 0, in_range = 0;
    for (uint32_t program = 1; program <= 24; ++program) {
        auto [plain, fast] = plain_and_fast();
        std::mt19937 rng(program * 7919);
        for (es5510_dsp* d : {plain.get(), fast.get()}) {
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
            for (es5510_dsp* d : {plain.get(), fast.get()}) host_store(*d, uint8_t(k), word, false, 0);
        }
        for (int sample = 0; sample < 24; ++sample) {
            run_alike(*plain, *fast, rng);
            ASSERT_TRUE(runs_as_plain(same_state, *fast, *plain)) << "program " << program << ", sample " << sample;
            ASSERT_TRUE(fast->code().facts_hold()) << "program " << program << ", sample " << sample;
            ++(plain->mac_overflow ? overflowed : in_range);
        }
        code_steps += fast->code().written_steps();
    }
    WHERE_CODE_RUNS EXPECT_GT(code_steps, 0u);
    // The samples ended with the accumulator on both sides of the edges.
    EXPECT_GT(overflowed, 0u);
    EXPECT_GT(in_range, 0u);
}

// A word whose ALU or MAC pushes its result into the queue (alone or with a register) while its
// RAM operation takes the queue's head in the same step: a delay or table write, a read that drops
// the head, an I/O write. Each with the queue holding nothing, one or two values (two values
// apart, as a loaded state may leave even an empty queue), the ALU's MOV, ADD or any other
// operation, unconditional or conditional with its condition met or not: the written code leaves
// the queue and the memory as the plain steps do (the queue loaded before each sample).
TEST(Es5510Written, APushAndTheHeadTakenInOneStepRunAsThePlainSteps) {
    constexpr unsigned nop = read_io;
    state_match<es5510_dsp> same_state;
    int cases = 0;
    auto [plain, fast] = plain_and_fast();
    for (unsigned ram : {write_delay, write_table_a, read_delay_dump, write_io}) {
        // The ALU's result to the queue, to the register and the queue; the MAC's, the same.
        for (unsigned mux : {5u, 7u, 1u, 2u}) {
            for (unsigned op : {MOV, ADD, SUB}) {
                for (unsigned cond : {0u, 1u}) {
                    for (uint8_t mask : {uint8_t(0x00), uint8_t(0x04)}) {   // a condition met, one not met
                        for (int32_t count = 0; count <= 2; ++count) {
                            if (!cond && mask) continue;
                            for (es5510_dsp* d : {plain.get(), fast.get()}) {
                                d->reset();
                                d->write_register(reg_memory_size, 0);
                                d->write_register(reg_delay_length, 0xffff);
                                d->write_register(reg_table_a_base, 0x123);
                                d->write_register(reg_cmr, mask);
                                d->write_register(2, 0x4567);
                                d->write_register(160, 0x345600);
                                d->write_register(161, 0x010100);
                                d->write_register(163, 0x400000);
                                load_program(*d, {{.ram = nop}, {.ram = nop},
                                                  {.ram = ram, .cond = cond, .mux = mux, .op = op, .a = 162, .b = 160, .x = 163, .y = 161},
                                                  {.ram = nop, .a = 161}, {.ram = nop}, {.op = END}});
                            }
                            const std::string what = "RAM operation " + std::to_string(ram) + ", mux " + std::to_string(mux) +
                                                     ", operation " + std::to_string(op) + ", condition " +
                                                     std::to_string(cond) + "/" + std::to_string(mask) + ", " +
                                                     std::to_string(count) + " queued";
                            for (int sample = 0; sample < 3; ++sample) {
                                for (es5510_dsp* d : {plain.get(), fast.get()}) {
                                    load_changed(*d, [&](es5510_fields& f) {
                                        f.dol = {0x111100 * (sample + 1), 0x222200 * (sample + 1)};
                                        f.dol_count = count;
                                    });
                                    d->write_register(162, 0x020200 * uint32_t(sample + 1));
                                    d->run_sample();
                                }
                                ASSERT_TRUE(same_state(*fast, *plain)) << what << ", sample " << sample << ": "
                                                                       << differing_fields(*fast, *plain);
                                ASSERT_TRUE(fast->code().facts_hold()) << what << ", sample " << sample;
                            }
                            ++cases;
                        }
                    }
                }
            }
        }
    }
    EXPECT_EQ(cases, 4 * 4 * 3 * 9);
    // (The first sample after each reset starts from no END: it runs no code.)
    WHERE_CODE_RUNS EXPECT_EQ(fast->code().samples, uint64_t(cases) * 2);
}

// A program without END, whose last word changes the codes (a CMP) and the accumulator, and whose
// word 0 reads them through its MAC or its ALU: across the sample's end word 0 reads what the
// pipeline gives it, its MAC the codes from before the CMP's flags land. Once the program and
// the queue's count at the sample's start have stayed the same a while (a word whose MAC pushes
// fills the queue in two samples; code for the steps the count reaches comes after a wait), the
// whole sample runs as written code, no step left to the decoded step.
TEST(Es5510Written, WordZeroReadsWhatTheLastWordLeavesAcrossTheSampleEnd) {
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
        auto [plain, fast] = plain_and_fast();
        for (es5510_dsp* d : {plain.get(), fast.get()}) {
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
        for (int sample = 0; sample < 24; ++sample) {
            const uint64_t before = fast->code().samples, stepped = fast->code().stepped_words;
            plain->run_sample();
            fast->run_sample();
            ASSERT_TRUE(same_state(*fast, *plain)) << r.name << ", sample " << sample << ": " << differing_fields(*fast, *plain);
            ASSERT_TRUE(fast->code().facts_hold()) << r.name << ", sample " << sample;
            if (sample >= 16) {
                WHERE_CODE_RUNS EXPECT_EQ(fast->code().samples, before + 1) << r.name << ", sample " << sample;
                WHERE_CODE_RUNS EXPECT_EQ(fast->code().stepped_words, stepped) << r.name << ", sample " << sample;
            }
        }
    }
}

