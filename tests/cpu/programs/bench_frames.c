/* The benchmark program: frames of a small game loop, the kind of work the main CPU does.
 * Each frame moves 96 objects in 16.16 fixed point, bounces them off the walls, keeps them
 * sorted by height, tests them pairwise for overlap, draws them as filled boxes into a
 * 320x224 byte frame buffer and checksums the buffer. Every 4 frames it prints the running
 * checksums. The frame count is read from volatile data; m68k-run --stats reports the
 * emulated cycles and the host time. */
#include "program.h"

static volatile uint32_t seed = 0x0f1e2d3cu;
static volatile uint32_t frames = 16;

#define WIDTH 320
#define HEIGHT 224
#define OBJECTS 96

struct object {
    int32_t x, y, dx, dy;   /* 16.16 */
    uint8_t w, h, colour, hits;
};

static struct object objects[OBJECTS];
static uint8_t order[OBJECTS];
static uint8_t screen[HEIGHT][WIDTH];

static void move_objects(void) {
    for (int i = 0; i < OBJECTS; ++i) {
        struct object* o = &objects[i];
        o->x += o->dx;
        o->y += o->dy;
        o->dy += 0x1800;   /* gravity */
        const int32_t max_x = (WIDTH - o->w) << 16, max_y = (HEIGHT - o->h) << 16;
        if (o->x < 0) { o->x = -o->x; o->dx = -o->dx; }
        if (o->x > max_x) { o->x = 2 * max_x - o->x; o->dx = -o->dx; }
        if (o->y > max_y) { o->y = max_y; o->dy = -(o->dy - (o->dy >> 3)); }
        if (o->y < 0) { o->y = 0; o->dy = 0; }
    }
}

static void sort_by_height(void) {
    for (int i = 1; i < OBJECTS; ++i) {
        const uint8_t v = order[i];
        const int32_t key = objects[v].y;
        int j = i - 1;
        while (j >= 0 && objects[order[j]].y > key) {
            order[j + 1] = order[j];
            --j;
        }
        order[j + 1] = v;
    }
}

static uint32_t collide(void) {
    uint32_t pairs = 0;
    for (int a = 0; a < OBJECTS; ++a) {
        const struct object* p = &objects[order[a]];
        const int32_t bottom = p->y + (p->h << 16);
        for (int b = a + 1; b < OBJECTS; ++b) {
            struct object* q = &objects[order[b]];
            if (q->y >= bottom) break;   /* sorted: nothing further down overlaps */
            if (q->x < p->x + (p->w << 16) && p->x < q->x + (q->w << 16)) {
                ++q->hits;
                ++pairs;
            }
        }
    }
    return pairs;
}

static void draw(void) {
    for (int i = 0; i < OBJECTS; ++i) {
        const struct object* o = &objects[order[i]];
        const int x0 = o->x >> 16, y0 = o->y >> 16;
        const uint8_t c = (uint8_t)(o->colour + o->hits);
        for (int y = y0; y < y0 + o->h; ++y) {
            uint8_t* row = &screen[y][x0];
            for (int x = 0; x < o->w; ++x) row[x] = c;
        }
    }
}

static uint32_t checksum(void) {
    uint32_t sum = 0;
    for (int y = 0; y < HEIGHT; ++y) {
        const uint8_t* row = screen[y];
        for (int x = 0; x < WIDTH; x += 4) {
            const uint32_t word = (uint32_t)row[x] << 24 | (uint32_t)row[x + 1] << 16 | (uint32_t)row[x + 2] << 8 | row[x + 3];
            sum = (sum << 5 | sum >> 27) ^ word;
        }
    }
    return sum;
}

static void fade(void) {
    for (int y = 0; y < HEIGHT; ++y)
        for (int x = 0; x < WIDTH; ++x) screen[y][x] >>= 1;
}

int program_main(void) {
    uint32_t st = seed;
    for (int i = 0; i < OBJECTS; ++i) {
        struct object* o = &objects[i];
        o->w = (uint8_t)(4 + next_input(&st) % 20);
        o->h = (uint8_t)(4 + next_input(&st) % 20);
        o->x = (int32_t)(next_input(&st) % (uint32_t)((WIDTH - o->w) << 16));
        o->y = (int32_t)(next_input(&st) % (uint32_t)((HEIGHT - o->h) << 16));
        o->dx = (int32_t)(next_input(&st) % 0x40000) - 0x20000;
        o->dy = (int32_t)(next_input(&st) % 0x40000) - 0x20000;
        o->colour = (uint8_t)next_input(&st);
        order[i] = (uint8_t)i;
    }
    const uint32_t n = frames;
    uint32_t screen_sum = 0, pair_sum = 0;
    for (uint32_t f = 0; f < n; ++f) {
        move_objects();
        sort_by_height();
        pair_sum += collide();
        fade();
        draw();
        screen_sum = screen_sum * 33u + checksum();
        if ((f & 3) == 3) {
            out(screen_sum);
            out(pair_sum);
        }
    }
    uint32_t state = 0;
    for (int i = 0; i < OBJECTS; ++i) state = state * 7u + (uint32_t)objects[i].x + (uint32_t)objects[i].y + objects[i].hits;
    out(state);
    return 0;
}
