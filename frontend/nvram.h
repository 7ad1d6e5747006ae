// NVRAM image files: restored after a ROM loads, written while the game runs and at exit.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frontend/outcome.h"

// The buffer an NVRAM image is exported into: no image is larger.
inline constexpr size_t nvram_image_capacity = 65536;

void nvram_path(char* out, size_t cap);
// The image of the loaded ROM's file into the game. A file that cannot be read is left alone and
// not written over while this ROM stays loaded; one the game refuses is moved aside (or, when it
// cannot be, also left alone). The outcome says so, for the caller to show.
Outcome restore_nvram();
// 1 when a file was written.
int32_t save_nvram();
