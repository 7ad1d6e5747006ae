#include <gtest/gtest.h>

#include <vector>

#include "support/video_rig.h"
#include "video/tilemap.h"

namespace {

// A 32 x 32 map of 8 x 8 tiles over a raw set of four elements whose pixel (x, y) of element e
// holds e * 64 + y * 8 + x masked to what the test wants.
struct map_rig {
    std::vector<uint8_t> pixels;
    std::unique_ptr<mv::graphics_set> set;
    mv::graphics_set* slots[8] = {};
    std::vector<uint32_t> calls;       // memory indexes passed to the callback
    uint32_t element_of_tile = 0;
    uint32_t palette_base = 0;
    uint8_t pen_mask = 0xFF;
    uint8_t tile_flags = 0;
    uint8_t category = 0;
    std::unique_ptr<mv::tilemap_t> map;

    explicit map_rig(bool column_major = false, uint32_t cols = 32, uint32_t rows = 32) {
        pixels.resize(4 * 64);
        for (uint32_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i);
        set = std::make_unique<mv::graphics_set>(raw_layout(), pixels.data(), pixels.size(), 1, 0);
        slots[2] = set.get();
        map = std::make_unique<mv::tilemap_t>(
            slots,
            [this](mv::tilemap_t&, mv::tile_data& tile, uint32_t m) {
                calls.push_back(m);
                uint32_t c = element_of_tile;
                tile.pen_data = set->element(c);
                tile.palette_base = palette_base;
                tile.pen_mask = pen_mask;
                tile.flags = tile_flags;
                tile.category = category;
                tile.set_index = 2;
            },
            column_major, 8, 8, cols, rows);
    }
    static mv::graphics_layout raw_layout() { return raw_test_layout(8, 8, 4); }
};

}  // namespace

TEST(VideoTilemap, FirstRefreshDrawsEveryTileOnce) {
    map_rig rig;
    EXPECT_EQ(rig.map->pixmap.width, 256);
    EXPECT_EQ(rig.map->pixmap.pitch, 256);
    rig.map->refresh();
    ASSERT_EQ(rig.calls.size(), 32u * 32u);
    std::vector<int> seen(32 * 32, 0);
    for (uint32_t m : rig.calls) ++seen[m];
    for (int n : seen) ASSERT_EQ(n, 1);
    rig.calls.clear();
    rig.map->refresh();
    EXPECT_TRUE(rig.calls.empty()) << "nothing changed, nothing redrawn";
}

TEST(VideoTilemap, InvalidateRedrawsOnlyThatTile) {
    map_rig rig;
    rig.map->refresh();
    rig.calls.clear();
    rig.map->invalidate_tile(32 * 32);          // one past the end
    rig.map->invalidate_tile(0xFFFFFFFF);
    EXPECT_EQ(rig.map->all_clean, 1);
    rig.map->refresh();
    EXPECT_TRUE(rig.calls.empty());
    rig.map->invalidate_tile(37);
    rig.map->refresh();
    EXPECT_EQ(rig.calls, std::vector<uint32_t>{37});
}

TEST(VideoTilemap, SerialChangeOfAUsedSetRedrawsAll) {
    map_rig rig;
    rig.map->refresh();
    rig.calls.clear();
    rig.set->mark_written(1);
    rig.map->refresh();
    EXPECT_EQ(rig.calls.size(), 32u * 32u);
    // A set the map never used does not matter.
    mv::graphics_set other(map_rig::raw_layout(), rig.pixels.data(), rig.pixels.size(), 1, 0);
    rig.slots[3] = &other;
    rig.calls.clear();
    other.mark_written(0);
    rig.map->refresh();
    EXPECT_TRUE(rig.calls.empty());
}

// Memory tile 0 lands at logical (31, 31) under flip 3, its pixels mirrored both ways.
TEST(VideoTilemap, FlipBothWaysMirrorsTilesAndPixels) {
    map_rig rig;
    rig.element_of_tile = 1;
    rig.map->rebuild_flip_maps(3);
    EXPECT_EQ(rig.map->memory_to_logical[0], 31u * 32 + 31);
    EXPECT_EQ(rig.map->logical_to_memory[31 * 32 + 31], 0u);
    rig.map->refresh();
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const uint16_t want = static_cast<uint16_t>(64 + (7 - y) * 8 + (7 - x));
            ASSERT_EQ(rig.map->pixmap.at(248 + x, 248 + y), want) << x << "," << y;
        }
    // A tile's own flip x cancels the map's: only the rows stay mirrored.
    rig.tile_flags = 1;
    rig.map->invalidate_tile(0);
    rig.map->refresh();
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            ASSERT_EQ(rig.map->pixmap.at(248 + x, 248 + y), 64 + (7 - y) * 8 + x) << x << "," << y;
}

