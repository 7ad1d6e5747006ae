// The line mixer: each pixel walks the drawn layers front to back, with the sprite groups
// placed among them, through blend operations picked by blend group and pixel state, until an
// operation finishes it; the background colour ends every walk. A line is normally walked layer
// by layer over all its open columns at once, which gives the same pixels as walking column by
// column; the column walk stays for lines whose priority map already holds blend marks. Where
// the processor has AVX2, the chunk walk (pell_video_chunks.cpp) takes the layer walk's lines
// 32 columns at a time. The blend rules the walks follow are in pell_video_blend.cpp.
#include <algorithm>
#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "video/blend_actions.h"
#include "video/chunk_walk.h"
#include "video/mix_columns.h"
#include "video/pell_video.h"

using namespace line_mix;

namespace {

constexpr int32_t first_column = 46;

// Every finished column (how not 0) gets its colour with alpha byte 0xFF.
void write_finished(uint32_t* __restrict dst, const uint32_t* __restrict colour,
                    const uint8_t* __restrict how, int32_t columns) {
    int32_t x = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128(), alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    for (; x + 4 <= columns; x += 4) {
        uint32_t four;
        std::memcpy(&four, how + x, 4);
        const __m128i wide = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(four)), zero), zero);
        const __m128i open = _mm_cmpeq_epi32(wide, zero);
        const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + x));
        const __m128i fresh = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(colour + x)), alpha);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x),
                         _mm_or_si128(_mm_and_si128(open, old), _mm_andnot_si128(open, fresh)));
    }
#endif
    for (; x < columns; ++x) dst[x] = how[x] != 0 ? colour[x] | 0xFF000000u : dst[x];
}

// Working values of the layer-by-layer walk over one line, per column.
enum : uint8_t { pixel_open = 0, pixel_copied = 1, pixel_blended = 2 };
struct line_walk {
    uint32_t colour[walk_columns];   // copied colour, or blue, green and red composed so far
    uint8_t state[walk_columns];
    uint8_t how[walk_columns];       // pixel_* bits
    int32_t flags_column = -1;       // last column where a blend operation saw layer flags,
    uint8_t flags_value = 0;         // and the last flags byte it saw there
    uint32_t copied_alpha = ~0u;     // the alpha bytes of every colour copied, ANDed
    bool marked = false;             // some column has taken a blend mark

    // Applies one operation to column x; true when the pixel is finished.
    bool apply(const mix_action& a, uint32_t c, int32_t x) {
        switch (a.kind) {
        case act_pass: return false;
        case act_copy:
            colour[x] = c;
            copied_alpha &= c;
            how[x] |= pixel_copied;
            return true;
        case act_keep: how[x] |= pixel_blended; return true;
        case act_set: colour[x] = scale_rgb(c, a.level); break;
        default: colour[x] = add_rgb_saturating(colour[x], scale_rgb(c, a.level)); break;
        }
        if (a.mark == 0) {
            how[x] |= pixel_blended;
            return true;
        }
        state[x] |= a.mark;
        marked = true;
        return false;
    }
};

}  // namespace

// What the lines of one group share.
struct pell_video::mix_group {
    int32_t columns = 0;
    uint32_t first_slot = 0;
    const uint8_t* masks = nullptr;
    const uint32_t* palette = nullptr;
    uint32_t background = 0;
    const blend_op* sprite_ops[16] = {};   // the column walk's row of the blend table per sprite group
    int8_t sprite_row[16];                 // the same as a row number, -1 for none
    bool by_layers = false;                // the layer walk may take the group's lines
    bool receive_row_plain = false;        // group 1 as built finishes every pixel
    bool by_chunks = false;                // the chunk walk may take the group's lines
    mix_action actions[8][16][2];          // the layer walk's blend table
    const chunk_table* chunks = nullptr;   // the same for the chunk walk
};

// One line: where it is written and read, its drawn slots and the sprites' window.
struct pell_video::mix_line {
    uint32_t* dst = nullptr;
    const uint8_t* pri = nullptr;
    slot_line slots[5];
    int32_t sa_left = 0, sa_right = 0, sb_left = 0, sb_right = 0;
};

