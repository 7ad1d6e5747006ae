/*
 * Checks the text layer over the font atlas: mapping code points to glyph rows, decoding UTF-8,
 * measuring, drawing, and cutting a string to a width. The measuring, decoding and fitting tests
 * run without a renderer, while the fixture tests draw onto a canvas, read its pixels back and
 * compare them with glyph data or with another drawing. Expected widths come from the font_glyphs
 * advances at size 44, scaled by size / 44 and rounded once for the whole string.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "frontend/font.h"
#include "support/picture_canvas.h"

namespace {

// What the decoder returns for a broken sequence. The font has no such glyph, so it ends up at row
// 31, the question mark.
constexpr uint32_t bad = 0xfffd;

// Works out the row without calling glyph_index, so the width tests don't lean on it. The table
// closes the gap between 126 and 160: 126 is row 94 and 160 is row 95, so 0xe9 (233) is row 233 -
// 65 = 168. The result is in pixels at size 44, with its fraction.
double advance_of(uint32_t c) {
    // The question mark stands in for everything outside the font.
    int row = (c >= 32 && c <= 126) ? int(c) - 32 : (c >= 160 && c <= 255) ? int(c) - 65 : 31;
    return font_glyphs[row].advance;
}

// next_code_point moves the pointer itself, so the loop ends only if each call advances at least
// one byte and none steps over the closing NUL.
std::vector<uint32_t> decode_all(const char* text) {
    std::vector<uint32_t> out;
    while (*text) out.push_back(next_code_point(&text));
    return out;
}

// Atlas drawn by a fixture: a canvas, the atlas texture, and the drawn text read back.
class FeFontText : public ::testing::Test {
protected:
    // A failed ASSERT here makes gtest skip the test body, so no test draws without a renderer or
    // an atlas.
    void SetUp() override {
        ASSERT_TRUE(canvas.ok());
        ASSERT_TRUE(font_atlas_init(canvas.renderer()));
    }
    // Runs even after a failed SetUp, and as a second release in the test that drops the atlas
    // itself, so font_atlas_release must bear both.
    void TearDown() override { font_atlas_release(); }
    // Pixels of text drawn white on black.
    std::vector<uint32_t> draw(const char* text, int x, int size, int align, int* width = nullptr) {
        // The black background is what lets ink_columns take every non-zero pixel as ink.
        canvas.clear(0x000000);
        const int w = draw_text(canvas.renderer(), text, x, 10, size, 0xffffffff, align);
        if (width) *width = w;
        canvas.read();
        std::vector<uint32_t> px;
        // Row by row, so pixel (x, y) is at y * width + x, the index the other checks use.
        for (int y = 0; y < canvas.height(); ++y)
            for (int i = 0; i < canvas.width(); ++i) px.push_back(canvas.at(i, y));
        return px;
    }
    // Leftmost and rightmost inked columns, or {-1, -1}.
    std::pair<int, int> ink_columns(const std::vector<uint32_t>& px) {
        // Columns are scanned from left to right, so lo is set once, at the first ink, while hi is
        // overwritten up to the last inked column.
        int lo = -1, hi = -1;
        for (int x = 0; x < canvas.width(); ++x)
            for (int y = 0; y < canvas.height(); ++y)
                if (px[size_t(y) * canvas.width() + x] != 0) {
                    if (lo < 0) lo = x;
                    hi = x;
                }
        return {lo, hi};
    }
    // As a member it outlives TearDown, so the renderer still exists when the atlas is released.
    picture_canvas canvas{400, 80};
};

}  // namespace

TEST(FeFontGlyph, IndexOfCodePoints) {
    struct index_case { uint32_t code; int want; };
    // The pairs sit on both sides of each range end: 126 and 160 have rows of their own, while 127
    // to 159, below 32 and above 255 fall back to row 31, which is '?' (63 - 32).
    static const index_case cases[] = {
        {32, 0}, {'A', 33}, {126, 94}, {127, 31}, {159, 31}, {160, 95}, {0xe9, 168},
        {255, 190}, {256, 31}, {0x2014, 31}, {bad, 31}, {0, 31}, {31, 31},
    };
    for (const auto& c : cases) EXPECT_EQ(glyph_index(c.code), c.want) << "U+" << std::hex << c.code;
}

TEST(FeFontUtf8, DecodesAndRecovers) {
    struct utf8_case { const char* name; const char* text; std::vector<uint32_t> want; };
    // A broken sequence gives one replacement for the bytes read so far, and the byte that broke
    // it is decoded afresh. Some literals are split because a hex escape swallows any hex digits
    // after it: "\xc3A" would be read as one escape.
    static const utf8_case cases[] = {
        {"ascii", "Ab 1", {'A', 'b', ' ', '1'}},
        {"two bytes", "\xc3\xa9", {0xe9}},
        {"three bytes", "\xe2\x80\x94", {0x2014}},
        {"four bytes", "\xf0\x9f\x98\x80", {0x1f600}},
        {"stray continuation bytes, one each", "a\x80\xbf" "b", {'a', bad, bad, 'b'}},
        {"broken sequence restarts at the offending byte", "\xc3" "A", {bad, 'A'}},
        {"three-byte lead cut after one continuation", "\xe2\x80" "x", {bad, 'x'}},
        {"a new lead inside a sequence", "\xe2\xc3\xa9", {bad, 0xe9}},
        {"sequence cut by the end", "z\xe2\x80", {'z', bad}},
        {"overlong form is accepted", "\xc0\xaf", {0x2f}},
        {"surrogate is accepted", "\xed\xa0\x80", {0xd800}},
        {"NUL stops", "ab\0cd", {'a', 'b'}},
    };
    for (const auto& c : cases) EXPECT_EQ(decode_all(c.text), c.want) << c.name;
}

TEST(FeFontMeasure, LineHeightAndWidth) {
    // The height is 58 pixels at size 44 and scales with the size: 58 x 22 / 44 = 29.
    EXPECT_EQ(line_height(22), 29);
    EXPECT_EQ(line_height(44), 58);
    EXPECT_EQ(line_height(18), 24);  // 23.727 rounded
    EXPECT_EQ(measure_text("", 44), 0);
    EXPECT_EQ(measure_text(nullptr, 44), 0);
    // The fractions are added up before rounding. Rounding each glyph first could put the total
    // off by a pixel or more.
    const double sum = advance_of('H') + advance_of('i') + advance_of(' ') + advance_of(0xe9);
    EXPECT_EQ(measure_text("Hi \xc3\xa9", 44), int(sum + 0.5));
    EXPECT_EQ(measure_text("Hi \xc3\xa9", 22), int(22 / 44.0 * sum + 0.5));
    // An em dash and each stray continuation byte measure as a question mark.
    EXPECT_EQ(measure_text("\xe2\x80\x94", 44), int(advance_of('?') + 0.5));
    // Three stray bytes decode to three replacements, so three question marks are measured, not
    // one.
    EXPECT_EQ(measure_text("\x80\x80\x80", 30), int(30 / 44.0 * 3 * advance_of('?') + 0.5));
}

TEST_F(FeFontText, OutsideTheFontDrawsTheQuestionMark) {
    int w1 = 0, w2 = 0;
    const auto dash = draw("\xe2\x80\x94", 20, 44, align_left, &w1);
    const auto question = draw("?", 20, 44, align_left, &w2);
    EXPECT_EQ(w1, w2);
    EXPECT_TRUE(dash == question);
    // Without this check two blank pictures would compare equal and pass.
    EXPECT_NE(ink_columns(question).first, -1);
}

TEST_F(FeFontText, NothingDrawnForEmptyTextSpacesOrWithoutAtlas) {
    // Starts at -1 so that the 0 expected below must have been written by the draw.
    int w = -1;
    EXPECT_EQ(ink_columns(draw("", 20, 44, align_left, &w)).first, -1);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(ink_columns(draw("   ", 20, 44, align_left, &w)).first, -1);
    EXPECT_EQ(w, int(3 * advance_of(' ') + 0.5)) << "spaces advance";
    EXPECT_EQ(draw_text(canvas.renderer(), nullptr, 0, 0, 44, 0xffffffff, align_left), 0);
    // Without an atlas the width returned is 0 and not the measured one, although measure_text
    // itself works without an atlas.
    font_atlas_release();
    EXPECT_EQ(ink_columns(draw("Hello", 20, 44, align_left, &w)).first, -1);
    EXPECT_EQ(w, 0);
}

// At the design size a glyph is a 1:1 copy of its cell at x + x_offset, top edge at y.
TEST_F(FeFontText, GlyphCopiedFromItsCellAtTheDesignSize) {
    // One byte per pixel in rows of 1024: 1024 x 348 = 356352.
    std::vector<uint8_t> map(356352);
    // Goes in as the room in the buffer and comes back as the length unpacked.
    uLongf size = uLongf(map.size());
    ASSERT_EQ(uncompress(map.data(), &size, font_atlas_zlib, uLong(font_atlas_zlib_size)), Z_OK);
    const GlyphInfo& g = font_glyphs['W' - 32];
    const auto px = draw("W", 100, 44, align_left);
    int worst = 0;
    for (int y = 0; y < canvas.height(); ++y) {
        for (int x = 0; x < canvas.width(); ++x) {
            // Position inside the glyph's cell, undoing the drawing origin (100, 10) and the
            // glyph's own x offset.
            const int cx = x - (100 + g.x_offset), cy = y - 10;
            const bool inside = cx >= 0 && cx < g.width && cy >= 0 && cy < g.height;
            // White on black turns the atlas byte straight into the red value: a byte of 200 must
            // read back as 200. Outside the cell 0 is wanted, which also catches ink from a
            // neighbouring cell.
            const int want = inside ? map[size_t(g.y + cy) * 1024 + g.x + cx] : 0;
            worst = std::max(worst, std::abs(red_of(px[size_t(y) * canvas.width() + x]) - want));
        }
    }
    // One step of slack for rounding in the blend.
    EXPECT_LE(worst, 1);
}

TEST_F(FeFontText, AlignmentMovesTheTextByItsWidth) {
    for (const int size : {18, 24, 44}) {
        int w = 0;
        // The same x of 200 is the left edge here, the middle for the centred text and the right
        // edge for the last one.
        const auto left = ink_columns(draw("Mix", 200, size, align_left, &w));
        const auto centre = ink_columns(draw("Mix", 200, size, align_centre));
        const auto right = ink_columns(draw("Mix", 200, size, align_right));
        ASSERT_EQ(w, measure_text("Mix", size));
        // Integer division: a width of 57 moves the text 28 pixels left. The shift is whole
        // pixels, so the ink columns must match exactly.
        EXPECT_EQ(centre.first, left.first - w / 2) << "size " << size;
        EXPECT_EQ(right.first, left.first - w) << "size " << size;
        EXPECT_EQ(right.second, left.second - w) << "size " << size;
    }
}

TEST_F(FeFontText, ColourAndAlphaModulateTheGlyphs) {
    canvas.clear(0x000000);
    draw_text(canvas.renderer(), "I", 50, 10, 44, 0x40c080ff, align_left);
    canvas.read();
    // Green is the largest part of the colour drawn, so the pixel with most green is the one the
    // glyph covers best. Edge pixels are only partly covered and would read darker.
    uint32_t brightest = 0;
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x)
            if (green_of(canvas.at(x, y)) > green_of(brightest)) brightest = canvas.at(x, y);
    EXPECT_NEAR(red_of(brightest), 0x40, 1);
    EXPECT_NEAR(green_of(brightest), 0xc0, 1);
    EXPECT_NEAR(blue_of(brightest), 0x80, 1);
    canvas.clear(0x000000);
    draw_text(canvas.renderer(), "I", 50, 10, 44, 0xffffff80, align_left);
    canvas.read();
    int most = 0;
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x) most = std::max(most, red_of(canvas.at(x, y)));
    // Alpha 0x80 over black leaves white at about half: 255 x 128 / 255 = 128.
    EXPECT_NEAR(most, 0x80, 1);
}

// The whole text when it fits; otherwise the longest cut with "..." that fits, from the start or
// (for a path) from the end, never splitting a code point. Widths are checked against the cut
// one byte longer, which must not fit.
TEST(FeFontFit, LongestCutWithAnEllipsis) {
    const std::string folder = "/home/" + std::string(150, 'd') + "/" + std::string(143, 'e') + "/end-of-folder";
    const std::string accents = std::string(40, 'a') + "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9" + std::string(40, 'b');
    const int dots = measure_text("...", 22);
    // Widths that end the cut among the two-byte letters.
    const int head = measure_text((std::string(40, 'a') + "\xc3\xa9...").c_str(), 22) + 2;
    const int tail = measure_text(("...\xc3\xa9" + std::string(40, 'b')).c_str(), 22) + 2;
    struct {
        std::string text;
        int size, max_width;
        bool keep_end;
    } cases[] = {
        {"Data Folder", 24, 1000, false},
        {folder, 22, 300, true},
        {folder, 22, 300, false},
        {std::string(300, 'f') + ".zip", 24, 255, false},
        {accents, 22, head, false},
        {accents, 22, tail, true},
        {folder, 22, dots + 6, true},  // room for "..." and little more
    };
    for (const auto& c : cases) {
        const std::string where = c.text.substr(0, 20) + " in " + std::to_string(c.max_width);
        char out[2048];
        const int w = fit_text(c.text.c_str(), c.size, c.max_width, c.keep_end, out, sizeof out);
        const std::string got = out;
        // The returned width is that of the text left in the buffer, not of the input.
        EXPECT_EQ(w, measure_text(out, c.size)) << where;
        EXPECT_LE(w, c.max_width) << where;
        // A text that fits must come back unchanged, so the checks on the dots don't apply to it.
        if (measure_text(c.text.c_str(), c.size) <= c.max_width) {
            EXPECT_EQ(got, c.text) << where;
            continue;
        }
        ASSERT_GE(got.size(), 3u) << where;
        // Bytes of the original that survive beside the three dots.
        const size_t kept = got.size() - 3;
        if (c.keep_end) {
            EXPECT_EQ(got.substr(0, 3), "...") << where;
            EXPECT_EQ(got.substr(3), c.text.substr(c.text.size() - kept)) << where;
        } else {
            EXPECT_EQ(got.substr(kept), "...") << where;
            EXPECT_EQ(got.substr(0, kept), c.text.substr(0, kept)) << where;
        }
        // Every code point whole.
        const char* p = out;
        while (*p) EXPECT_NE(next_code_point(&p), 0xfffdu) << where;
        // One code point more does not fit.
        size_t more = kept + 1;
        // Bytes of the form 10xxxxxx continue a letter, so the longer cut grows until it holds
        // whole letters. With 42 bytes of the accented text kept, 43 would split the next letter
        // and `more` becomes 44.
        if (c.keep_end) {
            while (more < c.text.size() && (c.text[c.text.size() - more] & 0xc0) == 0x80) more++;
            EXPECT_GT(measure_text(("..." + c.text.substr(c.text.size() - more)).c_str(), c.size), c.max_width)
                << where;
        } else {
            while (more < c.text.size() && (c.text[more] & 0xc0) == 0x80) more++;
            EXPECT_GT(measure_text((c.text.substr(0, more) + "...").c_str(), c.size), c.max_width) << where;
        }
    }
    // Too narrow for the dots themselves, or a buffer too small for them: nothing.
    char out[8] = "x";
    EXPECT_EQ(fit_text(folder.c_str(), 22, dots - 1, true, out, sizeof out), 0);
    EXPECT_STREQ(out, "");
    // Three bytes can't hold the dots and the closing NUL, however wide the limit.
    EXPECT_EQ(fit_text(folder.c_str(), 22, 500, false, out, 3), 0);
    EXPECT_STREQ(out, "");
    // The buffer bounds the cut as well as the width.
    EXPECT_GT(fit_text(folder.c_str(), 22, 100000, true, out, sizeof out), 0);
    // Eight bytes hold three dots, four letters and the NUL, so four letters of the folder's end
    // remain.
    EXPECT_EQ(std::string(out), "..." + folder.substr(folder.size() - 4));
}
