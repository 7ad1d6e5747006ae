// The written code against the plain steps where its later parts could part from them: ADD-type
// operations of operands that hold more than 24 bits (the codes, the serial registers, the data-in
// latch, whose bit 24 turns the carry), the memory size a word writes (its masks and increment
// written by the code itself), and words turned round after round, each change met again put in
// as it was worked out before. Each sample both chips must leave the same outputs and state.
#include "es5510_program.h"
#include "sound/es5510/es5510.h"
#include "support/es5510_random.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

using namespace es5510_test;

// ADD, ADDU, SUB, SUBU and CMP of every pair of the registers whose values may hold more than 24
// bits (the codes sign-extended, a serial input, the data-in latch a delay read fills) with each
// other and with a general register, the codes' value each sample one of a set that crosses the
// sign, the serial inputs random: the codes the next word reads (and the result) as the plain
// steps make them.
TEST(Es5510CodeAdd, OperandsWiderThan24BitsCarryAsThePlainSteps) {
    const unsigned wide[] = {reg_ccr, serial_in0, reg_memory_size /* the data-in latch */, 170};
    const uint32_t codes[] = {0x00, 0x7f, 0x80, 0xff, 0x48, 0xc8};
    for (const unsigned op : {ADD, ADDU, SUB, SUBU, CMP}) {
        for (const unsigned a : wide) {
            for (const unsigned b : wide) {
                if (a == 170 && b == 170) continue;
                code_rig rig;
                // The data-in latch holds the delay word that word 1 reads when word 3 latches.
                const std::vector<insn> words = {
                    nop,
                    {.ram = read_delay, .op = MOV, .a = 171, .b = 171},
                    nop,
                    {.ram = read_io, .op = op, .a = a, .b = b},
                    {.ram = read_io, .op = MOV, .a = 177, .b = reg_ccr},
                    {.ram = read_io, .op = MOV, .a = 178, .b = a},
                    tail_word,
                    tail_word,
                };
                rig.load(words);
                std::mt19937 rng(op * 977 + a * 31 + b);
                unsigned samples = 0;
                for (const uint32_t c : codes) {
                    for (int repeat = 0; repeat < 3; ++repeat) {
                        const int16_t word = int16_t(rng());
                        const uint32_t v = rng() & 0xffffff;
                        rig.both([&](es5510_dsp& d) {
                            d.write_register(reg_ccr, c);
                            d.write_register(170, v);
                            d.set_delay_word(0, word);
                        });
                        rig.sample(rng);
                        ASSERT_TRUE(rig.alike()) << "operation " << op << ", A " << a << ", B " << b << std::hex
                                                 << ", codes " << c;
                        ++samples;
                    }
                }
                WHERE_CODE_RUNS EXPECT_EQ(rig.code->code().samples, samples - 1) << "operation " << op;
            }
        }
    }
}

// The memory size written by a word's MAC and by its ALU (the count of the value's low one bits, 0
// to 24, whatever lies above them and above bit 23), then used by the next words' delay and table
// addresses and read back: the masks and increment the plain steps' register write makes.
TEST(Es5510CodeRegisters, MemorySizeWrittenByWordsAsThePlainSteps) {
    std::vector<uint32_t> values;
    for (unsigned ones = 0; ones <= 24; ++ones) {
        const uint32_t low = ones == 0 ? 0 : (0xffffffu >> (24 - ones));
        values.push_back(low);
        values.push_back(low | (ones < 23 ? 0x800000u : 0));   // a one above the run
    }
    values.push_back(0xffffffff);
    const std::vector<insn> words = {
        nop,
        {.ram = read_io, .op = MOV, .a = reg_memory_size, .b = 170},   // the ALU writes it
        {.ram = read_delay, .op = MOV, .a = 172, .b = 173},
        {.ram = write_delay, .op = MOV, .a = 174, .b = 175},
        {.ram = read_table_a, .op = MOV, .a = 176, .b = 176, .x = reg_memory_size, .y = 171},   // and the MAC
        {.ram = read_delay, .op = MOV, .a = 178, .b = reg_memory_size},
        {.ram = read_table_b, .op = ADD, .a = 179, .b = 172},
        tail_word,
        tail_word,
    };
    code_rig rig;
    rig.load(words);
    rig.both([](es5510_dsp& d) {
        d.write_register(reg_delay_length, 0x1234);
        d.write_register(reg_table_a_base, 0x4567);
        d.write_register(reg_table_b_base, 0x89ab);
        for (unsigned k = 0; k < 8; ++k) d.write_register(uint8_t(k), 0x010203 * (k + 1));
    });
    std::mt19937 rng(245);
    unsigned samples = 0;
    for (const uint32_t v : values) {
        rig.both([&](es5510_dsp& d) {
            d.write_register(170, v);
            d.write_register(171, 1);
            d.write_register(173, v ^ 0x5a5a5a);
        });
        rig.sample(rng);
        ASSERT_TRUE(rig.alike()) << std::hex << "value " << v;
        ++samples;
    }
    WHERE_CODE_RUNS EXPECT_EQ(rig.code->code().samples, samples - 1);
}

