#include "frontend/font.h"

#include "frontend/frontend_state.h"

// Stand-in until the atlas asset exists: no texture, so text draws nothing.
bool font_atlas_init(SDL_Renderer* renderer) {
    (void)renderer;
    fe.font_texture = nullptr;
    return false;
}

void font_atlas_release() {
    if (fe.font_texture) SDL_DestroyTexture(fe.font_texture);
    fe.font_texture = nullptr;
}

void fill_rect(SDL_Renderer* renderer, int x, int y, int w, int h, uint32_t rgba) {
    const uint8_t a = rgba & 0xff;
    SDL_SetRenderDrawBlendMode(renderer, a < 255 ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(renderer, rgba >> 24, (rgba >> 16) & 0xff, (rgba >> 8) & 0xff, a);
    SDL_Rect r{x, y, w, h};
    SDL_RenderFillRect(renderer, &r);
}

void outline_rect(SDL_Renderer* renderer, int x, int y, int w, int h, int t, uint32_t rgba) {
    fill_rect(renderer, x, y, w, t, rgba);
    fill_rect(renderer, x, y + h - t, w, t, rgba);
    fill_rect(renderer, x, y + t, t, h - 2 * t, rgba);
    fill_rect(renderer, x + w - t, y + t, t, h - 2 * t, rgba);
}

// Stand-in until the primitives are drawn properly: square corners.
void fill_rounded_rect(SDL_Renderer* renderer, int x, int y, int w, int h, int radius, uint32_t rgba) {
    (void)radius;
    fill_rect(renderer, x, y, w, h, rgba);
}

// Stand-in until the primitives are drawn properly: the top colour only.
void fill_vertical_gradient(SDL_Renderer* renderer, int x, int y, int w, int h, uint32_t top, uint32_t bottom) {
    (void)bottom;
    if (h <= 0) return;
    fill_rect(renderer, x, y, w, h, top);
}

int line_height(int size) { return static_cast<int>(size / 44.0 * 58.0 + 0.5); }

int measure_text(const char* text, int size) {
    (void)text;
    (void)size;
    return 0;
}

int draw_text(SDL_Renderer* renderer, const char* text, int x, int y, int size, uint32_t rgba, int alignment) {
    (void)renderer, (void)x, (void)y, (void)rgba, (void)alignment;
    if (!fe.font_texture || !text) return 0;
    return measure_text(text, size);
}
