// Random programs of mixed words run as written code against the plain steps, rewritten between
// samples in every way a guest rewrites, with host register writes, state loads, copies and
// positions left to the decoded step: after every sample both chips must leave the same outputs
// and the same saved state, and what the code keeps of the program must be what it gives.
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
#include <vector>

using namespace es5510_test;

// Random programs of mixed words, rewritten at random positions before random samples (a word, a
// few, an END moved), with the memory size and line changed by the host now and then, the state
// saved and loaded into a fresh chip, the chip copied, the switch turned off and on, positions
// left to the decoded step, and either chip's delay-memory lines spread: the written code runs as
// the plain steps, state by state.
TEST(Es5510CodeRandom, RewrittenCopiedAndLoadedProgramsRunAsThePlainSteps) {
    uint64_t code_samples = 0, code_steps = 0;
    for (uint32_t program = 0; program < 40; ++program) {
        code_rig rig;
        std::mt19937 rng(program * 7919 + 13);
        const unsigned length = 6 + rng() % 155;
        const uint32_t seed = rng();
        load_mixed(rig, seed, length);
        for (int sample = 0; sample < 80; ++sample) {
            const unsigned event = rng() % 40;
            if (event < 8) {
                const unsigned count = 1 + (rng() % 4 == 0 ? rng() % 6 : 0);
                for (unsigned n = 0; n < count; ++n) {
                    const uint8_t at = uint8_t(rng() % (length < 160 ? length + 1 : 160));
                    const uint64_t word = rng() % 10 == 0 ? encode({.op = END}) : mixed_word(rng, at);
                    rig.both([&](es5510_dsp& d) { store_word(d, at, word); });
                }
            } else if (event == 8) {
                const uint32_t size = (1u << (rng() % 14)) - 1, line = rng() % 3 ? rng() % 0x8000 : rng() & 0xffffff;
                rig.both([&](es5510_dsp& d) {
                    d.write_register(reg_memory_size, size);
                    d.write_register(reg_delay_length, line);
                });
            } else if (event == 9) {
                const std::vector<uint8_t> bytes = saved_state(*rig.code);
                code_samples += rig.code->code().samples;
                rig.code = std::make_unique<es5510_dsp>();
                state_reader r(bytes.data(), bytes.size());
                ASSERT_TRUE(rig.code->load_state(r)) << "program " << program << ", sample " << sample;
            } else if (event == 10) {
                code_samples += rig.code->code().samples;
                auto copy = std::make_unique<es5510_dsp>(*rig.code);
                EXPECT_EQ(copy->code().samples, 0u) << "a copy counts its own samples";
                rig.code = std::move(copy);
            } else if (event == 11) {
                rig.code->written_code = !rig.code->written_code;
            } else if (event == 12) {
                std::array<uint64_t, 3> left{};
                if (rng() % 2) left[size_t(rng() % 3)] = uint64_t(1) << (rng() % 32) | uint64_t(rng()) << 32;
                rig.code->code().leave_to_steps(left);
            } else if (event == 13) {
                (rng() % 2 ? *rig.code : *rig.plain).spread_delay_memory();
            }
            rig.sample(rng);
            ASSERT_TRUE(rig.alike()) << "program " << program << ", sample " << sample;
            code_steps += rig.code->code().written_steps();
        }
        code_samples += rig.code->code().samples;
    }
    WHERE_CODE_RUNS EXPECT_GT(code_samples, 40u * 40);
    WHERE_CODE_RUNS EXPECT_GT(code_steps, 40u * 80 * 5);
}