void pell_video::mix_lines(mv::bitmap<uint32_t>& target, int32_t columns, const int32_t* line_list,
                           const layer_line_record* const* records, const uint8_t* masks,
                           uint32_t flags, uint32_t first_slot) {
    if (!line_controls || palette_cache.size() != palette_entries || first_slot > 5) return;
    const bool flip = (flags & 2) != 0;
    const int32_t height = std::min(target.height, priority_map.height);
    mix_group g;
    g.columns = columns = std::clamp(columns, 0, std::min(target.width, priority_map.width) - first_column);
    g.first_slot = first_slot;
    g.masks = masks;
    g.background = palette_cache[0];
    g.palette = palette_cache.data();
    compute_blend_marks();

    std::fill(std::begin(g.sprite_row), std::end(g.sprite_row), int8_t{-1});
    g.by_layers = layer_walk && columns <= walk_columns;
    for (uint32_t sg : {1u, 2u, 4u, 8u}) {
        if (sprite_blend_group[sg] == no_blend_group) continue;
        g.sprite_row[sg] = static_cast<int8_t>(sprite_blend_group[sg] & 7);
        g.sprite_ops[sg] = blend_ops[g.sprite_row[sg]];
        // A sprite choosing by category would take the flags of whichever layer pixel came last.
        if (g.sprite_row[sg] >= 6) g.by_layers = false;
    }
    // The layer walk finds each slot's sprite columns from the priority map as it was drawn.
    for (uint32_t s = 0; s < 6; ++s)
        if (masks[s] & 0xF0) g.by_layers = false;
    g.by_layers = g.by_layers && forms_known;
    if (g.by_layers) group_actions(g.actions);
    // Group 1 as built finishes every pixel: copy, add with no mark, or keep.
    g.receive_row_plain = g.by_layers;
    for (int state = 0; state < 16 && g.receive_row_plain; ++state) {
        const mix_action& a = g.actions[1][state][0];
        g.receive_row_plain = a.kind == act_copy || a.kind == act_keep || (a.kind == act_add && a.mark == 0);
    }
#if defined(IC_WIDE_OPS)
    g.by_chunks = g.receive_row_plain && chunk_mix && wide_ops::available();
#endif
    if (g.by_chunks) {
        g.chunks = kept_chunk_table(g.actions);
        // Row 0 replaces the colour in a layer's step; a sprite group there would add to it.
        for (int r = 1; r < chunk_row_count; ++r)
            if (!g.chunks->rows[r].adds_only) g.by_chunks = false;
        // A sprite step that copies the bitmap's pixel would carry its alpha byte on.
        if (g.chunks->rows[plain_sprite_row].copies) g.by_chunks = false;
        for (uint32_t sg : {1u, 2u, 4u, 8u})
            if (g.sprite_row[sg] == 0 || (g.sprite_row[sg] > 0 && g.chunks->rows[g.sprite_row[sg]].copies))
                g.by_chunks = false;
    }

    int32_t last_line = -1;
    mix_line l;   // filled for each line
    for (const int32_t* w = line_list; *w >= 0; ++w) {
        const int32_t line = *w;
        const int32_t row = flip ? target.height - 1 - line : line;
        if (line > 255 || row < 0 || row >= height) continue;
        l.dst = target.row(row) + first_column;
        l.pri = priority_map.row(row) + first_column;
        read_line_slots(l, g, records, line);

        last_line = line;
        if (g.by_chunks && mix_line_by_chunks(g, l)) {
            ++chunk_mixed_lines;
            ++layer_walked_lines;
        } else {
            bool lay_walk = g.by_layers;
            if (lay_walk) {
                uint8_t marks_found = 0;
                for (int32_t x = 0; x < columns; ++x) marks_found |= l.pri[x];
                lay_walk = marks_found < 0x10;
            }
            if (lay_walk) {
                mix_line_by_layers(g, l);
                ++layer_walked_lines;
            } else {
                mix_line_by_columns(g, l);
            }
        }
    }
    if (last_line >= 0) note_line_slots(g, records, last_line);
}

