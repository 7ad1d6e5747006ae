// Loading ROMs, starting, leaving and stepping the game, and the confirmation actions, against the
// fake game in an in-process session.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fake_game.h"
#include "support/fe_harness.h"
#include "frontend/file_actions.h"
#include "frontend/frontend_state.h"
#include "frontend/lifecycle.h"
#include "frontend/menu.h"
#include "frontend/nvram.h"
#include "frontend/rewind.h"
#include "frontend/states.h"

// Checks how the program's lifecycle functions change its state, by calling them directly and
// reading the results from two globals: fe, the program's own state, and fake_probe, what the fake
// game was told. Each test opens a fe_session first, since the path and log helpers below read
// what the session set up, and tests that loop open a fresh one per case so that counts and files
// start over. To watch or disturb a particular callback, a test copies the fake's descriptor and
// swaps that function pointer, or replaces it in fe.descriptor during the session. Time and keys
// come from fake_clock, and run_game_step advances one frame per call, so frame numbers are exact.
static const GameDescriptor* fake() { return fake_game_descriptor(); }

// The name is asked of the program's own nvram_path at the moment of the call. A test about to
// load another ROM therefore takes the path first and keeps the string, as the NVRAM test further
// down does.
static std::string nvram_file() {
    char path[FE_PATH_MAX];
    nvram_path(path, sizeof path);
    return path;
}

// Slot 0 is the autosave, so slot_file(0) existing is how these tests tell that an autosave was
// written.
static std::string slot_file(int slot) {
    char path[FE_PATH_MAX];
    state_path(slot, path, sizeof path);
    return path;
}

// Byte i of an NVRAM file, or -1 when the file is shorter or missing.
static int nvram_byte(const std::string& path, size_t i) {
    const std::string image = read_text(path);
    // The cast keeps bytes from 0x80 up positive. Where char is signed, a stored 0xff would
    // otherwise come back as -1 and look like a missing byte.
    return i < image.size() ? static_cast<uint8_t>(image[i]) : -1;
}

// Matches a whole message: "] " ends the prefix in front of it and the newline closes it. A longer
// line that merely starts with the wanted text does not count, which matters for the check of a
// message cut to exactly 511 characters.
static bool log_has(const std::string& line) { return read_text(fe.log_path).find("] " + line + "\n") != std::string::npos; }

static void expect_inputs_released(const char* where) {
    EXPECT_EQ(fe.input_word, 0u) << where;
    for (int j = 0; j < FE_MAX_INPUTS; j++) {
        EXPECT_EQ(fe.pulse_frames_left[j], 0) << where << " row " << j;
        // The expected value is 1, not 0: a release leaves each row marked as held before, while
        // the input word and the pulses go to zero.
        EXPECT_EQ(fe.input_was_held[j], 1) << where << " row " << j;
    }
    EXPECT_EQ(fake_probe.last_inputs, 0u) << where;
}

// Bytes waiting in the device queue. No device also gives 0, so a test that expects silence passes
// without one, while those that expect more than 0 need a device.
static size_t queued_audio() { return fe.audio_device ? SDL_GetQueuedAudioSize(fe.audio_device) : 0; }
// Bytes already converted but still in the stream, not yet in the device queue. Old sound is gone
// only when this count and queued_audio are both 0.
static int stream_audio() { return fe.audio_stream ? SDL_AudioStreamAvailable(fe.audio_stream) : 0; }

// What start_game has done so far, seen from the game's callbacks.
static std::vector<std::string> trace;

// Writes the state as one line of text, so that a whole sequence of callbacks can be compared in
// one go. "audio=queued" needs bytes in both the device queue and the stream, so it shows that
// neither has been cleared yet; "movie=on" needs only one of the file and the label.
static std::string moment() {
    return "movie=" + std::string(fe.movie_file || fe.movie_label[0] ? "on" : "off") +
           " frame=" + std::to_string(fe.frame_counter) + " running=" + std::to_string(fe.game_running) +
           " paused=" + std::to_string(fe.paused) +
           " audio=" + (queued_audio() > 0 && stream_audio() > 0 ? "queued" : "clear") +
           " rewind=" + std::to_string(fe.rewind.count);
}

// The three traced callbacks record the moment before they pass the call on, so a trace line shows
// the state the game was called in, not what the call made of it. Passing it on keeps the fake's
// own counters and copies right.
static void traced_apply_dips(const uint16_t* banks) {
    trace.push_back("apply_dips " + moment());
    fake()->apply_dips(banks);
}
static void traced_reset() {
    trace.push_back("reset_game " + moment());
    fake()->reset_game();
}
static void traced_set_inputs(uint32_t word) {
    trace.push_back("set_inputs " + std::to_string(word) + " " + moment());
    fake()->set_inputs(word);
}

// A static copy: the returned pointer stays good after the call, and the fake's shared descriptor
// keeps its own callbacks for the other tests. The lambda fills it in once, on the first call.
static const GameDescriptor* traced_game() {
    static GameDescriptor g = [] {
        GameDescriptor d = *fake();
        d.apply_dips = traced_apply_dips;
        d.reset_game = traced_reset;
        d.set_inputs = traced_set_inputs;
        return d;
    }();
    return &g;
}

