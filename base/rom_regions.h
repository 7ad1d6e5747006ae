// The seven ROM regions assembled from the archive. They do not change while the board exists.
#pragma once

#include <cstdint>
#include <vector>

struct rom_regions {
    std::vector<uint32_t> main_program;   // 0: word k is the big-endian long at main-CPU address 4k
    std::vector<uint8_t> sprite_low;      // 1: sprite low planes, 0xd00000 bytes
    std::vector<uint8_t> sprite_high;     // 2: sprite high plane, 0x680000 bytes
    std::vector<uint8_t> tile_low;        // 3: tile low planes, 0x600000 bytes
    std::vector<uint8_t> tile_high;       // 4: tile high plane, 0x300000 bytes
    std::vector<uint16_t> sound_program;  // 5: 0xc0000 words, the program in words 0x80000-0xbffff
    std::vector<uint16_t> samples;        // 6: 0x800000 words, one 8-bit sample in bits 8-15 of each
    // Set by each load of a ROM set to a value no earlier load in this process had (0: regions
    // filled some other way). Work derived from the ROMs alone may be kept while it stays the same.
    uint64_t serial = 0;
};
