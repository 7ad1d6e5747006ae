// A frame's sound as the adapter gives it when the board's output rate is not its usual one. The
// ES5505's active-voice count (register 13, voices - 1) sets the board's rate: the chip's clock,
// 15,238,090 Hz, over 16 x the voices, 29,761 Hz at 32 and 952,380 Hz at one. The game's
// program never changes it; a state can. The frontend takes every frame's sound at the
// descriptor's rate, so each frame must bring a frame's worth of samples at that rate, with the
// sound at the pitch the board plays it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "app/game_adapter.h"
#include "board/board_machine.h"
#include "board/input_bits.h"
#include "support/refset_audio.h"
#include "support/saved_state.h"
#include "tools/refset/main_marks.h"

namespace {

constexpr uint32_t chip_clock = 15'238'090;
constexpr uint32_t output_rate = chip_clock / (16 * 32);
uint32_t rate_of(uint32_t voices) { return chip_clock / (16 * voices); }

// The reference driver plays its 440 Hz sine dry on the right from vertical blank 60 to 420:
// voice 0, step register 3876, a 256-sample cycle moved 2 x 3876 / 2048 samples a sample.
constexpr int play_frame = 60, stop_frame = 420;
double sine_frequency(uint32_t rate) { return 2.0 * 3876 / 2048.0 * rate / 256.0; }

void set_voices(board_machine& m, uint32_t voices) { m.es5505.write(13, uint16_t(voices - 1), 0x00ff); }

double seconds_of(const emu_time& t) { return double(t.seconds) + double(t.attoseconds) * 1e-18; }

// One frame through the descriptor: the adapter's samples, and the board's before it.
struct frame_sound {
    std::vector<int16_t> adapter;
    std::vector<float> board;
    int32_t frames = 0;
};

frame_sound run_one(board_machine& m, uint32_t inputs = 0) {
    frame_sound s;
    s.adapter.assign(2 * 1024 + 16, 0);
    char err[300] = {};
    ironclash_game.set_inputs(inputs);
    EXPECT_EQ(ironclash_game.run_frame(s.adapter.data(), &s.frames, err, sizeof err), 0) << err;
    s.adapter.resize(2 * size_t(s.frames));
    s.board = m.audio_out();
    return s;
}

// The board's samples as the adapter gives them at the board's usual rate, converted alone.
std::vector<int16_t> straight(const std::vector<float>& board) {
    std::vector<int16_t> out(board.size() + 16);
    out.resize(2 * convert_audio(board.data(), board.size() / 2, out.data()));
    return out;
}

struct AdapterFrameAudio : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(load_reference_set());
        board = adapter_board();
        ASSERT_NE(board, nullptr);
    }
    void TearDown() override { ironclash_game.unload_game(); }
    board_machine* board = nullptr;
};

}  // namespace

// Every voice count, 1 to 32 and back, each for a few frames: each frame holds a frame's worth
// at 29,761 Hz (the 29,761 Hz grid's points it passed, within two), the frames' samples follow
// the board's time and gather no lag at any one rate, and wherever the board is at 32 voices
// the samples are its own, converted alone, as they always were.
TEST_F(AdapterFrameAudio, EveryVoiceCountGivesAFramesWorthAtTheDescriptorsRate) {
    for (int f = 0; f < 70; ++f) run_one(*board);
    const double start = seconds_of(board->scheduler.now());
    uint64_t made = 0;
    std::vector<uint32_t> order;
    for (uint32_t v = 1; v <= 32; ++v) order.push_back(v);
    for (uint32_t v : {1u, 32u, 2u, 32u}) order.push_back(v);
    int changes = 0;
    double behind_then = 0;
    for (const uint32_t voices : order) {
        set_voices(*board, voices);
        ++changes;
        for (int f = 0; f < 5; ++f) {
            const double before = seconds_of(board->scheduler.now());
            const frame_sound s = run_one(*board);
            const double after = seconds_of(board->scheduler.now());
            const std::string where = std::to_string(voices) + " voices, frame " + std::to_string(f);
            // The grid's points the frame passed: 504 or 505 (29,761 / 58.97 = 504.7).
            const double want = std::floor(after * output_rate) - std::floor(before * output_rate);
            EXPECT_NEAR(double(s.frames), want, 2.0) << where;
            made += uint64_t(s.frames);
            // The board itself moves its clock on to the new rate's next sample at a change, up
            // to one of those (at most one output sample); the conversion adds less than half a
            // sample a change. At one rate, nothing gathers.
            const double behind = (after - start) * output_rate - double(made);
            EXPECT_NEAR(behind, 0.0, 1.0 + 1.5 * double(changes)) << where;
            if (f == 1) behind_then = behind;
            if (f >= 2) {
                // Whole samples both: the adapter's, and the board's at up to 1.03 output samples each.
                EXPECT_NEAR(behind, behind_then, 2.0) << where << ": samples gather at one rate";
            }
            if (f >= 2) {
                // The rate poll (every 0.02 s) has taken the count in by the second frame.
                EXPECT_EQ(board->audio.output_clock.rate, rate_of(voices)) << where;
                EXPECT_NEAR(double(s.board.size() / 2), (after - before) * rate_of(voices), 2.0) << where;
                if (voices == 32) {
                    EXPECT_TRUE(s.adapter == straight(s.board)) << where << ": converted";
                }
            }
        }
    }
}