// Random programs of every ALU operation, many conditional words and many words reading the
// data-in latch, rewritten between samples, the memory size and the line changed now and then:
// the code (which hands the data-in latch on in a host register, and knows the queue's counts
// after a word that takes its head) runs as the plain steps.
TEST(Es5510CodeRandom, EveryOperationAndLatchReadsRunAsThePlainSteps) {
    uint64_t code_samples = 0, code_steps = 0;
    for (uint32_t program = 0; program < 40; ++program) {
        code_rig rig;
        std::mt19937 rng(program * 4421 + 5);
        const unsigned length = 6 + rng() % 155;
        const uint32_t seed = rng();
        load_mixed(rig, seed, length, true);
        for (int sample = 0; sample < 60; ++sample) {
            const unsigned event = rng() % 40;
            if (event < 6) {
                const uint8_t at = uint8_t(rng() % (length < 160 ? length + 1 : 160));
                const uint64_t word = rng() % 12 == 0 ? encode({.op = END}) : mixed_word(rng, at, true);
                rig.both([&](es5510_dsp& d) { store_word(d, at, word); });
            } else if (event == 6) {
                const uint32_t size = (1u << (rng() % 14)) - 1, line = rng() % 3 ? rng() % 0x8000 : rng() & 0xffffff;
                rig.both([&](es5510_dsp& d) {
                    d.write_register(reg_memory_size, size);
                    d.write_register(reg_delay_length, line);
                });
            } else if (event == 7) {
                const uint32_t mask = rng() & 0xff, codes = rng() & 0xff;
                rig.both([&](es5510_dsp& d) {
                    d.write_register(reg_cmr, mask);
                    d.write_register(reg_ccr, codes);
                });
            }
            rig.sample(rng);
            ASSERT_TRUE(rig.alike()) << "program " << program << ", sample " << sample;
            code_steps += rig.code->code().written_steps();
        }
        code_samples += rig.code->code().samples;
    }
    WHERE_CODE_RUNS EXPECT_GT(code_samples, 40u * 30);
    WHERE_CODE_RUNS EXPECT_GT(code_steps, 40u * 60 * 5);
}

namespace {

// A word whose MAC and ALU read the accumulator halves and the codes most of the time: X 242 or
// 243 (so that the MAC writes an accumulator half) or a value at the range's edge, Y and the
// ALU's operands the halves, the codes, a register the words around write or a fixed value; some
// conditional, some of every operation.
uint64_t accumulator_word(std::mt19937& rng, unsigned position) {
    const auto pick = [&](unsigned halves) -> unsigned {
        const unsigned r = rng() % 100;
        if (r < halves) return reg_acc_low + rng() % 2;
        if (r < halves + 20) return reg_ccr;
        if (r < halves + 25) return reg_cmr;
        if (r < halves + 33) return reg_ones + rng() % 4;
        if (r < halves + 40) return serial_in0 + rng() % 8;
        return 160 + rng() % 4;
    };
    insn i;
    const unsigned rams[] = {read_delay, read_delay, read_delay, write_delay, read_delay_dump, read_io, read_table_a};
    i.ram = rams[rng() % std::size(rams)];
    i.acc = rng() % 2;
    i.cond = rng() % 8 == 0;
    const unsigned muxes[] = {0, 0, 0, 5, 7, 9, 3, 1, 12, 13};
    i.mux = muxes[rng() % std::size(muxes)];
    const unsigned ops[] = {ADD, ADD, ADD, ADDU, MOV, MOV, SUB, CMP, AND, ABS};
    i.op = rng() % 10 == 0 ? unsigned(rng() % 15) : ops[rng() % std::size(ops)];
    i.a = pick(30);
    i.b = pick(40);
    // X at -1.0 or the largest positive value often, so that MACs that accumulate leave the range.
    const unsigned x_kind = rng() % 10;
    i.x = x_kind < 3 ? reg_acc_low + rng() % 2 : x_kind < 6 ? 164 + rng() % 4 : pick(10);
    i.y = pick(45);
    (void)position;
    return encode(i);
}

}  // namespace

