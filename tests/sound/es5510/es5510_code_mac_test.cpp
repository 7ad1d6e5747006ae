// The written code's MACs against the plain steps: the accumulator at and past the edges of its
// 48-bit range, its overflow apart from what it shows, its halves read by the next words and
// written by MACs, products of operands known to be zero, and results the next MAC stores over.
// Each sample both chips must leave the same outputs and the same saved state.
#include "base/state_io.h"
#include "es5510_program.h"
#include "sound/es5510/es5510.h"
#include "support/es5510_random.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <iterator>
#include <memory>
#include <random>
#include <set>
#include <vector>

using namespace es5510_test;

// The accumulator at and past the edges of its 48-bit range (loaded before each sample, some rows
// far past it with a stale overflow mark, as a loaded state may have it), a product of the edge
// values accumulated, and the words after reading its halves through Y and the ALU: the output
// the last MAC left in a host register, the low half worked out from the sum, the limits of the
// sign on an overflow; MACs whose results go to 243, to 242 and to a serial register.
TEST(Es5510CodeMac, AccumulatorEdgesAndTheHalvesReadAfterAsThePlainSteps) {
    struct start {
        int64_t mac;
        uint8_t overflow;
    };
    const int64_t top = (int64_t(1) << 47) - 1, bottom = -(int64_t(1) << 47);
    const start starts[] = {
        {top, 0},        {bottom, 0},      {top - 0xffffff, 0}, {bottom + 1, 0},  {0, 0},
        {-1, 0},         {top + 1, 1},     {bottom - 1, 1},     {0, 1},           {INT64_MAX - 5, 1},
        {INT64_MIN + 5, 1}, {top, 1},      {int64_t(0x7fffff) << 24, 0},
    };
    const uint32_t edges[] = {0x800000, 0x7fffff, 0x000001, 0xffffff};
    code_rig rig;
    // Words that do nothing else accumulate 0 (registers 255): the accumulator stays, its overflow
    // worked out again from it.
    const std::vector<insn> words = {
        // Reads 243 before any MAC of the sample: a stale overflow mark gives the limit.
        {.ram = read_io, .acc = 1, .op = MOV, .a = 186, .b = reg_acc_high},
        // The common shape: accumulates 160 x 161 (X, 160, takes the MAC's result); reads 243 as B.
        {.ram = read_delay, .acc = 1, .op = ADD, .a = 170, .b = reg_acc_high, .x = 160, .y = 161},
        // An AND, which keeps the flags the word before sets, reading both halves.
        {.ram = read_io, .acc = 1, .op = AND, .a = 187, .b = reg_acc_low, .x = 188, .y = reg_acc_high},
        {.ram = read_delay, .acc = 1, .op = ADD, .a = 170, .b = reg_acc_high, .x = 160, .y = 161},
        // Reads 243 (the output the last MAC left) as Y and as B, its flags (the carry from bit
        // 24 of the 32-bit sum) read next.
        {.ram = read_delay, .acc = 1, .op = ADD, .a = 171, .b = reg_acc_high, .x = 166, .y = reg_acc_high},
        {.ram = read_io, .acc = 1, .op = MOV, .a = 189, .b = reg_ccr},
        {.ram = read_io, .acc = 1, .op = MOV, .a = 172, .b = reg_acc_low, .x = 167, .y = reg_acc_low},
        // A result for 243 (X names the MAC's register too), the ALU reading 243 as it was before;
        // the next word reads 242 before its own MAC (the overflow ended) and 243 as Y.
        {.ram = read_io, .acc = 1, .op = ADD, .a = 175, .b = reg_acc_high, .x = reg_acc_high, .y = 161},
        {.ram = read_io, .acc = 1, .op = MOV, .a = 176, .b = reg_acc_low, .x = 168, .y = reg_acc_high},
        // 2^47 or -2^47 + 2^24 accumulated: a result for 242 (the overflow stays); the next word
        // reads 243 and, as Y, 242.
        {.ram = read_io, .acc = 1, .x = 190, .y = reg_min},
        {.ram = read_io, .acc = 1, .op = MOV, .a = 178, .b = reg_acc_low, .x = reg_acc_low, .y = 162},
        {.ram = read_io, .acc = 1, .op = MOV, .a = 179, .b = reg_acc_high, .x = 169, .y = reg_acc_low},
        {.ram = read_io, .acc = 1, .op = ADD, .a = 180, .b = reg_acc_low},
        // A result for an output; the output read back.
        {.ram = read_io, .acc = 1, .op = MOV, .a = 181, .b = 162, .x = serial_out6, .y = 161},
        {.ram = read_io, .acc = 1, .op = MOV, .a = 182, .b = serial_out6},
        {.ram = read_io, .acc = 1, .op = MOV, .a = 183, .b = reg_acc_high, .x = 165, .y = reg_acc_high},
        {.ram = read_io, .acc = 1, .op = MOV, .a = 184, .b = reg_acc_low, .x = 165, .y = reg_acc_low},
        // The product alone (-1.0 x -1.0 doubled leaves the range); then its halves read.
        {.ram = read_io, .op = MOV, .a = 173, .b = reg_acc_high, .x = 163, .y = 163},
        {.ram = read_io, .acc = 1, .op = MOV, .a = 174, .b = reg_acc_low, .x = 164, .y = 161},
        {.ram = read_io, .acc = 1, .op = MOV, .a = 185, .b = reg_acc_high},
        // The edges accumulated again; the next word reads 242 as its MAC's Y alone (the code
        // keeps it as a MAC takes it, the limit's low half on an overflow), then the ALU reads it.
        {.ram = read_io, .acc = 1, .op = MOV, .a = 191, .b = 162, .x = 164, .y = 165},
        {.ram = read_io, .acc = 1, .op = MOV, .a = 192, .b = reg_acc_high, .x = 166, .y = reg_acc_low},
        {.ram = read_io, .acc = 1, .op = MOV, .a = 193, .b = reg_acc_low, .x = 167, .y = 164},
        {.ram = read_io, .acc = 1, .op = MOV, .a = 194, .b = reg_acc_low},
        // The same results for 242, 243 and an output from conditional words (which run: no code
        // is masked), stored as the register write stores them; the halves read after each. The
        // first past the range from the product alone, then (its low half replaced by the limit's)
        // past it the other way.
        {.ram = read_io, .x = 163, .y = reg_min},
        {.ram = read_io, .acc = 1, .cond = 1, .op = MOV, .a = 195, .b = reg_acc_low, .x = reg_acc_low, .y = reg_min},
        {.ram = read_io, .acc = 1, .op = MOV, .a = 196, .b = reg_acc_high, .x = 169, .y = reg_acc_high},
        {.ram = read_io, .acc = 1, .x = 190, .y = reg_min},
        {.ram = read_io, .acc = 1, .cond = 1, .op = ADD, .a = 197, .b = reg_acc_high, .x = reg_acc_high, .y = 161},
        {.ram = read_io, .acc = 1, .op = MOV, .a = 198, .b = reg_acc_low, .x = 168, .y = reg_acc_high},
        {.ram = read_io, .acc = 1, .cond = 1, .op = MOV, .a = 199, .b = 162, .x = serial_out6, .y = 161},
        {.ram = read_io, .acc = 1, .op = MOV, .a = 200, .b = reg_acc_high, .x = 165, .y = reg_acc_low},
        tail_word,
        tail_word,
    };
    rig.load(words);
    std::mt19937 rng(11);
    unsigned rows = 0;
    for (const start& s : starts) {
        for (uint32_t x : edges) {
            for (uint32_t y : edges) {
                rig.both([&](es5510_dsp& d) {
                    // Loaded with the END in the latches landing no MAC, so that the accumulator
                    // and its mark reach word 0 as set.
                    load_changed(d, [&](es5510_fields& f) {
                        f.mac = s.mac;
                        f.mac_overflow = s.overflow;
                        f.mac_stage.execute = 0;
                    });
                    d.write_register(160, x);
                    d.write_register(161, y);
                    d.write_register(162, 0x7fffff);
                    d.write_register(163, 0x800000);
                    d.write_register(164, x);
                    d.write_register(165, y);
                    for (unsigned r = 166; r < 170; ++r) d.write_register(uint8_t(r), x ^ y);
                    d.write_register(187, 0xffffff);
                    d.write_register(188, y);
                    d.write_register(190, x == 0x800000 || x == 0xffffff ? 0x800000 : 0x7fffff);
                });
                rig.sample(rng);
                ASSERT_TRUE(rig.alike()) << "start " << std::hex << s.mac << "/" << unsigned(s.overflow) << ", x " << x
                                         << ", y " << y;
                ++rows;
            }
        }
    }
    // (The first sample after the reset starts from no END: it runs no code.) Every step of the
    // program, which stays as it is, runs as written code.
    WHERE_CODE_RUNS EXPECT_EQ(rig.code->code().samples, rows - 1);
    WHERE_CODE_RUNS EXPECT_EQ(rig.code->code().written_steps(), words.size() + 1);
}

