/*
 * Takes the game's frame from its callback to the window. fetch_picture fills frame_pixels,
 * upload_picture maps them through the colour table into display_pixels and the streaming texture,
 * and compose_frame draws one pass from back to front: backdrop, picture, gadgets or menu,
 * overlays, toast. PictureState carries buffers and textures between these steps, so picture_init
 * has to succeed before a picture can appear. The scanline, mask and glow textures are made while
 * drawing, and when one cannot be made its effect is left out and the pass goes on.
 */
#include "frontend/picture.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>

#include "frontend/draw.h"
#include "frontend/frontend.h"
#include "frontend/font.h"

namespace {

// A remainder keeps its sign in C++, so 4 is added and the remainder taken again: -1 stays -1,
// then becomes 3, the same as three turns clockwise.
int quarter_turns(int rotation) { return ((rotation % 4) + 4) % 4; }

SDL_ScaleMode filter_mode(int filter) { return filter ? SDL_ScaleModeLinear : SDL_ScaleModeNearest; }

// The pointer is cleared through the reference, so a second call does nothing and the null checks
// before drawing see that the texture is gone.
void destroy_texture(SDL_Texture*& t) {
    if (t) SDL_DestroyTexture(t);
    t = nullptr;
}

// 1 x (2 x native height): even rows clear, odd rows opaque black, so that stretched over the
// picture each native line gets one clear and one dark half-line.
void make_scanline_texture(PictureState& p, SDL_Renderer* renderer) {
    const int rows = 2 * p.native_height;
    std::unique_ptr<uint32_t[]> pixels(new (std::nothrow) uint32_t[size_t(rows)]);
    // With scanline_texture still null, draw_picture leaves the lines out and ensure_crt_textures
    // tries again on its next call.
    if (!pixels) return;
    for (int i = 0; i < rows; ++i) pixels[i] = (i & 1) ? 0xff000000u : 0u;
    SDL_Texture* t = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, 1, rows);
    if (!t) return;
    // The pitch is 4 bytes because a row is a single 32-bit pixel; stretching supplies the width.
    SDL_UpdateTexture(t, nullptr, pixels.get(), 4);
    SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(t, SDL_ScaleModeLinear);
    p.scanline_texture = t;
}

void make_mask_texture(PictureState& p, SDL_Renderer* renderer, const PictureSettings& s, int w, int h) {
    if (w <= 0 || h <= 0) return;
    std::unique_ptr<uint32_t[]> pixels(new (std::nothrow) uint32_t[size_t(w) * size_t(h)]);
    if (!pixels) return;
    build_mask_pixels(pixels.get(), w, h, s.mask, s.mask_strength);
    SDL_Texture* t = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, w, h);
    if (!t) return;
    SDL_UpdateTexture(t, nullptr, pixels.get(), w * 4);
    // MOD multiplies what is already on the target by the mask: 255 keeps a channel, less darkens
    // it. The picture therefore has to be drawn before the mask.
    SDL_SetTextureBlendMode(t, SDL_BLENDMODE_MOD);
    p.mask_texture = t;
}

// The Ambient glow: the whole picture squeezed into 24 x 18 pixels and stretched back over the
// window, darkened. False when the small texture cannot be made or drawn into.
bool draw_glow(PictureState& p, SDL_Renderer* renderer, const PictureSettings& s, int w, int h) {
    if (!p.glow_texture) {
        p.glow_texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, 24, 18);
        if (!p.glow_texture) return false;
        SDL_SetTextureScaleMode(p.glow_texture, SDL_ScaleModeLinear);
    }
    // From here until the target is set back to null, drawing lands in the small texture. A
    // refusal returns before anything is drawn, and draw_backdrop then fills with black.
    if (SDL_SetRenderTarget(renderer, p.glow_texture) != 0) return false;
    SDL_SetTextureScaleMode(p.game_texture, SDL_ScaleModeLinear);
    // The texture may still carry the dimming that draw_picture set under a menu in an earlier
    // pass, which would darken the glow twice.
    SDL_SetTextureColorMod(p.game_texture, 255, 255, 255);
    SDL_RenderCopy(renderer, p.game_texture, nullptr, nullptr);
    // draw_picture uses the same texture right after the backdrop and does not set its scale mode,
    // so the user's filter has to be restored here.
    SDL_SetTextureScaleMode(p.game_texture, filter_mode(s.filter));
    SDL_SetRenderTarget(renderer, nullptr);
    SDL_SetTextureColorMod(p.glow_texture, 70, 70, 80);
    const SDL_Rect all{0, 0, w, h};
    SDL_RenderCopy(renderer, p.glow_texture, nullptr, &all);
    return true;
}

}  // namespace

