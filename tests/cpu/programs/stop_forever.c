/* Stops with every interrupt masked: nothing wakes the core, so the run ends by its cycle
 * budget. */
#include "reset_vectors.h"

RESET_VECTORS(0x00fff000);

__asm__(".section .text.start,\"ax\"\n"
        ".globl _start\n"
        "_start:\n"
        "    stop #0x2700\n");
