// The line-4 group against the 68EC020 core: every form run from fixed-seed random registers,
// flags and memory on both, with the results compared where the two CPUs agree.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "support/m68000_crosscheck_expect.h"

namespace {

// The operand modes by their names in the state forms, with the opcode's mode and register
// fields for register r.
struct ea_mode {
    const char* name;
    uint16_t bits;   // mode and register fields; the register is ORed in where free
    bool has_reg;
};
const ea_mode ea_d{"d", 0x00, true}, ea_ai{"ai", 0x10, true}, ea_pi{"pi", 0x18, true}, ea_pd{"pd", 0x20, true},
    ea_di{"di", 0x28, true}, ea_ix{"ix", 0x30, true}, ea_aw{"aw", 0x38, false}, ea_al{"al", 0x39, false},
    ea_pcdi{"pcdi", 0x3a, false}, ea_pcix{"pcix", 0x3b, false}, ea_i{"i", 0x3c, false};

const std::vector<ea_mode> alterable{ea_d, ea_ai, ea_pi, ea_pd, ea_di, ea_ix, ea_aw, ea_al};
const std::vector<ea_mode> data_modes{ea_d, ea_ai, ea_pi, ea_pd, ea_di, ea_ix, ea_aw, ea_al, ea_pcdi, ea_pcix, ea_i};
const std::vector<ea_mode> control{ea_ai, ea_di, ea_ix, ea_aw, ea_al, ea_pcdi, ea_pcix};

// The opcode and extension words of one form: the shared random address words, and for the
// PC-relative modes and #imm their displacement, index word or immediate.
std::vector<uint16_t> form_words(uint16_t base, const ea_mode& m, int size, std::mt19937& rng) {
    std::vector<uint16_t> w{uint16_t(base | m.bits | (m.has_reg ? rng() & 7 : 0))};
    const unsigned mode = (w[0] >> 3) & 7, reg = w[0] & 7;
    if (mode != 7 || reg < 2) {
        push_random_ea_words(w, mode, reg, size, rng);
    } else if (reg == 4) {
        w.push_back(uint16_t(size == 1 ? rng() & 0xff : rng()));
    } else {
        // (d16,PC) as (d16,An), (d8,PC,Xn) as (d8,An,Xn).
        push_random_ea_words(w, reg == 2 ? 5 : 6, 0, size, rng);
    }
    return w;
}

// Puts a word at the operand address (or in Dn, or the immediate), unless that would
// overwrite the instruction itself.
void set_word_operand(cross_input& in, uint16_t v) {
    const uint16_t op = in.code[0];
    if (((op >> 3) & 7) == 0) {
        in.d[op & 7] = (in.d[op & 7] & 0xffff0000u) | v;
        return;
    }
    if ((op & 0x3f) == 0x3c) {
        in.code[1] = v;
        return;
    }
    int64_t a = cross_operand_address(in, 2);
    if (a < 0 || (a >= cross_code_at - 2 && a < cross_code_at + 16)) return;
    in.bytes.emplace_back(uint32_t(a), uint8_t(v >> 8));
    in.bytes.emplace_back(uint32_t(a + 1), uint8_t(v));
}

using make_code = std::function<std::vector<uint16_t>()>;
using adjust_input = std::function<void(cross_input&)>;

void check_form(const std::string& what, std::mt19937& rng, const make_code& code, uint16_t ccr_defined = 0x1f,
                const adjust_input& adjust = nullptr) {
    const cross_tally t = expect_cross_agree(what, rng, 50, [&](int) { return code(); }, [&](cross_input& in, int) {
        in.ccr_defined = ccr_defined;
        if (adjust) adjust(in);
    });
    // An odd index register is the only way to an odd word address with these inputs.
    EXPECT_GE(t.same, 20) << what << ": too few inputs compared";
}

const char* size_name(int size) { return size == 1 ? "b" : size == 2 ? "w" : "l"; }
uint16_t size_bits(int size) { return size == 1 ? 0x00 : size == 2 ? 0x40 : 0x80; }

}  // namespace

