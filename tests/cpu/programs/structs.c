/* Structure copies: assignment, passing and returning by value of structures of odd and
 * even sizes (a few bytes, moved as longs and words, up to blocks copied by loops or
 * memcpy), arrays of structures shifted in place, nested members and clearing. */
#include "program.h"

/* Passes structures through functions by value, copies them between array elements, and prints
   checksums of their members. One generator supplies the data for three stages: small structures,
   an array of big ones shifted along, and nested ones updated from each other. The checksums read
   members, not raw bytes, so padding does not affect the output. */
static volatile uint32_t seed = 0x7e57ab1eu;

struct tiny { uint8_t a, b, c; };
struct pair { uint16_t x; int16_t y; };
struct mixed { uint8_t tag; uint32_t value; int16_t delta; uint8_t pad[3]; };
struct big { uint32_t words[17]; uint8_t tail[5]; };
struct nested { struct pair corners[2]; struct tiny colour; struct mixed info; };

static struct big bigs[6];
static struct nested nests[12];

/* Packs the three bytes into 24 bits: 1, 2, 3 gives 0x010203. */
static uint32_t sum_tiny(struct tiny t) { return t.a * 65536u + t.b * 256u + t.c; }
static uint32_t sum_mixed(const struct mixed* m) {
    /* delta is sign-extended before it becomes unsigned, so -1 adds 0xffffffff. */
    uint32_t s = m->tag + m->value * 3u + (uint32_t)(int32_t)m->delta;
    for (int i = 0; i < 3; ++i) s = s * 5u + m->pad[i];
    return s;
}
static uint32_t sum_big(const struct big* b) {
    uint32_t s = 0;
    for (int i = 0; i < 17; ++i) s = s * 7u + b->words[i];
    for (int i = 0; i < 5; ++i) s = s * 3u + b->tail[i];
    return s;
}
static uint32_t sum_nested(const struct nested* n) {
    return n->corners[0].x * 3u + (uint32_t)(int32_t)n->corners[0].y * 5u + n->corners[1].x * 7u +
           (uint32_t)(int32_t)n->corners[1].y * 11u + sum_tiny(n->colour) * 13u + sum_mixed(&n->info);
}

__attribute__((noinline)) static struct tiny make_tiny(uint32_t x) {
    struct tiny t = {(uint8_t)x, (uint8_t)(x >> 8), (uint8_t)(x >> 16)};
    return t;
}
/* Exchanges the members and keeps their bit patterns: y = -1 becomes x = 65535. A second call
   restores the original pair. */
__attribute__((noinline)) static struct pair swap_pair(struct pair p) {
    struct pair q = {(uint16_t)p.y, (int16_t)p.x};
    return q;
}
__attribute__((noinline)) static struct big fill_big(uint32_t x) {
    struct big b;
    for (int i = 0; i < 17; ++i) b.words[i] = x * (uint32_t)(i + 1);
    for (int i = 0; i < 5; ++i) b.tail[i] = (uint8_t)(x >> i);
    return b;
}
__attribute__((noinline)) static struct big twist(struct big b, int k) {
    /* Updates in place, so an index that wraps round reads a word already changed: with k = 1,
       word 16 uses the new word 0. With k = 0 each word is combined with itself. */
    for (int i = 0; i < 17; ++i) b.words[i] ^= b.words[(i + k) % 17] >> 3;
    b.tail[k % 5] ^= 0xa5;
    return b;
}
/* Changes only its own copy and returns it, so the caller's source stays as it was unless the
   result is assigned to it. */
__attribute__((noinline)) static struct mixed update(struct mixed m, uint32_t x) {
    m.tag = (uint8_t)(m.tag + 1);
    m.value += x;
    m.delta = (int16_t)(m.delta - (int16_t)x);
    m.pad[x % 3] = (uint8_t)x;
    return m;
}

int program_main(void) {
    uint32_t st = seed;
    uint32_t s = 0;
    for (int i = 0; i < 64; ++i) {
        const struct tiny t = make_tiny(next_input(&st));
        struct tiny u = t;
        /* Changes the copy only; t still has the old b, and both enter the sum. */
        u.b ^= 0xff;
        s = s * 3u + sum_tiny(t) + sum_tiny(u);
        struct pair p = {(uint16_t)next_input(&st), (int16_t)next_input(&st)};
        const struct pair q = swap_pair(p);
        p = swap_pair(q);
        /* After two swaps p.x is the original x, and q.y carries the same bits, so the halves
           match: x = 0x1234 gives 0x12341234. */
        s ^= (uint32_t)p.x << 16 | (uint16_t)q.y;
    }
    out(s);

    for (int i = 0; i < 6; ++i) bigs[i] = fill_big(next_input(&st));
    for (int round = 0; round < 10; ++round) {
        /* The result is held in t because the shift below overwrites its source element. */
        const struct big t = twist(bigs[round % 6], round);
        /* Runs from the top down so that each element is copied before it is replaced. Going
           upwards would spread bigs[0] over the whole array. */
        for (int i = 5; i > 0; --i) bigs[i] = bigs[i - 1];
        bigs[0] = t;
    }
    for (int i = 0; i < 6; ++i) out(sum_big(&bigs[i]));

    for (int i = 0; i < 12; ++i) {
        struct nested n = {{{(uint16_t)i, (int16_t)-i}, {(uint16_t)(i * 7), (int16_t)(i * -300)}},
                           {(uint8_t)i, 2, 3},
                           {(uint8_t)(i * 2), (uint32_t)i * 0x01010101u, (int16_t)(i - 6), {1, 2, 3}}};
        nests[i] = n;
    }
    for (int round = 0; round < 40; ++round) {
        const uint32_t x = next_input(&st);
        struct nested* a = &nests[x % 12];
        /* b may be the same element as a, so the order of the assignments below affects the
           result. */
        const struct nested* b = &nests[(x >> 8) % 12];
        a->info = update(b->info, x);
        /* The old first corner must be saved here before the next line replaces it. If a and b
           coincide, that line then reads this saved corner. */
        a->corners[1] = a->corners[0];
        a->corners[0] = swap_pair(b->corners[1]);
        a->colour = make_tiny(x >> 4);
        /* True when bits 16 and 17 are both clear; the element cleared may be a, b or another one. */
        if ((x & 0x30000) == 0) {
            const struct nested empty = {{{0, 0}, {0, 0}}, {0, 0, 0}, {0, 0, 0, {0, 0, 0}}};
            nests[(x >> 12) % 12] = empty;
        }
    }
    uint32_t ns = 0;
    for (int i = 0; i < 12; ++i) ns = ns * 17u + sum_nested(&nests[i]);
    out(ns);
    return (int)(ns & 0x7f);
}
