// The Display, Audio and Extras pages: their rows, steps, clamps and wraps, and what their
// actions change.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fake_game.h"
#include "frontend/audio.h"
#include "frontend/files.h"
#include "frontend/frontend_state.h"
#include "frontend/menu.h"
#include "frontend/menu_pages.h"
#include "frontend/settings.h"
#include "frontend/settings_pages.h"
#include "support/fe_harness.h"
#include "support/page_driver.h"
#include "support/text_count.h"

namespace {
// Turns each row into one string, so a whole page is compared in a single check that covers order,
// values and enabled state. A row without a value ends in "=", and a disabled one gets a suffix,
// as in "Mask Strength=30% (disabled)".
std::vector<std::string> labels_and_values(const std::vector<shown_row>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.label + "=" + r.value + (r.enabled ? "" : " (disabled)"));
    return out;
}
}  // namespace

TEST(FePagesDisplay, RowsAtTheDefaults) {
    page_driver d(MenuPage::Display, page_display);
    const std::vector<std::string> want = {
        "Mode=Windowed",
        "Window Size=3x",
        "Scaling=Fit to screen",
        "Aspect Ratio=Original 4:3",
        "Filtering=Nearest (sharp)",
        "VSync=On",
        "Frame Pacing=Exact game rate",
        "Rotation=0 (original)",
        "Scanlines=0%",
        "Phosphor Mask=Off",
        "Mask Strength=30% (disabled)",
        "Brightness=100%",
        "Gamma=1.00",
        "Background=Gradient wallpaper",
        "Menu Accent=Azure",
        "Restore Defaults=",
    };
    EXPECT_EQ(labels_and_values(d.rows()), want);
    EXPECT_EQ(d.row("Restore Defaults").help, "Reset display settings only.");
    EXPECT_EQ(d.row("Filtering").help, "");
}

// Drives one table through key presses. Numeric settings stop at their ends (gamma 200 stays 200),
// while lists of choices wrap (rotation 3 goes to 0, and 0 goes left to 3).
TEST(FePagesDisplay, StepsClampsAndWraps) {
    page_driver d(MenuPage::Display, page_display);
    FrontendSettings& s = fe.settings;
    struct step {
        const char* label;
        // A pointer to member lets one loop set and read a different setting for each row of the
        // table.
        int32_t FrontendSettings::*field;
        int32_t from;
        int dir;  // -1 Left, +1 Right, 0 Enter
        int32_t want;
        const char* shown;
    } steps[] = {
        {"Window Size", &FrontendSettings::window_scale, 1, -1, 1, "1x"},
        {"Window Size", &FrontendSettings::window_scale, 8, +1, 8, "8x"},
        {"Window Size", &FrontendSettings::window_scale, 3, 0, 4, "4x"},  // Enter counts as +1
        {"Gamma", &FrontendSettings::gamma, 50, -1, 50, "0.50"},
        {"Gamma", &FrontendSettings::gamma, 200, +1, 200, "2.00"},
        {"Gamma", &FrontendSettings::gamma, 100, +1, 105, "1.05"},
        {"Brightness", &FrontendSettings::brightness, 150, +1, 150, "150%"},
        {"Brightness", &FrontendSettings::brightness, 50, -1, 50, "50%"},
        {"Brightness", &FrontendSettings::brightness, 100, -1, 95, "95%"},
        {"Scanlines", &FrontendSettings::scanlines, 100, +1, 100, "100%"},
        {"Scanlines", &FrontendSettings::scanlines, 0, +1, 10, "10%"},
        {"Rotation", &FrontendSettings::rotation, 0, +1, 1, "90"},
        {"Rotation", &FrontendSettings::rotation, 0, -1, 3, "270"},
        {"Rotation", &FrontendSettings::rotation, 3, 0, 0, "0 (original)"},
        {"Phosphor Mask", &FrontendSettings::mask, 3, +1, 0, "Off"},
        {"Phosphor Mask", &FrontendSettings::mask, 0, -1, 3, "Slot mask"},
        {"Background", &FrontendSettings::border, 2, +1, 0, "Black"},
        {"Menu Accent", &FrontendSettings::accent, 0, -1, 5, "Silver"},
        {"Scaling", &FrontendSettings::scale_mode, 1, +1, 0, "Fit to screen"},
        {"Frame Pacing", &FrontendSettings::pacing, 0, 0, 1, "Display sync"},
        {"VSync", &FrontendSettings::vsync, 1, -1, 0, "Off"},    // a toggle flips either way
        {"Mode", &FrontendSettings::fullscreen, 0, 0, 1, "Fullscreen"},
    };
    for (const auto& c : steps) {
        // Window Size does not step in full screen, and the Mode case leaves full screen on. The
        // reset comes before the next line so that the Mode case can still set its own starting
        // value.
        s.fullscreen = 0;
        s.*c.field = c.from;
        fe.picture.colour_table_dirty = false;
        // Exactly one of the three inputs is set: left for -1, right for +1, accept for 0.
        d.press(c.label, [&](MenuInput& in) { (c.dir < 0 ? in.left : c.dir > 0 ? in.right : in.accept) = 1; });
        EXPECT_EQ(s.*c.field, c.want) << c.label << " from " << c.from;
        EXPECT_EQ(d.row(c.label).value, c.shown) << c.label << " from " << c.from;
        if (std::string(c.label) == "Gamma" || std::string(c.label) == "Brightness") {
            // This holds for the clamped cases too: gamma pressed right at 200 keeps its value and
            // still marks the table for rebuilding.
            EXPECT_TRUE(fe.picture.colour_table_dirty) << c.label;
        }
    }
}

