// The states built before the state descriptions took their present form, checked against
// what that earlier build did: the bus traffic, fields and memory of every split-run case
// run whole, the resume points each state accepts, and a record that build saved in the
// middle of an ORI.L, which must load and finish the same way. The reference file was
// written by that build (M68000_GOLDEN_OUT=<file> writes a new one from this build).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "support/m68000_ori_fixture.h"
#include "support/m68000_split_cases.h"

namespace {

constexpr int states_then = 36;   // the special states and ORI
constexpr int record_form = 22;   // ORI.L #,(d16,An) in ori_forms
constexpr int record_cut = 3;     // stopped after its fourth access, at resume point 8

void print_outcome(std::ostream& o, const outcome& r, size_t from_access = 0) {
    for (size_t i = from_access; i < r.log.size(); ++i) o << "  " << describe(r.log[i]) << "\n";
    o << "  fields " << hex(r.fields) << "\n";
    fnv64 mem;
    mem.add(r.mem);
    char t[32];
    std::snprintf(t, sizeof t, "%016llx", (unsigned long long)mem.h);
    o << "  memory " << t << "\n";
}

// ORI.L #,(d16,A0) stopped after record_cut + 1 accesses; returns the machine and the
// budget the cut took away.
int32_t stop_mid_ori(ori_fixture& f) {
    f.m.cut_after_access = record_cut;
    f.m.run(ori_forms[record_form].cycles + 6);
    f.m.cut_after_access = -1;
    return f.m.taken_by_cut;
}

std::string current_text() {
    std::ostringstream o;
    for (const auto& c : split_cases("special_ori")) {
        o << "case " << c.what << "\n";
        print_outcome(o, run_whole(c));
    }
    for (int s = 0; s < states_then; ++s) {
        char t[48];
        std::snprintf(t, sizeof t, "points %d %07x\n", s, m68000_device::resume_point_masks[s]);
        o << t;
    }
    ori_fixture f;
    build_ori(f, ori_forms[record_form]);
    int32_t rest = stop_mid_ori(f);
    state_writer w;
    f.m.dev().save_state(w);
    o << "record " << hex(w.bytes) << " " << rest << "\n";
    size_t before = f.m.log.size();
    f.m.run(rest);
    print_outcome(o, result(f.m), before);
    return o.str();
}

}  // namespace

TEST(M68000Golden, StatesBehaveAsTheEarlierBuildDid) {
    std::string now = current_text();
    if (const char* out = std::getenv("M68000_GOLDEN_OUT")) {
        std::ofstream(out) << now;
        GTEST_SKIP() << "wrote " << out;
    }
    std::ifstream in(M68000_DATA_DIR "/golden_runs.txt");
    ASSERT_TRUE(in) << "missing golden_runs.txt";
    std::stringstream want;
    want << in.rdbuf();
    // Line by line, so that a difference names its case.
    std::istringstream a(want.str()), b(now);
    std::string la, lb, where;
    int n = 0;
    while (std::getline(a, la)) {
        ++n;
        if (la.rfind("case ", 0) == 0) where = la;
        ASSERT_TRUE(std::getline(b, lb)) << "this build stops early, at line " << n << " (" << where << ")";
        ASSERT_EQ(lb, la) << "line " << n << " (" << where << ")";
    }
    EXPECT_FALSE(std::getline(b, lb)) << "this build has more lines than the reference";
}

TEST(M68000Golden, RecordSavedByTheEarlierBuildFinishesTheSame) {
    std::ifstream in(M68000_DATA_DIR "/golden_runs.txt");
    ASSERT_TRUE(in);
    std::string line, record;
    int32_t rest = 0;
    std::ostringstream tail;
    bool in_tail = false;
    while (std::getline(in, line)) {
        if (line.rfind("record ", 0) == 0) {
            std::istringstream l(line.substr(7));
            l >> record >> rest;
            in_tail = true;
        } else if (in_tail) {
            tail << line << "\n";
        }
    }
    ASSERT_EQ(record.size(), 2u * m68000_device::saved_size);

    // The memory the record was taken with, then the record itself into a fresh device.
    ori_fixture f;
    build_ori(f, ori_forms[record_form]);
    ori_fixture g;
    build_ori(g, ori_forms[record_form]);
    stop_mid_ori(g);
    f.m.mem = g.m.mem;
    std::vector<uint8_t> bytes = unhex(record);
    state_reader r(bytes.data(), bytes.size());
    ASSERT_TRUE(f.m.dev().load_state(r));
    EXPECT_EQ(f.m.dev().resume_point, 8);
    f.m.log.clear();
    f.m.run(rest);
    std::ostringstream got;
    print_outcome(got, result(f.m));
    EXPECT_EQ(got.str(), tail.str());
}
