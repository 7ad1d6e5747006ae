// What the maps draw again, and what they hold then. Writes to the character and pixel-layer
// RAMs, whose graphics sets the text and pixel-layer maps draw from: with bounded_graphics_redraws
// the next refresh draws only the tiles a write changed. A change of flip screen: with
// mirror_flips the text and playfield maps are mirrored instead of drawn again. Either way the
// maps then hold what redrawing every tile gives.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "support/scene_rig.h"

namespace {

// Text word m shows character (37 m) mod 256 (each character on 16 tiles, 37 being odd) in
// colour (m div 64) mod 64, so the two halves of text RAM differ; characters and pixel-layer elements have pens from test_pen.
void fill_scene(video_rig& rig) {
    for (uint32_t m = 0; m < 0x1000; ++m) rig.text[m] = uint16_t((m * 37) & 0xFF) | uint16_t(((m >> 6) & 63) << 9);
    for (uint32_t e = 0; e < 256; ++e)
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) pack_character_pixel(rig.charset.data(), e, x, y, test_pen(e, x, y, 15));
    for (uint32_t e = 0; e < 2048; ++e)
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) pack_character_pixel(rig.pixel.data(), e, x, y, test_pen(e + 3, x, y, 15));
}

std::unique_ptr<video_rig> started_rig(bool bounded) {
    auto rig = std::make_unique<video_rig>();
    fill_scene(*rig);
    rig->start();
    rig->video.bounded_graphics_redraws = bounded;
    rig->video.render();
    return rig;
}

bool same_map(const mv::tilemap_t& a, const mv::tilemap_t& b) {
    return a.pixmap.pixels == b.pixmap.pixels && a.flags_map.pixels == b.flags_map.pixels;
}

// A frame drawn: by the video alone, or by the scene rig over its backdrop.
void draw(video_rig& rig) { rig.video.render(); }
void draw(scene_rig& rig) { rig.render(); }

// One step taken on the rig with the fast path and on the one without, then a frame drawn on each.
template <class Rig, class Step>
void take_step(const Step& step, Rig& fast, Rig& plain) {
    step.apply(fast);
    step.apply(plain);
    draw(fast);
    draw(plain);
}

struct write_step {
    const char* name;
    std::function<void(video_rig&)> apply;
    uint64_t text_tiles, pixel_tiles;   // drawn by the bounded refresh
};

// Every step after the last; each one's counts are the tiles it changes.
const write_step steps[] = {
    {"one word of character 7", [](video_rig& r) { r.write_charset(7 * 16 + 3, 0x1234); }, 16, 0},
    {"characters 0 and 255, and text word 5 (character 185 made 0)",
     [](video_rig& r) {
         r.write_charset(0, 0xFFFF);
         r.write_charset(255 * 16 + 15, 0x0F0F);
         r.write_text(5, 0x0000);
     },
     // The 16 tiles of each character, with word 5 now one of character 0's; word 5's pixel
     // tile (column 5, row 0) is drawn again too, as the text hook marks it.
     33, 1},
    {"one word of pixel-layer element 5", [](video_rig& r) { r.write_pixel(5 * 16, 0x4321); }, 0, 1},
    // Rows 16-31 of the pixel layer now take their colours from the upper half of text RAM; a full
    // redraw would draw them so, and so must the bounded one (64 columns x 16 rows, and element
    // 5 in row 5).
    {"the row scroll by 0x80, then element 5 again",
     [](video_rig& r) {
         r.control_1[5] = 0x80;
         r.write_pixel(5 * 16 + 1, 0x5678);
     },
     0, 1025},
    // A scroll alone redraws nothing, either way.
    {"the row scroll back to 0", [](video_rig& r) { r.control_1[5] = 0; }, 0, 0},
    // Rows 16-31 were drawn from the upper half and the scroll now picks the lower one: a write
    // to any element redraws them, element 2047 (column 63, row 31) among them.
    {"a character and a pixel-layer element", [](video_rig& r) {
         r.write_charset(100 * 16, 0x1111);
         r.write_pixel(2047 * 16 + 15, 0x2222);
     },
     16, 1024},
    {"every character", [](video_rig& r) {
         for (uint32_t w = 0; w < 0x1000; ++w) r.write_charset(w, uint16_t(w * 3));
     },
     4096, 0},
};

}  // namespace

TEST(VideoGraphicsWrites, BoundedRedrawLeavesWhatAFullRedrawLeaves) {
    auto bounded = started_rig(true), full = started_rig(false);
    for (const write_step& step : steps) {
        take_step(step, *bounded, *full);
        EXPECT_TRUE(same_map(*bounded->video.text_map, *full->video.text_map)) << step.name;
        EXPECT_TRUE(same_map(*bounded->video.pixel_map, *full->video.pixel_map)) << step.name;
        EXPECT_EQ(bounded->video.bitmap.pixels, full->video.bitmap.pixels) << step.name;
    }
    EXPECT_GT(bounded->video.bounded_redraws, 0u);
    EXPECT_EQ(full->video.bounded_redraws, 0u);
}

