#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <string>

#include <vector>

#include "fake_game.h"
#include "frontend/font.h"
#include "frontend/frontend.h"
#include "frontend/frontend_state.h"
#include "frontend/lifecycle.h"
#include "frontend/picture.h"
#include "support/fe_harness.h"
#include "support/picture_canvas.h"

TEST(FePictureColour, TableFromBrightnessAndGamma) {
    struct table_case { int brightness, gamma, index, want; };
    static const table_case cases[] = {
        {100, 100, 0, 0}, {100, 100, 1, 1}, {100, 100, 128, 128}, {100, 100, 255, 255},
        {50, 100, 255, 128},   // 127.5 rounds up
        {50, 100, 100, 50},
        {150, 100, 169, 254},  // 253.5 + 0.5
        {150, 100, 170, 255},  // saturated from here up
        {150, 100, 200, 255},
        {100, 200, 64, 128},   // sqrt(64 / 255) * 255 = 127.75
        {100, 50, 128, 64},    // (128 / 255)^2 * 255 = 64.25
    };
    for (const auto& c : cases) {
        uint8_t table[256];
        build_colour_table(table, c.brightness, c.gamma);
        EXPECT_EQ(table[c.index], c.want) << "brightness " << c.brightness << " gamma " << c.gamma
                                          << " entry " << c.index;
    }
    uint8_t identity[256];
    build_colour_table(identity, 100, 100);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(identity[i], i);
}

TEST(FePictureColour, Rgb555Widens) {
    struct widen_case { uint16_t in; uint32_t want; };
    static const widen_case cases[] = {
        {0x0000, 0x000000}, {0x7fff, 0xffffff}, {0x7c00, 0xff0000}, {0x03e0, 0x00ff00},
        {0x001f, 0x0000ff}, {0x4210, 0x848484},  // 16: 128 | 4
        {0x8001, 0x000008},                      // the top bit is ignored; 1: 8 | 0
    };
    for (const auto& c : cases) {
        uint32_t out = 0xdeadbeef;
        widen_rgb555(&c.in, &out, 1);
        EXPECT_EQ(out, c.want) << std::hex << c.in;
    }
}

TEST(FePictureColour, FetchPrefersTheXrgbFrame) {
    uint32_t frame[6] = {};
    uint16_t frame555[6] = {};
    PictureState pic;
    pic.native_width = 3;
    pic.native_height = 2;
    pic.frame_pixels = frame;
    pic.frame_pixels_555 = frame555;
    GameDescriptor game{};
    game.get_video_frame_rgb555 = [](uint16_t* px) { for (int i = 0; i < 6; ++i) px[i] = 0x7c00; };
    fetch_picture(pic, game);
    for (uint32_t v : frame) EXPECT_EQ(v, 0xff0000u) << "widened from RGB555";
    game.get_video_frame = [](uint32_t* px) { for (int i = 0; i < 6; ++i) px[i] = 0x123456; };
    fetch_picture(pic, game);
    for (uint32_t v : frame) EXPECT_EQ(v, 0x123456u) << "XRGB8888 when the game has it";
}

// The frontend's upload takes the table from its brightness and gamma settings.
TEST(FePicture, UploadAppliesTheColourTableOpaque) {
    struct {
        int brightness, gamma;
        uint32_t in, want;
    } cases[] = {
        {100, 100, 0x12345678, 0xff345678},  // identity; the alpha byte of the frame is ignored
        {50, 100, 0x00ffffff, 0xff808080},   // 255 * 0.5 = 127.5 rounds to 128
        {150, 100, 0x00aaa900, 0xfffffe00},  // 170 saturates, 169 does not: 169 * 1.5 = 253.5 -> 254
        {100, 200, 0x00004000, 0xff008000},  // 255 * sqrt(64 / 255) = 127.75 -> 128
    };
    for (const auto& c : cases) {
        fe_bare_state(fake_game_descriptor());
        std::vector<uint32_t> frame(320 * 224, c.in), display(320 * 224);
        fe.picture.native_width = 320;
        fe.picture.native_height = 224;
        fe.picture.frame_pixels = frame.data();
        fe.picture.display_pixels = display.data();
        fe.settings.brightness = c.brightness;
        fe.settings.gamma = c.gamma;
        upload_picture();
        EXPECT_FALSE(fe.picture.colour_table_dirty);
        EXPECT_EQ(display[0], c.want) << c.brightness << " " << c.gamma << std::hex << " " << c.in;
        EXPECT_EQ(display.back(), c.want);
        fe.picture = PictureState{};
    }
}

