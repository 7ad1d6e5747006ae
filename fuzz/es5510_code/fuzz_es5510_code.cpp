// The effects processor's written code held to its plain steps: each input makes a list of calls
// on the chip (tools/es5510_calls/es5510_calls.h: a program of some shape, then samples with host
// work between them: words rewritten, END moved, registers and the delay memory written, states
// saved, loaded and crafted, the program left to stand past its layout), run on a chip that writes
// code and on one that runs the plain steps, compared after every sample and on every saved byte.
// A difference is a finding; the list is printed in the calls' text, which es5510-replay runs again.
// An input loads one program or several, one after another: at exit the count of programs is told.
#include <malloc.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz/support/fuzz_support.h"
#include "tools/es5510_calls/es5510_calls.h"

namespace {
// The programs the inputs loaded (each input loads one or more, one after another), told at exit.
unsigned long programs_run = 0, lists_run = 0;
void tell_programs() { std::fprintf(stderr, "es5510_code: %lu programs in %lu inputs, none differing\n", programs_run, lists_run); }
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::atexit(tell_programs);
    // Each input makes chips of a few megabytes: kept in the heap between inputs.
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const es5510_calls::list l = es5510_calls::made_from(data, size);
    const es5510_calls::outcome o = es5510_calls::run_against_plain(l, true);
    ++lists_run;
    programs_run += l.programs;
    if (o.differs) {
        std::fprintf(stderr, "%s", es5510_calls::format(l).c_str());
        fuzz_finding("the written code differs from the plain steps at call %zu: %s", o.index, o.what.c_str());
    }
    return 0;
}
