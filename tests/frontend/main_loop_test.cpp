// The main loop's pacing, events and hotkeys, driven by the fake clock and pushed events.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fake_game.h"
#include "support/fe_harness.h"
#include "frontend/controls.h"
#include "frontend/file_actions.h"
#include "frontend/frontend_state.h"
#include "frontend/gadgets.h"
#include "frontend/main_loop.h"
#include "frontend/menu.h"
#include "frontend/rewind.h"
#include "frontend/settings.h"
#include "frontend/settings_pages.h"

static const double period_ms = 1000.0 / 58.97;

TEST(FePacing, ExactRuleCatchesUpAtMostFourFrames) {
    fe_session s({"--no-menu"});
    ASSERT_TRUE(fe.game_running);
    s.pass();
    EXPECT_EQ(fe.frame_counter, 0u) << "no time passed";

    fake_clock::advance_ms(1000);
    s.pass();
    EXPECT_EQ(fe.frame_counter, 4u) << "a one-second stall";
    EXPECT_LT(fe.pacing_accumulator_ms, period_ms);

    const uint64_t before = fe.frame_counter;
    for (int i = 0; i < 60; i++) {
        fake_clock::advance_ms(16.67);
        s.pass();
    }
    const uint64_t ran = fe.frame_counter - before;
    EXPECT_GE(ran, 58u);
    EXPECT_LE(ran, 60u);
    EXPECT_EQ(fake_probe.frames_run, fe.frame_counter);

    // Just below one period nothing runs; the rest carries over.
    fe.pacing_accumulator_ms = 0;
    fake_clock::advance_ms(period_ms - 0.01);
    s.pass();
    EXPECT_EQ(fe.frame_counter - before, ran);
    fake_clock::advance_ms(0.02);
    s.pass();
    EXPECT_EQ(fe.frame_counter - before, ran + 1);
}

// The audio queue's trim scales the time the Exact rule counts: a pass just long enough at one
// pace runs a frame, the same pass at a slower pace does not.
TEST(FePacing, ExactRuleCountsTimeAtTheAudioPace) {
    struct {
        double pace, pass_ms;
        uint64_t frames;
    } cases[] = {
        {1.0, period_ms + 0.01, 1},       {1.0, period_ms - 0.01, 0},
        {1.1, period_ms / 1.1 + 0.01, 1}, {1.0, period_ms / 1.1 + 0.01, 0},
        {0.9, period_ms + 0.01, 0},       {0.9, period_ms / 0.9 + 0.01, 1},
        {1.1, 2 * period_ms / 1.1 + 0.01, 2},
    };
    fe_session s({"--no-menu"});
    ASSERT_TRUE(fe.game_running);
    for (const auto& c : cases) {
        s.pass();
        fe.pacing_accumulator_ms = 0;
        fake_clock::pace = c.pace;
        const uint64_t before = fe.frame_counter;
        fake_clock::advance_ms(c.pass_ms);
        s.pass();
        EXPECT_EQ(fe.frame_counter - before, c.frames) << c.pace << " " << c.pass_ms;
    }
}

TEST(FePacing, DisplaySyncOnlyOnASixtyHertzDisplayWithVsync) {
    struct {
        int pacing, vsync, hz;
        bool sync;
    } cases[] = {
        {1, 1, 60, true}, {1, 1, 59, true}, {1, 1, 61, true}, {1, 1, 58, false}, {1, 1, 62, false},
        {1, 1, 75, false}, {1, 1, 0, false}, {1, 0, 60, false}, {0, 1, 60, false},
    };
    for (const auto& c : cases) {
        fe_session s({"--no-menu"});
        fe.settings.pacing = c.pacing;
        fe.settings.vsync = c.vsync;
        fake_clock::refresh_hz = c.hz;
        // Display sync steps once a pass whatever the time; the exact rule needs time to pass.
        s.pass(3);
        EXPECT_EQ(fe.frame_counter, c.sync ? 3u : 0u) << c.pacing << " " << c.vsync << " " << c.hz;
    }
}

TEST(FePacing, SleepsOnlyWithoutVsync) {
    fe_session s({"--no-menu"});
    fake_clock::present_ms = 12;   // a present that waits for the display
    fe.settings.vsync = 0;
    fake_clock::delays.clear();
    fake_clock::advance_ms(5);
    s.pass();
    ASSERT_EQ(fake_clock::delays.size(), 1u);
    // period 16.958 less 5 ms accumulated less 1 ms, truncated
    EXPECT_EQ(fake_clock::delays[0], 10u);

    fe.settings.vsync = 1;
    fake_clock::delays.clear();
    s.pass();
    EXPECT_TRUE(fake_clock::delays.empty());

    fe.paused = 0;
    fe.menu_open = 1;
    fe.menu_stack[0] = MenuPage::Quick;
    fe.menu_depth = 1;
    fake_clock::delays.clear();
    s.pass();
    ASSERT_EQ(fake_clock::delays.size(), 1u);
    EXPECT_EQ(fake_clock::delays[0], 8u);
}

// A quarter of the display period, after enough presents were timed to tell.
TEST(FePacing, PresentsWaitByTheirAverageAgainstTheDisplayPeriod) {
    const int32_t enough = presents_to_judge;
    struct {
        double average_ms;
        int32_t timed;
        int hz;
        bool wait;
    } cases[] = {
        {0.0, 0, 60, true},      {0.0, enough - 1, 60, true},  // too few to tell: taken to wait
        {0.1, enough, 60, false}, {12.0, enough, 60, true},
        {4.17, enough, 60, true}, {4.16, enough, 60, false},    // 16.667 / 4 = 4.1667
        {1.74, enough, 144, true}, {1.73, enough, 144, false},  // 6.944 / 4 = 1.736
        {4.17, enough, 0, true},  {4.16, enough, 0, false},     // refresh unknown: 60 Hz
    };
    for (const auto& c : cases)
        EXPECT_EQ(presents_wait(c.average_ms, c.timed, c.hz), c.wait) << c.average_ms << " " << c.timed << " " << c.hz;
}

// With vsync on and a renderer that reports it, presents that return at once do not pace the
// loop: it sleeps as with vsync off, and Display sync does not run a frame a pass. Presents that
// wait do pace it: no sleep, a frame a pass.
TEST(FePacing, VsyncPacesOnlyWhilePresentsWait) {
    const double period = 1000.0 / 58.97;
    struct {
        double present_ms;
        bool paced;
    } cases[] = {{0.0, false}, {0.5, false}, {12.0, true}};
    for (const auto& c : cases) {
        fe_session s({"--no-menu"});
        SDL_RendererInfo info;
        ASSERT_EQ(SDL_GetRendererInfo(fe.renderer, &info), 0);
        ASSERT_TRUE(info.flags & SDL_RENDERER_PRESENTVSYNC) << "the fallback renderer is asked for vsync";
        fe.settings.vsync = 1;
        fe.settings.pacing = 1;
        fake_clock::refresh_hz = 60;
        fake_clock::present_ms = c.present_ms;
        s.pass(presents_to_judge + 10);   // time passes only in the presents
        EXPECT_EQ(presents_pace(), c.paced) << c.present_ms;
        fake_clock::delays.clear();
        const uint64_t before = fe.frame_counter;
        fe.pacing_accumulator_ms = 0;
        s.pass(10);
        if (c.paced) {
            EXPECT_TRUE(fake_clock::delays.empty()) << c.present_ms;
            EXPECT_EQ(fe.frame_counter - before, 10u) << c.present_ms;
        } else {
            ASSERT_EQ(fake_clock::delays.size(), 10u) << c.present_ms;
            // The clock moved only by the presents: frames by the Exact rule, sleeps to the next.
            const double passed = 10 * c.present_ms;
            EXPECT_EQ(fe.frame_counter - before, uint64_t(passed / period)) << c.present_ms;
            EXPECT_EQ(fake_clock::delays.back(), uint32_t(period - fe.pacing_accumulator_ms - 1)) << c.present_ms;
        }
    }
}

