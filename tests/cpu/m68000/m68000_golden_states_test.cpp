// The record of every state: each split-run case (every state of the table, each path it
// can take) run whole, and run again with a stop after each of its accesses, the device
// saved and reloaded into a new one at every stop. The reference file keeps, per case,
// hashes of the whole run's bus log, its fields record and its memory, and one hash over
// the record saved at every stop and the outcome of the stopped run. A change to what any
// state does at any of its steps (an internal transfer included: the record holds every
// field) shows here, named by its case.
//
// M68000_STATES_OUT=<file> writes a new reference from this build; M68000_STATES_FULL=<file>
// writes the same runs in full (bus logs, every record in hex), to compare two builds with
// diff when a hash differs.
//
// Records saved by an earlier build must also load and finish the same way: the reference
// file earlier_records.txt holds the records that build saved at every stop of a few
// immediate and bit forms, whose operand address sat in other fields at some stops
// (M68000_RECORDS_OUT=<file> writes them from this build).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <set>
#include <sstream>

#include "support/m68000_ori_fixture.h"
#include "support/m68000_split_cases.h"

namespace {

// 32 bits of the hash are plenty to tell a changed run from the recorded one.
std::string short_hash(const fnv64& f) {
    char t[9];
    std::snprintf(t, sizeof t, "%08x", static_cast<unsigned>(f.h ^ (f.h >> 32)));
    return t;
}

std::string log_text(const std::vector<bus_event>& log, size_t from = 0) {
    std::string s;
    for (size_t i = from; i < log.size(); ++i) s += describe(log[i]) + "\n";
    return s;
}

// The latches an instruction may leave behind, set from the case's name before its own
// set-up (which overrides what it needs): a transfer a state makes into one of them, or
// takes from one, shows in the record however the case starts.
void seed_latches(m68000_test_machine& m, const std::string& name) {
    fnv64 h;
    h.add(name);
    std::mt19937 rng(uint32_t(h.h));
    m68000_device& d = m.dev();
    d.addr_temp = rng();
    d.imm_latch = rng();
    d.bus_addr = rng() & 0xfffffe;
    d.vector_addr = rng() & 0x3fc;
    d.aux_flag = rng();
    d.movem_index = rng() % 17;
    d.movem_mask = uint16_t(rng());
    d.alu_flags = uint16_t(rng() & 0x1f);
    d.sr_latch = uint16_t(rng());
    d.data_out = uint16_t(rng());
    d.data_in = uint16_t(rng());
    d.alu_result = uint16_t(rng());
    d.operand_hi = uint16_t(rng());
    d.operand = uint16_t(rng());
    d.bus_cycle_kind = uint16_t(rng());
    d.fault_kind = uint16_t(rng());
    d.bit_number = uint8_t(rng());
}

split_case seeded(const split_case& c) {
    return {c.what, [c](m68000_test_machine& m) {
                seed_latches(m, c.what);
                c.setup(m);
            }, c.budget};
}

// One state run from its first step to its end, as the run loop made it.
struct state_run {
    int state;
    int32_t cycles;
    size_t first, end;    // its accesses in the case's bus log
    bool complete;        // ended by its own end step, not by the budget or a fault exit
    std::vector<int> points;
};

struct case_result {
    std::string line;     // the case's hashes in the reference
    std::string full;     // the same runs in full
    std::vector<state_run> runs;
};

// What m68000_device::run does, one state at a time, to see where each state begins and
// ends and what it costs.
std::vector<state_run> states_of(const split_case& c) {
    m68000_test_machine m(small_memory);
    c.setup(m);
    m68000_device& d = m.dev();
    std::vector<state_run> runs;
    const int64_t left = int64_t(c.budget) - int64_t(d.cycles_owed);
    if (left <= 0) return runs;
    d.cycles_left = int32_t(left);
    d.cycles_owed = 0;
    for (int pass = 0; pass < 4; ++pass) {
        if (d.cycles_left > 0 && d.resume_point != 0) {
            size_t a = m.log.size();
            call_resume(d);
            runs.push_back({d.state_index, 0, a, m.log.size(), false, {}});
        }
        // Every state charges at least one cycle or spends the budget: the loop ends.
        while (d.cycles_left > 0) {
            if (d.state_index >= 6) {
                d.instr_pc = d.pc - 2;
                d.running_opcode = d.ird;
            }
            const int s = d.state_index;
            const int32_t before = d.cycles_left;
            const size_t a = m.log.size();
            call_full(d);
            const bool fault_exit = (d.state_index == 1 || d.state_index == 2) && s != d.state_index;
            runs.push_back({s, before - d.cycles_left, a, m.log.size(),
                            d.resume_point == 0 && d.post_run_request == 0 && !fault_exit, {}});
        }
        if (d.post_run_request == 0) break;
        d.finish_post_run();
    }
    return runs;
}

case_result record_case(const split_case& c, bool want_full) {
    case_result r;
    const outcome whole = run_whole(c);
    fnv64 log_hash, fields_hash, mem_hash, stops_hash;
    log_hash.add(log_text(whole.log));
    fields_hash.add(whole.fields);
    mem_hash.add(whole.mem);
    std::ostringstream full;
    if (want_full) full << "case " << c.what << "\n" << log_text(whole.log) << "fields " << hex(whole.fields) << "\n";

    // Stopped after every access in turn: the record at each stop, then the run goes on
    // in a new device loaded from it.
    r.runs = states_of(c);
    m68000_test_machine m(small_memory);
    c.setup(m);
    int32_t budget = c.budget;
    for (size_t guard = 0; guard <= whole.log.size() + 1; ++guard) {
        m.cut_after_access = int(m.log.size());
        m.run(budget);
        if (m.log.size() <= size_t(m.cut_after_access)) break;   // the budget ran out first
        m.cut_after_access = -1;
        state_writer w;
        m.dev().save_state(w);
        stops_hash.add(w.bytes);
        if (want_full) full << "stop after access " << m.log.size() - 1 << " record " << hex(w.bytes) << "\n";
        const size_t access = m.log.size() - 1;
        const m68000_device& d = m.dev();
        for (auto& s : r.runs)
            if (access >= s.first && access < s.end && d.state_index == s.state && d.resume_point != 0 &&
                (s.points.empty() || s.points.back() != d.resume_point))
                s.points.push_back(d.resume_point);
        if (!m.reload()) {
            r.line = "reload failed";
            return r;
        }
        budget = m.taken_by_cut;
    }
    const outcome stopped = result(m);
    stops_hash.add(log_text(stopped.log));
    stops_hash.add(stopped.fields);
    stops_hash.add(stopped.mem);
    if (want_full) full << "after the stops\n" << log_text(stopped.log) << "fields " << hex(stopped.fields) << "\n";

    r.line = short_hash(log_hash) + " " + short_hash(fields_hash) + " " + short_hash(mem_hash) + " " +
             short_hash(stops_hash);
    r.full = full.str();
    return r;
}

struct golden {
    std::vector<std::string> names;
    std::vector<case_result> results;
};

const golden& current() {
    static const golden g = [] {
        golden out;
        const bool want_full = std::getenv("M68000_STATES_FULL") != nullptr;
        std::vector<split_case> cases = split_cases();
        // The halt state makes no access, so it has no split-run case: only the record.
        cases.push_back({"halt", [](m68000_test_machine& m) {
                             m.set_status(0x2700);
                             m.dev().state_index = 3;
                         }, 40});
        for (const auto& c : cases) {
            out.names.push_back(c.what);
            out.results.push_back(record_case(seeded(c), want_full));
        }
        return out;
    }();
    return g;
}

// ---- The paths of the state table -------------------------------------------------------

struct table_path {
    int fixed;           // cycles of the fixed steps
    bool open;           // routine or per-pass cycles come on top
    std::regex points;   // the resume points, a loop's as a repeat
    std::string text;
};

struct table_row {
    std::string form;
    std::vector<table_path> paths;
    std::map<std::string, int> named;   // name=N: a second point of one access
};

// "2-6,(8,10),12" -> "2,4,6,(?:8,10,)*12," for the points joined with commas, each followed
// by one; a named point may stand in place of any of them.
std::string points_pattern(const std::string& s, const std::map<std::string, int>& named) {
    if (s == "-") return "";
    std::string out;
    std::stringstream in(s);
    std::string part;
    while (std::getline(in, part, ',')) {
        bool open = part[0] == '(', close = part.back() == ')';
        if (open) part = part.substr(1);
        if (close) part.pop_back();
        int a = std::stoi(part), b = a;
        if (auto dash = part.find('-'); dash != std::string::npos) b = std::stoi(part.substr(dash + 1));
        if (open) out += "(?:";
        for (int p = a; p <= b; p += 2) {
            std::string alt = std::to_string(p);
            for (const auto& n : named) alt += "|" + std::to_string(n.second);
            out += "(?:" + alt + "),";
        }
        if (close) out += ")*";
    }
    return out;
}

std::map<int, table_row> table_rows() {
    std::map<int, table_row> t;
    std::ifstream in(M68000_STATES_DIR "/decode_list.txt");
    std::string line;
    while (std::getline(in, line)) {
        line = line.substr(0, line.find('#'));
        std::istringstream l(line);
        std::string state, pattern, mask, form, cycles, points, extra;
        if (!(l >> state >> pattern >> mask >> form >> cycles >> points)) continue;
        table_row& row = t[std::stoi(state)];
        row.form = form;
        while (l >> extra) row.named[extra.substr(0, extra.find('='))] = std::stoi(extra.substr(extra.find('=') + 1));
        std::stringstream cs(cycles), ps(points);
        std::string c, p;
        while (std::getline(cs, c, '|') && std::getline(ps, p, '|'))
            row.paths.push_back({std::stoi(c), c.find('+') != std::string::npos,
                                 std::regex(points_pattern(p, row.named)), c + " " + p});
    }
    return t;
}

std::string joined(const std::vector<int>& pts) {
    std::string s;
    for (int p : pts) s += std::to_string(p) + ",";
    return s;
}

}  // namespace