// The accumulator's overflow apart from what the accumulator shows (a sum out of range not marked,
// or one in range marked, as a loaded state or a result for register 242 after an overflow leaves
// them), then a word that tests its condition, or one whose condition turns, with a MAC that
// accumulates or a product alone, run or passed by (the mask): where the two ways join, the
// overflow is the one the word leaves, as the halves read right after show, or, after a word
// whose MAC's output nothing takes, the state the sample ends with.
TEST(Es5510CodeMac, AnOverflowApartFromTheAccumulatorWhereConditionalWaysJoinAsThePlainSteps) {
    const insn read_high{.ram = read_io, .op = MOV, .a = 171, .b = reg_acc_high};
    const insn read_low{.ram = read_io, .op = MOV, .a = 172, .b = reg_acc_low};
    // Word 0 tests its condition too, so that the accumulator reaches word 1 as set when both are
    // passed by.
    const insn first{.ram = read_io, .cond = 1};
    const std::vector<insn> programs[] = {
        {first, {.ram = read_io, .acc = 1, .cond = 1, .op = MOV, .a = 170, .b = 161, .x = 164, .y = 165}, read_high, read_low,
         tail_word, tail_word},
        {first, {.ram = read_io, .cond = 1, .op = MOV, .a = 170, .b = 161, .x = 163, .y = 163}, read_high, read_low, tail_word,
         tail_word},
        // (X names a register that takes no writes: the MAC's output goes nowhere.)
        {first, {.ram = read_io, .acc = 1, .cond = 1, .op = MOV, .a = 170, .b = 161, .x = 200, .y = 165}},
    };
    struct start {
        int64_t mac;
        uint8_t overflow;
    };
    const int64_t top = (int64_t(1) << 47) - 1;
    const start starts[] = {{top + 1, 0}, {0x123456789, 1}, {-top - 5, 0}, {-5, 1}, {0x123456789, 0}, {top + 1, 1}};
    for (const std::vector<insn>& words : programs) {
        for (const bool turning : {false, true}) {
            code_rig rig;
            rig.load(words);
            std::mt19937 rng(17);
            unsigned samples = 0;
            for (const start& s : starts) {
                for (const uint32_t mask : {0x00u, 0x04u, 0x04u, 0x00u}) {
                    rig.both([&](es5510_dsp& d) {
                        if (turning) store_word(d, 1, d.program_memory()[1] ^ 0x80);
                        // (Loaded with the END in the latches landing no MAC, so that the accumulator
                        // and its mark reach word 0 as set.)
                        load_changed(d, [&](es5510_fields& f) {
                            f.mac = s.mac;
                            f.mac_overflow = s.overflow;
                            f.mac_stage.execute = 0;
                        });
                        d.write_register(reg_cmr, mask);
                        d.write_register(163, 0x800000);
                        d.write_register(164, 0x7fffff);
                        d.write_register(165, 0x400000);
                    });
                    rig.sample(rng);
                    ASSERT_TRUE(rig.alike()) << "program of " << words.size() << " words" << (turning ? ", turning" : "")
                                             << ", start " << std::hex << s.mac << "/" << unsigned(s.overflow) << ", mask "
                                             << mask;
                    ++samples;
                }
            }
            WHERE_CODE_RUNS EXPECT_EQ(rig.code->code().samples, samples - 1);
            if (!turning) {
                WHERE_CODE_RUNS EXPECT_EQ(rig.code->code().written_steps(), words.size() + 1);
            }
        }
    }
}

