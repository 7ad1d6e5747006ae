// Tile callbacks: how each map's tile words become a tile record.
#include "video/pell_video.h"

#include <iterator>

namespace {

// The part every callback shares: element, pens and colour from graphics set `slot`.
void fill_from_set(mv::tile_data& tile, mv::graphics_set& set, uint8_t slot, uint32_t code,
                   uint32_t colour, uint8_t flip_x, uint8_t flip_y) {
    tile.pen_data = set.element(code);
    tile.code = code;
    const uint32_t colours = set.colour_count ? set.colour_count : 1;
    tile.palette_base = (colour % colours) * set.colour_granularity + set.colour_base;
    tile.flags = static_cast<uint8_t>(flip_x | (flip_y << 1));
    tile.set_index = slot;
}

}  // namespace

// Attribute word: colour 0-8, category 9, extra planes 10-11, flip x 14, flip y 15; then the code.
// An extra plane is usable only where the matching low colour bit is clear, so pen and colour
// bits never overlap and palette_base + pen stays below 8192.
void pell_video::playfield_tile_info(uint32_t page, mv::tile_data& tile, uint32_t m) {
    const uint16_t* words = playfield_pages[page];
    const uint16_t attribute = words[2 * m];
    const uint16_t code = words[2 * m + 1];
    fill_from_set(tile, *tile_set, 3, code, attribute & 0x1FF, (attribute >> 14) & 1,
                  (attribute >> 15) & 1);
    tile.category = (attribute >> 9) & 1;
    tile.pen_mask = static_cast<uint8_t>(((((attribute >> 10) & 3) & ~attribute) & 3) * 16 + 15);
}

// Text word: character 0-7, flip x 8, colour 9-14, flip y 15.
void pell_video::text_tile_info(mv::tilemap_t&, mv::tile_data& tile, uint32_t m) {
    const uint16_t word = text_ram[m];
    fill_from_set(tile, *charset_set, 0, word & 0xFF, (word >> 9) & 0x3F, (word >> 8) & 1,
                  (word >> 15) & 1);
}

bool pell_video::pixel_row_upper(uint32_t row) const {
    const uint32_t v = control_1 ? control_1[5] : 0;
    return ((row * 8 + v + 256u * flip_screen) & 0x100) != 0;
}

// The pixel layer is stored column by column; colours and flips come from a text RAM word,
// from the upper half of text RAM when bit 8 of the scrolled row position is set.
void pell_video::pixel_tile_info(mv::tilemap_t&, mv::tile_data& tile, uint32_t m) {
    const uint32_t col = m / 32, row = m % 32;
    const bool upper = pixel_row_upper(row);
    if (m < std::size(pixel_tile_upper)) pixel_tile_upper[m] = upper;
    const uint16_t word = text_ram[col + row * 64 + (upper ? 0x800 : 0)];
    fill_from_set(tile, *pixel_set, 1, m, (word >> 9) & 0x3F, (word >> 8) & 1, (word >> 15) & 1);
}
