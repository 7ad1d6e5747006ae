#include <gtest/gtest.h>

#include "sound/stream_clock.h"

namespace {

constexpr int64_t S = 1000000000000000000LL;   // attoseconds a second
constexpr uint64_t P = 33601021471053ULL;      // ceil(10^18 / 29,761)
constexpr uint64_t P38 = 26250164063526ULL;    // ceil(10^18 / 38,095)

stream_clock clock_at(uint32_t rate, int32_t second, uint32_t index) {
    stream_clock c;
    c.set_rate(rate);
    c.second = second;
    c.index = index;
    return c;
}

}  // namespace

TEST(AudioPathClock, Periods) {
    EXPECT_EQ(stream_clock::period_for(29761), P);
    EXPECT_EQ(stream_clock::period_for(38095), P38);
    EXPECT_EQ(stream_clock::period_for(0), uint64_t(S));
    EXPECT_EQ(stream_clock::period_for(1), uint64_t(S));
    EXPECT_EQ(stream_clock::period_for(1000), 1000000000000000ULL);   // exact: no rounding up
}

TEST(AudioPathClock, AdvanceTable) {
    // 29,760 x P = 999,966,398,978,537,280: the last sample of a second lies before its end.
    struct {
        const char* what;
        int32_t second; uint32_t index;
        audio_time now;
        uint32_t want_n; int32_t want_second; uint32_t want_index;
    } cases[] = {
        {"sample 0 at time 0 is not due at 0", 0, 0, {0, 0}, 0, 0, 0},
        {"sample 0 due one attosecond later", 0, 0, {0, 1}, 1, 0, 1},
        {"sample 1 not due at its own time", 0, 0, {0, int64_t(P)}, 1, 0, 1},
        {"sample 1 due just after", 0, 0, {0, int64_t(P) + 1}, 2, 0, 2},
        {"position at now: not due", 0, 1, {0, int64_t(P)}, 0, 0, 1},
        {"mid-second, the next sample's whole period on", 0, 7, {0, 8 * int64_t(P)}, 1, 0, 8},
        {"mid-second, an attosecond past that", 0, 7, {0, 8 * int64_t(P) + 1}, 2, 0, 9},
        {"now before the position", 0, 5, {0, 3 * int64_t(P)}, 0, 0, 5},
        {"clock in a later second", 1, 0, {0, 5 * int64_t(P)}, 0, 1, 0},
        {"a whole second", 0, 0, {1, 0}, 29761, 1, 0},
        {"the last sample of the second", 0, 29760, {0, S - 1}, 1, 1, 0},
        {"across a second boundary", 0, 29760, {1, 1}, 2, 1, 1},
        {"several seconds late", 2, 100, {5, 0}, 3 * 29761 - 100, 5, 0},
    };
    for (const auto& c : cases) {
        stream_clock clk = clock_at(29761, c.second, c.index);
        clk.total = 1000;
        EXPECT_EQ(clk.advance(c.now), c.want_n) << c.what;
        EXPECT_EQ(clk.second, c.want_second) << c.what;
        EXPECT_EQ(clk.index, c.want_index) << c.what;
        EXPECT_EQ(clk.total, 1000 + c.want_n) << c.what;
    }
}

TEST(AudioPathClock, SamplesPerSecondAndPerFrame) {
    // Frames of 1 / 58.97 s, times rounded down to the attosecond.
    stream_clock clk;
    clk.set_rate(29761);
    uint64_t total = 0;
    for (int frame = 1; frame <= 590; ++frame) {
        const unsigned __int128 at = (unsigned __int128)frame * 100 * S / 5897;
        const audio_time now{int32_t(at / S), int64_t(at % S)};
        const uint32_t n = clk.advance(now);
        EXPECT_TRUE(n == 504 || n == 505) << "frame " << frame << ": " << n;
        total += n;
    }
    EXPECT_EQ(total, clk.total);
    // 590 frames are 10.0051 s: ten whole seconds, then every sample k with k x P before the rest.
    const unsigned __int128 end = (unsigned __int128)590 * 100 * S / 5897;
    const int64_t rest = int64_t(end % S);
    const uint64_t rest_samples = uint64_t((rest + int64_t(P) - 1) / int64_t(P));
    EXPECT_EQ(total, 297610 + rest_samples);

    stream_clock exact;
    exact.set_rate(29761);
    EXPECT_EQ(exact.advance({1, 0}), 29761u);
    EXPECT_EQ(exact.advance({7, 0}), 6u * 29761);
}