TEST(FePagesDisplay, RowsThatDependOnOtherSettings) {
    page_driver d(MenuPage::Display, page_display);
    FrontendSettings& s = fe.settings;

    // Window Size only when windowed; in full screen it does not step.
    s.fullscreen = 1;
    s.window_scale = 5;
    EXPECT_FALSE(d.row("Window Size").enabled);
    // A press on a disabled row must do nothing, so the 5 stays although 6 would be in range.
    d.right("Window Size");
    EXPECT_EQ(s.window_scale, 5);

    // Mask Strength only with a mask, and the value is kept while it is off.
    s.mask = 0;
    s.mask_strength = 70;
    EXPECT_FALSE(d.row("Mask Strength").enabled);
    d.right("Mask Strength");
    EXPECT_EQ(s.mask_strength, 70);
    EXPECT_EQ(d.row("Mask Strength").value, "70%");
    s.mask = 2;
    EXPECT_TRUE(d.row("Mask Strength").enabled);
    // The same press that was ignored at mask 0 now steps by 10, from 70 to 80.
    d.right("Mask Strength");
    EXPECT_EQ(s.mask_strength, 80);

    // The game's own rotation is the one marked "original".
    GameDescriptor turned = *fake_game_descriptor();
    // Rotation counts quarter turns, so 1 is 90 degrees. The mark follows the game's descriptor,
    // not the value 0.
    turned.default_rotation = 1;
    fe.descriptor = turned;
    s.rotation = 1;
    EXPECT_EQ(d.row("Rotation").value, "90 (original)");
    // Steps from 1 to 2, and the mark must not move along with the choice.
    d.right("Rotation");
    EXPECT_EQ(d.row("Rotation").value, "180");
    s.rotation = 0;
    EXPECT_EQ(d.row("Rotation").value, "0");
}

