// When the ES5510's code writer writes code, and what it keeps: a program that stands is written
// once, in one piece, and runs as code every sample; a word written back and forth finds the code
// kept for each of its forms; a word rewritten faster than its code pays for itself leaves the
// steps around it to the decoded step, until it stands again; a memory size the host moves every
// sample stops being written into the code. Every sample still runs as the plain steps. Also the
// accumulator's halves written by the ALU at and past the accumulator's range.
#include "base/state_io.h"
#include "es5510_program.h"
#include "sound/es5510/es5510.h"
#include "support/es5510_random.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

using namespace es5510_test;

namespace {

// A reverb-like program of `count` words and its END: delay reads accumulated and added, every
// fifth word a delay write of the queue's head (nothing pushes: the queue stays empty), an output.
std::vector<insn> reverb(unsigned count) {
    std::vector<insn> words = {nop};
    for (unsigned k = 1; k + 1 < count; ++k)
        words.push_back(k % 5 == 0 ? insn{.ram = write_delay, .op = ADD, .a = 170, .b = serial_in0}
                                   : insn{.ram = read_delay, .acc = 1, .op = ADD, .a = 160 + k % 8, .b = 170, .x = 168 + k % 4,
                                          .y = reg_acc_high});
    words.push_back({.ram = read_io, .op = MOV, .a = serial_out6, .b = 170});
    return words;
}

void set_up_reverb(code_rig& rig, unsigned count) {
    rig.load(reverb(count));
    rig.both([](es5510_dsp& d) {
        d.write_register(reg_delay_length, 0x3fff);
        for (unsigned k = 1; k < 60; ++k) d.write_register(uint8_t(k), k * 211);
    });
}

// Samples on the rig, the outputs compared every sample and the whole state every 16th.
testing::AssertionResult run_rig(code_rig& rig, std::mt19937& rng, int samples) {
    for (int sample = 0; sample < samples; ++sample) {
        rig.sample(rng);
        if (sample % 16 == 15 || sample + 1 == samples) {
            if (testing::AssertionResult alike = rig.alike(); !alike) return alike << " (sample " << sample << ")";
        } else if (rig.code->read_serial(6) != rig.plain->read_serial(6) || rig.code->read_serial(7) != rig.plain->read_serial(7)) {
            return testing::AssertionFailure() << "outputs differ at sample " << sample;
        }
    }
    return testing::AssertionSuccess();
}

}  // namespace

// A program that stands is written once, every step in one piece (one layout, one step written a
// word), and every sample after the first (which starts from no END) runs as code, no step left
// to the decoded step and no code kept for another key.
TEST(Es5510CodePolicy, AProgramThatStandsIsWrittenOnce) {
    for (const unsigned count : {3u, 40u, 159u}) {
        code_rig rig;
        set_up_reverb(rig, count);
        std::mt19937 rng(7);
        ASSERT_TRUE(run_rig(rig, rng, 200)) << count << " words";
        const es5510_code& code = rig.code->code();
        WHERE_CODE_RUNS {
            EXPECT_EQ(code.samples, 199u) << count << " words";
            EXPECT_EQ(code.layouts, 1u) << count << " words";
            EXPECT_EQ(code.steps_written, count + 1) << count << " words";
            EXPECT_EQ(code.written_steps(), count + 1) << count << " words";
            EXPECT_EQ(code.stepped_words, 0u) << count << " words";
            EXPECT_EQ(code.steps_reused, 0u) << count << " words";
        }
    }
}

