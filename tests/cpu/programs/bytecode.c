/* A small stack machine with a switch over its opcodes (compiled to a jump table): bytecode
 * for iterative Fibonacci, Euclid's GCD, a prime count by trial division, a checksum loop
 * with local variables, and a generated straight-line program; each prints its result and
 * the number of steps it took. */
#include "program.h"

static volatile uint32_t seed = 0x1234abcdu;

/* The values run from 0 to 25 without gaps. An operand takes the code word after its opcode, so
   jump targets count operand words as well. */
enum {
    OP_HALT, OP_PUSH, OP_POP, OP_DUP, OP_SWAP, OP_OVER, OP_ADD, OP_SUB, OP_MUL, OP_DIV,
    OP_MOD, OP_AND, OP_OR, OP_XOR, OP_SHL, OP_SHR, OP_NEG, OP_LT, OP_EQ, OP_JMP,
    OP_JZ, OP_JNZ, OP_LOAD, OP_STORE, OP_INC, OP_ROT
};

/* status is 0 after HALT, 1 for an unknown opcode, 2 for too few values on the stack, 3 for a full
   stack, 4 for running off the code, 5 for a division that can't be done and 6 when the step limit
   is reached. */
struct vm_result {
    int32_t top;
    uint32_t steps;
    uint32_t status;
};

