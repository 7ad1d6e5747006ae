// The picture after a state load: the frame bitmap is not saved, so a loaded board draws its
// picture again from the loaded state. That picture must be the one the board showed when the
// state was saved, and drawing it must change nothing that follows.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "board/board_machine.h"
#include "support/reference_board.h"

namespace {

// The 320 x 224 window of the frame bitmap that the player sees.
std::vector<uint32_t> visible(const board_machine& m) {
    std::vector<uint32_t> out;
    out.reserve(size_t(board_machine::visible_width) * board_machine::visible_height);
    for (int y = 0; y < board_machine::visible_height; ++y) {
        const uint32_t* row = m.video.bitmap.row(board_machine::visible_y + y) + board_machine::visible_x;
        out.insert(out.end(), row, row + board_machine::visible_width);
    }
    return out;
}

size_t pixels_differing(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    size_t n = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) n += a[i] != b[i];
    return n + (a.size() > b.size() ? a.size() - b.size() : b.size() - a.size());
}

// The frames after a point: each frame's picture and its samples.
struct run_record {
    std::vector<std::vector<uint32_t>> pictures;
    std::vector<std::vector<float>> audio;
};

run_record run_on(board_machine& m, int frames) {
    run_record r;
    for (int i = 0; i < frames; ++i) {
        EXPECT_TRUE(m.run_frame()) << "frame " << i;
        r.pictures.push_back(visible(m));
        r.audio.push_back(m.audio_out());
    }
    return r;
}

}  // namespace

// Every few frames of the reference scene (layers scrolling, sprites moving, blending) a state
// is saved with the picture of that moment; a board elsewhere in the run, its bitmap scribbled
// over, loads the state and redraws: the picture is the saved moment's, pixel for pixel.
TEST(BoardRedraw, ShowsThePictureOfTheSavedFrame) {
    auto a = reference_board(20);
    auto b = reference_board(150);
    const std::vector<uint32_t> elsewhere = visible(*b);
    std::string message;
    size_t moved = 0;   // saved frames whose picture differs from the frame before
    std::vector<uint32_t> previous = visible(*a);
    for (int frame = 21; frame <= 110; ++frame) {
        ASSERT_TRUE(a->run_frame());
        const std::vector<uint32_t> shown = visible(*a);
        moved += pixels_differing(shown, previous) != 0;
        previous = shown;
        if (frame % 3 != 0) continue;
        const std::vector<uint8_t> state = save(*a);
        std::fill(b->video.bitmap.pixels.begin(), b->video.bitmap.pixels.end(), 0xff00ff00u ^ uint32_t(frame));
        ASSERT_TRUE(b->load_state(state.data(), state.size(), message)) << message;
        b->redraw_picture();
        EXPECT_EQ(b->frame_counter, uint64_t(frame));
        EXPECT_EQ(pixels_differing(visible(*b), shown), 0u) << "frame " << frame;
    }
    EXPECT_GT(moved, 80u) << "the scene must move for the comparison to mean anything";
    EXPECT_NE(pixels_differing(elsewhere, previous), 0u);
}

// Redrawing leaves the state as loaded: the same save bytes, and the same pictures and samples
// for the frames that follow as a load without a redraw (or with two).
TEST(BoardRedraw, ChangesNothingThatFollows) {
    for (int at : {7, 40, 93}) {
        auto source = reference_board(at);
        const std::vector<uint8_t> state = save(*source);
        std::string message;

        auto plain = reference_board(3);
        ASSERT_TRUE(plain->load_state(state.data(), state.size(), message)) << message;
        const run_record without = run_on(*plain, 12);

        auto redrawn = reference_board(3);
        ASSERT_TRUE(redrawn->load_state(state.data(), state.size(), message)) << message;
        redrawn->redraw_picture();
        EXPECT_EQ(save(*redrawn), state) << "at " << at;
        redrawn->redraw_picture();
        EXPECT_EQ(save(*redrawn), state) << "at " << at;
        const run_record with = run_on(*redrawn, 12);

        ASSERT_EQ(with.pictures.size(), without.pictures.size());
        for (size_t i = 0; i < with.pictures.size(); ++i) {
            EXPECT_EQ(pixels_differing(with.pictures[i], without.pictures[i]), 0u) << "at " << at << ", frame " << i;
            EXPECT_EQ(with.audio[i], without.audio[i]) << "at " << at << ", frame " << i;
        }
        EXPECT_EQ(save(*redrawn), save(*plain)) << "at " << at;
        // And the run from the source itself, which never loaded anything.
        const run_record original = run_on(*source, 12);
        for (size_t i = 0; i < with.pictures.size(); ++i)
            EXPECT_EQ(pixels_differing(with.pictures[i], original.pictures[i]), 0u) << "at " << at << ", frame " << i;
    }
}

// ---- the drawn record after the rows ----

