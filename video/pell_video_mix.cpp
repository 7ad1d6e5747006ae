// The line mixer: each pixel walks the drawn layers front to back, with the sprite groups
// placed among them, through blend operations picked by blend group and pixel state, until an
// operation finishes it; the background colour ends every walk. A line is normally walked layer
// by layer over all its open columns at once, which gives the same pixels as walking column by
// column; the column walk stays for lines whose priority map already holds blend marks. Where
// the processor has AVX2, the chunk walk takes the layer walk's lines 32 columns at a time.
#include <algorithm>
#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "video/pell_video.h"
#include "video/wide_ops.h"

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

namespace {
bool find_blend_forms(const pell_video::blend_op (&ops)[8][16], int8_t (&forms)[8][16]);
}  // namespace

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

    // The layer walk reads the table as forms; an operation without one keeps it to the column walk.
    forms_known = find_blend_forms(blend_ops, blend_forms);
}

namespace {

// The blend operations as data, for the layer-by-layer walk: what an operation does to the
// colour being composed and whether it finishes the pixel, without a call per pixel.
enum : uint8_t { act_pass, act_copy, act_keep, act_set, act_add };
struct mix_action {
    uint8_t kind = act_pass;
    uint8_t mark = 0;     // set and add: 0 finishes, otherwise the mark the pixel takes
    uint16_t level = 0;   // 0-256
};

// Each plain operation: kind, level index and mark index (8: no mark).
struct op_form {
    pell_video::blend_op op;
    uint8_t kind, level, mark;
};
constexpr uint8_t no_mark = 8;
constexpr op_form op_forms[] = {
    {&pell_video::blend_copy, act_copy, 0, no_mark},
    {&pell_video::blend_keep, act_keep, 0, no_mark},
    {&pell_video::blend_pass, act_pass, 0, no_mark},
    {&pell_video::blend_receive_l0, act_add, 0, no_mark},
    {&pell_video::blend_receive_l1, act_add, 1, no_mark},
    {&pell_video::blend_receive_l2, act_add, 2, no_mark},
    {&pell_video::blend_receive_l3, act_add, 3, no_mark},
    {&pell_video::blend_receive_l4, act_add, 4, no_mark},
    {&pell_video::blend_receive_l5, act_add, 5, no_mark},
    {&pell_video::blend_receive_l6, act_add, 6, no_mark},
    {&pell_video::blend_receive_l7, act_add, 7, no_mark},
    {&pell_video::blend_source_a, act_set, 8, 0},
    {&pell_video::blend_source_a_under_c, act_add, 9, 0},
    {&pell_video::blend_source_a_under_d, act_add, 10, 0},
    {&pell_video::blend_source_b, act_set, 11, 1},
    {&pell_video::blend_source_b_under_c, act_add, 12, 1},
    {&pell_video::blend_source_b_under_d, act_add, 13, 1},
    {&pell_video::blend_source_c, act_set, 14, 4},
    {&pell_video::blend_source_c_under_a, act_add, 15, 4},
    {&pell_video::blend_source_c_under_b, act_add, 16, 4},
    {&pell_video::blend_source_d, act_set, 17, 5},
    {&pell_video::blend_source_d_under_a, act_add, 18, 5},
    {&pell_video::blend_source_d_under_b, act_add, 19, 5},
};

// The operations that choose by pixel category: the first pair where the category equals its
// select, else the second where it equals that one, else pass.
struct category_form {
    pell_video::blend_op op, first, second;
    uint8_t first_select, second_select;
};
constexpr category_form category_forms[] = {
    {&pell_video::blend_source_ab, &pell_video::blend_source_b, &pell_video::blend_source_a, 3, 2},
    {&pell_video::blend_source_ab_under_c, &pell_video::blend_source_b_under_c, &pell_video::blend_source_a_under_c, 3, 2},
    {&pell_video::blend_source_ab_under_d, &pell_video::blend_source_b_under_d, &pell_video::blend_source_a_under_d, 3, 2},
    {&pell_video::blend_source_cd, &pell_video::blend_source_d, &pell_video::blend_source_c, 7, 6},
    {&pell_video::blend_source_cd_under_a, &pell_video::blend_source_d_under_a, &pell_video::blend_source_c_under_a, 7, 6},
    {&pell_video::blend_source_cd_under_b, &pell_video::blend_source_d_under_b, &pell_video::blend_source_c_under_b, 7, 6},
};

// Where an operation sits among the forms: 0 and up plain, category_base and up by category,
// unknown_form when it is neither.
constexpr int8_t category_base = 64, unknown_form = -1;

int8_t form_of(pell_video::blend_op op) {
    for (size_t i = 0; i < std::size(op_forms); ++i)
        if (op_forms[i].op == op) return static_cast<int8_t>(i);
    for (size_t i = 0; i < std::size(category_forms); ++i)
        if (category_forms[i].op == op) return static_cast<int8_t>(category_base + i);
    return unknown_form;
}

// Each operation's form; false when some operation has none.
bool find_blend_forms(const pell_video::blend_op (&ops)[8][16], int8_t (&forms)[8][16]) {
    bool known = true;
    for (int g = 0; g < 8; ++g)
        for (int state = 0; state < 16; ++state) {
            forms[g][state] = form_of(ops[g][state]);
            if (forms[g][state] == unknown_form) known = false;
        }
    return known;
}

mix_action plain_action(int8_t form, const uint32_t* levels, const uint8_t* marks) {
    const op_form& f = op_forms[form];
    return {f.kind, f.mark == no_mark ? uint8_t{0} : marks[f.mark], static_cast<uint16_t>(levels[f.level])};
}

// actions[group][state][category] from the table's forms, the levels and the marks.
void fill_mix_actions(const int8_t (&forms)[8][16], const uint32_t* levels, const uint8_t* marks,
                      mix_action (&actions)[8][16][2]) {
    for (int g = 0; g < 8; ++g)
        for (int state = 0; state < 16; ++state) {
            const int8_t form = forms[g][state];
            mix_action* out = actions[g][state];
            if (form < category_base) {
                out[0] = out[1] = plain_action(form, levels, marks);
                continue;
            }
            const category_form& c = category_forms[form - category_base];
            for (uint8_t category = 0; category < 2; ++category) {
                out[category] = mix_action{};
                if (category == marks[c.first_select]) out[category] = plain_action(form_of(c.first), levels, marks);
                else if (category == marks[c.second_select]) out[category] = plain_action(form_of(c.second), levels, marks);
            }
        }
}

// Bit n set for each column x0 + n inside [left, right): a word of the layer walk, or a chunk's
// 32 columns in the low half.
inline uint64_t span_bits(int32_t x0, int32_t left, int32_t right) {
    const int32_t lo = std::max(left - x0, 0), hi = std::min(right - x0, 64);
    if (lo >= hi) return 0;
    const uint64_t upto_hi = hi == 64 ? ~uint64_t{0} : (uint64_t{1} << hi) - 1;
    return upto_hi & ~((uint64_t{1} << lo) - 1);
}

// A window shows the columns inside [a_left, a_right) and outside [b_left, b_right).
inline bool in_window(int32_t x, int32_t a_left, int32_t a_right, int32_t b_left, int32_t b_right) {
    return x >= a_left && x < a_right && !(x >= b_left && x < b_right);
}
// The same 64 columns at a time: bit n for column x0 + n.
inline uint64_t window_bits(int32_t x0, int32_t a_left, int32_t a_right, int32_t b_left, int32_t b_right) {
    return span_bits(x0, a_left, a_right) & ~span_bits(x0, b_left, b_right);
}

// Sixteen bytes from p: bit n set where p[n] AND mask is not zero.
inline uint32_t masked_bytes_bits(const uint8_t* p, uint8_t mask) {
#if defined(__SSE2__)
    const __m128i v = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                                    _mm_set1_epi8(static_cast<char>(mask)));
    return ~static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128()))) & 0xFFFFu;
