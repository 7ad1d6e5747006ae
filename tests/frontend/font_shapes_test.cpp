#include <gtest/gtest.h>

#include <set>

#include "frontend/draw.h"
#include "support/picture_canvas.h"

namespace {

// First and last filled column of a row of the canvas, or {-1, -1}.
std::pair<int, int> run_of(const picture_canvas& c, int y, uint32_t background) {
    int lo = -1, hi = -1;
    for (int x = 0; x < c.width(); ++x)
        if (c.at(x, y) != background) {
            if (lo < 0) lo = x;
            hi = x;
        }
    return {lo, hi};
}

}  // namespace

TEST(FeFontShapes, FillRectBlendsOnlyTranslucentColours) {
    picture_canvas c(8, 8);
    ASSERT_TRUE(c.ok());
    c.clear(0x204060);
    fill_rect(c.renderer(), 0, 0, 4, 8, 0xff000080);  // half red over the background
    fill_rect(c.renderer(), 4, 0, 4, 8, 0x00ff00ff);
    c.read();
    EXPECT_NEAR(red_of(c.at(1, 1)), 0x20 + (0xff - 0x20) * 0x80 / 255, 1);
    EXPECT_NEAR(blue_of(c.at(1, 1)), 0x60 * (255 - 0x80) / 255, 1);
    EXPECT_EQ(c.at(5, 5), 0x00ff00u);
}

TEST(FeFontShapes, OutlineIsFourBandsInside) {
    picture_canvas c(20, 20);
    ASSERT_TRUE(c.ok());
    c.clear(0x000000);
    outline_rect(c.renderer(), 2, 3, 10, 8, 2, 0xffffff80);  // translucent: overlaps would show
    c.read();
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
            const bool inside = x >= 2 && x < 12 && y >= 3 && y < 11;
            const bool hole = x >= 4 && x < 10 && y >= 5 && y < 9;
            EXPECT_EQ(red_of(c.at(x, y)), inside && !hole ? 0x80 : 0) << x << "," << y;
        }
}

// Rows of a 40 x 10 rounded rectangle: a radius of 20 is lowered to 5 (half the height).
// Row insets worked out by hand, (int)(5 - sqrt(25 - b * b) + 0.5) with b = t - 0.5:
// t = 5 gives 3.32, t = 4 1.93, t = 3 1.17, t = 2 0.73, t = 1 0.52.
TEST(FeFontShapes, RoundedRectClampsTheRadius) {
    picture_canvas c(60, 20);
    ASSERT_TRUE(c.ok());
    for (const int radius : {20, 5}) {
        c.clear(0x000000);
        fill_rounded_rect(c.renderer(), 10, 5, 40, 10, radius, 0xffffff80);
        c.read();
        static const int inset[10] = {3, 1, 1, 0, 0, 0, 0, 1, 1, 3};
        for (int k = 0; k < 10; ++k) {
            EXPECT_EQ(run_of(c, 5 + k, 0), std::make_pair(10 + inset[k], 49 - inset[k]))
                << "radius " << radius << " row " << k;
            for (int x = 10 + inset[k]; x < 50 - inset[k]; ++x)
                EXPECT_EQ(red_of(c.at(x, 5 + k)), 0x80) << "overlap at " << x << " row " << k;
        }
        EXPECT_EQ(run_of(c, 4, 0).first, -1);
        EXPECT_EQ(run_of(c, 15, 0).first, -1);
    }
    // Narrower than twice the radius: half the width wins.
    c.clear(0x000000);
    fill_rounded_rect(c.renderer(), 0, 0, 6, 20, 8, 0xffffffff);
    c.read();
    EXPECT_EQ(run_of(c, 0, 0), std::make_pair(1, 4));  // r = 3, t = 3, b = 2.5: inset 1
    EXPECT_EQ(run_of(c, 10, 0), std::make_pair(0, 5));
}

TEST(FeFontShapes, GradientBands) {
    struct band_case { int height; int want_bands; int min_rows; int max_rows; };
    static const band_case cases[] = {
        {1, 1, 1, 1}, {32, 32, 1, 1}, {64, 64, 1, 1}, {200, 64, 3, 4}, {1000, 64, 15, 16},
    };
    for (const auto& bc : cases) {
        picture_canvas c(4, bc.height);
        ASSERT_TRUE(c.ok());
        c.clear(0x0000ff);
        fill_vertical_gradient(c.renderer(), 0, 0, 4, bc.height, 0x000000ff, 0xff0000ff);
        c.read();
        std::vector<int> rows;  // rows per band, split where the colour changes
        std::vector<uint32_t> colours;
        for (int y = 0; y < bc.height; ++y) {
            if (colours.empty() || c.at(1, y) != colours.back()) {
                colours.push_back(c.at(1, y));
                rows.push_back(0);
            }
            ++rows.back();
        }
        ASSERT_EQ(int(rows.size()), bc.want_bands) << "height " << bc.height;
        for (int r : rows) {
            EXPECT_GE(r, bc.min_rows) << "height " << bc.height;
            EXPECT_LE(r, bc.max_rows) << "height " << bc.height;
        }
        const int n = bc.want_bands;
        EXPECT_EQ(colours.front(), 0x000000u);
        EXPECT_EQ(colours.back(), uint32_t(255 * (n - 1) / n) << 16) << "height " << bc.height;
    }
    picture_canvas c(4, 4);
    c.clear(0x123456);
    fill_vertical_gradient(c.renderer(), 0, 0, 4, 0, 0xffffffff, 0xffffffff);
    fill_vertical_gradient(c.renderer(), 0, 0, 4, -3, 0xffffffff, 0xffffffff);
    c.read();
    EXPECT_EQ(c.at(0, 0), 0x123456u);
}

TEST(FeFontShapes, GradientAlphaBlendsPerBand) {
    picture_canvas c(2, 2);
    ASSERT_TRUE(c.ok());
    c.clear(0x000000);
    // Two bands: alpha 0xff, then 0xff + (0x01 - 0xff) * 1 / 2 = 0x80.
    fill_vertical_gradient(c.renderer(), 0, 0, 2, 2, 0xffffffff, 0xffffff01);
    c.read();
    EXPECT_EQ(c.at(0, 0), 0xffffffu);
    EXPECT_NEAR(red_of(c.at(0, 1)), 0x80, 1);
}
