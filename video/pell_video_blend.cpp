// The line mixer's blend rules: the alpha bytes of the blend word, the twenty alpha levels, the
// blend marks, the blend operations and their table. Each plain operation is one row below
// (what it does, the level it uses, the mark it leaves); the operations run their rows, and the
// walks that take a line at once read the same rows as data.
#include <algorithm>
#include <array>
#include <iterator>
#include <utility>

#include "video/blend_actions.h"
#include "video/mix_columns.h"
#include "video/pell_video.h"

using namespace line_mix;

namespace {

// A nibble of the blend word as an alpha byte: 0-7 fully on, then 32 less a step down to 0 at 15.
constexpr uint8_t nibble_alpha(uint32_t n) { return static_cast<uint8_t>(std::min(32u * (15u - n), 255u)); }

constexpr uint32_t level_of(uint32_t x) { return x == 0 ? 0 : x + 1; }
constexpr uint32_t inverse_of(uint32_t x) { return x == 255 ? 0 : 256 - x; }
constexpr uint32_t product_of(uint32_t x, uint32_t y) { return x * y < 255 ? 0 : x * y / 255 + 1; }

// Where each pair's mark and select sit in blend_marks. A select names the pixel category that
// takes its pair; a pair's select is two places after its mark.
enum : uint8_t { mark_a, mark_b, select_a, select_b, mark_c, mark_d, select_c, select_d, no_mark };
constexpr uint8_t select_after_mark = select_a - mark_a;
static_assert(select_b - mark_b == select_after_mark && select_c - mark_c == select_after_mark &&
              select_d - mark_d == select_after_mark);

// The plain operations, in the order of their rows in op_forms.
enum plain_form : int8_t {
    f_copy, f_keep, f_pass,
    f_receive_l0, f_receive_l1, f_receive_l2, f_receive_l3, f_receive_l4, f_receive_l5, f_receive_l6, f_receive_l7,
    f_source_a, f_source_a_under_c, f_source_a_under_d,
    f_source_b, f_source_b_under_c, f_source_b_under_d,
    f_source_c, f_source_c_under_a, f_source_c_under_b,
    f_source_d, f_source_d_under_a, f_source_d_under_b,
};

// Each plain operation: what it does, the alpha level it uses and the mark it leaves (no_mark:
// it always finishes the pixel). The blend table holds forms; the operation the column walk
// calls for a form is plain_blend<form>, which runs its row.
struct op_form {
    plain_form form;
    uint8_t kind, level, mark;
};
constexpr op_form op_forms[] = {
    {f_copy, act_copy, 0, no_mark},
    {f_keep, act_keep, 0, no_mark},
    {f_pass, act_pass, 0, no_mark},
    {f_receive_l0, act_add, 0, no_mark},
    {f_receive_l1, act_add, 1, no_mark},
    {f_receive_l2, act_add, 2, no_mark},
    {f_receive_l3, act_add, 3, no_mark},
    {f_receive_l4, act_add, 4, no_mark},
    {f_receive_l5, act_add, 5, no_mark},
    {f_receive_l6, act_add, 6, no_mark},
    {f_receive_l7, act_add, 7, no_mark},
    {f_source_a, act_set, 8, mark_a},
    {f_source_a_under_c, act_add, 9, mark_a},
    {f_source_a_under_d, act_add, 10, mark_a},
    {f_source_b, act_set, 11, mark_b},
    {f_source_b_under_c, act_add, 12, mark_b},
    {f_source_b_under_d, act_add, 13, mark_b},
    {f_source_c, act_set, 14, mark_c},
    {f_source_c_under_a, act_add, 15, mark_c},
    {f_source_c_under_b, act_add, 16, mark_c},
    {f_source_d, act_set, 17, mark_d},
    {f_source_d_under_a, act_add, 18, mark_d},
    {f_source_d_under_b, act_add, 19, mark_d},
};
constexpr bool rows_in_form_order() {
    for (size_t i = 0; i < std::size(op_forms); ++i)
        if (op_forms[i].form != static_cast<int8_t>(i)) return false;
    return true;
}
static_assert(rows_in_form_order());

// The operations that choose by pixel category: the first pair's operation where the category
// equals that pair's select, else the second's where it equals that one, else pass.
enum category_row : int8_t { c_source_ab, c_source_ab_under_c, c_source_ab_under_d, c_source_cd, c_source_cd_under_a,
                             c_source_cd_under_b };
struct category_form {
    category_row row;
    plain_form first, second;
};
constexpr category_form category_forms[] = {
    {c_source_ab, f_source_b, f_source_a},
    {c_source_ab_under_c, f_source_b_under_c, f_source_a_under_c},
    {c_source_ab_under_d, f_source_b_under_d, f_source_a_under_d},
    {c_source_cd, f_source_d, f_source_c},
    {c_source_cd_under_a, f_source_d_under_a, f_source_c_under_a},
    {c_source_cd_under_b, f_source_d_under_b, f_source_c_under_b},
};
constexpr bool categories_in_row_order() {
    for (size_t i = 0; i < std::size(category_forms); ++i)
        if (category_forms[i].row != static_cast<int8_t>(i)) return false;
    return true;
}
static_assert(categories_in_row_order());

// A form in the blend table: 0 and up plain (op_forms), category_base and up by category
// (category_forms).
constexpr int8_t category_base = 64;
constexpr int8_t by_category(category_row row) { return static_cast<int8_t>(category_base + row); }
static_assert(std::size(op_forms) < category_base);

// A category operation's two choices as plain forms, each with the select of the pair whose
// mark it leaves.
struct category_choice {
    int8_t form;
    uint8_t select;
};
struct category_choices {
    category_choice first, second;
};
constexpr category_choice choice_of(plain_form form) {
    return {form, static_cast<uint8_t>(op_forms[form].mark + select_after_mark)};
}
constexpr auto category_steps = [] {
    std::array<category_choices, std::size(category_forms)> steps{};
    for (size_t i = 0; i < steps.size(); ++i)
        steps[i] = {choice_of(category_forms[i].first), choice_of(category_forms[i].second)};
    return steps;
}();

// Group 1 (receives blends) by state: copy at state 0, an add at its own level where marks
// let the layers behind show, keep elsewhere.
constexpr plain_form receive_row[16] = {
    f_copy,       f_receive_l0, f_receive_l1, f_keep, f_receive_l2, f_receive_l3, f_receive_l4, f_keep,
    f_receive_l5, f_receive_l6, f_receive_l7, f_keep, f_keep,       f_keep,       f_keep,       f_keep};

}  // namespace

