// Every file the frontend keeps reaches the disk before its name does, and its folder after;
// a write, sync, rename or close that fails leaves the old file whole and nothing beside it.
// write, fsync, rename and close are wrapped at link time (see file_calls_wrap.cmake): the
// wrappers record the path of each descriptor synced, in order, and can make a chosen call fail.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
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
#include "frontend/lifecycle.h"
#include "frontend/nvram.h"
#include "frontend/screenshot.h"
#include "frontend/settings.h"
#include "frontend/states.h"
#include "support/fe_harness.h"
#include "support/file_calls.h"
#include "support/state_files.h"

namespace {

std::vector<std::string> synced;

// The calls the wrappers stand in front of.
enum file_call { call_write, call_fsync, call_rename, call_close, call_kinds };
const char* const call_names[call_kinds] = {"write", "fsync", "rename", "close"};

// What the wrappers do while armed. Calls on regular files are counted by kind (a folder's
// fsync and close are not: see folder_sync_fails; nor the close of a file read), and the fail_at-th call of kind fails with
// error without doing anything (a close still closes, as a failed close does).
struct file_faults {
    bool armed = false;
    int seen[call_kinds] = {};
    file_call kind = call_write;
    int fail_at = 0;  // 0: nothing fails
    int error = EIO;
    bool fired = false;
    bool short_writes = false;       // each write takes at most half of what it is given
    bool folder_sync_fails = false;  // every fsync of a folder fails
};
file_faults faults;

std::string fd_path(int fd) {
    char link[64], target[PATH_MAX];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, target, sizeof target - 1);
    return n > 0 ? std::string(target, size_t(n)) : "?";
}

bool on_regular_file(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

// A file open for reading alone: a writer's look at what it would replace, or a whole-file read.
bool read_only(int fd) { return (fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDONLY; }

// Counts the call and says whether it is the one to fail (errno set).
bool fails(file_call kind) {
    if (!faults.armed || ++faults.seen[kind] != faults.fail_at || kind != faults.kind) return false;
    faults.fired = true;
    errno = faults.error;
    return true;
}

}  // namespace

extern "C" ssize_t __real_write(int fd, const void* data, size_t length);
extern "C" ssize_t __wrap_write(int fd, const void* data, size_t length) {
    if (on_regular_file(fd)) {
        if (fails(call_write)) return -1;
        if (faults.armed && faults.short_writes && length > 1) length /= 2;
    }
    return __real_write(fd, data, length);
}

extern "C" int __real_fsync(int fd);
extern "C" int __wrap_fsync(int fd) {
    synced.push_back(fd_path(fd));
    if (!on_regular_file(fd)) {
        if (!faults.armed || !faults.folder_sync_fails) return __real_fsync(fd);
        errno = EIO;
        return -1;
    }
    return fails(call_fsync) ? -1 : __real_fsync(fd);
}

extern "C" int __real_rename(const char* from, const char* to);
extern "C" int __wrap_rename(const char* from, const char* to) {
    return fails(call_rename) ? -1 : __real_rename(from, to);
}

// ---- files that cannot be read (support/file_calls.h) ----

namespace {
std::vector<std::pair<dev_t, ino_t>> unreadable_files;
}  // namespace

void refuse_reading(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0) unreadable_files.emplace_back(st.st_dev, st.st_ino);
}

void allow_reading() { unreadable_files.clear(); }

extern "C" int __real_open(const char* path, int flags, ...);
extern "C" int __wrap_open(const char* path, int flags, ...) {
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list ap;
        va_start(ap, flags);
        mode = static_cast<mode_t>(va_arg(ap, int));
        va_end(ap);
    }
    struct stat st;
    if ((flags & O_ACCMODE) == O_RDONLY && !unreadable_files.empty() && stat(path, &st) == 0)
        for (const auto& [dev, ino] : unreadable_files)
            if (st.st_dev == dev && st.st_ino == ino) {
                errno = EACCES;
                return -1;
            }
    return __real_open(path, flags, mode);
}

