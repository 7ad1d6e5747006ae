// Builds the embedded font atlas (assets/font_atlas_data.cpp) from a TrueType font.
//
//   fontgen /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf assets/font_atlas_data.cpp
//
// Each of the 191 glyphs (U+0020-U+007E, U+00A0-U+00FF) is rendered unhinted at 44 pixels per em,
// so that scaling the atlas to other sizes keeps the shapes, and cut to its ink box plus 2 pixels
// on every side horizontally. Cells are the full line high (58 pixels) with a common baseline and
// are packed into six rows of a 1024 x 348 coverage map, which is stored zlib-compressed.
// The program checks the layout (every glyph fits its cell, the cells fit the map, the stream
// inflates back to the map) and exits non-zero without writing anything when a check fails.
// It is run by hand when the font changes; the build uses only its committed output.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int design_size = 44;
constexpr int line_height = 58;
constexpr int atlas_width = 1024;
constexpr int atlas_rows = 6;
constexpr int atlas_height = atlas_rows * line_height;
constexpr int margin = 2;
constexpr int glyph_count = 191;

struct rendered_glyph {
    uint32_t code;
    int ink_left = 0, ink_top = 0;  // bitmap origin relative to the pen and the baseline (up)
    int ink_width = 0, ink_height = 0;
    std::vector<uint8_t> coverage;
    double advance = 0;
    int cell_x = 0, cell_y = 0, cell_width = 0;
};

uint32_t code_of_row(int row) { return row < 95 ? uint32_t(row + 32) : uint32_t(row + 65); }

bool fail(const char* what) {
    std::fprintf(stderr, "fontgen: %s\n", what);
    return false;
}

bool render_all(const char* font_path, std::vector<rendered_glyph>& glyphs) {
    FT_Library lib;
    if (FT_Init_FreeType(&lib)) return fail("cannot start FreeType");
    FT_Face face;
    if (FT_New_Face(lib, font_path, 0, &face)) return fail("cannot open the font");
    if (FT_Set_Pixel_Sizes(face, 0, design_size)) return fail("cannot set the pixel size");
    glyphs.resize(glyph_count);
    for (int row = 0; row < glyph_count; ++row) {
        rendered_glyph& g = glyphs[row];
        g.code = code_of_row(row);
        FT_UInt index = FT_Get_Char_Index(face, g.code);
        if (index == 0) {
            std::fprintf(stderr, "fontgen: the font has no glyph for U+%04X\n", unsigned(g.code));
            return false;
        }
        if (FT_Load_Glyph(face, index, FT_LOAD_NO_HINTING | FT_LOAD_RENDER))
            return fail("cannot render a glyph");
        const FT_GlyphSlot slot = face->glyph;
        if (slot->bitmap.pixel_mode != FT_PIXEL_MODE_GRAY) return fail("unexpected bitmap mode");
        g.advance = slot->linearHoriAdvance / 65536.0;  // unhinted, fractional
        g.ink_width = int(slot->bitmap.width);
        g.ink_height = int(slot->bitmap.rows);
        g.ink_left = slot->bitmap_left;
        g.ink_top = slot->bitmap_top;
        g.coverage.resize(size_t(g.ink_width) * g.ink_height);
        for (int y = 0; y < g.ink_height; ++y)
            for (int x = 0; x < g.ink_width; ++x)
                g.coverage[size_t(y) * g.ink_width + x] = slot->bitmap.buffer[y * slot->bitmap.pitch + x];
    }
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    return true;
}

// Places the baseline so that the tallest ascent and the deepest descent of the set sit the
// same distance from the top and the bottom of the line.
bool choose_baseline(const std::vector<rendered_glyph>& glyphs, int& baseline) {
    int ascent = 0, descent = 0;
    for (const rendered_glyph& g : glyphs) {
        if (g.ink_height == 0) continue;
        ascent = std::max(ascent, g.ink_top);
        descent = std::max(descent, g.ink_height - g.ink_top);
    }
    if (ascent + descent > line_height) return fail("the glyphs are taller than the line");
    baseline = ascent + (line_height - ascent - descent) / 2;
    std::fprintf(stderr, "fontgen: ascent %d, descent %d, baseline %d\n", ascent, descent, baseline);
    return true;
}

// Shelf packing in table order; a glyph that does not fit the rest of a row starts the next one.
bool pack(std::vector<rendered_glyph>& glyphs) {
    int x = 0, y = 0;
    for (rendered_glyph& g : glyphs) {
        g.cell_width = g.ink_width + 2 * margin;
        if (x + g.cell_width > atlas_width) {
            x = 0;
            y += line_height;
        }
        if (y + line_height > atlas_height) return fail("the glyphs do not fit six rows");
        g.cell_x = x;
        g.cell_y = y;
        x += g.cell_width;
    }
    std::fprintf(stderr, "fontgen: last row ends at x %d, row top %d\n", x, y);
    return true;
}

