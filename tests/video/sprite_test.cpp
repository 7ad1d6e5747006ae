/*
 * Checks two stages of sprite handling: the walk that turns sprite RAM entries into a list of
 * pieces, and the drawing of such pieces into the bitmap. The list tests write entries with
 * place(), add jump or control words afterwards, and compare what walk() returns with values
 * worked out by hand; one test runs vblank() instead, to see the delay between a write and its
 * list. The drawing tests use draw_rig, whose patterns and palette let a bitmap pixel be read back
 * as the source column or row it came from. The last test draws the same pieces through two row
 * loops and needs identical bitmaps and priority maps.
 */
#include <gtest/gtest.h>

#include <vector>

#include "support/video_rig.h"

namespace {

// Entry n of a bank, as the game writes it: word 2 bit 15 makes positions absolute.
uint16_t* entry(video_rig& rig, uint32_t bank, uint32_t n) { return &rig.sprite[bank * 0x4000 + 8 * n]; }

// Positions are cut to 12 bits, so -2000 is stored as 0x830. Words 2 and 3 are assigned whole,
// which clears bit 15 of word 3: a test that wants a control entry must OR that bit in after this
// call. Words 5 to 7 keep what they held.
void place(uint16_t* e, uint16_t code, int x, int y, uint16_t zoom = 0, uint16_t word4 = 0) {
    e[0] = code;
    e[1] = zoom;
    e[2] = static_cast<uint16_t>(0x8000 | (x & 0xFFF));
    e[3] = static_cast<uint16_t>(y & 0xFFF);
    e[4] = word4;
}

// Builds straight from the rig's sprite RAM, so the frame delay of vblank() plays no part. The
// result is a copy of the range up to sprite_list_end, which points one past the last piece, so a
// later build does not change it.
std::vector<sprite_list_entry> walk(video_rig& rig) {
    rig.video.build_sprite_list(rig.sprite.data());
    return {rig.video.sprite_list.get(), rig.video.sprite_list_end};
}

std::vector<uint32_t> codes(const std::vector<sprite_list_entry>& list) {
    std::vector<uint32_t> out;
    for (const auto& e : list) out.push_back(e.code);
    return out;
}

// For tests that need no sprite patterns. draw_rig below does not derive from this, because it
// packs its patterns before it calls start().
struct started_rig : video_rig {
    started_rig() { start(); }
};

}  // namespace

TEST(VideoSpriteList, JumpsAndTheirEnds) {
    started_rig rig;
    place(entry(rig, 0, 0), 1, 100, 100);
    // Bit 15 of word 6 marks a jump and the low bits name the target: 0x8005 goes on at entry 5.
    entry(rig, 0, 0)[6] = 0x8005;                  // a jump is itself drawn
    place(entry(rig, 0, 1), 7, 100, 100);          // skipped over
    place(entry(rig, 0, 5), 2, 100, 100);
    place(entry(rig, 0, 6), 3, 100, 100);
    // Code 3 must be missing although the entry has a valid code and position, and code 4 shows
    // that the walk does not fall through to entry 7.
    entry(rig, 0, 6)[6] = 0x8006;                  // jump to itself: ends, not drawn
    place(entry(rig, 0, 7), 4, 100, 100);
    EXPECT_EQ(codes(walk(rig)), (std::vector<uint32_t>{1, 2}));
}

