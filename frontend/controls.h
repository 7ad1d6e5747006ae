// The control and cabinet-switch pages: binding texts, the binding rows' keys and the player
// controller choice.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frontend/frontend_state.h"

// "-" for no key, SDL's scancode name, or "?" when SDL has no name for it.
void key_name(int32_t key, char* out, size_t capacity);
// "%s / %s   |   %s": key, alternate key and controller code.
void binding_text(const InputBinding& binding, char* out, size_t capacity);

// What a binding row does this pass. `binding` is the row's binding; `hotkeys` says which table
// the Capture page writes into; `row` is the binding's index there.
void binding_row_input(InputBinding& binding, int32_t row, int32_t hotkeys, bool activated, bool selected);

// "Automatic", "%d: %s" for an open controller, or "Controller %d (not connected)".
void player_controller_text(int32_t assignment, char* out, size_t capacity);
