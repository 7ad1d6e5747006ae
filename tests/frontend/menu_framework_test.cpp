// The menu framework: cursor movement and scrolling, the mouse, the dialogs, the Capture page,
// toasts, controller-code names and the UI scale. Runs on a bare state without a renderer; only
// the row logic and the stack are looked at.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fake_game.h"
#include "frontend/controls.h"
#include "frontend/font.h"
#include "frontend/frontend_state.h"
#include "frontend/lifecycle.h"
#include "frontend/menu.h"
#include "support/fe_harness.h"

namespace {

// Tests drive the menu by writing one pass's input into the shared fe state, running the menu code
// and reading back cursor, scroll, stack, bindings or text. The row tests go through
// menu_fixture::pass(), which runs begin_page, menu_row and end_page by hand on Display's slot of
// the per-page cursor and scroll arrays, the slot that page indexes. The stack and dialog tests
// call draw_menu() instead, and the text tests mostly call the helpers directly. Since fe is
// global, a fixture must be built before fe is touched, and the table tests that change fe build a
// new one for each case. Input lasts for one pass(), so a key must be set again before the next.
constexpr int page = static_cast<int>(MenuPage::Display);

// u = 50 in a 640 x 336 window: rows start at 36 * 50 / 100 + 110 * 50 / 100 = 73, pitch 24,
// the list ends at 336 - 35 = 301, so (301 - 73) / 24 = 9 rows show.
struct menu_fixture {
    // Order matters: the fake clock goes in first, then fe is set to its bare state, and the
    // values the tests rely on are written over that. The stack holds Main with Display on top, so
    // the page that pass() draws is also the top page.
    menu_fixture() {
        fake_clock::install();
        fe_bare_state(fake_game_descriptor());
        fe.ui_scale = 50;
        fe.output_width = 640;
        fe.output_height = 336;
        fe.menu_open = 1;
        fe.menu_stack[0] = MenuPage::Main;
        fe.menu_stack[1] = MenuPage::Display;
        fe.menu_depth = 2;
        clear_input();
    }
    ~menu_fixture() { fake_clock::remove(); }
    // Zeroing alone would leave the mouse at pixel (0, 0), a real place in the window. The -1 puts
    // it outside, so a pass without mouse input can't point at a row.
    static void clear_input() {
        fe.menu_input = MenuInput{};
        fe.menu_input.mouse_x = fe.menu_input.mouse_y = -1;
    }
    // One pass of a page of n rows; returns the activated rows and records every row's change.
    std::vector<int> pass(int n, const std::vector<bool>& disabled = {}) {
        std::vector<int> activated;
        // Zeroed anew for n rows, so a change left from an earlier pass can't satisfy a test. The
        // vector must not be resized inside the loop, as menu_row gets pointers into it.
        changes.assign(size_t(n), 0);
        help.clear();
        begin_page("Test", "");
        for (int i = 0; i < n; i++) {
            const std::string label = "row " + std::to_string(i);
            // Rows past the end of disabled count as enabled, so the default empty vector enables
            // all n rows.
            const bool enabled = i >= int(disabled.size()) || !disabled[size_t(i)];
            if (menu_row(label.c_str(), "v", enabled, &changes[size_t(i)], label.c_str())) activated.push_back(i);
        }
        // Copied between the last row and end_page(), so it shows which row was selected while the
        // rows ran. MovementShowsInTheNextPass relies on this to tell the old selection from the
        // new one.
        help = fe.help_text;
        end_page();
        clear_input();
        return activated;
    }
    // The y of a row's top edge at the current scroll, with 73 and 24 taken from the fixture's
    // window. Row 3 at scroll 0 gives 73 + 3 * 24 = 145; the same row at scroll 2 gives 97. Call
    // it after the scroll has settled.
    static int row_y(int index) { return 73 + (index - fe.menu_scroll[page]) * 24; }
    std::vector<int> changes;
    std::string help;
};

}  // namespace

// The other row tests build on these numbers: nine visible of twenty rows put the largest scroll
// at 20 - 9 = 11. If this test fails, look here first, since the pixel positions and scroll values
// below will be off too.
TEST(FeMenuRows, LayoutOfTheTestWindow) {
    menu_fixture f;
    f.pass(20);
    EXPECT_EQ(fe.row_x, 20);
    EXPECT_EQ(fe.row_pitch, 24);
    EXPECT_EQ(fe.list_top, 73);
    EXPECT_EQ(fe.list_bottom, 301);
    EXPECT_EQ(fe.visible_rows, 9);
    // f = max(260, 294) = 294; min(294, 620) - 20
    EXPECT_EQ(fe.row_width, 274);
    EXPECT_EQ(fe.row_count, 20);
}

