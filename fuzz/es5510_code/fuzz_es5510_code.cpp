// The effects processor's written code held to its plain steps: each input makes a list of calls
// on the chip (tools/es5510_calls/es5510_calls.h: a program of some shape, then samples with host
// work between them: words rewritten, END moved, registers and the delay memory written, states
// saved, loaded and crafted, the program left to stand past its layout), run on a chip that writes
// code and on one that runs the plain steps, compared after every sample and on every saved byte.
// A difference is a finding; the list is printed in the calls' text, which es5510-replay runs again.
#include <malloc.h>

#include <cstdint>
#include <cstdio>

#include "fuzz/support/fuzz_support.h"
#include "tools/es5510_calls/es5510_calls.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Each input makes chips of a few megabytes: kept in the heap between inputs.
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const es5510_calls::list l = es5510_calls::made_from(data, size);
    const es5510_calls::outcome o = es5510_calls::run_against_plain(l, true);
    if (o.differs) {
        std::fprintf(stderr, "%s", es5510_calls::format(l).c_str());
        fuzz_finding("the written code differs from the plain steps at call %zu: %s", o.index, o.what.c_str());
    }
    return 0;
}
