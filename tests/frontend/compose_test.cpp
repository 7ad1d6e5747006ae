// What one pass of the main loop draws from the frontend's state: the picture under the pages
// that keep it, and the toast. Read back from the software renderer of the dummy video driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fake_game.h"
#include "frontend/file_actions.h"
#include "frontend/files.h"
#include "frontend/font.h"
#include "frontend/frontend_state.h"
#include "frontend/gadgets.h"
#include "frontend/menu.h"
#include "frontend/menu_pages.h"
#include "frontend/settings_pages.h"
#include "support/fe_harness.h"

namespace {

bool near(uint32_t got, uint32_t want) {
    for (int shift : {0, 8, 16})
        if (std::abs(int((got >> shift) & 0xff) - int((want >> shift) & 0xff)) > 1) return false;
    return true;
}

}  // namespace

// The 896 x 672 window (scale 3) holds the 4:3 picture exactly: window (802, 301) shows source
// pixel (286, 100), clear of the in-game menu's rows.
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
    // Dimmed by the colour modulation (90, 90, 100), then under the menu's backing: row 301 lies
    // in band 28 of the 64 (10.5 rows each) of the gradient from #080a10eb to #080a10c8, whose
    // alpha there is 235 + (200 - 235) x 28 / 64 = 220 (the step truncated toward zero).
    const int mod[3] = {90, 90, 100}, backing[3] = {0x08, 0x0a, 0x10}, alpha = 235 + (200 - 235) * 28 / 64;
    uint32_t dimmed = 0;
    for (int c = 0; c < 3; ++c) {
        const int shift = 16 - 8 * c;
        const int modulated = int((shown >> shift) & 0xff) * mod[c] / 255;
        dimmed |= uint32_t((backing[c] * alpha + modulated * (255 - alpha)) / 255) << shift;
    }
    EXPECT_TRUE(near(window_pixel(802, 301), dimmed))
        << std::hex << window_pixel(802, 301) << " want " << dimmed;

    push_page(MenuPage::Display);
    s.pass();
    // Without the picture the background is a vertical gradient: one colour along a row. Row 600
    // lies below the Display page's live preview (x from 465, y 105-587 at u = 70).
    EXPECT_EQ(window_pixel(802, 600), window_pixel(10, 600));
    EXPECT_NE(window_pixel(802, 301), window_pixel(10, 301)) << "the preview shows the picture";
}

