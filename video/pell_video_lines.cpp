// Line RAM: per-line controls, clip windows and the layer line records.
// Every value taken from line RAM starts the frame at 0 and changes on a line only when that
// line's enable bit for it is set. Under flip screen lines run from 255 up to 0, so values
// carry upwards; each entry is still stored under its own line number.
#include <algorithm>

#include "video/pell_video.h"

namespace {

constexpr uint32_t lines = 256;

// Line RAM byte offsets of the enable words and the areas they govern.
constexpr uint32_t enable_row_select = 0x0000, enable_planes = 0x0200, enable_sprite_blend = 0x0400;
constexpr uint32_t enable_layer4 = 0x0600, enable_zoom = 0x0800, enable_palette = 0x0A00;
constexpr uint32_t enable_scroll = 0x0C00, enable_control = 0x0E00;
constexpr uint32_t area_plane_high_01 = 0x4400, area_plane_high_23 = 0x4600, area_planes = 0x5000;
constexpr uint32_t area_sprite_blend = 0x6000, area_blend = 0x6200, area_layer4_control = 0x7200;
constexpr uint32_t area_sprite_clip = 0x7400, area_sprite_priority = 0x7600, area_zoom = 0x8000;
constexpr uint32_t area_palette = 0x9000, area_scroll = 0xA000, area_control = 0xB000;

// Zoom words pair playfield 2's x zoom with playfield 4's y zoom and the other way round.
struct zoom_source {
    uint32_t x_bit, x_area, y_bit, y_area;
};
constexpr zoom_source zoom_sources[4] = {
    {0, area_zoom + 0x000, 0, area_zoom + 0x000},
    {1, area_zoom + 0x200, 3, area_zoom + 0x600},
    {2, area_zoom + 0x400, 2, area_zoom + 0x400},
    {3, area_zoom + 0x600, 1, area_zoom + 0x200},
};

}  // namespace

uint16_t pell_video::line_value(uint32_t line, uint32_t enable_offset, uint32_t bit,
                                uint32_t area_offset, uint16_t carried) const {
    if (!((line_ram[enable_offset / 2 + line] >> bit) & 1)) return carried;
    return line_ram[area_offset / 2 + line];
}

uint8_t pell_video::line_mode(uint16_t control, uint32_t line) const {
    if (control == 0 || !(control & 0x2000) || (control & 0xC000) == 0xC000) return 0;
    // Frame-bitmap rows 0-23 are never shown.
    if (flip_screen ? line >= 232 : line < 24) return 0;
    if (control & 0x4000) return 2;
    if (control & 0x8000) return 3;
    return 1;
}

void pell_video::decode_line_controls() {
    if (!line_controls || !line_ram) return;
    line_control_tables& t = *line_controls;
    uint16_t high_01 = 0, high_23 = 0, planes[4] = {}, sprite_blend = 0, blend = 0;
    uint16_t sprite_clip = 0, sprite_priority = 0;
    for (uint32_t n = 0; n < lines; ++n) {
        const uint32_t u = flip_screen ? lines - 1 - n : n;
        high_01 = line_value(u, enable_row_select, 2, area_plane_high_01, high_01);
        high_23 = line_value(u, enable_row_select, 3, area_plane_high_23, high_23);
        for (uint32_t p = 0; p < 4; ++p)
            planes[p] = line_value(u, enable_planes, p, area_planes + 0x200 * p, planes[p]);
        sprite_blend = line_value(u, enable_sprite_blend, 0, area_sprite_blend, sprite_blend);
        blend = line_value(u, enable_sprite_blend, 1, area_blend, blend);
        sprite_clip = line_value(u, enable_layer4, 2, area_sprite_clip, sprite_clip);
        sprite_priority = line_value(u, enable_layer4, 3, area_sprite_priority, sprite_priority);

        t.blend_word[u] = blend;
        t.sprite_priority[u] = sprite_priority;
        t.sprite_blend[u] = sprite_blend;
        // Edges are 9 bits: the plane word's byte and a bit-8 bit from the row-select word.
        for (uint32_t p = 0; p < 4; ++p) {
            const uint16_t high = p < 2 ? high_01 : high_23;
            const uint32_t shift = 12 + 2 * (p & 1);
            const int32_t left = (planes[p] & 0xFF) | (((high >> shift) & 1) << 8);
            const int32_t right = (planes[p] >> 8) | (((high >> (shift + 1)) & 1) << 8);
            t.plane_left[p][u] = static_cast<int16_t>(std::max(0, left - 47));
            t.plane_right[p][u] = static_cast<int16_t>(std::max(0, right - 48));
        }

        if ((sprite_clip & 0xF0) == 0) {
            t.sprite_inside[u] = no_window;
            t.sprite_excluded[u] = no_exclusion;
        } else {
            uint8_t shown = 1;
            combine_clip_windows(u, (sprite_clip & 0x1FF) * 16u, &t.sprite_inside[u], &t.sprite_excluded[u], &shown);
            if (!shown) t.sprite_inside[u] = pack_window(0x7FFF, 0x7FFF);
        }
    }
}

