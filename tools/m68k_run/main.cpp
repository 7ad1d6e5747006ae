// m68k-run --cpu NAME [--cycles N] [--regs] PROGRAM.elf
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "m68k_run.h"

namespace {

struct backend_entry {
    const char* name;
    backend_factory make;
};

std::vector<backend_entry>& backends() {
    static std::vector<backend_entry> list;
    return list;
}

uint32_t be16(const std::vector<uint8_t>& f, size_t o) { return f[o] << 8 | f[o + 1]; }
uint32_t be32(const std::vector<uint8_t>& f, size_t o) { return be16(f, o) << 16 | be16(f, o + 2); }

// Loads every PT_LOAD segment; returns false with a message on anything malformed.
bool load_elf(const std::vector<uint8_t>& f, flat_memory& mem, uint32_t& entry, bool& covers_vectors,
              std::string& error) {
    if (f.size() < 52 || std::memcmp(f.data(), "\x7f" "ELF", 4) != 0) {
        error = "not an ELF file";
        return false;
    }
    if (f[4] != 1 || f[5] != 2 || be16(f, 18) != 4) {
        error = "not a 32-bit big-endian m68k ELF file";
        return false;
    }
    entry = be32(f, 24);
    const uint64_t phoff = be32(f, 28), phentsize = be16(f, 42), phnum = be16(f, 44);
    if (phentsize < 32 || phoff + phentsize * phnum > f.size()) {
        error = "program headers lie outside the file";
        return false;
    }
    covers_vectors = false;
    for (uint64_t i = 0; i < phnum; ++i) {
        const size_t h = static_cast<size_t>(phoff + i * phentsize);
        if (be32(f, h) != 1) continue;  // PT_LOAD only
        const uint64_t offset = be32(f, h + 4), vaddr = be32(f, h + 8);
        const uint64_t filesz = be32(f, h + 16), memsz = be32(f, h + 20);
        if (filesz > memsz || offset + filesz > f.size() || vaddr + memsz > flat_memory::size) {
            error = "a loadable segment does not fit the file or the 16 MiB memory";
            return false;
        }
        std::memcpy(mem.ram.data() + vaddr, f.data() + offset, filesz);
        std::memset(mem.ram.data() + vaddr + filesz, 0, memsz - filesz);
        if (memsz && vaddr < 8 && offset != 0) covers_vectors = true;  // offset 0 is the ELF header, not vectors
    }
    return true;
}

int usage() {
    std::fprintf(stderr, "usage: m68k-run --cpu NAME [--cycles N] [--regs] PROGRAM.elf\ncpus:");
    for (const auto& b : backends()) std::fprintf(stderr, " %s", b.name);
    std::fprintf(stderr, "\n");
    return 2;
}

}  // namespace

bool register_backend(const char* name, backend_factory make) {
    backends().push_back({name, make});
    return true;
}

void flat_memory::write(uint32_t address, int size_bytes, uint32_t value) {
    address &= 0xffffff;
    for (int i = 0; i < size_bytes; ++i) store8(address + i, value >> (8 * (size_bytes - 1 - i)));
    if (address == out_port && size_bytes == 4) {
        std::printf("out 0x%08X\n", value);
    } else if (address == exit_port && !finished) {
        finished = true;
        exit_status = static_cast<int>(value & 0xff);
    }
}

int main(int argc, char** argv) {
    const char* cpu = nullptr;
    const char* path = nullptr;
    long long cycles = 1000000000LL;
    bool regs = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--cpu") && i + 1 < argc) {
            cpu = argv[++i];
        } else if (!std::strcmp(argv[i], "--cycles") && i + 1 < argc) {
            char* end = nullptr;
            cycles = std::strtoll(argv[++i], &end, 0);
            if (*end || cycles <= 0) return usage();
        } else if (!std::strcmp(argv[i], "--regs")) {
            regs = true;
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
    if (FILE* fp = std::fopen(path, "rb")) {
        uint8_t buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, fp)) > 0) file.insert(file.end(), buf, buf + n);
        std::fclose(fp);
    } else {
        std::fprintf(stderr, "m68k-run: cannot open %s\n", path);
        return 2;
    }
    auto memory = std::make_unique<flat_memory>();
    uint32_t entry = 0;
    bool covers_vectors = false;
    std::string error;
    if (!load_elf(file, *memory, entry, covers_vectors, error)) {
        std::fprintf(stderr, "m68k-run: %s: %s\n", path, error.c_str());
        return 2;
    }
    if (!covers_vectors) {
        memory->write(0, 4, 0x00fff000);
        memory->write(4, 4, entry);
    }

    std::unique_ptr<cpu_backend> core = make(*memory);
    core->reset();
    long long used = 0;
    while (used < cycles && !memory->finished) {
        const long long slice = cycles - used < 1000000 ? cycles - used : 1000000;
        used += core->run(static_cast<int32_t>(slice));
    }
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
    std::fflush(stdout);
    return status;
}
