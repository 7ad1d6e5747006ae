// The handler of every pattern-table entry by name ("op_<form>"), for the tests: the generator
// writes the list from the family descriptions beside the tables, and only the tests link it
// (the program dispatches through tessel_core::opcode_call_table and needs no names).
#pragma once

#include <cstddef>
#include <cstdint>

#include "cpu/m68ec020/tessel_core.h"

namespace ec020_test {

extern const char* const handler_names[];  // entry i of the pattern table; a null pointer ends it

// The handler the dispatch tables give an opcode (once a core has started).
inline const char* handler_of(uint32_t opcode) { return handler_names[tessel_core::opcode_state_table[opcode]]; }

// The pattern table's entries before the one with mask 0 that ends it.
inline size_t pattern_count() {
    size_t n = 0;
    while (tessel_core::opcode_pattern_table[n].mask != 0) ++n;
    return n;
}

}  // namespace ec020_test
