/*
 * Draws the menu pages for controls, hotkeys, player controllers and DIP switches, and runs the
 * capture that binds a key or a controller input. A binding row shows its texts and passes its
 * index and table to begin_capture, which stores them in fe and pushes the Capture page. From then
 * on capture_event looks the binding up from those fields, writes one column of it and pops the
 * page, while page_capture draws the prompt and ends the wait after five seconds. The pages run
 * anew on each pass and edit the tables in fe directly, so a change shows the next time the text
 * is built.
 */
#include "frontend/controls.h"

#include <SDL.h>

#include <cstdio>

#include "frontend/dip_switches.h"
#include "frontend/draw.h"
#include "frontend/files.h"
#include "frontend/font.h"
#include "frontend/input.h"
#include "frontend/lifecycle.h"
#include "frontend/menu.h"
#include "frontend/menu_pages.h"
#include "frontend/page_rows.h"
#include "frontend/settings.h"

void pad_code_name(int32_t code, char out[pad_name_capacity]) {
    static const char* const buttons[21] = {"A",      "B",       "X",       "Y",       "Back",    "Guide",
                                            "Start",  "L3",      "R3",      "LB",      "RB",      "D-Up",
                                            "D-Down", "D-Left",  "D-Right", "Misc",    "Paddle1", "Paddle2",
                                            "Paddle3", "Paddle4", "Touchpad"};
    // Negative codes mean unbound, 0 to 20 index the button table, 21 to 99 are buttons without a
    // name here, and 100 upwards are axis directions. capture_event writes codes in this layout,
    // so both must change together.
    if (code < 0) {
        std::snprintf(out, pad_name_capacity, "-");
    } else if (code <= 20) {
        std::snprintf(out, pad_name_capacity, "%s", buttons[code]);
    } else if (code < 100) {
        std::snprintf(out, pad_name_capacity, "Button %d", code);
    } else {
        // Each axis takes two codes from 100 on, the even one for its negative direction: 103
        // gives axis (103 - 100) / 2 = 1 and, being odd, "+".
        const int axis = (code - 100) / 2;
        const char* name = axis < SDL_CONTROLLER_AXIS_MAX
                               ? SDL_GameControllerGetStringForAxis(static_cast<SDL_GameControllerAxis>(axis))
                               : nullptr;
        std::snprintf(out, pad_name_capacity, "%s%s", name ? name : "axis", code % 2 == 0 ? "-" : "+");
    }
}

void key_name(int32_t key, char* out, size_t capacity) {
    if (key < 0) {
        copy_text(out, capacity, "-");
        return;
    }
    // The range is checked before the cast, as key may hold a number that is no scancode. SDL
    // answers an unnamed scancode with an empty string, hence the test of the first character.
    const char* name = key < SDL_NUM_SCANCODES ? SDL_GetScancodeName(static_cast<SDL_Scancode>(key)) : nullptr;
    copy_text(out, capacity, name && name[0] ? name : "?");
}

void binding_text(const InputBinding& binding, char* out, size_t capacity) {
    char key[64], alt[64], pad[pad_name_capacity];
    key_name(binding.key, key, sizeof key);
    key_name(binding.alt_key, alt, sizeof alt);
    pad_code_name(binding.pad, pad);
    format_text(out, capacity, "%s / %s   |   %s", key, alt, pad);
}

void binding_row_input(InputBinding& binding, int32_t row, int32_t hotkeys, bool activated, bool selected) {
    const MenuInput& in = fe.menu_input;
    // Activation goes first, so a row activated in this pass ignores the other keys. The remaining
    // keys count only on the selected row, as fe.menu_input is shared by all rows of the page.
    if (activated) {
        begin_capture(row, hotkeys != 0, 0);
    } else if (selected) {
        if (in.right)
            begin_capture(row, hotkeys != 0, 1);
        else if (in.action == 1)
            begin_capture(row, hotkeys != 0, 2);
        else if (in.action == 2)
            binding = InputBinding{-1, -1, -1};
    }
}

