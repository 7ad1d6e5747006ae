// The seven ROM regions assembled from the archive. They do not change while the board exists.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

// Storage that comes zeroed from calloc, and a vector of it whose elements made without a value
// are left as the storage holds them. A region built afresh (constructed with its length) is thus
// all zeros without a pass that writes them: large blocks come straight from the system as pages
// that read as zero and cost nothing until written, so the parts of a region no file covers
// never take memory. Resizing a vector into capacity it already had leaves the old bytes there:
// a region is always built afresh, never resized in place.
template <typename T>
struct zeroed_allocator {
    static_assert(std::is_arithmetic_v<T>, "zero bytes must be the value 0");
    using value_type = T;
    zeroed_allocator() = default;
    template <typename U>
    zeroed_allocator(const zeroed_allocator<U>&) noexcept {}
    T* allocate(size_t n) {
        void* p = std::calloc(n ? n : 1, sizeof(T));
        if (!p) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t) noexcept { std::free(p); }
    template <typename U>
    void construct(U*) noexcept {}
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    template <typename U>
    bool operator==(const zeroed_allocator<U>&) const noexcept { return true; }
};

template <typename T>
using rom_vector = std::vector<T, zeroed_allocator<T>>;

struct rom_regions {
    rom_vector<uint32_t> main_program;   // 0: word k is the big-endian long at main-CPU address 4k
    rom_vector<uint8_t> sprite_low;      // 1: sprite low planes, 0xd00000 bytes
    rom_vector<uint8_t> sprite_high;     // 2: sprite high plane, 0x680000 bytes
    rom_vector<uint8_t> tile_low;        // 3: tile low planes, 0x600000 bytes
    rom_vector<uint8_t> tile_high;       // 4: tile high plane, 0x300000 bytes
    rom_vector<uint16_t> sound_program;  // 5: 0xc0000 words, the program in words 0x80000-0xbffff
    rom_vector<uint16_t> samples;        // 6: 0x800000 words, one 8-bit sample in bits 8-15 of each
    // Set by each load of a ROM set to a value no earlier load in this process had (0: regions
    // filled some other way). Work derived from the ROMs alone may be kept while it stays the same.
    uint64_t serial = 0;
};
