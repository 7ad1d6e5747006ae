/*
 * Checks how tile words turn into palette indices, flags and opacity codes. The tests pack known
 * pens, start the rig, write tile words through the hooks, call refresh() on the map and compare
 * its pixmap with test_pen(). Graphics go in before start(), and the maps are read only after
 * refresh(). The last test asks the video for opacity directly, without a map.
 */
#include <gtest/gtest.h>

#include "support/video_rig.h"

TEST(VideoTileInfo, PlayfieldAttributeTable) {
    struct attribute_case {
        uint16_t attribute;
        uint16_t code;
        uint32_t element;       // after wrapping
        uint32_t palette_base;
        uint8_t pen_mask;
        bool flip_x, flip_y;
        uint8_t category;
    };
    // Colour is bits 0-8, category bit 9, the extra pen bits 10-11, flip x bit 14 and flip y bit
    // 15. A set colour bit 0 or 1 removes pen bit 4 or 5, which would land on the same palette
    // index bit: 0x0C01 has base 16 and mask 0x2F. Codes wrap at 64 elements, so 0xFFFF shows
    // element 63.
    const attribute_case cases[] = {
        {0x0000, 7, 7, 0, 0x0F, false, false, 0},
        {0x0C01, 7, 7, 16, 0x2F, false, false, 0},     // bit 4 only where colour bit 0 is clear
        {0x0C02, 7, 7, 32, 0x1F, false, false, 0},
        {0x0C00, 7, 7, 0, 0x3F, false, false, 0},
        {0x0400, 7, 7, 0, 0x1F, false, false, 0},
        {0x01FF, 7, 7, 0x1FF * 16, 0x0F, false, false, 0},
        {0xC000, 9, 9, 0, 0x0F, true, true, 0},
        {0x4000, 9, 9, 0, 0x0F, true, false, 0},
        {0x8000, 9, 9, 0, 0x0F, false, true, 0},
        {0x0200, 3, 3, 0, 0x0F, false, false, 1},
        {0x0000, video_rig::tile_elements + 3, 3, 0, 0x0F, false, false, 0},
        {0x0000, 0xFFFF, 0xFFFF % video_rig::tile_elements, 0, 0x0F, false, false, 0},
    };
    for (const auto& c : cases) {
        // A new rig for each case keeps earlier tile words out of the result.
        video_rig rig;
        pack_all_tile_pens(rig);
        rig.start();
        // Tile 33 lies at pixel (16, 16), and its words are 0x842 and 0x843. Being off the origin,
        // it also catches a mistaken row or column step.
        const uint32_t tile = 33;   // column 1, row 1 of playfield map 2
        rig.write_playfield(0x800 + 2 * tile, c.attribute);
        rig.write_playfield(0x800 + 2 * tile + 1, c.code);
        auto& map = *rig.video.playfield_maps[1];
        map.refresh();
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                // A flip mirrors the source coordinate: with flip x, screen pixel 0 comes from
                // pixel 15 of the element.
                const int sx = c.flip_x ? 15 - x : x, sy = c.flip_y ? 15 - y : y;
                const uint8_t pen = test_pen(c.element, sx, sy, 63) & c.pen_mask;
                // Opacity counts after masking. Element 7 at (1, 12) has pen 0x30: mask 0x0F
                // leaves 0 and no 0x10 flag, while mask 0x3F keeps both.
                const uint8_t flags = static_cast<uint8_t>(c.category | (pen ? 0x10 : 0));
                ASSERT_EQ(map.pixmap.at(16 + x, 16 + y), c.palette_base + pen)
                    << "attribute " << std::hex << c.attribute << " at " << std::dec << x << "," << y;
                ASSERT_EQ(map.flags_map.at(16 + x, 16 + y), flags) << "attribute " << std::hex << c.attribute;
            }
    }
}

TEST(VideoTileInfo, TextTiles) {
    video_rig rig;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            // Packing past write_charset() is fine here because the video has not been started
            // yet.
            pack_character_pixel(rig.charset.data(), 0xFF, x, y, test_pen(0xFF, x, y, 15));
            pack_character_pixel(rig.charset.data(), 0x12, x, y, test_pen(0x12, x, y, 15));
        }
    rig.start();
    rig.write_text(0, 0x81FF);                           // character 0xFF, colour 0, both flips
    // With 64 words a row, word 65 is column 1, row 1, hence the (8, 8) offset below; colour 63
    // starts at palette index 1008.
    rig.write_text(65, static_cast<uint16_t>((0x3F << 9) | 0x12));   // colour 63, no flips
    auto& map = *rig.video.text_map;
    map.refresh();
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            ASSERT_EQ(map.pixmap.at(x, y), test_pen(0xFF, 7 - x, 7 - y, 15)) << x << "," << y;
            ASSERT_EQ(map.pixmap.at(8 + x, 8 + y), 63 * 16 + test_pen(0x12, x, y, 15)) << x << "," << y;
        }
}

