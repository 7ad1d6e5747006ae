// The blend operations as data, for the walks that take a line without a call per pixel: what
// an operation does to the colour being composed and whether it finishes the pixel; and the
// mark with which the operations themselves end.
#pragma once

#include <array>
#include <cstdint>

namespace line_mix {

enum : uint8_t { act_pass, act_copy, act_keep, act_set, act_add };
struct mix_action {
    uint8_t kind = act_pass;
    uint8_t mark = 0;     // set and add: 0 finishes, otherwise the mark the pixel takes
    uint16_t level = 0;   // 0-256
};

// Finishing a blending step: with mark 0 the pixel is done (true), otherwise the pixel's state
// takes the mark, which lets the layers behind it add to the colour (false).
inline bool finish_with_mark(uint8_t& pixel_state, uint8_t mark) {
    if (mark == 0) return true;
    pixel_state |= mark;
    return false;
}

// actions[group][state][category] from the blend table's forms (pell_video::blend_forms), the
// alpha levels and the blend marks.
void fill_mix_actions(const int8_t (&forms)[8][16], const uint32_t* levels, const uint8_t* marks,
                      mix_action (&actions)[8][16][2]);

// The receiving group (1) by pixel state: the alpha level it adds with, or -1 where it copies
// or keeps. The column walk takes that group's pixels from here.
extern const std::array<int8_t, 16> receive_levels;

}  // namespace line_mix
