// The chunk walk: a line thirty-two columns at a time, a byte of each column in one vector and
// a colour of eight, through the same steps as the layer walk; its blend table, built for each
// line group from the layer walk's actions.
#include <algorithm>
#include <bit>
#include <cstring>

#include "video/chunk_walk.h"
#include "video/pell_video.h"

namespace line_mix {

void fill_chunk_constants(chunk_constants& c) {
    for (int n = 0; n < 32; ++n) {
        c.high_nibble[n] = 0xF0;
        c.low_nibble[n] = 0x0F;
        c.bit7[n] = 0x80;
        c.one[n] = 1;
        c.bit_select[n] = static_cast<uint8_t>(1u << (n % 8));
        c.spread_bits[n] = static_cast<uint8_t>(n / 8);
        const int half = n % 16;
        c.spread_lo[n] = static_cast<uint8_t>((half < 8 ? 0 : 2) + half % 2);
        c.spread_hi[n] = static_cast<uint8_t>((half < 8 ? 4 : 6) + half % 2);
    }
    for (auto& m : c.index_mask) m = 0x1FFF;
    for (auto& a : c.alpha) a = 0xFF000000u;
    for (int n = 0; n < 32; ++n) c.column_numbers[n] = static_cast<uint16_t>(n);
    for (int j = 0; j < 16; ++j) {
        c.chunk_first[j] = static_cast<uint16_t>(32 * j);
        c.chunk_last[j] = static_cast<uint16_t>(32 * j + 31);
    }
    for (uint32_t n = 0; n < 8; ++n) {
        c.lane_numbers[n] = n;
        c.byte_order[n] = n / 2 + 4 * (n % 2);
    }
}

void fill_chunk_row(const mix_action (&actions)[8][16][2], int r, chunk_row& row) {
    row = chunk_row{};
    for (int category = 0; category < 2; ++category)
        for (int n = 0; n < 16; ++n) {
            mix_action a = actions[r < 8 ? r : 1][n][r < 8 ? category : 0];
            if (r == plain_sprite_row && n == 0) a = mix_action{act_keep, 0, 0};
            uint32_t level = 0;
            uint8_t mark = 0, finish = 0;
            switch (a.kind) {
            case act_copy: level = 256; finish = 0xFF; break;
            case act_keep: finish = 0xFF; break;
            case act_set:
            case act_add:
                level = a.level;
                mark = a.mark;
                finish = a.mark == 0 ? 0xFF : 0;
                break;
            default: break;
            }
            if (r == plain_sprite_row) finish = 0xFF;
            if (n != 0 && (a.kind == act_copy || a.kind == act_set)) row.adds_only = false;
            row.level_low[category][n] = static_cast<uint8_t>(level);
            row.level_high[category][n] = static_cast<uint8_t>(level >> 8);
            row.mark[category][n] = mark;
            row.finish[category][n] = finish;
            if (a.kind == act_copy) row.copies = true;
        }
    row.copies_unmarked = true;
    for (int category = 0; category < 2; ++category)
        if (row.level_high[category][0] != 1 || row.level_low[category][0] != 0 || row.mark[category][0] != 0 ||
            row.finish[category][0] != 0xFF)
            row.copies_unmarked = false;
    for (int n = 0; n < 16; ++n)
        if (row.level_low[0][n] != row.level_low[1][n] || row.level_high[0][n] != row.level_high[1][n] ||
            row.mark[0][n] != row.mark[1][n] || row.finish[0][n] != row.finish[1][n])
            row.by_category = true;
}

#if defined(IC_WIDE_OPS)
namespace {

// Thirty-two columns a chunk: a byte of each in one vector, a colour of eight.
constexpr int32_t chunk_columns = 32;

WIDE_TARGET inline __m256i load32(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
WIDE_TARGET inline __m256i constant(const void* p) { return _mm256_load_si256(static_cast<const __m256i*>(p)); }
WIDE_TARGET inline void store32(void* p, __m256i v) { _mm256_storeu_si256(static_cast<__m256i*>(p), v); }
WIDE_TARGET inline uint32_t bits_of32(__m256i bytes) { return static_cast<uint32_t>(_mm256_movemask_epi8(bytes)); }

// Thirty-two bytes, 0xFF where the bit of `bits` is set.
WIDE_TARGET inline __m256i bytes_of_bits(uint32_t bits, const chunk_constants& k) {
    const __m256i v = _mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int>(bits)), constant(k.spread_bits));
    const __m256i select = constant(k.bit_select);
    return _mm256_cmpeq_epi8(_mm256_and_si256(v, select), select);
}
// Bit n set where byte n is 0x10 or more.
WIDE_TARGET inline uint32_t high_nibble_bits(__m256i bytes, const chunk_constants& k) {
    return ~bits_of32(_mm256_cmpeq_epi8(_mm256_and_si256(bytes, constant(k.high_nibble)), _mm256_setzero_si256()));
}
WIDE_TARGET inline __m256i nibbles_of(__m256i state, const chunk_constants& k) {
    return _mm256_and_si256(_mm256_srli_epi16(state, 4), constant(k.low_nibble));
}

// The eight dwords of group g (columns 8g to 8g + 7) of a chunk's byte mask, all ones where set.
WIDE_TARGET inline __m256i dword_mask(__m256i bytes, int g) {
    const __m128i half = g < 2 ? _mm256_castsi256_si128(bytes) : _mm256_extracti128_si256(bytes, 1);
    return _mm256_cvtepi8_epi32((g & 1) ? _mm_srli_si128(half, 8) : half);
}

// A window's edges as words in every lane, each less one: a column x is at or past edge e where
// x > e - 1. Columns stay below 1024: edges beyond it are held at 1024, which leaves every
// comparison with a column as it was.
struct window_lanes {
    __m256i a_left, a_right, b_left, b_right;
};
WIDE_TARGET inline __m256i edge_lanes(int32_t edge) {
    return _mm256_set1_epi16(static_cast<int16_t>(std::clamp(edge, 0, 1024) - 1));
}
WIDE_TARGET inline window_lanes window_lanes_of(int32_t a_left, int32_t a_right, int32_t b_left, int32_t b_right) {
    return {edge_lanes(a_left), edge_lanes(a_right), edge_lanes(b_left), edge_lanes(b_right)};
}
// A window's columns over one chunk: byte n 0xFF where column x0 + n shows.
WIDE_TARGET inline __m256i window_bytes(const window_lanes& w, int32_t x0, const chunk_constants& k) {
    const __m256i first = _mm256_set1_epi16(static_cast<int16_t>(x0));
    __m256i shown[2];
    for (int h = 0; h < 2; ++h) {
        const __m256i x = _mm256_add_epi16(first, constant(k.column_numbers + 16 * h));
        const __m256i in_a = _mm256_andnot_si256(_mm256_cmpgt_epi16(x, w.a_right), _mm256_cmpgt_epi16(x, w.a_left));
        const __m256i in_b = _mm256_andnot_si256(_mm256_cmpgt_epi16(x, w.b_right), _mm256_cmpgt_epi16(x, w.b_left));
        shown[h] = _mm256_andnot_si256(in_b, in_a);
    }
    // Packing works within halves: the quadword permute puts the columns back in order.
    return _mm256_permute4x64_epi64(_mm256_packs_epi16(shown[0], shown[1]), 0xD8);
}

// Which of a line's chunks (bit j: columns 32j to 32j + 31) a window shows whole, and which it
// hides whole; a chunk in neither, or one the test leaves unsure of, takes window_bytes.
struct window_chunks {
    uint32_t whole, none;
};
// Words 0xFFFF where column x is at or past the edge (held less one, window_lanes).
WIDE_TARGET inline __m256i past(__m256i x, __m256i edge) { return _mm256_cmpgt_epi16(x, edge); }
WIDE_TARGET inline window_chunks window_chunks_of(const window_lanes& w, const chunk_constants& k) {
    const __m256i first = constant(k.chunk_first), last = constant(k.chunk_last);
    const __m256i in_a = _mm256_andnot_si256(past(last, w.a_right), past(first, w.a_left));
    const __m256i clear_of_b = _mm256_or_si256(_mm256_andnot_si256(past(last, w.b_left), _mm256_set1_epi16(-1)),
                                               past(first, w.b_right));
    const __m256i whole = _mm256_and_si256(in_a, clear_of_b);
    const __m256i none = _mm256_or_si256(_mm256_or_si256(_mm256_andnot_si256(past(last, w.a_left), _mm256_set1_epi16(-1)),
                                                         past(first, w.a_right)),
                                         _mm256_andnot_si256(past(last, w.b_right), past(first, w.b_left)));
    // Two mask bits a word: every other one.
    return {_pext_u32(bits_of32(whole), 0xAAAAAAAAu), _pext_u32(bits_of32(none), 0xAAAAAAAAu)};
}

// Sixteen table bytes in both halves, for byte lookups by the low four bits of an index.
WIDE_TARGET inline __m256i table16(const uint8_t* t) {
    return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(t)));
}
// Lookups in a row's table pair, chosen by category where the row chooses by it.
WIDE_TARGET inline __m256i row_lookup(const uint8_t (&t)[2][16], bool by_category, __m256i lookup, __m256i category) {
    const __m256i v = _mm256_shuffle_epi8(table16(t[0]), lookup);
    return by_category ? _mm256_blendv_epi8(v, _mm256_shuffle_epi8(table16(t[1]), lookup), category) : v;
}