bool picture_init(PictureState& p, SDL_Renderer* renderer, int native_width, int native_height,
                  double display_aspect, int filter, char* msg, size_t cap) {
    // Frees what an earlier picture_init made, so p can be set up again for another size. It has
    // to be a constructed PictureState, since its pointers are freed.
    picture_release(p);
    // The limit of 4096 keeps a 32-bit buffer at 64 MiB or less. Writing the aspect test as a
    // negated comparison also turns away NaN, which `display_aspect <= 0` would let through.
    if (native_width <= 0 || native_height <= 0 || native_width > 4096 || native_height > 4096 ||
        !(display_aspect > 0)) {
        std::snprintf(msg, cap, "unusable picture size %dx%d", native_width, native_height);
        return false;
    }
    const size_t count = size_t(native_width) * size_t(native_height);
    p.native_width = native_width;
    p.native_height = native_height;
    p.display_aspect = display_aspect;
    p.frame_pixels = static_cast<uint32_t*>(std::calloc(count, 4));
    p.frame_pixels_555 = static_cast<uint16_t*>(std::calloc(count, 2));
    p.display_pixels = static_cast<uint32_t*>(std::calloc(count, 4));
    if (!p.frame_pixels || !p.frame_pixels_555 || !p.display_pixels) {
        std::snprintf(msg, cap, "out of memory for the picture buffers");
        picture_release(p);
        return false;
    }
    p.game_texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                       native_width, native_height);
    if (!p.game_texture) {
        std::snprintf(msg, cap, "cannot create the picture texture: %s", SDL_GetError());
        picture_release(p);
        return false;
    }
    // Comes after the buffers and the texture are made, because set_picture_filter also uploads
    // display_pixels; the zeroed buffer gives the new texture its first contents.
    set_picture_filter(p, filter);
    p.colour_table_dirty = true;
    return true;
}

void set_picture_filter(PictureState& p, int filter) {
    if (!p.game_texture) return;
    SDL_SetTextureScaleMode(p.game_texture, filter_mode(filter));
    // The GL renderers bind the texture to change its scale mode without telling their cache of
    // the bound texture: the next copy of whichever texture they drew last (the font atlas in a
    // menu) would sample the picture instead, and text would turn into black boxes until the
    // picture is drawn again. An upload makes them bind afresh; the pixels are those it holds.
    if (p.display_pixels) SDL_UpdateTexture(p.game_texture, nullptr, p.display_pixels, p.native_width * 4);
}

// Has to run while the renderer still exists, because SDL_DestroyRenderer frees its textures as
// well. The final assignment nulls the pointers, so releasing twice does no harm, and it also
// marks the colour table and forgets the mask key for the next picture.
void picture_release(PictureState& p) {
    destroy_texture(p.game_texture);
    destroy_texture(p.scanline_texture);
    destroy_texture(p.mask_texture);
    destroy_texture(p.glow_texture);
    std::free(p.frame_pixels);
    std::free(p.frame_pixels_555);
    std::free(p.display_pixels);
    p = PictureState{};
}

void widen_rgb555(const uint16_t* src, uint32_t* dst, size_t count) {
    for (size_t k = 0; k < count; ++k) {
        const uint32_t v = src[k];
        const uint32_t r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
        // Repeating the top three bits at the bottom spreads 0-31 over the whole of 0-255: 31
        // gives 248 | 7 = 255 and 16 gives 128 | 4 = 132. The alpha byte stays 0 here;
        // upload_picture sets it.
        dst[k] = ((r << 3) | (r >> 2)) << 16 | ((g << 3) | (g >> 2)) << 8 | ((b << 3) | (b >> 2));
    }
}

// The callbacks are told no size, so a game must write no more than the native_width x
// native_height pixels picture_init was given.
void fetch_picture(PictureState& p, const GameDescriptor& game) {
    if (!p.frame_pixels || !p.frame_pixels_555) return;
    if (game.get_video_frame) {
        game.get_video_frame(p.frame_pixels);
    } else if (game.get_video_frame_rgb555) {
        game.get_video_frame_rgb555(p.frame_pixels_555);
        widen_rgb555(p.frame_pixels_555, p.frame_pixels, size_t(p.native_width) * size_t(p.native_height));
    }
}

