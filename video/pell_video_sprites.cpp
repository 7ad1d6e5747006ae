// The sprite list: the walk over sprite RAM, the delayed buffering and the zoomed drawing.
#include <algorithm>
#include <cstring>

#include "video/pell_video.h"
#include "video/wide_ops.h"

namespace {

int16_t sign_extend_12(uint16_t v) {
    return static_cast<int16_t>(static_cast<int16_t>(v << 4) >> 4);
}

// Sprite RAM holds 0x8000 words, 4096 entries. A walk that follows no cycle visits each
// entry at most once, so this many entries is a full pass; more can only be a loop.
constexpr uint32_t walk_entry_limit = pell_video::sprite_ram_words / 8;

#if defined(IC_WIDE_OPS)
// One sprite piece's rows, sixteen columns at once: each row's source pixels picked by a byte
// shuffle, the pens that show and the priority bytes still free found together, and the
// colours gathered from the palette and stored where both hold.
struct sprite_rows {
    const uint8_t* element;
    uint32_t row_stride;
    int32_t sy, step_y, rows;
    uint32_t* dst;   // column x0 of the first row
    uint8_t* pri;
    int32_t dst_pitch, pri_pitch;
    uint8_t pen_mask, group;
    const uint32_t* palette;
    uint32_t palette_index;
    int32_t sx, step_x, columns;   // the first column's source position (16.16), up to 16 columns
};

WIDE_TARGET void draw_rows_wide(const sprite_rows& s) {
    // Each column's source pixel, and 0x80 (a byte shuffle's 0) past the piece's last column.
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i step = _mm256_set1_epi32(s.step_x), first = _mm256_set1_epi32(s.sx);
    const __m256i columns = _mm256_set1_epi32(s.columns), fifteen = _mm256_set1_epi32(15);
    __m256i at[2];
    for (int h = 0; h < 2; ++h) {
        const __m256i i = _mm256_add_epi32(lanes, _mm256_set1_epi32(8 * h));
        const __m256i a = _mm256_and_si256(_mm256_srai_epi32(_mm256_add_epi32(first, _mm256_mullo_epi32(i, step)), 16), fifteen);
        at[h] = _mm256_blendv_epi8(_mm256_set1_epi32(0x80), a, _mm256_cmpgt_epi32(columns, i));
    }
    const __m256i words = _mm256_permute4x64_epi64(_mm256_packus_epi32(at[0], at[1]), 0xD8);
    const __m128i pick = _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
    const __m128i pen_mask = _mm_set1_epi8(static_cast<char>(s.pen_mask));
    const __m128i group = _mm_set1_epi8(static_cast<char>(s.group));
    const __m128i zero = _mm_setzero_si128();
    const __m256i base = _mm256_set1_epi32(static_cast<int>(s.palette_index));
    const __m256i entries = _mm256_set1_epi32(static_cast<int>(pell_video::palette_entries - 1));
    uint32_t* dst = s.dst;
    uint8_t* pri = s.pri;
    int32_t sy = s.sy;
    for (int32_t r = 0; r < s.rows; ++r, sy += s.step_y, dst += s.dst_pitch, pri += s.pri_pitch) {
        const uint8_t* src = s.element + static_cast<size_t>(sy >> 16) * s.row_stride;
        const __m128i pens = _mm_and_si128(_mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src)), pick), pen_mask);
        const __m128i taken = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pri));
        const __m128i write = _mm_andnot_si128(_mm_cmpeq_epi8(pens, zero), _mm_cmpeq_epi8(taken, zero));
        if (_mm_movemask_epi8(write) == 0) continue;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pri), _mm_blendv_epi8(taken, group, write));
        for (int h = 0; h < 2; ++h) {
            const __m128i w = h ? _mm_srli_si128(write, 8) : write;
            const __m128i p = h ? _mm_srli_si128(pens, 8) : pens;
            const __m256i m = _mm256_cvtepi8_epi32(w);
            const __m256i i = _mm256_and_si256(_mm256_add_epi32(_mm256_cvtepu8_epi32(p), base), entries);
            const __m256i c = _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), reinterpret_cast<const int*>(s.palette), i, m, 4);
            _mm256_maskstore_epi32(reinterpret_cast<int*>(dst + 8 * h), m, c);
        }
    }
}
#endif

}  // namespace

