/* 32-bit division for the 68000 builds of the test programs. The distribution's libgcc is built
 * for the 68020: its modulo routines reach the division routine with a 68020-only long branch.
 * These take the place of all four (the linker finds them before the library). */
#include <stdint.h>

uint32_t __udivsi3(uint32_t n, uint32_t d);
uint32_t __umodsi3(uint32_t n, uint32_t d);
int32_t __divsi3(int32_t n, int32_t d);
int32_t __modsi3(int32_t n, int32_t d);

/* Restoring division, one quotient bit a step. */
static uint32_t divide(uint32_t n, uint32_t d, uint32_t* remainder) {
    uint32_t q = 0, r = 0;
    for (int i = 31; i >= 0; --i) {
        r = r << 1 | (n >> i & 1u);
        if (r >= d) {
            r -= d;
            q |= 1u << i;
        }
    }
    *remainder = r;
    return q;
}

static uint32_t magnitude(int32_t v) { return v < 0 ? 0u - (uint32_t)v : (uint32_t)v; }

uint32_t __udivsi3(uint32_t n, uint32_t d) {
    uint32_t r;
    return divide(n, d, &r);
}

uint32_t __umodsi3(uint32_t n, uint32_t d) {
    uint32_t r;
    divide(n, d, &r);
    return r;
}

/* C rounds toward zero: the quotient takes the sign of n XOR d, the remainder the sign of n. */
int32_t __divsi3(int32_t n, int32_t d) {
    uint32_t r;
    const uint32_t q = divide(magnitude(n), magnitude(d), &r);
    return (int32_t)((n < 0) != (d < 0) ? 0u - q : q);
}

int32_t __modsi3(int32_t n, int32_t d) {
    uint32_t r;
    divide(magnitude(n), magnitude(d), &r);
    return (int32_t)(n < 0 ? 0u - r : r);
}
