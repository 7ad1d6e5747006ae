// Every fast path of the board against the plain run: 600 frames of the reference set, with
// the board state, the picture and the audio of each frame compared. The fast paths are the rows
// of the board's list (board/fast_paths.h): each is switched through its row, and its row's count
// must move on the runs the row names.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/fast_path.h"
#include "board/board_machine.h"
#include "board/fast_paths.h"
#include "sound/es5510/x86_emitter.h"
#include "board/input_bits.h"
#include "refset_path.h"
#include "support/frame_hash.h"
#include "support/odd_vector_base.h"
#include "tools/refset/main_marks.h"

namespace {

// Whether a run of the mode that `busy` names must take the row's path.
bool must_take(const board_fast_path& row, bool busy) {
    if (row.runs & taken_with_avx2 && !pell_video::wide_paths_ready()) return false;
    if (row.runs & taken_with_written_code && !es5510_code::available()) return false;
    if (row.runs & taken_with_fast_pext && !x86::fast_pext()) return false;
    return row.runs & (busy ? taken_busy : taken_light);
}

// The test switch: held at power-on it starts the reference set's busy mode. The input word is
// not part of a state, so a run sets it after its load.
constexpr uint32_t test_switch = input_mask(input_test);

constexpr int frame_count = 600;

struct frame_marks {
    uint64_t state, picture, audio;
};

// The board from the given state with each row switched as asked, the switches of `inputs` held
// through the first 30 frames, for `frames` frames; marks 0 are of that state.
std::vector<frame_marks> run_frames(board_machine& m, const std::vector<uint8_t>& start, uint32_t inputs,
                                    const std::vector<bool>& on, int frames = frame_count) {
    std::string message;
    if (!m.load_state(start.data(), start.size(), message)) {
        ADD_FAILURE() << message;
        return {};
    }
    for (size_t i = 0; i < board_fast_paths.size(); ++i) board_fast_paths[i].set(m, on[i]);
    std::vector<frame_marks> marks;
    std::vector<uint8_t> state;
    const size_t picture_bytes = size_t(m.frame_pitch()) * board_machine::frame_height * sizeof(uint32_t);
    for (int frame = 0; frame <= frames; ++frame) {
        m.set_inputs(frame < 30 ? inputs : 0);
        if (frame > 0 && !m.run_frame()) {
            ADD_FAILURE() << "frame " << frame << " did not end";
            break;
        }
        state.clear();
        m.save_state(state);
        // Before the first frame the picture and the sound are the last run's.
        const std::vector<float>& audio = m.audio_out();
        marks.push_back({hash_bytes(state.data(), state.size()), frame ? hash_bytes(m.frame_pixels(), picture_bytes) : 0,
                         frame ? hash_bytes(audio.data(), audio.size() * sizeof(float)) : 0});
    }
    return marks;
}

void expect_same(const std::vector<frame_marks>& got, const std::vector<frame_marks>& plain, const std::string& what) {
    ASSERT_EQ(got.size(), plain.size()) << what;
    for (size_t f = 0; f < got.size(); ++f) {
        const bool state = got[f].state == plain[f].state, picture = got[f].picture == plain[f].picture,
                   audio = got[f].audio == plain[f].audio;
        if (!(state && picture && audio)) {
            ADD_FAILURE() << what << ": frame " << f << " differs from the plain run in" << (state ? "" : " the state")
                          << (picture ? "" : " the picture") << (audio ? "" : " the audio");
            return;
        }
    }
}

// Every path on, then each one off in turn, against the plain run, over 600 frames of the mode
// the switches held at power-on choose. With every path on, each count its row names for the
// mode must move.
void expect_paths_match_plain_run(uint32_t held_at_power_on) {
    auto m = std::make_unique<board_machine>();
    std::string message;
    ASSERT_TRUE(m->load_roms(IC_REFSET_ZIP, message)) << message;
    // A power-on leaves the main CPU's registers as they were, so every run starts from the
    // state of one power-on instead.
    m->power_on();
    std::vector<uint8_t> start;
    m->save_state(start);
    const std::span<const board_fast_path> rows = board_fast_paths;
    std::vector<uint64_t> before;
    for (const board_fast_path& row : rows) before.push_back(row.taken(*m));

    const std::vector<frame_marks> plain = run_frames(*m, start, held_at_power_on, std::vector<bool>(rows.size(), false));
    ASSERT_EQ(plain.size(), size_t(frame_count) + 1);
    EXPECT_EQ(m->main_read(REFSET_BUSY_MODE, 0xffffffff), held_at_power_on ? REFSET_BUSY_MARK : 0u) << "the busy mode's mark";
    // The frames must show work to compare: the picture moves, and the sound plays from the
    // command at frame 60 to the one at frame 420.
    EXPECT_NE(plain[frame_count].picture, plain[frame_count / 2].picture);
    EXPECT_NE(plain[300].audio, plain[299].audio);
    // Switched off, a path is not taken: else the plain run would be a fast one.
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i].taken(*m), before[i]) << rows[i].name << " was taken while switched off";

    expect_same(run_frames(*m, start, held_at_power_on, std::vector<bool>(rows.size(), true)), plain, "every fast path");
    for (size_t i = 0; i < rows.size(); ++i) {
        if (must_take(rows[i], held_at_power_on != 0)) {
            EXPECT_GT(rows[i].taken(*m), before[i]) << rows[i].name << " was not taken";
        }
    }
    // The reference set's effects programs crowd no cache set: their delay memory stays in
    // address order, where an access costs nothing more.
    EXPECT_FALSE(m->esp.delay_memory_spread());
    EXPECT_GT(m->esp.surveyed_samples, 0u);
    for (size_t i = 0; i < rows.size(); ++i) {
        std::vector<bool> on(rows.size(), true);
        on[i] = false;
        expect_same(run_frames(*m, start, held_at_power_on, on), plain, std::string("all but ") + rows[i].name);
    }
}

}  // namespace

