// The user's files are never lost: a file that stands but cannot be read is told from a missing
// one, named, and never written over; a refused settings.ini or NVRAM file is moved aside before
// the program writes its own in its place; what the program writes it can read again; and the
// temporaries an earlier run left unfinished go at the next start, other instances' stay.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "fake_game.h"
#include "frontend/file_actions.h"
#include "frontend/files.h"
#include "frontend/menu.h"
#include "frontend/font.h"
#include "frontend/frontend_state.h"
#include "frontend/lifecycle.h"
#include "frontend/nvram.h"
#include "frontend/settings.h"
#include "frontend/states.h"
#include "support/fe_harness.h"
#include "support/file_calls.h"
#include "support/state_files.h"

namespace fs = std::filesystem;

namespace {

// The fake game's files under a HOME (its fingerprint is 1234ABCD).
std::string settings_of(const std::string& home) { return fake_data_dir(home) + "/settings.ini"; }
std::string nvram_of(const std::string& home) { return fake_data_dir(home) + "/nvram/fakegame-1234ABCD.nv"; }
std::string states_of(const std::string& home) { return fake_data_dir(home) + "/states/fakegame-1234ABCD"; }

// The settings, the NVRAM image, a slot and the autosave of a run in home.
struct kept_paths {
    std::string settings, nvram, slot, autosave;
    std::vector<std::string> all() const { return {settings, nvram, slot, autosave}; }
};
kept_paths kept_paths_of(const std::string& home) {
    return {settings_of(home), nvram_of(home), states_of(home) + "/slot02.fest", states_of(home) + "/autosave.fest"};
}

void lay_file(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    write_text(path, text);
}

// The file's size, or -1 when there is none.
int64_t size_of(const std::string& path) {
    std::error_code e;
    const auto n = fs::file_size(path, e);
    return e ? -1 : int64_t(n);
}

void run_frames(fe_session& s, int n) {
    for (int i = 0; i < n; i++) {
        fake_clock::advance_ms(1000.0 / 58.97 + 0.001);
        s.pass();
    }
}

// Makes files unreadable for one test and readable again after it, whatever it asserts.
struct unreadable_files {
    unreadable_files() { allow_reading(); }
    ~unreadable_files() { allow_reading(); }
};

const std::string denied = "Permission denied";

}  // namespace

// ---- files that stand but cannot be read ----

// Every reader of a file the user keeps tells one that cannot be read from a missing one, and
// names it and why in the log.
TEST(FeKeptFiles, EveryReaderNamesAFileItCannotRead) {
    unreadable_files guard;
    temp_dir given;
    const std::string state_arg = given.file("given.fest"), profile_arg = given.file("given.json");
    write_text(state_arg, "a state");
    write_text(profile_arg, "{}");
    refuse_reading(state_arg);
    refuse_reading(profile_arg);
    fe_session s({"--no-menu", "--state", state_arg, "--profile", profile_arg}, false, nullptr,
                 [](const std::string& home) {
                     for (const std::string& p : {settings_of(home), nvram_of(home), states_of(home) + "/slot03.fest"}) {
                         lay_file(p, "the user's bytes");
                         refuse_reading(p);
                     }
                 });
    ASSERT_TRUE(s.running());
    const std::string home = s.home.path;
    const std::string slot = states_of(home) + "/slot03.fest";
    for (const std::string& line : std::vector<std::string>{
             "settings file " + settings_of(home) + " cannot be read (" + denied +
                 "): the defaults are used, and this run writes no settings over it",
             "settings.ini cannot be read: the defaults are used, and it is not written over",
             "NVRAM file " + nvram_of(home) + " cannot be read (" + denied + "): not restored, and left as it is",
             "fakegame-1234ABCD.nv cannot be read: the NVRAM starts afresh, and the file is not written over",
             "state file " + slot + " refused: slot03.fest cannot be read (" + denied + ")",
             "--state " + state_arg + " rejected: given.fest cannot be read (" + denied + ")",
             "profile " + profile_arg + " rejected: cannot read " + profile_arg + " (using adapter defaults)",
         })
        EXPECT_TRUE(log_has_line(line)) << line << "\nin\n" << read_text(fe.log_path);
    // The slot is listed as taken and unusable, and loading it says why.
    EXPECT_EQ(fe.slots[3].exists, 1);
    EXPECT_EQ(fe.slots[3].valid, 0);
    EXPECT_EQ(std::string(fe.slots[3].error), "slot03.fest cannot be read (" + denied + ")");
    EXPECT_EQ(load_slot(3), 0);
    EXPECT_NE(std::string(fe.message_text).find("Slot 3 could not be loaded:\nslot03.fest cannot be read (" + denied),
              std::string::npos)
        << fe.message_text;
}

