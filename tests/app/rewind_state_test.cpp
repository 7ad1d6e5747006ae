// Rewind on the real board: every step back loads exactly the state the board had when that
// capture was taken.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "board/board_machine.h"
#include "support/game_with_ring.h"

// 120 frames as the frontend runs them (a capture every fourth frame, compressed over the frames
// after it), long enough for parts of the state to change, settle and change again; then every
// held capture is stepped back to in turn, newest first.
TEST(AdapterRewind, EachStepLoadsExactlyTheStateCapturedThen) {
    char msg[512] = {};
    ASSERT_TRUE(load_reference_set_with_ring(msg, sizeof msg)) << msg;
    board_machine* board = adapter_board();
    std::map<uint64_t, std::vector<uint8_t>> captured;   // by the board's frame count
    std::vector<int16_t> audio(2 * 1024 + 16);
    for (int f = 1; f <= 120; ++f) {
        char err[300] = {};
        int32_t count = 0;
        ASSERT_EQ(ironclash_game.run_frame(audio.data(), &count, err, sizeof err), 0) << err;
        if (f % 4 == 0) {
            rewind_capture();
            board->save_state(captured[board->frame_counter]);
        } else {
            rewind_continue();
        }
    }
    ASSERT_EQ(fe.rewind.count, 29) << "the 30th capture is still being compressed";
    std::vector<uint8_t> now;
    for (uint64_t want = 120; want >= 8; want -= 4) {
        rewind_step();
        ASSERT_EQ(board->frame_counter, want) << "each step loads the capture four frames older";
        board->save_state(now);
        EXPECT_TRUE(now == captured[want]) << "frame " << want;
    }
    EXPECT_EQ(fe.rewind.count, 1);
    free_rewind();
    ironclash_game.unload_game();
}
