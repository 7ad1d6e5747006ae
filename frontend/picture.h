// The game's picture in the window: the brightness and gamma table, the picture texture, the
// picture rectangle (fit or integer scaling, the game's aspect or square pixels, quarter turns),
// scanlines, the phosphor mask, the backdrops and the drawing order of one main-loop pass.
#pragma once

#include <SDL.h>

#include <cstddef>
#include <cstdint>

#include "frontend/draw.h"

struct GameDescriptor;

// The display settings the picture reads. They are the user settings' own members
// (FrontendSettings is built on this record), so their defaults and ranges are the settings
// table's; only what each value means is said here.
struct PictureSettings {
    int32_t scale_mode;      // 0 fit, 1 integer
    int32_t aspect_mode;     // 0 the game's display aspect, 1 square pixels
    int32_t filter;          // 0 nearest, 1 linear
    int32_t rotation;        // quarter turns clockwise
    int32_t scanlines;       // percent
    int32_t mask;            // 0 off, 1 aperture grille, 2 shadow mask, 3 slot mask
    int32_t mask_strength;   // percent
    int32_t brightness;      // percent
    int32_t gamma;           // hundredths
    int32_t border;          // 0 black, 1 gradient wallpaper, 2 ambient glow
    int32_t accent;          // one of the accent colours, taken modulo their count
};

// What the mask texture was last built for.
struct MaskTextureKey {
    int width = 0, height = 0, mask = 0, strength = 0;
};

// The picture's buffers and textures. picture_init makes the buffers and the picture texture;
// the overlay textures are made on first use; picture_release frees everything.
struct PictureState {
    int native_width = 0;
    int native_height = 0;
    double display_aspect = 4.0 / 3.0;
    uint32_t* frame_pixels = nullptr;      // the game's last frame, XRGB8888, alpha byte unspecified
    uint16_t* frame_pixels_555 = nullptr;  // RGB555, for a game that has no XRGB8888 frame
    uint32_t* display_pixels = nullptr;    // after the colour table, ARGB8888, alpha 0xff
    uint8_t colour_table[256] = {};
    bool colour_table_dirty = true;
    SDL_Texture* game_texture = nullptr;
    SDL_Texture* scanline_texture = nullptr;
    SDL_Texture* mask_texture = nullptr;
    MaskTextureKey mask_texture_key;
    SDL_Texture* glow_texture = nullptr;
};

// Zeroed buffers of the native size and the streaming picture texture (nearest or linear by
// `filter`). False, with a message and nothing held, when the size is unusable or anything
// cannot be made.
bool picture_init(PictureState& p, SDL_Renderer* renderer, int native_width, int native_height,
                  double display_aspect, int filter, char* msg, size_t cap);
// Sets the picture texture's scale mode (0 nearest, 1 linear) so that the renderer keeps drawing
// every other texture as before; the way every change of the filter goes.
void set_picture_filter(PictureState& p, int filter);
// Destroys the four textures and frees the buffers.
void picture_release(PictureState& p);

// Each channel c of an RGB555 pixel becomes (c << 3) | (c >> 2).
void widen_rgb555(const uint16_t* src, uint32_t* dst, size_t count);

// Fetches the game's frame into frame_pixels: directly when the game delivers XRGB8888,
// otherwise as RGB555 widened. Nothing happens without buffers or either callback.
void fetch_picture(PictureState& p, const GameDescriptor& game);

// table[i] = (int)(min((brightness / 100) * (i / 255)^(100 / gamma), 1) * 255 + 0.5).
void build_colour_table(uint8_t table[256], int brightness, int gamma);

// Rebuilds the colour table when it is marked, maps frame_pixels into display_pixels (alpha
// 0xff) and uploads them into the picture texture.
void upload_picture(PictureState& p, int brightness, int gamma);

// The picture's rectangle in a w x h area, in picture space: turned by rotation x 90 degrees
// about its centre it fills the area.
SDL_Rect picture_rect(int w, int h, int native_width, int native_height, double display_aspect,
                      int scale_mode, int aspect_mode, int rotation);

// The window's size for a scale factor: native height x scale high and as wide as the game's
// display aspect makes it (even with square pixels, which are then letterboxed), width and
// height swapped for an odd rotation.
void picture_window_size(int native_height, double display_aspect, int window_scale, int rotation,
                         int* width, int* height);

// The phosphor mask's pixels (ARGB8888, opaque) for a w x h rectangle.
void build_mask_pixels(uint32_t* out, int w, int h, int mask, int strength);

// Makes the scanline texture on first use and rebuilds the mask texture when the rectangle's
// size or the mask settings changed.
void ensure_crt_textures(PictureState& p, SDL_Renderer* renderer, const PictureSettings& s,
                         const SDL_Rect& rect);

// The picture centred in a w x h area of the current viewport, with scanlines and mask. Dimmed
// while a menu is shown over it. A marked colour table is rebuilt and the held frame uploaded
// again first.
void draw_picture(PictureState& p, SDL_Renderer* renderer, const PictureSettings& s, int w, int h,
                  bool dimmed);

// The background behind the picture over the whole w x h window, chosen by `border`.
void draw_backdrop(PictureState& p, SDL_Renderer* renderer, const PictureSettings& s, int w, int h);

// What one pass of drawing needs from the rest of the frontend. The callbacks draw the panels,
// the menu pages and the toast; any of them may be null.
struct FrameLayers {
    bool game_running = false;
    bool menu_open = false;
    bool picture_under_menu = false;  // the top page is the in-game menu, save, load or a dialog
    bool paused = false;
    bool rewinding = false;           // the rewind hotkey is stepping back
    const char* movie_label = nullptr;
    int ui_scale = 100;               // u: menu and panel lengths are multiples of u / 100
    void* user = nullptr;
    // The panels add their places to `taken`; the overlays ("PAUSED", "<< REWIND", the movie
    // label) keep clear of them and add their own; the toast keeps clear of all of them, and of
    // the menu's footer when a menu was drawn.
    void (*draw_gadgets)(SDL_Renderer* renderer, int w, int h, TakenPlaces& taken, void* user) = nullptr;
    void (*draw_menu)(SDL_Renderer* renderer, int w, int h, void* user) = nullptr;
    void (*draw_toast)(SDL_Renderer* renderer, int w, int h, const TakenPlaces& taken, bool over_menu,
                       void* user) = nullptr;
    // Shows the drawn frame; null: SDL_RenderPresent.
    void (*present)(SDL_Renderer* renderer, void* user) = nullptr;
};

// One pass: clear, backdrop and picture (dimmed under a menu, evenly across the window), gadgets
// or menu, the overlays (over the game only, clear of the panels), the toast, present.
void compose_frame(PictureState& p, SDL_Renderer* renderer, const PictureSettings& s,
                   const FrameLayers& layers);
