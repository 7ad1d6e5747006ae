// The delay-memory clear: host register 18 written with bit 1 while the chip is halted (between
// samples) leaves every one of the 1,048,576 words zero, whoever wrote them and however: the host
// interface, the program on each of its paths, a state load, a clear between any of these. What a
// host read, the program and a save see afterwards is that memory.
#include "base/state_io.h"
#include "es5510_program.h"
#include "sound/es5510/es5510.h"
#include "tests/sound/support/state_match.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace es5510_test;

namespace {

// The host's write of one word, data then the address, whose high byte starts the access.
void host_word(es5510_dsp& dsp, uint32_t address, uint32_t data) {
    dsp.host_write(20, 0);
    dsp.host_write(12, uint8_t(data >> 16));
    dsp.host_write(13, uint8_t(data >> 8));
    dsp.host_write(14, uint8_t(data));
    dsp.host_write(17, uint8_t(address));
    dsp.host_write(16, uint8_t(address >> 8));
    dsp.host_write(15, uint8_t(address >> 16));
}

// Three chips reset with the program of spread table writes, run by the plain steps, the decoded
// step and the written code.
std::array<std::unique_ptr<es5510_dsp>, 3> spread_writers_on_every_path() {
    auto chips = chips_on_every_path();
    for (auto& chip : chips) {
        chip->reset();
        load_spread_table_writes(*chip);
    }
    return chips;
}

}  // namespace

// Words written through the host interface at the ends of the memory and around 512-word
// boundaries, alone and in pairs, over a memory clear or not: each is there until the clear,
// which leaves every word zero, also for the host's reads.
TEST(Es5510DelayClear, HostWordsAnywhereAreCleared) {
    struct word { uint32_t address; uint32_t data; };
    struct clear_case { const char* name; std::vector<word> words; };
    const clear_case cases[] = {
        {"the first word", {{0, 0x123456}}},
        {"the last word", {{0xfffff, 0x7fff00}}},
        {"the address's bits above 19 dropped", {{0xf12345, 0x80ff00}}},
        {"either side of a 512-word boundary", {{511, 0x000100}, {512, 0xffff00}}},
        {"words far apart", {{3, 0x010000}, {0x80000, 0x020000}, {0xffe00, 0x030000}}},
        {"a word written, then written zero", {{0x4567, 0x111100}, {0x4567, 0}}},
        {"a word written zero only", {{0x2345, 0x0000ff}}},
    };
    for (const clear_case& c : cases) {
        es5510_dsp dsp;   // constructed halted: the clear is allowed
        for (const word& w : c.words) host_word(dsp, w.address, w.data);
        const word& last = c.words.back();
        EXPECT_EQ(host_read_word(dsp, last.address), int16_t(last.data >> 8)) << c.name;
        EXPECT_EQ(dsp.delay_memory()[last.address & 0xfffff], int16_t(last.data >> 8)) << c.name;
        clear_delay_memory(dsp);
        EXPECT_TRUE(delay_memory_zero(dsp)) << c.name;
        for (const word& w : c.words) EXPECT_EQ(host_read_word(dsp, w.address), 0) << c.name;
        // Written again after the clear, cleared again.
        for (const word& w : c.words) host_word(dsp, w.address, w.data ^ 0x5a5a00);
        clear_delay_memory(dsp);
        EXPECT_TRUE(delay_memory_zero(dsp)) << c.name << ", the second time";
    }
}

// A memory loaded with words in it clears whole, and so does one loaded clear and written after.
TEST(Es5510DelayClear, LoadedWordsAreCleared) {
    es5510_dsp source;
    std::mt19937 rng(18);
    for (int k = 0; k < 2000; ++k) {
        const int16_t word = int16_t(rng() | 1);
        source.set_delay_word(rng() % es5510_dsp::dram_size, word);
    }
    source.set_delay_word(es5510_dsp::dram_size - 1, -1);
    const std::vector<uint8_t> full = saved_state(source);
    es5510_dsp empty;
    const std::vector<uint8_t> clear_state = saved_state(empty);

    es5510_dsp dsp;
    for (const auto* bytes : {&full, &clear_state, &full}) {
        host_word(dsp, 0x777, 0x123400);
        state_reader r(bytes->data(), bytes->size());
        ASSERT_TRUE(dsp.load_state(r));
        EXPECT_EQ(dsp.delay_memory(), bytes == &full ? source.delay_memory() : empty.delay_memory());
        host_word(dsp, 0x9999, 0x432100);
        clear_delay_memory(dsp);
        EXPECT_TRUE(delay_memory_zero(dsp)) << (bytes == &full ? "loaded with words" : "loaded clear");
    }
}

