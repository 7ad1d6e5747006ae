// The program as decoded once per word, run through the decoded step and as written code, against
// the plain steps that take every word apart as they reach it: two chips given the same programs,
// registers, inputs and host writes must leave the same outputs and the same saved state after
// every sample.
#include "base/state_io.h"
#include "es5510_program.h"
#include "sound/es5510/es5510.h"
#include "support/es5510_random.h"
#include "tests/sound/support/state_match.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <random>
#include <vector>

using namespace es5510_test;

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

// The decoded program run word by word through the decoded step, and as written code (with the
// decoded step at the positions left to it), each against the plain steps.
TEST(Es5510Decoded, RandomProgramsRunAsThePlainSteps) {
    state_match<es5510_dsp> same_state;
    uint64_t code_samples = 0;
    for (const program_kind& kind : program_kinds) {
        for (uint32_t program = kind.first_seed; program < kind.first_seed + kind.programs; ++program) {
            auto plain = std::make_unique<es5510_dsp>();
            auto decoded = std::make_unique<es5510_dsp>();
            auto written = std::make_unique<es5510_dsp>();
            plain->decoded_programs = false;
            decoded->written_code = false;
            for (es5510_dsp* d : {plain.get(), decoded.get(), written.get()}) set_up(*d, program, kind.close_special_percent);
            ASSERT_TRUE(same_state(*plain, *decoded)) << kind.name << ", program " << program;

            std::mt19937 rng(program * 7919);
            for (int sample = 0; sample < kind.samples; ++sample) {
                feed(*plain, rng);
                for (es5510_dsp* d : {decoded.get(), written.get()})
                    for (int i = 0; i < 6; ++i) d->write_serial(i, plain->read_serial(i));
                plain->run_sample();
                for (es5510_dsp* d : {decoded.get(), written.get()}) {
                    const char* path = d == decoded.get() ? "decoded step" : "written code";
                    d->run_sample();
                    ASSERT_EQ(d->read_serial(6), plain->read_serial(6))
                        << kind.name << ", program " << program << ", sample " << sample << ", " << path;
                    ASSERT_EQ(d->read_serial(7), plain->read_serial(7))
                        << kind.name << ", program " << program << ", sample " << sample << ", " << path;
                    ASSERT_TRUE(same_state(*d, *plain))
                        << kind.name << ", program " << program << ", sample " << sample << ", " << path << ": "
                        << differing_fields(*d, *plain);
                }
                ASSERT_TRUE(written->code().facts_hold()) << kind.name << ", program " << program << ", sample " << sample;
            }
            EXPECT_EQ(decoded->decoded_samples, uint64_t(kind.samples));
            EXPECT_EQ(written->decoded_samples, uint64_t(kind.samples));
            EXPECT_EQ(plain->decoded_samples, 0u);
            EXPECT_EQ(decoded->code().samples, 0u);
            EXPECT_EQ(plain->code().samples, 0u);
            code_samples += written->code().samples;
        }
    }
    WHERE_CODE_RUNS EXPECT_GT(code_samples, 0u) << "no sample ran as written code";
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
// starts in the middle of the program), and the decoded chip runs plain, or through the decoded
// step instead of written code, for a while.
TEST(Es5510Decoded, ChangedProgramsAndLoadedStatesRunAsThePlainSteps) {
    enum event { host_words, direct_words, load_other, single_steps, plain_for_a_while, decoded_for_a_while, event_count };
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
        int plain_samples_left = 0, decoded_samples_left = 0;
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
            } else if (e == decoded_for_a_while) {
                decoded_samples_left = 1 + int(rng() % 4);
            }
            decoded->decoded_programs = plain_samples_left == 0;
            decoded->written_code = decoded_samples_left == 0;
            if (plain_samples_left > 0) --plain_samples_left;
            if (decoded_samples_left > 0) --decoded_samples_left;

            run_alike(*plain, *decoded, rng);
            ASSERT_EQ(decoded->read_serial(6), plain->read_serial(6)) << "program " << program << ", sample " << sample;
            ASSERT_TRUE(same_state(*decoded, *plain)) << "program " << program << ", sample " << sample << ", event " << e;
            ASSERT_TRUE(decoded->code().facts_hold()) << "program " << program << ", sample " << sample;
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
// however often it changes, and so does the program once it stays the same, and a loaded state's
// program: the written code runs the samples of the program as it stands (from the second sample
// of the loaded program, whose first starts at the loaded program counter).
TEST(Es5510Decoded, ProgramsRewrittenEveryFewSamplesRunAsThePlainSteps) {
    state_match<es5510_dsp> same_state;
    for (int every : {1, 2, 3, 5, 17, 40}) {
        auto [plain, fast] = plain_and_fast();
        set_up(*plain, 77, 0);
        set_up(*fast, 77, 0);
        std::mt19937 rng(uint32_t(every) * 31);
        const auto run = [&](int sample, const char* when) {
            run_alike(*plain, *fast, rng);
            ASSERT_TRUE(same_state(*fast, *plain)) << "every " << every << ", sample " << sample << ", " << when << ": "
                                                   << differing_fields(*fast, *plain);
            ASSERT_TRUE(fast->code().facts_hold()) << "every " << every << ", sample " << sample << ", " << when;
        };
        for (int sample = 0; sample < 400; ++sample) {
            if (sample % every == 0) {
                const uint8_t at = uint8_t(rng() % 40);
                const uint64_t word = close_word(rng, at, 0);
                host_store(*plain, at, word, false, 0);
                host_store(*fast, at, word, false, 0);
            }
            run(sample, "rewritten");
        }
        const uint64_t before = fast->code().samples;
        for (int sample = 0; sample < 70; ++sample) run(sample, "settled");
        WHERE_CODE_RUNS EXPECT_EQ(fast->code().samples, before + 70) << "every " << every;

        // A state with another program, loaded.
        auto other = std::make_unique<es5510_dsp>();
        set_up(*other, 78, 0);
        ASSERT_TRUE(load_into({plain.get(), fast.get()}, saved_state(*other)));
        run(0, "loaded");   // from the loaded program counter, not word 0
        const uint64_t loaded = fast->code().samples;
        run(1, "loaded");
        WHERE_CODE_RUNS EXPECT_EQ(fast->code().samples, loaded + 1) << "every " << every << ": the loaded program ran no code";
    }
}

// Every writer of the program memory tells the written code of the words it wrote: a program run
// as code for a few samples, then changed by one writer, runs as the plain steps from the next
// sample on. A writer that forgot to say so would leave the code running the old words.
TEST(Es5510Decoded, EveryProgramWriterReachesTheWrittenCode) {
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
        auto [plain, fast] = plain_and_fast();
        auto other = std::make_unique<es5510_dsp>();
        load_echo(*plain);
        load_echo(*fast);
        load_echo(*other);
        other->set_program_word(4, new_word);
        std::mt19937 rng(5510);
        const auto run = [&](int sample, const char* when) {
            run_alike(*plain, *fast, rng);
            ASSERT_EQ(fast->read_serial(6), plain->read_serial(6)) << w.name << ", sample " << sample << ", " << when;
            ASSERT_TRUE(same_state(*fast, *plain)) << w.name << ", sample " << sample << ", " << when;
            ASSERT_TRUE(fast->code().facts_hold()) << w.name << ", sample " << sample << ", " << when;
        };
        for (int sample = 0; sample < 8; ++sample) run(sample, "before");
        WHERE_CODE_RUNS ASSERT_GT(fast->code().samples, 0u) << w.name << ": the first program ran no code";
        const uint64_t before = fast->code().samples;

        const auto bytes = saved_state(*other);
        for (es5510_dsp* d : {plain.get(), fast.get()}) {
            switch (w.how) {
            case host_masked: host_store(*d, 4, new_word, false, 0); break;
            case host_whole: host_store(*d, 4, new_word, true, 0x123456); break;
            case direct: d->set_program_word(4, new_word); break;
            case chip_reset: d->reset(); break;
            case state_load: ASSERT_TRUE(load_into({d}, bytes)) << w.name; break;
            }
        }
        for (int sample = 0; sample < 8; ++sample) run(sample, "after");
        // (After a reset the program starts from no END: its first sample runs no code.)
        WHERE_CODE_RUNS EXPECT_GE(fast->code().samples, before + 7) << w.name;
    }
}
