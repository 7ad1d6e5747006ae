// The embedded font atlas and the drawing primitives.
#pragma once

#include <SDL.h>

#include <cstdint>

bool font_atlas_init(SDL_Renderer* renderer);
void font_atlas_release();
void fill_rect(SDL_Renderer* renderer, int x, int y, int w, int h, uint32_t rgba);
int measure_text(const char* text, int size);
int draw_text(SDL_Renderer* renderer, const char* text, int x, int y, int size, uint32_t rgba, int alignment);
