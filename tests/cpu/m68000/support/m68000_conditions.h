// The sixteen conditions of Scc, DBcc and Bcc, written out from their definitions for the
// tests (the core has its own).
#pragma once

#include <cstdint>

inline bool condition_holds(unsigned cc, unsigned ccr) {
    const bool c = ccr & 1, v = ccr & 2, z = ccr & 4, n = ccr & 8;
    const bool table[16] = {
        true,              // t
        false,             // f
        !(c || z),         // hi
        c || z,            // ls
        !c,                // cc
        c,                 // cs
        !z,                // ne
        z,                 // eq
        !v,                // vc
        v,                 // vs
        !n,                // pl
        n,                 // mi
        n == v,            // ge
        n != v,            // lt
        !z && n == v,      // gt
        z || n != v,       // le
    };
    return table[cc & 15];
}

// A CCR value under which condition cc holds (want true) or fails; t never fails and f
// never holds, so for them the value is only one to run with.
inline uint16_t ccr_where(unsigned cc, bool want) {
    for (uint16_t ccr = 0; ccr < 32; ++ccr)
        if (condition_holds(cc, ccr) == want) return ccr;
    return 0;
}
