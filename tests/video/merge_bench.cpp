// Power-on cost with real-size regions: a reset is a power-on, paid on every game restart.
#include <benchmark/benchmark.h>

#include "support/video_rig.h"

namespace {

void fill_pattern(rom_vector<uint8_t>& v, size_t size, uint32_t seed) {
    v.resize(size);
    uint32_t x = seed;
    for (auto& b : v) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(x >> 24);
    }
}

void real_size_regions(video_rig& rig) {
    fill_pattern(rig.regions.sprite_low, 0xD00000, 1);
    fill_pattern(rig.regions.sprite_high, 0x680000, 2);
    fill_pattern(rig.regions.tile_low, 0x600000, 3);
    fill_pattern(rig.regions.tile_high, 0x300000, 4);
}

}  // namespace

// The whole power-on of the video: sets, merge, tilemaps and the opacity tables.
void BM_VideoPowerOn(benchmark::State& state) {
    video_rig rig;
    real_size_regions(rig);
    for (auto _ : state) {
        rig.start();
        benchmark::DoNotOptimize(rig.video.sprite_set->pixels);
    }
}
BENCHMARK(BM_VideoPowerOn)->Unit(benchmark::kMillisecond)->MinTime(2.0);
