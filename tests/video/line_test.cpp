#include <gtest/gtest.h>

#include "support/video_rig.h"

namespace {

// Line RAM as the game writes it: byte offsets of the areas, and an enable bit per line.
struct line_rig : video_rig {
    line_rig() { start(); }
    void put(uint32_t area, uint32_t line_number, uint16_t value, uint32_t enable_word, uint32_t bit) {
        line[area / 2 + line_number] = value;
        line[enable_word / 2 + line_number] |= static_cast<uint16_t>(1u << bit);
    }
    line_control_tables& tables() { return *video.line_controls; }
    layer_line_record& record(int k) { return video.line_records[k]; }
    // Pixmap row a record's line points at, and which map it belongs to.
    static int row_of(const mv::tilemap_t& map, const uint16_t* p) {
        return static_cast<int>((p - map.pixmap.pixels.data()) / map.pixmap.pitch);
    }
    static bool in_map(const mv::tilemap_t& map, const uint16_t* p) {
        return p >= map.pixmap.pixels.data() && p < map.pixmap.pixels.data() + map.pixmap.pixels.size();
    }
    void prepare_playfield(uint32_t k, uint32_t x_base = 0, uint32_t y_base = 0) {
        video.prepare_playfield_lines(*video.playfield_maps[k], x_base, y_base, k, video.playfield_pages[k]);
    }
    // Tile row 0 of playfield 1: code `code` in every column except `empty_column`.
    void fill_row(uint16_t attribute, uint16_t code, int empty_column = -1) {
        for (int c = 0; c < 32; ++c) {
            playfield[2 * c] = attribute;
            playfield[2 * c + 1] = c == empty_column ? 0 : code;
        }
    }
};

constexpr uint32_t shown_control = 0x2000;   // layer on, opaque, priority 0

}  // namespace

TEST(VideoLineControls, ValuesCarryToLaterLines) {
    line_rig rig;
    rig.put(0x6200, 10, 0x1234, 0x0400, 1);
    rig.put(0x6200, 50, 0x5678, 0x0400, 1);
    rig.line[0x6200 / 2 + 30] = 0x9999;   // no enable bit: ignored
    rig.video.decode_line_controls();
    for (uint32_t u = 0; u < 256; ++u)
        ASSERT_EQ(rig.tables().blend_word[u], u < 10 ? 0 : u < 50 ? 0x1234 : 0x5678) << "line " << u;
}

TEST(VideoLineControls, FlipScreenCarriesUpwards) {
    line_rig rig;
    rig.video.flip_screen = 1;
    rig.put(0x7600, 200, 0x4321, 0x0600, 3);
    rig.video.decode_line_controls();
    for (uint32_t u = 0; u < 256; ++u)
        ASSERT_EQ(rig.tables().sprite_priority[u], u <= 200 ? 0x4321 : 0) << "line " << u;
}

TEST(VideoLineControls, PlaneEdges) {
    struct edge_case {
        uint16_t plane_word;   // right byte, left byte
        uint16_t high_bits;    // word 0x4400 bits 12-13 for plane 0
        int16_t left, right;
    };
    const edge_case cases[] = {
        {0x302F, 0x0000, 0, 0},
        {0xFF00, 0x0000, 0, 207},
        {0xFF00, 0x2000, 0, 463},
        {0x0030, 0x1000, 256 + 0x30 - 47, 0},
        {0x9060, 0x0000, 0x60 - 47, 0x90 - 48},
    };
    for (const auto& c : cases) {
        line_rig rig;
        rig.put(0x5000, 40, c.plane_word, 0x0200, 0);
        rig.put(0x4400, 40, c.high_bits, 0x0000, 2);
        rig.video.decode_line_controls();
        EXPECT_EQ(rig.tables().plane_left[0][40], c.left) << std::hex << c.plane_word << " " << c.high_bits;
        EXPECT_EQ(rig.tables().plane_right[0][40], c.right) << std::hex << c.plane_word << " " << c.high_bits;
        EXPECT_EQ(rig.tables().plane_left[0][39], 0);
    }
    // Planes 2 and 3 take their bit 8 from word 0x4600: bits 14 and 15 for plane 3.
    line_rig rig;
    rig.put(0x5600, 7, 0x3030, 0x0200, 3);
    rig.put(0x4600, 7, 0xC000, 0x0000, 3);
    rig.video.decode_line_controls();
    EXPECT_EQ(rig.tables().plane_left[3][7], 256 + 0x30 - 47);
    EXPECT_EQ(rig.tables().plane_right[3][7], 256 + 0x30 - 48);
}

