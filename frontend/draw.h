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

// What a pass has drawn so far over the picture (the panels, then the movie label): an overlay
// drawn after them takes a free place instead of covering them. Places beyond the capacity are
// not kept.
struct TakenPlaces {
    static constexpr int capacity = 16;
    SDL_Rect rects[capacity];
    int count = 0;
    void add(const SDL_Rect& r) {
        if (count < capacity) rects[count++] = r;
    }
};

// Moves r up (or down) past each place it meets until it meets none, gap pixels clear of the last
// one passed. Moving one way only, it passes each place at most once; far-off coordinates (from
// hand-edited offsets) stay in range.
void move_clear_of(SDL_Rect& r, const SDL_Rect* places, int count, int gap, bool upward);
