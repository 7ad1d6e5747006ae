// Screenshots and the PNG writer.
#pragma once

#include <cstdint>

// 8-bit RGB, one IDAT, filter type 0 on every row; written atomically.
bool write_png(const char* path, const uint8_t* rgb, int width, int height);
void take_screenshot();
// frame_pixels, unturned, as a PNG at path.
bool write_frame_png(const char* path);
