// The ES5505's fast paths against its plain path: chips given the same sample memory, the same
// register writes and reads between any two samples, and now and then the same loaded state,
// must make the same frames, read the same values and save the same bytes after every sample.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/state_io.h"
#include "sound/es5505.h"
#include "support/state_match.h"

namespace {

struct path_choice {
    const char* name;
    bool kept_values, playing_voices_only, wide_voices;
};

void choose(es5505_synth& chip, const path_choice& p) {
    chip.kept_values = p.kept_values;
    chip.playing_voices_only = p.playing_voices_only;
    chip.wide_voices = p.wide_voices;
}

const path_choice plain_path = {"plain", false, false, false};

// Each compared with the plain path (the wide ones with the others too, through it). The last
// chip's switches change at random as it runs. Without AVX2 the wide chips run as the kept-value
// ones.
const path_choice fast_paths[] = {
    {"wide, playing voices", true, true, true},
    {"kept values, playing voices", true, true, false},
    {"wide, every voice", true, false, true},
    {"kept values, every voice", true, false, false},
    {"plain steps, playing voices", false, true, false},
};

// Noise, with stretches at the extremes that drive the filters hard.
std::vector<uint16_t> sample_memory(uint32_t words, std::mt19937& rng) {
    std::vector<uint16_t> m(words);
    for (uint32_t i = 0; i < words; ++i) {
        const uint32_t r = rng();
        m[i] = (i / 64) % 5 == 4 ? (r & 1 ? 0x7fff : 0x8000) : uint16_t(r);
    }
    return m;
}

// A position within the memory's words (or anywhere in the 31 bits, now and then).
uint32_t random_position(std::mt19937& rng, uint32_t words) {
    if (rng() % 8 == 0) return rng() & 0x7fffffff;
    return uint32_t(uint64_t(rng() % (words < (1u << 20) ? words : (1u << 20))) * 2048 + rng() % 2048) & 0x7fffffff;
}

// Control low byte: loop bits (none, loop, both ways alone, loop both ways), direction,
// interrupt enable, mostly playing; high bits: output pair and filter mode.
uint16_t random_control(std::mt19937& rng) {
    uint16_t c = uint16_t(rng() & 0x0f7c);
    if (rng() % 6 == 0) c |= uint16_t(1 + rng() % 3);  // stopped
    return c;
}

// The chips, run alike.
class chip_set {
public:
    chip_set(uint32_t words, int pairs, std::mt19937& rng) : memory_(sample_memory(words, rng)) {
        chips_.push_back(std::make_unique<es5505_synth>());
        choose(*chips_[0], plain_path);
        for (const path_choice& p : fast_paths) {
            chips_.push_back(std::make_unique<es5505_synth>());
            choose(*chips_.back(), p);
        }
        chips_.push_back(std::make_unique<es5505_synth>());   // switched at random
        for (auto& c : chips_) {
            c->start(15238090, pairs);
            c->set_sample_memory(memory_.data(), words);
        }
    }

    es5505_synth& plain() { return *chips_[0]; }
    es5505_synth& switched() { return *chips_.back(); }
    es5505_synth& chip(size_t i) { return *chips_[i]; }
    size_t size() const { return chips_.size(); }
    static std::string name(size_t i) {
        if (i == 0) return plain_path.name;
        if (i <= std::size(fast_paths)) return fast_paths[i - 1].name;
        return "switched at random";
    }

    void write(uint32_t reg, uint16_t data, uint16_t lanes) {
        for (auto& c : chips_) c->write(reg, data, lanes);
    }
    void write_bank(uint32_t n, uint16_t data) {
        for (auto& c : chips_) c->write_bank(n, data);
    }
    void select(uint32_t page) { write(15, uint16_t(page), 0x00ff); }
    void set(uint32_t voice, uint32_t reg, uint16_t data) {
        select(voice);
        write(reg, data, 0xffff);
    }

    // A read on every chip; false, with what differed, when some chip reads otherwise. The value
    // all read is kept in last_read.
    ::testing::AssertionResult read(uint32_t reg) {
        const uint16_t want = plain().read(reg);
        last_read = want;
        for (size_t i = 1; i < chips_.size(); ++i) {
            const uint16_t got = chips_[i]->read(reg);
            if (got != want)
                return ::testing::AssertionFailure() << name(i) << " reads " << got << " from register " << reg
                                                     << ", the plain path " << want;
        }
        return ::testing::AssertionSuccess();
    }