// Nothing the program writes goes over a file it could not read: not the settings (even once the
// file can be read again: the run began with the defaults), not the NVRAM image at its due points
// or at exit, not a slot saved to, not the autosave.
TEST(FeKeptFiles, AFileThatCannotBeReadIsNeverWrittenOver) {
    unreadable_files guard;
    const std::string user = "the user's bytes\n";
    kept_paths kept;
    const std::string &settings = kept.settings, &slot = kept.slot, &autosave = kept.autosave;
    {
        fe_session s({"--no-menu"}, false, nullptr, [&](const std::string& home) {
            kept = kept_paths_of(home);
            for (const std::string& p : kept.all()) {
                lay_file(p, user);
                refuse_reading(p);
            }
        });
        ASSERT_TRUE(s.running());
        ASSERT_TRUE(fe.game_running);
        EXPECT_EQ(fe.slot, 1) << "the defaults";

        EXPECT_FALSE(save_settings());
        EXPECT_TRUE(log_has_line("settings not written to " + settings +
                                 ": the file there is kept as it stood at start-up"));
        fake_probe.nvram[0] = 'n';
        fake_probe.nvram_dirty = 1;
        EXPECT_EQ(save_nvram(), 0);
        run_frames(s, 240);
        save_slot(2);
        EXPECT_EQ(std::string(fe.toast_text), "Save failed: cannot write " + slot + " (" + denied + ")");
        EXPECT_TRUE(log_has_line("not writing " + slot + ": the file there cannot be read (" + denied +
                                 "), so it is left as it is"));
        leave_game(1);
        EXPECT_TRUE(log_has_line("not writing " + autosave + ": the file there cannot be read (" + denied +
                                 "), so it is left as it is"));
        // Readable again while the program runs: the settings of this run are still not written
        // over the file; the slot, read again, is the user's to replace.
        allow_reading();
        fe.slot = 4;
        EXPECT_FALSE(save_settings());
        EXPECT_EQ(s.shutdown(), 0);
        for (const std::string& p : kept.all()) EXPECT_EQ(read_text(p), user) << p;
        EXPECT_EQ(temporaries_beside(slot), std::vector<std::string>{});
    }
}

// ---- refused files are moved aside ----