TEST(VideoSpriteList, BankSwitchRunsToTheEndOfBankOne) {
    started_rig rig;
    place(entry(rig, 0, 0), 1, 100, 100);
    // ORed in after place(), which would have cleared it.
    entry(rig, 0, 0)[3] |= 0x8000;                 // control entry
    // Bit 0 does two things: it moves the walk to bank 1 and it becomes bit 16 of this entry's own
    // code, hence 0x10001. Entries 1, 2 and 1023 of bank 1 have word 5 clear, so their codes stay
    // 2, 3 and 4.
    entry(rig, 0, 0)[5] = 0x0001;                  // bank 1 (and code bit 16)
    place(entry(rig, 0, 1), 9, 100, 100);          // not reached
    place(entry(rig, 1, 0), 9, 100, 100);          // not reached: the walk goes on at entry 1
    place(entry(rig, 1, 1), 2, 100, 100);
    place(entry(rig, 1, 2), 3, 100, 100);
    entry(rig, 1, 2)[3] |= 0x8000;                 // control without bank bit: stays in bank 1
    // Entries 3 to 1022 have code 0: they add no piece but do not stop the walk either.
    place(entry(rig, 1, 1023), 4, 100, 100);
    // Word 0x6000 is 0x4000 + 8 * 1024, one entry past the last one of bank 1.
    place(&rig.sprite[0x6000], 9, 100, 100);       // past bank 1
    EXPECT_EQ(codes(walk(rig)), (std::vector<uint32_t>{0x10001, 2, 3, 4}));

    // A bank switch with a jump continues at the jump target in bank 1.
    started_rig jump;
    place(entry(jump, 0, 0), 1, 100, 100);
    entry(jump, 0, 0)[3] |= 0x8000;
    entry(jump, 0, 0)[5] = 0x0001;
    // Target 10 is looked up after the switch, so it means entry 10 of bank 1.
    entry(jump, 0, 0)[6] = 0x800A;
    place(entry(jump, 1, 10), 2, 100, 100);
    place(entry(jump, 1, 11), 3, 100, 100);
    EXPECT_EQ(codes(walk(jump)), (std::vector<uint32_t>{0x10001, 2, 3}));
}

TEST(VideoSpriteList, ZoomSetsPieceSize) {
    struct zoom_case {
        uint16_t zoom;
        uint16_t width, height;   // 0 = nothing emitted
    };
    // The low byte shrinks the width and the high byte the height. The sizes match (0x100 - zoom +
    // 8) / 16 rounded down: 0x10 gives 248 / 16 = 15, 0x40 gives 200 / 16 = 12, 0xF8 gives 16 / 16
    // = 1 and 0xF9 gives 15 / 16 = 0. One side of 0 drops the whole piece, even if the other is
    // 16.
    const zoom_case cases[] = {
        {0x0000, 16, 16}, {0x8080, 8, 8}, {0x00F8, 1, 16}, {0xF800, 16, 1},
        {0x00F9, 0, 0}, {0x00FF, 0, 0}, {0xF900, 0, 0}, {0x4010, 15, 12},
    };
    for (const auto& c : cases) {
        started_rig rig;
        place(entry(rig, 0, 0), 1, 100, 100, c.zoom);
        const auto list = walk(rig);
        if (c.width == 0) {
            EXPECT_TRUE(list.empty()) << "zoom " << std::hex << c.zoom;
            continue;
        }
        ASSERT_EQ(list.size(), 1u) << "zoom " << std::hex << c.zoom;
        EXPECT_EQ(list[0].width, c.width) << "zoom " << std::hex << c.zoom;
        EXPECT_EQ(list[0].height, c.height) << "zoom " << std::hex << c.zoom;
    }
}

TEST(VideoSpriteList, BlocksAdvanceAcrossAndDown) {
    started_rig rig;
    // Four pieces across at x zoom 0x80, then one back at the block's x, one row down.
    place(entry(rig, 0, 0), 1, 100, 60, 0x0080, 0x0800);
    // The zeros for position and zoom are ignored: these pieces take the block's zoom, so they are
    // 8 wide and step by 8. Bit 0x0800 is set on each entry but the last of the block and ties the
    // following entry to it. In word 4 the top two bits steer x and the next two y: 11 advances,
    // 01 holds, 00 returns to the block's start.
    for (uint32_t n = 1; n < 4; ++n) place(entry(rig, 0, n), static_cast<uint16_t>(1 + n), 0, 0, 0, 0xC000 | 0x0800);
    // Down moves by the piece height, which is 16 as the y zoom is 0: 60 + 16 = 76.
    place(entry(rig, 0, 4), 5, 0, 0, 0, 0x3000 | 0x0800);   // x back to the block, y down
    place(entry(rig, 0, 5), 6, 0, 0, 0, 0x5000);            // x and y stay
    const auto list = walk(rig);
    ASSERT_EQ(list.size(), 6u);
    const int32_t want_x[] = {100, 108, 116, 124, 100, 100};
    const int32_t want_y[] = {60, 60, 60, 60, 76, 76};
    const uint16_t want_w[] = {8, 8, 8, 8, 8, 8};
    for (size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].x, want_x[i]) << "piece " << i;
        EXPECT_EQ(list[i].y, want_y[i]) << "piece " << i;
        EXPECT_EQ(list[i].width, want_w[i]) << "piece " << i;
        EXPECT_EQ(list[i].height, 16) << "piece " << i;
    }
}

