// The byte streams every component saves its fields into and loads them back from.
// Fields are raw little-endian bytes in a fixed order, with no tags or lengths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

class state_writer {
public:
    void write(const void* src, size_t n) {
        const auto* p = static_cast<const uint8_t*>(src);
        bytes.insert(bytes.end(), p, p + n);
    }
    template <typename T> void put(const T& v) { write(&v, sizeof v); }
    void zeros(size_t n) { bytes.insert(bytes.end(), n, 0); }

    std::vector<uint8_t> bytes;
};

class state_reader {
public:
    state_reader(const uint8_t* d, size_t n) : data(d), size(n) {}

    // A read past the end zero-fills the destination, sets failed and leaves the position.
    // Reading nothing does nothing, whatever dst is (an empty buffer's data() may be null).
    void read(void* dst, size_t n) {
        if (n == 0) return;
        if (n > size - position) {
            std::memset(dst, 0, n);
            failed = true;
            return;
        }
        std::memcpy(dst, data + position, n);
        position += n;
    }
    template <typename T> void get(T& v) { read(&v, sizeof v); }
    template <typename T> T take() { T v; read(&v, sizeof v); return v; }
    void skip(size_t n) {
        if (n > size - position) { failed = true; return; }
        position += n;
    }
    size_t remaining() const { return size - position; }

    const uint8_t* data;
    size_t size;
    size_t position = 0;
    bool failed = false;
};
