// The cases of the split-run test: every state built so far, each set up on a test
// machine with a budget that covers the state and a little of what follows. The golden
// test replays the same cases.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "m68000_test_machine.h"

struct split_case {
    std::string what;
    std::function<void(m68000_test_machine&)> setup;
    int32_t budget;   // the state's cycles and a little of what follows
};

struct outcome {
    std::vector<bus_event> log;
    std::vector<uint8_t> fields;
    std::vector<uint8_t> mem;
};

outcome result(m68000_test_machine& m);
outcome run_whole(const split_case& c);

// The reference files keep saved records as hex text and whole runs as FNV-1a hashes.
std::string hex(const std::vector<uint8_t>& b);
std::vector<uint8_t> unhex(const std::string& s);

struct fnv64 {
    uint64_t h = 1469598103934665603ull;
    void add(const void* p, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            h ^= static_cast<const uint8_t*>(p)[i];
            h *= 1099511628211ull;
        }
    }
    void add(const std::string& s) { add(s.data(), s.size()); }
    void add(const std::vector<uint8_t>& b) { add(b.data(), b.size()); }
};

// Each family's cases register themselves from their own file:
//   static const split_group move_group("move", move_cases);
// The split-run test walks every group; split_cases(name) gives one group.
struct split_group {
    split_group(const char* name, std::vector<split_case> (*make)());
};
std::vector<split_case> split_cases(const char* group = nullptr);

// The exception vectors 0x08-0x2c all point at 0x3000; level 6 acknowledges vector 0x40.
void split_vectors(m68000_test_machine& m);
