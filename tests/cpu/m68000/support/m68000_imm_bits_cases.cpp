// Split-run cases of the immediate, bit and MOVEP states: every form of 36-232, each
// index size and each half of a register bit operation.
#include "m68000_imm_bits_forms.h"
#include "m68000_ori_fixture.h"
#include "m68000_split_cases.h"

namespace {

std::vector<split_case> imm_bits_cases() {
    std::vector<split_case> c;
    for (const auto& f : imm_bits_forms())
        c.push_back({imm_bits_name(f), [f](m68000_test_machine& m) { build_imm_bits(m, f); }, 48});
    // An interrupt raised while the state runs is taken at its decode point.
    c.push_back({"ADDI.L #,(An) with a level-6 request", [](m68000_test_machine& m) {
                     split_vectors(m);
                     build_imm_bits(m, {142, 0x0693});
                     m.dev().set_line_state(6, 1);
                 }, 28 + 44 + 8});
    return c;
}

const split_group imm_bits_group("imm_bits", imm_bits_cases);

}  // namespace
