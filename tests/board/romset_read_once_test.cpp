// An archive is read from its file once: the checks judge those bytes and the library opens
// exactly them, so a file changed after its reading reaches nothing.
#include "board/romset.h"
#include "board/zip_archive.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/romset_archives.h"

namespace {

// The set's rows stored, after `extra` members of other names, so the directory holds 27 + extra.
std::vector<raw_entry> set_after(int extra) {
    std::vector<raw_entry> entries;
    for (int i = 0; i < extra; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "m%05d", i);
        entries.push_back(honest_stored(name, {}));
    }
    for (int r = 0; r < rom_set_row_count; ++r)
        entries.push_back(honest_stored(small_set().rows[r].name, small_row(r)));
    return entries;
}

// The last `records` x 22 bytes of the file: one end record with a comment of zeros filling them
// (an archive the checks accept), or `records` copies of that end record without the comment (the
// archive that costs the library one directory read per record). Both the same length, so the one
// can be written over the other in place.
std::vector<uint8_t> with_tail(std::vector<uint8_t> zip, int records, bool hostile) {
    const std::vector<uint8_t> end(zip.end() - 22, zip.end());
    if (hostile) {
        for (int i = 1; i < records; ++i) zip.insert(zip.end(), end.begin(), end.end());
        return zip;
    }
    const size_t comment = size_t(records - 1) * 22;
    zip[zip.size() - 2] = uint8_t(comment);
    zip[zip.size() - 1] = uint8_t(comment >> 8);
    zip.resize(zip.size() + comment, 0);
    return zip;
}

// Runs `change` on the file once the next open has read it, before the library opens what was read.
struct change_after_read {
    static inline std::function<void(const char*)> change;
    explicit change_after_read(std::function<void(const char*)> f) {
        change = std::move(f);
        zip_after_read = [](const char* path) {
            if (change) change(path);
            change = nullptr;   // once
        };
    }
    ~change_after_read() {
        zip_after_read = nullptr;
        change = nullptr;
    }
};

// Writes bytes over the file in place, from offset `at`, as another program rewriting it would.
void write_in_place(const char* path, const std::vector<uint8_t>& bytes, size_t at) {
    const int fd = ::open(path, O_WRONLY);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(pwrite(fd, bytes.data() + at, bytes.size() - at, off_t(at)), ssize_t(bytes.size() - at));
    ::close(fd);
}

}  // namespace

