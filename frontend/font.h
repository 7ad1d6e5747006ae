// The embedded font atlas and the drawing primitives. Colours are 0xRRGGBBAA.
#pragma once

#include <SDL.h>

#include <cstdint>

bool font_atlas_init(SDL_Renderer* renderer);
void font_atlas_release();
void fill_rect(SDL_Renderer* renderer, int x, int y, int w, int h, uint32_t rgba);
void outline_rect(SDL_Renderer* renderer, int x, int y, int w, int h, int thickness, uint32_t rgba);
void fill_rounded_rect(SDL_Renderer* renderer, int x, int y, int w, int h, int radius, uint32_t rgba);
void fill_vertical_gradient(SDL_Renderer* renderer, int x, int y, int w, int h, uint32_t top, uint32_t bottom);
int measure_text(const char* text, int size);
int line_height(int size);
int draw_text(SDL_Renderer* renderer, const char* text, int x, int y, int size, uint32_t rgba, int alignment);
