// Whole frames of synthetic scenes: every expected pixel is worked out here from the tile,
// sprite and palette patterns and the layer geometry, never taken from the renderer.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/scene_rig.h"

namespace {

using namespace line_area;

// Screen column c of playfield k (scroll 0) reads map pixel 40 - 4k + c: the x base is the
// scroll less 5 1/64 and 4k pixels, plus 36 pixels and ten columns' steps.
constexpr int32_t map_x0(uint32_t k) { return 40 - 4 * static_cast<int32_t>(k); }

uint8_t channel(uint32_t c, int shift) { return static_cast<uint8_t>(c >> shift); }

// front x level + back x level, per byte, saturating.
uint32_t mix(uint32_t front, uint32_t front_level, uint32_t back, uint32_t back_level) {
    uint32_t out = 0;
    for (int shift : {0, 8, 16}) {
        const uint32_t v = std::min<uint32_t>(255, ((channel(front, shift) * front_level) >> 8) +
                                                       ((channel(back, shift) * back_level) >> 8));
        out |= v << shift;
    }
    return out;
}

uint32_t nibble_alpha(uint32_t n) { return std::min<uint32_t>(32 * (15 - n), 255); }
uint32_t level(uint32_t a) { return a == 0 ? 0 : a + 1; }
uint32_t inverse(uint32_t a) { return a == 255 ? 0 : 256 - a; }

struct sprite_spec {
    uint32_t code;
    uint8_t colour;
    int32_t x, y, w, h;
};

// The colour a sprite list leaves at a pixel: the last entry that has a pen there wins.
// Returns 0 for none; group receives the entry's priority group.
uint32_t sprite_pixel(const std::vector<sprite_spec>& list, int32_t col, int32_t row, int* group) {
    if (row < 31 || row > 254 || col < 46 || col > 365) return 0;
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        const int32_t i = col - it->x, j = row - it->y;
        if (i < 0 || j < 0 || i >= it->w || j >= it->h) continue;
        const int sx = (i * (0x100000 / it->w)) >> 16, sy = (j * (0x100000 / it->h)) >> 16;
        const uint8_t pen = scene_rig::sprite_pen(it->code, sx, sy);
        if (pen == 0) continue;
        *group = it->colour >> 6;
        return scene_rig::palette_colour(4096 + it->colour * 16u + pen);
    }
    return 0;
}

}  // namespace

TEST(VideoScene, ScrollPerLine) {
    scene_rig rig;
    rig.fill_playfield(0, false);
    rig.show_playfield(0, 0x2000);
    rig.control_0[0] = 13 << 6;
    rig.control_0[4] = 5 * 128;   // five rows down
    auto line_scroll = [](uint32_t u) { return static_cast<uint16_t>(((u * 3) % 64) << 6); };
    rig.put_lines(scroll, enable_scroll, 0, 0, 255, line_scroll);
    rig.render(0xFF123456);
    const std::string diff = compare_picture("scene-scroll", rig.video.bitmap, [&](int32_t col, int32_t row) {
        const uint32_t u = static_cast<uint32_t>(row);
        const int32_t x = map_x0(0) + 13 + (line_scroll(u) >> 6) + (col - 46);
        return rig.map_pixel(0, static_cast<uint32_t>(x), u + 5, false);
    });
    EXPECT_TRUE(diff.empty()) << diff;
    // Rows above the picture and the columns beside it keep what they held.
    for (int32_t row = 0; row < 256; ++row)
        for (int32_t col = 0; col < 416; ++col)
            if (row < 24 || col < 46 || col > 365) {
                ASSERT_EQ(rig.video.bitmap.at(col, row), 0xFF123456u) << col << "," << row;
            }
}

TEST(VideoScene, ZoomInBothDirections) {
    scene_rig rig;
    rig.fill_playfield(0, false);
    rig.show_playfield(0, 0x2000);
    // Playfield 1's x and y zoom share one word: x zoom in the high byte, y zoom 0x40 (half a row
    // a line). The x zoom changes every 58 lines.
    auto zoom_x = [](uint32_t u) { return (u / 58) * 0x30; };
    rig.put_lines(zoom, enable_zoom, 0, 0, 255, [&](uint32_t u) { return static_cast<uint16_t>(zoom_x(u) << 8 | 0x40); });
    rig.render();
    const std::string diff = compare_picture("scene-zoom", rig.video.bitmap, [&](int32_t col, int32_t row) {
        const uint32_t u = static_cast<uint32_t>(row);
        const uint32_t step = 0x10000 - zoom_x(u) * 256;
        const uint32_t x = (0x1EFC00u + 10 * step) & 0x1FFFFFF;
        const uint32_t map_x = ((x + static_cast<uint32_t>(col - 46) * step) >> 16) & 511;
        const uint32_t map_y = (0x10000 + (u - 1) * 0x40 * 512) >> 16;   // line 0 moves no row
        return rig.map_pixel(0, map_x, map_y, false);
    });
    EXPECT_TRUE(diff.empty()) << diff;
}

