/* What a test program needs to run both under m68k-run and natively: out(v) prints the line
 * "out 0x%08X" (through the harness's output port on the 68k), and the program's
 * int program_main(void) is called with its result as the exit status. Include this header
 * once, in the file that defines program_main. */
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

#if defined(__m68k__)

static inline void out(uint32_t v) { *(volatile uint32_t*)0x00ffff00 = v; }

/* The harness writes the reset vectors (stack 0x00fff000, PC the entry point) when the image
 * leaves address 0 alone. */
void _start(void) {
    *(volatile uint32_t*)0x00ffff04 = (uint32_t)program_main();
    for (;;) {
    }
}

#else

#include <stdio.h>

static inline void out(uint32_t v) { printf("out 0x%08X\n", (unsigned)v); }

int main(void) {
    int status = program_main();
    fflush(stdout);
    return status & 0xff;
}

#endif
#endif