TEST(FePagesDisplay, RestoreDefaultsChangesOnlyTheDisplaySettings) {
    page_driver d(MenuPage::Display, page_display);
    FrontendSettings& s = fe.settings;
    // Copied before anything changes; it later supplies the expected value of each restored field.
    const FrontendSettings defaults = s;
    // These are moved off their starting values, as gamma from 100 to 180, so that a field the
    // restore leaves out shows up.
    s.fullscreen = 1;
    s.window_scale = 6;
    s.scale_mode = 1;
    s.aspect_mode = 1;
    s.filter = 1;
    s.vsync = 0;
    s.pacing = 1;
    s.scanlines = 40;
    s.mask = 3;
    s.mask_strength = 90;
    s.brightness = 120;
    s.gamma = 180;
    s.border = 2;
    s.rotation = 2;
    // Everything else keeps its value.
    s.accent = 4;
    s.volume = 15;
    s.mute = 1;
    s.latency_ms = 200;
    s.rewind_mb = 128;
    s.deadzone = 55;
    s.gadgets[0].enabled = 1;
    s.dip_values[0] = 0x1234;
    s.player_controller[1] = 6;
    copy_text(s.device, sizeof s.device, "Speakers");
    // The bindings live outside FrontendSettings, so the byte comparison does not cover them and
    // they are checked separately.
    fe.input_bindings[0] = InputBinding{7, 8, 9};
    // A snapshot of the changed settings. Overwriting the display fields below turns it into the
    // exact result expected from the restore.
    FrontendSettings kept = s;
    // Cleared so that the flag seen afterwards comes from the restore itself.
    fe.picture.colour_table_dirty = false;

    d.enter("Restore Defaults");
    EXPECT_STREQ(fe.toast_text, "Display settings restored");
    EXPECT_TRUE(fe.picture.colour_table_dirty);
    kept.fullscreen = defaults.fullscreen;
    kept.window_scale = defaults.window_scale;
    kept.scale_mode = defaults.scale_mode;
    kept.aspect_mode = defaults.aspect_mode;
    kept.filter = defaults.filter;
    kept.vsync = defaults.vsync;
    kept.pacing = defaults.pacing;
    kept.scanlines = defaults.scanlines;
    kept.mask = defaults.mask;
    kept.mask_strength = defaults.mask_strength;
    kept.brightness = defaults.brightness;
    kept.gamma = defaults.gamma;
    kept.border = defaults.border;
    kept.rotation = defaults.rotation;
    // Compares the whole struct, so a change to a setting that no line here mentions is caught as
    // well.
    EXPECT_EQ(std::memcmp(&s, &kept, sizeof s), 0);
    EXPECT_EQ(s.accent, 4);
    EXPECT_STREQ(s.device, "Speakers");
    EXPECT_EQ(fe.input_bindings[0].key, 7);
    // Fixed numbers, since the comparison above relies on the copy in defaults being right.
    EXPECT_EQ(s.window_scale, 3);
    EXPECT_EQ(s.gamma, 100);
}

TEST(FePagesDisplay, BackWritesTheSettingsAndLeaves) {
    page_driver d(MenuPage::Display, page_display);
    fe.settings.gamma = 155;
    d.back();
    // The page sits at depth 2, above the main page, so going back leaves 1.
    EXPECT_EQ(fe.menu_depth, 1);
    // The value was set directly, without a press, so it can have reached the file only through
    // leaving the page.
    EXPECT_NE(read_text(fe.settings_path).find("gamma = 155\n"), std::string::npos);
}

TEST(FePagesAudio, RowsStepsAndTheDeviceChoice) {
    page_driver d(MenuPage::Audio, page_audio);
    fe.audio_device = 7;   // as if a device were open; the page only reads it
    fe.audio_spec.freq = 48000;
    fe.underruns = 3;
    fe.drops = 1;
    const std::vector<std::string> want = {
        "Master Volume=80%",
        "Mute=Off",
        "Output Device=System default (disabled)",  // no playback device listed without SDL audio
        "Latency Target=64 ms",
        "Output Format=32000 Hz -> 48000 Hz (disabled)",
        "Diagnostics=3 underruns, 1 drops (disabled)",
        "Music / Effects Volume=Not exposed (disabled)",
    };
    EXPECT_EQ(labels_and_values(d.rows()), want);
    // The 7 belongs to no device that was opened, so it is taken back before the presses below can
    // reach audio code.
    fe.audio_device = 0;

    struct step {
        const char* label;
        int32_t FrontendSettings::*field;
        int32_t from;
        int dir;
        int32_t want;
    } steps[] = {
        {"Master Volume", &FrontendSettings::volume, 100, +1, 100},
        {"Master Volume", &FrontendSettings::volume, 0, -1, 0},
        {"Master Volume", &FrontendSettings::volume, 80, 0, 85},
        {"Latency Target", &FrontendSettings::latency_ms, 248, +1, 250},
        {"Latency Target", &FrontendSettings::latency_ms, 16, -1, 16},
        {"Latency Target", &FrontendSettings::latency_ms, 64, +1, 72},
        {"Mute", &FrontendSettings::mute, 0, +1, 1},
    };
    // Volume moves by 5 and latency by 8, both clamped rather than wrapped: latency 248 + 8 would
    // be 256 and stops at 250.
    for (const auto& c : steps) {
        fe.settings.*c.field = c.from;
        d.press(c.label, [&](MenuInput& in) { (c.dir < 0 ? in.left : c.dir > 0 ? in.right : in.accept) = 1; });
        EXPECT_EQ(fe.settings.*c.field, c.want) << c.label << " from " << c.from;
    }

    // The device index: -1 the system default, then SDL's devices; wrapping both ways.
    const int cases[][4] = {
        {-1, +1, 3, 0}, {0, +1, 3, 1}, {2, +1, 3, -1}, {-1, -1, 3, 2}, {0, -1, 3, -1},
        {-1, +1, 0, -1}, {-1, -1, 0, -1}, {-1, -1, 1, 0}, {0, +1, 1, -1},
    };
    // The columns are current index, direction, device count and expected index. With 3 devices
    // the choices are -1 to 2, so right from 2 and left from 0 both reach -1, and with none the
    // index stays at -1.
    for (const auto& c : cases)
        EXPECT_EQ(audio_device_step(c[0], c[1], c[2]), c[3]) << c[0] << " " << c[1] << " of " << c[2];
}