// Every switch a board brings into being, in its members or anything they hold, is the switch
// of one row, and no two rows share one: a fast path added without its row fails here.
TEST(BoardFastPaths, EverySwitchABoardMakesIsARow) {
    const std::vector<const fast_path_switch*> before = fast_path_switch::alive();
    auto m = std::make_unique<board_machine>();
    std::string message;
    ASSERT_TRUE(m->load_roms(IC_REFSET_ZIP, message)) << message;
    m->power_on();   // rebuilds devices: their switches are made again
    std::vector<const fast_path_switch*> made;
    for (const fast_path_switch* s : fast_path_switch::alive())
        if (std::find(before.begin(), before.end(), s) == before.end()) made.push_back(s);

    std::vector<const fast_path_switch*> listed;
    for (const board_fast_path& row : board_fast_paths) {
        const fast_path_switch* s = &row.switch_of(*m);
        EXPECT_NE(std::find(made.begin(), made.end(), s), made.end()) << row.name << ": not a switch of this board";
        EXPECT_EQ(std::find(listed.begin(), listed.end(), s), listed.end()) << row.name << ": another row's switch";
        listed.push_back(s);
    }
    const char* board = reinterpret_cast<const char*>(m.get());
    for (const fast_path_switch* s : made) {
        if (std::find(listed.begin(), listed.end(), s) != listed.end()) continue;
        const char* at = reinterpret_cast<const char*>(s);
        if (at >= board && at < board + sizeof(board_machine)) {
            ADD_FAILURE() << "the switch at byte " << at - board << " of the board has no row in board/fast_paths.cpp";
        } else {
            ADD_FAILURE() << "a switch the board holds outside its own bytes has no row in board/fast_paths.cpp";
        }
    }
}

