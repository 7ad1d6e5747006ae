// A small PNG encoder: 8-bit RGB, no interlace, filter type 0 on every row, one IDAT chunk.
#pragma once

#include <cstddef>
#include <cstdint>

// Writes width x height pixels of packed RGB rows (3 bytes a pixel, red first) to path through a
// temporary file, so a failure leaves the old file or none. False, writing nothing, on a bad
// size, an allocation or compression failure, or a failed write; the reason in why, when given
// (the write's, as write_file_atomic gives it, or "not enough memory").
bool write_png(const char* path, const uint8_t* rgb, int width, int height, char* why = nullptr, size_t why_cap = 0);
