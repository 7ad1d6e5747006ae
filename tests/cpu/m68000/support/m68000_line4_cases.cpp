// Split-run cases of the line-4 group: every state 537-784, each with register 0 as its
// operand register, register 1 as its second, and the same extension words, from several
// starting conditions that take the states down each of their paths: a word or a long
// index register, a bound check in bounds, above and below, TRAPV with V set and clear,
// odd operand and stack addresses, an interrupt or a trace pending, MOVEM lists empty and
// full, and the operand words that put MOVEM's indexed and absolute-long operands and
// CHK's bounds at even addresses holding data.
#include <cstdio>

#include "m68000_ori_fixture.h"
#include "m68000_split_cases.h"

namespace {

constexpr uint32_t at = 0x1000;

// Which forms a start matters to.
enum class only { all, indexed, memory, stack, chk, trapv, privileged, movem };

struct start {
    const char* what;
    only forms = only::all;
    uint16_t ext1 = 0x2104;     // index D2.W with d8 4; d16, abs.w, immediate, list (D2, A0, A5)
    uint32_t a0 = 0x4000;
    uint32_t ssp = 0x8000;
    uint32_t d1 = 0x80000001;   // CHK: in bounds
    uint16_t sr = 0x2700;
    uint16_t alu_flags = 0;
    int irq = 0;                // a level raised before the instruction
    uint16_t ext2 = 0x0024;     // the second and third words after the opcode
    uint16_t ext3 = 0x4e71;
};

void set_up(m68000_test_machine& m, uint16_t opcode, const start& s) {
    split_vectors(m);
    // Every data word reads 6: an in-bounds CHK bound, an even return address and vector.
    for (uint32_t a = 0x2000; a < 0xa000; a += 2) m.poke16(a, 0x0006);
    m.set_status(s.sr, s.ssp);
    m68000_device& d = m.dev();
    d.regs[15] = 0x6000;
    d.dreg(0) = 0x00000005;
    d.dreg(1) = s.d1;
    d.dreg(2) = 0x00000010;
    for (unsigned n = 0; n < 7; ++n) d.regs[8 + n] = 0x4100 + 0x100 * n;
    d.regs[8] = s.a0;
    d.alu_flags = s.alu_flags;
    m.poke_words(at, {opcode, s.ext1, s.ext2, s.ext3, 0x4e71, 0x4e71, 0x4e71, 0x4e71, 0x4e71});
    m.enter_instruction(at);
    if (s.irq) d.set_line_state(s.irq, 1);
}

// The opcode of a decode row with register 0 in bits 2-0 and register 1 in bits 11-9.
uint16_t opcode_of(const m68000_device::decode_row& e) {
    uint16_t free = uint16_t(~e.mask);
    return uint16_t(e.pattern | (free & 0x0200));
}

std::vector<split_case> line4_cases() {
    std::vector<split_case> c;
    const start starts[] = {
        {"plain"},
        {"long index", only::indexed, 0x2904},
        {"odd A0", only::memory, 0x2104, 0x4001},
        {"odd stack", only::stack, 0x2104, 0x4000, 0x8001},
        {"bound above", only::chk, 0x2104, 0x4000, 0x8000, 0x00007000},
        {"bound below", only::chk, 0x2104, 0x4000, 0x8000, 0x0000fffb},
        {"V in alu_flags", only::trapv, 0x2104, 0x4000, 0x8000, 0x80000001, 0x2700, 0x02},
        {"trace", only::all, 0x2104, 0x4000, 0x8000, 0x80000001, 0xa700},
        {"interrupt", only::all, 0x2104, 0x4000, 0x8000, 0x80000001, 0x2500, 0, 6},
        {"user mode", only::privileged, 0x2104, 0x4000, 0x8000, 0x80000001, 0x0000},
        {"empty list", only::movem, 0x0000},
        {"full list", only::movem, 0xffff},
        // (d8,A0,D0) and (d8,PC,D0) at 0x4028 and 0x102c, with a word and a long index;
        // (xxx).L at 0x4000.
        {"word index to an even operand", only::movem, 0x2104, 0x4000, 0x8000, 0x80000001, 0x2700, 0, 0, 0x0023},
        {"long index to an even operand", only::movem, 0x2104, 0x4000, 0x8000, 0x80000001, 0x2700, 0, 0, 0x0823},
        {"operand at 0x4000", only::movem, 0x2104, 0x4000, 0x8000, 0x80000001, 0x2700, 0, 0, 0x0000, 0x4000},
        // The bound of (xxx).L at 0x4000 and of (d8,PC,A0.W) at 0x5002: in bounds.
        {"bound read at 0x4000 and above", only::chk, 0x8000, 0x4000, 0x8000, 0x80000001, 0x2700, 0, 0, 0x4000},
    };
    for (const auto* e = m68000_device::decode_list; e->mask != 0; ++e) {
        if (e->state < 537 || e->state > 784) continue;
        const uint16_t op = opcode_of(*e);
        const bool movem = (op & 0xfb80) == 0x4880 && (op & 0x38) != 0;
        const bool control = op >= 0x4e40 && op < 0x4e80;
        const unsigned mode = (op >> 3) & 7;
        const bool applies[] = {
            true,
            !control && (mode == 6 || (op & 0x3f) == 0x3b),
            !control && mode >= 2 && mode <= 6,
            control || (op & 0xffc0) == 0x4e80 || (op & 0xffc0) == 0x4840 || (op & 0xf1c0) == 0x4180 || movem,
            (op & 0xf1c0) == 0x4180,
            op == 0x4e76,
            (op & 0xffc0) == 0x46c0 || (op & 0xfff0) == 0x4e60 || op == 0x4e70 || op == 0x4e72 || op == 0x4e73,
            movem,
        };
        const int32_t budget = movem || op == 0x4e70 ? 170 : 70;
        for (const start& s : starts) {
            if (!applies[int(s.forms)]) continue;
            // A resting STOP makes no access: only the starts that end its rest.
            if (op == 0x4e72 && s.irq == 0 && (s.sr & 0x2000)) continue;
            char what[80];
            std::snprintf(what, sizeof what, "state %u (%04x), %s", e->state, op, s.what);
            c.push_back({what, [op, s](m68000_test_machine& m) { set_up(m, op, s); }, budget});
        }
    }
    return c;
}

const split_group line4_group("line4", line4_cases);

}  // namespace
