// What the frontend takes from the descriptor: the picture formats, feature support, names.
#include <gtest/gtest.h>

#include <cstring>

#include "fake_game.h"
#include "frontend/frontend_state.h"
#include "frontend/lifecycle.h"
#include "frontend/nvram.h"
#include "frontend/profile.h"
#include "frontend/states.h"
#include "support/fe_harness.h"

// Checks what the frontend derives from a game's descriptor: a widened picture, the set of
// supported features and the paths of state and NVRAM files. Each test copies the fake game's
// descriptor, changes fields or removes callbacks in the copy, and only then loads it with
// fe_bare_state. The functions under test read the result through fe.
static uint16_t* rgb555_source;
// The callback receives only the destination, so the source comes through rgb555_source, which
// must point to four pixels before fetch_picture runs.
static void fill_rgb555(uint16_t* pixels) { std::memcpy(pixels, rgb555_source, 4 * sizeof(uint16_t)); }

TEST(FeDescriptor, Rgb555PictureIsWidened) {
    GameDescriptor g = *fake_game_descriptor();
    g.native_width = 2;
    g.native_height = 2;
    g.get_video_frame = nullptr;
    g.get_video_frame_rgb555 = fill_rgb555;
    // Full red, full green and full blue, then a grey with 16 in each five-bit channel.
    uint16_t src[4] = {0x7C00, 0x03E0, 0x001F, 0x4210};
    rgb555_source = src;
    uint32_t frame[4] = {};
    uint16_t frame555[4] = {};
    fe_bare_state(&g);
    fe.picture.frame_pixels = frame;
    fe.picture.frame_pixels_555 = frame555;
    fe.picture.native_width = 2;
    fe.picture.native_height = 2;
    fetch_picture();
    EXPECT_EQ(frame[0], 0x00FF0000u);
    EXPECT_EQ(frame[1], 0x0000FF00u);
    EXPECT_EQ(frame[2], 0x000000FFu);
    // Each channel is shifted up by three and its top bits fill the gap, so 16 becomes 132 (0x84)
    // and 31 becomes 255.
    EXPECT_EQ(frame[3], 0x00848484u);  // 16 -> 128 | 4
}

TEST(FeDescriptor, FeatureSupportFollowsTheCallbacks) {
    struct {
        bool check, nvram_load;
        int want[feature_count];
    } cases[] = {
        {true, true, {1, 1, 1, 1, 1, 1, 1, 0}},
        {false, true, {0, 0, 1, 0, 1, 1, 1, 0}},
        {true, false, {1, 1, 0, 1, 1, 1, 1, 0}},
    };
    for (const auto& c : cases) {
        GameDescriptor g = *fake_game_descriptor();
        // Without this callback save states, rewind and input movies are off; without nvram_load
        // only nvram is.
        if (!c.check) g.check_game_state = nullptr;
        if (!c.nvram_load) g.nvram_load = nullptr;
        fe_bare_state(&g);
        resolve_features(*fe.game, fe.profile, fe.features, fe.feature_summary, sizeof fe.feature_summary,
                         nullptr, nullptr);
        for (int i = 0; i < feature_count; i++) EXPECT_EQ(fe.features[i], c.want[i]) << feature_name(i);
    }
    // The summary is from the last case, which has no nvram_load, hence "n/a" for nvram.
    EXPECT_STREQ(fe.feature_summary,
                 "save_states: on,  rewind: on,  nvram: n/a,  input_movies: on,  gadgets: on,  "
                 "input_display: on,  screenshots: on,  widescreen: n/a");
    EXPECT_STREQ(feature_name(8), "?");
}

TEST(FeDescriptor, FilesAreNamedByIdAndFingerprint) {
    temp_dir d;
    GameDescriptor g = *fake_game_descriptor();
    // The order matters: the fingerprint callback is removed from g in the second pass and not put
    // back.
    for (bool with_fingerprint : {true, false}) {
        if (!with_fingerprint) g.rom_fingerprint = nullptr;
        fe_bare_state(&g);
        fake_game_reset_probe();
        fake_probe.loaded = 1;
        std::snprintf(fe.states_dir, sizeof fe.states_dir, "%s/states", d.path.c_str());
        std::snprintf(fe.nvram_dir, sizeof fe.nvram_dir, "%s/nvram", d.path.c_str());
        // Without a fingerprint callback the tag is eight zeros, so the names keep their shape.
        const std::string tag = with_fingerprint ? "1234ABCD" : "00000000";
        char path[FE_PATH_MAX];
        state_path(3, path, sizeof path);
        EXPECT_EQ(std::string(path), d.path + "/states/fakegame-" + tag + "/slot03.fest");
        // Slot 0 is the autosave and has a name of its own, not a slot number.
        state_path(0, path, sizeof path);
        EXPECT_EQ(std::string(path), d.path + "/states/fakegame-" + tag + "/autosave.fest");
        nvram_path(path, sizeof path);
        EXPECT_EQ(std::string(path), d.path + "/nvram/fakegame-" + tag + ".nv");
    }
}
