// A layer of tiles kept drawn in a private pixmap and flags map; only changed tiles are redrawn.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "video/graphics_set.h"
#include "video/mv_bitmap.h"

namespace mv {

// What a tile callback fills in for one tile. Fields keep their values between calls:
// a callback writes only what it sets.
struct tile_data {
    graphics_set* const* sets = nullptr;   // the eight graphics-set slots
    const uint8_t* pen_data = nullptr;     // first pixel; rows are tile_width bytes apart
    uint32_t palette_base = 0;
    uint8_t category = 0;                  // ORed into every flags-map byte of the tile
    uint8_t group = 0;                     // row of pen_flags
    uint8_t flags = 0;                     // bit 0 flip x, bit 1 flip y, bits 4-6 copied to the flags map
    uint8_t pen_mask = 0xFF;
    uint8_t set_index = 0xFF;              // 0xFF = no graphics set
    uint32_t code = 0;
};

class tilemap_t;
using tile_callback_fn = std::function<void(tilemap_t&, tile_data&, uint32_t memory_index)>;

class tilemap_t {
public:
    static constexpr uint32_t no_tile = 0xFFFFFFFF;
    static constexpr uint8_t opaque_layer = 0x10;   // pen flag of an opaque pen

    tilemap_t(graphics_set* const* sets, tile_callback_fn callback, bool column_major,
              uint16_t tile_width, uint16_t tile_height, uint32_t cols, uint32_t rows);

    void invalidate_tile(uint32_t memory_index);
    void make_pen_transparent(uint32_t pen);
    // Sets flip and the index maps that follow it; every tile is drawn again at the next refresh.
    void rebuild_flip_maps(uint32_t new_flip);
    // Sets flip as rebuild_flip_maps does, but keeps what is drawn, mirrored: only a map whose
    // tiles' pixels do not depend on the flip may be turned so.
    void mirror_to_flip(uint32_t new_flip);
    void refresh();
    // Every tile drawn again at the next refresh.
    void redraw_all() {
        all_dirty = 1;
        all_clean = 0;
    }
    // Whether graphics set n, which some tile drawn since the last full redraw used, has been
    // written since the last refresh: the next refresh would redraw every tile.
    bool set_moved(uint32_t n) const {
        return n < 8 && (used_sets >> n & 1) && tile.sets[n] && tile.sets[n]->serial != set_serials[n];
    }
    // The tiles the set's changes reach have been marked dirty: the next refresh leaves the rest.
    void note_set_seen(uint32_t n) {
        if (n < 8 && tile.sets[n]) set_serials[n] = tile.sets[n]->serial;
    }

    bool column_major = false;
    uint32_t rows = 0;
    uint32_t cols = 0;
    uint16_t tile_width = 0;
    uint16_t tile_height = 0;
    int32_t width = 0;
    int32_t height = 0;
    tile_callback_fn tile_callback;
    tile_data tile;
    uint32_t flip = 0;          // bit 0 mirrors the map horizontally, bit 1 vertically
    uint8_t all_dirty = 1;
    uint8_t all_clean = 0;
    uint32_t used_sets = 0;
    uint64_t set_serials[8] = {};   // each used set's serial when the map last saw it
    std::vector<uint32_t> memory_to_logical;
    std::vector<uint32_t> logical_to_memory;
    std::vector<uint8_t> tile_flags;    // per logical tile: 0xFF dirty, 0 drawn
    bitmap<uint16_t> pixmap;            // palette index per pixel
    bitmap<uint8_t> flags_map;          // category | tile flag bits 4-6 | the pen's layer flags
    std::vector<uint8_t> pen_flags;     // 256 groups x 256 pens
    uint64_t tiles_drawn = 0;           // since construction (tests count the work of a refresh)
    uint32_t pending_mirror = 0;        // flip bits the pixels still have to be mirrored by

private:
    void build_maps();
    void fill_index_maps();
    void draw_tile(uint32_t logical, uint32_t col, uint32_t row);
};

}  // namespace mv
