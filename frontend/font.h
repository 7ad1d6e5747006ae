// Text from the embedded font atlas (assets/font_atlas.h). Sizes are pixel heights of the design
// size (44): a text of size s is the atlas scaled by s / 44. Colours are 0xRRGGBBAA.
#pragma once

#include <SDL.h>

#include <cstdint>

#include "assets/font_atlas.h"

enum : int { align_left = 0, align_centre = 1, align_right = 2 };

// Builds the atlas texture that draw_text uses; true when it exists.
bool font_atlas_init(SDL_Renderer* renderer);
// Destroys the atlas texture; draw_text then draws nothing.
void font_atlas_release();
// The atlas texture, or null before font_atlas_init or after a failure.
SDL_Texture* font_atlas_texture();

// Inflates the coverage map and makes the atlas texture from it: white, coverage as alpha,
// blended, linear. Null, with a message, on any failure.
SDL_Texture* create_font_atlas(SDL_Renderer* renderer, char* msg, size_t cap);

// The next code point of a UTF-8 text, advancing *text past it. A stray continuation byte and a
// sequence cut short by a non-continuation byte give U+FFFD; decoding goes on at that byte.
// The caller stops at the NUL byte, which this never steps over.
uint32_t next_code_point(const char** text);

// Row of the glyph table for a code point; the question mark for anything outside the font.
int glyph_index(uint32_t code_point);

int measure_text(const char* text, int size);
int line_height(int size);

// The text as it fits max_width at this size: whole when it fits, otherwise cut between code
// points with "..." in place of what was left out, which is its end, or its start when keep_end
// is set (a path, whose last parts say most). Empty when not even "..." fits. Returns the width.
int fit_text(const char* text, int size, int max_width, bool keep_end, char* out, size_t cap);

// Draws a UTF-8 text with its top edge at y; align_left: x is the left edge, align_centre: the
// centre, align_right: the right edge. Returns the width as measure_text gives it, or 0 when
// nothing can be drawn.
int draw_text(SDL_Renderer* renderer, const char* text, int x, int y, int size, uint32_t colour, int align);
