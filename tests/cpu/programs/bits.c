/* Bit manipulation: bit-field members of every width and signedness (BFEXTU, BFEXTS, BFINS),
 * counting zeros and ones (BFFFO and the library's helpers), single bits in a bit map (BSET,
 * BCLR, BCHG, BTST), rotates, reversal and parity, and fields taken from arbitrary bit
 * offsets of a byte stream. */
#include "program.h"

/* Volatile, so the compiler can't assume the value and work out the results at build time. */
static volatile uint32_t seed = 0x6d2b79f5u;

/* Stores keep only the low bits of each field, so callers scale the signed ones to fit: delta
   holds -256 to 255, small -8 to 7 and mid -16384 to 16383. */
struct packed_record {
    unsigned kind : 3;
    signed delta : 9;
    unsigned flags : 6;
    unsigned long_field : 21;
    signed small : 4;
    unsigned wide : 30;
    signed mid : 15;
};

/* Not cleared between rounds: flags and long_field build on the values of the round before. */
static struct packed_record records[16];
static uint8_t bitmap[128];
static uint8_t stream[64];

/* -n & 31 gives the opposite shift without ever shifting by 32, which is undefined. For n = 8 it
   is 24; for n = 0 both shifts are 0 and the OR returns v. */
__attribute__((noinline)) static uint32_t rotl(uint32_t v, unsigned n) { return v << (n & 31) | v >> (-n & 31); }
__attribute__((noinline)) static uint32_t rotr(uint32_t v, unsigned n) { return v >> (n & 31) | v << (-n & 31); }

/* Swaps neighbouring bits, then pairs, nibbles, bytes and halves. The value 1 moves through 2, 8,
   0x80 and 0x8000 to 0x80000000. */
static uint32_t reverse32(uint32_t v) {
    v = (v >> 1 & 0x55555555u) | (v & 0x55555555u) << 1;
    v = (v >> 2 & 0x33333333u) | (v & 0x33333333u) << 2;
    v = (v >> 4 & 0x0f0f0f0fu) | (v & 0x0f0f0f0fu) << 4;
    v = (v >> 8 & 0x00ff00ffu) | (v & 0x00ff00ffu) << 8;
    return v >> 16 | v << 16;
}

/* The builtins are undefined for 0, so zero is answered here with 32. */
__attribute__((noinline)) static int leading_zeros(uint32_t v) { return v ? __builtin_clz(v) : 32; }
__attribute__((noinline)) static int trailing_zeros(uint32_t v) { return v ? __builtin_ctz(v) : 32; }
__attribute__((noinline)) static int ones(uint32_t v) { return __builtin_popcount(v); }
__attribute__((noinline)) static int ones64(uint64_t v) { return __builtin_popcountll(v); }
__attribute__((noinline)) static int parity(uint32_t v) { return __builtin_parity(v); }

/* width bits (1..32) starting at bit offset `at` of a big-endian byte stream. */
__attribute__((noinline)) static uint32_t stream_bits(const uint8_t* s, uint32_t at, unsigned width) {
    /* Five bytes are needed because 32 bits starting at bit 7 of a byte span 39 bits. All five are
       read whatever the width, so at / 8 + 4 must lie inside the stream. */
    uint64_t window = 0;
    for (unsigned i = 0; i < 5; ++i) window = window << 8 | s[at / 8 + i];
    /* For at = 10 and width = 6 the window starts at s[1] and the shift is 40 - 2 - 6 = 32,
       leaving s[1] to be masked with 0x3f. The 64-bit 1 makes the mask right for width 32 too. */
    return (uint32_t)(window >> (40 - (at % 8) - width)) & (uint32_t)((1ull << width) - 1);
}

/* Writes the field one bit at a time, highest bit first, in the same bit order as stream_bits, and
   keeps the bits around it. */
__attribute__((noinline)) static void stream_put(uint8_t* s, uint32_t at, unsigned width, uint32_t v) {
    for (unsigned i = 0; i < width; ++i) {
        const uint32_t bit = at + i;
        const uint8_t mask = (uint8_t)(0x80 >> (bit % 8));
        if (v >> (width - 1 - i) & 1)
            s[bit / 8] |= mask;
        else
            s[bit / 8] &= (uint8_t)~mask;
    }
}