TEST(VideoSpriteList, ContinuedColourAndOwnFlips) {
    started_rig rig;
    place(entry(rig, 0, 0), 1, 100, 100, 0, 0x0800 | 0x45);
    // Bit 0x0400 makes the entry take the block's colour 0x45 in place of its own 0xC3. The
    // priority follows the colour actually used, as its top two bits: 0x45 gives 1, 0xC3 gives 3.
    place(entry(rig, 0, 1), 2, 0, 0, 0, 0x0800 | 0x0400 | 0x0100 | 0xC3);   // block colour, flip x
    place(entry(rig, 0, 2), 3, 0, 0, 0, 0x0200 | 0xC3);                     // own colour, flip y
    const auto list = walk(rig);
    // Flips belong to one piece and are not carried along the block: the third piece has flip y
    // alone, although the second had flip x.
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[1].colour, 0x45);
    EXPECT_EQ(list[1].priority, 1);
    EXPECT_EQ(list[1].flip_x, 1);
    EXPECT_EQ(list[1].flip_y, 0);
    EXPECT_EQ(list[2].colour, 0xC3);
    EXPECT_EQ(list[2].priority, 3);
    EXPECT_EQ(list[2].flip_x, 0);
    EXPECT_EQ(list[2].flip_y, 1);
}

TEST(VideoSpriteList, OffsetsAddUnlessWordTwoSaysNot) {
    started_rig rig;
    uint16_t* e = entry(rig, 0, 0);
    e[2] = 0xA000 | 10;   // master offset (10, 20), code 0: nothing drawn
    e[3] = 20;
    e = entry(rig, 0, 1);
    // 0xFFB is -5 in 12 bits, so offsets are read as signed.
    e[2] = 0x5000 | 0xFFB;   // sub-offset (-5, 7)
    e[3] = 7;
    // Word 2 decides for both axes. Plain 100 gets both offsets: x is 100 + 10 - 5 = 105 and y is
    // 100 + 20 + 7 = 127. Bit 0x4000 leaves out the sub-offset, giving 110 and 120; bit 0x8000
    // leaves out both, with or without 0x4000.
    const struct {
        uint16_t word2;
        int32_t x, y;
    } cases[] = {{100, 105, 127}, {0x4000 | 100, 110, 120}, {0x8000 | 100, 100, 100}, {0xC000 | 100, 100, 100}};
    for (uint32_t n = 0; n < 4; ++n) {
        e = entry(rig, 0, 2 + n);
        e[0] = static_cast<uint16_t>(1 + n);
        e[2] = cases[n].word2;
        e[3] = 100;
    }
    const auto list = walk(rig);
    ASSERT_EQ(list.size(), 4u);
    for (uint32_t n = 0; n < 4; ++n) {
        EXPECT_EQ(list[n].x, cases[n].x) << "word 2 " << std::hex << cases[n].word2;
        EXPECT_EQ(list[n].y, cases[n].y) << "word 2 " << std::hex << cases[n].word2;
    }
}

