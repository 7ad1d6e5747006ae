#include <benchmark/benchmark.h>

#include "sound/es5505.h"
#include "support/es5505_rig.h"

namespace {

// 32 voices looping through different stretches of a noisy sample memory, every filter mode,
// all four outputs: one generate_frame is 32 voice steps, on the paths the switches choose.
void generate_frames(benchmark::State& state, bool kept_values, bool wide_voices) {
    constexpr uint64_t W = es5505_rig::word;
    es5505_rig rig(1u << 20);
    uint32_t seed = 12345;
    for (uint16_t& s : rig.memory) {
        seed = seed * 1103515245 + 12345;
        s = uint16_t(seed >> 16);
    }
    for (unsigned v = 0; v < 32; ++v) {
        rig.set(v, 6, uint16_t(0x4000 + 0x100 * v));
        rig.set(v, 7, uint16_t(0x8000 + 0x180 * v));
        rig.set(v, 8, uint16_t(0x9000 + 0x0100 * v));
        rig.set(v, 9, uint16_t(0xc000 - 0x0100 * v));
        const uint64_t start = (1000 + 20000 * v) * W;
        const uint16_t control = uint16_t((v & 3) << 8 | (v & 3) << 10 | (v % 5 == 0 ? 0x18 : 0x08));
        rig.play(v, start, start + 4000 * W, start, uint16_t(0x200 + 0x37 * v), control);
    }
    rig.chip.write(13, 31, 0x00ff);
    rig.chip.kept_values = kept_values;
    rig.chip.playing_voices_only = kept_values;
    rig.chip.wide_voices = wide_voices;
    if (wide_voices && !es5505_synth::wide_voices_ready()) {
        state.SkipWithError("this host has no AVX2");
        return;
    }
    es5505_frame frame{};
    for (auto _ : state) {
        frame = es5505_frame{};
        rig.chip.generate_frame(frame);
        benchmark::DoNotOptimize(frame);
    }
    state.counters["ns_per_voice_step"] = benchmark::Counter(
        double(state.iterations()) * 32, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

// Eight voices at a time where the host has AVX2, as the board runs.
static void Es5505GenerateFrame(benchmark::State& state) { generate_frames(state, true, es5505_synth::wide_voices_ready()); }
BENCHMARK(Es5505GenerateFrame);

static void Es5505GenerateFrameKeptValues(benchmark::State& state) { generate_frames(state, true, false); }
BENCHMARK(Es5505GenerateFrameKeptValues);

static void Es5505GenerateFramePlain(benchmark::State& state) { generate_frames(state, false, false); }
BENCHMARK(Es5505GenerateFramePlain);
