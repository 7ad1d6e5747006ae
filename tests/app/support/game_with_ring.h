// The reference set loaded through the descriptor, with a bare frontend around it holding an
// empty rewind ring of 64 MB, as a game start with rewind on leaves them.
#pragma once

#include <cstddef>

#include "app/game_adapter.h"
#include "frontend/frontend_state.h"
#include "frontend/rewind.h"
#include "refset_path.h"

// False, with the loader's message, when the set does not load.
inline bool load_reference_set_with_ring(char* msg, size_t cap) {
    if (!ironclash_game.load_rom(IC_REFSET_ZIP, msg, cap)) return false;
    clear_frontend_state();
    fe.descriptor = ironclash_game;
    fe.game = &fe.descriptor;
    fe.settings.rewind = 1;
    fe.settings.rewind_mb = 64;
    reset_rewind();
    return true;
}
