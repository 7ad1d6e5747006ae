/*
 * Draws the Display, Audio and Extras pages and carries out what the player changes on them. A
 * page lists its rows between begin_page and end_page; a choice row returns the step asked for, or
 * 0, and a non-zero step goes to change_setting, which works from the table in settings.h. Where a
 * new value must also reach the window, renderer, audio output or rewind ring, that call follows
 * the change, since it works from the stored value. Rows read fe.settings directly, so a change
 * made by one row is already seen by the rows below it.
 */
#include "frontend/settings_pages.h"

#include <SDL.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "frontend/audio.h"
#include "frontend/file_actions.h"
#include "frontend/files.h"
#include "frontend/frontend_state.h"
#include "frontend/lifecycle.h"
#include "frontend/menu.h"
#include "frontend/menu_pages.h"
#include "frontend/page_rows.h"
#include "frontend/picture.h"
#include "frontend/rewind.h"
#include "frontend/settings.h"

namespace {
// In these lists a name's position is the number kept in the setting and written to settings.ini.
// Reordering a list would give saved files another meaning, so new names belong at the end,
// together with a higher hi in the setting's row.
const char* const scale_names[] = {"Fit to screen", "Integer"};
const char* const aspect_names[] = {"Original 4:3", "Square pixels"};
const char* const filter_names[] = {"Nearest (sharp)", "Bilinear (smooth)"};
const char* const pacing_names[] = {"Exact game rate", "Display sync"};
const char* const mask_names[] = {"Off", "Aperture grille", "Shadow mask", "Slot mask"};
const char* const border_names[] = {"Black", "Gradient wallpaper", "Ambient glow"};
const char* const accent_names[] = {"Azure", "Amber", "Crimson", "Jade", "Violet", "Silver"};
// These tie each list to the range of its table row while compiling, so that a list and its range
// cannot be changed apart unnoticed.
static_assert(names_every_value(scale_names, &FrontendSettings::scale_mode));
static_assert(names_every_value(aspect_names, &FrontendSettings::aspect_mode));
static_assert(names_every_value(filter_names, &FrontendSettings::filter));
static_assert(names_every_value(pacing_names, &FrontendSettings::pacing));
static_assert(names_every_value(mask_names, &FrontendSettings::mask));
static_assert(names_every_value(border_names, &FrontendSettings::border));
static_assert(names_every_value(accent_names, &FrontendSettings::accent));

// The live picture beside the menu, so each display change shows at once.
void draw_preview() {
    if (!fe.game_running || !fe.renderer) return;
    const SDL_Rect view = display_preview_view();
    // Width 0 is how display_preview_view says there is no room.
    if (view.w <= 0) return;
    // The picture is laid out from 0,0 in an area of view.w by view.h, so the viewport moves it
    // into place. Passing nullptr afterwards gives the whole output back to whatever is drawn
    // next.
    SDL_RenderSetViewport(fe.renderer, &view);
    draw_picture(fe.picture, fe.renderer, fe.settings, view.w, view.h, false);
    SDL_RenderSetViewport(fe.renderer, nullptr);
}
}  // namespace

// Margins are hundredths of the UI scale, in whole pixels. With a 1280x720 output, a scale of 32
// and a left edge of 665, the right margin is 32 * 48 / 100 = 15, the width 1280 - 15 - 665 = 600,
// the top 48 and the height 720 - 38 - 48 = 634. An area no wider than two scale units (64 here)
// counts as no room.
SDL_Rect display_preview_view() {
    const int w = fe.output_width, h = fe.output_height;
    const int u = fe.ui_scale;
    const int x0 = preview_left(w * 52 / 100);
    const int d = w - u * 48 / 100 - x0;
    if (d <= 2 * u) return SDL_Rect{0, 0, 0, 0};
    return SDL_Rect{x0, u * 150 / 100, d, h - u * 120 / 100 - u * 150 / 100};
}

void rotation_text(int32_t rotation, char* out, size_t capacity) {
    // The mask brings any number into 0-3, negative ones included: 5 becomes 1 and reads "90", -1
    // becomes 3 and reads "270".
    const int32_t r = rotation & 3;
    format_text(out, capacity, "%d%s", r * 90, r == game_rotation() ? " (original)" : "");
}

// The defaults go in first because the calls after them read the settings. The colour table is
// marked for rebuilding since brightness and gamma belong to this section. Menu Accent stands on
// the same page but is stored under "ui", so it keeps its value.
void restore_display_defaults() {
    restore_section_defaults("display");
    fe.picture.colour_table_dirty = true;
    apply_filter();
    apply_vsync();
    apply_window_size();
    show_toast("Display settings restored");
}

