// A PNG reader for the tests, independent of the writer: chunk walk with CRC checks, zlib inflate,
// filter type 0 rows of 8-bit RGB only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct decoded_png {
    uint32_t width = 0, height = 0;
    uint8_t bit_depth = 0, colour_type = 0, compression = 0, filter = 0, interlace = 0;
    std::vector<uint8_t> rgb;  // width x height x 3
    uint32_t at(uint32_t x, uint32_t y) const {  // 0xRRGGBB
        const uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
};

std::vector<uint8_t> read_png_file_bytes(const std::string& path);

// False, with the reason, for anything this reader does not accept.
bool decode_png(const std::vector<uint8_t>& file, decoded_png& out, std::string& why);