#else
    uint32_t bits = 0;
    for (int n = 0; n < 16; ++n) bits |= uint32_t{(p[n] & mask) != 0} << n;
    return bits;
#endif
}

// Up to 64 bytes from p (count of them there): bit n set where p[n] AND mask is not zero.
inline uint64_t nonzero_bytes_bits(const uint8_t* p, int32_t count, uint8_t mask) {
    count = std::min(count, 64);
    uint64_t bits = 0;
    int32_t n = 0;
    for (; n + 16 <= count; n += 16) bits |= uint64_t{masked_bytes_bits(p + n, mask)} << n;
    for (; n < count; ++n) bits |= uint64_t{(p[n] & mask) != 0} << n;
    return bits;
}

// One drawn slot on one line: where its source row lies and which columns show it.
struct slot_line {
    const uint16_t* src = nullptr;
    const uint8_t* flags = nullptr;
    uint32_t start = 0, length = 1, frac = 0, step = 0, palette_add = 0;
    int32_t a_left = 0, a_right = 0, b_left = 0, b_right = 0;
    bool windowed = false, power_of_two = true;
    uint8_t group = 0;

    bool hidden_at(int32_t x) const { return windowed && !in_window(x, a_left, a_right, b_left, b_right); }
    // The colour of the source pixel at `at`.
    uint32_t colour(uint32_t at, const uint32_t* palette) const { return palette[(src[at] + palette_add) & 0x1FFF]; }
    // A layer's step never exceeds one pixel, so the carries of x columns add up to exactly
    // (fraction + x * step) >> 16 pixels: each column finds its source pixel directly.
    uint32_t at(int32_t x) const {
        const uint32_t moved = start + ((frac + static_cast<uint32_t>(x) * step) >> 16);
        return power_of_two ? moved & (length - 1) : moved % length;
    }
    // Columns 64 * word to 64 * word + 63 (below columns) where the layer has a pixel.
    uint64_t shown_bits(int32_t word, int32_t columns) const {
        // An empty window, a line without a usable row among them, reads nothing.
        if (windowed && a_left >= a_right) return 0;
        const int32_t first = 64 * word, count = std::min(columns - first, 64);
        uint64_t bits = 0;
        int32_t n = 0;
        if (step == 0x10000) {
            // Unzoomed: sixteen neighbouring columns read sixteen neighbouring flag bytes
            // unless the row wraps among them. A pixel shows where its flags byte is 0x10 or more.
            for (; n + 16 <= count; n += 16) {
                const uint32_t at0 = at(first + n);
                if (at0 + 16 <= length) {
                    bits |= uint64_t{masked_bytes_bits(flags + at0, 0xF0)} << n;
                    continue;
                }
                for (int32_t k = 0; k < 16; ++k) bits |= uint64_t{flags[at(first + n + k)] >= 0x10} << (n + k);
            }
        }
        for (; n < count; ++n) bits |= uint64_t{flags[at(first + n)] >= 0x10} << n;
        if (windowed) bits &= window_bits(first, a_left, a_right, b_left, b_right);
        return bits;
    }
};

// Every finished column (how not 0) gets its colour with alpha byte 0xFF.
void write_finished(uint32_t* __restrict dst, const uint32_t* __restrict colour,
                    const uint8_t* __restrict how, int32_t columns) {
    int32_t x = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128(), alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    for (; x + 4 <= columns; x += 4) {
        uint32_t four;
        std::memcpy(&four, how + x, 4);
        const __m128i wide = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(four)), zero), zero);
        const __m128i open = _mm_cmpeq_epi32(wide, zero);
        const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + x));
        const __m128i fresh = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(colour + x)), alpha);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x),
                         _mm_or_si128(_mm_and_si128(open, old), _mm_andnot_si128(open, fresh)));
    }
#endif
    for (; x < columns; ++x) dst[x] = how[x] != 0 ? colour[x] | 0xFF000000u : dst[x];
}

// Working values of the layer-by-layer walk over one line, per column.
constexpr int32_t walk_columns = 512, walk_words = walk_columns / 64;
enum : uint8_t { pixel_open = 0, pixel_copied = 1, pixel_blended = 2 };
struct line_walk {
    uint32_t colour[walk_columns];   // copied colour, or blue, green and red composed so far
    uint8_t state[walk_columns];
    uint8_t how[walk_columns];       // pixel_* bits
    int32_t flags_column = -1;       // last column where a blend operation saw layer flags,
    uint8_t flags_value = 0;         // and the last flags byte it saw there
    uint32_t copied_alpha = ~0u;     // the alpha bytes of every colour copied, ANDed
    bool marked = false;             // some column has taken a blend mark

    // Applies one operation to column x; true when the pixel is finished.
    bool apply(const mix_action& a, uint32_t c, int32_t x) {
        switch (a.kind) {
        case act_pass: return false;
        case act_copy:
            colour[x] = c;
            copied_alpha &= c;
            how[x] |= pixel_copied;
            return true;
        case act_keep: how[x] |= pixel_blended; return true;
        case act_set: colour[x] = scale_rgb(c, a.level); break;
        default: colour[x] = add_rgb_saturating(colour[x], scale_rgb(c, a.level)); break;
        }
        if (a.mark == 0) {
            how[x] |= pixel_blended;
            return true;
        }
        state[x] |= a.mark;
        marked = true;
        return false;
    }
};

// The chunk walk's blend table. Within a walk a column's colour starts at 0 and every step adds
// to it (saturating): a copy adds the colour at level 256, a set adds to nothing composed yet
// (it comes only where the pixel state has no mark), a keep or a pass adds at level 0. Rows
// 0-7 are the blend groups, plain_sprite_row a sprite group that does not blend: its pixel
// stays where no mark is set, and is added as the receiving group adds under a mark.
constexpr int plain_sprite_row = 8, chunk_row_count = 9;
struct chunk_row {
    // By category, then state >> 4: sixteen bytes a table, for byte lookups.
    alignas(16) uint8_t level_low[2][16];   // the level a colour is added at (0-256)
    alignas(16) uint8_t level_high[2][16];
    alignas(16) uint8_t mark[2][16];
    alignas(16) uint8_t finish[2][16];
    bool by_category = false;
    bool copies = false;                    // some step copies
    bool adds_only = true;                  // no copy or set after a mark: every step an add
};
// The vector constants of the walk, kept in memory beside the rows: the loops then read them as
// operands instead of building them again in registers at each chunk.
struct chunk_constants {
    alignas(32) uint8_t high_nibble[32];
    alignas(32) uint8_t low_nibble[32];
    alignas(32) uint8_t bit7[32];
    alignas(32) uint8_t one[32];
    alignas(32) uint8_t bit_select[32];   // byte n: bit n % 8
    alignas(32) uint8_t spread_bits[32];  // byte n: byte n / 8 of a dword
    alignas(32) uint8_t spread_lo[32];    // words 0, 1 of each half, four times each
    alignas(32) uint8_t spread_hi[32];    // words 2, 3
    alignas(32) uint16_t index_mask[16];
    alignas(32) uint32_t alpha[8];
    alignas(32) uint32_t lane_numbers[8];   // 0-7
    alignas(32) uint32_t byte_order[8];     // dwords 0, 4, 1, 5, 2, 6, 3, 7
};
struct chunk_table {
    chunk_row rows[chunk_row_count];
    chunk_constants constants;
};

