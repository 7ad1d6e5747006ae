/* Fixed-point arithmetic as game code does it: 16.16 products and quotients through 64-bit
 * intermediates, integer square roots, CORDIC sines and cosines by shifts and a table,
 * 16-bit dot products (MULS.W), a 4x4 matrix product of 16.16 values and an integer filter. */
#include "program.h"

/* Each section draws its inputs from one generator state, st, and folds its results into a
   checksum, so adding, dropping or reordering a draw changes every later section. The
   multiplication loop, the CORDIC check and the filter share fmul; the matrix product widens by
   itself so that it shifts only once per sum. */
static volatile uint32_t seed = 0x31415926u;

typedef int32_t fixed;

/* 1.5 * 2.0 is 98304 * 131072 >> 16 = 196608, or 3.0. A product too large for 16.16 keeps only its
   low 32 bits. */
__attribute__((noinline)) static fixed fmul(fixed a, fixed b) { return (fixed)(((int64_t)a * b) >> 16); }
__attribute__((noinline)) static fixed fdiv(fixed a, fixed b) {
    /* Division by zero saturates by the sign of a; 0 / 0 gives INT32_MAX. */
    if (b == 0) return a < 0 ? INT32_MIN : INT32_MAX;
    /* Multiplying by 65536 avoids left-shifting a negative value, which is undefined. */
    const int64_t q = ((int64_t)a * 65536) / b;
    return q > INT32_MAX ? INT32_MAX : q < INT32_MIN ? INT32_MIN : (fixed)q;
}

__attribute__((noinline)) static uint32_t isqrt(uint32_t v) {
    /* bit steps through powers of four. For v = 10 it starts at 4: v becomes 6 and root 4; at bit
       1, 6 >= 5 makes root 3, the result. For v = 0 bit falls to 0 and root stays 0. */
    uint32_t root = 0, bit = 1u << 30;
    while (bit > v) bit >>= 2;
    while (bit) {
        if (v >= root + bit) {
            v -= root + bit;
            root = (root >> 1) + bit;
        } else {
            root >>= 1;
        }
        bit >>= 2;
    }
    return root;
}

/* atan(2^-i) in 16.16 radians. */
static const fixed atan_table[16] = {51472, 30386, 16055, 8150, 4091, 2047, 1024, 512,
                                     256,   128,   64,    32,   16,   8,    4,    2};

__attribute__((noinline)) static void cordic(fixed angle, fixed* s, fixed* c) {
    fixed x = 39797, y = 0, z = angle;   /* x starts at 1/K */
    for (int i = 0; i < 16; ++i) {
        /* Both shifted values are taken before x changes, since y must turn by the old x. */
        const fixed dx = x >> i, dy = y >> i;
        if (z >= 0) {
            x -= dy;
            y += dx;
            z -= atan_table[i];
        } else {
            x += dy;
            y -= dx;
            z += atan_table[i];
        }
    }
    *s = y;
    *c = x;
}

__attribute__((noinline)) static int32_t dot16(const int16_t* a, const int16_t* b, int n) {
    int32_t s = 0;
    /* One product is at most 2^30 and fits an int; the sum is unsigned so that it wraps without
       signed overflow. */
    for (int i = 0; i < n; ++i) s = (int32_t)((uint32_t)s + (uint32_t)(a[i] * b[i]));
    return s;
}

static fixed m1[4][4], m2[4][4], m3[4][4];
static int16_t va[64], vb[64];

int program_main(void) {
    uint32_t st = seed;
    uint32_t s = 0;
    for (int i = 0; i < 200; ++i) {
        /* The growing shifts vary the magnitudes, and b can reach 0 or a tiny value, which leads
           fdiv into its limits. */
        const fixed a = (fixed)next_input(&st) >> (i % 16), b = (fixed)next_input(&st) >> (8 + i % 16);
        s = s * 3u + (uint32_t)fmul(a, b);
        s = s * 3u + (uint32_t)fdiv(a, b);
        s = s * 3u + isqrt(next_input(&st) >> (i % 32));
    }
    out(s);
    out(isqrt(0xffffffffu));
    out(isqrt(1u << 30));

    uint32_t trig = 0;
    /* About -pi/2 to pi/2. The table entries sum to 114247, so every angle here is within reach of
       the rotations. */
    for (fixed angle = -102943; angle <= 102943; angle += 4321) {
        fixed sn, cs;
        cordic(angle, &sn, &cs);
        trig = trig * 5u + (uint32_t)sn;
        trig ^= (uint32_t)cs << 3;
        /* sin^2 + cos^2 stays near 1.0. */
        const fixed one = fmul(sn, sn) + fmul(cs, cs);
        trig += (uint32_t)(one > 65536 - 64 && one < 65536 + 64);
    }
    out(trig);

    for (int i = 0; i < 64; ++i) {
        va[i] = (int16_t)next_input(&st);
        vb[i] = (int16_t)(next_input(&st) >> 3);
    }
    out((uint32_t)dot16(va, vb, 64));
    out((uint32_t)dot16(va + 3, va + 17, 40));

    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            /* m1 starts within -8.0 to 8.0, m2 within -4.0 to 4.0. */
            m1[r][c] = (fixed)(next_input(&st) >> 12) - 0x80000;
            m2[r][c] = (fixed)(next_input(&st) >> 13) - 0x40000;
        }
    for (int round = 0; round < 4; ++round) {
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) {
                int64_t acc = 0;
                for (int k = 0; k < 4; ++k) acc += (int64_t)m1[r][k] * m2[k][c];
                m3[r][c] = (fixed)(acc >> 16);
            }
        /* Copied back only after the whole product, which still reads m1. An entry is at most 4 *
           8 * 4 = 128.0 in size, and the shift by 4 brings it back to 8.0, so repeated rounds
           cannot overflow. */
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) m1[r][c] = m3[r][c] >> 4;
    }
    uint32_t ms = 0;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) ms = ms * 7u + (uint32_t)m3[r][c];
    out(ms);

    /* A first-order low-pass over a noisy step, state in 16.16. */
    fixed y = 0;
    uint32_t fs = 0;
    for (int i = 0; i < 500; ++i) {
        /* The noise is -32768 to 32752, about half a unit either way. */
        const fixed x = (i < 250 ? 100 << 16 : -(50 << 16)) + ((fixed)(next_input(&st) >> 20) - 2048) * 16;
        y += fmul(x - y, 3277);   /* 0.05 */
        fs = fs * 3u + (uint32_t)y;
    }
    out(fs);
    out((uint32_t)y);
    return 0;
}