extern "C" int __real_close(int fd);
extern "C" int __wrap_close(int fd) {
    if (!on_regular_file(fd) || read_only(fd)) return __real_close(fd);
    const bool failed = fails(call_close);
    const int error = errno;
    const int result = __real_close(fd);
    if (!failed) return result;
    errno = error;
    return -1;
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
    int file = -1;
    for (size_t i = 0; i < synced.size() && file < 0; ++i)
        if (synced[i].rfind(real(dir.path) + "/out.bin.tmp-" + std::to_string(getpid()) + "-", 0) == 0) file = int(i);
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
size_t log_mark = 0;

// Forgets the messages of earlier writes: the toast, and the log up to here.
void forget_messages() {
    fe.toast_text[0] = 0;
    last_screenshot_toast.clear();
    log_mark = read_text(fe.log_path).size();
}

// Whether the log holds this line (after its time stamp) since forget_messages.
bool logged_since_mark(const std::string& line) {
    return read_text(fe.log_path).find("] " + line + "\n", log_mark) != std::string::npos;
}

// Whether text is head and a reason in brackets after it.
bool with_a_reason(const std::string& text, const std::string& head) {
    return text.size() > head.size() + 3 && text.compare(0, head.size() + 2, head + " (") == 0 && text.back() == ')';
}

// Whether the log holds a line of head and a reason in brackets since forget_messages.
bool logged_with_a_reason(const std::string& head) {
    const std::string log = read_text(fe.log_path);
    for (size_t at = log.find("] " + head + " (", log_mark); at != std::string::npos;
         at = log.find("] " + head + " (", at + 1)) {
        const size_t end = log.find('\n', at);
        if (end != std::string::npos && with_a_reason(log.substr(at + 2, end - at - 2), head)) return true;
    }
    return false;
}

// Every file the program keeps: where it goes, how it is written, and the message that names
// the path when the write is refused. Screenshots and movies are named by the time of day, so
// their candidates are the names of every second from just before now to half a minute on. A
// movie's write is the start of its recording, which leaves the recording open.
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
         [](const std::string& p) { return with_a_reason(fe.toast_text, "Save failed: cannot write " + p); }},
        {"NVRAM", [] { char p[FE_PATH_MAX]; nvram_path(p, sizeof p); return std::vector<std::string>{p}; },
         [] { fake_probe.nvram_dirty = 1; save_nvram(); },
         [](const std::string& p) { return logged_with_a_reason("NVRAM save failed: " + p); }},
        {"settings", [] { return std::vector<std::string>{fe.settings_path}; }, [] { save_settings(); },
         [](const std::string& p) { return logged_with_a_reason("could not write settings to " + p); }},
        {"screenshot", [] { return names_by_second(fe.screenshots_dir, "shot-%Y%m%d-%H%M%S-007.png"); },
         [] {
             std::vector<uint32_t> pixels(320 * 224, 0x123456);
             last_screenshot_toast = take_screenshot(fe.screenshots_dir, pixels.data(), 320, 224, 0, 7).text;
         },
         [](const std::string& p) { return with_a_reason(last_screenshot_toast, "Screenshot failed: " + p); }},
        {"movie", [] { return names_by_second(fe.movies_dir, "movie-%Y%m%d-%H%M%S.femv"); },
         [] { start_recording(); },
         [](const std::string& p) { return with_a_reason(fe.toast_text, "Cannot write " + p); }},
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
            forget_messages();
            k.write();
            // The one the writer chose (a slow machine may have left the window: then again).
            for (const std::string& p : paths) {
                if (!k.refused_with(p)) continue;
                seen = true;
                EXPECT_TRUE(is_fifo(p)) << k.what;
                EXPECT_EQ(temporaries_beside(p), std::vector<std::string>{}) << k.what;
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
            EXPECT_EQ(temporaries_beside(targets[i]), std::vector<std::string>{}) << k.what;
            EXPECT_EQ(temporaries_beside(paths[i]), std::vector<std::string>{}) << k.what;
        }
        EXPECT_EQ(written, 1) << k.what;
        end_movies();
        for (const std::string& p : paths) std::remove(p.c_str());
    }
}

