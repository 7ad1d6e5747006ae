// The game's state through the descriptor's callbacks, as bytes.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "app/game_adapter.h"

// Empty when no state came back.
inline std::vector<uint8_t> saved_state() {
    size_t size = 0;
    uint8_t* block = ironclash_game.save_game_state(&size);
    if (!block) return {};
    std::vector<uint8_t> state(block, block + size);
    std::free(block);
    return state;
}
