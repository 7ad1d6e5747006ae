// The rewind ring: compressed game states every fourth frame, stepped back while the hotkey is held.
#pragma once

// Frees the ring; rebuilds an empty one when rewind is on.
void reset_rewind();
void free_rewind();
void rewind_capture();
// One step back: loads the newest entry (when more than one is held) and drops it.
void rewind_step();