TEST(FeMenuRows, CursorWrapsClampsAndScrolls) {
    // Each step starts from a cursor and a scroll, gives one key or a wheel amount, and names the
    // result after a single pass of 20 rows. Arrows wrap round the ends, while pages and the wheel
    // clamp: Page Down from 15 aims at 15 + 9 = 24 and stops at 19. The scroll then follows just
    // far enough to show the cursor, so a cursor on 9 needs scroll 9 - 8 = 1.
    struct step {
        const char* what;
        int cursor, scroll;
        // A pointer to the MenuInput field to press; null in the rows that test the wheel or no
        // input.
        int32_t MenuInput::*key;
        int wheel;
        int want_cursor, want_scroll;
    } steps[] = {
        {"Up on row 0 wraps to the last row", 0, 0, &MenuInput::up, 0, 19, 11},
        {"Down on the last row wraps to row 0", 19, 11, &MenuInput::down, 0, 0, 0},
        {"Page Up on row 2 stops at row 0", 2, 0, &MenuInput::page_up, 0, 0, 0},
        {"Page Down near the end stops at the last row", 15, 7, &MenuInput::page_down, 0, 19, 11},
        {"Page Down from row 0", 0, 0, &MenuInput::page_down, 0, 9, 1},
        {"Page Up from row 12 scrolls up to row 3", 12, 11, &MenuInput::page_up, 0, 3, 3},
        {"Down past the view scrolls by one", 8, 0, &MenuInput::down, 0, 9, 1},
        {"a wheel step down", 3, 0, nullptr, -1, 4, 0},
        {"three wheel steps up", 5, 0, nullptr, 3, 2, 0},
        {"the wheel does not wrap at the top", 1, 0, nullptr, 4, 0, 0},
        {"the wheel does not wrap at the bottom", 18, 11, nullptr, -5, 19, 11},
        {"a scroll beyond the end is pulled back", 19, 15, nullptr, 0, 19, 11},
    };
    for (const auto& s : steps) {
        // Built inside the loop and before the cursor is set, because its constructor resets fe.
        menu_fixture f;
        fe.menu_cursor[page] = s.cursor;
        fe.menu_scroll[page] = s.scroll;
        if (s.key) fe.menu_input.*s.key = 1;
        // Positive is up and negative is down: 3 takes the cursor from 5 to 2, and -5 from 18 aims
        // at 23 and stops at 19.
        fe.menu_input.wheel = s.wheel;
        f.pass(20);
        EXPECT_EQ(fe.menu_cursor[page], s.want_cursor) << s.what;
        EXPECT_EQ(fe.menu_scroll[page], s.want_scroll) << s.what;
    }
}

TEST(FeMenuRows, MovementShowsInTheNextPass) {
    menu_fixture f;
    fe.menu_input.down = 1;
    f.pass(20);
    EXPECT_EQ(f.help, "row 0") << "the pass with the key press still selects the old row";
    EXPECT_EQ(fe.menu_cursor[page], 1);
    f.pass(20);
    EXPECT_EQ(f.help, "row 1");

    // Rows outside the view neither draw nor act.
    fe.menu_cursor[page] = 19;
    // Puts the cursor outside the view on purpose. The first accept finds row 19 undrawn and is
    // lost, but the same pass corrects the scroll to 11, so the second accept reaches the row.
    fe.menu_scroll[page] = 0;
    fe.menu_input.accept = 1;
    EXPECT_TRUE(f.pass(20).empty()) << "row 19 lies below rows 0-8";
    EXPECT_EQ(fe.menu_scroll[page], 11);
    fe.menu_input.accept = 1;
    EXPECT_EQ(f.pass(20), std::vector<int>{19});
}

