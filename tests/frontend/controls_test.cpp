// Binding texts and binding rows, the player controller choice and the DIP switch rule.
#include <gtest/gtest.h>

#include <SDL.h>

#include <string>

#include "fake_game.h"
#include "frontend/controls.h"
#include "frontend/dip_switches.h"
#include "frontend/frontend_state.h"
#include "frontend/input.h"
#include "frontend/menu.h"
#include "frontend/menu_pages.h"
#include "support/fe_harness.h"
#include "support/page_driver.h"

namespace {
// Checks the binding rows, controller choices and DIP switches of the frontend's menu through the
// shared state fe. The FeControls tests put a lone Controls page on the menu stack, set the input
// of one pass by hand and call the row, text and switch functions directly. The FeControlsPages
// tests draw whole pages through page_driver, which finds rows by label and presses keys on them.
// Results are read back from fe (stack, capture fields, settings, confirm question) or from the
// banks passed in, so what one step leaves behind is where the next one starts.
std::string text_of(const InputBinding& b) {
    char out[200];
    binding_text(b, out, sizeof out);
    return out;
}

// Starts a test from bare state with Controls as the only page, so menu_depth is 1. A page opened
// by the code under test then shows as a new top page, and setting the depth back to 1 drops it.
struct controls_fixture {
    controls_fixture() {
        fe_bare_state(fake_game_descriptor());
        fe.menu_open = 1;
        fe.menu_stack[0] = MenuPage::Controls;
        fe.menu_depth = 1;
    }
};
}  // namespace

TEST(FeControls, BindingTexts) {
    controls_fixture f;
    struct {
        InputBinding b;
        const char* want;
    } cases[] = {
        {{SDL_SCANCODE_A, SDL_SCANCODE_LCTRL, 0}, "A / Left Ctrl   |   A"},
        {{SDL_SCANCODE_RETURN, -1, 6}, "Return / -   |   Start"},
        {{-1, -1, -1}, "- / -   |   -"},
        {{0, 300, 25}, "? / ?   |   Button 25"},     // scancodes SDL has no name for
        {{600, -7, 20}, "? / -   |   Touchpad"},      // beyond the scancode table
        {{SDL_SCANCODE_UP, -1, 99}, "Up / -   |   Button 99"},
    };
    for (const auto& c : cases) EXPECT_EQ(text_of(c.b), c.want) << c.want;
    // Axis codes: 100 + 2 * axis, +1 for the positive side.
    const std::string minus = text_of({-1, -1, 100}), plus = text_of({-1, -1, 101});
    // The axis name itself is not pinned. The first twelve characters are the two unset keys and
    // the divider, and what follows is the controller part.
    EXPECT_EQ(minus.substr(0, 12), "- / -   |   ");
    EXPECT_EQ(minus.back(), '-');
    EXPECT_EQ(plus.back(), '+');
    // Codes 100 and 101 are the two sides of axis 0, so without the closing sign both texts must
    // be equal.
    EXPECT_EQ(minus.substr(0, minus.size() - 1), plus.substr(0, plus.size() - 1));
}

