/*
 * Fills the rig's ROM regions and RAMs with patterns given by small formulas, and checks rendered
 * pictures against colours worked out from the same formulas. The constructor packs the graphics
 * and palette and starts the video; a test then fills playfields, line RAM and the sprite list,
 * calls render() and hands the bitmap to compare_picture(). map_pixel() supplies expected colours
 * without reading any RAM or renderer state, so a formula changed for the scene changes the
 * expectation with it.
 */
#include "support/scene_rig.h"

#include <cstdio>
#include <cstdlib>

#include "frontend/png_writer.h"

scene_rig::scene_rig() {
    for (uint32_t e = 0; e < tile_elements; ++e)
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) pack_low_planes(regions.tile_low, e, x, y, tile_pen(e, x, y));
    for (uint32_t e = 0; e < sprite_elements; ++e)
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) pack_low_planes(regions.sprite_low, e, x, y, sprite_pen(e, x, y));
    for (uint32_t i = 0; i < palette.size(); ++i) palette[i] = palette_colour(i);
    start();
    // These calls must follow start(), which releases and clears the video; the palette values
    // themselves are already in place.
    for (uint32_t i = 0; i < palette.size(); ++i) video.palette_written(i);
}

uint8_t scene_rig::tile_pen(uint32_t e, int x, int y) {
    // Squares of 4x4 pixels alternate: in element 33, (5, 0) gives 1 + 0, odd, so pen 0, while (5,
    // 4) gives 1 + 1 and pen 1 + 46 % 15 = 2. Solid pixels stay within 1-15, so the high planes
    // can remain zero.
    if (e >= first_holey_tile && (((x / 4) + (y / 4)) & 1)) return 0;
    return static_cast<uint8_t>(1 + (static_cast<uint32_t>(x) + 2u * static_cast<uint32_t>(y) + e) % 15);
}

uint8_t scene_rig::sprite_pen(uint32_t e, int x, int y) {
    // Every fifth diagonal is transparent, so whatever lies behind a sprite shows through it.
    if ((x + y) % 5 == 0) return 0;
    return static_cast<uint8_t>(1 + (3u * static_cast<uint32_t>(x) + static_cast<uint32_t>(y) + e) % 15);
}

// A colour per group of 16 entries, shaded by the pen: tiles read as coloured blocks.
uint32_t scene_rig::palette_colour(uint32_t i) {
    if (i == 0) return 0x203040;
    uint32_t h = (i >> 4) * 0x9E3779B1u;
    h ^= h >> 15;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    const uint32_t shade = 8 + (i & 15);
    uint32_t out = 0;
    // The shade runs from 8 to 23, so dividing by 23 keeps each channel within 8 bits and nothing
    // carries into the next. Group 0 hashes to 0, which makes entry 1 0x40 * 9 / 23 = 0x19 in each
    // channel, or 0x191919.
    for (int s : {0, 8, 16}) out |= ((((h >> s) & 0xFF) | 0x40) * shade / 23) << s;
    return out;
}

uint16_t scene_rig::tile_code(uint32_t k, uint32_t col, uint32_t row, bool holey) {
    const uint32_t n = col * 5 + row * 3 + k * 7;
    // Opaque codes stay in 1-31 and holey ones in 32-63, matching the split in tile_pen(). For k
    // 1, column 2, row 3, n is 26, giving code 27 or 58.
    return static_cast<uint16_t>(holey ? first_holey_tile + n % 32 : 1 + n % 31);
}

uint16_t scene_rig::tile_colour(uint32_t k, uint32_t col, uint32_t row) {
    return static_cast<uint16_t>((k * 64 + col * 3 + row * 11) % 256);
}

void scene_rig::fill_playfield(uint32_t k, bool holey, uint16_t category) {
    for (uint32_t row = 0; row < 32; ++row)
        for (uint32_t col = 0; col < 32; ++col) {
            const uint32_t m = row * 32 + col;
            // Each tile has two words, attribute then code, and a map of 32 x 32 tiles fills 0x800
            // words. Playfield 1, column 2, row 3 is tile 98, at words 0x8C4 and 0x8C5. The colour
            // stays below 256, so the category at bit 9 cannot collide with it.
            write_playfield(k * 0x800 + 2 * m, static_cast<uint16_t>(tile_colour(k, col, row) | (category << 9)));
            write_playfield(k * 0x800 + 2 * m + 1, tile_code(k, col, row, holey));
        }
}

