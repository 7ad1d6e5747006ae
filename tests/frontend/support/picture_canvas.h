// A software renderer drawing into a memory surface, read back with SDL_RenderReadPixels.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <vector>

class picture_canvas {
public:
    picture_canvas(int width, int height);
    ~picture_canvas();
    picture_canvas(const picture_canvas&) = delete;
    picture_canvas& operator=(const picture_canvas&) = delete;

    bool ok() const { return renderer_ != nullptr; }
    SDL_Renderer* renderer() const { return renderer_; }
    int width() const { return width_; }
    int height() const { return height_; }

    // Fills the whole canvas with one opaque colour (0xRRGGBB).
    void clear(uint32_t rgb);
    // Reads every pixel back as 0xRRGGBB (the alpha byte dropped).
    void read();
    uint32_t at(int x, int y) const { return pixels_[size_t(y) * width_ + x]; }

private:
    int width_, height_;
    SDL_Surface* surface_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    std::vector<uint32_t> pixels_;
};

inline int red_of(uint32_t rgb) { return int(rgb >> 16 & 0xff); }
inline int green_of(uint32_t rgb) { return int(rgb >> 8 & 0xff); }
inline int blue_of(uint32_t rgb) { return int(rgb & 0xff); }
