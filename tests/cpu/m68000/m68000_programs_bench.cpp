// The 68000 on compiled programs: each -O2 program of the suite (built with -m68000) runs from
// reset to its exit port on a flat 16 MiB memory, over and over. The counter emulated_MHz is
// emulated cycles per host second, in millions (the sound CPU runs at 15.24 MHz).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cpu/m68000/m68000_device.h"
#include "tools/m68k_run/m68k_elf.h"

#if defined(IC_M68K_PROGRAMS)

namespace {

constexpr uint32_t memory_size = 1u << 24, exit_port = 0xffff04;

struct flat_machine {
    std::vector<uint8_t> ram = std::vector<uint8_t>(memory_size, 0);
    m68000_device cpu;
    bool finished = false;
    int32_t removed = 0;   // cycles left in the slice when the exit port was written

    static uint16_t read(uint64_t user, uint32_t address, uint16_t) {
        const auto* m = reinterpret_cast<const flat_machine*>(user);
        const uint32_t a = address & 0xfffffe;
        return uint16_t(m->ram[a] << 8 | m->ram[a + 1]);
    }
    static void write(uint64_t user, uint32_t address, uint16_t data, uint16_t lanes) {
        auto* m = reinterpret_cast<flat_machine*>(user);
        const uint32_t a = address & 0xfffffe;
        if (lanes & 0xff00) m->ram[a] = uint8_t(data >> 8);
        if (lanes & 0x00ff) m->ram[a + 1] = uint8_t(data);
        // A long at the exit port arrives as two words; the second (low) one ends the run.
        if (a == exit_port + 2 && !m->finished) {
            m->finished = true;
            m->removed = m->cpu.cycles_left > 0 ? m->cpu.cycles_left : 0;
            m->cpu.cycles_left = 0;
        }
    }
};

void compiled_program(benchmark::State& state, const char* program) {
    auto m = std::make_unique<flat_machine>();
    const std::string path = std::string(IC_M68K_PROGRAMS) + "/" + program + "_O2_68000.elf";
    std::vector<uint8_t> file;
    uint32_t entry = 0;
    bool covers_vectors = false;
    std::string error;
    if (!m68k_elf::read_file(path.c_str(), file) ||
        !m68k_elf::load(file, m->ram.data(), memory_size, entry, covers_vectors, error) || !covers_vectors) {
        state.SkipWithError(("cannot load " + path + " " + error).c_str());
        return;
    }
    // start.S clears .bss itself, so restoring the first MiB restarts the program.
    const std::vector<uint8_t> image(m->ram.begin(), m->ram.begin() + 0x100000);
    m->cpu.bus.read = flat_machine::read;
    m->cpu.bus.write = flat_machine::write;
    m->cpu.bus.user = reinterpret_cast<uint64_t>(m.get());
    m->cpu.start();

    int64_t cycles = 0;
    const auto started = std::chrono::steady_clock::now();
    for (auto _ : state) {
        std::memcpy(m->ram.data(), image.data(), image.size());
        m->finished = false;
        m->removed = 0;
        m->cpu.reset();
        for (int slice = 0; slice < 4000 && !m->finished; ++slice) {
            m->cpu.cycles_left = 1000000;
            m->cpu.run();
            cycles += 1000000 - m->removed;
        }
        if (!m->finished) {
            state.SkipWithError("the program did not reach its exit");
            return;
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    state.counters["emulated_MHz"] = double(cycles) / seconds / 1e6;
    state.counters["cycles_per_run"] = double(cycles) / double(state.iterations());
}

}  // namespace

BENCHMARK_CAPTURE(compiled_program, bench_frames, "bench_frames")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(compiled_program, crc_hash, "crc_hash")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(compiled_program, sorting, "sorting")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(compiled_program, register_pressure, "register_pressure")->Unit(benchmark::kMillisecond);

#endif