void fill_chunk_constants(chunk_constants& c) {
    for (int n = 0; n < 32; ++n) {
        c.high_nibble[n] = 0xF0;
        c.low_nibble[n] = 0x0F;
        c.bit7[n] = 0x80;
        c.one[n] = 1;
        c.bit_select[n] = static_cast<uint8_t>(1u << (n % 8));
        c.spread_bits[n] = static_cast<uint8_t>(n / 8);
        const int half = n % 16;
        c.spread_lo[n] = static_cast<uint8_t>((half < 8 ? 0 : 2) + half % 2);
        c.spread_hi[n] = static_cast<uint8_t>((half < 8 ? 4 : 6) + half % 2);
    }
    for (auto& m : c.index_mask) m = 0x1FFF;
    for (auto& a : c.alpha) a = 0xFF000000u;
    for (uint32_t n = 0; n < 8; ++n) {
        c.lane_numbers[n] = n;
        c.byte_order[n] = n / 2 + 4 * (n % 2);
    }
}

void fill_chunk_row(const mix_action (&actions)[8][16][2], int r, chunk_row& row) {
    row = chunk_row{};
    for (int category = 0; category < 2; ++category)
        for (int n = 0; n < 16; ++n) {
            mix_action a = actions[r < 8 ? r : 1][n][r < 8 ? category : 0];
            if (r == plain_sprite_row && n == 0) a = mix_action{act_keep, 0, 0};
            uint32_t level = 0;
            uint8_t mark = 0, finish = 0;
            switch (a.kind) {
            case act_copy: level = 256; finish = 0xFF; break;
            case act_keep: finish = 0xFF; break;
            case act_set:
            case act_add:
                level = a.level;
                mark = a.mark;
                finish = a.mark == 0 ? 0xFF : 0;
                break;
            default: break;
            }
            if (r == plain_sprite_row) finish = 0xFF;
            if (n != 0 && (a.kind == act_copy || a.kind == act_set)) row.adds_only = false;
            row.level_low[category][n] = static_cast<uint8_t>(level);
            row.level_high[category][n] = static_cast<uint8_t>(level >> 8);
            row.mark[category][n] = mark;
            row.finish[category][n] = finish;
            if (a.kind == act_copy) row.copies = true;
        }
    for (int n = 0; n < 16; ++n)
        if (row.level_low[0][n] != row.level_low[1][n] || row.level_high[0][n] != row.level_high[1][n] ||
            row.mark[0][n] != row.mark[1][n] || row.finish[0][n] != row.finish[1][n])
            row.by_category = true;
}

#if defined(IC_WIDE_OPS)
// Thirty-two columns a chunk: a byte of each in one vector, a colour of eight.
constexpr int32_t chunk_columns = 32;

// What one line's chunk walk reads.
struct chunk_line {
    uint32_t* dst;
    const uint8_t* pri;
    int32_t columns;
    uint32_t first_slot;
    const uint8_t* masks;
    const uint32_t* palette;
    uint32_t background;
    const int8_t* sprite_row;
    const slot_line* slots;
    int32_t sa_left, sa_right, sb_left, sb_right;
    const chunk_table* table;
};

WIDE_TARGET inline __m256i load32(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
WIDE_TARGET inline __m256i constant(const void* p) { return _mm256_load_si256(static_cast<const __m256i*>(p)); }
WIDE_TARGET inline void store32(void* p, __m256i v) { _mm256_storeu_si256(static_cast<__m256i*>(p), v); }
WIDE_TARGET inline uint32_t bits_of32(__m256i bytes) { return static_cast<uint32_t>(_mm256_movemask_epi8(bytes)); }

// Thirty-two bytes, 0xFF where the bit of `bits` is set.
WIDE_TARGET inline __m256i bytes_of_bits(uint32_t bits, const chunk_constants& k) {
    const __m256i v = _mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int>(bits)), constant(k.spread_bits));
    const __m256i select = constant(k.bit_select);
    return _mm256_cmpeq_epi8(_mm256_and_si256(v, select), select);
}
// Bit n set where byte n is 0x10 or more.
WIDE_TARGET inline uint32_t high_nibble_bits(__m256i bytes, const chunk_constants& k) {
    return ~bits_of32(_mm256_cmpeq_epi8(_mm256_and_si256(bytes, constant(k.high_nibble)), _mm256_setzero_si256()));
}
WIDE_TARGET inline __m256i nibbles_of(__m256i state, const chunk_constants& k) {
    return _mm256_and_si256(_mm256_srli_epi16(state, 4), constant(k.low_nibble));
}

// The eight dwords of group g (columns 8g to 8g + 7) of a chunk's byte mask, all ones where set.
WIDE_TARGET inline __m256i dword_mask(__m256i bytes, int g) {
    const __m128i half = g < 2 ? _mm256_castsi256_si128(bytes) : _mm256_extracti128_si256(bytes, 1);
    return _mm256_cvtepi8_epi32((g & 1) ? _mm_srli_si128(half, 8) : half);
}

// A window's columns over one chunk: bit n for column x0 + n.
inline uint32_t window32(int32_t x0, int32_t a_left, int32_t a_right, int32_t b_left, int32_t b_right) {
    return static_cast<uint32_t>(window_bits(x0, a_left, a_right, b_left, b_right));
}

// Sixteen table bytes in both halves, for byte lookups by the low four bits of an index.
WIDE_TARGET inline __m256i table16(const uint8_t* t) {
    return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(t)));
}
// Lookups in a row's table pair, chosen by category where the row chooses by it.
WIDE_TARGET inline __m256i row_lookup(const uint8_t (&t)[2][16], bool by_category, __m256i lookup, __m256i category) {
    const __m256i v = _mm256_shuffle_epi8(table16(t[0]), lookup);
    return by_category ? _mm256_blendv_epi8(v, _mm256_shuffle_epi8(table16(t[1]), lookup), category) : v;
}