// The picture is fetched and uploaded after a pass that ran frames, once, and not in passes
// that ran none.
TEST(FePacing, PictureFetchedOnlyAfterNewFrames) {
    fe_session s({"--no-menu"});
    fe.settings.vsync = 0;
    s.pass();
    const int start = fake_probe.video_fetches;
    s.pass(5);
    EXPECT_EQ(fake_probe.video_fetches, start) << "no time, no frame, no fetch";
    struct {
        double ms;
        uint64_t frames;
        int fetches;
    } steps[] = {{1000.0 / 58.97 + 0.01, 1, 1}, {3 * 1000.0 / 58.97 + 0.01, 3, 1}, {1.0, 0, 0}};
    for (const auto& c : steps) {
        fe.pacing_accumulator_ms = 0;
        const uint64_t frames = fe.frame_counter;
        const int fetches = fake_probe.video_fetches;
        fake_clock::advance_ms(c.ms);
        s.pass();
        EXPECT_EQ(fe.frame_counter - frames, c.frames) << c.ms;
        EXPECT_EQ(fake_probe.video_fetches - fetches, c.fetches) << c.ms;
        EXPECT_EQ(fe.picture.frame_pixels[5], fake_pixel(fake_probe.frame, 5, 0)) << "the newest frame";
    }
}

// A key going down (pressed) or up, queued as the keyboard sends it.
static void push_key_event(bool pressed, SDL_Scancode sc, int repeat, uint16_t mod) {
    SDL_Event e{};
    e.type = pressed ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = pressed ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = static_cast<uint8_t>(repeat);
    e.key.keysym.scancode = sc;
    e.key.keysym.sym = SDL_GetKeyFromScancode(sc);
    e.key.keysym.mod = mod;
    SDL_PushEvent(&e);
}

static void push_key(SDL_Scancode sc, int repeat = 0, uint16_t mod = 0) { push_key_event(true, sc, repeat, mod); }

namespace {

// The loop left to run on its own against the fake clock: its sleeps and its waits for an event
// take their time, a present takes none and is counted with its time. A key press may be due at
// a set time: a wait reaching it ends there, with the press queued.
std::vector<uint64_t> present_times;
uint64_t key_due_us = 0;
SDL_Scancode key_due = SDL_SCANCODE_UNKNOWN;

void run_loop_alone(fe_session& s, double ms) {
    fe_seams.delay_ms = [](uint32_t d) { fake_clock::advance_ms(d); };
    fe_seams.wait_event_ms = [](uint32_t d) {
        const uint64_t until = fake_clock::now_us + uint64_t(d) * 1000;
        if (key_due_us && key_due_us <= until) {
            fake_clock::now_us = key_due_us;
            key_due_us = 0;
            push_key(key_due);
            return;
        }
        fake_clock::now_us = until;
    };
    fe_seams.present = [](SDL_Renderer* renderer) {
        SDL_RenderPresent(renderer);
        present_times.push_back(fake_clock::now_us);
    };
    const uint64_t end = fake_clock::now_us + uint64_t(ms * 1000);
    for (int passes = 0; fake_clock::now_us < end && passes < 20000; passes++) s.pass();
}

size_t presents_between(uint64_t from_us, uint64_t to_us) {
    size_t n = 0;
    for (uint64_t t : present_times) n += t >= from_us && t < to_us;
    return n;
}

}  // namespace

// A held game or a menu with nothing moving draws a frame when an event comes or the drawing
// asked for one, and otherwise at most four times a second (the loop would draw 125 a second,
// one every 8 ms). What moves keeps its pace: a page fading in (160 ms), the highlight gliding
// after a key, a toast running out is redrawn within 10 ms of its end.
TEST(FePacing, AStillMenuDrawsOnlyWhenSomethingChanges) {
    struct still_case {
        const char* what;
        bool game;
        std::vector<MenuPage> pages;  // none: the game paused, no menu
    };
    const still_case cases[] = {
        {"the main menu, no game", false, {MenuPage::Main}},
        {"the in-game menu", true, {MenuPage::Quick}},
        {"Display over the game", true, {MenuPage::Quick, MenuPage::Display}},
        {"Extras over the game", true, {MenuPage::Quick, MenuPage::Extras}},
        {"the game paused", true, {}},
    };
    for (const auto& c : cases) {
        fe_session s(c.game ? std::vector<std::string>{"--no-menu"} : std::vector<std::string>{});
        ASSERT_TRUE(s.running()) << c.what;
        if (c.pages.empty()) {
            push_key(SDL_SCANCODE_P);
        } else {
            open_menu(c.pages[0]);
            for (size_t i = 1; i < c.pages.size(); i++) push_page(c.pages[i]);
        }
        present_times.clear();
        key_due_us = 0;
        const uint64_t start = fake_clock::now_us;
        run_loop_alone(s, 3000);
        if (!c.pages.empty()) {
            EXPECT_GE(presents_between(start, start + 160000), 15u) << c.what << ": the fade-in";
        }
        const uint64_t quiet = fake_clock::now_us;
        run_loop_alone(s, 10000);
        EXPECT_LE(presents_between(quiet, quiet + 10000000), 42u) << c.what << ": ten still seconds";
        EXPECT_GE(presents_between(quiet, quiet + 10000000), 30u) << c.what << ": still drawn now and then";

        // A key: the next frame shows it at once, and the glide that follows runs smoothly.
        key_due_us = fake_clock::now_us + 1000000;
        key_due = c.pages.empty() ? SDL_SCANCODE_F7 : SDL_SCANCODE_DOWN;
        const uint64_t pressed = key_due_us;
        run_loop_alone(s, 2000);
        ASSERT_EQ(key_due_us, 0u) << c.what;
        if (c.pages.empty()) {
            EXPECT_EQ(fe.slot, 2) << c.what;
        } else {
            EXPECT_EQ(fe.menu_cursor[static_cast<int>(c.pages.back())], 1) << c.what;
            EXPECT_GE(presents_between(pressed, pressed + 100000), 8u) << c.what << ": the highlight glides";
        }
        EXPECT_GE(presents_between(pressed, pressed + 1000), 1u) << c.what << ": drawn at once";

        // A toast: drawn, then redrawn once it has run out.
        run_loop_alone(s, 3000);
        show_toast("Slot %d", 3);
        const uint64_t shown = fake_clock::now_us;
        run_loop_alone(s, 3000);
        const uint64_t gone = fe.toast_until;
        EXPECT_GE(presents_between(shown, shown + 1000), 1u) << c.what;
        EXPECT_GE(presents_between(gone, gone + 10000), 1u) << c.what << ": the toast's end";
    }
}

