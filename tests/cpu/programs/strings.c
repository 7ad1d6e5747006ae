/* String routines written out by hand: length, copy, compare, search for a character and a
 * substring, reversal, decimal and hexadecimal formatting and parsing, case folding and
 * splitting into words, over generated text. */
#include "program.h"

/* Builds a long text from random syllables, splits it into words, and runs the string routines
   over both, printing a hash per stage. Numbers are then formatted and parsed back, with each
   round trip feeding the hash. The routines work on zero-terminated strings and leave buffer sizes
   to the caller. */
static volatile uint32_t seed = 0xfeedbeefu;

__attribute__((noinline)) static uint32_t str_len(const char* s) {
    const char* p = s;
    while (*p) ++p;
    return (uint32_t)(p - s);
}
__attribute__((noinline)) static char* str_copy(char* d, const char* s) {
    char* r = d;
    /* The test follows the copy, so the terminator is copied as well. */
    while ((*d++ = *s++) != 0) {
    }
    return r;
}
__attribute__((noinline)) static int str_compare(const char* a, const char* b) {
    while (*a && *a == *b) ++a, ++b;
    /* Comparing as unsigned bytes gives the same order whether plain char is signed or not. */
    return (int)(uint8_t)*a - (int)(uint8_t)*b;
}
__attribute__((noinline)) static int str_ncompare(const char* a, const char* b, uint32_t n) {
    for (; n; --n, ++a, ++b) {
        if (*a != *b) return (int)(uint8_t)*a - (int)(uint8_t)*b;
        /* Stops at a shared terminator, so neither string is read past its end when n is larger
           than its length. */
        if (!*a) break;
    }
    return 0;
}
__attribute__((noinline)) static const char* str_char(const char* s, char c) {
    for (; *s; ++s)
        if (*s == c) return s;
    /* Searching for the terminator itself yields a pointer to the end of the string rather than
       null. */
    return c ? 0 : s;
}
__attribute__((noinline)) static const char* str_find(const char* hay, const char* needle) {
    const uint32_t n = str_len(needle);
    for (; *hay; ++hay)
        if (str_ncompare(hay, needle, n) == 0) return hay;
    /* Reached with an empty needle only when hay is empty too; otherwise a zero-length comparison
       has already matched at the first position. */
    return n ? 0 : hay;
}
__attribute__((noinline)) static void str_reverse(char* s) {
    /* e starts on the terminator and is decremented before use, so the terminator stays in place. */
    char* e = s + str_len(s);
    while (s < e) {
        const char t = *s;
        *s++ = *--e;
        *e = t;
    }
}
/* Writes the digits lowest first, then the sign, and reverses the lot: -120 is built as "021-".
   Returns the length without the terminator. The longest result, "-2147483648", needs 12 bytes. */
__attribute__((noinline)) static uint32_t format_signed(char* d, int32_t v) {
    char* p = d;
    /* Unsigned negation gives INT32_MIN its magnitude of 2147483648, which int32_t cannot hold. */
    uint32_t u = v < 0 ? 0u - (uint32_t)v : (uint32_t)v;
    do *p++ = (char)('0' + u % 10); while ((u /= 10) != 0);
    if (v < 0) *p++ = '-';
    *p = 0;
    str_reverse(d);
    return (uint32_t)(p - d);
}
/* Writes exactly the given number of digits, padded with zeros, plus a terminator. Higher digits
   of v that do not fit are dropped. */
__attribute__((noinline)) static void format_hex(char* d, uint32_t v, int digits) {
    for (int i = digits - 1; i >= 0; --i) {
        d[i] = "0123456789abcdef"[v & 15];
        v >>= 4;
    }
    d[digits] = 0;
}
/* Skips spaces, takes one optional sign and stops at the first non-digit, so "+12345xyz" gives
   12345 and text without digits gives 0. */
