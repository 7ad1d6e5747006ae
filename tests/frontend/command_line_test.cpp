// The command line as a user types it: every argument that is not used as written is named, on
// standard error and in frontend.log, with what was done instead. Each case runs the whole program.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fake_game.h"
#include "support/fe_harness.h"

namespace fs = std::filesystem;

// Builds the environment for running the whole program without a screen or sound, with HOME in a
// temporary folder. Each test then starts fe_fake through run_program and compares its standard
// error with the frontend.log that log_of reads back. That log is looked for under
// HOME/.local/share, the XDG default, which holds only while XDG_DATA_HOME does not point
// elsewhere.
static std::vector<std::string> headless_env(const std::string& home) {
    return {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "HOME=" + home, "-XDG_DATA_HOME", "-APPIMAGE"};
}

// The path has the game's title in it, so it must change along with the fake game's. Call it after
// the run has ended, when the log is complete.
static std::string log_of(const std::string& home) {
    return read_text(home + "/.local/share/Lumenfold/Fake Game - Test Run/frontend.log");
}

// Where a logged line (after its time stamp) begins in text, or npos.
static size_t line_at(const std::string& text, const std::string& line) { return text.find("] " + line + "\n"); }

// Each row of the table is one run of the program. A bad argument must never stop it: the run
// still exits with 0 after one frame, having named the argument once on standard error and once in
// the log. Rotations above 3 are taken modulo 4, so 7 becomes 3, 6 becomes 2 and 9 becomes 1,
// while a negative one is ignored rather than wrapped.
TEST(FeCommandLine, BadArgumentsAreNamedWithWhatIsDone) {
    // fe_fake finds the fake.zip the build put beside it.
    const std::string beside = fs::path(FE_FAKE_PATH).parent_path().string() + "/fake.zip";
    struct {
        std::vector<std::string> args;
        // Otherwise the arguments that end the run would follow the option, and the first of them
        // would stand where its value belongs.
        bool last;                           // an option without its value must end the line
        // The list must be complete, since the number of such lines in the log is compared with
        // its size.
        std::vector<std::string> notes;      // "command line: " lines, in this order
        // Left empty when the case has nothing to check in settings.ini.
        std::string setting;                 // a line settings.ini must then hold
        // These are matched as written, without the "command line: " prefix. The default lets most
        // rows leave the field out.
        std::vector<std::string> then = {};  // further lines, after the notes
    } cases[] = {
        {{"--bogus"}, false, {"--bogus: unknown option; ignored"}, ""},
        {{"-x"}, false, {"-x: unknown option; ignored"}, ""},
        {{"-"}, false, {"-: unknown option; ignored"}, ""},
        // The typo of a script: the number after it is then taken as the ROM archive.
        {{"--frame", "300"},
         false,
         {"--frame: unknown option; ignored"},
         "",
         {"ROM 300 (command line): no such file; searching for fake.zip",
          "found ROM at " + beside + " (beside the executable)"}},
        {{"--rom"}, true, {"--rom: no value follows; ignored"}, ""},
        {{"--profile"}, true, {"--profile: no value follows; ignored"}, ""},
        {{"--state"}, true, {"--state: no value follows; ignored"}, ""},
        {{"--screenshot"}, true, {"--screenshot: no value follows; ignored"}, ""},
        {{"--scale"}, true, {"--scale: no value follows; ignored"}, ""},
        {{"--window"}, true, {"--window: no value follows; ignored"}, ""},
        {{"--rotate"}, true, {"--rotate: no value follows; ignored"}, ""},
        // the --frames 1 before it stays in force
        {{"--frames"}, true, {"--frames: no value follows; ignored"}, ""},
        {{"--scale", "0"}, false, {"--scale 0: not above 0; ignored"}, "window_scale = 3"},
        {{"--scale", "-2"}, false, {"--scale -2: not above 0; ignored"}, "window_scale = 3"},
        {{"--scale", "abc"}, false, {"--scale abc: not a number; ignored"}, "window_scale = 3"},
        // an ignored value leaves the one given before it in force
        {{"--scale", "2", "--scale", "0"}, false, {"--scale 0: not above 0; ignored"}, "window_scale = 2"},
        {{"--scale", "20"}, false, {"--scale 20: above 16; clamped to 16"}, ""},
        {{"--scale", "2x"}, false, {"--scale 2x: not a whole number; taken as 2"}, "window_scale = 2"},
        {{"--rotate", "7"}, false, {"--rotate 7: not 0-3; taken as 3"}, "rotation = 3"},
        {{"--rotate", "6"}, false, {"--rotate 6: not 0-3; taken as 2"}, "rotation = 2"},
        {{"--rotate", "-1"}, false, {"--rotate -1: below 0; ignored"}, "rotation = 0"},
        {{"--rotate", "abc"}, false, {"--rotate abc: not a number; taken as 0"}, "rotation = 0"},
        {{"--rotate", "1.5"}, false, {"--rotate 1.5: not a whole number; taken as 1"}, "rotation = 1"},
        {{"--window", "100x100"}, false, {"--window 100x100: smaller than 320x240; ignored"}, ""},
        {{"--window", "abc"}, false, {"--window abc: not WxH; ignored"}, ""},
        {{"--window", "1280"}, false, {"--window 1280: not WxH; ignored"}, ""},
        {{"--window", "1280x"}, false, {"--window 1280x: not WxH; ignored"}, ""},
        {{"--window", "99999999999x800"}, false, {"--window 99999999999x800: too large; ignored"}, ""},
        {{"--window", "1280x800px"}, false, {"--window 1280x800px: not exactly WxH; taken as 1280x800"}, ""},
        // the --frames 1 after it ends the run
        {{"--frames", "-5"}, false, {"--frames -5: below 0; taken as 0 (no frame limit)"}, ""},
        {{"--frames", "abc"}, false, {"--frames abc: not a number; taken as 0 (no frame limit)"}, ""},
        {{"--frames", "10k"}, false, {"--frames 10k: not a whole number; taken as 10"}, ""},
        {{"--frames", "99999999999999999999"},
         false,
         {"--frames 99999999999999999999: too large; taken as 9223372036854775807"},
         ""},
        {{"a.zip", "b.zip"}, false, {"b.zip: a second ROM archive; ignored (the ROM archive is a.zip)"}, ""},
        {{"a.zip", "--rom", "b.zip"}, false, {"a.zip: replaced by the later --rom b.zip"}, ""},
        {{"--rom", "a.zip", "--rom", "b.zip"}, false, {"--rom a.zip: replaced by the later --rom b.zip"}, ""},
        {{"--rom", "a.zip", "b.zip"},
         false,
         {"b.zip: a second ROM archive; ignored (the ROM archive is a.zip)"},
         "",
         {"ROM a.zip (--rom): no such file; searching for fake.zip"}},
        {{"--profile", "missing.json"}, false, {"--profile missing.json: no such file; ignored"}, ""},
        {{"--profile", "."}, false, {"--profile .: a folder, not a file; ignored"}, ""},
        // several in one line, named in the order given
        {{"--bogus", "--scale", "0", "-x", "--rotate", "9"},
         false,
         {"--bogus: unknown option; ignored", "--scale 0: not above 0; ignored",
          "-x: unknown option; ignored", "--rotate 9: not 0-3; taken as 1"},
         "rotation = 1"},
    };
    // Makes the program start the game at once and stop after one frame; without a frame limit the
    // run would not end by itself.
    const std::vector<std::string> ending = {"--no-menu", "--frames", "1"};
    for (const auto& c : cases) {
        // New folders for each case, so that a setting saved by one run, such as window_scale = 2,
        // cannot pass for the default 3 in the next.
        temp_dir home, work;
        std::vector<std::string> args = c.last ? ending : c.args;
        // Puts the two parts in the order the case needs. {"--scale", "0"} gives --scale 0
        // --no-menu --frames 1, while {"--rom"} with last set gives --no-menu --frames 1 --rom.
        args.insert(args.end(), c.last ? c.args.begin() : ending.begin(), c.last ? c.args.end() : ending.end());
        // The whole command line, put in front of each failure message to tell which case it came
        // from.
        std::string where;
        for (const auto& a : args) where += a + " ";
        auto r = run_program(FE_FAKE_PATH, args, headless_env(home.path), work.path);
        ASSERT_EQ(r.status, 0) << where << r.err;
        const std::string log = log_of(home.path);
        // in_err and in_log hold the position of the last line found. The log's search begins at
        // the starting line, so each note has to come after it there.
        size_t in_err = 0, in_log = log.find("] Fake Game: Test Run starting; data folder ");
        ASSERT_NE(in_log, std::string::npos) << where;
        std::vector<std::string> lines;
        for (const std::string& note : c.notes) lines.push_back("command line: " + note);
        lines.insert(lines.end(), c.then.begin(), c.then.end());
        for (const std::string& line : lines) {
            // line_at returns the first match, so the lines of one case must differ from each
            // other: a repeated one would be found at the same place and fail the order check.
            const size_t e = line_at(r.err, line), l = line_at(log, line);
            EXPECT_NE(e, std::string::npos) << where << "on standard error: " << line << "\n" << r.err;
            EXPECT_NE(l, std::string::npos) << where << "in the log: " << line << "\n" << log;
            // npos is the largest size_t. Kept as the last position, it would make every later
            // line of the case look out of order as well.
            if (e == std::string::npos || l == std::string::npos) continue;
            EXPECT_GE(e, in_err) << where << "out of order: " << line;
            EXPECT_GT(l, in_log) << where << "out of order: " << line;
            in_err = e;
            in_log = l;
        }
        // One line each: nothing else is said of the command line.
        size_t said = 0;
        // Counts every remark in the log, whatever its text, so that an extra or doubled one is
        // noticed. The case with --bogus, --scale 0, -x and --rotate 9 must give exactly 4.
        for (size_t at = log.find("] command line: "); at != std::string::npos;
             at = log.find("] command line: ", at + 1))
            said++;
        EXPECT_EQ(said, c.notes.size()) << where << log;
        // One frame shows that the valid --frames 1 was in force, whether it came before a
        // --frames without a value or after a bad one such as --frames -5.
        EXPECT_NE(log.find("exit: 1 frames"), std::string::npos) << where << log;
        if (!c.setting.empty()) {
            const std::string ini = read_text(home.path + "/.local/share/Lumenfold/Fake Game - Test Run/settings.ini");
            // The line breaks on both sides make this a match of the whole line, so "rotation = 1"
            // would not be satisfied by a longer number.
            EXPECT_NE(ini.find("\n" + c.setting + "\n"), std::string::npos) << where << ini;
        }
    }
}