TEST(FeEvents, EscapeWithKeyRepeatOpensTheMenuOnce) {
    fe_session s({"--no-menu"});
    push_key(SDL_SCANCODE_ESCAPE);
    push_key(SDL_SCANCODE_ESCAPE, 1);
    push_key(SDL_SCANCODE_ESCAPE, 1);
    s.pass();
    ASSERT_TRUE(fe.menu_open);
    EXPECT_EQ(fe.menu_depth, 1);
    EXPECT_EQ(fe.menu_stack[0], MenuPage::Quick);
    push_key(SDL_SCANCODE_ESCAPE, 1);
    s.pass();
    EXPECT_TRUE(fe.menu_open) << "a repeat is not a Back";

    // Escape opens the menu even when the menu hotkey is bound elsewhere.
    fe.menu_open = 0;
    fe.menu_depth = 0;
    fe.hotkey_bindings[static_cast<int>(Hotkey::menu)] = {SDL_SCANCODE_M, -1, -1};
    push_key(SDL_SCANCODE_ESCAPE);
    s.pass();
    EXPECT_TRUE(fe.menu_open);
}

TEST(FeEvents, SlotHotkeysWrapAround) {
    fe_session s({"--no-menu"});
    struct {
        int from;
        SDL_Scancode key;
        int want;
    } cases[] = {
        {1, SDL_SCANCODE_F6, 10}, {10, SDL_SCANCODE_F7, 1}, {5, SDL_SCANCODE_F6, 4}, {5, SDL_SCANCODE_F7, 6},
    };
    for (const auto& c : cases) {
        fe.slot = c.from;
        push_key(c.key);
        s.pass();
        EXPECT_EQ(fe.slot, c.want) << c.from;
        EXPECT_EQ(std::string(fe.toast_text), "Slot " + std::to_string(c.want));
    }
}

TEST(FeEvents, AltEnterTogglesFullScreenWithoutSaving) {
    for (bool in_menu : {false, true}) {
        fe_session s(in_menu ? std::vector<std::string>{} : std::vector<std::string>{"--no-menu"});
        ASSERT_EQ(fe.menu_open != 0, in_menu);
        const std::string before = read_text(fe.settings_path);
        ASSERT_NE(before.find("fullscreen = 0"), std::string::npos);
        push_key(SDL_SCANCODE_RETURN, 0, KMOD_LALT);
        s.pass();
        EXPECT_EQ(fe.settings.fullscreen, 1) << in_menu;
        EXPECT_EQ(read_text(fe.settings_path), before) << in_menu;
        push_key(SDL_SCANCODE_RETURN, 0, KMOD_RALT);
        s.pass();
        EXPECT_EQ(fe.settings.fullscreen, 0) << in_menu;
    }
}

static void push_key_up(SDL_Scancode sc, uint16_t mod = 0) { push_key_event(false, sc, 0, mod); }

// Alt+Enter as the keyboard sends it: the Alt key goes down (already held in its own event),
// then the Enter key with Alt held; both are let go.
static void push_alt_enter(SDL_Scancode alt, SDL_Scancode enter) {
    const uint16_t mod = alt == SDL_SCANCODE_LALT ? KMOD_LALT : KMOD_RALT;
    push_key(alt, 0, mod);
    push_key(enter, 0, mod);
    push_key_up(enter, mod);
    push_key_up(alt);
}

namespace {
std::vector<std::string> row_labels;
void record_label(const char* label, const char*, bool, const char*) { row_labels.push_back(label ? label : ""); }

// Puts the cursor of the top page on the row with this label, as the drawing lists them.
bool select_row(fe_session& s, const std::string& label) {
    row_labels.clear();
    menu_row_observer = record_label;
    s.pass();
    menu_row_observer = nullptr;
    for (size_t i = 0; i < row_labels.size(); i++) {
        if (row_labels[i] != label) continue;
        fe.menu_cursor[static_cast<int>(top_page())] = static_cast<int32_t>(i);
        return true;
    }
    return false;
}
}  // namespace

