// The user's actions on the game's files: each runs its file operation, lets the game run on
// from a state it loaded, and shows what happened (a toast or the Message page).
#pragma once

#include <cstdint>

// Writes the slot (0 = autosave); "Saved to slot %d" or why not.
void save_slot(int32_t slot);
// Loads the slot and runs on from it (a movie ends); 1 when it loaded, else 0 with the reason shown.
int32_t load_slot(int32_t slot);
// The last frame, turned as shown, into the screenshots folder; the outcome as a toast.
void take_screenshot();