    // One sample on every chip, then the frames and the states compared.
    ::testing::AssertionResult sample() {
        es5505_frame want{};
        plain().generate_frame(want);
        for (size_t i = 1; i < chips_.size(); ++i) {
            es5505_frame got{};
            chips_[i]->generate_frame(got);
            for (int k = 0; k < 8; ++k)
                if (got.v[k] != want.v[k])
                    return ::testing::AssertionFailure() << name(i) << " makes " << got.v[k] << " in value " << k
                                                         << ", the plain path " << want.v[k];
            if (!same_state_(*chips_[i], plain())) return ::testing::AssertionFailure() << name(i) << " saves another state";
        }
        return ::testing::AssertionSuccess();
    }

    bool load(const std::vector<uint8_t>& bytes, std::string& why) {
        for (auto& c : chips_) {
            state_reader r(bytes.data(), bytes.size());
            char error[160] = "";
            if (!c->load_state(r, error, sizeof error)) {
                why = error;
                return false;
            }
        }
        return true;
    }

    const std::vector<uint16_t>& memory() const { return memory_; }

    uint16_t last_read = 0;

private:
    std::vector<uint16_t> memory_;
    std::vector<std::unique_ptr<es5505_synth>> chips_;
    state_match<es5505_synth> same_state_;
};

// Voices playing from random windows, directions, steps (short loops, and steps longer than
// their loops), filters, volumes and pairs; some with their interrupt on.
void set_up_voices(chip_set& chips, std::mt19937& rng, uint32_t words) {
    for (uint32_t v = 0; v < 32; ++v) {
        const uint32_t a = random_position(rng, words), b = random_position(rng, words);
        const uint32_t len = rng() % 4 == 0 ? rng() % 0x2000 : rng() % 0x200000;
        const uint32_t start = a & ~0x7fu, end = (rng() % 6 ? (a + len) & 0x7fffffff : b) & ~0x7fu;
        chips.set(v, 2, uint16_t(start >> 18));
        chips.set(v, 3, uint16_t(start >> 2));
        chips.set(v, 4, uint16_t(end >> 18));
        chips.set(v, 5, uint16_t(end >> 2));
        const uint32_t pos = rng() % 3 ? start + (len ? rng() % (len + 1) : 0) : random_position(rng, words);
        chips.set(v, 10, uint16_t(pos >> 18));
        chips.set(v, 11, uint16_t(pos >> 2));
        chips.set(v, 1, uint16_t(rng() % 4 ? rng() % 0x2000 : rng()));
        chips.set(v, 6, uint16_t(rng()));
        chips.set(v, 7, uint16_t(rng()));
        chips.set(v, 8, uint16_t(rng()));
        chips.set(v, 9, uint16_t(rng()));
        chips.select(32 + v);
        for (uint32_t reg = 1; reg <= 6; ++reg) chips.write(reg, uint16_t(rng()), 0xffff);
        chips.set(v, 0, random_control(rng));
    }
    for (uint32_t n = 0; n < 32; ++n) chips.write_bank(n, uint16_t(rng()));
    chips.write(13, uint16_t(rng() % 4 ? 31 : rng() % 32), 0x00ff);
}

// A record the load takes: every field at random within what it checks, the reserved bytes too.
std::vector<uint8_t> random_state(std::mt19937& rng, uint32_t bank_mask) {
    state_writer w;
    w.put(uint32_t(rng()));
    w.put(uint8_t(rng() & 0x7f));
    w.put(uint8_t(rng() % 4 ? 31 : rng() % 32));
    w.put(uint16_t(rng()));
    w.put(uint8_t(rng()));
    w.put(uint32_t(rng()));
    es5505_voice voices[32];
    for (auto& v : voices) {
        uint8_t bytes[sizeof v];
        for (uint8_t& b : bytes) b = uint8_t(rng());
        std::memcpy(&v, bytes, sizeof v);
        v.control = rng() % 3 ? uint32_t(random_control(rng)) | (rng() & 0xf0a0) : uint32_t(rng());
        v.step = rng() % 4 ? rng() % 0x20000 : rng() & 0x7fffffff;
        v.start = rng() & 0x7fffffff;
        v.end = rng() % 2 ? (v.start + rng() % 0x100000) & 0x7fffffff : rng() & 0x7fffffff;
        v.accum = rng() % 2 ? (v.start + rng() % 0x100000) & 0x7fffffff : rng() & 0x7fffffff;
        v.left_volume = rng() & 0xff;
        v.right_volume = rng() & 0xff;
        v.k1 = rng() & 0xffff;
        v.k2 = rng() & 0xffff;
        v.bank_index = uint8_t(rng() % 32);
    }
    w.write(voices, sizeof voices);
    for (int n = 0; n < 32; ++n) w.put(uint16_t(rng()));
    for (int n = 0; n < 32; ++n) w.put(uint32_t((rng() & bank_mask) << 20));
    return w.bytes;
}

struct memory_case {
    const char* what;
    uint32_t words;
    int pairs;
    uint32_t first_seed, seeds;
    int samples;
};

const memory_case memory_cases[] = {
    {"two banks, four pairs", 1u << 21, 4, 1, 12, 1500},
    {"one bank, three pairs", 1u << 16, 3, 101, 8, 800},
    {"two words, one pair", 2, 1, 201, 3, 300},
    {"one word, two pairs", 1, 2, 301, 3, 300},
};

}  // namespace

