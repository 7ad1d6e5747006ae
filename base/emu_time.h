// Emulated time: whole seconds plus attoseconds (10^18 per second).
// {1,000,000,000, 0} is "never"; any value with that many seconds or more counts as never.
#pragma once

#include <compare>
#include <cstdint>

#include "base/state_io.h"

inline constexpr int64_t attoseconds_per_second = 1'000'000'000'000'000'000LL;
inline constexpr int32_t emu_time_never_seconds = 1'000'000'000;

struct emu_time {
    int32_t seconds = 0;
    int64_t attoseconds = 0;

    friend constexpr bool operator==(const emu_time&, const emu_time&) = default;
    // Seconds first, then attoseconds, both signed: never orders after every finite time.
    friend constexpr auto operator<=>(const emu_time&, const emu_time&) = default;
};

inline constexpr emu_time emu_time_never{emu_time_never_seconds, 0};
inline constexpr emu_time emu_time_zero{0, 0};

constexpr bool emu_time_is_never(emu_time t) { return t.seconds >= emu_time_never_seconds; }

// Both operands must be normalised (attoseconds 0..10^18-1), so one carry is enough.
constexpr emu_time emu_time_add(emu_time a, emu_time b) {
    if (emu_time_is_never(a) || emu_time_is_never(b)) return emu_time_never;
    int64_t seconds = int64_t{a.seconds} + b.seconds;
    int64_t atto = a.attoseconds + b.attoseconds;
    if (atto >= attoseconds_per_second) {
        atto -= attoseconds_per_second;
        ++seconds;
    }
    if (seconds >= emu_time_never_seconds) return emu_time_never;
    return {static_cast<int32_t>(seconds), atto};
}

// The subtrahend is not tested for never: nothing subtracts never.
constexpr emu_time emu_time_sub(emu_time a, emu_time b) {
    if (emu_time_is_never(a)) return emu_time_never;
    int64_t seconds = int64_t{a.seconds} - b.seconds;
    int64_t atto = a.attoseconds - b.attoseconds;
    if (atto < 0) {
        atto += attoseconds_per_second;
        --seconds;
    }
    return {static_cast<int32_t>(seconds), atto};
}

constexpr emu_time& operator+=(emu_time& a, emu_time b) { return a = emu_time_add(a, b); }
constexpr emu_time& operator-=(emu_time& a, emu_time b) { return a = emu_time_sub(a, b); }

// 10^18 / hz is truncated before it is multiplied, so the result may fall short of the
// exact time by up to one attosecond per cycle; the vertical-blank timing depends on that.
// A count beyond 999,999,999 seconds is never rather than a wrapped seconds field.
constexpr emu_time emu_time_from_cycles(uint64_t cycles, uint32_t hz) {
    if (hz == 0) return emu_time_never;
    const uint64_t per_cycle = static_cast<uint64_t>(attoseconds_per_second) / hz;
    if (cycles < hz) return {0, static_cast<int64_t>(cycles * per_cycle)};
    const uint64_t seconds = cycles / hz;
    if (seconds >= static_cast<uint64_t>(emu_time_never_seconds)) return emu_time_never;
    return {static_cast<int32_t>(seconds), static_cast<int64_t>(per_cycle * (cycles % hz))};
}

// The whole part of t * n, in seconds: the fraction is dropped, and never is not treated apart.
constexpr emu_time emu_time_mul(emu_time t, uint32_t n) {
    const __int128 whole = static_cast<__int128>(t.attoseconds) * n / attoseconds_per_second;
    const uint64_t seconds = static_cast<uint64_t>(static_cast<int64_t>(t.seconds) * n) +
                             static_cast<uint64_t>(static_cast<int64_t>(whole));
    return {static_cast<int32_t>(static_cast<uint32_t>(seconds)), 0};
}

// A non-negative attosecond count as a normalised time.
constexpr emu_time emu_time_from_attoseconds(int64_t atto) {
    return {static_cast<int32_t>(atto / attoseconds_per_second), atto % attoseconds_per_second};
}

// What a saved time may hold: never, or a normalised time at or after zero.
constexpr bool emu_time_is_valid_point(emu_time t) {
    if (t.attoseconds < 0 || t.attoseconds >= attoseconds_per_second) return false;
    if (emu_time_is_never(t)) return t == emu_time_never;
    return t.seconds >= 0;
}

// 16 bytes: i32 seconds, 4 bytes of no meaning (written as zeros), i64 attoseconds.
inline void save_emu_time(state_writer& w, emu_time t) {
    w.put(t.seconds);
    w.zeros(4);
    w.put(t.attoseconds);
}

inline emu_time load_emu_time(state_reader& r) {
    emu_time t;
    r.get(t.seconds);
    r.skip(4);
    r.get(t.attoseconds);
    return t;
}
