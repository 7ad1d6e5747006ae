// Loading a ROM, starting, leaving and stepping the game, and the confirmation actions.
#pragma once

#include <cstdint>

#include "frontend/frontend_state.h"

int32_t load_rom_file(const char* path);
void start_game();
void leave_game(int32_t autosave);
void choose_rom(const char* path);
void show_confirm(ConfirmAction action, int32_t value, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// Runs what a "Yes" to the open confirmation asks for (the page has already popped itself).
void run_confirm_action();
void run_game_step();
