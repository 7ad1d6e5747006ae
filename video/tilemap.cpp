#include "video/tilemap.h"

#include <algorithm>
#include <utility>

namespace mv {

tilemap_t::tilemap_t(graphics_set* const* sets, tile_callback_fn callback, bool col_major,
                     uint16_t tw, uint16_t th, uint32_t c, uint32_t r)
    : column_major(col_major), rows(r), cols(c), tile_width(tw), tile_height(th),
      width(static_cast<int32_t>(c * tw)), height(static_cast<int32_t>(r * th)),
      tile_callback(std::move(callback)) {
    const int32_t pitch = (width + 7) & ~7;
    pixmap.allocate(width, height, pitch);
    flags_map.allocate(width, height, pitch);
    pen_flags.assign(256 * 256, opaque_layer);
    memory_to_logical.resize(static_cast<size_t>(rows) * cols);
    logical_to_memory.resize(static_cast<size_t>(rows) * cols);
    tile_flags.resize(static_cast<size_t>(rows) * cols, 0);
    build_maps();
    tile = tile_data{};
    tile.sets = sets;
}

void tilemap_t::build_maps() {
    fill_index_maps();
    redraw_all();
}

void tilemap_t::fill_index_maps() {
    std::fill(memory_to_logical.begin(), memory_to_logical.end(), no_tile);
    const uint32_t total = rows * cols;
    for (uint32_t i = 0; i < total; ++i) {
        const uint32_t col = i % cols, row = i / cols;
        const uint32_t memory = column_major ? col * rows + row : row * cols + col;
        const uint32_t fc = (flip & 1) ? cols - 1 - col : col;
        const uint32_t fr = (flip & 2) ? rows - 1 - row : row;
        const uint32_t logical = fr * cols + fc;
        memory_to_logical[memory] = logical;
        logical_to_memory[logical] = memory;
    }
}

void tilemap_t::rebuild_flip_maps(uint32_t new_flip) {
    flip = new_flip;
    build_maps();
}

namespace {

// The values of each of `count` rows of `width` from `first` reversed in place (flip across);
// then, with `down`, the rows' order reversed too.
template <typename T>
void mirror_area(T* first, size_t pitch, size_t width, size_t count, bool across, bool down) {
    if (across)
        for (size_t y = 0; y < count; ++y) std::reverse(first + y * pitch, first + y * pitch + width);
    if (down)
        for (size_t y = 0; y < count / 2; ++y)
            std::swap_ranges(first + y * pitch, first + y * pitch + width, first + (count - 1 - y) * pitch);
}

}  // namespace

// A tile drawn under one flip is the same tile drawn under the other, mirrored, at the mirrored
// place; so are the map's pixels as a whole. The tiles' marks move at once, as invalidate_tile
// reads them by the new index maps; the pixels move at the next refresh, if it keeps any.
void tilemap_t::mirror_to_flip(uint32_t new_flip) {
    const uint32_t change = (flip ^ new_flip) & 3;
    flip = new_flip;
    if (all_dirty) {
        build_maps();
        return;
    }
    fill_index_maps();
    mirror_area(tile_flags.data(), cols, cols, rows, change & 1, change & 2);
    pending_mirror ^= change;
}

void tilemap_t::invalidate_tile(uint32_t memory_index) {
    if (memory_index >= memory_to_logical.size()) return;
    const uint32_t logical = memory_to_logical[memory_index];
    if (logical == no_tile) return;
    tile_flags[logical] = 0xFF;
    all_clean = 0;
}

void tilemap_t::make_pen_transparent(uint32_t pen) {
    bool changed = false;
    for (uint32_t p = 0; p < 256; ++p) {
        const uint8_t want = (p == pen) ? 0 : opaque_layer;
        if (pen_flags[p] != want) {
            pen_flags[p] = want;
            changed = true;
        }
    }
    if (changed) redraw_all();
}

void tilemap_t::refresh() {
    // A set written since the tiles that use it were drawn: every tile again. The redraw clears
    // used_sets, and the first tile that uses a set notes its serial afresh (draw_tile).
    for (uint32_t n = 0; n < 8; ++n)
        if (set_moved(n)) {
            redraw_all();
            break;
        }
    if (pending_mirror) {
        if (!all_dirty) {
            const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
            mirror_area(pixmap.pixels.data(), static_cast<size_t>(pixmap.pitch), w, h, pending_mirror & 1, pending_mirror & 2);
            mirror_area(flags_map.pixels.data(), static_cast<size_t>(flags_map.pitch), w, h, pending_mirror & 1,
                        pending_mirror & 2);
        }
        pending_mirror = 0;
    }
    if (all_clean) return;
    if (all_dirty) {
        std::fill(tile_flags.begin(), tile_flags.end(), uint8_t{0xFF});
        all_dirty = 0;
        used_sets = 0;
    }
    for (uint32_t row = 0; row < rows; ++row)
        for (uint32_t col = 0; col < cols; ++col) {
            const uint32_t logical = row * cols + col;
            if (tile_flags[logical] == 0xFF) draw_tile(logical, col, row);
        }
    all_clean = 1;
}

namespace {

// One tile's rows, stored forwards or mirrored from the rows' top left in the pixmap and flags
// map. Width is the tile's width where it is one the board's maps use (8 or 16), so the rows'
// loops unroll; 0 for any other, taken from `width`. Everything the loops read is a local, so the
// stores into the pixmap cannot make the compiler read the tile record again.
template <uint32_t Width>
void draw_rows(const uint8_t* src, uint32_t width, uint32_t height, uint32_t f, uint16_t base, uint8_t mask,
               uint8_t extra, const uint8_t* pens, uint16_t* colour_top, size_t colour_pitch, uint8_t* flag_top,
               size_t flag_pitch) {
    const uint32_t w = Width ? Width : width;
    for (uint32_t r = 0; r < height; ++r, src += w) {
        const size_t y = (f & 2) ? height - 1 - r : r;
        uint16_t* dst = colour_top + y * colour_pitch;
        uint8_t* dst_flags = flag_top + y * flag_pitch;
        if (f & 1) {
            for (uint32_t c = 0; c < w; ++c) {
                const uint8_t pen = src[c] & mask;
                dst[w - 1 - c] = static_cast<uint16_t>(base + pen);
                dst_flags[w - 1 - c] = static_cast<uint8_t>(extra | pens[pen]);
            }
        } else {
            for (uint32_t c = 0; c < w; ++c) {
                const uint8_t pen = src[c] & mask;
                dst[c] = static_cast<uint16_t>(base + pen);
                dst_flags[c] = static_cast<uint8_t>(extra | pens[pen]);
            }
        }
    }
}

}  // namespace

void tilemap_t::draw_tile(uint32_t logical, uint32_t col, uint32_t row) {
    tile_callback(*this, tile, logical_to_memory[logical]);
    const uint32_t f = (tile.flags ^ flip) & 3;
    const uint8_t extra = static_cast<uint8_t>((tile.flags & 0x70) | tile.category);
    const uint8_t* pens = &pen_flags[static_cast<size_t>(tile.group) * 256];
    const uint32_t width = tile_width, height = tile_height;
    const int32_t top = static_cast<int32_t>(row * height);
    uint16_t* const colour_top = pixmap.row(top) + col * width;
    uint8_t* const flag_top = flags_map.row(top) + col * width;
    const size_t colour_pitch = static_cast<size_t>(pixmap.pitch), flag_pitch = static_cast<size_t>(flags_map.pitch);
    const uint16_t base = static_cast<uint16_t>(tile.palette_base);
    const auto rows_of = width == 8 ? draw_rows<8> : width == 16 ? draw_rows<16> : draw_rows<0>;
    rows_of(tile.pen_data, width, height, f, base, tile.pen_mask, extra, pens, colour_top, colour_pitch, flag_top,
            flag_pitch);
    tile_flags[logical] = 0;
    ++tiles_drawn;
    if (tile.set_index < 8 && !(used_sets & (1u << tile.set_index)) && tile.sets[tile.set_index]) {
        used_sets |= 1u << tile.set_index;
        set_serials[tile.set_index] = tile.sets[tile.set_index]->serial;
    }
}

}  // namespace mv
