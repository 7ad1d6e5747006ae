// What the line mixer's walks share: colour arithmetic, columns as bit masks, and one drawn
// slot on one line (where its source row lies and which columns show it).
#pragma once

#include <algorithm>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace line_mix {

// Each of blue, green and red times level (0-256), shifted down by 8. Red and blue share one
// multiply: 255 x 256 still fits their 16-bit lanes.
inline uint32_t scale_rgb(uint32_t c, uint32_t level) {
    return ((((c & 0xFF00FFu) * level) >> 8) & 0xFF00FFu) | ((((c & 0xFF00u) * level) >> 8) & 0xFF00u);
}

// Byte-wise sum of blue, green and red, each saturating at 255; the alpha byte of a is kept.
inline uint32_t add_rgb_saturating(uint32_t a, uint32_t b) {
    const uint32_t rb = (a & 0xFF00FFu) + (b & 0xFF00FFu);
    const uint32_t g = (a & 0xFF00u) + (b & 0xFF00u);
    const uint32_t rb_over = (rb & 0x01000100u) >> 8;   // 1 in each lane that overflowed
    const uint32_t g_over = (g & 0x010000u) >> 8;
    const uint32_t rgb = ((rb | rb_over * 0xFFu) & 0xFF00FFu) | ((g | g_over * 0xFFu) & 0xFF00u);
    return (a & 0xFF000000u) | rgb;
}

// The most columns a line walk takes at once, and its 64-column words.
constexpr int32_t walk_columns = 512, walk_words = walk_columns / 64;

// Bit n set for each column x0 + n inside [left, right): a word of the layer walk, or a chunk's
// 32 columns in the low half.
inline uint64_t span_bits(int32_t x0, int32_t left, int32_t right) {
    const int32_t lo = std::max(left - x0, 0), hi = std::min(right - x0, 64);
    if (lo >= hi) return 0;
    const uint64_t upto_hi = hi == 64 ? ~uint64_t{0} : (uint64_t{1} << hi) - 1;
    return upto_hi & ~((uint64_t{1} << lo) - 1);
}

// A window shows the columns inside [a_left, a_right) and outside [b_left, b_right).
inline bool in_window(int32_t x, int32_t a_left, int32_t a_right, int32_t b_left, int32_t b_right) {
    return x >= a_left && x < a_right && !(x >= b_left && x < b_right);
}
// The same 64 columns at a time: bit n for column x0 + n.
inline uint64_t window_bits(int32_t x0, int32_t a_left, int32_t a_right, int32_t b_left, int32_t b_right) {
    return span_bits(x0, a_left, a_right) & ~span_bits(x0, b_left, b_right);
}

// Sixteen bytes from p: bit n set where p[n] AND mask is not zero.
inline uint32_t masked_bytes_bits(const uint8_t* p, uint8_t mask) {
#if defined(__SSE2__)
    const __m128i v = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                                    _mm_set1_epi8(static_cast<char>(mask)));
    return ~static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128()))) & 0xFFFFu;
#else
    uint32_t bits = 0;
    for (int n = 0; n < 16; ++n) bits |= uint32_t{(p[n] & mask) != 0} << n;
    return bits;
#endif
}

// Up to 64 bytes from p (count of them there): bit n set where p[n] AND mask is not zero.
inline uint64_t nonzero_bytes_bits(const uint8_t* p, int32_t count, uint8_t mask) {
    count = std::min(count, 64);
    uint64_t bits = 0;
    int32_t n = 0;
    for (; n + 16 <= count; n += 16) bits |= uint64_t{masked_bytes_bits(p + n, mask)} << n;
    for (; n < count; ++n) bits |= uint64_t{(p[n] & mask) != 0} << n;
    return bits;
}

// One drawn slot on one line: where its source row lies and which columns show it.
struct slot_line {
    const uint16_t* src = nullptr;
    const uint8_t* flags = nullptr;
    uint32_t start = 0, length = 1, frac = 0, step = 0, palette_add = 0;
    int32_t a_left = 0, a_right = 0, b_left = 0, b_right = 0;
    bool windowed = false, power_of_two = true;
    uint8_t group = 0;

    bool hidden_at(int32_t x) const { return windowed && !in_window(x, a_left, a_right, b_left, b_right); }
    // The colour of the source pixel at `at`.
    uint32_t colour(uint32_t at, const uint32_t* palette) const { return palette[(src[at] + palette_add) & 0x1FFF]; }
    // A layer's step never exceeds one pixel, so the carries of x columns add up to exactly
    // (fraction + x * step) >> 16 pixels: each column finds its source pixel directly.
    uint32_t at(int32_t x) const {
        const uint32_t moved = start + ((frac + static_cast<uint32_t>(x) * step) >> 16);
        return power_of_two ? moved & (length - 1) : moved % length;
    }
    // Columns 64 * word to 64 * word + 63 (below columns) where the layer has a pixel.
    uint64_t shown_bits(int32_t word, int32_t columns) const {
        // An empty window, a line without a usable row among them, reads nothing.
        if (windowed && a_left >= a_right) return 0;
        const int32_t first = 64 * word, count = std::min(columns - first, 64);
        uint64_t bits = 0;
        int32_t n = 0;
        if (step == 0x10000) {
            // Unzoomed: sixteen neighbouring columns read sixteen neighbouring flag bytes
            // unless the row wraps among them. A pixel shows where its flags byte is 0x10 or more.
            for (; n + 16 <= count; n += 16) {
                const uint32_t at0 = at(first + n);
                if (at0 + 16 <= length) {
                    bits |= uint64_t{masked_bytes_bits(flags + at0, 0xF0)} << n;
                    continue;
                }
                for (int32_t k = 0; k < 16; ++k) bits |= uint64_t{flags[at(first + n + k)] >= 0x10} << (n + k);
            }
        }
        for (; n < count; ++n) bits |= uint64_t{flags[at(first + n)] >= 0x10} << n;
        if (windowed) bits &= window_bits(first, a_left, a_right, b_left, b_right);
        return bits;
    }
};

}  // namespace line_mix
