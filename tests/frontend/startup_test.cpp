// Start-up, command line and shutdown, in process and as whole programs.
#include <gtest/gtest.h>
#include <zlib.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <regex>
#include <sstream>

#include "fake_game.h"
#include "support/fe_harness.h"
#include "frontend/file_actions.h"
#include "frontend/files.h"
#include "frontend/font.h"
#include "frontend/frontend_state.h"
#include "frontend/lifecycle.h"
#include "frontend/startup.h"
#include "frontend/states.h"

namespace fs = std::filesystem;

static const std::vector<std::string> dummy_env(const std::string& home) {
    return {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "HOME=" + home, "-XDG_DATA_HOME", "-APPIMAGE"};
}

TEST(FeStartup, HelpPrintsTheOptionsAndTouchesNothing) {
    temp_dir home;
    const std::string expected = std::string(FE_FAKE_PATH) + "\n" +
        "  --rom PATH        ROM archive (fake.zip)\n"
        "  --fullscreen      start fullscreen\n"
        "  --windowed        start in a window\n"
        "  --scale N         window size multiple\n"
        "  --window WxH      exact window size (e.g. 1280x800 to preview Steam Deck)\n"
        "  --portable        keep settings and saves beside the executable\n"
        "  --state FILE      load a save-state file at start\n"
        "  --no-menu         start the game immediately\n"
        "  --rotate N        picture rotation in quarter turns (0-3; default: original)\n"
        "  --frames N        quit after N frames (automated checks)\n"
        "  --screenshot FILE write a PNG of the last frame at exit\n"
        "  --profile FILE    use this game profile (JSON) instead of profiles/<id>.json\n";
    for (const char* flag : {"--help", "-h"}) {
        auto r = run_program(FE_FAKE_PATH, {"--no-menu", flag, "--frames", "5"}, dummy_env(home.path));
        EXPECT_EQ(r.status, 0) << flag;
        EXPECT_EQ(r.out, expected) << flag;
        EXPECT_TRUE(fs::is_empty(home.path)) << flag;
    }
}

static uint32_t be32(const std::string& s, size_t at) {
    auto b = [&](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(s[at + i])); };
    return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
}

// Checks the chunk layout and CRCs and returns the inflated rows.
static std::string decode_png(const std::string& png, uint32_t* width, uint32_t* height) {
    static const char signature[] = "\x89PNG\r\n\x1a\n";
    if (png.size() < 57 || png.compare(0, 8, std::string(signature, 8)) != 0) return "";
    std::string idat;
    size_t pos = 8;
    while (pos + 12 <= png.size()) {
        uint32_t len = be32(png, pos);
        if (pos + 12 + len > png.size()) return "";
        std::string type = png.substr(pos + 4, 4);
        uLong crc = crc32(0, reinterpret_cast<const Bytef*>(png.data() + pos + 4), 4 + len);
        if (crc != be32(png, pos + 8 + len)) return "";
        if (type == "IHDR") {
            *width = be32(png, pos + 8);
            *height = be32(png, pos + 12);
            if (png.substr(pos + 16, 5) != std::string("\x08\x02\x00\x00\x00", 5)) return "";
        } else if (type == "IDAT") {
            idat += png.substr(pos + 8, len);
        }
        pos += 12 + len;
        if (type == "IEND") break;
    }
    std::string raw(static_cast<size_t>(*width * 3 + 1) * *height, '\0');
    uLongf raw_len = raw.size();
    if (uncompress(reinterpret_cast<Bytef*>(raw.data()), &raw_len, reinterpret_cast<const Bytef*>(idat.data()),
                   idat.size()) != Z_OK || raw_len != raw.size())
        return "";
    return raw;
}