TEST(M68000Golden, EveryStateAsRecorded) {
    const golden& g = current();
    std::ostringstream now;
    now << "# case <name>: hashes of the whole run's bus log, its fields record, its memory, and of the\n"
           "# records at every stop with the stopped run's outcome (m68000_golden_states_test.cpp)\n";
    for (size_t i = 0; i < g.names.size(); ++i) now << "case " << g.names[i] << ": " << g.results[i].line << "\n";
    if (const char* out = std::getenv("M68000_STATES_FULL")) {
        std::ofstream f(out);
        for (const auto& r : g.results) f << r.full;
    }
    if (const char* out = std::getenv("M68000_STATES_OUT")) {
        std::ofstream(out) << now.str();
        GTEST_SKIP() << "wrote " << out;
    }
    std::ifstream in(M68000_DATA_DIR "/golden_states.txt");
    ASSERT_TRUE(in) << "missing golden_states.txt";
    std::map<std::string, std::string> want;
    std::string line;
    while (std::getline(in, line)) {
        const size_t colon = line.rfind(": ");
        if (line.rfind("case ", 0) == 0 && colon != std::string::npos)
            want[line.substr(5, colon - 5)] = line.substr(colon + 2);
    }
    EXPECT_EQ(want.size(), g.names.size()) << "the reference and this build have different cases";
    int differ = 0;
    for (size_t i = 0; i < g.names.size(); ++i) {
        auto w = want.find(g.names[i]);
        if (w == want.end()) {
            ADD_FAILURE() << "case not in the reference: " << g.names[i];
            continue;
        }
        if (w->second != g.results[i].line && ++differ <= 20)
            ADD_FAILURE() << g.names[i] << " (log fields memory stops)\n  reference  " << w->second
                          << "\n  this build " << g.results[i].line;
    }
    if (differ) ADD_FAILURE() << differ << " cases differ from the reference";
}

