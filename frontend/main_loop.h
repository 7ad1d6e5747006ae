// The main loop: events, hotkeys, menu input, pacing, drawing and presenting.
#pragma once

#include <SDL.h>

void handle_event(const SDL_Event& event);
// With vsync on, a present that waits for the display paces the loop, and the loop neither
// sleeps nor counts time; but some renderers report vsync and return at once (a software
// renderer, a virtual display, a compositor that does not block), and a loop relying on them
// would spin. Presents are taken to wait until `presents_to_judge` of them were timed, then
// while they take a quarter of a display period (refresh_hz, or 60 Hz when unknown) on average.
constexpr int presents_to_judge = 30;
bool presents_wait(double average_ms, int32_t timed, int refresh_hz);
// Vsync is on, the renderer reports it, and presents wait: the present paces the loop.
bool presents_pace();
// One pass of the loop, in its fixed order.
void main_loop_pass();
void run_main_loop();
