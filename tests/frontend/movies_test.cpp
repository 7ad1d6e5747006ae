// Input movies: the FEMOVIE1 file, recording, playback and every way they end.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <vector>

#include "fake_game.h"
#include "frontend/file_actions.h"
#include "frontend/frontend_state.h"
#include "frontend/lifecycle.h"
#include "frontend/menu.h"
#include "support/fe_harness.h"
#include "support/state_files.h"

namespace {

// The keys of the fake's first three rows and their bits.
struct key_bit {
    SDL_Scancode key;
    uint32_t bit;
};
// The three bits span the words 0 to 7, which is the range word_of_frame stays in, so each of its
// words can be held with these keys.
const key_bit keys_and_bits[] = {{SDL_SCANCODE_UP, 0x1}, {SDL_SCANCODE_LCTRL, 0x2}, {SDL_SCANCODE_1, 0x4}};

// Holds the keys of the bits in word; the word a frame then builds is word.
void hold_word(uint32_t word) {
    // Writes both states, so the keys of an earlier word are let go: after 0x7, a call with 0x5
    // keeps UP and 1 down and releases LCTRL.
    for (const auto& k : keys_and_bits) fake_clock::keys[k.key] = (word & k.bit) != 0;
}

std::string movie_path(const std::string& name) { return std::string(fe.movies_dir) + "/" + name; }

// Returns the entry the iteration happens to visit last, or an empty string for an empty folder.
// The order is unspecified, so the answer is definite while the folder holds a single entry.
std::string only_movie() {
    std::string found;
    for (const auto& e : std::filesystem::directory_iterator(fe.movies_dir)) found = e.path().filename().string();
    return found;
}

// Words of a recording: a walk through the three keys that changes every frame, from none (the
// start of a recording blocks keys until all are let go).
uint32_t word_of_frame(int i) { return static_cast<uint32_t>((i * 5) % 8); }

// Records k frames from a running session (after one free frame so the start's block is over).
std::string record_frames(int k, std::vector<uint32_t>* given = nullptr) {
    hold_word(0);
    run_game_step();
    start_recording();
    for (int i = 0; i < k; i++) {
        // The words run 0, 5, 2, 7, 4, 1, 6, 3 and then repeat, so a word that is lost, doubled or
        // shifted by one frame shows in a comparison.
        hold_word(word_of_frame(i));
        run_game_step();
        // Keeps the word that reached the game, not the one asked for, so a playback is later
        // compared with what the game saw.
        if (given) given->push_back(fake_probe.last_inputs);
    }
    // Without this the last word would stay held in the frames the caller runs next. For k = 40
    // that is word 3 (39 * 5 = 195, 195 mod 8), which is UP and LCTRL.
    hold_word(0);
    const std::string name = only_movie();
    stop_recording();
    return name;
}

}  // namespace

TEST(FeMovie, ARecordingIsTheStartingStateThenOneWordPerFrame) {
    fe_session s({"--no-menu"});
    const int k = 23;
    hold_word(0);
    run_game_step();
    // Taken before the start because the file holds the state of that moment; the payload check
    // below rebuilds the state from this number.
    const uint32_t start_frame = fake_probe.frame;
    fake_probe.last_inputs = 0;
    start_recording();
    const std::string name = only_movie();
    // Both digit groups have a fixed width, so comparing two names as text also compares their
    // numbers. Playing the latest movie relies on that when it takes the greatest name.
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(movie-\d{8}-\d{6}\.femv)"))) << name;
    EXPECT_EQ(std::string(fe.movie_label), "REC " + name);
    EXPECT_EQ(std::string(fe.toast_text), "Recording inputs to " + name);
    EXPECT_FALSE(fe.menu_open);
    EXPECT_EQ(fake_probe.reset_calls, 1) << "recording starts from the current moment, not a reset";

    std::vector<uint32_t> given;
    for (int i = 0; i < k; i++) {
        hold_word(word_of_frame(i));
        run_game_step();
        given.push_back(fake_probe.last_inputs);
        // Recording must pass live input through unchanged. The file's words are compared with the
        // same list further down, which ties keys, game and file together.
        EXPECT_EQ(given.back(), word_of_frame(i)) << i;
    }
    stop_recording();
    EXPECT_EQ(fe.movie_file, nullptr);
    EXPECT_STREQ(fe.toast_text, "Recording saved");
    EXPECT_STREQ(fe.movie_label, "");

    const auto m = file_bytes(movie_path(name));
    // The reads below need the 12-byte head: 8 bytes of magic and the container's size as 4
    // little-endian bytes.
    ASSERT_GE(m.size(), 12u);
    EXPECT_EQ(std::memcmp(m.data(), "FEMOVIE1", 8), 0);
    const uint32_t n = le32_at(&m[8]);
    const size_t thumb = 160 * 112 * 2;
    // The 88 fixed bytes are 84 outside the thumbnail and ahead of the payload, plus 4 for the CRC
    // at the end. With 35840 thumbnail bytes and a 12-byte payload, n is 35940.
    EXPECT_EQ(n, 88 + thumb + 12);
    // 12 + 35940 + 4 * 23 = 36044 bytes: nothing follows the last word, so the number of frames
    // comes from the file's length.
    ASSERT_EQ(m.size(), 12 + n + 4u * k);
    // The embedded container: its own magic, its payload the state at the start, its CRC.
    const uint8_t* c = &m[12];
    EXPECT_EQ(std::memcmp(c, "FESTATE1", 8), 0);
    EXPECT_EQ(std::vector<uint8_t>(c + 84 + thumb, c + 96 + thumb), fake_state_bytes(start_frame, 0));
    // The CRC covers the container without its own last four bytes. Neither the movie's head nor
    // its input words are part of it.
    EXPECT_EQ(le32_at(c + n - 4), crc32(0, c, n - 4));
    for (int i = 0; i < k; i++) EXPECT_EQ(le32_at(&m[12 + n + 4 * i]), given[i]) << i;
}

