// Split-run equivalence: a state run in one piece and the same state stopped after each
// of its accesses in turn, or run one to seven cycles at a time, with the device saved and
// loaded into a new one at every stop, must make the same bus traffic and leave the same
// device fields, memory and cycle account.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/m68000_expect.h"
#include "support/m68000_ori_fixture.h"
#include "support/m68000_split_cases.h"

namespace {

void compare(const outcome& want, const outcome& got, const std::string& how) {
    ASSERT_EQ(got.log.size(), want.log.size()) << how;
    for (size_t i = 0; i < want.log.size(); ++i)
        ASSERT_EQ(describe(got.log[i]), describe(want.log[i])) << how << ", access " << i;
    EXPECT_EQ(got.fields, want.fields) << how << ": device fields differ";
    EXPECT_TRUE(got.mem == want.mem) << how << ": memory differs";
}

}  // namespace

TEST(M68000Split, StoppedAtEveryAccessAndReloaded) {
    for (const auto& c : split_cases()) {
        outcome want = run_whole(c);
        ASSERT_FALSE(want.log.empty()) << c.what;

        for (size_t j = 0; j < want.log.size(); ++j) {
            m68000_test_machine m(small_memory);
            c.setup(m);
            m.cut_after_access = int(j);
            m.run(c.budget);
            m.cut_after_access = -1;
            ASSERT_TRUE(m.reload()) << c.what;
            m.run(m.taken_by_cut);
            compare(want, result(m), c.what + ", stopped after access " + std::to_string(j));
        }
    }
}

TEST(M68000Split, OneCyclePerRunWithReloads) {
    for (const auto& c : split_cases()) {
        outcome want = run_whole(c);
        m68000_test_machine m(small_memory);
        c.setup(m);
        for (int32_t i = 0; i < c.budget; ++i) {
            m.run(1);
            ASSERT_TRUE(m.reload()) << c.what;
        }
        compare(want, result(m), c.what + ", one cycle per run");
    }
}

TEST(M68000Split, ShortRunsWithReloads) {
    for (const auto& c : split_cases()) {
        outcome want = run_whole(c);
        for (int32_t slice = 2; slice <= 7; ++slice) {
            m68000_test_machine m(small_memory);
            c.setup(m);
            for (int32_t used = 0; used < c.budget; used += slice) {
                m.run(std::min(slice, c.budget - used));
                ASSERT_TRUE(m.reload()) << c.what;
            }
            compare(want, result(m), c.what + ", runs of " + std::to_string(slice));
        }
    }
}

TEST(M68000Split, ResumeEntriesOutsideTheRecordedPath) {
    // A point above the state's last does nothing; an odd point repeats the access that
    // follows it from bus_addr; point 0 runs the state from its first step.
    ori_fixture f;
    build_ori(f, ori_forms[1]);  // ORI.B #,(A0)
    expect_resume_does_nothing(f.m, 20);

    ori_fixture g;
    build_ori(g, ori_forms[1]);
    m68000_device& e = g.m.dev();
    e.cycles_left = 100;
    e.resume_point = 0;
    call_resume(e);
    EXPECT_EQ(g.m.log.size(), 4u);
    EXPECT_EQ(e.cycles_left, 100 - 16);

    // Point 3: the operand read again at bus_addr, then the rest.
    ori_fixture h;
    build_ori(h, ori_forms[1]);
    m68000_device& k = h.m.dev();
    k.cycles_left = 4;
    k.run();
    ASSERT_EQ(k.resume_point, 2);
    k.bus_addr = h.ea_addr;
    k.resume_point = 3;
    k.cycles_left = 100;
    call_resume(k);
    ASSERT_EQ(h.m.log.size(), 4u);
    EXPECT_EQ(h.m.log[1].address, h.ea_addr & ~1u);
    EXPECT_TRUE(h.m.log[3].write);
    EXPECT_EQ(k.cycles_left, 100 - 12);
}
