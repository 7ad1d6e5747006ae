// Each fast path against the way it stands in for: the reference set run for 600 frames with the
// path on and again with it off gives the same board state, picture and sound at every frame.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "board/board_machine.h"
#include "board/romset.h"
#include "support/game_with_ring.h"
#include "video/pell_video.h"

namespace {

// A switch of the whole program (on), or one of the board's, set once the game is loaded (set);
// where there is one, a count the path moves when it is taken (used, or count on the board),
// and whether this host has what the path needs (host_has; always, when not given).
struct fast_path {
    const char* name;
    bool* on = nullptr;
    const uint64_t* used = nullptr;
    void (*set)(board_machine& m, bool on) = nullptr;
    uint64_t (*count)(const board_machine& m) = nullptr;
    bool (*host_has)() = nullptr;
};

const fast_path fast_paths[] = {
    {"ROM rows written into regions that read as zeros", &rom_placement_fast},
    {"rewind captures take over what the last one held unchanged", &rewind_takes_over_pieces},
    {"graphics planes merged straight from the ROM bytes", &merge_known_layouts, &elements_merged_from_rom_bytes},
    {.name = "ES5505 kept values",
     .set = [](board_machine& m, bool on) { m.es5505.kept_values = on; },
     .count = [](const board_machine& m) { return m.es5505.kept_value_frames; }},
    {.name = "ES5505 playing voices only",
     .set = [](board_machine& m, bool on) { m.es5505.playing_voices_only = on; },
     .count = [](const board_machine& m) { return m.es5505.frames_leaving_voices_out; }},
    {.name = "ES5505 voices eight at a time",
     .set = [](board_machine& m, bool on) { m.es5505.wide_voices = on; },
     .count = [](const board_machine& m) { return m.es5505.wide_frames; },
     .host_has = es5505_synth::wide_voices_ready},
};

// FNV-1a over 64-bit words in four interleaved lanes (so the multiplies overlap), then the lanes
// and the bytes left over.
uint64_t digest(const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    constexpr uint64_t prime = 0x100000001b3ull;
    uint64_t lane[4] = {0xcbf29ce484222325ull, 1, 2, 3};
    size_t i = 0;
    for (; i + 32 <= size; i += 32)
        for (int k = 0; k < 4; ++k) {
            uint64_t w;
            std::memcpy(&w, p + i + 8 * k, 8);
            lane[k] = (lane[k] ^ w) * prime;
        }
    uint64_t h = lane[0];
    for (int k = 1; k < 4; ++k) h = (h ^ lane[k]) * prime;
    for (; i < size; ++i) h = (h ^ p[i]) * prime;
    return h;
}

struct frame_record {
    uint64_t state, picture, audio;
    bool operator==(const frame_record&) const = default;
};

// The test switch: held at power-on it starts the reference set's busy mode.
constexpr uint32_t test_switch = 0x2000000;

// 600 frames with rewind on as the frontend drives it: a capture every fourth frame, its
// compression spread over the frames after it, and three steps back at frames 200 and 400, so
// loaded captures feed the frames that follow. The switches of `inputs` are held through the
// first 30 frames. The path is switched as asked, and its board count (if it has one) is left
// in `path_count`.
std::vector<frame_record> run_reference_set(uint32_t inputs, const fast_path& path, bool on, uint64_t& path_count) {
    std::vector<frame_record> frames;
    char msg[512] = {};
    if (path.on) *path.on = on;
    if (!load_reference_set_with_ring(msg, sizeof msg)) {
        ADD_FAILURE() << msg;
        return frames;
    }
    if (path.set) path.set(*adapter_board(), on);
    std::vector<int16_t> audio(2 * 1024 + 16);
    std::vector<uint32_t> picture(size_t(ironclash_game.native_width) * ironclash_game.native_height);
    std::vector<uint8_t> state;
    for (int f = 1; f <= 600; ++f) {
        char err[300] = {};
        int32_t count = 0;
        ironclash_game.set_inputs(f <= 30 ? inputs : 0);
        EXPECT_EQ(ironclash_game.run_frame(audio.data(), &count, err, sizeof err), 0) << err;
        if (f % 4 == 0) rewind_capture();
        else rewind_continue();
        if (f == 200 || f == 400)
            for (int step = 0; step < 3; ++step) rewind_step();
        adapter_board()->save_state(state);
        ironclash_game.get_video_frame(picture.data());
        frames.push_back({digest(state.data(), state.size()), digest(picture.data(), picture.size() * 4),
                          digest(audio.data(), size_t(count) * 2 * sizeof(int16_t))});
    }
    EXPECT_EQ(adapter_board()->main_read(0x400018, 0xffffffff), inputs ? 0x42555359u : 0u) << "the busy mode's mark";
    path_count = path.count ? path.count(*adapter_board()) : 0;
    free_rewind();
    ironclash_game.unload_game();
    return frames;
}

// Each path off, then on, over 600 frames of the mode the switches held at power-on choose.
void expect_paths_change_nothing(uint32_t held_at_power_on) {
    for (const fast_path& path : fast_paths) {
        uint64_t slow_count = 0, fast_count = 0;
        const std::vector<frame_record> slow = run_reference_set(held_at_power_on, path, false, slow_count);
        const uint64_t used_before = path.used ? *path.used : 0;
        const std::vector<frame_record> fast = run_reference_set(held_at_power_on, path, true, fast_count);
        if (path.used) {
            EXPECT_GT(*path.used, used_before) << path.name << " was not taken";
        }
        if (path.count) {
            EXPECT_EQ(slow_count, 0u) << path.name << " was taken while off";
            if (!path.host_has || path.host_has()) {
                EXPECT_GT(fast_count, 0u) << path.name << " was not taken";
            }
        }
        ASSERT_EQ(slow.size(), 600u) << path.name;
        ASSERT_EQ(fast.size(), 600u) << path.name;
        for (size_t f = 0; f < fast.size(); ++f) {
            ASSERT_EQ(fast[f].state, slow[f].state) << path.name << ", frame " << f + 1;
            ASSERT_EQ(fast[f].picture, slow[f].picture) << path.name << ", frame " << f + 1;
            ASSERT_EQ(fast[f].audio, slow[f].audio) << path.name << ", frame " << f + 1;
        }
    }
}

}  // namespace

TEST(AdapterFastPaths, SixHundredFramesAreTheSameWithTheFastPathOff) { expect_paths_change_nothing(0); }

// The busy mode: both CPUs working most of every frame, hundreds of sprites. The paths that
// act at load (the ROM rows, the graphics merge) are taken there as in the light mode.
TEST(AdapterFastPaths, SixHundredBusyFramesAreTheSameWithTheFastPathOff) { expect_paths_change_nothing(test_switch); }