// The line's drawn slots and sprite window from the line records and controls; the members
// get the line's start values.
void pell_video::read_line_slots(mix_line& l, const mix_group& g, const layer_line_record* const* records,
                                 int32_t line) {
    for (uint32_t s = g.first_slot; s < 5; ++s) {
        const layer_line_record& r = *records[s];
        slot_line& sl = l.slots[s];
        sl.src = r.src_wrap[line];
        sl.flags = r.flags_wrap[line];
        const std::ptrdiff_t row_length = r.src_end[line] - r.src_wrap[line];
        const std::ptrdiff_t offset = r.src[line] - r.src_wrap[line];
        sl.frac = r.x_frac[line] & 0xFFFF;
        sl.step = std::min<uint32_t>(r.x_step[line], 0x10000);
        sl.a_left = static_cast<uint16_t>(r.inside[line]);
        sl.a_right = static_cast<uint16_t>(r.inside[line] >> 16);
        sl.b_left = static_cast<uint16_t>(r.excluded[line]);
        sl.b_right = static_cast<uint16_t>(r.excluded[line] >> 16);
        sl.windowed = sl.a_left > 0 || sl.a_right < g.columns || sl.b_left < sl.b_right;
        sl.length = 1;
        sl.start = 0;
        if (row_length <= 0 || offset < 0 || offset >= row_length) {
            // No usable row: the layer shows nothing on this line.
            sl.a_left = sl.a_right = 0;
            sl.windowed = true;
        } else {
            sl.length = static_cast<uint32_t>(row_length);
            sl.start = static_cast<uint32_t>(offset);
        }
        sl.power_of_two = (sl.length & (sl.length - 1)) == 0;
        sl.palette_add = r.palette_add[line];
        sl.group = layer_blend_group[s] & 7;
    }
    const uint32_t sprite_inside = line_controls->sprite_inside[line];
    const uint32_t sprite_excluded = line_controls->sprite_excluded[line];
    l.sa_left = static_cast<uint16_t>(sprite_inside);
    l.sa_right = static_cast<uint16_t>(sprite_inside >> 16);
    l.sb_left = static_cast<uint16_t>(sprite_excluded);
    l.sb_right = static_cast<uint16_t>(sprite_excluded >> 16);
}

// The working values a line leaves in the members: its slots' settings, and where each drawn
// layer stands after the line (it moved on each column, whether it was read or not). Only the
// last line of a group's leaves them, so it alone is noted.
void pell_video::note_line_slots(const mix_group& g, const layer_line_record* const* records, int32_t line) {
    mix_line l;
    read_line_slots(l, g, records, line);
    for (uint32_t s = g.first_slot; s < 5; ++s) {
        const layer_line_record& r = *records[s];
        const slot_line& sl = l.slots[s];
        layer_src_wrap[s] = sl.src;
        layer_x_step[s] = sl.step;
        clip_a_left[s] = static_cast<uint16_t>(r.inside[line]);
        clip_a_right[s] = static_cast<uint16_t>(r.inside[line] >> 16);
        clip_b_left[s] = static_cast<uint16_t>(r.excluded[line]);
        clip_b_right[s] = static_cast<uint16_t>(r.excluded[line] >> 16);
        layer_palette_add[s] = sl.palette_add;
        const uint32_t total = sl.frac + static_cast<uint32_t>(g.columns) * sl.step;
        layer_src[s] = sl.src + (sl.start + (total >> 16)) % sl.length;
        layer_x[s] = total & 0xFFFF;
    }
}