// Alt+Enter (with either Alt, with Return or keypad Enter) toggles full screen and chooses no
// menu row: the highlighted row is the one a plain Return then chooses.
TEST(FeEvents, AltEnterInAMenuChoosesNoRow) {
    struct row_case {
        const char* what;
        bool game;                  // a game runs under the menu
        std::vector<MenuPage> pages;
        const char* row;
        bool (*chosen)();
    };
    const row_case cases[] = {
        {"Exit on the main menu", false, {MenuPage::Main}, "Exit", [] { return fe.quit_requested != 0; }},
        {"Start Game", false, {MenuPage::Main}, "Start Game", [] { return fe.game_running != 0; }},
        {"a page row", false, {MenuPage::Main}, "Display Settings",
         [] { return top_page() == MenuPage::Display; }},
        {"Record Input Movie", true, {MenuPage::Quick, MenuPage::Extras}, "Record Input Movie",
         [] { return fe.movie_file != nullptr; }},
        {"Stop Recording", true, {MenuPage::Quick, MenuPage::Extras}, "Stop Recording",
         [] { return fe.movie_file == nullptr; }},
    };
    for (const auto& c : cases) {
        fe_session s(c.game ? std::vector<std::string>{"--no-menu"} : std::vector<std::string>{});
        ASSERT_TRUE(s.running()) << c.what;
        if (std::string(c.row) == "Stop Recording") start_recording();
        open_menu(c.pages[0]);
        for (size_t i = 1; i < c.pages.size(); i++) push_page(c.pages[i]);
        s.pass(20);
        ASSERT_TRUE(select_row(s, c.row)) << c.what;
        const struct {
            SDL_Scancode alt, enter;
            int32_t fullscreen;
        } chords[] = {{SDL_SCANCODE_LALT, SDL_SCANCODE_RETURN, 1}, {SDL_SCANCODE_RALT, SDL_SCANCODE_RETURN, 0},
                      {SDL_SCANCODE_LALT, SDL_SCANCODE_KP_ENTER, 1}, {SDL_SCANCODE_RALT, SDL_SCANCODE_KP_ENTER, 0}};
        for (const auto& k : chords) {
            push_alt_enter(k.alt, k.enter);
            s.pass();
            EXPECT_EQ(fe.settings.fullscreen, k.fullscreen) << c.what << ", " << SDL_GetScancodeName(k.alt) << "+"
                                                            << SDL_GetScancodeName(k.enter);
            EXPECT_FALSE(c.chosen()) << c.what << ", " << SDL_GetScancodeName(k.alt) << "+"
                                     << SDL_GetScancodeName(k.enter);
            EXPECT_TRUE(fe.menu_open) << c.what;
            EXPECT_EQ(top_page(), c.pages.back()) << c.what;
        }
        Uint32 flags = SDL_GetWindowFlags(fe.window);
        EXPECT_FALSE(flags & SDL_WINDOW_FULLSCREEN) << c.what;
        push_alt_enter(SDL_SCANCODE_LALT, SDL_SCANCODE_RETURN);
        s.pass();
        flags = SDL_GetWindowFlags(fe.window);
        EXPECT_TRUE((flags & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP) << c.what;
        EXPECT_FALSE(c.chosen()) << c.what;
        // The same row, chosen with Return alone.
        push_key(SDL_SCANCODE_RETURN);
        push_key_up(SDL_SCANCODE_RETURN);
        s.pass();
        EXPECT_TRUE(c.chosen()) << c.what << ": Return alone";
    }
}

// A full-screen chord held down, as the keyboard sends it (one press, then repeats with repeat
// set), toggles full screen once, on the press, and its repeats nothing: Alt+Return, Alt+keypad
// Enter and F11 (the Toggle Fullscreen hotkey), in the main menu, a page of the Quick menu over
// the game, the key-capture dialog and the game. F11 toggles in the menus as Alt+Return does; in
// the key-capture dialog it is the key pressed, and is bound.
TEST(FeEvents, AHeldFullScreenChordTogglesOnce) {
    struct place_case {
        const char* what;
        bool game;
        std::vector<MenuPage> pages;
        bool capture;
    };
    const place_case places[] = {
        {"the main menu", false, {MenuPage::Main}, false},
        {"a Quick menu page over the game", true, {MenuPage::Quick, MenuPage::Extras}, false},
        {"the key-capture dialog", true, {MenuPage::Quick, MenuPage::Hotkeys}, true},
        {"the game", true, {}, false},
    };
    struct chord_case {
        const char* what;
        SDL_Scancode alt, key;
    };
    const chord_case chords[] = {
        {"Alt+Return", SDL_SCANCODE_LALT, SDL_SCANCODE_RETURN},
        {"Alt+keypad Enter", SDL_SCANCODE_RALT, SDL_SCANCODE_KP_ENTER},
        {"F11", SDL_SCANCODE_UNKNOWN, SDL_SCANCODE_F11},
    };
    const int shot = static_cast<int>(Hotkey::screenshot);
    for (const place_case& p : places) {
        for (const chord_case& c : chords) {
            fe_session s(p.game ? std::vector<std::string>{"--no-menu"} : std::vector<std::string>{});
            ASSERT_TRUE(s.running()) << p.what;
            if (!p.pages.empty()) open_menu(p.pages[0]);
            for (size_t i = 1; i < p.pages.size(); i++) push_page(p.pages[i]);
            if (p.capture) {
                fe.hotkey_bindings[shot] = InputBinding{6, 7, 8};
                begin_capture(shot, true, 0);
            }
            s.pass();
            const bool bound = p.capture && c.key == SDL_SCANCODE_F11;
            const int32_t want = bound ? 0 : 1;
            const uint16_t mod = c.alt == SDL_SCANCODE_LALT ? KMOD_LALT : c.alt == SDL_SCANCODE_RALT ? KMOD_RALT : 0;
            if (mod) push_key(c.alt, 0, mod);
            push_key(c.key, 0, mod);
            s.pass();
            EXPECT_EQ(fe.settings.fullscreen, want) << p.what << ", " << c.what << ": the press";
            // Two seconds of the keyboard's repeat, some 30 a second.
            for (int r = 0; r < 60; r++) {
                if (mod) push_key(c.alt, 1, mod);
                push_key(c.key, 1, mod);
                s.pass();
                ASSERT_EQ(fe.settings.fullscreen, want) << p.what << ", " << c.what << ": repeat " << r;
            }
            push_key_up(c.key, mod);
            if (mod) push_key_up(c.alt);
            s.pass();
            EXPECT_EQ(fe.settings.fullscreen, want) << p.what << ", " << c.what;
            const Uint32 flags = SDL_GetWindowFlags(fe.window);
            EXPECT_EQ((flags & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP, want == 1)
                << p.what << ", " << c.what;
            if (bound) {
                EXPECT_EQ(fe.hotkey_bindings[shot].key, SDL_SCANCODE_F11) << p.what;
            }
            EXPECT_EQ(fe.game_running != 0, p.game) << p.what << ", " << c.what;
            EXPECT_EQ(fe.menu_open != 0, !p.pages.empty()) << p.what << ", " << c.what;
        }
    }
}

// With no menu, Alt+Return is no hotkey even when Return is one's key.
TEST(FeEvents, AltEnterInTheGameIsNoHotkey) {
    fe_session s({"--no-menu"});
    fe.hotkey_bindings[static_cast<int>(Hotkey::screenshot)] = {-1, SDL_SCANCODE_RETURN, -1};
    fe.hotkey_bindings[static_cast<int>(Hotkey::menu)] = {SDL_SCANCODE_KP_ENTER, -1, -1};
    push_alt_enter(SDL_SCANCODE_LALT, SDL_SCANCODE_RETURN);
    push_alt_enter(SDL_SCANCODE_RALT, SDL_SCANCODE_KP_ENTER);
    s.pass();
    EXPECT_FALSE(fe.menu_open);
    EXPECT_TRUE(std::filesystem::is_empty(fe.screenshots_dir));
    EXPECT_EQ(fe.settings.fullscreen, 0) << "toggled twice";
    push_key(SDL_SCANCODE_KP_ENTER);
    s.pass();
    EXPECT_TRUE(fe.menu_open) << "keypad Enter alone is the menu key";
}

// The key-capture dialog takes no key from Alt+Enter and waits on; an Alt key pressed and let
// go alone is bound, and a key pressed while Alt is down is bound in its place.
TEST(FeEvents, AltEnterInTheCaptureDialogBindsNothing) {
    const int shot = static_cast<int>(Hotkey::screenshot);
    struct capture_case {
        const char* what;
        int column;
        std::vector<std::pair<SDL_Scancode, bool>> keys;  // pressed (true) or let go, in order
        InputBinding want;
        bool waits;
    };
    const capture_case cases[] = {
        {"Left Alt+Return", 0,
         {{SDL_SCANCODE_LALT, true}, {SDL_SCANCODE_RETURN, true}, {SDL_SCANCODE_RETURN, false},
          {SDL_SCANCODE_LALT, false}},
         {6, 7, 8}, true},
        {"Right Alt+keypad Enter, alternate key", 1,
         {{SDL_SCANCODE_RALT, true}, {SDL_SCANCODE_KP_ENTER, true}, {SDL_SCANCODE_RALT, false},
          {SDL_SCANCODE_KP_ENTER, false}},
         {6, 7, 8}, true},
        {"Left Alt alone", 0, {{SDL_SCANCODE_LALT, true}, {SDL_SCANCODE_LALT, false}}, {SDL_SCANCODE_LALT, 7, 8}, false},
        {"Right Alt alone, alternate key", 1, {{SDL_SCANCODE_RALT, true}, {SDL_SCANCODE_RALT, false}},
         {6, SDL_SCANCODE_RALT, 8}, false},
        {"Alt held, then X", 0, {{SDL_SCANCODE_LALT, true}, {SDL_SCANCODE_X, true}}, {SDL_SCANCODE_X, 7, 8}, false},
        {"Return alone", 0, {{SDL_SCANCODE_RETURN, true}}, {SDL_SCANCODE_RETURN, 7, 8}, false},
        {"Alt in the controller column", 2, {{SDL_SCANCODE_LALT, true}, {SDL_SCANCODE_LALT, false}}, {6, 7, 8}, true},
    };
    for (const auto& c : cases) {
        fe_session s({"--no-menu"});
        open_menu(MenuPage::Quick);
        push_page(MenuPage::Hotkeys);
        fe.hotkey_bindings[shot] = InputBinding{6, 7, 8};
        begin_capture(shot, true, c.column);
        bool alt_down = false;
        uint16_t mod = 0;
        for (const auto& [key, down] : c.keys) {
            if (key == SDL_SCANCODE_LALT || key == SDL_SCANCODE_RALT) {
                alt_down = down;
                mod = down ? (key == SDL_SCANCODE_LALT ? KMOD_LALT : KMOD_RALT) : 0;
            }
            if (down)
                push_key(key, 0, mod);
            else
                push_key_up(key, alt_down ? mod : 0);
        }
        s.pass();
        const InputBinding& b = fe.hotkey_bindings[shot];
        EXPECT_EQ(b.key, c.want.key) << c.what;
        EXPECT_EQ(b.alt_key, c.want.alt_key) << c.what;
        EXPECT_EQ(b.pad, c.want.pad) << c.what;
        EXPECT_EQ(top_page() == MenuPage::Capture, c.waits) << c.what;
        const bool chord = c.keys.size() > 1 && (c.keys[1].first == SDL_SCANCODE_RETURN ||
                                                 c.keys[1].first == SDL_SCANCODE_KP_ENTER);
        EXPECT_EQ(fe.settings.fullscreen, chord ? 1 : 0) << c.what;
    }
}

// The input words a movie recorded while keys were pressed and let go: after a frame with none
// (which ends the block that starting a recording puts on held keys), each press of `key` (with
// `mod`) is held for five frames and let go for two, twice over; then the key is held for two
// frames without a new press event.
static std::vector<uint32_t> words_recorded_around(fe_session& s, SDL_Scancode key, uint16_t mod) {
    auto frame = [&] {
        fake_clock::advance_ms(period_ms);
        s.pass();
    };
    frame();
    start_recording();
    frame();
    for (int press = 0; press < 2; press++) {
        fake_clock::keys[key] = 1;
        if (mod) fake_clock::keys[SDL_SCANCODE_LALT] = 1;
        push_key(key, 0, mod);
        for (int i = 0; i < 5; i++) frame();
        fake_clock::keys[key] = 0;
        fake_clock::keys[SDL_SCANCODE_LALT] = 0;
        for (int i = 0; i < 2; i++) frame();
    }
    fake_clock::keys[key] = 1;
    for (int i = 0; i < 2; i++) frame();
    fake_clock::keys[key] = 0;
    stop_recording();
    std::string file;
    for (const auto& e : std::filesystem::directory_iterator(fe.movies_dir)) file = read_text(e.path().string());
    std::vector<uint32_t> words;
    if (file.size() < 12) return words;
    const auto byte = [&](size_t i) { return uint32_t(uint8_t(file[i])); };
    const size_t container = byte(8) | byte(9) << 8 | byte(10) << 16 | byte(11) << 24;
    for (size_t at = 12 + container; at + 4 <= file.size(); at += 4)
        words.push_back(byte(at) | byte(at + 1) << 8 | byte(at + 2) << 16 | byte(at + 3) << 24);
    return words;
}

// A key press that a frontend shortcut took does not reach the game's input word until the key
// is let go: Alt+Return with P1 Start on Return (as the game binds it), and hotkeys whose keys are
// also an input's. The fake's rows: P1 Up 0x1, P1 Button 1 0x2, P1 Start 0x4.
TEST(FeEvents, AShortcutsKeyReachesTheGameOnlyAfterARelease) {
    struct shortcut_case {
        const char* what;
        SDL_Scancode key;
        uint16_t mod;
        int row;
        uint32_t bit;
    };
    const shortcut_case cases[] = {
        {"Alt+Return", SDL_SCANCODE_RETURN, KMOD_LALT, 2, 0x4},
        {"Screenshot", SDL_SCANCODE_F12, 0, 1, 0x2},
        {"Next Slot", SDL_SCANCODE_F7, 0, 2, 0x4},
        {"Toggle FPS", SDL_SCANCODE_F10, 0, 0, 0x1},
    };
    for (const auto& c : cases) {
        fe_session s({"--no-menu"});
        fe.input_bindings[c.row].key = c.key;
        const std::vector<uint32_t> words = words_recorded_around(s, c.key, c.mod);
        const std::vector<uint32_t> want = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, c.bit, c.bit};
        EXPECT_EQ(words, want) << c.what;
    }
    // Return alone is P1 Start at once.
    fe_session s({"--no-menu"});
    fe.input_bindings[2].key = SDL_SCANCODE_RETURN;
    const std::vector<uint32_t> words = words_recorded_around(s, SDL_SCANCODE_RETURN, 0);
    const std::vector<uint32_t> want = {0, 4, 4, 4, 4, 4, 0, 0, 4, 4, 4, 4, 4, 0, 0, 4, 4};
    EXPECT_EQ(words, want);
}

TEST(FeEvents, FullscreenHotkeySaves) {
    fe_session s({"--no-menu"});
    push_key(SDL_SCANCODE_F11);
    s.pass();
    EXPECT_EQ(fe.settings.fullscreen, 1);
    EXPECT_NE(read_text(fe.settings_path).find("fullscreen = 1"), std::string::npos);
}

// The dummy driver's desktop is 1024 x 768, so a window must stay within 984 x 688: a picture
// 224 x n high and (int)(224 x n x 4 / 3 + 0.5) wide, the two swapped for an odd rotation.
TEST(FeWindowFit, EveryWindowSizeFitsTheDesktop) {
    fe_session s({});
    ASSERT_TRUE(s.running());
    struct {
        int scale, rotation;
        int want_scale, w, h;
    } cases[] = {
        {4, 0, 3, 896, 672},  // 4x would be 1195 x 896
        {8, 0, 3, 896, 672},
        {3, 0, 3, 896, 672},
        {2, 0, 2, 597, 448},
        {3, 1, 2, 448, 597},  // turned, 3x is 896 high
        {2, 3, 2, 448, 597},
    };
    for (const auto& c : cases) {
        fe.settings.fullscreen = 0;
        fe.settings.window_scale = c.scale;
        fe.settings.rotation = c.rotation;
        apply_fullscreen();
        int w = 0, h = 0;
        SDL_GetWindowSize(fe.window, &w, &h);
        const std::string where = std::to_string(c.scale) + "x, rotation " + std::to_string(c.rotation);
        EXPECT_EQ(fe.settings.window_scale, c.want_scale) << where;
        EXPECT_EQ(w, c.w) << where;
        EXPECT_EQ(h, c.h) << where;
    }

    // Display -> Window Size from 3x: Left gives 2x; Right gives 3x, and Right again stays there.
    fe.settings.rotation = 0;
    fe.settings.window_scale = 3;
    open_menu(MenuPage::Display);
    fe.menu_cursor[static_cast<int>(MenuPage::Display)] = 1;
    const struct {
        SDL_Scancode key;
        int scale, w, h;
    } steps[] = {{SDL_SCANCODE_LEFT, 2, 597, 448}, {SDL_SCANCODE_RIGHT, 3, 896, 672}, {SDL_SCANCODE_RIGHT, 3, 896, 672}};
    for (const auto& step : steps) {
        push_key(step.key);
        s.pass();
        int w = 0, h = 0;
        SDL_GetWindowSize(fe.window, &w, &h);
        EXPECT_EQ(fe.settings.window_scale, step.scale);
        EXPECT_EQ(w, step.w);
        EXPECT_EQ(h, step.h);
    }
    push_key(SDL_SCANCODE_ESCAPE);
    s.pass();
    EXPECT_NE(read_text(fe.settings_path).find("\nwindow_scale = 3\n"), std::string::npos);
}

// Full screen gives the window back at the size it had: dragged by the player (the window
// system's resize, as a drag makes it), set by Window Size, or given by --window; by Alt+Return,
// by F11 in the game and in a menu, and by the Display page's Mode row. The Window Size setting
// stays as the player set it, in the record and in settings.ini.
TEST(FeWindowFit, FullScreenGivesTheWindowBackAtTheSizeItHad) {
    struct size_case {
        const char* what;
        std::vector<std::string> args;
        int drag_w, drag_h;   // 0: no drag
        int scale_step;       // Window Size stepped on the Display page first (-1: Left)
        int w, h;             // the window before and after
    };
    const size_case sizes[] = {
        {"dragged to 1000x800", {}, 1000, 800, 0, 1000, 800},
        {"dragged to 1300x700", {}, 1300, 700, 0, 1300, 700},
        {"Window Size 2x", {}, 0, 0, -1, 597, 448},
        {"the setting's 3x", {}, 0, 0, 0, 896, 672},
        {"--window 1280x800, then full screen from the start", {"--window", "1280x800", "--fullscreen"}, 0, 0, 0,
         1280, 800},
    };
    enum toggle { alt_return, f11_in_game, f11_in_menu, mode_row };
    for (const size_case& c : sizes) {
        for (const toggle t : {alt_return, f11_in_game, f11_in_menu, mode_row}) {
            std::vector<std::string> args = c.args;
            args.push_back("--no-menu");
            fe_session s(args);
            ASSERT_TRUE(s.running()) << c.what;
            const std::string where = std::string(c.what) + ", toggle " + std::to_string(int(t));
            if (c.scale_step) {
                open_menu(MenuPage::Display);
                fe.menu_cursor[static_cast<int>(MenuPage::Display)] = 1;
                push_key(c.scale_step < 0 ? SDL_SCANCODE_LEFT : SDL_SCANCODE_RIGHT);
                s.pass();
                push_key(SDL_SCANCODE_ESCAPE);
                s.pass();
                close_menu();
            }
            if (c.drag_w) {
                SDL_SetWindowSize(fe.window, c.drag_w, c.drag_h);
                s.pass(3);
            }
            const int32_t scale = fe.settings.window_scale;
            const int32_t started_full = fe.settings.fullscreen;
            int w = 0, h = 0;
            if (!started_full) {
                SDL_GetWindowSize(fe.window, &w, &h);
                ASSERT_EQ(w, c.w) << where;
                ASSERT_EQ(h, c.h) << where;
            }
            for (int k = 0; k < (started_full ? 1 : 2); k++) {
                if (t == alt_return) {
                    push_key(SDL_SCANCODE_LALT, 0, KMOD_LALT);
                    push_key(SDL_SCANCODE_RETURN, 0, KMOD_LALT);
                    push_key_up(SDL_SCANCODE_RETURN, KMOD_LALT);
                    push_key_up(SDL_SCANCODE_LALT);
                } else if (t == f11_in_game || t == f11_in_menu) {
                    if (t == f11_in_menu) open_menu(MenuPage::Quick);
                    push_key(SDL_SCANCODE_F11);
                    push_key_up(SDL_SCANCODE_F11);
                } else {
                    open_menu(MenuPage::Display);
                    fe.menu_cursor[static_cast<int>(MenuPage::Display)] = 0;
                    push_key(SDL_SCANCODE_RIGHT);
                }
                s.pass(3);
                if (fe.menu_open) close_menu();
                s.pass();
                EXPECT_EQ(fe.settings.fullscreen, k == 0 ? 1 - started_full : 0) << where << ", toggle " << k;
            }
            SDL_GetWindowSize(fe.window, &w, &h);
            EXPECT_FALSE(SDL_GetWindowFlags(fe.window) & SDL_WINDOW_FULLSCREEN) << where;
            EXPECT_EQ(w, c.w) << where;
            EXPECT_EQ(h, c.h) << where;
            EXPECT_EQ(fe.settings.window_scale, scale) << where;
            save_settings();
            EXPECT_NE(read_text(fe.settings_path).find("\nwindow_scale = " + std::to_string(scale) + "\n"),
                      std::string::npos)
                << where;
        }
    }
}

// Display -> Rotation turns the window at once: 224 x n high and (int)(224 x n x 4 / 3 + 0.5)
// wide, the two swapped for 90 and 270. On the dummy driver's 1024 x 768 desktop a turned 3x
// window (896 high) does not fit, so the scale drops to 2; the virtual X display of the ctest
// entry FeWindowUnderX is 1280 x 1024, where 3x fits either way. The window's size is read back
// after a few passes, once the window system has answered.
TEST(FeWindowFit, RotationTurnsTheWindowAtOnce) {
    fe_session s({"--no-menu"});
    ASSERT_TRUE(s.running());
    SDL_DisplayMode desktop;
    ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &desktop), 0);
    const bool small = desktop.h < 1024;
    struct turn {
        const char* value;
        int w, h;
    };
    const turn on_small[] = {{"90", 448, 597}, {"180", 597, 448}, {"270", 448, 597}, {"0 (original)", 597, 448}};
    const turn on_large[] = {{"90", 672, 896}, {"180", 896, 672}, {"270", 672, 896}, {"0 (original)", 896, 672}};
    int w = 0, h = 0;
    SDL_GetWindowSize(fe.window, &w, &h);
    ASSERT_EQ(w, 896);
    ASSERT_EQ(h, 672);
    open_menu(MenuPage::Display);
    fe.menu_cursor[static_cast<int>(MenuPage::Display)] = 7;  // Rotation
    for (const turn& t : small ? on_small : on_large) {
        push_key(SDL_SCANCODE_RIGHT);
        for (int i = 0; i < 5; i++) {
            fake_clock::advance_ms(20);
            s.pass();
            SDL_Delay(20);
        }
        char shown[32];
        rotation_text(fe.settings.rotation, shown, sizeof shown);
        EXPECT_STREQ(shown, t.value);
        SDL_GetWindowSize(fe.window, &w, &h);
        EXPECT_EQ(w, t.w) << t.value;
        EXPECT_EQ(h, t.h) << t.value;
        SDL_GetRendererOutputSize(fe.renderer, &w, &h);
        EXPECT_EQ(w, t.w) << t.value << ": what the renderer draws on";
        EXPECT_EQ(h, t.h) << t.value << ": what the renderer draws on";
    }
}