TEST(FePictureRect, ScalingAspectAndRotation) {
    struct rect_case { const char* name; int w, h, scale, aspect, rotation; SDL_Rect want; };
    static const rect_case cases[] = {
        {"integer 4:3 in 1280x720", 1280, 720, 1, 0, 0, {192, 24, 896, 672}},
        // e = 1280, f = 720: n from 5 down to 2, height 448, width 597, centred.
        {"integer 4:3 turned once", 1280, 720, 1, 0, 1, {341, 136, 597, 448}},
        {"integer 4:3 turned three times", 1280, 720, 1, 0, 3, {341, 136, 597, 448}},
        {"integer 4:3 turned twice", 1280, 720, 1, 0, 2, {192, 24, 896, 672}},
        {"fit square pixels in 1000x1000", 1000, 1000, 0, 1, 0, {0, 150, 1000, 700}},
        {"fit 4:3 in 1280x720", 1280, 720, 0, 0, 0, {160, 0, 960, 720}},
        // e = 1280, f = 720: 1707 is too wide, so 720 x 540, shown 540 wide and 720 high.
        {"fit 4:3 turned in 1280x720", 1280, 720, 0, 0, 1, {280, 90, 720, 540}},
        {"integer square pixels in 1920x1080", 1920, 1080, 1, 1, 0, {320, 92, 1280, 896}},
        // Too small for one native height: n stays 1 and the picture is clipped.
        {"integer in a small area", 200, 100, 1, 0, 0, {-49, -62, 299, 224}},
        {"integer one pixel wider than the picture", 300, 200, 1, 0, 0, {0, -12, 299, 224}},
    };
    for (const auto& c : cases) {
        const SDL_Rect r = picture_rect(c.w, c.h, 320, 224, 4.0 / 3.0, c.scale, c.aspect, c.rotation);
        EXPECT_EQ(r.x, c.want.x) << c.name;
        EXPECT_EQ(r.y, c.want.y) << c.name;
        EXPECT_EQ(r.w, c.want.w) << c.name;
        EXPECT_EQ(r.h, c.want.h) << c.name;
    }
}

TEST(FePictureRect, WindowSizeForAScale) {
    struct window_case { int scale, rotation, want_w, want_h; };
    static const window_case cases[] = {
        {1, 0, 299, 224},  // 298.67 rounded
        {3, 0, 896, 672},
        {3, 1, 672, 896},
        {2, 2, 597, 448},
        {4, 3, 896, 1195},  // 1194.67 rounded, then turned
    };
    for (const auto& c : cases) {
        int w = 0, h = 0;
        picture_window_size(224, 4.0 / 3.0, c.scale, c.rotation, &w, &h);
        EXPECT_EQ(w, c.want_w) << "scale " << c.scale << " rotation " << c.rotation;
        EXPECT_EQ(h, c.want_h) << "scale " << c.scale << " rotation " << c.rotation;
    }
}

TEST(FePictureMask, PatternsAndStrength) {
    struct mask_case { const char* name; int mask, strength, x, y; uint32_t want; };
    static const mask_case cases[] = {
        {"strength 0 is white", 1, 0, 1, 0, 0xffffffff},
        {"strength 0 shadow", 2, 0, 2, 0, 0xffffffff},
        {"grille red column", 1, 100, 0, 0, 0xffff5555},  // dark level 85
        {"grille green column", 1, 100, 4, 7, 0xff55ff55},
        {"grille blue column", 1, 100, 5, 3, 0xff5555ff},
        {"grille strength 50", 1, 50, 0, 0, 0xffffabab},  // k = 127, 255 - 84 = 171
        {"shadow even row", 2, 100, 0, 0, 0xffff5555},
        {"shadow odd row dimmed", 2, 100, 0, 1, 0xffe54c4c},  // 229, 76
        {"shadow row 2 shifted by two", 2, 100, 0, 2, 0xff5555ff},  // (0 + 2) mod 3: blue
        {"shadow row 3 shifted and dimmed", 2, 100, 1, 3, 0xffe54c4c},  // (1 + 2) mod 3: red
        {"slot row 0", 3, 100, 3, 0, 0xffff5555},
        {"slot row 1 odd cell dark", 3, 100, 3, 1, 0xff555555},
        {"slot row 1 even cell lit", 3, 100, 0, 1, 0xffff5555},
        {"slot row 3 even cell dark", 3, 100, 1, 3, 0xff555555},
        {"slot row 3 odd cell lit", 3, 100, 4, 3, 0xff55ff55},
    };
    for (const auto& c : cases) {
        uint32_t px[6 * 8];
        build_mask_pixels(px, 6, 8, c.mask, c.strength);
        EXPECT_EQ(px[c.y * 6 + c.x], c.want) << c.name;
    }
}

