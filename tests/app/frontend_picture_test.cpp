// What the player sees after the game goes back in time: the frontend with the real game, its
// window read back after each pass. Held rewind (in a game started or entered by a load, a movie
// or --state) and a load while paused show the moment loaded.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/game_adapter.h"
#include "board/board_machine.h"
#include "frontend/file_actions.h"
#include "frontend/frontend_state.h"
#include "frontend/menu.h"
#include "frontend/rewind.h"
#include "frontend/states.h"
#include "refset_path.h"
#include "support/fe_harness.h"

namespace {

const double period_ms = 1000.0 / 58.97;

// The window's rows from a fifth to three fifths of its height: below the "PAUSED" and
// "<< REWIND" overlays, above the toasts, across the picture and its backdrop.
std::vector<uint32_t> middle_band() {
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(fe.renderer, &w, &h);
    const SDL_Rect band{0, h / 5, w, 3 * h / 5 - h / 5};
    std::vector<uint32_t> pixels(size_t(band.w) * size_t(band.h));
    EXPECT_EQ(SDL_RenderReadPixels(fe.renderer, &band, SDL_PIXELFORMAT_RGB888, pixels.data(), band.w * 4), 0);
    return pixels;
}

size_t differing(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    size_t n = a.size() == b.size() ? 0 : 1;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) n += a[i] != b[i];
    return n;
}

// The game started at once, or (started false) the main menu open and no game running.
std::vector<std::string> game_args(std::vector<std::string> more = {}, bool started = true) {
    std::vector<std::string> args = {"--rom", IC_REFSET_ZIP, "--window", "640x480"};
    if (started) args.push_back("--no-menu");
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// One pass that runs exactly one frame of the game.
void frame_pass(fe_session& s) {
    fake_clock::advance_ms(period_ms + 0.01);
    fe.pacing_accumulator_ms = 0;
    s.pass();
}

void key_pass(fe_session& s, SDL_Scancode key) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.scancode = key;
    e.key.keysym.sym = SDL_GetKeyFromScancode(key);
    SDL_PushEvent(&e);
    s.pass();
}

// Twenty frames of the started game, then a quick save into slot 1.
void play_and_quick_save(fe_session& s) {
    fe.settings.vsync = 0;
    fe.slot = 1;
    for (int i = 0; i < 20; i++) frame_pass(s);
    key_pass(s, SDL_SCANCODE_F5);
    ASSERT_EQ(std::string(fe.toast_text), "Saved to slot 1");
}

// From a game of at least `frames` frames (run here, one a pass, up to a capture), the rewind
// key held: each pass loads the capture four frames older, and the window shows that moment's
// picture, as the forward run showed it.
void expect_held_rewind_steps_back(fe_session& s, uint64_t frames, const std::string& where) {
    board_machine* board = adapter_board();
    ASSERT_NE(board, nullptr) << where;
    std::map<uint64_t, std::vector<uint32_t>> shown;   // by the board's frame count
    const uint64_t first = fe.frame_counter;
    while (fe.frame_counter < first + frames || fe.frame_counter % 4 != 0) {
        frame_pass(s);
        ASSERT_TRUE(fe.game_running) << where;
        shown[board->frame_counter] = middle_band();
    }
    ASSERT_NE(fe.rewind.entries, nullptr) << where << ": a game that runs with rewind on has a ring";
    const uint64_t last = board->frame_counter;

    fake_clock::keys[SDL_SCANCODE_BACKSPACE] = 1;
    std::vector<uint32_t> previous = shown[last];
    for (uint64_t want = last; want + 20 >= last; want -= 4) {
        s.pass();
        ASSERT_TRUE(fe.rewind.rewinding) << where;
        ASSERT_EQ(board->frame_counter, want) << where << ": each step loads the capture four frames older";
        const std::vector<uint32_t> now = middle_band();
        EXPECT_EQ(differing(now, shown[want]), 0u) << where << ", frame " << want;
        if (want < last) { EXPECT_GT(differing(now, previous), 1000u) << where << ": the picture moves back, frame " << want; }
        previous = now;
    }
    fake_clock::keys[SDL_SCANCODE_BACKSPACE] = 0;
}

}  // namespace

// While the rewind key is held each pass loads an older capture; the window shows that moment's
// picture, as the forward run showed it.
TEST(AdapterFrontendPicture, HeldRewindShowsEachMomentSteppedBackTo) {
    fe_session s(game_args(), true, &ironclash_game);
    ASSERT_TRUE(s.running());
    fe.settings.vsync = 0;
    fe.settings.rewind = 1;
    reset_rewind();
    expect_held_rewind_steps_back(s, 60, "a started game");
}

