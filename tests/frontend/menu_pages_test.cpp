// The Main, Paused, Save and Load pages: their rows in each state of the frontend and what their
// rows do, in a whole frontend session around the fake game. Also renders the Main menu and the
// Save page to PNG files for a look.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fake_game.h"
#include "frontend/draw.h"
#include "frontend/file_actions.h"
#include "frontend/files.h"
#include "frontend/frontend_state.h"
#include "frontend/menu.h"
#include "frontend/png_writer.h"
#include "frontend/states.h"
#include "support/fe_harness.h"

namespace {

// One menu row as the observer reported it. The four strings and flags are compared field by field
// with rows written out by hand, so a test fails when a label, value, enabled state or help text
// changes.
struct row_seen {
    std::string label, value;
    bool enabled;
    std::string help;
    bool operator==(const row_seen& o) const {
        return label == o.label && value == o.value && enabled == o.enabled && help == o.help;
    }
};

// The observer is a plain function with nowhere to carry data, so record leaves its rows here.
// rows_of_pass empties it first and returns a copy, so a result that a test has kept survives
// later passes.
std::vector<row_seen> seen;

// "%Y-%m-%d %H:%M": digits where the pattern has 9.
bool is_time_text(const std::string& s) {
    // A 9 accepts a digit and each other character must match itself. This checks the shape alone:
    // "2024-99-99 99:99" passes, while "2024-1-01 10:00" fails on its length of 15 instead of 16.
    const std::string pattern = "9999-99-99 99:99";
    if (s.size() != pattern.size()) return false;
    for (size_t i = 0; i < s.size(); i++)
        if (pattern[i] == '9' ? !(s[i] >= '0' && s[i] <= '9') : s[i] != pattern[i]) return false;
    return true;
}

// Has the signature of menu_row_observer. A null text becomes an empty string, because building a
// std::string from a null pointer is undefined; expected rows therefore write "" for a missing
// value or help.
void record(const char* label, const char* value, bool enabled, const char* help) {
    seen.push_back({label ? label : "", value ? value : "", enabled, help ? help : ""});
}

// The rows that one drawn pass of the top page declares, under the input given.
std::vector<row_seen> rows_of_pass(const MenuInput& in = MenuInput{}) {
    seen.clear();
    fe.menu_input = in;
    // A pointer position outside the window, whatever the caller passed, so rows respond to the
    // keys and the cursor alone.
    fe.menu_input.mouse_x = fe.menu_input.mouse_y = -1;
    menu_row_observer = record;
    draw_menu();
    // Unhooked at once, so passes drawn by the session itself are not recorded into seen.
    menu_row_observer = nullptr;
    // The input lasts for one pass. Left in place, an accept could act a second time on the page
    // that the first one opened.
    fe.menu_input = MenuInput{};
    return seen;
}

// Takes a pointer to the MenuInput member, so press(&MenuInput::accept) sets that one key to 1 and
// leaves the rest zero. Drawing and acting on input are the same pass, so the effect on fe can be
// checked as soon as this returns.
void press(int32_t MenuInput::*key) {
    MenuInput in{};
    in.*key = 1;
    rows_of_pass(in);
}

void expect_rows(const std::vector<row_seen>& got, const std::vector<row_seen>& want, const char* what) {
    // The loop indexes both lists by the length of want, so a difference in size must stop here.
    // ASSERT_EQ leaves only this helper; the calling test carries on.
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < want.size(); i++) {
        EXPECT_EQ(got[i].label, want[i].label) << what << " row " << i;
        EXPECT_EQ(got[i].value, want[i].value) << what << " row " << i;
        EXPECT_EQ(got[i].enabled, want[i].enabled) << what << " row " << i << " " << want[i].label;
        EXPECT_EQ(got[i].help, want[i].help) << what << " row " << i << " " << want[i].label;
    }
}

