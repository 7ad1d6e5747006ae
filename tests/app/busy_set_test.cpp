// The reference set's busy mode through the game adapter, started as a player starts it: the
// test switch held at power-on. Its objects, drawing order, hits, sprite entries, sprite list
// and picture are held against what support/busy_scene works out from the program's formulas.
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "app/game_adapter.h"
#include "board/board_machine.h"
#include "refset_path.h"
#include "support/busy_scene.h"

namespace {

using namespace busy_scene;

uint32_t long_at(board_machine& m, uint32_t address) { return m.main_read(address, 0xffffffff); }
uint16_t word_at(board_machine& m, uint32_t address) {
    return static_cast<uint16_t>(m.main_read(address & ~3u, 0xffffffff) >> ((address & 2) ? 0 : 16));
}

// The busy mode's frames: the switch held for the first half second, as a player holds it
// while the game starts, then let go.
class busy_run {
public:
    busy_run() {
        char msg[512] = {};
        loaded_ = ironclash_game.load_rom(IC_REFSET_ZIP, msg, sizeof msg) != 0;
        EXPECT_TRUE(loaded_) << msg;
    }
    ~busy_run() { ironclash_game.unload_game(); }
    bool loaded() const { return loaded_; }

    // Runs to the end of frame `frame`; false, with a failure added, if a frame fails.
    bool run_to(int frame) {
        std::vector<int16_t> audio(2 * 1024 + 16);
        for (; done_ < frame; ++done_) {
            ironclash_game.set_inputs(done_ < 30 ? test_switch : 0);
            int32_t count = 0;
            char err[300] = {};
            if (ironclash_game.run_frame(audio.data(), &count, err, sizeof err) != 0) {
                ADD_FAILURE() << "frame " << done_ + 1 << ": " << err;
                return false;
            }
        }
        return true;
    }

    // Runs to `frame` checking that each of the last four frames ran one pass of the program's
    // loop, each for the next t, with no pass overrunning its frame: then the picture of
    // `frame` shows the line tables of the last pass (the t returned) and the sprites of the
    // pass two before it. 0 on a failure.
    uint32_t run_to_steady(int frame) {
        if (!run_to(frame - 4)) return 0;
        board_machine& m = *adapter_board();
        uint32_t t = long_at(m, busy_frame), loops = long_at(m, 0x400008);
        const uint32_t overrun_count = long_at(m, overruns);
        for (int f = frame - 3; f <= frame; ++f) {
            if (!run_to(f)) return 0;
            EXPECT_EQ(long_at(m, busy_frame), t + 1) << "frame " << f;
            EXPECT_EQ(long_at(m, 0x400008), loops + 1) << "frame " << f;
            t = long_at(m, busy_frame);
            loops = long_at(m, 0x400008);
        }
        EXPECT_EQ(long_at(m, overruns), overrun_count) << "a pass overran its frame";
        return t;
    }

private:
    bool loaded_ = false;
    int done_ = 0;
};

// A busy run from power-on, checked at each of `frames` with the t of its last pass.
void at_steady_frames(std::initializer_list<int> frames, const std::function<void(int frame, uint32_t t)>& check) {
    busy_run run;
    ASSERT_TRUE(run.loaded());
    for (int frame : frames) {
        const uint32_t t = run.run_to_steady(frame);
        ASSERT_NE(t, 0u) << "frame " << frame;
        check(frame, t);
    }
}

}  // namespace

// Work RAM after a pass: every object's place, size, zoom and hit box, the drawing order, the
// hits and the pair count; sprite RAM's entries; and the list the video built at this vertical
// blank from the entries of the pass before, with a piece for each of the 224 objects.
TEST(AdapterBusySet, ObjectsOrderHitsAndSpritesFollowTheProgramsMotion) {
    at_steady_frames({120, 333}, [](int, uint32_t t) {
        board_machine& m = *adapter_board();
        EXPECT_EQ(long_at(m, 0x40000c), 0u) << "no unexpected exception";
        EXPECT_EQ(long_at(m, busy_mode), uint32_t(REFSET_BUSY_MARK));

        const frame_state f = objects_at(t);
        EXPECT_EQ(long_at(m, pair_count), f.pairs) << "t " << t;
        for (int i = 0; i < object_count; ++i) {
            const object& o = f.objects[size_t(i)];
            const uint32_t r = objects_base + 32 * uint32_t(i);
            const uint16_t want[14] = {uint16_t(o.box_top), uint16_t(i), uint16_t(o.x), uint16_t(o.width),
                                       uint16_t(o.height), o.zoom, uint16_t(o.y), uint16_t(o.box_bottom),
                                       uint16_t(o.box_left), uint16_t(o.box_right), o.code, o.colour,
                                       o.path_x, o.path_y};
            for (uint32_t w = 0; w < 14; ++w)
                ASSERT_EQ(word_at(m, r + 2 * w), want[w]) << "t " << t << ", object " << i << ", word " << w;
        }
        for (int n = 0; n < object_count; ++n) {
            ASSERT_EQ(word_at(m, order_base + 2 * uint32_t(n)), 32 * f.order[size_t(n)]) << "t " << t << ", place " << n;
            const uint32_t hit = (long_at(m, (hits_base + uint32_t(n)) & ~3u) >> (8 * (3 - (n & 3)))) & 0xff;
            ASSERT_EQ(hit, f.hit[size_t(n)] ? 0xffu : 0u) << "t " << t << ", place " << n;
            const std::array<uint16_t, 8> e = sprite_entry(f, n);
            for (uint32_t w = 0; w < 8; ++w)
                ASSERT_EQ(m.sprite_ram[8 * uint32_t(n + 1) + w], e[w]) << "t " << t << ", entry " << n + 1 << ", word " << w;
        }

        // The list: the entries as the pass before left them, one piece each, all on screen.
        const frame_state before = objects_at(t - 1);
        const pell_video& v = m.video;
        ASSERT_EQ(v.sprite_list_end - v.sprite_list.get(), object_count);
        for (int n = 0; n < object_count; ++n) {
            const sprite_list_entry& s = v.sprite_list[size_t(n)];
            const object& o = before.objects[size_t(before.order[size_t(n)])];
            const uint16_t colour = sprite_entry(before, n)[4];
            EXPECT_EQ(s.code, o.code) << "piece " << n;
            EXPECT_EQ(s.colour, colour & 0xff) << "piece " << n;
            EXPECT_EQ(s.flip_x, (colour >> 8) & 1) << "piece " << n;
            EXPECT_EQ(s.flip_y, (colour >> 9) & 1) << "piece " << n;
            EXPECT_EQ(s.x, o.x) << "piece " << n;
            EXPECT_EQ(s.y, o.y) << "piece " << n;
            EXPECT_EQ(s.width, o.width) << "piece " << n;
            EXPECT_EQ(s.height, o.height) << "piece " << n;
            EXPECT_EQ(s.priority, (colour & 0xff) >> 6) << "piece " << n;
        }
    });
}

// The whole picture at two moments: four playfields scrolled and zoomed line by line, two clip
// windows, playfield 2 and sprite group 1 blended through pair A, the text layer with the pair
// count, and 224 zoomed sprites in four priority groups.
TEST(AdapterBusySet, PictureIsTheOneTheLineTablesAndSpritesDescribe) {
    at_steady_frames({150, 401}, [](int frame, uint32_t t) {
        const std::string diff = compare("busy-frame" + std::to_string(frame), adapter_board()->frame_pixels(), picture(t));
        EXPECT_TRUE(diff.empty()) << "frame " << frame << " (t " << t << "): " << diff;
    });
}