TEST(VideoLineControls, SpriteClipWords) {
    struct clip_case {
        uint16_t clip;
        uint32_t inside, excluded;
    };
    // Plane 0 spans columns 100-200, plane 1 250-300.
    const clip_case cases[] = {
        {0x0000, no_window, no_exclusion},
        {0x0010, no_window, pack_window(100, 200)},
        {0x0011, pack_window(100, 200), no_exclusion},
        {0x0111, no_window, pack_window(100, 200)},
        {0x0030, no_window, pack_window(100, 300)},
        {0x0033, pack_window(0x7FFF, 0x7FFF), no_exclusion},   // no overlap: no sprites
        {0x0001, no_window, no_exclusion},                      // selected but not enabled
    };
    for (const auto& c : cases) {
        line_rig rig;
        rig.put(0x5000, 60, (200 + 48) << 8 | (100 + 47), 0x0200, 0);
        rig.put(0x5200, 60, (300 + 48 - 256) << 8 | (250 + 47 - 256), 0x0200, 1);
        rig.put(0x4400, 60, 0xC000, 0x0000, 2);
        rig.put(0x7400, 60, c.clip, 0x0600, 2);
        rig.video.decode_line_controls();
        EXPECT_EQ(rig.tables().sprite_inside[60], c.inside) << "clip " << std::hex << c.clip;
        EXPECT_EQ(rig.tables().sprite_excluded[60], c.excluded) << "clip " << std::hex << c.clip;
    }
}

TEST(VideoLineControls, ScrollWordsAsFixedPoint) {
    const struct {
        uint16_t v;
        uint32_t want;
    } cases[] = {{0x0000, 0}, {0x0040, 0x10000}, {0x0001, 0xFFFFFC00}, {0x0041, 0xFC00}, {0xFFFF, 0x3FE0400}};
    for (const auto& c : cases) EXPECT_EQ(pell_video::scroll_x(c.v), c.want) << std::hex << c.v;
}

TEST(VideoLineControls, LayerBases) {
    line_rig rig;
    rig.control_0[2] = 0x0041;    // X = 0xFC00
    rig.control_0[6] = 3;
    rig.control_1[4] = 5;
    rig.control_1[5] = 0x203;
    EXPECT_EQ(rig.video.playfield_x_base(2), 0xFC00u - 0x50400u - 0x80000u);
    EXPECT_EQ(rig.video.playfield_y_base(2), 3u * 512 + 0x10000);
    EXPECT_EQ(rig.video.text_pixel_x_start(), 36);
    EXPECT_EQ(rig.video.text_pixel_y_start(), -3);
    rig.video.flip_screen = 1;
    EXPECT_EQ(rig.video.playfield_x_base(2), 0xFE650400u + 0x80000u - 0xFC00u);
    EXPECT_EQ(rig.video.playfield_y_base(2), 0x2FF0000u - 3u * 512);
    EXPECT_EQ(rig.video.text_pixel_x_start(), 39);
    EXPECT_EQ(rig.video.text_pixel_y_start(), 3);
}

TEST(VideoLineRecords, ModeFromTheControlWord) {
    const struct {
        uint16_t control;
        uint8_t mode;
    } cases[] = {
        {0x0000, 0}, {0x0005, 0}, {0x2000, 1}, {0x6000, 2}, {0xA000, 3}, {0xE000, 0}, {0x4000, 0},
    };
    for (const auto& c : cases) {
        line_rig rig;
        rig.fill_row(0, 0);   // nothing drawn anywhere: every shown line would go off
        rig.put(0xB000, 0, c.control, 0x0E00, 0);
        rig.video.decode_line_controls();
        rig.prepare_playfield(0);
        // Before the tile scan the mode comes from the control word alone: check pass 1 via the
        // all-empty result (0) and the text layer record, which has no tile scan.
        rig.put(0x7200, 0, c.control, 0x0600, 1);
        rig.video.prepare_text_pixel_lines(*rig.video.text_map, *rig.video.pixel_map, 0, 0);
        const uint8_t want4 = static_cast<uint8_t>(c.mode >= 2 ? c.mode + 0x10 : c.mode);
        EXPECT_EQ(rig.record(4).mode[100], want4) << "control " << std::hex << c.control;
        EXPECT_EQ(rig.record(4).control[100], c.control);
        EXPECT_EQ(rig.record(0).mode[100], 0) << "control " << std::hex << c.control;
    }
}

