/* Subtraction, negation, rotates, OR and condition results as a compiler writes them:
 * 64-bit differences and negations (SUB/SUBX, NEG/NEGX), rotate idioms (ROL/ROR), SWAP for
 * shifts by 16, Scc for comparisons turned into values, TST and OR. Prints running checksums. */
#include <stdint.h>

#include "program.h"

static uint32_t rotl32(uint32_t v, unsigned n) { return (v << (n & 31)) | (v >> ((32 - n) & 31)); }
static uint16_t rotr16(uint16_t v, unsigned n) {
    return (uint16_t)((v >> (n & 15)) | (v << ((16 - n) & 15)));
}

static volatile uint32_t seed = 0x12345679u;

int program_main(void) {
    uint32_t x = seed;
    uint64_t acc = 0x0123456789abcdefull;
    uint32_t flags = 0, mix = 0;
    for (unsigned i = 0; i < 200; ++i) {
        x = xorshift32(x);
        const uint64_t wide = ((uint64_t)x << 32) | rotl32(x, i);
        acc -= wide;                          /* sub.l / subx.l */
        if (i % 7 == 0) acc = 0 - acc;        /* neg.l / negx.l */
        const uint32_t t = rotl32(x, i % 32) ^ rotr16((uint16_t)x, i % 16);
        mix = (mix | (t & 0x0f0f0f0fu)) ^ t;      /* or */
        mix = (mix >> 16) | (mix << 16);      /* swap */
        flags += (int32_t)x < 0;              /* smi or a shift */
        flags += (x & 0xffffu) == 0;          /* tst.w, seq */
        flags += (int32_t)(uint32_t)acc > (int32_t)x;  /* sgt */
        if ((i & 31) == 31) {
            out((uint32_t)(acc >> 32));
            out((uint32_t)acc);
            out(mix);
            out(flags);
        }
    }
    return (int)(flags & 0x7f);
}