namespace {
std::vector<long> file_size_at_set_inputs;
// Stands in for the fake's set_inputs and notes the recording's length at the moment the game is
// handed its word. It then forwards the word, so the game runs as usual; without a recording
// nothing is noted.
void measuring_set_inputs(uint32_t word) {
    if (fe.movie_file) {
        std::fflush(fe.movie_file);
        file_size_at_set_inputs.push_back(std::ftell(fe.movie_file));
    }
    fake_game_descriptor()->set_inputs(word);
}
const GameDescriptor* measuring_game() {
    // Static, so the pointer stays valid after the return. It is a copy with one callback
    // exchanged, which leaves the fake's own descriptor as other tests expect it.
    static GameDescriptor g = [] {
        GameDescriptor d = *fake_game_descriptor();
        d.set_inputs = measuring_set_inputs;
        return d;
    }();
    return &g;
}
}  // namespace

TEST(FeMovie, TheWordIsWrittenBeforeTheGameGetsIt) {
    fe_session s({"--no-menu"}, false, measuring_game());
    start_recording();
    ASSERT_NE(fe.movie_file, nullptr);
    std::fflush(fe.movie_file);
    const long head = std::ftell(fe.movie_file);
    // The list is a global. Emptying it after the start leaves one entry for each of the three
    // frames below.
    file_size_at_set_inputs.clear();
    for (int i = 0; i < 3; i++) run_game_step();
    ASSERT_EQ(file_size_at_set_inputs.size(), 3u);
    // The first frame must see head + 4. If the word were written after the call, the game would
    // get it while the file still ended at head.
    for (int i = 0; i < 3; i++) EXPECT_EQ(file_size_at_set_inputs[i], head + 4 * (i + 1)) << i;
    stop_recording();
}

TEST(FeMovie, PlaybackFeedsTheRecordedWordsThenZeroAndEnds) {
    fe_session s({"--no-menu"});
    const int k = 40;
    std::vector<uint32_t> recorded;
    const uint32_t start_frame = fake_probe.frame + 1;  // record_frames runs one frame first
    const std::string name = record_frames(k, &recorded);
    // Moves the game away from the movie's first frame, so the frame check after the start of
    // playback can pass only through a loaded state.
    for (int i = 0; i < 17; i++) run_game_step();
    // No key here produces this value, so the 0 expected below must have been set when playback
    // started.
    fake_probe.last_inputs = 0xdead;
    // A stopped game behind an open menu: starting a movie has to set it running again.
    fe.game_running = 0;
    open_menu(MenuPage::Extras);

    ASSERT_EQ(play_latest_movie(), 1);
    EXPECT_EQ(std::string(fe.movie_label), "PLAY " + name);
    EXPECT_TRUE(fe.game_running);
    EXPECT_EQ(fake_probe.frame, start_frame) << "the movie's starting state is loaded";
    EXPECT_EQ(fake_probe.last_inputs, 0u);
    EXPECT_EQ(audio_waiting(), 0u);
    EXPECT_NE(fe.movie_data, nullptr);
    // The position is a byte offset into the whole file. It starts at 12 + 35940 = 35952, the
    // first word after the container.
    EXPECT_EQ(fe.movie_pos, 12 + 88 + 160 * 112 * 2 + 12u);

    // Live keys have no say while a movie plays.
    hold_word(0x7);
    for (int i = 0; i < k; i++) {
        run_game_step();
        EXPECT_EQ(fake_probe.last_inputs, recorded[i]) << i;
    }
    EXPECT_NE(fe.movie_data, nullptr) << "the movie ends at the frame after its last word";
    fe.toast_text[0] = 0;
    // The 40 words are used up, so this 41st frame finds none, gives the game 0 and closes the
    // playback.
    run_game_step();
    EXPECT_EQ(fake_probe.last_inputs, 0u);
    EXPECT_EQ(fe.movie_data, nullptr);
    EXPECT_STREQ(fe.toast_text, "Playback finished");
    EXPECT_STREQ(fe.movie_label, "");
    // Then live input again.
    hold_word(0);
    run_game_step();
    hold_word(0x2);
    run_game_step();
    EXPECT_EQ(fake_probe.last_inputs, 0x2u);
}