// The colours of a chunk's eight-column groups: from a layer's palette indices, or as they lie
// in the bitmap, or one colour.
struct layer_colours {
    __m256i index[2];   // sixteen indices each
    const uint32_t* palette;
    WIDE_TARGET __m256i operator()(int g) const {
        const __m256i i = index[g >> 1];
        const __m128i half = (g & 1) ? _mm256_extracti128_si256(i, 1) : _mm256_castsi256_si128(i);
        return _mm256_i32gather_epi32(reinterpret_cast<const int*>(palette), _mm256_cvtepu16_epi32(half), 4);
    }
};
struct bitmap_colours {
    const uint32_t* from;
    WIDE_TARGET __m256i operator()(int g) const { return load32(from + 8 * g); }
};
struct one_colour {
    __m256i c;
    WIDE_TARGET __m256i operator()(int) const { return c; }
};

// One chunk's working values through its walk.
struct chunk_now {
    __m256i state;
    __m256i open;    // 0xFF where the column still walks
    uint32_t kept;   // bit n: column x0 + n finished with the sprite's pixel as drawn, not written
    uint32_t* colour;
};

// One step of the walk on the columns `chosen` (0xFF bytes; `steps` as bits) of a chunk: each
// column's colour adds the given colour at its key's level (the key: state >> 4, and the
// category where the row chooses by it), takes its key's mark and finishes where its key says.
template <class Colours>
WIDE_TARGET inline void chunk_step(chunk_now& now, __m256i chosen, uint32_t steps, __m256i category,
                                   const chunk_row& row, const Colours& colours, const chunk_constants& k) {
    const __m256i zero = _mm256_setzero_si256();
    // Bit 7 set where the column takes no step: byte lookups give 0 there.
    const __m256i lookup = _mm256_or_si256(nibbles_of(now.state, k), _mm256_andnot_si256(chosen, constant(k.bit7)));
    const bool by_category = row.by_category;
    const __m256i marks = row_lookup(row.mark, by_category, lookup, category);
    const __m256i finish = row_lookup(row.finish, by_category, lookup, category);
    const __m256i low = row_lookup(row.level_low, by_category, lookup, category);
    const __m256i high = row_lookup(row.level_high, by_category, lookup, category);
    // Levels as words: columns 0-7 and 16-23, then 8-15 and 24-31.
    const __m256i levels[2] = {_mm256_unpacklo_epi8(low, high), _mm256_unpackhi_epi8(low, high)};
    for (int g = 0; g < 4; ++g) {
        if (((steps >> (8 * g)) & 0xFF) == 0) continue;
        // Columns 8g to 8g + 3 in the low half, 8g + 4 to 8g + 7 in the high half.
        const __m256i level = g < 2 ? _mm256_permute4x64_epi64(levels[g & 1], 0x50)
                                    : _mm256_permute4x64_epi64(levels[g & 1], 0xFA);
        const __m256i c = colours(g);
        // (c * level) >> 8 per byte: the high half of (c << 8) * level, each level spread over
        // the four bytes of its colour.
        const __m256i lo = _mm256_mulhi_epu16(_mm256_unpacklo_epi8(zero, c), _mm256_shuffle_epi8(level, constant(k.spread_lo)));
        const __m256i hi = _mm256_mulhi_epu16(_mm256_unpackhi_epi8(zero, c), _mm256_shuffle_epi8(level, constant(k.spread_hi)));
        uint32_t* col = now.colour + 8 * g;
        store32(col, _mm256_adds_epu8(load32(col), _mm256_packus_epi16(lo, hi)));
    }
    now.state = _mm256_or_si256(now.state, marks);
    now.open = _mm256_andnot_si256(finish, now.open);
}

// A sprite mask's steps on one chunk, on its open columns inside the sprite window (`shown`).
WIDE_TARGET inline void sprite_chunk(chunk_now& now, const chunk_line& l, int32_t x0, uint8_t mask, __m256i shown) {
    const chunk_constants& k = l.table->constants;
    const __m256i zero = _mm256_setzero_si256();
    const __m256i groups = _mm256_and_si256(now.state, _mm256_set1_epi8(static_cast<char>(mask)));
    __m256i found = _mm256_andnot_si256(_mm256_cmpeq_epi8(groups, zero), _mm256_and_si256(now.open, shown));
    uint32_t found_bits = bits_of32(found);
    if (found_bits == 0) return;
    alignas(32) uint8_t group_bytes[chunk_columns];
    _mm256_store_si256(reinterpret_cast<__m256i*>(group_bytes), groups);
    while (found_bits != 0) {
        // The columns of one sprite group value (one group unless several share the mask).
        const uint8_t sg = group_bytes[std::countr_zero(found_bits)];
        __m256i same = _mm256_and_si256(found, _mm256_cmpeq_epi8(groups, _mm256_set1_epi8(static_cast<char>(sg))));
        found = _mm256_andnot_si256(same, found);
        found_bits = bits_of32(found);
        const int8_t r = l.sprite_row[sg];
        if (r < 0) {
            // The sprite's own pixel stays, unwritten, where no mark lets it add.
            const __m256i unmarked = _mm256_and_si256(same, _mm256_cmpeq_epi8(_mm256_and_si256(now.state, constant(k.high_nibble)), zero));
            now.kept |= bits_of32(unmarked);
            now.open = _mm256_andnot_si256(unmarked, now.open);
            same = _mm256_andnot_si256(unmarked, same);
        }
        const uint32_t same_bits = bits_of32(same);
        if (same_bits == 0) continue;
        const chunk_row& row = l.table->rows[r < 0 ? plain_sprite_row : r];
        const uint32_t* from = l.dst + x0;
        alignas(32) uint32_t edge[chunk_columns];
        if (x0 + chunk_columns > l.columns) {
            // The bitmap row may end within the chunk.
            std::memset(edge, 0, sizeof edge);
            std::memcpy(edge, from, static_cast<size_t>(l.columns - x0) * sizeof(uint32_t));
            from = edge;
        }
        chunk_step(now, same, same_bits, zero, row, bitmap_colours{from}, k);
    }
}

// What a layer's steps need on every chunk of a line.
struct slot_reader {
    __m256i palette_add;
    const uint16_t* src;
    const uint8_t* flags;
    // Unzoomed, column x reads source pixel start + x up to wrap_x (the row's end), then x -
    // wrap_x; a zoomed layer's chunks are all gathered (wrap_x at minus the row's length).
    const uint16_t* src_start;
    const uint8_t* flags_start;
    int32_t wrap_x, length;
    bool windowed, by_category;
    uint8_t group;
    const chunk_row* row;
    const slot_line* line;
};