TEST(VideoLineRecords, FirstRowsAreOffInEveryRecord) {
    for (uint8_t flip : {0, 1}) {
        line_rig rig;
        rig.video.flip_screen = flip;
        for (uint32_t k = 0; k < 4; ++k) rig.put(0xB000 + 0x200 * k, flip ? 255 : 0, shown_control, 0x0E00, k);
        rig.put(0x7200, flip ? 255 : 0, shown_control, 0x0600, 1);
        for (int c = 0; c < 32 * 32 * 8; ++c) rig.playfield[2 * c + 1] = 1;   // every tile has a code
        rig.video.decode_line_controls();
        for (uint32_t k = 0; k < 4; ++k) rig.prepare_playfield(k);
        rig.video.prepare_text_pixel_lines(*rig.video.text_map, *rig.video.pixel_map, 0, 0);
        for (int k = 0; k < 5; ++k)
            for (uint32_t u = 0; u < 256; ++u) {
                const bool hidden = flip ? u >= 232 : u < 24;
                ASSERT_EQ(rig.record(k).mode[u] != 0, !hidden) << "record " << k << " line " << u << " flip " << int{flip};
            }
    }
}

// A line touches 20 tiles when its x sits on a tile boundary and 21 otherwise.
TEST(VideoLineRecords, TilesTouchedAndOpacity) {
    struct scan_case {
        uint32_t x;                 // masked x of column 0, 16.16
        int empty_column;           // -1 = none
        uint16_t attribute;
        uint16_t control;
        uint8_t mode;
    };
    // Tile element 2 is opaque, element 3 only has pen bit 4 (transparent under mask 0x0F).
    const scan_case cases[] = {
        {0x300000, 23, 0, shown_control, 0x81},    // 20 tiles: columns 3-22
        {0x308000, 23, 0, shown_control, 0x01},    // 21 tiles reach the empty column 23
        {0x308000, 24, 0, shown_control, 0x81},
        {0x308000, -1, 0x0200, 0x6000, 0x80 | 0x20 | 2},
        {0x308000, 10, 0x0200, 0xA000, 0x20 | 3},
        {0x1F80000, 0, 0, shown_control, 0x01},    // column 31, then round to columns 0-19
        {0x1F80000, 20, 0, shown_control, 0x81},
        {0x308000, -1, 0, shown_control | 0x0110, 0x01},   // a window takes bit 7 away
    };
    for (const auto& c : cases) {
        line_rig rig;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) pack_low_planes(rig.regions.tile_low, 2, x, y, 5);
        rig.start();
        rig.fill_row(c.attribute, 2, c.empty_column);
        rig.put(0xB000, 0, c.control, 0x0E00, 0);
        rig.video.decode_line_controls();
        // x = x_base + 36.0 + 10 x_step: choose the base that puts column 0 at c.x.
        rig.prepare_playfield(0, c.x - 0x240000 - 0xA0000);
        EXPECT_EQ(rig.record(0).mode[100], c.mode) << "x " << std::hex << c.x << " control " << c.control;
        EXPECT_EQ(rig.record(0).x_frac[100], c.x & 0xFFFF);
    }
    // All tiles empty: off.
    line_rig rig;
    rig.put(0xB000, 0, shown_control, 0x0E00, 0);
    rig.video.decode_line_controls();
    rig.prepare_playfield(0);
    EXPECT_EQ(rig.record(0).mode[100], 0);
}

TEST(VideoLineRecords, OpacityUsesTheTilesOwnPenMask) {
    line_rig rig;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            pack_low_planes(rig.regions.tile_low, 3, x, y, 0);
            pack_tile_high(rig.regions.tile_high, 3, x, y, 0x10);
        }
    rig.start();
    // Bits 10-11 allow pen bit 4, but colour bit 0 takes it away: the tiles are transparent.
    rig.fill_row(0x0C01, 3);
    rig.put(0xB000, 0, shown_control, 0x0E00, 0);
    rig.video.decode_line_controls();
    rig.prepare_playfield(0, 0x300000 - 0x2E0000);
    EXPECT_EQ(rig.record(0).mode[100], 0x01);
    rig.fill_row(0x0C00, 3);
    rig.prepare_playfield(0, 0x300000 - 0x2E0000);
    EXPECT_EQ(rig.record(0).mode[100], 0x81);
}