TEST(FeStartup, FakeGameRunsItsFramesAndWritesTheScreenshot) {
    temp_dir home, work;
    const std::string shot = work.file("x.png");
    auto r = run_program(FE_FAKE_PATH, {"--no-menu", "--frames", "60", "--screenshot", shot}, dummy_env(home.path),
                         work.path);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string data = fake_data_dir(home.path);
    for (const char* entry : {"frontend.log", "states", "screenshots", "movies", "nvram", "settings.ini"})
        EXPECT_TRUE(fs::exists(data + "/" + entry)) << entry;
    const std::string log = read_text(data + "/frontend.log");
    std::smatch m;
    EXPECT_TRUE(std::regex_search(log, std::regex("\\] Fake Game: Test Run starting; data folder " + data)));
    ASSERT_TRUE(std::regex_search(log, m, std::regex("\\] exit: (\\d+) frames, 0 audio underruns, \\d+ drops\n")));
    const uint32_t frames = static_cast<uint32_t>(std::stoul(m[1]));
    // 60 unless the last pass caught up after a stall, which may carry it three frames further
    EXPECT_GE(frames, 60u);
    EXPECT_LE(frames, 63u);
    // the archive the build puts beside fe_fake
    const std::string beside = fs::path(FE_FAKE_PATH).parent_path().string() + "/fake.zip";
    EXPECT_NE(log.find("] found ROM at " + beside + " (beside the executable)\n"), std::string::npos);

    uint32_t w = 0, h = 0;
    const std::string rows = decode_png(read_text(shot), &w, &h);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(w, 320u);
    EXPECT_EQ(h, 224u);
    // The last picture fetched is the one of the last frame run.
    int wrong = 0;
    for (uint32_t y = 0; y < h; y++) {
        EXPECT_EQ(rows[y * (w * 3 + 1)], 0) << "filter byte of row " << y;
        for (uint32_t x = 0; x < w; x++) {
            uint32_t p = fake_pixel(frames, static_cast<int>(x), static_cast<int>(y));
            const char* q = rows.data() + y * (w * 3 + 1) + 1 + x * 3;
            wrong += static_cast<uint8_t>(q[0]) != (p >> 16 & 0xff) || static_cast<uint8_t>(q[1]) != (p >> 8 & 0xff) ||
                     static_cast<uint8_t>(q[2]) != (p & 0xff);
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(read_text(shot).substr(read_text(shot).size() - 12),
              std::string("\0\0\0\0IEND\xae\x42\x60\x82", 12));
}

TEST(FeStartup, FrameLimitEndsRunsThatCannotPlay) {
    temp_dir home, work;
    // No ROM anywhere: the real program must give up, say why, and fail.
    auto r = run_program(IRONCLASH_PATH, {"--no-menu", "--frames", "10"}, dummy_env(home.path), work.path);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("--frames 10: no game ran: No ROM selected."), std::string::npos) << r.err;

    // A refused ROM.
    write_text(work.file("bad.zip"), "not a rom");
    r = run_program(FE_FAKE_PATH, {"--no-menu", "--frames", "10", work.file("bad.zip")}, dummy_env(home.path),
                    work.path);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("ROM " + work.file("bad.zip") + " rejected: not a fake ROM"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--frames 10: no game ran: not a fake ROM"), std::string::npos) << r.err;

    // A game that stops with an error ends the run at once. (A fresh HOME: nothing of the runs
    // above in it.)
    temp_dir home2;
    write_text(work.file("fake.zip"), std::string(fake_rom_magic));
    auto env = dummy_env(home2.path);
    env.push_back("FAKE_FAIL_AT=5");
    r = run_program(FE_FAKE_PATH, {"--no-menu", "--frames", "1000"}, env, work.path);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("The game stopped: fake failure at frame 5"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--frames 1000: the game stopped"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("exit: 5 frames"), std::string::npos) << r.err;
}

TEST(FeStartup, UnwritableScreenshotFailsTheRun) {
    temp_dir home, work;
    write_text(work.file("fake.zip"), std::string(fake_rom_magic));
    const std::string shot = work.file("missing-folder/x.png");
    auto r = run_program(FE_FAKE_PATH, {"--no-menu", "--frames", "3", "--screenshot", shot}, dummy_env(home.path),
                         work.path);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("screenshot " + shot + " could not be written"), std::string::npos) << r.err;
    EXPECT_EQ(temporaries_beside(work.file("x.png")), std::vector<std::string>{});
}

// --screenshot onto something that is not a regular file fails the run as an unwritable path
// does, and leaves it as it was; onto a link it writes the file the link names.
TEST(FeStartup, ScreenshotOntoWhatIsNotARegularFileFailsTheRun) {
    temp_dir home, work;
    write_text(work.file("fake.zip"), std::string(fake_rom_magic));
    ASSERT_EQ(mkfifo(work.file("pipe").c_str(), 0600), 0);
    fs::create_directory(work.file("folder"));
    fs::create_symlink("pipe", work.file("link-to-pipe"));
    std::vector<std::string> refused = {"pipe", "folder", "link-to-pipe"};
    // A device node of our own, where the system lets the test make one (null's numbers).
    if (mknod(work.file("device").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0) refused.push_back("device");
    for (const std::string& name : refused) {
        const std::string shot = work.file(name);
        auto r = run_program(FE_FAKE_PATH, {"--no-menu", "--frames", "3", "--screenshot", shot}, dummy_env(home.path),
                             work.path);
        EXPECT_EQ(r.status, 1) << name;
        EXPECT_NE(r.err.find("screenshot " + shot + " could not be written"), std::string::npos) << name << r.err;
        EXPECT_EQ(temporaries_beside(shot), std::vector<std::string>{}) << name;
    }
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(work.file("pipe"))));
    EXPECT_TRUE(fs::is_directory(work.file("folder")));
    EXPECT_TRUE(fs::is_empty(work.file("folder")));

    fs::create_directory(work.file("pictures"));
    fs::create_symlink("pictures/last.png", work.file("link.png"));
    auto r = run_program(FE_FAKE_PATH, {"--no-menu", "--frames", "3", "--screenshot", work.file("link.png")},
                         dummy_env(home.path), work.path);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(work.file("link.png")));
    EXPECT_EQ(read_text(work.file("pictures/last.png")).substr(1, 3), "PNG");
}

TEST(FeStartup, PortableFolderBesideTheExecutable) {
    temp_dir home, bin, work;
    const std::string exe = bin.file("fe_fake");
    fs::copy_file(FE_FAKE_PATH, exe);
    const std::vector<std::string> args = {"--frames", "1"};
    struct {
        bool marker;
        bool flag;
        bool appimage;
        bool beside;
        const char* why;   // the log's reason
    } cases[] = {
        {false, false, false, false, "the per-user folder"},
        {true, false, false, true, "the executable's folder, as portable.txt lies in it"},
        {false, true, false, true, "the executable's folder, as --portable asks"},
        // inside an AppImage the per-user folder is used whatever was asked
        {true, true, true, false, "the per-user folder; APPIMAGE is set, so --portable and portable.txt do not apply"},
    };
    for (const auto& c : cases) {
        fs::remove_all(home.path + "/.local");
        for (const char* f : {"frontend.log", "settings.ini", "portable.txt"}) fs::remove(bin.file(f));
        if (c.marker) write_text(bin.file("portable.txt"), "");
        auto env = dummy_env(home.path);
        if (c.appimage) env.push_back("APPIMAGE=/tmp/some.AppImage");
        auto a = args;
        if (c.flag) a.push_back("--portable");
        run_program(exe, a, env, work.path);
        const std::string where = std::string(c.marker ? "marker " : "") + (c.flag ? "flag " : "") +
                                  (c.appimage ? "appimage" : "");
        EXPECT_EQ(file_exists(bin.file("frontend.log")), c.beside) << where;
        EXPECT_EQ(file_exists(fake_data_dir(home.path) + "/frontend.log"), !c.beside) << where;
        const std::string log = read_text(c.beside ? bin.file("frontend.log") : fake_data_dir(home.path) + "/frontend.log");
        EXPECT_NE(log.find(std::string("] data folder: ") + c.why + "\n"), std::string::npos) << where << "\n" << log;
    }
}

