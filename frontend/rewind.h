// The rewind ring: compressed game states every fourth frame, stepped back while the hotkey is held.
#pragma once

#include <cstddef>
#include <cstdint>

// Frees the ring; rebuilds an empty one when rewind is on.
void reset_rewind();
void free_rewind();
// Brings the ring in line with the rewind setting: none while rewind is off; an empty one once a
// game runs with rewind on and has none (a game entered by a load, a movie or --state). A ring
// that exists while rewind is on keeps its history.
void follow_rewind_setting();
// Every fourth frame: takes the game state. A small state joins the ring at once; a large one is
// compressed a quarter per frame by rewind_continue over the frames that follow.
void rewind_capture();
void rewind_continue();
// Completes a capture still being compressed (nothing to do when there is none).
void rewind_finish_capture();
// One step back: loads the newest entry (when more than one is held) and drops it. True when the
// game took the entry's state.
bool rewind_step();
// On: a capture takes over the compressed bytes of what the last capture held unchanged. Off (for
// tests comparing the two): every capture is compressed afresh. The entries hold the same states.
// A plain bool: the switch type of the floors below the board (base/fast_path.h) is not on the
// frontend's floor, so the program's list of fast paths (app/fast_paths.h) names this one by hand.
extern bool rewind_takes_over_pieces;
// Blocks, units and blocks of zeros whose compressed bytes a capture took over, since the
// program started.
extern uint64_t rewind_pieces_taken_over;

// The Extras page's rewind history line: "%.1f s, %.1f MB".
void format_rewind_history(char* out, size_t cap);