// Between any two samples: register writes in voice, filter and common pages (page changes
// with them), reads that acknowledge the interrupt or show a stopped voice's word, bank
// writes, the active-voice count, volume ramps, a loaded record, and the last chip's switches.
TEST(Es5505Paths, RandomRunsMatchThePlainPath) {
    enum event { write_voice, write_filter, write_common, read_register, bank, active_count, ramp, load, switches, event_count };
    int seen[event_count] = {};
    for (const memory_case& mc : memory_cases) {
        for (uint32_t seed = mc.first_seed; seed < mc.first_seed + mc.seeds; ++seed) {
            std::mt19937 rng(seed);
            chip_set chips(mc.words, mc.pairs, rng);
            set_up_voices(chips, rng, mc.words);
            const uint32_t bank_mask = mc.words >= (1u << 20) ? (mc.words >> 20) - 1 : 0;
            const std::string where = std::string(mc.what) + ", seed " + std::to_string(seed);
            ASSERT_TRUE(chips.sample()) << where;

            int ramp_voice = -1, ramp_left = 0;
            for (int s = 0; s < mc.samples; ++s) {
                for (int events = rng() % 3 == 0 ? 1 + int(rng() % 3) : 0; events > 0; --events) {
                    const int e = int(rng() % 40);
                    if (e < event_count) ++seen[e];
                    if (e == write_voice) {
                        const uint32_t reg = rng() % 13;
                        chips.select(rng() % 32);
                        chips.write(reg, reg == 0 ? random_control(rng) : uint16_t(rng()),
                                    uint16_t(rng() % 4 ? 0xffff : rng() % 2 ? 0x00ff : 0xff00));
                    } else if (e == write_filter) {
                        chips.select(32 + rng() % 32);
                        const uint32_t reg = rng() % 13;
                        chips.write(reg, reg == 0 ? random_control(rng) : uint16_t(rng()),
                                    uint16_t(rng() % 2 ? 0xffff : 0x00ff));
                    } else if (e == write_common) {
                        chips.select(64 + rng() % 64);
                        chips.write(rng() % 13, uint16_t(rng()), 0xffff);
                    } else if (e == read_register) {
                        // Mostly the interrupt vector; otherwise any register of any page.
                        if (rng() % 2) chips.select(rng() % 128);
                        ASSERT_TRUE(chips.read(rng() % 3 ? 14 : rng() % 16)) << where << ", sample " << s;
                    } else if (e == bank) {
                        chips.write_bank(rng() % 32, uint16_t(rng()));
                    } else if (e == active_count) {
                        chips.write(13, uint16_t(rng() % 32), 0x00ff);
                    } else if (e == ramp) {
                        ramp_voice = int(rng() % 32);
                        ramp_left = 1 + int(rng() % 40);
                    } else if (e == load) {
                        std::string why;
                        ASSERT_TRUE(chips.load(random_state(rng, bank_mask), why)) << where << ": " << why;
                    } else if (e == switches) {
                        choose(chips.switched(), {"", rng() % 2 == 0, rng() % 2 == 0, rng() % 2 == 0});
                    }
                }
                if (ramp_left > 0) {
                    // A release as the sound program makes one: both volumes down a step a sample.
                    --ramp_left;
                    chips.set(uint32_t(ramp_voice), 8, uint16_t(0x100 * ramp_left + 0x0800));
                    chips.set(uint32_t(ramp_voice), 9, uint16_t(0x180 * ramp_left));
                }
                ASSERT_TRUE(chips.sample()) << where << ", sample " << s;
            }
            EXPECT_EQ(chips.plain().kept_value_frames, 0u) << where;
            EXPECT_EQ(chips.plain().frames_leaving_voices_out, 0u) << where;
            EXPECT_EQ(chips.plain().wide_frames, 0u) << where;
            const es5505_synth& wide = chips.chip(1);
            const es5505_synth& kept = chips.chip(2);
            EXPECT_EQ(kept.kept_value_frames, uint64_t(mc.samples) + 1) << where;
            EXPECT_EQ(kept.wide_frames, 0u) << where;
            EXPECT_GT(kept.frames_leaving_voices_out, 0u) << where;
            EXPECT_GT(wide.frames_leaving_voices_out, 0u) << where;
            // The wide path needs two words of memory at least (and three voices to visit).
            if (es5505_synth::wide_voices_ready() && mc.words >= 2) {
                EXPECT_GT(wide.wide_frames, uint64_t(mc.samples) / 2) << where;
            } else {
                EXPECT_EQ(wide.wide_frames, 0u) << where;
            }
        }
    }
    for (int e = 0; e < event_count; ++e) EXPECT_GT(seen[e], 0) << "event " << e << " never happened";
}

