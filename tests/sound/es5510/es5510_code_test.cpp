// The ES5510's code writer: random programs of every word shape run as written code against the
// plain steps, through every kind of change between samples (rewritten words and bits, END put in
// and taken out, conditions turned, host register writes, loaded states, copies, positions left to
// the decoded step), with what the code keeps of the program checked after every sample; the ends
// a program can have; the accumulator's halves written by the ALU; and the writer's policy: code
// written once for a program that stands, kept code reused for a word written back, the decoded
// step for a word rewritten faster than its code pays.
#include "base/state_io.h"
#include "es5510_program.h"
#include "sound/es5510/es5510.h"
#include "sound/es5510/x86_emitter.h"
#include "support/es5510_random.h"
#include "tests/sound/support/state_match.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace es5510_test;

namespace {

// A register written through the host interface: the data latch, then the store.
void host_store_register(es5510_dsp& d, uint8_t reg, uint32_t value) {
    for (unsigned r = 0; r < 3; ++r) d.host_write(host_reg_gpr_data + r, uint8_t(value >> (8 * (2 - r))));
    d.host_write(host_reg_store_register, reg);
}

// A word of any shape: every RAM operation, route, ALU operation, accumulate and condition bit,
// registers from every class (general, reading 0, serial, the accumulator halves, the memory's
// registers and bases, the codes and the mask, the fixed values).
uint64_t every_shape_word(std::mt19937& rng, unsigned position) {
    switch (rng() % 3) {
    case 0: return random_word(rng) & 0xffffffffffffull;
    case 1: return close_word(rng, position, 15);
    default: return any_shape_word(rng, position);
    }
}

// A random set of positions left to the decoded step, or none.
std::array<uint64_t, 3> random_left(std::mt19937& rng) {
    std::array<uint64_t, 3> left{};
    if (rng() % 3 == 0) return left;
    for (uint64_t& bits : left) bits = (uint64_t(rng()) << 32 | rng()) & (uint64_t(rng()) << 32 | rng());
    return left;
}

}  // namespace

