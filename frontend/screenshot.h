// Screenshots: the game's last frame (never the brightness-mapped picture) as a PNG, turned the
// way the picture is shown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "frontend/outcome.h"

// Fills rgb ((width x height x 3 bytes) with the frame's XRGB8888 pixels turned clockwise by
// rotation quarter turns: height x width for an odd rotation, width x height otherwise.
void turn_picture_rgb(const uint32_t* pixels, int width, int height, int rotation, uint8_t* rgb);

// "shot-YYYYmmdd-HHMMSS-NNN.png" from the local time and the frame counter modulo 1000.
void screenshot_name(char* out, size_t cap, time_t now, uint64_t frame_counter);

// Converts, turns and writes a width x height frame to path. False when the buffer cannot be
// had or the PNG cannot be written, with the reason in why when given. `--screenshot FILE` uses it
// at exit with rotation 0.
bool save_frame_png(const char* path, const uint32_t* pixels, int width, int height, int rotation,
                    char* why = nullptr, size_t why_cap = 0);

// Saves the frame into the screenshots folder under a name made from the time and the frame
// counter, the folder made when it is missing. Ok with the toast "Screenshot saved: %s" (the file
// name), else "Screenshot failed: %s (%s)" (the full path and the reason), or "Screenshot failed:
// cannot make folder %s (%s)", or quiet when the conversion buffer could not be had.
Outcome take_screenshot(const char* screenshots_dir, const uint32_t* pixels, int width, int height,
                        int rotation, uint64_t frame_counter);
