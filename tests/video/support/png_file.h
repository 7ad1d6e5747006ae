// A minimal PNG writer for test pictures: 8-bit RGB, stored (uncompressed) deflate blocks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Writes width x height pixels 0x??RRGGBB, row after row; false when the file cannot be written.
bool write_rgb_png(const std::string& path, int width, int height, const std::vector<uint32_t>& pixels);
