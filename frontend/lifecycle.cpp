/*
 * Takes a game from ROM file to running frames and back, and carries out confirmed actions.
 * load_rom_file only makes a ROM ready; start_game resets and runs it, run_game_step advances it
 * one frame a call, and leave_game stops play with the ROM still loaded. They share rom_loaded and
 * game_running in fe. show_confirm stores an action and its value there for run_confirm_action to
 * pick up later.
 */
#include "frontend/lifecycle.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "frontend/audio.h"
#include "frontend/file_actions.h"
#include "frontend/files.h"
#include "frontend/input.h"
#include "frontend/menu.h"
#include "frontend/movies.h"
#include "frontend/nvram.h"
#include "frontend/rewind.h"
#include "frontend/settings.h"
#include "frontend/states.h"

static void stop_for_frame_limit(const char* why) {
    // With --frames an automated run must end even when no game can run.
    if (!fe.frame_limit) return;
    log_printf("--frames %llu: %s", static_cast<unsigned long long>(fe.frame_limit), why);
    fe.exit_status = 1;
    fe.quit_requested = 1;
}

// The old game is given up before the new path is tried, so a failure returns 0 with no ROM loaded
// and the reason in rom_error.
int32_t load_rom_file(const char* path) {
    // settings.ini keeps the path for the next start, which may begin in another folder, and
    // outlive the folders a "sub/.." passed through.
    char chosen[FE_PATH_MAX];
    resolved_path(path, chosen, sizeof chosen);
    char message[512] = "";
    fe.game_running = 0;
    // Must come before unload_game, while the old game is still loaded.
    save_nvram();
    if (fe.game->unload_game) fe.game->unload_game();
    fe.rom_loaded = 0;
    fe.nvram_file_stale = 0;
    fe.nvram_file_kept = 0;
    // The ring's states belong to the game that goes; stepping back into them after another ROM
    // loads would hand that ROM a foreign state.
    if (fe.rewind.entries) reset_rewind();
    if (!chosen[0]) {
        std::snprintf(fe.rom_error, sizeof fe.rom_error, "No ROM selected.");
        return 0;
    }
    const int32_t loaded = fe.game->load_rom(chosen, message, sizeof message);
    message[sizeof message - 1] = 0;  // the game's text, whatever it wrote
    if (!loaded) {
        copy_text(fe.rom_error, sizeof fe.rom_error, message);
        log_printf("ROM %s rejected: %s", chosen, message);
        return 0;
    }
    // Set only once the ROM is accepted: a rejected one leaves rom_path as it was.
    copy_text(fe.rom_path, sizeof fe.rom_path, chosen);
    fe.rom_loaded = 1;
    fe.rom_error[0] = 0;
    if (fe.game->nvram_load) show_outcome(restore_nvram());
    fe.slots_dirty = 1;
    log_printf("ROM loaded: %s (fingerprint %08X)", chosen, fe.game->rom_fingerprint ? fe.game->rom_fingerprint() : 0u);
    return 1;
}

void start_game() {
    if (!fe.rom_loaded) return;
    end_movies();
    fe.game->apply_dips(fe.settings.dip_values);
    fe.game->reset_game();
    fe.game_running = 1;
    fe.paused = 0;
    fe.frame_counter = 0;
    release_inputs();
    // build_input_word now ignores held rows until all are up, so a key still down from the menu
    // does not act in the game.
    fe.inputs_blocked = 1;
    clear_audio();
    reset_rewind();
    fe.pacing_accumulator_ms = 0;
}

void leave_game(int32_t autosave) {
    save_nvram();
    // Slot 0 is the autosave. It is written only for a running game, so game_running is cleared
    // afterwards.
    if (autosave && fe.game_running && fe.features[static_cast<int>(Feature::save_states)]) save_slot(0);
    end_movies();
    fe.game_running = 0;
    release_inputs();
    clear_audio();
}

// The ROM that waits for the switch confirmation, whole: message_text holds 699 bytes of it, and
// a longer path cut there would name another file.
static char switch_rom_path[FE_PATH_MAX];

void choose_rom(const char* path) {
    char message[512] = "";
    const char* name = path_file_name(path);
    // A file that fails here leaves the running game untouched.
    const int32_t valid = fe.game->validate_rom(path, message, sizeof message);
    message[sizeof message - 1] = 0;
    if (!valid) {
        show_message_box("ROM not usable", "%s\n\n%s\n\nExpected: %s (Corvane set, unmodified).", name, message,
                         fe.game->rom_archive);
        return;
    }
    if (fe.game_running) {
        copy_text(fe.message_text, sizeof fe.message_text, path);
        copy_text(switch_rom_path, sizeof switch_rom_path, path);
        show_confirm(ConfirmAction::SwitchRom, 0, "Switch to %s? The current game will end.", name);
        return;
    }
    if (load_rom_file(path)) {
        save_settings();
        show_toast_naming("ROM ready: ", name);
        if (fe.menu_depth > 0) pop_page();
    } else {
        show_message_box("ROM not usable", "%s", fe.rom_error);
    }
}

// Returns without acting: the answer comes later, and run_confirm_action then reads the stored
// action and value.
void show_confirm(ConfirmAction action, int32_t value, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(fe.confirm_text, sizeof fe.confirm_text, format, ap);
    va_end(ap);
    fe.confirm_action = action;
    fe.confirm_value = value;
    fe.menu_cursor[static_cast<int>(MenuPage::Confirm)] = 1;  // "No" preselected
    push_page(MenuPage::Confirm);
}