// The colours of a chunk's eight-column groups: from a layer's palette indices, or as they lie
// in the bitmap, or one colour.
struct layer_colours {
    __m256i index[2];   // sixteen indices each
    const uint32_t* palette;
    WIDE_TARGET __m256i operator()(int g) const {
        const __m256i i = index[g >> 1];
        const __m128i half = (g & 1) ? _mm256_extracti128_si256(i, 1) : _mm256_castsi256_si128(i);
        return _mm256_i32gather_epi32(reinterpret_cast<const int*>(palette), _mm256_cvtepu16_epi32(half), 4);
    }
};
struct bitmap_colours {
    const uint32_t* from;
    WIDE_TARGET __m256i operator()(int g) const { return load32(from + 8 * g); }
};
struct one_colour {
    __m256i c;
    WIDE_TARGET __m256i operator()(int) const { return c; }
};

// One chunk's working values through its walk.
struct chunk_now {
    __m256i state;
    __m256i open;    // 0xFF where the column still walks
    uint32_t kept;   // bit n: column x0 + n finished with the sprite's pixel as drawn, not written
    uint32_t* colour;
};

// One step of the walk on the columns `chosen` (0xFF bytes; `steps` as bits) of a chunk: each
// column's colour adds the given colour at its key's level (the key: state >> 4, and the
// category where the row chooses by it), takes its key's mark and finishes where its key says.
template <class Colours>
WIDE_TARGET inline void chunk_step(chunk_now& now, __m256i chosen, uint32_t steps, __m256i category,
                                   const chunk_row& row, const Colours& colours, const chunk_constants& k) {
    const __m256i zero = _mm256_setzero_si256();
    // Bit 7 set where the column takes no step: byte lookups give 0 there.
    const __m256i lookup = _mm256_or_si256(nibbles_of(now.state, k), _mm256_andnot_si256(chosen, constant(k.bit7)));
    const bool by_category = row.by_category;
    const __m256i marks = row_lookup(row.mark, by_category, lookup, category);
    const __m256i finish = row_lookup(row.finish, by_category, lookup, category);
    const __m256i low = row_lookup(row.level_low, by_category, lookup, category);
    const __m256i high = row_lookup(row.level_high, by_category, lookup, category);
    // Levels as words: columns 0-7 and 16-23, then 8-15 and 24-31.
    const __m256i levels[2] = {_mm256_unpacklo_epi8(low, high), _mm256_unpackhi_epi8(low, high)};
    for (int g = 0; g < 4; ++g) {
        if (((steps >> (8 * g)) & 0xFF) == 0) continue;
        // Columns 8g to 8g + 3 in the low half, 8g + 4 to 8g + 7 in the high half.
        const __m256i level = g < 2 ? _mm256_permute4x64_epi64(levels[g & 1], 0x50)
                                    : _mm256_permute4x64_epi64(levels[g & 1], 0xFA);
        const __m256i c = colours(g);
        // (c * level) >> 8 per byte: the high half of (c << 8) * level, each level spread over
        // the four bytes of its colour.
        const __m256i lo = _mm256_mulhi_epu16(_mm256_unpacklo_epi8(zero, c), _mm256_shuffle_epi8(level, constant(k.spread_lo)));
        const __m256i hi = _mm256_mulhi_epu16(_mm256_unpackhi_epi8(zero, c), _mm256_shuffle_epi8(level, constant(k.spread_hi)));
        uint32_t* col = now.colour + 8 * g;
        store32(col, _mm256_adds_epu8(load32(col), _mm256_packus_epi16(lo, hi)));
    }
    now.state = _mm256_or_si256(now.state, marks);
    now.open = _mm256_andnot_si256(finish, now.open);
}