// Where the per-user folder cannot be made (no HOME, HOME or XDG_DATA_HOME naming a file or too
// long a path to be one), the executable's folder holds the data, and the log names it and why.
TEST(FeStartup, WithoutAPerUserFolderTheDataFolderIsTheExecutables) {
    temp_dir home, bin, work;
    const std::string exe = bin.file("fe_fake");
    fs::copy_file(FE_FAKE_PATH, exe);
    write_text(home.file("a-file"), "");
    const std::string long_path = "/" + std::string(4999, 'h');
    const struct {
        const char* what;
        std::vector<std::string> env;
    } cases[] = {
        {"HOME unset", {"-HOME", "-XDG_DATA_HOME"}},
        {"HOME naming a file", {"HOME=" + home.file("a-file"), "-XDG_DATA_HOME"}},
        {"XDG_DATA_HOME naming a file", {"HOME=" + home.path, "XDG_DATA_HOME=" + home.file("a-file")}},
        {"HOME 5,000 bytes long", {"HOME=" + long_path, "-XDG_DATA_HOME"}},
        {"XDG_DATA_HOME 5,000 bytes long", {"HOME=" + home.path, "XDG_DATA_HOME=" + long_path}},
    };
    for (const auto& c : cases) {
        for (const char* f : {"frontend.log", "settings.ini"}) fs::remove(bin.file(f));
        std::vector<std::string> env = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "-APPIMAGE"};
        env.insert(env.end(), c.env.begin(), c.env.end());
        const auto r = run_program(exe, {"--frames", "1"}, env, work.path);
        const std::string log = read_text(bin.file("frontend.log"));
        EXPECT_NE(log.find("starting; data folder " + bin.path + "/\n"), std::string::npos) << c.what << "\n" << r.err;
        EXPECT_NE(log.find("] data folder: the executable's folder, as the per-user folder cannot be made ("),
                  std::string::npos)
            << c.what << "\n" << log;
        EXPECT_TRUE(file_exists(bin.file("settings.ini"))) << c.what;
        EXPECT_TRUE(fs::is_empty(work.path)) << c.what;
        EXPECT_FALSE(file_exists(home.path + "/.local")) << c.what;
    }
}

TEST(FeStartup, ApplicationNameFromTitle) {
    struct {
        std::string title;
        std::string want;
    } cases[] = {
        {"A: B", "A - B"},
        {"A:B", "A -B"},
        {"Who? Me*", "Who_ Me_"},
        {"<>\"/\\|?*", "________"},
        {"Plain", "Plain"},
        {"", ""},
        {std::string(200, 'x'), std::string(125, 'x')},
        // the colon's two bytes may carry it from 124 to 126
        {std::string(124, 'y') + ":z", std::string(124, 'y') + " -"},
    };
    for (const auto& c : cases) {
        char out[128];
        app_name_from_title(c.title.c_str(), out, sizeof out);
        EXPECT_EQ(std::string(out), c.want) << c.title;
    }
}

// GL_RENDERER strings as drivers report them: only rasterizers that draw on the CPU count.
TEST(FeStartup, SoftwareRasterizersByTheirGlRendererName) {
    struct {
        const char* name;
        bool software;
    } cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"softpipe", true},
        {"Software Rasterizer", true},
        {"Mesa DRI Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", false},
        {"NVIDIA GeForce GTX 1060 6GB/PCIe/SSE2", false},
        {"virgl (Mesa)", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(software_rasterizer(c.name), c.software) << c.name;
}

TEST(FeStartup, WindowSizeOptionsAndScaleLowering) {
    struct {
        std::vector<std::string> args;
        int w, h, scale;
    } cases[] = {
        // 224 * 3 = 672 high, 896 wide: fits the dummy 1024x768 desktop less 40x80
        {{}, 896, 672, 3},
        {{"--window", "1280x800"}, 1280, 800, 3},
        {{"--window", "300x200"}, 896, 672, 3},
        {{"--window", "junk"}, 896, 672, 3},
        {{"--scale", "20"}, 896, 672, 3},
        // scales whose window height would not fit an int: cut to 16, then lowered
        {{"--scale", "10000000"}, 896, 672, 3},
        {{"--scale", "99999999999"}, 896, 672, 3},
        {{"--scale", "2"}, 597, 448, 2},
        {{"--scale", "2", "--rotate", "5"}, 448, 597, 2},
    };
    for (const auto& c : cases) {
        fe_session s(c.args);
        ASSERT_TRUE(s.running());
        int w = 0, h = 0;
        SDL_GetWindowSize(fe.window, &w, &h);
        std::string where;
        for (auto& a : c.args) where += a + " ";
        EXPECT_EQ(w, c.w) << where;
        EXPECT_EQ(h, c.h) << where;
        EXPECT_EQ(fe.settings.window_scale, c.scale) << where;
    }
}

TEST(FeStartup, RomPathPrecedence) {
    temp_dir roms;
    const std::string a = roms.file("a.rom"), b = roms.file("b.rom");
    write_text(a, fake_rom_magic);
    write_text(b, fake_rom_magic);
    struct {
        std::vector<std::string> args;
        std::string want;
    } cases[] = {
        {{a, "--rom", b}, b},
        {{"--rom", b, a}, b},
        {{a, b}, a},
        {{"--rom", a, "--rom", b}, b},
    };
    for (const auto& c : cases) {
        fe_session s(c.args, true);
        ASSERT_TRUE(s.running());
        EXPECT_EQ(std::string(fe.rom_path), c.want);
        EXPECT_TRUE(fe.rom_loaded);
        EXPECT_FALSE(fe.game_running);
        EXPECT_TRUE(fe.menu_open);
    }
}

// A ROM named relative to the current folder, on the command line or picked from a listing of
// a relative folder, is kept from the root: settings.ini serves later starts from anywhere.
TEST(FeStartup, RelativeRomPathsAreStoredFromTheRoot) {
    temp_dir cwd;
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir(cwd.path.c_str()), 0);
    fs::create_directories(cwd.file("roms"));
    write_text(cwd.file("roms/a.rom"), fake_rom_magic);
    write_text(cwd.file("roms/b.rom"), fake_rom_magic);
    struct {
        std::vector<std::string> args;
        std::string want;
    } cases[] = {
        {{"--rom", "roms/a.rom"}, cwd.file("roms/a.rom")},
        {{"roms/a.rom"}, cwd.file("roms/a.rom")},
        {{"--rom", "./roms/a.rom"}, cwd.file("roms/a.rom")},
        {{"--rom", cwd.file("roms/a.rom")}, cwd.file("roms/a.rom")},
    };
    for (const auto& c : cases) {
        fe_session s(c.args, true);
        ASSERT_TRUE(s.running());
        ASSERT_TRUE(fe.rom_loaded) << c.args.back();
        EXPECT_EQ(std::string(fe.rom_path), c.want) << c.args.back();
        EXPECT_NE(read_text(fe.settings_path).find("\nrom = " + c.want + "\n"), std::string::npos) << c.args.back();
        choose_rom("roms/b.rom");
        EXPECT_EQ(std::string(fe.rom_path), cwd.file("roms/b.rom"));
        EXPECT_NE(read_text(fe.settings_path).find("\nrom = " + cwd.file("roms/b.rom") + "\n"), std::string::npos);
    }
    ASSERT_EQ(chdir(old), 0);
}

