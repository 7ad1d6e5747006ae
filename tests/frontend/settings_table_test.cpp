// Every setting with one key, as the settings file and the pages describe it: its key and
// default, the clamp on reading, how its page row steps, and which restore action brings it back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "fake_game.h"
#include "frontend/files.h"
#include "frontend/frontend_state.h"
#include "frontend/menu_pages.h"
#include "frontend/settings.h"
#include "frontend/settings_pages.h"
#include "support/fe_harness.h"
#include "support/page_driver.h"

namespace {

// How a page row answers left, right and accept. A toggle goes to 1 on right and 0 on left, and
// accept flips it. A wraps row goes round at both ends, and a stops row holds at its ends. For
// both of these, accept moves the same way as right.
enum class row_kind { toggle, wraps, stops };
// Used in two roles: as the tag on a setting and, in the last test, as the name of the action
// being run. Reset All Settings also restores the settings tagged display_page and controls_page,
// so reset_all_only means that neither of the narrower actions may touch the setting.
enum class restored_by { display_page, controls_page, reset_all_only };

// The expected side of the tests. Its values are written out by hand and not taken from
// setting_table, so a default, clamp or step changed in the frontend alone makes a test fail.
struct described {
    const char* section;
    const char* key;
    // A pointer to member lets one loop read and write any setting as fe.settings.*s.member. It
    // fits int32_t members only, which is why the device text is checked apart.
    int32_t FrontendSettings::*member;
    int32_t fallback;
    bool clamped;          // on reading settings.ini, to lo .. hi
    int32_t lo, hi;        // the read clamp, and the page's range
    MenuPage page;
    const char* label;     // the page row
    row_kind kind;
    // Left at 0 for toggle and wraps rows, whose checks never read it.
    int32_t step;          // stops: the page step
    restored_by restore;
};

// The game's default rotation is 6 here, so the rotation's default is 6 & 3 = 2.
constexpr int32_t turned_rotation = 6;

// Short names keep each description to a line or two. The page and the restore action are separate
// columns because they can disagree: accent has its row on the Display page, yet Display's Restore
// Defaults leaves it alone.
constexpr MenuPage D = MenuPage::Display, A = MenuPage::Audio, E = MenuPage::Extras, C = MenuPage::Controls;
using enum row_kind;
using enum restored_by;

// The checks rely on some rules here: toggle and wraps rows have lo 0 and hi of at least 1, and a
// stops row has room for a full step from either end. The order of the entries doesn't matter, but
// a section and key pair may appear only once.
const described settings[] = {
    {"display", "fullscreen", &FrontendSettings::fullscreen, 0, false, 0, 1, D, "Mode", toggle, 0, display_page},
    {"display", "window_scale", &FrontendSettings::window_scale, 3, true, 1, 8, D, "Window Size", stops, 1,
     display_page},
    {"display", "scale_mode", &FrontendSettings::scale_mode, 0, true, 0, 1, D, "Scaling", wraps, 0, display_page},
    {"display", "aspect_mode", &FrontendSettings::aspect_mode, 0, true, 0, 1, D, "Aspect Ratio", wraps, 0,
     display_page},
    {"display", "filter", &FrontendSettings::filter, 0, true, 0, 1, D, "Filtering", wraps, 0, display_page},
    {"display", "vsync", &FrontendSettings::vsync, 1, false, 0, 1, D, "VSync", toggle, 0, display_page},
    {"display", "pacing", &FrontendSettings::pacing, 0, false, 0, 1, D, "Frame Pacing", wraps, 0, display_page},
    {"display", "scanlines", &FrontendSettings::scanlines, 0, true, 0, 100, D, "Scanlines", stops, 10, display_page},
    {"display", "mask", &FrontendSettings::mask, 0, true, 0, 3, D, "Phosphor Mask", wraps, 0, display_page},
    {"display", "mask_strength", &FrontendSettings::mask_strength, 30, true, 0, 100, D, "Mask Strength", stops, 10,
     display_page},
    {"display", "brightness", &FrontendSettings::brightness, 100, true, 50, 150, D, "Brightness", stops, 5,
     display_page},
    {"display", "gamma", &FrontendSettings::gamma, 100, true, 50, 200, D, "Gamma", stops, 5, display_page},
    {"display", "border", &FrontendSettings::border, 1, true, 0, 2, D, "Background", wraps, 0, display_page},
    {"display", "rotation", &FrontendSettings::rotation, turned_rotation & 3, true, 0, 3, D, "Rotation", wraps, 0,
     display_page},
    {"audio", "volume", &FrontendSettings::volume, 80, true, 0, 100, A, "Master Volume", stops, 5, reset_all_only},
    {"audio", "mute", &FrontendSettings::mute, 0, false, 0, 1, A, "Mute", toggle, 0, reset_all_only},
    {"audio", "latency_ms", &FrontendSettings::latency_ms, 64, true, 16, 250, A, "Latency Target", stops, 8,
     reset_all_only},
    {"ui", "accent", &FrontendSettings::accent, 0, true, 0, 5, D, "Menu Accent", wraps, 0, reset_all_only},
    {"ui", "autosave_exit", &FrontendSettings::autosave_exit, 1, false, 0, 1, E, "Autosave on Exit", toggle, 0,
     reset_all_only},
    {"ui", "autosave_menu", &FrontendSettings::autosave_menu, 1, false, 0, 1, E, "Autosave on Main Menu", toggle, 0,
     reset_all_only},
    {"ui", "pause_on_focus_loss", &FrontendSettings::pause_on_focus_loss, 1, false, 0, 1, E, "Pause When Unfocused",
     toggle, 0, reset_all_only},
    {"ui", "rewind", &FrontendSettings::rewind, 0, false, 0, 1, E, "Rewind", toggle, 0, reset_all_only},
    {"ui", "rewind_mb", &FrontendSettings::rewind_mb, 64, true, 16, 512, E, "Rewind Memory Limit", stops, 16,
     reset_all_only},
    {"input", "deadzone", &FrontendSettings::deadzone, 30, true, 5, 90, C, "Stick Dead Zone", stops, 5,
     controls_page},
    {"input", "menu_combo", &FrontendSettings::menu_combo, 0, true, 0, 3, C, "Quick Menu (controller)", wraps, 0,
     controls_page},
};

// The text settings, which the tests below take apart from the numbers.
const struct {
    // Section and key are enough here, since the expected values of a text are spelled out in the
    // tests themselves.
    const char* section;
    const char* key;
} described_texts[] = {{"audio", "device"}};

// Controls is reached through default, so a description on any further page needs its own case
// here, or its row would be looked for on the Controls page.
void (*page_function(MenuPage page))() {
    switch (page) {
    case MenuPage::Display: return page_display;
    case MenuPage::Audio: return page_audio;
    case MenuPage::Extras: return page_extras;
    default: return page_controls;
    }
}

// Changes a copy, so the shared fake descriptor keeps its own rotation for other tests. Callers
// hold the result in a local declared before the page_driver that gets its address, so it outlives
// the driver.
GameDescriptor turned_game() {
    GameDescriptor g = *fake_game_descriptor();
    g.default_rotation = turned_rotation;
    return g;
}

// Start-up's order on a settings.ini of this text.
void read_file(const std::string& text) {
    // Emptied first so that entries from the previous text don't carry over. The defaults must go
    // in before read_settings, as the other order would overwrite the values just read.
    fe.ini.clear();
    write_text(fe.settings_path, text);
    restore_all_defaults();
    read_settings();
}

// A value other than the default that the page could show.
int32_t other_than_default(const described& d) {
    // One step up, or one step down when the default is too near the top: volume gives 80 + 5 =
    // 85. The other kinds give 1 for a default of 0 and otherwise 0, so rotation's 2 becomes 0.
    if (d.kind == stops) return d.fallback + d.step <= d.hi ? d.fallback + d.step : d.fallback - d.step;
    return d.fallback == 0 ? 1 : 0;
}

}  // namespace

