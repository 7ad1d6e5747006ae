// Where the picture goes in the window, and the colour table on upload.
#include <gtest/gtest.h>

#include "fake_game.h"
#include "frontend/frontend_state.h"
#include "frontend/picture.h"
#include "support/fe_harness.h"

TEST(FePicture, RectangleForScaleAspectAndRotation) {
    struct {
        int scale_mode, aspect_mode, rotation, w, h;
        SDL_Rect want;
    } cases[] = {
        {1, 0, 0, 1280, 720, {192, 24, 896, 672}},
        {1, 0, 1, 1280, 720, {341, 136, 597, 448}},  // widths tested against 720: n ends at 2
        {0, 1, 0, 1000, 1000, {0, 150, 1000, 700}},
        {0, 0, 0, 1280, 720, {160, 0, 960, 720}},
        {1, 1, 0, 1280, 720, {160, 24, 960, 672}},
        {1, 0, 0, 300, 200, {0, -12, 299, 224}},  // n = 1 may overflow the area
    };
    for (const auto& c : cases) {
        fe_bare_state(fake_game_descriptor());
        fe.settings.scale_mode = c.scale_mode;
        fe.settings.aspect_mode = c.aspect_mode;
        fe.settings.rotation = c.rotation;
        SDL_Rect r = picture_rect(c.w, c.h);
        EXPECT_EQ(r.x, c.want.x) << c.scale_mode << c.aspect_mode << c.rotation << " " << c.w << "x" << c.h;
        EXPECT_EQ(r.y, c.want.y) << c.scale_mode << c.aspect_mode << c.rotation << " " << c.w << "x" << c.h;
        EXPECT_EQ(r.w, c.want.w) << c.scale_mode << c.aspect_mode << c.rotation << " " << c.w << "x" << c.h;
        EXPECT_EQ(r.h, c.want.h) << c.scale_mode << c.aspect_mode << c.rotation << " " << c.w << "x" << c.h;
    }
}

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
        fe.frame_pixels = frame.data();
        fe.display_pixels = display.data();
        fe.settings.brightness = c.brightness;
        fe.settings.gamma = c.gamma;
        fe.colour_table_dirty = 1;
        upload_picture();
        EXPECT_FALSE(fe.colour_table_dirty);
        EXPECT_EQ(display[0], c.want) << c.brightness << " " << c.gamma << std::hex << " " << c.in;
        EXPECT_EQ(display.back(), c.want);
    }
}