// value: bits 4-7 select, 8-11 enable, 12 swap. Enabled planes that are selected form the inside
// window (their intersection), the others the excluded span (their hull); swap trades the two.
void pell_video::combine_clip_windows(uint32_t line, uint32_t value, uint32_t* inside,
                                      uint32_t* excluded, uint8_t* flag) const {
    const line_control_tables& t = *line_controls;
    const uint32_t enabled = (value >> 8) & 15, selected = (value >> 4) & 15;
    uint32_t in = enabled & selected, out = enabled & ~selected;
    if (value & 0x1000) std::swap(in, out);

    int32_t left = 0, right = 0x7FFF;
    for (uint32_t p = 0; p < 4; ++p)
        if (in & (1u << p)) {
            left = std::max<int32_t>(left, t.plane_left[p][line]);
            right = std::min<int32_t>(right, t.plane_right[p][line]);
        }
    if (left > right) *flag = 0;
    else *inside = pack_window(left, right);

    int32_t ex_left = 0x7FFF, ex_right = 0;
    for (uint32_t p = 0; p < 4; ++p)
        if (out & (1u << p)) {
            ex_left = std::min<int32_t>(ex_left, t.plane_left[p][line]);
            ex_right = std::max<int32_t>(ex_right, t.plane_right[p][line]);
        }
    *excluded = ex_left <= ex_right ? pack_window(ex_left, ex_right) : no_exclusion;
}

uint32_t pell_video::playfield_x_base(uint32_t k) const {
    const uint32_t x = scroll_x(control_0[k]);
    return flip_screen ? 0xFE650400u + 0x40000u * k - x : x - 0x50400u - 0x40000u * k;
}

uint32_t pell_video::playfield_y_base(uint32_t k) const {
    const uint32_t y = uint32_t{control_0[4 + k]} * 512u;
    return flip_screen ? 0x2FF0000u - y : y + 0x10000u;
}

int32_t pell_video::text_pixel_x_start() const {
    return flip_screen ? control_1[4] + 34 : 41 - control_1[4];
}

int32_t pell_video::text_pixel_y_start() const {
    return flip_screen ? (control_1[5] & 0x1FF) : -(control_1[5] & 0x1FF);
}