TEST(FeControls, BindingRowKeys) {
    controls_fixture f;
    InputBinding b{SDL_SCANCODE_A, SDL_SCANCODE_B, 3};
    // Opening the capture page must not change the binding yet, so every capture case is compared
    // with this copy.
    const InputBinding kept = b;
    auto same = [](const InputBinding& x, const InputBinding& y) {
        return x.key == y.key && x.alt_key == y.alt_key && x.pad == y.pad;
    };

    // Enter captures the key, Right the alternate key, Tab/Y the controller code.
    struct {
        bool activated;
        int right, left, action;
        int hotkeys;
        // The binding part to be captured: 0 is the key, 1 the alternate key, 2 the controller
        // code.
        int column;
    } captures[] = {
        {true, 0, 0, 0, 0, 0},
        {true, 1, 0, 2, 1, 0},  // activation wins over anything else in the pass
        {false, 1, 0, 0, 0, 1},
        {false, 0, 0, 1, 1, 2},
    };
    for (const auto& c : captures) {
        // Drops the Capture page pushed by the case before; otherwise the check of the top page
        // would pass even if this case opened nothing.
        fe.menu_depth = 1;
        fe.menu_input = MenuInput{};
        fe.menu_input.right = c.right;
        fe.menu_input.left = c.left;
        fe.menu_input.action = c.action;
        binding_row_input(b, 4, c.hotkeys, c.activated, true);
        ASSERT_EQ(top_page(), MenuPage::Capture) << "column " << c.column;
        EXPECT_EQ(fe.capture_row, 4);
        EXPECT_EQ(fe.capture_hotkeys, c.hotkeys);
        EXPECT_EQ(fe.capture_column, c.column);
        // In the second case action is 2, which alone would clear the binding, so an unchanged
        // binding shows that activation kept the clear from running.
        EXPECT_TRUE(same(b, kept));
    }

    // Left on the selected row and anything on another row do nothing.
    fe.menu_depth = 1;
    fe.menu_input = MenuInput{};
    fe.menu_input.left = 1;
    binding_row_input(b, 4, 0, false, true);
    // Each pass carries one input that would act on a selected row: action 0 stands for Right, 1
    // asks for the controller code and 2 for the clear. The last argument, false, marks the row as
    // not selected.
    for (int action : {0, 1, 2}) {
        fe.menu_input = MenuInput{};
        fe.menu_input.right = action == 0;
        fe.menu_input.action = action;
        binding_row_input(b, 4, 0, false, false);
    }
    // The depth was not reset between the four passes, so one check covers them all.
    EXPECT_EQ(fe.menu_depth, 1);
    EXPECT_TRUE(same(b, kept));

    // Delete (or X) clears all three.
    fe.menu_input = MenuInput{};
    fe.menu_input.action = 2;
    binding_row_input(b, 4, 0, false, true);
    EXPECT_EQ(fe.menu_depth, 1);
    EXPECT_EQ(text_of(b), "- / -   |   -");
}

TEST(FeControls, PlayerControllerRowsAndTexts) {
    controls_fixture f;
    GameDescriptor g = *fake_game_descriptor();
    // Pairs of player_count and the number of players shown. 1, 2 and 4 are kept, while 0, -3 and
    // 5 lie outside the range and fall back to 2.
    const int rows[][2] = {{1, 1}, {2, 2}, {4, 4}, {0, 2}, {-3, 2}, {5, 4}};
    for (const auto& r : rows) {
        g.player_count = r[0];
        // The assignment copies g, so it has to be repeated after each change of player_count.
        fe.descriptor = g;
        EXPECT_EQ(shown_player_count(), r[1]) << "player_count " << r[0];
    }
    // With a count of 1 only index 0 is in range. None of the cases uses it, so the null entry is
    // never needed for a name; assignment 1 is the first index past the end.
    fe.controller_count = 1;
    fe.controllers[0] = nullptr;  // no device needed for these texts
    struct {
        // A zero-based controller index, with -1 for automatic. The text shows it plus one, so 3
        // reads as Controller 4 and -6 as Controller -5.
        int32_t assignment;
        const char* want;
    } cases[] = {
        {-1, "Automatic"},
        {3, "Controller 4 (not connected)"},
        {7, "Controller 8 (not connected)"},
        {1, "Controller 2 (not connected)"},
        {-6, "Controller -5 (not connected)"},  // a hand-edited settings file; no table read
    };
    for (const auto& c : cases) {
        char out[96];
        player_controller_text(c.assignment, out, sizeof out);
        EXPECT_STREQ(out, c.want) << c.assignment;
    }
}

