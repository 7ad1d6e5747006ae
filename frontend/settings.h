// The user's settings: the table of settings (keys, defaults, ranges, steps), and their mapping
// onto settings.ini.
#pragma once

#include <cstdint>

#include "frontend/frontend_state.h"
#include "frontend/outcome.h"

// What a setting holds and how a settings page changes it.
enum class SettingKind : uint8_t {
    toggle,    // off or on: any change flips it
    listed,    // one of lo .. hi: a change moves by `step`, wrapping around at either end
    stepped,   // lo .. hi: a change moves by `step`, stopping at either end
    text,      // a name, chosen by its page
};

// What reading settings.ini does with a listed or stepped value outside the range; toggles and
// texts are taken as written (a text cut to its field).
enum class SettingRead : uint8_t { clamped, as_written };

// Where a setting lives: an integer member or a text member of FrontendSettings.
using SettingText = decltype(FrontendSettings::device);
struct SettingMember {
    int32_t FrontendSettings::*number = nullptr;
    SettingText FrontendSettings::*text = nullptr;
    constexpr SettingMember(int32_t FrontendSettings::*n) : number(n) {}
    constexpr SettingMember(SettingText FrontendSettings::*t) : text(t) {}
};

// A default: a number, a text, or a rule asked each time the defaults are restored.
struct SettingDefault {
    int32_t value = 0;
    const char* text = nullptr;
    int32_t (*rule)() = nullptr;
    constexpr SettingDefault(int32_t v) : value(v) {}
    constexpr SettingDefault(const char* t) : text(t) {}
    constexpr SettingDefault(int32_t (*r)()) : rule(r) {}
};

struct SettingRow {
    const char* section;
    const char* key;
    SettingMember member;
    SettingDefault initial;
    SettingKind kind;
    int32_t lo = 0, hi = 0;   // listed and stepped: the range
    int32_t step = 0;         // listed and stepped: one page step
    SettingRead read = SettingRead::clamped;   // listed and stepped
    constexpr int32_t count() const { return hi - lo + 1; }
};

// The default rules: full screen on a Steam Deck (SteamDeck or STEAM_DECK set), the game's own
// rotation.
int32_t on_steam_deck();
int32_t game_rotation();

// Every setting of FrontendSettings that has one key, in the order its keys are first written.
// Restoring the defaults, reading settings.ini, the settings pages' steps and ranges and each
// page's Restore Defaults (the rows of its section) all come from here. The settings with one key
// per player, DIP bank or panel, and the values saved with the settings but held outside them
// (ROM path, browser folder, slot, bindings), are handled apart in settings.cpp.
namespace setting_table {
using enum SettingKind;
using enum SettingRead;
//    section    key                   member                                  default        kind     lo  hi  step reading
inline constexpr SettingRow rows[] = {
    {"display", "fullscreen",          &FrontendSettings::fullscreen,          on_steam_deck, toggle},
    {"display", "window_scale",        &FrontendSettings::window_scale,        3,             stepped, 1,  8,   1},
    {"display", "scale_mode",          &FrontendSettings::scale_mode,          0,             listed,  0,  1,   1},
    {"display", "aspect_mode",         &FrontendSettings::aspect_mode,         0,             listed,  0,  1,   1},
    {"display", "filter",              &FrontendSettings::filter,              0,             listed,  0,  1,   1},
    {"display", "vsync",               &FrontendSettings::vsync,               1,             toggle},
    {"display", "pacing",              &FrontendSettings::pacing,              0,             listed,  0,  1,   1,  as_written},
    {"display", "scanlines",           &FrontendSettings::scanlines,           0,             stepped, 0,  100, 10},
    {"display", "mask",                &FrontendSettings::mask,                0,             listed,  0,  3,   1},
    {"display", "mask_strength",       &FrontendSettings::mask_strength,       30,            stepped, 0,  100, 10},
    {"display", "brightness",          &FrontendSettings::brightness,          100,           stepped, 50, 150, 5},
    {"display", "gamma",               &FrontendSettings::gamma,               100,           stepped, 50, 200, 5},
    {"display", "border",              &FrontendSettings::border,              1,             listed,  0,  2,   1},
    {"display", "rotation",            &FrontendSettings::rotation,            game_rotation, listed,  0,  3,   1},
    {"audio",   "volume",              &FrontendSettings::volume,              80,            stepped, 0,  100, 5},
    {"audio",   "mute",                &FrontendSettings::mute,                0,             toggle},
    {"audio",   "latency_ms",          &FrontendSettings::latency_ms,          64,            stepped, 16, 250, 8},
    {"audio",   "device",              &FrontendSettings::device,              "",            text},
    {"ui",      "accent",              &FrontendSettings::accent,              0,             listed,  0,  5,   1},
    {"ui",      "autosave_exit",       &FrontendSettings::autosave_exit,       1,             toggle},
    {"ui",      "autosave_menu",       &FrontendSettings::autosave_menu,       1,             toggle},
    {"ui",      "pause_on_focus_loss", &FrontendSettings::pause_on_focus_loss, 1,             toggle},
    {"ui",      "rewind",              &FrontendSettings::rewind,              0,             toggle},
    {"ui",      "rewind_mb",           &FrontendSettings::rewind_mb,           64,            stepped, 16, 512, 16},
    {"input",   "deadzone",            &FrontendSettings::deadzone,            30,            stepped, 5,  90,  5},
    {"input",   "menu_combo",          &FrontendSettings::menu_combo,          0,             listed,  0,  3,   1},
};
}  // namespace setting_table