// Random programs of every word shape, with and without END, over enough samples for the delay
// memory and the queue to fill; between samples at random: whole words rewritten (by both host
// stores and set_program_word), single bits flipped, the first END taken out or an END put in, a
// condition bit turned, the host's register writes (memory size, line, bases, codes, mask), a state
// loaded (another program's, or the chip's own after single steps), the chip copied, positions
// left to the decoded step. Every sample runs as the plain steps, and what the code keeps of the
// program is what the program as it stands gives.
TEST(Es5510CodeWriter, RandomProgramsAndChangesRunAsThePlainSteps) {
    enum event { whole_word, bit, end_moved, condition, host_registers, other_state, own_state, copy, left, event_count };
    int seen[event_count] = {};
    state_match<es5510_dsp> same_state;
    uint64_t code_samples = 0, stepped = 0;
    for (uint32_t program = 1; program <= 24; ++program) {
        auto [plain, fast] = plain_and_fast();
        auto other = std::make_unique<es5510_dsp>();
        std::mt19937 rng(program * 2654435761u);
        for (es5510_dsp* d : {plain.get(), fast.get()}) set_up(*d, 60000 + program, program % 2 ? 15 : -1);
        set_up(*other, 61000 + program, 10);
        if (program % 3 == 0) {
            // Every word rewritten with any shape; an END at a random place, or none.
            const int end_at = rng() % 4 ? int(rng() % 160) : -1;
            for (unsigned k = 0; k < 160; ++k) {
                const uint64_t w = int(k) == end_at ? encode({.op = END}) : every_shape_word(rng, k);
                for (es5510_dsp* d : {plain.get(), fast.get()}) d->set_program_word(uint8_t(k), w);
            }
        }
        for (int sample = 0; sample < 120; ++sample) {
            const int e = int(rng() % 16);
            if (e < event_count) ++seen[e];
            const uint8_t at = uint8_t(rng() % 160);
            const unsigned writer = rng() % 3;
            const uint32_t value = rng() & 0xffffff;
            const auto store = [&](uint8_t position, uint64_t w) {
                for (es5510_dsp* d : {plain.get(), fast.get()}) {
                    if (writer == 2) d->set_program_word(position, w);
                    else host_store(*d, position, w, writer == 1, value);
                }
            };
            if (e == whole_word) {
                store(at, every_shape_word(rng, at));
            } else if (e == bit) {
                store(at, fast->program_memory()[at] ^ (uint64_t(1) << (rng() % 48)));
            } else if (e == end_moved) {
                const unsigned end = first_end(*fast);
                insn i = decode_fields(fast->program_memory()[rng() % 2 ? end : at]);
                const uint8_t where = i.op == END ? uint8_t(end) : at;
                i.op = i.op == END ? rng() % 15 : unsigned(END);
                store(where, encode(i));
            } else if (e == condition) {
                store(at, fast->program_memory()[at] ^ 0x80);
            } else if (e == host_registers) {
                const uint8_t regs[] = {reg_memory_size, reg_delay_length, reg_table_a_base, reg_table_b_base,
                                        reg_delay_base, reg_ccr, reg_cmr};
                for (int n = 1 + int(rng() % 3); n > 0; --n) {
                    const uint8_t reg = regs[rng() % std::size(regs)];
                    const uint32_t value = reg == reg_memory_size ? (1u << (rng() % 25)) - 1 : rng() & 0xffffff;
                    for (es5510_dsp* d : {plain.get(), fast.get()}) host_store_register(*d, reg, value);
                }
            } else if (e == other_state) {
                feed(*other, rng);
                other->run_sample();
                ASSERT_TRUE(load_into({plain.get(), fast.get()}, saved_state(*other))) << "program " << program;
            } else if (e == own_state) {
                // Loaded in the middle of a sample, left there by single steps.
                run_steps_on({plain.get(), fast.get()}, int32_t(1 + rng() % 12));
                ASSERT_TRUE(load_into({fast.get()}, saved_state(*plain))) << "program " << program;
            } else if (e == copy) {
                stepped += fast->code().stepped_words;
                code_samples += fast->code().samples;
                fast = std::make_unique<es5510_dsp>(*fast);
            } else if (e == left) {
                fast->code().leave_to_steps(random_left(rng));
            }
            run_alike(*plain, *fast, rng);
            ASSERT_TRUE(runs_as_plain(same_state, *fast, *plain)) << "program " << program << ", sample " << sample << ", event " << e;
            ASSERT_TRUE(fast->code().facts_hold()) << "program " << program << ", sample " << sample << ", event " << e;
        }
        stepped += fast->code().stepped_words;
        code_samples += fast->code().samples;
    }
    for (int e = 0; e < event_count; ++e) EXPECT_GT(seen[e], 0) << "event " << e << " never happened";
    WHERE_CODE_RUNS EXPECT_GT(code_samples, 24u * 120 / 2);
    WHERE_CODE_RUNS EXPECT_GT(stepped, 0u);
}

// One of the chip's switches for the written code: off, on, or turned every 30 samples (the code
// kept for one way must not run for the other).
enum class way { off, on, turned };

struct switched_runs {
    uint64_t code_samples = 0;
    uint64_t taken = 0;   // the switch's count, summed over the programs
};

// Sixteen random programs (set up from seed + program, the generator from program * step + add),
// each given a word that moves register 191 into `target` at a random position before its first
// END (and first shaped, when shape is given), run 150 samples on the plain steps and on the
// written code with `path` off, on or turned. The host sets register 191 from `value` every 10
// samples, and positions are left to the decoded step now and then. Every sample is compared;
// the code's samples and the switch's count `taken` are summed into `runs`.
testing::AssertionResult run_switched(way how, fast_path_switch es5510_dsp::*path, uint64_t es5510_code::*taken,
                                      uint32_t seed, uint32_t step, uint32_t add, uint8_t target,
                                      void (*shape)(es5510_dsp& plain, es5510_dsp& fast),
                                      uint32_t (*value)(std::mt19937&), switched_runs& runs) {
    state_match<es5510_dsp> same_state;
    for (uint32_t program = 0; program < 16; ++program) {
        auto [plain, fast] = plain_and_fast();
        fast.get()->*path = how != way::off;
        std::mt19937 rng(program * step + add);
        for (es5510_dsp* d : {plain.get(), fast.get()}) set_up(*d, seed + program, 20);
        if (shape) shape(*plain, *fast);
        const uint8_t at = uint8_t(rng() % first_end(*fast));
        for (es5510_dsp* d : {plain.get(), fast.get()})
            d->set_program_word(at, encode({.ram = read_io, .op = MOV, .a = target, .b = 191}));
        for (int sample = 0; sample < 150; ++sample) {
            if (sample % 10 == 0) {
                const uint32_t v = value(rng);
                for (es5510_dsp* d : {plain.get(), fast.get()}) d->write_register(191, v);
            }
            if (how == way::turned && sample % 30 == 29) fast.get()->*path = !bool(fast.get()->*path);
            if (sample % 50 == 25) fast->code().leave_to_steps(random_left(rng));
            run_alike(*plain, *fast, rng);
            if (auto r = runs_as_plain(same_state, *fast, *plain); !r)
                return r << " (program " << program << ", sample " << sample << ")";
        }
        runs.code_samples += fast->code().samples;
        runs.taken += fast->code().*taken;
    }
    return testing::AssertionSuccess();
}

