#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "refset_path.h"
#include "support/board_rig.h"

// What a rewind snapshot and a state load cost: the reference set's board a few frames in.
static std::unique_ptr<board_machine> running_board() {
    auto m = std::make_unique<board_machine>();
    std::string message;
    m->load_roms(IC_REFSET_ZIP, message);
    m->power_on();
    for (int i = 0; i < 5; ++i) m->run_frame();
    return m;
}

static void BoardStateSave(benchmark::State& state) {
    auto m = running_board();
    std::vector<uint8_t> bytes;
    for (auto _ : state) {
        m->save_state(bytes);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.counters["bytes"] = double(bytes.size());
}
BENCHMARK(BoardStateSave)->Unit(benchmark::kMicrosecond);

static void BoardStateLoad(benchmark::State& state) {
    auto m = running_board();
    std::vector<uint8_t> bytes;
    m->save_state(bytes);
    std::string message;
    for (auto _ : state) benchmark::DoNotOptimize(m->load_state(bytes.data(), bytes.size(), message));
}
BENCHMARK(BoardStateLoad)->Unit(benchmark::kMicrosecond);

// A load that fails at its last row and puts the board back.
static void BoardStateRefusedLoad(benchmark::State& state) {
    auto m = running_board();
    std::vector<uint8_t> bytes;
    m->save_state(bytes);
    bytes.pop_back();
    std::string message;
    for (auto _ : state) benchmark::DoNotOptimize(m->load_state(bytes.data(), bytes.size(), message));
}
BENCHMARK(BoardStateRefusedLoad)->Unit(benchmark::kMicrosecond);