namespace {
// Builds a switch from a list of settings that must fit the table in DipSwitchDef. A negative
// count takes the length of the list; zero or more is stored as given, which lets a test claim
// more rows than it filled in.
DipSwitchDef make_dip(int bank, uint16_t mask, uint16_t def, std::initializer_list<DipSetting> settings,
                      int count = -1) {
    DipSwitchDef d{};
    d.id = "sw";
    d.label = "Switch";
    d.bank = bank;
    d.mask = mask;
    d.default_value = def;
    int n = 0;
    for (const DipSetting& s : settings) d.settings[n++] = s;
    d.setting_count = count < 0 ? n : count;
    return d;
}
}  // namespace

TEST(FeControls, DipSwitchSettingsAndSteps) {
    controls_fixture f;
    const DipSwitchDef lives = make_dip(1, 0x0030, 0x0020, {{"1", 0x0010}, {"2", 0x0020}, {"3", 0x0030}});
    uint16_t banks[FE_MAX_DIP_BANKS] = {0xFFFF, 0xFFCF, 0xFFFF, 0xFFFF};  // bits 0x30 of bank 1 are 0x00

    // No setting matches 0x00: the first shows, one step right selects the second.
    EXPECT_EQ(dip_current_setting(lives, banks), 0);
    dip_step(lives, banks, +1);
    // The step counts from the setting shown, index 0, to index 1 and writes its value 0x20 into
    // the masked bits: 0xFFCF becomes 0xFFEF.
    EXPECT_EQ(banks[1], 0xFFEF);
    EXPECT_EQ(dip_current_setting(lives, banks), 1);
    // Steps wrap both ways; other banks and bits stay.
    dip_step(lives, banks, +1);
    dip_step(lives, banks, +1);
    // From index 1 the first step reaches 2 (0xFFFF) and the second wraps to 0, whose value 0x10
    // gives 0xFFDF. The step left below wraps back to index 2.
    EXPECT_EQ(banks[1], 0xFFDF);
    dip_step(lives, banks, -1);
    EXPECT_EQ(banks[1], 0xFFFF);
    EXPECT_EQ(dip_current_setting(lives, banks), 2);
    EXPECT_EQ(banks[0], 0xFFFF);

    // The last matching setting is the current one.
    const DipSwitchDef twice = make_dip(0, 0x0001, 0, {{"Off", 0}, {"On", 1}, {"Also on", 1}});
    banks[0] = 0x0001;
    EXPECT_EQ(dip_current_setting(twice, banks), 2);
    // Stepping from index 2 wraps to "Off" and clears the bit. Had the first match, index 1, been
    // current, the step would land on "Also on" and the bit would stay set.
    dip_step(twice, banks, +1);
    EXPECT_EQ(banks[0], 0x0000);
}

TEST(FeControls, DipSwitchesOutsideTheirTables) {
    controls_fixture f;
    uint16_t banks[FE_MAX_DIP_BANKS] = {0x1234, 0x5678, 0x9ABC, 0xDEF0};
    const uint16_t before[FE_MAX_DIP_BANKS] = {0x1234, 0x5678, 0x9ABC, 0xDEF0};

    // Without settings there is nothing to show or step to: no division, no read.
    for (int count : {0, -5}) {
        const DipSwitchDef empty = make_dip(0, 0x00FF, 0, {}, count);
        EXPECT_EQ(dip_setting_count(empty), 0);
        EXPECT_EQ(dip_current_setting(empty, banks), -1);
        for (int change : {-1, 1}) dip_step(empty, banks, change);
    }
    // A bank outside the four is never written.
    const DipSwitchDef far = make_dip(9, 0x0001, 1, {{"Off", 0}, {"On", 1}});
    dip_step(far, banks, 1);
    // A bank that cannot be read matches no setting, so the first one is shown, as for unmatched
    // bits.
    EXPECT_EQ(dip_current_setting(far, banks), 0);
    for (int b = 0; b < FE_MAX_DIP_BANKS; ++b) EXPECT_EQ(banks[b], before[b]) << b;

    // A count beyond the table's twenty rows is read as twenty.
    DipSwitchDef many = make_dip(2, 0x001F, 0, {}, 1000);
    // Each row's value equals its index, so the low five bits of the bank name the current row
    // directly.
    for (int i = 0; i < 20; ++i) many.settings[i] = DipSetting{"n", static_cast<uint16_t>(i)};
    EXPECT_EQ(dip_setting_count(many), 20);
    banks[2] = 0x0013;  // 19: the last row
    dip_step(many, banks, 1);
    // Row 19 wraps to row 0 only if the count is limited to twenty; with 1000 the step would move
    // on to row 20, past the table.
    EXPECT_EQ(banks[2] & 0x1F, 0);
}

