// Calls the queue, which calls this file's inline clock_ticks back: a circle of two.
#include "tests/tools/inline_pair/clock.h"

int queue_push(int n);

int clock_run(int n) { return queue_push(n) + 1; }