// Layer by layer: each slot in turn, front to back, takes the open columns where it has a pixel,
// found 64 columns at a time from bit masks; a column's walk is the same as column by column.
// Only the colour being composed carries its alpha byte from pixel to pixel, and that is put
// together in column order at the end. The priority map holds no blend marks on the line.
void pell_video::mix_line_by_layers(const mix_group& g, const mix_line& line) {
    // The working values live in locals through the line (the bitmap writes would otherwise make
    // the compiler reload them every column).
    const int32_t columns = g.columns;
    const uint32_t first_slot = g.first_slot;
    const uint8_t* const masks = g.masks;
    const uint32_t* const palette = g.palette;
    const mix_action(*const actions)[16][2] = g.actions;
    const int8_t* const sprite_row = g.sprite_row;
    const mix_line l = line;
    uint32_t* const dst = l.dst;
    const uint8_t* const pri = l.pri;

    line_walk walk;   // fresh each line: the values it carries start from their defaults
    const int32_t words = (columns + 63) / 64;
    uint64_t open[walk_words] = {};
    for (int32_t x = 0; x < columns; ++x) {
        walk.state[x] = pri[x];
        walk.how[x] = pixel_open;
    }
    for (int32_t i = 0; i < words; ++i) open[i] = span_bits(64 * i, 0, columns);
    uint64_t sprite_window[walk_words] = {};
    for (int32_t i = 0; i < words; ++i)
        sprite_window[i] = window_bits(64 * i, l.sa_left, l.sa_right, l.sb_left, l.sb_right);

    // The sprite step of column x with sprite groups `mask`; true when the pixel is finished.
    auto sprite_step = [&](int32_t x, uint8_t mask) {
        const uint8_t state = walk.state[x];
        const uint8_t sg = state & mask;
        if (sprite_row[sg] < 0) {
            // The sprite's own pixel stays unless a blend mark lets it add to it.
            if (state >= 0x10) {
                walk.apply(actions[1][state >> 4][0], dst[x], x);
                walk.how[x] |= pixel_blended;
            }
            return true;
        }
        return walk.apply(actions[sprite_row[sg]][state >> 4][0], dst[x], x);
    };
    // Columns of `mask`'s sprite groups that are open: the step runs on those.
    auto sprite_steps = [&](uint8_t mask) {
        if (mask == 0) return;
        bool plain = true;   // no group of the mask blends: its pixels stay as drawn
        for (uint8_t sg : {1, 2, 4, 8})
            if ((mask & sg) && sprite_row[sg] >= 0) plain = false;
        for (int32_t i = 0; i < words; ++i) {
            if ((open[i] & sprite_window[i]) == 0) continue;
            uint64_t m = open[i] & sprite_window[i] & nonzero_bytes_bits(pri + 64 * i, columns - 64 * i, mask);
            if (plain) {
                // Every such pixel finishes; only those under a blend mark change.
                open[i] &= ~m;
                if (!walk.marked) continue;
            }
            while (m != 0) {
                const int b = std::countr_zero(m);
                m &= m - 1;
                if (sprite_step(64 * i + b, mask)) open[i] &= ~(uint64_t{1} << b);
            }
        }
    };

    for (uint32_t s = first_slot; s < 5; ++s) {
        sprite_steps(masks[s]);
        const slot_line sl = l.slots[s];
        const mix_action(*row)[2] = actions[sl.group];
        for (int32_t i = 0; i < words; ++i) {
            if (open[i] == 0) continue;
            uint64_t m = open[i] & sl.shown_bits(i, columns);
            if (sl.group == 0) {
                // Opaque: every pixel found finishes its column.
                open[i] &= ~m;
                while (m != 0) {
                    const int32_t x = 64 * i + std::countr_zero(m);
                    m &= m - 1;
                    const uint32_t at = sl.at(x);
                    const uint32_t colour = sl.colour(at, palette);
                    walk.colour[x] = colour;
                    walk.copied_alpha &= colour;
                    walk.how[x] |= pixel_copied;
                }
                continue;
            }
            if (sl.group == 1 && g.receive_row_plain) {
                // Receiving: every pixel found finishes its column, copied where nothing is
                // blended yet, else added at its state's level or kept.
                open[i] &= ~m;
                while (m != 0) {
                    const int32_t x = 64 * i + std::countr_zero(m);
                    m &= m - 1;
                    const uint32_t at = sl.at(x);
                    const uint32_t colour = sl.colour(at, palette);
                    const mix_action& a = row[walk.state[x] >> 4][0];
                    const uint32_t added = add_rgb_saturating(walk.colour[x], scale_rgb(colour, a.level));
                    const bool copy = a.kind == act_copy;
                    walk.colour[x] = copy ? colour : a.kind == act_keep ? walk.colour[x] : added;
                    walk.copied_alpha &= copy ? colour : ~0u;
                    walk.how[x] |= copy ? pixel_copied : pixel_blended;
                }
                continue;
            }
            while (m != 0) {
                const int b = std::countr_zero(m);
                const int32_t x = 64 * i + b;
                m &= m - 1;
                const uint32_t at = sl.at(x);
                const uint8_t f = sl.flags[at];
                const uint32_t colour = sl.colour(at, palette);
                if (sl.group >= 2 && x >= walk.flags_column) {
                    walk.flags_column = x;
                    walk.flags_value = f;
                }
                if (walk.apply(row[walk.state[x] >> 4][f & 1], colour, x)) open[i] &= ~(uint64_t{1} << b);
            }
        }
    }
    sprite_steps(masks[5]);
    for (int32_t i = 0; i < words; ++i)
        for (uint64_t m = open[i]; m != 0; m &= m - 1) {
            const int32_t x = 64 * i + std::countr_zero(m);
            walk.apply(actions[1][walk.state[x] >> 4][0], g.background, x);
            if (!(walk.how[x] & pixel_copied)) walk.how[x] |= pixel_blended;
        }
    if (walk.flags_column >= 0) layer_pixel_flags = walk.flags_value;
    if ((blend_result >> 24) == 0xFF && (walk.copied_alpha >> 24) == 0xFF) {
        // The alpha byte carried is 0xFF whatever was copied last: no column depends on the
        // ones before it.
        write_finished(dst, walk.colour, walk.how, columns);
        for (int32_t x = columns - 1; x >= 0; --x)
            if (walk.how[x] != pixel_open) {
                blend_result = walk.colour[x] | 0xFF000000u;
                break;
            }
    } else {
        uint32_t result = blend_result;
        for (int32_t x = 0; x < columns; ++x) {
            // Selects rather than branches: copied and blended columns mix unpredictably.
            const uint8_t how = walk.how[x];
            const uint32_t carried = how == pixel_blended ? 0xFF000000u : 0;
            const uint32_t value = (result & carried) | (walk.colour[x] & ~carried);
            result = how != pixel_open ? value : result;
            dst[x] = how != pixel_open ? value : dst[x];
        }
        blend_result = result;
    }
    if (columns > 0) pixel_state = walk.state[columns - 1];
}

