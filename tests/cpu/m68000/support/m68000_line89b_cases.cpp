// Split-run cases of opcode lines 8, 9 and B: every form, the indexed ones with both index
// sizes, the byte ones also at odd addresses, the divides on every path, and the exceptions
// the family can meet on its way (an odd operand, an odd stack or vector in a divide by zero,
// an interrupt waiting for the end of the instruction).
#include "m68000_line89b_forms.h"
#include "m68000_ori_fixture.h"
#include "m68000_split_cases.h"

namespace {

constexpr uint32_t handler = 0x6000;   // zeros there: ORI.B #0,D0 over and over

struct divide_case {
    const char* what;
    uint32_t dividend;
    uint16_t divisor;
};

const divide_case divu_cases[] = {
    {"quotient and remainder", 100000, 3},
    {"overflow", 0x00010000, 1},
    {"zero divisor", 0x80000005, 0},
};
const divide_case divs_cases[] = {
    {"positive", 100, 7},
    {"negative dividend", 0xffffff9c, 7},
    {"negative divisor", 100, 0xfff9},
    {"early overflow", 0xffff0000, 1},
    {"late overflow", 0x00008000, 1},
    {"zero divisor", 0x00000005, 0},
};

void place(m68000_test_machine& m, const l89b_form& f, const l89b_setup& s) {
    l89b_instance in(small_memory);
    l89b_build(in, f, s);
    m.take_over(in.m);
    split_vectors(m);
    m.poke32(0x14, handler);
}

std::vector<split_case> line89b_cases() {
    std::vector<split_case> c;
    for (const auto& f : l89b_forms()) {
        const std::string name = l89b_name(f);
        const bool divide = f.op == l89b_op::divu || f.op == l89b_op::divs;
        if (divide) {
            const bool u = f.op == l89b_op::divu;
            for (const auto& dc : u ? std::vector<divide_case>(std::begin(divu_cases), std::end(divu_cases))
                                    : std::vector<divide_case>(std::begin(divs_cases), std::end(divs_cases))) {
                l89b_setup s;
                s.dx = dc.dividend;
                s.operand = dc.divisor;
                const int cycles = (u ? divu_register_cycles(dc.dividend, dc.divisor)
                                      : divs_register_cycles(dc.dividend, dc.divisor)) +
                                   l89b_source_cycles(f);
                c.push_back({name + ", " + dc.what, [f, s](m68000_test_machine& m) { place(m, f, s); }, cycles + 8});
                if (f.mode == l89b_mode::ix || f.mode == l89b_mode::pcix) {
                    l89b_setup l = s;
                    l.long_index = true;
                    c.push_back({name + ", " + dc.what + ", long index", [f, l](m68000_test_machine& m) { place(m, f, l); },
                                 cycles + 8});
                }
            }
            continue;
        }
        const int cycles = l89b_cycles(f);
        c.push_back({name, [f](m68000_test_machine& m) { place(m, f, l89b_setup{}); }, cycles + 8});
        if (f.mode == l89b_mode::ix || f.mode == l89b_mode::pcix) {
            l89b_setup s;
            s.long_index = true;
            c.push_back({name + ", long index", [f, s](m68000_test_machine& m) { place(m, f, s); }, cycles + 8});
        }
        if (f.size == 1) {
            l89b_setup s;
            s.odd = true;
            c.push_back({name + ", odd address", [f, s](m68000_test_machine& m) { place(m, f, s); }, cycles + 8});
        }
    }
    // An odd word operand: the read is made, then the address-error state runs.
    c.push_back({"SUB.W (A3),D2 at an odd address", [](m68000_test_machine& m) {
                     place(m, l89b_forms()[1105 - 1014], l89b_setup{});
                     m.dev().regs[11] = 0x2401;
                 }, 4 + 8 + 50 + 8});
    // A divide by zero with an odd stack pointer, and with an odd vector.
    c.push_back({"DIVU D3,D2 by zero with an odd stack", [](m68000_test_machine& m) {
                     l89b_setup s;
                     s.operand = 0;
                     place(m, l89b_forms()[1047 - 1014], s);
                     m.dev().regs[16] = 0x7fff;
                 }, 16 + 12 * 4 + 4});
    c.push_back({"DIVS D3,D2 by zero with an odd vector", [](m68000_test_machine& m) {
                     l89b_setup s;
                     s.operand = 0;
                     place(m, l89b_forms()[1081 - 1014], s);
                     m.poke32(0x14, handler + 1);
                 }, 36 + 50 + 8});
    // An interrupt raised before the instruction: taken after it.
    c.push_back({"SUB.L D3,D2 with an interrupt waiting", [](m68000_test_machine& m) {
                     l89b_setup s;
                     s.sr = 0x2513;
                     place(m, l89b_forms()[1115 - 1014], s);
                     m.dev().set_line_state(6, 1);
                 }, 8 + 44 + 8});
    return c;
}

const split_group line89b("line89b", line89b_cases);

}  // namespace
