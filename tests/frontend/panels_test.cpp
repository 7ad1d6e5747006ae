// The on-screen panels: placement at two UI scales, the input display's size and lamps, texts.
#include <gtest/gtest.h>

#include <SDL.h>

#include <climits>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "fake_game.h"
#include "frontend/font.h"
#include "frontend/frontend_state.h"
#include "frontend/gadgets.h"
#include "frontend/menu.h"
#include "frontend/menu_pages.h"
#include "frontend/settings.h"
#include "support/fe_harness.h"
#include "support/page_driver.h"
#include "support/picture_canvas.h"

namespace {
// Checks the on-screen panels by comparing pixel positions, strings and colours with values worked
// out by hand. The readouts and inputs defined here go into a copied game descriptor, which the
// fixture installs in the shared state fe. Each test then sets the fields of fe it needs and calls
// the layout, text, lamp or drawing functions. Tests that look at pixels must clear the canvas,
// draw, and call read before they sample with at. The page tests at the end send menu input
// through a driver and check the settings, the page stack and the saved file.
int32_t fail_readout(char*, size_t) { return 0; }
// Fills the whole buffer, no terminator.
int32_t flood_readout(char* buf, size_t cap) {
    std::memset(buf, 'x', cap);
    return 1;
}
int32_t lives_readout(char* buf, size_t cap) {
    std::snprintf(buf, cap, "Lives 3");
    return 1;
}
// The order matters: readouts come after the three built-in panels, so these are gadgets 3, 4 and
// 5 wherever a test uses a number.
const ReadoutDef test_readouts[] = {
    {"lives", "Lives", lives_readout}, {"broken", "Broken", fail_readout}, {"flood", "Flood", flood_readout}};

// Player 1 has ten rows (only eight get lamps), player 2 two, player 0 one.
const InputDef test_inputs[] = {
    {"coin", "Coin", 0, 1u << 0, -1, -1, -1, 0},    {"p1_0", "P1 0", 1, 1u << 1, -1, -1, -1, 0},
    {"p2_0", "P2 0", 2, 1u << 2, -1, -1, -1, 0},    {"p1_1", "P1 1", 1, 1u << 3, -1, -1, -1, 0},
    {"p1_2", "P1 2", 1, 1u << 4, -1, -1, -1, 0},    {"p1_3", "P1 3", 1, 1u << 5, -1, -1, -1, 0},
    {"p1_4", "P1 4", 1, 1u << 6, -1, -1, -1, 0},    {"p1_5", "P1 5", 1, 1u << 7, -1, -1, -1, 0},
    {"p1_6", "P1 6", 1, 1u << 8, -1, -1, -1, 0},    {"p1_7", "P1 7", 1, 1u << 9, -1, -1, -1, 0},
    {"p1_8", "P1 8", 1, 1u << 10, -1, -1, -1, 0},   {"p1_9", "P1 9", 1, 1u << 11, -1, -1, -1, 0},
    {"p2_1", "P2 1", 2, 1u << 12, -1, -1, -1, 0},
};

// Works on its own copy of the fake game's descriptor, so swapping the tables leaves the shared
// one alone. A test that changes game after construction has to assign it to fe.descriptor again.
struct panel_fixture {
    GameDescriptor game;
    panel_fixture() {
        game = *fake_game_descriptor();
        game.inputs = test_inputs;
        game.input_count = sizeof test_inputs / sizeof test_inputs[0];
        game.readouts = test_readouts;
        // Written by hand, unlike the input count above, so it has to change together with
        // test_readouts.
        game.readout_count = 3;
        fe_bare_state(&game);
    }
};
}  // namespace

TEST(FePanels, FrameRatePanelAtFullScale) {
    panel_fixture f;
    fe.measured_fps = 59.94;
    fe.rate_reading = 1;
    char text[96];
    ASSERT_TRUE(gadget_text(0, text, sizeof text));
    EXPECT_STREQ(text, "59.9 fps");
    const GadgetConfig g{1, 1, 1, 0, 0};  // Medium, top right
    // Medium at u = 100 gives S = 24: the panel adds S to the text's width and S / 2 to the line
    // height, and stands 16 from the edges.
    const GadgetRect r = text_gadget_rect(g, text, 100, 1280, 720);
    EXPECT_EQ(r.width, measure_text("59.9 fps", 24) + 24);
    EXPECT_EQ(r.height, line_height(24) + 12);
    EXPECT_EQ(r.x, 1280 - r.width - 16);
    EXPECT_EQ(r.y, 16);

    // The frame time keeps two decimals, so 16.956 rounds to 16.96, while the rate above keeps
    // one.
    fe.game_frame_ms = 16.956;
    ASSERT_TRUE(gadget_text(1, text, sizeof text));
    EXPECT_STREQ(text, "16.96 ms");
    EXPECT_FALSE(gadget_text(2, text, sizeof text));  // the input display has no text
}

