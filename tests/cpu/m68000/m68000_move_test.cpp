// MOVE and MOVEA: cost and bus traffic of every state, the 68EC020 cross-check, and the
// edge cases of flags, byte lanes, interrupts, address errors and the early hand-over.
#include <gtest/gtest.h>

#include "support/m68000_crosscheck.h"
#include "support/m68000_move_cases.h"
#include "support/m68000_ori_fixture.h"
#include "support/m68000_split_cases.h"

namespace {

constexpr uint32_t at = move_code_at;

struct move_run {
    m68000_test_machine m{small_memory};
    m68000_device& d = m.dev();
};

// Runs the state's full-run handler alone with a budget that lasts.
int32_t run_state_alone(m68000_device& d) {
    d.cycles_left = 1000;
    (d.*d.full_handlers[d.state_index])();
    return 1000 - d.cycles_left;
}

}  // namespace

TEST(M68000Move, EveryStateTakesItsCyclesAndAccesses) {
    for (uint16_t s : move_states()) {
        for (bool long_index : {false, true}) {
            move_run r;
            std::mt19937 rng(s);
            auto code = build_move(r.m, rng, s, {long_index, false});
            ASSERT_EQ(r.d.state_index, s);
            r.m.log.clear();
            int32_t used = run_state_alone(r.d);
            EXPECT_EQ(used, move_cycles(code[0])) << "state " << s;
            EXPECT_EQ(int(r.m.log.size()), move_accesses(code[0])) << "state " << s;
            EXPECT_EQ(r.d.resume_point, 0) << "state " << s;
            // The next instruction is ready: its opcode in ird, the word after it in ir.
            uint32_t next = at + 2 * uint32_t(code.size());
            EXPECT_EQ(r.d.pc, next + 2) << "state " << s;
            EXPECT_EQ(r.d.fetch_addr, next + 4) << "state " << s;
            EXPECT_EQ(r.d.ird, r.m.word(next)) << "state " << s;
            EXPECT_EQ(r.d.next_opcode, r.d.ird) << "state " << s;
            EXPECT_EQ(r.d.ir, r.m.word(next + 2)) << "state " << s;
            EXPECT_EQ(r.d.const_reg, 0) << "state " << s;   // ORI.B follows
        }
    }
}

TEST(M68000CrossCheck, MoveAgreesWithThe68EC020) {
    const move_layout l{0x10000, 0x1fff0, 0x4000, 0x7ff0};
    int same = 0, address_error = 0;
    for (uint16_t s : move_states()) {
        std::mt19937 rng(0x3100u + s);
        for (int i = 0; i < 50; ++i) {
            move_choice c{(i & 1) != 0, i % 10 == 9};
            cross_input in = random_cross_input(rng, move_code(rng, s, l, c));
            cross_result r = cross_check(in);
            EXPECT_NE(r.outcome, cross_outcome::differ) << "state " << s << ", input " << i << ": " << r.diff;
            same += r.outcome == cross_outcome::same;
            address_error += r.outcome == cross_outcome::address_error;
        }
    }
    EXPECT_GT(same, 304 * 40);
    RecordProperty("address_errors", address_error);
}

TEST(M68000Move, SplitRunCoversEveryState) {
    // One case per state, one more on the long-index path of each indexed form and one
    // with odd displacements wherever the form has one.
    EXPECT_GE(split_cases("move").size(), 304u + 2 * 104u);
}
