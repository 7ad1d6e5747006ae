// Words rewritten one or a few at a time, flipped back and forth, their conditions toggled word
// after word: the written code takes each rewrite in for the steps around the word alone, and keeps
// code for the keys it had. After every sample, the sample must run as the plain steps run it from
// the same state (a plain chip loaded with the fast chip's state just before), and what the code
// keeps of the program (each step's facts and key) must be what the program as it stands gives.
#include "base/state_io.h"
#include "es5510_program.h"
#include "sound/es5510/es5510.h"
#include "support/es5510_random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <random>
#include <vector>

using namespace es5510_test;

// Programs rewritten at random samples, a few words at a time, by each writer of a single word:
// words changed in one field, made anew, written back, written twice between two samples, an END
// put in or taken out (often next to the first one); now and then single steps or a sample through
// the decoded step first. Some programs are mostly words that read the accumulator and the codes,
// some mostly ADDs, CMPs and MOVs whose flags later words replace unread, or not.
TEST(Es5510Alone, WordsRewrittenAloneRunAsFromTheirState) {
    auto plain = std::make_unique<es5510_dsp>();
    plain->decoded_programs = false;
    state_writer state;
    int code_samples = 0, samples = 0;
    for (uint32_t program = 1; program <= 24; ++program) {
        auto fast = std::make_unique<es5510_dsp>();
        fast->code_ledger = false;   // the code itself, however often the program changes
        std::mt19937 rng(program * 104729);
        const int special_percent[] = {0, 10, 20, -1};
        set_up(*fast, 30000 + program, special_percent[program % 4]);
        if (program % 3 == 0) {
            for (unsigned k = 0; k < 160; k += 1 + rng() % 4) fast->set_program_word(uint8_t(k), computed_reader(rng));
            fast->set_program_word(uint8_t(5 + rng() % 150), encode({.op = END}));
        }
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
            for (unsigned k = 0; k < 159; ++k) fast->set_program_word(uint8_t(k), codes_word(codes_word(fast->program_memory()[k])));
        // The last word written, and the word it replaced: often written back a sample or two later.
        uint8_t last_at = 0;
        uint64_t last_was = fast->program_memory()[0];
        for (int sample = 0; sample < 70; ++sample) {
            if (rng() % 3 == 0) {
                const uint64_t was = fast->program_memory()[last_at];
                if (rng() % 2) fast->set_program_word(last_at, last_was);
                else host_store(*fast, last_at, last_was, false, 0);
                last_was = was;
            }
            const unsigned changes = rng() % 4 == 0 ? 0 : rng() % 10 == 0 ? 4 + rng() % 12 : 1 + rng() % 2;
            for (unsigned n = 0; n < changes; ++n) {
                const auto& words = fast->program_memory();
                const unsigned end = first_end(*fast);
                uint8_t at = uint8_t(rng() % 160);
                if (rng() % 3 == 0) at = uint8_t(std::min(159u, end + unsigned(rng() % 5)) - std::min(end, 2u));
                uint64_t word = codes_program && rng() % 2 ? codes_word(words[at]) : changed_word(rng, words[at], at);
                if (rng() % 5 == 0) {
                    insn i = decode_fields(words[at]);
                    i.op = i.op == END ? rng() % 15 : unsigned(END);
                    word = encode(i);
                }
                const uint64_t was = words[at];
                const unsigned writer = rng() % 3;
                const auto write = [&](uint64_t w) {
                    if (writer == 2) fast->set_program_word(at, w);
                    else host_store(*fast, at, w, writer == 1, 0x35ac53);
                };
                write(word);
                // Now and then written back, or written once more, before the sample.
                if (rng() % 6 == 0) write(rng() % 2 ? was : changed_word(rng, word, at));
                if (rng() % 2) {
                    last_at = at;
                    last_was = was;
                }
            }
            if (rng() % 12 == 0) run_steps_on({fast.get()}, int32_t(rng() % 161));
            fast->written_code = rng() % 10 != 0;
            const uint64_t before = fast->code().samples;
            ASSERT_TRUE(sample_from_its_state(*fast, *plain, state, rng)) << "program " << program << ", sample " << sample;
            code_samples += fast->code().samples != before;
            ++samples;
        }
    }
    WHERE_CODE_RUNS EXPECT_GT(code_samples, samples / 2) << code_samples << " of " << samples << " samples ran as code";
}