uint32_t scene_rig::map_pixel(uint32_t k, uint32_t x, uint32_t y, bool holey) const {
    // The map is 32 tiles of 16 pixels each way, so coordinates wrap at 512; a negative value
    // converted to unsigned wraps correctly too.
    x &= 511;
    y &= 511;
    const uint32_t col = x / 16, row = y / 16;
    const uint8_t pen = tile_pen(tile_code(k, col, row, holey), static_cast<int>(x % 16), static_cast<int>(y % 16));
    if (pen == 0) return 0;
    // The top byte keeps an opaque colour distinct from the 0 that means transparent. The holey
    // argument must be the one given to fill_playfield(), or the codes will not match.
    return palette_colour(tile_colour(k, col, row) * 16u + pen) | 0xFF000000u;
}

void scene_rig::put_lines(uint32_t area, uint32_t enable, uint32_t bit, uint32_t first, uint32_t last,
                          const std::function<uint16_t(uint32_t)>& value) {
    for (uint32_t u = first; u <= last; ++u) {
        line[area / 2 + u] = value(u);
        line[enable / 2 + u] |= static_cast<uint16_t>(1u << bit);
    }
}

void scene_rig::show_playfield(uint32_t k, uint16_t word) {
    using namespace line_area;
    put_lines(control + 0x200 * k, enable_control, k, word);
    // Each zoom word serves one playfield's x and, for 2 and 4, the other's y: 0x0080 in all
    // four gives every playfield x zoom 0 and y zoom 0x80 (one row per line).
    for (uint32_t b = 0; b < 4; ++b) put_lines(zoom + 0x200 * b, enable_zoom, b, 0x0080);
}

void scene_rig::busy_scene(bool blending) {
    using namespace line_area;
    fill_playfield(0, true, 0);
    fill_playfield(1, false);
    fill_playfield(2, true, 1);
    fill_playfield(3, true);
    show_playfield(0, blending ? 0x6003 : 0x2003);   // pair A, priority 3
    show_playfield(1, 0x2000);                       // opaque, priority 0
    show_playfield(2, blending ? 0xA002 : 0x2002);   // pair C/D, priority 2
    show_playfield(3, 0x2001);
    for (uint32_t k = 0; k < 4; ++k)
        put_lines(scroll + 0x200 * k, enable_scroll, k, 0, 255,
                  [k](uint32_t u) { return static_cast<uint16_t>(((u * (k + 1)) % 97) << 6); });
    // Text layer: a line of characters in every fourth character row, as a score display
    // would have; character 0 is empty.
    for (uint32_t e = 1; e < 256; ++e)
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                pack_character_pixel(charset.data(), e, x, y, static_cast<uint8_t>((x * y + e) % 3 == 0 ? 0 : (x + y + e) % 16));
    // The characters were packed straight into the RAM, past write_charset(), so each word has to
    // be reported here.
    for (uint32_t i = 0; i < 0x1000; ++i) video.charset_ram_written(i);
    // Rows have 64 words. Word 3 gets character 21 and colour 3, 0x0615; the masks keep both flip
    // bits clear.
    for (uint32_t i = 0; i < 0x1000; ++i)
        write_text(i, (i / 64) % 4 == 0 ? static_cast<uint16_t>(((i * 7) & 0xFF) | ((i % 64) << 9)) : 0);
    put_lines(layer4_control, enable_layer4, 1, 0x2006);
    put_lines(blend, enable_sprite_blend, 1, 0, 255,
              [](uint32_t u) -> uint16_t { return u < 100 ? 0x3A85 : u < 180 ? 0x6C27 : 0x9A9A; });
    put_lines(sprite_blend, enable_sprite_blend, 0, blending ? 0x0108 : 0x00FF);   // group 1 through pair A
    put_lines(sprite_priority, enable_layer4, 3, 0x7531);
    // sprite_pen() yields 0-15 only, so four bits pass every pen.
    video.sprite_pen_mask = 0x0F;
    for (uint32_t n = 0; n < 300; ++n) {
        const int32_t size = 12 + static_cast<int32_t>(n * 5 % 9);   // 12-20 pixels, about the native 16
        // Positions run past the edges of the compared picture, so some sprites are cut off.
        // Sprite 7 has code 8, colour 259 & 255 = 3, position (61, 223) and size 20.
        add_sprite(1 + n % 63, static_cast<uint8_t>(n * 37), 30 + static_cast<int32_t>(n * 53 % 340),
                   20 + static_cast<int32_t>(n * 29 % 235), size, size);
    }
}

