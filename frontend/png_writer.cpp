/*
 * Encodes an RGB picture as a PNG entirely in memory, then hands it to write_file_atomic in one
 * piece. The rows are copied behind their filter bytes, deflated by zlib and wrapped into chunks
 * by put_chunk, whose result is the position for the next chunk. Failures before the write return
 * false and leave a reason in `why` when the caller gave a buffer.
 */
#include "frontend/png_writer.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "frontend/files.h"

namespace {

// PNG integers are big-endian, so shifts are used instead of copying the host's bytes: 258 is
// written as 0, 0, 1, 2.
uint8_t* put_u32(uint8_t* out, uint32_t v) {
    out[0] = uint8_t(v >> 24);
    out[1] = uint8_t(v >> 16);
    out[2] = uint8_t(v >> 8);
    out[3] = uint8_t(v);
    return out + 4;
}

// One chunk: length, type, data, then the CRC-32 of type and data.
uint8_t* put_chunk(uint8_t* out, const char* type, const uint8_t* data, uint32_t size) {
    out = put_u32(out, size);
    uint8_t* typed = out;
    std::memcpy(out, type, 4);
    out += 4;
    // IEND passes a null pointer, which memcpy must not be given even for 0 bytes.
    if (size) std::memcpy(out, data, size);
    out += size;
    return put_u32(out, uint32_t(crc32(0, typed, uInt(size + 4))));
}

}  // namespace

bool write_png(const char* path, const uint8_t* rgb, int width, int height, char* why, size_t why_cap) {
    const auto fail = [why, why_cap](const char* reason) {
        if (why && why_cap) std::snprintf(why, why_cap, "%s", reason);
        return false;
    };
    if (!path || !rgb || width <= 0 || height <= 0) return fail("no picture");
    // The largest int width and height still fit in 64 bits here, so the limit below tests the
    // true size.
    const uint64_t row = uint64_t(width) * 3 + 1;
    const uint64_t raw_size = row * uint64_t(height);
    if (raw_size > 0x7fffffffu) return fail("picture too large");  // one IDAT chunk, and zlib's own length types
    std::unique_ptr<uint8_t[]> raw(new (std::nothrow) uint8_t[raw_size]);
    if (!raw) return fail("not enough memory");
    for (uint64_t y = 0; y < uint64_t(height); ++y) {
        raw[y * row] = 0;  // filter type None
        std::memcpy(&raw[y * row + 1], rgb + y * (row - 1), row - 1);
    }
    // This is the worst case for the buffer; compress2 replaces packed_size with the length it
    // really wrote.
    uLongf packed_size = compressBound(uLong(raw_size));
    std::unique_ptr<uint8_t[]> packed(new (std::nothrow) uint8_t[packed_size]);
    if (!packed) return fail("not enough memory");
    if (compress2(packed.get(), &packed_size, raw.get(), uLong(raw_size), 6) != Z_OK) return fail("not enough memory");
    raw.reset();

    // 57 is the 8-byte signature, 12 bytes around each of the three chunks and the 13 bytes of
    // IHDR data.
    const uint64_t file_size = uint64_t(packed_size) + 57;
    std::unique_ptr<uint8_t[]> file(new (std::nothrow) uint8_t[file_size]);
    if (!file) return fail("not enough memory");
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
    uint8_t header[13];
    put_u32(header, uint32_t(width));
    put_u32(header + 4, uint32_t(height));
    header[8] = 8;   // bits per channel
    header[9] = 2;   // truecolour
    header[10] = 0;  // deflate
    header[11] = 0;  // adaptive filtering, type 0 on every row
    header[12] = 0;  // no interlace
    uint8_t* out = file.get();
    std::memcpy(out, signature, 8);
    out = put_chunk(out + 8, "IHDR", header, 13);
    out = put_chunk(out, "IDAT", packed.get(), uint32_t(packed_size));
    out = put_chunk(out, "IEND", nullptr, 0);
    return write_file_atomic(path, file.get(), size_t(out - file.get()), why, why_cap);
}