/* Runs code until HALT or a fault; every operand is checked so a bad program stops. */
__attribute__((noinline)) static struct vm_result run(const int32_t* code, uint32_t length, uint32_t max_steps) {
    /* stack isn't cleared: NEED lets an opcode read only slots below sp, which have been written. */
    int32_t stack[64], vars[16] = {0};
    uint32_t sp = 0, pc = 0, steps = 0;
    struct vm_result r = {0, 0, 0};
#define NEED(n) if (sp < (n)) { r.status = 2; goto done; }
#define ROOM() if (sp >= 64) { r.status = 3; goto done; }
    while (steps < max_steps) {
        /* Jumps store their target unchecked and this test catches a bad one before the next
           fetch. A negative target turns into a huge unsigned number and fails here too. */
        if (pc >= length) { r.status = 4; goto done; }
        const int32_t op = code[pc++];
        /* Counted before the opcode runs, so HALT and a faulting opcode are included in steps. */
        ++steps;
        switch (op) {
        case OP_HALT: goto done;
        case OP_PUSH: ROOM(); if (pc >= length) { r.status = 4; goto done; } stack[sp++] = code[pc++]; break;
        case OP_POP: NEED(1); --sp; break;
        case OP_DUP: NEED(1); ROOM(); stack[sp] = stack[sp - 1]; ++sp; break;
        case OP_SWAP: { NEED(2); const int32_t t = stack[sp - 1]; stack[sp - 1] = stack[sp - 2]; stack[sp - 2] = t; break; }
        case OP_OVER: NEED(2); ROOM(); stack[sp] = stack[sp - 2]; ++sp; break;
        /* Adding as unsigned makes overflow wrap instead of being undefined; SUB, MUL, NEG and INC
           do the same. */
        case OP_ADD: NEED(2); --sp; stack[sp - 1] = (int32_t)((uint32_t)stack[sp - 1] + (uint32_t)stack[sp]); break;
        case OP_SUB: NEED(2); --sp; stack[sp - 1] = (int32_t)((uint32_t)stack[sp - 1] - (uint32_t)stack[sp]); break;
        case OP_MUL: NEED(2); --sp; stack[sp - 1] = (int32_t)((uint32_t)stack[sp - 1] * (uint32_t)stack[sp]); break;
        case OP_DIV:
            NEED(2); --sp;
            /* INT32_MIN / -1 doesn't fit in 32 bits, so it is a fault like a zero divisor. The
               divisor is already popped here, so the dividend is reported as top. */
            if (stack[sp] == 0 || (stack[sp] == -1 && stack[sp - 1] == INT32_MIN)) { r.status = 5; goto done; }
            stack[sp - 1] /= stack[sp];
            break;
        case OP_MOD:
            NEED(2); --sp;
            if (stack[sp] == 0 || (stack[sp] == -1 && stack[sp - 1] == INT32_MIN)) { r.status = 5; goto done; }
            stack[sp - 1] %= stack[sp];
            break;
        case OP_AND: NEED(2); --sp; stack[sp - 1] &= stack[sp]; break;
        case OP_OR: NEED(2); --sp; stack[sp - 1] |= stack[sp]; break;
        case OP_XOR: NEED(2); --sp; stack[sp - 1] ^= stack[sp]; break;
        /* Masking the count keeps the shift defined for any operand: 33 shifts by 1. */
        case OP_SHL: NEED(2); --sp; stack[sp - 1] = (int32_t)((uint32_t)stack[sp - 1] << (stack[sp] & 31)); break;
        case OP_SHR: NEED(2); --sp; stack[sp - 1] = stack[sp - 1] >> (stack[sp] & 31); break;
        case OP_NEG: NEED(1); stack[sp - 1] = (int32_t)(0u - (uint32_t)stack[sp - 1]); break;
        case OP_LT: NEED(2); --sp; stack[sp - 1] = stack[sp - 1] < stack[sp]; break;
        case OP_EQ: NEED(2); --sp; stack[sp - 1] = stack[sp - 1] == stack[sp]; break;
        case OP_JMP: if (pc >= length) { r.status = 4; goto done; } pc = (uint32_t)code[pc]; break;
        case OP_JZ:
        case OP_JNZ: {
            NEED(1);
            if (pc >= length) { r.status = 4; goto done; }
            const int32_t v = stack[--sp];
            /* One test serves both opcodes. JNZ with v = 5 compares false with false and jumps;
               with v = 0 it steps over the target word. The value is popped either way. */
            if ((v == 0) == (op == OP_JZ)) pc = (uint32_t)code[pc]; else ++pc;
            break;
        }
        /* & 15 keeps any operand, even a negative one, inside the 16 variables. */
        case OP_LOAD: ROOM(); if (pc >= length) { r.status = 4; goto done; } stack[sp++] = vars[code[pc++] & 15]; break;
        case OP_STORE: NEED(1); if (pc >= length) { r.status = 4; goto done; } vars[code[pc++] & 15] = stack[--sp]; break;
        case OP_INC: if (pc >= length) { r.status = 4; goto done; } vars[code[pc] & 15] = (int32_t)((uint32_t)vars[code[pc] & 15] + 1); ++pc; break;
        /* Brings the third value to the top: a b c becomes b c a. */
        case OP_ROT: { NEED(3); const int32_t t = stack[sp - 3]; stack[sp - 3] = stack[sp - 2]; stack[sp - 2] = stack[sp - 1]; stack[sp - 1] = t; break; }
        default: r.status = 1; goto done;
        }
    }
    /* Reached only when the step limit ends the loop; every other exit jumps past it to done. */
    r.status = 6;
done:
#undef NEED
#undef ROOM
    r.top = sp ? stack[sp - 1] : 0;
    r.steps = steps;
    return r;
}

static void report(struct vm_result r) {
    out((uint32_t)r.top);
    out(r.steps);
    out(r.status);
}