int program_main(void) {
    uint32_t st = seed;

    uint32_t fsum = 0;
    for (int round = 0; round < 8; ++round) {
        for (int i = 0; i < 16; ++i) {
            const uint32_t x = next_input(&st), y = next_input(&st);
            struct packed_record* r = &records[i];
            r->kind = x & 7;
            r->delta = (int32_t)(x >> 3 & 0x1ff) - 256;
            r->flags ^= y >> 5;
            r->long_field += y;
            r->small = (int32_t)(y >> 28) - 8;
            r->wide = x ^ y;
            /* The 16-bit cast takes the sign from bit 26 of x, and the shift by 1 brings the value
               into the 15-bit range. */
            r->mid = (int32_t)(int16_t)(x >> 11) >> 1;
        }
        for (int i = 0; i < 16; ++i) {
            const struct packed_record* r = &records[i];
            fsum = fsum * 17u + r->kind + (uint32_t)r->delta + r->flags + r->long_field +
                   (uint32_t)r->small + r->wide + (uint32_t)r->mid;
            /* These comparisons come out right only if the fields are sign-extended when read. */
            if (r->delta < 0) fsum ^= 0x8000u;
            if (r->small > r->delta) fsum += 3;
        }
    }
    out(fsum);

    uint32_t csum = 0;
    for (int i = 0; i < 256; ++i) {
        /* The growing shift gives x many different counts of leading zeros, and can make it zero. */
        const uint32_t x = next_input(&st) >> (i & 31);
        csum = csum * 7u + (uint32_t)leading_zeros(x) * 64u + (uint32_t)trailing_zeros(x << (i % 13));
        csum += (uint32_t)ones(x) + (uint32_t)ones64((uint64_t)x << 32 | next_input(&st)) * 3u + (uint32_t)parity(x);
        csum ^= rotl(x, (unsigned)i) + rotr(x, (unsigned)(i * 7)) + reverse32(x);
    }
    out(csum);

    uint32_t msum = 0;
    for (int i = 0; i < 2000; ++i) {
        const uint32_t x = next_input(&st);
        const uint32_t bit = x % (sizeof bitmap * 8);
        uint8_t* byte = &bitmap[bit / 8];
        /* Bit 0 is the lowest bit of a byte here, the reverse of the stream functions. */
        const uint8_t mask = (uint8_t)(1u << (bit % 8));
        /* The top two bits of x choose set, clear, flip or test. */
        switch (x >> 30) {
        case 0: *byte |= mask; break;
        case 1: *byte &= (uint8_t)~mask; break;
        case 2: *byte ^= mask; break;
        default: msum += (*byte & mask) != 0; break;
        }
        uint32_t word = x >> 8;
        if (word & 1u << (x % 24)) msum += 5;
        word |= 1u << (x % 31);
        /* Clearing comes after setting, so if both pick the same bit it ends up 0. */
        word &= ~(1u << (x >> 27));
        msum ^= word;
    }
    for (unsigned i = 0; i < sizeof bitmap; ++i) msum = msum * 3u + bitmap[i];
    out(msum);

    for (unsigned i = 0; i < sizeof stream; ++i) stream[i] = (uint8_t)next_input(&st);
    uint32_t ssum = 0;
    for (int i = 0; i < 300; ++i) {
        const uint32_t x = next_input(&st);
        const unsigned width = 1 + x % 32;
        /* at is at most 471, so the five-byte read ends at byte 58 + 4 = 62 of 64. */
        const uint32_t at = (x >> 8) % (sizeof stream * 8 - 40);
        const uint32_t v = stream_bits(stream, at, width);
        ssum = ssum * 5u + v;
        stream_put(stream, (x >> 20) % (sizeof stream * 8 - 40), width, v ^ x);
        /* Sign-extends the field by hand: v = 0x80 with width 8 becomes 0xffffff80, or -128. Width
           32 is tested first, as shifting by 32 is undefined. */
        const int32_t sv = width < 32 && (v >> (width - 1) & 1) ? (int32_t)(v | ~0u << width) : (int32_t)v;
        ssum ^= (uint32_t)sv;
    }
    for (unsigned i = 0; i < sizeof stream; ++i) ssum = ssum * 3u + stream[i];
    out(ssum);
    return (int)(ssum & 0x7f);
}
