// Turning the game's frame into what the window shows.
#pragma once

#include <SDL.h>

void widen_rgb555();
// Colour table (rebuilt when marked), frame_pixels -> display_pixels -> the picture texture.
void upload_picture();
// The picture rectangle inside a width x height area, in picture space (before turning).
SDL_Rect picture_rect(int width, int height);
void draw_picture(int width, int height, bool dimmed);
// One pass of drawing: backdrop, picture, panels or menu, overlays.
void compose_frame();
void destroy_picture_textures();