// Products with an operand the code knows to be 0: the output and register 242 after a product of
// 0 that did not accumulate (X reading a register that reads 0), as a following MAC's X or Y, alone
// or accumulated, in a chain of such products, through a conditional word (run or not, by the
// mask), into register 243 and in a word whose step keeps the latches; between them products of
// the edge operands that leave the accumulator other than 0, their halves read after, and a
// product of 0 accumulated onto them, which leaves the halves as they were.
TEST(Es5510CodeMac, ProductsOfAnOperandKnownToBeZeroAsThePlainSteps) {
    // Each MAC's X (which takes its result) a register of its own, so that every result stays.
    const std::vector<insn> words = {
        {.ram = read_io, .acc = 1, .x = 160, .y = 161},
        // 0 accumulated: the output and register 242 stay what they were, read by the next MACs.
        {.ram = read_io, .acc = 1, .x = 204, .y = 161},
        {.ram = read_io, .acc = 1, .x = 162, .y = reg_acc_high},
        {.ram = read_io, .acc = 1, .x = 205, .y = 161},
        {.ram = read_io, .acc = 1, .x = 163, .y = reg_acc_low},
        // 0 alone; its output as the next X, then as Y, alone and accumulated.
        {.ram = read_io, .x = 200, .y = 161},
        {.ram = read_io, .x = 164, .y = reg_acc_high},
        {.ram = read_io, .acc = 1, .x = 165, .y = reg_acc_high},
        {.ram = read_io, .op = MOV, .a = 180, .b = reg_acc_low, .x = 166, .y = reg_acc_high},
        {.ram = read_io, .acc = 1, .op = MOV, .a = 181, .b = reg_acc_high, .x = 167, .y = 161},
        // 0 alone; register 242 as the next MACs' Y alone (held for them), accumulated, then alone.
        {.ram = read_io, .y = 161},
        {.ram = read_io, .acc = 1, .x = 168, .y = reg_acc_low},
        {.ram = read_io, .x = 169, .y = reg_acc_low},
        {.ram = read_io, .acc = 1, .op = MOV, .a = 182, .b = reg_acc_high, .x = 170, .y = 161},
        // 0 alone; the output into register 243 (X names the MAC's register), read after.
        {.ram = read_io, .x = 201, .y = 161},
        {.ram = read_io, .x = reg_acc_high, .y = 161},
        {.ram = read_io, .acc = 1, .op = MOV, .a = 183, .b = reg_acc_high, .x = 171, .y = 161},
        // 0 alone; a conditional word reading the output, then a word reading the halves.
        {.ram = read_io, .x = 202, .y = 161},
        {.ram = read_io, .cond = 1, .op = MOV, .a = 184, .b = reg_acc_low, .x = 172, .y = reg_acc_high},
        {.ram = read_io, .acc = 1, .op = MOV, .a = 185, .b = reg_acc_high, .x = 173, .y = reg_acc_low},
        // 0 alone; the output read by a word whose step keeps the latches.
        {.ram = read_io, .x = 203, .y = 161},
        {.ram = read_io, .op = ADD, .a = reg_none, .b = reg_none, .x = 174, .y = reg_acc_high},
        tail_word,
    };
    const uint32_t edges[] = {0x800000, 0x7fffff, 0x000001, 0xffffff, 0x123456, 0};
    const uint32_t masks[] = {0x00, 0x04, 0x84, 0x88};
    code_rig rig;
    rig.load(words);
    std::mt19937 rng(23);
    unsigned rows = 0;
    for (uint32_t x : edges) {
        for (uint32_t y : edges) {
            for (uint32_t mask : masks) {
                rig.both([&](es5510_dsp& d) {
                    d.write_register(161, y);
                    for (unsigned r = 160; r < 175; ++r)
                        if (r != 161) d.write_register(uint8_t(r), x);
                    d.write_register(reg_cmr, mask);
                });
                rig.sample(rng);
                ASSERT_TRUE(rig.alike()) << std::hex << "x " << x << ", y " << y << ", mask " << mask;
                ++rows;
            }
        }
    }
    // (The first sample after the reset starts from no END: it runs no code.)
    WHERE_CODE_RUNS EXPECT_EQ(rig.code->code().samples, rows - 1);
    WHERE_CODE_RUNS EXPECT_EQ(rig.code->code().written_steps(), words.size() + 1);
}

