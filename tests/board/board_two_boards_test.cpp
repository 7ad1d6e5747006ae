// Two boards in one process, each with its own program, taking their frames in turn: each must
// run frame for frame as it does alone. Between the other board's frames each board is also
// reached from outside a frame of its own: now and then a slice of its scheduler runs on its own
// (its timers, its CPUs' records and their bus callbacks), its DUART's output port is written
// (the pin that holds its ES5510) and one of its ES5505's registers is read (which first catches
// its stream up). Every callback those reach must find the board it belongs to, not the one that
// ran last.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "board/board_machine.h"
#include "board/input_bits.h"
#include "refset_path.h"
#include "support/frame_hash.h"

namespace {

struct frame_marks {
    uint64_t state, picture, audio;
    bool operator==(const frame_marks&) const = default;
};

// One board and its program: the reference set from power-on with `held` held through the first
// 30 frames.
struct board_run {
    std::unique_ptr<board_machine> m = std::make_unique<board_machine>();
    uint32_t held;
    std::vector<frame_marks> marks;
    std::vector<uint8_t> state;

    explicit board_run(uint32_t held_at_power_on) : held(held_at_power_on) {
        std::string message;
        EXPECT_TRUE(m->load_roms(IC_REFSET_ZIP, message)) << message;
        m->power_on();
    }

    // What reaches the board between its frames before frame `f`, the same alone and beside
    // the other board.
    void between_frames(int f) {
        if (f % 7 == 3) {
            EXPECT_TRUE(m->scheduler.run_slice()) << "frame " << f;
        }
        // The DUART's register 15 clears output-port bits (pin 6 high holds the ES5510),
        // register 14 sets them.
        if (f % 40 == 10) m->sound_write(0x280000 + 2 * 15, 0x40, 0x00ff);
        if (f % 40 == 25) m->sound_write(0x280000 + 2 * 14, 0x40, 0x00ff);
        if (f % 3 == 1) (void)m->sound_read(0x200000 + 2 * 1, 0xffff);
    }

    void frame(int f) {
        between_frames(f);
        m->set_inputs(f < 30 ? held : 0);
        EXPECT_TRUE(m->run_frame()) << "frame " << f;
        state.clear();
        m->save_state(state);
        const std::vector<float>& audio = m->audio_out();
        const size_t picture_bytes = size_t(m->frame_pitch()) * board_machine::frame_height * sizeof(uint32_t);
        marks.push_back({hash_bytes(state.data(), state.size()), hash_bytes(m->frame_pixels(), picture_bytes),
                         hash_bytes(audio.data(), audio.size() * sizeof(float))});
    }
};

constexpr int frame_count = 300;

void expect_same_frames(const board_run& beside, const board_run& alone, const char* what) {
    ASSERT_EQ(beside.marks.size(), alone.marks.size()) << what;
    for (size_t f = 0; f < alone.marks.size(); ++f) {
        const frame_marks &b = beside.marks[f], &a = alone.marks[f];
        if (!(b == a)) {
            ADD_FAILURE() << what << ": frame " << f << " differs from the board run alone in"
                          << (b.state == a.state ? "" : " the state") << (b.picture == a.picture ? "" : " the picture")
                          << (b.audio == a.audio ? "" : " the audio");
            return;
        }
    }
}

}  // namespace

// The light mode on one board, the busy mode on the other.
TEST(BoardTwoBoards, EachRunsAsItDoesAlone) {
    const uint32_t busy = input_mask(input_test);
    board_run light_alone(0), busy_alone(busy);
    for (int f = 0; f < frame_count; ++f) light_alone.frame(f);
    for (int f = 0; f < frame_count; ++f) busy_alone.frame(f);
    // The runs must show work to compare: the sound plays, the ES5510 held and let go.
    EXPECT_NE(light_alone.marks[200].audio, light_alone.marks[199].audio);
    EXPECT_NE(busy_alone.marks[frame_count - 1].picture, busy_alone.marks[frame_count / 2].picture);

    board_run light(0), busy_beside(busy);
    for (int f = 0; f < frame_count; ++f) {
        light.frame(f);
        busy_beside.frame(f);
    }
    expect_same_frames(light, light_alone, "the light mode beside the busy one");
    expect_same_frames(busy_beside, busy_alone, "the busy mode beside the light one");

    // Plainly: after the busy board's frame, a write to the light board's DUART output port
    // holds and lets go of the light board's ES5510, and leaves the busy board's as it was.
    const uint8_t busy_held = busy_beside.m->audio.esp_halted;
    light.m->sound_write(0x280000 + 2 * 15, 0x40, 0x00ff);
    EXPECT_EQ(light.m->audio.esp_halted, 1);
    EXPECT_EQ(busy_beside.m->audio.esp_halted, busy_held);
    light.m->sound_write(0x280000 + 2 * 14, 0x40, 0x00ff);
    EXPECT_EQ(light.m->audio.esp_halted, 0);
    EXPECT_EQ(busy_beside.m->audio.esp_halted, busy_held);
}
