// settings.ini with many keys the frontend does not know: every one is kept and written back,
// so a file that has grown large costs its load and its save at every start and exit.
#include <benchmark/benchmark.h>

#include <string>

#include "frontend/frontend_state.h"
#include "support/fe_harness.h"

namespace {

// keys unknown entries over 100 sections, as a hand-grown or tool-written file might hold.
std::string many_keys(int keys) {
    std::string text = "# Settings written by the frontend. Safe to edit while the game is closed.\n";
    for (int s = 0; s < 100; ++s) {
        text += "\n[section" + std::to_string(s) + "]\n";
        for (int k = s; k < keys; k += 100) text += "unknown_key_" + std::to_string(k) + " = value " + std::to_string(k) + "\n";
    }
    return text;
}

}  // namespace

static void BM_FeSettingsLoadManyKeys(benchmark::State& state) {
    temp_dir dir;
    const std::string path = dir.file("settings.ini");
    write_text(path, many_keys(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        IniStore store{};
        benchmark::DoNotOptimize(store.load(path.c_str()));
        state.PauseTiming();
        store.clear();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FeSettingsLoadManyKeys)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond);

static void BM_FeSettingsSaveManyKeys(benchmark::State& state) {
    temp_dir dir;
    const std::string path = dir.file("settings.ini");
    write_text(path, many_keys(static_cast<int>(state.range(0))));
    IniStore store{};
    store.load(path.c_str());
    for (auto _ : state) benchmark::DoNotOptimize(store.save(path.c_str()));
    store.clear();
}
BENCHMARK(BM_FeSettingsSaveManyKeys)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond);
