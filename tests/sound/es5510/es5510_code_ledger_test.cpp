// The written code's ledger (the chip's code_ledger): code that costs more than it saves, as for a
// program that takes a new form every sample, gives way to spells of the decoded step alone, which
// write no code and look at no change; a program that stands, or changes now and then, never
// meets one; once a program stands again after a spell, its code comes back. Every sample runs as
// the plain steps whichever way it goes.
#include "es5510_program.h"
#include "sound/es5510/es5510.h"
#include "support/es5510_random.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <random>

using namespace es5510_test;

namespace {

bool same_delay_memory(const es5510_dsp& a, const es5510_dsp& b) { return a.delay_memory() == b.delay_memory(); }

// A chip running the plain steps, and two writing code, with the ledger on and off; the same
// program of 160 words of close registers, no END, in each.
struct ledger_rig {
    std::unique_ptr<es5510_dsp> plain = std::make_unique<es5510_dsp>();
    std::unique_ptr<es5510_dsp> on = std::make_unique<es5510_dsp>();
    std::unique_ptr<es5510_dsp> off = std::make_unique<es5510_dsp>();
    std::array<uint64_t, 160> words{};
    ledger_rig() {
        plain->decoded_programs = false;
        off->code_ledger = false;
        std::mt19937 rng(51);
        for (unsigned k = 0; k < 160; ++k) {
            words[k] = close_word(rng, k, 0);
            if (decode_fields(words[k]).op == END) words[k] = encode({.ram = read_io, .op = MOV, .a = 160, .b = 161});
        }
        for (es5510_dsp* d : {plain.get(), on.get(), off.get()}) {
            d->write_register(reg_delay_length, 0x3fff);
            for (unsigned k = 0; k < 160; ++k) store_word(*d, uint8_t(k), words[k]);
        }
    }
    void store(uint8_t at, uint64_t word) {
        for (es5510_dsp* d : {plain.get(), on.get(), off.get()}) store_word(*d, at, word);
    }
    // A sample on each, the same inputs fed; the outputs and the fields compared.
    testing::AssertionResult sample(std::mt19937& rng) {
        const int16_t in = int16_t(rng());
        for (es5510_dsp* d : {plain.get(), on.get(), off.get()}) {
            for (int i = 0; i < 6; ++i) d->write_serial(i, int16_t(in + i));
            d->run_sample();
        }
        for (const es5510_dsp* d : {on.get(), off.get()})
            if (d->read_serial(6) != plain->read_serial(6) || d->read_serial(7) != plain->read_serial(7) ||
                d->gpr != plain->gpr || d->ccr != plain->ccr || d->mac != plain->mac || d->dol != plain->dol ||
                d->dol_count != plain->dol_count)
                return testing::AssertionFailure() << (d == on.get() ? "ledger on" : "ledger off") << ": "
                                                   << differing_fields(*d, *plain);
        return testing::AssertionSuccess();
    }
    // END put at a new place and the word it replaced back, with a new word where the last END was,
    // as a guest that moves END every sample does.
    void move_end(std::mt19937& rng, int& end_at) {
        if (end_at >= 0) {
            words[size_t(end_at)] = close_word(rng, unsigned(end_at), 0);
            if (decode_fields(words[size_t(end_at)]).op == END) words[size_t(end_at)] = encode({.op = MOV, .a = 160, .b = 161});
            store(uint8_t(end_at), words[size_t(end_at)]);
        }
        end_at = int(rng() % 160);
        store(uint8_t(end_at), encode({.op = END}));
    }
};

}  // namespace

// END moved to a new place every sample, the word it leaves new each time: code written for the
// new form every sample costs more than the few samples it runs save. With the ledger the chip
// soon runs whole spells of the decoded step (writing a small part of the code the chip without it
// writes), and both run as the plain steps.
TEST(Es5510CodeLedger, AProgramOfANewFormEverySampleRunsSpellsOfTheDecodedStep) {
    ledger_rig rig;
    std::mt19937 rng(7);
    int end_at = -1;
    for (int sample = 0; sample < 30000; ++sample) {
        rig.move_end(rng, end_at);
        ASSERT_TRUE(rig.sample(rng)) << "sample " << sample;
    }
    EXPECT_TRUE(same_delay_memory(*rig.on, *rig.plain));
    EXPECT_TRUE(same_delay_memory(*rig.off, *rig.plain));
    WHERE_CODE_RUNS {
        const es5510_code& on = rig.on->code();
        const es5510_code& off = rig.off->code();
        EXPECT_GE(on.decoded_spells, 1u);
        EXPECT_GT(on.spell_samples, 20000u) << "the spells hold most of the samples";
        EXPECT_EQ(off.decoded_spells, 0u);
        EXPECT_LT(on.steps_written * 5, off.steps_written) << "on " << on.steps_written << ", off " << off.steps_written;
    }
}

// A program that stands, or takes a new word every 300 samples, earns what its code cost long
// before it could run short: no spell, and all but a few samples run as code.
TEST(Es5510CodeLedger, AProgramThatStandsOrChangesNowAndThenRunsNoSpell) {
    for (const int every : {0, 300, 50}) {
        ledger_rig rig;
        std::mt19937 rng(uint32_t(every) + 3);
        for (int sample = 0; sample < 12000; ++sample) {
            if (every && sample % every == every - 1) {
                const uint8_t at = uint8_t(rng() % 160);
                rig.store(at, encode({.ram = read_delay, .acc = 1, .op = ADD, .a = 160 + unsigned(rng() % 4), .b = 161,
                                      .x = 162, .y = 160 + unsigned(rng() % 8)}));
            }
            ASSERT_TRUE(rig.sample(rng)) << "every " << every << ", sample " << sample;
        }
        WHERE_CODE_RUNS {
            EXPECT_EQ(rig.on->code().decoded_spells, 0u) << "every " << every;
            EXPECT_GT(rig.on->code().samples, 11800u) << "every " << every;
        }
    }
}

// After a spell, a program that stands again gets its code back by the end of the spell: every
// sample from there on runs as code, none in a spell.
TEST(Es5510CodeLedger, CodeComesBackOnceTheProgramStands) {
    ledger_rig rig;
    std::mt19937 rng(9);
    int end_at = -1;
    int sample = 0;
    for (; sample < 60000 && rig.on->code().decoded_spells == 0; ++sample) {
        rig.move_end(rng, end_at);
        ASSERT_TRUE(rig.sample(rng)) << "sample " << sample;
    }
    if (!es5510_code::available()) return;
    ASSERT_EQ(rig.on->code().decoded_spells, 1u) << "no spell within " << sample << " samples";
    // Standing: the spell runs out (the first is some thousands of samples) and a sample runs as
    // code again; from then on no sample is in a spell.
    int standing = 0;
    for (const uint64_t before = rig.on->code().samples; standing < 40000 && rig.on->code().samples == before; ++standing)
        ASSERT_TRUE(rig.sample(rng)) << "standing, sample " << standing;
    ASSERT_LT(standing, 40000) << "the spell did not end";
    EXPECT_GT(standing, 1000) << "no spell held the samples";
    const uint64_t spell = rig.on->code().spell_samples, code = rig.on->code().samples;
    for (int n = 0; n < 1000; ++n) ASSERT_TRUE(rig.sample(rng)) << "standing again, sample " << n;
    EXPECT_EQ(rig.on->code().spell_samples, spell);
    EXPECT_EQ(rig.on->code().samples, code + 1000);
    EXPECT_TRUE(same_delay_memory(*rig.on, *rig.plain));
}
