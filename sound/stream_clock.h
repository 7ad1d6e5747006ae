// Sample clocks that count a stream's samples against emulated time.
#pragma once

#include <cstdint>

#include "base/emu_time.h"

// The sound side counts in the board's emulated time.
using audio_time = emu_time;
constexpr int32_t audio_time_never_seconds = emu_time_never_seconds;

inline audio_time audio_time_add(audio_time a, audio_time b) { return emu_time_add(a, b); }
inline audio_time audio_time_sub(audio_time a, audio_time b) { return emu_time_sub(a, b); }

// One stream's clock. Stored raw (32 bytes) in the board state, so the layout is fixed.
// Its position, second + index x period, is the time of the first sample not yet due;
// sample k of a second is due at t when k x period is strictly before t within that second.
struct stream_clock {
    uint32_t rate = 0;          // samples per second
    uint32_t reserved = 0;
    uint64_t period = 0;        // attoseconds per sample, ceil(10^18 / rate); 10^18 for rate 0
    int32_t second = 0;         // second of the next sample not yet due
    uint32_t index = 0;         // its index within that second, below rate
    uint64_t total = 0;         // samples counted since start

    // Changes the rate and keeps the position: the index is rescaled to the first sample of
    // the new grid that is not before the old position, so no time is skipped or repeated.
    void set_rate(uint32_t new_rate);

    // Moves the clock past every sample due at now and returns how many became due;
    // 0 when the position is not before now.
    uint32_t advance(audio_time now) {
        // The usual call, once a sample: now within the current second, at most one period past
        // the position, so nothing or exactly the next sample is due.
        uint64_t at;
        if (second == now.seconds && now.attoseconds > 0 && !__builtin_mul_overflow(uint64_t(index), period, &at)) {
            const uint64_t a = uint64_t(now.attoseconds);
            if (at >= a) return 0;
            if (a - at <= period) {
                int64_t next = int64_t(index) + 1;
                if (next >= int64_t(rate)) {
                    next -= rate;
                    ++second;
                }
                index = uint32_t(next);
                ++total;
                return 1;
            }
        }
        return advance_any(now);
    }
    // The same for any distance.
    uint32_t advance_any(audio_time now);

    // The position as a time (second, index x period).
    audio_time position() const { return past_position(0); }
    // One attosecond after the position, when the sample there has just become due.
    audio_time just_due() const { return past_position(1); }

    static uint64_t period_for(uint32_t rate);

private:
    // The position and the given attoseconds after it, added before the carry into the second.
    audio_time past_position(int64_t attoseconds) const {
        return audio_time_add({second, 0}, {0, int64_t(uint64_t(index) * period) + attoseconds});
    }
};
static_assert(sizeof(stream_clock) == 32, "stream_clock is stored raw as 32 bytes");
