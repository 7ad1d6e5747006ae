/* Integer arithmetic of every width: 8-, 16-, 32- and 64-bit sums, differences, products,
 * quotients, remainders and shifts, signed and unsigned, with the widening and narrowing
 * between them (EXT, EXTB, MULS/MULU .W and .L, DIVS/DIVU, the 64-bit library helpers). */
#include "program.h"

/* Two loops share the generator state st. The first narrows each pair of draws to 8, 16 and 32
   bits and folds the results into four running sums; the second builds 64-bit operands and prints
   nearly every result directly. The noinline helpers take their operands as arguments, so the
   arithmetic is done at run time. Divisors are kept from being zero inside the ops functions, but
   for the 64-bit helpers that is up to program_main. */
static volatile uint32_t seed = 0x9e3779b9u;

__attribute__((noinline)) static uint32_t ops8(uint8_t a, uint8_t b, int8_t c, int8_t d) {
    /* The operands are promoted to int and the casts cut the result back: 250 + 10 = 260 becomes
       4. */
    uint8_t s = (uint8_t)(a + b), t = (uint8_t)(a - b), p = (uint8_t)(a * b);
    int8_t u = (int8_t)(c + d), v = (int8_t)(c - d), w = (int8_t)(c * d);
    uint8_t q = b ? (uint8_t)(a / b) : 0, r = b ? (uint8_t)(a % b) : 0;
    /* -128 / -1 is 128 in int, and narrowing turns it into -128. The remainder takes the sign of
       c: -7 % 2 is -1. */
    int8_t sq = d ? (int8_t)(c / d) : 0, sr = d ? (int8_t)(c % d) : 0;
    return (uint32_t)(s ^ t << 3 ^ p << 7) + (uint32_t)(u * 3 + v * 5 + w * 7) +
           (uint32_t)(q << 8 | r) * 31u + (uint32_t)(sq * 1000 + sr);
}

__attribute__((noinline)) static uint32_t ops16(uint16_t a, uint16_t b, int16_t c, int16_t d) {
    uint16_t s = (uint16_t)(a + b), t = (uint16_t)(a - b), p = (uint16_t)(a * b);
    int16_t w = (int16_t)(c * d);
    /* The cast comes before the product because 65535 * 65535 = 4294836225 does not fit an int. */
    uint32_t wide = (uint32_t)a * b;                 /* MULU.W */
    int32_t swide = (int32_t)c * d;                  /* MULS.W */
    /* A zero divisor yields the marker quotient 0xffff and remainder 0. */
    uint16_t q = b ? (uint16_t)(a / b) : 0xffff, r = b ? (uint16_t)(a % b) : 0;
    int16_t sq = d ? (int16_t)(c / d) : 0, sr = d ? (int16_t)(c % d) : 0;
    return (uint32_t)(s ^ (uint32_t)t << 16) + p + (uint32_t)w * 65537u + wide + (uint32_t)swide +
           ((uint32_t)q << 16 | r) + (uint32_t)(int32_t)sq * 131u + (uint32_t)(int32_t)sr;
}

__attribute__((noinline)) static uint32_t ops32(uint32_t a, uint32_t b, uint32_t n) {
    int32_t sa = (int32_t)a, sb = (int32_t)b;
    uint32_t sum = a + b;
    sum ^= a - b;
    sum += a * b;
    if (b) sum ^= a / b + a % b * 7;
    /* INT32_MIN / -1 would be 2^31, which int32_t cannot hold, so that pair is skipped along with
       zero. */
    if (sb && !(sa == INT32_MIN && sb == -1)) sum += (uint32_t)(sa / sb) + (uint32_t)(sa % sb) * 3;
    /* The mask keeps the count below 32, beyond which a shift is undefined. */
    sum ^= a << (n & 31);
    sum += a >> (n & 31);
    sum ^= (uint32_t)(sa >> (n & 31));
    /* Only the low half counts: 0x00018000 becomes 0xffff8000. */
    sum += (uint32_t)(int32_t)(int16_t)a * 9u;    /* EXT.L */
    sum ^= (uint32_t)(int32_t)(int8_t)b << 4;     /* EXTB.L */
    return sum;
}

