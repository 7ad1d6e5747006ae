// The chunk walk: the layer walk thirty-two columns at a time, with AVX2 (checked at run time,
// wide_ops.h). Its blend table is built from the layer walk's actions for each line group.
#pragma once

#include <cstdint>

#include "video/blend_actions.h"
#include "video/mix_columns.h"
#include "video/wide_ops.h"

namespace line_mix {

// The chunk walk's blend table. Within a walk a column's colour starts at 0 and every step adds
// to it (saturating): a copy adds the colour at level 256, a set adds to nothing composed yet
// (it comes only where the pixel state has no mark), a keep or a pass adds at level 0. Rows
// 0-7 are the blend groups, plain_sprite_row a sprite group that does not blend: its pixel
// stays where no mark is set, and is added as the receiving group adds under a mark.
constexpr int plain_sprite_row = 8, chunk_row_count = 9;
struct chunk_row {
    // By category, then state >> 4: sixteen bytes a table, for byte lookups.
    alignas(16) uint8_t level_low[2][16];   // the level a colour is added at (0-256)
    alignas(16) uint8_t level_high[2][16];
    alignas(16) uint8_t mark[2][16];
    alignas(16) uint8_t finish[2][16];
    bool by_category = false;
    bool copies = false;                    // some step copies
    bool adds_only = true;                  // no copy or set after a mark: every step an add
    bool copies_unmarked = false;           // without a mark, both categories copy (and finish)
};
// The vector constants of the walk, kept in memory beside the rows: the loops then read them as
// operands instead of building them again in registers at each chunk.
struct chunk_constants {
    alignas(32) uint8_t high_nibble[32];
    alignas(32) uint8_t low_nibble[32];
    alignas(32) uint8_t bit7[32];
    alignas(32) uint8_t one[32];
    alignas(32) uint8_t bit_select[32];   // byte n: bit n % 8
    alignas(32) uint8_t spread_bits[32];  // byte n: byte n / 8 of a dword
    alignas(32) uint8_t spread_lo[32];    // words 0, 1 of each half, four times each
    alignas(32) uint8_t spread_hi[32];    // words 2, 3
    alignas(32) uint16_t index_mask[16];
    alignas(32) uint32_t alpha[8];
    alignas(32) uint32_t lane_numbers[8];   // 0-7
    alignas(32) uint16_t column_numbers[32];   // 0-31
    alignas(32) uint16_t chunk_first[16];      // the first column of chunk j,
    alignas(32) uint16_t chunk_last[16];       // and its last
    alignas(32) uint32_t byte_order[8];     // dwords 0, 4, 1, 5, 2, 6, 3, 7
};
struct chunk_table {
    chunk_row rows[chunk_row_count];
    chunk_constants constants;
};

void fill_chunk_constants(chunk_constants& c);
// Row r of the chunk table from the layer walk's actions.
void fill_chunk_row(const mix_action (&actions)[8][16][2], int r, chunk_row& row);

#if defined(IC_WIDE_OPS)
// What one line's chunk walk reads.
struct chunk_line {
    uint32_t* dst;
    const uint8_t* pri;
    int32_t columns;
    uint32_t first_slot;
    const uint8_t* masks;
    const uint32_t* palette;
    uint32_t background;
    const int8_t* sprite_row;
    const slot_line* slots;
    int32_t sa_left, sa_right, sb_left, sb_right;
    const chunk_table* table;
    // Zoomed chunks whose columns read one run of their row take plain loads and byte shuffles
    // instead of gathers (the same bytes); counted in runs_loaded.
    bool load_runs;
    uint64_t* runs_loaded;
};

// The walk of one line, chunk after chunk, each through every slot; false, with nothing
// written, where the line must go the other way (blend marks in the priority map). On true,
// the three working values are those the line leaves.
WIDE_TARGET bool walk_line_by_chunks(const chunk_line& l, uint32_t& blend_result, uint8_t& pixel_state,
                                     uint8_t& layer_pixel_flags);
#endif

}  // namespace line_mix