TEST(VideoScene, ClipWindowsPerLine) {
    scene_rig rig;
    for (uint32_t k = 0; k < 3; ++k) rig.fill_playfield(k, false);
    rig.show_playfield(1, 0x2000);            // behind everything
    rig.show_playfield(0, 0x2111);            // priority 1, inside plane 0
    rig.show_playfield(2, 0x2202);            // priority 2, outside plane 1
    auto inside_left = [](uint32_t u) { return 30 + u % 40; };
    auto inside_right = [](uint32_t u) { return 150 + u % 50; };
    auto out_left = [](uint32_t u) { return 180 + u % 16; };
    auto out_right = [](uint32_t u) { return 200 + u % 8; };
    // Plane words: left edge + 47 in the low byte, right edge + 48 in the high byte.
    rig.put_lines(planes, enable_planes, 0, 0, 255, [&](uint32_t u) {
        return static_cast<uint16_t>((inside_right(u) + 48) << 8 | (inside_left(u) + 47));
    });
    rig.put_lines(planes + 0x200, enable_planes, 1, 0, 255, [&](uint32_t u) {
        return static_cast<uint16_t>((out_right(u) + 48) << 8 | (out_left(u) + 47));
    });
    rig.render();
    const std::string diff = compare_picture("scene-clip", rig.video.bitmap, [&](int32_t col, int32_t row) {
        const uint32_t u = static_cast<uint32_t>(row), c = static_cast<uint32_t>(col - 46);
        uint32_t k = 1;
        if (c < out_left(u) || c >= out_right(u)) k = 2;
        else if (c >= inside_left(u) && c < inside_right(u)) k = 0;
        return rig.map_pixel(k, static_cast<uint32_t>(map_x0(k)) + c, u, false);
    });
    EXPECT_TRUE(diff.empty()) << diff;
}

TEST(VideoScene, LayerAndSpritePriority) {
    scene_rig rig;
    for (uint32_t k = 0; k < 4; ++k) rig.fill_playfield(k, true);
    auto priority = [](uint32_t k, uint32_t u) -> uint32_t {
        const uint32_t p[4] = {(u / 16) % 4, (u / 32) % 4, 1, (u / 16 + 1) % 4};
        return p[k];
    };
    for (uint32_t k = 0; k < 4; ++k) {
        rig.show_playfield(k, 0x2000);
        rig.put_lines(control + 0x200 * k, enable_control, k, 0, 255,
                      [&](uint32_t u) { return static_cast<uint16_t>(0x2000 | priority(k, u)); });
    }
    auto sprite_level = [](uint32_t g, uint32_t u) { return (g * 2 + u / 40) % 6; };
    rig.put_lines(sprite_priority, enable_layer4, 3, 0, 255, [&](uint32_t u) {
        uint16_t s = 0;
        for (uint32_t g = 0; g < 4; ++g) s |= static_cast<uint16_t>(sprite_level(g, u) << (4 * g));
        return s;
    });
    const std::vector<sprite_spec> sprites = {
        {3, 0x05, 60, 40, 16, 16},  {4, 0x47, 70, 48, 16, 16},   {5, 0x89, 120, 100, 24, 24},
        {6, 0xC3, 128, 110, 12, 12}, {7, 0x11, 200, 150, 16, 16}, {8, 0x52, 300, 200, 32, 20},
        {9, 0x93, 40, 230, 16, 16},  {10, 0xD4, 350, 246, 16, 16}, {11, 0x40, 150, 28, 16, 16},
    };
    rig.video.sprite_pen_mask = 0x0F;
    for (const auto& s : sprites) rig.add_sprite(s.code, s.colour, s.x, s.y, s.w, s.h);
    rig.render();
    const std::string diff = compare_picture("scene-priority", rig.video.bitmap, [&](int32_t col, int32_t row) {
        const uint32_t u = static_cast<uint32_t>(row), c = static_cast<uint32_t>(col - 46);
        int front = -1;   // key of the frontmost opaque layer pixel
        uint32_t front_colour = 0;
        for (uint32_t k = 0; k < 4; ++k) {
            const uint32_t colour = rig.map_pixel(k, static_cast<uint32_t>(map_x0(k)) + c, u, true);
            const int key = static_cast<int>(priority(k, u) * 8 + k);
            if (colour != 0 && key > front) front = key, front_colour = colour;
        }
        int group = 0;
        const uint32_t sprite = sprite_pixel(sprites, col, row, &group);
        // A sprite is in front of layers of lower priority only.
        if (sprite != 0 && (front < 0 || sprite_level(static_cast<uint32_t>(group), u) > static_cast<uint32_t>(front / 8)))
            return sprite;
        return front >= 0 ? front_colour : scene_rig::palette_colour(0);
    });
    EXPECT_TRUE(diff.empty()) << diff;
}