// The flags bytes and pixels a chunk's columns read where they are not one run of the row (a
// zoomed layer, or the row wrapping among them), gathered eight columns at a time. Each gather
// reads the four bytes (two pixels) that end at the one it wants, so it stays inside the row
// wherever every position is 3 or more; false, with nothing read, elsewhere, and where a
// position could wrap more than once (a short row whose length is no power of two).
WIDE_TARGET inline bool gather_chunk(const slot_line& sl, int32_t x0, uint8_t* flag_bytes, uint16_t* pixel_words,
                                     const chunk_constants& k) {
    if (!sl.power_of_two && sl.length < walk_columns) return false;
    const __m256i step = _mm256_set1_epi32(static_cast<int>(sl.step));
    const __m256i frac = _mm256_set1_epi32(static_cast<int>(sl.frac));
    const __m256i start = _mm256_set1_epi32(static_cast<int>(sl.start));
    const __m256i length = _mm256_set1_epi32(static_cast<int>(sl.length));
    const __m256i last = _mm256_set1_epi32(static_cast<int>(sl.length - 1));
    const __m256i one = _mm256_set1_epi32(1), three = _mm256_set1_epi32(3);
    __m256i at[4];
    uint32_t near_start = 0;
    for (int g = 0; g < 4; ++g) {
        const __m256i x = _mm256_add_epi32(_mm256_set1_epi32(x0 + 8 * g), constant(k.lane_numbers));
        __m256i a = _mm256_add_epi32(start, _mm256_srli_epi32(_mm256_add_epi32(frac, _mm256_mullo_epi32(x, step)), 16));
        // At most one wrap: a row of power-of-two length is masked, another is 512 or longer.
        a = sl.power_of_two ? _mm256_and_si256(a, last)
                            : _mm256_sub_epi32(a, _mm256_and_si256(_mm256_cmpgt_epi32(a, last), length));
        near_start |= bits_of32(_mm256_cmpgt_epi32(three, a));
        at[g] = a;
    }
    if (near_start != 0) return false;
    __m256i f[4], p[4];
    for (int g = 0; g < 4; ++g) {
        f[g] = _mm256_srli_epi32(_mm256_i32gather_epi32(reinterpret_cast<const int*>(sl.flags), _mm256_sub_epi32(at[g], three), 1), 24);
        p[g] = _mm256_srli_epi32(_mm256_i32gather_epi32(reinterpret_cast<const int*>(sl.src),
                                                        _mm256_sub_epi32(at[g], one), 2), 16);
    }
    // Packing works within halves: the dword and quadword permutes put the columns back in order.
    const __m256i bytes = _mm256_packus_epi16(_mm256_packus_epi32(f[0], f[1]), _mm256_packus_epi32(f[2], f[3]));
    store32(flag_bytes, _mm256_permutevar8x32_epi32(bytes, constant(k.byte_order)));
    store32(pixel_words, _mm256_permute4x64_epi64(_mm256_packus_epi32(p[0], p[1]), 0xD8));
    store32(pixel_words + 16, _mm256_permute4x64_epi64(_mm256_packus_epi32(p[2], p[3]), 0xD8));
    return true;
}

// A layer's steps on one chunk.
WIDE_TARGET inline void layer_chunk(chunk_now& now, const chunk_line& l, int32_t x0, const slot_reader& r,
                                    int32_t& flags_column, uint8_t& flags_value) {
    const chunk_constants& k = l.table->constants;
    const uint8_t* flags;
    const uint16_t* src;
    alignas(32) uint8_t flag_bytes[chunk_columns];
    alignas(32) uint16_t pixel_words[chunk_columns];
    if (x0 + chunk_columns <= r.wrap_x) {
        flags = r.flags_start + x0;
        src = r.src_start + x0;
    } else if (x0 >= r.wrap_x && x0 + chunk_columns <= r.wrap_x + r.length) {
        flags = r.flags + (x0 - r.wrap_x);
        src = r.src + (x0 - r.wrap_x);
    } else {
        // Zoomed, or the row wraps among these columns.
        if (!gather_chunk(*r.line, x0, flag_bytes, pixel_words, k))
            for (int32_t n = 0; n < chunk_columns; ++n) {
                const uint32_t at = r.line->at(x0 + n);
                flag_bytes[n] = r.flags[at];
                pixel_words[n] = r.src[at];
            }
        flags = flag_bytes;
        src = pixel_words;
    }
    const __m256i f = load32(flags);
    // A pixel shows where its flags byte is 0x10 or more.
    __m256i chosen = _mm256_andnot_si256(_mm256_cmpeq_epi8(_mm256_and_si256(f, constant(k.high_nibble)), _mm256_setzero_si256()), now.open);
    if (r.windowed) {
        const slot_line& sl = *r.line;
        chosen = _mm256_and_si256(chosen, bytes_of_bits(window32(x0, sl.a_left, sl.a_right, sl.b_left, sl.b_right), k));
    }
    const uint32_t steps = bits_of32(chosen);
    if (steps == 0) return;
    layer_colours colours;
    colours.palette = l.palette;
    colours.index[0] = _mm256_and_si256(_mm256_add_epi16(load32(src), r.palette_add), constant(k.index_mask));
    colours.index[1] = _mm256_and_si256(_mm256_add_epi16(load32(src + 16), r.palette_add), constant(k.index_mask));
    if (r.group == 0) {
        // Opaque: the colour replaces whatever was composed, and the column is done.
        for (int g = 0; g < 4; ++g) {
            if (((steps >> (8 * g)) & 0xFF) == 0) continue;
            uint32_t* col = now.colour + 8 * g;
            store32(col, _mm256_blendv_epi8(load32(col), colours(g), dword_mask(chosen, g)));
        }
        now.open = _mm256_andnot_si256(chosen, now.open);
        return;
    }
    const __m256i category = r.by_category ? _mm256_cmpeq_epi8(_mm256_and_si256(f, constant(k.one)), constant(k.one))
                                           : _mm256_setzero_si256();
    chunk_step(now, chosen, steps, category, *r.row, colours, k);
    if (r.group >= 2) {
        const int32_t last = x0 + 31 - std::countl_zero(steps);
        if (last >= flags_column) {
            flags_column = last;
            flags_value = flags[last - x0];
        }
    }
}

WIDE_TARGET inline bool any_open(__m256i open) { return !_mm256_testz_si256(open, open); }