// A ROM named with "." and ".." parts is remembered resolved: "--rom ../game.zip" run from a
// folder that is later removed leaves settings.ini naming the file itself, and the next plain
// start, from elsewhere, loads it. A link to the file stays the link as given; a ".." after a
// linked folder leads where the system goes, out of the folder the link names.
TEST(FeStartup, ARomPathIsRememberedResolved) {
    temp_dir home, work, elsewhere;
    fs::create_directories(work.file("sub/inner"));
    fs::create_directories(work.file("deep/inner"));
    write_text(work.file("game.zip"), std::string(fake_rom_magic));
    write_text(work.file("deep/far.zip"), std::string(fake_rom_magic));
    fs::create_symlink(work.file("game.zip"), work.file("linked.zip"));
    fs::create_symlink(work.file("deep/inner"), work.file("sub/to_inner"));
    const std::string settings = fake_data_dir(home.path) + "/settings.ini";
    const auto env = dummy_env(home.path);
    struct path_case {
        const char* cwd;      // below work
        std::string given;
        std::string want;
    };
    const path_case cases[] = {
        {"sub", "../game.zip", work.file("game.zip")},
        {"sub/inner", "./.././../game.zip", work.file("game.zip")},
        {"sub", "..//sub/./../linked.zip", work.file("linked.zip")},
        {"sub", "to_inner/../far.zip", work.file("deep/far.zip")},
        {"sub", work.file("sub/../game.zip"), work.file("game.zip")},
    };
    for (const path_case& c : cases) {
        const auto r = run_program(FE_FAKE_PATH, {"--no-menu", "--frames", "3", "--rom", c.given}, env,
                                   work.file(c.cwd));
        ASSERT_EQ(r.status, 0) << c.given << ": " << r.err;
        EXPECT_NE(read_text(settings).find("\nrom = " + c.want + "\n"), std::string::npos)
            << c.given << ":\n" << read_text(settings);
        EXPECT_NE(r.err.find("] ROM loaded: " + c.want + " (fingerprint"), std::string::npos) << c.given;
    }
    EXPECT_TRUE(fs::is_symlink(work.file("linked.zip")));
    // The folder the first start ran in goes; the next plain start still finds the ROM.
    auto r = run_program(FE_FAKE_PATH, {"--no-menu", "--frames", "3", "--rom", "../game.zip"}, env, work.file("sub"));
    ASSERT_EQ(r.status, 0) << r.err;
    fs::remove_all(work.file("sub"));
    r = run_program(FE_FAKE_PATH, {"--no-menu", "--frames", "3"}, env, elsewhere.path);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("] ROM loaded: " + work.file("game.zip") + " (fingerprint"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("] found ROM at "), std::string::npos) << r.err;
}

// Only a ROM that loaded is remembered, and from the root: a refused --rom is named in the error
// and the log, settings.ini keeps the ROM it named before, and the next plain start, from another
// folder, loads that one.
TEST(FeStartup, RefusedRomIsNotRemembered) {
    temp_dir home, work, elsewhere;
    fs::create_directories(work.file("roms"));
    write_text(work.file("roms/good.zip"), std::string(fake_rom_magic));
    write_text(work.file("bad.zip"), "not a rom");
    const std::string good = work.file("roms/good.zip");
    const std::string settings = fake_data_dir(home.path) + "/settings.ini";
    const auto env = dummy_env(home.path);

    auto r = run_program(FE_FAKE_PATH, {"--no-menu", "--frames", "3", "--rom", "roms/good.zip"}, env, work.path);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_NE(read_text(settings).find("\nrom = " + good + "\n"), std::string::npos) << read_text(settings);

    r = run_program(FE_FAKE_PATH, {"--no-menu", "--frames", "3", "--rom", "bad.zip"}, env, work.path);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("ROM " + work.file("bad.zip") + " rejected: not a fake ROM"), std::string::npos) << r.err;
    EXPECT_NE(read_text(settings).find("\nrom = " + good + "\n"), std::string::npos) << read_text(settings);
    EXPECT_EQ(read_text(settings).find("bad.zip"), std::string::npos) << read_text(settings);

    r = run_program(FE_FAKE_PATH, {"--no-menu", "--frames", "3"}, env, elsewhere.path);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string log = read_text(fake_data_dir(home.path) + "/frontend.log");
    EXPECT_NE(log.rfind("] ROM loaded: " + good + " (fingerprint"), std::string::npos) << log;
    EXPECT_EQ(log.find("] found ROM at "), std::string::npos) << log;

    // Picked in the browser after a ROM loaded, and refused as it loads (the loaded one has gone
    // by then): the one loaded before stays remembered.
    {
        fe_session s({"--rom", good}, true);
        ASSERT_TRUE(s.running());
        ASSERT_TRUE(fe.rom_loaded);
        const std::string own = s.data_dir() + "/settings.ini";
        fe.descriptor.load_rom = [](const char*, char* msg, size_t cap) -> int32_t {
            std::snprintf(msg, cap, "changed since it was checked");
            return 0;
        };
        write_text(work.file("other.zip"), std::string(fake_rom_magic));
        choose_rom(work.file("other.zip").c_str());
        EXPECT_FALSE(fe.rom_loaded);
        EXPECT_EQ(s.shutdown(), 0);
        EXPECT_NE(read_text(own).find("\nrom = " + good + "\n"), std::string::npos) << read_text(own);
    }
}

