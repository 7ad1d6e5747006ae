// The main loop: events, hotkeys, menu input, pacing, drawing and presenting.
#pragma once

#include <SDL.h>

// The window size of the scale setting. The setting is lowered (and stays lowered) while the
// window would be wider than the desktop of that display less 40 pixels or higher than it less
// 80, but never below 1; without a known desktop it is left alone.
void fitted_window_size(int display, int* width, int* height);
// Full screen or a window of the fitted size, by the fullscreen setting.
void apply_fullscreen();
void handle_event(const SDL_Event& event);
// One pass of the loop, in its fixed order.
void main_loop_pass();
void run_main_loop();