void toggle_rewind() {
    // The setting is a toggle, so a step of 1 flips it whichever way it stood. It has to flip
    // before the calls below, which act on the new value.
    change_setting(&FrontendSettings::rewind, 1);
    // A running game's history starts afresh; without one, a ring left from the last game goes
    // when rewind is switched off.
    if (fe.game_running)
        reset_rewind();
    else
        follow_rewind_setting();
}

void step_rewind_limit(int32_t steps) {
    change_setting(&FrontendSettings::rewind_mb, steps);
    // The limit is read back after the step, because the table stops it at 16 and 512. Shifting by
    // 20 turns megabytes into bytes: 64 becomes 67108864.
    fe.rewind.budget = static_cast<uint64_t>(fe.settings.rewind_mb) << 20;
}

int32_t audio_device_step(int32_t current, int32_t change, int32_t count) {
    // The sum is taken in 64 bits so that a large step cannot overflow. With 3 devices, one step
    // up from 2 gives 3 and wraps to -1, and one step down from -1 gives -2 and wraps to 2. With
    // no devices every result is -1.
    const int64_t d = int64_t{current} + change;
    if (d < -1) return count > 0 ? count - 1 : -1;
    if (d >= count) return -1;
    return static_cast<int32_t>(d);
}

void page_display() {
    FrontendSettings& s = fe.settings;
    char value[64];
    begin_page("Display", "");

    // The step's direction does not matter for a toggle: left and right both flip it.
    // apply_fullscreen comes second because it reads the flipped value.
    if (int32_t c = choice_row("Mode", s.fullscreen ? "Fullscreen" : "Windowed", true,
                               "Borderless fullscreen or a window.")) {
        change_setting(&FrontendSettings::fullscreen, c);
        apply_fullscreen();
    }
    // The buffer is shared by many rows, so its text is formatted right before the row that shows
    // it.
    format_text(value, sizeof value, "%dx", s.window_scale);
    // The row is disabled in full screen, where the window size has no visible effect. After a
    // step the fitting in apply_window_size may lower the setting again, so a scale too large for
    // the desktop does not stay.
    if (int32_t c = choice_row("Window Size", value, !s.fullscreen,
                               "Initial window size as a multiple of the native height.")) {
        change_setting(&FrontendSettings::window_scale, c);
        apply_window_size();
    }
    // Scaling and aspect need no follow-up call: draw_picture is handed fe.settings each time it
    // draws.
    if (int32_t c = choice_row("Scaling", name_of(scale_names, s.scale_mode), true,
                               "Integer keeps every source line the same height (pixel-perfect)."))
        change_setting(&FrontendSettings::scale_mode, c);
    if (int32_t c = choice_row("Aspect Ratio", name_of(aspect_names, s.aspect_mode), true,
                               "4:3 matches the original arcade monitor."))
        change_setting(&FrontendSettings::aspect_mode, c);
    // Filtering is a property of the game texture rather than something looked up while drawing,
    // so it has to be set on the texture after the change.
    if (int32_t c = choice_row("Filtering", name_of(filter_names, s.filter), true, nullptr)) {
        change_setting(&FrontendSettings::filter, c);
        apply_filter();
    }
    if (int32_t c = choice_row("VSync", on_off(s.vsync), true, "Synchronise presentation with the display refresh.")) {
        change_setting(&FrontendSettings::vsync, c);
        apply_vsync();
    }
    if (int32_t c = choice_row("Frame Pacing", name_of(pacing_names, s.pacing), true,
                               "Exact keeps the game's own frame rate; Display sync locks one game frame per "
                               "refresh when the display is 59-61 Hz."))
        change_setting(&FrontendSettings::pacing, c);
    rotation_text(s.rotation, value, sizeof value);
    if (int32_t c = choice_row("Rotation", value, true, "Rotate the picture for rotated or vertical monitors.")) {
        change_setting(&FrontendSettings::rotation, c);
        apply_window_size();  // a window turns with the picture
    }
    format_text(value, sizeof value, "%d%%", s.scanlines);
    if (int32_t c = choice_row("Scanlines", value, true, "Darkens every other line of the scaled picture."))
        change_setting(&FrontendSettings::scanlines, c);
    if (int32_t c = choice_row("Phosphor Mask", name_of(mask_names, s.mask), true, "Simulated CRT phosphor pattern."))
        change_setting(&FrontendSettings::mask, c);
    format_text(value, sizeof value, "%d%%", s.mask_strength);
    // The strength can be changed only while a mask is chosen; value 0 is "Off". The stored
    // strength is kept meanwhile.
    if (int32_t c = choice_row("Mask Strength", value, s.mask != 0, nullptr))
        change_setting(&FrontendSettings::mask_strength, c);
    format_text(value, sizeof value, "%d%%", s.brightness);
    if (int32_t c = choice_row("Brightness", value, true, nullptr)) {
        change_setting(&FrontendSettings::brightness, c);
        // Brightness and gamma act through a colour table, and without this mark the picture would
        // keep using the table made from the old value.
        fe.picture.colour_table_dirty = true;
    }
    // Gamma is stored in hundredths, so the default 100 reads "1.00", one step of 5 up reads
    // "1.05", and the range 50-200 is 0.50 to 2.00.
    format_text(value, sizeof value, "%.2f", s.gamma / 100.0);
    if (int32_t c = choice_row("Gamma", value, true, nullptr)) {
        change_setting(&FrontendSettings::gamma, c);
        fe.picture.colour_table_dirty = true;
    }
    if (int32_t c = choice_row("Background", name_of(border_names, s.border), true,
                               "What fills the space around the picture."))
        change_setting(&FrontendSettings::border, c);
    if (int32_t c = choice_row("Menu Accent", name_of(accent_names, s.accent), true, nullptr))
        change_setting(&FrontendSettings::accent, c);
    if (action_row("Restore Defaults", true, "Reset display settings only.")) restore_display_defaults();

    end_page();
    // Drawn after the rows have been handled, so the preview already shows a change made in this
    // pass.
    draw_preview();
    save_and_pop_on_back();
}

