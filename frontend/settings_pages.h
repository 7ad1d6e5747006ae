// The Display, Audio and Extras pages.
#pragma once

#include <SDL.h>

#include <cstddef>
#include <cstdint>

// The Display page's live picture area in the current page's layout; empty (width 0) when there
// is no room for it beside the rows.
SDL_Rect display_preview_view();
// "0" ... "270", with " (original)" after the game's own default rotation.
void rotation_text(int32_t rotation, char* out, size_t capacity);
// Display's "Restore Defaults": the settings of the display section back to their defaults,
// everything else as it was; then the picture, vsync and window follow, and the toast.
void restore_display_defaults();
// The Extras page's rewind entries: the on/off switch (the ring is rebuilt at once while a game
// runs, and freed whenever rewind goes off) and the memory limit, stepped by its row (the budget
// changes at once, entries go at the next capture).
void toggle_rewind();
void step_rewind_limit(int32_t steps);
// The Output Device choice: -1 is the system default, 0 .. count - 1 SDL's devices; a step below
// -1 goes to the last device and one at or past the count back to -1.
int32_t audio_device_step(int32_t current, int32_t change, int32_t count);