// The table read both ways: each of its rows is described here (a setting added without a
// description fails), and each description is one of its rows with the same member.
TEST(FeSettingsTable, EveryRowIsDescribedAndEveryDescriptionIsARow) {
    // Compares as std::string because == on two const char* would compare addresses, not text.
    const auto same = [](const char* a, const char* b) { return std::string(a) == b; };
    for (const SettingRow& row : setting_table::rows) {
        int found = 0;
        // A row with a number member is looked up among the numeric descriptions, any other row
        // among the texts.
        if (row.member.number) {
            for (const described& s : settings)
                if (same(s.section, row.section) && same(s.key, row.key)) {
                    ++found;
                    EXPECT_TRUE(s.member == row.member.number) << row.key << ": described with another member";
                }
        } else {
            for (const auto& t : described_texts) found += same(t.section, row.section) && same(t.key, row.key);
        }
        // Exactly one: 0 means a setting without a description, 2 a description entered twice.
        EXPECT_EQ(found, 1) << "[" << row.section << "] " << row.key << " is described " << found << " times";
    }
    // The other direction, since the loop above cannot notice a description whose row is gone or
    // renamed.
    const auto rows_named = [&](const char* section, const char* key) {
        int n = 0;
        for (const SettingRow& row : setting_table::rows) n += same(row.section, section) && same(row.key, key);
        return n;
    };
    for (const described& s : settings) EXPECT_EQ(rows_named(s.section, s.key), 1) << s.key << " has no row";
    for (const auto& t : described_texts) EXPECT_EQ(rows_named(t.section, t.key), 1) << t.key << " has no row";
}