// The row of an integer setting, found while compiling: naming a member without a row does not
// compile.
consteval const SettingRow& setting_row(int32_t FrontendSettings::*member) {
    for (const SettingRow& row : setting_table::rows)
        if (row.member.number && row.member.number == member) return row;
    throw "no row holds this setting";
}

// An integer setting named by its member where a function takes its row.
struct SettingName {
    const SettingRow& row;
    consteval SettingName(int32_t FrontendSettings::*member) : row(setting_row(member)) {}
};

// Every setting of the table's section back to its default; every other setting stays.
void restore_section_defaults(const char* section);

// Zeroes FrontendSettings and sets every default: the table's, then one controller per player,
// the DIP bank defaults and the panels'. The ROM path, browser folder, slot and bindings stay.
void restore_default_settings();
// restore_default_settings, then the default input bindings and hotkeys: what start-up reads
// settings.ini over, and what "Reset All Settings" returns to.
void restore_all_defaults();
// Reads settings.ini (when it exists) into the settings and the values saved with them, with
// the clamps applied; then forces rewind off when the feature is off and the slot into 1-10.
// A file that stands but gives nothing (too large, unreadable) is kept, and the outcome says
// what became of it for start-up to show once the window is there.
Outcome read_settings();
// Sets every key from the current values and writes the whole store to settings.ini.
bool save_settings();
// Parses up to n comma-separated decimal integers as "%d,%d,..." does; returns how many parsed.
int scan_int_list(const char* text, int32_t* out, int n);
// The filter setting onto the game texture, and the vsync setting onto the renderer.
void apply_filter();
void apply_vsync();
// The window size of the scale setting. The setting is lowered (and stays lowered) while the
// window would be wider than the desktop of that display less 40 pixels or higher than it less
// 80, but never below 1; without a known desktop it is left alone.
void fitted_window_size(int display, int* width, int* height);
// Full screen or a window, by the fullscreen setting. Leaving full screen, the window takes the
// size it had before (dragged by the player or set), else the fitted size; a window that stays
// one takes the fitted size. The Window Size setting is never changed here but by the fitting.
void apply_fullscreen();
// The window size setting (or the rotation) changed: a window takes the fitted size at once, and
// full screen leaves to it.
void apply_window_size();
// The audio output reopened from the settings, silent again while the menu stays open.
void reopen_audio();
// "Reset All Settings": defaults everywhere except the ROM path, slot and browser folder. Rewind
// is off by default, so its ring is freed.
void reset_all_settings();
// "Restore Default Controls": bindings, hotkeys, and the input section's settings (dead zone and
// menu combination).
void restore_default_controls();