int program_main(void) {
    uint32_t st = seed;
    const int32_t n = (int32_t)(st % 7) + 40;          /* 40..46 */

    /* fib(n): a b -> b a+b, n times (var 0 counts). */
    const int32_t fib[] = {OP_PUSH, 0, OP_PUSH, 1, OP_PUSH, n, OP_STORE, 0,
                           /* 8 */ OP_LOAD, 0, OP_JZ, 24, OP_SWAP, OP_OVER, OP_ADD, OP_LOAD, 0, OP_PUSH, 1, OP_SUB, OP_STORE, 0,
                           OP_JMP, 8, /* 24 */ OP_HALT};
    report(run(fib, sizeof fib / sizeof fib[0], 100000));

    /* gcd(a, b) by remainders. */
    const int32_t a = (int32_t)(next_input(&st) >> 4) | 1, b = (int32_t)(next_input(&st) >> 12) * 6;
    /* With a b on the stack, SWAP, OVER, MOD leaves b and a % b, until the top is 0. Position 13
       then drops the zero, leaving the divisor on top. If b starts as 0, the answer is a. */
    const int32_t gcd[] = {OP_PUSH, a, OP_PUSH, b,
                           /* 4 */ OP_DUP, OP_JZ, 13, OP_SWAP, OP_OVER, OP_MOD, OP_JMP, 4, OP_HALT,
                           /* 13 */ OP_POP, OP_HALT};
    report(run(gcd, sizeof gcd / sizeof gcd[0], 100000));

    /* Count the primes below limit by trial division: var 0 candidate, 1 divisor, 2 count. */
    const int32_t limit = 600 + (int32_t)(next_input(&st) % 100);
    /* Position 19 tests candidate < divisor * divisor; if so, no divisor was found and 45 counts a
       prime. A remainder of 0 goes straight to 49, the next candidate. For 2, 4 is already larger,
       so it counts at once. Adding or removing a word moves every later target. */
    const int32_t primes[] = {
        OP_PUSH, 2, OP_STORE, 0, OP_PUSH, 0, OP_STORE, 2,
        /* 8 */ OP_LOAD, 0, OP_PUSH, limit, OP_LT, OP_JZ, 53,
        /* 15 */ OP_PUSH, 2, OP_STORE, 1,
        /* 19 */ OP_LOAD, 1, OP_LOAD, 1, OP_MUL, OP_LOAD, 0, OP_SWAP, OP_LT, OP_JNZ, 45,
        /* 30 */ OP_LOAD, 0, OP_LOAD, 1, OP_MOD, OP_JZ, 49, OP_INC, 1, OP_JMP, 19,
        /* 41 */ OP_HALT, OP_HALT, OP_HALT, OP_HALT,
        /* 45 */ OP_INC, 2, OP_JMP, 49,
        /* 49 */ OP_INC, 0, OP_JMP, 8,
        /* 53 */ OP_LOAD, 2, OP_HALT};
    report(run(primes, sizeof primes / sizeof primes[0], 1000000));

    /* A generated straight-line program over every arithmetic opcode. */
    int32_t gen[600];
    uint32_t len = 0;
    gen[len++] = OP_PUSH;
    gen[len++] = (int32_t)next_input(&st);
    /* A pass adds at most 6 words, so from 589 the length reaches 595 at most and HALT still fits
       in the 600. */
    while (len < 590) {
        const uint32_t x = next_input(&st);
        gen[len++] = OP_PUSH;
        /* Odd and below 0x20000000, so DIV and MOD can't meet 0 or -1 as a divisor. */
        gen[len++] = (int32_t)(x >> 3) | 1;
        static const int32_t binary[] = {OP_ADD, OP_SUB, OP_MUL, OP_DIV, OP_MOD, OP_AND, OP_OR, OP_XOR, OP_SHL, OP_SHR, OP_LT, OP_EQ};
        /* Each operator uses up the constant just pushed, so the stack is back to one value after
           every pass. */
        gen[len++] = binary[x % 12];
        if (x & 0x100) gen[len++] = OP_NEG;
        if ((x & 0xe00) == 0) { gen[len++] = OP_DUP; gen[len++] = OP_POP; }
    }
    gen[len++] = OP_HALT;
    report(run(gen, len, 100000));

    /* Faults: a bad opcode, stack underflow, a division by zero and an endless loop. */
    const int32_t bad[] = {OP_PUSH, 1, 99};
    /* Stops at 99 with top 1, 2 steps and status 1. */
    report(run(bad, 3, 100));
    const int32_t under[] = {OP_PUSH, 1, OP_ADD};
    /* ADD finds one value where it needs two: top 1, 2 steps, status 2. */
    report(run(under, 3, 100));
    const int32_t zero[] = {OP_PUSH, 7, OP_PUSH, 0, OP_DIV};
    /* Gives top 7, 3 steps and status 5. */
    report(run(zero, 5, 100));
    const int32_t forever[] = {OP_INC, 3, OP_JMP, 0};
    /* Nothing is pushed, so top is 0; it ends with status 6 after 5000 steps. */
    report(run(forever, 4, 5000));
    return 0;
}