// A sprite mask's steps on one chunk, on its open columns inside the sprite window (`shown`).
WIDE_TARGET inline void sprite_chunk(chunk_now& now, const chunk_line& l, int32_t x0, uint8_t mask, __m256i shown) {
    const chunk_constants& k = l.table->constants;
    const __m256i zero = _mm256_setzero_si256();
    const __m256i groups = _mm256_and_si256(now.state, _mm256_set1_epi8(static_cast<char>(mask)));
    __m256i found = _mm256_andnot_si256(_mm256_cmpeq_epi8(groups, zero), _mm256_and_si256(now.open, shown));
    uint32_t found_bits = bits_of32(found);
    if (found_bits == 0) return;
    alignas(32) uint8_t group_bytes[chunk_columns];
    _mm256_store_si256(reinterpret_cast<__m256i*>(group_bytes), groups);
    while (found_bits != 0) {
        // The columns of one sprite group value (one group unless several share the mask).
        const uint8_t sg = group_bytes[std::countr_zero(found_bits)];
        __m256i same = _mm256_and_si256(found, _mm256_cmpeq_epi8(groups, _mm256_set1_epi8(static_cast<char>(sg))));
        found = _mm256_andnot_si256(same, found);
        found_bits = bits_of32(found);
        const int8_t r = l.sprite_row[sg];
        if (r < 0) {
            // The sprite's own pixel stays, unwritten, where no mark lets it add.
            const __m256i unmarked = _mm256_and_si256(same, _mm256_cmpeq_epi8(_mm256_and_si256(now.state, constant(k.high_nibble)), zero));
            now.kept |= bits_of32(unmarked);
            now.open = _mm256_andnot_si256(unmarked, now.open);
            same = _mm256_andnot_si256(unmarked, same);
        }
        const uint32_t same_bits = bits_of32(same);
        if (same_bits == 0) continue;
        const chunk_row& row = l.table->rows[r < 0 ? plain_sprite_row : r];
        const uint32_t* from = l.dst + x0;
        alignas(32) uint32_t edge[chunk_columns];
        if (x0 + chunk_columns > l.columns) {
            // The bitmap row may end within the chunk.
            std::memset(edge, 0, sizeof edge);
            std::memcpy(edge, from, static_cast<size_t>(l.columns - x0) * sizeof(uint32_t));
            from = edge;
        }
        chunk_step(now, same, same_bits, zero, row, bitmap_colours{from}, k);
    }
}