TEST(M68000CrossCheck, SingleOperandFormsAgreeWithThe68EC020) {
    std::mt19937 rng(0x4000);
    struct family { const char* name; uint16_t base; uint16_t ccr; };
    // N and Z follow the result in all four; NEGX's Z is only ever cleared.
    for (const family& f : {family{"negx", 0x4000, 0x1f}, family{"clr", 0x4200, 0x1f}, family{"neg", 0x4400, 0x1f},
                            family{"not", 0x4600, 0x1f}, family{"tst", 0x4a00, 0x1f}})
        for (int size : {1, 2, 4})
            for (const ea_mode& m : alterable)
                check_form(std::string(f.name) + "_" + size_name(size) + "_" + m.name, rng,
                           [&] { return form_words(uint16_t(f.base | size_bits(size)), m, size, rng); }, f.ccr);
    // NBCD leaves N and V undefined on the 68000.
    for (const ea_mode& m : alterable) {
        check_form(std::string("nbcd_") + m.name, rng, [&] { return form_words(0x4800, m, 1, rng); }, 0x15);
        check_form(std::string("tas_") + m.name, rng, [&] { return form_words(0x4ac0, m, 1, rng); });
        check_form(std::string("move_w_sr_") + m.name, rng, [&] { return form_words(0x40c0, m, 2, rng); });
    }
    check_form("swap_d", rng, [&] { return std::vector<uint16_t>{uint16_t(0x4840 | (rng() & 7))}; });
    check_form("ext_w_d", rng, [&] { return std::vector<uint16_t>{uint16_t(0x4880 | (rng() & 7))}; });
    check_form("ext_l_d", rng, [&] { return std::vector<uint16_t>{uint16_t(0x48c0 | (rng() & 7))}; });
}

TEST(M68000CrossCheck, StatusRegisterMovesAndChkAgreeWithThe68EC020) {
    std::mt19937 rng(0x4400);
    for (const ea_mode& m : data_modes) {
        check_form(std::string("move_w_") + m.name + "_ccr", rng, [&] { return form_words(0x44c0, m, 2, rng); });
        // The 68EC020 has more status bits (M, T0): the word loaded keeps to the 68000's.
        check_form(std::string("move_w_") + m.name + "_sr", rng, [&] { return form_words(0x46c0, m, 2, rng); }, 0x1f,
                   [&](cross_input& in) { set_word_operand(in, uint16_t(rng() & 0xa71f)); });
        // CHK: the 68EC020 leaves N undefined where the 68000 sets it from the register, so
        // only X is compared here (N is checked against the values worked out by hand).
        // Half the inputs give a small bound, so both outcomes come up.
        check_form(std::string("chk_w_") + m.name + "_d", rng,
                   [&] { return form_words(uint16_t(0x4180 | (rng() & 7) << 9), m, 2, rng); }, 0x10,
                   [&](cross_input& in) {
                       if (rng() & 1) set_word_operand(in, uint16_t(rng() & 0x3f));
                   });
    }
    // In user mode the privileged forms take the privilege violation on both.
    for (uint16_t op : {0x46c0, 0x4e60, 0x4e68, 0x4e70, 0x4e73, 0x4e72})
        check_form("user mode " + std::to_string(op), rng, [&] { return std::vector<uint16_t>{op, 0x2700}; }, 0x1f,
                   [](cross_input& in) { in.sr &= 0x00ff; });
    check_form("move_l_a_usp", rng, [&] { return std::vector<uint16_t>{uint16_t(0x4e60 | (rng() & 7))}; });
    check_form("move_l_usp_a", rng, [&] { return std::vector<uint16_t>{uint16_t(0x4e68 | (rng() & 7))}; });
}

