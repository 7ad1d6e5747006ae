// Row helpers shared by the settings, control, gadget and ROM pages: stepping rules, and the rows
// a page declared in its last pass (what they show, whether they are enabled).
#pragma once

#include <cstdint>

#include "frontend/frontend_state.h"

constexpr int FE_DECLARED_ROWS = 64;

struct DeclaredRow {
    char label[96];
    char value[160];
    bool enabled;
};

// The rows of the page drawn last, in order; rows past FE_DECLARED_ROWS are not kept.
struct DeclaredRows {
    DeclaredRow rows[FE_DECLARED_ROWS];
    int count;
};
extern DeclaredRows declared_rows;

// value + change x step, kept within lo-hi (64-bit on the way, so a file's value cannot overflow).
int32_t step_clamped(int32_t value, int32_t change, int32_t step, int32_t lo, int32_t hi);
// value + change wrapped into 0 .. count - 1.
int32_t step_wrapped(int32_t value, int32_t change, int32_t count);
const char* on_off(int32_t flag);

// begin_page, and the declared rows emptied.
void page_begin(const char* title, const char* subtitle);
// menu_row, recorded. Returns true when the row was activated.
bool page_row(const char* label, const char* value, bool enabled, int32_t* change, const char* help);
// A choice or toggle row: the change of this pass, activation counting as +1; 0 when untouched.
int32_t choice_row(const char* label, const char* value, bool enabled, const char* help);
// An action row: true when activated.
bool action_row(const char* label, bool enabled, const char* help);
// A display row: disabled, information only.
void display_row(const char* label, const char* value, const char* help);
// Whether the row about to be declared is the page's selected one.
bool next_row_selected();
