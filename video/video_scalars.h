// The video's saved scalars: a record of their own under the names the video uses for them,
// and the one list of them in the saved stream's order.
#pragma once

#include <cstdint>
#include <cstring>

struct video_scalars {
    uint8_t flip_screen, sprite_extra_planes, sprite_pen_mask, sprite_groups_used;
    uint8_t alpha_bytes[8];
    uint16_t last_blend_word;
    uint32_t alpha_levels[20];
    uint32_t blend_result;
    uint8_t pixel_state, layer_pixel_flags;
    uint8_t blend_marks[8];
    uint16_t clip_a_left[5], clip_a_right[5], clip_b_left[5], clip_b_right[5];
    uint32_t layer_x[5], layer_x_step[5];
    uint16_t layer_palette_add[5];
};

// Every saved scalar in the stream's order, taken from one record or from several side by side
// (a copy is given the destination, then the source). Writes, reads and copies all go through
// this one list, so their orders cannot drift apart.
template <typename Op, typename... Records>
void each_scalar(Op op, Records&... r) {
    op(r.flip_screen...);
    op(r.sprite_extra_planes...);
    op(r.sprite_pen_mask...);
    op(r.sprite_groups_used...);
    op(r.alpha_bytes...);
    op(r.last_blend_word...);
    op(r.alpha_levels...);
    op(r.blend_result...);
    op(r.pixel_state...);
    op(r.layer_pixel_flags...);
    op(r.blend_marks...);
    op(r.clip_a_left...);
    op(r.clip_a_right...);
    op(r.clip_b_left...);
    op(r.clip_b_right...);
    op(r.layer_x...);
    op(r.layer_x_step...);
    op(r.layer_palette_add...);
}

template <typename To, typename From>
void copy_scalars(To& to, const From& from) {
    each_scalar([](auto& dst, const auto& src) { std::memcpy(&dst, &src, sizeof dst); }, to, from);
}
