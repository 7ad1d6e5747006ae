// Each fast path outside the frame against the way it stands in for: the reference set run for
// 600 frames with the path on and again with it off gives the same board state, picture and
// sound at every frame. The paths are the rows of the program's list (app/fast_paths.h), and
// ARCHITECTURE.md lists them and the board's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/fast_paths.h"
#include "base/fast_path.h"
#include "board/board_machine.h"
#include "board/fast_paths.h"
#include "board/input_bits.h"
#include "support/game_with_ring.h"
#include "tools/refset/main_marks.h"

namespace {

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
constexpr uint32_t test_switch = input_mask(input_test);

// 600 frames with rewind on as the frontend drives it: a capture every fourth frame, its
// compression spread over the frames after it, and three steps back at frames 200 and 400, so
// loaded captures feed the frames that follow. The switches of `inputs` are held through the
// first 30 frames.
std::vector<frame_record> run_reference_set(uint32_t inputs) {
    std::vector<frame_record> frames;
    char msg[512] = {};
    if (!load_reference_set_with_ring(msg, sizeof msg)) {
        ADD_FAILURE() << msg;
        return frames;
    }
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
    EXPECT_EQ(adapter_board()->main_read(REFSET_BUSY_MODE, 0xffffffff), inputs ? REFSET_BUSY_MARK : 0u) << "the busy mode's mark";
    free_rewind();
    ironclash_game.unload_game();
    return frames;
}

// Each path off, then on, over 600 frames of the mode the switches held at power-on choose: the
// same frames either way, its count still while it is off and moving while it is on.
void expect_paths_change_nothing(uint32_t held_at_power_on) {
    for (const program_fast_path& path : program_fast_paths) {
        path.set(false);
        const uint64_t before_off = path.taken();
        const std::vector<frame_record> slow = run_reference_set(held_at_power_on);
        EXPECT_EQ(path.taken(), before_off) << path.name << " was taken while switched off";
        path.set(true);
        const uint64_t before_on = path.taken();
        const std::vector<frame_record> fast = run_reference_set(held_at_power_on);
        EXPECT_GT(path.taken(), before_on) << path.name << " was not taken";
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

// Every switch alive with no board about, wherever it is, is the switch of one row of the
// program's list, and each row's switch that is a fast_path_switch is alive: a fast path outside
// the frame added without its row fails here.
TEST(AdapterFastPaths, EverySwitchOutsideABoardIsARow) {
    ironclash_game.unload_game();
    ASSERT_EQ(adapter_board(), nullptr);
    const std::vector<const fast_path_switch*> alive = fast_path_switch::alive();
    for (const fast_path_switch* s : alive) {
        const auto row = std::find_if(program_fast_paths.begin(), program_fast_paths.end(),
                                      [s](const program_fast_path& p) { return p.switch_at == s; });
        EXPECT_NE(row, program_fast_paths.end()) << "a switch alive outside a board has no row in app/fast_paths.cpp";
    }
    size_t listed_alive = 0;
    for (const program_fast_path& p : program_fast_paths)
        listed_alive += std::count(alive.begin(), alive.end(), static_cast<const fast_path_switch*>(p.switch_at));
    // All but the frontend's switch, a plain bool.
    EXPECT_EQ(listed_alive, program_fast_paths.size() - 1);
}

namespace {

// ARCHITECTURE.md's line for a row.
std::string line_of(const board_fast_path& row) {
    std::string line = std::string("- ") + row.name + ": `" + row.switch_text + "`";
    if (row.setter_text) line += std::string(", set with `") + row.setter_text + "`";
    line += std::string(", counted in `") + row.count_text + "`";
    if (row.runs & taken_by_guests) return line + "; taken in none of the reference runs: a costly guest's row takes it";
    const uint8_t both = taken_light | taken_busy;
    line += (row.runs & both) == both ? "; taken in the light and the busy frames"
            : row.runs & taken_light  ? "; taken in the light frames"
                                      : "; taken in the busy frames";
    if (row.runs & taken_with_avx2) line += " where the host has AVX2";
    if (row.runs & taken_with_written_code) line += " where the host runs written code";
    if (row.runs & taken_with_fast_pext) line += " where the host runs PEXT fast";
    return line;
}

std::string line_of(const program_fast_path& row) {
    return std::string("- ") + row.name + ": `" + row.switch_text + "`, counted in `" + row.count_text + "`";
}

// The list that follows the line `heading` in ARCHITECTURE.md, after blank lines: its "- " lines.
std::vector<std::string> listed_after(const std::string& heading) {
    std::ifstream in(IC_ARCHITECTURE);
    std::string line;
    while (std::getline(in, line) && line != heading) {
    }
    std::vector<std::string> items;
    while (std::getline(in, line) && (line.empty() || line.rfind("- ", 0) == 0)) {
        if (!line.empty()) items.push_back(line);
        else if (!items.empty()) break;
    }
    return items;
}

template <typename Rows>
void expect_listed(const Rows& rows, const std::string& heading) {
    std::string want;
    for (const auto& row : rows) want += line_of(row) + "\n";
    std::string got;
    for (const std::string& line : listed_after(heading)) got += line + "\n";
    EXPECT_EQ(got, want) << "ARCHITECTURE.md's list after \"" << heading << "\" should read:\n" << want;
}

}  // namespace

// ARCHITECTURE.md's lists of fast paths are the rows of both lists, in their order.
TEST(AdapterFastPaths, ArchitectureListsEveryRow) {
    expect_listed(board_fast_paths, "On the board (`board/fast_paths.cpp`):");
    expect_listed(program_fast_paths, "Outside the frame (`app/fast_paths.cpp`):");
}
