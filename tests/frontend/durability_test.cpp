// Every file the frontend keeps reaches the disk before its name does, and its folder after:
// fsync is wrapped at link time (see CMakeLists.txt) and records the path of each descriptor
// it is given, in order.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "fake_game.h"
#include "frontend/file_actions.h"
#include "frontend/files.h"
#include "frontend/frontend_state.h"
#include "frontend/nvram.h"
#include "frontend/screenshot.h"
#include "frontend/settings.h"
#include "frontend/states.h"
#include "support/fe_harness.h"
#include "support/state_files.h"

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
    uint8_t* back = read_whole_file(path.c_str(), &length, 3);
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
             take_screenshot(fe.screenshots_dir, pixels.data(), 320, 224, 0, 7);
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

// ---- what stands where a kept file goes ----

namespace {

std::string last_screenshot_toast;

// Every file the program keeps: where it goes, how it is written, and the message that names
// the path when the write is refused. Screenshots and movies are named by the time of day, so
// their candidates are the names of every second from just before now to half a minute on.
struct kept_file {
    const char* what;
    std::function<std::vector<std::string>()> paths;
    std::function<void()> write;
    std::function<bool(const std::string& path)> refused_with;
};

std::vector<std::string> names_by_second(const std::string& folder, const char* format) {
    std::vector<std::string> out;
    const std::time_t now = std::time(nullptr);
    for (std::time_t t = now - 2; t <= now + 30; ++t) {
        struct tm local;
        char name[96];
        localtime_r(&t, &local);
        std::strftime(name, sizeof name, format, &local);
        out.push_back(folder + "/" + name);
    }
    return out;
}

std::vector<kept_file> kept_files() {
    return {
        {"state", [] { char p[FE_PATH_MAX]; state_path(1, p, sizeof p); return std::vector<std::string>{p}; },
         [] { save_slot(1); },
         [](const std::string& p) { return std::string(fe.toast_text) == "Save failed: cannot write " + p; }},
        {"NVRAM", [] { char p[FE_PATH_MAX]; nvram_path(p, sizeof p); return std::vector<std::string>{p}; },
         [] { fake_probe.nvram_dirty = 1; save_nvram(); },
         [](const std::string& p) { return log_has_line("NVRAM save failed: " + p); }},
        {"settings", [] { return std::vector<std::string>{fe.settings_path}; }, [] { save_settings(); },
         [](const std::string& p) { return log_has_line("could not write settings to " + p); }},
        {"screenshot", [] { return names_by_second(fe.screenshots_dir, "shot-%Y%m%d-%H%M%S-007.png"); },
         [] {
             std::vector<uint32_t> pixels(320 * 224, 0x123456);
             last_screenshot_toast = take_screenshot(fe.screenshots_dir, pixels.data(), 320, 224, 0, 7).text;
         },
         [](const std::string& p) { return last_screenshot_toast == "Screenshot failed: " + p; }},
        {"movie", [] { return names_by_second(fe.movies_dir, "movie-%Y%m%d-%H%M%S.femv"); },
         [] {
             start_recording();
             end_recording();
         },
         [](const std::string& p) { return std::string(fe.toast_text) == "Cannot write " + p; }},
    };
}

bool is_fifo(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

}  // namespace

// A pipe where a kept file goes: each writer refuses it with its message naming the path,
// without waiting for a reader, and the pipe stays (so would a device or a folder).
TEST(FeFiles, EveryWriterRefusesAPipeWhereItsFileGoes) {
    fe_session s({"--no-menu"});
    ASSERT_TRUE(fe.game_running);
    for (const kept_file& k : kept_files()) {
        bool seen = false;
        for (int attempt = 0; attempt < 3 && !seen; ++attempt) {
            const std::vector<std::string> paths = k.paths();
            for (const std::string& p : paths) {
                std::remove(p.c_str());
                ASSERT_EQ(mkfifo(p.c_str(), 0600), 0) << k.what << ": " << p;
            }
            fe.toast_text[0] = 0;
            last_screenshot_toast.clear();
            k.write();
            // The one the writer chose (a slow machine may have left the window: then again).
            for (const std::string& p : paths) {
                if (!k.refused_with(p)) continue;
                seen = true;
                EXPECT_TRUE(is_fifo(p)) << k.what;
                EXPECT_FALSE(file_exists(p + ".tmp")) << k.what;
            }
            for (const std::string& p : paths) std::remove(p.c_str());
        }
        EXPECT_TRUE(seen) << k.what << ": no refusal naming the path; toast \"" << fe.toast_text << "\"";
    }
}

// A kept file that is a link to a file elsewhere (a settings file in a dotfiles folder) stays a
// link: the writer replaces the file it names.
TEST(FeFiles, EveryWriterWritesThroughALink) {
    fe_session s({"--no-menu"});
    ASSERT_TRUE(fe.game_running);
    temp_dir elsewhere;
    for (const kept_file& k : kept_files()) {
        const std::vector<std::string> paths = k.paths();
        std::vector<std::string> targets;
        for (size_t i = 0; i < paths.size(); ++i) {
            targets.push_back(elsewhere.file(std::string(k.what) + "-" + std::to_string(i)));
            std::remove(paths[i].c_str());
            std::filesystem::create_symlink(targets[i], paths[i]);
        }
        k.write();
        int written = 0;
        for (size_t i = 0; i < paths.size(); ++i) {
            EXPECT_TRUE(std::filesystem::is_symlink(paths[i])) << k.what;
            if (!is_regular_file(targets[i].c_str())) continue;
            ++written;
            EXPECT_FALSE(read_text(targets[i]).empty()) << k.what;
            EXPECT_FALSE(file_exists(targets[i] + ".tmp")) << k.what;
            EXPECT_FALSE(file_exists(paths[i] + ".tmp")) << k.what;
        }
        EXPECT_EQ(written, 1) << k.what;
        for (const std::string& p : paths) std::remove(p.c_str());
    }
}