// The real program names why an archive is no archive it can read, after the refusal's own
// sentence: here two end records, the last stating an empty directory.
TEST(FeStartup, RefusedArchiveSaysWhy) {
    temp_dir home, work;
    std::string two_ends;
    for (int i = 0; i < 2; i++) two_ends += std::string("PK\x05\x06", 4) + std::string(18, '\0');
    write_text(work.file("two-ends.zip"), two_ends);
    auto r = run_program(IRONCLASH_PATH, {"--no-menu", "--frames", "5", "--rom", work.file("two-ends.zip")},
                         dummy_env(home.path), work.path);
    EXPECT_EQ(r.status, 1);
    const std::string why =
        "Cannot open \"" + work.file("two-ends.zip") + "\" as a zip archive. More than one end record.";
    EXPECT_NE(r.err.find("ROM " + work.file("two-ends.zip") + " rejected: " + why), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--frames 5: no game ran: " + why), std::string::npos) << r.err;
}

TEST(FeStartup, StateFileStartsTheGameWithoutReset) {
    temp_dir keep;
    const std::string state = keep.file("start.fest");
    {
        fe_session s({"--no-menu"});
        ASSERT_TRUE(fe.game_running);
        for (int i = 0; i < 7; i++) fake_clock::advance_ms(17), s.pass();
        size_t size = 0;
        uint8_t* c = write_state_container(&size);
        ASSERT_NE(c, nullptr);
        write_file_atomic(state.c_str(), c, size);
        std::free(c);
    }
    {
        fe_session s({"--state", state});
        EXPECT_TRUE(fe.game_running);
        EXPECT_FALSE(fe.menu_open);
        EXPECT_EQ(fake_probe.reset_calls, 0);
        EXPECT_EQ(fake_probe.apply_dips_calls, 0);
        EXPECT_EQ(fake_probe.frame, 7u);
        EXPECT_EQ(fe.picture.frame_pixels[5], fake_pixel(7, 5, 0));
    }
    {
        // A rejected state leaves the --no-menu decision in force.
        write_text(state, "garbage");
        fe_session s({"--state", state, "--no-menu"});
        EXPECT_TRUE(fe.game_running);
        EXPECT_EQ(fake_probe.reset_calls, 1);
        EXPECT_NE(read_text(fe.log_path).find("--state " + state + " rejected: file is truncated"),
                  std::string::npos);
    }
}

TEST(FeStartup, NoDataFolderMeansTheCurrentDirectory) {
    temp_dir cwd;
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir(cwd.path.c_str()), 0);
    {
        fake_clock::install();
        fe_seams.base_path = []() -> char* { return nullptr; };
        fe_seams.pref_path = [](const char*, const char*) -> char* { return nullptr; };
        fe_session s({"--no-menu"});
        ASSERT_TRUE(s.running());
        char here[4096];
        ASSERT_NE(getcwd(here, sizeof here), nullptr);
        EXPECT_STREQ(fe.data_dir, here);
        EXPECT_EQ(std::string(fe.settings_path), std::string(here) + "/settings.ini");
        const std::string log = read_text(std::string(here) + "/frontend.log");
        EXPECT_NE(log.find("] data folder: the current directory, as the per-user folder cannot be made ("),
                  std::string::npos) << log;
        EXPECT_NE(log.find(") and the executable's folder is not known\n"), std::string::npos) << log;
    }
    EXPECT_TRUE(file_exists(cwd.file("settings.ini")));
    EXPECT_TRUE(fs::is_directory(cwd.file("states")));
    ASSERT_EQ(chdir(old), 0);
}

namespace {
// What the folder seams give ("" for none).
std::string seam_pref, seam_exe;
char* seam_folder(const std::string& folder) { return folder.empty() ? nullptr : SDL_strdup(folder.c_str()); }
}  // namespace

// A place that cannot be made or written is passed over for the next in the README's order (the
// per-user folder, the executable's, the current directory); the log names the one used and why.
// When none can be written, the start says so (standard error, as no log can be made, and a
// message) and the run goes on, each save failing with its reason. Places that cannot be made (a
// file where a folder would be) and a current directory removed fail for root too; folders the
// user may not write are tried as any other user only (root may write any folder). The folders
// lie in parent.
static void pass_over_folders_in(const std::string& parent) {
    temp_dir root(parent);
    ASSERT_EQ(root.path.rfind(parent + "/", 0), 0u) << "no folder could be made in " << parent;
    write_text(root.file("a-file"), "");
    const std::string below_file = root.file("a-file/folder/");
    for (const char* f : {"exe", "cwd", "locked"}) fs::create_directories(root.file(f));
    ASSERT_EQ(chmod(root.file("locked").c_str(), 0555), 0);
    const std::string exe = root.file("exe") + "/", locked = root.file("locked") + "/", here = root.file("cwd");
    struct place_case {
        const char* what;
        std::string pref, exe, cwd;   // cwd "": a current directory that was removed
        std::string data;             // the folder used
        std::string why;              // the log's reason, from its start
        bool root_too;
    };
    const place_case cases[] = {
        {"a per-user folder that cannot be made", below_file + "pref/", exe, here, exe,
         "the executable's folder, as the per-user folder " + below_file + "pref/ cannot be made (Not a directory)\n",
         true},
        {"no per-user folder, an executable's folder that cannot be made", "", below_file, here, here,
         "the current directory, as the per-user folder cannot be made (no reason given) and the executable's folder " +
             below_file + " cannot be made (Not a directory)\n",
         true},
        {"no place", "", below_file, "", below_file,
         "the executable's folder, as the per-user folder cannot be made (no reason given); it cannot be made (Not a "
         "directory), and the current directory cannot be written (it has been removed)\n",
         true},
        {"folders that may not be written", locked, locked, here, here,
         "the current directory, as the per-user folder " + locked + " cannot be written (Permission denied) and the "
         "executable's folder " + locked + " cannot be written (Permission denied)\n",
         false},
    };
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    for (const place_case& c : cases) {
        if (!c.root_too && geteuid() == 0) continue;
        if (c.cwd.empty()) {
            fs::create_directories(root.file("gone"));
            ASSERT_EQ(chdir(root.file("gone").c_str()), 0);
            fs::remove(root.file("gone"));
        } else {
            ASSERT_EQ(chdir(c.cwd.c_str()), 0);
        }
        for (const char* f : {"frontend.log", "settings.ini"}) fs::remove(here + "/" + f);
        seam_pref = c.pref;
        seam_exe = c.exe;
        fake_clock::install();
        fe_seams.base_path = []() -> char* { return seam_folder(seam_exe); };
        fe_seams.pref_path = [](const char*, const char*) -> char* { return seam_folder(seam_pref); };
        const bool none = c.data == below_file;
        const auto in_data = [&](const char* name) { return c.data + (c.data.back() == '/' ? "" : "/") + name; };
        testing::internal::CaptureStderr();
        {
            fe_session s({"--no-menu"});
            const std::string err = testing::internal::GetCapturedStderr();
            ASSERT_TRUE(s.running()) << c.what;
            EXPECT_EQ(std::string(fe.data_dir), c.data) << c.what;
            EXPECT_NE(err.find("] data folder: " + c.why), std::string::npos) << c.what << "\n" << err;
            const std::string warning = "] no folder can be written: the data folder is " + c.data +
                                        ", and the settings, saves, NVRAM and log of this run will not be kept\n";
            EXPECT_EQ(err.find(warning) != std::string::npos, none) << c.what << "\n" << err;
            const std::string toast = "No folder can be written: settings and saves will fail in " + c.data;
            EXPECT_EQ(std::string(fe.toast_text) == toast, none) << c.what << ": " << fe.toast_text;
            if (none) {
                // Each failure names the folder that could not be made, and why.
                save_slot(1);
                char slot[FE_PATH_MAX], folder[FE_PATH_MAX];
                state_path(1, slot, sizeof slot);
                path_parent(slot, folder, sizeof folder);
                EXPECT_EQ(std::string(fe.toast_text), "Save failed: cannot make folder " + std::string(folder) +
                                                          " (Not a directory)")
                    << c.what;
                take_screenshot();
                EXPECT_EQ(std::string(fe.toast_text), "Screenshot failed: cannot make folder " +
                                                          std::string(fe.screenshots_dir) + " (Not a directory)")
                    << c.what;
                start_recording();
                EXPECT_EQ(std::string(fe.toast_text), "Cannot make folder " + std::string(fe.movies_dir) +
                                                          " (Not a directory)")
                    << c.what;
            } else {
                EXPECT_NE(read_text(in_data("frontend.log")).find("] data folder: " + c.why), std::string::npos)
                    << c.what;
            }
            EXPECT_EQ(s.shutdown(), 0) << c.what;
        }
        if (!none) {
            EXPECT_TRUE(file_exists(in_data("settings.ini"))) << c.what;
        }
        ASSERT_EQ(chdir(old), 0);
    }
    chmod(root.file("locked").c_str(), 0755);
}