// One word written to another and back every sample, many times over, as a guest that flips a
// word does, then a word beside it rewritten once. Each kind of other word reaches other steps: an
// END put in or taken out moves the sample's end for the words before it, a condition or an
// operation changes what the steps around it leave out, a word that reads the codes and the
// accumulator changes what its neighbours hand it.
TEST(Es5510Alone, AWordFlippedBackAndForthRunsAsFromItsState) {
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
    auto plain = std::make_unique<es5510_dsp>();
    plain->decoded_programs = false;
    state_writer state;
    int compared = 0;
    uint64_t reused = 0;
    for (const flip_case& c : cases) {
        for (uint32_t program = 1; program <= 6; ++program) {
            auto fast = std::make_unique<es5510_dsp>();
            fast->code_ledger = false;   // the code itself, however often the program changes
            std::mt19937 rng(program * 7919 + uint32_t(c.name[0]));
            const int special_percent[] = {0, 10, 20, -1};
            set_up(*fast, 41000 + program, special_percent[program % 4]);
            const auto sample = [&](const char* phase, int round) {
                ASSERT_TRUE(sample_from_its_state(*fast, *plain, state, rng))
                    << c.name << ", program " << program << ", " << phase << ", round " << round;
                ++compared;
            };
            for (int round = 0; round < 4; ++round) {
                const auto& words = fast->program_memory();
                const unsigned end = first_end(*fast);
                // Near the first END half the time, where the sample's end moves most.
                const uint8_t at = rng() % 2 ? uint8_t(std::min(159u, end + unsigned(rng() % 5)) - std::min(end, 2u))
                                             : uint8_t(rng() % 160);
                const uint64_t own = words[at];
                const uint64_t other = c.other(rng, own, at) & 0xffffffffffffull;
                for (int flip = 0; flip < 12; ++flip) {
                    const uint64_t word = flip % 2 ? own : other;
                    if (flip % 3 == 2) host_store(*fast, at, word, false, 0);
                    else fast->set_program_word(at, word);
                    sample("flipping", round);
                    if (::testing::Test::HasFatalFailure()) return;
                }
                // A neighbour rewritten once, after what the flips left.
                const uint8_t beside = uint8_t(std::clamp(int(at) + int(rng() % 5) - 2, 0, 159));
                fast->set_program_word(beside, changed_word(rng, words[beside], beside));
                sample("beside", round);
                if (::testing::Test::HasFatalFailure()) return;
                sample("after", round);
                if (::testing::Test::HasFatalFailure()) return;
            }
            reused += fast->code().steps_reused;
        }
    }
    EXPECT_EQ(compared, 5 * 6 * 4 * 14);
    // Words flipped back find the code kept for them.
    WHERE_CODE_RUNS EXPECT_GT(reused, 0u);
}

// Two ADDs in a row and a word after them that comes to test the codes, or to read them through its
// MAC, and back: whether the first ADD's flags are replaced unread (by the second's) turns on that
// word, two after it. Each change reaches the first ADD's step: its flags land when they are read.
TEST(Es5510Alone, ACodesReaderTwoWordsOnReachesTheFirstOfTwoAdds) {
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
    auto [plain, fast] = plain_and_fast();
    std::mt19937 rng(2024);
    for (es5510_dsp* d : {plain.get(), fast.get()}) {
        d->reset();
        // Register 160 + 161 overflows, 162 + 163 is zero: the two ADDs leave other codes.
        const uint32_t values[] = {0x7fffff, 0x000001, 0x000000, 0x000000, 0x123456, 0x654321, 0x111111, 0x222222, 0x400000};
        for (unsigned r = 0; r < 9; ++r) d->write_register(uint8_t(160 + r), values[r]);
        d->write_register(reg_cmr, 0xff);
        for (size_t k = 0; k < words.size(); ++k) store_word(*d, uint8_t(k), encode(words[k]));
    }
    run_alike(*plain, *fast, rng);
    for (const insn& word_4 : {tests, reader, mac_reads, reader, tests, mac_reads}) {
        for (es5510_dsp* d : {plain.get(), fast.get()}) store_word(*d, 4, encode(word_4));
        for (int sample = 0; sample < 3; ++sample) {
            run_alike(*plain, *fast, rng);
            ASSERT_TRUE(runs_as_plain(same_state, *fast, *plain)) << "word 4 " << encode(word_4) << ", sample " << sample;
            ASSERT_TRUE(fast->code().facts_hold()) << "word 4 " << encode(word_4) << ", sample " << sample;
        }
    }
    WHERE_CODE_RUNS EXPECT_EQ(fast->code().samples, 18u);
}