// The eight rows that close the Main page in each state tested here, in display order. Exit is the
// last, at offset 7 from the first of them.
const row_seen settings_rows[] = {
    {"Display Settings", "", true, "Scaling, filtering, CRT effects, colour and borders."},
    {"Audio Settings", "", true, "Volume, output device and latency."},
    {"Controller Settings", "", true, "Keyboard and controller mappings for both players."},
    {"Gameplay Settings", "", true, "Cabinet DIP switches: difficulty, lives, coinage."},
    {"Gadgets", "", true, "On-screen panels: score, FPS, frame time, input display."},
    {"Extras", "", true, "Rewind, input movies, screenshots and folders."},
    {"About", "", true, "Version, credits and licences."},
    {"Exit", "", true, "Quit to the desktop."},
};

// Takes the list by value and appends to that copy. It also explains the cursor numbers used for
// Exit: 4 rows before the settings put it at 4 + 7 = 11, and 6 rows with a game running put it at
// 6 + 7 = 13.
std::vector<row_seen> with_settings(std::vector<row_seen> rows) {
    for (const auto& r : settings_rows) rows.push_back(r);
    return rows;
}

// Builds the page stack directly instead of navigating to it. Confirm as the second page means
// that there is none, so this helper cannot put Confirm on top. Cursors are left alone: a test may
// set one before or after the call, and a cursor set earlier still holds.
void show(MenuPage first, MenuPage second = MenuPage::Confirm) {
    fe.menu_open = 1;
    fe.menu_stack[0] = first;
    fe.menu_depth = 1;
    if (second != MenuPage::Confirm) {
        fe.menu_stack[1] = second;
        fe.menu_depth = 2;
    }
    // Asks for a fresh look at the slots, so a state file that a test wrote directly shows up in
    // the next pass.
    fe.slots_dirty = 1;
    fe.highlight_y = -1;  // as opening or pushing a page does
}

// Returns the path as a std::string because the buffer that state_path fills is local to this
// call.
std::string slot_file(int slot) {
    char path[FE_PATH_MAX];
    state_path(slot, path, sizeof path);
    return path;
}

// Reads the window back and writes it as a PNG in the build folder of these tests (beside
// fe_fake), never in the working directory, which may be the source tree.
bool write_window_png(const char* file_name) {
    std::string name = FE_FAKE_PATH;
    // Keeps everything up to and including the last slash and puts the new name after it:
    // "build/fe_fake" with "menu_main.png" gives "build/menu_main.png".
    name = name.substr(0, name.find_last_of('/') + 1) + file_name;
    const int w = fe.output_width, h = fe.output_height;
    // Three bytes per pixel with no padding between lines, which is why the pitch passed to the
    // read is w * 3. The cast comes first so that the product is computed in size_t.
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    if (SDL_RenderReadPixels(fe.renderer, nullptr, SDL_PIXELFORMAT_RGB24, rgb.data(), w * 3) != 0) return false;
    const bool ok = write_png(name.c_str(), rgb.data(), w, h);
    if (ok) std::printf("wrote %s (%d x %d)\n", name.c_str(), w, h);
    return ok;
}

// Gives each colour check or picture a known dark background, so that pixels of an earlier pass
// cannot be mistaken for the current one.
void clear_window() {
    SDL_SetRenderDrawColor(fe.renderer, 0x10, 0x12, 0x18, 0xff);
    SDL_RenderClear(fe.renderer);
}

// Takes the colour as 0xRRGGBB and compares each channel on its own, limits included. For 0xffa078
// and a tolerance of 6, red must be at least 249, green 154 to 166 and blue 114 to 126.
bool colour_near(const uint8_t* p, uint32_t rgb, int tolerance) {
    return std::abs(p[0] - int(rgb >> 16 & 0xff)) <= tolerance && std::abs(p[1] - int(rgb >> 8 & 0xff)) <= tolerance &&
           std::abs(p[2] - int(rgb & 0xff)) <= tolerance;
}

