#include <cstdio>
#include <cstring>

#include "frontend/frontend.h"

// Stand-in callbacks until the board adapter exists: no ROM set can be loaded yet.
static int32_t refuse_rom(const char* path, char* msg, size_t cap) {
    (void)path;
    std::snprintf(msg, cap, "this build cannot run the game yet (no board model)");
    return 0;
}
static void no_reset() {}
static void no_dips(const uint16_t* banks) { (void)banks; }
static void no_inputs(uint32_t word) { (void)word; }
static int32_t no_frame(int16_t* audio, int32_t* frames, char* err, size_t cap) {
    (void)audio;
    *frames = 0;
    std::snprintf(err, cap, "no board model");
    return 1;
}
static void black_frame(uint32_t* pixels) { std::memset(pixels, 0, 320 * 224 * sizeof(uint32_t)); }

static GameDescriptor ironclash_game = {};

int main(int argc, char** argv) {
    ironclash_game.id = "vorthane";
    ironclash_game.title = "Ironclash";
    ironclash_game.subtitle = "";
    ironclash_game.about_text = "";
    ironclash_game.rom_archive = "vorthane.zip";
    ironclash_game.native_width = 320;
    ironclash_game.native_height = 224;
    ironclash_game.display_aspect = 4.0 / 3.0;
    ironclash_game.frame_rate = 58.97;
    ironclash_game.audio_rate = 29761.0;
    ironclash_game.max_audio_frames = 1024;
    ironclash_game.player_count = 2;
    ironclash_game.validate_rom = refuse_rom;
    ironclash_game.load_rom = refuse_rom;
    ironclash_game.reset_game = no_reset;
    ironclash_game.apply_dips = no_dips;
    ironclash_game.set_inputs = no_inputs;
    ironclash_game.run_frame = no_frame;
    ironclash_game.get_video_frame = black_frame;
    return frontend_main(&ironclash_game, argc, argv);
}
