// The converter that brings the board's sound, at whichever rate its voice count gives, to the
// one rate the frontend takes it at. The board's rates are worked out here from the chip's
// clock: 15,238,090 Hz shared out over 16 x the voices, 1 to 32.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <utility>
#include <vector>

#include "app/rate_converter.h"

namespace {

constexpr uint32_t chip_clock = 15'238'090;
constexpr uint32_t output_rate = chip_clock / (16 * 32);   // 29,761 Hz, the rate of 32 voices
constexpr double video_rate = 58.97;

uint32_t rate_of(uint32_t voices) { return chip_clock / (16 * voices); }

// Feeds a stream to a converter a frame's worth at a time, as the adapter does, and keeps what
// comes out. wave(k) gives input sample k's left and right.
template <typename Wave>
std::vector<float> convert_frames(audio_rate_converter& c, uint32_t rate, double seconds, Wave wave,
                                  uint64_t& fed) {
    std::vector<float> out;
    std::vector<float> in;
    std::vector<float> made(2 * 1024);
    const uint64_t total = uint64_t(seconds * rate);
    uint64_t k = 0;
    for (int frame = 1; k < total; ++frame) {
        const uint64_t end = std::min<uint64_t>(total, uint64_t(double(frame) * rate / video_rate));
        in.clear();
        for (; k < end; ++k) {
            const auto [l, r] = wave(k);
            in.push_back(l);
            in.push_back(r);
        }
        const size_t n = c.convert(in.data(), in.size() / 2, rate, made.data(), 1024);
        out.insert(out.end(), made.begin(), made.begin() + 2 * ptrdiff_t(n));
    }
    fed += total;
    return out;
}

// Frequency of one channel from its rising zero crossings, each placed between its two samples.
double crossing_frequency(const std::vector<float>& stereo, int channel, double rate) {
    double first = -1, last = -1;
    int count = 0;
    for (size_t i = 1; 2 * i + 1 < stereo.size(); ++i) {
        const double a = stereo[2 * (i - 1) + channel], b = stereo[2 * i + channel];
        if (a < 0 && b >= 0) {
            const double t = double(i - 1) + (-a) / (b - a);
            if (first < 0) first = t;
            last = t;
            ++count;
        }
    }
    return count > 1 ? (count - 1) / (last - first) * rate : 0.0;
}

double rms(const std::vector<float>& stereo, int channel, size_t skip) {
    double sum = 0;
    size_t n = 0;
    for (size_t i = skip; 2 * i + channel < stereo.size(); ++i, ++n) sum += double(stereo[2 * i + channel]) * stereo[2 * i + channel];
    return n ? std::sqrt(sum / double(n)) : 0.0;
}

}  // namespace

// At its own rate a stream goes through unchanged, sample for sample.
TEST(AdapterRateConverter, TheOutputRateGoesThroughUnchanged) {
    audio_rate_converter c(output_rate);
    std::vector<float> in(2 * 600);
    for (size_t i = 0; i < in.size(); ++i) in[i] = float(std::sin(double(i) * 0.37) * 0.9) + (i % 7 == 0 ? 1e-7f : 0.0f);
    std::vector<float> out(2 * 1024, 99.0f);
    ASSERT_EQ(c.convert(in.data(), 600, output_rate, out.data(), 1024), 600u);
    for (size_t i = 0; i < in.size(); ++i) ASSERT_EQ(out[i], in[i]) << "sample " << i;
    EXPECT_EQ(out[in.size()], 99.0f);
    EXPECT_TRUE(c.idle());
}

// For every voice count a frame's worth of the board's samples makes a frame's worth at the
// output rate: after n input samples, exactly the output samples whose spans have ended,
// floor(n x 29,761 / rate), however the frames cut the stream.
TEST(AdapterRateConverter, EveryVoiceCountMakesAFramesWorth) {
    for (uint32_t voices = 1; voices <= 32; ++voices) {
        const uint32_t rate = rate_of(voices);
        audio_rate_converter c(output_rate);
        std::vector<float> in, out(2 * 1024);
        uint64_t fed = 0, made = 0;
        for (int frame = 1; frame <= 120; ++frame) {
            const uint64_t end = uint64_t(double(frame) * rate / video_rate);
            in.assign(2 * (end - fed), 0.125f);
            const size_t n = c.convert(in.data(), end - fed, rate, out.data(), 1024);
            fed = end;
            made += n;
            ASSERT_EQ(made, fed * output_rate / rate) << voices << " voices, frame " << frame;
            // 29,761 / 58.97 = 504.7 a frame.
            ASSERT_GE(n, 503u) << voices << " voices, frame " << frame;
            ASSERT_LE(n, 506u) << voices << " voices, frame " << frame;
            for (size_t i = 0; i < 2 * n; ++i) ASSERT_NEAR(out[i], 0.125f, 1e-6f) << voices << " voices";
        }
    }
}

