/* Sorting generated data: a recursive quicksort of signed longs, a heap sort of unsigned
 * words, an insertion sort of signed bytes, a bottom-up merge sort of records by key with
 * ties kept in order, a sort through a comparison function pointer, and binary searches in
 * the results. Each prints a checksum and whether the result is in order. */
#include "program.h"

/* Fills four arrays from one generator, sorts each with a different algorithm, and prints a
   checksum followed by a flag that is 1 when neighbours are in order. The binary searches run on
   longs while it is still in ascending order. Later longs is refilled and sorted by another rule,
   after which find could no longer be used on it. The searches draw from the same generator, so
   their number also decides the data of that last sort. */
static volatile uint32_t seed = 0x0badc0deu;

#define N 400
static int32_t longs[N];
static uint16_t words[N];
static int8_t bytes[N];

/* order holds the original index, so after sorting it shows whether records with equal keys kept
   their sequence. */
struct record {
    uint16_t key;
    uint32_t order;
};
static struct record records[N], scratch[N];

__attribute__((noinline)) static void quicksort(int32_t* a, int lo, int hi) {
    while (lo < hi) {
        /* The pivot is copied by value because the swaps below may move the element it came from. */
        const int32_t pivot = a[lo + (hi - lo) / 2];
        int i = lo, j = hi;
        while (i <= j) {
            while (a[i] < pivot) ++i;
            while (a[j] > pivot) --j;
            /* Elements equal to the pivot are swapped too, and both indexes move on, so the
               partition loop makes progress even when all values are the same. */
            if (i <= j) {
                const int32_t t = a[i];
                a[i++] = a[j];
                a[j--] = t;
            }
        }
        /* Recursing into the smaller part and looping on the larger one halves the range at each
           level, so 400 elements nest only about nine calls deep. */
        if (j - lo < hi - i) {
            quicksort(a, lo, j);
            lo = i;
        } else {
            quicksort(a, i, hi);
            hi = j;
        }
    }
}

/* Restores the max-heap below start, assuming both subtrees are already heaps. end is the last
   valid index, not a count. */
static void sift_down(uint16_t* a, int start, int end) {
    int root = start;
    while (2 * root + 1 <= end) {
        int child = 2 * root + 1;
        if (child + 1 <= end && a[child] < a[child + 1]) ++child;
        if (a[root] >= a[child]) return;
        const uint16_t t = a[root];
        a[root] = a[child];
        a[child] = t;
        root = child;
    }
}

__attribute__((noinline)) static void heapsort(uint16_t* a, int n) {
    /* Starts at the last element that has a child: for n = 400 that is 199, whose only child is
       399. Going downwards ensures the subtrees are heaps before their parent is handled. */
    for (int start = (n - 2) / 2; start >= 0; --start) sift_down(a, start, n - 1);
    /* The largest remaining value moves to the end and leaves the heap, which shrinks by one each
       pass. */
    for (int end = n - 1; end > 0; --end) {
        const uint16_t t = a[0];
        a[0] = a[end];
        a[end] = t;
        sift_down(a, 0, end - 1);
    }
}

__attribute__((noinline)) static void insertion_sort(int8_t* a, int n) {
    for (int i = 1; i < n; ++i) {
        const int8_t v = a[i];
        int j = i - 1;
        /* Testing j first stops the scan before a[-1] is read. When it reaches -1, v is the
           smallest so far and lands at index 0. */
        while (j >= 0 && a[j] > v) {
            a[j + 1] = a[j];
            --j;
        }
        a[j + 1] = v;
    }
}

__attribute__((noinline)) static void merge_sort(struct record* a, struct record* tmp, int n) {
    for (int width = 1; width < n; width *= 2) {
        for (int lo = 0; lo < n; lo += 2 * width) {
            /* Both bounds are clamped to n, so the last run may be short or missing: with width
               128 and lo 256, mid is 384 and hi is 400. */
            const int mid = lo + width < n ? lo + width : n, hi = lo + 2 * width < n ? lo + 2 * width : n;
            /* The right-hand record is taken only when its key is strictly smaller, so ties come
               from the left run and the sort stays stable. */
            int i = lo, j = mid, k = lo;
            while (i < mid && j < hi) tmp[k++] = a[j].key < a[i].key ? a[j++] : a[i++];
            while (i < mid) tmp[k++] = a[i++];
            while (j < hi) tmp[k++] = a[j++];
        }
        for (int i = 0; i < n; ++i) a[i] = tmp[i];
    }
}

