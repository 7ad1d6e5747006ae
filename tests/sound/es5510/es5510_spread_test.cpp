// The delay memory's lines spread over the host's cache sets: a sample surveyed now and then
// (the first_survey-th a chip runs first) whose accesses put more lines in one set of the level-1
// data cache than the set has ways spreads them, on every path, and nothing a reader of the
// memory sees changes: the words, a host read, a save, a clear and the results of every later
// sample are those of a chip that kept them in order.
#include "base/state_io.h"
#include "es5510_program.h"
#include "sound/es5510/es5510.h"
#include "support/es5510_random.h"
#include "tests/sound/support/state_match.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace es5510_test;

// 160 table writes a sample, their words a set number apart, the memory cleared after every
// sample: a 4 KiB multiple apart, all 160 lines fall in one set (more than any host's ways);
// one line past 12 KiB apart, successive words take successive sets (three lines a set at most);
// one word apart, the words share five or six lines. Nothing is spread before the survey; the
// survey spreads the crowded ones alone, with the switch on; the chips on every path keep the
// same state through it, and a clear still empties the memory.
TEST(Es5510SpreadLines, ASurveyedSampleThatCrowdsOneCacheSetSpreadsTheLines) {
    struct spread_case {
        const char* name;
        uint32_t apart;
        bool crowds;
        bool switch_on;
    };
    const spread_case cases[] = {
        {"12 KiB apart", 6144, true, true},
        {"4 KiB apart", 2048, true, true},
        {"a line past 12 KiB apart", 6176, false, true},
        {"one word apart", 1, false, true},
        {"12 KiB apart, the switch off", 6144, false, false},
    };
    for (const spread_case& c : cases) {
        auto chips = chips_on_every_path();
        for (auto& chip : chips) {
            chip->spread_lines = c.switch_on;
            chip->reset();
            load_spread_table_writes(*chip, c.apart);
        }
        const auto sample_all = [&](int s) {
            for (auto& chip : chips) {
                chip->write_serial(0, int16_t(0x1234 + s));
                chip->run_sample();
            }
        };
        const uint64_t code_samples = chips[2]->code().samples;
        for (uint32_t s = 0; s + 1 < es5510_dsp::first_survey; ++s) {
            sample_all(int(s));
            for (auto& chip : chips) clear_delay_memory(*chip);
        }
        for (auto& chip : chips) {
            EXPECT_FALSE(chip->delay_memory_spread()) << c.name;
            EXPECT_EQ(chip->surveyed_samples, 0u) << c.name;
        }
        WHERE_CODE_RUNS EXPECT_GT(chips[2]->code().samples - code_samples, es5510_dsp::first_survey / 2) << c.name;

        sample_all(0);   // the survey
        const std::vector<uint8_t> plain = saved_state(*chips[0]);
        for (size_t k = 0; k < chips.size(); ++k) {
            EXPECT_EQ(chips[k]->delay_memory_spread(), c.crowds) << c.name << ", path " << k;
            EXPECT_EQ(chips[k]->memory_spreads, c.crowds ? 1u : 0u) << c.name << ", path " << k;
            EXPECT_EQ(chips[k]->surveyed_samples, c.switch_on ? 1u : 0u) << c.name << ", path " << k;
            EXPECT_TRUE(saved_state(*chips[k]) == plain) << c.name << ", path " << k;
        }
        // What the writes of words 0-158 left (word 159's lands in the next sample), read at
        // their addresses.
        for (uint32_t k = 0; k < 159; ++k) {
            const uint32_t address = (k * c.apart + 1) & 0xfffff;
            for (auto& chip : chips) {
                ASSERT_EQ(chip->delay_memory_word(address), int16_t(0x1234)) << c.name << ", word " << k;
                ASSERT_EQ(host_read_word(*chip, address), int16_t(0x1234)) << c.name << ", word " << k;
            }
        }

        const uint64_t code_after = chips[2]->code().samples;
        for (int s = 1; s <= 40; ++s) {
            for (auto& chip : chips) clear_delay_memory(*chip);
            if (s % 8 == 1) {
                for (auto& chip : chips) ASSERT_TRUE(delay_memory_zero(*chip)) << c.name << ", after sample " << s;
            }
            sample_all(s);
            const std::vector<uint8_t> now = saved_state(*chips[0]);
            for (size_t k = 1; k < chips.size(); ++k) {
                ASSERT_EQ(chips[k]->read_serial(6), chips[0]->read_serial(6)) << c.name << ", sample " << s;
                ASSERT_TRUE(saved_state(*chips[k]) == now) << c.name << ", path " << k << ", sample " << s;
            }
        }
        WHERE_CODE_RUNS EXPECT_GE(chips[2]->code().samples - code_after, 39u) << c.name << ": the code written anew runs";
    }
}