TEST(FeMovie, TheNewestMovieIsTheGreatestExactlyNamedFile) {
    fe_session s({"--no-menu"});
    // This deletes the folder as well as its contents, so it has to be made again before a movie
    // can be written there.
    std::filesystem::remove_all(fe.movies_dir);
    std::filesystem::create_directories(fe.movies_dir);
    EXPECT_EQ(play_latest_movie(), 0);
    EXPECT_STREQ(fe.toast_text, "No recorded movies yet");

    const std::string real = record_frames(2);
    // A fixed name makes the comparisons below independent of the clock.
    std::filesystem::rename(movie_path(real), movie_path("movie-20260101-000000.femv"));
    // This name and the next two carry later dates than the real movie, so each would win if it
    // counted. They fail by a wrong ending, by upper case and by being a folder.
    write_text(movie_path("movie-20270101-000000.femv.bak"), "junk");
    write_text(movie_path("movie-20280101-000000.FEMV"), "junk");
    std::filesystem::create_directories(movie_path("movie-20300101-000000.femv"));
    ASSERT_EQ(play_latest_movie(), 1);
    EXPECT_STREQ(fe.movie_label, "PLAY movie-20260101-000000.femv");
    end_movies();
    // What follows the last dot need only begin with ".femv".
    write_text(movie_path("movie-20290101-000000.femvx"), "junk");
    // The 2029 name is greater than the 2026 one and is therefore taken. Its junk is reported as
    // such, with no falling back to the good older movie.
    EXPECT_EQ(play_latest_movie(), 0);
    EXPECT_STREQ(fe.toast_text, "Movie file is not valid");
    std::filesystem::remove(movie_path("movie-20290101-000000.femvx"));

    std::filesystem::remove(movie_path("movie-20260101-000000.femv"));
    // The .bak file, the upper-case name and the folder are still there, yet the answer is the one
    // for an empty folder.
    EXPECT_EQ(play_latest_movie(), 0);
    EXPECT_STREQ(fe.toast_text, "No recorded movies yet");
}