TEST(FeSettingsTable, DefaultsKeysAndReadClamps) {
    const GameDescriptor game = turned_game();
    // No key is pressed on this driver. It is there to set the page up with the turned game, on
    // which rotation's expected default of 2 depends.
    page_driver d(MenuPage::Display, page_display, &game);
    for (const described& s : settings) {
        restore_all_defaults();
        EXPECT_EQ(fe.settings.*s.member, s.fallback) << s.key << ": default";
        const std::string head = std::string("[") + s.section + "]\n" + s.key + " = ";
        // Just outside the range on each side. window_scale reads 0 as 1 and 9 as 8, while the
        // unclamped fullscreen keeps -1 and 2 as they are.
        const int32_t below = s.lo - 1, above = s.hi + 1;
        read_file(head + std::to_string(below) + "\n");
        EXPECT_EQ(fe.settings.*s.member, s.clamped ? s.lo : below) << s.key << " read as " << below;
        read_file(head + std::to_string(above) + "\n");
        EXPECT_EQ(fe.settings.*s.member, s.clamped ? s.hi : above) << s.key << " read as " << above;
        // Differs from the default, so a key that was ignored on reading would show up as the
        // default.
        const int32_t inside = other_than_default(s);
        read_file(head + std::to_string(inside) + "\n");
        EXPECT_EQ(fe.settings.*s.member, inside) << s.key << " read as " << inside;
        // Saved under its own section, with its own key.
        ASSERT_TRUE(save_settings());
        const std::string text = read_text(fe.settings_path);
        // The leading newline ties the header to the start of a line. The search for the key
        // starts here too, and the newline that ends the header can serve as the one before the
        // key.
        const size_t section = text.find(std::string("\n[") + s.section + "]\n");
        // The newlines at both ends make the whole line match, so a saved 85 cannot pass for 8,
        // nor a longer key for one that it ends with.
        const size_t line = text.find("\n" + std::string(s.key) + " = " + std::to_string(inside) + "\n", section);
        ASSERT_NE(section, std::string::npos) << s.key;
        ASSERT_NE(line, std::string::npos) << s.key;
        // The key search runs on to the end of the file, so a match may lie under a later header.
        // Starting at section + 1 skips the setting's own header.
        const size_t next_section = text.find("\n[", section + 1);
        EXPECT_TRUE(next_section == std::string::npos || line < next_section) << s.key << " lies in another section";
    }
    // The device: a text, empty by default, taken as written.
    restore_all_defaults();
    EXPECT_STREQ(fe.settings.device, "");
    read_file("[audio]\ndevice = Desk Speakers 2\n");
    EXPECT_STREQ(fe.settings.device, "Desk Speakers 2");
}