// Puts a non-default value into each thing start_game has to clear, then uses the traced callbacks
// to see which were cleared before, between and after the calls into the game.
TEST(FeLifecycle, StartGameStepsInOrder) {
    fe_session s({"--no-menu"}, false, traced_game());
    ASSERT_TRUE(fe.game_running);
    fe.settings.rewind = 1;
    reset_rewind();
    start_recording();
    ASSERT_TRUE(fe.movie_file);
    // Ten steps bring the frame counter to 10 and the rewind count to 2, since an entry is taken
    // at frames 4 and 8. Both numbers appear in the expected trace.
    for (int i = 0; i < 10; i++) run_game_step();
    fe.settings.dip_values[0] = 0x00a5;
    // From here on, each value is the opposite of what the start must leave behind: paused, part
    // of a frame of pacing time, inputs not blocked and a pulse still running on row 3.
    fe.paused = 1;
    fe.pacing_accumulator_ms = 12.5;
    fe.inputs_blocked = 0;
    fe.pulse_frames_left[3] = 2;
    // Something left in the device queue (held still by pausing) and in the stream.
    SDL_PauseAudioDevice(fe.audio_device, 1);
    // Only the first sample is 1000, the rest are zero. What counts is the amount, 2048 samples or
    // 4096 bytes for each of the queue and the stream, not how it sounds.
    static const int16_t tone[2048] = {1000};
    SDL_QueueAudio(fe.audio_device, tone, sizeof tone);
    SDL_AudioStreamPut(fe.audio_stream, tone, sizeof tone);

    // Starting the session and the ten steps went through the same callbacks, so their lines are
    // dropped before the start under test.
    trace.clear();
    start_game();
    // The order read from these lines: the recording is already closed when the switches are
    // applied; the game is reset while the counter still says 10 and the pause still stands; both
    // are cleared before the inputs are released. Sound and rewind are still there at the last
    // callback, so the empty queue, stream and ring checked below were cleared after it.
    const std::vector<std::string> want = {
        "apply_dips movie=off frame=10 running=1 paused=1 audio=queued rewind=2",
        "reset_game movie=off frame=10 running=1 paused=1 audio=queued rewind=2",
        "set_inputs 0 movie=off frame=0 running=1 paused=0 audio=queued rewind=2",
    };
    EXPECT_EQ(trace, want);
    // The switch value written to the settings above reached the game by this start, so a changed
    // setting takes effect when the game is started again.
    EXPECT_EQ(fake_probe.dips[0], 0x00a5);
    EXPECT_STREQ(fe.toast_text, "Recording saved");
    expect_inputs_released("after start_game");
    EXPECT_EQ(fe.inputs_blocked, 1);
    EXPECT_EQ(queued_audio(), 0u);
    EXPECT_EQ(stream_audio(), 0);
    EXPECT_TRUE(fe.rewind.entries) << "rewind on: an empty ring";
    EXPECT_EQ(fe.rewind.count, 0);
    EXPECT_EQ(fe.pacing_accumulator_ms, 0.0);
}

TEST(FeLifecycle, StartGameWithoutARomDoesNothing) {
    fe_session s({}, true);
    // A null path is refused and leaves no ROM loaded, which is the state this test needs.
    load_rom_file(nullptr);
    ASSERT_FALSE(fe.rom_loaded);
    // These three values are markers: 7, unblocked and paused are what a start would overwrite, so
    // finding them unchanged shows that start_game returned before touching anything.
    fe.frame_counter = 7;
    fe.inputs_blocked = 0;
    fe.paused = 1;
    // The set_inputs count is compared with its value here, as the program may have called it
    // before. The reset and switch counts can be checked against 0 because no game has been
    // started in this session.
    const int set_calls = fake_probe.set_inputs_calls;
    start_game();
    EXPECT_FALSE(fe.game_running);
    EXPECT_EQ(fake_probe.reset_calls, 0);
    EXPECT_EQ(fake_probe.apply_dips_calls, 0);
    EXPECT_EQ(fake_probe.set_inputs_calls, set_calls);
    EXPECT_EQ(fe.frame_counter, 7u);
    EXPECT_EQ(fe.inputs_blocked, 0);
    EXPECT_EQ(fe.paused, 1);
}

// A game that still reports sound from the frame it could not finish.
static int32_t failing_with_sound(int16_t* audio, int32_t* frames, char* err, size_t cap) {
    const int32_t failed = fake()->run_frame(audio, frames, err, cap);
    if (failed) {
        // 1200 samples are 600 stereo frames, which fits the buffer of 1024 frames. They are
        // written after the fake has failed, so the step is offered real sound that it must not
        // play.
        for (int i = 0; i < 1200; i++) audio[i] = 1000;
        *frames = 600;
    }
    return failed;
}

static const GameDescriptor* sounding_game() {
    static GameDescriptor g = [] {
        GameDescriptor d = *fake();
        d.run_frame = failing_with_sound;
        return d;
    }();
    return &g;
}

TEST(FeLifecycle, AFailedFrameStopsTheGameAndSkipsTheRestOfTheStep) {
    // Frame 4 would capture a rewind entry and frame 120 would write the NVRAM file.
    for (uint32_t n : {1u, 4u, 120u}) {
        // A session for each n, so the counter starts at 0: n - 1 good steps run, then the nth
        // fails. With n = 1 the very first frame fails, before any entry or file could exist.
        fe_session s({"--no-menu"}, false, sounding_game());
        fe.settings.rewind = 1;
        reset_rewind();
        fake_probe.fail_at_frame = static_cast<int>(n);
        for (uint32_t i = 1; i < n; i++) run_game_step();
        ASSERT_TRUE(fe.game_running) << n;
        ASSERT_EQ(fe.frame_counter, n - 1) << n;
        const int rewind_before = fe.rewind.count;
        const std::string nv = nvram_file();
        // Existence and content are compared separately, because read_text gives an empty string
        // for a missing file as well as for an empty one.
        const bool nv_existed = file_exists(nv);
        const std::string nv_before = read_text(nv);
        // The changed byte and the dirty flag give the NVRAM something to write, so an unchanged
        // file afterwards means that the step did not get as far as writing it.
        fake_probe.nvram[0] = 0x5a;
        fake_probe.nvram_dirty = 1;
        // With a menu already open the message box is pushed on top and nothing else clears the
        // queue, so an empty queue after the step means the frame's sound never went out.
        open_menu(MenuPage::Quick);
        // The sound counters are kept as well: if they are unchanged after the step, the sound
        // part did not run at all, rather than running and finding nothing to do.
        const int underruns = fe.underruns, drops = fe.drops;

        run_game_step();
        // The failing frame is counted: the counter was n - 1 before the step and is n after it,
        // the same number the message gives.
        EXPECT_EQ(fe.frame_counter, n) << n;
        EXPECT_FALSE(fe.game_running) << n;
        EXPECT_TRUE(fe.rom_loaded) << n;
        EXPECT_STREQ(fe.message_title, "The game stopped") << n;
        const std::string text = "fake failure at frame " + std::to_string(n) +
                                 "\n\nThe native translation does not interpret instructions, so it stops instead of "
                                 "guessing. Your autosave and slots are unaffected. The log has details:\n" +
                                 fe.log_path;
        EXPECT_EQ(std::string(fe.message_text), text) << n;
        EXPECT_EQ(top_page(), MenuPage::Message) << n;
        EXPECT_EQ(queued_audio(), 0u) << n;
        EXPECT_EQ(stream_audio(), 0) << n;
        EXPECT_EQ(fe.underruns, underruns) << n;
        EXPECT_EQ(fe.drops, drops) << n;
        // At n = 4 the count must stay 0 and at n = 120 it must stay 29 (119 / 4); a good frame
        // would have made them 1 and 30.
        EXPECT_EQ(fe.rewind.count, rewind_before) << n;
        EXPECT_EQ(file_exists(nv), nv_existed) << n;
        EXPECT_EQ(read_text(nv), nv_before) << n;
        EXPECT_FALSE(file_exists(slot_file(0))) << n;

        // The ROM stays loaded and the game starts again.
        fake_probe.fail_at_frame = 0;
        // Nothing is loaded in between: the failure ended the game but kept the ROM, so start_game
        // alone is enough and the counter goes back to 0.
        start_game();
        EXPECT_TRUE(fe.game_running) << n;
        EXPECT_EQ(fe.frame_counter, 0u) << n;
    }
}