void pell_video::prepare_playfield_lines(mv::tilemap_t& map, uint32_t x_base, uint32_t y_base,
                                         uint32_t k, const uint16_t* page) {
    if (k > 3 || !line_records || !line_ram) return;
    layer_line_record& rec = line_records[k];
    const zoom_source& zoom = zoom_sources[k];
    uint16_t scroll = 0, control = 0, palette = 0, zoom_x = 0, zoom_y = 0, row_select = 0;
    uint16_t row_selects[lines];
    uint32_t scrolls[lines];
    uint8_t zooms_y[lines];

    for (uint32_t n = 0; n < lines; ++n) {
        const uint32_t u = flip_screen ? lines - 1 - n : n;
        scroll = line_value(u, enable_scroll, k, area_scroll + 0x200 * k, scroll);
        control = line_value(u, enable_control, k, area_control + 0x200 * k, control);
        palette = line_value(u, enable_palette, k, area_palette + 0x200 * k, palette);
        zoom_x = line_value(u, enable_zoom, zoom.x_bit, zoom.x_area, zoom_x);
        zoom_y = line_value(u, enable_zoom, zoom.y_bit, zoom.y_area, zoom_y);
        // Only playfields 3 and 4 have a row select.
        if (k >= 2)
            row_select = line_value(u, enable_row_select, k, k == 2 ? area_plane_high_01 : area_plane_high_23,
                                    row_select);

        uint8_t mode = line_mode(control, u);
        rec.inside[u] = no_window;
        rec.excluded[u] = no_exclusion;
        if (control & 0x0F00) combine_clip_windows(u, control & 0x1FF0, &rec.inside[u], &rec.excluded[u], &mode);
        rec.mode[u] = mode;
        rec.control[u] = control;
        rec.palette_add[u] = static_cast<uint16_t>((palette & 0x1FF) * 16);
        rec.x_step[u] = 0x10000u - (zoom_x >> 8) * 256u;
        row_selects[u] = row_select & 0x3FF;
        scrolls[u] = scroll_x(scroll);
        zooms_y[u] = static_cast<uint8_t>(zoom_y);
    }
    // The first line shown starts the layer unzoomed.
    const uint32_t first = flip_screen ? lines - 1 : 0;
    zooms_y[first] = 0;
    rec.x_step[first] = 0x10000;

    uint32_t y, x0;
    if (!flip_screen) {
        y = y_base;
        x0 = x_base + 0x240000u;
    } else {
        y = 0xFF000000u - y_base;
        x0 = (config && config->wide_playfields ? 0xFE840000u : 0x840000u) - x_base;
    }
    const uint32_t x_mask = (uint32_t{playfield_x_mask} << 16) | 0xFFFF;
    // The tile rows are worked out afresh for each call: the RAM does not change within one.
    std::fill(std::begin(tile_rows_seen), std::end(tile_rows_seen), 0u);
    // Each map is brought up to date at the first line that reads it: nothing changes it after.
    bool refreshed[2] = {false, false};
    for (uint32_t n = 0; n < lines; ++n) {
        const uint32_t u = flip_screen ? lines - 1 - n : n;
        mv::tilemap_t* m = &map;
        const uint16_t* words = page;
        // Row-select bit 9 shows maps 5 and 6 in place of playfields 3 and 4.
        const bool alternate = k >= 2 && (row_selects[u] & 0x200) && playfield_maps[4] && playfield_maps[5];
        if (alternate) {
            m = playfield_maps[k + 2];
            words = playfield_pages[k + 2];
        }
        if (!refreshed[alternate]) {
            m->refresh();
            refreshed[alternate] = true;
        }
        if (rec.mode[u]) {
            const uint32_t x = (x0 + scrolls[u] + 10u * rec.x_step[u]) & x_mask;
            const uint32_t row = ((y >> 16) + row_selects[u]) & 0x1FF;
            scan_line_tiles(rec, u, x, row, words);
            if (rec.inside[u] != no_window || rec.excluded[u] != no_exclusion) rec.mode[u] &= 0x7F;
            rec.x_frac[u] = x & 0xFFFF;
            rec.src_wrap[u] = m->pixmap.row(static_cast<int32_t>(row));
            rec.src_end[u] = rec.src_wrap[u] + playfield_x_mask + 1;
            rec.src[u] = rec.src_wrap[u] + (x >> 16);
            rec.flags_wrap[u] = m->flags_map.row(static_cast<int32_t>(row));
            rec.flags[u] = rec.flags_wrap[u] + (x >> 16);
        }
        y += zooms_y[u] * 512u;
    }
}

// The tiles of row r of a playfield page as the line scan reads them: bit 0 the tile shows (its
// code is not 0), bit 1 or 2 it shows in category 0 or 1, bit 3 it shows and is opaque under
// its own pen mask. A row of one of the pages is worked out at the first line that reads it.
const uint8_t* pell_video::tile_row_classes(const uint16_t* page, uint32_t r) {
    uint32_t p = 0;
    while (p < 8 && playfield_pages[p] != page) ++p;
    uint8_t* out = tile_classes.get() + (p * 32 + r) * 128;   // p 8: not a page, not kept
    if (p < 8 && ((tile_rows_seen[p] >> r) & 1)) return out;
    if (p < 8) tile_rows_seen[p] |= 1u << r;
    const uint16_t* w = page + (r << playfield_row_shift);
    const uint32_t cols = (uint32_t{playfield_x_mask} + 1) / 16;
    for (uint32_t c = 0; c < cols; ++c, w += 2) {
        const uint16_t attribute = w[0], code = w[1];
        out[c] = code == 0 ? 0
                           : static_cast<uint8_t>(1u | (2u << ((attribute >> 9) & 1)) |
                                                  (tile_opaque_under(attribute, code) == 1 ? 8u : 0u));
        out[c + cols] = out[c];   // twice over: a line's tiles lie in one run
    }
    return out;
}

// Switches a line off when every tile its columns touch is empty, and marks it opaque from
// edge to edge when every such tile is opaque under its own pen mask.
void pell_video::scan_line_tiles(layer_line_record& rec, uint32_t line, uint32_t x, uint32_t row,
                                 const uint16_t* page) {
    const uint8_t mode = rec.mode[line];
    if (mode == 0 || page == nullptr || !tile_classes) return;
    const uint32_t cols = (uint32_t{playfield_x_mask} + 1) / 16;
    if (cols == 0 || cols > 64) return;
    const uint32_t n = (((rec.x_step[line] * 320u + (x & 0xFFFF) + 0xFFFF) >> 16) + ((x >> 16) & 15) + 15) >> 4;
    uint32_t c = (x >> 20) % cols, r = (row >> 4) & 31;
    if (flip_screen) {
        r = 31 - r;
        c = (2 * cols - c - n % cols) % cols;
    }
    // The row is held twice over, so the tiles from c on lie in one run; past a whole row they
    // only come round again, which changes neither result.
    const uint8_t* classes = tile_row_classes(page, r) + c;
    uint8_t any = 0, all = 0xFF;
    for (uint32_t t = 0, run = std::min(n, cols); t < run; ++t) {
        any |= classes[t];
        all &= classes[t];
    }
    const uint32_t categories = (any >> 1) & 3;
    const bool all_opaque = (all & 8) != 0;
    if (!(any & 1)) rec.mode[line] = 0;
    else if (mode == 1) rec.mode[line] = all_opaque ? 0x81 : mode;
    else rec.mode[line] = static_cast<uint8_t>(mode + 16 * categories + (all_opaque ? 0x80 : 0));
}