namespace {

// A 320 x 224 game picture drawn by the software renderer into a window-sized canvas.
class FePictureCompose : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(canvas.ok());
        char msg[128];
        ASSERT_TRUE(picture_init(pic, canvas.renderer(), 320, 224, 4.0 / 3.0, 0, msg, sizeof msg)) << msg;
        // Integer scaling, every effect off, colours as they are.
        settings.scale_mode = 1;
        settings.brightness = 100;
        settings.gamma = 100;
    }
    void TearDown() override {
        picture_release(pic);
        font_atlas_release();
    }
    // Left half one colour, right half another, both with an alpha byte that must not matter.
    void halves(uint32_t left, uint32_t right) {
        for (int y = 0; y < 224; ++y)
            for (int x = 0; x < 320; ++x) pic.frame_pixels[y * 320 + x] = x < 160 ? left : right;
        upload_picture(pic, settings.brightness, settings.gamma);
    }
    struct probe { int x, y; uint32_t want; };
    void expect_pixels(std::initializer_list<probe> probes) {
        for (const probe& p : probes) EXPECT_EQ(canvas.at(p.x, p.y), p.want) << "at " << p.x << "," << p.y;
    }
    void compose(const FrameLayers& layers) {
        compose_frame(pic, canvas.renderer(), settings, layers);
        canvas.read();
    }
    picture_canvas canvas{1280, 720};
    PictureState pic;
    PictureSettings settings{};
};

FrameLayers running() {
    FrameLayers l;
    l.game_running = true;
    return l;
}

}  // namespace

TEST_F(FePictureCompose, BorderAndPicturePlacement) {
    halves(0x00c08040, 0x40204080);  // alpha bytes 0x00 and 0x40
    compose(running());
    // 896 x 672 at (192, 24); the left half ends at x 192 + 448.
    expect_pixels({{191, 360, 0x000000}, {192, 360, 0xc08040}, {639, 24, 0xc08040}, {640, 695, 0x204080},
                   {1087, 360, 0x204080}, {1088, 360, 0x000000}, {640, 23, 0x000000}, {640, 696, 0x000000}});
    for (int k = 0; k < 320 * 224; ++k) ASSERT_EQ(pic.display_pixels[k] >> 24, 0xffu) << k;
}

// Turned a quarter clockwise, the picture's left half comes out on top.
TEST_F(FePictureCompose, RotationTurnsClockwise) {
    settings.rotation = 1;
    halves(0xff0000, 0x00ff00);
    compose(running());
    // 597 x 448 at (341, 136) turned about (639.5, 360): 448 wide, 597 high, from y 61.5.
    expect_pixels({{640, 100, 0xff0000}, {640, 620, 0x00ff00}, {420, 300, 0xff0000}, {410, 300, 0x000000},
                   {870, 300, 0x000000}, {640, 55, 0x000000}});
}

TEST_F(FePictureCompose, BrightnessIsAppliedOnUpload) {
    settings.brightness = 50;
    halves(0xffffff, 0x808080);
    compose(running());
    EXPECT_EQ(canvas.at(300, 300), 0x808080u);
    EXPECT_EQ(canvas.at(900, 300), 0x404040u);
    EXPECT_EQ(pic.frame_pixels[0], 0xffffffu) << "the frame itself is left alone";
}

// The picture (896 x 672 at (192, 24), white) under the in-game menu: modulated by (90, 90, 100)
// to #5a5a64, then under a gradient from #080a10eb to #080a10c8 across the whole window, so a
// row is one colour over the picture and one beside it, wherever the menu's rows end.
TEST_F(FePictureCompose, DimmedEvenlyUnderTheInGameMenu) {
    halves(0xffffff, 0xffffff);
    bool menu_drawn = false;
    FrameLayers l = running();
    l.menu_open = true;
    l.picture_under_menu = true;
    l.user = &menu_drawn;
    l.draw_menu = [](SDL_Renderer*, int, int, void* user) { *static_cast<bool*>(user) = true; };
    l.draw_gadgets = [](SDL_Renderer*, int, int, TakenPlaces&, void*) { FAIL() << "no gadgets under a menu"; };
    compose(l);
    EXPECT_TRUE(menu_drawn);
    // Row 30 lies in the gradient's top band (alpha 0xeb).
    const uint32_t under = canvas.at(300, 30);
    EXPECT_NEAR(red_of(under), (0x08 * 0xeb + 0x5a * (255 - 0xeb)) / 255, 1);
    EXPECT_NEAR(blue_of(under), (0x10 * 0xeb + 0x64 * (255 - 0xeb)) / 255, 1);
    for (int x : {192, 640, 704, 900, 1087}) EXPECT_EQ(canvas.at(x, 30), under) << "x " << x;
    // Beside the picture only the gradient over black, on both sides.
    EXPECT_NEAR(red_of(canvas.at(10, 30)), 0x08 * 0xeb / 255, 1);
    EXPECT_EQ(canvas.at(1200, 30), canvas.at(10, 30));
    EXPECT_EQ(canvas.at(1270, 700), canvas.at(10, 700));
}

