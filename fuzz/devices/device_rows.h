// The devices whose records are fuzzed alone, each with its board's save and load.
#pragma once

#include <cstddef>

#include "board/board_machine.h"

struct device_row {
    const char* name;
    const char* target;   // the fuzz target's name: fuzz_<target>
    void (*save)(const board_machine& m, state_writer& w);
    bool (*load)(board_machine& m, state_reader& r, char* why, size_t why_size);
};
extern const device_row fuzz_devices[];
extern const size_t fuzz_device_count;