TEST(FeCommandLine, GoodArgumentsAreNotRemarkedOn) {
    temp_dir home, work;
    // The file needs content the fake game accepts. With a ROM that cannot be used, the program
    // could go on to search for another, which the last check rules out.
    write_text(work.file("a.zip"), std::string(fake_rom_magic));
    // --frames is given twice on purpose: 0 is a valid value meaning no limit, and the later 2
    // replaces it without a remark and ends the run. The relative a.zip is found because the
    // program runs in the work folder.
    const std::vector<std::string> args = {"--windowed", "--scale",    "2",       "--window", "640x480",   "--rotate",
                                           "3",          "--frames",   "0",       "--rom",    "a.zip",     "--no-menu",
                                           "--frames",   "2",          "--screenshot", work.file("x.png")};
    auto r = run_program(FE_FAKE_PATH, args, headless_env(home.path), work.path);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("command line:"), std::string::npos) << r.err;
    EXPECT_EQ(log_of(home.path).find("command line:"), std::string::npos);
    EXPECT_EQ(log_of(home.path).find("searching"), std::string::npos);
}

// A run that ends before the log opens still names what it ignored.
TEST(FeCommandLine, NotesReachStandardErrorWhenStartUpFails) {
    temp_dir home, work;
    auto env = headless_env(home.path);
    // Comes after the dummy driver already in the list and has to override it. SDL knows no driver
    // of this name, so SDL_Init fails.
    env.push_back("SDL_VIDEODRIVER=no-such-driver");
    auto r = run_program(FE_FAKE_PATH, {"--bogus", "--no-menu", "--frames", "1"}, env, work.path);
    EXPECT_EQ(r.status, 1);
    const size_t note = line_at(r.err, "command line: --bogus: unknown option; ignored");
    EXPECT_NE(note, std::string::npos) << r.err;
    // The note comes before SDL's error, so the arguments are read and remarked on before SDL is
    // started.
    EXPECT_LT(note, r.err.find("SDL_Init failed: ")) << r.err;
    // The data folder was not even created, so there is no frontend.log and standard error is the
    // only place the note can appear.
    EXPECT_FALSE(fs::exists(home.path + "/.local"));
}