// A settings.ini too large to read is kept under a name that says so, never over one kept before;
// the settings written after are the defaults. With no free name it stays where it is, and the
// run writes no settings over it.
TEST(FeKeptFiles, ARefusedSettingsFileIsMovedAside) {
    const uint64_t too_large = largest_text_file + 1;
    const std::string head = "[ui]\nslot=7\n";
    struct aside_case {
        const char* what;
        std::vector<std::string> taken;   // names already beside settings.ini
        std::string kept_as;              // "" when it cannot be moved
    };
    std::vector<std::string> every_name = {"settings.ini.refused"};
    for (int n = 2; n < 100; n++) every_name.push_back("settings.ini.refused-" + std::to_string(n));
    const aside_case cases[] = {
        {"first", {}, "settings.ini.refused"},
        {"beside an earlier one", {"settings.ini.refused", "settings.ini.refused-2"}, "settings.ini.refused-3"},
        {"no name free", every_name, ""},
    };
    for (const aside_case& c : cases) {
        std::string data;
        fe_session s({}, false, nullptr, [&](const std::string& home) {
            data = fake_data_dir(home);
            ASSERT_TRUE(sparse_file(data + "/settings.ini", too_large, std::vector<uint8_t>(head.begin(), head.end())));
            for (const std::string& t : c.taken) lay_file(data + "/" + t, "kept before: " + t);
        });
        ASSERT_TRUE(s.running()) << c.what;
        ASSERT_EQ(fe.rom_loaded, 1) << c.what << ": a loaded ROM writes the settings";
        const std::string settings = data + "/settings.ini";
        EXPECT_EQ(fe.slot, 1) << c.what;
        EXPECT_TRUE(log_has_line("settings file " + settings +
                                 " ignored (the defaults are used): settings.ini is too large (16777217 bytes, at "
                                 "most 16777216)"))
            << c.what;
        for (const std::string& t : c.taken) EXPECT_EQ(read_text(data + "/" + t), "kept before: " + t) << c.what;
        EXPECT_EQ(s.shutdown(), 0);
        if (c.kept_as.empty()) {
            EXPECT_TRUE(log_has_line("settings file " + settings +
                                     " could not be moved aside (File exists), so this run writes no settings"))
                << c.what;
            EXPECT_TRUE(log_has_line("settings.ini cannot be moved aside: the defaults are used, and it is not "
                                     "written over"))
                << c.what;
            EXPECT_EQ(size_of(settings), int64_t(too_large)) << c.what;
            continue;
        }
        const std::string aside = data + "/" + c.kept_as;
        EXPECT_EQ(size_of(aside), int64_t(too_large)) << c.what;
        EXPECT_EQ(read_text(aside).substr(0, head.size()), head) << c.what;
        EXPECT_TRUE(log_has_line("settings file " + settings + " kept as " + aside + "; the settings are written anew"))
            << c.what;
        EXPECT_TRUE(log_has_line("settings.ini is too large: kept as " + c.kept_as + ", the defaults are used"))
            << c.what;
        // The file written in its place holds the defaults, and reads back.
        const std::string written = read_text(settings);
        EXPECT_LT(written.size(), 64u * 1024) << c.what;
        EXPECT_NE(written.find("\nslot = 1\n"), std::string::npos) << c.what;
    }
}

// ---- what is written reads back ----

namespace {

// The unknown keys "k0000000" ... of section [more] in a written settings.ini, in file order.
std::vector<int> unknown_keys_in(const std::string& text) {
    std::vector<int> keys;
    const size_t section = text.find("\n[more]\n");
    if (section == std::string::npos) return keys;
    for (size_t at = section + 8; at < text.size() && text[at] == 'k'; at = text.find('\n', at) + 1)
        keys.push_back(std::atoi(text.c_str() + at + 1));
    return keys;
}

}  // namespace

// settings.ini at the most a settings file may be, of lines written without spaces around their
// "=": written back, each line gains two bytes (some 300 KB in all), so unknown lines are left out from the last until
// the file fits, and no more; it reads back, and writing it again changes nothing. A file the
// program wrote, filled to the most with lines as it writes them, comes back byte for byte.
TEST(FeKeptFiles, WhatIsWrittenReadsBackAtTheMostASettingsFileMayBe) {
    fe_session s({});
    ASSERT_TRUE(s.running());
    const std::string path = fe.settings_path;
    const uint64_t most = largest_text_file;

    // Lines as a hand would write them: "k0000000=vvv...", values of 100 bytes.
    const std::string value(100, 'v');
    std::string text = "[ui]\nslot=7\n[more]\n";
    int lines = 0;
    char line[160];
    while (true) {
        std::snprintf(line, sizeof line, "k%07d=%s\n", lines, value.c_str());
        if (text.size() + std::strlen(line) > most) break;
        text += line;
        ++lines;
    }
    text += std::string(most - text.size(), '\n');   // blank lines: read and dropped
    ASSERT_EQ(text.size(), most);
    write_text(path, text);
    read_settings();
    ASSERT_EQ(fe.slot, 7) << "a file of the most is read";
    ASSERT_TRUE(save_settings());
    const std::string written = read_text(path);
    EXPECT_LE(written.size(), most);
    const std::vector<int> kept = unknown_keys_in(written);
    ASSERT_FALSE(kept.empty());
    for (size_t i = 0; i < kept.size(); ++i) ASSERT_EQ(kept[i], int(i)) << "the first lines stay, in order";
    const int left_out = lines - int(kept.size());
    EXPECT_GT(left_out, 0);
    // No more than needed: the next line, as written, would not have fitted.
    std::snprintf(line, sizeof line, "k%07d = %s\n", int(kept.size()), value.c_str());
    EXPECT_GT(written.size() + std::strlen(line), most);
    EXPECT_TRUE(log_has_line("settings: " + std::to_string(left_out) +
                             " lines the program does not use left out of " + path + " to keep it within 16777216 bytes"));
    fe.slot = 1;
    read_settings();
    EXPECT_EQ(fe.slot, 7) << "what was written is read back";
    ASSERT_TRUE(save_settings());
    EXPECT_TRUE(read_text(path) == written) << "written again, unchanged";

    // Lines as the program writes them, filling its own file to the most: nothing is left out.
    fe.ini.clear();
    ASSERT_TRUE(save_settings());
    std::string own = read_text(path) + "\n[more]\n";
    lines = 0;
    while (true) {
        std::snprintf(line, sizeof line, "k%07d = %s\n", lines, value.c_str());
        if (own.size() + std::strlen(line) > most) break;
        own += line;
        ++lines;
    }
    // The last line's value grows to end the file at the most.
    own.pop_back();
    own += std::string(most - own.size() - 1, 'v') + "\n";
    ASSERT_EQ(own.size(), most);
    write_text(path, own);
    read_settings();
    ASSERT_TRUE(save_settings());
    EXPECT_TRUE(read_text(path) == own) << "a written file at the most comes back as it was";
}