// Random programs that write the delay memory through both kinds of address, on the plain steps,
// the decoded step and the written code side by side, with host words, clears and state loads
// between samples at random: after every clear the whole memory is zero, and the three chips
// always save the same bytes.
TEST(Es5510DelayClear, ClearsBetweenProgramWritesHostWordsAndLoads) {
    enum event { host_words, clear_memory, load_saved, samples, event_count };
    int seen[event_count] = {};
    int clears_of_words = 0;
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        std::mt19937 rng(seed * 7127);
        auto chips = chips_on_every_path();

        // Writes through the delay line and table A with offsets all over the memory, each of
        // an input taken into the queue; reads and a little arithmetic between them.
        const uint32_t shift = rng() % 3;
        std::vector<uint32_t> registers(192);
        for (uint32_t& r : registers) r = rng() & 0xffffff;
        const auto signal = [&] { return unsigned(160 + rng() % 4); };
        std::vector<insn> words;
        const unsigned length = 8 + rng() % 24;
        for (unsigned k = 0; k < length; ++k) {
            insn i;
            switch (rng() % 4) {
            case 0: i = {.ram = write_delay, .mux = 5, .op = MOV, .b = rng() % 2 ? serial_in0 : serial_in1}; break;
            case 1: i = {.ram = write_table_a, .mux = 5, .op = ADD, .a = signal(), .b = serial_in0}; break;
            case 2: i = {.ram = read_delay, .op = ASR, .a = signal(), .b = signal()}; break;
            default: i = {.ram = read_table_a, .mux = 9, .op = MOV, .a = signal()}; break;
            }
            words.push_back(i);
        }
        words.push_back({.op = END});
        for (auto& chip : chips) {
            chip->reset();
            chip->write_register(reg_memory_size, (1u << shift) - 1);
            chip->write_register(reg_delay_length, 0xfffff);
            chip->write_register(246, registers[160]);
            for (unsigned r = 0; r < 192; ++r) chip->write_register(uint8_t(r), registers[r]);
            uint8_t position = 0;
            for (const insn& i : words) store_word(*chip, position++, encode(i));
        }

        std::vector<uint8_t> kept = saved_state(*chips[0]);
        for (int round = 0; round < 40; ++round) {
            const int e = int(rng() % event_count);
            ++seen[e];
            if (e == host_words) {
                for (int n = 1 + int(rng() % 3); n > 0; --n) {
                    const uint32_t address = rng() & 0xffffff, data = rng() & 0xffffff;
                    for (auto& chip : chips) host_word(*chip, address, data);
                }
            } else if (e == clear_memory) {
                // Only a halted chip clears: after the reset, the first sample halts it.
                clears_of_words += chips[0]->halted == 1 && !delay_memory_zero(*chips[0]);
                for (auto& chip : chips) {
                    clear_delay_memory(*chip);
                    if (chip->halted == 1) {
                        EXPECT_TRUE(delay_memory_zero(*chip)) << "seed " << seed << ", round " << round;
                    }
                }
            } else if (e == load_saved) {
                const std::vector<uint8_t> now = saved_state(*chips[0]);
                for (auto& chip : chips) {
                    state_reader r(kept.data(), kept.size());
                    ASSERT_TRUE(chip->load_state(r)) << "seed " << seed << ", round " << round;
                }
                kept = now;
            } else {
                for (int s = 1 + int(rng() % 4); s > 0; --s) {
                    const int16_t in0 = int16_t(rng() | 0x100), in1 = int16_t(rng());
                    for (auto& chip : chips) {
                        chip->write_serial(0, in0);
                        chip->write_serial(1, in1);
                        chip->run_sample();
                    }
                }
            }
            const std::vector<uint8_t> plain = saved_state(*chips[0]);
            ASSERT_TRUE(saved_state(*chips[1]) == plain) << "decoded step, seed " << seed << ", round " << round;
            ASSERT_TRUE(saved_state(*chips[2]) == plain) << "written code, seed " << seed << ", round " << round;
        }
    }
    for (int e = 0; e < event_count; ++e) EXPECT_GT(seen[e], 0) << "event " << e << " never happened";
    EXPECT_GT(clears_of_words, 10);
}