TEST(FePanels, AnchorsAndOffsetsAtHalfScale) {
    panel_fixture f;
    // u = 50: margin 8; a 100 x 30 panel in a 640 x 400 output.
    struct {
        // Worked by hand: the right edge gives 640 - 100 - 8 = 532, the bottom 400 - 30 - 8 = 362,
        // the centre (640 - 100) / 2 = 270. Offsets scale with u before they are added, so 400
        // becomes 200 and x is 8 + 200 = 208. The negative anchors get no margin, which is why -1
        // with offset 8 lands on 4.
        int anchor, offset_x, offset_y, x, y;
    } cases[] = {
        {0, 0, 0, 8, 8},       {1, 0, 0, 532, 8},     {2, 0, 0, 8, 362},  {3, 0, 0, 532, 362},
        {4, 0, 0, 270, 8},     {5, 0, 0, 270, 362},   {7, 0, 0, 532, 8},  // taken modulo 6
        {-1, 0, 0, 0, 0},      {-7, 0, 0, 0, 0},      // a negative remainder: the corner
        {0, 400, 0, 208, 8},   {0, -400, 300, -192, 158}, {-1, 8, -8, 4, -4},
    };
    for (const auto& c : cases) {
        GadgetRect r{0, 0, 100, 30};
        place_gadget(GadgetConfig{1, c.anchor, 1, c.offset_x, c.offset_y}, 50, 640, 400, r);
        EXPECT_EQ(r.x, c.x) << "anchor " << c.anchor << " offset " << c.offset_x;
        EXPECT_EQ(r.y, c.y) << "anchor " << c.anchor << " offset " << c.offset_y;
        EXPECT_EQ(r.width, 100);
    }
    // Offsets straight from a hand-edited settings file never overflow.
    GadgetRect r{0, 0, 100, 30};
    // At u = 100 the margin of 16 would push INT32_MAX past the range, so x stays at the limit;
    // INT32_MIN + 16 still fits and is exact.
    place_gadget(GadgetConfig{1, 0, 1, INT32_MAX, INT32_MIN}, 100, 640, 400, r);
    EXPECT_EQ(r.x, INT32_MAX);
    EXPECT_EQ(r.y, INT32_MIN + 16);

    // Sizes: S = k * u / 100 with k 18, 24, 34 (34 for any other value).
    const int factors[][2] = {{0, 18}, {1, 24}, {2, 34}, {3, 34}, {-1, 34}};
    for (const auto& s : factors) EXPECT_EQ(gadget_size_factor(s[0]), s[1]) << "size " << s[0];
    // Small at u = 50 gives S = 18 * 50 / 100 = 9, and the height's padding is 9 / 2 truncated to
    // 4.
    const GadgetRect small = text_gadget_rect(GadgetConfig{1, 0, 0, 0, 0}, "12.34 ms", 50, 640, 400);
    EXPECT_EQ(small.width, measure_text("12.34 ms", 9) + 9);
    EXPECT_EQ(small.height, line_height(9) + 4);
}