namespace line_mix {

constexpr std::array<int8_t, 16> receive_levels = [] {
    std::array<int8_t, 16> levels{};
    for (int state = 0; state < 16; ++state) {
        const op_form& f = op_forms[receive_row[state]];
        levels[state] = f.kind == act_add ? static_cast<int8_t>(f.level) : int8_t{-1};
    }
    return levels;
}();

}  // namespace line_mix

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

// A select of 0xFF (the pair hides its layer) matches no category.
void pell_video::compute_blend_marks() {
    const uint8_t* a = alpha_bytes;
    blend_marks[mark_a] = a[1] ? 0x10 : 0;
    blend_marks[mark_b] = a[5] ? 0x20 : 0;
    blend_marks[select_a] = (a[1] == 0xFF && a[0] == 0) ? 0xFF : 0;
    blend_marks[select_b] = (a[5] == 0xFF && a[4] == 0) ? 0xFF : 1;
    blend_marks[mark_c] = a[3] ? 0x40 : 0;
    blend_marks[mark_d] = a[7] ? 0x80 : 0;
    blend_marks[select_c] = (a[3] == 0xFF && a[2] == 0) ? 0xFF : 0;
    blend_marks[select_d] = (a[7] == 0xFF && a[6] == 0) ? 0xFF : 1;
}

bool pell_video::set_level(uint32_t c, uint32_t level, uint8_t mark) {
    blend_result = (blend_result & 0xFF000000u) | scale_rgb(c, level);
    return finish_with_mark(pixel_state, mark);
}

bool pell_video::add_level(uint32_t c, uint32_t level, uint8_t mark) {
    blend_result = add_rgb_saturating(blend_result, scale_rgb(c, level));
    return finish_with_mark(pixel_state, mark);
}

template <int8_t Form>
bool pell_video::plain_blend(uint32_t c) {
    constexpr op_form f = op_forms[Form];
    if constexpr (f.kind == act_copy) {
        blend_result = c;
        return true;
    } else if constexpr (f.kind == act_keep) {
        return true;
    } else if constexpr (f.kind == act_pass) {
        return false;
    } else {
        const uint8_t mark = f.mark == no_mark ? 0 : blend_marks[f.mark];
        if constexpr (f.kind == act_set) return set_level(c, alpha_levels[f.level], mark);
        else return add_level(c, alpha_levels[f.level], mark);
    }
}

