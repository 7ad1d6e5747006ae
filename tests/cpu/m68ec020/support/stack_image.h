// Compares memory with a list of big-endian words, naming the first differing offset.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <sstream>

#include "trace_bus.h"

// Returns an AssertionResult instead of failing by itself, so callers wrap it in EXPECT_TRUE and
// append their own case text. Words run upward from `address`, and an empty list succeeds.
inline testing::AssertionResult memory_holds(const trace_bus& bus, uint32_t address,
                                             std::initializer_list<uint16_t> words) {
    uint32_t offset = 0;
    for (uint16_t w : words) {
        const uint32_t got = bus.peek16(address + offset);
        if (got != w) {
            std::ostringstream text;
            // The offset prints in decimal, the words in hex.
            text << "at +" << offset << ": 0x" << std::hex << got << " instead of 0x" << w;
            return testing::AssertionFailure() << text.str();
        }
        offset += 2;
    }
    return testing::AssertionSuccess();
}
