/* Recursion: Ackermann's function, the towers of Hanoi with a move log, N-queens, the
 * permutations of a small set, mutual recursion, a recursive-descent evaluator of generated
 * expressions, and a deep call chain with a frame of locals at every level. */
#include "program.h"

/* Runs a set of recursive algorithms and prints a result or a running hash for each. The seed is
   read once, and the value taken from it sets some arguments and starts the expression generator.
   Several functions pass results through file-level variables, so each is printed after the call
   that fills it. For the expressions, generate writes into text, program_main terminates it and
   points cursor at it, and expr then consumes it. */
static volatile uint32_t seed = 0x5eed1234u;

__attribute__((noinline)) static uint32_t ackermann(uint32_t m, uint32_t n) {
    if (m == 0) return n + 1;
    if (n == 0) return ackermann(m - 1, 1);
    /* The inner call supplies the second argument, so it finishes first. The results stay small
       for these inputs: ackermann(2, n) is 2n + 3 and ackermann(3, 3) is 61. */
    return ackermann(m - 1, ackermann(m, n - 1));
}

static uint32_t hanoi_log;
__attribute__((noinline)) static uint32_t hanoi(int n, int from, int to, int via) {
    if (n == 0) return 0;
    uint32_t moves = hanoi(n - 1, from, via, to);
    /* Disk n moves between the two calls, once the smaller disks are out of the way. Multiplying
       before adding makes the log depend on the order of moves as well as their number, which is
       1023 for ten disks. */
    hanoi_log = hanoi_log * 7u + (uint32_t)(from * 3 + to) + (uint32_t)n;
    return moves + 1 + hanoi(n - 1, via, to, from);
}

/* Entry r is the column of the queen in row r. Only rows below the current one are meaningful, so
   backtracking needs no clean-up. */
static int queens_col[10];
__attribute__((noinline)) static uint32_t queens(int row, int n) {
    if (row == n) return 1;
    uint32_t count = 0;
    for (int c = 0; c < n; ++c) {
        int ok = 1;
        for (int r = 0; r < row && ok; ++r) {
            const int d = queens_col[r] - c;
            /* Equal columns clash, and so do columns as far apart as the rows: a queen at row 0,
               column 2 attacks row 2, column 0 because d = 2 = row - r. */
            if (d == 0 || d == row - r || d == r - row) ok = 0;
        }
        if (ok) {
            queens_col[row] = c;
            count += queens(row + 1, n);
        }
    }
    return count;
}

static uint8_t perm[7];
static uint32_t perm_sum;
__attribute__((noinline)) static void permute(int k, int n) {
    if (k == n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) v = v * 10u + perm[i];
        perm_sum = perm_sum * 3u + v;
        return;
    }
    for (int i = k; i < n; ++i) {
        uint8_t t = perm[k]; perm[k] = perm[i]; perm[i] = t;
        permute(k + 1, n);
        /* Undoing the swap gives the next pass of the loop the same arrangement this one started
           from. */
        t = perm[k]; perm[k] = perm[i]; perm[i] = t;
    }
}

static int is_odd(uint32_t n);
__attribute__((noinline)) static int is_even(uint32_t n) { return n == 0 ? 1 : is_odd(n - 1); }
__attribute__((noinline)) static int is_odd(uint32_t n) { return n == 0 ? 0 : is_even(n - 1); }

/* Expressions over digits, + - * / % and parentheses; division by zero gives 0. */
static const char* cursor;
static int32_t expr(void);
static int32_t factor(void) {
    if (*cursor == '(') {
        ++cursor;
        const int32_t v = expr();
        if (*cursor == ')') ++cursor;
        return v;
    }
    if (*cursor == '-') {
        ++cursor;
        /* Negating as unsigned lets INT32_MIN wrap to itself instead of overflowing. */
        return (int32_t)(0u - (uint32_t)factor());
    }
    int32_t v = 0;
    while (*cursor >= '0' && *cursor <= '9') v = (int32_t)((uint32_t)v * 10u + (uint32_t)(*cursor++ - '0'));
    return v;
}
/* Applies operators from left to right, so 8/4*2 is 4. INT32_MIN with -1 gives 0 for / and %,
   because the quotient does not fit. */
static int32_t term(void) {
    int32_t v = factor();
    while (*cursor == '*' || *cursor == '/' || *cursor == '%') {
        const char op = *cursor++;
        const int32_t r = factor();
        if (op == '*') v = (int32_t)((uint32_t)v * (uint32_t)r);
        else if (r == 0 || (r == -1 && v == INT32_MIN)) v = 0;
        else v = op == '/' ? v / r : v % r;
    }
    return v;
}
static int32_t expr(void) {
    int32_t v = term();
    while (*cursor == '+' || *cursor == '-') {
        const char op = *cursor++;
        const int32_t r = term();
        v = (int32_t)(op == '+' ? (uint32_t)v + (uint32_t)r : (uint32_t)v - (uint32_t)r);
    }
    return v;
}

static char text[512];
static uint32_t text_len, gen_state;
/* Characters beyond 511 are dropped, which leaves room for the terminator. Depth 5 stays well
   below that: a number takes at most 4 characters and each level doubles that and adds 4, giving
   252. */
static void emit(char c) { if (text_len < sizeof text - 1) text[text_len++] = c; }
static void generate(int depth) {
    const uint32_t x = next_input(&gen_state);
    if (depth == 0 || x % 4 == 0) {
        uint32_t v = x >> 8 & 0x3ff;
        char digits[4];
        int n = 0;
        /* Digits come out lowest first and are emitted backwards. The value is at most 1023, so
           four places are enough, and do-while still writes one digit for 0. */
        do { digits[n++] = (char)('0' + v % 10); v /= 10; } while (v);
        while (n) emit(digits[--n]);
        return;
    }
    if (x & 0x10) emit('-');
    emit('(');
    generate(depth - 1);
    emit("+-*/%"[x % 5]);
    generate(depth - 1);
    emit(')');
}

__attribute__((noinline)) static uint32_t deep(uint32_t n, uint32_t acc) {
    /* The frame is filled before the recursive call and read after it, so a level that overwrote
       its caller's locals changes the result. */
    volatile uint32_t frame[6];
    for (int i = 0; i < 6; ++i) frame[i] = acc + (uint32_t)i * n;
    if (n == 0) return acc;
    const uint32_t below = deep(n - 1, acc * 31u + n);
    uint32_t s = below;
    for (int i = 0; i < 6; ++i) s ^= frame[i];
    return s;
}

int program_main(void) {
    const uint32_t st = seed;
    out(ackermann(2, 3 + st % 4));
    out(ackermann(3, 3));
    out(hanoi(10, 0, 2, 1));
    out(hanoi_log);
    out(queens(0, 6));
    out(queens(0, 7));
    for (int i = 0; i < 6; ++i) perm[i] = (uint8_t)(i + 1);
    permute(0, 6);
    out(perm_sum);
    out((uint32_t)is_even(st % 1000 + 501) << 1 | (uint32_t)is_odd(777));
    gen_state = st;
    for (int i = 0; i < 16; ++i) {
        text_len = 0;
        generate(5);
        text[text_len] = 0;
        cursor = text;
        out((uint32_t)expr());
        out(text_len);
    }
    out(deep(2000, st));
    return 0;
}