// ---- what an earlier run left unfinished ----

namespace {

// A process id that ran and ended.
pid_t ended_process() {
    const pid_t p = fork();
    if (p == 0) _exit(0);
    int status = 0;
    waitpid(p, &status, 0);
    return p;
}

void set_age(const std::string& path, time_t seconds_ago) {
    timespec times[2];
    clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= seconds_ago;
    times[1] = times[0];
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

}  // namespace

// Temporaries of the program's own naming that an earlier run left are removed at start, each
// logged; one whose writer still runs (an instance started before this one), one written since
// this run began, and every other name stay.
TEST(FeKeptFiles, AnEarlierRunsUnfinishedTemporariesAreRemovedAtStart) {
    const pid_t ended = ended_process();
    const std::string gone = std::to_string(ended);
    const std::string past_pid_range = std::to_string((uint64_t(1) << 32) + uint64_t(ended));
    const std::string running = "1";   // init runs as long as the system does
    const std::string self = std::to_string(getpid());
    struct leftover {
        std::string where;   // below the data folder
        bool removed;
        time_t age = 3600;   // seconds before the start; negative: after it
        bool folder = false;
    };
    const std::vector<leftover> cases = {
        {"settings.ini.tmp", true},
        {"settings.ini.tmp-" + gone + "-3", true},
        {"settings.ini.tmp-" + self + "-1", true},   // an earlier process of this one's id
        {"settings.ini.tmp-" + running + "-1", false},
        // Changed about the time this run starts (some seconds on, as a clock a little ahead
        // would date it): a writer this one cannot ask may be at it.
        {"settings.ini.tmp-" + gone + "-4", false, -20},
        {"screenshots/shot-20240101-000000-002.png.tmp", false, -20},
        // Dated an hour on: no write under way has such a time, and its process is gone.
        {"settings.ini.tmp-" + gone + "-5", true, -3600},
        {"nvram/fakegame-1234ABCD.nv.tmp", true, -3600},
        {"states/fakegame-1234ABCD/slot01.fest.tmp", true},
        {"states/fakegame-1234ABCD/autosave.fest.tmp-" + gone + "-12", true},
        {"states/other-00000000/slot10.fest.tmp", true},
        {"movies/movie-20240101-000000.femv.tmp", true},
        {"movies/movie-20240101-000000.femv.tmp-" + gone + "-1", true},
        {"nvram/fakegame-1234ABCD.nv.tmp-" + gone + "-2", true},
        {"screenshots/shot-20240101-000000-001.png.tmp", true},
        {"notes.tmp", false},
        {"mysettings.ini.tmp", false},
        {"movies/clip.femv.tmp", false},
        {"movies/movie-20240101-000000.femv.tmp-x-1", false},
        {"movies/movie-20240101-000000.femv.tmp-" + gone, false},
        {"movies/movie-20240101-000000.femv.tmp-" + gone + "-1.part", false},
        // No process has an id past pid_t's range; cut down to 32 bits this one would be gone's.
        {"movies/movie-20240101-000000.femv.tmp-" + past_pid_range + "-1", false},
        {"states/fakegame-1234ABCD/slot02.fest.tmp", false, 3600, true},
        {"settings.ini.refused", false},
    };
    fe_session s({"--no-menu"}, false, nullptr, [&](const std::string& home) {
        for (const leftover& l : cases) {
            const std::string p = fake_data_dir(home) + "/" + l.where;
            if (l.folder)
                fs::create_directories(p);
            else
                lay_file(p, "partly written");
            set_age(p, l.age);
        }
    });
    ASSERT_TRUE(s.running());
    const std::string data = fake_data_dir(s.home.path);
    for (const leftover& l : cases) {
        const std::string p = data + "/" + l.where;
        EXPECT_EQ(fs::exists(fs::symlink_status(p)), !l.removed) << l.where;
        EXPECT_EQ(log_has_line("removed " + p + ", left unfinished by an earlier run"), l.removed) << l.where;
    }
}

// The sweep stays in the data folder: a game folder, or the movies folder, that is a link to a
// folder elsewhere is not entered, and what lies there stays whatever its name; a link named as
// a temporary is no file the program made. A settings.ini that is a link is written through it,
// its temporaries beside the file it names: those, and no other file there, are swept.
TEST(FeKeptFiles, TheSweepNeverLeavesTheDataFolderThroughALink) {
    const std::string gone = std::to_string(ended_process());
    temp_dir outside, movies_elsewhere, elsewhere;
    const std::vector<std::string> kept_outside = {
        outside.file("mine.fest.tmp-" + gone + "-1"),
        outside.file("mine.fest.tmp"),
        outside.file("slot01.fest.tmp-" + gone + "-1"),
        outside.file("autosave.fest.tmp"),
        movies_elsewhere.file("movie-20240101-000000.femv.tmp-" + gone + "-1"),
        movies_elsewhere.file("movie-20240101-000000.femv.tmp"),
        elsewhere.file("real.ini.tmp"),   // earlier versions never wrote beside a link's file
        elsewhere.file("other.ini.tmp-" + gone + "-1"),
        elsewhere.file("settings.ini.tmp-" + gone + "-1"),
    };
    const std::string swept = elsewhere.file("real.ini.tmp-" + gone + "-1");
    for (const std::string& p : kept_outside) {
        write_text(p, "not the sweep's");
        set_age(p, 3600);
    }
    write_text(swept, "partly written");
    set_age(swept, 3600);
    write_text(elsewhere.file("real.ini"), "[ui]\nslot = 6\n");
    std::string data;
    fe_session s({"--no-menu"}, false, nullptr, [&](const std::string& home) {
        data = fake_data_dir(home);
        fs::create_directories(data + "/states/fakegame-1234ABCD");
        fs::create_symlink(outside.path, data + "/states/linked");
        fs::create_symlink(movies_elsewhere.path, data + "/movies");
        fs::create_symlink(elsewhere.file("real.ini"), data + "/settings.ini");
        // A link named as a temporary, to a file outside.
        fs::create_symlink(outside.file("mine.fest.tmp"),
                           data + "/states/fakegame-1234ABCD/slot03.fest.tmp-" + gone + "-1");
    });
    ASSERT_TRUE(s.running());
    EXPECT_EQ(fe.slot, 6) << "settings.ini read through its link";
    for (const std::string& p : kept_outside) {
        EXPECT_EQ(read_text(p), "not the sweep's") << p;
        EXPECT_FALSE(log_has_line("removed " + p + ", left unfinished by an earlier run")) << p;
    }
    const std::string link = data + "/states/fakegame-1234ABCD/slot03.fest.tmp-" + gone + "-1";
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link))) << "a link is no file the program made";
    EXPECT_FALSE(file_exists(swept));
    EXPECT_TRUE(log_has_line("removed " + swept + ", left unfinished by an earlier run"))
        << read_text(fe.log_path);
    EXPECT_EQ(s.shutdown(), 0);
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(data + "/settings.ini"))) << "written through the link";
}

