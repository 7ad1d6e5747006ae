// The menu toolkit: a stack of pages drawn from scratch on every pass, the row widget, the
// Confirm and Message dialogs, toasts. It knows no page: each page registers its function
// (register_page) at start-up, and the stack calls the one on top.
//
// A page is one function that declares its rows in the same order on every pass. menu_row draws
// a row and answers at once whether it was activated; with a change output it also reports
// Left (-1) and Right (+1) on the selected row. Movement (Up/Down, Page Up/Down, the wheel) is
// applied by end_page, after the rows, so a key press shows in the next pass. Back is the page's
// own business:
//
//     void page_audio() {
//         begin_page("Audio", "");
//         int change = 0;
//         if (menu_row("Mute", fe.settings.mute ? "On" : "Off", true, &change, "Silence the game."))
//             change = 1;                                   // activation counts as +1
//         if (change) fe.settings.mute = !fe.settings.mute;
//         if (menu_row("Volume", volume_text, !fe.settings.mute, &change, nullptr)) ...
//         end_page();
//         if (fe.menu_input.back) { save_settings(); pop_page(); }
//     }
//
// Lengths are multiples of the user-interface scale u: ui_len(k) is u * k / 100. Everything
// draws on fe.renderer in an fe.output_width x fe.output_height window.
#pragma once

#include <SDL.h>

#include <cstddef>
#include <cstdint>

#include "frontend/draw.h"
#include "frontend/frontend_state.h"
#include "frontend/outcome.h"

// One page as the stack sees it.
struct MenuPageEntry {
    void (*draw)() = nullptr;     // declares the page's rows and acts on them, once a pass
    bool dialog = false;          // drawn over the page beneath it, which runs without input
    bool under_dialog = false;    // drawn beneath a dialog (a page that is not stays hidden)
    void (*entered)() = nullptr;  // runs when the page is opened or pushed
};
// Gives the page id its entry; until then the page draws nothing. Main is the page an empty
// stack shows.
void register_page(MenuPage page, const MenuPageEntry& entry);

void open_menu(MenuPage page);
void close_menu();
// A 17th page is ignored; both reset the fade and make the highlight jump.
void push_page(MenuPage page);
void pop_page();
// The top page, Main when the stack is empty.
MenuPage top_page();

// The page protocol.
void begin_page(const char* title, const char* subtitle);
// label and value are shown as given (value may be null); help (may be null) is shown in the
// footer while the row is selected. *change is zeroed first, then set to -1/+1 by Left/Right on
// the enabled, selected row. True when the enabled, selected row is activated.
bool menu_row(const char* label, const char* value, bool enabled, int* change, const char* help);
void end_page();
// A row's label and value as drawn in `width` pixels from the label's left edge to the value's
// right edge at UI scale u, a choice value with its "<  " and "  >" marks. When the two do not
// fit side by side with a gap between, the wider gives way and is shortened with "..." (a path
// keeps its end); the narrower stays whole while it needs at most half the width. Both outputs
// hold cap bytes; the value is empty without one.
void fit_row_texts(const char* label, const char* value, bool choice, int width, int u, char* label_out,
                   char* value_out, size_t cap);
// The selected row of the top page (as it stands before end_page moves it).
int32_t menu_cursor_row();
// The left edge for a preview beside the current page's rows: x, or further right when the rows,
// their highlight or their scroll bar reach past x less a gap, as they do in small windows where
// the UI scale stops at its floor and the rows keep their minimum width.
int preview_left(int x);

// u * k / 100 with the current UI scale.
inline int ui_len(int k) { return fe.ui_scale * k / 100; }
// The UI scale for a w x h output: min(w * 100 / 1280, h * 100 / 760), at least 45.
int32_t ui_scale_for(int w, int h);
// Milliseconds since the top page was pushed, popped or opened.
double page_age_ms();

// How long each toast raised while the program started stands, one after another.
inline constexpr int toast_queued_seconds = 4;
// While held (the program starting, before its window shows), toasts wait in a queue; released,
// they are shown one after another, each whole (wrapped onto more lines where the window needs
// them, never cut), and a toast raised after that shows at once, the queue going on after it.
void hold_toasts();
void release_toasts();
// A toast too wide for one line of the window goes on more lines, unless it names a file: then
// the name gives way from its left (unless the toast is shown whole).
void show_toast(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A toast of `head` followed by a file's name or path: where the toast is too wide for the window,
// the name gives way from its left ("...-120000-123.png") and the head stays whole.
void show_toast_naming(const char* head, const char* name);
void show_message_box(const char* title, const char* format, ...) __attribute__((format(printf, 2, 3)));
// What a file operation did, as a toast or the Message page; nothing for a quiet one.
void show_outcome(const Outcome& out);

// The dialogs' backdrop: the whole window darkened by a translucent colour.
void darken_window(uint32_t colour);
// One pass of the Confirm dialog (fe.confirm_text, "No" preselected by show_confirm): true when
// "Yes" was chosen. A choice or Back pops the dialog first.
bool confirm_dialog();
// The Message page (show_message_box opens it): Enter, Back or a click pops it.
void page_message();

// The menu part of one drawn pass; runs the top page's logic on this pass's menu input.
void draw_menu();
// The toast, while it lasts; the last thing a pass draws. Over the game it stands at the bottom
// centre, lifted above the places taken by the panels and the movie label. Over a menu, whose
// footer holds the help line and the key legend, it stands at the top right beside the page's
// header (across the top in a window too narrow for that).
void draw_toast(SDL_Renderer* renderer, int w, int h, const TakenPlaces& taken, bool over_menu);

// A message broken into lines as the Message page shows it: start and length of each line in
// the text. Returns the line count (at most cap).
struct TextLine {
    int32_t start;
    int32_t length;
};
int32_t wrap_message(const char* text, int max_width, int size, TextLine* out, int32_t cap);

// Test seam: when set, called for every declared row (visible or not), before its logic.
extern void (*menu_row_observer)(const char* label, const char* value, bool enabled, const char* help);
