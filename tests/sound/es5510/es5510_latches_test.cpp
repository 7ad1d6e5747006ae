// The written code against the plain steps where a sample starts from latches other than those
// the program's last word leaves (a moving END, single steps, loaded states with any latches, a
// latched word set up for word 0), and where the host and the audio path write the serial
// registers between samples: the two chips must leave the same outputs and the same saved state
// after every sample.
#include "base/state_io.h"
#include "es5510_program.h"
#include "sound/es5510/es5510.h"
#include "support/es5510_random.h"
#include "tests/sound/support/state_match.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

using namespace es5510_test;

// Short programs (and now and then longer ones) whose END moves often, the words next to it
// rewritten most, many of them reading the accumulator, the codes and the other special
// registers; between samples single steps, samples through the decoded step, and states loaded
// with any latches, queue, accumulator, codes, memory registers and program counter the load
// check takes: the written code leaves the state the plain steps leave. Every seventh program has
// random positions left to the decoded step.
TEST(Es5510Written, AMovingEndAndAnyLoadedLatchesRunAsThePlainSteps) {
    state_match<es5510_dsp> same_state;
    int samples = 0, code_samples = 0;
    for (uint32_t program = 1; program <= 40; ++program) {
        auto [plain, fast] = plain_and_fast();
        auto other = std::make_unique<es5510_dsp>();
        other->decoded_programs = false;
        std::mt19937 rng(program * 31337);
        if (program % 7 == 0) fast->code().leave_to_steps({uint64_t(rng()) << 32 | rng(), 0, 0});
        const int special = int(program % 5) * 8;
        for (es5510_dsp* d : {plain.get(), fast.get()}) set_up(*d, 20000 + program, special);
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
            for (es5510_dsp* d : {plain.get(), fast.get()}) d->set_program_word(uint8_t(k), w);
        }
        for (int sample = 0; sample < 60; ++sample) {
            const int e = int(rng() % 10);
            if (e <= 1) {
                const uint8_t at = uint8_t(rng() % 2 ? rng() % (length + 4) : length - rng() % std::min(length, 4u));
                uint64_t w = rng() % 3 == 0 ? encode({.op = END}) : word_for(at);
                if (rng() % 3 == 0) w = changed_word(rng, fast->program_memory()[at], at);
                const bool whole = rng() % 2;
                for (es5510_dsp* d : {plain.get(), fast.get()}) {
                    if (e == 0) d->set_program_word(at, w);
                    else host_store(*d, at, w, whole, 0x123456);
                }
            } else if (e == 2) {
                const auto bytes = saved_state(*plain);
                ASSERT_TRUE(load_into({other.get()}, bytes)) << "program " << program << ", sample " << sample;
                scramble_latches(*other, rng);
                ASSERT_TRUE(load_into({plain.get(), fast.get()}, saved_state(*other)))
                    << "program " << program << ", sample " << sample;
            } else if (e == 3) {
                run_steps_on({plain.get(), fast.get()}, int32_t(rng() % 12));
            }
            fast->written_code = rng() % 10 != 0;
            const uint64_t before = fast->code().samples;
            run_alike(*plain, *fast, rng);
            code_samples += fast->code().samples != before;
            ++samples;
            ASSERT_TRUE(runs_as_plain(same_state, *fast, *plain))
                << "program " << program << ", sample " << sample << ", event " << e;
            ASSERT_TRUE(fast->code().facts_hold()) << "program " << program << ", sample " << sample;
        }
    }
    WHERE_CODE_RUNS EXPECT_GT(code_samples, samples / 3) << code_samples << " of " << samples << " samples ran as code";
}