// What a layer's steps need on every chunk of a line.
struct slot_reader {
    __m256i palette_add;
    window_lanes window;   // where windowed
    window_chunks chunks;  // every chunk whole where not windowed
    // Where the layer may gather: fraction + x * step for the columns x of chunk 0's
    // eight-column groups; chunk j adds 32j * step.
    __m256i positions[4];
    const uint16_t* src;
    const uint8_t* flags;
    // Unzoomed, column x reads source pixel start + x up to wrap_x (the row's end), then x -
    // wrap_x; a zoomed layer's chunks are all gathered (wrap_x at minus the row's length).
    const uint16_t* src_start;
    const uint8_t* flags_start;
    int32_t wrap_x, length;
    bool by_category;
    uint8_t group;
    // The chunks that are not one run of the row are gathered; not where the row is shorter
    // than four pixels or its positions could wrap more than once (they go column by column).
    bool gathers;
    // Chunks that read one run of the row load it (load_run): a row of sixteen pixels or more.
    bool loads_runs;
    const chunk_row* row;
    const slot_line* line;
};

// A chunk's 32 flags bytes and 32 pixels.
struct chunk_source {
    __m256i flags;
    __m256i pixels[2];
};

// Packs the gathered dwords of the four eight-column groups, each flags byte or pixel in the
// dword's low bits, into a chunk's bytes and words. Packing works within halves: the dword and
// quadword permutes put the columns back in order.
WIDE_TARGET inline chunk_source pack_gathered(const __m256i (&f)[4], const __m256i (&p)[4], const chunk_constants& k) {
    const __m256i bytes = _mm256_packus_epi16(_mm256_packus_epi32(f[0], f[1]), _mm256_packus_epi32(f[2], f[3]));
    return {_mm256_permutevar8x32_epi32(bytes, constant(k.byte_order)),
            {_mm256_permute4x64_epi64(_mm256_packus_epi32(p[0], p[1]), 0xD8),
             _mm256_permute4x64_epi64(_mm256_packus_epi32(p[2], p[3]), 0xD8)}};
}

// The flags bytes and pixels of a zoomed chunk whose columns read one run of the row, from
// position `at` on, without gathers. A layer moves at most a pixel a column, so the pixels of
// each eight-column group lie among the eight that start at the group's first, and the flags
// bytes of each sixteen-column half among the sixteen that start at its first: one plain load
// for each, byte shuffles putting them in column order. A load that would pass the row's end
// starts earlier so that it ends there (the row holds sixteen pixels or more).
WIDE_TARGET inline chunk_source load_run(const slot_reader& r, uint32_t at, uint32_t moved_by, const chunk_constants& k) {
    const slot_line& sl = *r.line;
    const uint32_t start_frac = sl.frac + moved_by;
    const uint32_t first = start_frac >> 16;
    // Each column's position from the chunk's first, as bytes in column order.
    const __m256i moved = _mm256_set1_epi32(static_cast<int>(moved_by));
    const __m256i skipped = _mm256_set1_epi32(static_cast<int>(first));
    __m256i n[4];
    for (int g = 0; g < 4; ++g)
        n[g] = _mm256_sub_epi32(_mm256_srli_epi32(_mm256_add_epi32(r.positions[g], moved), 16), skipped);
    const __m256i offsets = _mm256_permutevar8x32_epi32(
        _mm256_packus_epi16(_mm256_packus_epi32(n[0], n[1]), _mm256_packus_epi32(n[2], n[3])), constant(k.byte_order));
    // Where the load for the columns from column c on starts in the row, and how far that is
    // from the chunk's first position (less than nothing where it was moved back).
    auto load_start = [&](uint32_t c, uint32_t width) {
        return std::min(at + (((start_frac + c * sl.step) >> 16) - first), sl.length - width);
    };
    auto behind = [&](uint32_t from) { return static_cast<int32_t>(from) - static_cast<int32_t>(at); };
    const uint32_t flag_from[2] = {load_start(0, 16), load_start(16, 16)};
    const __m256i flag_bytes = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(sl.flags + flag_from[1]),
                                                   reinterpret_cast<const __m128i*>(sl.flags + flag_from[0]));
    const __m256i flag_index =
        _mm256_sub_epi8(offsets, _mm256_set_m128i(_mm_set1_epi8(static_cast<char>(behind(flag_from[1]))),
                                                  _mm_set1_epi8(static_cast<char>(behind(flag_from[0])))));
    chunk_source in;
    in.flags = _mm256_shuffle_epi8(flag_bytes, flag_index);
    for (int h = 0; h < 2; ++h) {
        // Columns 16h to 16h + 15: groups 2h and 2h + 1 in the two halves.
        const uint32_t lo = load_start(16 * h, 8), hi = load_start(16 * h + 8, 8);
        const __m256i words = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(sl.src + hi),
                                                  reinterpret_cast<const __m128i*>(sl.src + lo));
        const __m128i half = h == 0 ? _mm256_castsi256_si128(offsets) : _mm256_extracti128_si256(offsets, 1);
        const __m256i w = _mm256_sub_epi16(_mm256_cvtepu8_epi16(half),
                                           _mm256_set_m128i(_mm_set1_epi16(static_cast<int16_t>(behind(hi))),
                                                            _mm_set1_epi16(static_cast<int16_t>(behind(lo)))));
        // Pixel w of the half: its bytes 2w and 2w + 1.
        const __m256i twice = _mm256_add_epi16(w, w);
        const __m256i index = _mm256_add_epi16(_mm256_add_epi16(twice, _mm256_slli_epi16(twice, 8)), _mm256_set1_epi16(0x0100));
        in.pixels[h] = _mm256_shuffle_epi8(words, index);
    }
    return in;
}