namespace {

// The record: magic (4), the video's saved scalars (198: four flags, 8 alpha bytes, the blend
// word, 20 levels, the blend result, two state bytes, 8 marks, four clip arrays and the palette
// adds of 5 halfwords, two arrays of 5 words), the entry count, then 24 bytes an entry.
constexpr size_t scalars_size = 4 + 8 + 2 + 80 + 4 + 2 + 8 + 4 * 10 + 20 + 20 + 10;
constexpr size_t count_offset = 4 + scalars_size;
constexpr size_t entries_offset = count_offset + 4;

size_t record_start(const std::vector<uint8_t>& state) {
    const uint8_t magic[4] = {'Q', 'V', 'P', 'F'};
    const auto it = std::find_end(state.begin(), state.end(), magic, magic + 4);
    return it == state.end() ? 0 : size_t(it - state.begin());
}

uint32_t read_u32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

}  // namespace

TEST(BoardDrawnRecord, FollowsTheRowsAndHoldsTheDrawnList) {
    auto m = reference_board(30);
    const std::vector<uint8_t> state = save(*m);
    const size_t at = record_start(state);
    ASSERT_GT(at, 0u);
    const uint32_t count = read_u32(state, at + count_offset);
    EXPECT_EQ(state.size(), at + entries_offset + 24 * size_t(count)) << "the record ends the state";
    EXPECT_EQ(count, m->video.drawn_count);
    EXPECT_GT(count, 0u) << "the scene draws sprites";
    // The row before it ends with the live list's count, which is the next frame's list.
    EXPECT_EQ(read_u32(state, at - 4), uint32_t(m->video.sprite_list_end - m->video.sprite_list.get()));
}

// A state that ends with its rows (as written before the record existed), or is followed by
// bytes that are not a record, loads; its picture is then drawn from the loaded list, and the
// next save carries a record of that list.
TEST(BoardDrawnRecord, StatesWithoutOneLoad) {
    auto source = reference_board(30);
    const std::vector<uint8_t> state = save(*source);
    const size_t at = record_start(state);
    ASSERT_GT(at, 0u);
    const uint32_t live_count = read_u32(state, at - 4);
    struct {
        const char* what;
        std::vector<uint8_t> tail;
    } cases[] = {{"nothing", {}}, {"part of the magic", {'Q', 'V', 'P'}}, {"other bytes", std::vector<uint8_t>(9, 0xa5)}};
    for (const auto& c : cases) {
        std::vector<uint8_t> b(state.begin(), state.begin() + at);
        b.insert(b.end(), c.tail.begin(), c.tail.end());
        auto m = reference_board(5);
        std::string message;
        ASSERT_TRUE(m->load_state(b.data(), b.size(), message)) << c.what << ": " << message;
        m->redraw_picture();
        const std::vector<uint8_t> again = save(*m);
        EXPECT_TRUE(std::equal(state.begin(), state.begin() + at, again.begin())) << c.what;
        EXPECT_EQ(read_u32(again, at + count_offset), live_count) << c.what;
        EXPECT_EQ(again.size(), at + entries_offset + 24 * size_t(live_count)) << c.what;
    }
}

// A record that is cut short or holds what the drawing cannot use is refused, and the board is
// put back as it was.
TEST(BoardDrawnRecord, DamagedRecordsAreRefusedAndRolledBack) {
    auto source = reference_board(30);
    const std::vector<uint8_t> state = save(*source);
    const size_t at = record_start(state);
    ASSERT_GT(at, 0u);
    ASSERT_GT(read_u32(state, at + count_offset), 1u);
    const size_t entry0 = at + entries_offset;
    struct change {
        const char* what;
        size_t offset;
        std::vector<uint8_t> bytes;
    };
    const change changes[] = {
        {"flip-screen flag 2", at + 4, {2}},
        {"extra sprite planes 4", at + 5, {4}},
        {"pen mask beyond its planes", at + 6, {0xff}},
        {"blend level 257", at + 4 + 4 + 8 + 2, {0x01, 0x01, 0, 0}},
        {"1025 entries", at + count_offset, {0x01, 0x04, 0, 0}},
        {"an entry 0 wide", entry0 + 16, {0, 0}},
        {"an entry 17 high", entry0 + 18, {17, 0}},
        {"priority 4", entry0 + 20, {4}},
        {"flip x 2", entry0 + 5, {2}},
        {"x beyond reach", entry0 + 8, {0x01, 0x00, 0x02, 0x00}},
    };
    auto m = reference_board(5);
    const std::vector<uint8_t> before = save(*m);
    auto expect_refused = [&](const std::vector<uint8_t>& b, const std::string& what) {
        std::string message;
        EXPECT_FALSE(m->load_state(b.data(), b.size(), message)) << what;
        EXPECT_NE(message.find("drawn record"), std::string::npos) << what << ": " << message;
        EXPECT_TRUE(save(*m) == before) << what << ": the board changed";
    };
    for (const change& c : changes) {
        std::vector<uint8_t> b = state;
        std::copy(c.bytes.begin(), c.bytes.end(), b.begin() + std::ptrdiff_t(c.offset));
        expect_refused(b, c.what);
    }
    for (size_t cut : {at + 4, at + 5, at + count_offset, at + count_offset + 3, entry0, entry0 + 1, state.size() - 1})
        expect_refused(std::vector<uint8_t>(state.begin(), state.begin() + std::ptrdiff_t(cut)),
                       "cut at record byte " + std::to_string(cut - at));
}