TEST(VideoTilemap, ColumnMajorIndexes) {
    map_rig rig(true, 4, 2);
    // Memory index col * rows + row: memory 1 is column 0, row 1.
    EXPECT_EQ(rig.map->memory_to_logical[1], 1u * 4 + 0);
    EXPECT_EQ(rig.map->memory_to_logical[2], 0u * 4 + 1);
}

TEST(VideoTilemap, TransparentPenAndFlagBits) {
    map_rig rig;
    rig.pen_mask = 0x07;       // pens 0-7; pixel 8 (row 1, column 0) masks to pen 0
    rig.category = 1;
    rig.tile_flags = 0x20;     // a tile flag bit that reaches the flags map
    rig.map->make_pen_transparent(0);
    rig.map->refresh();
    EXPECT_EQ(rig.map->flags_map.at(0, 0), 0x21) << "pen 0: category and tile flag only";
    EXPECT_EQ(rig.map->flags_map.at(0, 1), 0x21) << "pixel 8 masks to pen 0";
    EXPECT_EQ(rig.map->flags_map.at(1, 0), 0x31);
    EXPECT_EQ(rig.map->pixmap.at(1, 1), 1) << "pixel 9 masks to pen 1";
    // Another transparent pen: the old one turns opaque again and everything is redrawn.
    rig.calls.clear();
    rig.map->make_pen_transparent(1);
    EXPECT_EQ(rig.map->all_dirty, 1);
    rig.map->refresh();
    EXPECT_EQ(rig.calls.size(), 32u * 32u);
    EXPECT_EQ(rig.map->flags_map.at(0, 0), 0x31);
    EXPECT_EQ(rig.map->flags_map.at(1, 0), 0x21);
    // The same pen again changes nothing.
    rig.map->make_pen_transparent(1);
    EXPECT_EQ(rig.map->all_dirty, 0);
}

TEST(VideoTilemap, PaletteIndexIsBasePlusMaskedPenIn16Bits) {
    map_rig rig;
    rig.palette_base = 0xFFF0;
    rig.element_of_tile = 0;
    rig.map->refresh();
    EXPECT_EQ(rig.map->pixmap.at(5, 0), 0xFFF5);
    EXPECT_EQ(rig.map->pixmap.at(0, 2), 0x0000) << "0xFFF0 + 16 wraps";
}

// Tiles of every shape land where their flips put them: the 8 and 16 pixel wide tiles of the
// board's maps and shapes it does not use (narrow, wide, taller than 16). Pixel i (y * width +
// x) of memory tile m holds pen 3i + 11m + 1 (mod 256), different for every pixel of a tile and
// from tile to tile, so a pixel stored in another's place shows.
TEST(VideoTilemap, TilesOfEveryShapeStoreTheirRowsMirroredAsFlipped) {
    struct shape {
        uint16_t width, height;
    };
    const shape shapes[] = {{8, 8}, {16, 16}, {16, 8}, {8, 16}, {5, 20}, {12, 3}, {32, 4}};
    constexpr uint32_t cols = 3, rows = 2;
    for (const shape& s : shapes)
        for (uint8_t flips = 0; flips < 4; ++flips) {
            const uint32_t size = uint32_t{s.width} * s.height;
            std::vector<uint8_t> pens(size * cols * rows);
            for (uint32_t m = 0; m < cols * rows; ++m)
                for (uint32_t i = 0; i < size; ++i) pens[m * size + i] = static_cast<uint8_t>(3 * i + 11 * m + 1);
            mv::graphics_set* no_sets[8] = {};
            mv::tilemap_t map(
                no_sets,
                [&](mv::tilemap_t&, mv::tile_data& tile, uint32_t m) {
                    tile.pen_data = pens.data() + m * size;
                    tile.palette_base = 0x300;
                    tile.flags = static_cast<uint8_t>(flips | 0x40);
                    tile.category = 1;
                },
                false, s.width, s.height, cols, rows);
            map.refresh();
            for (uint32_t m = 0; m < cols * rows; ++m)
                for (uint32_t y = 0; y < s.height; ++y)
                    for (uint32_t x = 0; x < s.width; ++x) {
                        const uint32_t px = (m % cols) * s.width + ((flips & 1) ? s.width - 1 - x : x);
                        const uint32_t py = (m / cols) * s.height + ((flips & 2) ? s.height - 1 - y : y);
                        const int32_t at_x = static_cast<int32_t>(px), at_y = static_cast<int32_t>(py);
                        const uint32_t pen = (3 * (y * s.width + x) + 11 * m + 1) & 0xFF;
                        ASSERT_EQ(map.pixmap.at(at_x, at_y), 0x300 + pen)
                            << s.width << "x" << s.height << " flips " << int{flips} << " tile " << m << " pixel " << x
                            << "," << y;
                        // The category, tile flag bit 6 and the opaque pen's layer flag.
                        ASSERT_EQ(map.flags_map.at(at_x, at_y), 0x51)
                            << s.width << "x" << s.height << " flips " << int{flips} << " tile " << m << " pixel " << x
                            << "," << y;
                    }
        }
}
