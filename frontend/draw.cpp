/*
 * Draws the interface's flat shapes, gradients and accent colours, and finds free places for
 * overlays. The shapes are all built from fill_rect, which drops empty sizes, so callers can pass
 * bands that have shrunk to nothing.
 */
#include "frontend/draw.h"

#include <climits>
#include <cmath>
#include <initializer_list>

namespace {

uint8_t channel(uint32_t colour, int shift) { return uint8_t(colour >> shift); }

bool overlap(const SDL_Rect& a, const SDL_Rect& b) {
    // Edges that merely touch do not overlap. The sums are made in 64 bits, as a far-off position
    // plus a size could overflow an int.
    return int64_t{a.x} < int64_t{b.x} + b.w && int64_t{b.x} < int64_t{a.x} + a.w && int64_t{a.y} < int64_t{b.y} + b.h &&
           int64_t{b.y} < int64_t{a.y} + a.h;
}

int clamp_to_int(int64_t v) { return static_cast<int>(v < INT_MIN ? INT_MIN : (v > INT_MAX ? INT_MAX : v)); }

}  // namespace

void fill_rect(SDL_Renderer* renderer, int x, int y, int w, int h, uint32_t colour) {
    if (w <= 0 || h <= 0) return;
    const uint8_t a = channel(colour, 0);
    SDL_SetRenderDrawColor(renderer, channel(colour, 24), channel(colour, 16), channel(colour, 8), a);
    SDL_SetRenderDrawBlendMode(renderer, a < 255 ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE);
    const SDL_Rect r{x, y, w, h};
    SDL_RenderFillRect(renderer, &r);
}

void outline_rect(SDL_Renderer* renderer, int x, int y, int w, int h, int t, uint32_t colour) {
    fill_rect(renderer, x, y, w, t, colour);
    fill_rect(renderer, x, y + h - t, w, t, colour);
    // The side bands leave out the top and bottom ones, since a translucent colour would look
    // denser where two met.
    fill_rect(renderer, x, y + t, t, h - 2 * t, colour);
    fill_rect(renderer, x + w - t, y + t, t, h - 2 * t, colour);
}

void fill_rounded_rect(SDL_Renderer* renderer, int x, int y, int w, int h, int radius, uint32_t colour) {
    int r = radius < 0 ? 0 : radius;
    if (h < 2 * r) r = h / 2;
    if (w < 2 * r) r = w / 2;
    if (r < 0) r = 0;  // a negative width or height
    fill_rect(renderer, x + r, y, w - 2 * r, h, colour);
    for (int t = r; t >= 1; --t) {
        const int k = r - t;  // row counted from the top and from the bottom
        const double b = t - 0.5;
        // The circle is measured at the middle of the row: for r = 4 the outermost row has b = 3.5
        // and an inset of 2, the innermost 0.
        const int inset = int(r - std::sqrt(double(r) * r - b * b) + 0.5);
        for (const int row : {y + k, y + h - 1 - k}) {
            fill_rect(renderer, x + inset, row, r - inset, 1, colour);
            fill_rect(renderer, x + w - r, row, r - inset, 1, colour);
        }
    }
    fill_rect(renderer, x, y + r, r, h - 2 * r, colour);
    fill_rect(renderer, x + w - r, y + r, r, h - 2 * r, colour);
}

void fill_vertical_gradient(SDL_Renderer* renderer, int x, int y, int w, int h, uint32_t top,
                            uint32_t bottom) {
    if (h <= 0) return;
    const int n = h < 64 ? h : 64;
    for (int i = 0; i < n; ++i) {
        uint32_t colour = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            const int c0 = channel(top, shift), c1 = channel(bottom, shift);
            colour |= uint32_t(c0 + (c1 - c0) * i / n) << shift;
        }
        // Each band starts where the last one ended, so rounding leaves no gap: with h = 100, the
        // first two cover rows 0 to 1 and 1 to 3, ends excluded.
        const int y0 = y + int(int64_t(i) * h / n), y1 = y + int(int64_t(i + 1) * h / n);
        fill_rect(renderer, x, y0, w, y1 - y0, colour);
    }
}

uint32_t accent_colour(int accent) {
    static const uint32_t colours[6] = {
        0x409cffff,  // Azure
        0xffb02eff,  // Amber
        0xec4858ff,  // Crimson
        0x40ce84ff,  // Jade
        0xa870ffff,  // Violet
        0xe6e6ecff,  // Silver
    };
    // A negative remainder is lifted back into range: -1 selects entry 5.
    return colours[((accent % 6) + 6) % 6];
}

void move_clear_of(SDL_Rect& r, const SDL_Rect* places, int count, int gap, bool upward) {
    // The search restarts after each move, because the new position may meet a place already
    // checked.
    for (int round = 0; round < count; ++round) {
        const SDL_Rect* hit = nullptr;
        for (int i = 0; i < count && !hit; ++i)
            if (overlap(r, places[i])) hit = &places[i];
        if (!hit) return;
        r.y = clamp_to_int(upward ? int64_t{hit->y} - r.h - gap : int64_t{hit->y} + hit->h + gap);
    }
}