TEST(FeMenuRows, HoverSelectsOnlyAfterAMouseMove) {
    menu_fixture f;
    // A first pass without input fills in fe.row_x, which the mouse position below is derived
    // from.
    f.pass(20);
    const int x = fe.row_x + 10;

    // Resting on row 3 while row 0 is selected: neither hover nor a click does anything.
    fe.menu_input.mouse_x = x;
    // Two pixels below the row's top edge, at 73 + 72 + 2 = 147, so well inside row 3 and clear of
    // the gap above it.
    fe.menu_input.mouse_y = f.row_y(3) + 2;
    EXPECT_TRUE(f.pass(20).empty());
    EXPECT_EQ(fe.menu_cursor[page], 0);
    fe.menu_input.mouse_x = x;
    fe.menu_input.mouse_y = f.row_y(3) + 2;
    fe.menu_input.click = 1;
    EXPECT_TRUE(f.pass(20).empty()) << "a click without a move on an unselected row";
    EXPECT_EQ(fe.menu_cursor[page], 0);

    // Moving onto it selects it at once, and a click in the same pass activates it.
    fe.menu_input.mouse_x = x;
    fe.menu_input.mouse_y = f.row_y(3) + 2;
    fe.menu_input.mouse_moved = 1;
    fe.menu_input.click = 1;
    EXPECT_EQ(f.pass(20), std::vector<int>{3});
    EXPECT_EQ(fe.menu_cursor[page], 3);

    // A move that ends in the gap between rows selects nothing new.
    fe.menu_input.mouse_x = x;
    // One pixel above row 5 is y = 73 + 120 - 1 = 192. Row 4's pitch covers 169 to 192, so this is
    // the last of its gap pixels 190 to 192, and neither row may take the selection.
    fe.menu_input.mouse_y = f.row_y(5) - 1;  // the last 3 pixels of a row's pitch are the gap
    fe.menu_input.mouse_moved = 1;
    f.pass(20);
    EXPECT_EQ(fe.menu_cursor[page], 3);

    // A click on the selected row while the mouse is elsewhere does not activate it.
    fe.menu_input.mouse_x = x;
    fe.menu_input.mouse_y = f.row_y(6) + 2;
    // Row 3 is still selected from the click above, and mouse_moved is left at 0, so hovering
    // can't select row 6 first. A click needs the pointer on the selected row; being selected is
    // not enough.
    fe.menu_input.click = 1;
    EXPECT_TRUE(f.pass(20).empty());
}

TEST(FeMenuRows, OnlyAnEnabledSelectedRowReacts) {
    menu_fixture f;
    std::vector<bool> disabled(20, false);
    disabled[2] = true;

    // The enabled row 1 sits between row 0 and the disabled row 2, so a change that leaked to
    // either neighbour would show in changes.
    fe.menu_cursor[page] = 1;
    fe.menu_input.left = 1;
    f.pass(20, disabled);
    EXPECT_EQ(f.changes[1], -1);
    EXPECT_EQ(f.changes[0], 0);
    EXPECT_EQ(f.changes[2], 0);

    fe.menu_input.right = 1;
    f.pass(20, disabled);
    EXPECT_EQ(f.changes[1], +1);

    // The cursor may rest on a disabled row. Right and accept are pressed together, so this one
    // pass shows that both are refused.
    fe.menu_cursor[page] = 2;
    fe.menu_input.right = 1;
    fe.menu_input.accept = 1;
    EXPECT_TRUE(f.pass(20, disabled).empty()) << "a disabled row does not activate";
    EXPECT_EQ(f.changes[2], 0) << "nor change";
}

TEST(FeMenuStack, PushesBeyondSixteenAreIgnoredAndAnEmptiedStackReturns) {
    menu_fixture f;
    fe.menu_depth = 0;
    // The four pushes past sixteen must leave the depth alone, and the four surplus pops below
    // must not take it under zero.
    for (int i = 0; i < 20; i++) push_page(MenuPage::Display);
    EXPECT_EQ(fe.menu_depth, 16);
    for (int i = 0; i < 20; i++) pop_page();
    EXPECT_EQ(fe.menu_depth, 0);

    // With no game an emptied stack shows Main again; with a game it closes the menu.
    fe.menu_open = 1;
    fe.menu_stack[0] = MenuPage::About;
    fe.menu_depth = 1;
    // Back on the sole page empties the stack inside draw_menu(), which then has to choose between
    // showing Main and closing the menu. The same setup is repeated below with game_running set,
    // so that flag alone decides the outcome.
    fe.menu_input.back = 1;
    draw_menu();
    EXPECT_TRUE(fe.menu_open);
    ASSERT_EQ(fe.menu_depth, 1);
    EXPECT_EQ(fe.menu_stack[0], MenuPage::Main);

    fe.game_running = 1;
    fe.menu_stack[0] = MenuPage::About;
    fe.menu_depth = 1;
    fe.menu_input.back = 1;
    draw_menu();
    EXPECT_FALSE(fe.menu_open);
}