void build_colour_table(uint8_t table[256], int brightness, int gamma) {
    for (int i = 0; i < 256; ++i) {
        // Gamma above 100 lifts the middle tones and keeps the ends: at brightness 100 and gamma
        // 200, entry 64 becomes 128 while 0 and 255 stay. Brightness above 100 can pass 1, hence
        // the limit in the next step: at 150 and gamma 100, entry 200 reaches about 1.18 and is
        // stored as 255.
        const double v = (brightness / 100.0) * std::pow(i / 255.0, 1.0 / (gamma / 100.0));
        table[i] = uint8_t(int((v < 1 ? v : 1) * 255 + 0.5));
    }
}

void upload_picture(PictureState& p, int brightness, int gamma) {
    if (!p.frame_pixels || !p.display_pixels) return;
    // The two parameters are read only while the table is marked, so code that changes brightness
    // or gamma must set colour_table_dirty too.
    if (p.colour_table_dirty) {
        build_colour_table(p.colour_table, brightness, gamma);
        p.colour_table_dirty = false;
    }
    const uint8_t* t = p.colour_table;
    const size_t count = size_t(p.native_width) * size_t(p.native_height);
    for (size_t k = 0; k < count; ++k) {
        const uint32_t v = p.frame_pixels[k];
        p.display_pixels[k] = 0xff000000u | uint32_t(t[(v >> 16) & 0xff]) << 16 |
                              uint32_t(t[(v >> 8) & 0xff]) << 8 | t[v & 0xff];
    }
    if (p.game_texture) SDL_UpdateTexture(p.game_texture, nullptr, p.display_pixels, p.native_width * 4);
}

SDL_Rect picture_rect(int w, int h, int native_width, int native_height, double display_aspect,
                      int scale_mode, int aspect_mode, int rotation) {
    if (native_width <= 0 || native_height <= 0) return SDL_Rect{0, 0, 0, 0};
    const double x = aspect_mode == 1 ? double(native_width) / native_height : display_aspect;
    // On an odd quarter turn the picture's height runs along the window's width, so the two limits
    // change places while the rectangle itself stays unturned.
    const bool turned = quarter_turns(rotation) & 1;
    const int e = turned ? w : h;  // available height and width in picture space
    const int f = turned ? h : w;
    int pw, ph;
    // Fit takes the full height first and falls back to the full width if that is too wide. A 4:3
    // picture in 1920 x 1080 becomes 1440 x 1080 at x 240; turned once, the limits are 1920 high
    // and 1080 wide, giving 1080 x 810 at (420, 135), which covers 810 x 1080 after the turn.
    if (scale_mode == 0) {
        pw = int(e * x + 0.5);
        ph = e;
        if (pw > f) {
            ph = int(f / x + 0.5);
            pw = f;
        }
    } else {
        // Starts at the largest whole multiple of the height and steps down until the width fits
        // too: 320 x 240 at 4:3 in 1000 x 1000 tries 1280 x 960, then takes 960 x 720. With the
        // display aspect just the height is sure to be a whole multiple.
        int n = e / native_height;
        if (n < 1) n = 1;
        for (;;) {
            ph = n * native_height;
            pw = aspect_mode == 1 ? n * native_width : int(ph * x + 0.5);
            // A factor of 1 is accepted even when it does not fit; the offsets returned below then
            // turn negative and the picture is cropped evenly around its centre.
            if (n == 1 || (pw <= f && ph <= e)) break;
            --n;
        }
    }
    return SDL_Rect{(w - pw) / 2, (h - ph) / 2, pw, ph};
}

void picture_window_size(int native_height, double display_aspect, int window_scale, int rotation,
                         int* width, int* height) {
    // For 240 lines at 4:3 and scale 3 this gives 960 x 720, or 720 x 960 after an odd quarter
    // turn.
    const int h = native_height * window_scale;
    const int w = int(h * display_aspect + 0.5);
    const bool turned = quarter_turns(rotation) & 1;
    *width = turned ? h : w;
    *height = turned ? w : h;
}

void build_mask_pixels(uint32_t* out, int w, int h, int mask, int strength) {
    const int k = strength * 255 / 100;
    // Unlit channels keep a third of their light even at full strength: 100 gives k 255 and dark
    // 85, 50 gives 127 and 171, and 0 leaves them at 255.
    const int dark = 255 - (2 * k) / 3;
    for (int i = 0; i < h; ++i) {
        for (int j = 0; j < w; ++j) {
            // For mask 2, `i & 2` shifts the colours by two columns on the last two rows of every
            // four, so column 0 is red on rows 0 and 1 and blue on rows 2 and 3.
            const int lit = mask == 2 ? (j + (i & 2)) % 3 : j % 3;  // 0 red, 1 green, 2 blue
            int c[3];
            for (int ch = 0; ch < 3; ++ch) c[ch] = ch == lit ? 255 : dark;
            // Odd rows lose a tenth of their light, so a lit 255 becomes 229.
            if (mask == 2 && (i & 1)) {
                for (int& v : c) v = v * 9 / 10;
            } else if (mask == 3) {
                // A cell is one group of three columns. Odd cells go dark on the second row of
                // every four and even cells on the fourth, which staggers the gaps between
                // neighbours.
                const int cell = j / 3;
                if ((i % 4 == 1 && (cell & 1)) || (i % 4 == 3 && !(cell & 1))) c[0] = c[1] = c[2] = dark;
            }
            out[size_t(i) * w + j] = 0xff000000u | uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | uint32_t(c[2]);
        }
    }
}