// ---- when a call fails ----

namespace {

// What stands for the file an earlier run left: no writer makes these bytes.
const std::string old_bytes = "the file as an earlier run left it\n";

void lay_old_files(const std::vector<std::string>& paths) {
    for (const std::string& p : paths) write_text(p, old_bytes);
}

// Arms the wrappers with every write cut short and, when fail_at is not 0, that call failing.
void arm(file_call kind = call_write, int fail_at = 0, int error = EIO) {
    faults = {};
    faults.armed = faults.short_writes = true;
    faults.kind = kind;
    faults.fail_at = fail_at;
    faults.error = error;
}

// Disarms the wrappers; whether the chosen call came.
bool disarm() {
    const bool fired = faults.fired;
    faults = {};
    return fired;
}

std::string movie_label_path() { return std::string(fe.movies_dir) + "/" + (fe.movie_label + 4); }

}  // namespace

// Each writer with each of its writes, syncs, renames and closes failing in turn, every write
// cut short so that a file takes many: the writer's message names the path, the old file keeps
// its bytes, no temporary stays beside it, and the next write, with nothing failing, replaces
// the file.
TEST(FeFiles, AFailedCallLeavesTheOldFileWhole) {
    fe_session s({"--no-menu"});
    ASSERT_TRUE(fe.game_running);
    for (const kept_file& k : kept_files()) {
        // The calls the writer makes, each one a place a failure can land.
        lay_old_files(k.paths());
        arm();
        k.write();
        int calls[call_kinds];
        std::copy(faults.seen, faults.seen + call_kinds, calls);
        disarm();
        end_movies();
        EXPECT_GT(calls[call_write], 2) << k.what;
        EXPECT_EQ(calls[call_fsync], 1) << k.what;
        EXPECT_EQ(calls[call_rename], 1) << k.what;
        for (int kind = 0; kind < call_kinds; ++kind) {
            for (int nth = 1; nth <= calls[kind]; ++nth) {
                const std::string at = std::string(k.what) + ", " + call_names[kind] + " " + std::to_string(nth);
                const std::vector<std::string> paths = k.paths();
                lay_old_files(paths);
                forget_messages();
                arm(file_call(kind), nth);
                k.write();
                EXPECT_TRUE(disarm()) << at;
                int named = 0;
                for (const std::string& p : paths) {
                    named += k.refused_with(p);
                    EXPECT_EQ(read_text(p), old_bytes) << at << ": " << p;
                }
                EXPECT_EQ(named, 1) << at << "; toast \"" << fe.toast_text << "\"";
                EXPECT_EQ(fe.movie_file, nullptr) << at;
                EXPECT_EQ(temporaries_beside(paths[0]), std::vector<std::string>{}) << at;

                forget_messages();
                k.write();
                int replaced = 0;
                for (const std::string& p : paths) {
                    EXPECT_FALSE(k.refused_with(p)) << at << ", then: " << p;
                    replaced += read_text(p) != old_bytes;
                }
                end_movies();
                EXPECT_EQ(replaced, 1) << at << ", then";
                EXPECT_EQ(temporaries_beside(paths[0]), std::vector<std::string>{}) << at << ", then";
            }
        }
    }
}