// Programs of words that read and write the accumulator halves and read the codes in their MACs
// and ALUs almost everywhere (as MAC X and Y, ALU A and B, around conditional words), their
// registers at the edges so that MACs leave the range and ADDs saturate, rewritten now and then:
// the code, which hands the accumulator and the codes on in host registers from step to step and
// leaves out an overflow or flags replaced unread, runs as the plain steps sample by sample.
TEST(Es5510CodeRandom, AccumulatorAndCodesReadEverywhereRunAsThePlainSteps) {
    uint64_t code_samples = 0, code_steps = 0;
    for (uint32_t program = 0; program < 48; ++program) {
        code_rig rig;
        std::mt19937 rng(program * 6007 + 11);
        const unsigned length = 4 + rng() % 157;
        const uint32_t seed = rng();
        rig.both([&](es5510_dsp& d) {
            std::mt19937 same(seed);
            set_up_mixed(d, same, length);
            for (unsigned k = 0; k < length; ++k) store_word(d, uint8_t(k), accumulator_word(same, k));
            for (uint8_t r = 160; r < 168; ++r) d.write_register(r, same() % 2 ? 0x7fffff : 0x800000);
        });
        for (int sample = 0; sample < 60; ++sample) {
            const unsigned event = rng() % 30;
            if (event < 4) {
                const uint8_t at = uint8_t(rng() % length);
                const uint64_t word = accumulator_word(rng, at);
                rig.both([&](es5510_dsp& d) { store_word(d, at, word); });
            } else if (event == 4) {
                const uint32_t mask = rng() & 0xff, codes = rng() & 0xff;
                rig.both([&](es5510_dsp& d) {
                    d.write_register(reg_cmr, mask);
                    d.write_register(reg_ccr, codes);
                });
            } else if (event == 5) {
                const uint8_t r = uint8_t(160 + rng() % 8);
                const uint32_t v = rng() % 2 ? 0x7fffff : 0x800000;
                rig.both([&](es5510_dsp& d) { d.write_register(r, v); });
            }
            rig.sample(rng);
            ASSERT_TRUE(rig.alike()) << "program " << program << ", sample " << sample;
            code_steps += rig.code->code().written_steps();
        }
        code_samples += rig.code->code().samples;
    }
    WHERE_CODE_RUNS EXPECT_GT(code_samples, 48u * 30);
    WHERE_CODE_RUNS EXPECT_GT(code_steps, 48u * 60 * 5);
}

namespace {

// A word that reads the delay memory into the data-in latch and whose MAC takes the latch as X
// most of the time, Y an accumulator half, the codes, a register at the range's edge or a serial
// input; the ALU adds the codes or a half now and then.
uint64_t latch_mac_word(std::mt19937& rng) {
    insn i;
    const unsigned rams[] = {read_delay, read_delay, read_delay, read_delay, read_delay_dump, write_delay, read_table_a};
    i.ram = rams[rng() % std::size(rams)];
    i.acc = rng() % 3 != 0;
    i.cond = rng() % 20 == 0;
    const unsigned muxes[] = {3, 3, 3, 4, 6, 8, 12, 13, 15, 0};
    i.mux = muxes[rng() % std::size(muxes)];
    const unsigned ys[] = {reg_acc_low, reg_acc_high, reg_acc_high, reg_ccr, reg_ccr, 164, 165, serial_in0, reg_max, reg_min};
    i.y = ys[rng() % std::size(ys)];
    // X names where the MAC's result goes when it takes the latch: nowhere, a half, a register;
    // else X is read: 0, a register at an edge, a fixed value.
    const unsigned xs[] = {reg_none, reg_none, reg_none, reg_acc_low, reg_acc_high, 166, 167, 164, reg_ones, reg_min, reg_max};
    i.x = xs[rng() % std::size(xs)];
    const unsigned r = rng() % 10;
    i.op = r < 5 ? MOV : r < 8 ? ADD : r < 9 ? ADDU : SUB;
    i.a = 164 + rng() % 4;
    const unsigned bs[] = {reg_none, reg_ccr, reg_ccr, reg_acc_low, reg_acc_high, 165};
    i.b = bs[rng() % std::size(bs)];
    return encode(i);
}

}  // namespace