void player_controller_text(int32_t assignment, char* out, size_t capacity) {
    if (assignment == -1) {
        copy_text(out, capacity, "Automatic");
    } else if (assignment >= 0 && assignment < fe.controller_count && assignment < FE_MAX_CONTROLLERS) {
        const char* name = fe.controllers[assignment] ? SDL_GameControllerName(fe.controllers[assignment]) : nullptr;
        format_text(out, capacity, "%d: %s", assignment + 1, name ? name : "");
    } else {
        format_text(out, capacity, "Controller %d (not connected)", assignment + 1);
    }
}

// ---- the Capture page ----

void begin_capture(int32_t row, bool hotkeys, int32_t column) {
    // The target is kept as row, table and column, not as a pointer, and capture_binding checks it
    // again at each use.
    fe.capture_row = row;
    fe.capture_hotkeys = hotkeys ? 1 : 0;
    fe.capture_column = column;
    fe.capture_started_at = fe_now();
    // Pressing Alt and then another key binds that other key and leaves capture_alt_down set.
    // Without this reset, the next capture could bind the old Alt on its release.
    fe.capture_alt_down = 0;
    push_page(MenuPage::Capture);
}

static InputBinding* capture_binding() {
    // A null result covers every target out of range, so callers that get a binding may rely on a
    // column of 0 to 2 and a valid row.
    if (fe.capture_column < 0 || fe.capture_column > 2 || fe.capture_row < 0) return nullptr;
    if (fe.capture_hotkeys) return fe.capture_row < FE_HOTKEY_COUNT ? &fe.hotkey_bindings[fe.capture_row] : nullptr;
    // Without a game the input table counts as empty, so a binding returned from here also implies
    // that fe.game is set.
    if (fe.capture_row >= (fe.game ? input_row_count() : 0)) return nullptr;
    return &fe.input_bindings[fe.capture_row];
}

static const char* capture_target_name() {
    // This check also guards the lookups below: the row is in range, and for an input row fe.game
    // is not null.
    if (!capture_binding()) return "";
    if (fe.capture_hotkeys) return hotkey_rows[fe.capture_row].label;
    const char* label = fe.game->inputs[fe.capture_row].label;
    return label ? label : "";
}

static double capture_age_s() {
    // Both tick values become doubles before the division, which keeps the fractions of a second
    // that the countdown rounds.
    return static_cast<double>(fe_ticks_since(fe.capture_started_at)) / static_cast<double>(fe_frequency());
}

void capture_event(const SDL_Event& e) {
    if (top_page() != MenuPage::Capture) return;
    InputBinding* b = capture_binding();
    // With no binding left to write to, the page closes at the first event instead of waiting for
    // the time-out.
    if (!b) {
        pop_page();
        return;
    }
    // Escape normally cancels, but in a key column of the menu hotkey it is bound like another
    // key.
    const bool menu_binding = fe.capture_hotkeys && fe.capture_row == static_cast<int>(Hotkey::menu);
    const int column = fe.capture_column;
    const bool key_column = column == 0 || column == 1;
    // Shared by the press of an ordinary key and the release of an Alt key. It closes the page, so
    // one capture binds one key.
    const auto bind_key = [&](int32_t sc) {
        (column == 0 ? b->key : b->alt_key) = sc;
        pop_page();
    };
    if (e.type == SDL_KEYDOWN) {
        // The key that opened the page may still be held, and its repeats must not bind it.
        if (e.key.repeat) return;
        const int32_t sc = e.key.keysym.scancode;
        // Alt+Enter only toggles full screen: neither key is bound, and the page waits on. So an
        // Alt key is bound when it is let go with nothing pressed meanwhile.
        if (is_alt_enter(e)) {
            fe.capture_alt_down = 0;
        } else if (sc == SDL_SCANCODE_ESCAPE && !menu_binding) {
            pop_page();
        } else if (!key_column) {
            // In the controller column keys are ignored, apart from the Escape handled above.
            return;
        } else if (sc == SDL_SCANCODE_LALT || sc == SDL_SCANCODE_RALT) {
            fe.capture_alt_down = sc;
        } else {
            bind_key(sc);
        }
    } else if (e.type == SDL_KEYUP) {
        // Only the release of the Alt noted on its press counts, so letting go of the key that
        // opened the page does nothing.
        if (key_column && fe.capture_alt_down && e.key.keysym.scancode == fe.capture_alt_down)
            bind_key(fe.capture_alt_down);
    } else if (column == 2 && e.type == SDL_CONTROLLERBUTTONDOWN) {
        b->pad = e.cbutton.button;
        pop_page();
    } else if (column == 2 && e.type == SDL_CONTROLLERAXISMOTION) {
        const int value = e.caxis.value;
        // An axis runs from -32768 to 32767, so about three quarters of its travel is needed. A
        // resting stick that is slightly off centre binds nothing.
        if (value > 24000 || value < -24000) {
            // The reverse of pad_code_name: axis 1 at -30000 stores 100 + 2 + 0 = 102, and at
            // 30000 it stores 103.
            b->pad = 100 + 2 * e.caxis.axis + (value > 0 ? 1 : 0);
            pop_page();
        }
    }
}

