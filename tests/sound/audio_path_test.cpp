#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "sound/audio_path.h"
#include "support/es5505_rig.h"
#include "support/state_match.h"

namespace {

constexpr int64_t P = 33601021471053LL;   // ceil(10^18 / 29,761)

audio_time after_samples(int64_t n) { return {0, n * P + 1}; }   // samples 0..n due

// A board stand-in: a scripted frame source, an effects processor that records its inputs,
// and the tick timer's arming.
struct fake_board {
    fake_board() {
        audio_path_wiring w;
        w.user = this;
        w.generate_frame = [](void* u, es5505_frame& f) {
            auto* b = static_cast<fake_board*>(u);
            if (b->make) b->make(b->made, f);
            ++b->made;
        };
        w.esp_sample = [](void* u, const int16_t* in, bool run, int16_t* out) {
            auto* b = static_cast<fake_board*>(u);
            std::copy(in, in + 6, b->inputs.begin());
            b->fed.push_back(b->inputs);
            if (run) {
                ++b->runs;
                b->out_left = int16_t(b->out_left + 1024);
            }
            out[0] = b->out_left;
            out[1] = b->out_right;
        };
        w.arm_tick = [](void* u, audio_time at) { static_cast<fake_board*>(u)->arms.push_back(at); };
        path.start(w);
        // Each tick's turn of the effects processor at once, as these tests read it after every
        // tick; the turns held for a batch are tested against it below.
        path.batched_mix = false;
    }

    std::function<void(uint64_t, es5505_frame&)> make;   // frame number k into f
    uint64_t made = 0;
    std::array<int16_t, 6> inputs{};
    std::vector<std::array<int16_t, 6>> fed;
    int16_t out_left = 0, out_right = 0;
    int runs = 0;
    std::vector<audio_time> arms;   // the times the tick was armed for
    audio_path path;
};

void expect_time(audio_time t, int32_t seconds, int64_t atto, const char* what) {
    EXPECT_EQ(t.seconds, seconds) << what;
    EXPECT_EQ(t.attoseconds, atto) << what;
}

}  // namespace

TEST(AudioPathStart, PowerOnValues) {
    fake_board b;
    for (float g : b.path.channel_gains) EXPECT_EQ(g, 1.0f);
    EXPECT_EQ(b.path.esp_halted, 1);
    for (const stream_clock* c : {&b.path.es5505_clock, &b.path.output_clock}) {
        EXPECT_EQ(c->rate, 29761u);
        EXPECT_EQ(c->period, uint64_t(P));
        EXPECT_EQ(c->second, 0);
        EXPECT_EQ(c->index, 0u);
        EXPECT_EQ(c->total, 0u);
    }
    ASSERT_EQ(b.arms.size(), 1u);
    expect_time(b.arms[0], 0, 1, "first tick one attosecond after sample 0");
}

TEST(AudioPathTick, DryPathValues) {
    struct { const char* what; int32_t f0, f1; bool reset_volume; float want_left, want_right; } cases[] = {
        // 1.0 x 0.18 x 0.0625 x 1.0 x 0.5
        {"unit gains", 32768, -32768, false, 0.18f / 32, -0.18f / 32},
        // g = 3.125 x 0.18 in single precision, then x 0.0625, x 3.125, x 0.5
        {"0 dB on the volume chip", 32768, 16384, true,
         (3.125f * 0.18f) * 0.0625f * 3.125f * 0.5f, 0.5f * (3.125f * 0.18f) * 0.0625f * 3.125f * 0.5f},
    };
    for (const auto& c : cases) {
        fake_board b;
        if (c.reset_volume) b.path.mb87078_reset();
        b.make = [&](uint64_t, es5505_frame& f) { f.v[0] += c.f0; f.v[1] += c.f1; };
        b.path.audio_tick(after_samples(0));
        ASSERT_EQ(b.path.audio_out.size(), 2u) << c.what;
        EXPECT_EQ(b.path.audio_out[0], c.want_left) << c.what;
        EXPECT_EQ(b.path.audio_out[1], c.want_right) << c.what;
    }
    EXPECT_FLOAT_EQ(0.18f / 32, 0.005625f);
}

