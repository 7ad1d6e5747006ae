// A definition that lives in a header belongs to the header's own source: a file that calls
// clock_ticks or reads clock_reads uses clock.cpp, though its own object holds the code.
#pragma once

int clock_run(int n);

inline int clock_ticks(int n) { return n * 3 + 1; }
