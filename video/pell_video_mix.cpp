// The line mixer: each pixel walks the drawn layers front to back, with the sprite groups
// placed among them, through blend operations picked by blend group and pixel state, until an
// operation finishes it; the background colour ends every walk.
#include <algorithm>

#include "video/pell_video.h"

namespace {

// Each of blue, green and red times level (0-256), shifted down by 8. Red and blue share one
// multiply: 255 x 256 still fits their 16-bit lanes.
inline uint32_t scale_rgb(uint32_t c, uint32_t level) {
    return ((((c & 0xFF00FFu) * level) >> 8) & 0xFF00FFu) | ((((c & 0xFF00u) * level) >> 8) & 0xFF00u);
}

// Byte-wise sum of blue, green and red, each saturating at 255; the alpha byte of a is kept.
inline uint32_t add_rgb_saturating(uint32_t a, uint32_t b) {
    const uint32_t rb = (a & 0xFF00FFu) + (b & 0xFF00FFu);
    const uint32_t g = (a & 0xFF00u) + (b & 0xFF00u);
    const uint32_t rb_over = (rb & 0x01000100u) >> 8;   // 1 in each lane that overflowed
    const uint32_t g_over = (g & 0x010000u) >> 8;
    const uint32_t rgb = ((rb | rb_over * 0xFFu) & 0xFF00FFu) | ((g | g_over * 0xFFu) & 0xFF00u);
    return (a & 0xFF000000u) | rgb;
}

// A nibble of the blend word as an alpha byte: 0-7 fully on, then 32 less a step down to 0 at 15.
constexpr uint8_t nibble_alpha(uint32_t n) { return static_cast<uint8_t>(std::min(32u * (15u - n), 255u)); }

constexpr uint32_t level_of(uint32_t x) { return x == 0 ? 0 : x + 1; }
constexpr uint32_t inverse_of(uint32_t x) { return x == 255 ? 0 : 256 - x; }
constexpr uint32_t product_of(uint32_t x, uint32_t y) { return x * y < 255 ? 0 : x * y / 255 + 1; }

constexpr int32_t first_column = 46;

// Group 1 (receives blends) by state: the level each state adds with; copy at state 0, keep
// where no level is given.
constexpr int8_t copy_entry = -1, keep_entry = -2;
constexpr int8_t receive_levels[16] = {copy_entry, 0, 1, keep_entry, 2, 3, 4, keep_entry,
                                       5, 6, 7, keep_entry, keep_entry, keep_entry, keep_entry, keep_entry};

}  // namespace

void pell_video::set_alpha_bytes(uint16_t w) {
    alpha_bytes[0] = alpha_bytes[3] = nibble_alpha((w >> 8) & 15);
    alpha_bytes[1] = alpha_bytes[2] = nibble_alpha(w & 15);
    alpha_bytes[4] = alpha_bytes[7] = nibble_alpha(w >> 12);
    alpha_bytes[5] = alpha_bytes[6] = nibble_alpha((w >> 4) & 15);
}

void pell_video::compute_alpha_levels() {
    const uint32_t a0 = alpha_bytes[0], a1 = alpha_bytes[1], a2 = alpha_bytes[2], a3 = alpha_bytes[3];
    const uint32_t a4 = alpha_bytes[4], a5 = alpha_bytes[5], a6 = alpha_bytes[6], a7 = alpha_bytes[7];
    uint32_t* l = alpha_levels;
    l[0] = inverse_of(a0);
    l[1] = inverse_of(a4);
    l[2] = level_of(a3);
    l[3] = product_of(a3, 255 - a0);
    l[4] = product_of(a3, 255 - a4);
    l[5] = level_of(a7);
    l[6] = product_of(255 - a0, a7);
    l[7] = product_of(255 - a4, a7);
    l[8] = level_of(a0);
    l[9] = product_of(a0, a3);
    l[10] = product_of(a0, a7);
    l[11] = level_of(a4);
    l[12] = product_of(a3, a4);
    l[13] = product_of(a4, a7);
    l[14] = level_of(a2);
    l[15] = product_of(a1, a2);
    l[16] = product_of(a2, a5);
    l[17] = level_of(a6);
    l[18] = product_of(a1, a6);
    l[19] = product_of(a5, a6);
}

