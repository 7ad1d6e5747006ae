// The audio path's samples mixed in batches (audio.batched_mix) against a board that mixes each at
// its tick: wherever something reaches the effects processor in the middle of a frame (the sound
// CPU through its host interface, a save, a load, a reset), it finds the processor as the
// samples so far have left it, and the frame's sound comes out the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "board/board_machine.h"
#include "sound/es5510/es5510_names.h"
#include "support/costly_guests.h"

namespace {

constexpr uint32_t esp_host = 0x260000;   // the sound CPU's window on the processor's host registers

// A board from the state, its samples mixed in batches or each at its tick.
std::unique_ptr<board_machine> board_from(const std::vector<uint8_t>& state, bool batched) {
    auto m = std::make_unique<board_machine>();
    std::string why;
    EXPECT_TRUE(start_reference_board(*m, why)) << why;
    EXPECT_TRUE(m->load_state(state.data(), state.size(), why)) << why;
    m->audio.batched_mix = batched;
    return m;
}

// From the busy mode's state: its effects processor runs the song's program.
std::unique_ptr<board_machine> busy_board(bool batched) { return board_from(busy_mode_state(), batched); }

// Register n as the sound CPU asks for it: the fetch, then the three bytes of the data latch.
uint32_t register_read_by_host(board_machine& m, uint8_t n) {
    m.sound_write(esp_host + 2 * es5510::host_reg_fetch, n, 0x00ff);
    uint32_t v = 0;
    for (uint32_t b = 0; b < 3; ++b) v = v << 8 | (m.sound_read(esp_host + 2 * (es5510::host_reg_gpr_data + b), 0x00ff) & 0xff);
    return v;
}

std::vector<uint8_t> saved(const board_machine& m) {
    std::vector<uint8_t> s;
    m.save_state(s);
    return s;
}

}  // namespace

TEST(BoardBatchedMix, WhateverReachesTheProcessorBetweenSlicesFindsItAsTheSamplesLeftIt) {
    auto batched = busy_board(true);
    auto plain = busy_board(false);
    uint32_t most_batched = 0;
    const auto run_slices = [&](int count) {
        for (int i = 0; i < count; ++i) {
            ASSERT_TRUE(batched->scheduler.run_slice());
            ASSERT_TRUE(plain->scheduler.run_slice());
            most_batched = std::max(most_batched, batched->audio.batched_samples());
        }
    };
    // The sound CPU's reads of the registers the song's program writes, each after a run of slices.
    for (int round = 0; round < 6; ++round) {
        run_slices(97 * (round + 1));
        ASSERT_GT(batched->audio.batched_samples(), 0u) << "round " << round;
        for (uint8_t n : {0, 1, 2, 40, 100, 150, 191}) {
            EXPECT_EQ(register_read_by_host(*batched, n), register_read_by_host(*plain, n)) << "register " << int(n) << ", round " << round;
        }
        EXPECT_EQ(batched->audio.batched_samples(), 0u);
    }
    // A save between slices, with samples in the batch.
    run_slices(300);
    ASSERT_GT(batched->audio.batched_samples(), 0u);
    const std::vector<uint8_t> middle = saved(*plain);
    EXPECT_TRUE(saved(*batched) == middle) << "the state saved between slices";
    // A load between slices: the batch before it is mixed on the state it replaces, not on the one
    // loaded.
    run_slices(200);
    ASSERT_GT(batched->audio.batched_samples(), 0u);
    std::string why;
    ASSERT_TRUE(batched->load_state(middle.data(), middle.size(), why)) << why;
    ASSERT_TRUE(plain->load_state(middle.data(), middle.size(), why)) << why;
    run_slices(400);
    EXPECT_TRUE(saved(*batched) == saved(*plain)) << "after a load between slices";
    // A reset between slices: the batch before it is mixed on the processor before it.
    run_slices(150);
    ASSERT_GT(batched->audio.batched_samples(), 0u);
    batched->reset_devices();
    plain->reset_devices();
    run_slices(400);
    EXPECT_TRUE(saved(*batched) == saved(*plain)) << "after a reset between slices";
    // The sound of every slice run, once the last batch is mixed.
    batched->audio.mix_batch();
    EXPECT_TRUE(batched->audio_out() == plain->audio_out()) << "the sound";
    EXPECT_GT(most_batched, 50u);
    EXPECT_GT(batched->audio.batched_mix_samples, 0u);
    EXPECT_EQ(plain->audio.batched_mix_samples, 0u);
}

// At most batch_limit samples wait: the tick that reaches it mixes them all, and the sound and the
// processor stay the plain board's.
TEST(BoardBatchedMix, NoMoreSamplesWaitThanTheLimit) {
    // The ES5505 at its fewest voices, a sample every 16 of the sound CPU's clocks, and a sound
    // CPU that never reaches the processor: the batch fills to the limit again and again.
    const auto row = std::find_if(costly_guests, costly_guests + costly_guest_count, [](const costly_guest& g) {
        return std::string(g.name) == "ES5505 at its fewest voices";
    });
    ASSERT_NE(row, costly_guests + costly_guest_count);
    std::vector<uint8_t> state;
    std::string why;
    ASSERT_TRUE(costly_guest_state(*row, state, why)) << why;
    auto batched = board_from(state, true);
    auto plain = board_from(state, false);
    uint32_t most_batched = 0;
    for (int i = 0; i < 20000; ++i) {
        ASSERT_TRUE(batched->scheduler.run_slice());
        ASSERT_TRUE(plain->scheduler.run_slice());
        most_batched = std::max(most_batched, batched->audio.batched_samples());
    }
    EXPECT_EQ(most_batched, audio_path::batch_limit - 1);
    batched->audio.mix_batch();
    EXPECT_TRUE(batched->audio_out() == plain->audio_out());
    EXPECT_TRUE(saved(*batched) == saved(*plain));
}

// Frames as the program plays them, nothing saved between them: each frame's sound is whole when
// the frame ends, and the same as the plain board's.
TEST(BoardBatchedMix, EachFramesSoundIsWholeWhenItEnds) {
    auto batched = busy_board(true);
    auto plain = busy_board(false);
    for (int frame = 0; frame < 5; ++frame) {
        ASSERT_TRUE(batched->run_frame());
        ASSERT_TRUE(plain->run_frame());
        EXPECT_EQ(batched->audio.batched_samples(), 0u) << "frame " << frame;
        EXPECT_TRUE(batched->audio_out() == plain->audio_out()) << "frame " << frame;
    }
    EXPECT_GT(batched->audio.batched_mix_samples, 0u);
}
