// The whole frame render on a busy scene: four playfields and the text layer on every line,
// per-line scroll, blending in three line bands, 300 sprites of all four priority groups.
#include <benchmark/benchmark.h>

#include "support/scene_rig.h"

namespace {

using namespace line_area;

// blending false gives the same layers and sprites with every layer and sprite group opaque.
void busy_scene(scene_rig& rig, bool blending) {
    rig.fill_playfield(0, true, 0);
    rig.fill_playfield(1, false);
    rig.fill_playfield(2, true, 1);
    rig.fill_playfield(3, true);
    rig.show_playfield(0, blending ? 0x6003 : 0x2003);   // pair A, priority 3
    rig.show_playfield(1, 0x2000);                       // opaque, priority 0
    rig.show_playfield(2, blending ? 0xA002 : 0x2002);   // pair C/D, priority 2
    rig.show_playfield(3, 0x2001);
    for (uint32_t k = 0; k < 4; ++k)
        rig.put_lines(scroll + 0x200 * k, enable_scroll, k, 0, 255,
                      [k](uint32_t u) { return static_cast<uint16_t>(((u * (k + 1)) % 97) << 6); });
    // Text layer: a line of characters in every fourth character row, as a score display
    // would have; character 0 is empty.
    for (uint32_t e = 1; e < 256; ++e)
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                pack_character_pixel(rig.charset.data(), e, x, y, static_cast<uint8_t>((x * y + e) % 3 == 0 ? 0 : (x + y + e) % 16));
    for (uint32_t i = 0; i < 0x1000; ++i) rig.video.charset_ram_written(i);
    for (uint32_t i = 0; i < 0x1000; ++i)
        rig.write_text(i, (i / 64) % 4 == 0 ? static_cast<uint16_t>(((i * 7) & 0xFF) | ((i % 64) << 9)) : 0);
    rig.put_lines(layer4_control, enable_layer4, 1, 0x2006);
    rig.put_lines(blend, enable_sprite_blend, 1, 0, 255,
                  [](uint32_t u) -> uint16_t { return u < 100 ? 0x3A85 : u < 180 ? 0x6C27 : 0x9A9A; });
    rig.put_lines(sprite_blend, enable_sprite_blend, 0, blending ? 0x0108 : 0x00FF);   // group 1 through pair A
    rig.put_lines(sprite_priority, enable_layer4, 3, 0x7531);
    rig.video.sprite_pen_mask = 0x0F;
    for (uint32_t n = 0; n < 300; ++n) {
        const int32_t size = 12 + static_cast<int32_t>(n * 5 % 9);   // 12-20 pixels, about the native 16
        rig.add_sprite(1 + n % 63, static_cast<uint8_t>(n * 37), 30 + static_cast<int32_t>(n * 53 % 340),
                       20 + static_cast<int32_t>(n * 29 % 235), size, size);
    }
}

}  // namespace

// Argument 1: with blending; 0: the same frame all opaque, for comparison.
void BM_VideoRenderBusyScene(benchmark::State& state) {
    scene_rig rig;
    busy_scene(rig, state.range(0) != 0);
    rig.video.render();   // first frame draws every tile
    for (auto _ : state) {
        rig.video.render();
        benchmark::DoNotOptimize(rig.video.bitmap.pixels.data());
    }
    state.counters["per_pixel"] = benchmark::Counter(320.0 * 232.0, benchmark::Counter::kIsIterationInvariantRate |
                                                                         benchmark::Counter::kInvert);
}
BENCHMARK(BM_VideoRenderBusyScene)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
