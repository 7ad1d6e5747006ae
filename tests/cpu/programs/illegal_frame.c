/* Takes the illegal-instruction exception on an opcode no handler claims. The reset vectors
 * put the supervisor stack just above the harness's ports, so the format-0 frame writes its
 * format word (vector 4 * 4) to the exit port and the faulting PC to the output port: the run
 * prints "out" with the opcode's address and ends with status 16. */
#include "reset_vectors.h"

RESET_VECTORS(0x00ffff06);

__asm__(".section .text.start,\"ax\"\n"
        ".globl _start\n"
        "_start:\n"
        "    .short 0x4e7c\n");