TEST(FeSettingsTable, PageRowsStepWithinTheirRanges) {
    for (const described& s : settings) {
        page_driver d(s.page, page_function(s.page));
        FrontendSettings& v = fe.settings;
        // What enables the rows that depend on another setting.
        const auto press = [&](int32_t from, int dir) {
            // These come before the assignment of from, so that when the setting under test is
            // itself fullscreen, mask or rewind, its starting value wins.
            v.fullscreen = 0;
            v.mask = 1;
            v.rewind = 1;
            v.*s.member = from;
            // A dir of -1 presses left, +1 right and 0 accept. The conditional yields the chosen
            // field itself, so the assignment sets that one input.
            d.press(s.label, [&](MenuInput& in) { (dir < 0 ? in.left : dir > 0 ? in.right : in.accept) = 1; });
            return v.*s.member;
        };
        const std::string key = s.key;
        switch (s.kind) {
        case toggle:
            EXPECT_EQ(press(0, +1), 1) << key;
            EXPECT_EQ(press(1, -1), 0) << key;
            EXPECT_EQ(press(0, 0), 1) << key;
            break;
        // With mask's range of 0 to 3, right or accept on 3 gives 0, and left on 0 gives 3.
        case wraps:
            EXPECT_EQ(press(0, +1), 1) << key;
            EXPECT_EQ(press(s.hi, +1), 0) << key;
            EXPECT_EQ(press(0, -1), s.hi) << key;
            EXPECT_EQ(press(s.hi, 0), 0) << key;
            break;
        // A step at an end changes nothing, and steps count from the current value, not from a
        // grid. latency_ms goes from 16 to 24 and from 250 to 242, though 250 is not a whole
        // number of steps above 16.
        case stops:
            EXPECT_EQ(press(s.lo, -1), s.lo) << key;
            EXPECT_EQ(press(s.lo, +1), s.lo + s.step) << key;
            EXPECT_EQ(press(s.hi, +1), s.hi) << key;
            EXPECT_EQ(press(s.hi, -1), s.hi - s.step) << key;
            EXPECT_EQ(press(s.lo, 0), s.lo + s.step) << key;
            break;
        }
    }
}

// Display's Restore Defaults, Restore Default Controls and Reset All Settings, each from a state
// where every setting differs from its default: each brings back exactly its own settings.
TEST(FeSettingsTable, EachRestoreBringsBackExactlyItsSettings) {
    const GameDescriptor game = turned_game();
    const struct {
        restored_by action;
        const char* name;
    } actions[] = {
        {display_page, "Display's Restore Defaults"},
        {controls_page, "Restore Default Controls"},
        {reset_all_only, "Reset All Settings"},
    };
    for (const auto& [action, name] : actions) {
        page_driver d(MenuPage::Display, page_display, &game);
        // Every described number is moved off its default first, so both a setting wrongly
        // restored and one wrongly left alone are noticed.
        for (const described& s : settings) fe.settings.*s.member = other_than_default(s);
        copy_text(fe.settings.device, sizeof fe.settings.device, "Desk Speakers 2");
        // The controller assignment is an array element and has no description, so it is set and
        // checked by hand, like the device.
        fe.settings.player_controller[1] = 5;
        switch (action) {
        case display_page: d.enter("Restore Defaults"); break;
        case controls_page: restore_default_controls(); break;
        case reset_all_only: reset_all_settings(); break;
        }
        for (const described& s : settings) {
            // After Display's Restore Defaults, scanlines is back from 10 to 0 while accent stays
            // at 1. After Reset All Settings both are 0.
            const bool restored = action == reset_all_only || s.restore == action;
            EXPECT_EQ(fe.settings.*s.member, restored ? s.fallback : other_than_default(s))
                << s.key << " after " << name;
        }
        EXPECT_STREQ(fe.settings.device, action == reset_all_only ? "" : "Desk Speakers 2") << name;
        // Restore Default Controls also leaves the assignment at 5. Only Reset All Settings puts
        // it back to 1.
        EXPECT_EQ(fe.settings.player_controller[1], action == reset_all_only ? 1 : 5) << name;
    }
}