TEST(AudioPathClock, RateChangeKeepsThePosition) {
    struct {
        const char* what;
        uint32_t from, to;
        int64_t at;                    // advanced to this time in second 0 first
        uint32_t index_before;         // ceil(at / old period)
        uint32_t index_after;          // first sample of the new grid not before the old position
        int64_t later;                 // a later time in second 0
        uint32_t want_later;           // samples due by then
    } cases[] = {
        // 14,881 x P = 0.500016800510739693 s; 19,049 x P38 = 0.500039375246106774 s
        {"faster", 29761, 38095, S / 2, 14881, 19049, S - 1, 38095 - 19049},
        // 36,191 x P38 = 0.950019687623069466 s, an index above the new rate;
        // 28,274 x P = 0.950035281072552522 s
        {"slower", 38095, 29761, 950000000000000000LL, 36191, 28274, 960000000000000000LL, 297},
    };
    for (const auto& c : cases) {
        stream_clock clk;
        clk.set_rate(c.from);
        clk.advance({0, c.at});
        ASSERT_EQ(clk.index, c.index_before) << c.what;
        const uint64_t total = clk.total;
        clk.set_rate(c.to);
        EXPECT_EQ(clk.rate, c.to) << c.what;
        EXPECT_EQ(clk.second, 0) << c.what;
        EXPECT_EQ(clk.index, c.index_after) << c.what;
        EXPECT_EQ(clk.total, total) << c.what;
        EXPECT_EQ(clk.advance({0, c.at}), 0u) << c.what << ": nothing new is due at the same time";
        const uint32_t by_later = clk.advance({0, c.later});
        EXPECT_EQ(by_later, c.want_later) << c.what;
        EXPECT_EQ(by_later + clk.advance({1, 0}), c.to - c.index_after) << c.what;
    }
}

TEST(AudioPathClock, RateChangePastTheNewGridGoesToTheNextSecond) {
    // Sample 38,094 at 38,095 Hz is at 0.99997... s; at 29,761 Hz the next sample after that
    // would be 29,761, the first of second 1.
    stream_clock clk = clock_at(38095, 3, 38094);
    clk.set_rate(29761);
    EXPECT_EQ(clk.second, 4);
    EXPECT_EQ(clk.index, 0u);
    EXPECT_EQ(clk.advance({3, S - 1}), 0u);
    EXPECT_EQ(clk.advance({4, 1}), 1u);
}

TEST(AudioPathClock, TimeArithmetic) {
    const audio_time never{1000000000, 0};
    const audio_time a = audio_time_add({1, S - 1}, {0, 2});
    EXPECT_EQ(a.seconds, 2);
    EXPECT_EQ(a.attoseconds, 1);
    const audio_time d = audio_time_sub({2, 1}, {0, 2});
    EXPECT_EQ(d.seconds, 1);
    EXPECT_EQ(d.attoseconds, S - 1);
    const audio_time neg = audio_time_sub({0, 0}, {0, 1});
    EXPECT_EQ(neg.seconds, -1);
    EXPECT_EQ(neg.attoseconds, S - 1);
    EXPECT_EQ(audio_time_add(never, {0, 1}).seconds, never.seconds);
    EXPECT_EQ(audio_time_add({999999999, S - 1}, {0, 1}).seconds, never.seconds);
    EXPECT_EQ(audio_time_sub(never, {5, 0}).seconds, never.seconds);
}