// The cases where a fast path could lose track: a voice that stops with its interrupt pending
// while the latch is taken, then restarts from the filter page's control; a stopped voice
// whose word a read shows; loops whose windows are shorter than a step, both ways round.
TEST(Es5505Paths, StopsLatchesAndShortLoopsMatchThePlainPath) {
    struct step_case {
        const char* what;
        uint16_t control;          // with interrupt enable
        uint32_t start, end, pos;  // positions
        uint16_t step_reg;
        bool passes;               // a loop point is passed, so the latch takes interrupts
    };
    const step_case cases[] = {
        {"one-shot forwards", 0x0020, 0x800, 0x4000, 0x3000, 0x0400, true},
        {"one-shot backwards", 0x0060, 0x800, 0x4000, 0x1000, 0x0400, true},
        {"loop shorter than a step", 0x0028, 0x10000, 0x10400, 0x10000, 0x3000, true},
        {"both ways, shorter than a step", 0x0038, 0x10000, 0x10400, 0x10000, 0x3000, true},
        {"both ways backwards, at the start", 0x0078, 0x10000, 0x18000, 0x10000, 0x0800, true},
        {"both ways alone stops", 0x0030, 0x800, 0x4000, 0x3f00, 0x0400, true},
        {"loop window reversed", 0x0028, 0x8000, 0x800, 0x1000, 0x0400, true},
        {"loop backwards, start at 0", 0x0068, 0x0, 0x4000, 0x100, 0x0400, false},
        {"loop backwards past the start", 0x0068, 0x800, 0x4000, 0x1000, 0x0400, true},
    };
    for (const step_case& c : cases) {
        std::mt19937 rng(7);
        chip_set chips(1u << 12, 4, rng);
        int latched = 0;   // reads of the vector that found a voice there
        for (uint32_t v = 0; v < 32; v += 3) {
            chips.set(v, 2, uint16_t(c.start >> 18));
            chips.set(v, 3, uint16_t(c.start >> 2));
            chips.set(v, 4, uint16_t(c.end >> 18));
            chips.set(v, 5, uint16_t(c.end >> 2));
            chips.set(v, 10, uint16_t(c.pos >> 18));
            chips.set(v, 11, uint16_t((c.pos + 0x40 * v) >> 2));
            chips.set(v, 1, uint16_t(c.step_reg + 0x10 * v));
            chips.set(v, 7, 0x8000);
            chips.set(v, 8, 0xc000);
            chips.set(v, 0, uint16_t(c.control | (v & 3) << 8 | (v & 3) << 10));
        }
        for (int s = 0; s < 200; ++s) {
            if (s % 7 == 3) {
                ASSERT_TRUE(chips.read(14)) << c.what << ", sample " << s;
                if (!(chips.last_read & 0x80)) ++latched;
            }
            if (s % 50 == 25) {
                // Restart every voice from the filter page, where the position is not touched.
                for (uint32_t v = 0; v < 32; v += 3) {
                    chips.select(32 + v);
                    chips.write(0, uint16_t(c.control | (v & 3) << 8), 0x00ff);
                }
            }
            if (s % 11 == 5) {
                chips.select(32 + uint32_t(s) % 32);
                ASSERT_TRUE(chips.read(6)) << c.what << ", sample " << s;
            }
            ASSERT_TRUE(chips.sample()) << c.what << ", sample " << s;
        }
        // Eleven voices start, so the fast paths the comparison is for were at work; the voices
        // that pass a loop point have their interrupt on, and the latch takes them. (Backwards
        // from start 0, a position wraps round the 31 bits and never falls below it.)
        EXPECT_EQ(latched > 0, c.passes) << c.what;
        EXPECT_GT(chips.chip(2).kept_value_frames, 0u) << c.what;
        EXPECT_GT(chips.chip(2).frames_leaving_voices_out, 0u) << c.what;
        if (es5505_synth::wide_voices_ready()) {
            EXPECT_GT(chips.chip(1).wide_frames, 0u) << c.what;
        }
    }
}

