#include "sound/x86_emitter.h"

#include <cstring>

#if defined(__x86_64__) && defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace x86 {

#if defined(__x86_64__) && defined(__linux__)

const void* code_pages::install(const std::vector<uint8_t>& code) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const size_t needed = (code.size() + page - 1) / page * page;
    if (needed == 0) return nullptr;
    // Fresh pages each time, so that nothing (a tool that caches translated code) keeps the old.
    release();
    void* m = mmap(nullptr, needed, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) return nullptr;
    memory_ = m;
    size_ = needed;
    std::memcpy(memory_, code.data(), code.size());
    if (mprotect(memory_, size_, PROT_READ | PROT_EXEC) != 0) {
        release();
        return nullptr;
    }
    return memory_;
}

void code_pages::release() {
    if (memory_) munmap(memory_, size_);
    memory_ = nullptr;
    size_ = 0;
}

#else

const void* code_pages::install(const std::vector<uint8_t>&) { return nullptr; }
void code_pages::release() {}

#endif

}  // namespace x86
