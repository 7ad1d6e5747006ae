/*
 * Provides the profile tests with files on disk, a log sink and a game descriptor filled in by
 * hand. The descriptor's callbacks are stubs that keep no state, so tests can look at which
 * callbacks exist without running a game.
 */
#include "tests/frontend/support/profile_files.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

profile_temp_dir::profile_temp_dir() {
    std::string pattern = (fs::temp_directory_path() / "ic_profile_XXXXXX").string();
    // root_ stays empty when no folder could be made, and the destructor then removes nothing.
    if (char* made = mkdtemp(pattern.data())) root_ = made;
}

profile_temp_dir::~profile_temp_dir() {
    std::error_code ec;
    if (!root_.empty()) fs::remove_all(root_, ec);
}

std::string profile_temp_dir::make_dir(const std::string& relative) const {
    // relative must not start with "/": joining an absolute path would discard root_.
    fs::path p = fs::path(root_) / relative;
    std::error_code ec;
    fs::create_directories(p, ec);
    return p.string();
}

std::string profile_temp_dir::write(const std::string& relative, const std::string& text) const {
    fs::path p = fs::path(root_) / relative;
    std::error_code ec;
    fs::create_directories(p.parent_path(), ec);
    // The stream is a temporary that closes at the end of the statement, so the text is written
    // out before the path is returned.
    std::ofstream(p, std::ios::binary) << text;
    return p.string();
}

void profile_log_capture(void* user, const char* line) {
    static_cast<profile_log*>(user)->lines.emplace_back(line);
}

namespace {
uint8_t* save_state(size_t* size) { *size = 0; return nullptr; }
int32_t check_state(const uint8_t*, size_t, char*, size_t) { return 1; }
int32_t load_state(const uint8_t*, size_t, char*, size_t) { return 1; }
size_t nvram_save(uint8_t*, size_t) { return 0; }
int32_t nvram_load(const uint8_t*, size_t) { return 1; }
}  // namespace

GameDescriptor profile_test_game() {
    // Value-initialised, so callbacks and fields not set below are null or zero.
    GameDescriptor g{};
    g.id = "vorthane";
    g.title = "Ironclash";
    g.subtitle = "Arcade";
    g.rom_archive = "vorthane.zip";
    g.native_width = 320;
    g.native_height = 224;
    // Differs from 320 / 224 = 1.43, so the pixels are not square.
    g.display_aspect = 4.0 / 3.0;
    g.default_rotation = 0;
    g.player_count = 2;
    g.save_game_state = save_state;
    g.check_game_state = check_state;
    g.load_game_state = load_state;
    g.nvram_save = nvram_save;
    g.nvram_load = nvram_load;
    g.profile_stem = "vorthane";
    return g;
}
