// The reference set's busy mode as its program describes it (tools/refset/main.S): the objects,
// their drawing order, hits and sprite entries at frame t, and the picture the board draws from
// them, worked out here from the program's formulas, the set's graphics patterns and the
// board's drawing rules, never from the board. The tests hold the board's work RAM, sprite list
// and picture against it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "board/input_bits.h"
#include "tools/refset/main_marks.h"

namespace busy_scene {

constexpr int object_count = 224;
constexpr uint32_t test_switch = input_mask(input_test);   // "Service Mode (Test)"

// Work RAM of the busy mode.
constexpr uint32_t busy_mode = REFSET_BUSY_MODE;
constexpr uint32_t busy_frame = 0x40001c;     // t of the last pass
constexpr uint32_t pair_count = 0x400020;
constexpr uint32_t overruns = 0x400024;
constexpr uint32_t objects_base = 0x401000;   // 32 bytes an object
constexpr uint32_t order_base = 0x403000;     // record offsets, words
constexpr uint32_t hits_base = 0x405c00;      // bytes, by place in the drawing order

struct object {
    int32_t x, y, width, height;
    uint16_t zoom;                     // y zoom << 8 | x zoom
    int32_t box_left, box_right, box_top, box_bottom;
    uint16_t path_x, path_y;           // where on its paths: (x0 + vx t) mod 608, (y0 + vy t) mod 416
    uint16_t code, colour;             // colour with flip x (bit 8) and flip y (bit 9)
};

struct frame_state {
    std::vector<object> objects;       // by index
    std::vector<int> order;            // indices, by hit box top, then index
    std::vector<bool> hit;             // by place in the drawing order
    uint32_t pairs = 0;
};

frame_state objects_at(uint32_t t);

// The eight words of sprite entry n + 1, which shows the object at place n of the order.
std::array<uint16_t, 8> sprite_entry(const frame_state& f, int n);

// Palette entry e as the program fills it, 0xRRGGBB.
uint32_t palette_colour(uint32_t e);

// Pen (low four bits) of pixel (x, y) of a 16 x 16 element of the set's tile and sprite graphics.
uint8_t tile_pen(uint32_t code, int x, int y);
uint8_t sprite_pen(uint32_t code, int x, int y);

// The 320 x 232 picture of bitmap rows 24-255, columns 46-365, 0xRRGGBB, drawn at the vertical
// blank after the pass of frame t: the line tables, scrolls and text are that pass's, the
// sprites those of the pass two frames earlier.
std::vector<uint32_t> picture(uint32_t t);

// Compares a picture with the board's frame bitmap (416 pixels a row); empty when they agree,
// else the count of differing pixels and the first. On a difference, and always with
// IC_SCENE_SHOTS set, writes <name>-actual.png and <name>-expected.png to that folder (or TMPDIR).
std::string compare(const std::string& name, const uint32_t* bitmap, const std::vector<uint32_t>& want);

}  // namespace busy_scene