namespace {

// Where the list walk stands: the two positions the entries' commands set, the block being
// laid out and the piece of it the last entry placed. Positions are 16-bit and wrap; zooms,
// remainders and colours are 8-bit.
struct sprite_walk {
    int16_t master_x = 0, master_y = 0, sub_x = 0, sub_y = 0, block_x = 0, block_y = 0;
    int16_t x = 0, y = 0;
    uint8_t block_zoom_x = 0, block_zoom_y = 0, block_colour = 0;
    int32_t width = 16, height = 16;
    uint8_t rem_x = 8, rem_y = 8;

    // An entry's command: 0x5 sets the sub position, 0xA the master one, 0xB both.
    void take_command(uint32_t command, int16_t ex, int16_t ey) {
        if (command == 0x5 || command == 0xB) sub_x = ex, sub_y = ey;
        if (command == 0xA || command == 0xB) master_x = ex, master_y = ey;
    }

    // The first piece of a block: its position (from the master and sub positions unless the
    // entry says not), zoom, size and colour. Returns the piece's colour.
    uint8_t start_block(const uint16_t* w, int16_t ex, int16_t ey) {
        int32_t nx = ex, ny = ey;
        if (!(w[2] & 0x8000)) {
            nx += master_x;
            ny += master_y;
            if (!(w[2] & 0x4000)) {
                nx += sub_x;
                ny += sub_y;
            }
        }
        x = block_x = static_cast<int16_t>(nx);
        y = block_y = static_cast<int16_t>(ny);
        block_zoom_x = static_cast<uint8_t>(w[1]);
        block_zoom_y = static_cast<uint8_t>(w[1] >> 8);
        width = (264 - block_zoom_x) >> 4;
        height = (264 - block_zoom_y) >> 4;
        rem_x = static_cast<uint8_t>((8 - block_zoom_x) & 15);
        rem_y = static_cast<uint8_t>((8 - block_zoom_y) & 15);
        return block_colour = static_cast<uint8_t>(w[4]);
    }

    // A piece that continues the block, across, then down: back to the block's edge, or on
    // past the previous piece. Returns the piece's colour (the block's, where the entry says).
    uint8_t continue_block(const uint16_t* w) {
        advance(w[4], 0x4000, 0x8000, x, block_x, width, rem_x, block_zoom_x);
        advance(w[4], 0x1000, 0x2000, y, block_y, height, rem_y, block_zoom_y);
        return (w[4] & 0x0400) ? block_colour : static_cast<uint8_t>(w[4]);
    }
    static void advance(uint16_t bits, uint16_t follow, uint16_t onward, int16_t& pos, int16_t block_pos, int32_t& size,
                        uint8_t& rem, uint8_t zoom) {
        if (!(bits & follow)) {
            pos = block_pos;
            size = (264 - zoom) >> 4;
            rem = static_cast<uint8_t>((8 - zoom) & 15);
        } else if (bits & onward) {
            pos = static_cast<int16_t>(pos + size);
            const int32_t t = rem - zoom;
            size = (t + 256) >> 4;
            rem = static_cast<uint8_t>(t & 15);
        }
    }