// Runs of words that read the delay memory, accumulate and add with their flags landing, reading
// the accumulator halves and the condition registers as the MAC's Y and the ALU's B; now and then a
// word rewritten with another of them, or with a word that ends a run (a conditional one, one that
// writes the delay memory, a MOV or a MAC that does not accumulate, a SUB), or with its condition
// bit alone turned; every other ten samples one word written back and forth alone.
TEST(Es5510Alone, WordsReadingWhatTheWordBeforeLeavesRunAsFromTheirState) {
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
    auto plain = std::make_unique<es5510_dsp>();
    plain->decoded_programs = false;
    state_writer state;
    for (uint32_t program = 1; program <= 12; ++program) {
        auto fast = std::make_unique<es5510_dsp>();
        fast->code_ledger = false;   // the code itself, however often the program changes
        std::mt19937 rng(program * 7919), flips(program * 104723);
        const unsigned length = 20 + rng() % 100;
        set_up(*fast, 41000 + program, 0);
        for (unsigned k = 0; k < length; ++k)
            store_word(*fast, uint8_t(k), k + 1 == length ? encode({.op = END}) : word(rng, rng() % 4 == 0 ? rng() % 5 : 5));
        uint8_t toggled_at = 0;
        std::array<uint64_t, 2> toggled{};
        for (int sample = 0; sample < 60; ++sample) {
            if (sample % 20 == 10) {
                toggled_at = uint8_t(rng() % (length - 1));
                toggled = {word(rng, 5), word(rng, rng() % 5)};
            }
            if (sample % 20 >= 10) {
                store_word(*fast, toggled_at, toggled[size_t(sample % 2)]);
            } else {
                for (unsigned n = sample == 0 ? 0 : 1 + rng() % 2; n > 0; --n)
                    store_word(*fast, uint8_t(rng() % (length - 1)), word(rng, rng() % 3 == 0 ? rng() % 5 : 5));
                if (sample % 2 == 1) {
                    const uint8_t at = uint8_t(flips() % (length - 2));
                    store_word(*fast, at, fast->program_memory()[at] ^ 0x80);
                }
            }
            ASSERT_TRUE(sample_from_its_state(*fast, *plain, state, rng)) << "program " << program << ", sample " << sample;
        }
    }
}

