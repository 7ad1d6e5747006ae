// Files the frontend reads whole are judged by their size before a byte is read: one larger than
// the largest valid file of its kind is refused, naming the file and its size, and costs nothing.
#include <gtest/gtest.h>
#include <zlib.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "fake_game.h"
#include "frontend/file_actions.h"
#include "frontend/files.h"
#include "frontend/frontend_state.h"
#include "frontend/lifecycle.h"
#include "frontend/movies.h"
#include "frontend/nvram.h"
#include "frontend/profile.h"
#include "frontend/settings.h"
#include "frontend/states.h"
#include "support/fe_harness.h"
#include "support/state_files.h"

namespace fs = std::filesystem;

namespace {

constexpr uint64_t gib = uint64_t(1) << 30;
constexpr uint64_t mib = uint64_t(1) << 20;

// The fake game's files under a HOME (fake_data_dir), and the names its fingerprint gives.
std::string slot_name(int slot) {
    char name[32];
    if (slot == 0)
        std::snprintf(name, sizeof name, "autosave.fest");
    else
        std::snprintf(name, sizeof name, "slot%02d.fest", slot);
    return name;
}
std::string slot_file(const std::string& home, int slot) {
    return fake_data_dir(home) + "/states/fakegame-1234ABCD/" + slot_name(slot);
}
std::string nvram_file(const std::string& home) { return fake_data_dir(home) + "/nvram/fakegame-1234ABCD.nv"; }
std::string movie_file(const std::string& home) { return fake_data_dir(home) + "/movies/movie-20990101-000000.femv"; }

// A FESTATE1 container of the fake game (loaded ROM, fingerprint 0x1234ABCD) with the largest
// thumbnail a container may hold, 1024 x 1024, around the fake's 12-byte state: the largest valid
// state file of that game, 88 + 2,097,152 + 12 bytes.
std::vector<uint8_t> largest_fake_container() {
    constexpr uint32_t side = 1024;
    std::vector<uint8_t> c(80, 0);
    std::memcpy(c.data(), "FESTATE1", 8);
    le32_put(&c[8], 1);
    std::memcpy(&c[12], "fakegame", 8);
    std::memcpy(&c[28], "fake 1.0", 8);
    le32_put(&c[60], 0x1234ABCDu);
    le32_put(&c[72], 42);
    c[76] = side & 0xff, c[77] = side >> 8, c[78] = side & 0xff, c[79] = side >> 8;
    c.resize(80 + size_t(side) * side * 2, 0x5a);
    le32_append(c, 12);
    const std::vector<uint8_t> state = fake_state_bytes(42, 0);
    c.insert(c.end(), state.begin(), state.end());
    le32_append(c, static_cast<uint32_t>(crc32(0, c.data(), static_cast<uInt>(c.size()))));
    return c;
}
constexpr uint64_t largest_fake_state_file = 88 + 1024 * 1024 * 2 + 12;

}  // namespace