TEST(FeLifecycle, AStepQueuesSoundCapturesRewindAndWritesNvramOnItsFrames) {
    fe_session s({"--no-menu"});
    fe.settings.rewind = 1;
    reset_rewind();
    const std::string nv = nvram_file();
    // A paused device does not draw from its queue, so what the steps put there is still there to
    // be measured.
    SDL_PauseAudioDevice(fe.audio_device, 1);
    for (uint32_t frame = 1; frame <= 120; frame++) {
        // The key must stay up on frame 1. The block set by a start lifts only on a frame with
        // nothing held, so a key held from the first frame would keep it up and the game would go
        // on seeing 0.
        fake_clock::keys[SDL_SCANCODE_LCTRL] = frame >= 2;  // P1 Button 1, once the start's block is over
        run_game_step();
        // One entry per four frames, by whole division: 0 up to frame 3, 1 at frame 4, 30 at frame
        // 120. Checking after each step also catches an entry taken too early.
        EXPECT_EQ(fe.rewind.count, static_cast<int>(frame / 4)) << frame;
        EXPECT_EQ(file_exists(nv), frame == 120) << frame;
        if (frame == 2) {
            EXPECT_GT(queued_audio(), 0u);
            EXPECT_EQ(fe.input_word, 0x0002u);
            EXPECT_EQ(fake_probe.last_inputs, 0x0002u);
        }
    }
    EXPECT_EQ(fe.frame_counter, 120u);
    // The fake's own count agrees with the program's, so each step ran the game exactly once.
    EXPECT_EQ(fake_probe.frames_run, 120u);
}

// The first case meets the three conditions for an autosave and each of the others drops one of
// them. Writing the NVRAM, closing the recording and releasing the inputs are expected in all
// four.
TEST(FeLifecycle, LeavingAutosavesOnlyWhenAskedWhileAGameRunsWithStates) {
    struct {
        int autosave, running, states;
        bool want_autosave;
    } cases[] = {
        {1, 1, 1, true}, {0, 1, 1, false}, {1, 0, 1, false}, {1, 1, 0, false},
    };
    for (const auto& c : cases) {
        fe_session s({"--no-menu"});
        for (int i = 0; i < 3; i++) run_game_step();
        start_recording();
        // Set only after the recording has started, so the case without a running game also has a
        // recording for leave_game to close.
        fe.game_running = c.running;
        fe.features[static_cast<int>(Feature::save_states)] = c.states;
        fake_probe.nvram[5] = 0x77;
        fake_probe.nvram_dirty = 1;
        fe.pulse_frames_left[3] = 4;
        leave_game(c.autosave);
        // Three digits in the order autosave, running, states: "101" is the case whose game is not
        // running.
        const std::string where = std::to_string(c.autosave) + std::to_string(c.running) + std::to_string(c.states);
        EXPECT_EQ(file_exists(slot_file(0)), c.want_autosave) << where;
        EXPECT_EQ(nvram_byte(nvram_file(), 5), 0x77) << where;
        EXPECT_FALSE(fe.movie_file) << where;
        EXPECT_STREQ(fe.movie_label, "") << where;
        EXPECT_STREQ(fe.toast_text, "Recording saved") << where;
        EXPECT_FALSE(fe.game_running) << where;
        EXPECT_TRUE(fe.rom_loaded) << where;
        expect_inputs_released(where.c_str());
    }
}