void ensure_crt_textures(PictureState& p, SDL_Renderer* renderer, const PictureSettings& s,
                         const SDL_Rect& rect) {
    // These rows depend on the native height alone, so one texture serves every rectangle until
    // picture_release. The mask is built pixel for pixel for the rectangle and has to follow its
    // size.
    if (!p.scanline_texture && p.native_height > 0) make_scanline_texture(p, renderer);
    // Switching the mask off keeps its texture and key, so switching it on again with nothing else
    // changed reuses them.
    if (s.mask <= 0) return;
    const MaskTextureKey key{rect.w, rect.h, s.mask, s.mask_strength};
    const MaskTextureKey& old = p.mask_texture_key;
    if (old.width == key.width && old.height == key.height && old.mask == key.mask &&
        old.strength == key.strength)
        return;
    // The old texture goes first, so a failed build leaves null and draw_picture shows no mask,
    // instead of stretching one made for another size.
    destroy_texture(p.mask_texture);
    make_mask_texture(p, renderer, s, rect.w, rect.h);
    p.mask_texture_key = key;  // also after a failure: no retry until something changes
}

void draw_picture(PictureState& p, SDL_Renderer* renderer, const PictureSettings& s, int w, int h,
                  bool dimmed) {
    if (!p.game_texture) return;
    // A brightness or gamma change made while the game is held (the Display page's preview)
    // shows on the frame already fetched.
    if (p.colour_table_dirty) upload_picture(p, s.brightness, s.gamma);
    const SDL_Rect rect = picture_rect(w, h, p.native_width, p.native_height, p.display_aspect,
                                       s.scale_mode, s.aspect_mode, s.rotation);
    // The overlays below use the same rectangle and angle, so scanlines and mask turn with the
    // picture.
    const double angle = quarter_turns(s.rotation) * 90.0;
    if (dimmed) SDL_SetTextureColorMod(p.game_texture, 90, 90, 100);
    else SDL_SetTextureColorMod(p.game_texture, 255, 255, 255);
    SDL_RenderCopyEx(renderer, p.game_texture, nullptr, &rect, angle, nullptr, SDL_FLIP_NONE);
    if (s.scanlines > 0) {
        ensure_crt_textures(p, renderer, s, rect);
        if (p.scanline_texture) {
            // Percent becomes alpha, 50 giving 127. This weakens only the black rows, as the clear
            // ones have alpha 0 already.
            SDL_SetTextureAlphaMod(p.scanline_texture, uint8_t(s.scanlines * 255 / 100));
            SDL_RenderCopyEx(renderer, p.scanline_texture, nullptr, &rect, angle, nullptr, SDL_FLIP_NONE);
        }
    }
    if (s.mask > 0) {
        // Needed here as well because the mask can be on without scanlines; after the call above,
        // the key matches and nothing is rebuilt.
        ensure_crt_textures(p, renderer, s, rect);
        if (p.mask_texture)
            SDL_RenderCopyEx(renderer, p.mask_texture, nullptr, &rect, angle, nullptr, SDL_FLIP_NONE);
    }
}

void draw_backdrop(PictureState& p, SDL_Renderer* renderer, const PictureSettings& s, int w, int h) {
    if (s.border == 1) {
        fill_vertical_gradient(renderer, 0, 0, w, h, 0x12151eff, 0x06070bff);
        // Colours here carry alpha in the low byte, so this keeps the accent's hue and replaces
        // its alpha with 10 of 255, a faint line.
        const uint32_t line = (accent_colour(s.accent) & 0xffffff00u) | 0x0a;
        for (int k = 1; k <= 6; ++k) fill_rect(renderer, 0, k * h / 7, w, 1, line);
    } else if (s.border == 2 && p.game_texture && draw_glow(p, renderer, s, w, h)) {
        return;
    } else {
        fill_rect(renderer, 0, 0, w, h, 0x000000ff);
    }
}