// Eleven 1 GiB slot files, a 1 GiB settings.ini, NVRAM image, profile and --state file, and a
// 1 GiB movie: the start reads none of them, and the game still starts. Each is refused with its
// name and size; the slot list shows every slot unusable. The movie and a slot are refused the
// same way when the player asks for them, still unread.
TEST(FeFileSizes, HugeFilesCostAStartNothing) {
    temp_dir given;
    const std::string state_arg = given.file("huge.fest"), profile_arg = given.file("huge.json");
    ASSERT_TRUE(sparse_file(state_arg, gib)) << state_arg;
    ASSERT_TRUE(sparse_file(profile_arg, gib)) << profile_arg;
    const uint64_t before = whole_file_bytes_read();
    fe_session s({"--no-menu", "--state", state_arg, "--profile", profile_arg}, false, nullptr,
                 [](const std::string& home) {
                     std::vector<std::string> huge = {fake_data_dir(home) + "/settings.ini", nvram_file(home),
                                                      movie_file(home)};
                     for (int slot = 0; slot < FE_SLOT_COUNT; slot++) huge.push_back(slot_file(home, slot));
                     for (const std::string& p : huge) ASSERT_TRUE(sparse_file(p, gib)) << p;
                 });
    ASSERT_TRUE(s.running());
    EXPECT_TRUE(fe.game_running) << "the game starts as it would without them";
    // What a start without those files reads (nothing of this fake game's) is all it reads.
    EXPECT_LT(whole_file_bytes_read() - before, 64 * 1024u);

    const std::string home = s.home.path;
    const std::string size = " is too large (1073741824 bytes, at most ";
    for (int slot = 0; slot < FE_SLOT_COUNT; slot++) {
        const SlotInfo& info = fe.slots[slot];
        EXPECT_EQ(info.exists, 1) << slot;
        EXPECT_EQ(info.valid, 0) << slot;
        EXPECT_EQ(std::string(info.error).rfind(slot_name(slot) + size, 0), 0u) << slot << ": " << info.error;
        EXPECT_EQ(info.thumbnail, nullptr) << slot;
    }
    const std::string log = read_text(fe.log_path);
    const std::string container_most = std::to_string(largest_fake_state_file) + ")";
    for (const std::string& line : {
             "--state " + state_arg + " rejected: huge.fest" + size + container_most,
             "state file " + slot_file(home, 3) + " refused: slot03.fest" + size + container_most,
             "NVRAM file " + nvram_file(home) + " ignored (unexpected size 1073741824)",
             "settings file " + fake_data_dir(home) + "/settings.ini ignored (the defaults are used): settings.ini" +
                 size + "16777216)",
             "profile " + profile_arg + " rejected: huge.json" + size + "16777216) (using adapter defaults)",
         })
        EXPECT_NE(log.find("] " + line + "\n"), std::string::npos) << line << "\nin\n" << log;

    const uint64_t asked = whole_file_bytes_read();
    EXPECT_EQ(play_latest_movie(), 0);
    EXPECT_EQ(std::string(fe.toast_text).rfind("movie-20990101-000000.femv" + size, 0), 0u) << fe.toast_text;
    EXPECT_EQ(fe.movie_data, nullptr);
    EXPECT_EQ(load_slot(3), 0);
    EXPECT_NE(std::string(fe.message_text).find("Slot 3 could not be loaded:\nslot03.fest" + size), std::string::npos)
        << fe.message_text;
    EXPECT_EQ(whole_file_bytes_read(), asked);
}

namespace {

// One kind of file at its limit: a valid file of exactly `most` bytes is read and taken; with
// one byte more it is refused unread, and the refusal names it and both sizes.
struct limit_case {
    const char* what;
    std::string path;
    uint64_t most;
    std::function<void(const std::string& path, uint64_t size)> write;   // valid content, padded to size
    std::function<bool()> take;                                          // reads it as the program does
    std::function<std::string()> refusal;                                // where the refusal shows
    std::string expected;                                                // the refusal's text for most + 1
};

// Text padded with spaces (which neither reader minds) to the size.
void padded_text(const std::string& path, uint64_t size, const std::string& text) {
    write_text(path, text + std::string(size - text.size(), ' '));
}

}  // namespace

