// Filled shapes of the user interface on the SDL renderer. Colours are 0xRRGGBBAA.
#pragma once

#include <SDL.h>

#include <cstdint>

// Sets the draw colour and fills the rectangle, blending only when the colour is translucent.
void fill_rect(SDL_Renderer* renderer, int x, int y, int w, int h, uint32_t colour);

// A frame t pixels thick inside (x, y, w, h), drawn as four non-overlapping bands.
void outline_rect(SDL_Renderer* renderer, int x, int y, int w, int h, int t, uint32_t colour);

// A rectangle with quarter-circle corners; the radius is lowered to fit half the height, then
// half the width. Drawn as non-overlapping pieces, so a translucent colour stays even.
void fill_rounded_rect(SDL_Renderer* renderer, int x, int y, int w, int h, int radius, uint32_t colour);

// Top to bottom from the top colour towards the bottom one in at most 64 bands; the last band
// stops one step short of the bottom colour. Nothing is drawn when h <= 0.
void fill_vertical_gradient(SDL_Renderer* renderer, int x, int y, int w, int h, uint32_t top,
                            uint32_t bottom);

// The accent colour chosen by the `accent` setting (taken modulo 6), opaque.
uint32_t accent_colour(int accent);