TEST(FeEvents, QuitWhileRunningLeavesTheGameWithAnAutosave) {
    fe_session s({"--no-menu"});
    fake_clock::advance_ms(40);
    s.pass();
    SDL_Event e{};
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
    s.pass();
    EXPECT_TRUE(fe.quit_requested);
    EXPECT_FALSE(fe.game_running);
    EXPECT_TRUE(file_exists(s.data_dir() + "states/fakegame-1234ABCD/autosave.fest"));
    EXPECT_EQ(s.shutdown(), 0);
}

TEST(FeEvents, PauseHoldsTheGame) {
    fe_session s({"--no-menu"});
    push_key(SDL_SCANCODE_P);
    s.pass();
    EXPECT_TRUE(fe.paused);
    fake_clock::advance_ms(100);
    s.pass();
    EXPECT_EQ(fe.frame_counter, 0u);
    push_key(SDL_SCANCODE_PAUSE);
    fake_clock::advance_ms(20);
    s.pass();
    EXPECT_FALSE(fe.paused);
    EXPECT_EQ(fe.frame_counter, 1u);
}

TEST(FeEvents, RewindHotkeyStepsBackThroughTheRing) {
    fe_session s({"--no-menu"});
    fe.settings.rewind = 1;
    reset_rewind();
    for (int i = 0; i < 12; i++) fake_clock::advance_ms(period_ms + 0.01), s.pass();
    ASSERT_EQ(fe.frame_counter, 12u);
    ASSERT_EQ(fe.rewind.count, 3);
    fake_clock::keys[SDL_SCANCODE_BACKSPACE] = 1;
    fake_clock::advance_ms(period_ms * 2);
    s.pass();
    EXPECT_TRUE(fe.rewind.rewinding);
    EXPECT_EQ(fe.rewind.count, 2);
    EXPECT_EQ(fake_probe.frame, 12u) << "the newest entry is frame 12";
    s.pass(3);
    EXPECT_EQ(fe.rewind.count, 1) << "the last entry stays";
    EXPECT_EQ(fake_probe.frame, 8u);
    EXPECT_EQ(fe.frame_counter, 12u);
    fake_clock::keys[SDL_SCANCODE_BACKSPACE] = 0;
    fake_clock::advance_ms(period_ms + 0.01);
    s.pass();
    EXPECT_FALSE(fe.rewind.rewinding);
    EXPECT_EQ(fe.frame_counter, 13u);
}