TEST(VideoSpriteList, VisibleAreaAndFlipScreen) {
    struct edge_case {
        bool flip;
        int x, y;
        bool kept;
        int32_t stored_x, stored_y;
    };
    // Each pair of neighbouring cases sits on either side of a limit. A piece is kept if part of
    // it lies in columns 46 to 365 and rows 31 to 254. Under flip the test applies to the mirrored
    // position, so x 131 becomes 512 - 131 - 16 = 365 and stays, while 130 becomes 366 and goes.
    // Stored values of dropped pieces are fillers and are not compared.
    const edge_case cases[] = {
        {false, 40, 100, true, 40, 100},      // 40 + 16 > 46
        {false, 31, 100, true, 31, 100},      // 31 + 16 > 46: its last column shows
        {false, 30, 100, false, 0, 0},        // 30 + 16 = 46: nothing shows
        {false, 366, 100, false, 0, 0},
        {false, 365, 100, true, 365, 100},
        {false, 100, 15, false, 0, 0},        // 15 + 16 = 31
        {false, 100, 255, false, 0, 0},
        {false, -2000, 100, false, 0, 0},
        {true, 200, 50, true, 296, 190},      // 512 - 200 - 16, 256 - 50 - 16
        {true, 40, 100, false, 0, 0},         // mirrored to 456
        {true, 131, 100, true, 365, 140},
        {true, 130, 100, false, 0, 0},        // mirrored to 366
    };
    for (const auto& c : cases) {
        started_rig rig;
        place(entry(rig, 0, 0), 1, c.x, c.y, 0, 0x0100);
        if (c.flip) {
            entry(rig, 0, 0)[3] |= 0x8000;
            // The screen flip takes effect for the very entry that sets it, since the same entry
            // is expected at its mirrored place.
            entry(rig, 0, 0)[5] = 0x2000;
        }
        const auto list = walk(rig);
        ASSERT_EQ(list.size(), c.kept ? 1u : 0u) << "x " << c.x << " y " << c.y << " flip " << c.flip;
        if (!c.kept) continue;
        EXPECT_EQ(list[0].x, c.stored_x) << "x " << c.x;
        EXPECT_EQ(list[0].y, c.stored_y) << "y " << c.y;
        // The entry asks for flip x. The screen flip inverts both flips, which leaves x unflipped
        // and y flipped.
        EXPECT_EQ(list[0].flip_x, c.flip ? 0 : 1);
        EXPECT_EQ(list[0].flip_y, c.flip ? 1 : 0);
        EXPECT_EQ(rig.video.flip_screen, c.flip ? 1 : 0);
    }
}

// The entry has code 0 and draws nothing, yet its control word counts. The planes come from bits 8
// and up of word 5, 0x0200 giving 2, and the mask is 2 * 16 + 15 = 0x2F.
TEST(VideoSpriteList, ControlEntrySetsPlanesAndPenMask) {
    started_rig rig;
    entry(rig, 0, 0)[3] = 0x8000;
    entry(rig, 0, 0)[5] = 0x0200;
    walk(rig);
    EXPECT_EQ(rig.video.sprite_extra_planes, 2);
    EXPECT_EQ(rig.video.sprite_pen_mask, 0x2F);
}

TEST(VideoSpriteList, CapsAtTenTwentyFourPiecesAndSkipsEmptyCodes) {
    started_rig rig;
    for (uint32_t n = 0; n <= 1000; ++n) place(entry(rig, 0, n), static_cast<uint16_t>(n + 1), 100, 100);
    // Entry 1000 switches to bank 1 and jumps to entry 0, which the walk takes in bank 1.
    entry(rig, 0, 1000)[3] |= 0x8000;
    entry(rig, 0, 1000)[5] = 0x0001;
    // Bit 15 with target 0 is still a jump. Without it the walk would go on at entry 1001 of bank
    // 1.
    entry(rig, 0, 1000)[6] = 0x8000;
    for (uint32_t n = 0; n < 1024; ++n) place(entry(rig, 1, n), static_cast<uint16_t>(0x2000 + n), 100, 100);
    auto list = walk(rig);
    ASSERT_EQ(list.size(), 1024u);
    // Bank 0 fills places 0 to 1000, the last being entry 1000 with code 1001 and bit 16 from its
    // control word. That leaves 23 places for bank 1, codes 0x2000 to 0x2000 + 22.
    EXPECT_EQ(list[1000].code, 0x10000u + 1001);
    EXPECT_EQ(list[1023].code, 0x2000u + 22);

    started_rig sparse;
    for (uint32_t n = 0; n < 1024; ++n) place(entry(sparse, 0, n), static_cast<uint16_t>(n % 2 ? n : 0), 100, 100);
    list = walk(sparse);
    // The 512 even entries have code 0 and take no place in the list.
    EXPECT_EQ(list.size(), 512u);
}

TEST(VideoSpriteList, CyclesEnd) {
    started_rig rig;
    // Two entries that jump to each other and draw nothing: the cap on pieces can never be reached
    // here, so the walk has to end by some other limit.
    entry(rig, 0, 0)[6] = 0x8001;
    entry(rig, 0, 1)[6] = 0x8000;
    EXPECT_TRUE(walk(rig).empty());

    // A cycle that draws fills the list.
    place(entry(rig, 0, 0), 1, 100, 100);
    // Now each round through entries 0 and 1 adds one piece, and the walk stops at the cap of
    // 1024.
    entry(rig, 0, 0)[6] = 0x8001;
    EXPECT_EQ(walk(rig).size(), 1024u);
}