// Marks A and B, selects A and B, marks C and D, selects C and D. A select names the pixel
// category that takes its pair; 0xFF (the pair hides its layer) matches none.
void pell_video::compute_blend_marks() {
    const uint8_t* a = alpha_bytes;
    blend_marks[0] = a[1] ? 0x10 : 0;
    blend_marks[1] = a[5] ? 0x20 : 0;
    blend_marks[2] = (a[1] == 0xFF && a[0] == 0) ? 0xFF : 0;
    blend_marks[3] = (a[5] == 0xFF && a[4] == 0) ? 0xFF : 1;
    blend_marks[4] = a[3] ? 0x40 : 0;
    blend_marks[5] = a[7] ? 0x80 : 0;
    blend_marks[6] = (a[3] == 0xFF && a[2] == 0) ? 0xFF : 0;
    blend_marks[7] = (a[7] == 0xFF && a[6] == 0) ? 0xFF : 1;
}

bool pell_video::set_level(uint32_t c, uint32_t level, uint8_t mark) {
    blend_result = (blend_result & 0xFF000000u) | scale_rgb(c, level);
    return finish_with_mark(mark);
}

bool pell_video::add_level(uint32_t c, uint32_t level, uint8_t mark) {
    blend_result = add_rgb_saturating(blend_result, scale_rgb(c, level));
    return finish_with_mark(mark);
}

bool pell_video::blend_copy(uint32_t c) {
    blend_result = c;
    return true;
}
bool pell_video::blend_receive_l0(uint32_t c) { return add_level(c, alpha_levels[0], 0); }
bool pell_video::blend_receive_l1(uint32_t c) { return add_level(c, alpha_levels[1], 0); }
bool pell_video::blend_receive_l2(uint32_t c) { return add_level(c, alpha_levels[2], 0); }
bool pell_video::blend_receive_l3(uint32_t c) { return add_level(c, alpha_levels[3], 0); }
bool pell_video::blend_receive_l4(uint32_t c) { return add_level(c, alpha_levels[4], 0); }
bool pell_video::blend_receive_l5(uint32_t c) { return add_level(c, alpha_levels[5], 0); }
bool pell_video::blend_receive_l6(uint32_t c) { return add_level(c, alpha_levels[6], 0); }
bool pell_video::blend_receive_l7(uint32_t c) { return add_level(c, alpha_levels[7], 0); }
bool pell_video::blend_keep(uint32_t) { return true; }
bool pell_video::blend_pass(uint32_t) { return false; }

// Marks: A blend_marks[0], B [1], C [4], D [5].
bool pell_video::blend_source_a(uint32_t c) { return set_level(c, alpha_levels[8], blend_marks[0]); }
bool pell_video::blend_source_a_under_c(uint32_t c) { return add_level(c, alpha_levels[9], blend_marks[0]); }
bool pell_video::blend_source_a_under_d(uint32_t c) { return add_level(c, alpha_levels[10], blend_marks[0]); }
bool pell_video::blend_source_c(uint32_t c) { return set_level(c, alpha_levels[14], blend_marks[4]); }
bool pell_video::blend_source_c_under_a(uint32_t c) { return add_level(c, alpha_levels[15], blend_marks[4]); }
bool pell_video::blend_source_c_under_b(uint32_t c) { return add_level(c, alpha_levels[16], blend_marks[4]); }
bool pell_video::blend_source_b(uint32_t c) { return set_level(c, alpha_levels[11], blend_marks[1]); }
bool pell_video::blend_source_b_under_c(uint32_t c) { return add_level(c, alpha_levels[12], blend_marks[1]); }
bool pell_video::blend_source_b_under_d(uint32_t c) { return add_level(c, alpha_levels[13], blend_marks[1]); }
bool pell_video::blend_source_d(uint32_t c) { return set_level(c, alpha_levels[17], blend_marks[5]); }
bool pell_video::blend_source_d_under_a(uint32_t c) { return add_level(c, alpha_levels[18], blend_marks[5]); }
bool pell_video::blend_source_d_under_b(uint32_t c) { return add_level(c, alpha_levels[19], blend_marks[5]); }