// Of run_switched's programs, most samples ran as code, and the switch's path was taken only where
// the switch was on (and the host allows the path).
void expect_taken_where_on(way how, const switched_runs& runs, bool host_allows = true) {
    WHERE_CODE_RUNS EXPECT_GT(runs.code_samples, 16u * 150 / 2) << "way " << int(how);
    if (how == way::off || !host_allows) {
        EXPECT_EQ(runs.taken, 0u) << "way " << int(how);
    } else {
        WHERE_CODE_RUNS EXPECT_GT(runs.taken, 0u) << "way " << int(how);
    }
}

// Random programs in which a word writes the memory size, so that the code reads the size as it
// runs and takes each address's bits from the size up down as it goes: with PEXT (the chip's
// bit_extract, where the host runs PEXT fast), with a mask and a shift (the switch off), and with
// the switch turned every 30 samples. The host sets the size's register between samples (its low
// ones count). Every way runs as the plain steps, from positions the decoded step leaves too; PEXT
// is written only where the switch and the host allow it.
TEST(Es5510CodeWriter, AddressesUnderASizeTheProgramWritesRunAsThePlainStepsEitherWay) {
    for (const way how : {way::off, way::on, way::turned}) {
        switched_runs runs;
        ASSERT_TRUE(run_switched(how, &es5510_dsp::bit_extract, &es5510_code::addresses_extracted, 72000, 7919, 11,
                                 reg_memory_size, nullptr,
                                 [](std::mt19937& rng) -> uint32_t { return (1u << (rng() % 25)) - 1; }, runs))
            << "way " << int(how);
        expect_taken_where_on(how, runs, x86::fast_pext());
    }
}

// Random programs in which a word writes the delay line's length (so that the code reads the size
// and the length as it runs) and none writes the size: with the line kept in the code area (the
// chip's keep_line), without it, and with the switch turned every 30 samples. The host moves the
// length's register between samples, and the word writing the length lands before the addresses
// made after it in the same sample. Every way runs as the plain steps; the kept line is compared
// with only where the switch allows it.
TEST(Es5510CodeWriter, DelayAddressesAgainstTheLineKeptRunAsThePlainStepsEitherWay) {
    // No word writes the size: those that would write the length instead.
    const auto no_size_writers = [](es5510_dsp& plain, es5510_dsp& fast) {
        for (unsigned n = 0; n < 160; ++n) {
            insn w = decode_fields(plain.program_memory()[n]);
            if (w.a != reg_memory_size && w.x != reg_memory_size) continue;
            if (w.a == reg_memory_size) w.a = reg_delay_length;
            if (w.x == reg_memory_size) w.x = reg_delay_length;
            for (es5510_dsp* d : {&plain, &fast}) d->set_program_word(uint8_t(n), encode(w));
        }
    };
    for (const way how : {way::off, way::on, way::turned}) {
        switched_runs runs;
        ASSERT_TRUE(run_switched(how, &es5510_dsp::keep_line, &es5510_code::addresses_against_kept_line, 73000, 6007,
                                 5, reg_delay_length, no_size_writers,
                                 [](std::mt19937& rng) -> uint32_t { return rng() % 3 ? rng() % 0x4000 : rng() & 0xffffff; }, runs))
            << "way " << int(how);
        expect_taken_where_on(how, runs);
    }
}