void scene_rig::add_sprite(uint32_t code, uint8_t colour, int32_t x, int32_t y, int32_t width, int32_t height) {
    sprite_list_entry& e = *video.sprite_list_end++;
    // Clears the fields not set below, so a reused entry carries nothing over.
    e = {};
    e.code = code;
    e.colour = colour;
    e.x = x;
    e.y = y;
    e.width = static_cast<uint16_t>(width);
    e.height = static_cast<uint16_t>(height);
    // The colour's top two bits double as the priority group: 0xC5 goes to group 3.
    e.priority = colour >> 6;
}

void scene_rig::render(uint32_t fill) {
    // Pixels the renderer leaves alone keep the fill, so they show up in a comparison.
    std::fill(video.bitmap.pixels.begin(), video.bitmap.pixels.end(), fill);
    video.render();
}

namespace {

std::string output_folder() {
    // This variable both picks the folder and, in compare_picture(), makes the actual picture be
    // saved on success.
    if (const char* d = std::getenv("IC_SCENE_SHOTS")) return d;
    if (const char* d = std::getenv("TMPDIR")) return d;
    return "/tmp";
}

// Pixels 0x??RRGGBB through the frontend's PNG encoder, which takes packed RGB rows.
void save_picture(const std::string& path, int width, int height, const std::vector<uint32_t>& pixels) {
    std::vector<uint8_t> rgb(3 * pixels.size());
    for (size_t i = 0; i < pixels.size(); ++i) {
        rgb[3 * i] = static_cast<uint8_t>(pixels[i] >> 16);
        rgb[3 * i + 1] = static_cast<uint8_t>(pixels[i] >> 8);
        rgb[3 * i + 2] = static_cast<uint8_t>(pixels[i]);
    }
    write_png(path.c_str(), rgb.data(), width, height);
}

}  // namespace

std::string compare_picture(const std::string& name, const mv::bitmap<uint32_t>& bitmap,
                            const std::function<uint32_t(int32_t, int32_t)>& want) {
    constexpr int w = 320, h = 232;
    std::vector<uint32_t> actual(w * h), expected(w * h), diff(w * h);
    int bad = 0;
    std::string first;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int32_t column = 46 + x, row = 24 + y;
            // The top byte is masked off on both sides, so the 0xFF set by map_pixel() is no
            // difference.
            const uint32_t a = bitmap.at(column, row) & 0xFFFFFF, e = want(column, row) & 0xFFFFFF;
            actual[y * w + x] = a;
            expected[y * w + x] = e;
            diff[y * w + x] = a == e ? 0 : 0xFF00FF;
            // The count rises only on a mismatch, and the scan goes row by row, so the message
            // names the topmost, then leftmost, bad pixel.
            if (a != e && bad++ == 0) {
                char text[160];
                std::snprintf(text, sizeof text, "column %d row %d: got %06X, want %06X", column, row, a, e);
                first = text;
            }
        }
    const std::string folder = output_folder();
    if (std::getenv("IC_SCENE_SHOTS")) save_picture(folder + "/" + name + ".png", w, h, actual);
    // An empty string means the pictures match; callers test for that.
    if (bad == 0) return {};
    save_picture(folder + "/" + name + "-actual.png", w, h, actual);
    save_picture(folder + "/" + name + "-expected.png", w, h, expected);
    save_picture(folder + "/" + name + "-diff.png", w, h, diff);
    return std::to_string(bad) + " pixels differ, first at " + first + "; pictures in " + folder;
}