TEST(FePanels, APanelOverAnEarlierOneTakesTheNextFreeLine) {
    // u = 100: the gap between stacked panels is 8; panels 100 x 40.
    struct stack_case {
        const char* what;
        int anchor;
        GadgetRect panel;
        std::vector<GadgetRect> earlier;
        int want_y;
    };
    // Panels at the top, or with a negative anchor, move down past what they overlap; those at the
    // bottom move up. With the later line first in the list, the panel clears {16, 68} at first,
    // drops to 68 because of the second entry, and only then hits the first one, so a single pass
    // over the list would stop too early. The last two cases share an edge without overlapping (16
    // + 100 = 116, 16 + 40 = 56) and must not move.
    const stack_case cases[] = {
        {"nothing before it", 0, {16, 16, 100, 40}, {}, 16},
        {"one at the same corner", 0, {16, 16, 100, 40}, {{16, 16, 80, 44}}, 16 + 44 + 8},
        {"two lines already there", 0, {16, 16, 100, 40}, {{16, 16, 80, 44}, {16, 68, 120, 44}}, 68 + 44 + 8},
        {"the later line first in the list", 0, {16, 16, 100, 40}, {{16, 68, 120, 44}, {16, 16, 80, 44}}, 120},
        {"top right", 1, {500, 16, 100, 40}, {{520, 16, 80, 44}}, 68},
        {"top centre over a wide top-left panel", 4, {270, 16, 100, 40}, {{16, 16, 300, 44}}, 68},
        {"a negative anchor stacks down", -1, {0, 0, 100, 40}, {{0, 0, 50, 20}}, 28},
        {"bottom right goes up", 3, {524, 344, 100, 40}, {{500, 330, 124, 54}}, 330 - 40 - 8},
        {"bottom left", 2, {16, 344, 100, 40}, {{16, 344, 100, 40}}, 296},
        {"bottom centre", 5, {270, 344, 100, 40}, {{250, 344, 140, 40}}, 296},
        {"side by side", 0, {16, 16, 100, 40}, {{116, 16, 100, 40}}, 16},
        {"just above it", 0, {16, 16, 100, 40}, {{16, 56, 100, 40}}, 16},
    };
    for (const auto& c : cases) {
        GadgetRect r = c.panel;
        stack_gadget(r, c.anchor, c.earlier.data(), int(c.earlier.size()), 100);
        EXPECT_EQ(r.y, c.want_y) << c.what;
        EXPECT_EQ(r.x, c.panel.x) << c.what;
        EXPECT_EQ(r.height, c.panel.height) << c.what;
    }
    // Far out from hand-edited offsets: no overflow.
    GadgetRect far{0, INT32_MAX - 10, 100, 40};
    // The two overlap, and the next free line would be INT32_MAX - 20 + 40 + 8, beyond the range,
    // so y has to stop at INT32_MAX.
    const GadgetRect below_far{0, INT32_MAX - 20, 100, 40};
    stack_gadget(far, 0, &below_far, 1, 100);
    EXPECT_EQ(far.y, INT32_MAX);
}

namespace {
// The left half of rows [y, y + h) of the canvas.
std::vector<uint32_t> left_band(const picture_canvas& c, int y, int h) {
    // Only the left half is taken, so that the frame rate panel at the top right has no part in
    // the comparison.
    std::vector<uint32_t> out;
    for (int row = y; row < y + h; ++row)
        for (int x = 0; x < c.width() / 2; ++x) out.push_back(c.at(x, row));
    return out;
}
size_t differing(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    // A difference in length counts as well, so 0 means the same size and the same pixels.
    size_t n = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) n += a[i] != b[i];
    return n;
}
}  // namespace

// Every panel on at its default place: the frame time and the readouts all start at the top
// left. Drawn together, the frame time's line looks as when drawn alone, and the first readout's
// panel appears whole one line lower (its height line_height(24) + 12, then a gap of 8 at u = 100).
TEST(FePanels, EveryPanelOnLeavesTextOverNoText) {
    panel_fixture f;
    picture_canvas canvas{1280, 720};
    ASSERT_TRUE(canvas.ok());
    ASSERT_TRUE(font_atlas_init(canvas.renderer()));
    fe.ui_scale = 100;
    fe.measured_fps = 59.9;
    fe.game_frame_ms = 3.25;
    fe.rate_reading = 1;
    restore_default_settings();
    const GadgetConfig defaults[] = {fe.settings.gadgets[0], fe.settings.gadgets[1], fe.settings.gadgets[2],
                                     fe.settings.gadgets[3]};
    // Turns on just the listed panels and keeps their places. The canvas is cleared and
    // TakenPlaces starts empty on every call; otherwise leftover pixels or the places of an
    // earlier drawing would spoil the comparison.
    auto draw_only = [&](std::initializer_list<int> on) {
        for (int i = 0; i < FE_GADGET_COUNT; ++i) fe.settings.gadgets[i].enabled = 0;
        for (int i : on) fe.settings.gadgets[i].enabled = 1;
        canvas.clear(0x204060);
        TakenPlaces taken;
        draw_gadgets(canvas.renderer(), 1280, 720, taken);
        canvas.read();
    };
    EXPECT_EQ(defaults[1].anchor, 0);
    EXPECT_EQ(defaults[3].anchor, 0) << "the default that puts both at the top left";
    const int line = line_height(24) + 12, gap = 8;

    draw_only({1});
    const std::vector<uint32_t> frame_time = left_band(canvas, 16, line);
    draw_only({3});
    const std::vector<uint32_t> lives = left_band(canvas, 16, line);
    // Guards the two comparisons below: if both panels looked the same alone, a swapped order
    // would go unnoticed.
    ASSERT_NE(differing(frame_time, lives), 0u);
    draw_only({0, 1, 2, 3, 4, 5});
    EXPECT_EQ(differing(left_band(canvas, 16, line), frame_time), 0u) << "the frame time's line alone";
    EXPECT_EQ(differing(left_band(canvas, 16 + line + gap, line), lives), 0u) << "the readout whole on the next line";
    // "Broken" has nothing to show and takes no line; the flood of x's comes next.
    bool flood_text = false;
    // One pixel in the plain text colour is enough to show that the flood panel's text reached the
    // third line, directly after the readout.
    for (uint32_t p : left_band(canvas, 16 + 2 * (line + gap), line)) flood_text |= p == 0xf0f2f6u;
    EXPECT_TRUE(flood_text);
    // The atlas was made with this canvas's renderer, so it is released while the canvas still
    // exists.
    font_atlas_release();
}