// Random programs in which a word moves into the condition mask a register the host sets every 10
// samples (to a mask that tests no code, that lets every word run or none, or that tests codes):
// with the masks noted and the code written for them (the chip's speculate_masks), without, and
// with the switch turned every 30 samples. Every sample runs as the plain steps, where a step after
// a word that writes the mask finds another mask than the one noted too; the steps that check the
// mask are written only where the switch allows it.
TEST(Es5510CodeWriter, ConditionsUnderMasksTheProgramWritesRunAsThePlainStepsEitherWay) {
    for (const way how : {way::off, way::on, way::turned}) {
        switched_runs runs;
        ASSERT_TRUE(run_switched(how, &es5510_dsp::speculate_masks, &es5510_code::mask_checks, 74000, 5003, 7, reg_cmr,
                                 nullptr,
                                 [](std::mt19937& rng) -> uint32_t {
                                     const uint32_t masks[] = {0x00, 0x04, 0x84, 0x24, 0xfc, 0x0c};
                                     return masks[rng() % 6];
                                 },
                                 runs))
            << "way " << int(how);
        expect_taken_where_on(how, runs);
    }
}

// Conditional words under two words that write the mask from registers the host sets: one to a
// mask that tests no code and lets every word run, the other to one that tests the codes. The masks
// are noted once and the code written for them runs every sample after; the host then sets another
// mask, which the step after its writer finds: every sample still runs as the plain steps, the code
// leaves where the mask differs, and after a while the masks are noted anew and the code runs
// through again.
TEST(Es5510CodeWriter, MasksNotedRunAsThePlainStepsAndAreNotedAgainWhenTheyChange) {
    code_rig rig;
    std::vector<insn> words;
    std::mt19937 build(77);
    for (unsigned k = 0; k < 60; ++k) {
        insn i;
        i.ram = build() % 8;
        i.cond = k % 3 != 0;
        i.op = build() % 15;
        i.mux = build() % 16;
        i.a = 160 + build() % 20;
        i.b = 160 + build() % 20;
        i.x = 160 + build() % 20;
        i.y = 160 + build() % 20;
        if (k == 10) i = {.ram = read_io, .op = MOV, .a = reg_cmr, .b = 190};
        if (k == 40) i = {.ram = read_io, .op = MOV, .a = reg_cmr, .b = 191};
        words.push_back(i);
    }
    rig.load(words);
    rig.both([](es5510_dsp& d) {
        d.write_register(190, 0x00);
        d.write_register(191, 0x84);
    });
    std::mt19937 rng(78);
    for (int sample = 0; sample < 200; ++sample) {
        rig.sample(rng);
        ASSERT_TRUE(rig.alike()) << "sample " << sample;
    }
    const es5510_code& c = rig.code->code();
    WHERE_CODE_RUNS {
        EXPECT_EQ(c.mask_surveys, 1u);
        EXPECT_GT(c.mask_checks, 0u);
        EXPECT_GE(c.samples, 195u);
    }
    const uint64_t samples = c.samples, surveys = c.mask_surveys;
    rig.both([](es5510_dsp& d) { d.write_register(191, 0x0c); });
    for (int sample = 0; sample < 400; ++sample) {
        rig.sample(rng);
        ASSERT_TRUE(rig.alike()) << "after the change, sample " << sample;
    }
    WHERE_CODE_RUNS {
        EXPECT_GT(c.mask_surveys, surveys);
        EXPECT_GT(c.samples - samples, 300u);
    }
}

