// A definition that lives in a header belongs to the header's own source: a file that calls
// clock_ticks uses clock.cpp, though its own object holds the code (wiring.h does the same for
// a variable).
#pragma once

int clock_run(int n);

inline int clock_ticks(int n) { return n * 3 + 1; }
