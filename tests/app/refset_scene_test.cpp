// The reference set's scene through the game adapter: the program sets up every layer, blending
// and sprites, then moves them each frame; the picture must be busy and must change.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "app/game_adapter.h"
#include "board/board_machine.h"
#include "frontend/png_writer.h"
#include "refset_path.h"

namespace {

// The caller's count carries on between calls: with done at 0, run_to(100) runs frames 0 to 99,
// and a following run_to(300) runs only 100 to 299. A frame that fails ends the run with an empty
// picture and leaves done at that frame.
std::vector<uint32_t> run_to(int frames, int& done) {
    std::vector<int16_t> audio(2 * 1024 + 16);
    for (; done < frames; ++done) {
        ironclash_game.set_inputs(0);
        int32_t count = 0;
        char err[300] = {};
        if (ironclash_game.run_frame(audio.data(), &count, err, sizeof err) != 0) {
            ADD_FAILURE() << "frame " << done << ": " << err;
            return {};
        }
    }
    // Only the last frame run is fetched; the ones before it just advance the game.
    std::vector<uint32_t> picture(320 * 224, 0);
    ironclash_game.get_video_frame(picture.data());
    return picture;
}

// Does nothing unless the environment variable names a folder.
void save_if_asked(const std::vector<uint32_t>& picture, const char* name) {
    const char* folder = std::getenv("IC_SCENE_SHOTS");
    if (!folder) return;
    std::vector<uint8_t> rgb;
    // Red goes first and the top byte is dropped: 0x00123456 becomes 0x12, 0x34, 0x56.
    for (uint32_t c : picture) rgb.insert(rgb.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
    write_png((std::string(folder) + "/" + name).c_str(), rgb.data(), 320, 224);
}

}  // namespace

TEST(VideoSceneReference, PictureMovesOverThreeHundredFrames) {
    char msg[512] = {};
    // Success is nonzero here, the opposite of run_frame, which returns 0.
    ASSERT_NE(ironclash_game.load_rom(IC_REFSET_ZIP, msg, sizeof msg), 0) << msg;
    board_machine* board = adapter_board();
    ASSERT_NE(board, nullptr);
    int done = 0;
    const std::vector<uint32_t> at_100 = run_to(100, done);
    const std::vector<uint32_t> at_300 = run_to(300, done);
    ASSERT_EQ(at_300.size(), 320u * 224u);
    EXPECT_EQ(board->main_read(0x40000c, 0xffffffff), 0u) << "no unexpected exception";
    EXPECT_EQ(board->main_read(0x400010, 0xffffffff), 0x49435246u) << "start-up done";
    save_if_asked(at_100, "refset-frame100.png");
    save_if_asked(at_300, "refset-frame300.png");

    size_t changed = 0;
    std::set<uint32_t> colours;
    for (size_t i = 0; i < at_300.size(); ++i) {
        // The comparison adds 0 or 1, so of 71,680 pixels more than 35,840 must differ.
        changed += at_100[i] != at_300[i];
        colours.insert(at_300[i]);
    }
    // The scrolling playfields alone change most of the picture.
    EXPECT_GT(changed, at_300.size() / 2);
    EXPECT_GT(colours.size(), 500u) << "layers, blends and sprites give many colours";
    ironclash_game.unload_game();
}