// Over the game (held still by pause, no panel on) at u = min(896 x 100 / 1280, 672 x 100 / 760)
// = 70: the box's bottom edge at 672 - 28 = 644, an accent strip 2 rows high above it, in Azure
// (#409cff) by default.
TEST(FeCompose, ToastAtTheBottomForTwoSeconds) {
    fe_session s({"--no-menu"});
    ASSERT_TRUE(s.running());
    fe.paused = 1;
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

namespace {

// The pixels of rows [y, y + h) across the window, as 0xRRGGBB.
std::vector<uint32_t> band(int y, int h) {
    std::vector<uint32_t> px(size_t(fe.output_width) * size_t(h));
    SDL_Rect r{0, y, fe.output_width, h};
    SDL_RenderReadPixels(fe.renderer, &r, SDL_PIXELFORMAT_RGB888, px.data(), fe.output_width * 4);
    for (auto& p : px) p &= 0xffffff;
    return px;
}

// Columns in [x0, x1) where the two bands differ.
std::vector<int> differing_columns(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int x0, int x1) {
    std::vector<int> out;
    const int w = fe.output_width;
    for (int x = x0 < 0 ? 0 : x0; x < x1 && x < w; ++x)
        for (size_t y = 0; y < a.size() / size_t(w); ++y)
            if (a[y * w + x] != b[y * w + x]) {
                out.push_back(x);
                break;
            }
    return out;
}

struct row_box {
    int y, h, label_end, right;
};

// Where row `index` of the page on top lies, from the layout of the last pass (cursor and scroll
// at 0), and where its label ends.
row_box row_of(int index, const char* label) {
    const int u = fe.ui_scale;
    return {fe.list_top + index * fe.row_pitch, fe.row_pitch - u * 6 / 100,
            fe.row_x + u * 8 / 100 + measure_text(label, u * 24 / 100), fe.row_x + fe.row_width - u * 16 / 100};
}

}  // namespace

// A 300-character data folder on the Extras page: drawn against a short one, the row differs
// only between its label's end (plus a gap) and the value's right edge, so the path runs neither
// over the label nor out of the window; it keeps its end.
TEST(FeCompose, LongDataFolderStaysRightOfItsLabel) {
    fe_session s({});
    ASSERT_TRUE(s.running());
    open_menu(MenuPage::Extras);
    const std::string long_folder = "/" + std::string(150, 'd') + "/" + std::string(134, 'e') + "/end-of-folder";
    ASSERT_EQ(long_folder.size(), 300u);
    std::vector<uint32_t> shown[2];
    row_box at{};
    for (int i = 0; i < 2; i++) {
        copy_text(fe.data_dir, sizeof fe.data_dir, i == 0 ? "/d" : long_folder.c_str());
        fake_clock::advance_ms(300);
        s.pass();
        at = row_of(8, "Data Folder");
        shown[i] = band(at.y, at.h);
    }
    const std::vector<int> changed = differing_columns(shown[0], shown[1], 0, fe.output_width);
    ASSERT_FALSE(changed.empty()) << "the long value is drawn";
    EXPECT_GE(changed.front(), at.label_end + fe.ui_scale * 24 / 100);
    EXPECT_LE(changed.back(), at.right);
    char label[64], value[FE_PATH_MAX];
    fit_row_texts("Data Folder", long_folder.c_str(), false, at.right - fe.row_x - fe.ui_scale * 8 / 100,
                  fe.ui_scale, label, value, sizeof value);
    EXPECT_EQ(std::string(value).substr(0, 3), "...");
    EXPECT_EQ(long_folder.substr(long_folder.size() - (std::strlen(value) - 3)), value + 3);
}

// A 300-character file name in the ROM browser: its row's "zip" tag is drawn exactly as beside a
// short name, and the name stops before it.
TEST(FeCompose, LongFileNameLeavesItsTagAlone) {
    fe_session s({});
    ASSERT_TRUE(s.running());
    open_menu(MenuPage::RomSelection);
    s.pass();
    const std::string long_name = std::string(296, 'f') + ".zip";
    std::vector<uint32_t> shown[2];
    row_box at{};
    for (int i = 0; i < 2; i++) {
        std::free(fe.browser_entries);
        fe.browser_entries = static_cast<DirEntry*>(std::calloc(1, sizeof(DirEntry)));
        copy_text(fe.browser_entries[0].name, sizeof fe.browser_entries[0].name, i == 0 ? "a.zip" : long_name.c_str());
        fe.browser_count = 1;
        fe.browser_locations_mode = 0;
        fake_clock::advance_ms(300);
        s.pass();
        at = row_of(2, "");  // parent folder, Show, then the file
        shown[i] = band(at.y, at.h);
    }
    const int tag_left = at.right - measure_text("zip", fe.ui_scale * 22 / 100);
    const std::vector<int> changed = differing_columns(shown[0], shown[1], 0, fe.output_width);
    ASSERT_FALSE(changed.empty()) << "the long name is drawn";
    EXPECT_GE(changed.front(), fe.row_x) << "the name starts where the short one did";
    EXPECT_LT(changed.back(), tag_left - fe.ui_scale * 24 / 100 + 2) << "the name ends a gap before the tag";
}

// A 300-character folder as the ROM browser's subtitle and as the footer's help text (the Take
// Screenshot row's): drawn against a short one, both bands change only inside the window's
// margins (the key legend steps aside for the long help).
TEST(FeCompose, LongSubtitleAndHelpEndAtTheMargin) {
    fe_session s({});
    ASSERT_TRUE(s.running());
    const std::string long_folder = "/" + std::string(150, 'd') + "/" + std::string(134, 'e') + "/end-of-folder";
    s.pass();  // the UI scale of the window
    const int u = fe.ui_scale;
    const int l = u * 40 / 100, g = u * 36 / 100;
    struct {
        MenuPage page;
        int cursor;
        char* text;
        int y, h, left;
    } cases[] = {
        {MenuPage::RomSelection, 0, fe.browse_dir, g + u * 78 / 100, line_height(u * 18 / 100), l + u * 80 / 100},
        {MenuPage::Extras, 7, fe.screenshots_dir, fe.output_height - u * 52 / 100, line_height(u * 19 / 100), l},
    };
    for (const auto& c : cases) {
        const int page = static_cast<int>(c.page);
        std::vector<uint32_t> shown[2];
        for (int i = 0; i < 2; i++) {
            copy_text(c.text, FE_PATH_MAX, i == 0 ? "/d" : long_folder.c_str());
            // An (empty) listing already there: the browser keeps its folder.
            std::free(fe.browser_entries);
            fe.browser_entries = static_cast<DirEntry*>(std::calloc(1, sizeof(DirEntry)));
            fe.browser_count = 0;
            open_menu(c.page);
            fe.menu_cursor[page] = c.cursor;
            fake_clock::advance_ms(300);
            s.pass();
            s.pass();
            shown[i] = band(c.y, c.h);
        }
        const std::vector<int> changed = differing_columns(shown[0], shown[1], 0, fe.output_width);
        ASSERT_FALSE(changed.empty()) << page;
        // A pixel either side for the glyphs' filtered edges.
        EXPECT_GE(changed.front(), c.left - 1) << page;
        EXPECT_LE(changed.back(), fe.output_width - l) << page;
        std::free(fe.browser_entries);
        fe.browser_entries = nullptr;
    }
}

// The previews beside the Main, Display and Save pages never cover the rows: their values, the
// highlight or the scroll bar. The rows' right edge is worked out here from the page layout:
// u = min(W x 100 / 1280, H x 100 / 760) but at least 45, l = u x 40 / 100, the rows end at
// min(max(u x 520 / 100, W x 46 / 100), W - l) and the scroll bar u x 11 / 100 further. At
// 320 x 240 (the smallest window) the rows take that room, so the Display page's picture must
// leave them alone: drawn with and without a game under it, the page differs only right of the
// scroll bar. Where there is room they are shown: at 480 x 320 the Main page's box moves a little
// right of the middle, and at 1280 x 720 every preview keeps its usual place.
TEST(FeCompose, PreviewsStayClearOfTheRows) {
    struct size_case { int w, h; bool room; };  // room: every preview fits beside the rows
    const size_case sizes[] = {{320, 240, false}, {400, 300, false}, {480, 320, true}, {1280, 720, true}};
    for (const auto& c : sizes) {
        const std::string window = std::to_string(c.w) + "x" + std::to_string(c.h);
        fe_session s({"--no-menu", "--window", window});
        ASSERT_TRUE(s.running()) << window;
        fake_clock::advance_ms(20);
        s.pass();
        ASSERT_EQ(fe.output_width, c.w);
        int u = std::min(c.w * 100 / 1280, c.h * 100 / 760);
        u = u < 46 ? 45 : u;
        ASSERT_EQ(fe.ui_scale, u) << window;
        const int l = u * 40 / 100;
        const int rows_end = std::min(std::max(u * 520 / 100, c.w * 46 / 100), c.w - l);
        const int bar_end = rows_end + u * 11 / 100;
        const int frame = u * 6 / 100;

        open_menu(MenuPage::Display);
        fake_clock::advance_ms(300);
        s.pass();
        const SDL_Rect view = display_preview_view();
        const std::vector<uint32_t> with_picture = band(0, c.h);
        fe.game_running = 0;
        s.pass();
        const std::vector<uint32_t> without = band(0, c.h);
        fe.game_running = 1;
        const std::vector<int> changed = differing_columns(with_picture, without, 0, c.w);
        if (!changed.empty()) { EXPECT_GE(changed.front(), bar_end) << window << ": the picture over the rows"; }
        if (view.w > 0) { EXPECT_GE(view.x, bar_end) << window; }
        if (c.room) { EXPECT_FALSE(changed.empty()) << window << ": the picture is shown where it fits"; }

        const struct {
            MenuPage page;
            SDL_Rect (*box)();
            int usual_x;  // the box's space starts here when the rows leave it free
        } previews[] = {{MenuPage::Main, main_preview_box, c.w / 2}, {MenuPage::Save, slot_preview_box, c.w * 52 / 100}};
        for (const auto& p : previews) {
            open_menu(p.page);
            s.pass();
            const SDL_Rect box = p.box();
            if (box.w > 0) { EXPECT_GE(box.x - frame, bar_end) << window << " page " << int(p.page); }
            if (c.room) { EXPECT_GT(box.w, 0) << window << " page " << int(p.page); }
            if (c.w == 1280) { EXPECT_GE(box.x, p.usual_x) << "page " << int(p.page); }
        }
        if (c.w == 1280) { EXPECT_EQ(view.x, 1280 * 52 / 100) << "the Display preview where it always was"; }
    }
}

namespace {

std::vector<uint32_t> whole_window() { return band(0, fe.output_height); }

// Where two pictures of the window differ.
std::vector<bool> changed(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    std::vector<bool> out(a.size());
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) out[i] = a[i] != b[i];
    return out;
}

size_t count_of(const std::vector<bool>& m) { return size_t(std::count(m.begin(), m.end(), true)); }

size_t common(const std::vector<bool>& a, const std::vector<bool>& b) {
    size_t n = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) n += a[i] && b[i];
    return n;
}