// MACs taking the data-in latch (the delay words read two words before, which the code may keep
// in registers) and storing to one register, one after another: a result the next MAC stores over
// is left out only when nothing reads it first, not when the next word reads it as Y or as B, is
// conditional and does not run, shifts left (ASL2) or reads the accumulator's high half;
// accumulators near the edges of the range, so that outputs saturate.
TEST(Es5510CodeMac, ResultsTheNextMacStoresOverAsThePlainSteps) {
    constexpr unsigned latch = 3;   // the MAC's X from the data-in latch, its result to X's register
    const std::vector<insn> words = {
        nop,
        {.ram = read_delay},
        {.ram = read_delay},
        {.ram = read_delay, .acc = 1, .mux = latch, .x = 170, .y = 171},
        {.ram = read_delay, .acc = 1, .mux = latch, .x = 170, .y = 171},
        {.ram = read_delay, .acc = 1, .mux = latch, .x = 170, .y = 170},
        {.ram = read_delay, .acc = 1, .mux = latch, .x = 170, .y = 171},
        {.ram = read_delay, .acc = 1, .mux = latch, .op = ADD, .a = 172, .b = 170, .x = 170, .y = 171},
        {.ram = read_delay, .acc = 1, .mux = latch, .x = 170, .y = 171},
        {.ram = read_delay, .acc = 1, .cond = 1, .mux = latch, .x = 170, .y = 171},
        {.ram = read_delay, .acc = 1, .mux = latch, .x = 170, .y = 171},
        {.ram = read_delay, .acc = 1, .mux = latch, .op = ASL2, .a = 173, .b = 171, .x = 170, .y = 171},
        {.ram = read_delay, .acc = 1, .mux = latch, .x = 170, .y = 171},
        {.ram = read_delay, .acc = 1, .mux = latch, .x = 170, .y = reg_acc_high},
        {.ram = read_delay, .acc = 1, .mux = latch, .x = 170, .y = 171},
        nop,
        tail_word,
        tail_word,
    };
    const int64_t starts[] = {0, 0x7fffff000000, -0x800000000000, 0x7ffffffff000, 0x123456789a};
    const uint32_t masks[] = {0x00, 0x04, 0x84, 0x88};
    code_rig rig;
    rig.load(words);
    std::mt19937 rng(11);
    for (int64_t start : starts) {
        for (uint32_t mask : masks) {
            std::array<int16_t, 16> delay_words;
            for (size_t k = 0; k < delay_words.size(); ++k) delay_words[k] = int16_t(rng() % 2 ? 0x7fff : -0x8000 + int(k));
            const uint32_t y = rng() % 2 ? 0x7fffff : 0x800000;
            rig.both([&](es5510_dsp& d) {
                for (uint32_t k = 0; k < delay_words.size(); ++k) d.set_delay_word(k, delay_words[k]);
                d.write_register(reg_acc_high, uint32_t(start >> 24) & 0xffffff);
                d.write_register(reg_acc_low, uint32_t(start) & 0xffffff);
                d.write_register(171, y);
                d.write_register(reg_cmr, mask);
            });
            rig.sample(rng);
            ASSERT_TRUE(rig.alike()) << std::hex << start << ", mask " << mask;
        }
    }
    WHERE_CODE_RUNS EXPECT_EQ(rig.code->code().samples, std::size(starts) * std::size(masks) - 1);
    WHERE_CODE_RUNS EXPECT_EQ(rig.code->code().written_steps(), words.size() + 1);
}

