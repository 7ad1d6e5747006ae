// The main loop: events, hotkeys, menu input, pacing, drawing and presenting.
#pragma once

#include <SDL.h>

// The window size in a window: height native_height x scale, width by the display aspect,
// swapped when the rotation is odd.
void window_size_for_scale(int scale, int* width, int* height);
void apply_fullscreen();
void handle_event(const SDL_Event& event);
// One pass of the loop, in its fixed order.
void main_loop_pass();
void run_main_loop();