const char* const movie_label = "REC movie-20260101-000000.femv";
const char* const long_toast = "Recording inputs to movie-20260101-000000.femv";

}  // namespace

// Every panel on, the game held still by pause: the movie label and a toast change no pixel of
// any panel, nor each other's. A panel's pixels are those the panels change on the bare picture;
// the label's, those it changes on the picture with the panels; the toast's, those it changes on
// top of both. By default the input display holds the bottom-right corner, where the label
// stands; with the score and the frame rate at the bottom centre, the toast's place is taken too.
TEST(FeCompose, MovieLabelAndToastKeepClearOfEveryPanel) {
    struct {
        const char* what;
        int fps_anchor, score_anchor;
    } cases[] = {{"panels at their default places", 1, 0}, {"the bottom centre taken", 5, 5}};
    for (const auto& c : cases) {
        fe_session s({"--no-menu"});
        ASSERT_TRUE(s.running());
        fake_clock::advance_ms(20);
        s.pass();
        fe.paused = 1;
        ASSERT_EQ(gadget_count(), 4);
        fe.settings.gadgets[0].anchor = c.fps_anchor;
        fe.settings.gadgets[3].anchor = c.score_anchor;
        auto shot = [&](bool panels, bool label, bool toast) {
            for (int i = 0; i < gadget_count(); ++i) fe.settings.gadgets[i].enabled = panels;
            copy_text(fe.movie_label, sizeof fe.movie_label, label ? movie_label : "");
            if (toast)
                show_toast("%s", long_toast);
            else
                fe.toast_text[0] = 0;
            s.pass();
            return whole_window();
        };
        const std::vector<uint32_t> bare = shot(false, false, false);
        const std::vector<uint32_t> panels = shot(true, false, false);
        const std::vector<uint32_t> labelled = shot(true, true, false);
        const std::vector<uint32_t> toasted = shot(true, true, true);
        const std::vector<bool> panel_px = changed(bare, panels), label_px = changed(panels, labelled),
                                toast_px = changed(labelled, toasted);
        EXPECT_GT(count_of(panel_px), 5000u) << c.what;
        EXPECT_GT(count_of(label_px), 100u) << c.what << ": the label is drawn";
        EXPECT_GT(count_of(toast_px), 5000u) << c.what << ": the toast is drawn";
        EXPECT_EQ(common(panel_px, label_px), 0u) << c.what << ": the label over a panel";
        EXPECT_EQ(common(panel_px, toast_px), 0u) << c.what << ": the toast over a panel";
        EXPECT_EQ(common(label_px, toast_px), 0u) << c.what << ": the toast over the label";
    }
}

