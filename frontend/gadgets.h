// The on-screen panels over the running game: frame rate, frame time, the input display and the
// game's readouts. Placement is worked out apart from drawing so it can be checked on its own.
#pragma once

#include <SDL.h>

#include <cstddef>
#include <cstdint>

#include "frontend/draw.h"
#include "frontend/frontend_state.h"

constexpr int FE_MAX_LAMPS = 8;

struct GadgetRect {
    int x, y, width, height;
};

// Gadgets of this game: the three fixed ones and one per readout (at most eight).
int gadget_count();
// "FPS", "Frame Time", "Input Display" or the readout's label.
const char* gadget_name(int index);
// "Top left" ... "Bottom centre" for anchor modulo 6; "Top left" for a negative anchor.
const char* anchor_name(int anchor);
// Text-size factor k of a size setting: 18, 24, or 34 for anything else.
int gadget_size_factor(int size);

// The text of a text gadget for this pass; false for the input display and for a readout whose
// callback has nothing to show. The frame rate and frame time read "-- fps" and "-- ms" until the
// rate window of the present run has a reading.
bool gadget_text(int index, char* out, size_t capacity);

// The panel's top-left corner for its size: anchored with a margin, then moved by the offsets.
void place_gadget(const GadgetConfig& g, int u, int w, int h, GadgetRect& r);
// Panel of a text gadget with this text, placed in a w x h output at UI scale u.
GadgetRect text_gadget_rect(const GadgetConfig& g, const char* text, int u, int w, int h);
// Panel of the input display.
GadgetRect input_display_rect(const GadgetConfig& g, int u, int w, int h);

// A panel that would lie over one drawn before it in this pass (the frame time and the first
// readout both start at the top left) takes the next free line instead: below the panel it meets
// for the top anchors, above it for the bottom ones, a gap of u x 8 / 100 apart, until it is
// clear of all of them.
void stack_gadget(GadgetRect& r, int anchor, const GadgetRect* earlier, int count, int u);

struct InputLamp {
    int x, y, width, height;
    bool lit;
};
// The lamps of player row p (0-based) of an input display drawn in panel r: one per input row of
// that player in table order, at most eight. Returns how many were written.
int input_display_lamps(const GadgetConfig& g, const GadgetRect& r, int u, int player, uint32_t word,
                        InputLamp (&lamps)[FE_MAX_LAMPS]);

// Every enabled gadget; called after the picture while a game runs and no menu is open. Each
// panel drawn is added to `taken`, for the overlays drawn after it.
void draw_gadgets(SDL_Renderer* renderer, int w, int h, TakenPlaces& taken);
