// Row helpers shared by the settings, control, gadget and ROM pages: the stepping rules and the
// four row kinds on top of menu_row.
#pragma once

#include <cstdint>

// value + change x step, kept within lo-hi (64-bit on the way, so a file's value cannot overflow).
int32_t step_clamped(int32_t value, int32_t change, int32_t step, int32_t lo, int32_t hi);
// value + change wrapped into 0 .. count - 1.
int32_t step_wrapped(int32_t value, int32_t change, int32_t count);
const char* on_off(int32_t flag);

// A choice or toggle row: the change of this pass, activation counting as +1; 0 when untouched.
int32_t choice_row(const char* label, const char* value, bool enabled, const char* help);
// An action row: true when activated.
bool action_row(const char* label, bool enabled, const char* help);
// A display row: disabled, information only.
void display_row(const char* label, const char* value, const char* help);
// Whether the row about to be declared is the page's selected one.
bool next_row_selected();
// Back on a settings page: write settings.ini and leave the page.
void save_and_pop_on_back();