void page_capture() {
    SDL_Renderer* r = fe.renderer;
    const int u = fe.ui_scale;
    const int w = fe.output_width, h = fe.output_height;
    const double age = capture_age_s();
    // The time-out is tested before drawing, so the pass that ends the capture draws none of the
    // prompt and leaves the binding as it was.
    if (age >= 5.0) {
        pop_page();
        return;
    }
    darken_window(0x000000aa);
    // Sizes are hundredths of the interface scale: at u = 100 the panel is 720 by 220 pixels, and
    // half of each is taken off the window's centre to place it.
    fill_rounded_rect(r, w / 2 - u * 360 / 100, h / 2 - u * 110 / 100, u * 720 / 100, u * 220 / 100, u * 14 / 100,
                      0x181b26fa);
    draw_text(r, fe.capture_column == 2 ? "Press a controller button or move a stick for" : "Press a key for", w / 2,
              h / 2 - u * 70 / 100, u * 24 / 100, 0xc8ccd6ff, align_centre);
    draw_text(r, capture_target_name(), w / 2, h / 2 - u * 30 / 100, u * 36 / 100, accent_colour(fe.settings.accent),
              align_centre);
    char countdown[64];
    const double left = 5.0 - age;
    // The seconds are rounded, not cut: at an age of 0.4 the remaining 4.6 shows as 5.
    std::snprintf(countdown, sizeof countdown, "Waiting %.0f s  -  Esc cancels", left > 0 ? left : 0.0);
    fe_redraw_within(100);  // the countdown, and the time-out
    draw_text(r, countdown, w / 2, h / 2 + u * 40 / 100, u / 5, 0x8c92a0ff, align_centre);
}

// ---- pages ----

namespace {
const char* const combo_names[] = {"Back + Start", "Guide", "Right stick click", "L3 + R3"};
static_assert(names_every_value(combo_names, &FrontendSettings::menu_combo));

void binding_row(const char* label, InputBinding& binding, int32_t index, int32_t hotkeys, const char* help) {
    char value[200];
    binding_text(binding, value, sizeof value);
    // Asked before menu_row adds the row, because afterwards the next row would be a different
    // one.
    const bool selected = next_row_selected();
    int change = 0;
    const bool activated = menu_row(label, value, true, &change, help);
    binding_row_input(binding, index, hotkeys, activated, selected);
}

}  // namespace

