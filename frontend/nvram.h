// NVRAM image files: restored after a ROM loads, written while the game runs and at exit.
#pragma once

#include <cstddef>
#include <cstdint>

// The buffer an NVRAM image is exported into: no image is larger.
inline constexpr size_t nvram_image_capacity = 65536;

void nvram_path(char* out, size_t cap);
void restore_nvram();
// 1 when a file was written.
int32_t save_nvram();
