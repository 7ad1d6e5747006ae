// Takes nothing from clock.cpp's object, only the inline function of its header.
#include "tests/tools/inline_pair/clock.h"

int queue_push(int n) { return clock_ticks(n) + 5; }