// Each case begins with a ROM loaded and a game running, and each attempt, even one with a null or
// empty path, ends that game and unloads the old ROM once. A failed load therefore leaves no ROM
// at all; it does not fall back to the previous one.
TEST(FeLifecycle, LoadRomFileResults) {
    struct {
        const char* name;  // file in the session's home; null: a null path
        const char* content;  // null: the file does not exist
        int32_t want;
        const char* want_error;  // "%s" stands for the path
    } cases[] = {
        {nullptr, nullptr, 0, "No ROM selected."},
        {"", nullptr, 0, "No ROM selected."},
        {"missing.rom", nullptr, 0, "cannot open %s"},
        {"bad.rom", "NOTAROM at all", 0, "not a fake ROM"},
        {"good.rom", "FAKEROM and more", 1, ""},
    };
    for (const auto& c : cases) {
        fe_session s({"--no-menu"});
        ASSERT_TRUE(fe.rom_loaded);
        const int unloads = fake_probe.unload_calls;
        std::string path = c.name ? (c.name[0] ? s.home.file(c.name) : "") : "";
        if (c.content) write_text(path, c.content);
        // Cleared so that the 1 expected after a good load can only have been set by that load.
        fe.slots_dirty = 0;
        const int32_t got = load_rom_file(c.name ? path.c_str() : nullptr);
        const std::string where = c.name ? c.name : "(null)";
        EXPECT_EQ(got, c.want) << where;
        EXPECT_EQ(fe.rom_loaded, c.want) << where;
        EXPECT_FALSE(fe.game_running) << where;
        EXPECT_EQ(fake_probe.unload_calls, unloads + 1) << where;
        std::string error = c.want_error;
        if (auto at = error.find("%s"); at != std::string::npos) error.replace(at, 2, path);
        EXPECT_EQ(std::string(fe.rom_error), error) << where;
        if (got) {
            EXPECT_EQ(std::string(fe.rom_path), path);
            EXPECT_EQ(fe.slots_dirty, 1);
            EXPECT_TRUE(log_has("ROM loaded: " + path + " (fingerprint 1234ABCD)"));
        } else if (!path.empty()) {
            // The rejection line is looked for only where a path was given; for a null or empty
            // one only the error text is checked.
            EXPECT_TRUE(log_has("ROM " + path + " rejected: " + error)) << where;
        }
    }
}

TEST(FeLifecycle, AnotherRomSavesTheOldNvramNeverAnAutosaveAndRestoresTheNew) {
    fe_session s({"--no-menu"});
    for (int i = 0; i < 3; i++) run_game_step();
    const std::string nv = nvram_file();
    // With no file there yet, the 0x11 read below can only have been written by the load that
    // follows. That load fails, so the old game's NVRAM is saved whether or not the new ROM turns
    // out to be usable.
    ASSERT_FALSE(file_exists(nv));
    fake_probe.nvram[0] = 0x11;
    fake_probe.nvram_dirty = 1;
    const std::string bad = s.home.file("bad.rom");
    write_text(bad, "nothing");
    EXPECT_EQ(load_rom_file(bad.c_str()), 0);
    EXPECT_EQ(nvram_byte(nv, 0), 0x11) << "the old game's NVRAM is written first";
    EXPECT_FALSE(file_exists(slot_file(0))) << "a new load never autosaves";

    // The file of the new game's fingerprint is handed to the game after the load.
    std::string image(128, '\x42');
    write_text(nv, image);
    // Zeroed so that 0x42 can only have come from the file. Checking bytes 0 and 127 shows that
    // the 128-byte image arrived from end to end.
    std::memset(fake_probe.nvram, 0, sizeof fake_probe.nvram);
    EXPECT_EQ(load_rom_file(s.rom_path().c_str()), 1);
    EXPECT_EQ(fake_probe.nvram[0], 0x42);
    EXPECT_EQ(fake_probe.nvram[127], 0x42);
}

TEST(FeLifecycle, ConfirmationCodesAndQuestions) {
    struct {
        ConfirmAction action;
        // The number behind the enumerator is pinned too, so reordering ConfirmAction fails here.
        int code;
        int32_t value;
        // A function per case, because show_confirm takes printf-style arguments that differ in
        // number and type from one question to the next. The lambdas capture nothing and so
        // convert to plain pointers.
        void (*ask)();
        const char* text;
    } cases[] = {
        {ConfirmAction::PlayMovie, 0, 99,
         [] { show_confirm(ConfirmAction::PlayMovie, 99, "Play the latest movie? Unsaved progress will be lost."); },
         "Play the latest movie? Unsaved progress will be lost."},
        {ConfirmAction::ExitGame, 1, 0,
         [] { show_confirm(ConfirmAction::ExitGame, 0, "Exit the game? Progress will be autosaved."); },
         "Exit the game? Progress will be autosaved."},
        {ConfirmAction::ExitGame, 1, 0,
         [] { show_confirm(ConfirmAction::ExitGame, 0, "Exit to the desktop? Unsaved progress will be lost."); },
         "Exit to the desktop? Unsaved progress will be lost."},
        {ConfirmAction::ReturnToMainMenu, 2, 0,
         [] { show_confirm(ConfirmAction::ReturnToMainMenu, 0, "Return to the main menu? The game will be autosaved."); },
         "Return to the main menu? The game will be autosaved."},
        {ConfirmAction::RestartGame, 3, 0,
         [] {
             show_confirm(ConfirmAction::RestartGame, 0,
                          "Restart the game with the new switch settings? Unsaved progress will be lost.");
         },
         "Restart the game with the new switch settings? Unsaved progress will be lost."},
        {ConfirmAction::LoadSlot, 4, 3,
         [] { show_confirm(ConfirmAction::LoadSlot, 3, "Load %s? Unsaved progress will be lost.", "slot 3"); },
         "Load slot 3? Unsaved progress will be lost."},
        {ConfirmAction::LoadSlot, 4, 0,
         [] { show_confirm(ConfirmAction::LoadSlot, 0, "Continue from the autosave? Unsaved progress will be lost."); },
         "Continue from the autosave? Unsaved progress will be lost."},
        {ConfirmAction::SaveSlot, 5, 7,
         [] { show_confirm(ConfirmAction::SaveSlot, 7, "Overwrite slot %d (saved %s)?", 7, "2026-01-02 03:04"); },
         "Overwrite slot 7 (saved 2026-01-02 03:04)?"},
        {ConfirmAction::NewGame, 6, 0,
         [] {
             show_confirm(ConfirmAction::NewGame, 0,
                          "Start a new game? Unsaved progress in the current game will be lost.");
         },
         "Start a new game? Unsaved progress in the current game will be lost."},
        {ConfirmAction::ResetAllSettings, 7, 0,
         [] {
             show_confirm(ConfirmAction::ResetAllSettings, 0,
                          "Reset all settings and controls to defaults? Save states are kept.");
         },
         "Reset all settings and controls to defaults? Save states are kept."},
        {ConfirmAction::ResetControls, 8, 0,
         [] { show_confirm(ConfirmAction::ResetControls, 0, "Restore all default keyboard and controller mappings?"); },
         "Restore all default keyboard and controller mappings?"},
        {ConfirmAction::DeleteSlot, 9, 2, [] { show_confirm(ConfirmAction::DeleteSlot, 2, "Delete slot %d?", 2); },
         "Delete slot 2?"},
        {ConfirmAction::SwitchRom, 10, 0,
         [] { show_confirm(ConfirmAction::SwitchRom, 0, "Switch to %s? The current game will end.", "other.zip"); },
         "Switch to other.zip? The current game will end."},
    };
    fe_session s({});
    ASSERT_TRUE(fe.menu_open);
    for (const auto& c : cases) {
        open_menu(MenuPage::Main);
        // Put on the first row beforehand, so the 1 expected below shows that show_confirm itself
        // moved the cursor to "No" and did not just find it there.
        fe.menu_cursor[static_cast<int>(MenuPage::Confirm)] = 0;
        c.ask();
        EXPECT_EQ(static_cast<int>(c.action), c.code) << c.text;
        EXPECT_EQ(fe.confirm_action, c.action) << c.text;
        EXPECT_EQ(fe.confirm_value, c.value) << c.text;
        EXPECT_STREQ(fe.confirm_text, c.text);
        EXPECT_EQ(fe.menu_cursor[static_cast<int>(MenuPage::Confirm)], 1) << "\"No\" preselected: " << c.text;
        ASSERT_EQ(fe.menu_depth, 2) << c.text;
        EXPECT_EQ(top_page(), MenuPage::Confirm) << c.text;
    }

    // The text is cut to 255 bytes; a full stack takes no more pages.
    show_confirm(ConfirmAction::DeleteSlot, 1, "%s", std::string(400, 'x').c_str());
    EXPECT_EQ(std::strlen(fe.confirm_text), 255u);
    // The depth is set to its limit by hand. Without a check in the push, one more page would be
    // written past the end of the menu stack.
    fe.menu_depth = FE_MENU_DEPTH;
    show_confirm(ConfirmAction::DeleteSlot, 1, "Delete slot %d?", 1);
    EXPECT_EQ(fe.menu_depth, FE_MENU_DEPTH);
}