TEST(AudioPathTick, EffectsFeedWrapsAndKeepsOrder) {
    // x = F x 2^-15 x 0.18; input = trunc(x x 2048) mod 2^16
    const int32_t values[6] = {1 << 20, 1 << 22, -(1 << 22), 1000, -1000, 32768};
    const int16_t want[6] = {
        11796,     // 32 x 0.18 x 2048 = 11,796.48
        -18351,    // 128 x 0.18 x 2048 = 47,185.9: wraps
        18351,     // -47,185 wraps the other way
        11,        // 11.25
        -11,       // toward zero
        368,       // 368.64
    };
    fake_board b;
    b.make = [&](uint64_t, es5505_frame& f) { for (int i = 0; i < 6; ++i) f.v[2 + i] += values[i]; };
    b.path.audio_tick(after_samples(1));
    ASSERT_EQ(b.fed.size(), 2u);
    for (const auto& fed : b.fed)
        for (int i = 0; i < 6; ++i) EXPECT_EQ(fed[i], want[i]) << "input " << i;
}

TEST(AudioPathTick, GainChangeBetweenTicksReachesTheNextSample) {
    // Samples 0 and 1 from the same frame, the volume chip set to 0 dB between their ticks
    // (every gain 3.125); then a load brings other gains, which sample 2 uses.
    fake_board b;
    b.make = [](uint64_t, es5505_frame& f) { f.v[0] += 32768; f.v[2] += 1 << 20; };
    b.path.audio_tick(after_samples(0));
    b.path.mb87078_reset();
    b.path.audio_tick(after_samples(1));
    ASSERT_EQ(b.path.audio_out.size(), 4u);
    EXPECT_EQ(b.path.audio_out[0], 0.18f * 0.0625f * 0.5f);
    EXPECT_EQ(b.path.audio_out[2], (3.125f * 0.18f) * 0.0625f * 3.125f * 0.5f);
    ASSERT_EQ(b.fed.size(), 2u);
    EXPECT_EQ(b.fed[0][0], 11796);                              // 32 x 0.18 x 2048 = 11,796.48
    EXPECT_EQ(b.fed[1][0], int16_t(uint16_t(int64_t(32.0f * (3.125f * 0.18f) * 2048.0f))));

    // A state saved with unit gains and loaded over these: the loaded gains apply at once.
    fake_board unit;
    unit.path.audio_tick(after_samples(1));
    const std::vector<uint8_t> bytes = saved_state(unit.path);
    state_reader r(bytes.data(), bytes.size());
    char error[160] = "";
    ASSERT_TRUE(b.path.load_state(r, after_samples(1), error, sizeof error)) << error;
    b.path.audio_tick(after_samples(2));
    ASSERT_EQ(b.path.audio_out.size(), 6u);
    EXPECT_EQ(b.path.audio_out[4], 0.18f * 0.0625f * 0.5f);
    EXPECT_EQ(b.fed.back()[0], 11796);
}

