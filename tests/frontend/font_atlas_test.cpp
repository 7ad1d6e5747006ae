/*
 * Checks the font atlas stream, its glyph table and the texture made from the atlas. The stream
 * must inflate to 1024 x 348 one-byte coverage values, and the 191 cells must lie inside that
 * area, in rows 58 high, without sharing a column. The last test draws the texture and compares it
 * pixel by pixel with a map inflated here through zlib, so the two decodings check each other.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <vector>

#include "frontend/font.h"
#include "support/picture_canvas.h"

namespace {

std::vector<uint8_t> inflate_atlas() {
    std::vector<uint8_t> map(356352 + 1);  // one spare byte shows a stream that is too long
    uLongf size = uLongf(map.size());
    // A failed inflate gives an empty vector, which the tests then see as a wrong size.
    if (uncompress(map.data(), &size, font_atlas_zlib, uLong(font_atlas_zlib_size)) != Z_OK) return {};
    map.resize(size);
    return map;
}

}  // namespace

TEST(FeFontAtlas, StreamInflatesToTheCoverageMap) {
    ASSERT_GT(font_atlas_zlib_size, 2u);
    EXPECT_EQ(font_atlas_zlib[0] & 0x0f, 8) << "zlib header: deflate";
    EXPECT_EQ(((font_atlas_zlib[0] << 8) | font_atlas_zlib[1]) % 31, 0) << "zlib header check bits";
    EXPECT_EQ(inflate_atlas().size(), 356352u);
}

TEST(FeFontAtlas, GlyphTableHas191CellsInSixRowsOf58) {
    EXPECT_EQ(sizeof font_glyphs, 191u * 16u);
    for (int i = 0; i < 191; ++i) {
        const GlyphInfo& g = font_glyphs[i];
        EXPECT_EQ(g.height, 58) << "row " << i;
        EXPECT_EQ(g.y % 58, 0) << "row " << i;
        EXPECT_GE(g.x, 0) << "row " << i;
        EXPECT_GE(g.y, 0) << "row " << i;
        EXPECT_LE(g.x + g.width, 1024) << "row " << i;
        EXPECT_LE(g.y + g.height, 348) << "row " << i;
        EXPECT_GT(g.advance, 0.0f) << "row " << i;
        EXPECT_EQ(g.y_offset, 0) << "row " << i;
    }
}

TEST(FeFontAtlas, CellsDoNotOverlap) {
    std::vector<int> owner(1024 * 348, -1);
    for (int i = 0; i < 191; ++i) {
        const GlyphInfo& g = font_glyphs[i];
        // One pixel line per cell is enough: the table test holds the height at 58 and y to
        // multiples of 58, so cells either share all their lines or none.
        for (int x = g.x; x < g.x + g.width; ++x) {
            int& o = owner[size_t(g.y) * 1024 + x];
            EXPECT_EQ(o, -1) << "rows " << o << " and " << i << " share column " << x;
            o = i;
        }
    }
}

// Drawn 1:1 over black, a white texture with coverage as alpha shows the coverage as grey.
TEST(FeFontAtlas, TextureIsWhiteWithCoverageAsAlpha) {
    const std::vector<uint8_t> map = inflate_atlas();
    ASSERT_EQ(map.size(), 356352u);
    picture_canvas canvas(1024, 348);
    ASSERT_TRUE(canvas.ok());
    ASSERT_TRUE(font_atlas_init(canvas.renderer()));
    canvas.clear(0x000000);
    SDL_RenderCopy(canvas.renderer(), font_atlas_texture(), nullptr, nullptr);
    canvas.read();
    int worst = 0, inked = 0;
    for (int y = 0; y < 348; ++y) {
        for (int x = 0; x < 1024; ++x) {
            const uint32_t p = canvas.at(x, y);
            const int want = map[size_t(y) * 1024 + x];
            worst = std::max(worst, std::abs(red_of(p) - want));
            EXPECT_TRUE(red_of(p) == green_of(p) && green_of(p) == blue_of(p)) << x << "," << y;
            inked += want > 0;
        }
    }
    // Blending may round by one step. The ink count keeps a blank map from passing against a blank
    // picture.
    EXPECT_LE(worst, 1);
    EXPECT_GT(inked, 10000);
    font_atlas_release();
    EXPECT_EQ(font_atlas_texture(), nullptr);
}