TEST(FePanels, InputDisplaySizeFollowsThePlayers) {
    panel_fixture f;
    struct {
        // The width is 14 * S, for example 14 * 24 = 336. The height is one S + pad per player row
        // plus a final pad, with pad = S / 3 truncated: for S = 34 that is 3 * (34 + 11) + 11 =
        // 146.
        int players, size, u, width, height;
    } cases[] = {
        {2, 1, 100, 336, 2 * 32 + 8},  // S 24, pad 8
        {2, 1, 50, 168, 2 * 16 + 4},   // S 12, pad 4
        {1, 1, 100, 336, 32 + 8},
        {0, 1, 100, 336, 2 * 32 + 8},  // below 1 counts as 2
        {9, 0, 100, 252, 4 * 24 + 6},  // above 4 counts as 4; S 18, pad 6
        {3, 2, 100, 476, 3 * 45 + 11}, // S 34, pad 11
    };
    for (const auto& c : cases) {
        f.game.player_count = c.players;
        // The fixture installed the descriptor before player_count changed, so it is assigned
        // again for each case.
        fe.descriptor = f.game;
        const GadgetRect r = input_display_rect(GadgetConfig{1, 3, c.size, 0, 0}, c.u, 1280, 720);
        EXPECT_EQ(r.width, c.width) << c.players << " players";
        EXPECT_EQ(r.height, c.height) << c.players << " players";
        EXPECT_EQ(r.x, 1280 - c.width - c.u * 16 / 100);
        EXPECT_EQ(r.y, 720 - c.height - c.u * 16 / 100);
    }
}

TEST(FePanels, LampsOnlyForPlayerRowsAtMostEight) {
    panel_fixture f;
    const GadgetConfig g{1, 0, 1, 0, 0};
    const GadgetRect r{100, 50, 336, 72};  // u = 100: S 24, pad 8
    InputLamp lamps[FE_MAX_LAMPS];
    // The coin belongs to player 0 and must light nothing, although its bit is set.
    const uint32_t word = 1u << 0 | 1u << 3 | 1u << 12;  // the coin, P1's second row, P2's second row

    // The fourth argument counts display rows from 0, so 0 is player 1. Ten inputs match, but the
    // count stops at 8.
    ASSERT_EQ(input_display_lamps(g, r, 100, 0, word, lamps), 8);
    for (int j = 0; j < 8; ++j) {
        // Lamps start 2 * S = 48 into the panel and follow each other at S + pad = 32, so the last
        // one starts at 100 + 48 + 7 * 32 = 372.
        EXPECT_EQ(lamps[j].x, 100 + 48 + j * 32) << j;
        EXPECT_EQ(lamps[j].y, 50 + 8) << j;
        EXPECT_EQ(lamps[j].width, 24);
        EXPECT_EQ(lamps[j].height, 18);
        // Lamp j stands for the player's j-th entry in test_inputs, not for bit j: bit 3 belongs
        // to P1's second entry, so only lamp 1 is lit.
        EXPECT_EQ(lamps[j].lit, j == 1) << j;
    }
    ASSERT_EQ(input_display_lamps(g, r, 100, 1, word, lamps), 2);
    EXPECT_EQ(lamps[0].y, 50 + 8 + 32);
    EXPECT_FALSE(lamps[0].lit);
    EXPECT_TRUE(lamps[1].lit);
    // Row 2 would be player 3, who has no entries in the table.
    EXPECT_EQ(input_display_lamps(g, r, 100, 2, word, lamps), 0);
}