// The walk of one line, chunk after chunk, each through every slot; false, with nothing
// written, where the line must go the other way.
WIDE_TARGET bool walk_line_by_chunks(const chunk_line& l, uint32_t& blend_result, uint8_t& pixel_state,
                                     uint8_t& layer_pixel_flags) {
    const chunk_constants& k = l.table->constants;
    const int32_t columns = l.columns;
    const int32_t chunks = (columns + chunk_columns - 1) / chunk_columns;
    const __m256i zero = _mm256_setzero_si256();
    alignas(32) uint8_t states[walk_columns];
    std::memcpy(states, l.pri, static_cast<size_t>(columns));
    std::memset(states + columns, 0, static_cast<size_t>(chunks * chunk_columns - columns));
    __m256i any = zero;
    for (int32_t j = 0; j < chunks; ++j) any = _mm256_or_si256(any, load32(states + chunk_columns * j));
    // Blend marks in the priority map: the column walk's.
    if (high_nibble_bits(any, k) != 0) return false;

    // The line's steps in walk order: a sprite mask, or a layer that reads something.
    struct walk_step {
        const slot_reader* layer;   // none for a sprite mask
        uint8_t mask;
    };
    walk_step order[11];
    int32_t steps = 0;
    slot_reader readers[5];
    for (uint32_t s = l.first_slot; s < 5; ++s) {
        if (l.masks[s] != 0) order[steps++] = {nullptr, l.masks[s]};
        const slot_line& sl = l.slots[s];
        // An empty window, a line without a usable row among them, reads nothing.
        if (sl.windowed && sl.a_left >= sl.a_right) continue;
        const chunk_row& row = l.table->rows[sl.group];
        const uint32_t start = sl.at(0);
        const int32_t length = static_cast<int32_t>(sl.length);
        readers[s] = {_mm256_set1_epi16(static_cast<int16_t>(sl.palette_add)), sl.src, sl.flags, sl.src + start,
                      sl.flags + start, sl.step == 0x10000 ? length - static_cast<int32_t>(start) : -length, length,
                      sl.windowed, row.by_category, sl.group, &row, &sl};
        order[steps++] = {&readers[s], 0};
    }
    if (l.masks[5] != 0) order[steps++] = {nullptr, l.masks[5]};

    const bool sprite_windowed = l.sa_left > 0 || l.sa_right < columns || l.sb_left < l.sb_right;
    const one_colour background{_mm256_set1_epi32(static_cast<int>(l.background))};
    const __m256i alpha = constant(k.alpha);
    alignas(32) uint32_t colour[chunk_columns];
    int32_t flags_column = -1, last = -1;
    uint8_t flags_value = 0, last_state = pixel_state;
    uint32_t last_colour = 0;

    for (int32_t j = 0; j < chunks; ++j) {
        const int32_t x0 = chunk_columns * j;
        const int32_t left = columns - x0;
        const uint32_t valid = left >= chunk_columns ? ~0u : (1u << left) - 1;
        for (int32_t g = 0; g < chunk_columns; g += 8) store32(colour + g, zero);
        chunk_now now{load32(states + x0), left >= chunk_columns ? _mm256_cmpeq_epi8(zero, zero) : bytes_of_bits(valid, k), 0, colour};
        const __m256i shown = sprite_windowed ? bytes_of_bits(window32(x0, l.sa_left, l.sa_right, l.sb_left, l.sb_right), k)
                                              : _mm256_cmpeq_epi8(zero, zero);
        for (const walk_step* step = order; step != order + steps && any_open(now.open); ++step) {
            if (step->layer) layer_chunk(now, l, x0, *step->layer, flags_column, flags_value);
            else sprite_chunk(now, l, x0, step->mask, shown);
        }
        const uint32_t open = bits_of32(now.open);
        if (open != 0) chunk_step(now, now.open, open, zero, l.table->rows[1], background, k);

        // Only this chunk's walk reads its bitmap pixels: they are written at once.
        const uint32_t written = valid & ~now.kept;
        if (written == ~0u) {
            for (int32_t g = 0; g < chunk_columns; g += 8) store32(l.dst + x0 + g, _mm256_or_si256(load32(colour + g), alpha));
        } else {
            const __m256i chosen = bytes_of_bits(written, k);
            for (int g = 0; g < 4 && 8 * g < left; ++g)
                _mm256_maskstore_epi32(reinterpret_cast<int*>(l.dst + x0 + 8 * g), dword_mask(chosen, g),
                                       _mm256_or_si256(load32(colour + 8 * g), alpha));
        }
        if (written != 0) {
            last = x0 + 31 - std::countl_zero(written);
            last_colour = colour[last - x0];
        }
        if (left <= chunk_columns) {
            alignas(32) uint8_t state_bytes[chunk_columns];
            _mm256_store_si256(reinterpret_cast<__m256i*>(state_bytes), now.state);
            last_state = state_bytes[left - 1];
        }
    }
    if (flags_column >= 0) layer_pixel_flags = flags_value;
    if (last >= 0) blend_result = last_colour | 0xFF000000u;
    pixel_state = last_state;
    return true;
}

#endif
}  // namespace

// What the lines of one group share.
struct pell_video::mix_group {
    int32_t columns = 0;
    uint32_t first_slot = 0;
    const uint8_t* masks = nullptr;
    const uint32_t* palette = nullptr;
    uint32_t background = 0;
    const blend_op* sprite_ops[16] = {};   // the column walk's row of the blend table per sprite group
    int8_t sprite_row[16];                 // the same as a row number, -1 for none
    bool by_layers = false;                // the layer walk may take the group's lines
    bool receive_row_plain = false;        // group 1 as built finishes every pixel
    bool by_chunks = false;                // the chunk walk may take the group's lines
    mix_action actions[8][16][2];          // the layer walk's blend table
    chunk_table chunks;                    // the same for the chunk walk
};

// One line: where it is written and read, its drawn slots and the sprites' window.
struct pell_video::mix_line {
    uint32_t* dst = nullptr;
    const uint8_t* pri = nullptr;
    slot_line slots[5];
    int32_t sa_left = 0, sa_right = 0, sb_left = 0, sb_right = 0;
};

void pell_video::mix_lines(mv::bitmap<uint32_t>& target, int32_t columns, const int32_t* line_list,
                           const layer_line_record* const* records, const uint8_t* masks,
                           uint32_t flags, uint32_t first_slot) {
    if (!line_controls || palette_cache.size() != palette_entries || first_slot > 5) return;
    const bool flip = (flags & 2) != 0;
    const int32_t height = std::min(target.height, priority_map.height);
    mix_group g;
    g.columns = columns = std::clamp(columns, 0, std::min(target.width, priority_map.width) - first_column);
    g.first_slot = first_slot;
    g.masks = masks;
    g.background = palette_cache[0];
    g.palette = palette_cache.data();
    compute_blend_marks();

    std::fill(std::begin(g.sprite_row), std::end(g.sprite_row), int8_t{-1});
    g.by_layers = !mix_by_pixel_only && columns <= walk_columns;
    for (uint32_t sg : {1u, 2u, 4u, 8u}) {
        if (sprite_blend_group[sg] == no_blend_group) continue;
        g.sprite_row[sg] = static_cast<int8_t>(sprite_blend_group[sg] & 7);
        g.sprite_ops[sg] = blend_ops[g.sprite_row[sg]];
        // A sprite choosing by category would take the flags of whichever layer pixel came last.
        if (g.sprite_row[sg] >= 6) g.by_layers = false;
    }
    // The layer walk finds each slot's sprite columns from the priority map as it was drawn.
    for (uint32_t s = 0; s < 6; ++s)
        if (masks[s] & 0xF0) g.by_layers = false;
    g.by_layers = g.by_layers && forms_known;
    if (g.by_layers) fill_mix_actions(blend_forms, alpha_levels, blend_marks, g.actions);
    // Group 1 as built finishes every pixel: copy, add with no mark, or keep.
    g.receive_row_plain = g.by_layers;
    for (int state = 0; state < 16 && g.receive_row_plain; ++state) {
        const mix_action& a = g.actions[1][state][0];
        g.receive_row_plain = a.kind == act_copy || a.kind == act_keep || (a.kind == act_add && a.mark == 0);
    }
#if defined(IC_WIDE_OPS)
    g.by_chunks = g.receive_row_plain && chunk_mix && wide_ops::available();
#endif
    if (g.by_chunks) {
        fill_chunk_constants(g.chunks.constants);
        for (int r = 0; r < chunk_row_count; ++r) {
            fill_chunk_row(g.actions, r, g.chunks.rows[r]);
            // Row 0 replaces the colour in a layer's step; a sprite group there would add to it.
            if (r > 0 && !g.chunks.rows[r].adds_only) g.by_chunks = false;
        }
        // A sprite step that copies the bitmap's pixel would carry its alpha byte on.
        if (g.chunks.rows[plain_sprite_row].copies) g.by_chunks = false;
        for (uint32_t sg : {1u, 2u, 4u, 8u})
            if (g.sprite_row[sg] == 0 || (g.sprite_row[sg] > 0 && g.chunks.rows[g.sprite_row[sg]].copies))
                g.by_chunks = false;
    }

    int32_t last_line = -1;
    mix_line l;   // filled for each line
    for (const int32_t* w = line_list; *w >= 0; ++w) {
        const int32_t line = *w;
        const int32_t row = flip ? target.height - 1 - line : line;
        if (line > 255 || row < 0 || row >= height) continue;
        l.dst = target.row(row) + first_column;
        l.pri = priority_map.row(row) + first_column;
        read_line_slots(l, g, records, line);

        last_line = line;
        if (g.by_chunks && mix_line_by_chunks(g, l)) {
            ++chunk_mixed_lines;
        } else {
            bool lay_walk = g.by_layers;
            if (lay_walk) {
                uint8_t marks_found = 0;
                for (int32_t x = 0; x < columns; ++x) marks_found |= l.pri[x];
                lay_walk = marks_found < 0x10;
            }
            if (lay_walk) mix_line_by_layers(g, l);
            else mix_line_by_columns(g, l);
        }
    }
    if (last_line >= 0) note_line_slots(g, records, last_line);
}