TEST(VideoLineRecords, ZoomStepsAndRows) {
    line_rig rig;
    for (int c = 0; c < 32 * 32; ++c) rig.playfield[2 * c + 1] = 1;
    rig.put(0xB000, 0, shown_control, 0x0E00, 0);
    rig.put(0x8000, 0, 0x0080, 0x0800, 0);     // y zoom 0x80: one row a line
    rig.put(0x8000, 100, 0xFF80, 0x0800, 0);   // x zoom 0xFF from line 100
    rig.put(0x8000, 101, 0x0080, 0x0800, 0);
    rig.video.decode_line_controls();
    rig.prepare_playfield(0, 0, 0x50000);
    auto& rec = rig.record(0);
    const auto& map = *rig.video.playfield_maps[0];
    EXPECT_EQ(rec.x_step[0], 0x10000u) << "the first line is unzoomed";
    EXPECT_EQ(rec.x_step[99], 0x10000u);
    EXPECT_EQ(rec.x_step[100], 0x100u);
    EXPECT_EQ(rec.x_step[101], 0x10000u);
    // Line 0 does not move y, so line u shows row 5 + u - 1.
    for (uint32_t u : {24u, 25u, 200u})
        EXPECT_EQ(line_rig::row_of(map, rec.src_wrap[u]), static_cast<int>(5 + u - 1)) << "line " << u;
    EXPECT_EQ(rec.src_end[24] - rec.src_wrap[24], 512);
}

// Playfield 2 takes its y zoom from the word whose high byte is playfield 4's x zoom.
TEST(VideoLineRecords, ZoomWordsPairAcrossPlayfields) {
    line_rig rig;
    rig.put(0x8200, 0, 0x4020, 0x0800, 1);
    rig.put(0x8600, 0, 0x1080, 0x0800, 3);
    for (uint32_t k : {1u, 3u}) rig.put(0xB000 + 0x200 * k, 0, shown_control, 0x0E00, k);
    for (int c = 0; c < 32 * 32 * 4; ++c) rig.playfield[2 * c + 1] = 1;
    rig.video.decode_line_controls();
    rig.prepare_playfield(1);
    rig.prepare_playfield(3);
    EXPECT_EQ(rig.record(1).x_step[50], 0x10000u - 0x40u * 256);
    EXPECT_EQ(rig.record(3).x_step[50], 0x10000u - 0x10u * 256);
    // y zoom 0x80 for playfield 2 (one row a line), 0x20 for playfield 4 (a quarter).
    EXPECT_EQ(line_rig::row_of(*rig.video.playfield_maps[1], rig.record(1).src_wrap[101]), 100);
    EXPECT_EQ(line_rig::row_of(*rig.video.playfield_maps[3], rig.record(3).src_wrap[101]), 25);
}

TEST(VideoLineRecords, PaletteOffsetAndScroll) {
    line_rig rig;
    for (int c = 0; c < 32 * 32; ++c) rig.playfield[2 * c + 1] = 1;
    rig.put(0xB000, 0, shown_control, 0x0E00, 0);
    rig.put(0x9000, 30, 0xFE05, 0x0A00, 0);
    rig.put(0xA000, 30, 0x0080, 0x0C00, 0);    // 2.0 pixels
    rig.video.decode_line_controls();
    rig.prepare_playfield(0, 0x10000 - 0x2E0000);
    auto& rec = rig.record(0);
    EXPECT_EQ(rec.palette_add[29], 0);
    EXPECT_EQ(rec.palette_add[30], 0x005u * 16);
    EXPECT_EQ(rec.src[29] - rec.src_wrap[29], 1);
    EXPECT_EQ(rec.src[30] - rec.src_wrap[30], 3);
}

TEST(VideoLineRecords, RowSelectBitNineShowsTheAlternateMaps) {
    line_rig rig;
    for (int c = 0; c < 32 * 32 * 8; ++c) rig.playfield[2 * c + 1] = 1;
    for (uint32_t k : {2u, 3u}) rig.put(0xB000 + 0x200 * k, 0, shown_control, 0x0E00, k);
    rig.put(0x4400, 80, 0x0203, 0x0000, 2);
    rig.put(0x4400, 81, 0x0003, 0x0000, 2);
    rig.put(0x4600, 80, 0x0200, 0x0000, 3);
    rig.video.decode_line_controls();
    rig.prepare_playfield(2);
    rig.prepare_playfield(3);
    auto& v = rig.video;
    EXPECT_TRUE(line_rig::in_map(*v.playfield_maps[2], rig.record(2).src_wrap[79]));
    EXPECT_TRUE(line_rig::in_map(*v.playfield_maps[4], rig.record(2).src_wrap[80]));
    EXPECT_EQ(line_rig::row_of(*v.playfield_maps[4], rig.record(2).src_wrap[80]), 3);   // y base 0 + row select
    EXPECT_TRUE(line_rig::in_map(*v.playfield_maps[2], rig.record(2).src_wrap[81]));
    EXPECT_TRUE(line_rig::in_map(*v.playfield_maps[5], rig.record(3).src_wrap[200]));
    // Each map a line reads is drawn up to date, the alternate ones too though an earlier line
    // read the usual map.
    for (uint32_t m : {2u, 3u, 4u, 5u}) EXPECT_EQ(v.playfield_maps[m]->all_clean, 1) << "map " << m;
}

