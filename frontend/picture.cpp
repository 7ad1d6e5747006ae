#include "frontend/picture.h"

#include <cmath>
#include <initializer_list>

#include "frontend/frontend_state.h"
#include "frontend/menu.h"

void widen_rgb555() {
    const int64_t n = static_cast<int64_t>(fe.game->native_width) * fe.game->native_height;
    for (int64_t i = 0; i < n; i++) {
        uint32_t v = fe.frame_pixels_555[i];
        uint32_t r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
        r = (r << 3) | (r >> 2);
        g = (g << 3) | (g >> 2);
        b = (b << 3) | (b >> 2);
        fe.frame_pixels[i] = (r << 16) | (g << 8) | b;
    }
}

static void build_colour_table() {
    const double brightness = fe.settings.brightness / 100.0;
    const double exponent = 1.0 / (fe.settings.gamma / 100.0);
    for (int i = 0; i < 256; i++) {
        double v = brightness * std::pow(i / 255.0, exponent);
        fe.colour_table[i] = static_cast<uint8_t>(static_cast<int>((v < 1.0 ? v : 1.0) * 255.0 + 0.5));
    }
    fe.colour_table_dirty = 0;
}

void upload_picture() {
    if (fe.colour_table_dirty) build_colour_table();
    const int64_t n = static_cast<int64_t>(fe.game->native_width) * fe.game->native_height;
    const uint8_t* t = fe.colour_table;
    for (int64_t i = 0; i < n; i++) {
        uint32_t p = fe.frame_pixels[i];
        fe.display_pixels[i] = 0xff000000u | (static_cast<uint32_t>(t[(p >> 16) & 0xff]) << 16) |
                               (static_cast<uint32_t>(t[(p >> 8) & 0xff]) << 8) | t[p & 0xff];
    }
    if (fe.game_texture) SDL_UpdateTexture(fe.game_texture, nullptr, fe.display_pixels, fe.game->native_width * 4);
}

SDL_Rect picture_rect(int width, int height) {
    const int nw = fe.game->native_width, nh = fe.game->native_height;
    const double x = fe.settings.aspect_mode == 1 ? static_cast<double>(nw) / nh : fe.game->display_aspect;
    const bool odd = fe.settings.rotation & 1;
    const int e = odd ? width : height;
    const int f = odd ? height : width;
    int g, h;
    if (fe.settings.scale_mode == 0) {
        g = static_cast<int>(e * x + 0.5);
        h = e;
        if (g > f) {
            h = static_cast<int>(f / x + 0.5);
            g = f;
        }
    } else {
        int n = e / nh;
        if (n < 1) n = 1;
        for (;;) {
            h = n * nh;
            g = fe.settings.aspect_mode == 1 ? n * nw : static_cast<int>(h * x + 0.5);
            if (n == 1 || (g <= f && h <= e)) break;
            n--;
        }
    }
    return SDL_Rect{(width - g) / 2, (height - h) / 2, g, h};
}

void draw_picture(int width, int height, bool dimmed) {
    if (!fe.game_texture) return;
    SDL_Rect r = picture_rect(width, height);
    if (dimmed)
        SDL_SetTextureColorMod(fe.game_texture, 90, 90, 100);
    else
        SDL_SetTextureColorMod(fe.game_texture, 255, 255, 255);
    SDL_RenderCopyEx(fe.renderer, fe.game_texture, nullptr, &r, fe.settings.rotation * 90.0, nullptr, SDL_FLIP_NONE);
}

static bool picture_behind_menu() {
    switch (top_page()) {
    case MenuPage::Quick:
    case MenuPage::Save:
    case MenuPage::Load:
    case MenuPage::Confirm:
    case MenuPage::Message: return true;
    default: return false;
    }
}

// Until the backdrops, CRT overlays, panels and text exist this draws the picture and the menu
// logic only.
void compose_frame() {
    SDL_SetRenderDrawColor(fe.renderer, 0, 0, 0, 255);
    SDL_RenderClear(fe.renderer);
    if (fe.game_running && (!fe.menu_open || picture_behind_menu()))
        draw_picture(fe.output_width, fe.output_height, fe.menu_open != 0);
    if (fe.menu_open) draw_menu();
}

void destroy_picture_textures() {
    for (SDL_Texture** t : {&fe.scanline_texture, &fe.mask_texture, &fe.glow_texture, &fe.game_texture}) {
        if (*t) SDL_DestroyTexture(*t);
        *t = nullptr;
    }
}