// A line of overlay text at (x, y) as the alignment places it, moved down past every place taken
// before it (the panels, an earlier overlay) and then taken itself.
static void draw_top_overlay(SDL_Renderer* renderer, const char* text, int x, int y, int size, uint32_t colour,
                             int align, int gap, TakenPlaces& taken) {
    const int width = measure_text(text, size);
    // The alignment is resolved into a left edge first, because move_clear_of needs the real
    // rectangle. The text is then drawn with align_left from wherever that rectangle ended up.
    const int left = align == align_centre ? x - width / 2 : (align == align_right ? x - width : x);
    SDL_Rect place{left, y, width, line_height(size)};
    move_clear_of(place, taken.rects, taken.count, gap, false);
    draw_text(renderer, text, place.x, place.y, size, colour, align_left);
    taken.add(place);
}

// The movie label at the bottom right on the backing of a small panel, lifted above any panel
// that holds that corner.
static void draw_movie_label(SDL_Renderer* renderer, const char* label, int w, int h, int u, TakenPlaces& taken) {
    constexpr int k = 18;  // a small panel's size factor: the label's text size is k x u / 100
    const int size = k * u / 100;
    const int width = measure_text(label, size);
    const int pad_x = k * u / 200, pad_y = k * u / 400;
    // At u 100 the text is 18 high with paddings 9 and 4: it ends 24 pixels from the window's
    // right edge, and the backing reaches 9 further, to 15 from the edge.
    SDL_Rect place{w - u * 24 / 100 - width - pad_x, h - u * 40 / 100 - pad_y, width + size,
                   line_height(size) + k * u / 200};
    move_clear_of(place, taken.rects, taken.count, u * 8 / 100, true);
    fill_rounded_rect(renderer, place.x, place.y, place.w, place.h, k * u / 300, 0x080a0eaa);
    draw_text(renderer, label, place.x + pad_x, place.y + pad_y, size, 0xff5a5adc, align_left);
    taken.add(place);
}

void compose_frame(PictureState& p, SDL_Renderer* renderer, const PictureSettings& s,
                   const FrameLayers& layers) {
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(renderer, &w, &h);
    const int u = layers.ui_scale;
    // Starts empty in each pass and fills in drawing order, so what is drawn earlier keeps its
    // place and what comes later moves out of the way.
    TakenPlaces taken;
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    // SDL leaves the back buffer undefined after a present, so each pass starts from black; with
    // neither a game nor a menu, this is the background that remains.
    SDL_RenderClear(renderer);
    // A menu page without picture_under_menu takes the other branch even while a game runs, and
    // gets an opaque background of its own.
    if (layers.game_running && (!layers.menu_open || layers.picture_under_menu)) {
        draw_backdrop(p, renderer, s, w, h);
        draw_picture(p, renderer, s, w, h, layers.menu_open);
        if (!layers.menu_open) {
            if (layers.draw_gadgets) layers.draw_gadgets(renderer, w, h, taken, layers.user);
        } else {
            // Across the whole window: the page's rows, footer and previews all stand on it.
            fill_vertical_gradient(renderer, 0, 0, w, h, 0x080a10eb, 0x080a10c8);
            if (layers.draw_menu) layers.draw_menu(renderer, w, h, layers.user);
        }
    } else if (layers.menu_open) {
        fill_vertical_gradient(renderer, 0, 0, w, h, 0x141721ff, 0x07080cff);
        fill_rect(renderer, 0, 0, w, u * 3 / 100, (accent_colour(s.accent) & 0xffffff00u) | 0xc8);
        if (layers.draw_menu) layers.draw_menu(renderer, w, h, layers.user);
    }
    // The game's overlays stand over the game alone, never over a menu, and clear of the panels.
    if (!layers.menu_open) {
        if (layers.paused)
            draw_top_overlay(renderer, "PAUSED", w / 2, u * 30 / 100, u * 40 / 100, 0xffffffe6, align_centre,
                             u * 8 / 100, taken);
        if (layers.rewinding)
            draw_top_overlay(renderer, "<< REWIND", u * 30 / 100, u * 30 / 100, u * 30 / 100,
                             accent_colour(s.accent), align_left, u * 8 / 100, taken);
        if (layers.movie_label && layers.movie_label[0])
            draw_movie_label(renderer, layers.movie_label, w, h, u, taken);
    }
    // Comes after the overlays so that the toast lies on top and `taken` already holds their
    // places.
    if (layers.draw_toast) layers.draw_toast(renderer, w, h, taken, layers.menu_open, layers.user);
    if (layers.present)
        layers.present(renderer, layers.user);
    else
        SDL_RenderPresent(renderer);
}
