/* Register pressure: recursive functions that keep many values live across their calls (so every
 * level saves and restores a long register list on the stack), and long chains of shifts and
 * rotates of 32- and 64-bit values by constant and variable counts. */
#include "program.h"

static volatile uint32_t seed = 0x0badcafeu;

static inline uint32_t rol32(uint32_t x, unsigned n) { n &= 31; return n ? (x << n) | (x >> (32 - n)) : x; }
static inline uint32_t ror32(uint32_t x, unsigned n) { n &= 31; return n ? (x >> n) | (x << (32 - n)) : x; }

/* Eight values live across both recursive calls. */
__attribute__((noinline)) static uint32_t crowded(uint32_t depth, uint32_t a, uint32_t b) {
    if (depth == 0) return a ^ rol32(b, 7);
    uint32_t c = a * 3u + b, d = b ^ (a >> 3), e = a + 0x9e3779b9u, f = rol32(b, depth);
    uint32_t g = c ^ d, h = e - f;
    uint32_t left = crowded(depth - 1, c ^ h, d + g);
    uint32_t right = crowded(depth - 1, e + left, f ^ g);
    return a + b * 5u + c + d + e + f + g + h + rol32(left, 3) + ror32(right, 11);
}

/* A tree walk keeping a running state in several locals at each level. */
__attribute__((noinline)) static uint32_t tree(uint32_t node, uint32_t depth, uint32_t* counter) {
    ++*counter;
    if (depth == 0) return node;
    uint32_t s0 = node * 0x01000193u, s1 = node ^ depth, s2 = node + depth * 17u, s3 = ror32(node, depth);
    uint32_t a = tree(s0 & 0xffffu, depth - 1, counter);
    uint32_t b = tree(s1 & 0xffffu, depth - 1, counter);
    return s0 ^ s1 ^ s2 ^ s3 ^ rol32(a, 1) ^ (b >> 1);
}

__attribute__((noinline)) static uint32_t shift_chain(uint32_t x, uint32_t rounds) {
    for (uint32_t i = 0; i < rounds; ++i) {
        x = rol32(x, 3) ^ ror32(x, 8) ^ (x << 1) ^ ((int32_t)x >> 5);
        x = rol32(x, i) + ror32(x, 32 - (i & 31)) + (x >> (i & 31));
        x ^= (uint32_t)((int32_t)x >> 17) + (x << 9);
        x = (x >> 16) | (x << 16);
    }
    return x;
}

__attribute__((noinline)) static uint64_t shift_chain64(uint64_t x, uint32_t rounds) {
    for (uint32_t i = 0; i < rounds; ++i) {
        const unsigned n = i % 63u + 1u;
        x = (x << n) | (x >> (64 - n));
        x ^= x >> 29;
        x += (uint64_t)((int64_t)x >> (n & 15));
    }
    return x;
}

__attribute__((noinline)) static uint32_t bytes_and_words(uint32_t x) {
    uint16_t w = (uint16_t)x;
    uint8_t b = (uint8_t)(x >> 8);
    for (int i = 0; i < 40; ++i) {
        w = (uint16_t)((w << 3) | (w >> 13));
        b = (uint8_t)((b >> 1) | (b << 7));
        w ^= (uint16_t)((int16_t)w >> 4);
        b += (uint8_t)((int8_t)b >> 2);
    }
    return (uint32_t)w << 8 ^ b;
}

int program_main(void) {
    uint32_t s = seed;
    out(crowded(9, next_input(&s), next_input(&s)));
    out(crowded(12, 1, 2));
    uint32_t counter = 0;
    out(tree(next_input(&s) & 0xffffu, 11, &counter));
    out(counter);
    for (int i = 0; i < 8; ++i) out(shift_chain(next_input(&s), 200u + (uint32_t)i));
    for (int i = 0; i < 4; ++i) out64(shift_chain64((uint64_t)next_input(&s) << 32 | next_input(&s), 150));
    for (int i = 0; i < 4; ++i) out(bytes_and_words(next_input(&s)));
    return 0;
}
