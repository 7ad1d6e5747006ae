/*
 * Turns a PNG file's bytes into plain RGB, stopping at the first thing it does not accept and
 * naming it in why. decode_png walks the chunks, gathers the IDAT data, inflates it in one go and
 * strips the filter byte from each row. When it fails, out may already hold the header fields.
 */
#include "support/png_decode.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>

namespace {

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

}  // namespace

std::vector<uint8_t> read_png_file_bytes(const std::string& path) {
    std::vector<uint8_t> bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return bytes;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(f);
    return bytes;
}

bool decode_png(const std::vector<uint8_t>& file, decoded_png& out, std::string& why) {
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
    if (file.size() < 8 || std::memcmp(file.data(), signature, 8) != 0) return why = "signature", false;
    std::vector<uint8_t> idat;
    bool header = false, end = false;
    size_t pos = 8;
    while (!end) {
        // A chunk has 12 bytes besides its data: length, type and CRC, 4 each.
        if (pos + 12 > file.size()) return why = "truncated chunk", false;
        const uint32_t len = be32(&file[pos]);
        // The check above ensures that pos + 12 fits, so the subtraction cannot wrap, and a huge
        // len is refused before it is used as an offset.
        if (len > file.size() - pos - 12) return why = "chunk length", false;
        const std::string type(reinterpret_cast<const char*>(&file[pos + 4]), 4);
        const uint8_t* data = &file[pos + 8];
        // The CRC covers the type and the data but not the length, hence len + 4 bytes from pos +
        // 4.
        const uint32_t crc = uint32_t(crc32(0, &file[pos + 4], len + 4));
        if (crc != be32(data + len)) return why = "CRC of " + type, false;
        if (type == "IHDR") {
            if (len != 13 || header) return why = "IHDR", false;
            header = true;
            out.width = be32(data);
            out.height = be32(data + 4);
            out.bit_depth = data[8];
            out.colour_type = data[9];
            out.compression = data[10];
            out.filter = data[11];
            out.interlace = data[12];
        } else if (type == "IDAT") {
            // The IDAT chunks together form one zlib stream and may split it anywhere, so they are
            // joined before inflating.
            idat.insert(idat.end(), data, data + len);
        } else if (type == "IEND") {
            end = true;
        }
        pos += size_t(len) + 12;
    }
    if (pos != file.size()) return why = "bytes after IEND", false;
    if (!header || out.bit_depth != 8 || out.colour_type != 2 || out.interlace != 0)
        return why = "not 8-bit RGB", false;
    const size_t row = size_t(out.width) * 3 + 1;
    // The spare byte exposes surplus data, as size then differs from row * height. For a 2x2
    // picture a row is 7 bytes, the buffer 15, the expected size 14 and the final rgb 12.
    std::vector<uint8_t> raw(row * out.height + 1);
    uLongf size = uLongf(raw.size());
    if (uncompress(raw.data(), &size, idat.data(), uLong(idat.size())) != Z_OK || size != row * out.height)
        return why = "image data does not inflate to the rows", false;
    out.rgb.clear();
    for (uint32_t y = 0; y < out.height; ++y) {
        if (raw[y * row] != 0) return why = "filter type not 0", false;
        out.rgb.insert(out.rgb.end(), &raw[y * row + 1], &raw[y * row + row]);
    }
    return true;
}