// Row 31 takes its colour word from text RAM's lower half while bit 8 of row * 8 + V is clear.
TEST(VideoTileInfo, PixelLayerColoursFromTextRamHalves) {
    struct half_case {
        uint16_t v;
        uint32_t row;
        bool upper;
    };
    const half_case cases[] = {
        {0, 31, false},    // 248
        {8, 31, true},     // 256
        {0, 0, false},
        {0x100, 0, true},
        {0x1F8, 1, false}, // 0x200
    };
    for (const auto& c : cases) {
        video_rig rig;
        const uint32_t col = 3;
        // Pixel layer elements run down the columns, 32 to each: column 3, row 31 is element 127.
        // The text words that colour them run along the rows, 64 to each.
        const uint32_t element = col * 32 + c.row;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) pack_character_pixel(rig.pixel.data(), element, x, y, test_pen(element, x, y, 15));
        rig.start();
        // The video holds a pointer to this array, so a plain store is enough, provided it comes
        // before refresh().
        rig.control_1[5] = c.v;
        const uint32_t word = col + c.row * 64;
        rig.write_text(word, static_cast<uint16_t>(5 << 9));            // lower half: colour 5
        // The halves differ in both colour and flip, so reading the wrong one changes the index
        // base from 80 to 144 and mirrors the pens.
        rig.write_text(word + 0x800, static_cast<uint16_t>((9 << 9) | 0x0100));   // upper: colour 9, flip x
        auto& map = *rig.video.pixel_map;
        map.refresh();
        // One pixel row is enough, as the colour and flip x apply to the whole tile; row 2 stays
        // row 2 because neither word flips y.
        for (int x = 0; x < 8; ++x) {
            const uint16_t want = c.upper ? static_cast<uint16_t>(9 * 16 + test_pen(element, 7 - x, 2, 15))
                                          : static_cast<uint16_t>(5 * 16 + test_pen(element, x, 2, 15));
            ASSERT_EQ(map.pixmap.at(static_cast<int32_t>(col * 8 + x), static_cast<int32_t>(c.row * 8 + 2)), want)
                << "V " << c.v << " row " << c.row << " x " << x;
        }
    }
}

// Opacity is looked up under the pens the attribute really lets through, not under bits 10-11 alone.
TEST(VideoTileInfo, TileOpacityUnderTheAttributesOwnPenMask) {
    video_rig rig;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            // Element 1 is visible only where pen bit 4 gets through, which makes it the probe for
            // the mask; element 0 stays blank.
            pack_tile_high(rig.regions.tile_high, 1, x, y, 0x10);          // only pen bit 4
            pack_low_planes(rig.regions.tile_low, 2, x, y, 5);             // plain opaque
            pack_low_planes(rig.regions.tile_low, 3, x, y, x < 8 ? 0 : 1); // half transparent
        }
    rig.start();
    struct opacity_case {
        uint16_t attribute;
        uint32_t code;
        uint8_t want;
    };
    // The wanted codes are 1 for opaque, 2 for transparent and 3 for a mix. 0x0401 asks for pen
    // bit 4, but its colour bit 0 takes that away, so element 1 vanishes; 0x0800 lets through only
    // bit 5, with the same result. Code 66 wraps to element 2.
    const opacity_case cases[] = {
        {0x0C01, 1, 2},   // bits 10-11 say 0x3F, but colour bit 0 takes bit 4 away: transparent
        {0x0C00, 1, 1},
        {0x0400, 1, 1},
        {0x0401, 1, 2},
        {0x0800, 1, 2},
        {0x0000, 0, 2},   // element 0 is blank
        {0x0000, 2, 1},
        {0x0000, 3, 3},
        {0x0000, 2 + video_rig::tile_elements, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rig.video.tile_opaque_under(c.attribute, c.code), c.want)
            << "attribute " << std::hex << c.attribute << " code " << c.code;
    // The table itself must agree with the 0x0C00 and 0x0800 cases for element 1, where no colour
    // bit narrows the mask.
    EXPECT_EQ(rig.video.tile_opaque[3][1], 1);
    EXPECT_EQ(rig.video.tile_opaque[2][1], 2);
}