// Answers "Yes" to a question asked over the given pages, as the Confirm page does: it pops itself,
// then runs the action.
static void answer_yes(std::vector<MenuPage> below, ConfirmAction action, int32_t value) {
    // The pages are listed from the bottom up and there must be at least one: open_menu starts the
    // stack with the first and the others go on top.
    open_menu(below[0]);
    for (size_t i = 1; i < below.size(); i++) push_page(below[i]);
    show_confirm(action, value, "?");
    // The order matters: the actions look at the stack under the question. With Main and Save
    // below, a save must find Save on top in order to leave Main alone on the stack.
    pop_page();
    run_confirm_action();
}

static void expect_stack(std::vector<MenuPage> want, const std::string& where) {
    // An assertion, so that the loop below does not read entries above the current depth. It ends
    // only this helper; the test that called it goes on.
    ASSERT_EQ(fe.menu_depth, static_cast<int>(want.size())) << where;
    for (size_t i = 0; i < want.size(); i++) EXPECT_EQ(fe.menu_stack[i], want[i]) << where << " page " << i;
}

static void expect_closed_for_play(const std::string& where) {
    EXPECT_FALSE(fe.menu_open) << where;
    EXPECT_EQ(fe.menu_depth, 0) << where;
    // Inputs start out blocked, so a key still down from answering the question does not reach the
    // game until it has been let go.
    EXPECT_EQ(fe.inputs_blocked, 1) << where;
    EXPECT_TRUE(fe.game_running) << where;
    EXPECT_EQ(SDL_GetAudioDeviceStatus(fe.audio_device), SDL_AUDIO_PLAYING) << where;
}