// Over a menu the footer holds the selected row's help and the key legend, and the header the
// titles: a toast changes no pixel of either. The footer runs from its line, at
// H - u x 52 / 100 - u / 10, to the bottom; the titles are the header's light text (the game's
// title #969cac, the page's #f4f6fa), above the rows. In the smallest window the toast may
// cross the titles, but still not the footer.
TEST(FeCompose, ToastOverAMenuLeavesTheFooterAndTheTitlesAlone) {
    struct {
        const char* what;
        const char* window;
        bool game;
        MenuPage page;
        int cursor;  // a row with help text
        bool titles;
    } cases[] = {
        {"Main, no game", "896x672", false, MenuPage::Main, 0, true},
        {"the in-game menu", "896x672", true, MenuPage::Quick, 1, true},
        {"Extras over a game", "1280x720", true, MenuPage::Extras, 0, true},
        {"ROM Selection", "896x672", false, MenuPage::RomSelection, 0, true},
        {"Main in the smallest window", "320x240", false, MenuPage::Main, 0, false},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--window", c.window};
        if (c.game) args.push_back("--no-menu");
        fe_session s(args);
        ASSERT_TRUE(s.running()) << c.what;
        for (int i = 0; i < 4; ++i) fe.settings.gadgets[i].enabled = 1;
        open_menu(c.page);
        fe.menu_cursor[static_cast<int>(c.page)] = c.cursor;
        fake_clock::advance_ms(300);
        s.pass(40);  // the fade-in and the highlight settle
        ASSERT_TRUE(fe.help_text[0]) << c.what;
        fe.toast_text[0] = 0;
        s.pass();
        const std::vector<uint32_t> without = whole_window();
        show_toast("%s", long_toast);
        s.pass();
        const std::vector<uint32_t> with = whole_window();
        const std::vector<bool> toast_px = changed(without, with);
        ASSERT_GT(count_of(toast_px), 1000u) << c.what << ": the toast is drawn";

        const int u = fe.ui_scale, w = fe.output_width, h = fe.output_height;
        const int footer = h - u * 52 / 100 - u / 10;
        for (int y = footer; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_FALSE(toast_px[size_t(y) * w + x]) << c.what << ": the toast at " << x << "," << y;
        if (!c.titles) continue;
        std::vector<bool> titles(without.size());
        for (int y = 0; y < fe.list_top; ++y)
            for (int x = 0; x < w; ++x) {
                const uint32_t p = without[size_t(y) * w + x];
                titles[size_t(y) * w + x] = (p >> 16 & 0xff) >= 0x80 && (p >> 8 & 0xff) >= 0x80 && (p & 0xff) >= 0x80;
            }
        EXPECT_GT(count_of(titles), 200u) << c.what;
        EXPECT_EQ(common(titles, toast_px), 0u) << c.what << ": the toast over the titles";
    }
}

namespace {

// The pixels the panels change on the bare picture, and those the overlays then change on top.
struct overlay_shots {
    std::vector<bool> panel_px, overlay_px;
};

// The game held still (the fake clock does not move, so no frame runs), the panels placed by
// `anchor` (frame rate, frame time, score; the input display stays off), then "PAUSED" and
// "<< REWIND" on.
overlay_shots overlays_over_panels(fe_session& s, const int (&anchor)[3]) {
    const int gadget_of[3] = {0, 1, 3};
    auto shot = [&](bool panels, bool overlays) {
        for (int i = 0; i < 3; ++i) {
            fe.settings.gadgets[gadget_of[i]].enabled = panels;
            fe.settings.gadgets[gadget_of[i]].anchor = anchor[i];
        }
        fe.settings.gadgets[2].enabled = 0;
        fe.paused = overlays;
        fe.rewind.rewinding = overlays;
        fe.toast_text[0] = 0;
        s.pass();
        return whole_window();
    };
    const std::vector<uint32_t> bare = shot(false, false);
    const std::vector<uint32_t> panels = shot(true, false);
    const std::vector<uint32_t> both = shot(true, true);
    return {changed(bare, panels), changed(panels, both)};
}

}  // namespace

// "PAUSED" (top centre) and "<< REWIND" (top left) change no pixel of a panel: the panels at
// their default places, all three at the top left where the rewind mark stands, all at the top
// centre where "PAUSED" stands, in the default window and the smallest.
TEST(FeCompose, PausedAndRewindKeepClearOfEveryPanel) {
    struct {
        const char* what;
        const char* window;
        int anchor[3];
    } cases[] = {
        {"default places", "896x672", {1, 0, 0}},
        {"all top left", "896x672", {0, 0, 0}},
        {"all top centre", "896x672", {4, 4, 4}},
        {"top centre and top left, smallest window", "320x240", {4, 0, 4}},
    };
    for (const auto& c : cases) {
        fe_session s({"--no-menu", "--window", c.window});
        ASSERT_TRUE(s.running());
        ASSERT_EQ(gadget_count(), 4);
        const overlay_shots got = overlays_over_panels(s, c.anchor);
        EXPECT_GT(count_of(got.panel_px), 1000u) << c.what;
        EXPECT_GT(count_of(got.overlay_px), 100u) << c.what << ": the overlays are drawn";
        EXPECT_EQ(common(got.panel_px, got.overlay_px), 0u) << c.what << ": an overlay over a panel";
    }
}

// With the menu open no game overlay is drawn: "<< REWIND" left set by a pass that stepped back
// and "PAUSED" change no pixel of any page, the key-capture dialog included. A movie records all
// along (the in-game menu shows its label as the subtitle; the overlay of it stays away).
TEST(FeCompose, NoGameOverlayOverAnOpenMenu) {
    struct {
        const char* what;
        std::vector<MenuPage> pages;
    } cases[] = {
        {"the in-game menu", {MenuPage::Quick}},
        {"Extras", {MenuPage::Quick, MenuPage::Extras}},
        {"Display", {MenuPage::Quick, MenuPage::Display}},
        {"the key-capture dialog", {MenuPage::Quick, MenuPage::Controls, MenuPage::Hotkeys, MenuPage::Capture}},
        {"a Confirm dialog", {MenuPage::Quick, MenuPage::Confirm}},
    };
    for (const auto& c : cases) {
        fe_session s({"--no-menu"});
        ASSERT_TRUE(s.running());
        fe.capture_row = 7;  // Rewind (hold), on the Hotkeys page
        fe.capture_hotkeys = 1;
        fe.capture_column = 0;
        fe.capture_started_at = fe_now();
        copy_text(fe.confirm_text, sizeof fe.confirm_text, "Restart the game? Unsaved progress will be lost.");
        open_menu(c.pages[0]);
        for (size_t i = 1; i < c.pages.size(); ++i) push_page(c.pages[i]);
        fake_clock::advance_ms(300);  // the page's fade-in ends; the game stays held by the menu
        s.pass(40);
        copy_text(fe.movie_label, sizeof fe.movie_label, movie_label);
        auto shot = [&](bool overlays) {
            fe.paused = overlays;
            fe.rewind.rewinding = overlays;
            fe.toast_text[0] = 0;
            s.pass();
            return whole_window();
        };
        const std::vector<uint32_t> plain = shot(false);
        const std::vector<uint32_t> flagged = shot(true);
        ASSERT_EQ(top_page(), c.pages.back()) << c.what;
        EXPECT_EQ(count_of(changed(plain, flagged)), 0u) << c.what;
    }
}

// Behind the in-game menu the picture is dimmed alike across the window. A uniform grey picture
// in a wide window (1600 x 600, the picture 800 x 600 at x 400): along row 540, between the last
// menu row and the footer, every pixel of the picture is the same colour, darker than the grey,
// and so is every pixel of the backdrop beside it.
TEST(FeCompose, InGameMenuDimsThePictureEvenly) {
    fe_session s({"--no-menu", "--window", "1600x600"});
    ASSERT_TRUE(s.running());
    const size_t count = size_t(fe.picture.native_width) * size_t(fe.picture.native_height);
    for (size_t k = 0; k < count; ++k) fe.picture.frame_pixels[k] = 0xc0c0c0;
    upload_picture();
    open_menu(MenuPage::Quick);
    fake_clock::advance_ms(300);
    s.pass(40);
    fe.toast_text[0] = 0;
    s.pass();
    ASSERT_EQ(fe.output_width, 1600);
    const int y = 540;
    ASSERT_GT(y, fe.list_top + 11 * fe.row_pitch) << "below the last row";
    ASSERT_LT(y, fe.output_height - fe.ui_scale * 52 / 100 - fe.ui_scale / 10) << "above the footer";
    const std::vector<uint32_t> row = band(y, 1);
    const uint32_t picture = row[400], backdrop = row[10];
    EXPECT_LT(picture & 0xff, 0xc0u / 2) << std::hex << picture;
    for (int x = 0; x < 1600; ++x) {
        const uint32_t want = x >= 400 && x < 1200 ? picture : backdrop;
        ASSERT_EQ(row[size_t(x)], want) << "x " << x;
    }
}

// The movie label stands on a small panel's backing (#080a0e at alpha 0xaa): over a white picture
// the pixels it changes fill their bounding box, and beside the text they are that backing over
// white, (c x 0xaa + 255 x 0x55) / 255 per channel: 90, 91 and 94.
TEST(FeCompose, MovieLabelStandsOnAPanelsBacking) {
    fe_session s({"--no-menu"});
    ASSERT_TRUE(s.running());
    const size_t count = size_t(fe.picture.native_width) * size_t(fe.picture.native_height);
    for (size_t k = 0; k < count; ++k) fe.picture.frame_pixels[k] = 0xffffff;
    upload_picture();
    for (auto& g : fe.settings.gadgets) g.enabled = 0;
    auto shot = [&](const char* label) {
        copy_text(fe.movie_label, sizeof fe.movie_label, label);
        fe.toast_text[0] = 0;
        s.pass();
        return whole_window();
    };
    const std::vector<uint32_t> without = shot(""), with = shot(movie_label);
    const std::vector<bool> px = changed(without, with);
    const int w = fe.output_width;
    int x0 = w, y0 = fe.output_height, x1 = -1, y1 = -1;
    for (size_t i = 0; i < px.size(); ++i) {
        if (!px[i]) continue;
        const int x = int(i % size_t(w)), y = int(i / size_t(w));
        x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    }
    ASSERT_GE(x1, x0) << "the label is drawn";
    const size_t area = size_t(x1 - x0 + 1) * size_t(y1 - y0 + 1);
    EXPECT_GE(count_of(px) * 100, area * 95) << "changed " << count_of(px) << " of " << area;
    const uint32_t beside = with[size_t(y0 + (y1 - y0) / 2) * size_t(w) + size_t(x0 + 1)];
    EXPECT_TRUE(near(beside, 0x5a5b5e)) << std::hex << beside;
}

// In the smallest window a screenshot's toast keeps "Screenshot saved: " and the end of the file's
// name (its time and frame number, "-NNN.png"), shortened from the name's left where it does not
// fit: over the Extras page (Take Screenshot keeps the menu open), and over the game.
TEST(FeCompose, ScreenshotToastKeepsTheNamesEnd) {
    for (const bool over_menu : {true, false}) {
        fe_session s({"--no-menu", "--window", "320x240"});
        ASSERT_TRUE(s.running());
        if (over_menu) {
            open_menu(MenuPage::Quick);
            push_page(MenuPage::Extras);
        }
        s.pass();
        take_screenshot();
        const std::string whole = fe.toast_text;
        ASSERT_EQ(whole.rfind("Screenshot saved: shot-", 0), 0u) << whole;
        s.pass();
        const std::string shown = fe.toast_shown;
        const std::string head = "Screenshot saved: ";
        const std::string name = whole.substr(head.size());
        const char* where = over_menu ? "over the menu" : "over the game";
        ASSERT_EQ(shown.rfind(head, 0), 0u) << where << ": " << shown;
        if (!over_menu) {
            EXPECT_EQ(shown, whole) << "over the game the whole name fits";
            continue;
        }
        ASSERT_EQ(shown.compare(head.size(), 3, "..."), 0) << where << ": " << shown;
        const std::string tail = shown.substr(head.size() + 3);
        EXPECT_GE(tail.size(), 8u) << where << ": " << shown;
        EXPECT_EQ(name.substr(name.size() - tail.size()), tail) << where << ": " << shown;
    }
}