// The line's drawn slots and sprite window from the line records and controls; the members
// get the line's start values.
void pell_video::read_line_slots(mix_line& l, const mix_group& g, const layer_line_record* const* records,
                                 int32_t line) {
    for (uint32_t s = g.first_slot; s < 5; ++s) {
        const layer_line_record& r = *records[s];
        slot_line& sl = l.slots[s];
        sl.src = r.src_wrap[line];
        sl.flags = r.flags_wrap[line];
        const std::ptrdiff_t row_length = r.src_end[line] - r.src_wrap[line];
        const std::ptrdiff_t offset = r.src[line] - r.src_wrap[line];
        sl.frac = r.x_frac[line] & 0xFFFF;
        sl.step = std::min<uint32_t>(r.x_step[line], 0x10000);
        sl.a_left = static_cast<uint16_t>(r.inside[line]);
        sl.a_right = static_cast<uint16_t>(r.inside[line] >> 16);
        sl.b_left = static_cast<uint16_t>(r.excluded[line]);
        sl.b_right = static_cast<uint16_t>(r.excluded[line] >> 16);
        sl.windowed = sl.a_left > 0 || sl.a_right < g.columns || sl.b_left < sl.b_right;
        sl.length = 1;
        sl.start = 0;
        if (row_length <= 0 || offset < 0 || offset >= row_length) {
            // No usable row: the layer shows nothing on this line.
            sl.a_left = sl.a_right = 0;
            sl.windowed = true;
        } else {
            sl.length = static_cast<uint32_t>(row_length);
            sl.start = static_cast<uint32_t>(offset);
        }
        sl.power_of_two = (sl.length & (sl.length - 1)) == 0;
        sl.palette_add = r.palette_add[line];
        sl.group = layer_blend_group[s] & 7;
    }
    const uint32_t sprite_inside = line_controls->sprite_inside[line];
    const uint32_t sprite_excluded = line_controls->sprite_excluded[line];
    l.sa_left = static_cast<uint16_t>(sprite_inside);
    l.sa_right = static_cast<uint16_t>(sprite_inside >> 16);
    l.sb_left = static_cast<uint16_t>(sprite_excluded);
    l.sb_right = static_cast<uint16_t>(sprite_excluded >> 16);
}

// The working values a line leaves in the members: its slots' settings, and where each drawn
// layer stands after the line (it moved on each column, whether it was read or not). Only the
// last line of a group's leaves them, so it alone is noted.
void pell_video::note_line_slots(const mix_group& g, const layer_line_record* const* records, int32_t line) {
    mix_line l;
    read_line_slots(l, g, records, line);
    for (uint32_t s = g.first_slot; s < 5; ++s) {
        const layer_line_record& r = *records[s];
        const slot_line& sl = l.slots[s];
        layer_src_wrap[s] = sl.src;
        layer_x_step[s] = sl.step;
        clip_a_left[s] = static_cast<uint16_t>(r.inside[line]);
        clip_a_right[s] = static_cast<uint16_t>(r.inside[line] >> 16);
        clip_b_left[s] = static_cast<uint16_t>(r.excluded[line]);
        clip_b_right[s] = static_cast<uint16_t>(r.excluded[line] >> 16);
        layer_palette_add[s] = sl.palette_add;
        const uint32_t total = sl.frac + static_cast<uint32_t>(g.columns) * sl.step;
        layer_src[s] = sl.src + (sl.start + (total >> 16)) % sl.length;
        layer_x[s] = total & 0xFFFF;
    }
}