static int by_low_byte_then_value(const int32_t* x, const int32_t* y) {
    /* The mask gives 0 to 255 for negative values too, so -1 ranks as 255 and 257 comes before 2. */
    const int32_t a = *x & 0xff, b = *y & 0xff;
    if (a != b) return a < b ? -1 : 1;
    return *x < *y ? -1 : *x > *y;
}

/* Shell sort: gaps of 200, 100, 50, 25, 12, 6, 3 and 1 for 400 elements, the last pass being a
   plain insertion sort that settles the order. less returns a three-way result, and a positive one
   means the pair must be swapped. */
__attribute__((noinline)) static void sort_with(int32_t* a, int n, int (*less)(const int32_t*, const int32_t*)) {
    for (int gap = n / 2; gap > 0; gap /= 2)
        for (int i = gap; i < n; ++i)
            for (int j = i - gap; j >= 0 && less(&a[j], &a[j + gap]) > 0; j -= gap) {
                const int32_t t = a[j];
                a[j] = a[j + gap];
                a[j + gap] = t;
            }
}

/* Needs ascending input. Among duplicates it may return the index of any, and it returns -1 when v
   is absent. */
__attribute__((noinline)) static int find(const int32_t* a, int n, int32_t v) {
    int lo = 0, hi = n - 1;
    while (lo <= hi) {
        const int mid = (lo + hi) >> 1;
        if (a[mid] == v) return mid;
        if (a[mid] < v)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return -1;
}

int program_main(void) {
    uint32_t st = seed;
    for (int i = 0; i < N; ++i) {
        const uint32_t x = next_input(&st);
        longs[i] = (int32_t)x >> (i % 9);
        words[i] = (uint16_t)(x >> 7);
        bytes[i] = (int8_t)(x >> 3);
        /* Only 50 keys for 400 records, so ties are certain and stability is really exercised. */
        records[i].key = (uint16_t)(x % 50);
        records[i].order = (uint32_t)i;
    }

    quicksort(longs, 0, N - 1);
    uint32_t sum = 0, ordered = 1;
    for (int i = 0; i < N; ++i) {
        sum = sum * 31u + (uint32_t)longs[i];
        if (i && longs[i - 1] > longs[i]) ordered = 0;
    }
    out(sum);
    out(ordered);
    uint32_t found = 0;
    for (int i = 0; i < 100; ++i) {
        /* Odd probes are taken from the array and must be found; even ones are arbitrary values.
           Each arm draws once. */
        const int32_t probe = (i & 1) ? longs[next_input(&st) % N] : (int32_t)next_input(&st);
        const int at = find(longs, N, probe);
        found = found * 3u + (at >= 0 && longs[at] == probe);
    }
    out(found);

    heapsort(words, N);
    sum = 0, ordered = 1;
    for (int i = 0; i < N; ++i) {
        sum = sum * 37u + words[i];
        if (i && words[i - 1] > words[i]) ordered = 0;
    }
    out(sum);
    out(ordered);

    insertion_sort(bytes, N);
    sum = 0, ordered = 1;
    for (int i = 0; i < N; ++i) {
        sum = sum * 41u + (uint32_t)(int32_t)bytes[i];
        if (i && bytes[i - 1] > bytes[i]) ordered = 0;
    }
    out(sum);
    out(ordered);

    merge_sort(records, scratch, N);
    sum = 0, ordered = 1;
    for (int i = 0; i < N; ++i) {
        sum = sum * 43u + records[i].key * 1000u + records[i].order;
        if (i && (records[i - 1].key > records[i].key ||
                  (records[i - 1].key == records[i].key && records[i - 1].order > records[i].order)))
            ordered = 0;
    }
    out(sum);
    out(ordered);

    for (int i = 0; i < N; ++i) longs[i] = (int32_t)next_input(&st);
    sort_with(longs, N, by_low_byte_then_value);
    sum = 0, ordered = 1;
    for (int i = 0; i < N; ++i) {
        sum = sum * 47u + (uint32_t)longs[i];
        if (i && by_low_byte_then_value(&longs[i - 1], &longs[i]) > 0) ordered = 0;
    }
    out(sum);
    out(ordered);
    return (int)(sum & 0x7f);
}
