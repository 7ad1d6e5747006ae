// Writes the seed corpora made from real files: the reference board, run for a while through the
// adapter, saves its state, records a movie, writes its NVRAM and the settings, each through the
// frontend's own functions; and every fuzzed device's record as the board saves it, before the
// movie and after it (the DUART's also with a script of the program's accesses after it).
//     fuzz_seeds <folder>   writes <folder>/<target>/<file>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "board/board_machine.h"
#include "board/input_bits.h"
#include "frontend/file_actions.h"
#include "frontend/frontend_state.h"
#include "frontend/movies.h"
#include "frontend/nvram.h"
#include "frontend/settings.h"
#include "fuzz/board_state/state_layout.h"
#include "fuzz/devices/device_rows.h"
#include "fuzz/support/fuzz_support.h"

namespace fs = std::filesystem;

namespace {

// The one file the frontend wrote in folder.
fs::path only_file(const fs::path& folder) {
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file()) return e.path();
    fuzz_finding("the frontend wrote nothing in %s", folder.c_str());
}

void keep(const fs::path& from, const fs::path& out, const char* target, const char* name) {
    fs::create_directories(out / target);
    fs::copy_file(from, out / target / name, fs::copy_options::overwrite_existing);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds <folder>\n");
        return 2;
    }
    const fs::path out = argv[1];
    // The board the targets load into, at the same moment: a record that holds times (the audio
    // path's clocks) fits the target's board only then.
    board_machine& m = fuzz_board();

    for (size_t d = 0; d < fuzz_device_count; ++d) {
        const std::vector<uint8_t> record = fuzz_device_record(fuzz_devices[d], m);
        fs::create_directories(out / fuzz_devices[d].target);
        fuzz_write_file((out / fuzz_devices[d].target / "reference.bin").string(), record.data(), record.size());
        if (std::strcmp(fuzz_devices[d].target, "duart_state") != 0) continue;
        // With a script after it (device_runs.h): channel A in local loopback at 38,400 bit/s sends
        // 0x55, and while the character arrives the program sets 5 data bits, a frame shorter than
        // the bits already counted.
        constexpr uint8_t wait_17_halves = 27;   // 17 half bits of 13 microseconds, in 8-microsecond units
        const uint8_t script[][3] = {
            {2, 0x10, 0}, {0, 0x13, 0}, {0, 0x87, 0}, {1, 0xCC, 0}, {2, 0x05, 0}, {3, 0x55, wait_17_halves},
            {2, 0x10, 0}, {0, 0x10, 0}, {0, 0x87, 0},
        };
        std::vector<uint8_t> scripted = record;
        scripted.insert(scripted.end(), &script[0][0], &script[0][0] + sizeof script);
        fuzz_write_file((out / fuzz_devices[d].target / "loopback-mode-change.bin").string(), scripted.data(),
                        scripted.size());
    }

    // The board-state target takes the state without its bulk memories.
    std::vector<uint8_t> payload;
    m.save_state(payload);
    const std::vector<uint8_t> stripped = state_layout(m).strip(payload);
    fs::create_directories(out / "board_state");
    fuzz_write_file((out / "board_state" / "reference.state").string(), stripped.data(), stripped.size());

    // A few seconds of play with the coin and start inputs pressed now and then, and player 1's
    // four directions (the word's low four bits) in every pattern.
    start_recording();
    for (uint32_t f = 0; f < 90; ++f) {
        const uint32_t word = (f % 30 < 3 ? input_mask(input_coin1) : 0) |
                              (f % 30 == 10 ? input_mask(input_p1_start) : 0) | (f & 0xf);
        movie_record_word(word);
        fe.game->set_inputs(word);
        run_counted_frame(m);
    }
    end_recording();
    keep(only_file(fe.movies_dir), out, "movie", "reference.femv");

    fe.nvram_file_stale = 1;   // written whatever the dirty flag says
    if (!save_nvram()) fuzz_finding("the NVRAM was not written");
    keep(only_file(fe.nvram_dir), out, "nvram", "reference.nv");

    if (!save_settings()) fuzz_finding("the settings were not written");
    keep(fe.settings_path, out, "settings", "settings.ini");

    // The devices again, 90 frames on: other values in the same fields (a record that holds times
    // no longer fits the targets' board, and is refused).
    for (size_t d = 0; d < fuzz_device_count; ++d) {
        const std::vector<uint8_t> record = fuzz_device_record(fuzz_devices[d], m);
        fuzz_write_file((out / fuzz_devices[d].target / "later.bin").string(), record.data(), record.size());
    }
    return 0;
}