TEST_F(FePictureCompose, OtherMenuPagesHideThePicture) {
    halves(0xffffff, 0xffffff);
    FrameLayers l = running();
    l.menu_open = true;
    settings.accent = 7;  // modulo 6: Amber
    compose(l);
    // A gradient from #141721 down, under an accent bar 3 pixels high (u = 100).
    EXPECT_NEAR(red_of(canvas.at(640, 1)), 0xff * 0xc8 / 255 + 0x14 * (255 - 0xc8) / 255, 1);
    EXPECT_NEAR(green_of(canvas.at(640, 1)), 0xb0 * 0xc8 / 255 + 0x17 * (255 - 0xc8) / 255, 1);
    EXPECT_EQ(canvas.at(640, 3), 0x141721u);
    // Band 32 of 64 starts at row 360: each channel c0 + (c1 - c0) * 32 / 64, truncated toward
    // zero: 20 - 6, 23 - 7, 33 - 10.
    EXPECT_EQ(canvas.at(640, 360), 0x0e1017u);
    // No game and no menu: black.
    compose(FrameLayers{});
    EXPECT_EQ(canvas.at(640, 360), 0x000000u);
}

TEST_F(FePictureCompose, Backdrops) {
    halves(0xc86432, 0xc86432);
    settings.border = 1;
    compose(running());
    EXPECT_EQ(canvas.at(5, 0), 0x12151eu);
    const uint32_t line = canvas.at(5, 720 / 7), below = canvas.at(5, 720 / 7 + 1);
    EXPECT_EQ(line == below, false) << "accent line at y = H / 7";
    settings.border = 2;
    compose(running());
    // The glow of a single-colour picture: the colour modulated by (70, 70, 80).
    EXPECT_NEAR(red_of(canvas.at(5, 5)), 0xc8 * 70 / 255, 1);
    EXPECT_NEAR(green_of(canvas.at(5, 5)), 0x64 * 70 / 255, 1);
    EXPECT_NEAR(blue_of(canvas.at(5, 5)), 0x32 * 80 / 255, 1);
    EXPECT_EQ(canvas.at(640, 360), 0xc86432u) << "the picture is drawn over the glow";
}

TEST_F(FePictureCompose, ScanlinesAndMask) {
    halves(0xffffff, 0xffffff);
    settings.mask = 1;
    settings.mask_strength = 100;
    compose(running());
    expect_pixels({{192, 300, 0xff5555}, {193, 300, 0x55ff55}, {194, 300, 0x5555ff}});
    EXPECT_EQ(pic.mask_texture_key.width, 896);
    EXPECT_EQ(pic.mask_texture_key.height, 672);
    SDL_Texture* built = pic.mask_texture;
    compose(running());
    EXPECT_EQ(pic.mask_texture, built) << "rebuilt only when something changes";
    settings.mask = 0;
    settings.scanlines = 100;
    compose(running());
    // Each native line spans three rows; its lower half is darkened.
    int darkest = 255, brightest = 0;
    for (int y = 24; y < 24 + 6; ++y) {
        darkest = std::min(darkest, red_of(canvas.at(300, y)));
        brightest = std::max(brightest, red_of(canvas.at(300, y)));
    }
    EXPECT_LT(darkest, 160);
    EXPECT_GT(brightest, 200);
}