// Programs whose MACs take the words read from the delay memory (the data-in latch, which the code
// hands on in a host register) against the accumulator halves, the
// codes and registers at the range's edges, accumulating or not, from a memory full of -1.0 and
// the largest positive word: the accumulator leaves the range and comes back, every product at
// its edges, and the code runs as the plain steps sample by sample.
TEST(Es5510CodeRandom, ReadWordsTakenByMacsAtTheEdgesRunAsThePlainSteps) {
    uint64_t code_samples = 0, code_steps = 0;
    for (uint32_t program = 0; program < 32; ++program) {
        code_rig rig;
        std::mt19937 rng(program * 7919 + 3);
        const unsigned length = 8 + rng() % 153;
        const uint32_t seed = rng();
        rig.both([&](es5510_dsp& d) {
            std::mt19937 same(seed);
            d.reset();
            for (unsigned r = 0; r < 192; ++r) d.write_register(uint8_t(r), same() % 0x400);
            for (uint8_t r = 164; r < 168; ++r) d.write_register(r, same() % 2 ? 0x7fffff : 0x800000);
            d.write_register(reg_memory_size, (1u << (same() % 4)) - 1);
            d.write_register(reg_delay_length, 0x200 + same() % 0x600);
            d.write_register(reg_delay_base, same() % 0x100);
            d.write_register(reg_ccr, same());
            for (uint32_t a = 0; a < 0x4000; ++a) {
                const int16_t edges[] = {-0x8000, 0x7fff, -0x8000, int16_t(same())};
                d.set_delay_word(a, edges[same() % 4]);
            }
            for (unsigned k = 0; k < length; ++k) store_word(d, uint8_t(k), latch_mac_word(same));
            if (length < 160) store_word(d, uint8_t(length), encode({.op = END}));
        });
        for (int sample = 0; sample < 50; ++sample) {
            if (rng() % 25 == 0) {
                const uint8_t at = uint8_t(rng() % length);
                const uint64_t word = latch_mac_word(rng);
                rig.both([&](es5510_dsp& d) { store_word(d, at, word); });
            }
            rig.sample(rng);
            ASSERT_TRUE(rig.alike()) << "program " << program << ", sample " << sample;
            code_steps += rig.code->code().written_steps();
        }
        code_samples += rig.code->code().samples;
    }
    WHERE_CODE_RUNS EXPECT_GT(code_samples, 32u * 25);
    WHERE_CODE_RUNS EXPECT_GT(code_steps, 32u * 50 * 5);
}

// Random programs rewritten before random samples in each way a guest rewrites (an operand moved to
// another register, a word made conditional or not, an END put in and taken out, a word written
// and written back, forty words at once, the memory size changed): what the code keeps of the
// program (each step's facts and key), kept up through the rewrites, is what the program as it
// stands gives, and the samples run as the plain steps.
TEST(Es5510CodeRandom, EveryRewriteKeepsTheFactsOfTheProgram) {
    uint64_t code_samples = 0, reused = 0;
    for (uint32_t program = 0; program < 24; ++program) {
        code_rig rig;
        std::mt19937 rng(program * 4099 + 5);
        const unsigned length = 8 + rng() % 150;
        const uint32_t seed = rng();
        load_mixed(rig, seed, length);
        uint8_t back_at = 0;
        uint64_t back_word = 0;
        bool back_pending = false;
        for (int sample = 0; sample < 120; ++sample) {
            const auto store = [&](uint8_t at, uint64_t word) { rig.both([&](es5510_dsp& d) { store_word(d, at, word); }); };
            const uint8_t at = uint8_t(rng() % length);
            const uint64_t word = rig.code->program_memory()[at];
            switch (rng() % 8) {
            case 0: store(at, (word & ~(uint64_t(0xff) << 24)) | uint64_t(160 + rng() % 12) << 24); break;
            case 1: store(at, (word & ~(uint64_t(0xff) << 40)) | uint64_t(160 + rng() % 12) << 40); break;
            case 2: store(at, word ^ 0x80); break;
            case 3:
                if (back_pending) {
                    store(back_at, back_word);
                } else {
                    back_at = at;
                    back_word = word;
                    store(at, rng() % 3 == 0 ? encode({.op = END}) : mixed_word(rng, at));
                }
                back_pending = !back_pending;
                break;
            case 4:
                for (int n = 0; n < 40; ++n) {
                    const uint8_t k = uint8_t(rng() % length);
                    store(k, mixed_word(rng, k));
                }
                break;
            case 5:
                if (rng() % 4 == 0) {
                    const uint32_t size = (1u << (rng() % 12)) - 1;
                    rig.both([&](es5510_dsp& d) { d.write_register(reg_memory_size, size); });
                }
                break;
            default: break;
            }
            rig.sample(rng);
            ASSERT_TRUE(rig.alike()) << "program " << program << ", sample " << sample;
        }
        code_samples += rig.code->code().samples;
        reused += rig.code->code().steps_reused;
    }
    WHERE_CODE_RUNS EXPECT_GT(code_samples, 24u * 60);
    // Words written back find the code kept for them.
    WHERE_CODE_RUNS EXPECT_GT(reused, 0u);
}

