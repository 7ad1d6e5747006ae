// The control and cabinet-switch pages: binding texts, the binding rows' keys, the player
// controller choice and the DIP switch rule.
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

// A switch's settings that can be used: setting_count kept within 0-20.
int dip_setting_count(const DipSwitchDef& dip);
// The index of the setting the banks select: the last whose value matches, 0 when none does,
// -1 for a switch without settings.
int dip_current_setting(const DipSwitchDef& dip, const uint16_t* banks);
// Steps the switch by change settings (wrapping); a switch without settings or with a bank
// outside the table is left alone.
void dip_step(const DipSwitchDef& dip, uint16_t* banks, int change);
// Every switch back to its default bits.
void dip_restore_defaults(uint16_t* banks);