TEST(BoardFastPaths, SixHundredFramesMatchThePlainRun) { expect_paths_match_plain_run(0); }

// The busy mode: the main CPU works most of every frame (its wait for the vertical blank, which
// the idle-loop path skips, is short), hundreds of sprites, every layer on every line.
TEST(BoardFastPaths, SixHundredBusyFramesMatchThePlainRun) { expect_paths_match_plain_run(test_switch); }

// The main CPU taking nothing but address errors, its stack sweeping down the whole bus: every
// frame lands on the direct pages, the pages where nothing answers and the hooked ones in turn.
// Every fast path on against every one off, frame by frame, until the stack has gone round.
TEST(BoardFastPaths, AddressErrorsOverTheWholeBusMatchThePlainRun) {
    auto m = std::make_unique<board_machine>();
    std::string message;
    ASSERT_TRUE(m->load_roms(IC_REFSET_ZIP, message)) << message;
    m->power_on();
    for (int frame = 0; frame < 60; ++frame) {
        m->set_inputs(frame < 30 ? test_switch : 0);
        ASSERT_TRUE(m->run_frame());
    }
    char why[200] = {};
    ASSERT_TRUE(move_vectors_to_odd_addresses(*m, why, sizeof why)) << why;
    std::vector<uint8_t> start;
    m->save_state(start);
    const uint32_t start_stack = m->maincpu.dar[15];
    const uint64_t start_count = m->maincpu.instruction_count;
    const size_t rows = board_fast_paths.size();
    const int frames = 40;

    const std::vector<frame_marks> plain = run_frames(*m, start, 0, std::vector<bool>(rows, false), frames);
    ASSERT_EQ(plain.size(), size_t(frames) + 1);
    // One 92-byte frame for each address error, and no other instruction.
    const uint64_t errors = m->maincpu.instruction_count - start_count;
    EXPECT_EQ(uint32_t(start_stack - m->maincpu.dar[15]), uint32_t(errors * 92));
    EXPECT_GT(errors * 92, uint64_t(1) << 24) << "the stack went round the bus";
    expect_same(run_frames(*m, start, 0, std::vector<bool>(rows, true), frames), plain, "every fast path");
}

// The instruction cache costs no cycle of its own, so a program that never rewrites its code
// runs the same with it on: the busy mode with the cache on from power-on shows and sounds, frame
// by frame, as with it off, with every fast path on and with none.
TEST(BoardFastPaths, BusyFramesWithTheCacheOnShowAndSoundTheSame) {
    auto m = std::make_unique<board_machine>();
    std::string message;
    ASSERT_TRUE(m->load_roms(IC_REFSET_ZIP, message)) << message;
    m->power_on();
    std::vector<uint8_t> start, cached_start;
    m->save_state(start);
    m->maincpu.cacr = 1;
    m->save_state(cached_start);
    const size_t rows = board_fast_paths.size();
    const int frames = 120;

    const std::vector<frame_marks> off = run_frames(*m, start, test_switch, std::vector<bool>(rows, true), frames);
    const std::vector<frame_marks> on = run_frames(*m, cached_start, test_switch, std::vector<bool>(rows, true), frames);
    EXPECT_EQ(m->maincpu.cacr, 1u);
    EXPECT_EQ(m->main_read(REFSET_BUSY_MODE, 0xffffffff), uint32_t(REFSET_BUSY_MARK)) << "the busy mode's mark";
    ASSERT_EQ(on.size(), off.size());
    for (size_t f = 1; f < on.size(); ++f) {
        EXPECT_EQ(on[f].picture, off[f].picture) << "frame " << f;
        EXPECT_EQ(on[f].audio, off[f].audio) << "frame " << f;
        if (on[f].picture != off[f].picture || on[f].audio != off[f].audio) break;
    }
    expect_same(run_frames(*m, cached_start, test_switch, std::vector<bool>(rows, false), frames), on,
                "the cache on without the fast paths");
}