// The immediate and bit forms whose earlier records are kept: the extension-word modes of
// each shape (word and long index, (xxx).W and (xxx).L, PC-relative).
bool earlier_record_case(const split_case& c) {
    static const int states[] = {23, 24, 26, 32, 35, 46, 53, 56, 88, 131, 158, 230};
    for (int s : states)
        if (c.what.rfind("state " + std::to_string(s) + " ", 0) == 0) return true;
    return false;
}

TEST(M68000Golden, RecordsOfTheEarlierBuildResumeTheSame) {
    std::vector<split_case> cases;
    for (const auto& c : split_cases("imm_bits"))
        if (earlier_record_case(c)) cases.push_back(c);
    ASSERT_FALSE(cases.empty());
    if (const char* out = std::getenv("M68000_RECORDS_OUT")) {
        std::ofstream f(out);
        for (const auto& c : cases) {
            const size_t accesses = run_whole(c).log.size();
            for (size_t j = 0; j < accesses; ++j) {
                m68000_test_machine m(small_memory);
                c.setup(m);
                const int first = m.dev().state_index;
                m.cut_after_access = int(j);
                m.run(c.budget);
                if (m.dev().state_index != first || m.dev().resume_point == 0) break;   // the next instruction
                state_writer w;
                m.dev().save_state(w);
                f << "case " << c.what << ": " << j << " " << hex(w.bytes) << "\n";
            }
        }
        GTEST_SKIP() << "wrote " << out;
    }
    std::ifstream in(M68000_DATA_DIR "/earlier_records.txt");
    ASSERT_TRUE(in) << "missing earlier_records.txt";
    std::string line;
    int checked = 0;
    while (std::getline(in, line)) {
        const size_t colon = line.rfind(": ");
        if (line.rfind("case ", 0) != 0 || colon == std::string::npos) continue;
        const std::string name = line.substr(5, colon - 5);
        std::istringstream rest(line.substr(colon + 2));
        int cut = 0;
        std::string record;
        rest >> cut >> record;
        const split_case* c = nullptr;
        for (const auto& k : cases)
            if (k.what == name) c = &k;
        ASSERT_NE(c, nullptr) << "no case " << name;
        const outcome want = run_whole(*c);

        // This build's memory and bus traffic up to the stop, then the earlier record in
        // place of this build's own, in a new device.
        m68000_test_machine m(small_memory);
        c->setup(m);
        m.cut_after_access = cut;
        m.run(c->budget);
        m.cut_after_access = -1;
        std::vector<uint8_t> bytes = unhex(record);
        auto fresh = std::make_unique<m68000_device>();
        fresh->start();
        state_reader r(bytes.data(), bytes.size());
        ASSERT_TRUE(fresh->load_state(r)) << name << ", stop after access " << cut;
        m.owned = std::move(fresh);
        m.attach(*m.owned);
        m.run(m.taken_by_cut);
        const outcome got = result(m);
        EXPECT_EQ(log_text(got.log), log_text(want.log)) << name << ", stop after access " << cut;
        EXPECT_EQ(got.fields, want.fields) << name << ", stop after access " << cut;
        EXPECT_TRUE(got.mem == want.mem) << name << ", stop after access " << cut;
        ++checked;
    }
    EXPECT_GT(checked, 0);
}

