// Input bindings, controllers, hotkeys and the per-frame input word.
#pragma once

#include <SDL.h>

#include <cstdint>

#include "frontend/frontend_state.h"

extern const char* const hotkey_keys[FE_HOTKEY_COUNT];    // [hotkeys] keys of settings.ini
extern const char* const hotkey_labels[FE_HOTKEY_COUNT];  // names shown by the Hotkeys page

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
// The key of this press was used by a frontend shortcut: it reaches no input row until released.
void take_key(int32_t scancode);
// The word of one game frame from the held bindings.
uint32_t build_input_word();
