/*
 * Builds a constant table through which a caller can flip global switches and read global counts
 * without naming them. The lambdas capture nothing, so they convert to plain function pointers,
 * and taken reads its count afresh at each call.
 */
#include "app/fast_paths.h"

#include "board/romset.h"
#include "frontend/rewind.h"
#include "video/pell_video.h"

namespace {

// A row from the switch and the count; their texts are the code itself.
#define PROGRAM_FAST_PATH(name, switch_global, count)                                               \
    program_fast_path {                                                                            \
        name, #switch_global, #count, &switch_global, [](bool on) { switch_global = on; },          \
            []() -> uint64_t { return count; }                                                     \
    }

// Stringizing keeps each macro argument as spelled here, so renaming a global changes its row's
// text too.
const program_fast_path rows[] = {
    PROGRAM_FAST_PATH("ROM regions built without clearing them first", rom_placement_fast, rom_regions_placed_fast),
    PROGRAM_FAST_PATH("graphics planes merged straight from the ROM bytes", merge_known_layouts,
                      elements_merged_from_rom_bytes),
    PROGRAM_FAST_PATH("rewind captures taking over what the last one held unchanged", rewind_takes_over_pieces,
                      rewind_pieces_taken_over),
};

#undef PROGRAM_FAST_PATH

}  // namespace

// External despite const, because the header declares it extern; it views rows without copying
// them.
const std::span<const program_fast_path> program_fast_paths{rows};
