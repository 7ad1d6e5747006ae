// The main loop: events, hotkeys, menu input, pacing, drawing and presenting.
#pragma once

#include <SDL.h>

void apply_fullscreen();
void handle_event(const SDL_Event& event);
// One pass of the loop, in its fixed order.
void main_loop_pass();
void run_main_loop();
