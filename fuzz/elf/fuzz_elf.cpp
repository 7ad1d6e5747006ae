// A test program as m68k-run reads it: the ELF file loaded into the harness's 16 MiB flat memory.
// Nothing may land outside the memory, and a refused file says why.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/support/fuzz_support.h"
#include "tools/m68k_run/m68k_elf.h"

namespace {
constexpr uint64_t memory_size = 1u << 24;
std::unique_ptr<uint8_t[]> memory(new uint8_t[memory_size]);
std::vector<uint8_t> file;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    file.assign(data, data + size);
    uint32_t entry = 0;
    bool covers_vectors = false;
    std::string error;
    if (!m68k_elf::load(file, memory.get(), memory_size, entry, covers_vectors, error) && error.empty())
        fuzz_finding("an ELF file was refused without a reason");
    return 0;
}