// ---- files the user may not write ----

namespace {

mode_t mode_of(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : mode_t(-1);
}

}  // namespace

// settings.ini, the NVRAM image, a slot and the autosave made read-only (chmod 444) are read and
// used, and kept byte for byte and read-only: the settings and the NVRAM say so once at start
// (log and message) and are not written in the run; a save to the slot or the autosave fails
// with its reason. The mode decides, so that a run as root (whom the system lets write any file)
// keeps them too.
TEST(FeKeptFiles, AFileTheUserMayNotWriteIsKeptByteForByte) {
    const std::string settings_text = "[ui]\nslot = 7\n";
    const std::string nvram_image(sizeof fake_probe.nvram, 'u');
    const std::string state_text = "the user's own state";
    kept_paths kept;
    const std::string &settings = kept.settings, &nvram = kept.nvram, &slot = kept.slot, &autosave = kept.autosave;
    fe_session s({"--no-menu"}, false, nullptr, [&](const std::string& home) {
        kept = kept_paths_of(home);
        lay_file(settings, settings_text);
        lay_file(nvram, nvram_image);
        lay_file(slot, state_text);
        lay_file(autosave, state_text);
        for (const std::string& p : kept.all()) ASSERT_EQ(chmod(p.c_str(), 0444), 0);
    });
    ASSERT_TRUE(s.running());
    ASSERT_TRUE(fe.game_running);
    EXPECT_EQ(fe.slot, 7) << "the read-only settings are used";
    EXPECT_EQ(fake_probe.nvram[0], 'u') << "the read-only NVRAM image is restored";
    for (const std::string& line : std::vector<std::string>{
             "settings file " + settings +
                 " cannot be written (read-only file): its settings are used, and this run writes no settings over it",
             "settings.ini cannot be written (read-only file): settings changed now are not saved",
             "NVRAM file " + nvram + " cannot be written (read-only file): restored, and left as it is",
             "fakegame-1234ABCD.nv cannot be written (read-only file): the game's records are not saved",
         })
        EXPECT_TRUE(log_has_line(line)) << line << "\nin\n" << read_text(fe.log_path);

    fe.slot = 3;
    EXPECT_FALSE(save_settings());
    fake_probe.nvram[0] = 'n';
    fake_probe.nvram_dirty = 1;
    EXPECT_EQ(save_nvram(), 0);
    run_frames(s, 60);
    save_slot(2);
    EXPECT_EQ(std::string(fe.toast_text), "Save failed: cannot write " + slot + " (read-only file)");
    leave_game(1);
    EXPECT_TRUE(log_has_line("not writing " + autosave +
                             ": the file there cannot be written (read-only file), so it is left as it is"));
    EXPECT_TRUE(log_has_line("Save failed: cannot write " + autosave + " (read-only file)"));
    EXPECT_EQ(s.shutdown(), 0);
    const std::string log = read_text(fe.log_path);
    const std::string said = "] settings.ini cannot be written (read-only file): settings changed now are not saved";
    EXPECT_EQ(log.find(said), log.rfind(said)) << "said once";
    EXPECT_EQ(read_text(settings), settings_text);
    EXPECT_EQ(read_text(nvram), nvram_image);
    EXPECT_EQ(read_text(slot), state_text);
    EXPECT_EQ(read_text(autosave), state_text);
    for (const std::string& p : kept.all()) {
        EXPECT_EQ(mode_of(p), mode_t(0444)) << p;
        EXPECT_EQ(temporaries_beside(p), std::vector<std::string>{}) << p;
    }
}