// A word rewritten, then the word before it rewritten to write the delay base and, after a sample
// through the decoded step has run both, written back: the steps around the two see the word
// before as it is written back, not as the sample between had it.
TEST(Es5510Alone, AWordWrittenBackIsSeenAsItIsByTheWordAfterIt) {
    constexpr unsigned nop = read_io;
    const insn lands{.ram = nop, .op = MOV, .a = 160, .b = 161};
    const insn writes_base{.ram = nop, .op = MOV, .a = reg_delay_base, .b = 161};
    const insn after{.ram = read_delay, .op = MOV, .a = 162, .b = 163};
    const insn after_now{.ram = read_delay, .op = ADD, .a = 162, .b = 163};
    state_match<es5510_dsp> same_state;
    auto [plain, fast] = plain_and_fast();
    std::mt19937 rng(77);
    // Values the words move that differ, and delay words of which a moved base reads others (word 5
    // takes the data-in latch word 4's delay read fills).
    for (es5510_dsp* d : {plain.get(), fast.get()}) {
        d->reset();
        load_program(*d, {{.ram = nop}, {.ram = nop}, {.ram = nop}, lands, after,
                          {.ram = nop, .op = MOV, .a = 164, .b = reg_memory_size}, {}, {.op = END}});
        d->write_register(161, 0x000040);
        d->write_register(163, 0x123456);
        for (uint32_t k = 0; k < 0x200; ++k) d->set_delay_word(k, int16_t(0x1000 + k * 7));
    }
    for (int sample = 0; sample < 2; ++sample) run_alike(*plain, *fast, rng);
    for (es5510_dsp* d : {plain.get(), fast.get()}) {
        store_word(*d, 4, encode(after_now));
        store_word(*d, 3, encode(writes_base));
    }
    fast->written_code = false;
    run_alike(*plain, *fast, rng);
    fast->written_code = true;
    for (es5510_dsp* d : {plain.get(), fast.get()}) store_word(*d, 3, encode(lands));
    for (int sample = 0; sample < 3; ++sample) {
        run_alike(*plain, *fast, rng);
        ASSERT_TRUE(runs_as_plain(same_state, *fast, *plain)) << "sample " << sample;
        ASSERT_TRUE(fast->code().facts_hold()) << "sample " << sample;
    }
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
// program and back, twice over (the second time round each position's keys come back to those of
// the first, and the code kept for them runs again), then at the program's ends and next to its
// first END, back and forth; by all three writers. Every sample runs as the plain steps from its
// state, and the third and fourth passes run code kept from the first two.
TEST(Es5510Alone, ConditionsToggledAtEveryPositionRunAsFromTheirState) {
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
    auto plain = std::make_unique<es5510_dsp>();
    plain->decoded_programs = false;
    state_writer state;
    int compared = 0;
    for (const program_case& c : cases) {
        auto fast = std::make_unique<es5510_dsp>();
        fast->code_ledger = false;   // the code itself, however often the program changes
        std::mt19937 rng(6007 + uint32_t(c.end_at + 7));
        set_up(*fast, 52000 + uint32_t(c.end_at + 7), std::max(c.special_percent, -1));
        for (unsigned k = 0; k < 160; ++k) {
            uint64_t word = fast->program_memory()[k];
            if (c.special_percent == -2) word = codes_program_word(rng);
            if (decode_fields(word).op == END && int(k) != c.end_at) word = encode({.ram = read_io, .op = MOV, .a = 160, .b = 161});
            if (int(k) == c.end_at) word = encode({.cond = unsigned(rng() % 2), .op = END});
            fast->set_program_word(uint8_t(k), word);
        }
        const auto toggle_and_run = [&](unsigned at, int writer, const char* phase) {
            const uint64_t word = fast->program_memory()[at] ^ 0x80;
            if (writer == 2) fast->set_program_word(uint8_t(at), word);
            else host_store(*fast, uint8_t(at), word, writer == 1, 0x35ac53);
            ASSERT_TRUE(sample_from_its_state(*fast, *plain, state, rng)) << c.name << ", " << phase << " " << at;
            ++compared;
        };
        ASSERT_TRUE(sample_from_its_state(*fast, *plain, state, rng)) << c.name;
        for (int pass = 0; pass < 4; ++pass) {
            const uint64_t reused = fast->code().steps_reused;
            for (unsigned at = 0; at < 160; ++at) {
                toggle_and_run(at, int(at % 3), pass % 2 == 0 ? "toggled on the way" : "toggled back");
                if (::testing::Test::HasFatalFailure()) return;
            }
            if (pass >= 2) {
                WHERE_CODE_RUNS EXPECT_GT(fast->code().steps_reused, reused) << c.name << ", pass " << pass;
            }
        }
        const unsigned end = c.end_at < 0 ? 159u : unsigned(c.end_at);
        for (const unsigned at : {0u, 1u, 2u, 157u, 158u, 159u, end - std::min(end, 2u), end - std::min(end, 1u), end,
                                  std::min(end + 1, 159u), std::min(end + 2, 159u)}) {
            for (int flip = 0; flip < 4; ++flip) {
                toggle_and_run(at, flip % 3, "flipped");
                if (::testing::Test::HasFatalFailure()) return;
            }
        }
    }
    EXPECT_EQ(compared, 6 * (640 + 11 * 4));
}
