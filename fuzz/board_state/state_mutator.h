// How the board-state target changes a board state stripped of its bulk memories (state_layout.h),
// also used by the movie target on the state inside a movie. It knows the scheduler's rows (every
// execution record, timer and active-list field) and changes those most often, adds and removes
// active-list entries, and otherwise changes a few bytes of a device's row or leaves the change
// to libFuzzer's own mutator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>

#include "fuzz/board_state/state_layout.h"

// The new size, at most max_size; data holds size bytes and room for max_size.
size_t mutate_stripped_state(const state_layout& layout, uint8_t* data, size_t size, size_t max_size,
                             std::minstd_rand& random);