namespace {

// The toast's lines as the last pass drew them, each of them whole within the window; and its
// words, joined, are the toast's own (wrapped, not cut).
void expect_toast_whole(const std::string& where) {
    const std::string whole = fe.toast_text, shown = fe.toast_shown;
    const int u = fe.ui_scale, size = u * 22 / 100;
    std::string joined;
    std::istringstream in(shown);
    int lines = 0;
    for (std::string line; std::getline(in, line); lines++) {
        EXPECT_LE(measure_text(line.c_str(), size), fe.output_width - 2 * (u * 40 / 100)) << where << ": " << line;
        joined += line;
    }
    std::string words = whole;
    std::erase(words, ' ');
    std::erase(joined, ' ');
    EXPECT_EQ(joined, words) << where << ": shown as\n" << shown;
    EXPECT_GE(lines, 1) << where;
}

}  // namespace

// settings.ini and the NVRAM image both read-only: each says so at start, and the player sees
// both, one after the other, each whole (wrapped onto lines, not cut) over the game and over the
// main menu, in the smallest window the program makes (320 x 240), at Window Size 1x, 2x and the
// default 3x (896 x 672). The two stand for four seconds each; then no toast is left.
TEST(FeKeptFiles, EveryStartUpMessageIsSeenWhole) {
    const std::vector<std::string> said = {
        "settings.ini cannot be written (read-only file): settings changed now are not saved",
        "fakegame-1234ABCD.nv cannot be written (read-only file): the game's records are not saved",
    };
    const std::vector<window_case>& windows = offered_windows;
    for (const window_case& c : windows) {
        for (const bool over_menu : {false, true}) {
            std::vector<std::string> args = c.args;
            if (!over_menu) args.push_back("--no-menu");
            fe_session s(args, false, nullptr, [&](const std::string& home) {
                const kept_paths kept = kept_paths_of(home);
                lay_file(kept.settings, "[ui]\nslot = 7\n");
                lay_file(kept.nvram, std::string(sizeof fake_probe.nvram, 'u'));
                ASSERT_EQ(chmod(kept.settings.c_str(), 0444), 0);
                ASSERT_EQ(chmod(kept.nvram.c_str(), 0444), 0);
            });
            ASSERT_TRUE(s.running()) << c.what;
            const std::string where = std::string(c.what) + (over_menu ? ", over the menu" : ", over the game");
            s.pass();
            ASSERT_EQ(fe.output_width, c.w) << where;
            ASSERT_EQ(fe.output_height, c.h) << where;
            for (const std::string& text : said) {
                EXPECT_EQ(std::string(fe.toast_text), text) << where;
                expect_toast_whole(where + ", " + text);
                fake_clock::advance_ms(toast_queued_seconds * 1000 - 100);
                s.pass();
                EXPECT_EQ(std::string(fe.toast_text), text) << where << ": still up";
                fake_clock::advance_ms(200);
                s.pass();
            }
            EXPECT_EQ(std::string(fe.toast_text), said.back()) << where << ": nothing after the last";
            EXPECT_GT(fe_now(), fe.toast_until) << where << ": the last has run out";
            EXPECT_EQ(fe.toast_queue_count, 0) << where;
        }
    }
}