TEST(FeFrameLimit, EndsAfterTheFramesOrThePassesWithoutAGame) {
    {
        fe_session s({"--no-menu", "--frames", "3"});
        for (int i = 0; i < 10 && !fe.quit_requested; i++) fake_clock::advance_ms(period_ms + 0.01), s.pass();
        EXPECT_EQ(fe.frame_counter, 3u);
        EXPECT_EQ(s.shutdown(), 0);
    }
    {
        fe_session s({"--frames", "5"}, true);  // no ROM
        s.pass(4);
        EXPECT_FALSE(fe.quit_requested);
        s.pass();
        EXPECT_TRUE(fe.quit_requested);
        EXPECT_EQ(s.shutdown(), 1);
    }
    {
        fe_session s({"--frames", "0"}, true);  // 0 means no limit
        s.pass(20);
        EXPECT_FALSE(fe.quit_requested);
    }
}

// A pass that would catch up four frames stops at the limit, under either pacing rule, and the
// picture left is the limit frame's.
TEST(FeFrameLimit, StopsAtTheLimitWithinAPass) {
    {
        fe_session s({"--no-menu", "--frames", "3"});
        fake_clock::advance_ms(1000);   // a stall: four frames due at once
        s.pass();
        EXPECT_EQ(fe.frame_counter, 3u);
        EXPECT_EQ(fake_probe.frames_run, 3u);
        EXPECT_TRUE(fe.quit_requested);
        ASSERT_NE(fe.picture.frame_pixels, nullptr);
        EXPECT_EQ(fe.picture.frame_pixels[0] & 0xffffff, fake_pixel(fake_probe.frame, 0, 0) & 0xffffff);
        EXPECT_EQ(s.shutdown(), 0);
    }
    {
        fe_session s({"--no-menu", "--frames", "2"});
        fe.settings.pacing = 1;
        fe.settings.vsync = 1;
        fake_clock::refresh_hz = 60;
        s.pass(5);
        EXPECT_EQ(fake_probe.frames_run, 2u);
        EXPECT_EQ(fe.frame_counter, 2u);
    }
}

