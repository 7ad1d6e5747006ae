/*
 * Inflates a zlib-compressed glyph atlas into a white SDL texture, then measures, shortens and
 * draws UTF-8 text with it. Measuring and drawing both go through next_code_point and glyph_index
 * to an entry of font_glyphs, so they agree on widths. Measuring needs no texture, but draw_text
 * draws nothing and returns 0 until font_atlas_init has succeeded.
 */
#include "frontend/font.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace {

SDL_Texture* atlas_texture = nullptr;

constexpr uint32_t replacement_character = 0xfffd;

}  // namespace

SDL_Texture* create_font_atlas(SDL_Renderer* renderer, char* msg, size_t cap) {
    std::unique_ptr<uint8_t[]> coverage(new (std::nothrow) uint8_t[font_atlas_bytes]);
    std::unique_ptr<uint32_t[]> pixels(new (std::nothrow) uint32_t[font_atlas_bytes]);
    if (!coverage || !pixels) {
        std::snprintf(msg, cap, "out of memory for the font atlas");
        return nullptr;
    }
    // uncompress takes the room in size and puts the count produced there, so data that comes out
    // short is caught too.
    uLongf size = font_atlas_bytes;
    const int rc = uncompress(coverage.get(), &size, font_atlas_zlib, uLong(font_atlas_zlib_size));
    if (rc != Z_OK || size != font_atlas_bytes) {
        std::snprintf(msg, cap, "font atlas does not inflate to %zu bytes", font_atlas_bytes);
        return nullptr;
    }
    // Coverage becomes alpha over white, 0x80 giving 0x80ffffff, so the colour set in draw_text
    // tints the glyphs.
    for (size_t k = 0; k < font_atlas_bytes; ++k) pixels[k] = uint32_t(coverage[k]) << 24 | 0xffffff;
    SDL_Texture* t = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC,
                                       font_atlas_width, font_atlas_height);
    if (!t) {
        std::snprintf(msg, cap, "cannot create the font texture: %s", SDL_GetError());
        return nullptr;
    }
    if (SDL_UpdateTexture(t, nullptr, pixels.get(), font_atlas_width * 4) != 0) {
        std::snprintf(msg, cap, "cannot fill the font texture: %s", SDL_GetError());
        SDL_DestroyTexture(t);
        return nullptr;
    }
    SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(t, SDL_ScaleModeLinear);
    return t;
}

bool font_atlas_init(SDL_Renderer* renderer) {
    font_atlas_release();
    char msg[160];
    atlas_texture = create_font_atlas(renderer, msg, sizeof msg);
    return atlas_texture != nullptr;
}

// Must run before the renderer is destroyed: SDL frees a renderer's textures along with it, which
// would leave atlas_texture dangling.
void font_atlas_release() {
    if (atlas_texture) SDL_DestroyTexture(atlas_texture);
    atlas_texture = nullptr;
}

SDL_Texture* font_atlas_texture() { return atlas_texture; }

// Decodes one UTF-8 sequence and moves *text past it: C3 A9 gives 3 << 6 | 0x29, which is 0xe9. A
// NUL returns 0 without moving; anything else moves at least one byte, so loops over a text end.
uint32_t next_code_point(const char** text) {
    const auto* p = reinterpret_cast<const unsigned char*>(*text);
    const unsigned lead = p[0];
    if (lead == 0) return 0;
    int following;
    uint32_t code;
    if (lead < 0x80) {
        *text += 1;
        return lead;
    } else if (lead < 0xc0) {
        *text += 1;
        return replacement_character;
    } else if (lead < 0xe0) {
        following = 1, code = lead & 0x1f;
    } else if (lead < 0xf0) {
        following = 2, code = lead & 0x0f;
    } else {
        following = 3, code = lead & 0x07;
    }
    for (int i = 1; i <= following; ++i) {
        // Only the bytes before the one that does not fit are skipped, so E2 followed by 'A' gives
        // the replacement character and then 'A'.
        if ((p[i] & 0xc0) != 0x80) {  // also stops at the NUL byte
            *text += i;
            return replacement_character;
        }
        code = code << 6 | (p[i] & 0x3f);
    }
    *text += following + 1;
    return code;
}

