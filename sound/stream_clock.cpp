#include "sound/stream_clock.h"

uint64_t stream_clock::period_for(uint32_t rate) {
    if (rate == 0) return uint64_t(attoseconds_per_second);
    return (uint64_t(attoseconds_per_second) - 1 + rate) / rate;
}

void stream_clock::set_rate(uint32_t new_rate) {
    // The old position lies inside its second (index < rate keeps index x period < 10^18);
    // 128 bits keep the product exact whatever the fields hold.
    unsigned __int128 at = (unsigned __int128)index * period;
    rate = new_rate;
    period = period_for(new_rate);
    unsigned __int128 next = (at + period - 1) / period;
    if (next == 0) {
        index = 0;
    } else if (at >= (unsigned __int128)attoseconds_per_second || next >= rate) {
        // The old position is at or past the end of the new grid's second.
        ++second;
        index = 0;
    } else {
        index = uint32_t(next);
    }
}

uint32_t stream_clock::advance_any(audio_time now) {
    const int64_t a = now.attoseconds;
    if (second > now.seconds) return 0;
    if (second == now.seconds && (unsigned __int128)index * period >= (unsigned __int128)a) return 0;

    const int64_t due = (a + int64_t(period) - 1) / int64_t(period);  // samples k with k x period < a
    if (second == now.seconds && int64_t(index) >= due) return 0;

    const int32_t old_second = second;
    const uint32_t old_index = index;
    int64_t new_second = now.seconds;
    int64_t new_index = due;
    if (new_index >= int64_t(rate)) {
        new_index -= rate;
        ++new_second;
    }
    const int64_t n = (new_second - old_second) * int64_t(rate) + new_index - int64_t(old_index);
    second = int32_t(new_second);
    index = uint32_t(new_index);
    if (n <= 0) return 0;
    total += uint64_t(n);
    return uint32_t(n);
}