// The menu shows a confirmation on top of one page.
static void expect_confirm_over(MenuPage below, ConfirmAction action, const char* text) {
    ASSERT_TRUE(fe.menu_open);
    ASSERT_EQ(fe.menu_depth, 2);
    EXPECT_EQ(fe.menu_stack[0], below);
    EXPECT_EQ(fe.menu_stack[1], MenuPage::Confirm);
    EXPECT_EQ(fe.confirm_action, action);
    EXPECT_STREQ(fe.confirm_text, text);
}

static void push_focus_lost() {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    SDL_PushEvent(&e);
}

TEST(FeEvents, FocusLossDropAndResetOpenTheirPages) {
    {
        fe_session s({"--no-menu"});
        push_focus_lost();
        s.pass();
        ASSERT_TRUE(fe.menu_open);
        EXPECT_EQ(fe.menu_stack[0], MenuPage::Quick);
        EXPECT_EQ(fake_probe.last_inputs, 0u);
    }
    {
        fe_session s({"--no-menu"});
        fe.settings.pause_on_focus_loss = 0;
        push_focus_lost();
        s.pass();
        EXPECT_FALSE(fe.menu_open);
    }
    {
        // A valid ROM dropped while a game runs asks before switching.
        fe_session s({"--no-menu"});
        const std::string other = s.home.file("other.rom");
        write_text(other, fake_rom_magic);
        SDL_Event e{};
        e.type = SDL_DROPFILE;
        e.drop.file = SDL_strdup(other.c_str());
        SDL_PushEvent(&e);
        s.pass();
        expect_confirm_over(MenuPage::RomSelection, ConfirmAction::SwitchRom,
                            "Switch to other.rom? The current game will end.");
        EXPECT_EQ(std::string(fe.message_text), other);
    }
    {
        fe_session s({"--no-menu"});
        push_key(SDL_SCANCODE_F3);
        s.pass();
        expect_confirm_over(MenuPage::Quick, ConfirmAction::RestartGame,
                            "Restart the game? Unsaved progress will be lost.");
    }
}