// Random programs with three words that move into the mask registers the host sets, each to a mask
// that lets every word run or one that lets none (so the conditional words' landings, their flags
// and the queue's pushes all turn with it), or now and then one that tests a code (so the words it
// stands for, a writer among them, are tested as they run): the host turns one of them (between
// running and not) every 40 samples, so that
// the masks noted stand a while, then the step after a writer finds the other mask, sample after
// sample, until they are noted anew. Every sample runs as the plain steps, those that leave the
// code where a step finds another mask and go on through the decoded step among them.
TEST(Es5510CodeWriter, ProgramsLeftWhereAStepFindsAnotherMaskRunAsThePlainSteps) {
    state_match<es5510_dsp> same_state;
    uint64_t checks = 0, surveys = 0;
    for (uint32_t program = 0; program < 24; ++program) {
        auto [plain, fast] = plain_and_fast();
        std::mt19937 rng(program * 6007 + 3);
        for (es5510_dsp* d : {plain.get(), fast.get()}) set_up(*d, 75000 + program, program % 2 ? 20 : -1);
        const unsigned end = std::max(first_end(*fast), 1u);
        for (uint8_t r = 0; r < 3; ++r) {
            const uint8_t at = uint8_t(rng() % end);
            const uint32_t mask = (rng() % 2 ? 0x04 : 0x00) | (rng() % 3 == 0 ? 0x80 : 0x00);
            for (es5510_dsp* d : {plain.get(), fast.get()}) {
                d->set_program_word(at, encode({.ram = read_io, .op = MOV, .a = reg_cmr, .b = uint8_t(189 + r)}));
                d->write_register(uint8_t(189 + r), mask);
            }
        }
        for (int sample = 0; sample < 600; ++sample) {
            if (sample % 40 == 39) {
                const uint8_t r = uint8_t(189 + rng() % 3);
                for (es5510_dsp* d : {plain.get(), fast.get()}) d->write_register(r, d->read_register(r) ^ 0x04);
            }
            run_alike(*plain, *fast, rng);
            ASSERT_TRUE(runs_as_plain(same_state, *fast, *plain)) << "program " << program << ", sample " << sample;
        }
        checks += fast->code().mask_checks;
        surveys += fast->code().mask_surveys;
    }
    WHERE_CODE_RUNS {
        EXPECT_GT(checks, 0u);
        EXPECT_GT(surveys, 24u * 2);
    }
}

// A word that writes the memory size from every kind of value the ALU gives it: a general register
// with every count of low ones (nothing above bit 23), the codes (0xff reads as ones through all 32
// bits), an input (sign-extended), and the data-in latch ORed with a general register (ones above
// bit 23 beside low ones). The size it takes, 0 to 24 low ones, and the addresses made under it run
// as the plain steps.
TEST(Es5510CodeWriter, MemorySizesWrittenFromEveryKindOfValueRunAsThePlainSteps) {
    state_match<es5510_dsp> same_state;
    const insn writers[] = {
        {.ram = read_io, .op = MOV, .a = reg_memory_size, .b = 191},
        {.ram = read_io, .op = MOV, .a = reg_memory_size, .b = reg_ccr},
        {.ram = read_io, .op = MOV, .a = reg_memory_size, .b = serial_in0},
        {.ram = read_io, .op = OR, .a = reg_memory_size, .b = 191},
    };
    const uint8_t codes[] = {0xff, 0xfe, 0x7f, 0x80, 0x00, 0xf8};
    uint64_t code_samples = 0;
    for (uint32_t program = 0; program < 24; ++program) {
        auto [plain, fast] = plain_and_fast();
        std::mt19937 rng(program * 7919 + 29);
        for (es5510_dsp* d : {plain.get(), fast.get()}) set_up(*d, 73000 + program, 20);
        const unsigned end = first_end(*fast);
        const uint8_t at = uint8_t(program % 3 == 0 ? 0 : rng() % end);
        // The data-in latch the OR reads comes from the word before's delay read.
        if (at > 0) {
            for (es5510_dsp* d : {plain.get(), fast.get()}) {
                const uint64_t before = d->program_memory()[size_t(at - 1)];
                d->set_program_word(uint8_t(at - 1), (before & ~uint64_t(0x38)) | uint64_t(read_delay) << 3);
            }
        }
        const uint64_t word = encode(writers[program % 4]);
        for (es5510_dsp* d : {plain.get(), fast.get()}) d->set_program_word(at, word);
        for (int sample = 0; sample < 120; ++sample) {
            if (sample % 6 == 0) {
                const uint32_t ones = (1u << (rng() % 25)) - 1;
                const uint8_t c = codes[rng() % std::size(codes)];
                for (es5510_dsp* d : {plain.get(), fast.get()}) {
                    d->write_register(191, ones);
                    d->write_register(reg_ccr, c);
                }
            }
            run_alike(*plain, *fast, rng);
            ASSERT_TRUE(runs_as_plain(same_state, *fast, *plain)) << "program " << program << ", sample " << sample;
        }
        code_samples += fast->code().samples;
    }
    WHERE_CODE_RUNS EXPECT_GT(code_samples, 24u * 120 / 2);
}