void pell_video::prepare_text_pixel_lines(mv::tilemap_t& text, mv::tilemap_t& pixels,
                                          int32_t x_start, int32_t y_start) {
    if (!line_records || !line_controls || !line_ram) return;
    layer_line_record& rec = line_records[4];
    uint16_t control = 0;
    for (uint32_t n = 0; n < lines; ++n) {
        const uint32_t u = flip_screen ? lines - 1 - n : n;
        control = line_value(u, enable_layer4, 1, area_layer4_control, control);
        uint8_t mode = line_mode(control, u);
        rec.inside[u] = no_window;
        rec.excluded[u] = no_exclusion;
        if (control & 0x0F00) combine_clip_windows(u, control & 0x1FF0, &rec.inside[u], &rec.excluded[u], &mode);
        rec.x_step[u] = 0x10000;
        rec.mode[u] = static_cast<uint8_t>(mode >= 2 ? mode + 0x10 : mode);
        rec.control[u] = control;
    }

    if (bounded_graphics_redraws) {
        mark_changed_characters();
        mark_changed_pixel_elements();
    }
    pixels.refresh();
    text.refresh();
    uint32_t y = static_cast<uint32_t>(y_start);
    const uint32_t x = static_cast<uint32_t>(x_start) & 0x1FF;
    for (uint32_t n = 0; n < lines; ++n, ++y) {
        const uint32_t u = flip_screen ? lines - 1 - n : n;
        if (!rec.mode[u]) continue;
        // Sprite blend word bits 13 and 15 show the pixel layer (256 rows) instead of the text.
        const bool pixel_layer = (line_controls->sprite_blend[u] & 0xA000) == 0xA000;
        mv::tilemap_t& m = pixel_layer ? pixels : text;
        const int32_t row = static_cast<int32_t>(y & (pixel_layer ? 0xFF : 0x1FF));
        rec.x_frac[u] = 0xFFFF;
        rec.src_wrap[u] = m.pixmap.row(row);
        rec.src_end[u] = rec.src_wrap[u] + 512;
        rec.src[u] = rec.src_wrap[u] + x;
        rec.flags_wrap[u] = m.flags_map.row(row);
        rec.flags[u] = rec.flags_wrap[u] + x;
    }
}

// A text tile that is not dirty still shows its word as it is in RAM (a write would have marked
// it), so the word's character is the element it was drawn from.
void pell_video::mark_changed_characters() {
    if (!text_map || !charset_set || !text_ram) return;
    mv::tilemap_t& map = *text_map;
    const mv::graphics_set& set = *charset_set;
    if (!map.set_moved(0) || !set.notes_writes() || set.count == 0) return;
    const uint64_t seen = map.set_serials[0];
    bool changed[256];
    for (uint32_t c = 0; c < 256; ++c) changed[c] = set.written_since(c % set.count, seen);
    for (uint32_t m = 0; m < 0x1000; ++m)
        if (changed[text_ram[m] & 0xFF]) map.invalidate_tile(m);
    map.note_set_seen(0);
    ++bounded_redraws;
}

// Pixel-layer tile m draws element m; its colour word comes from the half of text RAM that the
// scrolled row position picks (pixel_tile_info), which a full redraw would pick afresh.
void pell_video::mark_changed_pixel_elements() {
    if (!pixel_map || !pixel_set) return;
    mv::tilemap_t& map = *pixel_map;
    const mv::graphics_set& set = *pixel_set;
    if (!map.set_moved(1) || !set.notes_writes() || set.count == 0) return;
    const uint64_t seen = map.set_serials[1];
    uint8_t upper[32];
    for (uint32_t row = 0; row < 32; ++row) upper[row] = pixel_row_upper(row);
    for (uint32_t m = 0; m < std::size(pixel_tile_upper); ++m)
        if (upper[m % 32] != pixel_tile_upper[m] || set.written_since(m % set.count, seen)) map.invalidate_tile(m);
    map.note_set_seen(1);
    ++bounded_redraws;
}