// A save, the settings and the NVRAM image, each failing for a cause a user meets, say which:
// the system's own words for it after the path. A full disk and a file system turned read-only
// are the wrapped calls failing as they would; a folder where the file goes and a folder the user
// may not write are real (the last not for root, whom the system lets write any folder).
TEST(FeFiles, EachSaveFailureNamesItsReason) {
    fe_session s({"--no-menu"});
    ASSERT_TRUE(fe.game_running);
    struct writer {
        const char* what;
        std::function<std::string()> path;
        std::function<void()> write;
        std::function<bool(const std::string& line)> said;
    };
    const writer writers[] = {
        {"state", [] { char p[FE_PATH_MAX]; state_path(1, p, sizeof p); return std::string(p); },
         [] { save_slot(1); }, [](const std::string& line) { return std::string(fe.toast_text) == line; }},
        {"NVRAM", [] { char p[FE_PATH_MAX]; nvram_path(p, sizeof p); return std::string(p); },
         [] { fake_probe.nvram_dirty = 1; save_nvram(); },
         [](const std::string& line) { return logged_since_mark(line); }},
        {"settings", [] { return std::string(fe.settings_path); }, [] { save_settings(); },
         [](const std::string& line) { return logged_since_mark(line); }},
    };
    const auto message = [](const writer& w, const std::string& p, const std::string& reason) {
        const std::string what = w.what;
        if (what == "state") return "Save failed: cannot write " + p + " (" + reason + ")";
        if (what == "NVRAM") return "NVRAM save failed: " + p + " (" + reason + ")";
        return "could not write settings to " + p + " (" + reason + ")";
    };
    struct cause {
        const char* what;
        std::string reason;
        file_call call = call_write;
        int error = 0;           // the wrapped call fails with this; 0: the files themselves
        bool folder_at = false;  // a folder where the file goes
        bool locked_folder = false;
    };
    const cause causes[] = {
        {"a full disk", "No space left on device", call_write, ENOSPC},
        {"a file system turned read-only", "Read-only file system", call_rename, EROFS},
        {"a failed sync", "Input/output error", call_fsync, EIO},
        {"a folder where the file goes", "Is a directory", call_write, 0, true},
        {"a folder that may not be written", "Permission denied", call_write, 0, false, true},
    };
    for (const writer& w : writers) {
        for (const cause& c : causes) {
            if (c.locked_folder && geteuid() == 0) continue;
            const std::string at = std::string(w.what) + ", " + c.what;
            const std::string p = w.path();
            const std::string folder = std::filesystem::path(p).parent_path().string();
            std::filesystem::remove(p);
            if (c.folder_at) {
                std::filesystem::create_directory(p);
            } else {
                write_text(p, old_bytes);
            }
            if (c.locked_folder) {
                ASSERT_EQ(chmod(folder.c_str(), 0555), 0) << at;
            }
            forget_messages();
            if (c.error) {
                faults = {};
                faults.armed = true;
                faults.kind = c.call;
                faults.fail_at = 1;
                faults.error = c.error;
            }
            w.write();
            EXPECT_TRUE(disarm() || !c.error) << at;
            if (c.locked_folder) chmod(folder.c_str(), 0755);
            EXPECT_TRUE(w.said(message(w, p, c.reason)))
                << at << "; toast \"" << fe.toast_text << "\"\n" << read_text(fe.log_path).substr(log_mark);
            if (c.folder_at) {
                EXPECT_TRUE(std::filesystem::is_directory(p)) << at;
            } else {
                EXPECT_EQ(read_text(p), old_bytes) << at;
            }
            std::filesystem::remove(p);
        }
    }
}

// Neither an interrupted write (made again) nor a folder that cannot be synced (the new file
// already stands under its name) is a failed write.
TEST(FeFiles, AnInterruptedWriteOrAnUnsyncedFolderIsNoFailure) {
    fe_session s({"--no-menu"});
    ASSERT_TRUE(fe.game_running);
    for (const kept_file& k : kept_files()) {
        for (const bool folder : {false, true}) {
            const std::string at = std::string(k.what) + (folder ? ", folder sync" : ", interrupted write");
            const std::vector<std::string> paths = k.paths();
            lay_old_files(paths);
            forget_messages();
            arm(call_write, folder ? 0 : 2, EINTR);
            faults.folder_sync_fails = folder;
            k.write();
            EXPECT_TRUE(disarm() || folder) << at;
            int replaced = 0;
            for (const std::string& p : paths) {
                EXPECT_FALSE(k.refused_with(p)) << at << ": " << p;
                replaced += read_text(p) != old_bytes;
            }
            end_movies();
            EXPECT_EQ(replaced, 1) << at;
            EXPECT_EQ(temporaries_beside(paths[0]), std::vector<std::string>{}) << at;
        }
    }
}