TEST(VideoScene, AlphaBlendBandsAndABlendingSprite) {
    scene_rig rig;
    rig.fill_playfield(0, true);
    rig.fill_playfield(1, false);
    rig.show_playfield(1, 0x2000);   // opaque, priority 0
    rig.show_playfield(0, 0x6001);   // pair A, priority 1
    auto blend_word = [](uint32_t u) -> uint16_t {
        return u < 100 ? 0x0A03 : u < 150 ? 0x0C05 : u < 200 ? 0x0F00 : 0xFFFF;
    };
    rig.put_lines(blend, enable_sprite_blend, 1, 0, 255, blend_word);
    // Sprite group 1 blends through pair A and sits in front of both layers.
    rig.put_lines(sprite_blend, enable_sprite_blend, 0, 0x0004);
    rig.put_lines(sprite_priority, enable_layer4, 3, 0x0020);
    const std::vector<sprite_spec> sprites = {
        {12, 0x41, 80, 40, 32, 32}, {13, 0x42, 200, 120, 16, 16}, {14, 0x43, 100, 140, 24, 120},
    };
    rig.video.sprite_pen_mask = 0x0F;
    for (const auto& s : sprites) rig.add_sprite(s.code, s.colour, s.x, s.y, s.w, s.h);
    rig.render();
    const std::string diff = compare_picture("scene-blend", rig.video.bitmap, [&](int32_t col, int32_t row) {
        const uint32_t u = static_cast<uint32_t>(row), c = static_cast<uint32_t>(col - 46);
        const uint16_t w = blend_word(u);
        const uint32_t a0 = nibble_alpha((w >> 8) & 15);
        const uint32_t front = rig.map_pixel(0, map_x0(0) + c, u, true);
        const uint32_t back = rig.map_pixel(1, map_x0(1) + c, u, false);
        int group = 0;
        const uint32_t sprite = sprite_pixel(sprites, col, row, &group);
        if (u < 150) {
            // Sprite over layer 1 passes it: the sprite is mixed straight onto layer 2.
            if (sprite) return mix(sprite, level(a0), back, inverse(a0));
            return front ? mix(front, level(a0), back, inverse(a0)) : back;
        }
        // Lines 150-199 hide pair A: layer 1 is off and sprite group 1 is gone for the rest of
        // the frame. From line 200 every alpha byte is 0: pair A pixels are black.
        if (u < 200) return back;
        return front ? 0u : back;
    });
    EXPECT_TRUE(diff.empty()) << diff;
}

TEST(VideoScene, FlipScreenMirrorsMapsAndLines) {
    scene_rig rig;
    rig.fill_playfield(0, false);
    rig.show_playfield(0, 0x2000);
    rig.control_0[0] = 21 << 6;
    rig.control_0[4] = 3 * 128;
    auto line_scroll = [](uint32_t u) { return static_cast<uint16_t>(((u * 7) % 32) << 6); };
    rig.put_lines(scroll, enable_scroll, 0, 0, 255, line_scroll);
    rig.video.flip_screen = 1;
    rig.render();
    const std::string diff = compare_picture("scene-flip", rig.video.bitmap, [&](int32_t col, int32_t row) {
        // Line u is drawn at row 255 - u and reads the mirrored map; lines run upwards from 255.
        const uint32_t u = 255 - static_cast<uint32_t>(row);
        const uint32_t map_row = (255 - u + 3) & 511;
        const uint32_t map_col = (static_cast<uint32_t>(map_x0(0) + 21 + (line_scroll(u) >> 6) + (col - 46))) & 511;
        return rig.map_pixel(0, 511 - map_col, 511 - map_row, false);
    });
    EXPECT_TRUE(diff.empty()) << diff;
}
