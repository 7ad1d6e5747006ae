/* Signed and unsigned comparisons of every width turned into values and branches (Scc,
 * Bcc on each condition, CMP/CMPI/CMPA/TST), minimum, maximum, absolute value and clamping,
 * and saturating sums and differences of 8, 16 and 32 bits, on edge values and generated
 * ones. */
#include "program.h"

/* Volatile, so the generated inputs are unknown to the compiler. */
static volatile uint32_t seed = 0xa5a5f00du;

/* One bit per relation: s< s<= s> s>= u< u<= u> u>= == !=. */
#define RELATIONS(T, U, a, b)                                                                  \
    ((uint32_t)((T)(a) < (T)(b)) | (uint32_t)((T)(a) <= (T)(b)) << 1 |                        \
     (uint32_t)((T)(a) > (T)(b)) << 2 | (uint32_t)((T)(a) >= (T)(b)) << 3 |                   \
     (uint32_t)((U)(a) < (U)(b)) << 4 | (uint32_t)((U)(a) <= (U)(b)) << 5 |                   \
     (uint32_t)((U)(a) > (U)(b)) << 6 | (uint32_t)((U)(a) >= (U)(b)) << 7 |                   \
     (uint32_t)((U)(a) == (U)(b)) << 8 | (uint32_t)((U)(a) != (U)(b)) << 9)

/* The casts cut both values to 8 bits before comparing. 0xff and 1 are -1 < 1 when signed but 255
   > 1 when unsigned, which gives 0x2c3; equal values give 0x1aa. */
__attribute__((noinline)) static uint32_t rel8(uint32_t a, uint32_t b) { return RELATIONS(int8_t, uint8_t, a, b); }
__attribute__((noinline)) static uint32_t rel16(uint32_t a, uint32_t b) { return RELATIONS(int16_t, uint16_t, a, b); }
__attribute__((noinline)) static uint32_t rel32(uint32_t a, uint32_t b) { return RELATIONS(int32_t, uint32_t, a, b); }
__attribute__((noinline)) static uint32_t rel64(uint64_t a, uint64_t b) { return RELATIONS(int64_t, uint64_t, a, b); }

__attribute__((noinline)) static int8_t sat_add8(int8_t a, int8_t b) {
    /* The sum is formed in int, where it can't overflow, and then limited: 100 + 100 = 200 becomes
       127. */
    const int32_t s = a + b;
    return (int8_t)(s > 127 ? 127 : s < -128 ? -128 : s);
}
__attribute__((noinline)) static int16_t sat_sub16(int16_t a, int16_t b) {
    const int32_t s = a - b;
    return (int16_t)(s > 32767 ? 32767 : s < -32768 ? -32768 : s);
}
__attribute__((noinline)) static int32_t sat_add32(int32_t a, int32_t b) {
    const uint32_t s = (uint32_t)a + (uint32_t)b;
    /* A sum has overflowed when its sign differs from that of both operands. They then share a
       sign, so the sign of a tells which limit to return. */
    if (((uint32_t)a ^ s) & ((uint32_t)b ^ s) & 0x80000000u) return a < 0 ? INT32_MIN : INT32_MAX;
    return (int32_t)s;
}
__attribute__((noinline)) static int32_t sat_sub32(int32_t a, int32_t b) {
    int32_t r;
    /* A difference overflows only when the signs differ, so a alone gives the direction: 0 -
       INT32_MIN returns INT32_MAX. */
    if (__builtin_sub_overflow(a, b, &r)) return a < 0 ? INT32_MIN : INT32_MAX;
    return r;
}
__attribute__((noinline)) static uint8_t sat_addu8(uint8_t a, uint8_t b) {
    const uint8_t s = (uint8_t)(a + b);
    /* A wrapped sum is smaller than either operand: 200 + 100 wraps to 44, which is below 200, so
       255 is returned. */
    return s < a ? 0xff : s;
}
__attribute__((noinline)) static uint16_t sat_subu16(uint16_t a, uint16_t b) { return a > b ? (uint16_t)(a - b) : 0; }
__attribute__((noinline)) static uint32_t sat_addu32(uint32_t a, uint32_t b) {
    uint32_t r;
    return __builtin_add_overflow(a, b, &r) ? 0xffffffffu : r;
}
/* Expects lo <= hi, since the lower limit is tested first. */
__attribute__((noinline)) static int32_t clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }
/* The different factors make a swapped minimum and maximum change the result. */
__attribute__((noinline)) static uint32_t minmax(int32_t a, int32_t b, uint32_t c, uint32_t d) {
    const int32_t smin = a < b ? a : b, smax = a > b ? a : b;
    const uint32_t umin = c < d ? c : d, umax = c > d ? c : d;
    return (uint32_t)smin * 3u + (uint32_t)smax * 5u + umin * 7u + umax * 11u;
}
__attribute__((noinline)) static uint32_t magnitude(int32_t a, int16_t b, int8_t c) {
    /* Negating as unsigned is defined for INT32_MIN too and gives 0x80000000. The narrower b and c
       are promoted to int, so a plain minus is enough for them. */
    const uint32_t ua = a < 0 ? 0u - (uint32_t)a : (uint32_t)a;
    return ua + (uint32_t)(b < 0 ? -b : b) * 3u + (uint32_t)(c < 0 ? -c : c) * 5u + (uint32_t)((a > 0) - (a < 0)) * 7u;
}
/* Branches on each relation, counted separately so that a wrong branch shows. */
__attribute__((noinline)) static uint32_t branches(int32_t a, int32_t b) {
    uint32_t n = 0;
    if (a < b) n += 1;
    if (a > b) n += 2;
    if ((uint32_t)a < (uint32_t)b) n += 4;
    if ((uint32_t)a > (uint32_t)b) n += 8;
    if (a == b) n += 16;
    if (a <= 0) n += 32;
    if (a >= 0) n += 64;
    if ((int16_t)a < (int16_t)b) n += 128;
    if ((uint8_t)a >= (uint8_t)b) n += 256;
    /* This differs from a < b when the subtraction overflows: INT32_MIN - 1 wraps to 0x7fffffff,
       so 512 is not added although a is smaller. */
    if ((int32_t)((uint32_t)a - (uint32_t)b) < 0) n += 512;   /* the sign of the wrapped difference */
    return n;
}