// By pixel category: pair B (or D) where the category equals its select, else pair A (or C)
// where it equals that select, else the pixel passes. Selects: A [2], B [3], C [6], D [7].
bool pell_video::blend_by_category(uint32_t c, uint32_t first_select, blend_op first,
                                   uint32_t second_select, blend_op second) {
    const uint8_t category = layer_pixel_flags & 1;
    if (category == blend_marks[first_select]) return (this->*first)(c);
    if (category == blend_marks[second_select]) return (this->*second)(c);
    return false;
}
bool pell_video::blend_source_ab(uint32_t c) {
    return blend_by_category(c, 3, &pell_video::blend_source_b, 2, &pell_video::blend_source_a);
}
bool pell_video::blend_source_ab_under_c(uint32_t c) {
    return blend_by_category(c, 3, &pell_video::blend_source_b_under_c, 2, &pell_video::blend_source_a_under_c);
}
bool pell_video::blend_source_ab_under_d(uint32_t c) {
    return blend_by_category(c, 3, &pell_video::blend_source_b_under_d, 2, &pell_video::blend_source_a_under_d);
}
bool pell_video::blend_source_cd(uint32_t c) {
    return blend_by_category(c, 7, &pell_video::blend_source_d, 6, &pell_video::blend_source_c);
}
bool pell_video::blend_source_cd_under_a(uint32_t c) {
    return blend_by_category(c, 7, &pell_video::blend_source_d_under_a, 6, &pell_video::blend_source_c_under_a);
}
bool pell_video::blend_source_cd_under_b(uint32_t c) {
    return blend_by_category(c, 7, &pell_video::blend_source_d_under_b, 6, &pell_video::blend_source_c_under_b);
}

// Group 1's entries for states 3, 7 and 11-15 are keep, which changes nothing.
void pell_video::blend_sprite_receive(uint32_t c) {
    if (pixel_state >= 0x10) (this->*blend_ops[1][pixel_state >> 4])(c);
}

void pell_video::blend_background(uint32_t c) { (this->*blend_ops[1][pixel_state >> 4])(c); }

void pell_video::init_blend_ops() {
    for (auto& row : blend_ops) std::fill(std::begin(row), std::end(row), &pell_video::blend_pass);
    std::fill(std::begin(blend_ops[0]), std::end(blend_ops[0]), &pell_video::blend_copy);

    static constexpr blend_op receive_ops[8] = {
        &pell_video::blend_receive_l0, &pell_video::blend_receive_l1, &pell_video::blend_receive_l2,
        &pell_video::blend_receive_l3, &pell_video::blend_receive_l4, &pell_video::blend_receive_l5,
        &pell_video::blend_receive_l6, &pell_video::blend_receive_l7};
    for (int state = 0; state < 16; ++state) {
        const int8_t level = receive_levels[state];
        blend_ops[1][state] = level == copy_entry ? &pell_video::blend_copy
                              : level == keep_entry ? &pell_video::blend_keep
                                                    : receive_ops[level];
    }

    // Pairs A and B are added under marks C (state 4) and D (state 8); C and D under A and B.
    auto under_cd = [this](int group, blend_op source, blend_op under_c, blend_op under_d) {
        blend_ops[group][0] = source;
        blend_ops[group][4] = under_c;
        blend_ops[group][8] = under_d;
    };
    auto under_ab = [this](int group, blend_op source, blend_op under_a, blend_op under_b) {
        blend_ops[group][0] = source;
        blend_ops[group][1] = under_a;
        blend_ops[group][2] = under_b;
    };
    under_cd(2, &pell_video::blend_source_a, &pell_video::blend_source_a_under_c, &pell_video::blend_source_a_under_d);
    under_ab(3, &pell_video::blend_source_c, &pell_video::blend_source_c_under_a, &pell_video::blend_source_c_under_b);
    under_cd(4, &pell_video::blend_source_b, &pell_video::blend_source_b_under_c, &pell_video::blend_source_b_under_d);
    under_ab(5, &pell_video::blend_source_d, &pell_video::blend_source_d_under_a, &pell_video::blend_source_d_under_b);
    under_cd(6, &pell_video::blend_source_ab, &pell_video::blend_source_ab_under_c, &pell_video::blend_source_ab_under_d);
    under_ab(7, &pell_video::blend_source_cd, &pell_video::blend_source_cd_under_a, &pell_video::blend_source_cd_under_b);
}

