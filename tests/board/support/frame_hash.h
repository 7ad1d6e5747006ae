// A quick hash of a frame's bytes (a saved state, a picture, audio), for tests that compare runs
// frame by frame and keep only a mark of each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// FNV-1a's steps over eight bytes at a time, then the bytes left.
inline uint64_t hash_bytes(const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    uint64_t h = 0xcbf29ce484222325u;
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        h = (h ^ w) * 0x100000001b3u;
        h ^= h >> 29;
    }
    for (; i < size; ++i) h = (h ^ p[i]) * 0x100000001b3u;
    return h;
}