TEST(FePanels, DrawnLampsUseTheAccentAndTheDarkColour) {
    panel_fixture f;
    picture_canvas canvas{640, 400};
    ASSERT_TRUE(canvas.ok());
    canvas.clear(0x000000);
    fe.ui_scale = 100;
    fe.settings.accent = 2;  // Crimson #ec4858
    fe.settings.gadgets[2] = GadgetConfig{1, 0, 1, 0, 0};
    fe.input_word = 1u << 1 | 1u << 12;  // P1's first row, P2's second
    TakenPlaces taken;
    draw_gadgets(canvas.renderer(), 640, 400, taken);
    canvas.read();
    // Panel at (16, 16); lamps from x = 16 + 48, row 0 at y = 24, 24 x 18.
    EXPECT_EQ(canvas.at(16 + 48 + 12, 24 + 9), 0xec4858u);
    // Each sample is taken at a lamp's centre, 12 across and 9 down; this is P1's second lamp,
    // which is not pressed.
    EXPECT_EQ(canvas.at(16 + 48 + 32 + 12, 24 + 9), 0x323642u);
    EXPECT_EQ(canvas.at(16 + 48 + 12, 24 + 32 + 9), 0x323642u);  // P2's first row, not pressed
    EXPECT_EQ(canvas.at(16 + 48 + 32 + 12, 24 + 32 + 9), 0xec4858u);  // P2's second row
    // A third lamp would cover rows 56 to 73, and the left sample at y 65 would hit it. The right
    // sample has the same x at y 85, below the lamps but still inside the panel, which ends at 88,
    // so equal colours mean bare panel.
    EXPECT_EQ(canvas.at(16 + 48 + 2 * 32 + 12, 24 + 32 + 9), canvas.at(16 + 48 + 2 * 32 + 12, 24 + 9 + 32 + 20))
        << "no third lamp for P2";
    EXPECT_EQ(canvas.at(400, 300), 0x000000u);  // disabled gadgets draw nothing
}

TEST(FePanels, TextsNamesAndFailingReadouts) {
    panel_fixture f;
    // Three built-in panels plus the three test readouts.
    EXPECT_EQ(gadget_count(), 6);
    const char* names[] = {"FPS", "Frame Time", "Input Display", "Lives", "Broken", "Flood"};
    for (int i = 0; i < 6; ++i) EXPECT_STREQ(gadget_name(i), names[i]) << i;
    const char* anchors[] = {"Top left", "Top right", "Bottom left", "Bottom right", "Top centre", "Bottom centre"};
    for (int a = 0; a < 6; ++a) EXPECT_STREQ(anchor_name(a), anchors[a]) << a;

    char text[96];
    ASSERT_TRUE(gadget_text(3, text, sizeof text));
    EXPECT_STREQ(text, "Lives 3");
    // A readout that returns 0 makes gadget_text return false, so the panel has no text to show.
    EXPECT_FALSE(gadget_text(4, text, sizeof text));
    ASSERT_TRUE(gadget_text(5, text, sizeof text));
    EXPECT_EQ(std::strlen(text), 95u);  // a 96-byte buffer filled to the end is cut, not overrun
    // 6 is one past the last gadget and must be refused.
    EXPECT_FALSE(gadget_text(6, text, sizeof text));

    f.game.readout_count = 40;  // beyond the frontend's eight: only what the table can hold
    f.game.readouts = nullptr;
    fe.descriptor = f.game;
    // With a null table the 40 claimed readouts count for nothing and the three built-in panels
    // remain.
    EXPECT_EQ(gadget_count(), 3);
}

TEST(FePanelsPages, GadgetsPageTogglesAndOpensTheEditor) {
    page_driver d(MenuPage::Gadgets, page_gadgets);
    std::vector<shown_row> rows = d.rows();
    ASSERT_EQ(rows.size(), 4u);  // the fake game has one readout
    EXPECT_EQ(rows[0].label, "FPS");
    EXPECT_EQ(rows[0].value, "Off");
    EXPECT_EQ(rows[0].help, "");
    EXPECT_EQ(rows[2].help, "Shows the inputs sent to the board each frame.");
    EXPECT_EQ(rows[3].label, "Score");
    EXPECT_EQ(rows[3].help, "Read from the game's verified RAM layout.");

    // Right switches the panel on without opening the editor.
    d.right("FPS");
    EXPECT_EQ(fe.settings.gadgets[0].enabled, 1);
    EXPECT_EQ(top_page(), MenuPage::Gadgets);
    EXPECT_EQ(d.row("FPS").value, "On  -  Top right");
    d.left("FPS");
    EXPECT_EQ(fe.settings.gadgets[0].enabled, 0);

    d.enter("Score");
    EXPECT_EQ(top_page(), MenuPage::GadgetEditor);
    // The editor page finds its gadget through this index; 3 is the first readout after the three
    // built-in panels.
    EXPECT_EQ(fe.gadget_editor_index, 3);
}

