/*
 * Turns graphics elements stored as separate bit planes into one byte per pixel, each element only
 * when it is first asked for or after its source changed. A layout has its region fractions turned
 * into plain numbers, then sizes the pixel store and, where rows are byte-aligned, a lookup table.
 * Per-element dirty flags link the two sides: writes and source changes set them, and fetching an
 * element decodes it if its flag is set. Raw layouts skip decoding, their pixels being the source
 * bytes themselves.
 */
#include "video/graphics_set.h"

#include <algorithm>
#include <cstring>

namespace mv {

namespace {

// Large enough for the biggest element any layout here produces (16 x 16, or 32 x 32 at most).
alignas(16) const uint8_t blank_element[32 * 32] = {};

// In a fraction, bits 27-30 hold the numerator and bits 23-26 the denominator; for offsets the low
// 23 bits are a further bit offset added to the result.
uint32_t fraction_numerator(uint32_t v) { return (v >> 27) & 15; }
uint32_t fraction_denominator(uint32_t v) { return (v >> 23) & 15; }

}  // namespace

graphics_set::graphics_set(const graphics_layout& layout, const uint8_t* src, size_t src_length,
                           uint32_t colours, uint32_t base)
    : colour_base(base), colour_count(colours), source_length(src_length) {
    // Resolving works on a copy, so the caller's layout keeps its fractions. It needs
    // source_length, which the initialiser list has already set.
    graphics_layout resolved = layout;
    resolve_fractions(resolved);
    set_layout(resolved, src);
}

// Fractions are resolved once, in unsigned 32-bit arithmetic, against the source length in bits.
// A raw layout resolves only its count.
void graphics_set::resolve_fractions(graphics_layout& layout) const {
    const uint32_t region_bits = static_cast<uint32_t>(source_length * 8);
    if (is_region_fraction(layout.count)) {
        const uint32_t n = fraction_numerator(layout.count);
        const uint32_t d = fraction_denominator(layout.count);
        // Whole elements are counted before the fraction is taken: 8388608 region bits at 1024
        // bits each make 8192 elements, and one half of them 4096. A zero size or denominator
        // gives an empty set.
        layout.count = (layout.element_bits == 0 || d == 0)
                           ? 0
                           : (region_bits / layout.element_bits) * n / d;
    }
    if (layout.plane_offsets[0] == raw_layout_marker) return;
    auto resolve = [&](uint32_t& v) {
        if (!is_region_fraction(v)) return;
        const uint32_t d = fraction_denominator(v);
        v = (v & 0x7FFFFF) + (d == 0 ? 0 : fraction_numerator(v) * region_bits / d);
    };
    for (auto& v : layout.plane_offsets) resolve(v);
    for (auto& v : layout.x_offsets) resolve(v);
    for (auto& v : layout.y_offsets) resolve(v);
}

void graphics_set::set_layout(const graphics_layout& layout, const uint8_t* src) {
    // The limit of 32 matches the blank element's size and the four 64-bit words that a decoded
    // row can take.
    width = std::min<uint16_t>(layout.width, 32);
    height = std::min<uint16_t>(layout.height, 32);
    count = layout.count;
    plane_count = static_cast<uint8_t>(std::min<uint16_t>(layout.plane_count, 8));
    element_bits = layout.element_bits;
    colour_granularity = static_cast<uint16_t>(1u << plane_count);
    raw = layout.plane_offsets[0] == raw_layout_marker;
    source = src;
    row_table.clear();
    row_span = 0;
    if (raw) {
        plane_offsets.clear();
        x_offsets.clear();
        y_offsets.clear();
        // Raw layouts carry their row stride in the first y offset, in bits. The pixels alias the
        // source, and the cast does not lead to writes here because decode leaves raw pixels
        // alone.
        row_stride = layout.y_offsets[0] / 8;
        element_stride = layout.element_bits / 8;
        storage.reset();
        storage_size = 0;
        pixels = const_cast<uint8_t*>(src);
    } else {
        plane_offsets.assign(layout.plane_offsets, layout.plane_offsets + plane_count);
        x_offsets.assign(layout.x_offsets, layout.x_offsets + width);
        y_offsets.assign(layout.y_offsets, layout.y_offsets + height);
        row_stride = width;
        element_stride = static_cast<uint32_t>(width) * height;
        storage_size = static_cast<size_t>(count) * element_stride;
        // At least one byte is requested, since calloc may return null for size zero. If the
        // allocation fails, pixels is null and element hands out the blank element.
        storage.reset(static_cast<uint8_t*>(std::calloc(storage_size ? storage_size : 1, 1)));
        pixels = storage.get();
        build_row_table();
    }
    dirty.assign(count, 1);
    // Only a set decoded from bytes someone writes has writes to note.
    if (raw) std::vector<uint64_t>().swap(written_at);
    else written_at.assign(count, 0);
}

void graphics_set::set_raw_layout(const uint8_t* src, size_t src_length, uint16_t w, uint16_t h,
                                  uint32_t element_count, uint32_t row_stride_bits,
                                  uint32_t element_stride_bits) {
    graphics_layout layout;
    layout.width = w;
    layout.height = h;
    layout.count = element_count;
    layout.plane_count = 8;
    layout.plane_offsets[0] = raw_layout_marker;
    layout.y_offsets[0] = row_stride_bits;
    layout.element_bits = element_stride_bits;
    source_length = src_length;
    set_layout(layout, src);
}

// Layout, row table and source_length stay as they were, so the new source must be at least as
// long as the old one: the decoders check their reads against that length.
void graphics_set::set_source(const uint8_t* src) {
    source = src;
    if (raw) pixels = const_cast<uint8_t*>(src);
    std::fill(dirty.begin(), dirty.end(), uint8_t{1});
}

// One table can serve every row of every element only if they all start on a byte boundary.
// Otherwise row_span stays 0, which sends decode_into to the slow path.
void graphics_set::build_row_table() {
    if (element_bits % 8 != 0 || plane_count == 0 || width == 0) return;
    for (uint32_t y : y_offsets)
        if (y % 8 != 0) return;
    uint32_t lo = UINT32_MAX, hi = 0;
    for (uint32_t p : plane_offsets)
        for (uint32_t x : x_offsets) {
            lo = std::min(lo, p + x);
            hi = std::max(hi, p + x);
        }
    // Bytes touched by one row: with bit offsets from 0 to 31, the span is 31 / 8 - 0 / 8 + 1 = 4.
    const uint32_t span = hi / 8 - lo / 8 + 1;
    if (span > max_span_bytes) return;
    row_first_byte = lo / 8;
    row_span = span;
    row_last_start = 0;
    // The y offsets need not ascend, so the furthest row start is searched for; decode_into uses
    // it for its bounds check.
    for (uint32_t y : y_offsets) row_last_start = std::max(row_last_start, y / 8);
    row_table_words = (width + 7u) / 8;
    row_table.assign(static_cast<size_t>(span) * 256 * row_table_words, 0);
    for (uint32_t p = 0; p < plane_count; ++p) {
        // The first plane supplies the highest pixel bit: with four planes the masks run 8, 4, 2,
        // 1.
        const uint8_t mask = static_cast<uint8_t>(1u << (plane_count - 1 - p));
        for (uint32_t x = 0; x < width; ++x) {
            // Bit 0 is the top bit of a byte. Bit 13 of the span falls in byte 1 with shift 7 - 5
            // = 2.
            const uint32_t bit = plane_offsets[p] + x_offsets[x] - row_first_byte * 8;
            const uint32_t j = bit / 8;
            const uint32_t shift = 7 - bit % 8;
            for (uint32_t v = 0; v < 256; ++v)
                if ((v >> shift) & 1) {
                    // Filling the words bytewise keeps pixel x at byte x in memory whatever the
                    // host's byte order.
                    auto* bytes = reinterpret_cast<uint8_t*>(&row_table[(j * 256 + v) * row_table_words]);
                    bytes[x] |= mask;
                }
        }
    }
}

// Handles any bit offsets, one pixel bit at a time. Bits beyond the source read as 0, so a
// truncated last element still decodes its available part. The caller must have ruled out a null
// source.
void graphics_set::decode_slow(uint32_t c, uint8_t* out) const {
    std::memset(out, 0, element_stride);
    const uint64_t base = static_cast<uint64_t>(c) * element_bits;
    const uint64_t limit = static_cast<uint64_t>(source_length) * 8;
    for (uint32_t p = 0; p < plane_count; ++p) {
        const uint8_t mask = static_cast<uint8_t>(1u << (plane_count - 1 - p));
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x) {
                const uint64_t bit = base + plane_offsets[p] + y_offsets[y] + x_offsets[x];
                if (bit < limit && ((source[bit / 8] >> (7 - bit % 8)) & 1))
                    out[y * row_stride + x] |= mask;
            }
    }
}

