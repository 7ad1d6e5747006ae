/*
 * Checks the opcode tables that the run loop depends on. An opcode indexes opcode_state_table, and
 * the entry found there indexes both the handler table and the call table; cycles are looked up by
 * opcode directly. The tests call start() before they read these static tables. Sample opcodes are
 * compared first, then all 65536 against a plain search of the pattern table, then the patterns
 * with each other, and last the size of whole instruction families.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>

#include "support/handler_names.h"
#include "support/trace_bus.h"

namespace {

using ec020_test::handler_names;
using ec020_test::pattern_count;

std::string handler_of(uint32_t opcode) { return ec020_test::handler_of(opcode); }

struct spot { uint32_t opcode; const char* handler; int cycles; };

// op_illegal appears with two costs. 0x4afc has a pattern of its own and costs 4, while an opcode
// that no pattern claims falls to the illegal entry with 0 cycles.
const spot spots[] = {
    {0xf200, "op_cp1_general", 0},
    {0xf2ff, "op_cp1_general", 0},
    {0xf300, "op_cp1_save_restore", 0},
    {0x4afc, "op_illegal", 4},
    {0x4e7c, "op_illegal", 0},  // unclaimed on this model
    {0xf248, "op_cpdbcc", 4},
    {0xf048, "op_cpdbcc", 4},
    {0xf080, "op_pmmu", 8},
    {0xf000, "op_pmmu", 8},     // coprocessor id 0 is the PMMU group
    {0xf040, "op_pmmu", 8},
    {0xf047, "op_pmmu", 8},
    {0xf050, "op_pmmu", 8},
    {0xf077, "op_pmmu", 8},
    {0xf078, "op_cptrapcc", 4},
    {0xf278, "op_cptrapcc_fpu", 4},
    {0xf440, "op_cpscc", 4},
    {0xf400, "op_cpgen", 4},
    {0xf480, "op_cpbcc", 4},
    {0xf600, "op_cpgen", 4},
    {0xf540, "op_line_f", 4},   // the 68040 forms are not installed and fall to line F
    {0xa123, "op_line_a", 4},
    {0x4e73, "op_rte", 20},
    {0x4e72, "op_stop_i", 8},
    {0x4e4f, "op_trap", 4},
    {0x4e76, "op_trapv", 4},
    {0x4e7a, "op_movec_rc_r", 6},
    {0x4e7b, "op_movec_r_rc", 12},
    {0x46fc, "op_move_w_i_sr", 10},
    {0x46fb, "op_move_w_pcix_sr", 15},
    {0x46fd, "op_illegal", 0},
    {0x40c3, "op_move_w_sr_d", 8},
    {0x40fa, "op_illegal", 0},   // MOVE from SR has no PC-relative destination
    {0x4e6f, "op_move_l_usp_a", 2},
    {0x06c5, "op_rtm", 19},
};

}  // namespace

// The run loop's entries of two of the spots (generated beside the tables).
namespace ec020 {
// These are declared here so that their addresses can be compared with entries of
// opcode_call_table.
void call_op_cp1_general(tessel_core& c);
void call_op_illegal(tessel_core& c);
}  // namespace ec020

TEST(Ec020Dispatch, SpotChecks) {
    tessel_core c;
    c.start();
    for (const auto& s : spots) {
        EXPECT_EQ(handler_of(s.opcode), s.handler) << std::hex << s.opcode;
        EXPECT_EQ(tessel_core::opcode_cycle_table[s.opcode], s.cycles) << std::hex << s.opcode;
    }
    // One state index must lead to the member function here and to the matching free function in
    // the call table below. If the two tables went out of step, the same opcode would run
    // different code depending on the table used.
    EXPECT_EQ(tessel_core::opcode_handler_table[tessel_core::opcode_state_table[0xf200]],
              &tessel_core::op_cp1_general);
    EXPECT_EQ(tessel_core::opcode_handler_table[tessel_core::illegal_entry], &tessel_core::op_illegal);
    EXPECT_EQ(tessel_core::opcode_call_table[tessel_core::opcode_state_table[0xf200]], &ec020::call_op_cp1_general);
    EXPECT_EQ(tessel_core::opcode_call_table[tessel_core::illegal_entry], &ec020::call_op_illegal);
}

// The expected entry comes from a linear search in which later rows override earlier ones. Because
// rows are ordered by the number of fixed bits, the last match is also the most specific one.
TEST(Ec020Dispatch, EveryOpcodeRunsTheLastMatchingPattern) {
    tessel_core c;
    c.start();
    const tessel_pattern* t = tessel_core::opcode_pattern_table;
    const size_t n = pattern_count();
    // The name list ends with a null pointer. Finding it at index n proves that names and patterns
    // have the same length, which every lookup by a shared index needs.
    ASSERT_EQ(handler_names[n], nullptr);  // the names cover every entry
    for (size_t i = 1; i < n; ++i)
        ASSERT_LE(std::popcount(t[i - 1].mask), std::popcount(t[i].mask)) << "order at " << i;
    for (uint32_t o = 0; o < 0x10000; ++o) {
        int last = -1;
        for (size_t i = 0; i < n; ++i)
            if ((o & t[i].mask) == t[i].match) last = static_cast<int>(i);
        // With no match the opcode must hold the illegal entry and cost nothing.
        const uint32_t want_state = last < 0 ? tessel_core::illegal_entry : static_cast<uint32_t>(last);
        const uint32_t want_cycles = last < 0 ? 0 : t[last].cycles;
        ASSERT_EQ(tessel_core::opcode_state_table[o], want_state) << std::hex << o;
        ASSERT_EQ(tessel_core::opcode_cycle_table[o], want_cycles) << std::hex << o;
    }
}

// Two patterns with equally many fixed bits that share an opcode would leave the choice to their
// order in the table. Such a pair is accepted only if a more specific row takes the shared
// opcodes, or if the later row is the PMMU group.
TEST(Ec020Dispatch, EqualWeightPatternsNeverShareAnOpcode) {
    tessel_core c;
    c.start();
    const tessel_pattern* t = tessel_core::opcode_pattern_table;
    const size_t n = pattern_count();
    for (size_t i = 0; i < n; ++i) {
        // The scan stops at the first row of another weight, which finds all partners only because
        // the table is sorted by weight.
        for (size_t j = i + 1; j < n && std::popcount(t[j].mask) == std::popcount(t[i].mask); ++j) {
            // If the two rows demand different values for a bit that both fix, no opcode can match
            // both.
            if ((t[i].match ^ t[j].match) & t[i].mask & t[j].mask) continue;
            // Opcodes both claim may all belong to a heavier row (CMPM's two single-A7 byte
            // forms meet only at 0xbf0f, which is (A7)+,(A7)+).
            const uint32_t both_mask = t[i].mask | t[j].mask, both_match = t[i].match | t[j].match;
            // Row k covers the overlap when each bit it fixes is also fixed by the pair, and to
            // the same value. Every opcode that both rows claim then matches k as well, and k wins
            // because it comes later.
            bool heavier = false;
            for (size_t k = j + 1; k < n && !heavier; ++k)
                heavier = std::popcount(t[k].mask) > std::popcount(t[i].mask) && !(t[k].mask & ~both_mask) &&
                          !((both_match ^ t[k].match) & t[k].mask);
            if (heavier) continue;
            // b is the later row, so it is the one that gets the shared opcodes.
            const std::string a = handler_names[i], b = handler_names[j];
            // The PMMU group takes coprocessor id 0 from the general and Scc forms.
            EXPECT_EQ(b, "op_pmmu") << a << " and " << b << " overlap";
        }
    }
}

TEST(Ec020Dispatch, FamilyCounts) {
    tessel_core c;
    c.start();
    struct family { const char* prefix; const char* suffix; int handlers; int opcodes; };
    const family families[] = {
        {"op_move_w_ccr_", "", 8, 6 * 8 + 2},   // d ai pi pd di ix: 8 opcodes each; aw al
        {"op_move_w_", "_ccr", 11, 6 * 8 + 5},
        {"op_move_w_sr_", "", 8, 6 * 8 + 2},
        {"op_move_w_", "_sr", 11, 6 * 8 + 5},
        {"op_move_l_", "usp", 1, 8},
        {"op_move_l_usp_", "", 1, 8},
        {"op_movec_", "", 2, 2},
        {"op_trap", "", 2 + 48, 17 + 48},   // TRAP #0-15, TRAPV and TRAPcc in three forms
    };
    // Handlers are counted over the pattern rows and opcodes over the finished decoding. A row
    // hidden by a more specific one keeps the first number right but lowers the second.
    for (const auto& f : families) {
        int handlers = 0, opcodes = 0;
        for (size_t i = 0; i < pattern_count(); ++i) {
            const std::string name = handler_names[i];
            const std::string p = f.prefix, s = f.suffix;
            // The length test keeps prefix and suffix from sharing characters: op_move_w_sr would
            // otherwise match "op_move_w_" and "_sr" through the same underscore. It also has to
            // come before compare(), whose start position would wrap around for a name shorter
            // than the suffix.
            if (name.rfind(p, 0) == 0 && name.size() >= p.size() + s.size() &&
                name.compare(name.size() - s.size(), s.size(), s) == 0)
                ++handlers;
        }
        for (uint32_t o = 0; o < 0x10000; ++o) {
            const std::string name = handler_of(o);
            const std::string p = f.prefix, s = f.suffix;
            if (name.rfind(p, 0) == 0 && name.size() >= p.size() + s.size() &&
                name.compare(name.size() - s.size(), s.size(), s) == 0)
                ++opcodes;
        }
        EXPECT_EQ(handlers, f.handlers) << f.prefix << "*" << f.suffix;
        EXPECT_EQ(opcodes, f.opcodes) << f.prefix << "*" << f.suffix;
    }
}