// With rewind on, every way into a game from the main menu or the command line gives it a ring,
// in a program started afresh (which has none): Continue from the autosave, Load State, --state
// and a movie played from the Extras page. Each then steps back as a started game does.
TEST(AdapterFrontendPicture, RewindWorksInAGameEnteredWithoutAStart) {
    temp_dir keep;
    {
        fe_session s(game_args(), true, &ironclash_game);
        ASSERT_TRUE(s.running());
        play_and_quick_save(s);
        start_recording();
        for (int i = 0; i < 10; i++) frame_pass(s);
        stop_recording();
        SDL_Event quit{};
        quit.type = SDL_QUIT;           // leaves the game with an autosave
        SDL_PushEvent(&quit);
        s.pass();
        char path[FE_PATH_MAX];
        for (int slot : {0, 1}) {
            state_path(slot, path, sizeof path);
            std::filesystem::copy_file(path, keep.file(slot ? "slot1.fest" : "autosave.fest"));
        }
        for (const auto& e : std::filesystem::directory_iterator(fe.movies_dir))
            std::filesystem::copy_file(e.path(), keep.file("movie.femv"));
    }
    // Main rows without a game: Start Game, Continue, Load State; Load rows: Autosave, Slot 1;
    // Extras rows: Rewind, Rewind Memory Limit, three switches, Record Input Movie, Play Latest
    // Movie.
    struct entry {
        const char* what;
        bool from_state_file;
        std::vector<std::pair<MenuPage, int>> pages;   // each page pushed and its row chosen
    };
    const entry entries[] = {
        {"Continue", false, {{MenuPage::Main, 1}}},
        {"Load State", false, {{MenuPage::Main, 2}, {MenuPage::Load, 1}}},
        {"--state", true, {}},
        {"Play Latest Movie", false, {{MenuPage::Extras, 6}}},
    };
    for (const auto& e : entries) {
        std::vector<std::string> more;
        if (e.from_state_file) more = {"--state", keep.file("slot1.fest")};
        fe_session s(game_args(more, false), true, &ironclash_game);
        ASSERT_TRUE(s.running()) << e.what;
        fe.settings.vsync = 0;
        fe.settings.rewind = 1;   // as read from settings.ini: start-up makes no ring
        ASSERT_EQ(fe.rewind.entries, nullptr);
        char path[FE_PATH_MAX];
        for (int slot : {0, 1}) {
            state_path(slot, path, sizeof path);
            std::filesystem::copy_file(keep.file(slot ? "slot1.fest" : "autosave.fest"), path,
                                       std::filesystem::copy_options::overwrite_existing);
        }
        std::filesystem::copy_file(keep.file("movie.femv"), std::string(fe.movies_dir) + "/movie-20260101-000000.femv");
        fe.slots_dirty = 1;
        s.pass();
        for (const auto& [page, row] : e.pages) {
            if (page != MenuPage::Main) push_page(page);
            fe.menu_cursor[static_cast<int>(page)] = row;
            key_pass(s, SDL_SCANCODE_RETURN);
        }
        ASSERT_TRUE(fe.game_running) << e.what;
        ASSERT_FALSE(fe.menu_open) << e.what;
        expect_held_rewind_steps_back(s, 40, e.what);
    }
}

// A quick load while paused shows the slot's moment at once; so do a movie's start and a start
// with --state.
TEST(AdapterFrontendPicture, LoadsShowTheLoadedMoment) {
    temp_dir keep;
    const std::string copy = keep.file("slot.fest");
    std::vector<uint32_t> saved_band;
    {
        fe_session s(game_args(), true, &ironclash_game);
        ASSERT_TRUE(s.running());
        play_and_quick_save(s);
        saved_band = middle_band();
        for (int i = 0; i < 30; i++) frame_pass(s);
        const std::vector<uint32_t> later = middle_band();
        ASSERT_GT(differing(later, saved_band), 1000u);

        key_pass(s, SDL_SCANCODE_P);    // pause
        ASSERT_TRUE(fe.paused);
        EXPECT_EQ(differing(middle_band(), later), 0u);
        key_pass(s, SDL_SCANCODE_F9);   // quick load
        ASSERT_EQ(std::string(fe.toast_text), "Loaded slot 1");
        ASSERT_TRUE(fe.paused);
        EXPECT_EQ(differing(middle_band(), saved_band), 0u);

        // A movie's start is a load too: playing it shows the moment the recording began.
        key_pass(s, SDL_SCANCODE_P);
        ASSERT_FALSE(fe.paused);
        for (int i = 0; i < 10; i++) frame_pass(s);
        start_recording();
        ASSERT_NE(fe.movie_file, nullptr);
        s.pass();
        const std::vector<uint32_t> recording_began = middle_band();
        for (int i = 0; i < 15; i++) frame_pass(s);
        stop_recording();
        ASSERT_GT(differing(middle_band(), recording_began), 1000u);
        ASSERT_EQ(play_latest_movie(), 1);
        s.pass();
        EXPECT_EQ(differing(middle_band(), recording_began), 0u) << "movie start";
        end_movies();

        char path[FE_PATH_MAX];
        state_path(1, path, sizeof path);
        std::filesystem::copy_file(path, copy);
    }
    fe_session s(game_args({"--state", copy}), true, &ironclash_game);
    ASSERT_TRUE(s.running());
    s.pass();
    EXPECT_EQ(differing(middle_band(), saved_band), 0u) << "--state";
}