TEST(FePanelsPages, EditorStepsAndClamps) {
    page_driver d(MenuPage::GadgetEditor, page_gadget_editor);
    fe.gadget_editor_index = 2;
    // A reference into the live settings, so the page's changes show up through g and the loop can
    // set the starting values directly.
    GadgetConfig& g = fe.settings.gadgets[2];
    std::vector<shown_row> rows = d.rows();
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0].label, "Enabled");
    EXPECT_EQ(rows[1].value, "Bottom right");
    EXPECT_EQ(rows[2].value, "Medium");
    EXPECT_EQ(rows[3].value, "+0");
    EXPECT_EQ(rows[3].help, "Fine horizontal adjustment in UI pixels.");

    // In dir, -1 presses left, +1 right and 0 accept, which steps forward like right. Offsets move
    // by 8 and clamp at 400 for X and 300 for Y: -296 - 8 = -304 becomes -300. Position and size
    // wrap around instead, and Enabled flips in either direction.
    struct {
        const char* label;
        int32_t GadgetConfig::*field;
        int32_t from;
        int dir;
        int32_t want;
        const char* shown;
    } steps[] = {
        {"Offset Y", &GadgetConfig::offset_y, -296, -1, -300, "-300"},
        {"Offset Y", &GadgetConfig::offset_y, -300, -1, -300, "-300"},
        {"Offset Y", &GadgetConfig::offset_y, 300, +1, 300, "+300"},
        {"Offset X", &GadgetConfig::offset_x, 400, +1, 400, "+400"},
        {"Offset X", &GadgetConfig::offset_x, 0, 0, 8, "+8"},
        {"Offset X", &GadgetConfig::offset_x, -400, -1, -400, "-400"},
        {"Position", &GadgetConfig::anchor, 5, +1, 0, "Top left"},
        {"Position", &GadgetConfig::anchor, 0, -1, 5, "Bottom centre"},
        {"Size", &GadgetConfig::size, 2, +1, 0, "Small"},
        {"Enabled", &GadgetConfig::enabled, 0, -1, 1, "On"},
    };
    for (const auto& c : steps) {
        g.*c.field = c.from;
        d.press(c.label, [&](MenuInput& in) { (c.dir < 0 ? in.left : c.dir > 0 ? in.right : in.accept) = 1; });
        EXPECT_EQ(g.*c.field, c.want) << c.label << " from " << c.from;
        EXPECT_EQ(d.row(c.label).value, c.shown) << c.label << " from " << c.from;
    }
    d.back();
    EXPECT_EQ(fe.menu_depth, 1);
    // The saved line holds enabled, anchor, size, offset X and offset Y as the last step for each
    // field left them, so reordering or adding steps above can change the expected text.
    EXPECT_NE(read_text(fe.settings_path).find("input_display = 1,5,0,-400,300\n"), std::string::npos);
}

// In the 896 x 672 window u = 70: the input display at the top left is at (11, 11), S = 16,
// pad = 5, so P1's first lamp covers (43, 16) to (58, 27).
TEST(FePanels, DrawnOverTheRunningGameOnly) {
    fe_session s({"--no-menu"});
    ASSERT_TRUE(s.running());
    fe.settings.gadgets[2] = GadgetConfig{1, 0, 1, 0, 0};
    fake_clock::advance_ms(20);
    s.pass();
    // The sampled point below holds only for this scale: S = 24 * 70 / 100 = 16 and the first lamp
    // starts at x 11 + 2 * 16 = 43.
    ASSERT_EQ(fe.ui_scale, 70);
    // Close to the middle of P1's first lamp, which shows the dark colour because nothing is
    // pressed.
    EXPECT_EQ(window_pixel(51, 22), 0x323642u);
    open_menu(MenuPage::Quick);
    s.pass();
    EXPECT_NE(window_pixel(51, 22), 0x323642u) << "no panels under a menu";
}
