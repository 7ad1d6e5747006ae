// Runs a flat 68000 program image, the sound CPU's entry point for m68k-run --cpu 68000.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cpu/m68000/m68000_device.h"

struct m68000_run_result {
    std::vector<std::string> lines;   // "out 0x%08X" per long written to 0x00ffff00
    bool stopped = false;             // the program wrote to 0x00ffff04
    uint64_t cycles = 0;              // cycles given to the core
};

// Loads image at address 0 of a 16 MiB flat memory (its first two longs are the reset
// SSP and PC), resets the core and runs it until the program writes to 0x00ffff04 or
// cycle_limit cycles have passed. A final line lists the registers:
// "D0=%08X ... D7=%08X A0=%08X ... A7=%08X SR=%04X PC=%08X".
m68000_run_result m68000_run_image(const std::vector<uint8_t>& image, uint64_t cycle_limit);

std::string m68000_register_line(const m68000_device& d);
