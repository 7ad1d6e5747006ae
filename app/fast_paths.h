// The fast paths outside the frame, one row each: the ROM set's loading, the graphics decoding
// at start-up and the frontend's rewind captures. They are the program's, not a board's (their
// switches and counts are globals), and only the program sees both the board's floor and the
// frontend's. The program's tests switch each row off and on over the reference set and compare
// the runs, see each count move, and find every switch alive outside a board among these rows
// (tests/app/fast_path_test.cpp); ARCHITECTURE.md's list is these rows and the board's
// (board/fast_paths.h). A new fast path outside the frame is one row in fast_paths.cpp.
#pragma once

#include <cstdint>
#include <span>

struct program_fast_path {
    const char* name;
    const char* switch_text;   // the switch, a global, as the code reads it
    const char* count_text;    // the count, a global
    const void* switch_at;     // the switch itself (the frontend's is a plain bool)
    void (*set)(bool on);
    uint64_t (*taken)();       // times taken since the program started
};

extern const std::span<const program_fast_path> program_fast_paths;