// What the walk of a line carries from chunk to chunk: the last column where a blending layer
// showed a pixel and that pixel's flags byte (the layer pixel flags the line leaves), and the
// count of zoomed chunks loaded as runs.
struct line_carry {
    int32_t flags_column = -1;
    uint8_t flags_value = 0;
    uint64_t runs_loaded = 0;
};

// The flags bytes and pixels a chunk's columns read where they are not one run of the row (a
// zoomed layer, or the row wrapping among them). A chunk whose positions lie within one run of
// the row is loaded whole (load_run) where the slot loads runs; the rest are gathered eight
// columns at a time. Each gather reads the four bytes (two pixels) that end at the one it
// wants, or for the first positions of the row the four that start the row, so it stays inside
// the row. Where the chunk's columns neither wrap among themselves nor come within three of the
// row's start, each reads at its distance from the chunk's first position.
WIDE_TARGET inline chunk_source gather_chunk(const slot_reader& r, int32_t x0, const chunk_constants& k,
                                             line_carry& carry) {
    const slot_line& sl = *r.line;
    const uint32_t moved_by = static_cast<uint32_t>(x0) * sl.step;
    const __m256i moved = _mm256_set1_epi32(static_cast<int>(moved_by));
    __m256i f[4], p[4];
    // The chunk's first and last positions before any wrap (a layer moves at most a pixel a
    // column).
    const uint32_t first = (sl.frac + moved_by) >> 16;
    const uint32_t from = sl.start + first, to = sl.start + ((sl.frac + moved_by + 31 * sl.step) >> 16);
    const uint32_t row_length = sl.length;
    if (r.loads_runs) {
        // A row of another length is 512 or longer, so the chunk's first position has wrapped
        // at most once.
        const uint32_t at = sl.power_of_two ? from & (row_length - 1) : from < row_length ? from : from - row_length;
        if (at + (to - from) < row_length) {
            ++carry.runs_loaded;
            return load_run(r, at, moved_by, k);
        }
    }
    if ((from >= 3 && to < row_length) || (from >= row_length + 3 && to < 2 * row_length)) {
        const uint32_t at = from < row_length ? from : from - row_length;
        // Bases three bytes (one pixel) before the first position: the dword of the position
        // n on ends at its byte (pixel).
        const int* flags_base = reinterpret_cast<const int*>(sl.flags + at - 3);
        const int* src_base = reinterpret_cast<const int*>(sl.src + at - 1);
        const __m256i skipped = _mm256_set1_epi32(static_cast<int>(first));
        for (int g = 0; g < 4; ++g) {
            const __m256i n = _mm256_sub_epi32(_mm256_srli_epi32(_mm256_add_epi32(r.positions[g], moved), 16), skipped);
            f[g] = _mm256_srli_epi32(_mm256_i32gather_epi32(flags_base, n, 1), 24);
            p[g] = _mm256_srli_epi32(_mm256_i32gather_epi32(src_base, n, 2), 16);
        }
        return pack_gathered(f, p, k);
    }
    const __m256i start = _mm256_set1_epi32(static_cast<int>(sl.start));
    const __m256i length = _mm256_set1_epi32(static_cast<int>(sl.length));
    const __m256i last = _mm256_set1_epi32(static_cast<int>(sl.length - 1));
    const __m256i one = _mm256_set1_epi32(1), three = _mm256_set1_epi32(3);
    __m256i at[4];
    uint32_t near_start = 0;
    for (int g = 0; g < 4; ++g) {
        __m256i a = _mm256_add_epi32(start, _mm256_srli_epi32(_mm256_add_epi32(r.positions[g], moved), 16));
        // At most one wrap: a row of power-of-two length is masked, another is 512 or longer.
        a = sl.power_of_two ? _mm256_and_si256(a, last)
                            : _mm256_sub_epi32(a, _mm256_and_si256(_mm256_cmpgt_epi32(a, last), length));
        near_start |= bits_of32(_mm256_cmpgt_epi32(three, a));
        at[g] = a;
    }
    if (near_start == 0) {
        for (int g = 0; g < 4; ++g) {
            f[g] = _mm256_srli_epi32(_mm256_i32gather_epi32(reinterpret_cast<const int*>(sl.flags), _mm256_sub_epi32(at[g], three), 1), 24);
            p[g] = _mm256_srli_epi32(_mm256_i32gather_epi32(reinterpret_cast<const int*>(sl.src),
                                                            _mm256_sub_epi32(at[g], one), 2), 16);
        }
    } else {
        // Positions 0-2 read from the row's start and shift their byte (pixel) to the top.
        const __m256i zero = _mm256_setzero_si256();
        for (int g = 0; g < 4; ++g) {
            const __m256i flag_from = _mm256_max_epi32(_mm256_sub_epi32(at[g], three), zero);
            const __m256i pixel_from = _mm256_max_epi32(_mm256_sub_epi32(at[g], one), zero);
            const __m256i flag_shift = _mm256_slli_epi32(_mm256_sub_epi32(_mm256_add_epi32(flag_from, three), at[g]), 3);
            const __m256i pixel_shift = _mm256_slli_epi32(_mm256_sub_epi32(_mm256_add_epi32(pixel_from, one), at[g]), 4);
            f[g] = _mm256_srli_epi32(_mm256_sllv_epi32(_mm256_i32gather_epi32(reinterpret_cast<const int*>(sl.flags), flag_from, 1),
                                                       flag_shift), 24);
            p[g] = _mm256_srli_epi32(_mm256_sllv_epi32(_mm256_i32gather_epi32(reinterpret_cast<const int*>(sl.src), pixel_from, 2),
                                                       pixel_shift), 16);
        }
    }
    return pack_gathered(f, p, k);
}