TEST(FeMovie, FilesThatAreNotMoviesOrAreCutShort) {
    fe_session s({"--no-menu"});
    const std::string good_name = record_frames(3);
    const auto good = file_bytes(movie_path(good_name));
    // Removed so that movie-case.femv, rewritten for each case below, is the one movie to be
    // found.
    std::filesystem::remove(movie_path(good_name));
    const uint32_t n = le32_at(&good[8]);

    // Edits a fresh copy on each call, so the damage of one case never adds to that of another.
    auto with = [&](auto edit) {
        auto v = good;
        edit(v);
        return v;
    };
    std::vector<uint8_t> other_rom = with([&](std::vector<uint8_t>& v) {
        le32_put(&v[12 + 60], 0x0BADF00D);
        // The CRC is computed again after the edit. Otherwise the checksum test would refuse the
        // file before the ROM comparison is reached.
        le32_put(&v[12 + n - 4], crc32(0, &v[12], n - 4));
    });
    struct movie_case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* toast;    // or null
        const char* box_text;  // the "Cannot play movie" text, or null
    };
    // Each row sets either toast or box_text: faults of the movie's own head give a toast, faults
    // inside the container open the message box. The two huge sizes guard the length check against
    // 32-bit wrapping, where 0xFFFFFFFF + 12 becomes 11 and 0xFFFFFFF4 + 12 becomes 0, and both
    // would seem to fit. The size 10 does fit the file, so it is the container's reader that
    // refuses it.
    const movie_case cases[] = {
        {"empty", {}, "Movie file is not valid", nullptr},
        {"11 bytes", std::vector<uint8_t>(good.begin(), good.begin() + 11), "Movie file is not valid", nullptr},
        {"another magic", with([](std::vector<uint8_t>& v) { v[7] = '2'; }), "Movie file is not valid", nullptr},
        {"container cut by one", std::vector<uint8_t>(good.begin(), good.begin() + 12 + n - 1),
         "Movie file is truncated", nullptr},
        {"size 0xFFFFFFFF", with([](std::vector<uint8_t>& v) { le32_put(&v[8], 0xFFFFFFFFu); }),
         "Movie file is truncated", nullptr},
        {"size 0xFFFFFFF4", with([](std::vector<uint8_t>& v) { le32_put(&v[8], 0xFFFFFFF4u); }),
         "Movie file is truncated", nullptr},
        {"a damaged container", with([](std::vector<uint8_t>& v) { v[200] ^= 0x40; }), nullptr,
         "file is damaged (checksum mismatch)"},
        {"a container of 10 bytes", with([](std::vector<uint8_t>& v) { le32_put(&v[8], 10); }), nullptr,
         "file is truncated"},
        {"another ROM revision", other_rom, nullptr, "state was made with a different ROM revision"},
    };
    for (const auto& c : cases) {
        close_menu();
        // Toast and title are emptied so that a message left by the case before cannot satisfy
        // this one.
        fe.toast_text[0] = 0;
        fe.message_title[0] = 0;
        const uint32_t frame = fake_probe.frame;
        write_bytes(movie_path("movie-case.femv"), c.bytes);
        EXPECT_EQ(play_latest_movie(), 0) << c.what;
        EXPECT_EQ(fe.movie_data, nullptr) << c.what;
        EXPECT_STREQ(fe.movie_label, "") << c.what;
        // A refused file must leave the running game at the frame it had reached.
        EXPECT_EQ(fake_probe.frame, frame) << c.what;
        if (c.toast) {
            EXPECT_STREQ(fe.toast_text, c.toast) << c.what;
            EXPECT_STREQ(fe.message_title, "") << c.what;
        } else {
            EXPECT_STREQ(fe.message_title, "Cannot play movie") << c.what;
            EXPECT_STREQ(fe.message_text, c.box_text) << c.what;
        }
    }
}

TEST(FeMovie, StartingAndEndingPaths) {
    fe_session s({"--no-menu"});
    // A playback ends when a recording starts, and the other way round.
    record_frames(2);
    ASSERT_EQ(play_latest_movie(), 1);
    start_recording();
    EXPECT_EQ(fe.movie_data, nullptr);
    // Looked up in the log because the toast has already been replaced by the one for the new
    // recording.
    EXPECT_TRUE(log_has_line("Playback finished"));
    ASSERT_NE(fe.movie_file, nullptr);
    run_game_step();
    EXPECT_EQ(play_latest_movie(), 1);
    EXPECT_EQ(fe.movie_file, nullptr);
    EXPECT_TRUE(log_has_line("Recording saved"));

    // start_game and leave_game end either.
    start_game();
    EXPECT_EQ(fe.movie_data, nullptr);
    EXPECT_STREQ(fe.toast_text, "Playback finished");
    start_recording();
    start_game();
    EXPECT_EQ(fe.movie_file, nullptr);
    EXPECT_STREQ(fe.toast_text, "Recording saved");
    start_recording();
    leave_game(0);
    EXPECT_EQ(fe.movie_file, nullptr);
    EXPECT_STREQ(fe.toast_text, "Recording saved");
    EXPECT_STREQ(fe.movie_label, "");

    // Ending when nothing runs says nothing.
    fe.toast_text[0] = 0;
    end_movies();
    EXPECT_STREQ(fe.toast_text, "");
}

TEST(FeMovie, ARecordingThatCannotStartLeavesNoFileOpen) {
    {
        fe_session s({"--no-menu"}, false, fake_game_descriptor(false));
        // Opened first so that its closing can be seen although the recording fails.
        open_menu(MenuPage::Extras);
        start_recording();
        EXPECT_STREQ(fe.toast_text, "Cannot start recording");
        EXPECT_EQ(fe.movie_file, nullptr);
        EXPECT_STREQ(fe.movie_label, "");
        EXPECT_FALSE(fe.menu_open) << "the menu closes in every case";
    }
    {
        fe_session s({"--no-menu"});
        std::filesystem::remove_all(fe.movies_dir);
        // A plain file in the folder's place keeps the folder from being made, and the toast must
        // name the path and the reason.
        write_text(fe.movies_dir, "a file where the folder was");
        start_recording();
        EXPECT_EQ(fe.movie_file, nullptr);
        const std::string toast = fe.toast_text;
        EXPECT_EQ(toast, "Cannot make folder " + std::string(fe.movies_dir) + " (Not a directory)");
        EXPECT_STREQ(fe.movie_label, "");
    }
}