// Random programs whose words' B and Y move, at random samples, to registers of every kind: general
// registers (some the word's other operands read, some the words around write, the one the word
// before's MAC stores to), values that ignore writes, serial registers, the memory's registers, the
// data-in latch (244, which the code may leave unloaded where nothing reads it), the
// accumulator halves and the condition registers (a register of another class changes what the
// steps around the word may leave out; one of the same class changes the keys of the steps that
// read the word alone): each sample, the code runs as the plain steps.
TEST(Es5510CodeRandom, OperandsMovedToEveryKindOfRegisterRunAsThePlainSteps) {
    uint64_t code_samples = 0, rewrites = 0;
    for (uint32_t program = 0; program < 24; ++program) {
        code_rig rig;
        std::mt19937 rng(program * 2654435761u + 5);
        const bool every_operation = program % 3 == 2;
        const unsigned length = 40 + rng() % 120;
        load_mixed(rig, rng(), length, every_operation);
        const auto target = [&](uint64_t word, unsigned at) -> unsigned {
            const insn f = decode_fields(word);
            const insn before = at > 0 ? decode_fields(rig.code->program_memory()[at - 1]) : insn{};
            switch (rng() % 12) {
            case 0: return f.a;
            case 1: return f.x;
            case 2: return before.x;                  // the MAC result of a latch word before
            case 3: return before.a;
            case 4: return 192 + rng() % 42;          // reads 0
            case 5: return reg_ones + rng() % 4;
            case 6: return reg_serial_first + rng() % 8;
            case 7: return reg_memory_size + rng() % 6;
            case 8: return reg_acc_low + rng() % 2;
            case 9: return reg_ccr + rng() % 2;
            default: return 160 + rng() % 12;
            }
        };
        for (int sample = 0; sample < 120; ++sample) {
            if (sample >= 4 && rng() % 3 == 0) {
                const uint8_t at = uint8_t(rng() % length);
                const uint64_t word = rig.code->program_memory()[at];
                const unsigned shift = rng() % 2 ? 24 : 40;
                const uint64_t moved = (word & ~(uint64_t(0xff) << shift)) | uint64_t(target(word, at)) << shift;
                rig.both([&](es5510_dsp& d) { store_word(d, at, moved); });
                rewrites += moved != word;
            }
            rig.sample(rng);
            ASSERT_TRUE(rig.alike()) << "program " << program << ", sample " << sample;
        }
        // (A sample that notes the masks words write runs through the decoded step.)
        code_samples += rig.code->code().samples + rig.code->code().mask_surveys;
    }
    EXPECT_GT(rewrites, 24u * 116 / 4);
    WHERE_CODE_RUNS EXPECT_EQ(code_samples, 24u * 119);
}

// Results that go both to a register and onto the queue, from operands wider than 24 bits (the
// serial registers, sign-extended; the data-in latch; the codes) and narrower ones alike, to each
// kind of register a result can land in: the value pushed is the result as it was made, whatever
// the register's store did to its own copy. The queue reaches the delay memory through the writes
// between, and its entries the saved state.
TEST(Es5510CodeStores, ResultsStoredAndPushedFromEveryKindOfValueAsThePlainSteps) {
    // ALU to register and queue: 7, 8, 14, 15; MAC to register and queue: 2, 4, 11, 13.
    const unsigned both_muxes[] = {7, 8, 14, 15, 2, 4, 11, 13};
    const unsigned destinations[] = {5, 100, serial_out6, serial_out7, serial_in1, reg_delay_length,
                                     reg_table_a_base, reg_table_b_base, reg_delay_base, reg_signal,
                                     reg_acc_low, reg_acc_high};
    const unsigned wide_sources[] = {serial_in0, serial_in1, serial_out6, reg_memory_size, reg_ccr, reg_cmr, 3, 150};
    uint64_t code_samples = 0;
    for (uint32_t program = 0; program < 30; ++program) {
        code_rig rig;
        std::mt19937 rng(program * 40503u + 7);
        std::vector<insn> words;
        const unsigned length = 4 + rng() % 60;
        for (unsigned k = 0; k < length; ++k) {
            const unsigned dest = destinations[rng() % std::size(destinations)];
            insn w{.ram = rng() % 2 ? unsigned(write_delay) : unsigned(rng() % 8), .acc = unsigned(rng() % 2),
                   .cond = unsigned(rng() % 4 == 0), .mux = both_muxes[rng() % std::size(both_muxes)],
                   .op = unsigned(rng() % 16), .a = dest, .b = wide_sources[rng() % std::size(wide_sources)],
                   .x = dest, .y = wide_sources[rng() % std::size(wide_sources)]};
            if (w.op == END) w.op = MOV;
            words.push_back(w);
        }
        rig.load_filled(words);
        for (int sample = 0; sample < 40; ++sample) {
            rig.sample(rng);
            ASSERT_TRUE(rig.alike()) << "program " << program << ", sample " << sample;
        }
        code_samples += rig.code->code().samples;
    }
    WHERE_CODE_RUNS EXPECT_GT(code_samples, 30u * 30);
}

