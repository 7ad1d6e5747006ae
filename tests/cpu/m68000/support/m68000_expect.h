// Test helpers that need GoogleTest.
#pragma once

#include <gtest/gtest.h>

#include "m68000_test_machine.h"

// Runs exactly `cycles` and checks that they were all the work there was: nothing owed,
// and what is left of a state stopped at its last access (the odd-address check and the
// end step) costs nothing. The next run would do that rest through the resume handler;
// it is called here directly so that the next state does not start.
inline void run_exactly(m68000_test_machine& m, int32_t cycles) {
    m68000_device& d = m.dev();
    EXPECT_EQ(m.run(cycles), 0u) << "more cycles than expected";
    size_t accesses = m.log.size();
    if (d.resume_point != 0) call_resume(d);
    EXPECT_EQ(d.cycles_left, 0) << "more cycles than expected";
    EXPECT_EQ(d.resume_point, 0) << "more accesses than expected";
    EXPECT_EQ(m.log.size(), accesses);
}

// Calls the resume handler of the current state at `point` with budget to spare and checks
// that it changed nothing and made no access (a point beyond the state's last).
inline void expect_resume_does_nothing(m68000_test_machine& m, uint16_t point) {
    m68000_device& d = m.dev();
    d.resume_point = point;
    d.cycles_left = 100;
    state_writer before;
    d.save_state(before);
    size_t accesses = m.log.size();
    call_resume(d);
    state_writer after;
    d.save_state(after);
    EXPECT_EQ(after.bytes, before.bytes) << "point " << point;
    EXPECT_EQ(m.log.size(), accesses) << "point " << point;
}