__attribute__((noinline)) static uint64_t mul64(uint64_t a, uint64_t b) { return a * b; }
__attribute__((noinline)) static uint64_t umul32x32(uint32_t a, uint32_t b) { return (uint64_t)a * b; }
__attribute__((noinline)) static int64_t smul32x32(int32_t a, int32_t b) { return (int64_t)a * b; }
/* The upper half of the product: 0x80000000 * 4 is 2^33, giving 2. */
__attribute__((noinline)) static uint32_t mulhi(uint32_t a, uint32_t b) { return (uint32_t)(((uint64_t)a * b) >> 32); }
/* b must not be zero here or in the three helpers below; nothing checks it. */
__attribute__((noinline)) static uint64_t div64(uint64_t a, uint64_t b) { return a / b; }
__attribute__((noinline)) static uint64_t mod64(uint64_t a, uint64_t b) { return a % b; }
__attribute__((noinline)) static int64_t sdiv64(int64_t a, int64_t b) { return a / b; }
__attribute__((noinline)) static int64_t smod64(int64_t a, int64_t b) { return a % b; }
/* n must be below 64 in all three shifts. */
__attribute__((noinline)) static uint64_t shl64(uint64_t a, unsigned n) { return a << n; }
__attribute__((noinline)) static uint64_t shr64(uint64_t a, unsigned n) { return a >> n; }
__attribute__((noinline)) static int64_t sar64(int64_t a, unsigned n) { return a >> n; }

/* 32 / 32 quotients of a constant divisor become a multiply by the reciprocal. */
__attribute__((noinline)) static uint32_t by_constants(uint32_t a, int32_t s) {
    /* Signed division rounds toward zero, so s / 16 for s = -1 is 0, where a plain arithmetic
       shift would give -1. */
    return a / 10 + a % 10 + a / 7 + a % 1000 + (uint32_t)(s / 3) + (uint32_t)(s % 5) + (uint32_t)(s / 16);
}

int program_main(void) {
    uint32_t st = seed;
    uint32_t sum8 = 0, sum16 = 0, sum32 = 0, sumc = 0;
    for (int i = 0; i < 200; ++i) {
        const uint32_t x = next_input(&st), y = next_input(&st);
        sum8 = sum8 * 33u + ops8((uint8_t)x, (uint8_t)(y >> (i & 7)), (int8_t)(x >> 8), (int8_t)(y >> 16));
        sum16 = sum16 * 31u + ops16((uint16_t)x, (uint16_t)(y >> (i & 15)), (int16_t)(x >> 16), (int16_t)y);
        /* Odd rounds shift y by up to 28 places, so small divisors and large quotients occur as
           well as full-width ones. */
        sum32 = sum32 * 29u + ops32(x, i & 1 ? y >> (i % 29) : y, x >> 27);
        sumc += by_constants(x, (int32_t)y);
    }
    out(sum8);
    out(sum16);
    out(sum32);
    out(sumc);

    uint64_t acc = 0;
    for (int i = 0; i < 64; ++i) {
        const uint32_t a = next_input(&st), b = next_input(&st), c = next_input(&st);
        /* c moves up by at most 31 places, so wb stays below 2^63. */
        const uint64_t wa = (uint64_t)a << 32 | b, wb = (uint64_t)c << (i % 32) | (a >> 3);
        out64(mul64(wa, wb));
        out64(umul32x32(a, c));
        out64((uint64_t)smul32x32((int32_t)a, (int32_t)b));
        out(mulhi(b, c));
        /* The OR rules out a zero divisor. At i = 32, wb is below 2^32 and the shift by 32 empties
           it, leaving d = 1. */
        const uint64_t d = wb >> (i % 40) | 1;
        out64(div64(wa, d));
        out64(mod64(wa, d));
        /* d is below 2^63, so the cast keeps it positive and the negation cannot overflow. */
        const int64_t sd = (i & 1) ? -(int64_t)d : (int64_t)d;
        out64((uint64_t)sdiv64((int64_t)wa, sd));
        out64((uint64_t)smod64((int64_t)wa, sd));
        /* The counts i and 63 - i both cover 0 to 63, the full legal range. */
        acc += shl64(wa, (unsigned)i) ^ shr64(wb, (unsigned)(63 - i)) ^ (uint64_t)sar64((int64_t)wa, (unsigned)i);
    }
    out64(acc);
    return (int)(acc & 0x3f);
}
