// The written code against the plain steps for programs of every common kind of word, rewritten,
// written back and forth, saved and loaded, and chips copied (constructed and assigned) while
// their code exists; each writer of the program; and the registers a callee keeps, as a sample of
// written code leaves them.
#include "base/state_io.h"
#include "es5510_program.h"
#include "sound/es5510/es5510.h"
#include "support/es5510_random.h"
#include "tests/sound/support/state_match.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace es5510_test;

namespace {

// A word of one of the common kinds, its registers drawn from a few
// that neighbouring words share (so that results reach the next words), the inputs, the outputs,
// the accumulator halves and the codes.
uint64_t kind_word(std::mt19937& rng, unsigned kind) {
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
constexpr unsigned word_kinds = 12;

// Registers, memory size, delay line and base, inputs: values near the edges now and then, so that
// sums leave the range and addresses pass the line's length.
void set_up_kinds(es5510_dsp& dsp, std::mt19937& rng) {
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

// set_up_kinds from the seed, then a program of `length` words of any kind and an END.
void load_kind_mix(es5510_dsp& dsp, uint32_t seed, unsigned length) {
    std::mt19937 rng(seed);
    set_up_kinds(dsp, rng);
    for (unsigned k = 0; k < length; ++k) store_word(dsp, uint8_t(k), kind_word(rng, rng() % word_kinds));
    store_word(dsp, uint8_t(length), encode({.op = END}));
}

}  // namespace

// Programs of each kind of word, with words of the other kinds between them, run as written code
// against the plain steps, state by state: a program that stays as it is runs every step of every
// sample but the first as code.
TEST(Es5510Code, EveryWordKindRunsAsThePlainSteps) {
    state_match<es5510_dsp> same_state;
    for (unsigned kind = 0; kind < word_kinds; ++kind) {
        for (uint32_t program = 0; program < 4; ++program) {
            auto [plain, fast] = plain_and_fast();
            std::mt19937 rng(kind * 1009 + program);
            const unsigned length = 20 + rng() % 100;
            const uint32_t seed = rng();
            for (es5510_dsp* d : {plain.get(), fast.get()}) {
                std::mt19937 same(seed);
                set_up_kinds(*d, same);
                for (unsigned k = 0; k < length; ++k)
                    store_word(*d, uint8_t(k), kind_word(same, k % 4 == 3 ? same() % word_kinds : kind));
                store_word(*d, uint8_t(length), encode({.op = END}));
            }
            for (int sample = 0; sample < 48; ++sample) {
                run_alike(*plain, *fast, rng);
                ASSERT_TRUE(runs_as_plain(same_state, *fast, *plain)) << "kind " << kind << ", program " << program
                                                                      << ", sample " << sample;
                ASSERT_TRUE(fast->code().facts_hold()) << "kind " << kind << ", program " << program << ", sample " << sample;
            }
            // (The first sample after the reset starts from no END: it runs no code.)
            WHERE_CODE_RUNS EXPECT_EQ(fast->code().samples, 47u) << "kind " << kind << ", program " << program;
            WHERE_CODE_RUNS EXPECT_EQ(fast->code().written_steps(), length + 1) << "kind " << kind << ", program " << program;
            WHERE_CODE_RUNS EXPECT_EQ(fast->code().stepped_words, 0u) << "kind " << kind << ", program " << program;
        }
    }
}

// Random mixes of those words, rewritten at random positions between samples, saved and loaded
// into fresh chips now and then: the code, written again for the words as they stand, runs as the
// plain steps.
TEST(Es5510Code, RewrittenAndLoadedMixesRunAsThePlainSteps) {
    state_match<es5510_dsp> same_state;
    uint64_t code_samples = 0;
    for (uint32_t program = 0; program < 24; ++program) {
        auto [plain, fast] = plain_and_fast();
        std::mt19937 rng(program * 7717 + 3);
        const unsigned length = 8 + rng() % 150;
        const uint32_t seed = rng();
        for (es5510_dsp* d : {plain.get(), fast.get()}) load_kind_mix(*d, seed, length);
        for (int sample = 0; sample < 120; ++sample) {
            if (rng() % 5 == 0) {
                // A word rewritten: another kind, an END moved in, or a word written back.
                const uint8_t at = uint8_t(rng() % (length + 1));
                const uint64_t word = rng() % 8 == 0 ? encode({.op = END}) : kind_word(rng, rng() % word_kinds);
                for (es5510_dsp* d : {plain.get(), fast.get()}) store_word(*d, at, word);
            }
            if (rng() % 17 == 0) {
                const auto bytes = saved_state(*fast);
                code_samples += fast->code().samples;
                fast = std::make_unique<es5510_dsp>();
                ASSERT_TRUE(load_into({fast.get()}, bytes)) << "program " << program << ", sample " << sample;
            }
            run_alike(*plain, *fast, rng);
            ASSERT_TRUE(runs_as_plain(same_state, *fast, *plain)) << "program " << program << ", sample " << sample;
            ASSERT_TRUE(fast->code().facts_hold()) << "program " << program << ", sample " << sample;
        }
        code_samples += fast->code().samples;
    }
    WHERE_CODE_RUNS EXPECT_GT(code_samples, 24u * 100);
}

// A copy of a chip whose samples run as written code writes code of its own: both run on as the
// plain steps, and the copy goes on after the original (and its code) is gone.
TEST(Es5510Code, ACopiedChipRunsCodeOfItsOwn) {
    state_match<es5510_dsp> same_state;
    auto [plain, fast] = plain_and_fast();
    std::mt19937 rng(4242);
    for (es5510_dsp* d : {plain.get(), fast.get()}) {
        std::mt19937 same(99);
        set_up_kinds(*d, same);
        for (unsigned k = 0; k < 90; ++k) store_word(*d, uint8_t(k), kind_word(same, k % 3 == 0 ? 0u : same() % word_kinds));
        store_word(*d, 90, encode({.op = END}));
    }
    for (int sample = 0; sample < 8; ++sample) run_alike(*plain, *fast, rng);
    WHERE_CODE_RUNS ASSERT_EQ(fast->code().written_steps(), 91u);
    auto copy = std::make_unique<es5510_dsp>(*fast);
    auto plain_copy = std::make_unique<es5510_dsp>(*plain);
    EXPECT_EQ(copy->code().written_steps(), 0u) << "the copy shares the original's code";
    EXPECT_EQ(copy->code().samples, 0u);
    for (int sample = 0; sample < 8; ++sample) {
        run_alike(*plain, *fast, rng);
        ASSERT_TRUE(runs_as_plain(same_state, *fast, *plain)) << "original, sample " << sample;
    }
    fast.reset();
    for (int sample = 0; sample < 8; ++sample) {
        run_alike(*plain_copy, *copy, rng);
        ASSERT_TRUE(runs_as_plain(same_state, *copy, *plain_copy)) << "copy, sample " << sample;
    }
    WHERE_CODE_RUNS EXPECT_EQ(copy->code().samples, 8u);
    WHERE_CODE_RUNS EXPECT_EQ(copy->code().layouts, 1u);
    WHERE_CODE_RUNS EXPECT_EQ(copy->code().written_steps(), 91u);
}

// One word written to another and back every three samples, over and over, as a guest that
// rewrites a word does: every sample runs as the plain steps, as code (the steps around the word
// through the decoded step while their code waits). The other word has another Y alone (the
// same facts for every step, other keys for the steps that read the word) or is another word.
TEST(Es5510Code, CodeRunsAgainWhenAWordIsWrittenBackAndForth) {
    state_match<es5510_dsp> same_state;
    for (uint32_t program = 1; program <= 12; ++program) {
        auto [plain, fast] = plain_and_fast();
        std::mt19937 rng(program * 4421 + 9);
        const unsigned length = 8 + rng() % 100;
        const uint32_t seed = rng();
        for (es5510_dsp* d : {plain.get(), fast.get()}) load_kind_mix(*d, seed, length);
        const auto run_checked = [&](int samples, const char* phase, int round) {
            for (int sample = 0; sample < samples; ++sample) {
                run_alike(*plain, *fast, rng);
                ASSERT_TRUE(runs_as_plain(same_state, *fast, *plain))
                    << "program " << program << ", " << phase << ", round " << round << ", sample " << sample;
                ASSERT_TRUE(fast->code().facts_hold())
                    << "program " << program << ", " << phase << ", round " << round << ", sample " << sample;
            }
        };
        run_checked(60, "first", 0);
        WHERE_CODE_RUNS ASSERT_EQ(fast->code().samples, 59u) << "program " << program;
        // (Not the word before the END: the latches the other word leaves as a sample ends would not
        // be those the code for the own word starts from.)
        const uint8_t at = uint8_t(1 + rng() % (length - 2));
        const uint64_t own = fast->program_memory()[at];
        for (int round = 0; round < 16; ++round) {
            insn fields = decode_fields(own);
            fields.y = fields.y == reg_none ? unsigned(serial_in0) : unsigned(reg_none);
            const uint64_t other = round % 2 ? encode(fields) : kind_word(rng, rng() % word_kinds) & 0xffffffffffffull;
            if (other == own) continue;
            for (es5510_dsp* d : {plain.get(), fast.get()}) store_word(*d, at, other);
            run_checked(3, "other word", round);
            for (es5510_dsp* d : {plain.get(), fast.get()}) store_word(*d, at, own);
            const uint64_t before = fast->code().samples;
            run_checked(3, "own word", round);
            WHERE_CODE_RUNS EXPECT_EQ(fast->code().samples, before + 3) << "program " << program << ", round " << round;

        }
    }
}

// A chip copied (constructed and assigned) while its code exists runs as the plain steps, with
// code of its own (a copy that ran the original's code would run it on the original's fields, and
// on freed memory once the original is gone); a chip given a copy of another's program over its
// own code drops that code; a state loaded into a chip that has code (another program's, another
// memory size) runs as the plain steps from the next sample.
TEST(Es5510CodeCopies, CopiesAndLoadedStatesRunAsThePlainSteps) {
    for (uint32_t program = 0; program < 6; ++program) {
        code_rig rig;
        std::mt19937 rng(program * 101 + 7);
        const unsigned length = 30 + rng() % 100;
        const uint32_t seed = rng();
        load_mixed(rig, seed, length);
        for (int sample = 0; sample < 8; ++sample) {
            rig.sample(rng);
            ASSERT_TRUE(rig.alike()) << "program " << program << ", sample " << sample;
        }
        WHERE_CODE_RUNS ASSERT_GT(rig.code->code().samples, 0u) << "program " << program;
        const std::vector<uint8_t> early = saved_state(*rig.plain);

        // A copy made while the code exists; then the original dropped.
        auto copy = std::make_unique<es5510_dsp>(*rig.code);
        EXPECT_EQ(copy->code().written_steps(), 0u) << "program " << program << ": the copy shares the original's code";
        for (int sample = 0; sample < 6; ++sample) {
            rig.sample(rng, copy.get());
            ASSERT_TRUE(rig.alike()) << "program " << program << ", sample " << sample;
            ASSERT_TRUE(rig.alike(*copy)) << "program " << program << ", copy, sample " << sample;
        }
        const uint64_t copy_samples = copy->code().samples;
        rig.code = std::move(copy);
        for (int sample = 0; sample < 6; ++sample) {
            rig.sample(rng);
            ASSERT_TRUE(rig.alike()) << "program " << program << ", copy alone, sample " << sample;
        }
        WHERE_CODE_RUNS EXPECT_EQ(rig.code->code().samples, copy_samples + 6) << "program " << program;

        // Another chip with code for another program, then assigned this one.
        auto other = std::make_unique<es5510_dsp>();
        {
            std::mt19937 same(seed + 1);
            set_up_mixed(*other, same, 20 + same() % 100);
            // The memory size and line of this chip: code written for them, as this chip's.
            other->write_register(reg_memory_size, (1u << rig.code->memory_shift) - 1);
            other->write_register(reg_delay_length, uint32_t(rig.code->delay_length));
        }
        for (int sample = 0; sample < 4; ++sample) other->run_sample();
        WHERE_CODE_RUNS ASSERT_GT(other->code().written_steps(), 0u) << "program " << program;
        *other = *rig.code;
        EXPECT_EQ(other->code().written_steps(), 0u) << "program " << program << ": the code for the program before stays";
        for (int sample = 0; sample < 3; ++sample) {
            rig.sample(rng, other.get());
            ASSERT_TRUE(rig.alike()) << "program " << program << ", sample " << sample;
            ASSERT_TRUE(rig.alike(*other)) << "program " << program << ", assigned, sample " << sample;
        }
        // The chip assigned from gone: the other runs on alone.
        rig.code = std::move(other);
        for (int sample = 0; sample < 4; ++sample) {
            rig.sample(rng);
            ASSERT_TRUE(rig.alike()) << "program " << program << ", assigned alone, sample " << sample;
        }

        // The early state loaded into both, over the code the chip has now (with another memory
        // size written first, so that the loaded one differs from the code's).
        rig.both([&](es5510_dsp& d) {
            d.write_register(reg_memory_size, 0xfff);
            state_reader r(early.data(), early.size());
            ASSERT_TRUE(d.load_state(r));
        });
        for (int sample = 0; sample < 8; ++sample) {
            rig.sample(rng);
            ASSERT_TRUE(rig.alike()) << "program " << program << ", loaded, sample " << sample;
        }
        // And a state of another program.
        es5510_dsp stranger;
        {
            std::mt19937 same(seed + 2);
            set_up_mixed(stranger, same, 10 + same() % 140);
        }
        for (int sample = 0; sample < 3; ++sample) stranger.run_sample();
        const std::vector<uint8_t> strange = saved_state(stranger);
        rig.both([&](es5510_dsp& d) {
            state_reader r(strange.data(), strange.size());
            ASSERT_TRUE(d.load_state(r));
        });
        for (int sample = 0; sample < 8; ++sample) {
            rig.sample(rng);
            ASSERT_TRUE(rig.alike()) << "program " << program << ", stranger, sample " << sample;
        }
    }
}

// Each writer of the program while code for it exists: the host's two word stores (a word's B
// operand alone changed, its A, its operation), set_program_word, an END moved in and out, a word
// written back and forth every sample, a word and its neighbour rewritten, forty words at once, a
// reset with a new program. After each the code must run the words as they stand: the old code
// would leave another register, another output.
TEST(Es5510CodeWriters, EveryProgramWriterReachesTheCode) {
    const std::vector<insn> words = {
        nop,
        {.ram = read_delay, .acc = 1, .op = ADD, .a = 170, .b = 160, .x = 161, .y = 162},
        {.ram = read_delay, .acc = 1, .op = ADD, .a = 171, .b = reg_acc_high, .x = 161, .y = 162},
        {.ram = read_io, .op = MOV, .a = 172, .b = serial_in0},
        {.ram = read_io, .op = MOV, .a = serial_out6, .b = 172},
        {.ram = read_delay, .acc = 1, .op = ADD, .a = 173, .b = 170, .x = 163, .y = 162},
        {.ram = read_io, .op = MOV, .a = serial_out7, .b = 173},
        {.ram = read_io, .op = MOV, .a = 174, .b = reg_ccr},
        tail_word,
        tail_word,
    };
    struct writer {
        const char* name;
        std::function<void(es5510_dsp&, int sample)> write;
    };
    const auto host = [](es5510_dsp& d, uint8_t at, const insn& i, bool whole) {
        const uint64_t word = encode(i);
        for (unsigned r = 3; r <= 8; ++r) d.host_write(r, uint8_t(word >> (8 * (8 - r))));
        if (!whole) {
            d.host_write(host_reg_store_word, at);
        } else {
            for (unsigned r = 0; r < 3; ++r) d.host_write(r, uint8_t(0x123456 >> (8 * (2 - r))));
            d.host_write(host_reg_store_word_and_register, at);
        }
    };
    const writer writers[] = {
            {"host store, B alone", [&](es5510_dsp& d, int) { host(d, 3, {.ram = read_io, .op = MOV, .a = 172, .b = serial_in1}, false); }},
            {"host store with a register, A", [&](es5510_dsp& d, int) { host(d, 3, {.ram = read_io, .op = MOV, .a = 175, .b = serial_in0}, true); }},
            {"host store, Y alone", [&](es5510_dsp& d, int) { host(d, 5, {.ram = read_delay, .acc = 1, .op = ADD, .a = 173, .b = 170, .x = 163, .y = 161}, false); }},
            {"set_program_word, the operation",
         [&](es5510_dsp& d, int) { d.set_program_word(3, encode({.ram = read_io, .op = ADD, .a = 172, .b = serial_in0})); }},
            {"END moved in", [&](es5510_dsp& d, int) { d.set_program_word(5, encode({.op = END})); }},
            {"END moved in and out",
         [&](es5510_dsp& d, int s) { d.set_program_word(5, s % 2 ? encode(words[5]) : encode({.op = END})); }},
            {"a word back and forth",
         [&](es5510_dsp& d, int s) {
             d.set_program_word(3, encode({.ram = read_io, .op = MOV, .a = 172, .b = s % 2 ? serial_in0 : serial_in1}));
         }},
            {"a word and its neighbour back and forth",
         [&](es5510_dsp& d, int s) {
             d.set_program_word(3, encode({.ram = read_io, .op = MOV, .a = s % 2 ? 172u : 176u, .b = serial_in1}));
         }},
            {"every word",
         [&](es5510_dsp& d, int s) {
             for (unsigned k = 1; k < 48; ++k)
                 d.set_program_word(uint8_t(k), encode({.ram = read_io, .op = MOV, .a = 160 + (k + unsigned(s)) % 30, .b = serial_in0 + k % 6}));
             d.set_program_word(48, encode(tail_word));
             d.set_program_word(49, encode(tail_word));
             d.set_program_word(50, encode({.op = END}));
         }},
            {"reset and a new program",
         [&](es5510_dsp& d, int) {
             d.reset();
             for (unsigned k = 0; k < words.size(); ++k) store_word(d, uint8_t(k), encode(k == 3 ? insn{.ram = read_io, .op = MOV, .a = 172, .b = serial_in1} : words[k]));
             store_word(d, uint8_t(words.size()), encode({.op = END}));
         }},
    };
    std::mt19937 rng(31);
    for (const writer& w : writers) {
        code_rig rig;
        rig.load(words);
        rig.both([](es5510_dsp& d) {
            d.write_register(160, 0x300000);
            d.write_register(161, 0x7fffff);
            d.write_register(162, 0x400000);
            d.write_register(163, 0x800000);
        });
        for (int sample = 0; sample < 4; ++sample) {
            rig.sample(rng);
            ASSERT_TRUE(rig.alike()) << w.name << ", sample " << sample;
        }
        WHERE_CODE_RUNS ASSERT_GT(rig.code->code().samples, 0u) << w.name;
        const uint64_t before = rig.code->code().samples;
        for (int round = 0; round < 6; ++round) {
            rig.both([&](es5510_dsp& d) { w.write(d, round); });
            for (int sample = 0; sample < 3; ++sample) {
                rig.sample(rng);
                ASSERT_TRUE(rig.alike()) << w.name << ", round " << round << ", sample " << sample;
            }
        }
        // Every sample runs as code (the steps whose code is not there yet through the decoded step),
        // but the first after a reset, which starts from no END.
        const bool resets = std::string(w.name).starts_with("reset");
        WHERE_CODE_RUNS EXPECT_EQ(rig.code->code().samples - before, resets ? 12u : 18u) << w.name;
    }
}

#if defined(__x86_64__) && defined(__linux__)
namespace {

// Calls f(arg) with known values in the registers a callee must keep (rbx, rbp, r12-r15) and the
// stack 16-byte aligned at the call; returns a bit for each of them the call changed.
extern "C" uint64_t es5510_call_keeping(void (*f)(void*), void* arg);
asm(R"(
    .text
    .p2align 4
    .type es5510_call_keeping, @function
es5510_call_keeping:
    push %rbx
    push %rbp
    push %r12
    push %r13
    push %r14
    push %r15
    sub $8, %rsp
    mov %rdi, %rax
    mov %rsi, %rdi
    movabs $0x1111111111111111, %rbx
    movabs $0x2222222222222222, %rbp
    movabs $0x3333333333333333, %r12
    movabs $0x4444444444444444, %r13
    movabs $0x5555555555555555, %r14
    movabs $0x6666666666666666, %r15
    call *%rax
    xor %eax, %eax
    movabs $0x1111111111111111, %rcx
    cmp %rcx, %rbx
    setne %cl
    movzbl %cl, %ecx
    or %rcx, %rax
    movabs $0x2222222222222222, %rcx
    cmp %rcx, %rbp
    setne %cl
    movzbl %cl, %ecx
    shl $1, %ecx
    or %rcx, %rax
    movabs $0x3333333333333333, %rcx
    cmp %rcx, %r12
    setne %cl
    movzbl %cl, %ecx
    shl $2, %ecx
    or %rcx, %rax
    movabs $0x4444444444444444, %rcx
    cmp %rcx, %r13
    setne %cl
    movzbl %cl, %ecx
    shl $3, %ecx
    or %rcx, %rax
    movabs $0x5555555555555555, %rcx
    cmp %rcx, %r14
    setne %cl
    movzbl %cl, %ecx
    shl $4, %ecx
    or %rcx, %rax
    movabs $0x6666666666666666, %rcx
    cmp %rcx, %r15
    setne %cl
    movzbl %cl, %ecx
    shl $5, %ecx
    or %rcx, %rax
    add $8, %rsp
    pop %r15
    pop %r14
    pop %r13
    pop %r12
    pop %rbp
    pop %rbx
    ret
    .size es5510_call_keeping, .-es5510_call_keeping
)");

void run_one_sample(void* chip) { static_cast<es5510_dsp*>(chip)->run_sample(); }

}  // namespace

// Samples that run written code (with steps left to the decoded step, so that the code leaves
// and enters again, and the rare ways) leave the registers a callee keeps as they found them, the
// stack aligned as the caller had it.
TEST(Es5510CodeAbi, SamplesKeepTheCalleeSavedRegisters) {
    code_rig rig;
    std::mt19937 rng(37);
    load_mixed(rig, 41, 120);
    for (int sample = 0; sample < 30; ++sample) {
        if (sample == 15) rig.code->code().leave_to_steps({0x0000f0f00000f00full, 0x8000000000000001ull, 0});
        for (int i = 0; i < 6; ++i) {
            const int16_t v = int16_t(rng());
            rig.plain->write_serial(i, v);
            rig.code->write_serial(i, v);
        }
        rig.plain->run_sample();
        EXPECT_EQ(es5510_call_keeping(&run_one_sample, rig.code.get()), 0u) << "sample " << sample;
        ASSERT_TRUE(rig.alike()) << "sample " << sample;
    }
    WHERE_CODE_RUNS EXPECT_EQ(rig.code->code().samples, 29u);
    WHERE_CODE_RUNS EXPECT_GT(rig.code->code().stepped_words, 0u);
}
#endif