// Without a device the page says the audio is off, with the reason the log gives, and shows no
// rates or counts. Latency steps change the setting without trying the device again; a change of
// the device setting does try again.
TEST(FePagesAudio, WithoutADeviceThePageSaysAudioIsOff) {
    page_driver d(MenuPage::Audio, page_audio);
    const std::string log_path = d.dir.file("frontend.log");
    log_open(log_path.c_str());
    open_audio();   // SDL's audio was never started here, so nothing can open
    ASSERT_EQ(fe.audio_device, 0u);
    const std::string log = read_text(log_path);
    const std::string mark = "] audio disabled: ";
    const size_t at = log.find(mark);
    ASSERT_NE(at, std::string::npos) << log;
    // Cuts out the text between the mark and the end of its line, so the page is compared with
    // whatever reason this machine gave.
    const std::string reason = log.substr(at + mark.size(), log.find('\n', at) - at - mark.size());
    ASSERT_FALSE(reason.empty());

    const std::vector<std::string> want = {
        "Master Volume=80%",
        "Mute=Off",
        "Output Device=Off (System default) (disabled)",
        "Latency Target=64 ms",
        "Output Format=Audio off (disabled)",
        "Diagnostics=" + reason + " (disabled)",
        "Music / Effects Volume=Not exposed (disabled)",
    };
    EXPECT_EQ(labels_and_values(d.rows()), want);

    for (int i = 0; i < 3; i++) d.right("Latency Target");
    // Three steps of 8 from 64. The setting moves even though no device is there to use it.
    EXPECT_EQ(fe.settings.latency_ms, 88);
    // The one line is from open_audio above; a retry would have failed in the same way and added a
    // second.
    EXPECT_EQ(count_in(read_text(log_path), mark), 1) << "latency steps do not retry";
    EXPECT_EQ(d.row("Latency Target").value, "88 ms");

    // The device choice (disabled here, as SDL lists none) goes through the same reopening.
    copy_text(fe.settings.device, sizeof fe.settings.device, "Other Speakers");
    reopen_audio();
    EXPECT_EQ(count_in(read_text(log_path), mark), 2) << "a new device is tried";
    // The line names the requested device, which shows that the new setting was the one tried.
    EXPECT_EQ(count_in(read_text(log_path), "] audio device 'Other Speakers' unavailable ("), 1);
    reopen_audio();
    EXPECT_EQ(count_in(read_text(log_path), mark), 2) << "the same device is not tried again";
    // The log lies in the driver's folder, so it is closed before d goes out of scope.
    log_close();
}