// What a clear costs, counted in the words it sets to zero, against the words written since the
// clear before: a sample writing 160 words 160 blocks apart, cleared after every sample, on each
// path; host words in rounds of a few to the whole memory, cleared after each round; a state
// loaded between the rounds. A clear after a few hundred words sets no more words than were
// written, after any number no more than 512 a word written, and a load counts as the blocks it
// brings words into. After each clear the whole memory is zero, and the paths save the same bytes.
TEST(Es5510DelayClear, ClearCostsWhatWasWritten) {
    constexpr uint64_t block_words = 512;
    const auto cost_of = [](es5510_dsp& dsp) {
        const uint64_t before = dsp.delay_words_cleared;
        clear_delay_memory(dsp);
        return dsp.delay_words_cleared - before;
    };

    // Writes and clears alternating every sample, on the plain steps, the decoded step and the written code.
    auto chips = spread_writers_on_every_path();
    for (int s = 0; s < 40; ++s) {
        for (auto& chip : chips) {
            chip->write_serial(0, int16_t(0x1234 + s));
            chip->run_sample();   // 160 words written
        }
        // Each word's write lands in the step after it, so the first sample after the reset
        // leaves word 159's for the next one to land: 159 words, then 160 a sample.
        const auto& memory = chips[0]->delay_memory();
        EXPECT_EQ(std::count_if(memory.begin(), memory.end(), [](int16_t w) { return w != 0; }), s == 0 ? 159 : 160)
            << "sample " << s;
        const std::vector<uint8_t> plain = saved_state(*chips[0]);
        ASSERT_TRUE(saved_state(*chips[1]) == plain) << "decoded step, sample " << s;
        ASSERT_TRUE(saved_state(*chips[2]) == plain) << "written code, sample " << s;
        for (auto& chip : chips) {
            EXPECT_LE(cost_of(*chip), 160u) << "sample " << s;
            ASSERT_TRUE(delay_memory_zero(*chip)) << "sample " << s;
        }
    }

    // Host words at addresses all over the memory, a round between two clears: a few, many,
    // every word of the memory, a few again; a state loaded between two rounds.
    es5510_dsp dsp;
    es5510_dsp holding_three;   // three words, in three blocks
    for (uint32_t address : {0x00007u, 0x40000u, 0xfffffu}) holding_three.set_delay_word(address, 0x2222);
    const std::vector<uint8_t> three = saved_state(holding_three);
    std::mt19937 rng(512);
    struct round { uint32_t words; bool load_first; };
    const round rounds[] = {{1, false},    {160, false},  {700, false}, {20000, false}, {160, false},
                            {0, true},     {5, true},     {1u << 20, false}, {3, false}, {1u << 20, true}};
    for (const round& r : rounds) {
        uint64_t loaded_blocks = 0;
        if (r.load_first) {
            host_word(dsp, 0x3456, 0x010000);   // replaced by the load
            state_reader reader(three.data(), three.size());
            ASSERT_TRUE(dsp.load_state(reader));
            loaded_blocks = 3;
        }
        for (uint32_t k = 0; k < r.words; ++k) {
            // The whole memory in order, or random addresses.
            const uint32_t address = r.words == (1u << 20) ? k : rng() & 0xfffff;
            host_word(dsp, address, (rng() | 0x100) & 0xffffff);
        }
        const uint64_t cost = cost_of(dsp);
        const std::string what = std::to_string(r.words) + " words" + (r.load_first ? " after a load" : "");
        EXPECT_LE(cost, block_words * (r.words + loaded_blocks)) << what;
        if (r.words <= 1000) {
            EXPECT_LE(cost, r.words + block_words * loaded_blocks) << what;
        }
        EXPECT_GE(cost, std::min<uint64_t>(r.words, 1) + (r.load_first ? 3 : 0)) << what;
        ASSERT_TRUE(delay_memory_zero(dsp)) << what;
    }
}

