// The control and cabinet-switch pages: controller-code and binding texts, the binding rows'
// keys, the Capture page that binds, and the player controller choice.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frontend/frontend_state.h"

// Text of a controller code: "-" for none, a button name, "Button %d", or an axis and its sign.
constexpr int pad_name_capacity = 48;
void pad_code_name(int32_t code, char out[pad_name_capacity]);

// "-" for no key, SDL's scancode name, or "?" when SDL has no name for it.
void key_name(int32_t key, char* out, size_t capacity);
// "%s / %s   |   %s": key, alternate key and controller code.
void binding_text(const InputBinding& binding, char* out, size_t capacity);

// What a binding row does this pass. `binding` is the row's binding; `hotkeys` says which table
// the Capture page writes into; `row` is the binding's index there.
void binding_row_input(InputBinding& binding, int32_t row, int32_t hotkeys, bool activated, bool selected);

// Pushes the Capture page for a binding: row of the hotkey table (hotkeys) or of the input table,
// column 0 key, 1 alternate key, 2 controller.
void begin_capture(int32_t row, bool hotkeys, int32_t column);
// An event that arrives while the Capture page is on top (the event loop hands them all here).
void capture_event(const SDL_Event& e);
// The Capture page: waits five seconds for the key, button or stick to bind.
void page_capture();

// "Automatic", "%d: %s" for an open controller, or "Controller %d (not connected)".
void player_controller_text(int32_t assignment, char* out, size_t capacity);
