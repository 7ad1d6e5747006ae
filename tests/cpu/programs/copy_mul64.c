/* Structure copies, multiplications and 64-bit arithmetic as compiled C: whole-struct
 * assignments and arrays of records (MOVE.L chains, MOVEM in and out of registers, MOVE.B and
 * MOVE.W fields), 16- and 32-bit products (MULS.W, MULU.W, MULS.L, MULU.L), widening
 * products and 64-bit sums, shifts and products (the 64-bit MULL forms and the compiler's
 * library). Prints running checksums. */
#include "program.h"

struct record {
    uint8_t tag;
    int8_t delta;
    uint16_t count;
    int16_t offset;
    uint32_t key;
    uint64_t total;
    int32_t weights[5];
};

static volatile uint32_t seed = 0x9e3779b9u;

static uint32_t next(void) {
    const uint32_t x = xorshift32(seed);
    seed = x;
    return x;
}

__attribute__((noinline)) static struct record make(uint32_t r) {
    struct record v;
    v.tag = (uint8_t)r;
    v.delta = (int8_t)(r >> 8);
    v.count = (uint16_t)(r >> 3);
    v.offset = (int16_t)(r >> 11);
    v.key = r * 2654435761u;
    v.total = (uint64_t)r * r;
    for (int i = 0; i < 5; ++i) v.weights[i] = (int32_t)((r >> i) - (r << (i + 3)));   /* wraps as unsigned, no signed overflow */
    return v;
}

__attribute__((noinline)) static void copy_all(struct record* dst, const struct record* src, int n) {
    for (int i = 0; i < n; ++i) dst[i] = src[n - 1 - i];
}

__attribute__((noinline)) static uint64_t mul_wide_u(uint32_t a, uint32_t b) { return (uint64_t)a * b; }
__attribute__((noinline)) static int64_t mul_wide_s(int32_t a, int32_t b) { return (int64_t)a * b; }
__attribute__((noinline)) static uint64_t mul64(uint64_t a, uint64_t b) { return a * b; }
__attribute__((noinline)) static int32_t mul16s(int16_t a, int16_t b) { return (int32_t)a * b; }
__attribute__((noinline)) static uint32_t mul16u(uint16_t a, uint16_t b) { return (uint32_t)a * b; }
__attribute__((noinline)) static uint32_t mul32(uint32_t a, uint32_t b) { return a * b; }
__attribute__((noinline)) static uint64_t shift_mix(uint64_t v, unsigned n) {
    return (v << (n & 63)) ^ (v >> ((n * 7) & 63)) ^ (uint64_t)((int64_t)v >> (n & 31));
}

/* Many live values force the compiler to save and restore registers with MOVEM. */
__attribute__((noinline)) static uint32_t busy(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    uint32_t e = a * b, f = b * c, g = c * d, h = d * a, i = a ^ c, j = b + d;
    for (int k = 0; k < 4; ++k) {
        e = e * 3 + f;
        f = f * 5 + g;
        g = g * 7 + h;
        h = h * 11 + i;
        i = i * 13 + j;
        j = j * 17 + e;
    }
    return e ^ f ^ g ^ h ^ i ^ j;
}

static uint32_t fold(const struct record* v) {
    uint32_t h = v->tag ^ ((uint32_t)(int32_t)v->delta << 8) ^ ((uint32_t)v->count << 3) ^
                 (uint32_t)(int32_t)v->offset ^ v->key ^ (uint32_t)v->total ^ (uint32_t)(v->total >> 32);
    for (int i = 0; i < 5; ++i) h = h * 31 + (uint32_t)v->weights[i];
    return h;
}

static struct record table_a[12], table_b[12];

int program_main(void) {
    uint64_t acc = 0x0123456789abcdefull;
    uint32_t sum = 0;
    for (int round = 0; round < 40; ++round) {
        for (int i = 0; i < 12; ++i) table_a[i] = make(next());
        copy_all(table_b, table_a, 12);
        struct record local = table_b[round % 12];  /* a copy onto the stack */
        local.count = (uint16_t)(local.count + round);
        table_a[(round * 5) % 12] = local;
        for (int i = 0; i < 12; ++i) sum = sum * 33 + fold(&table_a[i]) + fold(&table_b[i]);

        const uint32_t x = next(), y = next();
        acc += mul_wide_u(x, y);
        acc ^= (uint64_t)mul_wide_s((int32_t)x, (int32_t)y);
        acc = mul64(acc, 0x5851f42d4c957f2dull) + (uint64_t)mul16s((int16_t)x, (int16_t)y);
        acc -= mul16u((uint16_t)(x >> 16), (uint16_t)y);
        acc = shift_mix(acc, x);
        sum += mul32(x, y) + busy(x, y, (uint32_t)acc, (uint32_t)(acc >> 32));
        if ((round & 7) == 7) {
            out(sum);
            out((uint32_t)(acc >> 32));
            out((uint32_t)acc);
        }
    }
    return (int)(sum & 0x7f);
}