TEST(VideoLineRecords, TextOrPixelLayerBySpriteBlendWord) {
    line_rig rig;
    rig.put(0x7200, 0, shown_control, 0x0600, 1);
    rig.put(0x6000, 100, 0xA000, 0x0400, 0);
    rig.put(0x6000, 101, 0x2000, 0x0400, 0);
    rig.video.decode_line_controls();
    rig.video.prepare_text_pixel_lines(*rig.video.text_map, *rig.video.pixel_map, 0x205, 300);
    auto& rec = rig.record(4);
    auto& v = rig.video;
    EXPECT_TRUE(line_rig::in_map(*v.text_map, rec.src_wrap[99]));
    EXPECT_EQ(line_rig::row_of(*v.text_map, rec.src_wrap[99]), (300 + 99) & 0x1FF);
    EXPECT_TRUE(line_rig::in_map(*v.pixel_map, rec.src_wrap[100]));
    EXPECT_EQ(line_rig::row_of(*v.pixel_map, rec.src_wrap[100]), (300 + 100) & 0xFF);
    EXPECT_TRUE(line_rig::in_map(*v.text_map, rec.src_wrap[101]));
    EXPECT_EQ(rec.src[99] - rec.src_wrap[99], 5);
    EXPECT_EQ(rec.x_frac[99], 0xFFFFu);
    EXPECT_EQ(rec.x_step[99], 0x10000u);
    EXPECT_EQ(rec.palette_add[99], 0);
}

// Under flip screen the maps are mirrored, so the scan reads the mirrored tiles of video RAM.
TEST(VideoLineRecords, FlipScreenScansMirroredTiles) {
    for (int empty : {8, 28}) {
        line_rig rig;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) pack_low_planes(rig.regions.tile_low, 2, x, y, 5);
        rig.start();
        rig.video.flip_screen = 1;
        for (int c = 0; c < 32; ++c) rig.playfield[31 * 64 + 2 * c + 1] = c == empty ? 0 : 2;
        rig.put(0xB000, 255, shown_control, 0x0E00, 0);
        rig.video.decode_line_controls();
        // Column 0 at x = 0x300000 (map columns 3-22, RAM columns 9-28), map row 0 (RAM row 31).
        rig.prepare_playfield(0, 0x840000u - (0x300000u - 0xA0000u), 0xFF000000u);
        EXPECT_EQ(rig.record(0).mode[100], empty == 8 ? 0x81 : 0x01) << "empty RAM column " << empty;
        EXPECT_EQ(rig.record(0).x_step[255], 0x10000u);
    }
}

// Two selected planes that do not overlap leave no inside window: the layer is off on that line.
TEST(VideoLineRecords, EmptyInsideWindowTurnsTheLayerOff) {
    for (uint16_t clip : {uint16_t{0x0110}, uint16_t{0x0330}}) {
        line_rig rig;
        for (int c = 0; c < 32 * 32; ++c) rig.playfield[2 * c + 1] = 1;
        rig.put(0x5000, 60, (200 + 48) << 8 | (100 + 47), 0x0200, 0);
        rig.put(0x5200, 60, (300 + 48 - 256) << 8 | (250 + 47 - 256), 0x0200, 1);
        rig.put(0x4400, 60, 0xC000, 0x0000, 2);
        rig.put(0xB000, 60, static_cast<uint16_t>(shown_control | clip), 0x0E00, 0);
        rig.video.decode_line_controls();
        rig.prepare_playfield(0);
        auto& rec = rig.record(0);
        if (clip == 0x0110) {
            EXPECT_EQ(rec.mode[60], 0x01) << "plane 0 alone: a window, so no bit 7";
            EXPECT_EQ(rec.inside[60], pack_window(100, 200));
        } else {
            EXPECT_EQ(rec.mode[60], 0) << "planes 0 and 1 do not overlap";
        }
    }
}
