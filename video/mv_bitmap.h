// Rectangles and pixel buffers shared by the tilemaps and the renderer.
#pragma once

#include <cstdint>
#include <vector>

namespace mv {

// Inclusive on all four edges.
struct rect {
    int32_t min_x = 0;
    int32_t max_x = 0;
    int32_t min_y = 0;
    int32_t max_y = 0;
};

template <typename Pixel>
struct bitmap {
    int32_t width = 0;
    int32_t height = 0;
    int32_t pitch = 0;   // pixels from one row to the next
    std::vector<Pixel> pixels;
    rect clip;

    // Zero-filled, clip = the whole bitmap.
    void allocate(int32_t w, int32_t h, int32_t row_pitch) {
        width = w;
        height = h;
        pitch = row_pitch;
        pixels.assign(static_cast<size_t>(row_pitch) * static_cast<size_t>(h), Pixel{});
        clip = {0, w - 1, 0, h - 1};
    }
    void release() {
        width = height = pitch = 0;
        std::vector<Pixel>().swap(pixels);
        clip = {};
    }

    Pixel* row(int32_t y) { return pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(pitch); }
    const Pixel* row(int32_t y) const {
        return pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(pitch);
    }
    Pixel& at(int32_t x, int32_t y) { return row(y)[x]; }
    const Pixel& at(int32_t x, int32_t y) const { return row(y)[x]; }
};

}  // namespace mv
