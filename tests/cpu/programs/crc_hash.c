/* Checksums and hashes over 4 KiB of generated data: CRC-32 by table and bit by bit,
 * CRC-16/CCITT, Adler-32, FNV-1a, a multiply-rotate block hash and a 64-bit mix, each
 * printed for the whole buffer and for odd-sized, odd-aligned slices of it. */
#include "program.h"

/* Fills data from seed through next_input, builds crc_table, then prints checksums of the buffer,
   of nine fixed digits and of 24 generated slices. crc32_table reads crc_table, so make_crc_table
   has to run first. The bitwise CRC needs no table and so cross-checks the table version on every
   slice. The volatile seed keeps the compiler from working out the results in advance. */
static volatile uint32_t seed = 0xc0ffee11u;
static uint8_t data[4096];
static uint32_t crc_table[256];

static void make_crc_table(void) {
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320u ^ (c >> 1) : c >> 1;
        crc_table[n] = c;
    }
}

__attribute__((noinline)) static uint32_t crc32_table(const uint8_t* p, uint32_t n) {
    uint32_t c = 0xffffffffu;
    while (n--) c = crc_table[(c ^ *p++) & 0xff] ^ (c >> 8);
    return ~c;
}

__attribute__((noinline)) static uint32_t crc32_bits(const uint8_t* p, uint32_t n) {
    uint32_t c = 0xffffffffu;
    for (uint32_t i = 0; i < n; ++i) {
        c ^= p[i];
        /* 0u - (c & 1) is all ones when the low bit is set and zero otherwise, so the polynomial
           is applied without a branch. */
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1)));
    }
    return ~c;
}

__attribute__((noinline)) static uint16_t crc16_ccitt(const uint8_t* p, uint32_t n) {
    uint16_t c = 0xffff;
    while (n--) {
        c ^= (uint16_t)(*p++ << 8);
        /* The shift happens in int, so the cast is what drops the bit pushed out above bit 15. */
        for (int k = 0; k < 8; ++k) c = c & 0x8000 ? (uint16_t)(c << 1 ^ 0x1021) : (uint16_t)(c << 1);
    }
    return c;
}

__attribute__((noinline)) static uint32_t adler32(const uint8_t* p, uint32_t n) {
    uint32_t a = 1, b = 0;
    while (n--) {
        /* Reducing at each byte keeps both sums below 65521, so b fits the upper half of the
           result. Empty input gives 1. */
        a = (a + *p++) % 65521u;
        b = (b + a) % 65521u;
    }
    return b << 16 | a;
}

__attribute__((noinline)) static uint32_t fnv1a(const uint8_t* p, uint32_t n) {
    uint32_t h = 0x811c9dc5u;
    while (n--) h = (h ^ *p++) * 0x01000193u;
    return h;
}

/* n must be 1 to 31: with 0 the right shift would be by 32, which is undefined. */
static uint32_t rotl(uint32_t v, int n) { return v << n | v >> (32 - n); }

/* Blocks of four bytes read little-endian, so the result does not depend on the host. */
__attribute__((noinline)) static uint32_t block_hash(const uint8_t* p, uint32_t n, uint32_t h) {
    uint32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        uint32_t k = (uint32_t)p[i] | (uint32_t)p[i + 1] << 8 | (uint32_t)p[i + 2] << 16 | (uint32_t)p[i + 3] << 24;
        k *= 0xcc9e2d51u;
        k = rotl(k, 15) * 0x1b873593u;
        h = rotl(h ^ k, 13) * 5u + 0xe6546b64u;
    }
    uint32_t k = 0;
    /* i is now n rounded down to a multiple of 4. With n = 7 it is 4, and case 3 gathers bytes 6,
       5 and 4. */
    switch (n & 3) {
    case 3: k ^= (uint32_t)p[i + 2] << 16; /* fall through */
    case 2: k ^= (uint32_t)p[i + 1] << 8;  /* fall through */
    case 1: k ^= p[i]; h ^= rotl(k * 0xcc9e2d51u, 15) * 0x1b873593u;
    }
    /* One and two trailing zero bytes both leave k at 0, so only the length tells them apart. */
    h ^= n;
    h ^= h >> 16;
    h *= 0x85ebca6bu;
    h ^= h >> 13;
    h *= 0xc2b2ae35u;
    return h ^ h >> 16;
}

__attribute__((noinline)) static uint64_t mix64(const uint8_t* p, uint32_t n) {
    uint64_t h = 0x9e3779b97f4a7c15ull;
    for (uint32_t i = 0; i < n; ++i) {
        h ^= p[i];
        h *= 0xbf58476d1ce4e5b9ull;
        h ^= h >> 31;
    }
    return h;
}

int program_main(void) {
    uint32_t st = seed;
    for (uint32_t i = 0; i < sizeof data; i += 4) {
        const uint32_t x = next_input(&st);
        data[i] = (uint8_t)x;
        data[i + 1] = (uint8_t)(x >> 8);
        data[i + 2] = (uint8_t)(x >> 16);
        data[i + 3] = (uint8_t)(x >> 24);
    }
    make_crc_table();
    out(crc_table[1]);
    out(crc_table[255]);
    out(crc32_table(data, sizeof data));
    out(crc32_bits(data, 1024));
    out(crc16_ccitt(data, sizeof data));
    out(adler32(data, sizeof data));
    out(fnv1a(data, sizeof data));
    out(block_hash(data, sizeof data, 0));
    out64(mix64(data, sizeof data));
    static const uint8_t check[9] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    /* The usual check string: CRC-32 gives 0xcbf43926 and the CRC-16 below 0x29b1. */
    out(crc32_table(check, 9));
    out(crc16_ccitt(check, 9));
    for (int i = 0; i < 24; ++i) {
        /* The furthest end is 2047 + 1499 + 23 = 3569, inside the 4096 bytes. */
        const uint32_t at = next_input(&st) % 2048, n = next_input(&st) % 1500 + (uint32_t)i;
        const uint8_t* p = data + at;
        const uint32_t crc = crc32_table(p, n);
        out(crc);
        out(crc == crc32_bits(p, n));
        out(crc16_ccitt(p, n) ^ adler32(p, n));
        out(fnv1a(p, n) + block_hash(p, n, crc));
    }
    return 0;
}
