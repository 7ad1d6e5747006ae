// Graphics elements decoded on demand from packed bit planes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace mv {

// A layout value with bit 31 set is a fraction of the source region:
// numerator in bits 27-30, denominator in bits 23-26, offset in bits 0-22.
constexpr uint32_t region_fraction(uint32_t num, uint32_t den, uint32_t offset = 0) {
    return 0x80000000u | (num << 27) | (den << 23) | offset;
}
constexpr bool is_region_fraction(uint32_t v) { return (v & 0x80000000u) != 0; }

// plane_offsets[0] holding this marks a layout whose source is already one byte per pixel.
constexpr uint32_t raw_layout_marker = 0x12345678;

// Bit offsets address the source as a bit string whose first bit is the most significant
// bit of byte 0. Plane p supplies bit (plane_count - 1 - p) of the pen.
struct graphics_layout {
    uint16_t width = 0;
    uint16_t height = 0;
    uint32_t count = 0;
    uint16_t plane_count = 0;
    uint32_t plane_offsets[8] = {};
    uint32_t x_offsets[32] = {};
    uint32_t y_offsets[32] = {};
    uint32_t element_bits = 0;
};

class graphics_set {
public:
    graphics_set(const graphics_layout& layout, const uint8_t* source, size_t source_length,
                 uint32_t colour_count, uint32_t colour_base);

    void set_layout(const graphics_layout& layout, const uint8_t* source);
    // row_stride_bits and element_stride_bits are in bits, as in a layout.
    void set_raw_layout(const uint8_t* source, size_t source_length, uint16_t w, uint16_t h,
                        uint32_t element_count, uint32_t row_stride_bits,
                        uint32_t element_stride_bits);
    // Repoints the set at new bytes (same length as before); every element goes dirty.
    void set_source(const uint8_t* source);

    void decode(uint32_t c);
    // Decodes element c into out (element_stride bytes) without touching the dirty flags.
    void decode_into(uint32_t c, uint8_t* out) const;

    // Marks one element dirty and raises the serial, as a write to the element's source does,
    // and notes the serial it raised it to (written_at). Element numbers at or beyond count are
    // ignored.
    void mark_written(uint32_t c);
    // True when element c was written after the serial stood at `since`.
    bool written_since(uint32_t c, uint64_t since) const { return c < written_at.size() && written_at[c] > since; }
    // Whether written_at covers every element (a raw set keeps no record).
    bool notes_writes() const { return written_at.size() == count; }

    // Pixels of element c after reducing c modulo count and decoding it when dirty.
    // An empty set yields a blank element. c receives the reduced number.
    const uint8_t* element(uint32_t& c);

    uint16_t width = 0;
    uint16_t height = 0;
    uint32_t count = 0;
    uint32_t colour_base = 0;
    uint16_t colour_granularity = 0;
    uint32_t colour_count = 0;
    uint32_t row_stride = 0;
    uint32_t element_stride = 0;
    const uint8_t* source = nullptr;
    size_t source_length = 0;   // bytes; reads past it decode as 0
    // Raised by every write marked; a tilemap notes it to tell whether the set changed since.
    uint64_t serial = 1;
    // Each element's last write as the serial it raised (0: none since the layout was set): what
    // a tilemap that drew the set's elements needs to tell which of them changed.
    std::vector<uint64_t> written_at;
    uint8_t* pixels = nullptr;
    // Zero-filled by calloc, so the pages of a large set cost nothing until elements are decoded.
    struct free_bytes {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    std::unique_ptr<uint8_t, free_bytes> storage;
    size_t storage_size = 0;
    std::vector<uint8_t> dirty;
    bool raw = false;
    uint8_t plane_count = 0;
    uint32_t element_bits = 0;
    std::vector<uint32_t> plane_offsets;
    std::vector<uint32_t> x_offsets;
    std::vector<uint32_t> y_offsets;

private:
    void resolve_fractions(graphics_layout& layout) const;
    void build_row_table();
    void decode_slow(uint32_t c, uint8_t* out) const;
    template <uint32_t Words>
    void decode_rows(uint64_t element_byte, uint8_t* out) const;

    // When every row starts on a byte and a row's bits span at most max_span_bytes bytes,
    // a row decodes as the OR of one table row per source byte: byte x of table row j * 256 + v
    // is what byte j of the row, holding v, contributes to pixel x.
    static constexpr uint32_t max_span_bytes = 16;
    std::vector<uint64_t> row_table;
    uint32_t row_table_words = 0;   // 64-bit words per table row
    uint32_t row_span = 0;        // bytes per row in the table, 0 = no table
    uint32_t row_first_byte = 0;  // byte of the row's first bit, from the row start
    uint32_t row_last_start = 0;  // byte offset of the last row's start within an element
};

}  // namespace mv