int program_main(void) {
    /* Mostly values on either side of the sign and size limits of 8, 16 and 32 bits; every ordered
       pair of them is compared below. */
    static const uint32_t edges[] = {0, 1, 0x7f, 0x80, 0xff, 0x7fff, 0x8000, 0xffff, 0x7fffffff,
                                     0x80000000, 0xffffffff, 0x12345678, 0xfffffffe, 0x00010000};
    const int n = sizeof edges / sizeof edges[0];
    uint32_t r = 0, b = 0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const uint32_t x = edges[i], y = edges[j];
            /* Each result has 10 bits, so the shifts by 10 and 20 keep the three from overlapping. */
            r = r * 3u + rel8(x, y) + (rel16(x, y) << 10) + (rel32(x, y) << 20);
            /* The high halves decide the order unless x equals y, and then the two 64-bit values
               are equal as well. */
            r ^= rel64((uint64_t)x << 32 | y, (uint64_t)y << 32 | x) * 0x9e3779b9u;
            b = b * 5u + branches((int32_t)x, (int32_t)y);
        }
    out(r);
    out(b);

    uint32_t st = seed, s = 0;
    for (int i = 0; i < 300; ++i) {
        const uint32_t x = next_input(&st), y = next_input(&st);
        /* The first 14 rounds pair the edge values from the front with those from the back; later
           rounds use generated ones. x and y are drawn in every round, so the sequence doesn't
           depend on n. */
        const uint32_t xe = i < n ? edges[i] : x, ye = i < n ? edges[n - 1 - i] : y;
        s = s * 7u + (uint32_t)(uint8_t)sat_add8((int8_t)xe, (int8_t)ye);
        s = s * 7u + (uint32_t)(uint16_t)sat_sub16((int16_t)xe, (int16_t)ye);
        s = s * 7u + (uint32_t)sat_add32((int32_t)xe, (int32_t)ye);
        s = s * 7u + (uint32_t)sat_sub32((int32_t)xe, (int32_t)ye);
        s = s * 7u + sat_addu8((uint8_t)xe, (uint8_t)ye) + sat_subu16((uint16_t)xe, (uint16_t)ye);
        s = s * 7u + sat_addu32(xe, ye);
        /* The shift leaves an upper limit of 0 to 0xfffff, so it can't fall below the lower one. */
        s = s * 7u + (uint32_t)clamp((int32_t)xe, -100000, (int32_t)(ye >> 12));
        s = s * 7u + minmax((int32_t)xe, (int32_t)ye, x, y);
        /* Setting the low bit rules out zero and the most negative value of each width. */
        s = s * 7u + magnitude((int32_t)(xe | 1), (int16_t)(ye | 1), (int8_t)(x | 1));
        /* Odd rounds compare x with itself, because two generated values would seldom be equal and
           take that branch. */
        s ^= branches((int32_t)x, (int32_t)(i & 1 ? x : y));
    }
    out(s);
    return (int)(s & 0x7f);
}
