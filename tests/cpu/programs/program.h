/* What a test program needs to run both under m68k-run and natively: out(v) prints the line
 * "out 0x%08X" (through the harness's output port on the 68k), and the program's
 * int program_main(void) is called with its result as the exit status (by start.S on the
 * 68k, by main here natively). Include this header once, in the file that defines
 * program_main. */
#ifndef PROGRAM_H
#define PROGRAM_H

#include <stdint.h>

int program_main(void);

/* One step of the xorshift generator the programs draw their values from. */
static inline uint32_t xorshift32(uint32_t x) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

/* Steps a generator whose state a program copied from its volatile seed (so the compiler
 * cannot work the results out ahead) and returns the new value. */
static inline uint32_t next_input(uint32_t* state) { return *state = xorshift32(*state); }

#if defined(__m68k__)

/* start.S calls program_main and writes its result to the exit port. */
static inline void out(uint32_t v) { *(volatile uint32_t*)0x00ffff00 = v; }

#else

#include <stdio.h>

static inline void out(uint32_t v) { printf("out 0x%08X\n", (unsigned)v); }

int main(void) {
    int status = program_main();
    fflush(stdout);
    return status & 0xff;
}

#endif

static inline void out64(uint64_t v) {
    out((uint32_t)(v >> 32));
    out((uint32_t)v);
}

#endif