// Words turned one after another, round after round, as a guest that turns bits through the host
// interface does: each sample the next word of a span has a bit turned (its condition, an operand,
// its operation, its RAM operation). Every sample runs as the plain steps; from the third round on
// the program goes through forms it has had before, so by the fifth round most steps' code is put
// back from what was kept rather than written anew.
TEST(Es5510CodeChanges, WordsTurnedRoundAfterRoundRunAsThePlainSteps) {
    struct turn {
        const char* name;
        uint64_t bits;
    };
    const turn turns[] = {
        {"condition", 0x80},
        {"operand B", uint64_t(1) << 24},
        {"operand Y", uint64_t(1) << 40},
        {"operation", uint64_t(1) << 12},
        {"RAM operation", uint64_t(1) << 3},
        {"condition and operand A", 0x80 | uint64_t(1) << 17},
    };
    for (const turn& t : turns) {
        for (uint32_t program = 1; program <= 3; ++program) {
            code_rig rig;
            // (Masks that the turns keep changing would be noted anew now and then, the code with them.)
            rig.code->speculate_masks = false;
            const unsigned length = 40 + program * 30;
            load_mixed(rig, program * 131 + uint32_t(t.bits), length, program == 3);
            std::mt19937 rng(program);
            const unsigned span = length - 6;
            uint64_t written_after_one = 0, written_after_four = 0, reused_after_four = 0;
            for (unsigned sample = 0; sample < span * 5; ++sample) {
                const uint8_t at = uint8_t(3 + sample % span);
                const uint64_t word = rig.plain->program_memory()[at] ^ t.bits;
                rig.both([&](es5510_dsp& d) { store_word(d, at, word); });
                rig.sample(rng);
                ASSERT_TRUE(rig.alike()) << t.name << ", program " << program << ", sample " << sample;
                if (sample + 1 == span) written_after_one = rig.code->code().steps_written;
                if (sample + 1 == span * 4) {
                    written_after_four = rig.code->code().steps_written;
                    reused_after_four = rig.code->code().steps_reused;
                }
            }
            WHERE_CODE_RUNS {
                const uint64_t written_last = rig.code->code().steps_written - written_after_four;
                const uint64_t reused_last = rig.code->code().steps_reused - reused_after_four;
                EXPECT_LT(written_last * 4, written_after_one) << t.name << ", program " << program;
                EXPECT_GT(reused_last, written_last) << t.name << ", program " << program;
                EXPECT_GT(rig.code->code().samples, span * 4) << t.name << ", program " << program;
            }
        }
    }
}

// Each word reads, through its MAC (X and Y) and its ALU (A and B, moved up for an ADD), the
// registers the word before has just written and their neighbours: the register itself, the one
// above it and the one two above, whose bytes the written code may take in one load with the
// stored ones. The values cross bit 23, so that a register taken with a wrong neighbour's byte or
// sign shows.
TEST(Es5510CodeRegisters, RegistersJustWrittenReadByTheNextWordAsThePlainSteps) {
    for (const unsigned base : {0u, 160u}) {
        for (const unsigned apart : {1u, 2u, 5u}) {
            std::vector<insn> words = {nop};
            // Word k's ALU writes A = base + k, its MAC X = base + k + apart.
            for (unsigned k = 1; k <= 24; ++k) {
                const unsigned a = base + k, x = base + k + apart;
                words.push_back({.ram = read_io, .acc = k % 3 == 0 ? 1u : 0u, .op = k % 2 ? ADD : SUB,
                                 .a = a, .b = a - 1, .x = x, .y = x + 1});
            }
            words.push_back(tail_word);
            words.push_back(tail_word);
            code_rig rig;
            rig.load(words);
            std::mt19937 rng(base * 7 + apart);
            unsigned samples = 0;
            for (int s = 0; s < 40; ++s) {
                rig.both([&](es5510_dsp& d) {
                    std::mt19937 values{unsigned(s)};
                    for (unsigned r = base; r < base + 32; ++r) d.write_register(uint8_t(r), values() & 0xffffff);
                });
                rig.sample(rng);
                ASSERT_TRUE(rig.alike()) << "registers from " << base << ", " << apart << " apart, sample " << s;
                ++samples;
            }
            WHERE_CODE_RUNS EXPECT_EQ(rig.code->code().samples, samples - 1) << base << ", " << apart;
        }
    }
}

