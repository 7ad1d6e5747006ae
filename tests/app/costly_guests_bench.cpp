// The costly guests' frames (tests/board/support/costly_guests.h) against the busy frame, as the
// frontend asks for them: a fresh board loads the row's state as --state does, plays two frames
// (the guest takes over), and then each timed iteration is the adapter's run_frame and the
// picture's copy. The busy mode's own state, loaded the same way, is the first benchmark; each
// row reports its frame's CPU time as a multiple of the busy frame's ("x_busy", against the median
// of the busy frame's repetitions in the same run). Run pinned, for example
//   taskset -c 2 app_tests_bench --benchmark_filter=CostlyGuest --benchmark_repetitions=5
// The same frames counted in host instructions, steadier on a shared machine: callgrind collecting
// inside the adapter's two calls alone, one benchmark a run (its two frames before the timed ones
// counted too: the count divides by 122 for the busy frame, by 32 for a row), for example
//   valgrind --tool=callgrind --smc-check=all --collect-atstart=no
//     --toggle-collect='(anonymous namespace)::run_frame*'
//     --toggle-collect='(anonymous namespace)::get_video_frame*' app_tests_bench
//     '--benchmark_filter=^CostlyGuest/busy mode/'
// (--smc-check=all: the ES5510's generated code is written over as programs change).
// tools/costly_guest_counts.py does this for every row, or the rows a --rows pattern finds, a
// few at a time (-j), and prints each row's host instructions a frame and its frame in busy
// frames, for example
//   tools/costly_guest_counts.py -j 3 --rows 'effects program'
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "app/game_adapter.h"
#include "board/board_machine.h"
#include "refset_path.h"
#include "tests/board/support/costly_guests.h"

namespace {

double thread_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The busy frame's CPU seconds, one per repetition run so far.
std::vector<double> busy_frames;

double busy_median() {
    if (busy_frames.empty()) return 0;
    std::vector<double> v = busy_frames;
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

// guest null: the busy mode as it is.
void run_guest_frames(benchmark::State& state, const costly_guest* guest) {
    std::vector<uint8_t> bytes;
    std::string why;
    if (guest) {
        if (!costly_guest_state(*guest, bytes, why)) {
            state.SkipWithError(why.c_str());
            return;
        }
    } else {
        bytes = busy_mode_state();
    }
    char msg[512] = {};
    if (bytes.empty() || !ironclash_game.load_rom(IC_REFSET_ZIP, msg, sizeof msg) ||
        !ironclash_game.load_game_state(bytes.data(), bytes.size(), msg, sizeof msg)) {
        state.SkipWithError(msg[0] ? msg : "the busy mode's state could not be made");
        return;
    }
    // IC_COSTLY_WRITTEN_CODE=off: the rows' effects processor without its written code, for the
    // cost of a row with and without it (the busy frame they are measured against keeps it).
    if (const char* code = std::getenv("IC_COSTLY_WRITTEN_CODE"); guest && code && std::string(code) == "off")
        adapter_board()->esp.written_code = false;
    std::vector<int16_t> audio(2 * 1024 + 16);
    std::vector<uint32_t> picture(320 * 224);
    char err[300] = {};
    bool stopped = false;
    auto frame = [&] {
        int32_t count = 0;
        ironclash_game.set_inputs(0);
        stopped |= ironclash_game.run_frame(audio.data(), &count, err, sizeof err) != 0;
        ironclash_game.get_video_frame(picture.data());
        benchmark::DoNotOptimize(picture.data());
    };
    for (int i = 0; i < 2; ++i) frame();
    const double start = thread_seconds();
    for (auto _ : state) frame();
    const double per_frame = (thread_seconds() - start) / double(state.iterations());
    ironclash_game.unload_game();
    if (stopped) {
        state.SkipWithError(err);
        return;
    }
    state.counters["ms"] = per_frame * 1e3;
    if (!guest) {
        busy_frames.push_back(per_frame);
        state.counters["x_busy"] = 1;
    } else if (const double busy = busy_median(); busy > 0) {
        state.counters["x_busy"] = per_frame / busy;
    }
}

// Registered in table order, the busy frame first, so that every row's ratio has it.
const bool registered = [] {
    benchmark::RegisterBenchmark("CostlyGuest/busy mode", run_guest_frames, nullptr)
        ->Iterations(120)
        ->Unit(benchmark::kMillisecond);
    for (size_t i = 0; i < costly_guest_count; ++i)
        benchmark::RegisterBenchmark((std::string("CostlyGuest/") + costly_guests[i].name).c_str(), run_guest_frames,
                                     &costly_guests[i])
            ->Iterations(30)
            ->Unit(benchmark::kMillisecond);
    return true;
}();

}  // namespace