// Whether a pixel of about this colour lies in the rectangle of the window.
bool window_has_colour(SDL_Rect r, uint32_t rgb) {
    std::vector<uint8_t> px(size_t(r.w) * r.h * 3);
    // Reads the current render target, so the page must be drawn before the call. A failed read
    // gives the same answer as a missing colour, so an expectation that a colour is absent needs a
    // positive check beside it.
    if (SDL_RenderReadPixels(fe.renderer, &r, SDL_PIXELFORMAT_RGB24, px.data(), r.w * 3) != 0) return false;
    for (size_t i = 0; i < px.size(); i += 3)
        if (colour_near(&px[i], rgb, 6)) return true;
    return false;
}

}  // namespace

// Covers the page when nothing can be started: the three rows that need a ROM or a save are
// disabled, ROM Selection stays usable, and the load error is drawn as text outside the rows.
TEST(FeMenuMain, RowsWithoutARom) {
    fe_session s({}, true);
    ASSERT_TRUE(s.running());
    s.pass();
    // As a failed load leaves it.
    fe.rom_loaded = 0;
    copy_text(fe.rom_error, sizeof fe.rom_error, "vorthane.zip: 3 files are missing");
    ASSERT_EQ(top_page(), MenuPage::Main);
    expect_rows(rows_of_pass(),
                with_settings({
                    {"Start Game", "", false, "Select a ROM set first."},
                    {"Continue", "none", false, "Resume from the automatic save made when you last left a game."},
                    {"Load State", "", false, "Pick one of the save-state slots."},
                    {"ROM Selection", "not set", true, "Choose the ROM archive to play."},
                }),
                "no ROM");

    // "ROM not ready" in #ffa078 right of the middle, the error below it in #c8c8d2.
    const int u = fe.ui_scale, w = fe.output_width;
    clear_window();
    rows_of_pass();
    // The same band is tested on both sides of the middle. Finding the colour on the right and not
    // on the left shows where the text starts.
    EXPECT_TRUE(window_has_colour({w / 2, u * 150 / 100, u * 3, u * 26 / 100}, 0xffa078));
    EXPECT_TRUE(window_has_colour({w / 2, u * 190 / 100, u * 3, u * 18 / 100}, 0xc8c8d2));
    EXPECT_FALSE(window_has_colour({w / 2 - u * 3, u * 150 / 100, u * 3, u * 26 / 100}, 0xffa078));

    // Exit without a game quits at once; Back does nothing.
    press(&MenuInput::back);
    EXPECT_TRUE(fe.menu_open);
    EXPECT_EQ(top_page(), MenuPage::Main);
    // Row 11 is Exit here: four rows come before the settings, and Exit is the eighth of those.
    fe.menu_cursor[0] = 11;
    press(&MenuInput::accept);
    EXPECT_TRUE(fe.quit_requested);
}

