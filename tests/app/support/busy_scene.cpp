#include "support/busy_scene.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "frontend/png_writer.h"

namespace busy_scene {
namespace {

// ---- the set's graphics (tools/refset/make_refset.py): row r's byte j repeats with period 0x10000

uint8_t pattern(uint32_t row, uint32_t j) {
    j &= 0xffff;
    return static_cast<uint8_t>(((j >> 3) ^ (j >> 9) ^ (j * row) ^ (row * 0x1d)) & 0xff);
}

// Tile low planes: rows 16 and 17 interleaved by 16-bit words. Sprite low planes: rows 4 and 5
// interleaved by bytes (the first 4 MB, which holds every code the scene uses).
uint8_t tile_byte(uint32_t o) {
    const uint32_t k = o >> 2, w = o & 3;
    return w < 2 ? pattern(16, 2 * k + w) : pattern(17, 2 * k + w - 2);
}

uint8_t sprite_byte(uint32_t o) { return (o & 1) ? pattern(5, o >> 1) : pattern(4, o >> 1); }

// Pixel x of a row is a nibble of byte x / 2 of the row's eight: the even pixel the low one.
uint8_t nibble(uint8_t b, int x) { return static_cast<uint8_t>((x & 1) ? b >> 4 : b & 15); }

// ---- the program's numbers

uint32_t triangle(uint32_t p) {
    p &= 255;
    return p < 128 ? p : 255 - p;
}

uint32_t size_of_zoom(uint32_t z) { return (264 - z) >> 4; }

struct params {
    uint32_t x0, vx, y0, vy, phase;
};

std::vector<params> object_params() {
    std::vector<params> out(object_count);
    uint32_t s = 0x2024;
    auto next = [&s] {
        s = s * 1103515245u + 12345u;
        return s >> 16;
    };
    for (auto& p : out) {
        p.x0 = next() % 608;
        p.vx = 1 + next() % 7;
        p.y0 = next() % 416;
        p.vy = 1 + next() % 3;
        p.phase = next() & 0xff;
    }
    return out;
}

// The control block's scroll of playfield k: 16.16 pixels from the word, whose low six bits
// count a fraction backwards.
int64_t scroll_value(uint16_t v) { return int64_t(v >> 6) * 65536 - int64_t(v & 63) * 1024; }

uint16_t control_x(int k, uint32_t t) {
    const uint32_t pixels[4] = {t, 0u - 2 * t, 3 * t, 0u - t};
    return static_cast<uint16_t>(pixels[k] << 6);
}

uint16_t control_y(int k, uint32_t t) { return static_cast<uint16_t>(t * 32 * uint32_t(k + 1)); }

uint32_t line_scroll(int k, uint32_t u, uint32_t t) { return triangle((k + 1) * u + (k + 2) * t) * 16; }

uint32_t x_zoom(int k, uint32_t u, uint32_t t) { return ((k + 1) * t + 16 * k + u) & 63; }

uint32_t y_zoom(int k, uint32_t t) { return 0x70 + (triangle(t + 32 * k) >> 3); }

// Clip windows in screen columns: plane 0 (playfield 3) and plane 1 (playfield 2).
bool inside_plane(int plane, uint32_t u, uint32_t t, int32_t c) {
    const int32_t left = plane == 0 ? 40 + int32_t((u + t) & 63) : 16 + int32_t((t - u) & 63);
    const int32_t right = left + (plane == 0 ? 100 : 110);
    return c >= left && c < right;
}

uint16_t blend_word(uint32_t u, uint32_t t) { return ((u + t) & 64) ? 0x0a03 : 0x0c05; }

bool playfield_1_on(uint32_t u, uint32_t t) { return ((u + t) & 127) < 40; }

// ---- what the layers hold

// Playfield k's tile at map column col, row row: colour code and element.
void playfield_tile(int k, uint32_t col, uint32_t row, uint32_t* colour, uint32_t* code) {
    const uint32_t i = uint32_t(k) * 1024 + row * 32 + col;
    *colour = 16 + ((i >> 3) & 0xff);
    *code = (i * 7 + 1) & 0x3fff;
}

// The palette entry of playfield k's map pixel (x, y), 0 where it is transparent.
uint32_t playfield_entry(int k, uint32_t x, uint32_t y) {
    x &= 511;
    y &= 511;
    uint32_t colour, code;
    playfield_tile(k, x / 16, y / 16, &colour, &code);
    const uint8_t pen = tile_pen(code, int(x % 16), int(y % 16));
    return pen ? colour * 16 + pen : 0;
}

// Characters 1-255: a box in one pen, full top and bottom rows, columns 0, 3, 4 and 7 between.
uint8_t character_pen(uint32_t c, int x, int y) {
    if (c == 0) return 0;
    uint8_t pen = static_cast<uint8_t>(((c & 15) + 1) & 15);
    if (pen == 0) pen = 1;
    if (y == 0 || y == 7 || x == 0 || x == 3 || x == 4 || x == 7) return pen;
    return 0;
}

// Text rows 6 and 27 hold characters 1-64 in colours 16-23; row 6 columns 8-11 the pair count's
// four hex digits as characters 0x30 + digit, colour 20.
uint16_t text_word(uint32_t col, uint32_t row, uint32_t pairs) {
    if (row == 6 && col >= 8 && col < 12) return static_cast<uint16_t>((20 << 9) + 0x30 + ((pairs >> (4 * (11 - col))) & 15));
    if (row == 6 || row == 27) return static_cast<uint16_t>((16 + (col & 7)) << 9 | (col + 1));
    return 0;
}

uint32_t text_entry(uint32_t x, uint32_t y, uint32_t pairs) {
    x &= 511;
    y &= 511;
    const uint16_t w = text_word(x / 8, y / 8, pairs);
    const uint8_t pen = character_pen(w & 0xff, int(x % 8), int(y % 8));
    return pen ? ((w >> 9) & 63) * 16u + pen : 0;
}

uint8_t channel(uint32_t c, int shift) { return static_cast<uint8_t>(c >> shift); }

uint32_t scaled(uint32_t c, uint32_t level) {
    uint32_t out = 0;
    for (int s : {0, 8, 16}) out |= ((channel(c, s) * level) >> 8) << s;
    return out;
}

uint32_t added(uint32_t sum, uint32_t c, uint32_t level) {
    uint32_t out = 0;
    for (int s : {0, 8, 16}) out |= std::min<uint32_t>(255, channel(sum, s) + ((channel(c, s) * level) >> 8)) << s;
    return out;
}

constexpr int bitmap_width = 416, bitmap_height = 256;

}  // namespace

uint8_t tile_pen(uint32_t code, int x, int y) { return nibble(tile_byte(128 * code + 8 * uint32_t(y) + uint32_t(x) / 2), x); }

uint8_t sprite_pen(uint32_t code, int x, int y) {
    return nibble(sprite_byte(128 * code + 8 * uint32_t(y) + uint32_t(x) / 2), x);
}

uint32_t palette_colour(uint32_t e) {
    if (e < 256) return e * 0x010101;
    // Groups of 16 from 256 on: each byte of the group's base moves on by 0x35, 0x6a, 0x1f
    // (red, green, blue) modulo 0x80; the pen adds 7 to each.
    uint32_t base = 0x304050;
    for (uint32_t g = 0; g < (e - 256) / 16; ++g) base = (base + 0x356a1f) & 0x7f7f7f;
    return base + (e & 15) * 0x070707;
}

frame_state objects_at(uint32_t t) {
    static const std::vector<params> all = object_params();
    frame_state f;
    f.objects.resize(object_count);
    for (int i = 0; i < object_count; ++i) {
        const params& p = all[size_t(i)];
        object& o = f.objects[size_t(i)];
        o.path_x = static_cast<uint16_t>((p.x0 + uint64_t(p.vx) * t) % 608);
        o.path_y = static_cast<uint16_t>((p.y0 + uint64_t(p.vy) * t) % 416);
        o.x = 46 + (o.path_x <= 304 ? o.path_x : 608 - o.path_x);
        o.y = 31 + (o.path_y <= 208 ? o.path_y : 416 - o.path_y);
        const uint32_t zx = (p.phase + 2 * t) & 0x7f, zy = (p.phase + 3 * t + 0x40) & 0x7f;
        o.zoom = static_cast<uint16_t>(zy << 8 | zx);
        o.width = int32_t(size_of_zoom(zx));
        o.height = int32_t(size_of_zoom(zy));
        const int32_t qx = 3 * o.width / 8, qy = 3 * o.height / 8;
        o.box_left = o.x + qx;
        o.box_right = o.x + o.width - qx;
        o.box_top = o.y + qy;
        o.box_bottom = o.y + o.height - qy;
        o.code = static_cast<uint16_t>(41 * i + 7);
        o.colour = static_cast<uint16_t>((37 * i) & 0xff);
        if (i & 1) o.colour |= 0x100;
        if ((i & 3) == 2) o.colour |= 0x200;
    }
    f.order.resize(object_count);
    for (int i = 0; i < object_count; ++i) f.order[size_t(i)] = i;
    std::sort(f.order.begin(), f.order.end(), [&](int a, int b) {
        const int32_t ta = f.objects[size_t(a)].box_top, tb = f.objects[size_t(b)].box_top;
        return ta != tb ? ta < tb : a < b;
    });
    std::vector<bool> hit_by_index(object_count, false);
    for (int a = 0; a < object_count; ++a)
        for (int b = a + 1; b < object_count; ++b) {
            const object &p = f.objects[size_t(a)], &q = f.objects[size_t(b)];
            if (p.box_left < q.box_right && q.box_left < p.box_right && p.box_top < q.box_bottom &&
                q.box_top < p.box_bottom) {
                ++f.pairs;
                hit_by_index[size_t(a)] = hit_by_index[size_t(b)] = true;
            }
        }
    f.hit.resize(object_count);
    for (int n = 0; n < object_count; ++n) f.hit[size_t(n)] = hit_by_index[size_t(f.order[size_t(n)])];
    return f;
}

std::array<uint16_t, 8> sprite_entry(const frame_state& f, int n) {
    const object& o = f.objects[size_t(f.order[size_t(n)])];
    const uint16_t colour = static_cast<uint16_t>(f.hit[size_t(n)] ? o.colour ^ 0x20 : o.colour);
    return {o.code, o.zoom, static_cast<uint16_t>(o.x | 0x8000), static_cast<uint16_t>(o.y), colour, 0, 0, 0};
}

std::vector<uint32_t> picture(uint32_t t) {
    const frame_state lines_frame = objects_at(t), sprites_frame = objects_at(t - 2);

    // Sprites, drawn from the last entry to the first where nothing is drawn yet: the colour
    // and the priority group (4 = none) of every bitmap pixel.
    std::vector<uint32_t> sprite_colour(size_t(bitmap_width) * bitmap_height, 0);
    std::vector<uint8_t> sprite_group(sprite_colour.size(), 4);
    for (int n = object_count - 1; n >= 0; --n) {
        const std::array<uint16_t, 8> e = sprite_entry(sprites_frame, n);
        const int32_t x = e[2] & 0xfff, y = e[3] & 0xfff;
        const int32_t w = int32_t(size_of_zoom(e[1] & 0xff)), h = int32_t(size_of_zoom(e[1] >> 8));
        const bool flip_x = e[4] & 0x100, flip_y = e[4] & 0x200;
        const int32_t dx = 0x100000 / w, dy = 0x100000 / h;
        for (int32_t row = std::max(y, 31); row < std::min(y + h, 255); ++row) {
            const int32_t j = row - y, sy = (flip_y ? (h - 1 - j) : j) * dy >> 16;
            for (int32_t col = std::max(x, 46); col < std::min(x + w, 366); ++col) {
                const int32_t i = col - x, sx = (flip_x ? (w - 1 - i) : i) * dx >> 16;
                const uint8_t pen = sprite_pen(e[0], sx, sy);
                const size_t at = size_t(row) * bitmap_width + size_t(col);
                if (pen == 0 || sprite_group[at] != 4) continue;
                sprite_colour[at] = palette_colour(4096 + (e[4] & 0xff) * 16u + pen);
                sprite_group[at] = static_cast<uint8_t>((e[4] & 0xff) >> 6);
            }
        }
    }

    std::vector<uint32_t> out;
    out.reserve(320 * 232);
    for (uint32_t u = 24; u < 256; ++u) {
        // Playfield k on this line: the map x of screen column 0 (16.16), its step, the map row.
        int64_t start[4], step[4];
        uint32_t map_row[4];
        for (int k = 0; k < 4; ++k) {
            step[k] = 0x10000 - int64_t(x_zoom(k, u, t)) * 256;
            const int64_t base = scroll_value(control_x(k, t)) - 0x50400 - 0x40000 * k + 0x240000;
            start[k] = (base + scroll_value(static_cast<uint16_t>(line_scroll(k, u, t))) + 10 * step[k]) & 0x1ffffff;
            // One map row a line at y zoom 0x80; line 0 moves no row.
            const uint64_t y = uint64_t(control_y(k, t)) * 512 + 0x10000 + uint64_t(y_zoom(k, t)) * 512 * (u - 1);
            map_row[k] = uint32_t(y >> 16) & 0x1ff;
        }
        const uint16_t w = blend_word(u, t);
        const uint32_t a0 = std::min<uint32_t>(32 * (15 - ((w >> 8) & 15)), 255);
        const uint32_t front_level = a0 + 1, back_level = 256 - a0;   // pair A over what receives it
        for (int32_t c = 0; c < 320; ++c) {
            auto playfield = [&](int k) -> uint32_t {
                const uint32_t x = uint32_t((start[k] + c * step[k]) >> 16);
                const uint32_t e = playfield_entry(k, x, map_row[k]);
                return e ? palette_colour(e) | 0x1000000 : 0;   // bit 24: opaque
            };
            const size_t at = size_t(u) * bitmap_width + size_t(46 + c);
            const int group = sprite_group[at];
            const uint32_t sprite = sprite_colour[at];
            uint32_t pixel = 0;
            // Front to back: sprite group 3, text (priority 6), group 2, playfield 1 (3),
            // group 1 blending through pair A, playfield 2 (2) through pair A inside plane 1,
            // playfield 3 (1) inside plane 0, group 0, playfield 4 (0), the background.
            const uint32_t text = text_entry(41 + uint32_t(c), u, lines_frame.pairs);
            const uint32_t pf1 = playfield_1_on(u, t) ? playfield(0) : 0;
            if (group == 3) pixel = sprite;
            else if (text) pixel = palette_colour(text);
            else if (group == 2) pixel = sprite;
            else if (pf1) pixel = pf1 & 0xffffff;
            else {
                bool blended = false;
                uint32_t sum = 0;
                const uint32_t pf2 = inside_plane(1, u, t, c) ? playfield(1) : 0;
                if (group == 1) sum = scaled(sprite, front_level), blended = true;
                else if (pf2) sum = scaled(pf2 & 0xffffff, front_level), blended = true;
                auto take = [&](uint32_t colour) { return blended ? added(sum, colour, back_level) : colour; };
                const uint32_t pf3 = inside_plane(0, u, t, c) ? playfield(2) : 0;
                if (pf3) pixel = take(pf3 & 0xffffff);
                else if (group == 0) pixel = take(sprite);
                else if (const uint32_t pf4 = playfield(3)) pixel = take(pf4 & 0xffffff);
                else pixel = take(palette_colour(0));
            }
            out.push_back(pixel);
        }
    }
    return out;
}

namespace {

std::string output_folder() {
    if (const char* d = std::getenv("IC_SCENE_SHOTS")) return d;
    if (const char* d = std::getenv("TMPDIR")) return d;
    return "/tmp";
}

void save_picture(const std::string& path, const std::vector<uint32_t>& pixels) {
    std::vector<uint8_t> rgb;
    rgb.reserve(3 * pixels.size());
    for (uint32_t c : pixels) rgb.insert(rgb.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
    write_png(path.c_str(), rgb.data(), 320, 232);
}

}  // namespace

std::string compare(const std::string& name, const uint32_t* bitmap, const std::vector<uint32_t>& want) {
    std::vector<uint32_t> actual(320 * 232);
    int bad = 0;
    char first[160] = {};
    for (int y = 0; y < 232; ++y)
        for (int x = 0; x < 320; ++x) {
            const uint32_t a = bitmap[size_t(24 + y) * bitmap_width + size_t(46 + x)] & 0xffffff;
            const uint32_t e = want[size_t(y) * 320 + size_t(x)];
            actual[size_t(y) * 320 + size_t(x)] = a;
            if (a != e && bad++ == 0)
                std::snprintf(first, sizeof first, "column %d row %d: got %06X, want %06X", 46 + x, 24 + y, a, e);
        }
    const std::string folder = output_folder();
    if (bad || std::getenv("IC_SCENE_SHOTS")) {
        save_picture(folder + "/" + name + "-actual.png", actual);
        save_picture(folder + "/" + name + "-expected.png", want);
    }
    if (bad == 0) return {};
    return std::to_string(bad) + " pixels differ, first at " + first + "; pictures in " + folder;
}

}  // namespace busy_scene