// A program whose first END is word 0, 1 or 2, or which has none (all 160 words run), each word of
// any shape: the samples run as the plain steps, with the words after the END rewritten now and
// then (they do not run) and the ones before it too. A sample of three words or more runs as code.
TEST(Es5510CodeWriter, ProgramsEndingAtEveryEarlyWordAndAtNoneRunAsThePlainSteps) {
    state_match<es5510_dsp> same_state;
    for (const int end_at : {0, 1, 2, 3, -1}) {
        for (uint32_t program = 0; program < 4; ++program) {
            auto [plain, fast] = plain_and_fast();
            std::mt19937 rng(uint32_t(end_at + 10) * 7919 + program);
            for (es5510_dsp* d : {plain.get(), fast.get()}) set_up(*d, 62000 + program, 10);
            for (unsigned k = 0; k < 160; ++k) {
                uint64_t w = every_shape_word(rng, k);
                if (decode_fields(w).op == END) w ^= uint64_t(END ^ MOV) << 12;
                if (int(k) == end_at) w = encode({.ram = unsigned(rng() % 8), .cond = unsigned(rng() % 2), .op = END});
                for (es5510_dsp* d : {plain.get(), fast.get()}) d->set_program_word(uint8_t(k), w);
            }
            for (int sample = 0; sample < 30; ++sample) {
                if (sample % 5 == 4) {
                    uint8_t at = uint8_t(rng() % 160);
                    if (int(at) == end_at) ++at;
                    uint64_t w = every_shape_word(rng, at);
                    if (decode_fields(w).op == END) w ^= uint64_t(END ^ MOV) << 12;
                    for (es5510_dsp* d : {plain.get(), fast.get()}) d->set_program_word(at, w);
                }
                run_alike(*plain, *fast, rng);
                ASSERT_TRUE(runs_as_plain(same_state, *fast, *plain)) << "END at " << end_at << ", program " << program
                                                                      << ", sample " << sample;
                ASSERT_TRUE(fast->code().facts_hold()) << "END at " << end_at << ", program " << program << ", sample " << sample;
            }
            // (The first sample after the reset starts from no END: it runs no code; nor does one
            // that notes the masks words write.)
            if (end_at < 0 || end_at >= 2) {
                WHERE_CODE_RUNS EXPECT_EQ(fast->code().samples + fast->code().mask_surveys, 29u)
                    << "END at " << end_at << ", program " << program;
            }
        }
    }
}