TEST(FeLifecycle, ConfirmActionsOnYes) {
    // One row per situation: the pages under the question, the action and its value, a step to set
    // the scene and a check afterwards. The last two are plain function pointers, so their lambdas
    // cannot capture and are handed the session and the case's name instead.
    struct action_case {
        const char* name;
        std::vector<MenuPage> below;
        ConfirmAction action;
        int32_t value;
        void (*prepare)(fe_session&);
        void (*check)(fe_session&, const std::string&);
    };
    const action_case cases[] = {
        {"movie", {MenuPage::Extras}, ConfirmAction::PlayMovie, 99,
         [](fe_session&) {
             // Recording and closing leaves a movie on disk to play. The next case does the same,
             // so that when value 1 plays nothing it is not for want of a movie.
             start_recording();
             run_game_step();
             end_recording();
         },
         [](fe_session&, const std::string& w) {
             EXPECT_EQ(std::string(fe.movie_label).substr(0, 5), "PLAY ") << w;
             EXPECT_FALSE(fe.menu_open) << w;
         }},
        {"movie question of another value", {MenuPage::Extras}, ConfirmAction::PlayMovie, 1,
         [](fe_session&) {
             start_recording();
             end_recording();
         },
         [](fe_session&, const std::string& w) {
             EXPECT_STREQ(fe.movie_label, "") << w;
             expect_stack({MenuPage::Extras}, w);
         }},
        {"exit, autosaving", {MenuPage::Quick}, ConfirmAction::ExitGame, 0,
         [](fe_session&) { fe.settings.autosave_exit = 1; },
         [](fe_session&, const std::string& w) {
             // Whether leaving writes an autosave follows a setting, not the wording of the
             // question: autosave_exit decides for this action, autosave_menu for the main menu
             // and for switching ROMs.
             EXPECT_TRUE(fe.quit_requested) << w;
             EXPECT_FALSE(fe.game_running) << w;
             EXPECT_TRUE(file_exists(slot_file(0))) << w;
         }},
        {"exit, not autosaving", {MenuPage::Quick}, ConfirmAction::ExitGame, 0,
         [](fe_session&) { fe.settings.autosave_exit = 0; },
         [](fe_session&, const std::string& w) {
             EXPECT_TRUE(fe.quit_requested) << w;
             EXPECT_FALSE(file_exists(slot_file(0))) << w;
         }},
        {"main menu", {MenuPage::Quick}, ConfirmAction::ReturnToMainMenu, 0,
         [](fe_session&) { fe.settings.autosave_menu = 0; },
         [](fe_session&, const std::string& w) {
             EXPECT_FALSE(fe.game_running) << w;
             EXPECT_FALSE(file_exists(slot_file(0))) << w;
             EXPECT_TRUE(fe.menu_open) << w;
             expect_stack({MenuPage::Main}, w);
         }},
        {"restart", {MenuPage::Quick}, ConfirmAction::RestartGame, 0, nullptr,
         [](fe_session&, const std::string& w) {
             // Two resets: the first from the session's own start with --no-menu, the second from
             // the answer.
             EXPECT_EQ(fake_probe.reset_calls, 2) << w;
             EXPECT_EQ(fe.frame_counter, 0u) << w;
             expect_closed_for_play(w);
         }},
        {"new game", {MenuPage::Main}, ConfirmAction::NewGame, 0, [](fe_session&) { leave_game(0); },
         [](fe_session&, const std::string& w) {
             EXPECT_EQ(fake_probe.reset_calls, 2) << w;
             expect_closed_for_play(w);
         }},
        {"load slot 3", {MenuPage::Load}, ConfirmAction::LoadSlot, 3, [](fe_session&) { save_slot(3); },
         [](fe_session&, const std::string& w) {
             EXPECT_EQ(fe.slot, 3) << w;
             expect_closed_for_play(w);
         }},
        {"load the autosave", {MenuPage::Main}, ConfirmAction::LoadSlot, 0,
         [](fe_session&) {
             // Saved while the game still runs, then left without an autosave, so the file loaded
             // afterwards is the one written here.
             save_slot(0);
             leave_game(0);
         },
         [](fe_session&, const std::string& w) {
             // Loading the autosave does not make slot 0 the current slot: the 5 set before the
             // case stays, whereas loading slot 3 above changed it to 3.
             EXPECT_EQ(fe.slot, 5) << w;
             expect_closed_for_play(w);
         }},
        {"load an empty slot", {MenuPage::Load}, ConfirmAction::LoadSlot, 8, nullptr,
         [](fe_session&, const std::string& w) {
             // A load that fails changes neither the current slot nor the pages, so the player is
             // still on the Load page and can pick another.
             EXPECT_EQ(fe.slot, 5) << w;
             EXPECT_STREQ(fe.toast_text, "Slot 8 is empty") << w;
             expect_stack({MenuPage::Load}, w);
         }},
        {"save slot 4 from the main menu", {MenuPage::Main, MenuPage::Save}, ConfirmAction::SaveSlot, 4, nullptr,
         [](fe_session&, const std::string& w) {
             EXPECT_EQ(fe.slot, 4) << w;
             EXPECT_TRUE(file_exists(slot_file(4))) << w;
             EXPECT_TRUE(fe.slots[4].valid) << "rescanned: " << w;
             EXPECT_TRUE(fe.menu_open) << w;
             // The Save page closes and the page it was opened from stays. Over the Quick page the
             // same answer closes the menu altogether, as the case after next checks.
             expect_stack({MenuPage::Main}, w);
         }},
        {"save into the autosave row", {MenuPage::Main, MenuPage::Save}, ConfirmAction::SaveSlot, 0, nullptr,
         [](fe_session&, const std::string& w) {
             EXPECT_EQ(fe.slot, 5) << "the current slot stays: " << w;
             EXPECT_TRUE(file_exists(slot_file(0))) << w;
         }},
        {"save from the quick menu", {MenuPage::Quick, MenuPage::Save}, ConfirmAction::SaveSlot, 2, nullptr,
         [](fe_session&, const std::string& w) {
             EXPECT_EQ(fe.slot, 2) << w;
             EXPECT_FALSE(fe.menu_open) << "straight back to the game: " << w;
         }},
        {"save from a lone save page", {MenuPage::Save}, ConfirmAction::SaveSlot, 6, nullptr,
         [](fe_session&, const std::string& w) { expect_closed_for_play(w); }},
        {"save from a lone save page without a game", {MenuPage::Save}, ConfirmAction::SaveSlot, 6,
         [](fe_session&) { leave_game(0); },
         [](fe_session&, const std::string& w) {
             EXPECT_TRUE(fe.menu_open) << w;
             // With the Save page alone on the stack there is nothing to go back to. While a game
             // runs the menu closes for play, as in the case before; without one the main menu is
             // opened in its place.
             expect_stack({MenuPage::Main}, w);
         }},
        {"reset all settings", {MenuPage::Extras}, ConfirmAction::ResetAllSettings, 0,
         [](fe_session&) { fe.settings.volume = 3; },
         [](fe_session&, const std::string& w) {
             EXPECT_STREQ(fe.toast_text, "All settings restored") << w;
             EXPECT_EQ(fe.settings.volume, 80) << w;
         }},
        {"reset controls", {MenuPage::Controls}, ConfirmAction::ResetControls, 0,
         [](fe_session&) { fe.input_bindings[0] = {5, 6, 7}; },
         [](fe_session&, const std::string& w) {
             EXPECT_STREQ(fe.toast_text, "Default controls restored") << w;
             EXPECT_EQ(fe.input_bindings[0].key, 82) << w;
         }},
        {"delete slot 2", {MenuPage::Load}, ConfirmAction::DeleteSlot, 2,
         [](fe_session&) {
             save_slot(2);
             // save_slot may have marked the slots dirty itself, so the flag is cleared to make
             // the 1 checked below the deletion's own.
             fe.slots_dirty = 0;
         },
         [](fe_session&, const std::string& w) {
             EXPECT_FALSE(file_exists(slot_file(2))) << w;
             EXPECT_EQ(fe.slots_dirty, 1) << w;
         }},
        {"switch ROM", {MenuPage::RomSelection}, ConfirmAction::SwitchRom, 0,
         [](fe_session& s) {
             fe.settings.autosave_menu = 1;
             write_text(s.home.file("other.rom"), "FAKEROM other");
             // The question's value cannot carry a path, so the ROM to switch to is handed over in
             // fe.message_text. choose_rom normally puts it there; this case asks the question
             // itself and has to fill it in.
             copy_text(fe.message_text, sizeof fe.message_text, s.home.file("other.rom").c_str());
         },
         [](fe_session& s, const std::string& w) {
             EXPECT_TRUE(file_exists(slot_file(0))) << "autosaved per autosave_menu: " << w;
             EXPECT_EQ(std::string(fe.rom_path), s.home.file("other.rom")) << w;
             EXPECT_STREQ(fe.toast_text, "ROM ready: other.rom") << w;
             EXPECT_NE(read_text(fe.settings_path).find("other.rom"), std::string::npos) << w;
             EXPECT_FALSE(fe.game_running) << w;
             expect_stack({MenuPage::Main}, w);
         }},
        {"switch to a bad ROM", {MenuPage::RomSelection}, ConfirmAction::SwitchRom, 0,
         [](fe_session& s) {
             fe.settings.autosave_menu = 0;
             write_text(s.home.file("bad.rom"), "other");
             copy_text(fe.message_text, sizeof fe.message_text, s.home.file("bad.rom").c_str());
         },
         [](fe_session&, const std::string& w) {
             // The answer goes straight to the load, which drops the old ROM before it finds the
             // new one bad. choose_rom would have checked the file first and kept the old ROM.
             EXPECT_FALSE(fe.rom_loaded) << w;
             EXPECT_STREQ(fe.message_title, "ROM not usable") << w;
             EXPECT_STREQ(fe.message_text, "not a fake ROM") << w;
             EXPECT_EQ(top_page(), MenuPage::Message) << w;
         }},
    };
    for (const auto& c : cases) {
        fe_session s({"--no-menu"});
        // A slot number that no case saves to or loads from, so a check for 5 means that the
        // current slot was left alone.
        fe.slot = 5;
        run_game_step();
        if (c.prepare) c.prepare(s);
        answer_yes(c.below, c.action, c.value);
        c.check(s, c.name);
    }
}

