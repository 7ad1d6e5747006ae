/* What compiled C rarely produces: packed decimal arithmetic (ABCD, SBCD, NBCD), MOVEP to every
 * other byte, and exceptions that return: TRAP, CHK out of bounds and division by zero, each
 * caught by a handler that counts it and returns with RTE. On this machine the same results come
 * from plain C. */
#include "program.h"

static volatile uint32_t seed = 0x0dec1a55u;

/* Packed decimal, two digits a byte, little end first. */
static uint32_t to_bcd(uint32_t v) {
    uint32_t r = 0;
    for (int shift = 0; shift < 32; shift += 4, v /= 10) r |= (v % 10) << shift;
    return r;
}

#if defined(__m68k__)

/* The four bytes of a long through ABCD (or SBCD), X carrying from byte to byte; ROR leaves X
 * alone. */
static uint32_t bcd_add(uint32_t a, uint32_t b, int subtract) {
    if (subtract)
        __asm__ volatile("move.w #0,%%ccr\n\tmoveq #3,%%d2\n"
                         "1:\tsbcd %1,%0\n\tror.l #8,%0\n\tror.l #8,%1\n\tdbra %%d2,1b"
                         : "+d"(a), "+d"(b) : : "d2", "cc");
    else
        __asm__ volatile("move.w #0,%%ccr\n\tmoveq #3,%%d2\n"
                         "1:\tabcd %1,%0\n\tror.l #8,%0\n\tror.l #8,%1\n\tdbra %%d2,1b"
                         : "+d"(a), "+d"(b) : : "d2", "cc");
    return a;
}

/* Ten's complement of one byte pair: NBCD. */
static uint32_t bcd_negate(uint32_t a) {
    uint8_t v = (uint8_t)a;
    __asm__ volatile("move.w #0,%%ccr\n\tnbcd %0" : "+d"(v) : : "cc");
    return v;
}

/* MOVEP.L and MOVEP.W: a register's bytes to every other address and back. */
static uint32_t movep_round(uint8_t* buffer, uint32_t v) {
    uint32_t back = 0;
    __asm__ volatile("movep.l %1,1(%2)\n\tmovep.w %1,9(%2)\n\tmovep.l 0(%2),%0"
                     : "+d"(back) : "d"(v), "a"(buffer) : "memory");
    return back;
}

volatile uint32_t traps, chks, zero_divides;
void on_trap(void);
void on_chk(void);
void on_zero_divide(void);
__asm__(".text\n"
        "on_trap:\taddq.l #1,traps\n\trte\n"
        /* CHK and a division by zero stack the PC after the instruction: return there. */
        "on_chk:\taddq.l #1,chks\n\trte\n"
        "on_zero_divide:\taddq.l #1,zero_divides\n\trte\n");

static void install_handlers(void) {
    volatile uint32_t* vectors;   /* the table at address 0, where the compiler cannot see it */
    __asm__("sub.l %0,%0" : "=a"(vectors));
    vectors[5] = (uint32_t)on_zero_divide;
    vectors[6] = (uint32_t)on_chk;
    vectors[32 + 3] = (uint32_t)on_trap;
}

static void trap3(void) { __asm__ volatile("trap #3" ::: "memory"); }

/* CHK against a bound: out of 0..bound raises the exception. */
static void check(int16_t v, int16_t bound) { __asm__ volatile("chk.w %1,%0" : : "d"(v), "d"(bound) : "cc", "memory"); }

/* DIVU.W: a zero divisor raises the exception and leaves the register alone. */
static uint32_t divide(uint32_t dividend, uint16_t divisor) {
    __asm__ volatile("divu.w %1,%0" : "+d"(dividend) : "d"(divisor) : "cc");
    return dividend;
}

#else

static uint32_t bcd_add(uint32_t a, uint32_t b, int subtract) {
    uint32_t r = 0, carry = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        int x = (int)((a >> shift & 15) + 10 * (a >> (shift + 4) & 15));
        int y = (int)((b >> shift & 15) + 10 * (b >> (shift + 4) & 15));
        int v = subtract ? x - y - (int)carry : x + y + (int)carry;
        carry = v < 0 || v > 99;
        v = (v + 100) % 100;
        r |= (uint32_t)(v % 10 | (v / 10) << 4) << shift;
    }
    return r;
}

static uint32_t bcd_negate(uint32_t a) {
    int v = (int)((a & 15) + 10 * (a >> 4 & 15));
    v = (100 - v) % 100;
    return (uint32_t)(v % 10 | (v / 10) << 4);
}

static uint32_t movep_round(uint8_t* buffer, uint32_t v) {
    for (int i = 0; i < 4; ++i) buffer[1 + 2 * i] = (uint8_t)(v >> (24 - 8 * i));
    buffer[9] = (uint8_t)(v >> 8);
    buffer[11] = (uint8_t)v;
    uint32_t back = 0;
    for (int i = 0; i < 4; ++i) back = back << 8 | buffer[2 * i];
    return back;
}

static uint32_t traps, chks, zero_divides;
static void install_handlers(void) {}
static void trap3(void) { ++traps; }
static void check(int16_t v, int16_t bound) { if (v < 0 || v > bound) ++chks; }
static uint32_t divide(uint32_t dividend, uint16_t divisor) {
    if (divisor == 0) { ++zero_divides; return dividend; }
    const uint32_t q = dividend / divisor;
    if (q > 0xffff) return dividend;   /* overflow: the register is left alone */
    return (dividend % divisor) << 16 | q;
}

#endif

int program_main(void) {
    uint32_t s = seed;
    install_handlers();

    uint32_t sum = 0;
    for (int i = 0; i < 24; ++i) {
        const uint32_t a = to_bcd(next_input(&s) % 100000000u), b = to_bcd(next_input(&s) % 100000000u);
        const uint32_t add = bcd_add(a, b, 0), sub = bcd_add(a, b, 1);
        out(add);
        out(sub);
        sum = sum * 31u + (bcd_add(add, b, 1) == a) + (bcd_add(sub, b, 0) == a) * 2u;
    }
    out(sum);
    for (uint32_t v = 0; v < 100; v += 7) out(bcd_negate(to_bcd(v)));

    uint8_t buffer[16];
    for (int i = 0; i < 16; ++i) buffer[i] = (uint8_t)(0xa0 + i);
    for (int i = 0; i < 4; ++i) out(movep_round(buffer, next_input(&s)));
    uint32_t bytes = 0;
    for (int i = 0; i < 16; ++i) bytes = bytes * 33u + buffer[i];
    out(bytes);

    for (int i = 0; i < 5; ++i) trap3();
    for (int16_t v = -3; v < 40; v += 4) check(v, 25);
    uint32_t quotients = 0;
    for (uint16_t d = 0; d < 12; ++d) quotients = quotients * 7u + divide(100000u + d * 977u, (uint16_t)(d % 4 == 0 ? 0 : d * 3));
    out(quotients);
    out(traps);
    out(chks);
    out(zero_divides);
    return 0;
}
