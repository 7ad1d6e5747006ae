// Every fast path of the board and its devices, one row each: what it does, its switch (a
// fast_path_switch, base/fast_path.h) and the count it moves when it is taken, and which of the
// reference set's runs must take it. The board's tests switch each row off and on and compare
// the runs, see each count move on the runs its row names, and find every switch the board
// holds among the rows (tests/board/fast_paths_test.cpp); ARCHITECTURE.md's list is these rows
// (tests/app/fast_path_test.cpp). A new fast path of the board is one row in fast_paths.cpp.
// The fast paths outside the frame, which the board cannot see all of, are the program's list
// (app/fast_paths.h).
#pragma once

#include <cstdint>
#include <span>

class board_machine;
class fast_path_switch;

// The reference set's runs that take a path with every switch on, and how the board's tests
// hold it.
enum fast_path_runs : uint8_t {
    taken_light = 1,   // the light mode's frames
    taken_busy = 2,    // the busy mode's frames (the test switch held at power-on)
    taken_both = taken_light | taken_busy,
    // Taken only where the host has AVX2 (pell_video::wide_paths_ready); elsewhere never.
    taken_with_avx2 = 4,
    // Taken only where the build and host run written code (es5510_code::available); elsewhere never.
    taken_with_written_code = 8,
    // Taken in none of the reference set's runs: a costly guest's row takes it, and compares it
    // with the plain way there (tests/board/support/costly_guests.h).
    taken_by_guests = 16,
    // Taken only where the host runs PEXT fast (x86::fast_pext); elsewhere never.
    taken_with_fast_pext = 32,
};

struct board_fast_path {
    const char* name;
    uint8_t runs;              // fast_path_runs
    const char* switch_text;   // the switch, a member of the board, as the code reads it
    const char* setter_text;   // null: set by assigning the switch; else the call that sets it
    const char* count_text;    // the count, on the board
    fast_path_switch& (*switch_of)(board_machine& m);
    void (*setter)(board_machine& m, bool on);   // null: assign the switch
    uint64_t (*taken)(const board_machine& m);   // times taken since construction; not saved

    void set(board_machine& m, bool on) const;
};

extern const std::span<const board_fast_path> board_fast_paths;