// The word in the latches as a sample starts (brought by a loaded state, with the same program or
// a program just written) writing, through its MAC or its ALU, a special register, word 0's
// address register or a register word 0 reads, changing the codes or not, while word 0 reads the
// accumulator halves, the codes and the other special registers and the next words address the
// delay memory: the written code lands it where the pipeline does.
TEST(Es5510Written, TheLatchedWordLandsForWordZeroAsThePipelineLandsIt) {
    state_match<es5510_dsp> same_state;
    auto [plain, fast] = plain_and_fast();
    std::mt19937 rng(4242);
    const auto special_or_near = [&](uint8_t read) -> uint8_t {
        switch (rng() % 4) {
        case 0: return uint8_t(242 + rng() % 10);
        case 1: return read;
        case 2: return uint8_t(rng() % 2 ? 0 : 1);
        default: return random_register(rng);
        }
    };
    int code_samples = 0;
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
        for (es5510_dsp* d : {plain.get(), fast.get()}) {
            std::mt19937 same(seed);
            for (unsigned k = 0; k < words.size(); ++k) d->set_program_word(uint8_t(k), words[k]);
            for (unsigned r = 0; r < 192; ++r) d->write_register(uint8_t(r), same() & 0xffffff);
            d->write_register(reg_memory_size, (1u << (same() % 4)) - 1);
            d->write_register(reg_delay_length, same() % 0x400);
            d->write_register(reg_delay_base, same() % 0x400);
            d->write_register(reg_table_a_base, same() & 0xffffff);
            d->write_register(reg_ccr, same());
            d->write_register(reg_cmr, same());
            const int64_t accumulator = int64_t(uint64_t(same()) << 16) >> 8;
            load_changed(*d, [&](es5510_fields& f) {
                f.mac = accumulator;
                f.mac_stage = mac;
                f.alu_stage = alu;
                f.pc = 0;
                f.halted = 1;
                f.stop_at_end = 1;
            });
        }
        // Twice: the first sample after the words are written, and the second after the same
        // latches set up again.
        for (int sample = 0; sample < 2; ++sample) {
            const uint64_t before = fast->code().samples;
            plain->run_sample();
            fast->run_sample();
            code_samples += fast->code().samples != before;
            ASSERT_TRUE(same_state(*fast, *plain)) << "trial " << trial << ", sample " << sample << ": "
                                                      << differing_fields(*fast, *plain);
            if (sample == 0)
                for (es5510_dsp* d : {plain.get(), fast.get()})
                    load_changed(*d, [&](es5510_fields& f) {
                        f.mac_stage = mac;
                        f.alu_stage = alu;
                    });
        }
    }
    WHERE_CODE_RUNS EXPECT_GT(code_samples, 3000);
}