TEST(FeMovie, LoadingASlotEndsARecordingAndAPlayback) {
    fe_session s({"--no-menu"});
    run_game_step();
    save_slot(2);
    start_recording();
    run_game_step();
    ASSERT_EQ(load_slot(2), 1);
    EXPECT_EQ(fe.movie_file, nullptr);
    EXPECT_TRUE(log_has_line("Recording saved"));
    // The load's toast comes after the one for the ended recording, so the log has to show that
    // the recording was saved.
    EXPECT_STREQ(fe.toast_text, "Loaded slot 2");
    EXPECT_STREQ(fe.movie_label, "");

    ASSERT_EQ(play_latest_movie(), 1);
    ASSERT_EQ(load_slot(2), 1);
    EXPECT_EQ(fe.movie_data, nullptr);
    EXPECT_TRUE(log_has_line("Playback finished"));
    EXPECT_STREQ(fe.movie_label, "");

    // A load that fails changes nothing, the movie included.
    start_recording();
    // Nothing was saved to slot 7 in this session, so the load fails, and it must do so before the
    // recording is touched.
    ASSERT_EQ(load_slot(7), 0);
    EXPECT_NE(fe.movie_file, nullptr);
    stop_recording();
}

// A recording is written under its final name as it goes, so a kill -9 can leave any prefix of
// it on the disk. Cut at every byte, the file either plays up to its last complete word, then
// the word 0 and the end, or is refused with the message for a file cut short; no cut makes the
// playback read a word past the end (each copy below is exactly as long as the cut).
TEST(FeMovie, AMovieCutAtAnyBytePlaysItsCompleteWordsOrIsRefused) {
    fe_session s({"--no-menu"});
    const int k = 5;
    std::vector<uint32_t> recorded;
    const std::string name = record_frames(k, &recorded);
    const auto whole = file_bytes(movie_path(name));
    const size_t n = le32_at(&whole[8]);
    ASSERT_EQ(whole.size(), 12 + n + 4u * k);
    hold_word(0x7);   // live keys, which a playing movie must not let through
    size_t played = 0;
    for (size_t cut = 0; cut <= whole.size(); ++cut) {
        close_menu();
        fe.toast_text[0] = 0;
        fe.message_title[0] = 0;
        // An allocation of the cut's exact length lets a memory checker catch a read beyond it.
        // One byte is asked for at cut 0 because malloc(0) may return null. The buffer is handed
        // to play_movie and not freed here, whether it plays or refuses.
        auto* copy = static_cast<uint8_t*>(std::malloc(cut ? cut : 1));
        ASSERT_NE(copy, nullptr);
        if (cut) std::memcpy(copy, whole.data(), cut);
        const std::string what = "cut at " + std::to_string(cut);
        // Below 35952 the container is incomplete. The first 12 cuts lack even the head and get
        // the other message.
        if (cut < 12 + n) {
            EXPECT_EQ(play_movie(copy, cut, "cut.femv"), 0) << what;
            EXPECT_STREQ(fe.toast_text, cut < 12 ? "Movie file is not valid" : "Movie file is truncated") << what;
            EXPECT_STREQ(fe.message_title, "") << what;
            EXPECT_EQ(fe.movie_data, nullptr) << what;
            continue;
        }
        ASSERT_EQ(play_movie(copy, cut, "cut.femv"), 1) << what;
        // The division drops a partial word: 7 bytes after the container give one word, and the 3
        // left over are ignored.
        const size_t words = (cut - 12 - n) / 4;   // the complete ones
        for (size_t i = 0; i < words; ++i) {
            ASSERT_NE(fe.movie_data, nullptr) << what << ", word " << i;
            run_game_step();
            EXPECT_EQ(fake_probe.last_inputs, recorded[i]) << what << ", word " << i;
        }
        ASSERT_NE(fe.movie_data, nullptr) << what;
        run_game_step();
        EXPECT_EQ(fake_probe.last_inputs, 0u) << what << ": the frame after the last complete word";
        EXPECT_EQ(fe.movie_data, nullptr) << what;
        EXPECT_STREQ(fe.toast_text, "Playback finished") << what;
        ++played;
    }
    // The playable cuts run from 12 + n to the full length, both included: 4 * 5 + 1 = 21. The
    // count shows that the playing branch was really taken.
    EXPECT_EQ(played, 4u * k + 1);
}