TEST(FeMenuDialogs, TheMessagePageLeavesOnAcceptBackOrClick) {
    // Three ways to leave, each with and without a running game. The click case keeps the mouse at
    // -1, so a click counts wherever the pointer is.
    for (int32_t MenuInput::*key : {&MenuInput::accept, &MenuInput::back, &MenuInput::click}) {
        for (int running = 0; running < 2; running++) {
            menu_fixture f;
            // Starts with the menu closed and the stack empty, so show_message_box() itself has to
            // open the menu and push its page. Leaving then empties the stack, and the rule for an
            // emptied stack applies: Main without a game, a closed menu with one.
            fe.menu_open = 0;
            fe.menu_depth = 0;
            fe.game_running = running;
            show_message_box("Title", "%s %d", "text", 5);
            EXPECT_STREQ(fe.message_text, "text 5");
            ASSERT_TRUE(fe.menu_open);
            ASSERT_EQ(fe.menu_depth, 1);
            draw_menu();
            EXPECT_EQ(top_page(), MenuPage::Message) << "no input, no change";
            fe.menu_input.*key = 1;
            draw_menu();
            if (running) {
                EXPECT_FALSE(fe.menu_open);
            } else {
                EXPECT_TRUE(fe.menu_open);
                EXPECT_EQ(fe.menu_depth, 1);
                EXPECT_EQ(top_page(), MenuPage::Main);
            }
        }
    }
}

// Row 0 of the dialog is Yes and row 1 is No. Left and Up both move from 1 to 0 without answering,
// so the accept that follows picks Yes.
TEST(FeMenuDialogs, ConfirmPreselectsNoAndOnlyYesActs) {
    struct {
        const char* what;
        int32_t MenuInput::*key;
        bool quits;
    } cases[] = {
        {"Enter on the preselected No", &MenuInput::accept, false},
        {"Back", &MenuInput::back, false},
        {"Left then Enter", &MenuInput::left, true},
        {"Up then Enter", &MenuInput::up, true},
    };
    for (const auto& c : cases) {
        menu_fixture f;
        fe.menu_stack[1] = MenuPage::Quick;
        show_confirm(ConfirmAction::ExitGame, 0, "Exit?");
        ASSERT_EQ(top_page(), MenuPage::Confirm) << c.what;
        EXPECT_EQ(fe.menu_cursor[static_cast<int>(MenuPage::Confirm)], 1) << c.what;
        fe.menu_input.*c.key = 1;
        draw_menu();
        // draw_menu() is called here without pass(), so the first key is cleared by hand;
        // otherwise it would still be set along with the accept below.
        menu_fixture::clear_input();
        // Enter and Back have already closed the dialog by now. A further accept would then land
        // on the Quick page and act there, so it is sent only while Confirm is still on top.
        if (top_page() == MenuPage::Confirm) {
            fe.menu_input.accept = 1;
            draw_menu();
        }
        EXPECT_EQ(top_page(), MenuPage::Quick) << c.what;
        EXPECT_EQ(fe.quit_requested != 0, c.quits) << c.what;
    }
}

TEST(FeMenuDialogs, OnlyTheListedPagesAreDrawnBeneathADialog) {
    const MenuPage listed[] = {MenuPage::Main,     MenuPage::Quick,   MenuPage::Display, MenuPage::Audio,
                               MenuPage::Controls, MenuPage::Hotkeys, MenuPage::Gameplay, MenuPage::Extras,
                               MenuPage::Save,     MenuPage::Load,    MenuPage::RomSelection};
    for (int id = 0; id < FE_PAGE_COUNT; id++) {
        const MenuPage beneath = static_cast<MenuPage>(id);
        // The dialogs themselves are left out as the page beneath; the remaining ids are each
        // tried under all three dialogs.
        if (beneath == MenuPage::Confirm || beneath == MenuPage::Message || beneath == MenuPage::Capture) continue;
        bool want = false;
        for (MenuPage p : listed) want = want || p == beneath;
        for (MenuPage dialog : {MenuPage::Confirm, MenuPage::Message, MenuPage::Capture}) {
            menu_fixture f;
            // A Capture page closes itself once its time has run out. Starting the time now keeps
            // it on the stack, so the depth stays 2 below.
            fe.capture_started_at = fe_now();
            fe.slots_dirty = 0;
            fe.menu_stack[0] = beneath;
            fe.menu_stack[1] = dialog;
            fe.menu_depth = 2;
            // Row 0 stays row 0 on a page of any length; leaked input would move it.
            fe.menu_cursor[id] = 0;
            // A count no page can have. Drawing a page's rows overwrites it, so -7 surviving
            // draw_menu() means that the page beneath was not drawn.
            fe.row_count = -7;
            // Input that the page beneath would act on, had it any.
            fe.menu_input.down = 1;
            fe.menu_input.mouse_x = 30;
            // Inside row 5 at scroll 0. If the input leaked, Down or the hover would take the
            // cursor off row 0.
            fe.menu_input.mouse_y = 73 + 5 * 24 + 2;
            fe.menu_input.mouse_moved = 1;
            draw_menu();
            EXPECT_EQ(fe.row_count != -7, want) << "page " << id << " under " << int(dialog);
            EXPECT_EQ(fe.menu_cursor[id], 0) << "page " << id << " got input";
            EXPECT_EQ(fe.menu_depth, 2) << "page " << id;
            EXPECT_EQ(top_page(), dialog) << "page " << id;
        }
    }
}

