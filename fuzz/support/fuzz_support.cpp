/*
 * Sets up the process-wide state the fuzz targets run on and reports their findings. fuzz_frontend
 * makes a temporary folder and points the frontend record at it; fuzz_board builds on that by
 * loading the reference set. Each does its work once, with the folder's name and the board pointer
 * marking it as done. Frames run through fe.game, so fuzz_board must come before run_counted_frame
 * or frame_work_limit.
 */
#include "fuzz/support/fuzz_support.h"

#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "app/game_adapter.h"
#include "board/board_machine.h"
#include "frontend/files.h"
#include "frontend/frontend_state.h"
#include "frontend/settings.h"
#include "refset_path.h"

namespace {

std::string folder;
board_machine* board = nullptr;

// Runs at normal exit, where the error_code form keeps a failed removal from throwing.
// fuzz_finding aborts, which skips exit handlers, so the folder stays behind after a finding.
void remove_folder() {
    std::error_code ignored;
    if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
}

}  // namespace

void fuzz_finding(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::fputs("FINDING: ", stderr);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
    va_end(args);
    std::abort();
}

const std::string& fuzz_folder() { return folder; }

void fuzz_write_file(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    // fclose is checked because buffered bytes may fail only when flushed; with size 0 the fwrite
    // is skipped and an empty file is left.
    if (!f || (size && std::fwrite(data, 1, size, f) != size) || std::fclose(f) != 0)
        fuzz_finding("the harness cannot write %s", path.c_str());
}

// A file that cannot be opened comes back as an empty vector, not as a finding.
std::vector<uint8_t> fuzz_read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void fuzz_frontend() {
    if (!folder.empty()) return;
    // Shared memory when there is some: the targets write a file for every input.
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
    // mkdtemp replaces the X's in place, so pattern holds the real name afterwards.
    std::string pattern = std::string(base) + "/ic-fuzz-XXXXXX";
    if (!mkdtemp(pattern.data())) fuzz_finding("cannot make a temporary folder under %s", base);
    folder = pattern;
    std::atexit(remove_folder);

    clear_frontend_state();
    fe.descriptor = ironclash_game;
    fe.game = &fe.descriptor;
    for (auto& f : fe.features) f = 1;
    fe.perf_frequency = 1000000;
    copy_text(fe.data_dir, FE_PATH_MAX, folder.c_str());
    name_data_files();
    restore_default_settings();
}

board_machine& fuzz_board(int frames) {
    // A later call's frames argument is ignored: after fuzz_board(0), fuzz_board() does not run
    // its 60 frames.
    if (board) return *board;
    fuzz_frontend();
    char message[512] = "";
    if (!fe.game->load_rom(IC_REFSET_ZIP, message, sizeof message))
        fuzz_finding("the reference set does not load: %s", message);
    fe.rom_loaded = 1;
    fe.game_running = 1;
    copy_text(fe.rom_path, FE_PATH_MAX, IC_REFSET_ZIP);
    board = adapter_board();
    for (int f = 0; f < frames; ++f) run_counted_frame(*board);
    return *board;
}

namespace {

// One frame through the adapter, as the program's loop runs it.
void adapter_frame() {
    static int16_t audio[2 * 4096];
    int32_t made = 0;
    char message[256];
    fe.game->run_frame(audio, &made, message, sizeof message);
}

}  // namespace

frame_work run_counted_frame(board_machine& m) { return work_of(m, adapter_frame); }

frame_work frame_work_limit(board_machine& m) {
    // Saved before measuring, because work_limit_of is given adapter_frame, which advances the
    // board.
    std::vector<uint8_t> before;
    m.save_state(before);
    const frame_work most = work_limit_of(m, adapter_frame);
    std::string message;
    if (!m.load_state(before.data(), before.size(), message)) fuzz_finding("the board refuses its own state: %s", message.c_str());
    return most;
}