// No column of the chunk has a mark.
WIDE_TARGET inline bool unmarked(__m256i state, const chunk_constants& k) {
    return _mm256_testz_si256(state, constant(k.high_nibble));
}

// The colours of the columns `chosen` (`steps` as bits) replace what is composed there, and
// those columns are done.
template <class Colours>
WIDE_TARGET inline void copy_colours(chunk_now& now, __m256i chosen, uint32_t steps, const Colours& colours) {
    for (int g = 0; g < 4; ++g) {
        if (((steps >> (8 * g)) & 0xFF) == 0) continue;
        uint32_t* col = now.colour + 8 * g;
        store32(col, _mm256_blendv_epi8(load32(col), colours(g), dword_mask(chosen, g)));
    }
    now.open = _mm256_andnot_si256(chosen, now.open);
}

// A layer's steps on one chunk.
WIDE_TARGET inline void layer_chunk(chunk_now& now, const chunk_line& l, int32_t j, const slot_reader& r,
                                    line_carry& carry) {
    // A chunk the layer's window hides shows nothing of it.
    if (r.chunks.none >> j & 1) return;
    const chunk_constants& k = l.table->constants;
    const int32_t x0 = chunk_columns * j;
    chunk_source in;
    if (x0 + chunk_columns <= r.wrap_x) {
        in = {load32(r.flags_start + x0), {load32(r.src_start + x0), load32(r.src_start + x0 + 16)}};
    } else if (x0 >= r.wrap_x && x0 + chunk_columns <= r.wrap_x + r.length) {
        const int32_t n = x0 - r.wrap_x;
        in = {load32(r.flags + n), {load32(r.src + n), load32(r.src + n + 16)}};
    } else if (r.gathers) {
        // Zoomed, or the row wraps among these columns.
        in = gather_chunk(r, x0, k, carry);
    } else {
        alignas(32) uint8_t flag_bytes[chunk_columns];
        alignas(32) uint16_t pixel_words[chunk_columns];
        for (int32_t n = 0; n < chunk_columns; ++n) {
            const uint32_t at = r.line->at(x0 + n);
            flag_bytes[n] = r.flags[at];
            pixel_words[n] = r.src[at];
        }
        in = {load32(flag_bytes), {load32(pixel_words), load32(pixel_words + 16)}};
    }
    const __m256i f = in.flags;
    // A pixel shows where its flags byte is 0x10 or more.
    __m256i chosen = _mm256_andnot_si256(_mm256_cmpeq_epi8(_mm256_and_si256(f, constant(k.high_nibble)), _mm256_setzero_si256()), now.open);
    if (!(r.chunks.whole >> j & 1)) chosen = _mm256_and_si256(chosen, window_bytes(r.window, x0, k));
    const uint32_t steps = bits_of32(chosen);
    if (steps == 0) return;
    layer_colours colours;
    colours.palette = l.palette;
    colours.index[0] = _mm256_and_si256(_mm256_add_epi16(in.pixels[0], r.palette_add), constant(k.index_mask));
    colours.index[1] = _mm256_and_si256(_mm256_add_epi16(in.pixels[1], r.palette_add), constant(k.index_mask));
    if (r.group == 0 || (r.row->copies_unmarked && unmarked(now.state, k))) {
        // Opaque, or a row that copies where no column of the chunk has a mark yet (an open
        // column has then composed nothing): the colour replaces what is there, and the column
        // is done.
        copy_colours(now, chosen, steps, colours);
    } else {
        const __m256i category = r.by_category ? _mm256_cmpeq_epi8(_mm256_and_si256(f, constant(k.one)), constant(k.one))
                                               : _mm256_setzero_si256();
        chunk_step(now, chosen, steps, category, *r.row, colours, k);
    }
    if (r.group >= 2) {
        const int32_t last = x0 + 31 - std::countl_zero(steps);
        if (last >= carry.flags_column) {
            alignas(32) uint8_t flag_bytes[chunk_columns];
            store32(flag_bytes, f);
            carry.flags_column = last;
            carry.flags_value = flag_bytes[last - x0];
        }
    }
}

