/* Branches, calls, additions and divisions as compiled C: loops and comparisons (Bcc, DBcc),
 * direct, recursive and indirect calls (BSR, JSR, LINK), 64-bit sums (ADD, ADDX), and 32- and
 * 64-bit quotients and remainders (DIVU.L, DIVS.L and the compiler's library). */
#include "program.h"

/* Holds the generator state, which next() updates on each call. */
static volatile uint32_t seed = 0x2545f491u;

static uint32_t next(void) {
    const uint32_t x = xorshift32(seed);
    seed = x;
    return x;
}

/* noinline keeps the operands of these wrappers as plain arguments, out of sight of the caller's
   code. The division wrappers check nothing: callers must avoid a zero divisor and, for signed
   types, the minimum divided by -1. */
__attribute__((noinline)) static uint64_t add64(uint64_t a, uint64_t b) { return a + b; }
__attribute__((noinline)) static uint32_t udiv(uint32_t a, uint32_t b) { return a / b; }
__attribute__((noinline)) static uint32_t umod(uint32_t a, uint32_t b) { return a % b; }
__attribute__((noinline)) static int32_t sdiv(int32_t a, int32_t b) { return a / b; }
__attribute__((noinline)) static int32_t smod(int32_t a, int32_t b) { return a % b; }
__attribute__((noinline)) static uint64_t udiv64(uint64_t a, uint64_t b) { return a / b; }
__attribute__((noinline)) static int64_t sdiv64(int64_t a, int64_t b) { return a / b; }

/* DIVU.W and DIVS.W, whose remainder and quotient come packed into one register; the
 * callers keep the quotient within 16 bits. */
__attribute__((noinline)) static uint32_t divu_w(uint32_t a, uint16_t b) {
#if defined(__m68k__)
    /* a is both input and output: the instruction leaves the remainder in the upper 16 bits and
       the quotient in the lower 16. */
    __asm__("divu.w %1,%0" : "+d"(a) : "dm"(b) : "cc");
    return a;
#else
    return (a % b) << 16 | ((a / b) & 0xffff);
#endif
}

__attribute__((noinline)) static uint32_t divs_w(int32_t a, int16_t b) {
#if defined(__m68k__)
    __asm__("divs.w %1,%0" : "+d"(a) : "dm"(b) : "cc");
    return (uint32_t)a;
#else
    /* Both halves are masked so that a negative quotient can't spill into the remainder: -7 / 2
       gives quotient -3 and remainder -1, packed as 0xfffffffd. */
    return ((uint32_t)(a % b) & 0xffff) << 16 | ((uint32_t)(a / b) & 0xffff);
#endif
}

__attribute__((noinline)) static uint32_t fib(uint32_t n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }

/* The limits belong to the inner classes: -1000 gives -1 and 1000 gives 1. */
static int32_t classify(int32_t v) {
    if (v < -1000) return -2;
    if (v < 0) return -1;
    if (v == 0) return 0;
    if (v <= 1000) return 1;
    return 2;
}

__attribute__((noinline)) static uint32_t collatz_steps(uint32_t n) {
    uint32_t steps = 0;
    /* The cap on steps ends the loop even for a start value that doesn't reach 1 in time; 27 takes
       111 steps. */
    while (n != 1 && steps < 1000) {
        n = (n & 1) ? 3 * n + 1 : n / 2;
        ++steps;
    }
    return steps;
}

static uint32_t op_add(uint32_t a, uint32_t b) { return a + b; }
/* b | 1 keeps the divisor from being zero. */
static uint32_t op_div(uint32_t a, uint32_t b) { return a / (b | 1); }
static uint32_t op_mod(uint32_t a, uint32_t b) { return a % (b | 1); }
/* The pointers are volatile, so each call loads its target from the table and stays indirect. */
static uint32_t (*const volatile ops[3])(uint32_t, uint32_t) = {op_add, op_div, op_mod};

/* With a frame pointer the function links and unlinks its frame. */
__attribute__((noinline, optimize("no-omit-frame-pointer"))) static uint32_t sum_digits(uint32_t v) {
    volatile uint8_t digits[12];
    int n = 0;
    /* The body runs once even for 0, which has one digit. A 32-bit value has at most 10 digits, so
       12 slots are enough. */
    do {
        digits[n++] = (uint8_t)(v % 10);
        v /= 10;
    } while (v != 0 && n < 12);
    uint32_t s = 0;
    for (int i = 0; i < n; ++i) s += digits[i];
    return s;
}

int program_main(void) {
    uint32_t histogram = 0;
    for (int i = 0; i < 48; ++i) {
        const uint32_t a = next(), b = next();
        /* The operands have each other's halves, so both halves add the same two numbers and
           differ only by the carry out of the low one. */
        const uint64_t s = add64((uint64_t)a << 32 | b, (uint64_t)b << 32 | a);
        out((uint32_t)(s >> 32));
        out((uint32_t)s);
        /* The shift varies the size of the divisor and with it the size of the quotient; | 1 rules
           out zero. */
        const uint32_t d = (b >> (i & 31)) | 1;
        out(udiv(a, d));
        out(umod(a, d));
        int32_t sa = (int32_t)a, sd = (int32_t)((i & 2) ? d : 0u - d);
        /* INT32_MIN / -1 overflows, so that one pair gets another divisor. */
        if (sa == INT32_MIN && sd == -1) sd = 3;
        out((uint32_t)sdiv(sa, sd));
        out((uint32_t)smod(sa, sd));
        const uint16_t w = (uint16_t)(b | 1);
        /* Keeping the dividend below w << 16 keeps the quotient below 0x10000: for w = 3 the
           largest dividend 0x2ffff gives 0xffff. */
        out(divu_w(a % ((uint32_t)w << 16), w));
        const int16_t sw = (int16_t)(b >> 8 | 1);
        /* Builds the dividend from a quotient of -16384 to 16383 and a remainder smaller than sw,
           so the result of the division fits in 16 bits. */
        out(divs_w((int32_t)((int16_t)a >> 1) * sw + (int16_t)(a >> 16) % sw, sw));
        out(ops[i % 3](a, b));
        /* The class, shifted to 0 to 4, is added into one of eight nibbles; sums above 15 carry
           into the next one. */
        histogram += (uint32_t)(classify(sa >> (i & 31)) + 2) << (4 * (i & 7));
    }
    out(histogram);
    out((uint32_t)udiv64(0xfedcba9876543210ull, 0x12345ull));
    out((uint32_t)(udiv64(0xfedcba9876543210ull, 0x12345ull) >> 32));
    out((uint32_t)sdiv64(-0x123456789abcdefll, 1000003));
    out(fib(18));
    out(collatz_steps(27));
    out(sum_digits(4000000000u));
    uint32_t countdown = 0;
    /* The volatile counter is loaded and stored on every pass; the sum is 300 * 301 / 2 = 45150. */
    for (volatile int16_t k = 300; k > 0; --k) countdown += (uint32_t)k;
    out(countdown);
    return (int)(histogram & 0x7f);
}
