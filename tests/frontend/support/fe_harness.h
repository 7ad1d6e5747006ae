// Helpers for the frontend tests: temporary folders, an in-process frontend session driven by a
// fake clock and keyboard, and running the test programs as separate processes.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "frontend/frontend.h"

struct temp_dir {
    std::string path;
    temp_dir();
    // A folder below parent instead of /tmp.
    explicit temp_dir(const std::string& parent);
    ~temp_dir();
    std::string file(const std::string& name) const { return path + "/" + name; }
};

// Folders to make temporary folders in, one on a memory file system (tmpfs) and one on another,
// where this machine has them: the file systems answer some calls differently (an unnamed file
// in a removed folder is made on a tmpfs), and a test of how the program meets a folder holds on
// both. /tmp may be either: the other comes from /dev/shm, /var/tmp or the test's own folder.
std::vector<std::string> folders_on_each_file_system();

std::string read_text(const std::string& path);
void write_text(const std::string& path, const std::string& text);
bool file_exists(const std::string& path);
// The names of the writers' temporaries ("<name>.tmp..." and "<name>.tmp-<pid>-<n>") in the
// folder that holds path (path a folder itself with the trailing "/"): a write that finished,
// or failed, leaves none.
std::vector<std::string> temporaries_beside(const std::string& path);
// A file of `size` bytes, its folders made: head, then zeros the disk never holds. False when
// it cannot be made.
bool sparse_file(const std::string& path, uint64_t size, std::span<const uint8_t> head = {});
// The fake game's data folder under a HOME: the per-user folder its title names.
std::string fake_data_dir(const std::string& home);

// Resets FrontendState to a bare record around the descriptor (no SDL), every feature on.
void fe_bare_state(const GameDescriptor* game);

// One pixel of the session's window renderer as 0xRRGGBB.
uint32_t window_pixel(int x, int y);

// Seams: microsecond counter, the keyboard array, the display refresh and recorded sleeps and
// waits for events (neither moves the clock).
struct fake_clock {
    static uint64_t now_us;
    static uint8_t keys[512];
    static int refresh_hz;
    static std::vector<uint32_t> delays;
    static std::vector<uint32_t> waits;   // waits for an event (none comes: the harness returns at once)
    static double pace;   // what the audio queue would make of game time; 1 on install
    static double present_ms;   // how long a present takes; 0 on install (returns at once)
    static void install();
    static void remove();
    static void advance_ms(double ms) { now_us += static_cast<uint64_t>(ms * 1000.0 + 0.5); }
};

// A whole frontend start-up in this process with HOME in a temporary folder and the fake clock.
class fe_session {
public:
    // Writes a fake ROM to rom_path() before starting unless no_rom is set. prepare, when
    // given, runs once HOME is the temporary folder and before the start: it lays out the
    // files a start-up finds there.
    explicit fe_session(std::vector<std::string> args, bool no_rom = false, const GameDescriptor* game = nullptr,
                        const std::function<void(const std::string& home)>& prepare = {});
    ~fe_session();
    int start_status() const { return start_status_; }
    bool running() const { return start_status_ < 0; }
    void pass(int n = 1);
    int shutdown();  // ends the session; returns the exit status
    std::string data_dir() const;
    std::string rom_path() const { return home.file("game.rom"); }
    temp_dir home;

private:
    int start_status_ = 0;
    bool shut_ = false;
};

// The window sizes the settings and the command line offer, from the smallest up, each with its
// arguments and the size in pixels it gives.
struct window_case {
    const char* what;
    std::vector<std::string> args;
    int w, h;
};
extern const std::vector<window_case> offered_windows;

struct program_result {
    int status;
    std::string out;
    std::string err;
};
// Runs a program with extra environment assignments ("NAME=value" or "-NAME" to unset).
program_result run_program(const std::string& exe, const std::vector<std::string>& args,
                           const std::vector<std::string>& env, const std::string& cwd = "");
