// NVRAM image files: restored after a ROM loads, written while the game runs and at exit.
#pragma once

#include <cstddef>
#include <cstdint>

void nvram_path(char* out, size_t cap);
void restore_nvram();
// 1 when a file was written.
int32_t save_nvram();