// On a tmpfs and on another file system alike: a removed folder takes an unnamed file on the one
// and not on the other, and the program must pass it over on both.
TEST(FeStartup, AFolderThatCannotBeWrittenIsPassedOver) {
    const std::vector<std::string> parents = folders_on_each_file_system();
    ASSERT_FALSE(parents.empty());
    if (parents.size() < 2) std::printf("only one kind of file system to try: %s\n", parents[0].c_str());
    for (const std::string& parent : parents) {
        SCOPED_TRACE("folders in " + parent);
        pass_over_folders_in(parent);
    }
}

// No folder can be written, and the data folder lies deep: some 450 characters, and the deepest
// the program takes (a toast holds the end of its first 700 bytes). Shown whole, its start-up
// message would run past the bottom of a small window; the path gives way from its left instead
// ("..." and its end, the head whole), so that the toast's box lies inside the window at every
// size the settings offer, over the game and over the main menu. Where the window has the room,
// the whole message shows.
TEST(FeStartup, ADeepFolderMessageStaysInTheWindow) {
    const std::string head = "No folder can be written: settings and saves will fail in ";
    const size_t toast_holds = sizeof fe.toast_text - 1;
    struct depth_case {
        const char* what;
        size_t depth;   // the data folder's length, about
    };
    const depth_case depths[] = {
        {"a folder some 450 characters deep", 450},
        {"the deepest folder taken", size_t(FE_PATH_MAX) - 256 - 28},
    };
    const std::vector<window_case>& windows = offered_windows;
    const auto no_spaces = [](std::string t) {
        std::erase(t, ' ');
        return t;
    };
    static std::string data;
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    for (const depth_case& d : depths) {
        temp_dir root;
        // Folders too long to share a line of the smallest window: one a line.
        std::string deep = root.path;
        while (deep.size() + 28 + 15 <= d.depth) deep += "/a-folder-name-some-way-down";
        fs::create_directories(deep);
        write_text(deep + "/a-file", "");
        data = deep + "/a-file/folder/";   // below a file: it cannot be made
        ASSERT_GE(data.size() + 28, d.depth) << d.what;
        // What the toast says: the path's end where the whole would not fit its 700 bytes.
        const std::string said = head.size() + data.size() <= toast_holds
                                     ? head + data
                                     : head + "..." + data.substr(data.size() - (toast_holds - head.size() - 3));
        for (const window_case& c : windows) {
            for (const bool over_menu : {false, true}) {
                const std::string where =
                    std::string(d.what) + ", " + c.what + (over_menu ? ", over the menu" : ", over the game");
                fs::create_directories(root.file("gone"));
                ASSERT_EQ(chdir(root.file("gone").c_str()), 0);
                fs::remove(root.file("gone"));
                fake_clock::install();
                fe_seams.base_path = []() -> char* { return SDL_strdup(data.c_str()); };
                fe_seams.pref_path = [](const char*, const char*) -> char* { return nullptr; };
                std::vector<std::string> args = c.args;
                if (!over_menu) args.push_back("--no-menu");
                testing::internal::CaptureStderr();
                fe_session s(args);
                testing::internal::GetCapturedStderr();
                ASSERT_TRUE(s.running()) << where;
                s.pass();
                ASSERT_EQ(fe.output_width, c.w) << where;
                ASSERT_EQ(fe.output_height, c.h) << where;
                ASSERT_EQ(std::string(fe.data_dir), data) << where;
                ASSERT_EQ(std::string(fe.toast_text), said) << where;
                ASSERT_EQ(fe.game_running != 0, !over_menu) << where;

                // The box inside the window, and the lines inside the box.
                const SDL_Rect b = fe.toast_box;
                EXPECT_GE(b.x, 0) << where;
                EXPECT_GE(b.y, 0) << where;
                EXPECT_LE(b.x + b.w, c.w) << where;
                EXPECT_LE(b.y + b.h, c.h) << where;
                const int u = fe.ui_scale, size = u * 22 / 100;
                const std::string shown = fe.toast_shown;
                std::vector<std::string> lines;
                std::istringstream in(shown);
                for (std::string line; std::getline(in, line);) lines.push_back(line);
                ASSERT_GE(lines.size(), 2u) << where;
                EXPECT_LE(u * 18 / 100 + int(lines.size()) * line_height(size), b.h) << where;
                std::string joined;
                for (const std::string& line : lines) {
                    EXPECT_LE(measure_text(line.c_str(), size), b.w) << where << ": " << line;
                    joined += line;
                }
                // The head whole, then the path: whole, or given way from its left, as much of
                // its end kept as the lines hold.
                const bool whole = no_spaces(joined) == no_spaces(said);
                const bool deepest_small = d.depth > 1000 && c.w == 320;
                EXPECT_TRUE(!whole || !deepest_small) << where << ": too many lines for the window";
                if (whole) continue;
                const std::string dots = no_spaces(head) + "...";
                ASSERT_EQ(no_spaces(joined).rfind(dots, 0), 0u) << where << ": shown as\n" << shown;
                const std::string end = no_spaces(joined).substr(dots.size());
                EXPECT_GE(end.size(), 150u) << where << ": as much of the path as the lines hold";
                EXPECT_LT(end.size(), no_spaces(said).size() - no_spaces(head).size()) << where;
                EXPECT_EQ(data.substr(data.size() - end.size()), end) << where;
            }
        }
    }
    ASSERT_EQ(chdir(old), 0);
}