TEST(VideoSpriteList, ListAppearsTwoFramesAfterTheWrite) {
    started_rig rig;
    place(entry(rig, 0, 0), 1, 100, 100);
    // Reads the live pointers at each call, so it reports the list as the latest vblank() left it.
    auto count = [&] { return rig.video.sprite_list_end - rig.video.sprite_list.get(); };
    rig.video.vblank();
    EXPECT_EQ(count(), 0) << "built from the copy taken before the write";
    rig.video.vblank();
    EXPECT_EQ(count(), 1);
    // Removing the sprite is delayed just as adding it was: the next list still has the piece, the
    // one after is empty.
    entry(rig, 0, 0)[0] = 0;
    rig.video.vblank();
    EXPECT_EQ(count(), 1);
    rig.video.vblank();
    EXPECT_EQ(count(), 0);
}

namespace {

// Sprite elements whose pens tell where they came from, palette entry i = i, extra planes 1.
struct draw_rig : video_rig {
    // Element 1 has pen 0x10 + column, element 2 has pen 0x10 + row, and element 3 has 0x30 or
    // 0x31 for even or odd columns. The set high bit keeps column 0 and row 0 from being pen 0,
    // which is transparent.
    draw_rig() {
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                pack_low_planes(regions.sprite_low, 1, x, y, static_cast<uint8_t>(x));
                pack_sprite_high(regions.sprite_high, 1, x, y, 0x10);
                pack_low_planes(regions.sprite_low, 2, x, y, static_cast<uint8_t>(y));
                pack_sprite_high(regions.sprite_high, 2, x, y, 0x10);
                pack_low_planes(regions.sprite_low, 3, x, y, static_cast<uint8_t>(x & 1));
                pack_sprite_high(regions.sprite_high, 3, x, y, 0x30);
            }
        start();
        // With each palette entry holding its own index, the low 16 bits of a bitmap pixel tell
        // which entry was drawn; pen() depends on this.
        for (uint32_t i = 0; i < 8192; ++i) write_palette(i, i);
        video.sprite_extra_planes = 1;
        // Must match the extra planes, as 16 * planes + 15. Tests that change one field set the
        // other too.
        video.sprite_pen_mask = 0x1F;
    }
    void draw(uint32_t code, bool fx, bool fy, int32_t x, int32_t y, int32_t w, int32_t h, uint8_t prio = 0,
              uint32_t colour = 0) {
        // Bypasses the list, so position, size and flips reach the drawing code as given, clipped
        // to the visible area.
        video.draw_zoomed_sprite(video.bitmap, video.visible_area, *video.sprite_set, code, colour, fx, fy, x, y, w, h, prio);
    }
    // Pen drawn at (x, y), or -1 where nothing was drawn.
    int pen(int32_t x, int32_t y, uint32_t colour = 0) const {
        // Sprite colours start at palette entry 4096 with 16 entries a colour, so a drawn pixel is
        // never 0 and 0 can stand for untouched. With colour 0x84, entry 6227 gives 6227 - 4096 -
        // 2112 = 19, pen 0x13. The caller must pass the colour that was drawn, or the result is
        // off by 16 per step.
        const uint32_t p = video.bitmap.at(x, y);
        return p == 0 ? -1 : static_cast<int>((p & 0xFFFF) - 4096 - colour * 16);
    }
};

}  // namespace