// The table holds two runs back to back: 32 to 126 at 0 to 94, then 160 to 255 at 95 to 190, hence
// the 65. The rest, the replacement character included, shows as '?'.
int glyph_index(uint32_t c) {
    if (c >= 32 && c <= 126) return int(c - 32);
    if (c >= 160 && c <= 255) return int(c - 65);
    return '?' - 32;
}

int measure_text(const char* text, int size) {
    if (!text) return 0;
    double total = 0;
    while (*text) total += font_glyphs[glyph_index(next_code_point(&text))].advance;
    // Rounded once, on the sum, so that per-glyph rounding errors do not add up.
    return int(size / double(font_design_size) * total + 0.5);
}

namespace {

bool continues_code_point(char c) { return (static_cast<unsigned char>(c) & 0xc0) == 0x80; }

// At most `kept` bytes of the n-byte text, whole code points only, with "..." where the rest was:
// the start of the text, or its end when keep_end is set.
void cut_with_ellipsis(const char* text, size_t n, size_t kept, bool keep_end, char* out) {
    if (keep_end) {
        // Moves forward off a split code point where the other branch moves back; both only
        // shorten, so out needs at most kept + 4 bytes.
        size_t from = n - kept;
        while (from < n && continues_code_point(text[from])) from++;
        std::memcpy(out, "...", 3);
        std::memcpy(out + 3, text + from, n - from);
        out[3 + n - from] = 0;
    } else {
        while (kept > 0 && continues_code_point(text[kept])) kept--;
        std::memcpy(out, text, kept);
        std::memcpy(out + kept, "...", 4);
    }
}

}  // namespace

int fit_text(const char* text, int size, int max_width, bool keep_end, char* out, size_t cap) {
    if (cap == 0) return 0;
    out[0] = 0;
    if (!text) return 0;
    const size_t n = std::strlen(text);
    const int whole = measure_text(text, size);
    if (whole <= max_width && n < cap) {
        std::memcpy(out, text, n + 1);
        return whole;
    }
    if (cap < 4 || measure_text("...", size) > max_width) return 0;
    // The width only grows with the bytes kept, so the longest cut that fits is found by halving;
    // the bytes kept never outgrow out.
    size_t lo = 0, hi = n < cap - 4 ? n : cap - 4;
    while (lo < hi) {
        // Rounds up: with lo 3 and hi 4, a mid of 3 that fits would leave lo at 3 and never end.
        const size_t mid = (lo + hi + 1) / 2;
        cut_with_ellipsis(text, n, mid, keep_end, out);
        if (measure_text(out, size) <= max_width)
            lo = mid;
        else
            hi = mid - 1;
    }
    // The last cut tried may have been too wide, so the one at lo is made again.
    cut_with_ellipsis(text, n, lo, keep_end, out);
    return measure_text(out, size);
}

int line_height(int size) { return int(size / double(font_design_size) * font_line_height + 0.5); }

int draw_text(SDL_Renderer* renderer, const char* text, int x, int y, int size, uint32_t colour, int align) {
    if (!atlas_texture || !text) return 0;
    const double scale = size / double(font_design_size);
    const int width = measure_text(text, size);
    if (align == align_right) x -= width;
    else if (align == align_centre) x -= width / 2;
    // colour is packed as red, green, blue, alpha from the top byte: 0xff800040 is red 255, green
    // 128, blue 0, alpha 64.
    SDL_SetTextureColorMod(atlas_texture, uint8_t(colour >> 24), uint8_t(colour >> 16), uint8_t(colour >> 8));
    SDL_SetTextureAlphaMod(atlas_texture, uint8_t(colour));
    double pen = x;
    while (*text) {
        const uint32_t c = next_code_point(&text);
        const GlyphInfo& g = font_glyphs[glyph_index(c)];
        if (c != ' ') {
            const SDL_Rect src{g.x, g.y, g.width, g.height};
            // Adding 0.99 rounds a size up, 7.3 to 8, so no edge is lost, while pen keeps its
            // fraction from glyph to glyph.
            const SDL_Rect dst{int(g.x_offset * scale + pen + 0.5), y, int(g.width * scale + 0.99),
                               int(g.height * scale + 0.99)};
            SDL_RenderCopy(renderer, atlas_texture, &src, &dst);
        }
        pen += g.advance * scale;
    }
    return width;
}
