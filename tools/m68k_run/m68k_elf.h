// Loading a big-endian m68k ELF executable into a flat memory image; shared by m68k-run and
// the benchmarks that run the same programs on a core directly.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace m68k_elf {

inline uint32_t be16(const std::vector<uint8_t>& f, size_t o) { return f[o] << 8 | f[o + 1]; }
inline uint32_t be32(const std::vector<uint8_t>& f, size_t o) { return be16(f, o) << 16 | be16(f, o + 2); }

// Copies every PT_LOAD segment into `memory` (`memory_size` bytes) and clears its tail;
// `covers_vectors` tells whether a segment other than the file's own header lands on the
// reset vectors at 0-7. Returns false with a message on anything malformed, and then may
// have written part of the image.
inline bool load(const std::vector<uint8_t>& f, uint8_t* memory, uint64_t memory_size, uint32_t& entry,
                 bool& covers_vectors, std::string& error) {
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
        if (filesz > memsz || offset + filesz > f.size() || vaddr + memsz > memory_size) {
            error = "a loadable segment does not fit the file or the memory";
            return false;
        }
        std::memcpy(memory + vaddr, f.data() + offset, filesz);
        std::memset(memory + vaddr + filesz, 0, memsz - filesz);
        if (memsz && vaddr < 8 && offset != 0) covers_vectors = true;  // offset 0 is the ELF header, not vectors
    }
    return true;
}

// Reads a whole file; false if it cannot be opened.
inline bool read_file(const char* path, std::vector<uint8_t>& out) {
    FILE* fp = std::fopen(path, "rb");
    if (!fp) return false;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, fp)) > 0) out.insert(out.end(), buf, buf + n);
    std::fclose(fp);
    return true;
}

}  // namespace m68k_elf
