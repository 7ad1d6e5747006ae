// The ROM archive: checking that it holds this game's set, and loading it into the seven regions.
#pragma once

#include <cstdint>
#include <string>

#include "base/fast_path.h"
#include "base/rom_regions.h"

constexpr int rom_set_row_count = 27;
constexpr int rom_sibling_count = 3;
constexpr int rom_marker_row = 3;  // this game's own marker file

struct rom_set_row {
    const char* name;  // member base name, matched ignoring letter case
    uint32_t size;     // bytes
    uint32_t crc;      // CRC-32
};

struct rom_sibling_row {
    const char* marker;  // a file only that set holds
    const char* title;   // shown in the refusal
};

// Rows in region order; which region and where each row goes is fixed by its position.
struct rom_set_table {
    rom_set_row rows[rom_set_row_count];
    rom_sibling_row siblings[rom_sibling_count];
};

extern const rom_set_table vorthane_rom_set;  // vorthane_set.cpp

// Reads the archive file once (zip_archive::open) and looks at its directory alone. On true the
// message is left untouched.
bool check_rom_archive(const char* path, std::string& message, const rom_set_table& set);

// Reads the archive file once, checks what was read as check_rom_archive does, then extracts every
// member from those same bytes, verifies its CRC-32 and builds the regions: the directory is read
// once for the checks and once by the library. On false the regions may be partly filled; the
// caller discards them.
// Each region is built afresh from storage that reads as zeros without being cleared, and the rows
// are written into it. With rom_placement_fast off (for tests comparing the two), every region is
// cleared by a pass of its own and each row ORed in; the regions come out the same either way.
bool load_rom_set(const char* path, rom_regions& regions, std::string& message, const rom_set_table& set);
extern fast_path_switch rom_placement_fast;
extern uint64_t rom_regions_placed_fast;   // regions built the fast way, since the program started
