// Synthetic scenes for the renderer: tiles, sprites and a palette whose every pixel can be
// worked out by hand, line RAM set the way the game writes it, and a picture comparison that
// leaves the actual, expected and difference images behind when it fails.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/video_rig.h"

// Line RAM byte offsets.
namespace line_area {
constexpr uint32_t enable_row_select = 0x0000, enable_planes = 0x0200, enable_sprite_blend = 0x0400;
constexpr uint32_t enable_layer4 = 0x0600, enable_zoom = 0x0800, enable_scroll = 0x0C00;
constexpr uint32_t enable_control = 0x0E00;
constexpr uint32_t planes = 0x5000, sprite_blend = 0x6000, blend = 0x6200, layer4_control = 0x7200;
constexpr uint32_t sprite_priority = 0x7600, zoom = 0x8000, scroll = 0xA000, control = 0xB000;
}  // namespace line_area

struct scene_rig : video_rig {
    // Tile elements 1-31 are opaque, 32-63 have transparent 4x4 checks.
    static constexpr uint32_t first_holey_tile = 32;

    scene_rig();

    static uint8_t tile_pen(uint32_t element, int x, int y);
    static uint8_t sprite_pen(uint32_t element, int x, int y);
    static uint32_t palette_colour(uint32_t entry);

    // Playfield k's tile words: opaque or holey codes, colours varying per tile.
    static uint16_t tile_code(uint32_t k, uint32_t col, uint32_t row, bool holey);
    static uint16_t tile_colour(uint32_t k, uint32_t col, uint32_t row);
    void fill_playfield(uint32_t k, bool holey, uint16_t category = 0);
    // The colour of map pixel (x, y) of playfield k (logical, unflipped), 0 when transparent.
    uint32_t map_pixel(uint32_t k, uint32_t x, uint32_t y, bool holey) const;

    // Line RAM: value on every line from `first` to `last` with its enable bit.
    void put_lines(uint32_t area, uint32_t enable, uint32_t bit, uint32_t first, uint32_t last,
                   const std::function<uint16_t(uint32_t line)>& value);
    void put_lines(uint32_t area, uint32_t enable, uint32_t bit, uint16_t value) {
        put_lines(area, enable, bit, 0, 255, [value](uint32_t) { return value; });
    }
    // Layer k shown on every line with control word `control`, one map row per line, no x zoom.
    void show_playfield(uint32_t k, uint16_t word);

    // Adds a sprite to the list the render draws (built at the previous vertical blank).
    void add_sprite(uint32_t code, uint8_t colour, int32_t x, int32_t y, int32_t width = 16, int32_t height = 16);

    // Frame bitmap with every pixel set to `fill`, then one render.
    void render(uint32_t fill = 0xFF5A5A5A);
};

// Compares the 320 x 232 picture (rows 24-255, columns 46-365) with want(column, bitmap row),
// RGB only; on a difference writes <name>-actual.png, -expected.png and -diff.png to the test
// output folder and returns a message naming the first bad pixel. With IC_SCENE_SHOTS set, the
// actual picture is always written there as <name>.png.
std::string compare_picture(const std::string& name, const mv::bitmap<uint32_t>& bitmap,
                            const std::function<uint32_t(int32_t column, int32_t row)>& want);