// A file whose last 65,516 bytes turn, between its reading and its opening, from one end record
// with a long comment into 2,978 end records (each stating a directory of 4,096 members), or that
// is cut, grown or replaced then: the open reads the file's bytes once, exactly as many as were
// judged, the library reads one directory (of the members judged), and the check and the load
// take the archive as it was read. Opened again afterwards, the changed file is refused on its own.
TEST(RomSetReadOnce, AFileChangedAfterItsReadingCannotReachTheLibrary) {
    romset_temp_dir dir;
    constexpr int records = 2978;
    const std::vector<uint8_t> plain = raw_zip(set_after(int(most_zip_members) - rom_set_row_count));
    const std::vector<uint8_t> good = with_tail(plain, records, false);
    const std::vector<uint8_t> hostile = with_tail(plain, records, true);
    ASSERT_EQ(good.size(), hostile.size());
    const size_t tail_at = plain.size() - 22;
    ASSERT_EQ(good.size() - tail_at, 65516u);
    const std::string path = dir.file("flips.zip").string();
    const std::string other = dir.file("other.zip").string();
    ASSERT_TRUE(write_file(other, raw_zip(set_after(0))));

    struct change_case {
        const char* what;
        std::function<void(const char*)> change;
        const char* refused_after;  // the reason the changed file is refused when read on its own
    };
    const change_case cases[] = {
        {"the tail turned into 2,978 end records", [&](const char* p) { write_in_place(p, hostile, tail_at); },
         "more than one end record"},
        {"the file cut to nothing", [](const char* p) { ::truncate(p, 0); }, "no end record"},
        {"a megabyte of end records added",
         [&](const char* p) {
             std::vector<uint8_t> more = hostile;
             for (int i = 0; i < 1 << 15; ++i) more.insert(more.end(), hostile.end() - 22, hostile.end());
             ASSERT_TRUE(write_file(p, more));
         },
         "more than one end record"},
        {"another archive renamed over it", [&](const char* p) { std::filesystem::copy_file(other, p,
             std::filesystem::copy_options::overwrite_existing); }, nullptr},
    };
    enum { archive_open, set_check, set_load };
    for (const change_case& c : cases) {
        for (const int how : {archive_open, set_check, set_load}) {
            ASSERT_TRUE(write_file(path, good)) << c.what;
            const uint64_t bytes = zip_file_bytes_read(), directories = zip_directories_read();
            change_after_read on(c.change);
            std::string message = "(unchanged)";
            rom_regions regions;
            zip_archive archive;
            if (how == archive_open) {
                ASSERT_TRUE(archive.open(path.c_str())) << c.what << ": " << archive.refusal();
                // The library holds the members judged, and reads the members' bytes as they were.
                const int64_t first = archive.find("m00000"), last = archive.find("t26.rom");
                EXPECT_EQ(first, 0) << c.what;
                EXPECT_EQ(last, int64_t(most_zip_members) - 1) << c.what;
                std::vector<uint8_t> data;
                EXPECT_TRUE(archive.read(last, small_row_size, data)) << c.what;
                EXPECT_EQ(data, small_row(26)) << c.what;
            } else if (how == set_check) {
                EXPECT_TRUE(check_rom_archive(path.c_str(), message, small_set())) << c.what << ": " << message;
            } else {
                EXPECT_TRUE(load_rom_set(path.c_str(), regions, message, small_set())) << c.what << ": " << message;
                EXPECT_EQ(regions.main_program.size(), 524288u) << c.what;
            }
            EXPECT_EQ(message, "(unchanged)") << c.what;
            EXPECT_EQ(zip_file_bytes_read() - bytes, good.size()) << c.what << ", way " << how;
            EXPECT_EQ(zip_directories_read() - directories, 2u) << c.what << ", way " << how;
        }
        zip_archive again;
        EXPECT_EQ(again.open(path.c_str()), c.refused_after == nullptr) << c.what;
        EXPECT_EQ(again.refusal(), c.refused_after ? c.refused_after : "") << c.what;
    }
}

// A check reads the file once and a load once too, the load judging the directory once and the
// library reading it once: the bytes read are the file's size, and the directories two.
TEST(RomSetReadOnce, ACheckAndALoadEachReadTheFileOnce) {
    romset_temp_dir dir;
    const std::string path = dir.file("set.zip").string();
    ASSERT_TRUE(write_zip(path, small_members()));
    const uint64_t size = std::filesystem::file_size(path);
    uint64_t bytes = zip_file_bytes_read(), directories = zip_directories_read();
    std::string message;
    EXPECT_TRUE(check_rom_archive(path.c_str(), message, small_set())) << message;
    EXPECT_EQ(zip_file_bytes_read() - bytes, size);
    EXPECT_EQ(zip_directories_read() - directories, 2u);
    bytes = zip_file_bytes_read(), directories = zip_directories_read();
    rom_regions regions;
    EXPECT_TRUE(load_rom_set(path.c_str(), regions, message, small_set())) << message;
    EXPECT_EQ(zip_file_bytes_read() - bytes, size);
    EXPECT_EQ(zip_directories_read() - directories, 2u);
}

// A file larger than most_zip_archive_bytes is refused by its size, before a byte of it is read or
// held: a sparse one costs nothing on the disk, and nothing here either.
TEST(RomSetReadOnce, AFileOverTheCapIsRefusedUnread) {
    romset_temp_dir dir;
    const std::string path = dir.file("huge.zip").string();
    ASSERT_TRUE(write_file(path, raw_zip(set_after(0))));
    for (const uint64_t size : {most_zip_archive_bytes + 1, uint64_t(1) << 40}) {
        std::filesystem::resize_file(path, size);
        const uint64_t bytes = zip_file_bytes_read();
        std::string message;
        EXPECT_FALSE(check_rom_archive(path.c_str(), message, small_set()));
        EXPECT_EQ(message, "Cannot open \"" + path + "\" as a zip archive. Too large (" + std::to_string(size) +
                               " bytes, at most 268,435,456).");
        EXPECT_EQ(zip_file_bytes_read(), bytes) << size;
        EXPECT_EQ(zip_stated_member_count(path.c_str()), -1) << size;
    }
}