namespace {

// Samples run on both chips: the outputs compared after each, the whole state (a costly
// comparison) every thousandth and after the last.
testing::AssertionResult run_compared(code_rig& rig, std::mt19937& rng, int samples) {
    for (int s = 0; s < samples; ++s) {
        rig.sample(rng);
        if (rig.code->read_serial(6) != rig.plain->read_serial(6) || rig.code->read_serial(7) != rig.plain->read_serial(7))
            return testing::AssertionFailure() << "outputs differ (sample " << s << ")";
        if (s % 1000 == 999 || s + 1 == samples)
            if (testing::AssertionResult same = rig.alike(); !same) return same << " (sample " << s << ")";
    }
    return testing::AssertionSuccess();
}

}  // namespace

// A program put in word by word, as a guest writes one through the host interface, then left to
// stand: the code written in pieces as the words came is laid out anew in one piece once the
// program has stood a while (not at once, and once only), the samples running as the plain steps
// throughout.
TEST(Es5510CodeLayout, AProgramThatStandsIsLaidOutAgainInOnePiece) {
    code_rig rig;
    load_mixed(rig, 77, 100);
    std::mt19937 rng(77), words(78);
    ASSERT_TRUE(run_compared(rig, rng, 50));
    for (unsigned k = 0; k < 40; ++k) {
        const uint64_t w = mixed_word(words, 10 + k);
        rig.both([&](es5510_dsp& d) { store_word(d, uint8_t(10 + k), w); });
        ASSERT_TRUE(run_compared(rig, rng, 3)) << "word " << 10 + k;
    }
    const uint64_t layouts = rig.code->code().layouts;
    ASSERT_TRUE(run_compared(rig, rng, 200));
    WHERE_CODE_RUNS EXPECT_EQ(rig.code->code().layouts, layouts) << "laid out before the program stood a while";
    ASSERT_TRUE(run_compared(rig, rng, 40000));
    WHERE_CODE_RUNS {
        EXPECT_EQ(rig.code->code().layouts, layouts + 1);
        EXPECT_EQ(rig.code->code().written_steps(), 101u);
    }
}

// A program that changes again a little after each time it would be laid out anew for standing:
// each such layout that did not pay for itself makes the wait for the next twice as long, so that,
// changing every 5,000 samples, it is laid out anew for standing a few times at most however long
// it goes on. (The layouts its steps' running apart from the layout calls for are another count.)
TEST(Es5510CodeLayout, LayoutsThatDoNotPayMakeTheWaitLonger) {
    for (const int period : {5000, 300}) {
        code_rig rig;
        load_mixed(rig, 91, 100);
        std::mt19937 rng(91), words(92);
        ASSERT_TRUE(run_compared(rig, rng, 10));
        const auto for_standing = [&] {
            const es5510_code& c = rig.code->code();
            return c.layouts - c.layouts_for_steps_apart;
        };
        const uint64_t layouts = for_standing();
        for (int change = 0; change < 40; ++change) {
            const uint8_t at = uint8_t(20 + change % 7);
            const uint64_t w = mixed_word(words, at);
            rig.both([&](es5510_dsp& d) { store_word(d, at, w); });
            ASSERT_TRUE(run_compared(rig, rng, period)) << "period " << period << ", change " << change;
        }
        WHERE_CODE_RUNS EXPECT_LE(for_standing(), layouts + 3) << "period " << period;
    }
}

// A program given a new form every 300 samples, two words at random positions each time, never
// stands long enough to be laid out for standing, and its steps' code goes apart from the layout
// piece by piece, each costing jumps every sample. It is laid out anew now and then for that: a
// few times over 150 forms (a layout costs what the jumps of a few thousand samples do), not at
// every form, and every sample runs as the plain steps.
TEST(Es5510CodeLayout, AProgramThatKeepsChangingIsLaidOutAnewNowAndThen) {
    code_rig rig;
    load_mixed(rig, 45, 160);
    std::mt19937 rng(45), words(46);
    ASSERT_TRUE(run_compared(rig, rng, 10));
    const uint64_t layouts = rig.code->code().layouts;
    for (int form = 0; form < 150; ++form) {
        for (int k = 0; k < 2; ++k) {
            const uint8_t at = uint8_t(words() % 160);
            const uint64_t w = mixed_word(words, at);
            rig.both([&](es5510_dsp& d) { store_word(d, at, w); });
        }
        ASSERT_TRUE(run_compared(rig, rng, 300)) << "form " << form;
    }
    WHERE_CODE_RUNS {
        const es5510_code& c = rig.code->code();
        EXPECT_GE(c.layouts_for_steps_apart, 2u);
        EXPECT_LE(c.layouts_for_steps_apart, 15u);
        EXPECT_EQ(c.layouts - layouts, c.layouts_for_steps_apart) << "laid out for standing";
    }
}