// Some byte of `bytes` has a bit of `mask`: with the priority bytes of a whole line ORed, some
// column holds one of the mask's sprite groups (a mask that finds none does nothing).
WIDE_TARGET inline bool holds_any(__m256i bytes, uint8_t mask) {
    return mask != 0 && !_mm256_testz_si256(bytes, _mm256_set1_epi8(static_cast<char>(mask)));
}

WIDE_TARGET inline bool any_open(__m256i open) { return !_mm256_testz_si256(open, open); }

// What a layer's steps need of one slot on every chunk of the line.
WIDE_TARGET inline void read_slot(slot_reader& r, const slot_line& sl, const chunk_line& l, int32_t chunks) {
    const chunk_constants& k = l.table->constants;
    const chunk_row& row = l.table->rows[sl.group];
    const uint32_t start = sl.at(0);
    const int32_t length = static_cast<int32_t>(sl.length);
    r.palette_add = _mm256_set1_epi16(static_cast<int16_t>(sl.palette_add));
    r.chunks = {~0u, 0};
    if (sl.windowed) {
        r.window = window_lanes_of(sl.a_left, sl.a_right, sl.b_left, sl.b_right);
        r.chunks = window_chunks_of(r.window, k);
    }
    r.src = sl.src;
    r.flags = sl.flags;
    r.src_start = sl.src + start;
    r.flags_start = sl.flags + start;
    r.wrap_x = sl.step == 0x10000 ? length - static_cast<int32_t>(start) : -length;
    r.length = length;
    r.gathers = false;
    r.loads_runs = l.load_runs && sl.length >= 16;
    if (r.wrap_x < chunks * chunk_columns && sl.length >= 4 && (sl.power_of_two || sl.length >= walk_columns)) {
        r.gathers = true;
        const __m256i step = _mm256_set1_epi32(static_cast<int>(sl.step));
        const __m256i frac = _mm256_set1_epi32(static_cast<int>(sl.frac));
        for (int g = 0; g < 4; ++g) {
            const __m256i x = _mm256_add_epi32(_mm256_set1_epi32(8 * g), constant(k.lane_numbers));
            r.positions[g] = _mm256_add_epi32(frac, _mm256_mullo_epi32(x, step));
        }
    }
    r.by_category = row.by_category;
    r.group = sl.group;
    r.row = &row;
    r.line = &sl;
}

// The line's steps in walk order: a sprite mask that some column of the line holds (`any`: the
// line's priority bytes ORed), or a layer that reads something.
struct walk_order {
    struct step {
        const slot_reader* layer;   // none for a sprite mask
        uint8_t mask;
    };
    step steps[11];
    int32_t count = 0;
    slot_reader readers[5];
};
WIDE_TARGET inline void order_steps(walk_order& order, const chunk_line& l, __m256i any, int32_t chunks) {
    for (uint32_t s = l.first_slot; s < 5; ++s) {
        if (holds_any(any, l.masks[s])) order.steps[order.count++] = {nullptr, l.masks[s]};
        const slot_line& sl = l.slots[s];
        // An empty window, a line without a usable row among them, reads nothing.
        if (sl.windowed && sl.a_left >= sl.a_right) continue;
        read_slot(order.readers[s], sl, l, chunks);
        order.steps[order.count++] = {&order.readers[s], 0};
    }
    if (holds_any(any, l.masks[5])) order.steps[order.count++] = {nullptr, l.masks[5]};
}

// One chunk's walk: the line's steps in order while some column is open (the sprite window
// showing the columns `shown`), then the background on the columns still open (copied where
// the row copies and no column has a mark).
WIDE_TARGET inline void walk_chunk(chunk_now& now, const chunk_line& l, int32_t j, const walk_order::step* steps,
                                   const walk_order::step* steps_end, __m256i shown, bool background_copies,
                                   const one_colour& background, line_carry& carry) {
    const chunk_constants& k = l.table->constants;
    const int32_t x0 = chunk_columns * j;
    for (const walk_order::step* step = steps; step != steps_end && any_open(now.open); ++step) {
        if (step->layer) layer_chunk(now, l, j, *step->layer, carry);
        else sprite_chunk(now, l, x0, step->mask, shown);
    }
    const uint32_t open = bits_of32(now.open);
    if (open == 0) return;
    if (background_copies && unmarked(now.state, k)) copy_colours(now, now.open, open, background);
    else chunk_step(now, now.open, open, _mm256_setzero_si256(), l.table->rows[1], background, k);
}