TEST(FePagesExtras, RowsFollowTheFeaturesAndTheGame) {
    page_driver d(MenuPage::Extras, page_extras);
    // The paths are only shown on the page, so they need not exist.
    copy_text(fe.data_dir, sizeof fe.data_dir, "/data/here");
    copy_text(fe.screenshots_dir, sizeof fe.screenshots_dir, "/data/here/screenshots");

    // No game, rewind off.
    std::vector<std::string> want = {
        "Rewind=Off",
        "Rewind Memory Limit=64 MB (disabled)",
        "Autosave on Exit=On",
        "Autosave on Main Menu=On",
        "Pause When Unfocused=On",
        "Record Input Movie= (disabled)",
        "Play Latest Movie= (disabled)",
        "Take Screenshot= (disabled)",
        "Data Folder=/data/here (disabled)",
        "Reset All Settings=",
    };
    EXPECT_EQ(labels_and_values(d.rows()), want);
    EXPECT_EQ(d.row("Take Screenshot").help, "/data/here/screenshots");

    // The rewind feature off: "Unsupported" and both rewind rows disabled.
    fe.features[static_cast<int>(Feature::rewind)] = 0;
    EXPECT_EQ(d.row("Rewind").value, "Unsupported");
    EXPECT_FALSE(d.row("Rewind").enabled);
    // Enter on the disabled row must not switch rewind on behind the "Unsupported" label.
    d.enter("Rewind");
    EXPECT_EQ(fe.settings.rewind, 0);
    fe.features[static_cast<int>(Feature::rewind)] = 1;

    // Rewind on: the limit steps by 16 within 16-512 and sets the ring's budget at once.
    d.enter("Rewind");
    EXPECT_EQ(fe.settings.rewind, 1);
    EXPECT_TRUE(d.row("Rewind Memory Limit").enabled);
    fe.settings.rewind_mb = 512;
    d.right("Rewind Memory Limit");
    EXPECT_EQ(fe.settings.rewind_mb, 512);
    fe.settings.rewind_mb = 16;
    d.left("Rewind Memory Limit");
    EXPECT_EQ(fe.settings.rewind_mb, 16);
    d.right("Rewind Memory Limit");
    EXPECT_EQ(fe.settings.rewind_mb, 32);
    // The setting is in MB and the budget in bytes: 32 << 20 is 33554432. It has to follow the
    // step without a restart of the game.
    EXPECT_EQ(fe.rewind.budget, 32ull << 20);

    // "Rewind History" only while a ring exists; 0.0 s at the start.
    RewindEntry* slots[1] = {nullptr};
    fe.rewind.entries = slots;
    EXPECT_EQ(d.row("Rewind History").value, "0.0 s, 0.0 MB");
    // 59 * 4 / 58.97 is 4.002 seconds, shown as 4.0.
    fe.rewind.count = 59;  // 59 entries of 4 frames at 58.97 fps
    // 3 << 19 is 1572864 bytes, which is 1.5 times 1 << 20.
    fe.rewind.bytes_used = 3u << 19;
    EXPECT_EQ(d.row("Rewind History").value, "4.0 s, 1.5 MB");
    // The entries pointer refers to a local array, so the ring is emptied before anything else can
    // work with it.
    fe.rewind = RewindRing{};

    // A running game enables recording and screenshots; playing the newest movie asks first.
    fe.rom_loaded = 1;
    fe.game_running = 1;
    EXPECT_TRUE(d.row("Record Input Movie").enabled);
    EXPECT_TRUE(d.row("Take Screenshot").enabled);
    copy_text(fe.movies_dir, sizeof fe.movies_dir, d.dir.path.c_str());
    // The magic alone is enough here: the question is asked before the contents would be played.
    write_text(d.dir.file("movie-20260101-000000.femv"), "FEMOVIE1");
    d.enter("Play Latest Movie");
    EXPECT_EQ(top_page(), MenuPage::Confirm);
    EXPECT_EQ(fe.confirm_action, ConfirmAction::PlayMovie);
    EXPECT_EQ(fe.confirm_value, 99);
    EXPECT_STREQ(fe.confirm_text, "Play the latest movie? Unsaved progress will be lost.");
    // Leaves the question unanswered and returns to the Extras page for the next checks.
    pop_page();
    // The game is still marked as running, so the row can be disabled only by the feature.
    fe.features[static_cast<int>(Feature::input_movies)] = 0;
    EXPECT_FALSE(d.row("Record Input Movie").enabled);

    d.enter("Reset All Settings");
    EXPECT_EQ(top_page(), MenuPage::Confirm);
    EXPECT_EQ(fe.confirm_action, ConfirmAction::ResetAllSettings);
    EXPECT_STREQ(fe.confirm_text, "Reset all settings and controls to defaults? Save states are kept.");
}