// Follows the page from a loaded ROM without a game to a running game, then checks which rows ask
// before they throw progress away.
TEST(FeMenuMain, RowsWithARomAndWithAGame) {
    fe_session s({});
    ASSERT_TRUE(s.running());
    s.pass();
    ASSERT_TRUE(fe.rom_loaded);
    ASSERT_FALSE(fe.game_running);
    // The ROM row shows the file name as its value and the full path as its help, so the expected
    // help has to come from the session.
    const std::string rom = s.rom_path();
    expect_rows(rows_of_pass(),
                with_settings({
                    {"Start Game", "", true, "Power on the board and start from the beginning."},
                    {"Continue", "none", false, "Resume from the automatic save made when you last left a game."},
                    {"Load State", "", true, "Pick one of the save-state slots."},
                    {"ROM Selection", "game.rom", true, rom},
                }),
                "ROM loaded");

    // Start Game runs the game and closes the menu.
    fe.menu_cursor[0] = 0;
    press(&MenuInput::accept);
    EXPECT_TRUE(fe.game_running);
    EXPECT_FALSE(fe.menu_open);

    // Slot 0 is the autosave. Writing it turns the Continue row from a disabled "none" into an
    // enabled "Autosave".
    save_slot(0);
    show(MenuPage::Main);
    const auto running = rows_of_pass();
    expect_rows(running,
                with_settings({
                    {"Resume", "", true, "Return to the game in progress."},
                    {"Start New Game", "", true, "Power on the board and start from the beginning."},
                    {"Continue", "Autosave", true, "Resume from the automatic save made when you last left a game."},
                    {"Load State", "", true, "Pick one of the save-state slots."},
                    {"Save State", "", true, "Save the current game to a slot."},
                    {"ROM Selection", "game.rom", true, rom},
                }),
                "game running");

    // Row numbers are those of the list with a running game: 1 is Start New Game, 2 is Continue
    // and 13 is Exit. For Continue, the confirm value of 0 is the autosave slot to load.
    struct {
        int row;
        const char* question;
        ConfirmAction action;
    } confirms[] = {
        {1, "Start a new game? Unsaved progress in the current game will be lost.", ConfirmAction::NewGame},
        {2, "Continue from the autosave? Unsaved progress will be lost.", ConfirmAction::LoadSlot},
        {13, "Exit the game? Progress will be autosaved.", ConfirmAction::ExitGame},
    };
    // Only the wording of the Exit question depends on this setting. It is on for the loop and off
    // for the check after it, so both wordings are covered.
    fe.settings.autosave_exit = 1;
    for (const auto& c : confirms) {
        // Rebuilt on each turn because the accept before it left the Confirm page on top.
        show(MenuPage::Main);
        fe.menu_cursor[0] = c.row;
        press(&MenuInput::accept);
        ASSERT_EQ(top_page(), MenuPage::Confirm) << c.question;
        EXPECT_STREQ(fe.confirm_text, c.question);
        EXPECT_EQ(fe.confirm_action, c.action) << c.question;
        EXPECT_EQ(fe.confirm_value, 0) << c.question;
    }
    fe.settings.autosave_exit = 0;
    show(MenuPage::Main);
    fe.menu_cursor[0] = 13;
    press(&MenuInput::accept);
    EXPECT_STREQ(fe.confirm_text, "Exit the game? Unsaved progress will be lost.");

    // Back on Main with a game running returns to it.
    show(MenuPage::Main);
    press(&MenuInput::back);
    EXPECT_FALSE(fe.menu_open);
}

// Covers the paused page: its rows, how its help and questions follow the two autosave settings,
// and what disappears when the save states feature is off.
TEST(FeMenuQuick, RowsAndTheSaveStatesSwitch) {
    fe_session s({"--no-menu"});
    s.pass();  // sets the output size and the UI scale
    ASSERT_TRUE(fe.game_running);
    fe.slot = 4;
    fe.settings.autosave_menu = 1;
    show(MenuPage::Quick);
    std::vector<row_seen> want = {
        {"Resume", "", true, "Return to the game."},
        {"Restart Game", "", true, "Reset the board. Unsaved progress is lost."},
        {"Save State", "Slot 4", true, "Choose a slot to save to."},
        {"Load State", "Slot 4", true, "Choose a slot to load."},
        {"Display Settings", "", true, ""},
        {"Audio Settings", "", true, ""},
        {"Controller Configuration", "", true, ""},
        {"Gadgets", "", true, ""},
        {"Extras", "", true, "Rewind, input movie recording, screenshots."},
        {"Return to Main Menu", "", true, "Leaves the game; it is autosaved first."},
        {"Exit", "", true, ""},
    };
    expect_rows(rows_of_pass(), want, "paused");

    // Cursors are kept per page and not per stack level: the paused page uses entry 1 even though
    // it is at the bottom of the stack here.
    fe.menu_cursor[1] = 9;
    press(&MenuInput::accept);
    EXPECT_STREQ(fe.confirm_text, "Return to the main menu? The game will be autosaved.");
    show(MenuPage::Quick);
    // The two settings are given opposite values, so the Return to Main Menu row passes only if it
    // follows autosave_menu, and the Exit row below only if it follows autosave_exit.
    fe.settings.autosave_menu = 0;
    fe.settings.autosave_exit = 1;
    want[9].help = "Leaves the game without saving.";
    expect_rows(rows_of_pass(), want, "paused, no autosave on leaving");
    // The cursor is still on row 9, because neither show nor the pass above moved it.
    press(&MenuInput::accept);
    EXPECT_STREQ(fe.confirm_text, "Return to the main menu? Unsaved progress will be lost.");
    show(MenuPage::Quick);
    fe.menu_cursor[1] = 10;
    press(&MenuInput::accept);
    EXPECT_STREQ(fe.confirm_text, "Exit to the desktop? The game will be autosaved.");
    show(MenuPage::Quick);
    fe.menu_cursor[1] = 1;
    press(&MenuInput::accept);
    EXPECT_STREQ(fe.confirm_text, "Restart the game? Unsaved progress will be lost.");
    EXPECT_EQ(fe.confirm_action, ConfirmAction::RestartGame);

    // Switched off, no slot row is left on either page.
    fe.features[static_cast<int>(Feature::save_states)] = 0;
    show(MenuPage::Quick);
    // Removes rows 2 and 3, Save State and Load State, as the end of the range is not included; 11
    // rows become 9. On Main the switch also takes away Continue, which leaves 3 rows of 6 before
    // the settings.
    want.erase(want.begin() + 2, want.begin() + 4);
    expect_rows(rows_of_pass(), want, "paused, save states off");
    show(MenuPage::Main);
    expect_rows(rows_of_pass(),
                with_settings({
                    {"Resume", "", true, "Return to the game in progress."},
                    {"Start New Game", "", true, "Power on the board and start from the beginning."},
                    {"ROM Selection", "game.rom", true, s.rom_path()},
                }),
                "main, save states off");

    // Back on the paused page resumes.
    show(MenuPage::Quick);
    press(&MenuInput::back);
    EXPECT_FALSE(fe.menu_open);
}