// Words written all over the memory, a few (in the clear's log), thousands (past the log, by
// their blocks) and every one, then the lines spread: the memory reads, saves and clears as a twin
// that never spread them, a state saved by the twin loads into it word for word, and spreading
// again does nothing.
TEST(Es5510SpreadLines, SpreadingKeepsEveryWordAndWhatTheClearKnows) {
    std::mt19937 rng(2048);
    for (const uint32_t words : {1u, 300u, 9000u, es5510_dsp::dram_size}) {
        const std::string round = std::to_string(words) + " words";
        es5510_dsp spread, twin;
        for (uint32_t n = 0; n < words; ++n) {
            const uint32_t address = words == es5510_dsp::dram_size ? n : rng() % es5510_dsp::dram_size;
            const int16_t value = int16_t(rng() | 1);
            spread.set_delay_word(address, value);
            twin.set_delay_word(address, value);
        }
        spread.spread_delay_memory();
        ASSERT_TRUE(spread.delay_memory_spread()) << round;
        ASSERT_TRUE(spread.delay_memory() == twin.delay_memory()) << round;
        ASSERT_TRUE(saved_state(spread) == saved_state(twin)) << round;
        for (int k = 0; k < 64; ++k) {
            const uint32_t address = rng() % es5510_dsp::dram_size;
            ASSERT_EQ(host_read_word(spread, address), host_read_word(twin, address)) << round << ", " << address;
        }
        spread.spread_delay_memory();
        EXPECT_EQ(spread.memory_spreads, 1u) << round;

        clear_delay_memory(spread);
        clear_delay_memory(twin);
        EXPECT_TRUE(delay_memory_zero(spread)) << round;
        EXPECT_EQ(spread.delay_words_cleared, twin.delay_words_cleared) << round;

        // The twin's words again, through its saved state.
        twin.set_delay_word(es5510_dsp::dram_size - 1, -5);
        twin.set_delay_word(0x800, 7);
        const std::vector<uint8_t> bytes = saved_state(twin);
        state_reader r(bytes.data(), bytes.size());
        ASSERT_TRUE(spread.load_state(r)) << round;
        EXPECT_EQ(spread.delay_memory_word(es5510_dsp::dram_size - 1), -5) << round;
        EXPECT_EQ(spread.delay_memory_word(0x800), 7) << round;
        ASSERT_TRUE(saved_state(spread) == bytes) << round;
        clear_delay_memory(spread);
        EXPECT_TRUE(delay_memory_zero(spread)) << round;
    }
}

// A chip surveys its first_survey-th sample and then one in every survey_interval, whichever way it
// runs them; nothing crowded, nothing is spread.
TEST(Es5510SpreadLines, SamplesAreSurveyedAtTheirCount) {
    auto chips = chips_on_every_path();
    for (auto& chip : chips) {
        chip->reset();
        load_program(*chip, {{.ram = write_delay, .mux = 5, .op = MOV, .b = serial_in0}, {}, {.op = END}});
    }
    const uint64_t marks[] = {es5510_dsp::first_survey, uint64_t(es5510_dsp::first_survey) + es5510_dsp::survey_interval};
    uint64_t run = 0;
    for (size_t m = 0; m < std::size(marks); ++m) {
        for (; run + 1 < marks[m]; ++run)
            for (auto& chip : chips) chip->run_sample();
        for (auto& chip : chips) ASSERT_EQ(chip->surveyed_samples, m) << "before sample " << marks[m];
        for (auto& chip : chips) chip->run_sample();
        ++run;
        for (auto& chip : chips) {
            EXPECT_EQ(chip->surveyed_samples, m + 1) << "at sample " << marks[m];
            EXPECT_FALSE(chip->delay_memory_spread());
        }
    }
}

// The survey spreads the lines only where the drawn order would at least halve the fullest set.
// Table reads in 160 pages, each word at a line of its page, so that the set of word k is its
// line's number (whatever the memory's alignment): seven words to each of twenty sets and one to
// each of twenty more crowd a set of four ways seven deep; 160 lines in random sets crowd one at
// least four deep (three or fewer in every set almost never happens), so spreading would not
// halve it. All 160 in one set are spread.
TEST(Es5510SpreadLines, OnlyAnOrderThatHalvesTheFullestSetIsTaken) {
    struct halving_case {
        const char* name;
        uint32_t (*line_of)(uint32_t k);
        bool spreads;
    };
    const halving_case cases[] = {
        {"seven deep, as a drawn order would be about", [](uint32_t k) { return k < 140 ? k / 7 : 20 + (k - 140); }, false},
        {"all in one set", [](uint32_t) { return 0u; }, true},
    };
    for (const halving_case& c : cases) {
        es5510_dsp dsp;
        dsp.cache_ways = 4;
        dsp.reset();
        dsp.write_register(reg_memory_size, 0);
        dsp.write_register(reg_table_a_base, 0);
        for (uint32_t k = 0; k < 160; ++k) {
            dsp.write_register(uint8_t(k), k * 2048 + c.line_of(k) * 32);
            store_word(dsp, uint8_t(k), encode({.ram = read_table_a}));
        }
        for (uint32_t s = 0; s < es5510_dsp::first_survey; ++s) dsp.run_sample();
        EXPECT_EQ(dsp.surveyed_samples, 1u) << c.name;
        EXPECT_EQ(dsp.delay_memory_spread(), c.spreads) << c.name;
    }
}