// Start-up by hand, for tests that must lay out files under HOME before the frontend starts.
static int start_with(const std::vector<std::string>& extra) {
    std::vector<std::string> args = {"fe_test"};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    fake_game_reset_probe();
    return frontend_start(fake_game_descriptor(), static_cast<int>(args.size()), argv.data());
}

// The search names the place it found the archive in; a given path that is no file is logged as
// missing before it, and a search that finds nothing names the places it looked in.
TEST(FeStartup, RomSearchTakesTheFirstCandidateInOrder) {
    temp_dir home, exe, data, cwd;
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir(cwd.path.c_str()), 0);
    static std::string exe_dir, data_dir;
    exe_dir = exe.path + "/";
    data_dir = data.path + "/";
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    unsetenv("APPIMAGE");
    fs::create_directories(data.file("roms"));
    fs::create_directories(home.file("Downloads"));
    fs::create_directories(home.file("roms"));
    fs::create_directories(cwd.file("folder.zip"));
    // The six places in search order; the last is the bare archive name in the current directory.
    const std::string on_disk[6] = {exe.file("fake.zip"),          data.file("fake.zip"),
                                    data.file("roms/fake.zip"),    home.file("Downloads/fake.zip"),
                                    home.file("roms/fake.zip"),    cwd.file("fake.zip")};
    const std::string found_as[6] = {on_disk[0], on_disk[1], on_disk[2], on_disk[3], on_disk[4], "fake.zip"};
    const std::string place[6] = {"beside the executable", "in the data folder", "in the data folder's roms folder",
                                  "in ~/Downloads",        "in ~/roms",          "in the current directory"};
    const std::string missing = cwd.file("missing.zip");
    struct {
        int first;          // first candidate laid out; every later one is there too
        bool exe_known;     // SDL reports the executable's folder
        bool home_set;
        std::vector<std::string> args;
        std::string stored;  // the ROM that settings.ini names
        int want;            // index into found_as, -1 for no ROM
        std::string before;  // the line logged before the search
    } cases[] = {
        {0, true, true, {}, "", 0, ""},
        {1, true, true, {}, "", 1, ""},
        {2, true, true, {}, "", 2, ""},
        {3, true, true, {}, "", 3, ""},
        {4, true, true, {}, "", 4, ""},
        {5, true, true, {}, "", 5, ""},
        {0, false, true, {}, "", 1, ""},  // without the executable's folder its candidate is skipped
        {3, true, false, {}, "", 5, ""},  // without HOME the two home candidates are skipped
        // a path that is no file is named and searched for
        {1, true, true, {"--rom", missing}, "", 1, "ROM " + missing + " (--rom): no such file; searching for fake.zip"},
        {3, true, true, {missing}, "", 3, "ROM " + missing + " (command line): no such file; searching for fake.zip"},
        {2, true, true, {}, missing, 2,
         "ROM " + missing + " (from settings.ini): no such file; searching for fake.zip"},
        {4, true, true, {"--rom", cwd.file("folder.zip")}, "", 4,
         "ROM " + cwd.file("folder.zip") + " (--rom): a folder, not a file; searching for fake.zip"},
        {6, true, true, {}, "", -1, ""},
        {6, true, true, {"--rom", missing}, "", -1,
         "ROM " + missing + " (--rom): no such file; searching for fake.zip"},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string where = "case " + std::to_string(n++);
        fs::remove(data.file("settings.ini"));  // it would remember the last case's ROM
        if (!c.stored.empty()) write_text(data.file("settings.ini"), "[paths]\nrom = " + c.stored + "\n");
        for (int i = 0; i < 6; i++) {
            fs::remove(on_disk[i]);
            if (i >= c.first) write_text(on_disk[i], std::string(fake_rom_magic) + " search");
        }
        fake_clock::install();
        fe_seams.base_path = c.exe_known ? []() -> char* { return SDL_strdup(exe_dir.c_str()); }
                                         : []() -> char* { return nullptr; };
        fe_seams.pref_path = [](const char*, const char*) -> char* { return SDL_strdup(data_dir.c_str()); };
        if (c.home_set)
            setenv("HOME", home.path.c_str(), 1);
        else
            unsetenv("HOME");
        const int status = start_with(c.args);
        setenv("HOME", home.path.c_str(), 1);
        ASSERT_LT(status, 0) << where;
        const std::string log = read_text(fe.log_path);
        const size_t search = log.find("] found ROM at ") != std::string::npos ? log.find("] found ROM at ")
                                                                                 : log.find("] no fake.zip ");
        ASSERT_NE(search, std::string::npos) << where << log;
        if (c.before.empty()) {
            EXPECT_EQ(log.find("searching for"), std::string::npos) << where << log;
        } else {
            const size_t before = log.find("] " + c.before + "\n");
            EXPECT_NE(before, std::string::npos) << where << log;
            EXPECT_LT(before, search) << where << log;
        }
        if (c.want < 0) {
            if (c.args.empty()) {
                EXPECT_EQ(std::string(fe.rom_path), "") << where;
                EXPECT_STREQ(fe.rom_error, "No ROM selected. Choose ROM Selection and pick fake.zip.") << where;
            } else {
                // The given path stays, and the main menu gives the reason it could not be loaded.
                EXPECT_EQ(std::string(fe.rom_path), missing) << where;
                EXPECT_EQ(std::string(fe.rom_error), "cannot open " + missing) << where;
            }
            EXPECT_FALSE(fe.rom_loaded) << where;
            EXPECT_NE(log.find("] no fake.zip beside the executable, in the data folder, in the data folder's roms "
                               "folder, in ~/Downloads, in ~/roms or in the current directory\n"),
                      std::string::npos)
                << where << log;
        } else {
            EXPECT_EQ(std::string(fe.rom_path), on_disk[c.want]) << where << ": kept from the root";
            EXPECT_TRUE(fe.rom_loaded) << where;
            EXPECT_NE(log.find("] found ROM at " + found_as[c.want] + " (" + place[c.want] + ")\n"), std::string::npos)
                << where << log;
        }
        frontend_shutdown();
        fake_clock::remove();
    }
    ASSERT_EQ(chdir(old), 0);
}