namespace {

// The kept set used longest ago.
int least_recent(const uint64_t (&used)[pell_video::kept_blend_sets]) {
    int oldest = 0;
    for (int t = 1; t < pell_video::kept_blend_sets; ++t)
        if (used[t] < used[oldest]) oldest = t;
    return oldest;
}

}  // namespace

// The layer walk's actions from the blend forms, alpha levels and blend marks: a kept set where
// all three are as they were when it was built, otherwise the least recent set built afresh.
void pell_video::group_actions(mix_action (&actions)[8][16][2]) {
    int t = reuse_blend_sets ? 0 : kept_blend_sets;
    while (t < kept_blend_sets &&
           !(actions_kept[t] && std::memcmp(kept_actions_forms[t], blend_forms, sizeof blend_forms) == 0 &&
             std::memcmp(kept_actions_levels[t], alpha_levels, sizeof alpha_levels) == 0 &&
             std::memcmp(kept_actions_marks[t], blend_marks, sizeof blend_marks) == 0))
        ++t;
    if (t == kept_blend_sets) {
        t = least_recent(kept_actions_used);
        fill_mix_actions(blend_forms, alpha_levels, blend_marks, kept_actions[t]);
        std::memcpy(kept_actions_forms[t], blend_forms, sizeof blend_forms);
        std::memcpy(kept_actions_levels[t], alpha_levels, sizeof alpha_levels);
        std::memcpy(kept_actions_marks[t], blend_marks, sizeof blend_marks);
        actions_kept[t] = true;
    } else {
        ++blend_sets_reused;
    }
    kept_actions_used[t] = ++blend_set_uses;
    std::memcpy(actions, kept_actions[t], sizeof actions);
}