void page_audio() {
    FrontendSettings& s = fe.settings;
    char value[300];
    begin_page("Audio", "");

    format_text(value, sizeof value, "%d%%", s.volume);
    if (int32_t c = choice_row("Master Volume", value, true, nullptr)) change_setting(&FrontendSettings::volume, c);
    if (int32_t c = choice_row("Mute", on_off(s.mute), true, nullptr)) change_setting(&FrontendSettings::mute, c);

    // The 0 asks SDL for output devices, not capture devices. The count can be -1 when SDL cannot
    // list them; the search then does not run and the device row is disabled. SDL's device indexes
    // refer to the latest count, so it is taken before any name is asked for.
    const int devices = SDL_GetNumAudioDevices(0);
    int32_t current = -1;
    // The setting holds the device's name because indexes shift as devices come and go. When no
    // name is stored, or the stored device is not plugged in, current stays -1 and the row shows
    // the system default.
    for (int i = 0; s.device[0] && i < devices; ++i) {
        const char* name = SDL_GetAudioDeviceName(i, 0);
        if (name && std::strcmp(name, s.device) == 0) {
            current = i;
            break;
        }
    }
    const char* current_name = current >= 0 ? SDL_GetAudioDeviceName(current, 0) : nullptr;
    // Without a device the rows say so, with SDL's reason from the log, instead of a device, rates
    // and counts that would read as working sound.
    const char* off_reason = audio_off_reason();
    const char* device_shown = current_name ? current_name : "System default";
    // device_shown may point into value from here on, so the buffer must not be formatted again
    // until the device row has been drawn.
    if (off_reason) {
        format_text(value, sizeof value, "Off (%s)", device_shown);
        device_shown = value;
    }
    if (int32_t c = choice_row("Output Device", device_shown, devices >= 1, "Changes take effect immediately.")) {
        // With two devices, a step up from the system default (-1) picks device 0. A choice of -1,
        // or a device SDL gives no name for, clears the stored name, which means the system
        // default.
        const int32_t chosen = audio_device_step(current, c, devices);
        const char* name = chosen >= 0 ? SDL_GetAudioDeviceName(chosen, 0) : nullptr;
        copy_text(s.device, sizeof s.device, name ? name : "");
        reopen_audio();
    }
    format_text(value, sizeof value, "%d ms", s.latency_ms);
    if (int32_t c = choice_row("Latency Target", value, true,
                               "Lower is more responsive; raise it only if you hear crackling.")) {
        // The latency is fixed when the output is opened, so a new target takes a reopen. Volume
        // and mute above get by without one.
        change_setting(&FrontendSettings::latency_ms, c);
        reopen_audio();
    }
    if (off_reason) {
        display_row("Output Format", "Audio off",
                    "The game's sound chip runs at its native rate and is resampled to the device.");
        // A non-null reason means that sound is off, even when its text is empty; the fixed
        // sentence stands in for an empty one.
        display_row("Diagnostics", off_reason[0] ? off_reason : "No audio device was opened",
                    "Counts since start. Non-zero values point to a timing problem; see the log.");
    } else {
        // The game's rate need not be a whole number, so it is rounded for display; the second
        // figure is the rate of the opened output.
        format_text(value, sizeof value, "%d Hz -> %d Hz", static_cast<int>(std::lround(fe.game->audio_rate)),
                    fe.audio_spec.freq);
        display_row("Output Format", value,
                    "The game's sound chip runs at its native rate and is resampled to the device.");
        format_text(value, sizeof value, "%d underruns, %d drops", fe.underruns, fe.drops);
        display_row("Diagnostics", value,
                    "Counts since start. Non-zero values point to a timing problem; see the log.");
    }
    display_row("Music / Effects Volume", "Not exposed",
                "The board mixes music and effects on one chip, so separate levels are not available.");

    end_page();
    save_and_pop_on_back();
}