TEST(FeLifecycle, ChooseRom) {
    fe_session s({});
    ASSERT_TRUE(fe.menu_open);
    const std::string bad = s.home.file("bad.rom");
    write_text(bad, "nothing");
    choose_rom(bad.c_str());
    EXPECT_STREQ(fe.message_title, "ROM not usable");
    // The file's name without its folder, the game's reason and the set it expects, with blank
    // lines between. A failure in the load itself shows only the reason.
    EXPECT_STREQ(fe.message_text, "bad.rom\n\nnot a fake ROM\n\nExpected: fake.zip (Corvane set, unmodified).");
    EXPECT_TRUE(fe.rom_loaded) << "a file that fails validation changes nothing";

    // No game runs: the ROM loads at once and the ROM Selection page closes.
    const std::string other = s.home.file("other.rom");
    write_text(other, "FAKEROM other");
    open_menu(MenuPage::Main);
    push_page(MenuPage::RomSelection);
    choose_rom(other.c_str());
    EXPECT_EQ(std::string(fe.rom_path), other);
    EXPECT_STREQ(fe.toast_text, "ROM ready: other.rom");
    expect_stack({MenuPage::Main}, "loaded");
    EXPECT_NE(read_text(fe.settings_path).find("other.rom"), std::string::npos);
}

// The Message page's box is 9u wide, wider than the smallest windows (u stops at 45): it is
// held inside the window at every size the settings offer, however long the message. A ROM with a
// long name, refused, says so on it.
TEST(FeLifecycle, TheMessageBoxStaysInTheWindow) {
    const std::vector<window_case>& windows = offered_windows;
    for (const window_case& c : windows) {
        fe_session s(c.args);
        ASSERT_TRUE(s.running()) << c.what;
        // 204 characters, long enough to need wrapping on the page yet within the 255 bytes that
        // common file systems allow for one name.
        const std::string bad = s.home.file(std::string(200, 'n') + ".rom");
        write_text(bad, "nothing");
        choose_rom(bad.c_str());
        ASSERT_EQ(top_page(), MenuPage::Message) << c.what;
        // One pass draws the page, and drawing it is what gives fe.message_box its place and size.
        s.pass();
        ASSERT_EQ(fe.output_width, c.w) << c.what;
        ASSERT_EQ(fe.output_height, c.h) << c.what;
        const SDL_Rect b = fe.message_box;
        EXPECT_GT(b.w, 0) << c.what;
        EXPECT_GE(b.x, 0) << c.what;
        EXPECT_GE(b.y, 0) << c.what;
        EXPECT_LE(b.x + b.w, c.w) << c.what;
        EXPECT_LE(b.y + b.h, c.h) << c.what;
        // Where the window has the room, the box is the usual 9u by 3.8u.
        const int u = fe.ui_scale;
        // The usual width plus a margin on both sides. With u = 45 that is 405 + 2 * 9 = 423
        // pixels, so a window 320 wide is held only to the bounds above, while one of 423 or more
        // must show the box at its full 405 by 171.
        if (c.w >= 9 * u + 2 * (u * 20 / 100)) {
            EXPECT_EQ(b.w, 9 * u) << c.what;
            EXPECT_EQ(b.h, u * 380 / 100) << c.what;
        }
    }
}

TEST(FeLifecycle, SwitchingToARomWithAVeryLongPathLoadsThatFile) {
    fe_session s({"--no-menu"});
    // Longer than the 699 bytes the message text holds.
    std::string folder = s.home.path;
    while (folder.size() < 800) folder += "/" + std::string(100, 'd');
    // The length comes from nested folders of 100 letters each, because a single name of 800 would
    // be refused by the file system.
    std::filesystem::create_directories(folder);
    const std::string far = folder + "/far.rom";
    write_text(far, "FAKEROM far away");
    open_menu(MenuPage::RomSelection);
    choose_rom(far.c_str());
    // A game is running, so choose_rom asks before it loads. The assertion matters because the
    // steps below answer whatever question is pending.
    ASSERT_EQ(fe.confirm_action, ConfirmAction::SwitchRom);
    // The text holds only the beginning of the path. The full path expected in fe.rom_path below
    // therefore cannot have been taken from it.
    EXPECT_EQ(std::string(fe.message_text), far.substr(0, sizeof fe.message_text - 1));
    pop_page();
    run_confirm_action();
    EXPECT_TRUE(fe.rom_loaded);
    EXPECT_EQ(std::string(fe.rom_path), far);
    EXPECT_STREQ(fe.toast_text, "ROM ready: far.rom");
}