TEST(FeControls, DipRestoreDefaultsTouchesOnlyTheMasks) {
    controls_fixture f;
    // The descriptor below keeps only a pointer to this array, so it must stay alive while
    // fe.descriptor is in use.
    const DipSwitchDef dips[] = {
        make_dip(0, 0x0003, 0x0001, {{"a", 0}, {"b", 1}}),
        make_dip(0, 0x00F0, 0xFFA5, {{"c", 0}}),  // default bits outside the mask are dropped
        make_dip(3, 0x8000, 0x0000, {{"d", 0}}),
        make_dip(-1, 0xFFFF, 0, {{"e", 0}}),      // no such bank
    };
    GameDescriptor g = *fake_game_descriptor();
    g.dip_switches = dips;
    g.dip_switch_count = 4;
    fe.descriptor = g;
    uint16_t banks[FE_MAX_DIP_BANKS] = {0xFFFF, 0x1111, 0x2222, 0xFFFF};
    dip_restore_defaults(banks);
    // Two switches share bank 0. The first turns 0xFFFF into 0xFFFD; the second keeps 0xA0 of its
    // default 0xFFA5 and makes that 0xFFAD.
    EXPECT_EQ(banks[0], 0xFFAD);
    EXPECT_EQ(banks[1], 0x1111);
    EXPECT_EQ(banks[2], 0x2222);
    EXPECT_EQ(banks[3], 0x7FFF);
}

// ---- the pages ----