void page_extras() {
    FrontendSettings& s = fe.settings;
    const bool rewind_feature = fe.features[static_cast<int>(Feature::rewind)] != 0;
    const bool movies_feature = fe.features[static_cast<int>(Feature::input_movies)] != 0;
    char value[FE_PATH_MAX + 64];
    begin_page("Extras", "");

    // The size of the step is ignored, since toggle_rewind flips the setting itself. A game
    // without the feature shows "Unsupported" on a disabled row, whatever the setting holds.
    if (choice_row("Rewind", rewind_feature ? on_off(s.rewind) : "Unsupported", rewind_feature,
                   "Hold the Rewind hotkey (Backspace) to step back in time."))
        toggle_rewind();
    format_text(value, sizeof value, "%d MB", s.rewind_mb);
    // Enabled by the setting as it stands now, so switching rewind on in the row above opens this
    // one in the same pass.
    if (int32_t c = choice_row("Rewind Memory Limit", value, s.rewind != 0,
                               "Older history is discarded beyond this budget."))
        step_rewind_limit(c);
    if (fe.rewind.entries) {
        format_rewind_history(value, sizeof value);
        display_row("Rewind History", value, nullptr);
    }
    if (int32_t c = choice_row("Autosave on Exit", on_off(s.autosave_exit), true, nullptr))
        change_setting(&FrontendSettings::autosave_exit, c);
    if (int32_t c = choice_row("Autosave on Main Menu", on_off(s.autosave_menu), true, nullptr))
        change_setting(&FrontendSettings::autosave_menu, c);
    if (int32_t c = choice_row("Pause When Unfocused", on_off(s.pause_on_focus_loss), true, nullptr))
        change_setting(&FrontendSettings::pause_on_focus_loss, c);

    // Taken once, so that the rows below agree with each other even when one of them starts or
    // stops a recording in this pass.
    const bool recording = fe.movie_file != nullptr;
    if (!recording) {
        if (action_row("Record Input Movie", movies_feature && fe.game_running,
                       "Records your inputs from the current moment; replays exactly.")) {
            start_recording();
            close_menu();
        }
    } else if (action_row("Stop Recording", true, fe.movie_label)) {
        stop_recording();
    }
    // The search for a movie stands last in the condition, so it runs only once the row has been
    // chosen and not on each drawing of the page.
    if (action_row("Play Latest Movie", !recording && fe.rom_loaded,
                   "Loads the movie's starting point and replays its inputs.") &&
        movie_to_play()) {
        // Playing replaces the running game's state, so a running game is asked about first.
        // Without one the movie starts at once, and the menu closes only if it really started.
        if (fe.game_running)
            show_confirm(ConfirmAction::PlayMovie, 99, "Play the latest movie? Unsaved progress will be lost.");
        else if (play_latest_movie())
            close_menu();
    }
    if (action_row("Take Screenshot", fe.game_running != 0, fe.screenshots_dir)) take_screenshot();
    display_row("Data Folder", fe.data_dir, "Settings, save states, screenshots, movies and the log live here.");
    // The row only opens the question; nothing is reset until the player confirms it.
    if (action_row("Reset All Settings", true, "Restores every setting and mapping. Save states are kept."))
        show_confirm(ConfirmAction::ResetAllSettings, 0,
                     "Reset all settings and controls to defaults? Save states are kept.");

    end_page();
    save_and_pop_on_back();
}
