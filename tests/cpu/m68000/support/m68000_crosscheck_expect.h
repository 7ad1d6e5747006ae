// The cross-check's random runs as GoogleTest expectations.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "m68000_crosscheck.h"

struct cross_tally {
    int same = 0, address_error = 0;
};

using cross_code = std::function<std::vector<uint16_t>(int input)>;
using cross_adjust = std::function<void(cross_input&, int input)>;

// Runs `inputs` instances of code(i), each from fixed-seed random registers and memory that
// adjust(in, i) may then change, and expects none to differ. The tally is for the caller's
// own bounds on how many were compared.
inline cross_tally expect_cross_agree(const std::string& what, std::mt19937& rng, int inputs, const cross_code& code,
                                      const cross_adjust& adjust = nullptr) {
    cross_tally t;
    for (int i = 0; i < inputs; ++i) {
        cross_input in = random_cross_input(rng, code(i));
        if (adjust) adjust(in, i);
        const cross_result r = cross_check(in);
        char opcode[8];
        std::snprintf(opcode, sizeof opcode, "%04X", in.code[0]);
        EXPECT_NE(r.outcome, cross_outcome::differ) << what << ", opcode " << opcode << ", input " << i << ": " << r.diff;
        t.same += r.outcome == cross_outcome::same;
        t.address_error += r.outcome == cross_outcome::address_error;
    }
    return t;
}