TEST(FeControlsPages, ControlsRowsAndBindingKeys) {
    page_driver d(MenuPage::Controls, page_controls);
    const std::vector<shown_row> rows = d.rows();
    const char* labels[] = {"Quick Menu (controller)", "Hotkeys", "Player Controllers", "Stick Dead Zone",
                            "P1 Up", "P1 Button 1", "P1 Start", "Coin 1", "Service", "Restore Default Controls"};
    // Asserted, not just expected, because the loop and the checks after it index rows and labels
    // by position.
    ASSERT_EQ(rows.size(), std::size(labels));
    for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].label, labels[i]) << i;
    EXPECT_EQ(rows[0].value, "Back + Start");
    EXPECT_EQ(rows[3].value, "30%");
    EXPECT_EQ(rows[4].value, text_of({82, -1, 11}));  // the fake's default for "P1 Up"
    EXPECT_EQ(rows[4].help,
              "Enter: set key.  Right: set alternate key.  Y or Tab: set controller button.  Delete/X: clear.");

    // Enter on a binding row captures its key; Right the alternate key; Tab/Y the controller.
    d.enter("P1 Start");
    EXPECT_EQ(top_page(), MenuPage::Capture);
    // capture_row counts bindings, not page rows: four other rows come first, so "P1 Start", row 6
    // on the page, is binding 2.
    EXPECT_EQ(fe.capture_row, 2);
    EXPECT_EQ(fe.capture_hotkeys, 0);
    EXPECT_EQ(fe.capture_column, 0);
    pop_page();
    d.right("Coin 1");
    EXPECT_EQ(fe.capture_row, 3);
    EXPECT_EQ(fe.capture_column, 1);
    pop_page();
    d.press("P1 Up", [](MenuInput& in) { in.action = 1; });
    EXPECT_EQ(fe.capture_row, 0);
    EXPECT_EQ(fe.capture_column, 2);
    pop_page();

    // Delete clears the selected row only.
    d.press("P1 Button 1", [](MenuInput& in) { in.action = 2; });
    EXPECT_EQ(top_page(), MenuPage::Controls);
    EXPECT_EQ(d.row("P1 Button 1").value, "- / -   |   -");
    EXPECT_EQ(d.row("P1 Up").value, text_of({82, -1, 11}));

    // The dead zone steps by 5 and stops at 5 and 90; the combination wraps over four.
    struct {
        int32_t from;
        int dir;
        int32_t want;
    } zones[] = {{90, +1, 90}, {5, -1, 5}, {30, +1, 35}, {10, -1, 5}, {85, 0, 90}};
    for (const auto& z : zones) {
        fe.settings.deadzone = z.from;
        // The conditional picks the input field itself, which is then set to 1. A dir of 0 presses
        // accept, which steps up as Right does: 85 becomes 90.
        d.press("Stick Dead Zone", [&](MenuInput& in) { (z.dir < 0 ? in.left : z.dir > 0 ? in.right : in.accept) = 1; });
        EXPECT_EQ(fe.settings.deadzone, z.want) << z.from;
    }
    // The combination starts at 0, so Left wraps to the last of the four and the Right after it
    // wraps back to 0.
    d.left("Quick Menu (controller)");
    EXPECT_EQ(d.row("Quick Menu (controller)").value, "L3 + R3");
    d.right("Quick Menu (controller)");
    EXPECT_EQ(fe.settings.menu_combo, 0);

    d.enter("Hotkeys");
    EXPECT_EQ(top_page(), MenuPage::Hotkeys);
    pop_page();
    d.enter("Restore Default Controls");
    // Choosing the row only raises the question with its pending action; nothing is confirmed
    // here.
    EXPECT_EQ(fe.confirm_action, ConfirmAction::ResetControls);
    EXPECT_STREQ(fe.confirm_text, "Restore all default keyboard and controller mappings?");
}

TEST(FeControlsPages, HotkeysPage) {
    page_driver d(MenuPage::Hotkeys, page_hotkeys);
    const std::vector<shown_row> rows = d.rows();
    const char* labels[] = {"Quick Menu", "Quick Save", "Quick Load", "Previous Slot", "Next Slot", "Screenshot",
                            "Toggle Fullscreen", "Rewind (hold)", "Pause", "Toggle FPS", "Reset Game"};
    ASSERT_EQ(rows.size(), 11u);
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].label, labels[i]);
        EXPECT_EQ(rows[i].help, i == 0 ? "Esc is always available as a fallback for the menu." : "") << i;
    }
    EXPECT_EQ(rows[8].value, "Pause / P   |   -");
    d.right("Screenshot");
    EXPECT_EQ(top_page(), MenuPage::Capture);
    EXPECT_EQ(fe.capture_row, 5);
    // Row numbers of hotkeys and game bindings overlap, so this flag tells the capture page which
    // table row 5 belongs to.
    EXPECT_EQ(fe.capture_hotkeys, 1);
    EXPECT_EQ(fe.capture_column, 1);
    pop_page();
    d.press("Pause", [](MenuInput& in) { in.action = 2; });
    EXPECT_EQ(fe.hotkey_bindings[8].key, -1);
    EXPECT_EQ(fe.hotkey_bindings[8].alt_key, -1);
    d.back();
    EXPECT_EQ(fe.menu_depth, 1);
    // Once the page has been left, the cleared hotkey must stand in the settings file, with -1 for
    // each of its three parts.
    EXPECT_NE(read_text(fe.settings_path).find("pause = -1,-1,-1\n"), std::string::npos);
}