// One word written to another form and back, every 64 samples (long enough for the code written
// for the other form to run a while): once both forms have code, each flip puts kept code back (the
// steps reused grow), no step is written again and none is left to the decoded step. The other
// form is another operand, a condition turned, another operation, an END put in.
TEST(Es5510CodePolicy, AWordFlippedBackAndForthReusesKeptCode) {
    struct flip {
        const char* name;
        uint64_t (*other)(uint64_t word);
    };
    const flip flips[] = {
        {"operand B moved", [](uint64_t w) { return w ^ (uint64_t(1) << 24); }},
        {"condition turned", [](uint64_t w) { return w ^ 0x80; }},
        {"another operation", [](uint64_t w) { return (w & ~(uint64_t(15) << 12)) | uint64_t(SUB) << 12; }},
        {"END put in", [](uint64_t) { return encode({.op = END}); }},
    };
    for (const flip& f : flips) {
        code_rig rig;
        set_up_reverb(rig, 60);
        std::mt19937 rng(11);
        const uint8_t at = 23;
        const uint64_t own = rig.code->program_memory()[at], other = f.other(own);
        ASSERT_TRUE(run_rig(rig, rng, 64)) << f.name;
        uint64_t written = 0, stepped = 0, reused = 0;
        for (int flip = 0; flip < 8; ++flip) {
            rig.both([&](es5510_dsp& d) { store_word(d, at, flip % 2 ? own : other); });
            ASSERT_TRUE(run_rig(rig, rng, 64)) << f.name << ", flip " << flip;
            const es5510_code& code = rig.code->code();
            if (flip == 3) {
                written = code.steps_written;
                stepped = code.stepped_words;
                reused = code.steps_reused;
            }
        }
        const es5510_code& code = rig.code->code();
        WHERE_CODE_RUNS {
            EXPECT_EQ(code.samples, 64u * 9 - 1) << f.name;
            EXPECT_EQ(code.steps_written, written) << f.name;
            // (The first sample after the END moves starts from the latches the other END left:
            // its first two steps are the decoded step's.)
            EXPECT_LE(code.stepped_words, stepped + (f.other(0) == encode({.op = END}) ? 2 * 4 : 0)) << f.name;
            EXPECT_GT(code.steps_reused, reused) << f.name;
            EXPECT_EQ(code.layouts, 1u) << f.name;
        }
    }
}

// A word rewritten before every sample with a word it never had: the steps whose keys it changes
// are left to the decoded step (no code written for each new key), and every sample still runs as
// the plain steps; once the word stands, code comes back for them, and no step is left to the
// decoded step any more.
TEST(Es5510CodePolicy, AWordRewrittenEverySampleIsLeftToTheDecodedStep) {
    code_rig rig;
    set_up_reverb(rig, 60);
    std::mt19937 rng(13);
    ASSERT_TRUE(run_rig(rig, rng, 32));
    const uint64_t written = rig.code->code().steps_written;
    for (int sample = 0; sample < 300; ++sample) {
        const insn w{.ram = read_delay, .acc = 1, .op = ADD, .a = 160u + unsigned(sample) % 8, .b = unsigned(sample) % 160,
                     .x = 168, .y = reg_acc_high};
        rig.both([&](es5510_dsp& d) { store_word(d, 31, encode(w)); });
        rig.sample(rng);
        ASSERT_TRUE(rig.alike()) << "sample " << sample;
    }
    const es5510_code& code = rig.code->code();
    WHERE_CODE_RUNS {
        EXPECT_GT(code.stepped_words, 300u) << "the word's step ran as code";
        EXPECT_LT(code.steps_written - written, 300u) << "code was written for every new word";
    }
    // Standing again: code within the longest wait for it.
    ASSERT_TRUE(run_rig(rig, rng, 5000));
    const uint64_t stepped = code.stepped_words;
    ASSERT_TRUE(run_rig(rig, rng, 100));
    WHERE_CODE_RUNS EXPECT_EQ(code.stepped_words, stepped);
    WHERE_CODE_RUNS EXPECT_EQ(code.written_steps(), 61u);
}

// The host moves the memory size and the delay line every sample (as a guest that sweeps a delay
// does): after a few samples the code stops taking them as constants (no more layouts), and every
// sample runs as the plain steps.
TEST(Es5510CodePolicy, AMemorySizeMovedEverySampleStopsBeingWrittenIn) {
    code_rig rig;
    set_up_reverb(rig, 60);
    std::mt19937 rng(17);
    uint64_t layouts = 0;
    for (int sample = 0; sample < 400; ++sample) {
        const uint32_t size = sample % 2 ? 0 : 0xf, length = 0x3000 + uint32_t(sample) * 16;
        rig.both([&](es5510_dsp& d) {
            d.write_register(reg_memory_size, size);
            d.write_register(reg_delay_length, length);
        });
        rig.sample(rng);
        ASSERT_TRUE(rig.alike()) << "sample " << sample;
        if (sample == 100) layouts = rig.code->code().layouts;
    }
    WHERE_CODE_RUNS EXPECT_EQ(rig.code->code().layouts, layouts);
    WHERE_CODE_RUNS EXPECT_LT(layouts, 20u);
    WHERE_CODE_RUNS EXPECT_EQ(rig.code->code().samples, 399u);
}