TEST(FeMenuDialogs, MessageLinesBreakBeforeSpacesAndSlashes) {
    // The Message page's box at u = 50: 9u - 72u/100 = 414 pixels of text of size 10.
    const int width = 414, size = 10;
    std::string text =
        "Could not open /home/someone/games/arcade/collections/originals/untouched/"
        "really/long/folder/names/keep/going/vorthane.zip\nC:\\Users\\someone\\AppData\\Roaming\\"
        "Lumenfold\\Ironclash\\states\\ironclash-0123ABCD\\backups\\older\\slot01.fest was not written.\n\n" +
        std::string(260, 'x') + " tail";
    TextLine lines[64];
    const int n = wrap_message(text.c_str(), width, size, lines, 64);
    ASSERT_GT(n, 6);

    // Worked out here: a line runs to the line feed (at most 199 bytes); when too wide it ends
    // before the last space or slash at which its start still fits, or where it fits byte by byte.
    auto fits = [&](size_t p, size_t len) { return measure_text(text.substr(p, len).c_str(), size) <= width; };
    size_t p = 0;
    int i = 0;
    while (p < text.size()) {
        ASSERT_LT(i, n);
        size_t full = 0;
        while (p + full < text.size() && text[p + full] != '\n' && full < 199) full++;
        size_t want = full;
        if (!fits(p, full)) {
            want = 0;
            // Searches from the right for the longest fitting line. It stops at 1 because a break
            // at 0 would give an empty line and no progress, which matters for lines that start
            // with a slash. full can't be 0 here, since an empty line always fits.
            for (size_t j = full - 1; j >= 1; j--) {
                const char c = text[p + j];
                if ((c == ' ' || c == '/' || c == '\\') && fits(p, j)) {
                    want = j;
                    break;
                }
            }
            if (!want)
                for (want = full - 1; want > 1 && !fits(p, want);) want--;
        }
        EXPECT_EQ(lines[i].start, int(p)) << "line " << i;
        EXPECT_EQ(lines[i].length, int(want)) << "line " << i << ": " << text.substr(p, want);
        p += want;
        // A space or line feed at the break is swallowed, but a slash is kept and starts the next
        // line. At most one byte is skipped, so of two line feeds in a row the second gives a line
        // of length 0.
        if (p < text.size() && (text[p] == ' ' || text[p] == '\n')) p++;
        i++;
    }
    EXPECT_EQ(i, n);

    // The path keeps its slashes at the starts of the continuation lines.
    bool slash_start = false, backslash_start = false, empty_line = false;
    for (int k = 1; k < n; k++) {
        slash_start = slash_start || text[size_t(lines[k].start)] == '/';
        backslash_start = backslash_start || text[size_t(lines[k].start)] == '\\';
        empty_line = empty_line || lines[k].length == 0;
    }
    EXPECT_TRUE(slash_start);
    EXPECT_TRUE(backslash_start);
    EXPECT_TRUE(empty_line) << "the blank line between paragraphs";
}