// A chunk's composed colours into the bitmap, alpha byte set, on the columns `written`; only
// this chunk's walk reads its bitmap pixels, so they are written at once.
WIDE_TARGET inline void write_chunk(uint32_t* dst, const uint32_t* colour, uint32_t written, int32_t left,
                                    const chunk_constants& k) {
    const __m256i alpha = constant(k.alpha);
    if (written == ~0u) {
        for (int32_t g = 0; g < chunk_columns; g += 8) store32(dst + g, _mm256_or_si256(load32(colour + g), alpha));
        return;
    }
    const __m256i chosen = bytes_of_bits(written, k);
    for (int g = 0; g < 4 && 8 * g < left; ++g)
        _mm256_maskstore_epi32(reinterpret_cast<int*>(dst + 8 * g), dword_mask(chosen, g),
                               _mm256_or_si256(load32(colour + 8 * g), alpha));
}

}  // namespace

WIDE_TARGET bool walk_line_by_chunks(const chunk_line& l, uint32_t& blend_result, uint8_t& pixel_state,
                                     uint8_t& layer_pixel_flags) {
    const chunk_constants& k = l.table->constants;
    const int32_t columns = l.columns;
    const int32_t chunks = (columns + chunk_columns - 1) / chunk_columns;
    const __m256i zero = _mm256_setzero_si256();
    alignas(32) uint8_t states[walk_columns];
    std::memcpy(states, l.pri, static_cast<size_t>(columns));
    std::memset(states + columns, 0, static_cast<size_t>(chunks * chunk_columns - columns));
    __m256i any = zero;
    for (int32_t j = 0; j < chunks; ++j) any = _mm256_or_si256(any, load32(states + chunk_columns * j));
    // Blend marks in the priority map: the column walk's.
    if (high_nibble_bits(any, k) != 0) return false;

    walk_order order;
    order_steps(order, l, any, chunks);
    const walk_order::step* const steps_end = order.steps + order.count;
    const bool sprite_windowed = l.sa_left > 0 || l.sa_right < columns || l.sb_left < l.sb_right;
    const window_lanes sprite_window = window_lanes_of(l.sa_left, l.sa_right, l.sb_left, l.sb_right);
    const window_chunks sprite_chunks = sprite_windowed ? window_chunks_of(sprite_window, k) : window_chunks{~0u, 0};
    const bool background_copies = l.table->rows[1].copies_unmarked;
    const one_colour background{_mm256_set1_epi32(static_cast<int>(l.background))};
    alignas(32) uint32_t colour[chunk_columns];
    line_carry carry;
    int32_t last_x0 = 0;
    uint8_t last_state = pixel_state;
    uint32_t last_written = 0;   // the columns written in the last chunk that wrote any, from last_x0

    for (int32_t j = 0; j < chunks; ++j) {
        const int32_t x0 = chunk_columns * j;
        const int32_t left = columns - x0;
        const uint32_t valid = left >= chunk_columns ? ~0u : (1u << left) - 1;
        for (int32_t g = 0; g < chunk_columns; g += 8) store32(colour + g, zero);
        chunk_now now{load32(states + x0), left >= chunk_columns ? _mm256_cmpeq_epi8(zero, zero) : bytes_of_bits(valid, k), 0, colour};
        const __m256i shown = sprite_chunks.whole >> j & 1 ? _mm256_cmpeq_epi8(zero, zero) : window_bytes(sprite_window, x0, k);
        walk_chunk(now, l, j, order.steps, steps_end, shown, background_copies, background, carry);
        const uint32_t written = valid & ~now.kept;
        write_chunk(l.dst + x0, colour, written, left, k);
        if (written != 0) {
            last_x0 = x0;
            last_written = written;
        }
        if (left <= chunk_columns) {
            alignas(32) uint8_t state_bytes[chunk_columns];
            _mm256_store_si256(reinterpret_cast<__m256i*>(state_bytes), now.state);
            last_state = state_bytes[left - 1];
        }
    }
    if (carry.flags_column >= 0) layer_pixel_flags = carry.flags_value;
    // The last column written holds its colour with the alpha byte set.
    if (last_written != 0) blend_result = l.dst[last_x0 + 31 - std::countl_zero(last_written)];
    pixel_state = last_state;
    *l.runs_loaded += carry.runs_loaded;
    return true;
}
#endif

}  // namespace line_mix

bool pell_video::wide_paths_ready() {
#if defined(IC_WIDE_OPS)
    return wide_ops::available();
#else
    return false;
#endif
}
