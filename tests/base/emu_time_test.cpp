/*
 * Checks the arithmetic, ordering, cycle conversion and saved form of emu_time, mainly from tables
 * of inputs and exact results. The add and subtract rows each go through both the free function
 * and the in-place operator, which must agree. A time is whole seconds plus an attosecond part
 * that counts upwards even when the seconds are negative, and 10^9 seconds or more stands for
 * never.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "base/emu_time.h"
#include "base/state_io.h"

namespace {

constexpr int64_t max_atto = 999'999'999'999'999'999LL;
// Results of 10^9 seconds or more must come out as exactly this value, with zero attoseconds,
// since the tables compare both parts.
constexpr emu_time never{1'000'000'000, 0};

struct binary_case {
    const char* name;
    emu_time a, b, want;
};

// Attosecond parts that reach 10^18 carry one second: in 1.6 s + 2.5 s they add to 1.1 x 10^18, so
// 3 s become 4 and 10^17 as are left.
const binary_case add_cases[] = {
    {"carry at 10^18", {0, max_atto}, {0, 1}, {1, 0}},
    {"plain", {1, 600'000'000'000'000'000}, {2, 300'000'000'000'000'000}, {3, 900'000'000'000'000'000}},
    {"carry with seconds", {1, 600'000'000'000'000'000}, {2, 500'000'000'000'000'000}, {4, 100'000'000'000'000'000}},
    {"last finite second", {999'999'998, 0}, {1, 5}, {999'999'999, 5}},
    {"carry past the last second", {999'999'999, max_atto}, {0, 1}, never},
    {"seconds past the last", {999'999'998, 500'000'000'000'000'000}, {1, 500'000'000'000'000'000}, never},
    {"never plus time", never, {0, 1}, never},
    {"time plus never", {0, 1}, never, never},
    {"beyond never counts as never", {1'500'000'000, 0}, {0, 0}, never},
    {"negative span", {5, 100}, {-2, 50}, {3, 150}},
};

// A borrow keeps the attosecond part from going negative: 1 as - 2 as is -1 s plus
// 999,999,999,999,999,999 as. Never minus never stays never, not zero.
const binary_case sub_cases[] = {
    {"borrow", {2, 0}, {0, 1}, {1, max_atto}},
    {"below zero", {0, 0}, {1, 0}, {-1, 0}},
    {"negative with borrow", {0, 1}, {0, 2}, {-1, max_atto}},
    {"plain", {3, 700}, {1, 200}, {2, 500}},
    {"to zero", {3, 7}, {3, 7}, {0, 0}},
    {"never minus time", never, {5, 0}, never},
    {"never minus never", never, never, never},
};

TEST(EmuTime, AddCases) {
    for (const auto& c : add_cases) {
        EXPECT_EQ(emu_time_add(c.a, c.b), c.want) << c.name;
        emu_time in_place = c.a;
        in_place += c.b;
        EXPECT_EQ(in_place, c.want) << c.name << " (in place)";
    }
}

TEST(EmuTime, SubtractCases) {
    for (const auto& c : sub_cases) {
        EXPECT_EQ(emu_time_sub(c.a, c.b), c.want) << c.name;
        emu_time in_place = c.a;
        in_place -= c.b;
        EXPECT_EQ(in_place, c.want) << c.name << " (in place)";
    }
}

// {-1, max_atto} is one attosecond below zero, so seconds decide first and attoseconds second for
// negative times too.
TEST(EmuTime, OrderingPutsNeverLast) {
    EXPECT_LT((emu_time{999'999'999, max_atto}), never);
    EXPECT_LT((emu_time{-1, max_atto}), (emu_time{0, 0}));
    EXPECT_LT((emu_time{1, 5}), (emu_time{1, 6}));
    EXPECT_LT((emu_time{1, max_atto}), (emu_time{2, 0}));
    EXPECT_TRUE(emu_time_is_never({1'000'000'001, 0}));
    EXPECT_FALSE(emu_time_is_never({999'999'999, max_atto}));
}

struct cycles_case {
    uint64_t cycles;
    uint32_t hz;
    emu_time want;
};

// Only the cycles beyond whole seconds are multiplied by the truncated cycle time: 7 cycles at 3
// Hz are 2 s plus 1 x 333...333 as. A clock of 0 Hz gives never.
const cycles_case cycles_cases[] = {
    {16'000'000, 16'000'000, {1, 0}},
    {8, 16'000'000, {0, 500'000'000'000}},
    {5, 0, never},
    {10'000, 16'000'000, {0, 625'000'000'000'000}},
    // 10^18 / 15,238,090 = 65,625,022,558 after truncation, then multiplied
    {1, 15'238'090, {0, 65'625'022'558}},
    {2 * 15'238'090ULL + 3, 15'238'090, {2, 3 * 65'625'022'558LL}},
    // 10^18 / 3 = 333...333: two thirds come out one attosecond short of exact
    {2, 3, {0, 666'666'666'666'666'666}},
    {7, 3, {2, 333'333'333'333'333'333}},
    {0, 29'761, {0, 0}},
    // more seconds than a time can hold
    {UINT64_MAX, 1, never},
};

TEST(EmuTime, FromCyclesTruncatesThePerCycleTime) {
    for (const auto& c : cycles_cases) {
        EXPECT_EQ(emu_time_from_cycles(c.cycles, c.hz), c.want) << c.cycles << " cycles at " << c.hz;
    }
}

struct mul_case {
    emu_time t;
    uint32_t n;
    emu_time want;
};

// 33,601,021,471,053 as is 10^18 / 29,761 rounded up, so 29,761 of them pass one second by 8,333
// as, while 29,760 fall short and give 0.
const mul_case mul_cases[] = {
    {{0, 500'000'000'000'000'000}, 3, {1, 0}},          // the half second left over is dropped
    {{1, 0}, 29'761, {29'761, 0}},
    {{2, 500'000'000'000'000'000}, 1000, {2500, 0}},
    {{0, max_atto}, 10, {9, 0}},                        // the product needs more than 64 bits
    {{0, 33'601'021'471'053}, 29'761, {1, 0}},          // one output-sample period times the rate
    {{0, 33'601'021'471'053}, 29'760, {0, 0}},
    {{3, 0}, 0, {0, 0}},
};

TEST(EmuTime, MultiplyKeepsTheWholeSeconds) {
    for (const auto& c : mul_cases) {
        EXPECT_EQ(emu_time_mul(c.t, c.n), c.want) << c.t.seconds << "s " << c.t.attoseconds << "as x " << c.n;
    }
}

// Seconds take four little-endian bytes, four zero bytes follow, then eight bytes of attoseconds.
// The attosecond value here is above 10^18 and must come back unchanged, so neither direction
// normalises it.
TEST(EmuTime, SavedAsSixteenBytes) {
    state_writer w;
    save_emu_time(w, {0x01020304, 0x1112131415161718LL});
    const uint8_t want[16] = {0x04, 0x03, 0x02, 0x01, 0, 0, 0, 0,
                              0x18, 0x17, 0x16, 0x15, 0x14, 0x13, 0x12, 0x11};
    ASSERT_EQ(w.bytes.size(), 16u);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(w.bytes[i], want[i]) << "byte " << i;

    w.bytes[4] = 0xee;   // the four padding bytes carry no meaning
    state_reader r(w.bytes.data(), w.bytes.size());
    EXPECT_EQ(load_emu_time(r), (emu_time{0x01020304, 0x1112131415161718LL}));
    EXPECT_FALSE(r.failed);
    // The sixteen bytes are used up, so this second read fails and yields a zero time.
    EXPECT_EQ(load_emu_time(r), (emu_time{0, 0}));
    EXPECT_TRUE(r.failed);
}

}  // namespace