TEST(FeStartup, HintsSubsystemsWindowFlagsAndMinimumSize) {
    struct {
        std::vector<std::string> args;
        uint32_t flags;  // of resizable, high-DPI and desktop full screen
    } cases[] = {
        {{"--windowed"}, 0x2020},
        {{"--fullscreen"}, 0x3021},
        {{"--fullscreen", "--windowed"}, 0x2020},
        {{"--windowed", "--fullscreen"}, 0x3021},
    };
    for (const auto& c : cases) {
        fe_session s(c.args);
        ASSERT_TRUE(s.running());
        EXPECT_EQ(SDL_GetWindowFlags(fe.window) & 0x3021u, c.flags) << c.args[0];
        int w = 0, h = 0;
        SDL_GetWindowMinimumSize(fe.window, &w, &h);
        EXPECT_EQ(w, 320);
        EXPECT_EQ(h, 240);
        EXPECT_NE(fe.renderer, nullptr) << "the software renderer stands in when no other can be made";
        // timer, audio, video and game controllers
        EXPECT_EQ(SDL_WasInit(0) & 0x2031u, 0x2031u);
        EXPECT_STREQ(SDL_GetWindowTitle(fe.window), "Fake Game: Test Run");
        for (const char* hint : {"SDL_VIDEO_ALLOW_SCREENSAVER", "SDL_GAMECONTROLLER_USE_BUTTON_LABELS",
                                 "SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS"})
            EXPECT_STREQ(SDL_GetHint(hint), "0") << hint;
        EXPECT_STREQ(SDL_GetHint("SDL_APP_NAME"), "Fake Game: Test Run");
    }
}

// Whether text holds this logged line (after its time stamp).
static bool has_line(const std::string& text, const std::string& line) {
    return text.find("] " + line + "\n") != std::string::npos;
}

// The log names the drivers SDL chose and the renderer; a video driver that shows nothing, which
// nobody asked for, is said out loud.
TEST(FeStartup, LogNamesDriversAndWarnsWhenNothingWillShow) {
    const std::string warning = "no display found: SDL chose its %s video driver, so nothing will be visible "
                                "(set DISPLAY or WAYLAND_DISPLAY, or SDL_VIDEODRIVER)";
    auto warning_for = [&](const std::string& driver) {
        std::string w = warning;
        return w.replace(w.find("%s"), 2, driver);
    };
    struct {
        const char* name;
        std::vector<std::string> env;  // beside HOME and the dummy audio driver
        std::string video;             // the driver the log must name
        bool warned;
    } cases[] = {
        // Asked for: the caller knows nothing shows.
        {"dummy asked", {"SDL_VIDEODRIVER=dummy"}, "dummy", false},
        {"offscreen asked", {"SDL_VIDEODRIVER=offscreen", "DISPLAY=", "-WAYLAND_DISPLAY"}, "offscreen", false},
        // No display anywhere and nothing asked: SDL falls back on a driver that shows nothing.
        {"no display", {"-SDL_VIDEODRIVER", "DISPLAY=", "-WAYLAND_DISPLAY"}, "offscreen", true},
        {"empty SDL_VIDEODRIVER", {"SDL_VIDEODRIVER=", "DISPLAY=", "-WAYLAND_DISPLAY"}, "offscreen", true},
    };
    for (const auto& c : cases) {
        temp_dir home, work, runtime;
        std::vector<std::string> env = {"SDL_AUDIODRIVER=dummy", "HOME=" + home.path, "-XDG_DATA_HOME", "-APPIMAGE",
                                        // no compositor socket of the user's own session either
                                        "XDG_RUNTIME_DIR=" + runtime.path};
        env.insert(env.end(), c.env.begin(), c.env.end());
        // The offscreen driver's GL stack leaks by itself, in libraries SDL loads and unloads again,
        // so a sanitizer build's leak check cannot even name them: it is left out of these runs.
        if (c.video == "offscreen") env.push_back("LSAN_OPTIONS=detect_leaks=0");
        auto r = run_program(FE_FAKE_PATH, {"--no-menu", "--frames", "1"}, env, work.path);
        ASSERT_EQ(r.status, 0) << c.name << r.err;
        const std::string log = read_text(fake_data_dir(home.path) + "/frontend.log");
        std::smatch chosen;
        ASSERT_TRUE(std::regex_search(log, chosen, std::regex("\\] video driver: (\\w+); audio driver: dummy\n")))
            << c.name << log;
        if (c.warned && chosen[1] != "offscreen" && chosen[1] != "dummy")  // a console with a display device (KMS)
            GTEST_SKIP() << "this machine shows a window without DISPLAY, through " << chosen[1];
        EXPECT_EQ(chosen[1], c.video) << c.name;
        EXPECT_NE(log.find("] renderer: "), std::string::npos) << c.name << log;
        EXPECT_EQ(has_line(log, warning_for(c.video)), c.warned) << c.name << log;
        EXPECT_EQ(has_line(r.err, warning_for(c.video)), c.warned) << c.name << r.err;
    }
}
