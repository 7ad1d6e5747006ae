// Row helpers shared by the settings, control, gadget and ROM pages: the stepping rules and the
// four row kinds on top of menu_row.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frontend/settings.h"

// value + change x step, kept within lo-hi (64-bit on the way, so a file's value cannot overflow).
int32_t step_clamped(int32_t value, int32_t change, int32_t step, int32_t lo, int32_t hi);
// value + change wrapped into 0 .. count - 1.
int32_t step_wrapped(int32_t value, int32_t change, int32_t count);
// A change of `change` (activation counting as +1) to a setting of the settings table, by its
// row: a toggle flips, a listed value moves by the step and wraps over the range, a stepped value
// moves by the step and stops at the range's ends.
void change_setting(SettingName setting, int32_t change);
const char* on_off(int32_t flag);
// A listed value's name; a value outside the list (settings.ini may hold one) shows as "?".
template <size_t N> const char* name_of(const char* const (&names)[N], int32_t value) {
    return value >= 0 && value < static_cast<int32_t>(N) ? names[value] : "?";
}
// Whether a list names every value of its listed setting's range, for a static_assert beside it.
template <size_t N> consteval bool names_every_value(const char* const (&)[N], SettingName setting) {
    return setting.row.kind == SettingKind::listed && setting.row.lo == 0 &&
           setting.row.count() == static_cast<int32_t>(N);
}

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