TEST(VideoSpriteDraw, SourceColumnsFollowWidthAndFlip) {
    // The source column under each drawn column, worked out by hand: 16 source columns spread
    // over the width in 16.16 steps of 0x100000 / width, from (width - 1) steps in and down
    // under flip.
    struct width_case {
        int32_t width;
        bool flip;
        std::vector<int> columns;
    };
    const width_case cases[] = {
        {16, false, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
        {16, true, {15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}},
        {8, false, {0, 2, 4, 6, 8, 10, 12, 14}},     // 0x20000 a column
        {8, true, {14, 12, 10, 8, 6, 4, 2, 0}},
        {5, false, {0, 3, 6, 9, 12}},                // 0x33333: 3.2 source columns a column
        {5, true, {12, 9, 6, 3, 0}},                 // from 4 x 0x33333 = 0xccccc
        {3, false, {0, 5, 10}},                      // 0x55555
        {3, true, {10, 5, 0}},
        {1, false, {0}},                             // 0x100000, and no step in under flip
        {1, true, {0}},
        {15, false, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}},   // 0x11111: column 15 is never reached
        {15, true, {14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}},
    };
    for (const auto& c : cases) {
        // Stops before the loop below could index past a column list of the wrong length.
        ASSERT_EQ(c.columns.size(), size_t(c.width)) << "width " << c.width << " flip " << c.flip;
        draw_rig rig;
        rig.draw(1, c.flip, false, 100, 100, c.width, 16);
        for (int32_t i = 0; i < c.width; ++i)
            EXPECT_EQ(rig.pen(100 + i, 105), 0x10 | c.columns[i]) << "width " << c.width << " flip " << c.flip << " column " << i;
        // The column just past the piece must be untouched, which catches a row drawn one pixel
        // too wide.
        EXPECT_EQ(rig.pen(100 + c.width, 105), -1) << "width " << c.width << " flip " << c.flip;
    }
}

TEST(VideoSpriteDraw, SourceRowsFollowHeightAndFlip) {
    draw_rig rig;
    rig.draw(2, false, true, 100, 100, 16, 4);
    const int want[] = {12, 8, 4, 0};   // 0x40000 a row, from (4 - 1) x 0x40000 down
    for (int r = 0; r < 4; ++r) EXPECT_EQ(rig.pen(101, 100 + r), 0x10 | want[r]) << "row " << r;
    EXPECT_EQ(rig.pen(101, 104), -1);
}

TEST(VideoSpriteDraw, LeftClipStartsInsideTheElement) {
    for (bool flip : {false, true}) {
        draw_rig rig;
        // The piece covers columns 40 to 55 and the clip removes the first six. Column 46 must
        // therefore show source column 6, or 15 - 6 = 9 under flip, and not start again at 0 or
        // 15.
        rig.draw(1, flip, false, 40, 100, 16, 16);
        EXPECT_EQ(rig.pen(45, 100), -1);
        EXPECT_EQ(rig.pen(46, 100), 0x10 | (flip ? 9 : 6)) << "flip " << flip;
        EXPECT_EQ(rig.pen(55, 100), 0x10 | (flip ? 0 : 15)) << "flip " << flip;
    }
}

TEST(VideoSpriteDraw, EarlierPixelsStayAndPrioritiesAreMarked) {
    draw_rig rig;
    rig.draw(1, false, false, 100, 100, 16, 16, 3);
    // Covers columns 108 to 123, so 108 to 115 overlap the first piece.
    rig.draw(2, false, false, 108, 100, 16, 16, 0);
    EXPECT_EQ(rig.pen(110, 103), 0x10 | 10) << "the first piece keeps its pixel";
    EXPECT_EQ(rig.pen(120, 103), 0x10 | 3) << "the second fills where the first was not";
    // The map holds 1 << group for a drawn pixel, so group 3 leaves 8 and group 0 leaves 1. A 0
    // means no sprite pixel, which is why group 0 needs a mark of its own.
    EXPECT_EQ(rig.video.priority_map.at(110, 103), 8);
    EXPECT_EQ(rig.video.priority_map.at(120, 103), 1);
    EXPECT_EQ(rig.video.priority_map.at(130, 103), 0);
}

TEST(VideoSpriteDraw, PenMaskDropsUpperBits) {
    struct mask_case {
        uint8_t extra_planes;
        int even, odd;    // pens drawn at even and odd columns (-1 = transparent)
    };
    // Transparency is decided after masking. Pen 0x30 under mask 0x0F becomes 0 and vanishes,
    // while under 0x1F it becomes 0x10 and is drawn.
    const mask_case cases[] = {{0, -1, 1}, {1, 0x10, 0x11}, {2, 0x20, 0x21}, {3, 0x30, 0x31}};
    for (const auto& c : cases) {
        draw_rig rig;
        rig.video.sprite_extra_planes = c.extra_planes;
        rig.video.sprite_pen_mask = static_cast<uint8_t>(c.extra_planes * 16 + 15);
        rig.draw(3, false, false, 100, 100, 16, 16);
        EXPECT_EQ(rig.pen(100, 100), c.even) << "extra planes " << int{c.extra_planes};
        EXPECT_EQ(rig.pen(101, 100), c.odd) << "extra planes " << int{c.extra_planes};
    }
}