// Writes element_stride bytes to out and leaves the dirty flags alone. The index is not checked
// here; a null source for a decoded layout gives all zeros.
void graphics_set::decode_into(uint32_t c, uint8_t* out) const {
    if (raw) {
        std::memcpy(out, pixels + static_cast<size_t>(c) * element_stride, element_stride);
        return;
    }
    if (row_span == 0 || source == nullptr) {
        if (source == nullptr) std::memset(out, 0, element_stride);
        else decode_slow(c, out);
        return;
    }
    // With 256-bit elements and a first byte of 0, element 3 starts at byte 96; a last row at 28
    // and a span of 4 then need a source of at least 128 bytes.
    const uint64_t element_byte = static_cast<uint64_t>(c) * (element_bits / 8) + row_first_byte;
    // The fast path reads whole rows; an element that reaches past the source takes the slow one.
    if (element_byte + row_last_start + row_span > source_length) {
        decode_slow(c, out);
        return;
    }
    switch (row_table_words) {
        case 1: decode_rows<1>(element_byte, out); break;
        case 2: decode_rows<2>(element_byte, out); break;
        case 3: decode_rows<3>(element_byte, out); break;
        default: decode_rows<4>(element_byte, out); break;
    }
}

// Table rows are padded to whole 64-bit words, so a row ORs a few words per source byte.
template <uint32_t Words>
void graphics_set::decode_rows(uint64_t element_byte, uint8_t* out) const {
    const uint64_t* table = row_table.data();
    // Padding must not be copied: a 12-pixel row occupies 16 table bytes, and the extra 4 would
    // run into the next row or, on the last one, past the element.
    const bool whole_words = width == Words * 8;
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* in = source + element_byte + y_offsets[y] / 8;
        uint64_t acc[Words] = {};
        for (uint32_t j = 0; j < row_span; ++j) {
            const uint64_t* contribution = table + (j * 256 + in[j]) * Words;
            for (uint32_t k = 0; k < Words; ++k) acc[k] |= contribution[k];
        }
        uint8_t* row = out + y * row_stride;
        if (whole_words) std::memcpy(row, acc, Words * 8);
        else std::memcpy(row, acc, width);
    }
}

void graphics_set::decode(uint32_t c) {
    if (!raw) decode_into(c, pixels + static_cast<size_t>(c) * element_stride);
    dirty[c] = 0;
}

// The serial rises with each accepted write, so written_at shows which elements changed after a
// given point. Raw sets keep written_at empty and get only the flag and the serial.
void graphics_set::mark_written(uint32_t c) {
    if (c >= count) return;
    dirty[c] = 1;
    ++serial;
    if (c < written_at.size()) written_at[c] = serial;
}

// The index is wrapped in place, so the caller sees the element really used: with 4096 elements,
// 5000 becomes 904. An empty set gives 0 and the blank element.
const uint8_t* graphics_set::element(uint32_t& c) {
    if (count == 0 || pixels == nullptr) {
        c = 0;
        return blank_element;
    }
    c %= count;
    if (c < dirty.size() && dirty[c]) decode(c);
    return pixels + static_cast<size_t>(c) * element_stride;
}

}  // namespace mv