// Columns 0, 1 and 2 are the key, the alternate key and the controller. An event either binds the
// chosen column, cancels, or is ignored with the page left open. Axis codes are 100 + 2 * axis,
// plus 1 for the positive direction: axis 1 upward gives 103 and axis 2 downward 104. The
// threshold is strict, so 24000 itself does nothing.
TEST(FeMenuCapture, KeysButtonsAndAxes) {
    const int menu = static_cast<int>(Hotkey::menu), shot = static_cast<int>(Hotkey::screenshot);
    struct {
        const char* what;
        int row;
        bool hotkeys;
        int column;
        SDL_Event event;
        bool pops;
        InputBinding want;
    } cases[] = {
        {"Escape binds the menu key", menu, true, 0, {}, true, {41, 7, 8}},
        {"Escape binds the menu alternate key", menu, true, 1, {}, true, {6, 41, 8}},
        {"Escape is ignored for the menu controller", menu, true, 2, {}, false, {6, 7, 8}},
        {"Escape cancels another hotkey's key", shot, true, 0, {}, true, {6, 7, 8}},
        {"Escape cancels an input's controller", 0, false, 2, {}, true, {6, 7, 8}},
        {"a key binds the alternate key", 1, false, 1, {}, true, {6, 4, 8}},
        {"a key repeat is ignored", 1, false, 0, {}, false, {6, 7, 8}},
        {"keys do nothing in the controller column", shot, true, 2, {}, false, {6, 7, 8}},
        {"a controller button", shot, true, 2, {}, true, {6, 7, 3}},
        {"a button in a key column does nothing", shot, true, 0, {}, false, {6, 7, 8}},
        {"axis 1 past +24000", 0, false, 2, {}, true, {6, 7, 103}},
        {"axis 2 past -24000", 0, false, 2, {}, true, {6, 7, 104}},
        {"axis 5 at +24000 exactly", 0, false, 2, {}, false, {6, 7, 8}},
        {"axis 0 at -24000 exactly", 0, false, 2, {}, false, {6, 7, 8}},
    };
    auto key = [](SDL_Scancode sc, int repeat) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.scancode = sc;
        e.key.repeat = uint8_t(repeat);
        return e;
    };
    auto axis = [](int a, int value) {
        SDL_Event e{};
        e.type = SDL_CONTROLLERAXISMOTION;
        e.caxis.axis = uint8_t(a);
        e.caxis.value = int16_t(value);
        return e;
    };
    SDL_Event button{};
    button.type = SDL_CONTROLLERBUTTONDOWN;
    button.cbutton.button = 3;
    // Matched to cases by position, one event per case in the same order. Adding or moving a case
    // means doing the same here, or the later cases get the wrong event.
    const SDL_Event events[] = {key(SDL_SCANCODE_ESCAPE, 0), key(SDL_SCANCODE_ESCAPE, 0), key(SDL_SCANCODE_ESCAPE, 0),
                                key(SDL_SCANCODE_ESCAPE, 0), key(SDL_SCANCODE_ESCAPE, 0), key(SDL_SCANCODE_A, 0),
                                key(SDL_SCANCODE_A, 1),      key(SDL_SCANCODE_A, 0),      button,
                                button,                      axis(1, 24001),              axis(2, -24001),
                                axis(5, 24000),              axis(0, -24000)};
    int i = 0;
    for (auto& c : cases) {
        c.event = events[i++];
        menu_fixture f;
        fe.menu_stack[1] = c.hotkeys ? MenuPage::Hotkeys : MenuPage::Controls;
        // A reference into fe, so the checks at the end see what capture_event() wrote to the live
        // binding.
        InputBinding& b = c.hotkeys ? fe.hotkey_bindings[c.row] : fe.input_bindings[c.row];
        // Three different values that no event here produces, so a column that was wrongly
        // written, or written in place of another, shows up.
        b = InputBinding{6, 7, 8};
        begin_capture(c.row, c.hotkeys, c.column);
        ASSERT_EQ(top_page(), MenuPage::Capture);
        capture_event(c.event);
        EXPECT_EQ(top_page() != MenuPage::Capture, c.pops) << c.what;
        EXPECT_EQ(b.key, c.want.key) << c.what;
        EXPECT_EQ(b.alt_key, c.want.alt_key) << c.what;
        EXPECT_EQ(b.pad, c.want.pad) << c.what;
    }
}

TEST(FeMenuCapture, TimesOutAfterFiveSeconds) {
    menu_fixture f;
    fe.menu_stack[1] = MenuPage::Hotkeys;
    fe.hotkey_bindings[0] = InputBinding{6, 7, 8};
    begin_capture(0, true, 2);
    // The limit is inclusive: the page is still there at 4,999 ms and gone at exactly 5,000. It is
    // draw_menu() that notices, so time passing alone doesn't close it, and the old binding stays.
    fake_clock::advance_ms(4999);
    draw_menu();
    EXPECT_EQ(top_page(), MenuPage::Capture);
    fake_clock::advance_ms(1);
    draw_menu();
    EXPECT_EQ(top_page(), MenuPage::Hotkeys);
    EXPECT_EQ(fe.hotkey_bindings[0].pad, 8);
}

