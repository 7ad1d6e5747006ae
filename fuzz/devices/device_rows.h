// The devices whose records are fuzzed alone, each with its board's save and load.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "board/board_machine.h"
#include "fuzz/devices/device_runs.h"

struct device_row {
    const char* name;
    const char* target;   // the fuzz target's name: fuzz_<target>
    void (*save)(const board_machine& m, state_writer& w);
    bool (*load)(board_machine& m, state_reader& r, char* why, size_t why_size);
    // A memory the load copies as it is, too big to mutate usefully: where it begins in the
    // record, and its length. The fuzzed record leaves it out and the target puts the
    // reference's back. Null and 0 for none.
    size_t (*bulk_at)(board_machine& m);
    size_t bulk_length;
    // Runs the device for a bounded stretch after an accepted load (device_runs.h), with the
    // input's bytes after the record as its script.
    void (*run)(board_machine& m, const uint8_t* script, size_t size);
    // The run reaches past the device (a CPU's slice runs the whole board): the board is put
    // back whole afterwards, not only the device.
    bool board_wide;
};
extern const device_row fuzz_devices[];
extern const size_t fuzz_device_count;

// The record as the device saves it, without its bulk memory.
std::vector<uint8_t> fuzz_device_record(const device_row& d, board_machine& m);
