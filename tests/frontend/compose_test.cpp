// What one pass of the main loop draws from the frontend's state: the picture under the pages
// that keep it, and the toast. Read back from the software renderer of the dummy video driver.
#include <gtest/gtest.h>

#include <cstdlib>

#include "fake_game.h"
#include "frontend/frontend_state.h"
#include "frontend/menu.h"
#include "support/fe_harness.h"

namespace {

bool near(uint32_t got, uint32_t want) {
    for (int shift : {0, 8, 16})
        if (std::abs(int((got >> shift) & 0xff) - int((want >> shift) & 0xff)) > 1) return false;
    return true;
}

}  // namespace

// The 896 x 672 window (scale 3) holds the 4:3 picture exactly: window (802, 301) shows source
// pixel (286, 100), right of the side panel, which ends at x 492.
TEST(FeCompose, PictureStaysOnlyUnderTheInGameMenu) {
    fe_session s({"--no-menu"});
    ASSERT_TRUE(s.running());
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(fe.renderer, &w, &h);
    ASSERT_EQ(w, 896);
    ASSERT_EQ(h, 672);
    fake_clock::advance_ms(20);
    s.pass();
    const uint32_t shown = fe.picture.display_pixels[100 * 320 + 286] & 0xffffff;
    EXPECT_EQ(window_pixel(802, 301), shown) << "no menu: the picture as uploaded";

    open_menu(MenuPage::Quick);
    s.pass();
    // Dimmed by the colour modulation (90, 90, 100).
    const uint32_t dimmed = ((shown >> 16) * 90 / 255) << 16 | (((shown >> 8) & 0xff) * 90 / 255) << 8 |
                            (shown & 0xff) * 100 / 255;
    EXPECT_TRUE(near(window_pixel(802, 301), dimmed))
        << std::hex << window_pixel(802, 301) << " want " << dimmed;

    push_page(MenuPage::Display);
    s.pass();
    // Without the picture the background is a vertical gradient: one colour along a row. Row 600
    // lies below the Display page's live preview (x from 465, y 105-587 at u = 70).
    EXPECT_EQ(window_pixel(802, 600), window_pixel(10, 600));
    EXPECT_NE(window_pixel(802, 301), window_pixel(10, 301)) << "the preview shows the picture";
}

// u = min(896 x 100 / 1280, 672 x 100 / 760) = 70: the box's bottom edge at 672 - 28 = 644, an
// accent strip 2 rows high above it, in Azure (#409cff) by default.
TEST(FeCompose, ToastAtTheBottomForTwoSeconds) {
    fe_session s({});
    ASSERT_TRUE(s.running());
    s.pass();
    ASSERT_EQ(fe.ui_scale, 70);
    const uint32_t background = window_pixel(448, 643), below = window_pixel(448, 644);
    show_toast("Slot %d", 3);
    s.pass();
    EXPECT_EQ(window_pixel(448, 643), 0x409cffu);
    EXPECT_EQ(window_pixel(448, 642), 0x409cffu);
    EXPECT_NE(window_pixel(448, 641), 0x409cffu);
    EXPECT_EQ(window_pixel(448, 644), below) << "below the box";
    fake_clock::advance_ms(2001);
    s.pass();
    EXPECT_EQ(window_pixel(448, 643), background) << "gone after two seconds";
}

// Brightness changed on the Display page while the game is held shows at once in the preview:
// the held frame goes through the new colour table, worked out here as (int)(0.95 x c + 0.5).
TEST(FeCompose, BrightnessShowsInTheDisplayPreview) {
    fe_session s({"--no-menu"});
    ASSERT_TRUE(s.running());
    fake_clock::advance_ms(20);
    s.pass();
    open_menu(MenuPage::Display);
    s.pass();
    const uint32_t before = window_pixel(802, 301);
    fe.menu_cursor[static_cast<int>(MenuPage::Display)] = 11;  // Brightness
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = SDL_SCANCODE_LEFT;
    SDL_PushEvent(&e);
    s.pass();
    ASSERT_EQ(fe.settings.brightness, 95);
    EXPECT_FALSE(fe.picture.colour_table_dirty);
    const uint32_t frame = fake_probe.frame;
    for (int k : {0, 100 * 320 + 286, 223 * 320 + 319}) {
        const uint32_t v = fe.picture.frame_pixels[k];
        uint32_t want = 0xff000000u;
        for (int shift : {16, 8, 0}) want |= uint32_t(int(0.95 * ((v >> shift) & 0xff) + 0.5)) << shift;
        EXPECT_EQ(fe.picture.display_pixels[k], want) << "pixel " << k;
    }
    EXPECT_EQ(fake_probe.frame, frame) << "the game stayed held";
    EXPECT_NE(window_pixel(802, 301), before) << "the preview shows the darker picture";
}