namespace {

// A word whose B and Y operands are mostly the serial registers, and whose A and X (which its
// results go to) now and then are, with the other fields at random (END never); few of them keep
// their results in the latches.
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
// program is halted by the host after single steps, or a sample runs through the decoded step:
// each sample of written code reads the registers as written, and leaves the state the plain steps
// leave.
TEST(Es5510Written, SerialRegistersWrittenBetweenSamplesReachTheWrittenCode) {
    enum event { audio_path, host_register, host_word_and_register, register_write, state_load, steps, steps_and_halt,
                 decoded, event_count };
    struct program_case {
        const char* name;
        int end_at;   // -1: no END
    };
    const program_case cases[] = {{"END at word 40", 40}, {"END at word 0", 0}, {"no END", -1}};
    state_match<es5510_dsp> same_state;
    for (const program_case& c : cases) {
        int seen[event_count] = {};
        int code_samples = 0;
        auto [plain, fast] = plain_and_fast();
        auto other = std::make_unique<es5510_dsp>();
        std::mt19937 rng(234);
        for (es5510_dsp* d : {plain.get(), fast.get(), other.get()}) set_up(*d, 777, 0);
        for (unsigned k = 0; k < 160; ++k) {
            const uint64_t word = int(k) == c.end_at ? encode({.op = END}) : serial_word(rng);
            for (es5510_dsp* d : {plain.get(), fast.get()}) d->set_program_word(uint8_t(k), word);
        }
        for (int sample = 0; sample < 200; ++sample) {
            const int e = int(rng() % event_count);
            ++seen[e];
            const unsigned slot = rng() % 8;
            const uint32_t value = rng() & 0xffffff;
            fast->written_code = e != decoded;
            for (es5510_dsp* d : {plain.get(), fast.get()}) {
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
                ASSERT_TRUE(load_into({plain.get(), fast.get()}, saved_state(*other))) << c.name << ", sample " << sample;
            }
            // The inputs the audio path writes before every sample, now and then left as they are.
            if (rng() % 4) {
                const uint32_t seed = rng();
                for (es5510_dsp* d : {plain.get(), fast.get()}) {
                    std::mt19937 same(seed);
                    feed(*d, same);
                }
            }
            const uint64_t before = fast->code().samples;
            plain->run_sample();
            fast->run_sample();
            code_samples += fast->code().samples != before;
            ASSERT_TRUE(runs_as_plain(same_state, *fast, *plain)) << c.name << ", sample " << sample << ", event " << e;
            ASSERT_TRUE(fast->code().facts_hold()) << c.name << ", sample " << sample;
        }
        for (int e = 0; e < event_count; ++e) EXPECT_GT(seen[e], 0) << c.name << ": event " << e << " never happened";
        // A program whose word 0 is END runs no code (a sample of one step has none to run).
        if (c.end_at == 0) {
            EXPECT_EQ(code_samples, 0) << c.name;
        } else {
            WHERE_CODE_RUNS EXPECT_GT(code_samples, 100) << c.name;
            WHERE_CODE_RUNS EXPECT_EQ(fast->code().written_steps(), c.end_at < 0 ? 160u : unsigned(c.end_at) + 1) << c.name;
        }
    }
}


// A program without END whose last word adds the codes (read through B) into a register, the
// carry they turn read by word 0: loaded states latch for that last word codes no read of them
// leaves (a read takes them as a byte sign-extended, bits 7-31 alike), with bit 24 and bit 16
// apart, and some as a read leaves them. Each sample runs as the plain steps run it.
TEST(Es5510Written, CodesLatchedAsNoReadLeavesThemTurnTheCarryAsThePlainSteps) {
    state_match<es5510_dsp> same_state;
    auto [plain, fast] = plain_and_fast();
    for (es5510_dsp* d : {plain.get(), fast.get()}) {
        for (unsigned k = 1; k < 159; ++k) d->set_program_word(uint8_t(k), encode({.ram = read_io}));
        d->set_program_word(0, encode({.ram = read_io, .op = ADD, .a = 171, .b = reg_ccr}));
        d->set_program_word(159, encode({.ram = read_io, .op = ADD, .a = 170, .b = reg_ccr}));
    }
    const uint32_t latched[] = {0x00010000, 0x01000000, 0x0000ff80, 0xfeffff80, 0x00ffff80,
                                0x7f00007f, 0xffffff80, 0x00000040, 0xffffffff, 0x00000000};
    std::mt19937 rng(5);
    int code_samples = 0;
    for (const uint32_t b : latched) {
        for (const uint32_t a : {0x000100u, 0x7fff00u, 0xffff00u}) {
            // A sample from the state as the program leaves it, then one from the codes latched.
            for (es5510_dsp* d : {plain.get(), fast.get()}) d->write_register(170, a);
            run_alike(*plain, *fast, rng);
            ASSERT_TRUE(runs_as_plain(same_state, *fast, *plain)) << std::hex << b << ", " << a;
            for (es5510_dsp* d : {plain.get(), fast.get()}) load_changed(*d, [&](es5510_fields& f) { f.alu_stage.b = b; });
            const uint64_t before = fast->code().samples;
            run_alike(*plain, *fast, rng);
            code_samples += fast->code().samples != before;
            ASSERT_TRUE(runs_as_plain(same_state, *fast, *plain)) << "latched " << std::hex << b << ", register 170 " << a;
        }
    }
    WHERE_CODE_RUNS EXPECT_EQ(code_samples, int(std::size(latched)) * 3);
}