template <int8_t Row>
bool pell_video::category_blend(uint32_t c) {
    constexpr category_choices steps = category_steps[Row];
    const uint8_t category = layer_pixel_flags & 1;
    if (category == blend_marks[steps.first.select]) return plain_blend<category_forms[Row].first>(c);
    if (category == blend_marks[steps.second.select]) return plain_blend<category_forms[Row].second>(c);
    return false;
}

// Group 1's entries for states 3, 7 and 11-15 are keep, which changes nothing.
void pell_video::blend_sprite_receive(uint32_t c) {
    if (pixel_state >= 0x10) (this->*blend_ops[1][pixel_state >> 4])(c);
}

void pell_video::blend_background(uint32_t c) { (this->*blend_ops[1][pixel_state >> 4])(c); }

namespace {

// The operation the column walk calls for each form, in form order.
template <size_t... Form>
constexpr std::array<pell_video::blend_op, sizeof...(Form)> plain_ops_of(std::index_sequence<Form...>) {
    return {&pell_video::plain_blend<static_cast<int8_t>(Form)>...};
}
template <size_t... Row>
constexpr std::array<pell_video::blend_op, sizeof...(Row)> category_ops_of(std::index_sequence<Row...>) {
    return {&pell_video::category_blend<static_cast<int8_t>(Row)>...};
}
constexpr auto plain_ops = plain_ops_of(std::make_index_sequence<std::size(op_forms)>());
constexpr auto category_ops = category_ops_of(std::make_index_sequence<std::size(category_forms)>());

pell_video::blend_op op_of(int8_t form) {
    return form < category_base ? plain_ops[static_cast<size_t>(form)] : category_ops[static_cast<size_t>(form - category_base)];
}

}  // namespace

void pell_video::init_blend_ops() {
    int8_t (&forms)[8][16] = blend_forms;
    for (auto& row : forms) std::fill(std::begin(row), std::end(row), int8_t{f_pass});
    std::fill(std::begin(forms[0]), std::end(forms[0]), int8_t{f_copy});
    for (int state = 0; state < 16; ++state) forms[1][state] = receive_row[state];

    // Pairs A and B are added under marks C (state 4) and D (state 8); C and D under A and B.
    auto under_cd = [&forms](int group, int8_t source, int8_t under_c, int8_t under_d) {
        forms[group][0] = source;
        forms[group][4] = under_c;
        forms[group][8] = under_d;
    };
    auto under_ab = [&forms](int group, int8_t source, int8_t under_a, int8_t under_b) {
        forms[group][0] = source;
        forms[group][1] = under_a;
        forms[group][2] = under_b;
    };
    under_cd(2, f_source_a, f_source_a_under_c, f_source_a_under_d);
    under_ab(3, f_source_c, f_source_c_under_a, f_source_c_under_b);
    under_cd(4, f_source_b, f_source_b_under_c, f_source_b_under_d);
    under_ab(5, f_source_d, f_source_d_under_a, f_source_d_under_b);
    under_cd(6, by_category(c_source_ab), by_category(c_source_ab_under_c), by_category(c_source_ab_under_d));
    under_ab(7, by_category(c_source_cd), by_category(c_source_cd_under_a), by_category(c_source_cd_under_b));

    // The column walk calls the operations; the layer and chunk walks read the forms as data.
    for (int g = 0; g < 8; ++g)
        for (int state = 0; state < 16; ++state) blend_ops[g][state] = op_of(forms[g][state]);
}

namespace {

mix_action plain_action(int8_t form, const uint32_t* levels, const uint8_t* marks) {
    const op_form& f = op_forms[form];
    return {f.kind, f.mark == no_mark ? uint8_t{0} : marks[f.mark], static_cast<uint16_t>(levels[f.level])};
}

}  // namespace

void line_mix::fill_mix_actions(const int8_t (&forms)[8][16], const uint32_t* levels, const uint8_t* marks,
                                mix_action (&actions)[8][16][2]) {
    for (int g = 0; g < 8; ++g)
        for (int state = 0; state < 16; ++state) {
            const int8_t form = forms[g][state];
            mix_action* out = actions[g][state];
            if (form < category_base) {
                out[0] = out[1] = plain_action(form, levels, marks);
                continue;
            }
            const category_choices& c = category_steps[form - category_base];
            for (uint8_t category = 0; category < 2; ++category) {
                out[category] = mix_action{};
                if (category == marks[c.first.select]) out[category] = plain_action(c.first.form, levels, marks);
                else if (category == marks[c.second.select]) out[category] = plain_action(c.second.form, levels, marks);
            }
        }
}
