/*
 * Sets up and tears down the surroundings a frontend test runs in. An fe_session points HOME at
 * its own temp_dir, lays out the files, installs the fake clock and calls frontend_start; pass
 * then turns the main loop, and shutdown ends it. The fake clock works by replacing the function
 * pointers in fe_seams with lambdas over its static members. The environment, fe and fe_seams
 * belong to the whole process, so sessions have to follow one another and not overlap. run_program
 * takes the other route: it forks, and collects output through files in a temp_dir.
 */
#include "fe_harness.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "fake_game.h"
#include "frontend/frontend_state.h"
#include "frontend/main_loop.h"
#include "frontend/menu_pages.h"
#include "frontend/startup.h"

temp_dir::temp_dir() : temp_dir("/tmp") {}

temp_dir::temp_dir(const std::string& parent) {
    std::string tmpl = parent + "/fe_test_XXXXXX";
    // mkdtemp replaces the XXXXXX in place, so it needs the writable buffer of tmpl. On failure
    // path falls back to the shared /tmp, which the destructor recognises.
    const char* made = mkdtemp(tmpl.data());
    path = made ? made : "/tmp";
}

std::vector<std::string> folders_on_each_file_system() {
    char here[PATH_MAX];
    const std::string cwd = getcwd(here, sizeof here) ? here : ".";
    std::vector<std::string> found;
    // The first round looks for a folder that is not on tmpfs, the second for one that is, and
    // each stops at its first match, so the result holds at most two folders. With /tmp on tmpfs
    // and /var/tmp on disk it is /var/tmp, then /tmp.
    for (const bool tmpfs : {false, true})
        for (const std::string& folder : {std::string("/tmp"), std::string("/dev/shm"), std::string("/var/tmp"), cwd}) {
            struct statfs fs;
            // Write and search permission are both needed to create entries in a folder.
            if (statfs(folder.c_str(), &fs) != 0 || access(folder.c_str(), W_OK | X_OK) != 0) continue;
            if ((fs.f_type == TMPFS_MAGIC) != tmpfs) continue;
            found.push_back(folder);
            break;
        }
    return found;
}

temp_dir::~temp_dir() {
    std::error_code ec;
    // A path of /tmp means no folder was made, and removing it would delete other programs' files.
    // The error code keeps a failed removal from throwing out of a destructor.
    if (path != "/tmp") std::filesystem::remove_all(path, ec);
}

// Tests compare these sizes exactly, so the rounding matters: 448 * 4 / 3 is 597.33, listed as
// 597.
const std::vector<window_case> offered_windows = {
    {"the smallest window", {"--window", "320x240"}, 320, 240},
    {"Window Size 1x", {"--scale", "1"}, 320, 240},
    {"Window Size 2x", {"--scale", "2"}, 597, 448},
    {"the default window", {}, 896, 672},
};

// A file that cannot be opened reads as an empty string, the same as an empty file; use
// file_exists to tell them apart.
std::string read_text(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

void write_text(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary);
    f << text;
}

bool file_exists(const std::string& path) { return std::filesystem::exists(path); }

std::vector<std::string> temporaries_beside(const std::string& path) {
    std::vector<std::string> out;
    std::error_code e;
    // With the error code, a folder that cannot be opened gives an empty range, and so an empty
    // list, instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(path).parent_path(), e)) {
        const std::string name = entry.path().filename().string();
        if (name.find(".tmp") != std::string::npos) out.push_back(name);
    }
    return out;
}

bool sparse_file(const std::string& path, uint64_t size, std::span<const uint8_t> head) {
    std::error_code e;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), e);
    const int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    if (fd < 0) return false;
    // ftruncate extends the file from the end of head to size, and the added range reads as zeros.
    // An empty head passes too, since writing 0 bytes returns 0. A size below head.size() would
    // cut head short.
    const bool made = write(fd, head.data(), head.size()) == static_cast<ssize_t>(head.size()) &&
                      ftruncate(fd, static_cast<off_t>(size)) == 0;
    // close comes first in the condition so that the descriptor is released even when made is
    // false.
    return close(fd) == 0 && made;
}

// .local/share is the XDG default for when XDG_DATA_HOME is unset, which is how fe_session leaves
// it.
std::string fake_data_dir(const std::string& home) { return home + "/.local/share/Lumenfold/Fake Game - Test Run"; }

void fe_bare_state(const GameDescriptor* game) {
    // A page drawn by an earlier test may have left the ROM browser's listing; zeroing would lose it.
    std::free(fe.browser_entries);
    clear_frontend_state();
    register_menu_pages();
    // The descriptor is copied after the clearing, and fe.game points at the copy, so a test can
    // alter fe.descriptor without touching the caller's.
    fe.descriptor = *game;
    fe.game = &fe.descriptor;
    for (auto& f : fe.features) f = 1;
    // Ticks are microseconds, the same unit fake_clock counts in.
    fe.perf_frequency = 1000000;
}

uint64_t fake_clock::now_us = 0;
uint8_t fake_clock::keys[512];
int fake_clock::refresh_hz = 0;
std::vector<uint32_t> fake_clock::delays;
std::vector<uint32_t> fake_clock::waits;
double fake_clock::pace = 1.0;
double fake_clock::present_ms = 0.0;

