// Every file the frontend keeps reaches the disk before its name does, and its folder after:
// fsync is wrapped at link time (see CMakeLists.txt) and records the path of each descriptor
// it is given, in order.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "fake_game.h"
#include "frontend/files.h"
#include "frontend/frontend_state.h"
#include "frontend/movies.h"
#include "frontend/nvram.h"
#include "frontend/screenshot.h"
#include "frontend/settings.h"
#include "frontend/states.h"
#include "support/fe_harness.h"

namespace {
std::vector<std::string> synced;
}

extern "C" int __real_fsync(int fd);
extern "C" int __wrap_fsync(int fd) {
    char link[64], target[PATH_MAX];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, target, sizeof target - 1);
    synced.push_back(n > 0 ? std::string(target, size_t(n)) : "?");
    return __real_fsync(fd);
}

namespace {

std::string real(const std::string& path) {
    char out[PATH_MAX];
    return realpath(path.c_str(), out) ? std::string(out) : path;
}

// The position of the first sync of path at or after from, or -1.
int synced_at(const std::string& path, int from = 0) {
    for (size_t i = size_t(from); i < synced.size(); ++i)
        if (synced[i] == path) return int(i);
    return -1;
}

}  // namespace

TEST(FeFiles, AtomicWriteSyncsTheFileThenItsFolder) {
    temp_dir dir;
    const std::string path = dir.file("out.bin");
    synced.clear();
    ASSERT_TRUE(write_file_atomic(path.c_str(), "abc", 3));
    // The temporary is synced under its own name, before the rename; the folder after it.
    const int file = synced_at(real(dir.path) + "/out.bin.tmp");
    ASSERT_GE(file, 0) << testing::PrintToString(synced);
    EXPECT_GT(synced_at(real(dir.path), file), file) << testing::PrintToString(synced);
    size_t length = 0;
    uint8_t* back = read_whole_file(path.c_str(), &length);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(back), length), "abc");
    std::free(back);
}

// States, NVRAM, settings, screenshots and movies, each written the way the program writes it:
// a file below the data folder is synced, then the folder that holds it.
TEST(FeFiles, EveryKeptFileIsSyncedWithItsFolder) {
    fe_session s({"--no-menu"});
    ASSERT_TRUE(fe.game_running);
    fake_clock::advance_ms(100);
    s.pass();
    const std::string data = real(fe.data_dir) + "/";
    struct writer {
        const char* what;
        std::function<void()> write;
    };
    const writer writers[] = {
        {"state", [] { save_slot(1); }},
        {"NVRAM", [] { fake_probe.nvram_dirty = 1; save_nvram(); }},
        {"settings", [] { save_settings(); }},
        {"screenshot",
         [] {
             std::vector<uint32_t> pixels(320 * 224, 0x123456);
             char toast[256];
             take_screenshot(fe.screenshots_dir, pixels.data(), 320, 224, 0, 7, toast, sizeof toast);
         }},
        {"movie", [] { start_recording(); end_recording(); }},
    };
    for (const writer& w : writers) {
        synced.clear();
        w.write();
        ASSERT_FALSE(synced.empty()) << w.what;
        const std::string& file = synced[0];
        EXPECT_EQ(file.rfind(data, 0), 0u) << w.what << ": " << file;
        const std::string folder = file.substr(0, file.rfind('/'));
        EXPECT_GT(synced_at(folder, 1), 0) << w.what << ": " << testing::PrintToString(synced);
    }
}
