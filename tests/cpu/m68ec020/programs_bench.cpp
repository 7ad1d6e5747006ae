// The core's run loop on the compiled frame-loop benchmark program (bench_frames.c at -O2):
// every iteration restores the loaded image, resets the core and runs the program to its
// exit. The counter emulated_MHz is the emulated cycles per host second, in millions; the
// game's CPU runs at 16 MHz, so anything far above that leaves room for the rest of the board.
// Arguments: the cache control register, and 1 to hand the core the memory as direct pages
// (all but the page of the exit port), as the board and m68k-run do.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cpu/m68ec020/tessel_core.h"
#include "support/bench_ram.h"
#include "tools/m68k_run/m68k_elf.h"

#if defined(IC_M68K_PROGRAMS)

namespace {

constexpr uint32_t exit_port = 0xffff04;

bool finished;
int32_t removed;   // cycles left in the slice when the exit port was written
tessel_core* running;

// The shared benchmark RAM, but keeping what the program writes; the output port is plain
// memory, a write to the exit port ends the run.
void keeping_write(uint32_t a, uint32_t data, uint32_t mask) {
    a &= 0xfffffc;
    for (int lane = 0; lane < 4; ++lane)
        if (mask >> (24 - 8 * lane) & 0xff) bench_ram[a + lane] = static_cast<uint8_t>(data >> (24 - 8 * lane));
    if (a == exit_port && !finished) {
        finished = true;
        removed = running->icount > 0 ? running->icount : 0;
        running->icount = 0;
    }
}

// The same memory as big-endian longs, for the direct pages; the hooks then serve the last
// page from it too.
std::vector<uint32_t> bench_longs;
uint32_t long_read(uint32_t a, uint32_t) { return bench_longs[(a & 0xffffff) >> 2]; }
uint32_t long_program(uint32_t a) { return bench_longs[(a & 0xffffff) >> 2]; }
void long_write(uint32_t a, uint32_t data, uint32_t mask) {
    uint32_t& l = bench_longs[(a & 0xffffff) >> 2];
    l = (l & ~mask) | (data & mask);
    if ((a & 0xfffffc) == exit_port && !finished) {
        finished = true;
        removed = running->icount > 0 ? running->icount : 0;
        running->icount = 0;
    }
}

void compiled_frame_loop(benchmark::State& state) {
    std::vector<uint8_t> file;
    const std::string path = std::string(IC_M68K_PROGRAMS) + "/bench_frames_O2.elf";
    uint32_t entry = 0;
    bool covers_vectors = false;
    std::string error;
    if (!m68k_elf::read_file(path.c_str(), file) ||
        !m68k_elf::load(file, bench_ram, sizeof bench_ram, entry, covers_vectors, error) || !covers_vectors) {
        state.SkipWithError(("cannot load " + path + " " + error).c_str());
        return;
    }
    // The program with its data takes well under the first MiB (the frame buffer is 70 KiB);
    // start.S clears .bss itself, so restoring this much restarts it.
    const std::vector<uint8_t> image(bench_ram, bench_ram + 0x100000);
    const bool paged = state.range(1) != 0;
    std::vector<uint32_t> long_image(paged ? image.size() / 4 : 0);
    for (uint32_t k = 0; k < long_image.size(); ++k)
        long_image[k] = uint32_t(image[4 * k]) << 24 | image[4 * k + 1] << 16 | image[4 * k + 2] << 8 | image[4 * k + 3];

    auto core_owner = std::make_unique<tessel_core>();
    tessel_core& core = *core_owner;
    core.bus_read = bench_read;
    core.bus_write = keeping_write;
    core.bus_program_read = bench_program;
    if (paged) {
        bench_longs.assign(sizeof bench_ram / 4, 0);
        core.bus_read = long_read;
        core.bus_write = long_write;
        core.bus_program_read = long_program;
        core.map_pages(0, tessel_core::page_count - 1, bench_longs.data(), bench_longs.data());
        core.map_pages(tessel_core::page_count - 1, 1, bench_longs.data() + bench_longs.size() - tessel_core::page_longs,
                       nullptr);
    }
    core.start();
    core.cacr = static_cast<uint32_t>(state.range(0));
    running = &core;

    int64_t cycles = 0;
    const auto started = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (paged)
            std::copy(long_image.begin(), long_image.end(), bench_longs.begin());
        else
            std::memcpy(bench_ram, image.data(), image.size());
        finished = false;
        removed = 0;
        core.reset();
        // A bounded run: the program needs well under 2^32 cycles.
        for (int slice = 0; slice < 4000 && !finished; ++slice) {
            core.icount = 1000000;
            core.run();
            cycles += 1000000 - core.icount - removed;
        }
        if (!finished) {
            state.SkipWithError("the program did not reach its exit");
            return;
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    state.counters["emulated_MHz"] = static_cast<double>(cycles) / seconds / 1e6;
    state.counters["cycles_per_run"] = static_cast<double>(cycles) / static_cast<double>(state.iterations());
}
BENCHMARK(compiled_frame_loop)->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({1, 1})->Unit(benchmark::kMillisecond);

}  // namespace

#endif