// Words made other than zero around the log's size: host words fill it to a few short of full,
// exactly full, one past, and well past, then samples writing 160 words each (written zero by
// every other sample, so each word turns other than zero again) cross it on every path. The
// paths clear the same words at the same cost, the plain step's, and leave the memory zero.
TEST(Es5510DelayClear, LogFilledAcrossSamplesOnEveryPath) {
    // The program's words are at k * 6144 + 1 (odd); the host's at even addresses.
    constexpr uint32_t log_size = 4096;
    const uint32_t prefills[] = {0, log_size - 160 - 1, log_size - 160, log_size - 159, log_size - 1,
                                 log_size, log_size + 1, log_size + 300};
    const int16_t inputs[] = {0x1234, 0, 0x0777, 0, -0x4000, 0x0001, 0};
    for (uint32_t prefill : prefills) {
        auto chips = spread_writers_on_every_path();
        for (auto& chip : chips)
            for (uint32_t n = 0; n < prefill; ++n) host_word(*chip, 2 * n * 97 % 0x100000, 0x010100 + n);
        for (size_t s = 0; s < std::size(inputs); ++s) {
            for (auto& chip : chips) {
                chip->write_serial(0, inputs[s]);
                chip->run_sample();
            }
            const std::vector<uint8_t> plain = saved_state(*chips[0]);
            ASSERT_TRUE(saved_state(*chips[1]) == plain) << "decoded step, prefill " << prefill << ", sample " << s;
            ASSERT_TRUE(saved_state(*chips[2]) == plain) << "written code, prefill " << prefill << ", sample " << s;
        }
        uint64_t costs[3];
        for (int c = 0; c < 3; ++c) {
            const uint64_t before = chips[c]->delay_words_cleared;
            clear_delay_memory(*chips[c]);
            costs[c] = chips[c]->delay_words_cleared - before;
            EXPECT_TRUE(delay_memory_zero(*chips[c])) << "path " << c << ", prefill " << prefill;
        }
        // Within the log's size a clear costs the words made other than zero: the host's, and
        // each program word three times (its value turns other than zero from the first, third
        // and fifth inputs; the last word's writes land a sample late, the fifth's still in time).
        if (prefill + 160 * 3 <= log_size) {
            EXPECT_EQ(costs[0], prefill + 160 * 3) << "prefill " << prefill;
        } else {
            EXPECT_GT(costs[0], uint64_t(log_size)) << "prefill " << prefill;
        }
        EXPECT_EQ(costs[1], costs[0]) << "decoded step, prefill " << prefill;
        EXPECT_EQ(costs[2], costs[0]) << "written code, prefill " << prefill;
        // (The first sample after the reset starts from no END: it runs no code.)
        if (es5510_code::available()) {
            EXPECT_EQ(chips[2]->code().samples, std::size(inputs) - 1) << "prefill " << prefill;
        }
    }
}

// The log filled by the host to the last place: the first words the program turns from zero after
// it mark blocks no one marked before, and a clear straight after empties them on every path.
TEST(Es5510DelayClear, BlocksFirstMarkedByTheProgramAreCleared) {
    constexpr uint32_t log_size = 4096;
    auto chips = spread_writers_on_every_path();
    for (auto& chip : chips) {
        for (uint32_t n = 0; n < log_size; ++n) host_word(*chip, 2 * n * 97 % 0x100000, 0x010100 + n);
        // Zeros over zeros turn nothing; the third sample turns each of the program's words.
        for (const int16_t input : {int16_t(0), int16_t(0), int16_t(0x0777)}) {
            chip->write_serial(0, input);
            chip->run_sample();
        }
    }
    const std::vector<uint8_t> plain = saved_state(*chips[0]);
    ASSERT_TRUE(saved_state(*chips[1]) == plain) << "decoded step";
    ASSERT_TRUE(saved_state(*chips[2]) == plain) << "written code";
    for (int c = 0; c < 3; ++c) {
        clear_delay_memory(*chips[c]);
        EXPECT_TRUE(delay_memory_zero(*chips[c])) << "path " << c;
    }
    if (es5510_code::available()) {
        EXPECT_EQ(chips[2]->code().samples, 2u);
    }
}
