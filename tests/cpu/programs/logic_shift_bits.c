/* Logic, shifts, bit fields, single bits, compares and compare-and-swap on values from a
 * xorshift generator; each section prints a checksum, so a wrong flag or result anywhere
 * shows up as a differing line. Compiled for the 68020 the bit-field structs become
 * BFEXTU/BFEXTS/BFINS, __builtin_clz BFFFO, the atomics CAS. */
#include "program.h"

/* Folds the results of integer operations into one checksum per section, and program_main prints
   the six in turn. The first five sections draw operands from one shared generator state, so
   adding or removing a draw changes the inputs of each later draw. The swap section draws nothing
   and works on two shared variables with fixed starting values. */
static uint32_t state = 0x2545f491u;

static uint32_t next(void) {
    const uint32_t x = xorshift32(state);
    state = x;
    return x;
}

/* The widths add up to 32 bits for a to d and 32 for e and f. As signed fields, c holds -16 to 15
   and e holds -4096 to 4095. */
struct fields {
    unsigned a : 3;
    unsigned b : 7;
    signed c : 5;
    unsigned d : 17;
    signed e : 13;
    unsigned f : 19;
};

static volatile struct fields table[8];
static volatile uint32_t shared_word;
static volatile uint16_t shared_half;

static uint32_t logic_section(void) {
    uint32_t sum = 0;
    for (int i = 0; i < 64; ++i) {
        uint32_t x = next(), y = next();
        uint16_t h = (uint16_t)x;
        uint8_t b = (uint8_t)y;
        sum += (x & y) ^ (x | ~y);
        sum ^= (uint32_t)(uint16_t)(h & 0xf0f0) << 3;
        sum += (uint32_t)(uint8_t)(b ^ 0x5a);
        /* Rotating instead of shifting keeps the top bit in play: 0x80000001 becomes 3. */
        sum = (sum << 1) | (sum >> 31);
    }
    return sum;
}

static uint32_t shift_section(void) {
    uint32_t sum = 0;
    for (int i = 0; i < 64; ++i) {
        uint32_t x = next();
        /* The mask keeps the count in 0 to 31, because shifting a 32-bit value by 32 is undefined. */
        int n = (int)(next() & 31);
        int32_t s = (int32_t)x;
        int16_t w = (int16_t)x;
        int8_t c = (int8_t)(x >> 8);
        sum += x << n;
        sum ^= x >> n;
        sum += (uint32_t)(s >> n);
        /* w is promoted to int with its sign before the shift, then cut to 16 bits: 0x8000 shifted
           by 4 gives 0xf800. */
        sum ^= (uint32_t)(uint16_t)(w >> (n & 15));
        sum += (uint32_t)(uint16_t)((uint16_t)w << (n & 15));
        sum ^= (uint32_t)(uint8_t)(c >> (n & 7));
        sum += (uint32_t)((uint64_t)x << 17 >> 9);
        /* The product needs up to 34 bits, so it is formed in 64; that also makes the largest
           count, 32, valid. */
        sum ^= (uint32_t)(((uint64_t)x * 3) >> (n + 1));
    }
    return sum;
}

static uint32_t field_section(void) {
    uint32_t sum = 0;
    for (int round = 0; round < 16; ++round) {
        for (int i = 0; i < 8; ++i) {
            uint32_t x = next();
            /* The four assignments use up x exactly: bits 0-2, 3-9, 10-14 and 15-31. */
            table[i].a = x;
            table[i].b = x >> 3;
            table[i].c = (int)(x >> 10);
            table[i].d = x >> 15;
            table[i].e = (int)next();
            table[i].f = next();
        }
        /* Reading starts only after all eight elements are written, so a store that disturbed a
           neighbouring field shows in the sum. */
        for (int i = 0; i < 8; ++i) {
            sum += table[i].a * 7u + table[i].b;
            sum ^= (uint32_t)table[i].c + (uint32_t)table[i].e * 5u;
            sum += table[i].d ^ table[i].f;
        }
    }
    return sum;
}

static uint32_t bit_section(void) {
    uint32_t sum = 0;
    for (int i = 0; i < 64; ++i) {
        uint32_t x = next();
        int n = (int)(next() & 31);
        if (x & (1u << n)) sum += 3;
        /* The three masks hit different bits, none of them bit n: for n = 5 this sets bit 2,
           clears bit 6 and flips bit 9. */
        x |= 1u << (n ^ 7);
        x &= ~(1u << (n ^ 3));
        x ^= 1u << (n ^ 12);
        sum += x;
        /* __builtin_clz is undefined for 0, so zero gets its own value here and on the next line. */
        sum += x ? (uint32_t)__builtin_clz(x) : 32u;
        sum += (x & 0xffff) ? (uint32_t)__builtin_clz(x & 0xffff) : 99u;
    }
    return sum;
}

static uint32_t compare_section(void) {
    uint32_t sum = 0;
    for (int i = 0; i < 64; ++i) {
        uint32_t x = next(), y = next();
        int32_t sx = (int32_t)x, sy = (int32_t)y;
        int16_t hx = (int16_t)x, hy = (int16_t)(y >> 16);
        int8_t bx = (int8_t)(x >> 24), by = (int8_t)y;
        sum = sum * 2 + (x < y) + (x <= (y >> 3)) * 2;
        sum += (sx < sy) * 4 + (sx > 0) * 8;
        /* The same bits are compared as signed and as unsigned: 0x8000 against 1 is less when
           signed (adds 16) and greater when unsigned (adds 32). */
        sum += (hx < hy) * 16 + ((uint16_t)hx > (uint16_t)hy) * 32;
        sum += (bx < by) * 64 + ((uint8_t)bx >= (uint8_t)by) * 128;
        sum ^= (x == (y | x)) ? 0x100 : 0x200;
    }
    return sum;
}

static uint32_t swap_section(void) {
    uint32_t sum = 0;
    shared_word = 5;
    shared_half = 7;
    for (uint32_t i = 0; i < 16; ++i) {
        /* The variable holds 5 here on each round, so odd rounds match and store i + 100 while
           even rounds expect 9 and leave it alone. The old value comes back either way: round 1
           returns 5 and leaves 101. */
        uint32_t old = __sync_val_compare_and_swap(&shared_word, i & 1 ? 5u : 9u, i + 100);
        sum = sum * 3 + old + shared_word;
        if (shared_word != 5) shared_word = 5;
        uint16_t oh = __sync_val_compare_and_swap(&shared_half, (uint16_t)(i & 2 ? 7 : 8), (uint16_t)(i * 11));
        sum = sum * 5 + oh + shared_half;
        shared_half = 7;
    }
    return sum;
}

int program_main(void) {
    out(logic_section());
    out(shift_section());
    out(field_section());
    out(bit_section());
    out(compare_section());
    out(swap_section());
    return 0;
}