// With no movie in the folder, or a newest movie larger than any movie can be, the entry says so
// at once, with or without a game: nothing is asked, nothing that plays ends. The largest movie
// of the fake game is the 12-byte head, its largest state file (88 + 1024 x 1024 x 2 + 12 bytes,
// the largest thumbnail) and 2^23 input words.
TEST(FePagesExtras, PlayLatestMovieRefusedBeforeAsking) {
    // Comes to 35651696 bytes. The 64-bit arithmetic matches the type of newest_size, and one byte
    // more is the smallest size that is refused.
    constexpr uint64_t movie_most = 12 + (88 + 1024 * 1024 * 2 + 12) + 4 * (uint64_t(1) << 23);
    struct refusal {
        const char* what;
        uint64_t newest_size;  // 0: no movie at all
        std::string toast;
    };
    const refusal cases[] = {
        {"no movie", 0, "No recorded movies yet"},
        {"an oversized movie", movie_most + 1,
         "movie-20260102-000000.femv is too large (" + std::to_string(movie_most + 1) + " bytes, at most " +
             std::to_string(movie_most) + ")"},
    };
    for (const auto& c : cases) {
        // A new driver for each case brings a new folder, so the files of one case are not seen by
        // the next.
        page_driver d(MenuPage::Extras, page_extras);
        copy_text(fe.movies_dir, sizeof fe.movies_dir, d.dir.path.c_str());
        write_text(d.dir.file("notes.txt"), "not a movie");
        // Neither this upper-case name nor the text file may count, or the first case would find a
        // movie.
        write_text(d.dir.file("movie-20260101-000000.FEMV"), "FEMOVIE1");
        if (c.newest_size) {
            // This one is small enough to be accepted, so the case also shows that an oversized
            // newest movie is not skipped in favour of an older one.
            write_text(d.dir.file("movie-20260101-000000.femv"), "FEMOVIE1");  // an older one
            const std::string newest = d.dir.file("movie-20260102-000000.femv");
            write_text(newest, "FEMOVIE1");
            // Grows the file to one byte past the limit without building 35 million bytes in
            // memory. The size alone has to be enough for the refusal.
            std::filesystem::resize_file(newest, c.newest_size);
        }
        fe.rom_loaded = 1;
        // With a running game the entry would normally ask first; with none there is no progress
        // to ask about. The refusal has to come ahead of both.
        for (const int running : {1, 0}) {
            fe.game_running = running;
            fe.toast_text[0] = 0;
            d.enter("Play Latest Movie");
            EXPECT_EQ(fe.toast_text, c.toast) << c.what << ", running " << running;
            // Still on Extras at depth 2 with the menu open: no question was pushed and no
            // playback closed the menu.
            EXPECT_EQ(top_page(), MenuPage::Extras) << c.what << ", running " << running;
            EXPECT_EQ(fe.menu_depth, 2) << c.what << ", running " << running;
            EXPECT_TRUE(fe.menu_open) << c.what << ", running " << running;
        }
    }
}

TEST(FePagesExtras, TogglesFlipEitherWay) {
    page_driver d(MenuPage::Extras, page_extras);
    // These settings start as On, so left, right and Enter each lead to 0. Treating a toggle as a
    // clamped number would leave it at 1 on a press to the right.
    d.left("Autosave on Exit");
    EXPECT_EQ(fe.settings.autosave_exit, 0);
    d.right("Autosave on Main Menu");
    EXPECT_EQ(fe.settings.autosave_menu, 0);
    d.enter("Pause When Unfocused");
    EXPECT_EQ(fe.settings.pause_on_focus_loss, 0);
    d.enter("Pause When Unfocused");
    // A second Enter brings the value back, so the key flips the setting and does not merely clear
    // it.
    EXPECT_EQ(fe.settings.pause_on_focus_loss, 1);
}