// A tone made at any voice count comes out at the same frequency. Its level loses what averaging
// over an output sample's span takes (sin(x) / x, x = pi f / 29,761), with the board's own
// sample-and-hold (the same with the board's rate) where the board runs several times faster;
// nearer the output rate, where an output sample is a blend of two or three, at most 5 % of it
// below 2,500 Hz.
TEST(AdapterRateConverter, AToneKeepsItsPitchAndLevel) {
    const auto sinc = [](double x) { return std::sin(x) / x; };
    for (uint32_t voices = 1; voices <= 32; ++voices) {
        const uint32_t rate = rate_of(voices);
        for (const double f : {440.0, 2500.0, 9000.0}) {
            audio_rate_converter c(output_rate);
            uint64_t fed = 0;
            const double amplitude = 0.6;
            const std::vector<float> out = convert_frames(c, rate, 0.5, [&](uint64_t k) {
                const double t = double(k) / rate;
                return std::pair{float(amplitude * std::sin(2 * std::numbers::pi * f * t)),
                                 float(-amplitude * std::sin(2 * std::numbers::pi * f * t))};
            }, fed);
            ASSERT_EQ(out.size() / 2, fed * output_rate / rate) << voices << " voices";
            EXPECT_NEAR(crossing_frequency(out, 0, output_rate), f, f * 0.001) << voices << " voices, " << f << " Hz";
            EXPECT_NEAR(crossing_frequency(out, 1, output_rate), f, f * 0.001) << voices << " voices, " << f << " Hz";
            const double level = rms(out, 0, 0) * std::sqrt(2.0) / amplitude;
            if (voices <= 4) {
                const double want = sinc(std::numbers::pi * f / output_rate) * sinc(std::numbers::pi * f / rate);
                EXPECT_NEAR(level, want, 0.01) << voices << " voices, " << f << " Hz";
            } else if (f <= 2500.0) {
                EXPECT_GE(level, 0.95) << voices << " voices, " << f << " Hz";
                EXPECT_LE(level, 1.005) << voices << " voices, " << f << " Hz";
            }
        }
    }
}

// The rate changing from frame to frame (a state loaded, the voice count written) neither clicks
// nor loses time: a steady level stays that level across every change, and the samples made
// follow the time fed. Settled, the output rate goes straight through again.
TEST(AdapterRateConverter, RateChangesKeepTheLevelAndTheTime) {
    const uint32_t order[] = {1, 7, 32, 3, 2, 31, 16, 1, 5, 24, 9, 32, 4, 12, 1, 30};
    audio_rate_converter c(output_rate);
    std::vector<float> in, out(2 * 1024);
    double seconds = 0;
    uint64_t made = 0;
    int settles = 0;
    for (const uint32_t voices : order) {
        const uint32_t rate = rate_of(voices);
        // An uneven part of a frame, so that changes fall inside output samples.
        const size_t n = size_t(rate / video_rate * 0.73) + voices;
        in.assign(2 * n, 0.0f);
        for (size_t i = 0; i < n; ++i) {
            in[2 * i] = 0.25f;
            in[2 * i + 1] = -0.5f;
        }
        size_t got = c.convert(in.data(), n, rate, out.data(), 1024);
        if (rate == output_rate) {
            got += c.settle(out.data() + 2 * got, 1024 - got);
            ++settles;
            EXPECT_TRUE(c.idle());
        }
        for (size_t i = 0; i < got; ++i) {
            ASSERT_NEAR(out[2 * i], 0.25f, 1e-6f) << voices << " voices, sample " << i;
            ASSERT_NEAR(out[2 * i + 1], -0.5f, 1e-6f) << voices << " voices, sample " << i;
        }
        seconds += double(n) / rate;
        made += got;
        // Each change loses less than a unit (a fraction of a nanosecond); each settle moves the
        // stream by less than half a sample.
        EXPECT_NEAR(double(made), seconds * output_rate, 1.0 + 0.5 * settles) << "after " << voices << " voices";
    }
    // Settled, samples at the output rate come out as they went in.
    c.settle(out.data(), 1024);
    const float steady[4] = {0.1f, -0.2f, 0.3f, -0.4f};
    ASSERT_EQ(c.convert(steady, 2, output_rate, out.data(), 1024), 2u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], steady[i]);
}

// What the room cannot take is dropped, and nothing is written past it. A settle writes the
// output sample gathered so far as its mean when it holds half a sample or more, else nothing.
TEST(AdapterRateConverter, OutputStaysWithinTheRoom) {
    const uint32_t rate = rate_of(1);   // 952,380 Hz: 32.0006 input samples an output sample
    std::vector<float> in(2 * 32 * 100, 0.5f);
    std::vector<float> out(2 * 20, 7.0f);
    {
        audio_rate_converter c(output_rate);
        EXPECT_EQ(c.convert(in.data(), 32 * 100, rate, out.data(), 10), 10u);
        for (size_t i = 20; i < out.size(); ++i) ASSERT_EQ(out[i], 7.0f) << i;
        EXPECT_EQ(c.convert(in.data(), 64, rate, out.data(), 0), 0u);
    }
    struct settle_case {
        size_t samples;   // fed at 952,380 Hz
        size_t room;
        size_t want;
    };
    const settle_case cases[] = {
        {1, 10, 0},    // 1 / 32 of a sample gathered: dropped
        {15, 10, 0},   // 15 / 32
        {17, 10, 1},   // 17 / 32: written
        {31, 10, 1},
        {17, 0, 0},    // no room: dropped
    };
    for (const settle_case& s : cases) {
        audio_rate_converter c(output_rate);
        out.assign(out.size(), 7.0f);
        EXPECT_EQ(c.convert(in.data(), s.samples, rate, out.data(), 10), 0u) << s.samples;
        EXPECT_FALSE(c.idle());
        EXPECT_EQ(c.settle(out.data(), s.room), s.want) << s.samples;
        EXPECT_TRUE(c.idle());
        EXPECT_EQ(out[0], s.want ? 0.5f : 7.0f) << s.samples;
        EXPECT_EQ(out[2], 7.0f) << s.samples;
    }
}