// The picture written at exit (--screenshot) goes the same way: a failed call leaves the old file
// whole, logs its path and makes the exit status 1; with nothing failing it is a PNG.
TEST(FeFiles, AFailedExitScreenshotLeavesTheOldFileWhole) {
    temp_dir out;
    const std::string shot = out.file("exit.png");
    for (int kind = 0; kind <= call_kinds; ++kind) {
        const bool failing = kind < call_kinds;
        const std::string at = failing ? call_names[kind] : "nothing failing";
        write_text(shot, old_bytes);
        fe_session s({"--no-menu", "--screenshot", shot});
        ASSERT_TRUE(s.running()) << at;
        fake_clock::advance_ms(100);
        s.pass();
        // The picture is the first file shutdown writes.
        arm(file_call(kind), failing ? 1 : 0);
        const int status = s.shutdown();
        EXPECT_EQ(disarm(), failing) << at;
        EXPECT_EQ(status, failing ? 1 : 0) << at;
        EXPECT_EQ(logged_with_a_reason("screenshot " + shot + " could not be written"), failing) << at;
        const std::string now = read_text(shot);
        if (failing)
            EXPECT_EQ(now, old_bytes) << at;
        else
            EXPECT_EQ(now.substr(0, 8), "\x89PNG\r\n\x1a\n") << at;
        EXPECT_EQ(temporaries_beside(shot), std::vector<std::string>{}) << at;
    }
}

// A recording whose next word cannot be written ends at once, and one whose words cannot be
// synced at its end is not reported saved: either way the message names the file and the
// reason, and the file keeps
// its start and every word written before, and plays. The recording after it is saved.
TEST(FeMovie, ARecordingThatCannotBeWrittenEndsAndSaysSo) {
    fe_session s({"--no-menu"});
    ASSERT_TRUE(fe.game_running);
    struct failing_call {
        const char* what;
        file_call kind;
        int words_kept;
        int error;
        std::string reason;   // the system's text for the error, after the path
    };
    const failing_call cases[] = {{"the third word", call_write, 2, ENOSPC, "No space left on device"},
                                  {"the closing sync", call_fsync, 5, EIO, "Input/output error"}};
    for (const failing_call& c : cases) {
        run_game_step();
        start_recording();
        ASSERT_NE(fe.movie_file, nullptr) << c.what;
        const std::string path = movie_label_path();
        arm(c.kind, c.kind == call_write ? 3 : 1, c.error);
        faults.short_writes = false;
        for (int i = 0; i < 5 && fe.movie_file; ++i) run_game_step();
        if (fe.movie_file) end_recording();
        EXPECT_TRUE(disarm()) << c.what;
        EXPECT_EQ(std::string(fe.toast_text), "Recording failed: cannot write " + path + " (" + c.reason + ")") << c.what;
        EXPECT_EQ(fe.movie_file, nullptr) << c.what;
        EXPECT_STREQ(fe.movie_label, "") << c.what;
        const std::vector<uint8_t> m = file_bytes(path);
        ASSERT_GE(m.size(), 12u) << c.what;
        EXPECT_EQ(m.size(), 12 + le32_at(&m[8]) + 4u * c.words_kept) << c.what;
        EXPECT_EQ(play_latest_movie(), 1) << c.what;
        end_movies();
    }
    run_game_step();
    start_recording();
    for (int i = 0; i < 5; ++i) run_game_step();
    end_recording();
    EXPECT_STREQ(fe.toast_text, "Recording saved");
}