// Words whose conditions a guest turns one after another, every 30 samples, round after round:
// from the second round on each turn takes the program to a form it had before, and the change is
// put back as worked out before (or, with that off, its steps take the code kept for their keys),
// which a layout would lose. Such steps do not count towards laying the program out anew: it is
// not laid out again in six rounds, though its steps run apart from the layout most of the time.
TEST(Es5510CodeLayout, WordsTurnedAmongFormsMetBeforeKeepTheirCode) {
    for (const bool changes_put_back : {true, false}) {
        code_rig rig;
        rig.code->reused_changes = changes_put_back;
        load_mixed(rig, 61, 60);
        std::mt19937 rng(61);
        ASSERT_TRUE(run_compared(rig, rng, 10));
        const uint64_t layouts = rig.code->code().layouts;
        for (int round = 0; round < 6; ++round) {
            for (uint8_t at = 3; at < 57; ++at) {
                const uint64_t word = rig.plain->program_memory()[at] ^ 0x80;
                rig.both([&](es5510_dsp& d) { store_word(d, at, word); });
                ASSERT_TRUE(run_compared(rig, rng, 30))
                    << "changes put back " << changes_put_back << ", round " << round << ", word " << int(at);
            }
        }
        WHERE_CODE_RUNS {
            const es5510_code& c = rig.code->code();
            EXPECT_EQ(c.layouts, layouts) << "changes put back " << changes_put_back;
            EXPECT_GT(changes_put_back ? c.changes_reused : c.steps_reused, 100u) << "changes put back " << changes_put_back;
        }
    }
}

// A program cut short by an END, laid out anew as it stands (after a while, or because the memory
// size moved), then given its length back: the steps past the END, whose code went with the old
// layout, run as the plain steps again, and with code.
TEST(Es5510CodeLayout, StepsPastAnEndRunAgainAfterALayout) {
    for (const bool memory_moves : {false, true}) {
        code_rig rig;
        // (The masks the program's words write, noted, would lay it out anew at once.)
        rig.code->speculate_masks = false;
        load_mixed(rig, 123, 100);
        std::mt19937 rng(123);
        ASSERT_TRUE(run_compared(rig, rng, 20));
        const uint64_t word = rig.plain->program_memory()[8];
        rig.both([&](es5510_dsp& d) { store_word(d, 8, encode({.op = END})); });
        ASSERT_TRUE(run_compared(rig, rng, 20));
        const uint64_t layouts = rig.code->code().layouts;
        if (memory_moves) {
            rig.both([&](es5510_dsp& d) { d.write_register(reg_memory_size, 0x3ff); });
            ASSERT_TRUE(run_compared(rig, rng, 20));
        } else {
            ASSERT_TRUE(run_compared(rig, rng, 40000));
        }
        WHERE_CODE_RUNS ASSERT_GT(rig.code->code().layouts, layouts) << "memory moves " << memory_moves;
        rig.both([&](es5510_dsp& d) { store_word(d, 8, word); });
        for (int s = 0; s < 50; ++s) {
            rig.sample(rng);
            ASSERT_TRUE(rig.alike()) << "memory moves " << memory_moves << ", sample " << s;
        }
        WHERE_CODE_RUNS EXPECT_EQ(rig.code->code().written_steps(), 101u) << "memory moves " << memory_moves;
    }
}

// Programs of one, two and three words (the END first, second or third), rewritten into one
// another and back, with the words before step 0 the program's own words over again: every sample
// runs as the plain steps, and what the code keeps of the program is what the program gives.
TEST(Es5510CodeLayout, ProgramsOfOneToThreeWordsRunAsThePlainSteps) {
    code_rig rig;
    load_mixed(rig, 5, 40);
    std::mt19937 rng(5), words(6);
    const uint64_t end = encode({.op = END});
    for (int round = 0; round < 30; ++round) {
        const uint8_t at = uint8_t(round % 3);
        rig.both([&](es5510_dsp& d) { store_word(d, at, end); });
        ASSERT_TRUE(run_compared(rig, rng, 3)) << "END at " << int(at) << ", round " << round;
        // The words before the END rewritten, and the one after it, which the END leaves out.
        std::vector<uint64_t> before;
        for (uint8_t k = 0; k <= at + 1; ++k) before.push_back(k == at ? end : mixed_word(words, k));
        rig.both([&](es5510_dsp& d) {
            for (uint8_t k = 0; k <= at + 1; ++k) store_word(d, k, before[k]);
        });
        ASSERT_TRUE(run_compared(rig, rng, 3)) << "words before the END at " << int(at) << ", round " << round;
    }
}