// A sample that starts from latches other than those the program's last word leaves: the word
// before the END or the END itself rewritten between samples, the END moved, a state loaded with
// the same program and other latches (another word's, a MAC or an ALU that does not run, wide
// values), a state of another program loaded. Each sample runs as the plain steps.
TEST(Es5510CodeWriter, SamplesFromOtherLatchesThanTheLastWordsRunAsThePlainSteps) {
    enum change { word_before_end, end_word, end_moved, same_program_loaded, other_program_loaded, change_count };
    state_match<es5510_dsp> same_state;
    for (uint32_t program = 0; program < 12; ++program) {
        auto [plain, fast] = plain_and_fast();
        auto other = std::make_unique<es5510_dsp>();
        std::mt19937 rng(program * 31 + 5);
        for (es5510_dsp* d : {plain.get(), fast.get()}) set_up(*d, 63000 + program, 20);
        set_up(*other, 64000 + program, 20);
        unsigned end = 8 + rng() % 40;
        for (unsigned k = 0; k <= end + 2; ++k) {
            insn i = decode_fields(close_word(rng, k, 20));
            if (i.op == END) i.op = ADD;
            if (k == end) i = {.op = END};
            for (es5510_dsp* d : {plain.get(), fast.get()}) d->set_program_word(uint8_t(k), encode(i));
        }
        for (int round = 0; round < 2 * change_count; ++round) {
            for (int sample = 0; sample < 3; ++sample) {
                run_alike(*plain, *fast, rng);
                ASSERT_TRUE(runs_as_plain(same_state, *fast, *plain)) << "program " << program << ", round " << round << ", sample " << sample;
            }
            const int c = round % change_count;
            if (c == word_before_end || c == end_word) {
                const uint8_t at = uint8_t(c == end_word ? end : end - 1);
                insn i = decode_fields(close_word(rng, at, 20));
                if (c == end_word) i = {.ram = i.ram, .cond = i.cond, .mux = i.mux, .op = END, .a = i.a, .b = i.b, .x = i.x, .y = i.y};
                else if (i.op == END) i.op = SUB;
                for (es5510_dsp* d : {plain.get(), fast.get()}) store_word(*d, at, encode(i));
            } else if (c == end_moved) {
                const unsigned to = rng() % 2 ? end + 1 : end - 1;
                for (es5510_dsp* d : {plain.get(), fast.get()}) {
                    d->set_program_word(uint8_t(end), encode({.ram = read_io, .op = MOV, .a = 170, .b = 171}));
                    d->set_program_word(uint8_t(to), encode({.op = END}));
                }
                end = to;
            } else if (c == same_program_loaded) {
                es5510_mac_stage mac = plain->mac_stage;
                mac.x_reg = uint8_t(rng() % 2 ? unsigned(reg_acc_high) : 160 + rng() % 8);
                mac.execute = uint8_t(rng() % 2);
                mac.x = rng();
                es5510_alu_stage alu = plain->alu_stage;
                alu.a_reg = uint8_t(rng() % 2 ? unsigned(reg_ccr) : 160 + rng() % 8);
                alu.operation = uint8_t(rng() % 15);
                alu.execute = uint8_t(rng() % 2);
                alu.b = rng();
                const uint32_t access = rng() % 3;
                for (es5510_dsp* d : {plain.get(), fast.get()})
                    load_changed(*d, [&](es5510_fields& f) {
                        f.mac_stage = mac;
                        f.alu_stage = alu;
                        f.ram_stages[0].access = access;
                    });
            } else {
                feed(*other, rng);
                other->run_sample();
                ASSERT_TRUE(load_into({plain.get(), fast.get()}, saved_state(*other)));
            }
        }
    }
}

// The table bases and the signal register at the edges of their 24 bits (a load refuses them wider),
// read as registers 246, 247 and 249 by the ALU (one and two operands, into general registers, the
// queue and a serial register) and the MAC: the results stored as the plain steps store them.
TEST(Es5510CodeWriter, LoadedFieldsAtTheirEdgesReadAsThePlainSteps) {
    const std::vector<insn> words = {
        nop,
        {.ram = read_io, .op = ABS, .a = 170, .b = reg_signal},
        {.ram = read_io, .op = MOV, .a = 171, .b = reg_table_a_base},
        {.ram = read_io, .op = ADD, .a = 172, .b = reg_table_b_base},
        {.ram = read_io, .op = ADDU, .a = reg_signal, .b = 173},
        {.ram = read_io, .acc = 1, .op = XOR, .a = reg_table_b_base, .b = reg_signal, .x = 174, .y = reg_signal},
        {.ram = read_io, .mux = 7, .op = ASR, .a = 175, .b = reg_table_a_base, .x = reg_table_b_base, .y = 176},
        {.ram = write_delay, .op = MOV, .a = serial_out6, .b = reg_signal},
        {.ram = read_io, .op = MOV, .a = 177, .b = reg_acc_high},
        tail_word,
        tail_word,
    };
    const uint32_t wide[] = {0x6a658d, 0xfc9c34, 0x185168, 0x800000, 0x7fffff, 0x345678, 0xffffff, 0x000001, 0};
    code_rig rig;
    rig.load(words);
    std::mt19937 rng(31);
    unsigned samples = 0;
    for (const uint32_t signal : wide) {
        for (const uint32_t base : wide) {
            rig.both([&](es5510_dsp& d) {
                load_changed(d, [&](es5510_fields& f) {
                    f.signal_reg = int32_t(signal);
                    f.table_a_base = int32_t(base);
                    f.table_b_base = int32_t(base ^ signal);
                });
                d.write_register(173, signal);
                d.write_register(174, base);
            });
            rig.sample(rng);
            ASSERT_TRUE(rig.alike()) << std::hex << "signal " << signal << ", base " << base;
            ++samples;
        }
    }
    WHERE_CODE_RUNS EXPECT_EQ(rig.code->code().samples, samples - 1);
}
