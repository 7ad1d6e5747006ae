#include <benchmark/benchmark.h>

#include <vector>

#include "frontend/font.h"
#include "frontend/picture.h"
#include "support/picture_canvas.h"

// The per-frame work on a 320 x 224 picture: three table lookups a pixel and the texture upload.
static void BM_FePictureUpload(benchmark::State& state) {
    picture_canvas canvas(1280, 720);
    PictureState pic;
    char msg[128];
    if (!canvas.ok() || !picture_init(pic, canvas.renderer(), 320, 224, 4.0 / 3.0, 0, msg, sizeof msg)) {
        state.SkipWithError("no renderer");
        return;
    }
    for (int k = 0; k < 320 * 224; ++k) pic.frame_pixels[k] = uint32_t(k) * 2654435761u;
    for (auto _ : state) upload_picture(pic, 120, 140);
    picture_release(pic);
}
BENCHMARK(BM_FePictureUpload);

// One menu line of text at the usual size.
static void BM_FeFontDrawLine(benchmark::State& state) {
    picture_canvas canvas(1280, 720);
    if (!canvas.ok() || !font_atlas_init(canvas.renderer())) {
        state.SkipWithError("no atlas");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(draw_text(canvas.renderer(), "Save state \xe2\x80\x94 slot 3", 40, 40, 24,
                                           0xffffffff, align_left));
    font_atlas_release();
}
BENCHMARK(BM_FeFontDrawLine);
