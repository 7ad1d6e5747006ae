// The input word the board is handed (board_machine::set_inputs): one bit per control of the
// cabinet, set while the control is held. The game adapter's input rows and the board's I/O
// ports both take the bits from here. Movies store words made of them, so a bit keeps its number.
#pragma once

#include <cstdint>

enum input_bit : int {
    input_p1_up = 0, input_p1_down = 1, input_p1_left = 2, input_p1_right = 3,
    input_p1_b1 = 4, input_p1_b2 = 5, input_p1_b3 = 6, input_p1_b4 = 7, input_p1_b5 = 8, input_p1_b6 = 9,
    input_p1_start = 10,
    input_p2_up = 11, input_p2_down = 12, input_p2_left = 13, input_p2_right = 14,
    input_p2_b1 = 15, input_p2_b2 = 16, input_p2_b3 = 17, input_p2_b4 = 18, input_p2_b5 = 19, input_p2_b6 = 20,
    input_p2_start = 21,
    input_coin1 = 22, input_coin2 = 23, input_service1 = 24, input_test = 25, input_tilt = 26,
};

constexpr uint32_t input_mask(input_bit bit) { return uint32_t(1) << bit; }
