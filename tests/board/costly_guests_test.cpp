// The costly guests (support/costly_guests.h) played as a state file would bring them: each row's
// state loads into a fresh board and plays (its frames end, its guest runs), a state saved between
// its frames loads and plays on exactly as the run did, and its frames are the same, state, picture
// and sound, with every fast path off.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "board/board_machine.h"
#include "board/fast_paths.h"
#include "sound/es5510/x86_emitter.h"
#include "support/costly_guests.h"
#include "support/frame_hash.h"

namespace {

constexpr int frames_played = 4;

struct frame_marks {
    uint64_t state, picture, audio;
    bool operator==(const frame_marks&) const = default;
};

// `frames` frames from where the board stands, each frame's marks; stops at a frame that fails.
std::vector<frame_marks> play(board_machine& m, int frames) {
    std::vector<frame_marks> marks;
    std::vector<uint8_t> state;
    const size_t picture_bytes = size_t(m.frame_pitch()) * board_machine::frame_height * sizeof(uint32_t);
    for (int f = 0; f < frames; ++f) {
        m.set_inputs(0);
        if (!m.run_frame()) {
            ADD_FAILURE() << "frame " << f + 1 << " did not end: " << (m.stop_reason ? m.stop_reason : "");
            break;
        }
        m.save_state(state);
        const std::vector<float>& audio = m.audio_out();
        marks.push_back({hash_bytes(state.data(), state.size()), hash_bytes(m.frame_pixels(), picture_bytes),
                         hash_bytes(audio.data(), audio.size() * sizeof(float))});
    }
    return marks;
}

void expect_same(const std::vector<frame_marks>& got, const std::vector<frame_marks>& want, const char* what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t f = 0; f < got.size(); ++f) {
        if (got[f] == want[f]) continue;
        ADD_FAILURE() << what << ": frame " << f + 1 << " differs in" << (got[f].state == want[f].state ? "" : " the state")
                      << (got[f].picture == want[f].picture ? "" : " the picture")
                      << (got[f].audio == want[f].audio ? "" : " the sound");
        return;
    }
}

// A fresh board with the reference set, as the program makes one before it loads a --state file.
std::unique_ptr<board_machine> fresh_board() {
    auto m = std::make_unique<board_machine>();
    std::string why;
    EXPECT_TRUE(start_reference_board(*m, why)) << why;
    return m;
}

class BoardCostlyGuests : public testing::TestWithParam<size_t> {
protected:
    const costly_guest& guest() const { return costly_guests[GetParam()]; }

    std::vector<uint8_t> guest_state() {
        std::vector<uint8_t> state;
        std::string why;
        EXPECT_TRUE(costly_guest_state(guest(), state, why)) << why;
        return state;
    }

    static void load(board_machine& m, const std::vector<uint8_t>& state) {
        std::string why;
        ASSERT_TRUE(m.load_state(state.data(), state.size(), why)) << why;
        m.redraw_picture();
    }
};

TEST_P(BoardCostlyGuests, PlaysFromAFreshBoard) {
    const std::vector<uint8_t> state = guest_state();
    ASSERT_FALSE(state.empty());
    auto m = fresh_board();
    load(*m, state);
    ASSERT_EQ(play(*m, frames_played).size(), size_t(frames_played));
    // The guest took over: its loop went round.
    if (guest().main_entry) {
        EXPECT_GT(main_passes(*m), 0u) << "the main CPU's guest did not run";
    }
    if (guest().sound_entry) {
        EXPECT_GT(sound_passes(*m), 0u) << "the sound CPU's guest did not run";
    }
    if (guest().in_effect) {
        EXPECT_TRUE(guest().in_effect(*m)) << "the crafted fields did not take";
    }
    // The guest is in its loop by now (its setup takes a frame or two): over the next frames,
    // the passes its effects processor's samples (one to each ES5505 frame) make at its period,
    // to a pass at either end and 2 percent.
    if (const uint32_t period = guest().samples_a_pass) {
        const uint64_t first_samples = m->audio.es5505_clock.total;
        const uint32_t first_passes = sound_passes(*m);
        ASSERT_EQ(play(*m, frames_played).size(), size_t(frames_played));
        const double samples = double(m->audio.es5505_clock.total - first_samples);
        const double want = samples / period;
        EXPECT_NEAR(double(sound_passes(*m) - first_passes), want, 1 + 0.02 * want) << samples << " samples";
    }
}

TEST_P(BoardCostlyGuests, StateSavedBetweenFramesPlaysOnTheSame) {
    const std::vector<uint8_t> state = guest_state();
    ASSERT_FALSE(state.empty());
    auto m = fresh_board();
    load(*m, state);
    ASSERT_EQ(play(*m, 2).size(), 2u);
    std::vector<uint8_t> middle;
    m->save_state(middle);
    const std::vector<frame_marks> on = play(*m, 2);
    auto other = fresh_board();
    load(*other, middle);
    expect_same(play(*other, 2), on, "after the load");
}

TEST_P(BoardCostlyGuests, FramesMatchWithEveryFastPathOff) {
    const std::vector<uint8_t> state = guest_state();
    ASSERT_FALSE(state.empty());
    auto m = fresh_board();
    load(*m, state);
    set_every_fast_path(*m, true);
    std::vector<std::pair<const board_fast_path*, uint64_t>> paths;
    for (const char* name : {guest().fast_path, guest().also_fast_path}) {
        if (!name) continue;
        const board_fast_path* path = board_fast_path_named(name);
        ASSERT_NE(path, nullptr) << "the board has no fast path named \"" << name << '"';
        paths.emplace_back(path, path->taken(*m));
    }
    const std::vector<frame_marks> fast = play(*m, frames_played);
    for (const auto& [path, taken] : paths) {
        if ((path->runs & taken_with_written_code) && !es5510_code::available()) continue;
        if ((path->runs & taken_with_fast_pext) && !x86::fast_pext()) continue;
        EXPECT_GT(path->taken(*m), taken) << "the row's fast path \"" << path->name << "\" was not taken";
    }
    load(*m, state);
    set_every_fast_path(*m, false);
    expect_same(play(*m, frames_played), fast, "every fast path off");
}

// A fast path that none of the reference set's runs take is held to the plain way only by a row
// here that takes it.
TEST(BoardCostlyGuestRows, EveryPathTakenOnlyByGuestsHasARow) {
    for (const board_fast_path& path : board_fast_paths) {
        if (!(path.runs & taken_by_guests)) continue;
        const auto names_it = [&path](const costly_guest& g) {
            return (g.fast_path && std::strcmp(g.fast_path, path.name) == 0) ||
                   (g.also_fast_path && std::strcmp(g.also_fast_path, path.name) == 0);
        };
        EXPECT_TRUE(std::any_of(costly_guests, costly_guests + costly_guest_count, names_it))
            << "no costly guest takes \"" << path.name << '"';
    }
}

// The row's name in letters and digits, each word capitalised.
std::string case_name(const testing::TestParamInfo<size_t>& info) {
    std::string name;
    bool word_start = true;
    for (const char* c = costly_guests[info.param].name; *c; ++c) {
        if (!std::isalnum(static_cast<unsigned char>(*c))) {
            word_start = true;
            continue;
        }
        name += word_start ? char(std::toupper(static_cast<unsigned char>(*c))) : *c;
        word_start = false;
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Rows, BoardCostlyGuests, testing::Range(size_t{0}, costly_guest_count), case_name);

}  // namespace