TEST(FeEvents, MenuInputFromKeysAndMouse) {
    fe_session s({});
    ASSERT_TRUE(fe.menu_open);
    struct {
        SDL_Scancode key;
        int repeat;
        int32_t MenuInput::*flag;
        int32_t want;
    } cases[] = {
        {SDL_SCANCODE_UP, 0, &MenuInput::up, 1},         {SDL_SCANCODE_DOWN, 1, &MenuInput::down, 1},
        {SDL_SCANCODE_PAGEDOWN, 1, &MenuInput::page_down, 1}, {SDL_SCANCODE_TAB, 0, &MenuInput::action, 1},
        {SDL_SCANCODE_DELETE, 0, &MenuInput::action, 2},  {SDL_SCANCODE_DELETE, 1, &MenuInput::action, 0},
        {SDL_SCANCODE_BACKSPACE, 1, &MenuInput::back, 0}, {SDL_SCANCODE_KP_ENTER, 1, &MenuInput::accept, 0},
    };
    for (const auto& c : cases) {
        fe.menu_input = MenuInput{};
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.scancode = c.key;
        e.key.repeat = static_cast<uint8_t>(c.repeat);
        handle_event(e);
        EXPECT_EQ(fe.menu_input.*c.flag, c.want) << SDL_GetScancodeName(c.key) << " repeat " << c.repeat;
    }
    fe.menu_input = MenuInput{};
    fe.menu_input.mouse_x = fe.menu_input.mouse_y = -1;
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = 10;
    e.motion.y = 20;
    handle_event(e);
    EXPECT_FALSE(fe.menu_input.mouse_moved) << "the first position seen";
    e.motion.x = 11;
    handle_event(e);
    EXPECT_TRUE(fe.menu_input.mouse_moved);
    e = SDL_Event{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = -2;
    handle_event(e);
    handle_event(e);
    EXPECT_EQ(fe.menu_input.wheel, -4);
    e = SDL_Event{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_RIGHT;
    handle_event(e);
    EXPECT_TRUE(fe.menu_input.back);
    EXPECT_FALSE(fe.menu_input.click);
}

TEST(FeMeasure, RatesUiScaleAndTheTimingLog) {
    setenv("FE_PROFILE", "1", 1);
    {
        fe_session s({"--no-menu"});
        for (int i = 0; i < 120; i++) {
            fake_clock::advance_ms(1000.0 / 60.0);
            s.pass();
        }
        // The window closed after one second: about 59 game frames and 60 presents in it.
        EXPECT_NEAR(fe.measured_fps, 58.97, 1.0);
        EXPECT_NEAR(fe.measured_present_fps, 60.0, 1.0);
        // 896 x 672 output: min(70, 88)
        EXPECT_EQ(fe.ui_scale, 70);
        // 119 intervals of 16.667 ms (the first pass has none) over 120 passes
        EXPECT_NE(read_text(fe.log_path).find("] profile: loop 16.53 ms, present 0.00 ms, game frame 0.00 ms, fps "),
                  std::string::npos);
    }
    unsetenv("FE_PROFILE");
}

// The frame-rate and frame-time panels measure only time in which the game ran. After three
// seconds held (in the menu, or paused) they show no reading ("-- fps", "-- ms") until a whole
// second of running game has been measured, and then the game's own rate of 58.97 frames a
// second, with nothing of the held time in it.
TEST(FeMeasure, PanelsReadOnlyTimeTheGameRan) {
    const struct {
        const char* what;
        SDL_Scancode key;  // holds the game, and lets it go again
    } holds[] = {{"the menu", SDL_SCANCODE_ESCAPE}, {"pause", SDL_SCANCODE_P}};
    const double pass_ms = 1000.0 / 60.0;
    auto text = [](int gadget) {
        char t[96] = "";
        gadget_text(gadget, t, sizeof t);
        return std::string(t);
    };
    for (const auto& h : holds) {
        fe_session s({"--no-menu"});
        for (int i = 0; i < 90; i++) fake_clock::advance_ms(pass_ms), s.pass();
        ASSERT_NEAR(fe.measured_fps, 58.97, 1.0) << h.what;
        ASSERT_EQ(text(0).substr(text(0).size() - 4), " fps") << h.what;
        push_key(h.key);
        s.pass();
        ASSERT_TRUE(fe.menu_open || fe.paused) << h.what;
        for (int i = 0; i < 30; i++) fake_clock::advance_ms(100), s.pass();
        push_key(h.key);
        fake_clock::advance_ms(pass_ms);
        s.pass();
        ASSERT_FALSE(fe.menu_open || fe.paused) << h.what;
        // Less than a second of running since: no reading yet.
        for (int i = 0; i < 55; i++) {
            EXPECT_EQ(text(0), "-- fps") << h.what << ", pass " << i;
            EXPECT_EQ(text(1), "-- ms") << h.what << ", pass " << i;
            fake_clock::advance_ms(pass_ms);
            s.pass();
        }
        for (int i = 0; i < 10; i++) fake_clock::advance_ms(pass_ms), s.pass();
        EXPECT_NEAR(fe.measured_fps, 58.97, 1.0) << h.what;
        char want[32];
        std::snprintf(want, sizeof want, "%.1f fps", fe.measured_fps);
        EXPECT_EQ(text(0), want) << h.what;
        std::snprintf(want, sizeof want, "%.2f ms", fe.game_frame_ms);
        EXPECT_EQ(text(1), want) << h.what;
    }
}

TEST(FeEvents, ControllerHotPlugAndStickRepeat) {
    fe_session s({});
    ASSERT_TRUE(fe.menu_open);
    // The dummy window never has focus, and without it SDL drops controller input.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                                SDL_CONTROLLER_BUTTON_MAX, 0);
    ASSERT_GE(index, 0) << SDL_GetError();
    s.pass();
    ASSERT_EQ(fe.controller_count, 1);
    EXPECT_STREQ(fe.toast_text, "Controller connected");

    SDL_Joystick* stick = SDL_GameControllerGetJoystick(fe.controllers[0]);
    SDL_JoystickSetVirtualAxis(stick, SDL_CONTROLLER_AXIS_LEFTY, -30000);
    // Held up: at once, after 350 ms, then every 110 ms.
    struct {
        double at_ms;
        int up;
    } steps[] = {{0, 1}, {100, 0}, {349.9, 0}, {350, 1}, {459.9, 0}, {460, 1}, {570, 1}, {600, 0}};
    const uint64_t start = fake_clock::now_us;
    for (const auto& st : steps) {
        fake_clock::now_us = start + static_cast<uint64_t>(st.at_ms * 1000 + 0.5);
        s.pass();
        EXPECT_EQ(fe.menu_input.up, st.up) << st.at_ms << " ms";
    }
    // Another direction starts over at once; so does the same one after a release.
    SDL_JoystickSetVirtualAxis(stick, SDL_CONTROLLER_AXIS_LEFTY, 0);
    SDL_JoystickSetVirtualAxis(stick, SDL_CONTROLLER_AXIS_LEFTX, 25000);
    s.pass();
    EXPECT_EQ(fe.menu_input.right, 1);
    SDL_JoystickSetVirtualAxis(stick, SDL_CONTROLLER_AXIS_LEFTX, 0);
    s.pass();
    EXPECT_EQ(fe.stick_direction, 0);
    SDL_JoystickSetVirtualAxis(stick, SDL_CONTROLLER_AXIS_LEFTX, 25000);
    s.pass();
    EXPECT_EQ(fe.menu_input.right, 1);

    // A button press is menu input too.
    SDL_JoystickSetVirtualButton(stick, SDL_CONTROLLER_BUTTON_B, 1);
    s.pass();
    EXPECT_EQ(fe.menu_input.back, 1);

    ASSERT_EQ(SDL_JoystickDetachVirtual(index), 0);
    s.pass();
    EXPECT_EQ(fe.controller_count, 0);
    EXPECT_STREQ(fe.toast_text, "Controller disconnected");
}
