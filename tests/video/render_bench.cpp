// The whole frame render on a busy scene: four playfields and the text layer on every line,
// per-line scroll, blending in three line bands, 300 sprites of all four priority groups.
#include <benchmark/benchmark.h>

#include "support/scene_rig.h"

// Argument 1: with blending; 0: the same frame all opaque, for comparison.
void BM_VideoRenderBusyScene(benchmark::State& state) {
    scene_rig rig;
    rig.busy_scene(state.range(0) != 0);
    rig.video.render();   // first frame draws every tile
    for (auto _ : state) {
        rig.video.render();
        benchmark::DoNotOptimize(rig.video.bitmap.pixels.data());
    }
    state.counters["per_pixel"] = benchmark::Counter(320.0 * 232.0, benchmark::Counter::kIsIterationInvariantRate |
                                                                         benchmark::Counter::kInvert);
}
BENCHMARK(BM_VideoRenderBusyScene)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

// Every tile of the busy scene's maps drawn again, as after a state is loaded: the four
// playfields, the text and the pixel layer. The scene's tiles come from a small set, so this
// measures the drawing, not the reading of a large tile set.
void BM_VideoRedrawEveryTile(benchmark::State& state) {
    scene_rig rig;
    rig.busy_scene(true);
    mv::tilemap_t* maps[] = {rig.video.playfield_maps[0], rig.video.playfield_maps[1], rig.video.playfield_maps[2],
                             rig.video.playfield_maps[3], rig.video.text_map, rig.video.pixel_map};
    for (auto _ : state) {
        for (mv::tilemap_t* map : maps) {
            map->redraw_all();
            map->refresh();
        }
        benchmark::DoNotOptimize(maps[0]->pixmap.pixels.data());
    }
    double pixels = 0;
    for (const mv::tilemap_t* map : maps) pixels += double(map->width) * map->height;
    state.counters["per_pixel"] = benchmark::Counter(pixels, benchmark::Counter::kIsIterationInvariantRate |
                                                                 benchmark::Counter::kInvert);
}
BENCHMARK(BM_VideoRedrawEveryTile)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
