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

void remove_folder() {
    std::error_code ignored;
    if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
}

uint64_t sound_accesses = 0;
uint16_t (*sound_read)(uint64_t, uint32_t, uint16_t) = nullptr;
void (*sound_write)(uint64_t, uint32_t, uint16_t, uint16_t) = nullptr;

frame_work work_counters(const board_machine& m) {
    return {{m.maincpu.instruction_count, sound_accesses, m.audio.es5505_clock.total, m.audio.output_clock.total,
             m.scheduler.slices_run, m.scheduler.timers_fired}};
}

}  // namespace

const char* const frame_work_names[frame_work::kinds] = {"main-CPU instructions", "sound-CPU bus accesses",
                                                         "ES5505 frames",         "output samples",
                                                         "scheduler passes",      "timer firings"};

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
    if (!f || (size && std::fwrite(data, 1, size, f) != size) || std::fclose(f) != 0)
        fuzz_finding("the harness cannot write %s", path.c_str());
}

std::vector<uint8_t> fuzz_read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void fuzz_frontend() {
    if (!folder.empty()) return;
    // Shared memory when there is some: the targets write a file for every input.
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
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
    if (board) return *board;
    fuzz_frontend();
    char message[512] = "";
    if (!fe.game->load_rom(IC_REFSET_ZIP, message, sizeof message))
        fuzz_finding("the reference set does not load: %s", message);
    fe.rom_loaded = 1;
    fe.game_running = 1;
    copy_text(fe.rom_path, FE_PATH_MAX, IC_REFSET_ZIP);
    board = adapter_board();
    count_frame_work(*board);
    for (int f = 0; f < frames; ++f) run_counted_frame(*board);
    return *board;
}

void count_frame_work(board_machine& m) {
    if (m.audiocpu.bus.read == sound_read && sound_read) return;
    sound_read = m.audiocpu.bus.read;
    sound_write = m.audiocpu.bus.write;
    m.audiocpu.bus.read = [](uint64_t u, uint32_t a, uint16_t l) {
        ++sound_accesses;
        return sound_read(u, a, l);
    };
    m.audiocpu.bus.write = [](uint64_t u, uint32_t a, uint16_t d, uint16_t l) {
        ++sound_accesses;
        sound_write(u, a, d, l);
    };
}

frame_work run_counted_frame(board_machine& m) {
    static int16_t audio[2 * 4096];
    const frame_work a = work_counters(m);
    int32_t made = 0;
    char message[256];
    fe.game->run_frame(audio, &made, message, sizeof message);
    const frame_work b = work_counters(m);
    frame_work d;
    for (int i = 0; i < frame_work::kinds; ++i) d.counts[i] = b.counts[i] - a.counts[i];
    return d;
}

frame_work frame_work_limit(board_machine& m) {
    std::vector<uint8_t> before;
    m.save_state(before);
    frame_work most{};
    for (int f = 0; f < 4; ++f) {
        const frame_work w = run_counted_frame(m);
        for (int i = 0; i < frame_work::kinds; ++i) most.counts[i] = std::max(most.counts[i], w.counts[i]);
    }
    for (uint64_t& c : most.counts) c = std::max<uint64_t>(4 * c, 256);
    std::string message;
    if (!m.load_state(before.data(), before.size(), message)) fuzz_finding("the board refuses its own state: %s", message.c_str());
    return most;
}
