// The menu stack, toasts and the message box.
#pragma once

#include "frontend/frontend_state.h"

void open_menu(MenuPage page);
void close_menu();
void push_page(MenuPage page);
void pop_page();
MenuPage top_page();
void show_toast(const char* format, ...) __attribute__((format(printf, 1, 2)));
void show_message_box(const char* title, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The menu part of one drawn pass; runs the top page's logic on this pass's menu input.
void draw_menu();
// The toast, while it lasts, at the bottom of a w x h window; the last thing a pass draws.
void draw_toast(SDL_Renderer* renderer, int w, int h);
// Interim: the page protocol.
void begin_page(const char* title, const char* subtitle);
bool menu_row(const char* label, const char* value, bool enabled, int32_t* change, const char* help);
void end_page();
