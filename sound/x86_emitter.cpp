/*
 * Puts finished machine code into pages the CPU can run. On x86-64 Linux install copies the bytes
 * into one shared block mapped twice or, when that is not asked for or fails, into private pages
 * switched from writable to executable. An object holds one block at a time, and release unmaps it
 * and clears the fields. Elsewhere install gives null, so a caller has to check the result.
 */
#include "sound/x86_emitter.h"

#include <cstring>

#if defined(__x86_64__) && defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace x86 {

#if defined(__x86_64__) && defined(__linux__)

const void* code_pages::install(const std::vector<uint8_t>& code, bool shared) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    // Whole pages: 5,000 bytes with 4,096-byte pages take 8,192. Empty code gives 0 and returns
    // before the release, so an earlier block stays mapped.
    const size_t needed = (code.size() + page - 1) / page * page;
    if (needed == 0) return nullptr;
    // Fresh pages each time, so that nothing (a tool that caches translated code) keeps the old.
    release();
    // One block mapped twice: written through the read-write view, run through the other.
    const int fd = shared ? memfd_create("generated code", MFD_CLOEXEC) : -1;
    if (fd >= 0) {
        void* run = MAP_FAILED;
        void* write = MAP_FAILED;
        if (ftruncate(fd, off_t(needed)) == 0) {
            write = mmap(nullptr, needed, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            if (write != MAP_FAILED) run = mmap(nullptr, needed, PROT_READ | PROT_EXEC, MAP_SHARED, fd, 0);
        }
        // The mappings keep the memory alive without the descriptor.
        close(fd);
        if (run != MAP_FAILED) {
            memory_ = run;
            writable_ = static_cast<uint8_t*>(write);
            size_ = needed;
            std::memcpy(writable_, code.data(), code.size());
            return memory_;
        }
        if (write != MAP_FAILED) munmap(write, needed);
    }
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
    if (writable_) munmap(writable_, size_);
    memory_ = nullptr;
    writable_ = nullptr;
    size_ = 0;
}

#else

const void* code_pages::install(const std::vector<uint8_t>&, bool) { return nullptr; }
void code_pages::release() {}

#endif

}  // namespace x86
