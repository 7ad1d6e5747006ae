/*
 * Lets a test draw with SDL off screen and inspect the result. Check ok() first, draw through
 * renderer(), then call read(); at() shows the pixels as of the last read, not later drawing.
 */
#include "support/picture_canvas.h"

#include <cstdlib>

picture_canvas::picture_canvas(int width, int height) : width_(width), height_(height) {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0 && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return;
    surface_ = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!surface_) return;
    renderer_ = SDL_CreateSoftwareRenderer(surface_);
    pixels_.assign(size_t(width) * height, 0);
}

picture_canvas::~picture_canvas() {
    // The software renderer draws into surface_, so it has to go first.
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (surface_) SDL_FreeSurface(surface_);
}

void picture_canvas::clear(uint32_t rgb) {
    // Drawing code may have left a texture as the target.
    SDL_SetRenderTarget(renderer_, nullptr);
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(renderer_, uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb), 255);
    SDL_RenderClear(renderer_);
}

void picture_canvas::read() {
    // The pitch is in bytes, four to a pixel.
    SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_ARGB8888, pixels_.data(), width_ * 4);
    for (uint32_t& p : pixels_) p &= 0xffffff;
}