// Four one-shot voices, the only active ones, each stopping after a count of frames worked out
// from its position, end and step: every path that visits only the voices that play stops
// visiting each at most a frame after the one that stops it, also when the frame visited every
// active voice (the kept-value path's loop over them all, the one a host without AVX2 takes);
// the others visit all four in every frame. The frames and states match the plain path's.
TEST(Es5505Paths, StoppedVoicesLeaveTheFramesThatVisitEveryVoice) {
    std::mt19937 rng(44);
    chip_set chips(1u << 12, 4, rng);
    constexpr int frames = 300, voices = 4;
    constexpr uint32_t start = 0x800, pos = 0x1000, step = 0x800;   // one word a frame
    chips.write(13, voices - 1, 0x00ff);
    // Voice v stops after (end - pos) / step + 1 = 11 + v frames; summed over the voices:
    constexpr int frames_playing = 11 + 12 + 13 + 14;
    for (uint32_t v = 0; v < voices; ++v) {
        // Frame k leaves the voice at pos + k steps; the first past the end stops it.
        const uint32_t end = pos + step * (10 + v);
        chips.set(v, 2, uint16_t(start >> 18));
        chips.set(v, 3, uint16_t(start >> 2));
        chips.set(v, 4, uint16_t(end >> 18));
        chips.set(v, 5, uint16_t(end >> 2));
        chips.set(v, 10, uint16_t(pos >> 18));
        chips.set(v, 11, uint16_t(pos >> 2));
        chips.set(v, 1, uint16_t(step / 2));
        chips.set(v, 8, 0xc000);
        chips.set(v, 9, 0x8000);
        chips.set(v, 0, uint16_t(v << 8));   // playing forwards, no loop, output pair v
    }
    std::vector<int> visits(chips.size());
    for (int f = 0; f < frames; ++f) {
        for (size_t i = 0; i < chips.size(); ++i) visits[i] += std::popcount(chips.chip(i).voices_to_visit());
        ASSERT_TRUE(chips.sample()) << "frame " << f;
    }
    for (size_t i = 0; i < chips.size(); ++i) {
        if (chips.chip(i).playing_voices_only) {
            EXPECT_GE(visits[i], frames_playing) << chip_set::name(i);
            EXPECT_LE(visits[i], frames_playing + voices) << chip_set::name(i);
        } else {
            EXPECT_EQ(visits[i], frames * voices) << chip_set::name(i);
        }
    }
}

// The chip at its fewest voices (the active count 0: voice 0 alone): its frames, interrupts and
// states match the plain path's while voice 0 is rewritten between samples (its control with
// loops, stops and interrupts, its positions, step, volumes and filter), and its interrupt read.
TEST(Es5505Paths, OneActiveVoiceMatchesThePlainPath) {
    for (uint32_t seed = 500; seed < 508; ++seed) {
        std::mt19937 rng(seed);
        constexpr uint32_t words = 1u << 14;
        chip_set chips(words, 4, rng);
        set_up_voices(chips, rng, words);
        chips.write(13, 0, 0x00ff);
        const std::string where = "seed " + std::to_string(seed);
        uint64_t frames_of_one = 0;
        for (int s = 0; s < 1500; ++s) {
            if (rng() % 8 == 0) {
                const uint32_t reg = rng() % 13;
                chips.set(0, reg, reg == 0 ? uint16_t(random_control(rng) | (rng() % 4 == 0 ? 0x20 : 0))
                                           : uint16_t(rng()));
            }
            if (rng() % 16 == 0) {
                ASSERT_TRUE(chips.read(14)) << where << ", sample " << s;
            }
            frames_of_one += chips.chip(2).voices_to_visit() == 1;
            ASSERT_TRUE(chips.sample()) << where << ", sample " << s;
        }
        EXPECT_GT(frames_of_one, 0u) << where;
    }
}