// Runs of conditional words (which make no flags, CMP apart), so that a word's condition is often
// tested where it lands rather than at its own step: among them words whose MAC or ALU writes the
// codes or the mask (between the test and the landing, or between a MAC landing and the ALU
// landing after it), the host writing both between samples, rewrites, and positions left to the
// decoded step (so that the code leaves and enters between a test and its landing).
TEST(Es5510CodeConditions, ConditionsTestedWhereTheirWordsLandAsThePlainSteps) {
    uint64_t code_samples = 0;
    for (uint32_t program = 0; program < 40; ++program) {
        code_rig rig;
        std::mt19937 rng(program * 2246822519u + 3);
        const auto word = [&](unsigned k) {
            insn i;
            i.ram = rng() % 8;
            i.acc = rng() % 2;
            i.cond = rng() % 8 != 0;
            i.mux = rng() % 16;
            i.op = rng() % 6 == 0 ? unsigned(CMP) : rng() % 3 == 0 ? unsigned(rng() % 15) : unsigned(ADD);
            const auto pick = [&]() -> unsigned {
                const unsigned r = rng() % 12;
                if (r == 0) return reg_ccr;
                if (r == 1) return reg_cmr;
                if (r == 2) return reg_acc_low + rng() % 2;
                if (r == 3) return serial_in0;
                return 160 + rng() % 8;
            };
            i.a = rng() % 5 == 0 ? pick() : 160 + rng() % 8;
            i.b = pick();
            i.x = rng() % 5 == 0 ? pick() : (k + 1) % 160;
            i.y = pick();
            return encode(i);
        };
        const unsigned length = 8 + rng() % 150;
        rig.both([&](es5510_dsp& d) {
            d.reset();
            d.write_register(reg_memory_size, 0);
            d.write_register(reg_delay_length, 0x3fff);
        });
        for (unsigned k = 0; k < length; ++k) {
            const uint64_t w = word(k);
            rig.both([&](es5510_dsp& d) { store_word(d, uint8_t(k), w); });
        }
        if (length < 160) rig.both([&](es5510_dsp& d) { store_word(d, uint8_t(length), encode({.op = END})); });
        for (int sample = 0; sample < 60; ++sample) {
            const unsigned event = rng() % 8;
            if (event == 0) {
                const uint8_t ccr = uint8_t(rng()), cmr = uint8_t(rng());
                rig.both([&](es5510_dsp& d) {
                    d.write_register(reg_ccr, ccr);
                    d.write_register(reg_cmr, cmr);
                });
            } else if (event == 1) {
                const uint8_t at = uint8_t(rng() % length);
                const uint64_t w = word(at);
                rig.both([&](es5510_dsp& d) { store_word(d, at, w); });
            } else if (event == 2) {
                std::array<uint64_t, 3> left{};
                left[size_t(rng() % 3)] = uint64_t(rng()) << 32 | rng();
                rig.code->code().leave_to_steps(left);
            }
            rig.sample(rng);
            ASSERT_TRUE(rig.alike()) << "program " << program << ", sample " << sample;
        }
        code_samples += rig.code->code().samples;
    }
    WHERE_CODE_RUNS EXPECT_GT(code_samples, 40u * 50);
}