TEST(AudioPathTick, EffectsFeedOfAnyGainAStateHolds) {
    // A loaded state may hold any gains: products at and beyond +-2^31 keep the low 16 bits of
    // their 64-bit integer part; beyond any 64-bit integer, infinite or NaN, they feed 0.
    auto want = [](int32_t v, float gain) {
        const float x = float(v) * 0x1p-15f * (gain * 0.18f) * 2048.0f;
        if (std::isnan(x) || std::fabs(x) >= 9.0e18f) return int16_t(0);
        return int16_t(uint16_t(uint64_t(int64_t(x))));
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // x 0.18 these are 16.0 and 32.0 in single precision: each input is float(v) x 1 or x 2.
    constexpr float g16 = 88.88888549804688f, g32 = 177.77777099609375f;
    // paired: every product strictly within +-2^31, so the four-and-two conversion takes the sample.
    struct { const char* what; int32_t v[6]; float gains[6]; bool paired; } cases[] = {
        {"all within 2^31", {1 << 20, -(1 << 20), INT32_MAX, INT32_MIN, 12345, -1}, {1.0f, 1.0f, 9.0f, 9.0f, 0.5f, 1.0f}, true},
        {"a million times", {1 << 20, -(1 << 20), INT32_MAX, INT32_MIN, 1 << 20, 3}, {1.0e6f, -1.0e6f, 10.0f, 10.0f, 1.0f, 1.0f}, false},
        // 2^31 - 128 is the largest product below 2^31; INT32_MAX becomes 2^31 itself.
        {"just inside 2^31", {2147483520, -2147483520, 2147483392, 1 << 20, -5, 40000}, {g16, g16, g16, g16, g16, g16}, true},
        {"2^31 itself", {INT32_MAX, 2147483520, -2147483520, 123457, -99, 2147483392}, {g16, g16, g16, g16, g16, g16}, false},
        {"-2^31 itself", {INT32_MIN, 2147483520, -2147483520, 123457, -99, 2147483392}, {g16, g16, g16, g16, g16, g16}, false},
        {"-2^31 itself, last", {2147483520, 1, -1, 123457, -99, INT32_MIN}, {g16, g16, g16, g16, g16, g16}, false},
        // Past 2^31 one way only, with bits left below 2^16.
        {"past 2^31 upwards", {2147483520, 1500000000, 1234567, 1100000000, -5, 1073741900}, {g32, g32, g32, g32, g32, g32}, false},
        {"past 2^31 downwards", {-2147483520, -1500000000, 1234567, -1100000000, 5, -1073741900},
         {g32, g32, g32, g32, g32, g32}, false},
        {"beyond 64 bits, infinite, NaN", {1 << 20, 1 << 20, 1 << 20, -(1 << 20), 0, 77}, {1.0e30f, inf, nan, 1.0e16f, nan, 7.0f}, false},
        {"NaN alone", {1 << 20, 1 << 20, 1 << 20, -(1 << 20), 0, 77}, {1.0f, 1.0f, 1.0f, 1.0f, nan, 1.0f}, false},
    };
    for (const auto& c : cases) {
        fake_board src;
        std::vector<uint8_t> bytes = saved_state(src.path);
        // The gains follow the volume chip's fields; inputs 0-5 take gains 2-7.
        std::memcpy(bytes.data() + mb87078_volume::state_size + 2 * sizeof(float), c.gains, sizeof c.gains);
        fake_board b;
        state_reader r(bytes.data(), bytes.size());
        char error[160] = "";
        ASSERT_TRUE(b.path.load_state(r, {}, error, sizeof error)) << c.what << ": " << error;
        b.make = [&](uint64_t, es5505_frame& f) { for (int i = 0; i < 6; ++i) f.v[2 + i] += c.v[i]; };
        b.path.audio_tick(after_samples(0));
        ASSERT_EQ(b.fed.size(), 1u) << c.what;
        for (int i = 0; i < 6; ++i) EXPECT_EQ(b.fed[0][i], want(c.v[i], c.gains[i])) << c.what << ", input " << i;
#if defined(__SSE2__)
        EXPECT_EQ(b.path.paired_input_samples, c.paired ? 1u : 0u) << c.what;
#endif
    }
}

TEST(AudioPathTick, HeldEffectsProcessorKeepsItsOutputs) {
    fake_board b;
    b.out_left = 16384;                          // 0.5
    b.out_right = -8192;                         // -0.25
    b.path.audio_tick(after_samples(2));
    EXPECT_EQ(b.runs, 0);
    ASSERT_EQ(b.path.audio_out.size(), 6u);
    for (size_t i = 0; i < 6; i += 2) {
        EXPECT_EQ(b.path.audio_out[i], 0.25f);      // (0 + 0.5) x 1 x 0.5
        EXPECT_EQ(b.path.audio_out[i + 1], -0.125f);
    }

    b.path.esp_halted = 0;                       // released: one run per sample, before the read
    b.path.audio_out.clear();
    b.path.audio_tick(after_samples(4));
    EXPECT_EQ(b.runs, 2);
    ASSERT_EQ(b.path.audio_out.size(), 4u);
    EXPECT_EQ(b.path.audio_out[0], float((16384 + 1024) / 32768.0 * 0.5));
    EXPECT_EQ(b.path.audio_out[2], float((16384 + 2048) / 32768.0 * 0.5));
}

TEST(AudioPathTick, LateTickCatchesUpInOrder) {
    fake_board b;
    b.make = [](uint64_t k, es5505_frame& f) { f.v[0] += int32_t(32768 * (k + 1)); };
    b.path.audio_tick(after_samples(3));         // samples 0-3 overdue
    ASSERT_EQ(b.path.audio_out.size(), 8u);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(b.path.audio_out[2 * k], float(k + 1) * 0.18f * 0.0625f * 0.5f) << "sample " << k;
    EXPECT_EQ(b.made, 4u);
    ASSERT_EQ(b.arms.size(), 2u);
    expect_time(b.arms[1], 0, 4 * P + 1, "sample 4 at 4P, plus one");
}

// Samples mixed in batches against each mixed at its tick, over the same script: frames of random
// values, the volume chip's gains changed between ticks, the processor held and freed by the
// DUART between ticks, the two clocks at other rates (so that the ES5505's frames run ahead of the
// samples or fall behind them, and write over ring places a batch reads), the ES5505's stream
// caught up between ticks as a register access does, ticks late by several samples and by more
// than the ring holds, and batches mixed at odd points. Each sample is in the batch or mixed;
// once mixed, the processor has been fed what the plain path fed it, run as often, and the sound
// is the plain path's, float for float.
TEST(AudioPathTick, BatchedSamplesGiveThePlainPathsFeedRunsAndSound) {
    fake_board plain, batched;
    batched.path.batched_mix = true;
    std::mt19937 rng(41);
    std::vector<int32_t> values(8 * 6000);
    for (int32_t& v : values) v = int32_t(rng() % 0x200000) - 0x100000;
    for (fake_board* b : {&plain, &batched}) {
        b->make = [&values](uint64_t k, es5505_frame& f) {
            for (int i = 0; i < 8; ++i) f.v[i] += values[(8 * k + size_t(i)) % values.size()];
        };
    }
    const uint32_t rates[] = {es5505_synth::rate_for(audio_path::chip_clock, 31),
                              es5505_synth::rate_for(audio_path::chip_clock, 20),
                              es5505_synth::rate_for(audio_path::chip_clock, 8)};
    audio_time now{0, 1};
    uint64_t most_batched = 0;
    bool mixed_at_the_limit = false;   // a tick mixed the batch, the limit reached
    for (int step = 0; step < 3000; ++step) {
        const uint32_t change = rng() % 16;
        const uint8_t gain_data = uint8_t(rng());
        const uint32_t gain_register = rng() % 2;
        const uint32_t rate = rates[rng() % 3];
        for (fake_board* b : {&plain, &batched}) {
            if (change == 0) b->path.mb87078_write(gain_register, gain_data);
            if (change == 1) b->path.set_esp_halted(b->path.esp_halted ^ 1);
            if (change == 2) b->path.es5505_rate_a(rate);
            if (change == 3) b->path.es5505_rate_b(rate);
            if (change == 2 || change == 3) b->path.poll_sample_rates(now);
        }
        // Mostly one sample's time a tick; now and then several, and, rarely, more than the ring.
        const int64_t samples = step % 400 == 399 ? 1500 : change == 4 ? 1 + int64_t(rng() % 7) : 1;
        now.attoseconds += samples * int64_t(plain.path.output_clock.period);
        if (now.attoseconds >= 1'000'000'000'000'000'000) {
            now.attoseconds -= 1'000'000'000'000'000'000;
            ++now.seconds;
        }
        if (change == 5) {
            for (fake_board* b : {&plain, &batched}) b->path.update_es5505_stream(now);
        }
        const size_t fed_before = batched.fed.size();
        for (fake_board* b : {&plain, &batched}) b->path.audio_tick(now);
        most_batched = std::max<uint64_t>(most_batched, batched.path.batched_samples());
        mixed_at_the_limit |= batched.fed.size() > fed_before;
        ASSERT_EQ(batched.fed.size() + batched.path.batched_samples(), plain.fed.size()) << "step " << step;
        if (rng() % 64 == 0) {
            batched.path.mix_batch();
            ASSERT_EQ(batched.fed, plain.fed) << "step " << step;
        }
    }
    batched.path.mix_batch();
    EXPECT_EQ(batched.path.batched_samples(), 0u);
    EXPECT_EQ(batched.fed, plain.fed);
    EXPECT_EQ(batched.runs, plain.runs);
    ASSERT_EQ(batched.path.audio_out.size(), plain.path.audio_out.size());
    EXPECT_EQ(0, std::memcmp(batched.path.audio_out.data(), plain.path.audio_out.data(),
                             plain.path.audio_out.size() * sizeof(float)));
    EXPECT_LT(most_batched, audio_path::batch_limit);
    EXPECT_TRUE(mixed_at_the_limit);
    EXPECT_EQ(batched.path.batched_mix_samples, plain.path.output_clock.total);
    EXPECT_EQ(plain.path.batched_mix_samples, 0u);
}

// The ES5505 run ahead of a batch of 100 samples until its frames reach the ring place of the
// batch's first sample's frame, or stop one or two short: frame by frame (a tick's one frame)
// and in one catch-up. The place reached is mixed first; one short of it is not.
TEST(AudioPathTick, BatchMixedJustBeforeTheES5505ReachesItsFirstFrame) {
    constexpr uint32_t batch = 100;
    for (const bool one_at_a_time : {true, false}) {
        for (const int past : {-1, 0, 1}) {
            SCOPED_TRACE(testing::Message() << (one_at_a_time ? "frame by frame" : "one catch-up") << ", "
                                            << past << " past the ring");
            fake_board plain, batched;
            batched.path.batched_mix = true;
            for (fake_board* b : {&plain, &batched})
                b->make = [](uint64_t k, es5505_frame& f) { for (int i = 0; i < 8; ++i) f.v[i] += int32_t(k * 64 + i); };
            constexpr int64_t first = 40;   // samples 0-39 mixed, 40-139 batched
            for (fake_board* b : {&plain, &batched}) {
                b->path.audio_tick(after_samples(first - 1));
                b->path.mix_batch();
                b->path.audio_tick(after_samples(first + batch - 1));
            }
            ASSERT_EQ(batched.path.batched_samples(), batch);
            // Frames up to first + ring_size - 1 + past made (the last lies in the place of the
            // batch's first for past 1).
            const int64_t last = first + int64_t(audio_path::ring_size) - 1 + past;
            for (fake_board* b : {&plain, &batched}) {
                if (one_at_a_time) {
                    for (int64_t k = first + batch; k <= last; ++k) b->path.update_es5505_stream(after_samples(k));
                } else {
                    b->path.update_es5505_stream(after_samples(last));
                }
            }
            ASSERT_EQ(batched.path.es5505_clock.total, uint64_t(last + 1));
            EXPECT_EQ(batched.path.batched_samples(), past > 0 ? 0u : batch);
            batched.path.mix_batch();
            EXPECT_EQ(batched.fed, plain.fed);
            EXPECT_EQ(batched.path.audio_out, plain.path.audio_out);
        }
    }
}

// The output clock faster than the ES5505's: a batch's samples come before their frames are
// made, and each sample reads its place as its tick found it (the frame made ring_size before,
// here still zero). The ES5505 then catches up past the batch's first sample, frame by frame
// and in one catch-up: the batch is mixed before that frame is made (at the first frame made
// before the batch's end, in fact: the path takes any such frame as a meeting).
TEST(AudioPathTick, BatchMixedBeforeAFrameMadeLateReachesIt) {
    for (const bool one_at_a_time : {true, false}) {
        SCOPED_TRACE(one_at_a_time ? "frame by frame" : "one catch-up");
        fake_board plain, batched;
        batched.path.batched_mix = true;
        const uint32_t fast = es5505_synth::rate_for(audio_path::chip_clock, 20);
        audio_time now{0, 1};
        for (fake_board* b : {&plain, &batched}) {
            b->make = [](uint64_t k, es5505_frame& f) { for (int i = 0; i < 8; ++i) f.v[i] += int32_t(k * 64 + i + 1); };
            b->path.es5505_rate_b(fast);
            b->path.poll_sample_rates(now);
        }
        // 300 output samples' time mixed, 100 more batched: the ES5505 makes about two frames for
        // every three samples.
        for (const int samples : {300, 100}) {
            batched.path.mix_batch();
            now.attoseconds += samples * int64_t(plain.path.output_clock.period);
            for (fake_board* b : {&plain, &batched}) b->path.audio_tick(now);
        }
        const uint64_t batch_first = batched.path.output_clock.total - batched.path.batched_samples();
        ASSERT_GT(batched.path.batched_samples(), 0u);
        ASSERT_LT(batched.path.es5505_clock.total, batch_first + 1);
        // The ES5505 on to the batch's first sample's frame and two past it.
        const int64_t period = int64_t(plain.path.es5505_clock.period);
        while (batched.path.es5505_clock.total < batch_first + 3) {
            now.attoseconds = int64_t(one_at_a_time ? batched.path.es5505_clock.total : batch_first + 2) * period + 1;
            for (fake_board* b : {&plain, &batched}) b->path.update_es5505_stream(now);
        }
        EXPECT_EQ(batched.path.batched_samples(), 0u);
        EXPECT_EQ(batched.fed, plain.fed);
        EXPECT_EQ(batched.path.audio_out, plain.path.audio_out);
    }
}

TEST(AudioPathTick, NoSampleDueOnlyRearms) {
    fake_board b;
    b.path.audio_tick({0, 0});
    EXPECT_TRUE(b.path.audio_out.empty());
    EXPECT_EQ(b.made, 0u);
    ASSERT_EQ(b.arms.size(), 2u);
    expect_time(b.arms[1], 0, 1, "still sample 0");

    b.path.audio_tick(after_samples(0));
    b.path.audio_tick({0, P - 5});
    EXPECT_EQ(b.path.audio_out.size(), 2u);
    ASSERT_EQ(b.arms.size(), 4u);
    expect_time(b.arms[3], 0, P + 1, "sample 1 at P, plus one");
}

TEST(AudioPathStream, CatchUpMakesEachDueFrameOnce) {
    fake_board b;
    b.make = [](uint64_t k, es5505_frame& f) { f.v[3] += int32_t(k + 7); };
    b.path.es5505_ring[1].v[3] = 99;             // stale: cleared before it is made again
    b.path.update_es5505_stream(after_samples(2));
    b.path.update_es5505_stream(after_samples(2));
    EXPECT_EQ(b.made, 3u);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(b.path.es5505_ring[k].v[3], k + 7) << "frame " << k;
    EXPECT_EQ(b.path.es5505_clock.total, 3u);
    EXPECT_EQ(b.path.output_clock.total, 0u);
}

TEST(AudioPathStream, ChipRegisterAccessCatchesTheStreamUpFirst) {
    // The board's wiring: the chip's pre-access hook catches the stream up to the access time.
    struct board {
        es5505_rig rig;
        audio_path path;
        audio_time now;
    } bd;
    audio_path_wiring w;
    w.user = &bd;
    w.generate_frame = [](void* u, es5505_frame& f) { static_cast<board*>(u)->rig.chip.generate_frame(f); };
    bd.path.start(w);
    bd.path.batched_mix = false;   // the sound read after every tick, as fake_board's
    bd.rig.chip.set_callbacks(
        [](void* u) { auto* x = static_cast<board*>(u); x->path.update_es5505_stream(x->now); },
        nullptr, nullptr, &bd);

    // A voice that holds 1000 in its last filter stage (both coefficients 0), at volume x 1.
    bd.rig.set(0, 8, 0xc000);
    bd.rig.set_filter(0, 1, 1000);
    bd.rig.play(0, 0, 100 * es5505_rig::word, 0, 0, 0x0c00);

    bd.now = after_samples(4);
    bd.rig.set(0, 8, 0x0000);                    // silenced once samples 0-4 are made
    bd.now = after_samples(6);
    bd.path.audio_tick(bd.now);
    ASSERT_EQ(bd.path.audio_out.size(), 14u);
    const float loud = float(1000) * 0x1p-15f * 0.18f * 0.0625f * 0.5f;
    for (int k = 0; k < 7; ++k)
        EXPECT_EQ(bd.path.audio_out[2 * k], k < 5 ? loud : 0.0f) << "sample " << k;
}

TEST(AudioPathRates, PollAppliesReportedRates) {
    fake_board b;
    b.path.es5505_rate_a(29761);                 // equal to the clock: nothing pending
    b.path.es5505_rate_b(29761);
    EXPECT_EQ(b.path.pending_es5505_rate, 0u);
    EXPECT_EQ(b.path.pending_output_rate, 0u);

    b.path.es5505_rate_a(38095);
    b.path.poll_sample_rates({0, 20000000000000000LL});
    EXPECT_EQ(b.path.es5505_clock.rate, 38095u);
    EXPECT_EQ(b.path.pending_es5505_rate, 0u);
    EXPECT_EQ(b.arms.size(), 1u);                // the output clock did not change: no re-arm
    expect_time(b.path.last_rate_poll, 0, 20000000000000000LL, "last poll");

    b.path.es5505_rate_b(38095);
    EXPECT_EQ(b.path.output_clock.rate, 29761u); // nothing changes before the poll
    b.path.poll_sample_rates({0, 40000000000000000LL});
    EXPECT_EQ(b.path.output_clock.rate, 38095u);
    EXPECT_EQ(b.path.pending_output_rate, 0u);
    EXPECT_EQ(b.arms.size(), 2u);
    // The clock never advanced: its position is still sample 0 at time 0, long past; the timer
    // takes a time already passed as now.
    expect_time(b.arms[1], 0, 1, "re-armed, already due");
}

// ---- state ----

namespace {

// Volume chip (level cache 4, registers 8, latches 2), gains 10 x 4, held flag 1, two raw
// clocks of 32, two pending rates of 4, frame count 4, frames of 8 x 4, last poll 4 + 8.
constexpr size_t audio_state_bytes(size_t frames) {
    // volume index, registers, two latches, gains, halted flag, two clocks, two pending rates,
    // the u64 frame count, the frames, the last rate poll as a 16-byte time
    return 4 + 8 + 2 + 40 + 1 + 2 * 32 + 2 * 4 + 8 + frames * 32 + 16;
}
constexpr size_t at_es_clock = 55, at_out_clock = 87, at_count = 127;   // byte offsets

// Output clock at 7 samples, ES5505 clock at 11: four frames not yet read.
void run_ahead(fake_board& b) {
    b.make = [](uint64_t k, es5505_frame& f) { for (int i = 0; i < 8; ++i) f.v[i] += int32_t(k * 8 + i); };
    b.path.mb87078_write(1, 0x06);
    b.path.mb87078_write(0, 0x20);
    b.path.esp_halted = 0;
    b.path.audio_tick(after_samples(6));
    b.path.update_es5505_stream(after_samples(10));
    b.path.es5505_rate_b(38095);
    b.path.poll_sample_rates(after_samples(10));
    b.path.es5505_rate_a(38095);
}

}  // namespace

TEST(AudioPathState, RoundTripWithPendingFrames) {
    fake_board a;
    run_ahead(a);
    const std::vector<uint8_t> bytes = saved_state(a.path);
    ASSERT_EQ(bytes.size(), audio_state_bytes(4));
    uint64_t count;
    std::memcpy(&count, bytes.data() + at_count, 8);
    EXPECT_EQ(count, 4u);

    fake_board b;
    state_reader r(bytes.data(), bytes.size());
    char error[160] = "";
    ASSERT_TRUE(b.path.load_state(r, after_samples(10), error, sizeof error)) << error;
    EXPECT_EQ(r.position, bytes.size());
    EXPECT_EQ(saved_state(b.path), bytes);
    for (int k = 7; k < 11; ++k)
        EXPECT_EQ(0, std::memcmp(&a.path.es5505_ring[k], &b.path.es5505_ring[k], sizeof(es5505_frame))) << k;
    EXPECT_EQ(b.path.channel_gains[0], a.path.channel_gains[0]);
    EXPECT_EQ(b.path.pending_es5505_rate, 38095u);
    EXPECT_EQ(b.path.output_clock.rate, 38095u);

    fake_board fresh;
    EXPECT_EQ(saved_state(fresh.path).size(), audio_state_bytes(0));
}

TEST(AudioPathState, LoadRejectsBadValues) {
    auto u32 = [](uint32_t v) { std::vector<uint8_t> b(4); std::memcpy(b.data(), &v, 4); return b; };
    // A clock's rate, its four spare bytes and the period that goes with the rate: 10^18 / rate
    // rounded up.
    auto rate_and_period = [](uint32_t rate) {
        std::vector<uint8_t> b(16, 0);
        const uint64_t period = (1'000'000'000'000'000'000ull + rate - 1) / rate;
        std::memcpy(b.data(), &rate, 4);
        std::memcpy(b.data() + 8, &period, 8);
        return b;
    };
    struct { const char* what; size_t offset; std::vector<uint8_t> bytes; } cases[] = {
        {"ES5505 clock rate 0", at_es_clock, u32(0)},
        {"ES5505 period not its rate's", at_es_clock + 8, {0x00}},
        {"output period 0", at_out_clock + 8, std::vector<uint8_t>(8, 0)},
        {"output index beyond its rate", at_out_clock + 20, u32(38095)},
        {"ES5505 clock a second ahead", at_es_clock + 16, u32(2)},
        {"output clock in the past", at_out_clock + 16, u32(uint32_t(-2))},
        {"1024 pending frames", at_count, u32(1024)},
        // Rates the ES5505 never reports (15,238,090 Hz over 16 to 512): the pending ones sit
        // just before the count.
        {"pending ES5505 rate all ones", at_count - 8, u32(0xffffffff)},
        {"pending output rate 0x1F000000", at_count - 4, u32(0x1f000000)},
        {"pending output rate one above 32 voices'", at_count - 4, u32(29762)},
        {"ES5505 clock at 44,100 Hz with its own period", at_es_clock, rate_and_period(44100)},
        {"output clock one above 1 voice's rate", at_out_clock, rate_and_period(952381)},
    };
    fake_board good;
    run_ahead(good);
    const std::vector<uint8_t> base = saved_state(good.path);
    for (const auto& c : cases) {
        std::vector<uint8_t> bytes = base;
        std::memcpy(bytes.data() + c.offset, c.bytes.data(), c.bytes.size());
        fake_board target;
        target.path.audio_tick(after_samples(3));
        const std::vector<uint8_t> before = saved_state(target.path);
        state_reader r(bytes.data(), bytes.size());
        char error[160] = "";
        EXPECT_FALSE(target.path.load_state(r, after_samples(10), error, sizeof error)) << c.what;
        EXPECT_NE(error[0], '\0') << c.what;
        EXPECT_EQ(saved_state(target.path), before) << c.what;
    }

    for (size_t cut : {size_t(10), size_t(at_count + 2), base.size() - 1}) {
        fake_board target;
        const std::vector<uint8_t> before = saved_state(target.path);
        state_reader r(base.data(), cut);
        char error[160] = "";
        EXPECT_FALSE(target.path.load_state(r, after_samples(10), error, sizeof error)) << "cut at " << cut;
        EXPECT_EQ(saved_state(target.path), before) << "cut at " << cut;
    }
}