void page_controls() {
    FrontendSettings& s = fe.settings;
    char value[32];
    begin_page("Controls", "Enter: keyboard   Right: alternate key   Y/Tab: controller   Del: clear");
    if (int32_t c = choice_row("Quick Menu (controller)", name_of(combo_names, s.menu_combo), true,
                               "Controller shortcut that opens the in-game menu. Esc always works."))
        change_setting(&FrontendSettings::menu_combo, c);
    if (action_row("Hotkeys", true, "Quick save/load, slots, screenshot, rewind, pause.")) push_page(MenuPage::Hotkeys);
    if (action_row("Player Controllers", true, "Which connected controller drives Player 1 and Player 2."))
        push_page(MenuPage::PlayerControllers);
    format_text(value, sizeof value, "%d%%", s.deadzone);
    if (int32_t c = choice_row("Stick Dead Zone", value, true, "Analog sticks act as the D-pad beyond this deflection."))
        change_setting(&FrontendSettings::deadzone, c);
    for (int i = 0; i < input_row_count(); ++i) {
        const char* label = fe.game->inputs[i].label;
        // The index i serves the game's input table and fe.input_bindings alike. It is passed on
        // with 0 for hotkeys, so that a capture writes to this same entry.
        binding_row(label ? label : "", fe.input_bindings[i], i, 0,
                    "Enter: set key.  Right: set alternate key.  Y or Tab: set controller button.  Delete/X: clear.");
    }
    if (action_row("Restore Default Controls", true, nullptr))
        show_confirm(ConfirmAction::ResetControls, 0, "Restore all default keyboard and controller mappings?");
    end_page();
    save_and_pop_on_back();
}

void page_hotkeys() {
    begin_page("Hotkeys", "Enter: key   Right: alternate key   Y/Tab: controller   Del: clear");
    // Labels and bindings share the index h, and the 1 directs a capture to the hotkey table.
    for (int h = 0; h < FE_HOTKEY_COUNT; ++h)
        binding_row(hotkey_rows[h].label, fe.hotkey_bindings[h], h, 1,
                    h == 0 ? "Esc is always available as a fallback for the menu." : nullptr);
    end_page();
    save_and_pop_on_back();
}

void page_player_controllers() {
    char label[32], value[160];
    begin_page("Player Controllers", "");
    for (int p = 0; p < shown_player_count(); ++p) {
        int32_t& assignment = fe.settings.player_controller[p];
        format_text(label, sizeof label, "Player %d", p + 1);
        player_controller_text(assignment, value, sizeof value);
        if (int32_t c = choice_row(label, value, true, "Coin, service and test accept every controller."))
            assignment = step_clamped(assignment, c, 1, -1, 7);
    }
    // Capped because the loop below indexes the controllers array with it. The numbers shown match
    // those in player_controller_text.
    const int open = fe.controller_count < FE_MAX_CONTROLLERS ? fe.controller_count : FE_MAX_CONTROLLERS;
    for (int i = 0; i < open; ++i) {
        const char* name = fe.controllers[i] ? SDL_GameControllerName(fe.controllers[i]) : nullptr;
        format_text(label, sizeof label, "Connected %d", i + 1);
        display_row(label, name ? name : "", nullptr);
    }
    if (open <= 0) display_row("No controllers connected", nullptr, "Plug one in at any time; it is detected automatically.");
    end_page();
    save_and_pop_on_back();
}

void page_gameplay() {
    begin_page("Gameplay", "Cabinet DIP switches - applied when the game is next started or restarted");
    // A missing table or a negative count gives no switch rows, and the rest of the page still
    // works.
    const int64_t switches = fe.game->dip_switches && fe.game->dip_switch_count > 0 ? fe.game->dip_switch_count : 0;
    for (int64_t i = 0; i < switches; ++i) {
        const DipSwitchDef& dip = fe.game->dip_switches[i];
        const int current = dip_current_setting(dip, fe.settings.dip_values);
        // A switch without settings has -1 as its current index and shows a blank value.
        const char* shown = current >= 0 && dip.settings[current].label ? dip.settings[current].label : "";
        if (int32_t c = choice_row(dip.label ? dip.label : "", shown, true, nullptr))
            dip_step(dip, fe.settings.dip_values, c);
    }
    if (action_row("Restore Defaults", true, nullptr)) dip_restore_defaults(fe.settings.dip_values);
    // The running test comes first, so without a running game the row is not even added to the
    // page.
    if (fe.game_running && action_row("Restart Now to Apply", true, nullptr))
        show_confirm(ConfirmAction::RestartGame, 0,
                     "Restart the game with the new switch settings? Unsaved progress will be lost.");
    end_page();
    save_and_pop_on_back();
}