static void close_menu_for_play() { close_menu(); }

void run_confirm_action() {
    switch (fe.confirm_action) {
    case ConfirmAction::PlayMovie:
        if (fe.confirm_value == 99 && play_latest_movie()) close_menu();
        break;
    case ConfirmAction::ExitGame:
        leave_game(fe.settings.autosave_exit);
        fe.quit_requested = 1;
        break;
    case ConfirmAction::ReturnToMainMenu:
        leave_game(fe.settings.autosave_menu);
        // The stack is cut to Main alone, so no page opened over the game is left beneath it.
        fe.menu_stack[0] = MenuPage::Main;
        fe.menu_depth = 1;
        break;
    case ConfirmAction::RestartGame:
    case ConfirmAction::NewGame:
        start_game();
        close_menu_for_play();
        break;
    case ConfirmAction::LoadSlot:
        // A failed load leaves the menu open; loading slot 0 leaves the current slot as it was.
        if (load_slot(fe.confirm_value)) {
            if (fe.confirm_value != 0) fe.slot = fe.confirm_value;
            close_menu();
        }
        break;
    case ConfirmAction::SaveSlot:
        save_slot(fe.confirm_value);
        // The current slot is 1-10: writing the autosave leaves it where it was.
        if (fe.confirm_value >= 1) fe.slot = fe.confirm_value;
        scan_slots();
        // The confirmation is gone already, so this drops the page under it. If none is left, play
        // resumes when a game runs, else Main opens; if Quick is left, the menu closes too;
        // another page stays.
        pop_page();
        if (fe.menu_depth == 0) {
            if (fe.game_running)
                close_menu_for_play();
            else
                push_page(MenuPage::Main);
        } else if (top_page() == MenuPage::Quick) {
            close_menu();
        }
        break;
    case ConfirmAction::ResetAllSettings:
        reset_all_settings();
        break;
    case ConfirmAction::ResetControls:
        restore_default_controls();
        break;
    case ConfirmAction::DeleteSlot: {
        char path[FE_PATH_MAX];
        state_path(fe.confirm_value, path, sizeof path);
        std::remove(path);
        fe.slots_dirty = 1;
        break;
    }
    case ConfirmAction::SwitchRom: {
        char path[FE_PATH_MAX];
        const size_t kept = std::strlen(fe.message_text);
        // A text that fills message_text to its last byte may be cut. When the whole copy begins
        // with it, the copy is used: a 900-byte path leaves only 699 bytes in message_text. A
        // shorter text is complete and taken as it is.
        if (kept == sizeof fe.message_text - 1 && std::strncmp(switch_rom_path, fe.message_text, kept) == 0)
            copy_text(path, sizeof path, switch_rom_path);
        else
            copy_text(path, sizeof path, fe.message_text);
        // Comes before the load, so that the autosave is made from the game being left. If the
        // load then fails, that game is gone all the same.
        leave_game(fe.settings.autosave_menu);
        if (load_rom_file(path)) {
            save_settings();
            show_toast_naming("ROM ready: ", path_file_name(path));
            fe.menu_stack[0] = MenuPage::Main;
            fe.menu_depth = 1;
        } else {
            show_message_box("ROM not usable", "%s", fe.rom_error);
        }
        break;
    }
    }
}

void run_game_step() {
    uint32_t word = 0;
    // A movie's word replaces live input. build_input_word is not called then, so pulse counters
    // and the input block stand still during playback.
    if (!movie_next_word(&word)) word = build_input_word();
    if (movie_record_word(word)) end_recording();
    fe.input_word = word;
    fe.game->set_inputs(word);

    char error[300];
    std::memset(error, 0, sizeof error);
    int32_t frames = 0;
    uint64_t t0 = fe_now();
    int32_t failed = fe.game->run_frame(fe.audio_buffer, &frames, error, sizeof error);
    uint64_t t1 = fe_now();
    // A running average, 95% old and 5% new: from 4 ms, one frame of 24 ms gives 3.8 + 1.2 = 5 ms.
    fe.game_frame_ms = fe.game_frame_ms * 0.95 + static_cast<double>(t1 - t0) * 1000.0 / static_cast<double>(fe_frequency()) * 0.05;
    fe.frame_counter++;
    fe.rate_window_frames++;
    if (failed) {
        error[sizeof error - 1] = 0;
        fe.game_running = 0;
        show_message_box("The game stopped",
                         "%s\n\nThe native translation does not interpret instructions, so it stops instead of "
                         "guessing. Your autosave and slots are unaffected. The log has details:\n%s",
                         error, fe.log_path);
        stop_for_frame_limit("the game stopped");
        return;
    }
    // The count comes from the game, so it is capped before that many frames are read from
    // audio_buffer.
    if (frames > fe.game->max_audio_frames) frames = fe.game->max_audio_frames;
    queue_game_audio(fe.audio_buffer, frames);
    if (fe.rewind.entries) {
        // The counter was raised above, so the first capture after a start is at frame 4, then 8
        // and 12.
        if (fe.frame_counter % 4 == 0)
            rewind_capture();
        else
            rewind_continue();
    }
    // A failed frame has returned above, so it does not reach this save.
    if (fe.frame_counter % 120 == 0) save_nvram();
}
