// A flat 16 MiB RAM behind the core's hooks for benchmarks: reads from the array, writes
// dropped, no log. Boots the core with SSP 0x8000 and PC 0x1000.
#pragma once

#include <cstdint>

#include "cpu/m68ec020/tessel_core.h"

inline uint8_t bench_ram[1u << 24];

inline uint32_t bench_read(uint32_t a, uint32_t) {
    return uint32_t(bench_ram[a]) << 24 | bench_ram[a + 1] << 16 | bench_ram[a + 2] << 8 | bench_ram[a + 3];
}
inline uint32_t bench_program(uint32_t a) { return bench_read(a, 0xffffffff); }
inline void bench_write(uint32_t, uint32_t, uint32_t) {}

// Writes the reset vectors, attaches the hooks and runs the reset.
inline void bench_boot(tessel_core& c) {
    for (int i = 0; i < 8; ++i) bench_ram[i] = 0;
    bench_ram[2] = 0x80;  // SSP 0x8000
    bench_ram[6] = 0x10;  // PC 0x1000
    c.bus_read = bench_read;
    c.bus_write = bench_write;
    c.bus_program_read = bench_program;
    c.start();
    c.reset();
    c.icount = 4;
    c.run();
}