TEST(M68000Golden, RecordCoversEveryStateAndPath) {
    const golden& g = current();
    const auto table = table_rows();
    ASSERT_EQ(table.size(), size_t(m68000_device::state_count)) << "every state has its paths in the table";
    std::map<int, std::set<size_t>> covered;
    std::map<int, std::set<int>> points_seen;
    for (const auto& r : g.results)
        for (const auto& s : r.runs) {
            points_seen[s.state].insert(s.points.begin(), s.points.end());
            if (!s.complete) continue;
            const table_row& row = table.at(s.state);
            const auto& paths = row.paths;
            for (size_t k = 0; k < paths.size(); ++k) {
                const auto& p = paths[k];
                // The halt state spends whatever budget it finds.
                const bool cycles_fit = row.form == "halt" || (p.open ? s.cycles >= p.fixed : s.cycles == p.fixed);
                if (cycles_fit && std::regex_match(joined(s.points), p.points)) covered[s.state].insert(k);
            }
        }
    // ST, SF, DBT, DBF and BRA test a condition that never changes: their steps carry the
    // other path too, which no run can take.
    const std::regex fixed_condition("(s[tf]|db[tf]|bra)_.*");
    for (const auto& [state, row] : table) {
        if (std::regex_match(row.form, fixed_condition)) {
            EXPECT_FALSE(covered[state].empty()) << "state " << state << " " << row.form << " is run by no case";
            continue;
        }
        for (size_t k = 0; k < row.paths.size(); ++k)
            EXPECT_TRUE(covered[state].count(k))
                << "state " << state << " " << row.form << " path " << row.paths[k].text << " is run by no case";
        for (const auto& [name, point] : row.named)
            EXPECT_TRUE(points_seen[state].count(point))
                << "state " << state << " " << row.form << " stops at " << name << "=" << point << " in no case";
    }
}