TEST(VideoGraphicsWrites, RefreshDrawsOnlyTheTilesAWriteChanged) {
    auto bounded = started_rig(true), full = started_rig(false);
    for (const write_step& step : steps) {
        const uint64_t text_before = bounded->video.text_map->tiles_drawn;
        const uint64_t pixel_before = bounded->video.pixel_map->tiles_drawn;
        const uint64_t full_text_before = full->video.text_map->tiles_drawn;
        take_step(step, *bounded, *full);
        EXPECT_EQ(bounded->video.text_map->tiles_drawn - text_before, step.text_tiles) << step.name;
        EXPECT_EQ(bounded->video.pixel_map->tiles_drawn - pixel_before, step.pixel_tiles) << step.name;
        // The plain way: any character written redraws the whole text map.
        if (step.text_tiles) {
            EXPECT_EQ(full->video.text_map->tiles_drawn - full_text_before, 4096u) << step.name;
        }
    }
}

namespace {

// Playfields 1-4 filled (1 and 3 with holes), on every line; the text scene above.
std::unique_ptr<scene_rig> flip_rig(bool mirror) {
    auto rig = std::make_unique<scene_rig>();
    fill_scene(*rig);
    for (uint32_t k = 0; k < 4; ++k) {
        rig->fill_playfield(k, k % 2 == 0);
        rig->show_playfield(k, uint16_t(0x2000 + k));
    }
    for (uint32_t i = 0; i < 0x1000; ++i) rig->video.text_ram_written(i);
    for (uint32_t w = 0; w < 0x1000; ++w) rig->video.charset_ram_written(w);
    for (uint32_t w = 0; w < 0x8000; ++w) rig->video.pixel_ram_written(w);
    rig->video.mirror_flips = mirror;
    rig->render();
    return rig;
}

// The maps every frame refreshes: playfields 1-4, the text and the pixel layer.
std::vector<const mv::tilemap_t*> drawn_maps(const pell_video& v) {
    return {v.playfield_maps[0], v.playfield_maps[1], v.playfield_maps[2], v.playfield_maps[3], v.text_map, v.pixel_map};
}

struct flip_step {
    const char* name;
    std::function<void(scene_rig&)> apply;
    bool turned;
    uint64_t tiles[5];   // drawn in playfields 1-4 and the text map when mirrored
};

const flip_step flip_steps[] = {
    {"flip screen on", [](scene_rig& r) { r.video.flip_screen = 1; }, true, {0, 0, 0, 0, 0}},
    {"a playfield word, a text word", [](scene_rig& r) {
         r.write_playfield(0x800 + 2 * 37 + 1, 5);
         r.write_text(0x123, 0x0042);
     },
     false, {0, 1, 0, 0, 1}},
    // Character 9 shows on 16 text tiles (word 0x123 held character 15).
    {"flip screen off, a character written", [](scene_rig& r) {
         r.video.flip_screen = 0;
         r.write_charset(9 * 16, 0x3333);
     },
     true, {0, 0, 0, 0, 16}},
    {"flip screen on, playfield words on both sides of the turn", [](scene_rig& r) {
         r.write_playfield(0, 0x0001);
         r.video.flip_screen = 1;
         r.write_playfield(0x1800 + 2 * 1023 + 1, 33);
     },
     true, {1, 0, 0, 1, 0}},
    {"flip screen off", [](scene_rig& r) { r.video.flip_screen = 0; }, true, {0, 0, 0, 0, 0}},
};

}  // namespace

TEST(VideoFlipMirror, MirroredMapsHoldWhatRedrawnMapsHold) {
    auto mirrored = flip_rig(true), redrawn = flip_rig(false);
    for (const flip_step& step : flip_steps) {
        take_step(step, *mirrored, *redrawn);
        const auto a = drawn_maps(mirrored->video), b = drawn_maps(redrawn->video);
        for (size_t n = 0; n < a.size(); ++n) EXPECT_TRUE(same_map(*a[n], *b[n])) << step.name << ", map " << n;
        EXPECT_EQ(mirrored->video.bitmap.pixels, redrawn->video.bitmap.pixels) << step.name;
    }
    EXPECT_GT(mirrored->video.mirrored_flips, 0u);
    EXPECT_EQ(redrawn->video.mirrored_flips, 0u);
}

// Turned by mirroring, the text and playfield maps draw only the tiles written since; drawn again,
// every one of their tiles. The pixel layer, whose colours follow the flip, is drawn whole either way.
TEST(VideoFlipMirror, TurnDrawsOnlyTheTilesWritten) {
    auto mirrored = flip_rig(true), redrawn = flip_rig(false);
    for (const flip_step& step : flip_steps) {
        const auto maps = drawn_maps(mirrored->video), plain_maps = drawn_maps(redrawn->video);
        std::vector<uint64_t> before, plain_before;
        for (const mv::tilemap_t* map : maps) before.push_back(map->tiles_drawn);
        for (const mv::tilemap_t* map : plain_maps) plain_before.push_back(map->tiles_drawn);
        take_step(step, *mirrored, *redrawn);
        for (size_t n = 0; n < 5; ++n) {
            EXPECT_EQ(maps[n]->tiles_drawn - before[n], step.tiles[n]) << step.name << ", map " << n;
            if (step.turned) {
                EXPECT_EQ(plain_maps[n]->tiles_drawn - plain_before[n], uint64_t{maps[n]->rows} * maps[n]->cols)
                    << step.name << ", map " << n;
            }
        }
        if (step.turned) {
            EXPECT_EQ(maps[5]->tiles_drawn - before[5], 2048u) << step.name;
        }
    }
}