TEST_F(FePictureCompose, OverlaysAndCallbacks) {
    ASSERT_TRUE(font_atlas_init(canvas.renderer()));
    halves(0x000000, 0x000000);
    int gadgets = 0;
    FrameLayers l = running();
    l.paused = true;
    l.user = &gadgets;
    l.draw_gadgets = [](SDL_Renderer*, int, int, TakenPlaces&, void* user) { ++*static_cast<int*>(user); };
    compose(l);
    EXPECT_EQ(gadgets, 1);
    // "PAUSED" centred on x 640 from y 30, 40 pixels high.
    int lo = 1280, hi = -1;
    for (int y = 30; y < 30 + 53; ++y)
        for (int x = 0; x < 1280; ++x)
            if (canvas.at(x, y) != 0) lo = std::min(lo, x), hi = std::max(hi, x);
    ASSERT_GE(hi, 0);
    EXPECT_NEAR((lo + hi) / 2.0, 640, 4);
    for (int x = 0; x < 1280; ++x) ASSERT_EQ(canvas.at(x, 29), 0u) << "nothing above the text";
}

namespace {

struct box {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    bool empty() const { return right < 0; }
};

// The extent of the pixels in [x0, x1) x [y0, y1) that pass the test.
template <typename Test> box pixels_where(const picture_canvas& c, int x0, int y0, int x1, int y1, Test test) {
    box b;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (test(c.at(x, y))) {
                b.left = std::min(b.left, x), b.right = std::max(b.right, x);
                b.top = std::min(b.top, y), b.bottom = std::max(b.bottom, y);
            }
    return b;
}

// Azure (#409cff) text, at any coverage over black or the menu's dark gradient.
bool azure_ink(uint32_t rgb) { return blue_of(rgb) >= 0x60 && blue_of(rgb) - red_of(rgb) >= 0x40; }
// The movie label's #ff5a5a: red well above green and blue.
bool label_ink(uint32_t rgb) { return red_of(rgb) >= 0x60 && red_of(rgb) - green_of(rgb) >= 0x40; }

}  // namespace

// At u = 100 "<< REWIND" starts at (30, 30), 30 pixels high, in the accent colour, also over a
// menu; the movie label ends at x 1280 - 24 with its top at 720 - 40, 18 pixels high, in #ff5a5a
// at alpha 0xdc, and only while no menu is open.
TEST_F(FePictureCompose, RewindAndMovieOverlays) {
    ASSERT_TRUE(font_atlas_init(canvas.renderer()));
    halves(0x000000, 0x000000);
    struct {
        bool menu_open, rewinding;
        const char* label;
        bool want_rewind, want_label;
    } cases[] = {
        {false, true, "REC movie-20260101-000000.femv", true, true},
        {false, false, "PLAY movie-20260101-000000.femv", false, true},
        {true, true, "REC movie-20260101-000000.femv", false, false},  // no game overlay over a menu
        {true, false, "PLAY movie.femv", false, false},
        {false, false, "", false, false},
    };
    for (const auto& c : cases) {
        FrameLayers l = running();
        l.menu_open = c.menu_open;
        l.rewinding = c.rewinding;
        l.movie_label = c.label;
        compose(l);
        const std::string where = std::string(c.menu_open ? "menu, " : "") + (c.rewinding ? "rewinding, " : "") + c.label;
        // From y 3: a menu draws an accent bar 3 rows high across the top.
        const box rewind = pixels_where(canvas, 0, 3, 640, 120, azure_ink);
        const box label = pixels_where(canvas, 640, 600, 1280, 720, label_ink);
        EXPECT_EQ(!rewind.empty(), c.want_rewind) << where;
        EXPECT_EQ(!label.empty(), c.want_label) << where;
        if (c.want_rewind) {
            EXPECT_NEAR(rewind.left, 30, 4) << where;
            EXPECT_GE(rewind.top, 30) << where;
            EXPECT_LE(rewind.bottom, 30 + 30) << where;
            EXPECT_GE(rewind.bottom - rewind.top, 15) << where;
            // Fully covered strokes show the accent itself.
            EXPECT_FALSE(pixels_where(canvas, 0, 3, 640, 120, [](uint32_t p) { return p == 0x409cffu; }).empty())
                << where;
        }
        if (c.want_label) {
            EXPECT_NEAR(label.right, 1256, 4) << where;
            EXPECT_LE(label.right, 1256) << where;
            EXPECT_GE(label.top, 680) << where;
            EXPECT_LE(label.bottom, 680 + 18) << where;
            EXPECT_GE(label.right - label.left, 100) << where << ": the whole label, right-aligned";
            // Full coverage over black: #ff5a5a scaled by 0xdc / 255.
            const box solid = pixels_where(canvas, 640, 600, 1280, 720, [](uint32_t p) {
                return std::abs(red_of(p) - 0xdc) <= 1 && std::abs(green_of(p) - 0x4d) <= 1 &&
                       std::abs(blue_of(p) - 0x4d) <= 1;
            });
            EXPECT_FALSE(solid.empty()) << where;
        }
    }
}