// Puts a saved, an unusable and several empty slots side by side and compares the two pages. They
// share labels, values and help, and differ in which rows are enabled.
TEST(FeMenuSlots, RowsOfBothPagesWithAnUnusableSlot) {
    fe_session s({"--no-menu"});
    s.pass();  // sets the output size and the UI scale
    ASSERT_TRUE(fe.game_running);
    fe.slot = 2;
    save_slot(2);
    // 108 bytes that exist as a file but are not a usable state, so the row must read "Unusable"
    // and not "Empty".
    write_text(slot_file(4), "FESTATE1" + std::string(100, 'x'));
    show(MenuPage::Quick, MenuPage::Load);
    const auto load = rows_of_pass();
    ASSERT_EQ(load.size(), 11u);
    for (int m = 0; m < 11; m++) {
        // The row number is the slot number, with the autosave at 0 and slots 1 to 10 below it.
        // The two spaces and the asterisk mark the current slot, which is 2 here.
        const std::string label = m == 0 ? "Autosave" : m == 2 ? "Slot 2  *" : "Slot " + std::to_string(m);
        EXPECT_EQ(load[m].label, label);
        if (m == 2) {
            EXPECT_TRUE(is_time_text(load[m].value)) << load[m].value;
            EXPECT_TRUE(load[m].enabled);
            EXPECT_EQ(load[m].help, "");
        } else if (m == 4) {
            EXPECT_EQ(load[m].value, "Unusable");
            EXPECT_FALSE(load[m].enabled) << "an unusable slot cannot be loaded";
            EXPECT_EQ(load[m].help, fe.slots[4].error);
            // Needed beside the comparison above, which would also hold if both texts were empty.
            EXPECT_NE(load[m].help, "");
        } else {
            EXPECT_EQ(load[m].value, "Empty") << m;
            EXPECT_FALSE(load[m].enabled) << m;
        }
    }

    show(MenuPage::Quick, MenuPage::Save);
    const auto save = rows_of_pass();
    ASSERT_EQ(save.size(), 11u);
    for (int m = 0; m < 11; m++) {
        EXPECT_EQ(save[m].label, load[m].label);
        EXPECT_EQ(save[m].value, load[m].value);
        EXPECT_TRUE(save[m].enabled) << "every slot can be saved into: " << m;
        EXPECT_EQ(save[m].help, load[m].help);
    }

    // The unusable slot's row does nothing on the Load page.
    show(MenuPage::Quick, MenuPage::Load);
    fe.menu_cursor[static_cast<int>(MenuPage::Load)] = 4;
    press(&MenuInput::accept);
    EXPECT_EQ(top_page(), MenuPage::Load);

    // Overwriting asks first.
    show(MenuPage::Quick, MenuPage::Save);
    fe.menu_cursor[static_cast<int>(MenuPage::Save)] = 2;
    press(&MenuInput::accept);
    ASSERT_EQ(top_page(), MenuPage::Confirm);
    EXPECT_EQ(fe.confirm_action, ConfirmAction::SaveSlot);
    EXPECT_EQ(fe.confirm_value, 2);
    const std::string question = fe.confirm_text;
    // The question is cut by position: the opening words take 24 characters, the time the next 16,
    // and the rest starts at 24 + 16 = 40. The time is checked for its shape because its value
    // changes from run to run.
    EXPECT_EQ(question.substr(0, 24), "Overwrite slot 2 (saved ") << question;
    EXPECT_TRUE(is_time_text(question.substr(24, 16))) << question;
    EXPECT_EQ(question.substr(40), ")?") << question;
}