// A failed NVRAM write is made again at the next due point though the game's image has not
// changed since (exporting it cleared the game's own flag): the image is not lost.
TEST(FeNvram, AFailedWriteIsMadeAgainAtTheNextDuePoint) {
    fe_session s({"--no-menu"});
    ASSERT_TRUE(fe.game_running);
    char p[FE_PATH_MAX];
    nvram_path(p, sizeof p);
    const std::string old_image(sizeof fake_probe.nvram, 'o'), new_image(sizeof fake_probe.nvram, 'n');
    write_text(p, old_image);
    std::memset(fake_probe.nvram, 'n', sizeof fake_probe.nvram);
    fake_probe.nvram_dirty = 1;
    arm(call_rename, 1);
    EXPECT_EQ(save_nvram(), 0);
    EXPECT_TRUE(disarm());
    EXPECT_EQ(read_text(p), old_image);
    ASSERT_EQ(fake_probe.nvram_dirty, 0) << "the export clears the game's flag";
    EXPECT_EQ(save_nvram(), 1);
    EXPECT_EQ(read_text(p), new_image);
    EXPECT_EQ(save_nvram(), 0) << "written: nothing more is due";
}

// ---- two writers of one file ----

namespace {

// One writer's whole file: 64 KiB of one byte, which names the writer and the write.
constexpr size_t record_size = 64 * 1024;
uint8_t record_byte(int writer, int nth) { return uint8_t(1 + (writer * 127 + nth) % 255); }

// Whether the bytes are one whole record: a torn file is shorter, or mixes two writes' bytes.
bool whole_record(const uint8_t* data, size_t length) {
    if (length != record_size) return false;
    for (size_t i = 1; i < length; ++i)
        if (data[i] != data[0]) return false;
    return true;
}

}  // namespace

// Two processes write one file at once, as two instances saving one slot do, each write cut into
// small pieces so that the writes interleave: every write succeeds, and a reader finds the file
// whole (the old one or one writer's whole new one) every time it looks, never empty or torn.
TEST(FeFiles, TwoProcessesWritingOneFileEachReplaceItWhole) {
    temp_dir dir;
    const std::string target = dir.file("slot01.fest");
    const std::vector<uint8_t> first(record_size, record_byte(2, 0));
    ASSERT_TRUE(write_file_atomic(target.c_str(), first.data(), first.size()));
    constexpr int writes = 150;
    pid_t writers[2];
    for (int w = 0; w < 2; ++w) {
        writers[w] = fork();
        ASSERT_GE(writers[w], 0);
        if (writers[w] == 0) {
            arm();   // every write cut in half, again and again: some seventeen per file
            int failed = 0;
            std::vector<uint8_t> bytes(record_size);
            for (int n = 0; n < writes; ++n) {
                std::fill(bytes.begin(), bytes.end(), record_byte(w, n));
                failed += !write_file_atomic(target.c_str(), bytes.data(), bytes.size());
            }
            _exit(failed > 250 ? 250 : failed);
        }
    }
    int reads = 0, torn = 0, running = 2, failed_writes = 0;
    while (running > 0) {
        size_t length = 0;
        uint8_t* data = read_whole_file(target.c_str(), &length, record_size * 2);
        ++reads;
        if (!data || !whole_record(data, length)) ++torn;
        std::free(data);
        for (pid_t& p : writers) {
            int status = 0;
            if (p > 0 && waitpid(p, &status, WNOHANG) == p) {
                p = 0;
                --running;
                failed_writes += WIFEXITED(status) ? WEXITSTATUS(status) : writes;
            }
        }
    }
    EXPECT_EQ(failed_writes, 0) << "of " << 2 * writes << " writes";
    EXPECT_EQ(torn, 0) << "of " << reads << " reads";
    size_t length = 0;
    uint8_t* last = read_whole_file(target.c_str(), &length, record_size * 2);
    ASSERT_NE(last, nullptr);
    EXPECT_TRUE(whole_record(last, length));
    EXPECT_TRUE(last[0] == record_byte(0, writes - 1) || last[0] == record_byte(1, writes - 1));
    std::free(last);
    EXPECT_EQ(temporaries_beside(target), std::vector<std::string>{});
}
