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

// The fourteen bytes an address or bus error pushes on a supervisor stack that stood at
// 0x8000: the status word, the fault address, the opcode register, SR and the PC.
inline void expect_fault_frame(const m68000_test_machine& m, uint16_t status, uint32_t fault, uint16_t opcode,
                               uint16_t sr, uint32_t pc) {
    EXPECT_EQ(m.word(0x7ff2), status) << "status word";
    EXPECT_EQ(m.lng(0x7ff4), fault) << "fault address";
    EXPECT_EQ(m.word(0x7ff8), opcode) << "opcode register";
    EXPECT_EQ(m.word(0x7ffa), sr) << "SR";
    EXPECT_EQ(m.lng(0x7ffc), pc) << "PC";
}

// One instruction's words at `at` on a 256 KiB machine, under the given SR and supervisor stack
// pointer; go() runs it for exactly its cycles. Each family's tests add what their instructions
// need around it (the words after, vectors, a user stack).
struct one_instruction {
    static constexpr uint32_t at = 0x1000;
    m68000_test_machine m{1u << 18};
    m68000_device& d = m.dev();
    one_instruction(std::initializer_list<uint16_t> words, uint16_t sr, uint32_t ssp = 0x8000) {
        m.poke_words(at, words);
        m.set_status(sr, ssp);
    }
    void go(int cycles) {
        m.enter_instruction(at);
        run_exactly(m, cycles);
    }
    uint16_t ccr() const { return uint16_t(d.sr & 0x1f); }
};