    // The piece just placed as a list entry, turned with the screen where the walk flips;
    // false where it lies wholly outside the area.
    bool entry(const uint16_t* w, uint32_t code, uint8_t colour, bool walk_flip, const mv::rect& area,
               sprite_list_entry& e) const {
        int32_t sx = x, sy = y;
        bool fx = (w[4] >> 8) & 1, fy = (w[4] >> 9) & 1;
        if (walk_flip) {
            sx = 512 - sx - width;
            sy = 256 - sy - height;
            fx = !fx;
            fy = !fy;
        }
        if (sx + width <= area.min_x || sx > area.max_x || sy + height <= area.min_y || sy > area.max_y) return false;
        e.code = code;
        e.colour = colour;
        e.flip_x = fx;
        e.flip_y = fy;
        e.x = sx;
        e.y = sy;
        e.width = static_cast<uint16_t>(width);
        e.height = static_cast<uint16_t>(height);
        e.priority = colour >> 6;
        return true;
    }
};

}  // namespace

// Each entry places one 16x16 tile; consecutive entries can share a block's position, zoom and
// colour. The walk follows the entries' jumps, and ends at an entry that jumps to itself, at
// the end of its bank, with the list full, or after as many entries as sprite RAM holds.
void pell_video::build_sprite_list(const uint16_t* ram) {
    sprite_walk s;
    bool continued = false;
    uint32_t bank_end = 0x2000;
    uint32_t count = 0;
    bool walk_flip = flip_screen != 0;

    uint32_t i = 0;
    for (uint32_t visited = 0; visited < walk_entry_limit; ++visited) {
        const uint16_t* w = ram + i;

        uint32_t next = i + 8;
        if (w[6] & 0x8000) {
            const uint32_t target = (i & 0x4000) + 8u * (w[6] & 0x3FF);
            if (target == i) break;
            next = target;
        }

        if (w[3] & 0x8000) {
            walk_flip = (w[5] >> 13) & 1;
            flip_screen = walk_flip ? 1 : 0;
            sprite_extra_planes = static_cast<uint8_t>((w[5] >> 8) & 3);
            sprite_pen_mask = static_cast<uint8_t>(sprite_extra_planes * 16 + 15);
            // The rest of the walk, whether by the next entry or this entry's jump, is in bank 1.
            if (w[5] & 1) {
                bank_end |= 0x4000;
                next |= 0x4000;
            }
        }

        const int16_t ex = sign_extend_12(w[2]), ey = sign_extend_12(w[3]);
        s.take_command(w[2] >> 12, ex, ey);
        const uint32_t code = w[0] + 65536u * (w[5] & 1);
        const uint8_t colour = continued ? s.continue_block(w) : s.start_block(w, ex, ey);
        if (code != 0 && s.width != 0 && s.height != 0 && s.entry(w, code, colour, walk_flip, visible_area, sprite_list[count]))
            ++count;

        i = next;
        if (i >= bank_end) break;
        continued = (w[4] & 0x0800) != 0;
        if (count == sprite_list_capacity) break;
    }
    sprite_list_end = sprite_list.get() + count;
}

void pell_video::buffer_sprites(bool now) {
    if (!now || !sprite_list || !sprite_ram) return;
    if (sprite_delay == 1) {
        build_sprite_list(sprite_ram);
    } else if (sprite_delay == 2) {
        build_sprite_list(sprite_buffer.get());
        std::memcpy(sprite_buffer.get(), sprite_ram, sprite_ram_bytes);
    }
}

void pell_video::vblank() { buffer_sprites(true); }

