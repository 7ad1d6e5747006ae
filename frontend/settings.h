// The user's settings: defaults, clamps, and their mapping onto settings.ini.
#pragma once

#include <cstdint>

#include "frontend/frontend_state.h"
#include "frontend/picture.h"

// Zeroes FrontendSettings and sets every default, including the DIP bank defaults and the
// Steam Deck full-screen default. The ROM path, browser folder, slot and bindings stay.
void restore_default_settings();
// restore_default_settings, then the default input bindings and hotkeys: what start-up reads
// settings.ini over, and what "Reset All Settings" returns to.
void restore_all_defaults();
// Reads settings.ini (when it exists) into the settings and the values saved with them, with
// the clamps applied; then forces rewind off when the feature is off and the slot into 1-10.
void read_settings();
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
// Full screen or a window of the fitted size, by the fullscreen setting.
void apply_fullscreen();
// The audio output reopened from the settings, silent again while the menu stays open.
void reopen_audio();
// "Reset All Settings": defaults everywhere except the ROM path, slot and browser folder. Rewind
// is off by default, so its ring is freed.
void reset_all_settings();
// "Restore Default Controls": bindings, hotkeys, dead zone and menu combination.
void restore_default_controls();
// The display settings the picture reads, copied from the user settings of the same names.
PictureSettings picture_settings_from(const FrontendSettings& s);