TEST(M68000CrossCheck, AddressAndProgramControlFormsAgreeWithThe68EC020) {
    std::mt19937 rng(0x4e00);
    for (const ea_mode& m : control) {
        check_form(std::string("lea_") + m.name + "_a", rng,
                   [&] { return form_words(uint16_t(0x41c0 | (rng() & 7) << 9), m, 2, rng); });
        check_form(std::string("pea_") + m.name, rng, [&] { return form_words(0x4840, m, 2, rng); });
        check_form(std::string("jmp_") + m.name, rng, [&] { return form_words(0x4ec0, m, 2, rng); });
        check_form(std::string("jsr_") + m.name, rng, [&] { return form_words(0x4e80, m, 2, rng); });
    }
    // MOVEM: the register list between the opcode and the address's extension words.
    auto movem = [&](uint16_t base, const ea_mode& m, int size) {
        std::vector<uint16_t> w = form_words(base, m, size, rng);
        w.insert(w.begin() + 1, uint16_t(rng()));
        return w;
    };
    for (int size : {2, 4}) {
        const uint16_t sz = size == 4 ? 0x40 : 0x00;
        for (const ea_mode& m : {ea_ai, ea_pd, ea_di, ea_ix, ea_aw, ea_al})
            check_form(std::string("movem_") + size_name(size) + "_list_" + m.name, rng,
                       [&] { return movem(uint16_t(0x4880 | sz), m, size); });
        for (const ea_mode& m : {ea_ai, ea_pi, ea_di, ea_ix, ea_aw, ea_al, ea_pcdi, ea_pcix})
            check_form(std::string("movem_") + size_name(size) + "_" + m.name + "_list", rng,
                       [&] { return movem(uint16_t(0x4c80 | sz), m, size); });
    }
    check_form("trap", rng, [&] { return std::vector<uint16_t>{uint16_t(0x4e40 | (rng() & 15))}; });
    check_form("trapv", rng, [&] { return std::vector<uint16_t>{0x4e76}; });
    // LINK A7 pushes the stack pointer from before the push on the 68000 and the lowered
    // one on the 68EC020; it is checked by hand elsewhere.
    check_form("link_w_a_i", rng, [&] { return std::vector<uint16_t>{uint16_t(0x4e50 | rng() % 7), uint16_t(rng())}; });
    check_form("unlk_a", rng, [&] { return std::vector<uint16_t>{uint16_t(0x4e58 | (rng() & 7))}; });
    check_form("reset", rng, [&] { return std::vector<uint16_t>{0x4e70}; });
    check_form("nop", rng, [&] { return std::vector<uint16_t>{0x4e71}; });
    // The returns to an even address in the data area, mostly.
    auto return_to = [&](uint32_t offset) {
        return [&rng, offset](cross_input& in) {
            const uint32_t back = 0x10000 + (rng() % 0x8000) * 2 + (rng() % 8 == 0);
            for (uint32_t k = 0; k < 4; ++k) in.bytes.emplace_back(in.ssp + offset + k, uint8_t(back >> (24 - 8 * k)));
        };
    };
    check_form("rts", rng, [&] { return std::vector<uint16_t>{0x4e75}; }, 0x1f, return_to(0));
    check_form("rtr", rng, [&] { return std::vector<uint16_t>{0x4e77}; }, 0x1f, return_to(2));
    // RTE: a short frame the 68EC020 also reads as one (format 0 in the word after it),
    // with a status word that keeps to the 68000's bits. The 68EC020 pops that format
    // word too, so its stack pointer ends 2 higher and nothing else may differ.
    for (int i = 0; i < 50; ++i) {
        cross_input in = random_cross_input(rng, {0x4e73});
        const uint16_t status = uint16_t(rng() & 0x271f);
        const uint32_t back = 0x10000 + (rng() % 0x8000) * 2;
        for (auto [off, v] : {std::pair<uint32_t, uint16_t>{0, status}, {2, uint16_t(back >> 16)}, {4, uint16_t(back)},
                              {6, 0x0000}})
            for (uint32_t k = 0; k < 2; ++k) in.bytes.emplace_back(in.ssp + off + k, uint8_t(v >> (8 - 8 * k)));
        const uint32_t ssp = in.ssp + 6;
        cross_result r = cross_check(in);
        char want[64];
        std::snprintf(want, sizeof want, "SSP: 68000 %08X, 68EC020 %08X", ssp, ssp + 2);
        EXPECT_EQ(r.diff, want) << "rte, input " << i;
    }
}