// The ALU writes the accumulator's halves (242 its low 24 bits, sign-extended from bit 47; 243 its
// high half, which ends an overflow) with values at the range's edges and from a serial input,
// after MACs that take the accumulator past its range and with it loaded past its range and
// marked overflowed or not; the next words read both halves through the MAC and the ALU, accumulate
// on, and a word whose MAC and ALU both write a half.
TEST(Es5510CodeMac, HalvesWrittenByTheAluAtAndPastTheRangeAsThePlainSteps) {
    const std::vector<insn> words = {
        nop,
        {.ram = read_io, .acc = 1, .x = reg_min, .y = reg_min},
        {.ram = read_io, .op = MOV, .a = reg_acc_low, .b = 160},
        {.ram = read_io, .acc = 1, .op = MOV, .a = 170, .b = reg_acc_high, .x = 171, .y = reg_acc_low},
        {.ram = read_io, .op = MOV, .a = reg_acc_high, .b = 161},
        {.ram = read_io, .acc = 1, .op = ADD, .a = 172, .b = reg_acc_low, .x = 173, .y = reg_acc_high},
        {.ram = read_io, .acc = 1, .x = reg_min, .y = reg_max},
        {.ram = read_io, .op = ADD, .a = reg_acc_high, .b = reg_acc_high},
        {.ram = read_io, .op = MOV, .a = 174, .b = reg_acc_low, .x = 175, .y = reg_acc_low},
        {.ram = read_io, .op = MOV, .a = reg_acc_low, .b = serial_in0},
        {.ram = read_io, .acc = 1, .op = MOV, .a = 176, .b = reg_acc_high, .x = 177, .y = reg_acc_low},
        {.ram = read_io, .acc = 1, .op = MOV, .a = reg_acc_high, .b = 162, .x = reg_acc_low, .y = 161},
        {.ram = read_io, .op = MOV, .a = 178, .b = reg_acc_low},
        {.ram = read_io, .acc = 1, .op = MOV, .a = 179, .b = reg_acc_high, .x = 180, .y = 160},
        {.ram = read_io, .op = ADD, .a = 181, .b = reg_acc_high},
        tail_word,
        tail_word,
    };
    struct start {
        int64_t mac;
        uint8_t overflow;
    };
    const int64_t top = (int64_t(1) << 47) - 1;
    const start starts[] = {{0, 0}, {top, 0}, {-top - 1, 0}, {top + 1, 1}, {-top - 2, 1}, {0x123456789a, 1}, {INT64_MAX - 3, 1}};
    const uint32_t edges[] = {0x7fffff, 0x800000, 0xffffff, 0x000001, 0};
    code_rig rig;
    rig.load(words);
    std::mt19937 rng(29);
    unsigned samples = 0;
    for (const start& s : starts) {
        for (const uint32_t low : edges) {
            for (const uint32_t high : edges) {
                rig.both([&](es5510_dsp& d) {
                    load_changed(d, [&](es5510_fields& f) {
                        f.mac = s.mac;
                        f.mac_overflow = s.overflow;
                    });
                    d.write_register(160, low);
                    d.write_register(161, high);
                    d.write_register(162, low ^ high);
                });
                rig.sample(rng);
                ASSERT_TRUE(rig.alike()) << std::hex << "start " << s.mac << "/" << unsigned(s.overflow) << ", low " << low
                                         << ", high " << high;
                ++samples;
            }
        }
    }
    WHERE_CODE_RUNS EXPECT_EQ(rig.code->code().samples, samples - 1);
    WHERE_CODE_RUNS EXPECT_EQ(rig.code->code().written_steps(), words.size() + 1);
}
