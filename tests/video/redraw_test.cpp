// Drawing the last frame again: after a state load the frame bitmap still holds an older picture,
// and the frame's own picture is drawn from the inputs its render began with.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "support/scene_rig.h"

namespace {

// Rows 24-255, columns 46-365: what a render writes.
std::vector<uint32_t> drawn_area(const pell_video& v) {
    std::vector<uint32_t> out;
    for (int32_t y = 24; y < 256; ++y) out.insert(out.end(), v.bitmap.row(y) + 46, v.bitmap.row(y) + 366);
    return out;
}

std::vector<uint8_t> saved(const pell_video& v) {
    state_writer w;
    v.save_state(w);
    v.save_drawn(w);
    return w.bytes;
}

// What a vertical blank and the game's next frame can change besides the RAMs: the screen
// flips, the sprite planes change and a new list replaces the drawn one.
void change_for_the_next_frame(scene_rig& rig) {
    pell_video& v = rig.video;
    v.flip_screen = 1;
    v.sprite_extra_planes = 1;
    v.sprite_pen_mask = 0x1F;
    v.sprite_list_end = v.sprite_list.get();
    for (int32_t n = 0; n < 40; ++n) rig.add_sprite(2 + uint32_t(n), uint8_t(n * 53), 60 + n * 7, 40 + n * 4);
}

}  // namespace

TEST(VideoRedraw, DrawsTheLastFrameAgainFromWhatItBeganWith) {
    for (bool blending : {false, true}) {
        scene_rig rig;
        rig.busy_scene(blending);
        rig.render();
        const std::vector<uint32_t> first = drawn_area(rig.video);

        change_for_the_next_frame(rig);
        const std::vector<uint8_t> state = saved(rig.video);
        std::fill(rig.video.bitmap.pixels.begin(), rig.video.bitmap.pixels.end(), 0xFF00FF00u);
        rig.video.redraw();
        EXPECT_TRUE(drawn_area(rig.video) == first) << "blending " << blending;
        EXPECT_TRUE(saved(rig.video) == state) << "blending " << blending << ": redraw changed saved fields";

        // The next render draws the changed inputs exactly as a twin that never redrew.
        scene_rig twin;
        twin.busy_scene(blending);
        twin.render();
        change_for_the_next_frame(twin);
        rig.render(0xFF123456);
        twin.render(0xFF123456);
        EXPECT_TRUE(drawn_area(twin.video) != first) << "the change must show";
        EXPECT_TRUE(drawn_area(rig.video) == drawn_area(twin.video)) << "blending " << blending;
        EXPECT_TRUE(saved(rig.video) == saved(twin.video)) << "blending " << blending;
    }
}

// A loaded drawn record is what redraw draws; without one the loaded live inputs are.
TEST(VideoRedraw, LoadedRecordOrLiveInputs) {
    scene_rig source;
    source.busy_scene(true);
    // A saved list holds only pieces the list walk can make, at most 16 pixels a side.
    for (sprite_list_entry* e = source.video.sprite_list.get(); e != source.video.sprite_list_end; ++e) {
        e->width = std::min<uint16_t>(e->width, 16);
        e->height = std::min<uint16_t>(e->height, 16);
    }
    source.render();
    const std::vector<uint32_t> first = drawn_area(source.video);
    change_for_the_next_frame(source);
    const std::vector<uint8_t> state = saved(source.video);
    source.render();
    const std::vector<uint32_t> second = drawn_area(source.video);
    ASSERT_TRUE(first != second);

    state_writer rows;
    source.video.save_state(rows);
    const size_t rows_size = rows.bytes.size();
    for (bool with_record : {true, false}) {
        scene_rig rig;
        rig.busy_scene(true);
        const std::vector<uint8_t> b(state.begin(), with_record ? state.end() : state.begin() + std::ptrdiff_t(rows_size));
        state_reader r(b.data(), b.size());
        ASSERT_TRUE(rig.video.load_state(r));
        ASSERT_TRUE(rig.video.load_drawn(r));
        EXPECT_EQ(r.position, b.size());
        rig.video.redraw();
        EXPECT_TRUE(drawn_area(rig.video) == (with_record ? first : second)) << "record " << with_record;
    }
}
