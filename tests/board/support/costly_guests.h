// Costly guests: the table of states a hostile save-state file could hold, each the reference
// set's busy mode with one small program of our own put in (tests/board/guests: one for the main
// CPU, one for the sound CPU, or both) or one field crafted. The tests play each for a few frames
// and the app's benchmark measures each against the busy frame.
//
// A main-CPU program is entered at the next vertical blank: the CPU is given a vector table in
// work RAM whose frame-interrupt vectors lead to it. A sound-CPU program is entered at the driver's
// next tick: the tick's vector in sound RAM leads to it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "board/input_bits.h"
#include "tests/board/guests/guest_marks.h"

class board_machine;
struct board_fast_path;

struct costly_guest {
    const char* name;
    uint32_t main_entry = 0;    // where the main CPU goes at its next frame interrupt; 0: the busy program goes on
    uint32_t sound_entry = 0;   // where the sound CPU goes at its next tick; 0: the busy driver goes on
    // Fields set once the programs are in, as the state file would hold them (null: none).
    // False, with the reason in why, when the board does not allow it.
    bool (*craft)(board_machine& m, char* why, size_t why_size) = nullptr;
    // For a row that is there to take a fast path: the name of that path's row in the board's
    // list (board/fast_paths.h), whose count its frames must move with every fast path on (null:
    // none).
    const char* fast_path = nullptr;
    // For a crafted row: true when, after some frames, the board shows the crafted fields at
    // work (a guest's own loop counts its passes instead). A guest's row may have one too, for
    // what its passes do not show (the program it left in a device).
    bool (*in_effect)(board_machine& m) = nullptr;
    // A second fast path the row is there to take, as fast_path (null: none).
    const char* also_fast_path = nullptr;
    // A save-state file of tests/board/states (support/costly_effects.h) whose state the row
    // plays instead of the busy mode's with a guest put in (null: none).
    const char* state_file = nullptr;
    // For a sound guest whose every pass stands for a set number of the effects processor's
    // samples: that number, which the test checks against the samples made between passes (0:
    // none).
    uint32_t samples_a_pass = 0;
};

extern const costly_guest costly_guests[];
extern const size_t costly_guest_count;

// Where the guests count the passes of their loops.
inline constexpr uint32_t main_guest_passes = GUEST_MAIN_PASSES;
inline constexpr uint32_t sound_guest_passes = GUEST_SOUND_PASSES;
uint32_t main_passes(board_machine& m);
uint32_t sound_passes(const board_machine& m);

// The test switch, held at power-on, chooses the reference set's busy mode.
inline constexpr uint32_t busy_switch = input_mask(input_test);

// A board with the reference set, powered on; false, with the reason, when the set does not load.
bool start_reference_board(board_machine& m, std::string& why);

// The busy mode's state: from power-on with the test switch held through the first 30 frames,
// after 60 frames (the sound driver has started its song). Computed once and kept.
const std::vector<uint8_t>& busy_mode_state();

// The guest's state: the busy mode's state loaded into a board of its own, the guest put in (its
// programs, their vectors and its crafted fields), the state saved; or the state its file holds.
// False, with the reason in why.
bool costly_guest_state(const costly_guest& g, std::vector<uint8_t>& state, std::string& why);

// Every fast path of the board's list (board/fast_paths.h) on, or every one off.
void set_every_fast_path(board_machine& m, bool on);

// The row of the board's list of that name; null when there is none.
const board_fast_path* board_fast_path_named(const char* name);