__attribute__((noinline)) static int32_t parse_signed(const char* s) {
    while (*s == ' ') ++s;
    const int neg = *s == '-';
    if (*s == '-' || *s == '+') ++s;
    uint32_t v = 0;
    while (*s >= '0' && *s <= '9') v = v * 10u + (uint32_t)(*s++ - '0');
    return (int32_t)(neg ? 0u - v : v);
}
/* Each digit shifts the value by four bits, so only the last eight digits count. */
__attribute__((noinline)) static uint32_t parse_hex(const char* s) {
    uint32_t v = 0;
    for (;; ++s) {
        const char c = *s;
        if (c >= '0' && c <= '9') v = v << 4 | (uint32_t)(c - '0');
        else if (c >= 'a' && c <= 'f') v = v << 4 | (uint32_t)(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') v = v << 4 | (uint32_t)(c - 'A' + 10);
        else return v;
    }
}
static char fold(char c) { return c >= 'A' && c <= 'Z' ? (char)(c + 32) : c; }
__attribute__((noinline)) static int compare_folded(const char* a, const char* b) {
    while (*a && fold(*a) == fold(*b)) ++a, ++b;
    return fold(*a) - fold(*b);
}

static char text[2048];
static char words[64][24];

int program_main(void) {
    uint32_t st = seed;
    static const char* const syllables[] = {"ka", "Ro", "tes", "SEL", "un", "vi", "dor", "e", "Lith", "am"};
    uint32_t len = 0;
    /* A pass adds at most four letters and a separator, so the text ends by index 2036 and its
       terminator fits. */
    while (len < sizeof text - 16) {
        const uint32_t x = next_input(&st);
        const char* syl = syllables[x % 10];
        while (*syl) text[len++] = *syl++;
        /* A separator follows only when both bits are clear, so words often join several
           syllables. */
        if (x & 0x300) continue;
        text[len++] = (x & 0x400) ? ' ' : ',';
    }
    text[len] = 0;
    out(str_len(text));

    uint32_t nwords = 0;
    const char* p = text;
    while (*p && nwords < 64) {
        while (*p == ' ' || *p == ',') ++p;
        /* A word keeps at most 23 characters and the rest is skipped, so that the tail is not
           taken for another word. */
        uint32_t n = 0;
        while (*p && *p != ' ' && *p != ',' && n < 23) words[nwords][n++] = *p++;
        while (*p && *p != ' ' && *p != ',') ++p;
        words[nwords][n] = 0;
        if (n) ++nwords;
    }
    out(nwords);

    uint32_t cmp = 0;
    /* Written as i + 1 < nwords because nwords - 1 would wrap round if there were no words. */
    for (uint32_t i = 0; i + 1 < nwords; ++i) {
        const int c = str_compare(words[i], words[i + 1]);
        const int f = compare_folded(words[i], words[i + 1]);
        cmp = cmp * 3u + (uint32_t)(c < 0 ? 0 : c == 0 ? 1 : 2);
        cmp = cmp * 5u + (uint32_t)f;
    }
    out(cmp);

    uint32_t search = 0;
    static const char* const needles[] = {"tes", "SELun", "Lithe", "kaka", "zz", "dorvi", "", "a"};
    for (int i = 0; i < 8; ++i) {
        const char* at = str_find(text, needles[i]);
        /* The text is shorter than 2048, so 0xffff cannot be mistaken for an offset. */
        search = search * 7u + (at ? (uint32_t)(at - text) : 0xffffu);
        const char* c = str_char(text + i * 100, "aeiouKR,"[i]);
        search ^= c ? (uint32_t)(c - text) << 12 : 0xfff000u;
    }
    out(search);

    char buf[48], back[48];
    uint32_t fmt = 0;
    for (int i = 0; i < 100; ++i) {
        /* The growing shift gives numbers of all lengths, down to 0 or -1 at a shift of 31. */
        const int32_t v = (int32_t)next_input(&st) >> (i % 32);
        const uint32_t n = format_signed(buf, v);
        fmt = fmt * 31u + n + (uint32_t)(uint8_t)buf[0] + (uint32_t)(uint8_t)buf[n - 1];
        fmt += parse_signed(buf) == v;
        format_hex(back, (uint32_t)v, 8);
        /* Contributes 0 when the hexadecimal round trip is exact. */
        fmt ^= parse_hex(back) ^ (uint32_t)v;
        fmt += (uint32_t)(uint8_t)back[i % 8];
        str_copy(back, buf);
        str_reverse(back);
        fmt = fmt * 3u + (uint32_t)(str_compare(buf, back) > 0);
    }
    out(fmt);
    out((uint32_t)parse_signed("  -2147483648"));
    out((uint32_t)parse_signed("+12345xyz"));
    out(parse_hex("DeadBeef!"));
    return (int)(nwords & 0x7f);
}