TEST(FeFileSizes, TheLargestValidFileIsJudgedByItsContentOneByteMoreIsRefusedUnread) {
    fe_session s({});
    ASSERT_TRUE(s.running());
    ASSERT_EQ(fe.rom_loaded, 1);
    const uint64_t movie_most = 12 + largest_fake_state_file + 4 * uint64_t(movie_frame_limit);
    GameProfile profile;
    const std::string nvram = nvram_file(s.home.path), movie = movie_file(s.home.path);
    const std::string settings = fe.settings_path, profile_path = s.home.file("sized.json");
    // The first line of the log, since the case began, that begins as the expected refusal does
    // (its first two words, "NVRAM file" or "settings file"): a refused file's log goes on to say
    // where it is kept.
    size_t log_mark = 0;
    std::string expected_start;
    const auto logged_refusal = [&] {
        const std::string log = read_text(fe.log_path);
        const size_t at = log.find("] " + expected_start, log_mark);
        if (at == std::string::npos) return std::string();
        return log.substr(at + 2, log.find('\n', at) - at - 2);
    };
    const limit_case cases[] = {
        {"a slot's state file", slot_file(s.home.path, 1), largest_fake_state_file,
         [](const std::string& path, uint64_t size) {
             ASSERT_TRUE(sparse_file(path, size, largest_fake_container())) << path;
         },
         [] {
             scan_slots();
             return fe.slots[1].valid == 1;
         },
         [] { return std::string(fe.slots[1].error); },
         "slot01.fest is too large (2097253 bytes, at most 2097252)"},
        {"a movie", movie, movie_most,
         [](const std::string& path, uint64_t size) {
             std::vector<uint8_t> head = {'F', 'E', 'M', 'O', 'V', 'I', 'E', '1'};
             const std::vector<uint8_t> c = largest_fake_container();
             le32_append(head, static_cast<uint32_t>(c.size()));
             head.insert(head.end(), c.begin(), c.end());
             ASSERT_TRUE(sparse_file(path, size, head)) << path;   // then input words of 0 to the end
         },
         [] {
             const bool played = play_latest_movie() == 1 && fe.movie_size == fe.movie_pos + 4 * size_t(movie_frame_limit);
             end_movies();
             return played;
         },
         [] { return std::string(fe.toast_text); },
         "movie-20990101-000000.femv is too large (" + std::to_string(movie_most + 1) + " bytes, at most " +
             std::to_string(movie_most) + ")"},
        {"the NVRAM image", nvram, 128,
         [](const std::string& path, uint64_t size) { write_text(path, std::string(size, 'y')); },
         [] {
             fake_probe.nvram[0] = 0;
             restore_nvram();
             return fake_probe.nvram[0] == 'y' && !fe.nvram_file_stale;
         },
         logged_refusal, "NVRAM file " + nvram + " ignored (unexpected size 129)"},
        {"settings.ini", settings, 16 * mib,
         [](const std::string& path, uint64_t size) { padded_text(path, size, "[ui]\nslot=7\n"); },
         [] {
             fe.slot = 1;
             read_settings();
             return fe.slot == 7;
         },
         logged_refusal,
         "settings file " + settings +
             " ignored (the defaults are used): settings.ini is too large (16777217 bytes, at most 16777216)"},
        {"a profile", profile_path, 16 * mib,
         [](const std::string& path, uint64_t size) {
             padded_text(path, size, R"({"id": "fakegame", "title": "Sized"})");
         },
         [&] { return load_profile(profile, profile_path.c_str()) && std::string(profile.title) == "Sized"; },
         [&] { return std::string(profile.message); },
         "sized.json is too large (16777217 bytes, at most 16777216)"},
    };
    for (const limit_case& c : cases) {
        c.write(c.path, c.most);
        ASSERT_EQ(fs::file_size(c.path), c.most) << c.what;
        uint64_t before = whole_file_bytes_read();
        EXPECT_TRUE(c.take()) << c.what << " at its limit";
        EXPECT_EQ(whole_file_bytes_read() - before, c.most) << c.what << " at its limit";

        c.write(c.path, c.most + 1);
        log_mark = read_text(fe.log_path).size();
        expected_start = c.expected.substr(0, c.expected.find(' ', c.expected.find(' ') + 1));
        before = whole_file_bytes_read();
        EXPECT_FALSE(c.take()) << c.what << " one byte over";
        EXPECT_EQ(whole_file_bytes_read(), before) << c.what << " one byte over";
        EXPECT_EQ(c.refusal(), c.expected) << c.what;
        fs::remove(c.path);
    }
}

// A recording ends once it holds the most frames a movie may, so every recording plays back.
TEST(FeFileSizes, ARecordingEndsAtTheLongestMovie) {
    fe_session s({"--no-menu"});
    start_recording();
    ASSERT_NE(fe.movie_file, nullptr);
    const std::string path = fe.movies_dir + std::string("/") + (fe.movie_label + 4);
    std::fflush(fe.movie_file);
    const uint64_t head = fs::file_size(path);
    // As if all but two frames had been recorded already.
    fe.movie_frames_recorded = movie_frame_limit - 2;
    run_game_step();
    EXPECT_NE(fe.movie_file, nullptr);
    run_game_step();
    EXPECT_EQ(fe.movie_file, nullptr) << "the recording ended with its last frame";
    EXPECT_EQ(std::string(fe.toast_text), "Recording saved");
    run_game_step();
    EXPECT_EQ(fs::file_size(path), head + 8) << "two words, and none after the end";
}