// The question reuses the row's label, marker included. The second half shows that the question
// depends on a running game, since the same row then loads without asking.
TEST(FeMenuSlots, LoadingTheCurrentSlotAsksWithItsMarker) {
    fe_session s({"--no-menu"});
    s.pass();  // sets the output size and the UI scale
    fe.slot = 3;
    save_slot(3);
    show(MenuPage::Quick, MenuPage::Load);
    fe.menu_cursor[static_cast<int>(MenuPage::Load)] = 3;
    press(&MenuInput::accept);
    ASSERT_EQ(top_page(), MenuPage::Confirm);
    EXPECT_STREQ(fe.confirm_text, "Load Slot 3  *? Unsaved progress will be lost.");
    EXPECT_EQ(fe.confirm_action, ConfirmAction::LoadSlot);
    EXPECT_EQ(fe.confirm_value, 3);

    // Without a game the slot loads at once, becomes the current slot and the game runs.
    fe.game_running = 0;
    show(MenuPage::Main, MenuPage::Load);
    // Moved away from 3 so that finding 3 again below can only come from the load. The Load cursor
    // is still on row 3 from the first half.
    fe.slot = 7;
    press(&MenuInput::accept);
    EXPECT_TRUE(fe.game_running);
    EXPECT_FALSE(fe.menu_open);
    EXPECT_EQ(fe.slot, 3);
}

TEST(FeMenuSlots, DeleteAsksOnlyForASavedNumberedSlot) {
    fe_session s({"--no-menu"});
    s.pass();  // sets the output size and the UI scale
    save_slot(0);
    save_slot(3);
    // One row for each reason: slot 0 is saved but is the autosave, slot 3 is saved and numbered,
    // and slot 5 is empty. No question is answered, so slot 3 still exists when the second page is
    // tried.
    struct {
        int row;
        bool asks;
    } cases[] = {{0, false}, {3, true}, {5, false}};
    for (MenuPage page : {MenuPage::Save, MenuPage::Load}) {
        for (const auto& c : cases) {
            show(MenuPage::Quick, page);
            fe.menu_cursor[static_cast<int>(page)] = c.row;
            MenuInput in{};
            // Deleting is the value 2 of action, so press, which sets a member to 1, cannot send
            // it.
            in.action = 2;
            rows_of_pass(in);
            EXPECT_EQ(top_page() == MenuPage::Confirm, c.asks) << "row " << c.row;
            if (c.asks) {
                EXPECT_STREQ(fe.confirm_text, "Delete slot 3?");
                EXPECT_EQ(fe.confirm_action, ConfirmAction::DeleteSlot);
                EXPECT_EQ(fe.confirm_value, 3);
            }
        }
    }
    EXPECT_TRUE(file_exists(slot_file(0)));
}

