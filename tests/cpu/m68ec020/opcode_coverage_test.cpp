/*
 * Checks the core's opcode map against a disassembler's listing: each line's mnemonic is turned
 * into handler family words, and the name of the handler that the core runs for that opcode has to
 * fit one of them. A disagreement passes only through a row of the allow list, and a row that
 * excuses nothing fails the test at the end, so the list can't outlive its reasons. The listing
 * must run from 0x0000 to 0xffff in order, one line per opcode. Where the build names no listing,
 * the test skips itself.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cpu/m68ec020/tessel_core.h"
#include "support/handler_names.h"

namespace {

// Disassembler mnemonics whose handler family word differs from the mnemonic itself.
struct renamed { const char* mnemonic; const char* family; };
// A mnemonic found here gets size 0 in readings_of(), so matches() compares the family alone:
// chk2b accepts an op_chk2cmp2 handler whatever size its name carries.
const renamed renames[] = {
    {"mulul", "mull"},  {"mulsl", "mull"},  {"divul", "divl"},     {"divsl", "divl"},
    {"divull", "divl"}, {"divsll", "divl"}, {"chk2b", "chk2cmp2"}, {"chk2w", "chk2cmp2"},
    {"chk2l", "chk2cmp2"}, {"cmp2b", "chk2cmp2"}, {"cmp2w", "chk2cmp2"}, {"cmp2l", "chk2cmp2"},
    {"extbl", "extb"},
};

// Opcodes on which the handler may differ from the disassembler's reading, with the reason.
// A row applies when (opcode & mask) == match, the disassembly starts with `disassembly` and
// the handler's name with `handler`.
struct allowed { uint32_t match, mask; const char* disassembly; const char* handler; const char* reason; };
// Row order matters, because the first fitting row takes the opcode and is the one marked used. A
// .short at 0xf248 run by op_cpdbcc goes to the 0xf200 row, not to the wider op_cp row below. Both
// strings are prefixes, and an empty one fits any text.
const allowed allow_list[] = {
    {0xa000, 0xf000, ".short", "op_line_a", "line A holds no instructions: the line-A exception"},
    {0xf000, 0xfe00, "", "op_pmmu", "the MMU group: no MMU on the 68EC020, every form traps as line F"},
    {0xf200, 0xfe00, "", "op_cp", "FPU forms (coprocessor 1): no FPU, the coprocessor handlers trap or do nothing"},
    {0xf000, 0xf000, ".short", "op_line_f",
     "line-F words without a name, the 68040's CINV, CPUSH, PFLUSH, PTEST and MOVE16 among them"},
    {0xf000, 0xf000, ".short", "op_cp", "coprocessors 2-7: the coprocessor-interface no-ops and line-F traps"},
    {0xf048, 0xfff8, "pdb", "op_cpdbcc",
     "the MMU's PDBcc: the coprocessor DBcc pattern has more mask bits than the MMU group and wins, a no-op"},
    {0xf078, 0xfff8, "p", "op_cptrapcc",
     "the MMU's PScc and PTRAPcc words in 0xf078-0xf07f: the coprocessor TRAPcc pattern wins, a no-op"},
    {0x5108, 0xf1f8, "subqb", "op_illegal", "SUBQ.B to an address register does not exist; the disassembler takes it"},
    {0x4afd, 0xffff, "swbeg", "op_illegal", "a disassembler pseudo-op (switch table), no instruction"},
};

// The underscore keeps one family from swallowing another: "or" accepts op_or_b_d_d but not
// op_ori_b_i_d. rfind at position 0 is a plain prefix test.
bool in_family(const std::string& handler, const std::string& family) {
    const std::string p = "op_" + family;
    return handler == p || handler.rfind(p + "_", 0) == 0;
}

// The family words a mnemonic may stand for: the mnemonic itself, or without its size letter
// (s is a short branch, the handlers' b).
struct reading { std::string family; char size; };
std::vector<reading> readings_of(const std::string& mnemonic) {
    for (const auto& r : renames)
        if (mnemonic == r.mnemonic) return {{r.family, 0}};
    // Both readings stay open, since the last letter may belong to the name: rol gives {rol, 0}
    // and {ro, l}, subqb gives {subqb, 0} and {subq, b}, and bras gives {bras, 0} and {bra, b}.
    std::vector<reading> out = {{mnemonic, 0}};
    const char last = mnemonic.empty() ? 0 : mnemonic.back();
    if (mnemonic.size() > 1 && (last == 'b' || last == 'w' || last == 'l' || last == 's'))
        out.push_back({mnemonic.substr(0, mnemonic.size() - 1), last == 's' ? 'b' : last});
    return out;
}

// The handler belongs to the family, and where both name a size they name the same one.
bool matches(const std::string& handler, const reading& r) {
    if (!in_family(handler, r.family)) return false;
    const size_t at = 3 + r.family.size();  // "op_" + family
    // Sizes are compared only if the part after the family is a single character: in op_or_b_d_d
    // with family "or", at is 5 and the b stands at 6. A letter other than b, w or l does not
    // count as a size and passes.
    if (r.size && handler.size() > at + 1 && handler[at] == '_' &&
        (handler.size() == at + 2 || handler[at + 2] == '_')) {
        const char s = handler[at + 1];
        if ((s == 'b' || s == 'w' || s == 'l') && s != r.size) return false;
    }
    return true;
}

const allowed* allowed_for(uint32_t opcode, const std::string& text, const std::string& handler) {
    for (const auto& a : allow_list)
        if ((opcode & a.mask) == a.match && text.rfind(a.disassembly, 0) == 0 && handler.rfind(a.handler, 0) == 0)
            return &a;
    return nullptr;
}

}  // namespace

TEST(Ec020OpcodeCoverage, EveryOpcodeRunsTheFamilyTheDisassemblerReads) {
#ifndef IC_EC020_OPCODE_LISTING
    GTEST_SKIP() << "no m68k objdump to disassemble with";
#else
    std::ifstream in(IC_EC020_OPCODE_LISTING);
    ASSERT_TRUE(in) << IC_EC020_OPCODE_LISTING;
    tessel_core c;
    c.start();
    std::string line;
    uint32_t expected_opcode = 0;
    int mismatches = 0;
    std::vector<bool> used(std::size(allow_list), false);
    while (std::getline(in, line)) {
        // Four hex digits, one separator and at least one character of text.
        ASSERT_GE(line.size(), 6u);
        const uint32_t opcode = static_cast<uint32_t>(std::stoul(line.substr(0, 4), nullptr, 16));
        ASSERT_EQ(opcode, expected_opcode++);
        const std::string text = line.substr(5);
        std::string mnemonic;
        std::istringstream(text) >> mnemonic;
        const std::string handler = ec020_test::handler_of(opcode);
        // The disassembler writes .short for a word it can't read, so op_illegal is expected
        // there; line-A and line-F words then need the allow list.
        const std::vector<reading> readings =
            mnemonic == ".short" ? std::vector<reading>{{"illegal", 0}} : readings_of(mnemonic);
        bool ok = false;
        for (const auto& r : readings) ok = ok || matches(handler, r);
        if (ok) continue;
        if (const allowed* a = allowed_for(opcode, text, handler)) {
            // The row's offset in allow_list is its index in used, so both must keep the same
            // length and order.
            used[static_cast<size_t>(a - allow_list)] = true;
            continue;
        }
        // Only the first 40 mismatches are printed, but counting goes on so the check after the
        // loop shows the total.
        if (++mismatches <= 40) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "%04x", opcode);
            ADD_FAILURE() << hex << ": the disassembler reads \"" << text << "\", the core runs " << handler;
        }
    }
    // The loop checks only lines that exist, so a listing cut short is caught here.
    EXPECT_EQ(expected_opcode, 0x10000u);
    EXPECT_EQ(mismatches, 0);
    for (size_t i = 0; i < std::size(allow_list); ++i)
        EXPECT_TRUE(used[i]) << "allow-list row no longer needed: " << allow_list[i].reason;
#endif
}
