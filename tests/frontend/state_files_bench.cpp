// The frame path's rewind capture and the save-state container, on a state of a board's size:
// 1 MiB in which a quarter is noisy (work RAM in use) and the rest runs of zeros and patterns.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "fake_game.h"
#include "frontend/files.h"
#include "frontend/frontend_state.h"
#include "frontend/rewind.h"
#include "frontend/states.h"
#include "support/fe_harness.h"

namespace {

std::vector<uint8_t>& board_like_state() {
    static std::vector<uint8_t> s = [] {
        std::vector<uint8_t> v(1 << 20);
        std::mt19937 rng(7);
        for (size_t i = 0; i < v.size(); i++) {
            const size_t block = i >> 12;
            if (block % 4 == 0)
                v[i] = static_cast<uint8_t>(rng());
            else if (block % 4 == 1)
                v[i] = static_cast<uint8_t>(i * 13);
        }
        return v;
    }();
    return s;
}

uint8_t* save_board_like(size_t* size) {
    const auto& s = board_like_state();
    auto* p = static_cast<uint8_t*>(std::malloc(s.size()));
    if (!p) return nullptr;
    std::memcpy(p, s.data(), s.size());
    board_like_state()[std::rand() % s.size()]++;  // a little change between captures
    *size = s.size();
    return p;
}

const GameDescriptor* board_like_game() {
    static GameDescriptor g = [] {
        GameDescriptor d = *fake_game_descriptor();
        d.save_game_state = save_board_like;
        return d;
    }();
    return &g;
}

}  // namespace

static void BM_FeRewindCapture(benchmark::State& state) {
    fe_bare_state(board_like_game());
    fe.settings.rewind = 1;
    fe.settings.rewind_mb = 64;
    reset_rewind();
    for (auto _ : state) rewind_capture();
    state.counters["packed_kb"] = fe.rewind.count ? static_cast<double>(fe.rewind.bytes_used) / fe.rewind.count / 1024 : 0;
    free_rewind();
}
BENCHMARK(BM_FeRewindCapture)->Unit(benchmark::kMillisecond);

static void BM_FeStateContainerWrite(benchmark::State& state) {
    fe_bare_state(board_like_game());
    std::vector<uint32_t> frame(320 * 224, 0x00336699);
    fe.picture.frame_pixels = frame.data();
    for (auto _ : state) {
        size_t size = 0;
        uint8_t* c = write_state_container(&size);
        benchmark::DoNotOptimize(c);
        std::free(c);
    }
    fe.picture.frame_pixels = nullptr;
}
BENCHMARK(BM_FeStateContainerWrite)->Unit(benchmark::kMillisecond);

// A slot save as the program makes it: the container, then the atomic write with the file
// synced before its rename and the folder after, on the disk that holds the temporary folder.
static void BM_FeStateSlotSave(benchmark::State& state) {
    fe_bare_state(board_like_game());
    std::vector<uint32_t> frame(320 * 224, 0x00336699);
    fe.picture.frame_pixels = frame.data();
    temp_dir dir;
    const std::string path = dir.file("slot01.fest");
    for (auto _ : state) {
        size_t size = 0;
        uint8_t* c = write_state_container(&size);
        benchmark::DoNotOptimize(write_file_atomic(path.c_str(), c, size));
        std::free(c);
    }
    fe.picture.frame_pixels = nullptr;
}
BENCHMARK(BM_FeStateSlotSave)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same save without the two syncs: what they cost is the difference.
static void BM_FeStateSlotSaveUnsynced(benchmark::State& state) {
    fe_bare_state(board_like_game());
    std::vector<uint32_t> frame(320 * 224, 0x00336699);
    fe.picture.frame_pixels = frame.data();
    temp_dir dir;
    const std::string path = dir.file("slot01.fest"), tmp = path + ".tmp";
    for (auto _ : state) {
        size_t size = 0;
        uint8_t* c = write_state_container(&size);
        FILE* f = std::fopen(tmp.c_str(), "wb");
        if (f) {
            std::fwrite(c, 1, size, f);
            std::fclose(f);
            std::rename(tmp.c_str(), path.c_str());
        }
        std::free(c);
    }
    fe.picture.frame_pixels = nullptr;
}
BENCHMARK(BM_FeStateSlotSaveUnsynced)->Unit(benchmark::kMillisecond)->UseRealTime();
