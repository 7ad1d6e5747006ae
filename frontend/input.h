// Input bindings, controllers, hotkeys and the per-frame input word.
#pragma once

#include <SDL.h>

#include <cstdint>

#include "frontend/frontend_state.h"

// One row a hotkey, row h for hotkey h: its [hotkeys] key in settings.ini, the name the Hotkeys
// page shows, and its default binding.
struct HotkeyRow {
    Hotkey hotkey;
    const char* ini_key;
    const char* label;
    InputBinding default_binding;
};

inline constexpr HotkeyRow hotkey_rows[FE_HOTKEY_COUNT] = {
    {Hotkey::menu, "menu", "Quick Menu", {SDL_SCANCODE_ESCAPE, -1, -1}},
    {Hotkey::quick_save, "quick_save", "Quick Save", {SDL_SCANCODE_F5, -1, -1}},
    {Hotkey::quick_load, "quick_load", "Quick Load", {SDL_SCANCODE_F9, -1, -1}},
    {Hotkey::slot_prev, "slot_prev", "Previous Slot", {SDL_SCANCODE_F6, -1, -1}},
    {Hotkey::slot_next, "slot_next", "Next Slot", {SDL_SCANCODE_F7, -1, -1}},
    {Hotkey::screenshot, "screenshot", "Screenshot", {SDL_SCANCODE_F12, -1, -1}},
    {Hotkey::fullscreen, "fullscreen", "Toggle Fullscreen", {SDL_SCANCODE_F11, -1, -1}},
    {Hotkey::rewind, "rewind", "Rewind (hold)", {SDL_SCANCODE_BACKSPACE, -1, -1}},
    {Hotkey::pause, "pause", "Pause", {SDL_SCANCODE_PAUSE, SDL_SCANCODE_P, -1}},
    {Hotkey::toggle_fps, "toggle_fps", "Toggle FPS", {SDL_SCANCODE_F10, -1, -1}},
    {Hotkey::reset, "reset", "Reset Game", {SDL_SCANCODE_F3, -1, -1}},
};

constexpr bool hotkey_rows_in_order() {
    for (int h = 0; h < FE_HOTKEY_COUNT; h++)
        if (static_cast<int>(hotkey_rows[h].hotkey) != h) return false;
    return true;
}
static_assert(hotkey_rows_in_order(), "row h of hotkey_rows must be hotkey h");

// Rows of the descriptor's input table that the frontend handles: at most FE_MAX_INPUTS.
int input_row_count();
// Readouts of the descriptor that the frontend handles: at most FE_MAX_READOUTS.
int readout_count();
// Players the control pages and the input display show: player_count, taken as 2 below 1 and 4
// above 4.
int shown_player_count();

void set_default_input_bindings();
void set_default_hotkeys();

void open_controllers();
void close_controllers();

int32_t binding_held(const InputBinding& binding, int32_t player, const uint8_t* keys, int key_count);
int32_t menu_combo_held();
int32_t hotkey_event_matches(const SDL_Event& event, Hotkey hotkey);

// Input word and pulse counters to 0.
void clear_input_state();
// Every row counts as held, so nothing reaches the game before it is released.
void mark_inputs_held();
// Clears the input state, marks every row held and tells the game nothing is pressed.
void release_inputs();
// A press of Enter or keypad Enter while either Alt key is held: it toggles full screen and is
// nothing else (no menu input, no binding, no hotkey).
bool is_alt_enter(const SDL_Event& event);
// The key of this press was used by a frontend shortcut: it reaches no input row until released.
void take_key(int32_t scancode);
// The word of one game frame from the held bindings.
uint32_t build_input_word();
