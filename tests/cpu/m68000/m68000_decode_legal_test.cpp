// Every opcode against the cross disassembler's reading of it as a 68000 instruction: a
// legal opcode must run its own state (not the illegal-instruction state), and an opcode
// the disassembler does not accept must not be handled. Lines A and F take their own
// exception states and are left out.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/m68000_test_machine.h"

namespace {

constexpr uint32_t slot = 16;   // opcode, four extension words of 0, three NOPs

// The disassembler's text at every slot start, or an empty map when it cannot be run.
std::map<uint32_t, std::string> disassemble_every_opcode() {
    std::map<uint32_t, std::string> text;
    const std::filesystem::path bin = std::filesystem::temp_directory_path() / "m68000_every_opcode.bin";
    std::FILE* f = std::fopen(bin.c_str(), "wb");
    if (!f) return text;
    for (uint32_t op = 0; op < 0x10000; ++op) {
        const uint16_t w[8] = {uint16_t(op), 0, 0, 0, 0, 0x4e71, 0x4e71, 0x4e71};
        for (uint16_t x : w) {
            std::fputc(x >> 8, f);
            std::fputc(x & 0xff, f);
        }
    }
    std::fclose(f);
    const std::string cmd = "m68k-linux-gnu-objdump -D -z -b binary -m m68k:68000 " + bin.string() + " 2>/dev/null";
    std::FILE* p = popen(cmd.c_str(), "r");
    if (!p) return text;
    char line[512];
    while (std::fgets(line, sizeof line, p)) {
        unsigned addr = 0;
        int used = 0;
        if (std::sscanf(line, " %x:%n", &addr, &used) != 1 || addr % slot) continue;
        // "  addr:\thex words\tmnemonic operands"
        const char* tab = std::strchr(line + used + 1, '\t');
        if (!tab) continue;
        std::string m(tab + 1);
        while (!m.empty() && (m.back() == '\n' || m.back() == ' ')) m.pop_back();
        text[addr / slot] = m;
    }
    pclose(p);
    std::filesystem::remove(bin);
    return text;
}

// Handled: the decode table gives the opcode a state of its own, and that state's full-run
// handler does something (a state not described yet sends it to the illegal state at once,
// charging nothing).
bool handled(m68000_test_machine& m, uint16_t op) {
    m68000_device& d = m.dev();
    if (d.decoded_state(op) == m68000_device::illegal_state) return false;
    m.poke_words(0x1000, {op, 0, 0, 0, 0, 0, 0});
    for (int i = 0; i < 8; ++i) d.regs[i] = 0x100 * uint32_t(i);
    for (int i = 8; i < 15; ++i) d.regs[i] = 0x4000 + 0x100 * uint32_t(i);
    m.set_status(0x2700, 0x8000);
    m.enter_instruction(0x1000);
    call_full_at_start(d, 1);
    return d.cycles_left != 1 || d.state_index != m68000_device::illegal_state;
}

// What the disassembler reads but the 68000 does not have: SWBEG.L (0x4afd, an assembler
// pseudo-instruction) and SUBQ.B to an address register (byte size on An is no 68000
// instruction; the disassembler rejects the ADDQ.B twin).
bool disassembler_only(uint16_t op) { return op == 0x4afd || (op & 0xf1f8) == 0x5108; }

}  // namespace

TEST(M68000Decode, LegalOpcodesRunTheirStatesAndOnlyThey) {
    const std::map<uint32_t, std::string> text = disassemble_every_opcode();
    if (text.size() < 0x10000) GTEST_SKIP() << "m68k-linux-gnu-objdump not available";
    m68000_test_machine m(1u << 18);
    std::vector<uint16_t> unhandled, not_legal;
    for (uint32_t op = 0; op < 0x10000; ++op) {
        const unsigned line = op >> 12;
        if (line == 0xa || line == 0xf) continue;
        const std::string& t = text.at(op);
        const bool legal = t.rfind(".short", 0) != 0 && t != "illegal" && !disassembler_only(uint16_t(op));
        const bool h = handled(m, uint16_t(op));
        if (legal && !h) unhandled.push_back(uint16_t(op));
        if (!legal && h) not_legal.push_back(uint16_t(op));
    }
    auto list = [](const std::vector<uint16_t>& v) {
        std::string s;
        char b[8];
        for (size_t i = 0; i < v.size() && i < 40; ++i) {
            std::snprintf(b, sizeof b, " %04x", v[i]);
            s += b;
        }
        return s + (v.size() > 40 ? " ..." : "");
    };
    EXPECT_TRUE(unhandled.empty()) << unhandled.size() << " legal opcodes take the illegal-instruction state:"
                                   << list(unhandled);
    EXPECT_TRUE(not_legal.empty()) << not_legal.size() << " illegal opcodes are handled:" << list(not_legal);
}
