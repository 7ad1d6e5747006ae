// Paths, folder listing, whole-file input, atomic output and the log.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "frontend/files.h"
#include "support/fe_harness.h"

namespace fs = std::filesystem;

TEST(FePaths, JoinAddsOneSeparator) {
    struct {
        const char* folder;
        const char* name;
        const char* want;
    } cases[] = {
        {"/data", "x", "/data/x"},
        {"/data/", "x", "/data/x"},
        {"C:\\games\\", "x", "C:\\games\\x"},
        {"", "x", "/x"},  // an empty folder still gets the separator
        {"rel", "a/b", "rel/a/b"},
    };
    for (const auto& c : cases) {
        char out[64];
        EXPECT_TRUE(path_join(out, sizeof out, c.folder, c.name)) << c.folder;
        EXPECT_STREQ(out, c.want) << c.folder;
    }
    char small[8];
    EXPECT_FALSE(path_join(small, sizeof small, "/data", "xyz"));  // "/data/xyz" needs 10 bytes
    EXPECT_STREQ(small, "/data/x");
    EXPECT_TRUE(path_join(small, sizeof small, "/data", "x"));
}

TEST(FePaths, ParentAndFileName) {
    struct {
        const char* path;
        const char* parent;
        const char* name;
    } cases[] = {
        {"/home", "/", "home"},
        {"/a/b", "/a", "b"},
        {"/a/b/", "/a/b", ""},
        {"bare", "", "bare"},
        {"C:\\games", "C:\\", "games"},
        {"a\\b/c", "a\\b", "c"},
        {"/", "/", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        char out[64];
        path_parent(c.path, out, sizeof out);
        EXPECT_STREQ(out, c.parent) << c.path;
        EXPECT_STREQ(path_file_name(c.path), c.name) << c.path;
    }
}

TEST(FePaths, ListingSortsFoldersFirstAndSkipsHidden) {
    temp_dir d;
    write_text(d.file("b.zip"), "b");
    write_text(d.file("A.zip"), "a");
    write_text(d.file(".hidden"), "h");
    fs::create_directory(d.file("roms"));
    fs::create_directory(d.file("Zeta"));
    DirEntry* entries = nullptr;
    int n = list_directory(d.path.c_str(), &entries);
    ASSERT_EQ(n, 4);
    const char* names[] = {"roms", "Zeta", "A.zip", "b.zip"};
    const int folders[] = {1, 1, 0, 0};
    for (int i = 0; i < n; i++) {
        EXPECT_STREQ(entries[i].name, names[i]) << i;
        EXPECT_EQ(entries[i].is_folder, folders[i]) << i;
    }
    std::free(entries);

    EXPECT_EQ(list_directory(d.file("missing").c_str(), &entries), -1);
    EXPECT_EQ(entries, nullptr);
    fs::create_directory(d.file("empty"));
    EXPECT_EQ(list_directory(d.file("empty").c_str(), &entries), 0);
    std::free(entries);
}

TEST(FePaths, MakeDirectoriesCreatesEveryLevel) {
    temp_dir d;
    EXPECT_TRUE(make_directories(d.file("a/b/c/").c_str()));
    EXPECT_TRUE(is_directory(d.file("a/b/c").c_str()));
    EXPECT_TRUE(make_directories(d.file("a/b").c_str())) << "an existing folder";
    write_text(d.file("file"), "x");
    EXPECT_FALSE(make_directories(d.file("file").c_str()));
    EXPECT_FALSE(make_directories(d.file("file/sub").c_str()));
    EXPECT_TRUE(is_regular_file(d.file("file").c_str()));
    EXPECT_FALSE(is_regular_file(d.file("a").c_str()));
}

TEST(FePaths, ReadWholeFile) {
    temp_dir d;
    write_text(d.file("empty"), "");
    size_t len = 99;
    uint8_t* data = read_whole_file(d.file("empty").c_str(), &len, 0);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(len, 0u);
    EXPECT_EQ(data[0], 0);
    std::free(data);

    write_text(d.file("bytes"), std::string("ab\0cd", 5));
    data = read_whole_file(d.file("bytes").c_str(), &len, 5);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(len, 5u);
    EXPECT_EQ(std::memcmp(data, "ab\0cd\0", 6), 0);
    std::free(data);

    EXPECT_EQ(read_whole_file(d.file("missing").c_str(), &len, 100), nullptr);
    EXPECT_EQ(read_whole_file(d.path.c_str(), &len, 100), nullptr) << "a folder";
    // A named pipe with no writer: opening it would wait for one, so it is refused unopened.
    ASSERT_EQ(mkfifo(d.file("pipe").c_str(), 0600), 0);
    EXPECT_EQ(read_whole_file(d.file("pipe").c_str(), &len, 100), nullptr) << "a pipe";
}

// The limit is the largest file read; one byte more and nothing of it is read. A sparse 4 GiB
// file (no disk space taken) is judged by its size alone, as a small one is.
TEST(FePaths, ReadWholeFileJudgesTheSizeFirst) {
    temp_dir d;
    struct limit_case {
        const char* name;
        uint64_t size;
        uint64_t most;
        bool read;
    };
    const limit_case cases[] = {
        {"at", 100, 100, true},
        {"over", 101, 100, false},
        {"empty", 0, 0, true},
        {"one", 1, 0, false},
        {"huge", uint64_t(4) << 30, uint64_t(16) << 20, false},
    };
    for (const limit_case& c : cases) {
        const std::string path = d.file(c.name);
        const int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
        ASSERT_GE(fd, 0) << c.name;
        ASSERT_EQ(ftruncate(fd, static_cast<off_t>(c.size)), 0) << c.name;
        close(fd);
        const uint64_t before = whole_file_bytes_read();
        size_t len = 99;
        uint64_t too_large = 99;
        uint8_t* data = read_whole_file(path.c_str(), &len, c.most, &too_large);
        if (c.read) {
            ASSERT_NE(data, nullptr) << c.name;
            EXPECT_EQ(len, c.size) << c.name;
            EXPECT_EQ(too_large, 0u) << c.name;
            EXPECT_EQ(whole_file_bytes_read() - before, c.size) << c.name;
        } else {
            EXPECT_EQ(data, nullptr) << c.name;
            EXPECT_EQ(len, 0u) << c.name;
            EXPECT_EQ(too_large, c.size) << c.name;
            EXPECT_EQ(whole_file_bytes_read(), before) << c.name;
        }
        std::free(data);
    }
}

TEST(FePaths, AtomicWriteReplacesOrLeavesTheOldTarget) {
    temp_dir d;
    const std::string target = d.file("settings.ini");
    write_text(target, "old");
    EXPECT_TRUE(write_file_atomic(target.c_str(), "new", 3));
    EXPECT_EQ(read_text(target), "new");
    EXPECT_EQ(temporaries_beside(target), std::vector<std::string>{});
    EXPECT_TRUE(write_file_atomic(target.c_str(), "", 0));
    EXPECT_EQ(read_text(target), "");

    // A target that is a folder cannot be replaced: the rename fails after the write.
    const std::string folder = d.file("states");
    fs::create_directory(folder);
    write_text(folder + "/keep", "kept");
    EXPECT_FALSE(write_file_atomic(folder.c_str(), "data", 4));
    EXPECT_TRUE(is_directory(folder.c_str()));
    EXPECT_EQ(read_text(folder + "/keep"), "kept");
    EXPECT_EQ(temporaries_beside(folder), std::vector<std::string>{});

    // No folder for the temporary: nothing written at all.
    EXPECT_FALSE(write_file_atomic(d.file("missing/x").c_str(), "data", 4));
    EXPECT_FALSE(file_exists(d.file("missing")));
}

namespace {

std::string link_text(const std::string& path) {
    std::error_code e;
    const fs::path p = fs::read_symlink(path, e);
    return e ? std::string() : p.string();
}

bool is_fifo(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

// Every name in a folder, so a test can see that nothing was left behind.
std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

// Renaming over a pipe, a device or a folder would replace it, and opening a pipe to write would
// wait for a reader: both writers refuse what is not a regular file, through links too, and
// leave it, and the folder, as they were.
TEST(FePaths, WritersRefuseWhatIsNotARegularFile) {
    temp_dir d;
    ASSERT_EQ(mkfifo(d.file("pipe").c_str(), 0600), 0);
    fs::create_directory(d.file("folder"));
    fs::create_symlink("pipe", d.file("link-to-pipe"));
    fs::create_symlink(d.file("folder"), d.file("link-to-folder"));
    fs::create_symlink("loop-b", d.file("loop-a"));
    fs::create_symlink("loop-a", d.file("loop-b"));
    std::vector<std::string> targets = {"pipe", "folder", "link-to-pipe", "link-to-folder", "loop-a"};
    // A device node of our own where the system lets the test make one (null's numbers).
    if (mknod(d.file("device").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0) targets.push_back("device");
    const std::vector<std::string> before = names_in(d.path);
    for (const std::string& name : targets) {
        const std::string path = d.file(name);
        EXPECT_FALSE(write_file_atomic(path.c_str(), "data", 4)) << name;
        FILE* f = open_file_for_writing(path.c_str());
        EXPECT_EQ(f, nullptr) << name;
        if (f) std::fclose(f);
        EXPECT_EQ(names_in(d.path), before) << name << ": something was left or replaced";
    }
    EXPECT_TRUE(is_fifo(d.file("pipe")));
    EXPECT_TRUE(is_directory(d.file("folder").c_str()));
    EXPECT_EQ(link_text(d.file("link-to-pipe")), "pipe");
}

// A link is followed: the file it names gets the bytes and the link stays as it was, relative
// or absolute, through a chain, and to a file that does not exist yet.
TEST(FePaths, WritersFollowLinks) {
    temp_dir d;
    fs::create_directory(d.file("real"));
    write_text(d.file("real/settings.ini"), "old");
    struct link_case {
        const char* link;
        std::string points_to;   // as the link holds it
        std::string file;        // the file written
    };
    const link_case cases[] = {
        {"relative", "real/settings.ini", d.file("real/settings.ini")},
        {"absolute", d.file("real/settings.ini"), d.file("real/settings.ini")},
        {"chain", "relative", d.file("real/settings.ini")},
        {"dangling", "real/new.ini", d.file("real/new.ini")},
    };
    for (const link_case& c : cases) fs::create_symlink(c.points_to, d.file(c.link));
    int n = 0;
    for (const link_case& c : cases) {
        for (bool atomic : {true, false}) {
            const std::string text = std::string(c.link) + " " + std::to_string(n++);
            const std::string path = d.file(c.link);
            if (atomic) {
                ASSERT_TRUE(write_file_atomic(path.c_str(), text.data(), text.size())) << c.link;
            } else {
                FILE* f = open_file_for_writing(path.c_str());
                ASSERT_NE(f, nullptr) << c.link;
                std::fputs(text.c_str(), f);
                std::fclose(f);
            }
            EXPECT_EQ(link_text(path), c.points_to) << c.link << " stays a link";
            EXPECT_EQ(read_text(c.file), text) << c.link;
            EXPECT_EQ(read_text(path), text) << c.link;
            EXPECT_EQ(temporaries_beside(c.file), std::vector<std::string>{}) << c.link;
        }
    }
    // Writing from the start: a shorter text leaves nothing of a longer one.
    FILE* f = open_file_for_writing(d.file("real/settings.ini").c_str());
    ASSERT_NE(f, nullptr);
    std::fputs("x", f);
    std::fclose(f);
    EXPECT_EQ(read_text(d.file("real/settings.ini")), "x");
}

TEST(FePaths, HomeAndBrowserLocations) {
    const char* saved = std::getenv("HOME");
    std::string home = saved ? saved : "";
    unsetenv("HOME");
    char out[64];
    EXPECT_FALSE(home_folder(out, sizeof out));
    DirEntry* rows = nullptr;
    int n = browser_locations(&rows);
    ASSERT_GE(n, 1);
    EXPECT_STREQ(rows[0].name, "/");
    std::free(rows);

    setenv("HOME", "/nowhere/at/all", 1);
    EXPECT_TRUE(home_folder(out, sizeof out));
    EXPECT_STREQ(out, "/nowhere/at/all");
    n = browser_locations(&rows);
    ASSERT_GE(n, 2);
    EXPECT_STREQ(rows[0].name, "/nowhere/at/all");
    EXPECT_EQ(rows[0].is_folder, 1);
    EXPECT_STREQ(rows[1].name, "/");
    std::free(rows);
    if (saved)
        setenv("HOME", home.c_str(), 1);
    else
        unsetenv("HOME");
}

TEST(FeLog, LinesCarryTheTimeOnStandardErrorAndInTheFile) {
    temp_dir d;
    const std::string path = d.file("frontend.log");
    write_text(path, "from an earlier run\n");
    log_open(path.c_str());
    testing::internal::CaptureStderr();
    log_printf("hello %d", 5);
    log_printf("%s", std::string(3000, 'z').c_str());
    const std::string err = testing::internal::GetCapturedStderr();
    // Each line is in the file before the next is logged.
    const std::string file = read_text(path);
    log_close();
    const std::regex line("\\[[0-2][0-9]:[0-5][0-9]:[0-6][0-9]\\] hello 5\n"
                          "\\[[0-2][0-9]:[0-5][0-9]:[0-6][0-9]\\] z{2047}\n");
    EXPECT_TRUE(std::regex_match(err, line)) << err.substr(0, 40);
    EXPECT_TRUE(std::regex_match(file, line)) << file.substr(0, 40);

    testing::internal::CaptureStderr();
    log_printf("after close");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("] after close\n"), std::string::npos);
    EXPECT_EQ(read_text(path), file);
}

// Opening a pipe to write would wait for a reader: the log refuses it unopened, as the other
// writers do, and the run goes on logging to standard error.
TEST(FeLog, APipeWhereTheLogGoesIsLeftAlone) {
    temp_dir d;
    const std::string path = d.file("frontend.log");
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    log_open(path.c_str());
    testing::internal::CaptureStderr();
    log_printf("still logged");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("] still logged\n"), std::string::npos);
    log_close();
    EXPECT_TRUE(is_fifo(path));
}
