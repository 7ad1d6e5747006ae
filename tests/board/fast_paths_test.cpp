// Every fast path of the board against the plain run: 600 frames of the reference set, with
// the board state, the picture and the audio of each frame compared. A fast path is a row of
// the table: its name, how to switch it, and how to tell that it was used.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "board/board_machine.h"
#include "refset_path.h"
#include "support/odd_vector_base.h"

namespace {

// The counts the rows read to tell that a path was taken, all kept since construction.
struct path_counts {
    uint64_t skipped_passes, decoded_samples, chunk_mixed_lines, wide_sprite_rows, es5505_quiet_skips,
        es5505_kept_value_frames, es5505_frames_leaving_voices_out, es5505_wide_frames;
};

path_counts counts_of(const board_machine& m) {
    return {m.maincpu.skipped_passes, m.esp.decoded_samples, m.video.chunk_mixed_lines, m.video.wide_sprite_rows,
            m.es5505_quiet_skips, m.es5505.kept_value_frames, m.es5505.frames_leaving_voices_out,
            m.es5505.wide_frames};
}

struct fast_path_row {
    const char* name;
    void (*set)(board_machine& m, bool on);
    // After a run with every fast path on, given the counts from before it.
    bool (*used)(const board_machine& m, const path_counts& before);
};

void set_main_cpu_path(board_machine& m, uint32_t path, bool on) {
    m.maincpu.set_fast_paths(on ? m.maincpu.fast_paths | path : m.maincpu.fast_paths & ~path);
}

const fast_path_row fast_path_rows[] = {
    {"main CPU direct pages",
     [](board_machine& m, bool on) { set_main_cpu_path(m, tessel_core::fast_direct_pages, on); },
     [](const board_machine& m, const path_counts&) {
         return m.maincpu.read_page[0] != nullptr && m.maincpu.write_page[0x400] != nullptr;
     }},
    {"sound CPU direct pages", [](board_machine& m, bool on) { m.audiocpu.set_direct_pages(on); },
     [](const board_machine& m, const path_counts&) {
         return m.audiocpu.read_page[0] != nullptr && m.audiocpu.write_page[0xff] != nullptr &&
                m.audiocpu.read_page[0xc0] != nullptr;
     }},
    {"ES5505 catch-ups left out between frames", [](board_machine& m, bool on) { m.es5505_quiet_spans = on; },
     [](const board_machine& m, const path_counts& before) { return m.es5505_quiet_skips > before.es5505_quiet_skips; }},
    {"ES5505 kept values", [](board_machine& m, bool on) { m.es5505.kept_values = on; },
     [](const board_machine& m, const path_counts& before) {
         return m.es5505.kept_value_frames > before.es5505_kept_value_frames;
     }},
    // Both modes start with every voice stopped, before their programs key any.
    {"ES5505 playing voices only", [](board_machine& m, bool on) { m.es5505.playing_voices_only = on; },
     [](const board_machine& m, const path_counts& before) {
         return m.es5505.frames_leaving_voices_out > before.es5505_frames_leaving_voices_out;
     }},
    // Without AVX2 the ES5505 steps its voices one at a time: nothing is left to see used.
    {"ES5505 voices eight at a time", [](board_machine& m, bool on) { m.es5505.wide_voices = on; },
     [](const board_machine& m, const path_counts& before) {
         return m.es5505.wide_frames > before.es5505_wide_frames || !es5505_synth::wide_voices_ready();
     }},
    {"main CPU idle loops",
     [](board_machine& m, bool on) { set_main_cpu_path(m, tessel_core::fast_idle_loops, on); },
     [](const board_machine& m, const path_counts& before) { return m.maincpu.skipped_passes > before.skipped_passes; }},
    {"ES5510 decoded programs", [](board_machine& m, bool on) { m.esp.decoded_programs = on; },
     [](const board_machine& m, const path_counts& before) { return m.esp.decoded_samples > before.decoded_samples; }},
    // Without AVX2 the video has no wide paths to switch: nothing is left to see used.
    {"video line mixer by chunks", [](board_machine& m, bool on) { m.video.chunk_mix = on; },
     [](const board_machine& m, const path_counts& before) {
         return m.video.chunk_mixed_lines > before.chunk_mixed_lines || !pell_video::wide_paths_ready();
     }},
    {"video sprite rows at once", [](board_machine& m, bool on) { m.video.wide_sprites = on; },
     [](const board_machine& m, const path_counts& before) {
         return m.video.wide_sprite_rows > before.wide_sprite_rows || !pell_video::wide_paths_ready();
     }},
};

// The test switch: held at power-on it starts the reference set's busy mode. The input word is
// not part of a state, so a run sets it after its load.
constexpr uint32_t test_switch = 0x2000000;

constexpr int frame_count = 600;

// FNV-1a's steps over eight bytes at a time, then the bytes left.
uint64_t hash_bytes(const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    uint64_t h = 0xcbf29ce484222325u;
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        h = (h ^ w) * 0x100000001b3u;
        h ^= h >> 29;
    }
    for (; i < size; ++i) h = (h ^ p[i]) * 0x100000001b3u;
    return h;
}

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
    for (size_t i = 0; i < std::size(fast_path_rows); ++i) fast_path_rows[i].set(m, on[i]);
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
// the switches held at power-on choose.
void expect_paths_match_plain_run(uint32_t held_at_power_on) {
    auto m = std::make_unique<board_machine>();
    std::string message;
    ASSERT_TRUE(m->load_roms(IC_REFSET_ZIP, message)) << message;
    // A power-on leaves the main CPU's registers as they were, so every run starts from the
    // state of one power-on instead.
    m->power_on();
    std::vector<uint8_t> start;
    m->save_state(start);
    const size_t rows = std::size(fast_path_rows);

    const std::vector<frame_marks> plain = run_frames(*m, start, held_at_power_on, std::vector<bool>(rows, false));
    ASSERT_EQ(plain.size(), size_t(frame_count) + 1);
    EXPECT_EQ(m->main_read(0x400018, 0xffffffff), held_at_power_on ? 0x42555359u : 0u) << "the busy mode's mark";
    // The frames must show work to compare: the picture moves, and the sound plays from the
    // command at frame 60 to the one at frame 420.
    EXPECT_NE(plain[frame_count].picture, plain[frame_count / 2].picture);
    EXPECT_NE(plain[300].audio, plain[299].audio);

    const path_counts before = counts_of(*m);
    expect_same(run_frames(*m, start, held_at_power_on, std::vector<bool>(rows, true)), plain, "every fast path");
    for (size_t i = 0; i < rows; ++i)
        EXPECT_TRUE(fast_path_rows[i].used(*m, before)) << fast_path_rows[i].name << " was not used";
    for (size_t i = 0; i < rows; ++i) {
        std::vector<bool> on(rows, true);
        on[i] = false;
        expect_same(run_frames(*m, start, held_at_power_on, on), plain, std::string("all but ") + fast_path_rows[i].name);
    }
}

}  // namespace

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
    const size_t rows = std::size(fast_path_rows);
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
    const size_t rows = std::size(fast_path_rows);
    const int frames = 120;

    const std::vector<frame_marks> off = run_frames(*m, start, test_switch, std::vector<bool>(rows, true), frames);
    const std::vector<frame_marks> on = run_frames(*m, cached_start, test_switch, std::vector<bool>(rows, true), frames);
    EXPECT_EQ(m->maincpu.cacr, 1u);
    EXPECT_EQ(m->main_read(0x400018, 0xffffffff), 0x42555359u) << "the busy mode's mark";
    ASSERT_EQ(on.size(), off.size());
    for (size_t f = 1; f < on.size(); ++f) {
        EXPECT_EQ(on[f].picture, off[f].picture) << "frame " << f;
        EXPECT_EQ(on[f].audio, off[f].audio) << "frame " << f;
        if (on[f].picture != off[f].picture || on[f].audio != off[f].audio) break;
    }
    expect_same(run_frames(*m, cached_start, test_switch, std::vector<bool>(rows, false), frames), on,
                "the cache on without the fast paths");
}
