// m68k-run --cpu NAME [--cycles N] [--regs] [--stats] [--no-fast-paths] PROGRAM.elf
// --stats writes the emulated cycles, the host time of the run and the emulated clock rate
// they make (cycles per host microsecond) to stderr, leaving the program's output alone, and
// the instructions run where the core counts them. --no-fast-paths runs a core that has fast
// paths without them.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "m68k_elf.h"
#include "m68k_run.h"

namespace {

// The name is kept as a bare pointer, so it must outlive the list; the backends pass string
// literals, which do.
struct backend_entry {
    const char* name;
    backend_factory make;
};

// A local static is built on the first call. Backends register from static initialisers in other
// source files, whose order across files is not fixed, so a plain global list might not exist yet
// when the first one runs.
std::vector<backend_entry>& backends() {
    static std::vector<backend_entry> list;
    return list;
}

int usage() {
    std::fprintf(stderr, "usage: m68k-run --cpu NAME [--cycles N] [--regs] [--stats] [--no-fast-paths] PROGRAM.elf\ncpus:");
    for (const auto& b : backends()) std::fprintf(stderr, " %s", b.name);
    std::fprintf(stderr, "\n");
    return 2;
}

}  // namespace

// The constant result gives a backend something to initialise a namespace-scope variable with, and
// that initialisation runs the call. Duplicate names are not rejected; main takes the last match.
bool register_backend(const char* name, backend_factory make) {
    backends().push_back({name, make});
    return true;
}

// The most significant byte goes to the lowest address: the long 0x11223344 is shifted by 24, 16,
// 8 and 0 and stored as 11 22 33 44. The ports compare the start address alone, so a long at
// 0xffff02 overwrites the exit port's bytes without ending the run.
void flat_memory::write(uint32_t address, int size_bytes, uint32_t value) {
    address &= 0xffffff;
    for (int i = 0; i < size_bytes; ++i) store8(address + i, value >> (8 * (size_bytes - 1 - i)));
    if (address == out_port && size_bytes == 4) {
        std::printf("out 0x%08X\n", value);
    } else if (address == exit_port && !finished) {
        // The first exit write fixes the status; later ones are only stored.
        finished = true;
        exit_status = static_cast<int>(value & 0xff);
    }
}

int main(int argc, char** argv) {
    const char* cpu = nullptr;
    const char* path = nullptr;
    long long cycles = 1000000000LL;
    bool regs = false, stats = false, fast = true;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--cpu") && i + 1 < argc) {
            cpu = argv[++i];
        } else if (!std::strcmp(argv[i], "--cycles") && i + 1 < argc) {
            char* end = nullptr;
            // Base 0 accepts decimal, 0x hex and leading-zero octal. Trailing characters fail the
            // end check, and an empty argument gives 0, which the range check refuses.
            cycles = std::strtoll(argv[++i], &end, 0);
            if (*end || cycles <= 0) return usage();
        } else if (!std::strcmp(argv[i], "--regs")) {
            regs = true;
        } else if (!std::strcmp(argv[i], "--stats")) {
            stats = true;
        } else if (!std::strcmp(argv[i], "--no-fast-paths")) {
            fast = false;
        } else if (argv[i][0] != '-' && !path) {
            path = argv[i];
        } else {
            return usage();
        }
    }
    if (!cpu || !path) return usage();
    backend_factory make = nullptr;
    for (const auto& b : backends())
        if (!std::strcmp(b.name, cpu)) make = b.make;
    if (!make) {
        std::fprintf(stderr, "m68k-run: unknown cpu %s\n", cpu);
        return usage();
    }

    std::vector<uint8_t> file;
    if (!m68k_elf::read_file(path, file)) {
        std::fprintf(stderr, "m68k-run: cannot open %s\n", path);
        return 2;
    }
    auto memory = std::make_unique<flat_memory>();
    uint32_t entry = 0;
    bool covers_vectors = false;
    std::string error;
    if (!m68k_elf::load(file, memory->ram.data(), flat_memory::size, entry, covers_vectors, error)) {
        std::fprintf(stderr, "m68k-run: %s: %s\n", path, error.c_str());
        return 2;
    }
    if (!covers_vectors) {
        // Without vectors of its own the program gets a stack that grows down from below the
        // ports, and the ELF entry point as its PC.
        memory->write(0, 4, 0x00fff000);
        memory->write(4, 4, entry);
    }

    // The image and vectors must be in place by now: the 68EC020 backend copies the memory in its
    // constructor and would miss later stores.
    std::unique_ptr<cpu_backend> core = make(*memory);
    core->set_fast_paths(fast);
    core->reset();
    long long used = 0;
    const auto started = std::chrono::steady_clock::now();
    while (used < cycles && !memory->finished) {
        // Slices keep the budget within int32_t. If each run uses exactly its budget, 2500000
        // cycles go as 1000000, 1000000 and 500000.
        const long long slice = cycles - used < 1000000 ? cycles - used : 1000000;
        used += core->run(static_cast<int32_t>(slice));
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    int status = memory->exit_status;
    if (!memory->finished) {
        std::printf("timeout\n");
        status = 124;
    }
    if (regs) {
        uint32_t r[18];
        core->registers(r);
        const char* names[18] = {"D0", "D1", "D2", "D3", "D4", "D5", "D6", "D7", "A0",
                                 "A1", "A2", "A3", "A4", "A5", "A6", "A7", "SR", "PC"};
        for (int i = 0; i < 18; ++i) std::printf("%s 0x%08X\n", names[i], r[i]);
        std::printf("cycles 0x%08X\n", static_cast<uint32_t>(used));
    }
    // Flushed first so that the program's output precedes the statistics when both streams share a
    // terminal.
    std::fflush(stdout);
    if (stats) {
        std::fprintf(stderr, "emulated cycles %lld\nhost seconds %.6f\nemulated MHz %.1f\n", used, seconds,
                     seconds > 0 ? static_cast<double>(used) / seconds / 1e6 : 0.0);
        if (const uint64_t n = core->instructions())
            std::fprintf(stderr, "emulated instructions %llu\n", static_cast<unsigned long long>(n));
    }
    return status;
}