// Negative codes mean no binding, 0 to 20 have names, and 21 to 99 are numbered buttons. From 100
// on, each axis has two codes, even for minus and odd for plus; past the six named axes the name
// is plain "axis", so 251 gives "axis+".
TEST(FeMenuText, ControllerCodeNames) {
    const struct {
        int code;
        const char* want;
    } cases[] = {
        {-1, "-"},           {-100, "-"},         {0, "A"},           {3, "Y"},           {4, "Back"},
        {5, "Guide"},        {9, "LB"},           {14, "D-Right"},    {15, "Misc"},       {19, "Paddle4"},
        {20, "Touchpad"},    {21, "Button 21"},   {99, "Button 99"},  {100, "leftx-"},    {101, "leftx+"},
        {103, "lefty+"},     {104, "rightx-"},    {109, "lefttrigger+"}, {111, "righttrigger+"},
        {112, "axis-"},      {251, "axis+"},
    };
    for (const auto& c : cases) {
        char out[pad_name_capacity];
        // Filled with a non-zero byte so that the string ends only where pad_code_name() writes
        // the terminator, not at a zero that was already there.
        std::memset(out, '#', sizeof out);
        pad_code_name(c.code, out);
        EXPECT_STREQ(out, c.want) << c.code;
    }
}

// The scale is the smaller of w * 100 / 1280 and h * 100 / 760, rounded down and never under 45.
// For 1280 x 600 the height gives 78.9, so 78; for 400 x 300 the width gives 31, which is raised
// to 45.
TEST(FeMenuText, UiScaleOfTheOutputSize) {
    const struct {
        int w, h, u;
    } cases[] = {
        {640, 400, 50}, {1280, 600, 78}, {400, 300, 45}, {1280, 760, 100}, {2560, 1440, 189},
        {1280, 342, 45},  // 45 by height
        {588, 760, 45},   // 45 by width
        {0, 0, 45},
    };
    for (const auto& c : cases) EXPECT_EQ(ui_scale_for(c.w, c.h), c.u) << c.w << "x" << c.h;
}

TEST(FeMenuText, ANewToastReplacesTheOldAndRestartsItsTime) {
    menu_fixture f;
    show_toast("first %d", 1);
    EXPECT_STREQ(fe.toast_text, "first 1");
    // Two seconds in microseconds, counted from the fake clock. The second toast comes 1.5 s later
    // and ends 3.5 s after the start, so it gets its full time rather than the first one's
    // remainder.
    EXPECT_EQ(fe.toast_until, fake_clock::now_us + 2000000);
    fake_clock::advance_ms(1500);
    show_toast("second");
    EXPECT_STREQ(fe.toast_text, "second");
    EXPECT_EQ(fe.toast_until, fake_clock::now_us + 2000000);

    std::string long_text(1000, 't');
    show_toast("%s", long_text.c_str());
    EXPECT_EQ(std::strlen(fe.toast_text), sizeof fe.toast_text - 1) << "cut to its buffer";
}

// A toast naming a file keeps "Save failed: cannot write " (26 bytes) whole and the name's end,
// whatever the name's length: the outcome's 700-byte text holds the head, "..." and the last
// 670 bytes (one fewer where the cut would split a two-byte character, so that the text starts a
// character), and the toast's, as long, all of that.
TEST(FeMenuText, AToastNamingAFileKeepsTheNamesEndWhateverItsLength) {
    menu_fixture f;
    const std::string head = "Save failed: cannot write ";
    // The offsets of 26 and the lengths in the cases below depend on this head; changing its
    // wording means working them out again.
    ASSERT_EQ(head.size(), 26u);
    std::string two_byte;
    for (int i = 0; i < 700; ++i) two_byte += "\xc3\xa9";   // "e" with an accent, 1,400 bytes
    struct naming_case {
        const char* what;
        std::string name;
        std::string outcome_name, toast_name;   // what follows the head in each
    };
    const std::string ascii = "/" + std::string(1500, 'd') + "/slot01-0123456789.fest";
    // The last 670 bytes would start at 1407 - 670 = 737. Characters of the first part start at
    // even offsets, so 737 is the second half of one and the cut moves on to 738, which leaves 669
    // bytes.
    const std::string accented = two_byte + "/xy.png";   // 1,407 bytes: both cuts fall on odd bytes
    // A 700-byte buffer holds 699 bytes and a terminator. After the 26-byte head 673 remain, so a
    // 674-byte name is the shortest that gets cut: 26 + 3 + 670 = 699.
    const naming_case cases[] = {
        {"a short path", "/home/u/slot01.fest", "/home/u/slot01.fest", "/home/u/slot01.fest"},
        {"674 bytes: one more than the text holds", std::string(674, 'p'), "..." + std::string(670, 'p'),
         "..." + std::string(670, 'p')},
        {"1,524 bytes", ascii, "..." + ascii.substr(ascii.size() - 670), "..." + ascii.substr(ascii.size() - 670)},
        {"two-byte characters, each cut inside one", accented, "..." + accented.substr(1407 - 669),
         "..." + accented.substr(1407 - 669)},
    };
    for (const naming_case& c : cases) {
        Outcome out;
        set_toast_naming(out, head.c_str(), c.name.c_str());
        EXPECT_EQ(out.kind, Outcome::toast) << c.what;
        EXPECT_EQ(out.name_at, 26) << c.what;
        EXPECT_EQ(std::string(out.text), head + c.outcome_name) << c.what;
        show_outcome(out);
        EXPECT_EQ(std::string(fe.toast_text), head + c.toast_name) << c.what;
        // The name's offset has to travel from the outcome to the toast, as it marks where the
        // head ends and the part that may be shortened begins.
        EXPECT_EQ(fe.toast_name_at, 26) << c.what;
    }
}