TEST(FeControlsPages, PlayerControllersPage) {
    GameDescriptor one = *fake_game_descriptor();
    one.player_count = 1;
    page_driver d(MenuPage::PlayerControllers, page_player_controllers, &one);
    std::vector<shown_row> rows = d.rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].label, "Player 1");
    EXPECT_EQ(rows[0].value, "Controller 1 (not connected)");  // the default assignment 0, nothing open
    EXPECT_EQ(rows[0].help, "Coin, service and test accept every controller.");
    EXPECT_EQ(rows[1].label, "No controllers connected");
    EXPECT_FALSE(rows[1].enabled);
    EXPECT_EQ(rows[1].help, "Plug one in at any time; it is detected automatically.");

    d.left("Player 1");
    EXPECT_EQ(d.row("Player 1").value, "Automatic");
    // The choice does not wrap: a second Left stays at -1, and Right stays at 7, the highest
    // assignment.
    d.left("Player 1");
    EXPECT_EQ(fe.settings.player_controller[0], -1);
    fe.settings.player_controller[0] = 7;
    d.right("Player 1");
    EXPECT_EQ(fe.settings.player_controller[0], 7);

    // Assigned to the fourth controller while one is open.
    fe.controller_count = 1;
    fe.settings.player_controller[0] = 3;
    rows = d.rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].value, "Controller 4 (not connected)");
    EXPECT_EQ(rows[1].label, "Connected 1");
    // No device was really opened, so the count returns to 0 before the driver is torn down.
    fe.controller_count = 0;
}

TEST(FeControlsPages, GameplayPage) {
    // This game's case: no switches, only the action rows.
    {
        // The inner scope ends this driver before another one is set up with a different
        // descriptor.
        page_driver d(MenuPage::Gameplay, page_gameplay);
        std::vector<shown_row> rows = d.rows();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].label, "Restore Defaults");
        fe.game_running = 1;
        rows = d.rows();
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[1].label, "Restart Now to Apply");
        d.enter("Restart Now to Apply");
        EXPECT_EQ(fe.confirm_action, ConfirmAction::RestartGame);
        EXPECT_STREQ(fe.confirm_text, "Restart the game with the new switch settings? Unsaved progress will be lost.");
    }
    // A table with a switch whose bits match nothing and one without settings.
    const DipSwitchDef dips[] = {
        make_dip(0, 0x0006, 0x0002, {{"Easy", 0x0002}, {"Normal", 0x0004}, {"Hard", 0x0006}}),
        make_dip(1, 0x0001, 0, {}, 0),
    };
    GameDescriptor g = *fake_game_descriptor();
    g.dip_switches = dips;
    g.dip_switch_count = 2;
    g.dip_bank_count = 2;
    page_driver d(MenuPage::Gameplay, page_gameplay, &g);
    fe.settings.dip_values[0] = 0xFFF9;  // bits 0x06 clear: no setting
    std::vector<shown_row> rows = d.rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].label, "Switch");
    EXPECT_EQ(rows[0].value, "Easy");
    EXPECT_EQ(rows[1].value, "");
    d.right("Switch");
    // The bits match nothing, so "Easy" at index 0 counts as current and Right selects "Normal":
    // 0xFFF9 with 0x04 set is 0xFFFD.
    EXPECT_EQ(fe.settings.dip_values[0], 0xFFFD);
    EXPECT_EQ(d.rows()[0].value, "Normal");
    const uint16_t bank1 = fe.settings.dip_values[1];
    // make_dip gives both switches the same label, so the second cannot be picked by label; the
    // cursor is placed on row 1 by hand and the page run directly.
    fe.menu_cursor[static_cast<int>(MenuPage::Gameplay)] = 1;
    fe.menu_input = MenuInput{};
    fe.menu_input.right = 1;
    page_gameplay();  // the switch without settings: nothing happens
    EXPECT_EQ(fe.settings.dip_values[1], bank1);
    d.enter("Restore Defaults");
    // The default 0x0002 replaces the bits under mask 0x0006, turning 0xFFFD into 0xFFFB.
    EXPECT_EQ(fe.settings.dip_values[0], 0xFFFB);
    EXPECT_STREQ(fe.toast_text, "");
}
