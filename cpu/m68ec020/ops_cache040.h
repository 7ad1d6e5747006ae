// The 68040's cache and MMU forms (CINV, CPUSH, PFLUSHA, PFLUSHAN, PTEST). Only a 68040 table
// column installs them; on this model their opcodes fall to the coprocessor and line-F
// handlers, so these are kept as plain operations for a model that would install them.
#pragma once

#include "cpu/m68ec020/tessel_core.h"

namespace ec020 {

// Cache field (bits 7-6): 2 or 3 invalidates the instruction cache, 1 (data cache only) does
// nothing, 0 is no cache operation and traps as line F.
inline void cinv_cpu5(tessel_core& c) {
    const uint32_t caches = (c.ir >> 6) & 3;
    if (caches >= 2) c.invalidate_icache();
    else if (caches == 0) c.raise_line_f();
}

inline void cpush_cpu5(tessel_core&) {}

inline void pmmu_cpu5(tessel_core& c) {
    if (!c.has_pmmu) c.raise_line_f();
}
inline void pflusha_cpu5(tessel_core& c) { pmmu_cpu5(c); }
inline void pflushan_cpu5(tessel_core& c) { pmmu_cpu5(c); }
inline void ptest_cpu5(tessel_core& c) { pmmu_cpu5(c); }

}  // namespace ec020