// Every setting goes back to its default here, so a test must set keys, refresh_hz, pace or
// present_ms after this call, not before. The lambdas read the static members at each call, so
// later changes take effect at once.
void fake_clock::install() {
    now_us = 1000000;
    std::memset(keys, 0, sizeof keys);
    refresh_hz = 0;
    delays.clear();
    fe_seams.perf_counter = [] { return now_us; };
    fe_seams.perf_frequency = []() -> uint64_t { return 1000000; };
    fe_seams.keyboard_state = [](int* count) -> const uint8_t* {
        if (count) *count = 512;
        return keys;
    };
    fe_seams.display_refresh_hz = [] { return refresh_hz; };
    fe_seams.delay_ms = [](uint32_t ms) { delays.push_back(ms); };
    waits.clear();
    fe_seams.wait_event_ms = [](uint32_t ms) { waits.push_back(ms); };
    pace = 1.0;
    fe_seams.audio_pace = [] { return pace; };
    present_ms = 0.0;
    fe_seams.present = [](SDL_Renderer* renderer) {
        SDL_RenderPresent(renderer);
        // The clock moves after the real present, so code that reads the counter on both sides of
        // the call sees present_ms go by: 16.7 adds 16700 microseconds.
        advance_ms(present_ms);
    };
}

void fake_clock::remove() { fe_seams = FrontendSeams{}; }

fe_session::fe_session(std::vector<std::string> args, bool no_rom, const GameDescriptor* game,
                       const std::function<void(const std::string& home)>& prepare) {
    setenv("HOME", home.path.c_str(), 1);
    unsetenv("XDG_DATA_HOME");
    unsetenv("APPIMAGE");
    // The final 0 keeps a driver already chosen in the environment; the dummy drivers only fill
    // the gap.
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    fake_game_reset_probe();
    if (!no_rom) {
        write_text(rom_path(), std::string(fake_rom_magic) + " test data");
        // Both insertions go to the front, so the program name added below ends up before the ROM.
        // Arguments {"--scale", "2"} become fe_test, <home>/game.rom, --scale, 2, with argc 4.
        args.insert(args.begin(), rom_path());
    }
    if (prepare) prepare(home.path);
    args.insert(args.begin(), "fe_test");
    std::vector<char*> argv;
    // argv points into the strings of args, so args must not grow or change from here until
    // frontend_start returns.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // A clock installed earlier is kept, which lets a test set the refresh rate or keys before the
    // start-up reads them.
    if (!fe_seams.perf_counter) fake_clock::install();
    start_status_ = frontend_start(game ? game : fake_game_descriptor(), static_cast<int>(args.size()), argv.data());
    // A status of 0 or more means the start ended with that exit status, so there is no session
    // for shutdown to end.
    if (!running()) shut_ = true;
}

// home is a member and is destroyed after this body, so the shutdown still finds its folder, and
// the fake seams stay in place until it is done.
fe_session::~fe_session() {
    shutdown();
    fake_clock::remove();
}

void fe_session::pass(int n) {
    for (int i = 0; i < n; i++) main_loop_pass();
}

int fe_session::shutdown() {
    // Without a running session this returns the start's own status; a repeated call after a real
    // shutdown returns 0.
    if (shut_) return start_status_ < 0 ? 0 : start_status_;
    shut_ = true;
    return frontend_shutdown();
}

std::string fe_session::data_dir() const { return fe.data_dir; }

program_result run_program(const std::string& exe, const std::vector<std::string>& args,
                           const std::vector<std::string>& env, const std::string& cwd) {
    temp_dir io;
    // Files, unlike pipes, cannot fill up and block the child while the parent sits in waitpid.
    std::string out = io.file("out"), err = io.file("err");
    pid_t pid = fork();
    if (pid == 0) {
        for (const auto& e : env) {
            if (e[0] == '-') {
                unsetenv(e.c_str() + 1);
                continue;
            }
            // Splits at the first '=', so a value may contain more of them: "A=b=c" sets A to
            // "b=c".
            auto eq = e.find('=');
            setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
        }
        // Status 126 marks a failed set-up and 127 a failed exec, as in a shell. _exit skips the
        // exit handlers the child inherited from the test process.
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
        if (!freopen(out.c_str(), "w", stdout) || !freopen(err.c_str(), "w", stderr)) _exit(126);
        std::vector<char*> argv;
        std::string exe_copy = exe;
        argv.push_back(exe_copy.data());
        std::vector<std::string> copies = args;
        for (auto& a : copies) argv.push_back(a.data());
        argv.push_back(nullptr);
        // execv does not search PATH, and a relative exe is resolved after the chdir, so from cwd.
        // It returns only on failure.
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    program_result r;
    // Death by a signal is reported the shell's way: SIGSEGV, number 11, gives 139.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = read_text(out);
    r.err = read_text(err);
    return r;
}

uint32_t window_pixel(int x, int y) {
    // Zeroed first, so a read that writes nothing gives black.
    uint8_t rgb[3] = {};
    SDL_Rect r{x, y, 1, 1};
    SDL_RenderReadPixels(fe.renderer, &r, SDL_PIXELFORMAT_RGB24, rgb, 3);
    return uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | rgb[2];
}
