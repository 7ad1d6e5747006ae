/* The libgcc routines the 68000 builds of the test programs need, in 68000 code. The
 * distribution's libgcc is built for the 68020: its 64-bit multiply and divide use the 32-bit
 * MULU.L and DIVU.L, its bit counts BFFFO, and its 32-bit modulo routines reach the division
 * with a long branch; none of those exist on the 68000. The linker takes these before the
 * library. Each is built from 32-bit operations, 16 x 16-bit multiplies and one-place shifts
 * only, so none of them calls back into itself. */
#include <stdint.h>

uint32_t __udivsi3(uint32_t n, uint32_t d);
uint32_t __umodsi3(uint32_t n, uint32_t d);
int32_t __divsi3(int32_t n, int32_t d);
int32_t __modsi3(int32_t n, int32_t d);
uint64_t __udivdi3(uint64_t n, uint64_t d);
uint64_t __umoddi3(uint64_t n, uint64_t d);
int64_t __divdi3(int64_t n, int64_t d);
int64_t __moddi3(int64_t n, int64_t d);
uint64_t __muldi3(uint64_t a, uint64_t b);
int __clzsi2(uint32_t x);
int __ctzsi2(uint32_t x);

/* Restoring division, one quotient bit a step. */
static uint32_t divide32(uint32_t n, uint32_t d, uint32_t* remainder) {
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

static uint64_t divide64(uint64_t n, uint64_t d, uint64_t* remainder) {
    uint64_t q = 0, r = 0;
    for (int i = 0; i < 64; ++i) {
        r = r << 1 | n >> 63;
        n <<= 1;
        q <<= 1;
        if (r >= d) {
            r -= d;
            q |= 1;
        }
    }
    *remainder = r;
    return q;
}

static uint32_t magnitude32(int32_t v) { return v < 0 ? 0u - (uint32_t)v : (uint32_t)v; }
static uint64_t magnitude64(int64_t v) { return v < 0 ? 0u - (uint64_t)v : (uint64_t)v; }

/* The four divisions of one width W (si or di) over the types U and S. C rounds toward zero: the
 * quotient takes the sign of n XOR d, the remainder the sign of n. */
#define DIVISIONS(W, U, S, divide, magnitude)                                 \
    U __udiv##W##3(U n, U d) {                                                \
        U r;                                                                  \
        return divide(n, d, &r);                                              \
    }                                                                         \
    U __umod##W##3(U n, U d) {                                                \
        U r;                                                                  \
        divide(n, d, &r);                                                     \
        return r;                                                             \
    }                                                                         \
    S __div##W##3(S n, S d) {                                                 \
        U r;                                                                  \
        const U q = divide(magnitude(n), magnitude(d), &r);                   \
        return (S)((n < 0) != (d < 0) ? 0u - q : q);                          \
    }                                                                         \
    S __mod##W##3(S n, S d) {                                                 \
        U r;                                                                  \
        divide(magnitude(n), magnitude(d), &r);                               \
        return (S)(n < 0 ? 0u - r : r);                                       \
    }

DIVISIONS(si, uint32_t, int32_t, divide32, magnitude32)
DIVISIONS(di, uint64_t, int64_t, divide64, magnitude64)

/* The full 64-bit product of two 32-bit values from four 16 x 16-bit products. */
static uint64_t multiply32(uint32_t a, uint32_t b) {
    const uint32_t al = (uint16_t)a, ah = a >> 16, bl = (uint16_t)b, bh = b >> 16;
    const uint32_t low = al * bl, mid1 = ah * bl, mid2 = al * bh, high = ah * bh;
    const uint32_t mid = (low >> 16) + (uint16_t)mid1 + (uint16_t)mid2;
    const uint32_t lo = (mid << 16) | (uint16_t)low;
    const uint32_t hi = high + (mid1 >> 16) + (mid2 >> 16) + (mid >> 16);
    return (uint64_t)hi << 32 | lo;
}

uint64_t __muldi3(uint64_t a, uint64_t b) {
    const uint32_t al = (uint32_t)a, ah = (uint32_t)(a >> 32), bl = (uint32_t)b, bh = (uint32_t)(b >> 32);
    return multiply32(al, bl) + ((uint64_t)(ah * bl + al * bh) << 32);
}

int __clzsi2(uint32_t x) {
    int n = 0;
    for (uint32_t bit = 0x80000000u; bit && !(x & bit); bit >>= 1) ++n;
    return n;
}

int __ctzsi2(uint32_t x) {
    int n = 0;
    for (uint32_t bit = 1; bit && !(x & bit); bit <<= 1) ++n;
    return n;
}