// A file the program does replace keeps its permissions, whatever the process's umask makes of
// a new file: a private one stays private, one shared with a group stays shared.
TEST(FeKeptFiles, AReplacedFileKeepsItsPermissions) {
    fe_session s({"--no-menu"});
    ASSERT_TRUE(fe.game_running);
    char slot[FE_PATH_MAX];
    state_path(4, slot, sizeof slot);
    // Under 022 a file shared with a group would lose its group's writing, under 077 every mode
    // but the private one would lose its sharing: each mode is kept under both.
    // The process's umask as it was, put back however the test ends.
    struct umask_kept {
        mode_t old = umask(022);
        ~umask_kept() { umask(old); }
    } kept_mask;
    for (const mode_t mask : {mode_t(022), mode_t(077)}) {
        umask(mask);
        for (const mode_t mode : {mode_t(0600), mode_t(0640), mode_t(0664), mode_t(0644)}) {
            lay_file(slot, "an earlier save");
            ASSERT_EQ(chmod(slot, mode), 0);
            save_slot(4);
            EXPECT_EQ(std::string(fe.toast_text), "Saved to slot 4");
            EXPECT_NE(read_text(slot), "an earlier save");
            EXPECT_EQ(mode_of(slot), mode) << std::oct << mode << " under umask " << mask;
            ASSERT_EQ(chmod(fe.settings_path, mode), 0);
            EXPECT_TRUE(save_settings());
            EXPECT_EQ(mode_of(fe.settings_path), mode) << std::oct << mode << " under umask " << mask;
        }
    }
}