// Layer by layer: each slot in turn, front to back, takes the open columns where it has a pixel,
// found 64 columns at a time from bit masks; a column's walk is the same as column by column.
// Only the colour being composed carries its alpha byte from pixel to pixel, and that is put
// together in column order at the end. The priority map holds no blend marks on the line.
void pell_video::mix_line_by_layers(const mix_group& g, const mix_line& line) {
    // The working values live in locals through the line (the bitmap writes would otherwise make
    // the compiler reload them every column).
    const int32_t columns = g.columns;
    const uint32_t first_slot = g.first_slot;
    const uint8_t* const masks = g.masks;
    const uint32_t* const palette = g.palette;
    const mix_action(*const actions)[16][2] = g.actions;
    const int8_t* const sprite_row = g.sprite_row;
    const mix_line l = line;
    uint32_t* const dst = l.dst;
    const uint8_t* const pri = l.pri;

    line_walk walk;   // fresh each line: the values it carries start from their defaults
    const int32_t words = (columns + 63) / 64;
    uint64_t open[walk_words] = {};
    for (int32_t x = 0; x < columns; ++x) {
        walk.state[x] = pri[x];
        walk.how[x] = pixel_open;
    }
    for (int32_t i = 0; i < words; ++i) open[i] = span_bits(64 * i, 0, columns);
    uint64_t sprite_window[walk_words] = {};
    for (int32_t i = 0; i < words; ++i)
        sprite_window[i] = window_bits(64 * i, l.sa_left, l.sa_right, l.sb_left, l.sb_right);

    // The sprite step of column x with sprite groups `mask`; true when the pixel is finished.
    auto sprite_step = [&](int32_t x, uint8_t mask) {
        const uint8_t state = walk.state[x];
        const uint8_t sg = state & mask;
        if (sprite_row[sg] < 0) {
            // The sprite's own pixel stays unless a blend mark lets it add to it.
            if (state >= 0x10) {
                walk.apply(actions[1][state >> 4][0], dst[x], x);
                walk.how[x] |= pixel_blended;
            }
            return true;
        }
        return walk.apply(actions[sprite_row[sg]][state >> 4][0], dst[x], x);
    };
    // Columns of `mask`'s sprite groups that are open: the step runs on those.
    auto sprite_steps = [&](uint8_t mask) {
        if (mask == 0) return;
        bool plain = true;   // no group of the mask blends: its pixels stay as drawn
        for (uint8_t sg : {1, 2, 4, 8})
            if ((mask & sg) && sprite_row[sg] >= 0) plain = false;
        for (int32_t i = 0; i < words; ++i) {
            if ((open[i] & sprite_window[i]) == 0) continue;
            uint64_t m = open[i] & sprite_window[i] & nonzero_bytes_bits(pri + 64 * i, columns - 64 * i, mask);
            if (plain) {
                // Every such pixel finishes; only those under a blend mark change.
                open[i] &= ~m;
                if (!walk.marked) continue;
            }
            while (m != 0) {
                const int b = std::countr_zero(m);
                m &= m - 1;
                if (sprite_step(64 * i + b, mask)) open[i] &= ~(uint64_t{1} << b);
            }
        }
    };

    for (uint32_t s = first_slot; s < 5; ++s) {
        sprite_steps(masks[s]);
        const slot_line sl = l.slots[s];
        const mix_action(*row)[2] = actions[sl.group];
        for (int32_t i = 0; i < words; ++i) {
            if (open[i] == 0) continue;
            uint64_t m = open[i] & sl.shown_bits(i, columns);
            if (sl.group == 0) {
                // Opaque: every pixel found finishes its column.
                open[i] &= ~m;
                while (m != 0) {
                    const int32_t x = 64 * i + std::countr_zero(m);
                    m &= m - 1;
                    const uint32_t at = sl.at(x);
                    const uint32_t colour = sl.colour(at, palette);
                    walk.colour[x] = colour;
                    walk.copied_alpha &= colour;
                    walk.how[x] |= pixel_copied;
                }
                continue;
            }
            if (sl.group == 1 && g.receive_row_plain) {
                // Receiving: every pixel found finishes its column, copied where nothing is
                // blended yet, else added at its state's level or kept.
                open[i] &= ~m;
                while (m != 0) {
                    const int32_t x = 64 * i + std::countr_zero(m);
                    m &= m - 1;
                    const uint32_t at = sl.at(x);
                    const uint32_t colour = sl.colour(at, palette);
                    const mix_action& a = row[walk.state[x] >> 4][0];
                    const uint32_t added = add_rgb_saturating(walk.colour[x], scale_rgb(colour, a.level));
                    const bool copy = a.kind == act_copy;
                    walk.colour[x] = copy ? colour : a.kind == act_keep ? walk.colour[x] : added;
                    walk.copied_alpha &= copy ? colour : ~0u;
                    walk.how[x] |= copy ? pixel_copied : pixel_blended;
                }
                continue;
            }
            while (m != 0) {
                const int b = std::countr_zero(m);
                const int32_t x = 64 * i + b;
                m &= m - 1;
                const uint32_t at = sl.at(x);
                const uint8_t f = sl.flags[at];
                const uint32_t colour = sl.colour(at, palette);
                if (sl.group >= 2 && x >= walk.flags_column) {
                    walk.flags_column = x;
                    walk.flags_value = f;
                }
                if (walk.apply(row[walk.state[x] >> 4][f & 1], colour, x)) open[i] &= ~(uint64_t{1} << b);
            }
        }
    }
    sprite_steps(masks[5]);
    for (int32_t i = 0; i < words; ++i)
        for (uint64_t m = open[i]; m != 0; m &= m - 1) {
            const int32_t x = 64 * i + std::countr_zero(m);
            walk.apply(actions[1][walk.state[x] >> 4][0], g.background, x);
            if (!(walk.how[x] & pixel_copied)) walk.how[x] |= pixel_blended;
        }
    if (walk.flags_column >= 0) layer_pixel_flags = walk.flags_value;
    if ((blend_result >> 24) == 0xFF && (walk.copied_alpha >> 24) == 0xFF) {
        // The alpha byte carried is 0xFF whatever was copied last: no column depends on the
        // ones before it.
        write_finished(dst, walk.colour, walk.how, columns);
        for (int32_t x = columns - 1; x >= 0; --x)
            if (walk.how[x] != pixel_open) {
                blend_result = walk.colour[x] | 0xFF000000u;
                break;
            }
    } else {
        uint32_t result = blend_result;
        for (int32_t x = 0; x < columns; ++x) {
            // Selects rather than branches: copied and blended columns mix unpredictably.
            const uint8_t how = walk.how[x];
            const uint32_t carried = how == pixel_blended ? 0xFF000000u : 0;
            const uint32_t value = (result & carried) | (walk.colour[x] & ~carried);
            result = how != pixel_open ? value : result;
            dst[x] = how != pixel_open ? value : dst[x];
        }
        blend_result = result;
    }
    if (columns > 0) pixel_state = walk.state[columns - 1];
}

bool pell_video::wide_paths_ready() {
#if defined(IC_WIDE_OPS)
    return wide_ops::available();
#else
    return false;
#endif
}

bool pell_video::mix_line_by_chunks(const mix_group& g, const mix_line& line) {
#if defined(IC_WIDE_OPS)
    if ((blend_result >> 24) != 0xFF) return false;
    const chunk_line l{line.dst, line.pri, g.columns, g.first_slot, g.masks, g.palette, g.background,
                       g.sprite_row, line.slots, line.sa_left, line.sa_right, line.sb_left, line.sb_right, &g.chunks};
    return walk_line_by_chunks(l, blend_result, pixel_state, layer_pixel_flags);
#else
    (void)g;
    (void)line;
    return false;
#endif
}

// Column by column: each pixel walks the slots front to back.
void pell_video::mix_line_by_columns(const mix_group& g, const mix_line& line) {
    // Locals through the line, as in the layer walk.
    const int32_t columns = g.columns;
    const uint32_t first_slot = g.first_slot;
    const uint8_t* const masks = g.masks;
    const uint32_t* const palette = g.palette;
    const uint32_t background = g.background;
    const mix_line l = line;
    uint32_t* const dst = l.dst;
    const uint8_t* const pri = l.pri;

    for (int32_t x = 0; x < columns; ++x) {
        uint8_t state = pri[x];
        pixel_state = state;
        const bool shown = in_window(x, l.sa_left, l.sa_right, l.sb_left, l.sb_right);
        bool done = false;
        for (uint32_t s = first_slot; s <= 5; ++s) {
            const uint8_t sg = state & masks[s];
            if (sg != 0 && shown) {
                const blend_op* ops = g.sprite_ops[sg];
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
            const slot_line& sl = l.slots[s];
            if (sl.hidden_at(x)) continue;
            const uint32_t at = sl.at(x);
            const uint8_t f = sl.flags[at];
            if (f < 0x10) continue;
            const uint32_t colour = sl.colour(at, palette);
            // Opaque layers, and receiving layers with nothing blended yet, copy; a receiving
            // layer under blend marks adds at its level (group 1's table row).
            if (sl.group == 0 || (sl.group == 1 && state < 0x10)) {
                dst[x] = colour;
                blend_result = colour;
                done = true;
                break;
            }
            if (sl.group == 1) {
                const int8_t level = receive_levels[state >> 4];
                if (level >= 0) blend_result = add_rgb_saturating(blend_result, scale_rgb(colour, alpha_levels[level]));
                dst[x] = blend_result;
                done = true;
                break;
            }
            layer_pixel_flags = f;
            if ((this->*blend_ops[sl.group][state >> 4])(colour)) {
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
}
