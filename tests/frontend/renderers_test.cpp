// The menu as each of SDL's renderers draws it, around actions that change the renderer's settings
// while no game runs. Under the dummy video driver only the software renderer can be made; the
// ctest entry FeRenderersUnderX runs these tests again in a virtual X display, where SDL makes
// its GL renderers as well.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "frontend/frontend_state.h"
#include "frontend/menu.h"
#include "support/fe_harness.h"

namespace {

void key(SDL_Scancode code) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = code;
    SDL_PushEvent(&e);
}

std::vector<uint32_t> whole_window() {
    std::vector<uint32_t> px(size_t(fe.output_width) * size_t(fe.output_height));
    if (SDL_RenderReadPixels(fe.renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, px.data(), fe.output_width * 4) != 0)
        px.clear();
    for (auto& p : px) p &= 0xffffff;
    return px;
}

// Pixels bright in every channel: the menu's white and light grey text (the backgrounds and
// the accent colours are all darker in at least one channel).
size_t bright_pixels(const std::vector<uint32_t>& px) {
    size_t n = 0;
    for (uint32_t p : px) n += (p >> 16 & 0xff) >= 0xb0 && (p >> 8 & 0xff) >= 0xb0 && (p & 0xff) >= 0xb0;
    return n;
}

// Long enough for the toast (2 s) and the page's fade-in to end.
void settle(fe_session& s) {
    for (int i = 0; i < 3; i++) {
        fake_clock::advance_ms(1100);
        s.pass();
    }
}

struct renderer_case {
    const char* what;
    MenuPage page;
    int cursor;  // the row the action starts on
    std::vector<SDL_Scancode> keys;
};

// Each action leaves every setting at the value it had (the session starts from the defaults),
// so the page must look the same afterwards, text included.
const renderer_case actions[] = {
    {"Reset All Settings, confirmed", MenuPage::Extras, 9,
     {SDL_SCANCODE_RETURN, SDL_SCANCODE_UP, SDL_SCANCODE_RETURN}},
    {"Filtering there and back", MenuPage::Display, 4, {SDL_SCANCODE_RIGHT, SDL_SCANCODE_RIGHT}},
    {"Display's Restore Defaults", MenuPage::Display, 15, {SDL_SCANCODE_RETURN}},
};

}  // namespace

TEST(FeRenderers, SettingsActionsFromTheMainMenuKeepTheText) {
    std::vector<std::string> exercised;
    for (int d = 0; d < SDL_GetNumRenderDrivers(); d++) {
        SDL_RendererInfo info;
        if (SDL_GetRenderDriverInfo(d, &info) != 0) continue;
        const std::string driver = info.name;
        bool made = true;
        for (const auto& c : actions) {
            setenv("SDL_RENDER_DRIVER", driver.c_str(), 1);
            fe_session s({});
            unsetenv("SDL_RENDER_DRIVER");
            ASSERT_TRUE(s.running());
            SDL_RendererInfo got;
            if (SDL_GetRendererInfo(fe.renderer, &got) != 0 || driver != got.name) {
                made = false;  // not available on this display
                break;
            }
            ASSERT_FALSE(fe.game_running);
            // The pointer parked in the top-left corner, off every row and button.
            SDL_WarpMouseInWindow(fe.window, 1, 1);
            push_page(c.page);
            fe.menu_cursor[static_cast<int>(c.page)] = c.cursor;
            settle(s);
            const std::vector<uint32_t> before = whole_window();
            ASSERT_FALSE(before.empty()) << driver << ": " << SDL_GetError();
            EXPECT_GT(bright_pixels(before), 2000u) << driver << ", " << c.what << ": the page's text";
            for (SDL_Scancode k : c.keys) {
                key(k);
                s.pass();
            }
            EXPECT_EQ(top_page(), c.page) << driver << ", " << c.what;
            settle(s);
            const std::vector<uint32_t> after = whole_window();
            ASSERT_EQ(after.size(), before.size());
            size_t differing = 0;
            for (size_t i = 0; i < before.size(); i++) differing += before[i] != after[i];
            EXPECT_EQ(differing, 0u) << driver << ", " << c.what << ": text pixels before "
                                     << bright_pixels(before) << ", after " << bright_pixels(after);
        }
        if (made) exercised.push_back(driver);
    }
    ASSERT_FALSE(exercised.empty());
    const char* video = SDL_getenv("SDL_VIDEODRIVER");
    if (video && std::strcmp(video, "x11") == 0) {
        bool gl = false;
        for (const auto& name : exercised) gl |= name.rfind("opengl", 0) == 0;
        EXPECT_TRUE(gl) << "no GL renderer could be made in this X display";
    }
}