bool draw_map(const std::vector<rendered_glyph>& glyphs, int baseline, std::vector<uint8_t>& map) {
    map.assign(size_t(atlas_width) * atlas_height, 0);
    for (const rendered_glyph& g : glyphs) {
        const int top = g.cell_y + baseline - g.ink_top;
        if (g.ink_height > 0 && (top < g.cell_y || top + g.ink_height > g.cell_y + line_height))
            return fail("a glyph leaves its cell");
        for (int y = 0; y < g.ink_height; ++y)
            for (int x = 0; x < g.ink_width; ++x)
                map[size_t(top + y) * atlas_width + g.cell_x + margin + x] =
                    g.coverage[size_t(y) * g.ink_width + x];
    }
    return true;
}

bool compress_map(const std::vector<uint8_t>& map, std::vector<uint8_t>& stream) {
    uLongf size = compressBound(uLong(map.size()));
    stream.resize(size);
    if (compress2(stream.data(), &size, map.data(), uLong(map.size()), 9) != Z_OK)
        return fail("compression failed");
    stream.resize(size);
    std::vector<uint8_t> back(map.size() + 1);
    uLongf back_size = uLongf(back.size());
    if (uncompress(back.data(), &back_size, stream.data(), uLong(stream.size())) != Z_OK ||
        back_size != map.size() || !std::equal(map.begin(), map.end(), back.begin()))
        return fail("the stream does not inflate back to the map");
    return true;
}

// A float literal that reads back to the same value; "44" needs its point to be one.
std::string float_literal(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.9g", float(v));
    std::string s = buf;
    if (s.find_first_of(".e") == std::string::npos) s += ".0";
    return s + "f";
}

std::string describe(uint32_t code) {
    char buf[32];
    if (code > 32 && code < 127 && code != '\\')
        std::snprintf(buf, sizeof buf, "U+%04X '%c'", unsigned(code), char(code));
    else
        std::snprintf(buf, sizeof buf, "U+%04X", unsigned(code));
    return buf;
}

bool write_source(const char* out_path, const std::vector<rendered_glyph>& glyphs,
                  const std::vector<uint8_t>& stream) {
    std::string text;
    char buf[160];
    text += "// Generated by tools/fontgen from DejaVu Sans (licence: DejaVu-LICENSE.txt). Do not edit:\n"
            "// run the generator again instead.\n"
            "#include \"assets/font_atlas.h\"\n\n";
    std::snprintf(buf, sizeof buf, "const size_t font_atlas_zlib_size = %zu;\n\n", stream.size());
    text += buf;
    text += "alignas(4) const uint8_t font_atlas_zlib[] = {\n";
    for (size_t i = 0; i < stream.size(); ++i) {
        std::snprintf(buf, sizeof buf, "%s0x%02x,%s", i % 16 == 0 ? "    " : "", stream[i],
                      i % 16 == 15 || i + 1 == stream.size() ? "\n" : "");
        text += buf;
    }
    text += "};\n\n";
    text += "// x, y, width, height, advance, x_offset, y_offset\n";
    text += "const GlyphInfo font_glyphs[font_glyph_count] = {\n";
    for (const rendered_glyph& g : glyphs) {
        std::snprintf(buf, sizeof buf, "    {%4d, %3d, %3d, %2d, %s, %3d, 0},  // %s\n", g.cell_x,
                      g.cell_y, g.cell_width, line_height, float_literal(g.advance).c_str(),
                      g.ink_left - margin,
                      describe(g.code).c_str());
        text += buf;
    }
    text += "};\n";
    FILE* f = std::fopen(out_path, "wb");
    if (!f) return fail("cannot open the output file");
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return (std::fclose(f) == 0 && ok) || fail("cannot write the output file");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: fontgen FONT.ttf OUTPUT.cpp\n");
        return 2;
    }
    std::vector<rendered_glyph> glyphs;
    std::vector<uint8_t> map, stream;
    int baseline = 0;
    if (!render_all(argv[1], glyphs) || !choose_baseline(glyphs, baseline) || !pack(glyphs) ||
        !draw_map(glyphs, baseline, map) || !compress_map(map, stream) ||
        !write_source(argv[2], glyphs, stream))
        return 1;
    std::fprintf(stderr, "fontgen: %zu-byte stream for a %zu-byte map\n", stream.size(), map.size());
    return 0;
}
