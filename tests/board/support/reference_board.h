// A board running the reference set, and its state as bytes, for the state and redraw tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "board/board_machine.h"
#include "refset_path.h"

// Powered on with the reference set, then `frames` frames run.
inline std::unique_ptr<board_machine> reference_board(int frames) {
    auto m = std::make_unique<board_machine>();
    std::string message;
    EXPECT_TRUE(m->load_roms(IC_REFSET_ZIP, message)) << message;
    m->power_on();
    for (int i = 0; i < frames; ++i) EXPECT_TRUE(m->run_frame()) << "frame " << i;
    return m;
}

inline std::vector<uint8_t> save(const board_machine& m) {
    std::vector<uint8_t> b;
    m.save_state(b);
    return b;
}