// At u = 100 in 500 pixels: label (size 24) and value (size 22) with a gap of 24 between them.
// Whatever does not fit is cut with "...", the wider text first; a path keeps its end and a
// choice keeps its marks.
TEST(FeMenuText, RowTextsShareTheRow) {
    // The path, the file name and the device name are each 300 bytes long, far too wide for 500
    // pixels, so every case that uses one has to cut. The path's two long folders differ in their
    // letter, and its last part is unique, so a wrong end can't match by chance.
    const std::string path = "/" + std::string(150, 'd') + "/" + std::string(134, 'e') + "/end-of-folder";
    const std::string name = std::string(296, 'f') + ".zip";
    const std::string device = std::string(300, 'v');
    struct {
        const char* label;
        const char* value;  // null: no value
        bool choice;
        const char* want_label;  // null: cut with "..." at its end
        const char* want_value;  // null: cut with "..." (at its start for the path)
    } cases[] = {
        {"Mode", "Windowed", true, "Mode", "<  Windowed  >"},
        {"Data Folder", path.c_str(), false, "Data Folder", nullptr},
        {name.c_str(), "folder", false, nullptr, "folder"},
        {name.c_str(), path.c_str(), false, nullptr, nullptr},
        {"Output Device", device.c_str(), true, "Output Device", nullptr},
        {name.c_str(), nullptr, false, nullptr, ""},
    };
    const int width = 500, gap = 24;
    for (const auto& c : cases) {
        const std::string where = std::string(c.label).substr(0, 12) + " / " + (c.value ? std::string(c.value).substr(0, 12) : "none");
        char label[FE_PATH_MAX], value[FE_PATH_MAX];
        // Both buffers have the same size, so the one capacity passed here holds for label and
        // value alike.
        fit_row_texts(c.label, c.value, c.choice, width, 100, label, value, sizeof value);
        const std::string l = label, v = value;
        if (c.want_label) {
            EXPECT_EQ(l, c.want_label) << where;
        } else {
            ASSERT_GE(l.size(), 3u) << where;
            EXPECT_EQ(l.substr(l.size() - 3), "...") << where;
            // Apart from the dots, the cut label must be an unchanged beginning of the original.
            EXPECT_EQ(std::string(c.label).substr(0, l.size() - 3), l.substr(0, l.size() - 3)) << where;
        }
        if (c.want_value) {
            EXPECT_EQ(v, c.want_value) << where;
        } else if (c.value == path.c_str()) {
            EXPECT_EQ(v.substr(0, 3), "...") << where;
            // The three leading dots are taken off and the rest must equal the path's own end, so
            // nothing is dropped from the middle or the tail.
            EXPECT_EQ(path.substr(path.size() - (v.size() - 3)), v.substr(3)) << where;
        } else {
            // A choice is cut inside its marks: the dots follow the shortened text and the closing
            // mark comes after them, so the row still reads as a choice.
            EXPECT_EQ(v.substr(0, 3), "<  ") << where;
            EXPECT_EQ(v.substr(v.size() - 6), "...  >") << where;
        }
        // Measured from the finished strings at their own sizes. Without a value neither its width
        // nor the gap counts, so the label may use the whole row.
        const int used = measure_text(label, 24) + (c.value ? gap + measure_text(value, 22) : 0);
        EXPECT_LE(used, width + 1) << where;  // the marks measured apart may round one pixel
        if (!c.want_label || !c.want_value) {
            // Guards against cutting too much: in a row where something was cut, label, gap and
            // value together must still fill at least 460 of the 500 pixels.
            EXPECT_GE(used, width - 40) << where << ": a cut leaves little room unused";
        }
    }
}
