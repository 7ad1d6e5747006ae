// The core's run loop on the compiled frame-loop benchmark program (bench_frames.c at -O2):
// every iteration restores the loaded image, resets the core and runs the program to its
// exit. The counter emulated_MHz is the emulated cycles per host second, in millions; the
// game's CPU runs at 16 MHz, so anything far above that leaves room for the rest of the board.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "cpu/m68ec020/tessel_core.h"
#include "tools/m68k_run/m68k_elf.h"

#if defined(IC_M68K_PROGRAMS)

namespace {

constexpr uint32_t memory_size = 1u << 24;
constexpr uint32_t exit_port = 0xffff04;

uint8_t memory[memory_size];
bool finished;
int32_t removed;   // cycles left in the slice when the exit port was written
tessel_core* running;

uint32_t read_long(uint32_t a) {
    a &= 0xfffffc;
    return uint32_t(memory[a]) << 24 | memory[a + 1] << 16 | memory[a + 2] << 8 | memory[a + 3];
}
uint32_t bus_read(uint32_t a, uint32_t) { return read_long(a); }
uint32_t bus_program(uint32_t a) { return read_long(a); }
void bus_write(uint32_t a, uint32_t data, uint32_t mask) {
    a &= 0xfffffc;
    for (int lane = 0; lane < 4; ++lane)
        if (mask >> (24 - 8 * lane) & 0xff) memory[a + lane] = static_cast<uint8_t>(data >> (24 - 8 * lane));
    // The output port is plain memory here; a write to the exit port ends the run.
    if (a == exit_port && !finished) {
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
        !m68k_elf::load(file, memory, memory_size, entry, covers_vectors, error) || !covers_vectors) {
        state.SkipWithError(("cannot load " + path + " " + error).c_str());
        return;
    }
    // The program with its data takes well under the first MiB (the frame buffer is 70 KiB);
    // start.S clears .bss itself, so restoring this much restarts it.
    const std::vector<uint8_t> image(memory, memory + 0x100000);

    tessel_core core;
    core.bus_read = bus_read;
    core.bus_write = bus_write;
    core.bus_program_read = bus_program;
    core.start();
    core.cacr = static_cast<uint32_t>(state.range(0));
    running = &core;

    int64_t cycles = 0;
    const auto started = std::chrono::steady_clock::now();
    for (auto _ : state) {
        std::memcpy(memory, image.data(), image.size());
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
BENCHMARK(compiled_frame_loop)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

#endif