// Saving to an empty slot asks nothing, and where it leads depends on the page underneath: from
// the paused page the menu closes, from Main only the Save page goes.
TEST(FeMenuSlots, SavingIntoAnEmptySlotReturnsToWhereItCameFrom) {
    fe_session s({"--no-menu"});
    s.pass();  // sets the output size and the UI scale
    fe.slot = 1;
    // From the paused page: straight back to the game.
    show(MenuPage::Quick, MenuPage::Save);
    fe.menu_cursor[static_cast<int>(MenuPage::Save)] = 5;
    press(&MenuInput::accept);
    EXPECT_TRUE(file_exists(slot_file(5)));
    EXPECT_EQ(fe.slot, 5);
    EXPECT_FALSE(fe.menu_open);
    EXPECT_TRUE(fe.slots[5].valid) << "the list is rescanned";

    // From Main while the game runs: back on Main.
    show(MenuPage::Main, MenuPage::Save);
    fe.menu_cursor[static_cast<int>(MenuPage::Save)] = 6;
    press(&MenuInput::accept);
    EXPECT_TRUE(file_exists(slot_file(6)));
    EXPECT_EQ(fe.slot, 6);
    EXPECT_TRUE(fe.menu_open);
    EXPECT_EQ(top_page(), MenuPage::Main);
    EXPECT_EQ(fe.menu_depth, 1);

    // The empty autosave row writes the autosave and keeps the current slot.
    show(MenuPage::Main, MenuPage::Save);
    fe.menu_cursor[static_cast<int>(MenuPage::Save)] = 0;
    press(&MenuInput::accept);
    EXPECT_TRUE(file_exists(slot_file(0)));
    EXPECT_EQ(fe.slot, 6);

    // Back leaves the page.
    show(MenuPage::Main, MenuPage::Save);
    press(&MenuInput::back);
    EXPECT_EQ(top_page(), MenuPage::Main);
}

// Draws pages with a mix of saved, empty and unusable slots and writes them as pictures. Only the
// accent colour and the success of the writing are checked; the rest is for the eye.
TEST(FeMenuShots, MainMenuAndSavePage) {
    fe_session s({"--no-menu", "--window", "1280x760"});
    ASSERT_TRUE(s.running());
    // Twenty passes of 17 ms let the game run for 340 ms of fake time before the first save, and
    // the 30 passes after it add 510 ms before the autosave.
    for (int i = 0; i < 20; i++) {
        fake_clock::advance_ms(17);
        s.pass();
    }
    fe.slot = 2;
    save_slot(2);
    for (int i = 0; i < 30; i++) {
        fake_clock::advance_ms(17);
        s.pass();
    }
    save_slot(0);
    write_text(slot_file(4), "FESTATE1" + std::string(100, 'x'));

    show(MenuPage::Main);
    // With a game running, row 4 of Main is Save State.
    fe.menu_cursor[0] = 4;
    // This pass starts the page's fade and the clock then jumps beyond its end. The window is
    // cleared and drawn again, so the picture holds only the finished page.
    rows_of_pass();
    fake_clock::advance_ms(500);  // past the fade-in
    clear_window();
    rows_of_pass();
    // The check below shifts the accent colour right by 8 to drop its lowest byte, which leaves
    // the 0xRRGGBB form that window_has_colour takes.
    const int u = fe.ui_scale;
    // The accent underline of the header.
    EXPECT_TRUE(window_has_colour({u * 40 / 100, u * 36 / 100 + u * 86 / 100, u * 64 / 100, u / 25},
                                  accent_colour(fe.settings.accent) >> 8));
    EXPECT_TRUE(write_window_png("menu_main.png"));

    show(MenuPage::Main, MenuPage::Save);
    fe.menu_cursor[static_cast<int>(MenuPage::Save)] = 2;
    rows_of_pass();
    fake_clock::advance_ms(500);
    clear_window();
    rows_of_pass();
    EXPECT_TRUE(write_window_png("menu_save.png"));

    fe.menu_cursor[static_cast<int>(MenuPage::Save)] = 4;
    // The cursor moves without a call to show, so the highlight position is reset by hand. The
    // page is already past its fade, so one pass is enough.
    fe.highlight_y = -1;
    clear_window();
    rows_of_pass();
    EXPECT_TRUE(write_window_png("menu_save_unusable.png"));
}
