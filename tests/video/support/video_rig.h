// A stand-in for the board around the video: its RAMs, small ROM regions and the packers
// that put known pens into the ROM and RAM formats, written from the data formats alone.
#pragma once

#include <cstdint>
#include <vector>

#include "base/rom_regions.h"
#include "video/pell_video.h"

struct video_rig {
    // Element counts of the small regions the rig builds unless a test sizes them itself.
    static constexpr uint32_t sprite_elements = 64;
    static constexpr uint32_t tile_elements = 64;

    video_rig();
    void start();

    // Board-side writes: store, then call the hook, as the board does.
    void write_playfield(uint32_t word, uint16_t value);
    void write_text(uint32_t word, uint16_t value);
    void write_charset(uint32_t word, uint16_t value);
    void write_pixel(uint32_t word, uint16_t value);
    void write_palette(uint32_t entry, uint32_t value);

    std::vector<uint16_t> text, sprite, charset, line, playfield, pixel;
    uint16_t control_0[8] = {};
    uint16_t control_1[8] = {};
    std::vector<uint32_t> palette;
    rom_regions regions;
    pell_video video;
};

// Packers, one per data format.
// Character and pixel-layer RAM: a row is two words W0, W1; pixel n is bits 4n..4n+3 of W0:W1.
void pack_character_pixel(uint16_t* words, uint32_t element, int x, int y, uint8_t pen);
// 16x16 low planes: 8 bytes a row, the even pixel in the low nibble.
void pack_low_planes(rom_vector<uint8_t>& rom, uint32_t element, int x, int y, uint8_t pen);
// Tile high planes: 4 bytes a row; pixel x < 8 is bit x of byte 1 (0x20) and byte 0 (0x10),
// pixel x >= 8 bit x - 8 of bytes 3 and 2.
void pack_tile_high(rom_vector<uint8_t>& rom, uint32_t element, int x, int y, uint8_t pen);
// Sprite high planes: 4 bytes a row; pixel 4k + j is bits 2j + 1 (0x20) and 2j (0x10) of byte k.
void pack_sprite_high(rom_vector<uint8_t>& rom, uint32_t element, int x, int y, uint8_t pen);

// Tile elements whose 6-bit pens are test_pen(element, x, y, 63), split over both plane regions.
void pack_all_tile_pens(video_rig& rig);

// A layout over bytes that already hold one pixel each.
mv::graphics_layout raw_test_layout(uint16_t width, uint16_t height, uint32_t count);

// A pen pattern that differs from pixel to pixel and element to element.
inline uint8_t test_pen(uint32_t element, int x, int y, uint8_t max) {
    return static_cast<uint8_t>((element * 7 + static_cast<uint32_t>(x) * 3 + static_cast<uint32_t>(y) * 5) % (max + 1u));
}