namespace {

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
// register and back, its Y changed, a word made anew or changed in any field. Every sample runs as
// the plain steps run it from the same state.
TEST(Es5510CodeMac, MacResultsForTheAccumulatorAndTheSerialRegistersRunAsThePlainSteps) {
    state_writer state;
    int overflowed = 0;
    for (uint32_t program = 1; program <= 24; ++program) {
        auto [plain, fast] = plain_and_fast();
        std::mt19937 rng(program * 31337);
        for (es5510_dsp* d : {plain.get(), fast.get()}) {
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
            for (es5510_dsp* d : {plain.get(), fast.get()}) d->set_program_word(uint8_t(k), word);
        }
        for (int sample = 0; sample < 60; ++sample) {
            const unsigned changes = rng() % 4 == 0 ? 0 : 1 + rng() % 3;
            for (unsigned n = 0; n < changes; ++n) {
                const uint8_t at = uint8_t(rng() % length);
                const uint64_t was = fast->program_memory()[at];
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
                for (es5510_dsp* d : {plain.get(), fast.get()}) {
                    if (writer == 2) d->set_program_word(at, word);
                    else host_store(*d, at, word, writer == 1, 0x7fffff);
                }
            }
            fast->written_code = rng() % 10 != 0;
            ASSERT_TRUE(sample_from_its_state(*fast, *plain, state, rng)) << "program " << program << ", sample " << sample;
            // Past the signed 48-bit range (the accumulator plus 2^47 has bits above bit 47), or
            // brought back into it by a write to 242 after it overflowed.
            overflowed += ((uint64_t(plain->mac) + (uint64_t(1) << 47)) >> 48) != 0 || plain->mac_overflow;
        }
    }
    EXPECT_GT(overflowed, 24 * 60 / 20) << "the accumulator seldom left its range";
}

// A word whose MAC writes its own X register, an accumulator half or a serial register, with the
// accumulator at the edges of its 48-bit range and past them: words before it accumulate the
// products of the constants (-1.0 x -1.0 doubled is 2^47, the largest value squared just below),
// the word itself accumulates a product of X's value and the edge values or replaces the
// accumulator with the product alone; the words after it read the low half (the limit's while the
// accumulator is marked overflowed), the high half, accumulate on, and read the serial register.
// Each row runs a few samples from the accumulator written first, so that the range is left
// further each sample.
TEST(Es5510CodeMac, AMacToTheAccumulatorAtAndPastItsRangeRunsAsThePlainSteps) {
    constexpr unsigned nop = read_io;
    struct edge_case {
        const char* name;
        uint32_t high, low;            // the accumulator written before the first sample
        std::vector<insn> before;      // words that accumulate first
        insn writer;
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
        {"at the top, one step past it, to 243", 0x7fffff, 0xffffff, {}, to(reg_acc_high, 162, 1)},
        {"at the top, one step past it, to 242", 0x7fffff, 0xffffff, {}, to(reg_acc_low, 162, 1)},
        {"at the bottom, one step below it, to 243", 0x800000, 0x000000, {}, to(reg_acc_high, 162, 1)},
        {"at the bottom, one step below it, to 242", 0x800000, 0x000000, {}, to(reg_acc_low, 162, 1)},
        {"far past the top, to 243", 0, 0, {push_up, push_up, nudge_up}, to(reg_acc_high, 160, 1)},
        {"far past the top, to 242", 0, 0, {push_up, push_up, nudge_up}, to(reg_acc_low, 160, 1)},
        {"far below the bottom, to 243", 0, 0, {push_down, push_down, push_down}, to(reg_acc_high, 161, 1)},
        {"far below the bottom, to 242", 0, 0, {push_down, push_down}, to(reg_acc_low, 163, 1)},
        {"the product alone, -1.0 squared, to 243", 0x800000, 0, {}, to(reg_acc_high, reg_min, 0)},
        {"the product alone, -1.0 squared, to 242", 0, 0x800000, {}, to(reg_acc_low, reg_min, 0)},
        {"past the top, to a serial register", 0, 0, {push_up}, to(serial_out6, 160, 1)},
        {"below the bottom, to a serial register", 0, 0, {push_down, push_down}, to(serial_out7, 161, 1)},
        {"past the top, to a serial register its ALU writes too", 0, 0, {push_up},
         insn{.ram = nop, .acc = 1, .op = MOV, .a = serial_out6, .b = 169, .x = serial_out6, .y = 160}},
        {"to a serial register its ALU reads", 0, 0, {push_up},
         insn{.ram = nop, .acc = 1, .op = ADD, .a = 168, .b = serial_out6, .x = serial_out6, .y = 160}},
        {"to 243, reading both halves", 0x7fffff, 0xfffff0, {nudge_up},
         insn{.ram = nop, .acc = 1, .op = ADD, .a = 168, .b = reg_acc_high, .x = reg_acc_high, .y = reg_acc_low}},
    };
    state_match<es5510_dsp> same_state;
    for (const edge_case& c : cases) {
        auto [plain, fast] = plain_and_fast();
        std::vector<insn> words = {keep};
        words.insert(words.end(), c.before.begin(), c.before.end());
        words.push_back(c.writer);
        for (const insn& w : {insn{.ram = nop, .acc = 1, .op = MOV, .a = 171, .b = reg_acc_low},
                              insn{.ram = nop, .acc = 1, .op = MOV, .a = 170, .b = reg_acc_high},
                              insn{.ram = nop, .acc = 1, .op = MOV, .a = 172, .b = c.writer.x, .x = reg_max, .y = 162},
                              insn{.ram = nop, .acc = 1, .op = ADD, .a = 173, .b = reg_acc_high},
                              insn{.ram = nop, .acc = 1, .op = ADD, .a = 174, .b = 175}, keep, insn{.acc = 1, .op = END}})
            words.push_back(w);
        for (es5510_dsp* d : {plain.get(), fast.get()}) {
            d->reset();
            d->write_register(reg_memory_size, 0);
            set_edge_registers(*d);
            d->write_register(reg_acc_high, c.high);
            d->write_register(reg_acc_low, c.low);
            for (size_t k = 0; k < words.size(); ++k) store_word(*d, uint8_t(k), encode(words[k]));
        }
        std::mt19937 rng(5);
        for (int sample = 0; sample < 6; ++sample) {
            run_alike(*plain, *fast, rng);
            ASSERT_TRUE(runs_as_plain(same_state, *fast, *plain)) << c.name << ", sample " << sample;
            ASSERT_TRUE(fast->code().facts_hold()) << c.name << ", sample " << sample;
        }
        // (The first sample after the reset starts from no END: it runs no code.)
        WHERE_CODE_RUNS EXPECT_EQ(fast->code().samples, 5u) << c.name;
        WHERE_CODE_RUNS EXPECT_EQ(fast->code().written_steps(), words.size()) << c.name;
    }
}

// Word 1 reads the accumulator's high half and the codes word 0 leaves; the END in the latches as a
// sample starts writes the register word 0's MAC reads, or not: word 1 must find what it reads as
// word 0 left it.
TEST(Es5510CodeMac, AWordHandedWhatItReadsAfterWordZeroRanThroughTheLatches) {
    state_match<es5510_dsp> same_state;
    const uint64_t ends[] = {
        encode({.op = END, .a = 120}),   // its result goes to register 120, which word 0's MAC reads
        encode({.op = END}),
    };
    for (const uint64_t end : ends) {
        auto [plain, fast] = plain_and_fast();
        for (es5510_dsp* d : {plain.get(), fast.get()}) set_up(*d, 777, 0);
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
        for (es5510_dsp* d : {plain.get(), fast.get()})
            for (unsigned k = 0; k < std::size(words); ++k) store_word(*d, uint8_t(k), words[k]);
        std::set<uint32_t> products;
        for (int sample = 0; sample < 40; ++sample) {
            run_alike(*plain, *fast, rng);
            ASSERT_TRUE(runs_as_plain(same_state, *fast, *plain)) << "END " << std::hex << end << ", sample " << sample;
            ASSERT_TRUE(fast->code().facts_hold()) << "END " << std::hex << end << ", sample " << sample;
            products.insert(plain->gpr[124]);
        }
        // What word 1 reads changes from sample to sample.
        EXPECT_GT(products.size(), 10u);
    }
}