// 16 source pixels spread over width x height; a pixel is written only where no sprite drew yet.
void pell_video::draw_zoomed_sprite(mv::bitmap<uint32_t>& target, const mv::rect& clip,
                                    mv::graphics_set& set, uint32_t code, uint32_t colour,
                                    bool flip_x, bool flip_y, int32_t x, int32_t y, int32_t width,
                                    int32_t height, uint8_t priority) {
    if (width <= 0 || height <= 0 || priority > 7 || palette_cache.size() != palette_entries) return;
    const uint32_t colours = set.colour_count ? set.colour_count : 1;
    const uint32_t palette_index = (colour % colours) * set.colour_granularity + set.colour_base;
    const uint8_t* element = set.element(code);

    // The priority map lies under the frame bitmap pixel for pixel; neither is left.
    const int32_t right = std::min({clip.max_x, target.clip.max_x, priority_map.clip.max_x});
    const int32_t bottom = std::min({clip.max_y, target.clip.max_y, priority_map.clip.max_y});
    const int32_t lo_x = std::min(std::max({clip.min_x, target.clip.min_x, priority_map.clip.min_x}), right);
    const int32_t lo_y = std::min(std::max({clip.min_y, target.clip.min_y, priority_map.clip.min_y}), bottom);
    const int32_t x0 = std::max(x, lo_x), x1 = std::min(x + width, right + 1);
    const int32_t y0 = std::max(y, lo_y), y1 = std::min(y + height, bottom + 1);
    if (x0 >= x1 || y0 >= y1) return;

    const int32_t dx = 0x100000 / width, dy = 0x100000 / height;
    const int32_t step_x = flip_x ? -dx : dx, step_y = flip_y ? -dy : dy;
    const int32_t start_x = (flip_x ? (width - 1) * dx : 0) + (x < lo_x ? (lo_x - x) * step_x : 0);
    int32_t sy = (flip_y ? (height - 1) * dy : 0) + (y < lo_y ? (lo_y - y) * step_y : 0);
    const uint8_t pen_mask = sprite_pen_mask;
    const uint8_t group = static_cast<uint8_t>(1u << priority);
    const uint32_t* palette = palette_cache.data();

#if defined(IC_WIDE_OPS)
    // Sixteen columns at once where each row of the element holds sixteen pixels to pick from:
    // strips of up to sixteen columns, each whose priority row has sixteen bytes from its first
    // column on (the rest, at the bitmap's right edge, column by column).
    int32_t strip_x = x0;
    if (wide_sprites && set.width >= 16 && set.row_stride >= 16 && wide_ops::available()) {
        for (; strip_x < x1 && strip_x + 16 <= priority_map.width; strip_x += 16) {
            const sprite_rows rows{element, set.row_stride, sy, step_y, y1 - y0, target.row(y0) + strip_x,
                                   priority_map.row(y0) + strip_x, target.pitch, priority_map.pitch, pen_mask, group,
                                   palette, palette_index, start_x + (strip_x - x0) * step_x, step_x,
                                   std::min(x1 - strip_x, 16)};
            draw_rows_wide(rows);
            wide_sprite_rows += static_cast<uint64_t>(y1 - y0);
        }
        if (strip_x >= x1) return;
    }
    // Columns strip_x on, column by column.
    const int32_t rest_x = start_x + (strip_x - x0) * step_x;
#else
    const int32_t strip_x = x0, rest_x = start_x;
#endif
    for (int32_t row = y0; row < y1; ++row, sy += step_y) {
        const uint8_t* src = element + static_cast<size_t>(sy >> 16) * set.row_stride;
        uint32_t* dst = target.row(row);
        uint8_t* pri = priority_map.row(row);
        int32_t sx = rest_x;
        for (int32_t col = strip_x; col < x1; ++col, sx += step_x) {
            const uint8_t pen = src[sx >> 16] & pen_mask;
            if (pen == 0 || pri[col] != 0) continue;
            dst[col] = palette[(palette_index + pen) & (palette_entries - 1)];
            pri[col] = group;
        }
    }
}

void pell_video::draw_sprite_list(mv::bitmap<uint32_t>& target, const mv::rect& clip) {
    sprite_groups_used = 0;
    if (!sprite_list || !sprite_set) return;
    for (const sprite_list_entry* e = sprite_list_end; e != sprite_list.get();) {
        --e;
        sprite_groups_used |= static_cast<uint8_t>(1u << e->priority);
        draw_zoomed_sprite(target, clip, *sprite_set, e->code, e->colour & ~sprite_extra_planes,
                           e->flip_x, e->flip_y, e->x, e->y, e->width, e->height, e->priority);
    }
}