// The chunk walk's table for the actions: a table depends on the actions alone, so a kept one
// built from the same actions is read again; otherwise the least recent is built afresh.
const chunk_table* pell_video::kept_chunk_table(const mix_action (&actions)[8][16][2]) {
    int t = reuse_blend_sets ? 0 : kept_blend_sets;
    while (t < kept_blend_sets &&
           !(chunk_blend_tables[t] && std::memcmp(chunk_table_actions[t], actions, sizeof actions) == 0))
        ++t;
    if (t == kept_blend_sets) {
        t = least_recent(chunk_table_used);
        if (!chunk_blend_tables[t]) chunk_blend_tables[t] = std::make_unique<chunk_table>();
        chunk_table& table = *chunk_blend_tables[t];
        fill_chunk_constants(table.constants);
        for (int r = 0; r < chunk_row_count; ++r) fill_chunk_row(actions, r, table.rows[r]);
        std::memcpy(chunk_table_actions[t], actions, sizeof actions);
    } else {
        ++blend_sets_reused;
    }
    chunk_table_used[t] = ++blend_set_uses;
    return chunk_blend_tables[t].get();
}

bool pell_video::mix_line_by_chunks(const mix_group& g, const mix_line& line) {
#if defined(IC_WIDE_OPS)
    if ((blend_result >> 24) != 0xFF) return false;
    const chunk_line l{line.dst, line.pri, g.columns, g.first_slot, g.masks, g.palette, g.background,
                       g.sprite_row, line.slots, line.sa_left, line.sa_right, line.sb_left, line.sb_right, g.chunks};
    return walk_line_by_chunks(l, blend_result, pixel_state, layer_pixel_flags);
#else
    (void)g;
    (void)line;
    return false;
#endif
}

// Column by column: each pixel walks the slots front to back.
void pell_video::mix_line_by_columns(const mix_group& g, const mix_line& line) {
    // Locals through the line, as in the layer walk.
    const int32_t columns = g.columns;
    const uint32_t first_slot = g.first_slot;
    const uint8_t* const masks = g.masks;
    const uint32_t* const palette = g.palette;
    const uint32_t background = g.background;
    const mix_line l = line;
    uint32_t* const dst = l.dst;
    const uint8_t* const pri = l.pri;

    for (int32_t x = 0; x < columns; ++x) {
        uint8_t state = pri[x];
        pixel_state = state;
        const bool shown = in_window(x, l.sa_left, l.sa_right, l.sb_left, l.sb_right);
        bool done = false;
        for (uint32_t s = first_slot; s <= 5; ++s) {
            const uint8_t sg = state & masks[s];
            if (sg != 0 && shown) {
                const blend_op* ops = g.sprite_ops[sg];
                if (ops == nullptr) {
                    // The sprite's own pixel stays unless a blend mark lets it add to it.
                    if (state >= 0x10) {
                        blend_sprite_receive(dst[x]);
                        dst[x] = blend_result;
                    }
                    done = true;
                    break;
                }
                if ((this->*ops[state >> 4])(dst[x])) {
                    dst[x] = blend_result;
                    done = true;
                    break;
                }
                state = pixel_state;
            }
            if (s == 5) break;
            const slot_line& sl = l.slots[s];
            if (sl.hidden_at(x)) continue;
            const uint32_t at = sl.at(x);
            const uint8_t f = sl.flags[at];
            if (f < 0x10) continue;
            const uint32_t colour = sl.colour(at, palette);
            // Opaque layers, and receiving layers with nothing blended yet, copy; a receiving
            // layer under blend marks adds at its level (group 1's table row).
            if (sl.group == 0 || (sl.group == 1 && state < 0x10)) {
                dst[x] = colour;
                blend_result = colour;
                done = true;
                break;
            }
            if (sl.group == 1) {
                const int8_t level = receive_levels[state >> 4];
                if (level >= 0) blend_result = add_rgb_saturating(blend_result, scale_rgb(colour, alpha_levels[level]));
                dst[x] = blend_result;
                done = true;
                break;
            }
            layer_pixel_flags = f;
            if ((this->*blend_ops[sl.group][state >> 4])(colour)) {
                dst[x] = blend_result;
                done = true;
                break;
            }
            state = pixel_state;
        }
        if (!done) {
            blend_background(background);
            dst[x] = blend_result;
        }
    }
}