// The driver's sine, heard with the board at fewer voices, plays faster, as the board makes it:
// at 440 Hz x 32 / voices. The adapter's samples, taken at 29,761 Hz, carry it at that pitch and
// at about the level of the board's own samples.
TEST_F(AdapterFrameAudio, AToneKeepsThePitchTheBoardPlaysItAt) {
    for (const uint32_t voices : {1u, 2u, 4u, 7u, 16u, 31u, 32u}) {
        ironclash_game.reset_game();
        std::vector<int16_t> right;
        std::vector<float> board_right;
        for (int f = 0; f < stop_frame - 20; ++f) {
            if (f == play_frame + 10) set_voices(*board, voices);
            const frame_sound s = run_one(*board);
            if (f < play_frame + 20) continue;
            for (size_t i = 1; i < s.adapter.size(); i += 2) right.push_back(s.adapter[i]);
            for (size_t i = 1; i < s.board.size(); i += 2) board_right.push_back(s.board[i]);
        }
        const uint32_t rate = rate_of(voices);
        const double want = sine_frequency(rate);
        const double board_pitch = crossing_frequency(board_right, 0, board_right.size(), rate);
        const double pitch = crossing_frequency(right, 0, right.size(), output_rate);
        EXPECT_NEAR(board_pitch, want, want * 0.002) << voices << " voices: the board's own samples";
        EXPECT_NEAR(pitch, want, want * 0.002) << voices << " voices";
        // Averaging over 1/29,761 s takes sin(x) / x of a tone's level, x = pi f / 29,761: at one
        // voice, 14 kHz, about a third of it.
        const double x = std::numbers::pi * want / output_rate;
        const double level = rms(right, 0, right.size()) / (32768.0 * rms(board_right, 0, board_right.size()));
        EXPECT_NEAR(level, std::sin(x) / x, 0.03) << voices << " voices";
    }
}

// The converter starts afresh wherever the board's stream does. A state saved at one voice and
// loaded twice plays the same sound both times; a reset brings back the board's own samples at
// once; and the state the board saves is the board's alone (the same bytes however the
// converter stands).
TEST_F(AdapterFrameAudio, LoadsAndResetsStartTheConversionAfresh) {
    for (int f = 0; f < play_frame + 10; ++f) run_one(*board);
    set_voices(*board, 1);
    for (int f = 0; f < 3; ++f) run_one(*board);
    ASSERT_EQ(board->audio.output_clock.rate, rate_of(1));
    const std::vector<uint8_t> saved = saved_state();
    char msg[200] = {};
    const auto play_from_saved = [&] {
        EXPECT_EQ(ironclash_game.load_game_state(saved.data(), saved.size(), msg, sizeof msg), 1) << msg;
        std::vector<int16_t> heard;
        for (int f = 0; f < 4; ++f) {
            const frame_sound s = run_one(*board);
            heard.insert(heard.end(), s.adapter.begin(), s.adapter.end());
        }
        return heard;
    };
    const std::vector<int16_t> first = play_from_saved();
    for (int f = 0; f < 7; ++f) run_one(*board);   // the converter in the middle of another sample
    const std::vector<int16_t> second = play_from_saved();
    EXPECT_TRUE(first == second) << "the same state, the same sound";
    ASSERT_EQ(ironclash_game.load_game_state(saved.data(), saved.size(), msg, sizeof msg), 1) << msg;
    EXPECT_TRUE(saved_state() == saved) << "the converter is no part of the board's state";

    run_one(*board);
    ironclash_game.reset_game();
    ASSERT_EQ(board->audio.output_clock.rate, output_rate);
    for (int f = 0; f < 3; ++f) {
        const frame_sound s = run_one(*board);
        EXPECT_TRUE(s.adapter == straight(s.board)) << "frame " << f << " after the reset";
    }
}

// The game's own voice count, 32, in both of the reference set's modes (the busy one chosen by the
// test switch held through the first frame): every frame's sound is the board's own samples,
// converted alone, as it always was, with no other rate ever taken up.
TEST_F(AdapterFrameAudio, BothReferenceModesGiveTheBoardsOwnSamples) {
    for (const bool busy : {false, true}) {
        ironclash_game.reset_game();
        const char* mode = busy ? "busy mode" : "light mode";
        size_t heard = 0;
        for (int f = 0; f < 480; ++f) {
            const frame_sound s = run_one(*board, busy && f == 0 ? input_mask(input_test) : 0);
            ASSERT_EQ(board->audio.output_clock.rate, output_rate) << mode << ", frame " << f;
            ASSERT_TRUE(s.adapter == straight(s.board)) << mode << ", frame " << f;
            heard += s.adapter.size() / 2;
        }
        EXPECT_EQ(board->main_read(REFSET_BUSY_MODE, 0xffffffff), busy ? uint32_t(REFSET_BUSY_MARK) : 0u) << mode;
        EXPECT_NEAR(double(heard), 480 * output_rate / 58.97, 4.0) << mode;
    }
}