TEST(FeLifecycle, AfterARestartHeldKeysWaitForARelease) {
    fe_session s({"--no-menu"});
    run_game_step();
    fake_clock::keys[SDL_SCANCODE_LCTRL] = 1;  // P1 Button 1
    run_game_step();
    // Shows that the key reaches the game before the restart, so the zeros that follow come from
    // the block and not from a key that is not mapped.
    ASSERT_EQ(fake_probe.last_inputs, 0x0002u);
    answer_yes({MenuPage::Quick}, ConfirmAction::RestartGame, 0);
    ASSERT_FALSE(fe.menu_open);
    // frame by frame: {Button 1 held, Start held, word the game sees}
    struct {
        int button, start;
        // While anything is held the block stays: Start pressed on the second frame is not seen
        // either, and letting go of Button 1 alone on the third is not enough. The fourth frame
        // has nothing held and lifts it, so Button 1 then gives 0x0002 and adding Start gives
        // 0x0006.
        uint32_t want;
    } frames[] = {{1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0}, {1, 0, 0x0002}, {1, 1, 0x0006}};
    int i = 0;
    for (const auto& f : frames) {
        fake_clock::keys[SDL_SCANCODE_LCTRL] = static_cast<uint8_t>(f.button);
        fake_clock::keys[SDL_SCANCODE_1] = static_cast<uint8_t>(f.start);
        run_game_step();
        EXPECT_EQ(fake_probe.last_inputs, f.want) << "frame " << i++;
    }
}

// A game that claims more sound than its buffer holds (or a negative amount).
static int32_t claimed_frames = 0;
static int32_t overclaiming_run_frame(int16_t* audio, int32_t* frames, char* err, size_t cap) {
    // The fake fills the buffer as usual and only the count is changed afterwards, so the claim is
    // the one thing wrong with the frame.
    const int32_t failed = fake()->run_frame(audio, frames, err, cap);
    *frames = claimed_frames;
    return failed;
}

TEST(FeLifecycle, TheGamesFrameCountIsCutToItsBuffer) {
    static GameDescriptor g = [] {
        GameDescriptor d = *fake();
        d.run_frame = overclaiming_run_frame;
        return d;
    }();
    struct {
        int32_t claimed;
        uint32_t most_bytes;  // queued at 48000 Hz from the fake's 32000 Hz, 4 bytes a stereo frame
    } cases[] = {
        {1 << 20, 1024 * 3 / 2 * 4},  // cut to the buffer's 1024 frames: 6144 bytes
        {-7, 0},
        {0, 0},
    };
    for (const auto& c : cases) {
        fe_session s({"--no-menu"}, false, &g);
        SDL_PauseAudioDevice(fe.audio_device, 1);
        // The callback is a plain function without a parameter for this, so the claim is passed
        // through a static variable, set before the step that reads it.
        claimed_frames = c.claimed;
        run_game_step();
        EXPECT_TRUE(fe.game_running) << c.claimed;
        // An upper bound and not an exact size, as the conversion to 48000 Hz may hold a few
        // samples back. Taken at its word, the first claim would mean reading 1048576 frames from
        // a buffer of 1024.
        EXPECT_LE(queued_audio(), c.most_bytes) << c.claimed;
        if (c.most_bytes) {
            EXPECT_GT(queued_audio(), 0u) << c.claimed;
        }
    }
}

static int32_t refusing_load(const char*, char* msg, size_t cap) {
    std::snprintf(msg, cap, "board refused");
    return 0;
}

// A game that fills the whole message buffer and leaves no terminator.
static int32_t unterminated_load(const char*, char* msg, size_t cap) {
    // The program has to end the text itself. Reading it as a string without doing so would run
    // past the buffer.
    std::memset(msg, 'x', cap);
    return 0;
}
static int32_t unterminated_validate(const char*, char* msg, size_t cap) {
    // A different letter from the loader's, so the text shown tells which of the two callbacks it
    // came from.
    std::memset(msg, 'y', cap);
    return 0;
}

TEST(FeLifecycle, RomsThatValidateButDoNotLoad) {
    fe_session s({});
    const std::string other = s.home.file("other.rom");
    write_text(other, "FAKEROM other");

    // The session's own descriptor is changed while it runs, so each part below swaps one callback
    // and keeps the rest. Validation still accepts the file here, and only the load refuses it.
    fe.descriptor.load_rom = refusing_load;
    choose_rom(other.c_str());
    EXPECT_FALSE(fe.rom_loaded);
    EXPECT_STREQ(fe.rom_error, "board refused");
    EXPECT_STREQ(fe.message_title, "ROM not usable");
    EXPECT_STREQ(fe.message_text, "board refused");

    fe.descriptor.load_rom = unterminated_load;
    EXPECT_EQ(load_rom_file(other.c_str()), 0);
    // The callback filled its buffer to the last byte; 511 characters are left because the final
    // one gives way to the terminator.
    EXPECT_EQ(std::string(fe.rom_error), std::string(511, 'x'));
    EXPECT_TRUE(log_has("ROM " + other + " rejected: " + std::string(511, 'x')));

    // Validation now refuses first, so choose_rom stops before the load and the message is made of
    // the letter y, cut to 511 in the same way.
    fe.descriptor.validate_rom = unterminated_validate;
    choose_rom(other.c_str());
    EXPECT_EQ(std::string(fe.message_text),
              "other.rom\n\n" + std::string(511, 'y') + "\n\nExpected: fake.zip (Corvane set, unmodified).");
}