TEST(VideoSpriteDraw, ListDrawsLastEntryFirst) {
    draw_rig rig;
    sprite_list_entry* list = rig.video.sprite_list.get();
    list[0] = {};
    list[0].code = 1, list[0].colour = 0x40, list[0].x = 100, list[0].y = 100, list[0].width = 16, list[0].height = 16, list[0].priority = 1;
    list[1] = list[0];
    list[1].code = 2, list[1].colour = 0x85, list[1].x = 108, list[1].priority = 2;
    rig.video.sprite_list_end = list + 2;
    // Pixels already drawn are kept, so going from the last entry to the first puts later entries
    // in front.
    rig.video.draw_sprite_list(rig.video.bitmap, rig.video.visible_area);
    // Colour 0x85 loses bit 0 to the extra plane: palette 4096 + 0x84 * 16.
    EXPECT_EQ(rig.pen(110, 103, 0x84), 0x10 | 3) << "the later entry is in front";
    EXPECT_EQ(rig.pen(104, 103, 0x40), 0x10 | 4);
    // One bit for each group that was drawn: 1 << 1 for the first entry and 1 << 2 for the second.
    EXPECT_EQ(rig.video.sprite_groups_used, 0x06);
}

// Pieces drawn sixteen columns at a time against the same pieces drawn column by column: every
// width and height up to 20, both flips, all four groups, overlapping, and cut at every edge of
// the visible area and of the bitmap.
TEST(VideoSpriteDraw, WideRowsMatchTheColumnLoop) {
    // Both rigs get the same pieces, and their bitmaps are not cleared in between, so each new
    // piece also meets the pixels and priority marks of earlier ones.
    draw_rig rigs[2];
    rigs[1].video.wide_sprites = false;
    uint32_t seed = 12345;
    for (int n = 0; n < 600; ++n) {
        // Each value is shifted right by 8 before use, since the low bits of this kind of
        // generator repeat after a short cycle. The fixed seed makes a failing piece number
        // repeatable.
        const uint32_t v[8] = {seed * 3, seed * 5, seed * 7, seed * 11, seed * 13, seed * 17, seed * 19, seed * 23};
        seed = seed * 1103515245u + 12345u;
        const uint32_t code = 1 + (v[0] >> 8) % 3;
        const int32_t width = 1 + static_cast<int32_t>((v[1] >> 8) % 20), height = 1 + static_cast<int32_t>((v[2] >> 8) % 20);
        // x runs from -30 to 429 and y from -30 to 269, so pieces also start left of and above the
        // bitmap.
        const int32_t x = static_cast<int32_t>((v[3] >> 8) % 460) - 30, y = static_cast<int32_t>((v[4] >> 8) % 300) - 30;
        const uint8_t extra = static_cast<uint8_t>((v[5] >> 8) & 3);
        for (draw_rig& rig : rigs) {
            rig.video.sprite_extra_planes = extra;
            rig.video.sprite_pen_mask = static_cast<uint8_t>(extra * 16 + 15);
            // Half the pieces within the visible area, half within the whole bitmap.
            const mv::rect clip = (v[6] >> 8) & 1 ? rig.video.visible_area : rig.video.bitmap.clip;
            rig.video.draw_zoomed_sprite(rig.video.bitmap, clip, *rig.video.sprite_set, code, (v[7] >> 8) % 256,
                                         (v[5] >> 12) & 1, (v[5] >> 13) & 1, x, y, width, height,
                                         static_cast<uint8_t>((v[6] >> 12) & 3));
        }
        ASSERT_TRUE(rigs[0].video.bitmap.pixels == rigs[1].video.bitmap.pixels) << "piece " << n;
        ASSERT_TRUE(rigs[0].video.priority_map.pixels == rigs[1].video.priority_map.pixels) << "piece " << n;
    }
    // Equal pictures alone would also result if both rigs had used the column loop. Where the wide
    // code can run, the row count shows that it really did; elsewhere this check is left out.
    if (pell_video::wide_paths_ready()) {
        EXPECT_GT(rigs[0].video.wide_sprite_rows, 3000u);
    }
    EXPECT_EQ(rigs[1].video.wide_sprite_rows, 0u);
}
