/*
 * Decides once whether the host's PEXT is worth using, and manages the pages that generated code
 * is written to and run from. A region goes through map, then begin_writes, write and end_writes
 * for each batch, and release. Two mappings of one memory file make the begin and end calls mere
 * checks; with a single mapping they switch the page protection, so code there must not run during
 * a batch.
 */
#include "sound/es5510/x86_emitter.h"

#include <cstring>

#if defined(__x86_64__)
#include <cpuid.h>
#endif
#if defined(__x86_64__) && defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace x86 {

namespace {

bool host_pext_is_fast() {
#if defined(__x86_64__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d) || !(b & (1u << 8))) return false;   // BMI2
    if (!__get_cpuid(0, &a, &b, &c, &d)) return false;
    const bool amd_like = b == 0x68747541u || b == 0x6f677948u;   // "Auth"enticAMD, "Hygo"nGenuine
    if (!amd_like) return true;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
    unsigned family = (a >> 8) & 15;
    // The extended family counts only when the base field is 15: 15 + 10 gives 25, which is 0x19
    // and passes.
    if (family == 15) family += (a >> 20) & 255;
    return family >= 0x19;
#else
    return false;
#endif
}

}  // namespace

bool fast_pext() {
    static const bool fast = host_pext_is_fast();
    return fast;
}

#if defined(__x86_64__) && defined(__linux__)

bool code_region::map(size_t size, bool dual) {
    // The old block goes first, so earlier pointers into it are dead even when the new mapping
    // fails.
    release();
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    // Rounded up to whole pages: with 4096-byte pages, 5000 becomes 8192, while 0 stays 0 and is
    // refused.
    const size_t needed = (size + page - 1) / page * page;
    if (needed == 0) return false;
    const int fd = dual ? memfd_create("written code", MFD_CLOEXEC) : -1;
    if (fd >= 0) {
        void* run = MAP_FAILED;
        void* write = MAP_FAILED;
        if (ftruncate(fd, off_t(needed)) == 0) {
            write = mmap(nullptr, needed, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            if (write != MAP_FAILED) run = mmap(nullptr, needed, PROT_READ | PROT_EXEC, MAP_SHARED, fd, 0);
        }
        // The mappings keep the memory file alive without its descriptor.
        close(fd);
        if (run != MAP_FAILED) {
            run_ = static_cast<uint8_t*>(run);
            write_ = static_cast<uint8_t*>(write);
            size_ = needed;
            writable_ = true;
            return true;
        }
        if (write != MAP_FAILED) munmap(write, needed);
    }
    void* m = mmap(nullptr, needed, PROT_READ | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) return false;
    run_ = write_ = static_cast<uint8_t*>(m);
    size_ = needed;
    writable_ = false;
    return true;
}

void code_region::release() {
    if (run_) munmap(run_, size_);
    // A single mapping has both pointers equal and must be unmapped only once.
    if (write_ && write_ != run_) munmap(write_, size_);
    run_ = write_ = nullptr;
    size_ = 0;
    writable_ = false;
}

bool code_region::begin_writes() {
    if (!run_) return false;
    if (dual() || writable_) return true;
    writable_ = mprotect(run_, size_, PROT_READ | PROT_WRITE) == 0;
    return writable_;
}

bool code_region::end_writes() {
    if (!run_) return false;
    if (dual()) return true;
    if (!writable_) return true;
    writable_ = false;
    if (mprotect(run_, size_, PROT_READ | PROT_EXEC) == 0) return true;
    // Pages that cannot be made executable again are dropped, so mapped() turns false and the code
    // written is lost.
    release();
    return false;
}

#else

bool code_region::map(size_t, bool) { return false; }
void code_region::release() {}
bool code_region::begin_writes() { return false; }
bool code_region::end_writes() { return false; }

#endif

// An empty stream may have no bytes at all (a null pointer, which memcpy must not be handed).
void code_region::write(size_t offset, const uint8_t* bytes, size_t n) {
    if (n != 0) std::memcpy(write_ + offset, bytes, n);
}

}  // namespace x86