void pell_video::mix_lines(mv::bitmap<uint32_t>& target, int32_t columns, const int32_t* line_list,
                           const layer_line_record* const* records, const uint8_t* masks,
                           uint32_t flags, uint32_t first_slot) {
    if (!line_controls || palette_cache.size() != palette_entries || first_slot > 5) return;
    const bool flip = (flags & 2) != 0;
    const int32_t height = std::min(target.height, priority_map.height);
    columns = std::clamp(columns, 0, std::min(target.width, priority_map.width) - first_column);
    const uint32_t background = palette_cache[0];
    const uint32_t* palette = palette_cache.data();
    compute_blend_marks();

    const blend_op* sprite_ops[16] = {};
    for (uint32_t g : {1u, 2u, 4u, 8u})
        sprite_ops[g] = sprite_blend_group[g] == no_blend_group ? nullptr : blend_ops[sprite_blend_group[g] & 7];

    for (const int32_t* w = line_list; *w >= 0; ++w) {
        const int32_t line = *w;
        const int32_t row = flip ? target.height - 1 - line : line;
        if (line > 255 || row < 0 || row >= height) continue;
        uint32_t* dst = target.row(row) + first_column;
        const uint8_t* pri = priority_map.row(row) + first_column;

        // The working values live in locals through the line (the bitmap writes would otherwise
        // make the compiler reload them every column) and the members get the line's end values.
        // A layer's step never exceeds one pixel, so the carries of x columns add up to exactly
        // (fraction + x * step) >> 16 pixels: each column finds its source pixel directly.
        const uint16_t* src_wrap[5] = {};
        const uint8_t* flag_wrap[5] = {};
        uint32_t start[5] = {}, length[5] = {}, frac[5] = {}, step[5] = {};
        bool power_of_two[5] = {};
        int32_t a_left[5] = {}, a_right[5] = {}, b_left[5] = {}, b_right[5] = {};
        bool windowed[5] = {};
        uint32_t palette_add[5] = {};
        uint8_t group[5] = {};
        for (uint32_t s = first_slot; s < 5; ++s) {
            const layer_line_record& r = *records[s];
            src_wrap[s] = layer_src_wrap[s] = r.src_wrap[line];
            layer_src_end[s] = r.src_end[line];
            flag_wrap[s] = layer_flags_wrap[s] = r.flags_wrap[line];
            const std::ptrdiff_t row_length = r.src_end[line] - r.src_wrap[line];
            const std::ptrdiff_t offset = r.src[line] - r.src_wrap[line];
            frac[s] = layer_x[s] = r.x_frac[line] & 0xFFFF;
            step[s] = layer_x_step[s] = std::min<uint32_t>(r.x_step[line], 0x10000);
            a_left[s] = clip_a_left[s] = static_cast<uint16_t>(r.inside[line]);
            a_right[s] = clip_a_right[s] = static_cast<uint16_t>(r.inside[line] >> 16);
            b_left[s] = clip_b_left[s] = static_cast<uint16_t>(r.excluded[line]);
            b_right[s] = clip_b_right[s] = static_cast<uint16_t>(r.excluded[line] >> 16);
            windowed[s] = a_left[s] > 0 || a_right[s] < columns || b_left[s] < b_right[s];
            if (row_length <= 0 || offset < 0 || offset >= row_length) {
                // No usable row: the layer shows nothing on this line.
                a_left[s] = a_right[s] = 0;
                windowed[s] = true;
                length[s] = 1;
            } else {
                length[s] = static_cast<uint32_t>(row_length);
                start[s] = static_cast<uint32_t>(offset);
            }
            power_of_two[s] = (length[s] & (length[s] - 1)) == 0;
            palette_add[s] = layer_palette_add[s] = r.palette_add[line];
            group[s] = layer_blend_group[s] & 7;
        }
        const uint32_t sprite_inside = line_controls->sprite_inside[line];
        const uint32_t sprite_excluded = line_controls->sprite_excluded[line];
        const int32_t sa_left = static_cast<uint16_t>(sprite_inside), sa_right = static_cast<uint16_t>(sprite_inside >> 16);
        const int32_t sb_left = static_cast<uint16_t>(sprite_excluded), sb_right = static_cast<uint16_t>(sprite_excluded >> 16);

        for (int32_t x = 0; x < columns; ++x) {
            uint8_t state = pri[x];
            pixel_state = state;
            const bool sprite_shown = x >= sa_left && x < sa_right && !(x >= sb_left && x < sb_right);
            bool done = false;
            for (uint32_t s = first_slot; s <= 5; ++s) {
                const uint8_t g = state & masks[s];
                if (g != 0 && sprite_shown) {
                    const blend_op* ops = sprite_ops[g];
                    if (ops == nullptr) {
                        // The sprite's own pixel stays unless a blend mark lets it add to it.
                        if (state >= 0x10) {
                            blend_sprite_receive(dst[x]);
                            dst[x] = blend_result;
                        }
                        done = true;
                        break;
                    }
                    if ((this->*ops[state >> 4])(dst[x])) {
                        dst[x] = blend_result;
                        done = true;
                        break;
                    }
                    state = pixel_state;
                }
                if (s == 5) break;
                if (windowed[s] && (x < a_left[s] || x >= a_right[s] || (x >= b_left[s] && x < b_right[s]))) continue;
                const uint32_t moved = start[s] + ((frac[s] + static_cast<uint32_t>(x) * step[s]) >> 16);
                const uint32_t at = power_of_two[s] ? moved & (length[s] - 1) : moved % length[s];
                const uint8_t f = flag_wrap[s][at];
                if (f < 0x10) continue;
                const uint32_t colour = palette[(src_wrap[s][at] + palette_add[s]) & 0x1FFF];
                // Opaque layers, and receiving layers with nothing blended yet, copy; a
                // receiving layer under blend marks adds at its level (group 1's table row).
                if (group[s] == 0 || (group[s] == 1 && state < 0x10)) {
                    dst[x] = colour;
                    blend_result = colour;
                    done = true;
                    break;
                }
                if (group[s] == 1) {
                    const int8_t level = receive_levels[state >> 4];
                    if (level >= 0) blend_result = add_rgb_saturating(blend_result, scale_rgb(colour, alpha_levels[level]));
                    dst[x] = blend_result;
                    done = true;
                    break;
                }
                layer_pixel_flags = f;
                if ((this->*blend_ops[group[s]][state >> 4])(colour)) {
                    dst[x] = blend_result;
                    done = true;
                    break;
                }
                state = pixel_state;
            }
            if (!done) {
                blend_background(background);
                dst[x] = blend_result;
            }
        }
        // Every drawn layer moved on each column, whether it was read or not.
        for (uint32_t s = first_slot; s < 5; ++s) {
            const uint32_t total = frac[s] + static_cast<uint32_t>(columns) * step[s];
            const uint32_t at = (start[s] + (total >> 16)) % length[s];
            layer_src[s] = src_wrap[s] + at;
            layer_flags_ptr[s] = flag_wrap[s] + at;
            layer_x[s] = total & 0xFFFF;
        }
    }
}
