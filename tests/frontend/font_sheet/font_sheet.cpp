// Draws the font's 191 glyphs at three sizes on one sheet and writes it as a PNG.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "frontend/draw.h"
#include "frontend/font.h"
#include "frontend/png_writer.h"

namespace {

constexpr int sheet_width = 1400;
constexpr int sheet_height = 800;
constexpr int glyphs_per_line = 32;

// Two bytes reach up to 0x7ff, enough for this font's 0xff. For example 0xe9 becomes 0xc3 0xa9.
void append_utf8(std::string& s, uint32_t c) {
    if (c < 0x80) {
        s += char(c);
    } else {
        s += char(0xc0 | (c >> 6));
        s += char(0x80 | (c & 0x3f));
    }
}

// The code points of the font in table order.
std::vector<uint32_t> font_code_points() {
    std::vector<uint32_t> codes;
    // 95 codes here and 96 below make the 191 glyphs; 127 to 159 are left out.
    for (uint32_t c = 32; c <= 126; ++c) codes.push_back(c);
    for (uint32_t c = 160; c <= 255; ++c) codes.push_back(c);
    return codes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: font_sheet OUTPUT.png\n");
        return 2;
    }
    // Must come before SDL_Init. It lets the tool run without a display, and the final 0 keeps a
    // driver the caller has already set.
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, sheet_width, sheet_height, 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_Renderer* renderer = surface ? SDL_CreateSoftwareRenderer(surface) : nullptr;
    if (!renderer || !font_atlas_init(renderer)) {
        std::fprintf(stderr, "font_sheet: no renderer or atlas\n");
        return 1;
    }
    fill_vertical_gradient(renderer, 0, 0, sheet_width, sheet_height, 0x141721ff, 0x07080cff);
    const std::vector<uint32_t> codes = font_code_points();
    int y = 8;
    for (const int size : {18, 24, 44}) {
        char label[32];
        std::snprintf(label, sizeof label, "%d px", size);
        draw_text(renderer, label, 8, y, 18, 0x409cffff, align_left);
        y += line_height(18);
        // 191 codes make six lines per size, the last holding 31.
        for (size_t first = 0; first < codes.size(); first += glyphs_per_line) {
            std::string line;
            for (size_t i = first; i < codes.size() && i < first + glyphs_per_line; ++i) append_utf8(line, codes[i]);
            const int width = draw_text(renderer, line.c_str(), 24, y, size, 0xffffffff, align_left);
            // The box starts one pixel left of the text and is two wider, so its side bands stand
            // beside the measured width.
            outline_rect(renderer, 23, y, width + 2, line_height(size), 1, 0xffffff30);
            y += line_height(size);
        }
        y += 8;
    }
    std::vector<uint32_t> pixels(size_t(sheet_width) * sheet_height);
    std::vector<uint8_t> rgb(pixels.size() * 3);
    // The pitch is in bytes, four per pixel.
    SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, pixels.data(), sheet_width * 4);
    for (size_t k = 0; k < pixels.size(); ++k) {
        // Each pixel is one 0xAARRGGBB integer, so the shifts work on either byte order; alpha is
        // dropped.
        rgb[k * 3] = uint8_t(pixels[k] >> 16);
        rgb[k * 3 + 1] = uint8_t(pixels[k] >> 8);
        rgb[k * 3 + 2] = uint8_t(pixels[k]);
    }
    const bool ok = write_png(argv[1], rgb.data(), sheet_width, sheet_height);
    // Order matters: the texture belongs to the renderer, and the renderer draws into the surface,
    // so each goes before what it depends on.
    font_atlas_release();
    SDL_DestroyRenderer(renderer);
    SDL_FreeSurface(surface);
    SDL_Quit();
    if (!ok) std::fprintf(stderr, "font_sheet: cannot write %s\n", argv[1]);
    // A y beyond the height means the lowest lines were cut off; the exit status reports only
    // whether the PNG was written.
    std::printf("sheet ends at y %d of %d\n", y, sheet_height);
    return ok ? 0 : 1;
}
