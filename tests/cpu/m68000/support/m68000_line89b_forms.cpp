/*
 * Classifies the decode rows of states 1014-1263, builds a runnable instance of a form and
 * computes the cycles it should take without asking the device. l89b_forms passes the rows through
 * describe_entry once; l89b_build combines a form with an l89b_setup to write the instruction, its
 * operands and the registers. Expected time comes from l89b_cycles, or for a divide from its own
 * function plus l89b_source_cycles. Tables, a cast and a comparison depend on the numeric order of
 * l89b_op and l89b_mode, so the enums and this code must change together.
 */
#include "m68000_line89b_forms.h"

namespace {

l89b_form describe_entry(const m68000_device::decode_row& e) {
    l89b_form f{};
    f.state = e.state;
    f.opcode = uint16_t(e.pattern | ((e.mask & 0x0e00) ? 0 : 2u << 9) | ((e.mask & 7) == 7 ? 0 : 3));
    const unsigned line = e.pattern >> 12, opmode = (e.pattern >> 6) & 7, mode = (e.pattern >> 3) & 7;
    const unsigned reg = e.pattern & 7;
    static const l89b_mode special[] = {l89b_mode::aw, l89b_mode::al, l89b_mode::pcdi, l89b_mode::pcix, l89b_mode::i};
    f.mode = mode == 7 ? special[reg] : l89b_mode(mode);
    f.size = (opmode & 3) == 0 ? 1 : (opmode & 3) == 1 ? 2 : 4;
    const bool ea_to_reg = opmode < 4;
    const bool register_pair = (opmode >= 4 && opmode <= 6) && mode <= 1;
    switch (line) {
    case 0x8:
        f.op = opmode == 3 ? l89b_op::divu : opmode == 7 ? l89b_op::divs : register_pair ? l89b_op::sbcd : l89b_op::or_;
        break;
    case 0x9:
        f.op = (opmode & 3) == 3 ? l89b_op::suba : register_pair ? l89b_op::subx : l89b_op::sub;
        break;
    default:
        f.op = (opmode & 3) == 3 ? l89b_op::cmpa : ea_to_reg ? l89b_op::cmp : mode == 1 ? l89b_op::cmpm : l89b_op::eor;
        break;
    }
    // Opmodes 3 and 7 both came out as 4 bytes above. Divides read a word, while SUBA and CMPA use
    // 3 for a word and 7 for a long.
    if (f.op == l89b_op::divu || f.op == l89b_op::divs) f.size = 2;
    if (f.op == l89b_op::suba || f.op == l89b_op::cmpa) f.size = opmode == 3 ? 2 : 4;
    f.pair = f.op == l89b_op::sbcd || f.op == l89b_op::subx || f.op == l89b_op::cmpm;
    if (f.pair) f.mode = f.op == l89b_op::cmpm ? l89b_mode::pi : mode == 1 ? l89b_mode::pd : l89b_mode::d;
    // Opmodes from 4 up are not all memory destinations: SUBA.L, CMPA.L and DIVS use 7 with the
    // <ea> as source, and EOR Dn,Dn writes a register.
    f.to_memory = !ea_to_reg && !f.pair && f.op != l89b_op::suba && f.op != l89b_op::cmpa &&
                  f.op != l89b_op::divs && (f.op != l89b_op::eor || f.mode != l89b_mode::d);
    return f;
}

uint32_t step_of(int size, unsigned reg) { return size == 1 && reg == 7 ? 2 : uint32_t(size); }

}  // namespace

// line89b_cases picks single forms by state minus 1014, so the decode list must hold these states
// in order and without gaps.
const std::vector<l89b_form>& l89b_forms() {
    static const std::vector<l89b_form> forms = [] {
        std::vector<l89b_form> v;
        for (const auto* e = m68000_device::decode_list; e->mask != 0; ++e)
            if (e->state >= 1014 && e->state <= 1263) v.push_back(describe_entry(*e));
        return v;
    }();
    return forms;
}

std::string l89b_name(const l89b_form& f) {
    static const char* ops[] = {"OR", "DIVU", "SBCD", "DIVS", "SUB", "SUBA", "SUBX", "CMP", "CMPA", "EOR", "CMPM"};
    static const char* modes[] = {"Dn", "An", "(An)", "(An)+", "-(An)", "(d16,An)", "(d8,An,Xn)", "(xxx).W",
                                  "(xxx).L", "(d16,PC)", "(d8,PC,Xn)", "#imm"};
    std::string s = std::string(ops[int(f.op)]) + "." + (f.size == 1 ? "B " : f.size == 2 ? "W " : "L ");
    s += f.to_memory ? std::string("Dn,") + modes[int(f.mode)] : std::string(modes[int(f.mode)]) + (f.pair ? ",same" : ",n");
    return s + " (state " + std::to_string(f.state) + ")";
}

void l89b_build(l89b_instance& in, const l89b_form& f, const l89b_setup& s) {
    auto& m = in.m;
    m68000_device& d = m.dev();
    for (uint32_t a = 0x2000; a < 0x5000; ++a) m.byte(a) = uint8_t(a * 37 + 11);
    for (int r = 0; r < 8; ++r) d.regs[r] = 0x01020304u * uint32_t(r + 1) ^ 0x80a0c0e0u;
    for (int r = 8; r < 15; ++r) d.regs[r] = 0x5000 + 0x100 * uint32_t(r - 8);
    d.regs[1] = 0x00010020;   // the index register
    const bool odd = s.odd && f.size == 1;
    std::vector<uint16_t> words{f.opcode};
    // Stores the low bytes of v at the operand size: 0x8001ff7e goes in as 0x7e, 0xff7e or the
    // whole long.
    auto put = [&](uint32_t e, uint32_t v) {
        if (f.size == 1) m.byte(e) = uint8_t(v);
        if (f.size == 2) m.poke16(e, uint16_t(v));
        if (f.size == 4) m.poke32(e, v);
    };
    uint32_t& ay = d.regs[8 + 3];
    uint32_t e = 0;
    switch (f.mode) {
    case l89b_mode::d: d.regs[3] = s.operand; break;
    case l89b_mode::a: ay = s.operand; break;
    case l89b_mode::ai: case l89b_mode::pi: e = 0x2400 + odd; ay = e; break;
    // The decrement comes before the access, so A3 starts one step above the operand: 0x2404 for a
    // long at 0x2400.
    case l89b_mode::pd: e = 0x2400 + odd; ay = e + step_of(f.size, 3); break;
    case l89b_mode::di: ay = 0x2400; words.push_back(uint16_t(0x0010 + odd)); e = 0x2410 + odd; break;
    case l89b_mode::ix:
        ay = 0x2400;
        words.push_back(uint16_t((s.long_index ? 0x1800 : 0x1000) | (4 + odd)));
        // D1 is 0x00010020, so a word index adds 0x20 and reaches 0x2424, while a long index
        // reaches 0x12424.
        e = 0x2400 + 4 + odd + (s.long_index ? 0x10020 : 0x20);
        break;
    case l89b_mode::aw: words.push_back(uint16_t(0x3000 + odd)); e = 0x3000 + odd; break;
    case l89b_mode::al: words.push_back(0x0001); words.push_back(uint16_t(0x4000 + odd)); e = 0x14000 + odd; break;
    case l89b_mode::pcdi: words.push_back(uint16_t(0x0100 + odd)); e = l89b_at + 2 + 0x100 + odd; break;
    case l89b_mode::pcix:
        words.push_back(uint16_t((s.long_index ? 0x1800 : 0x1000) | (0x60 + odd)));
        // PC-relative addresses count from the extension word at 0x1002. The operand lands at
        // 0x1082 or 0x11082, clear of the instruction and of the filler words, which end at
        // 0x1013.
        e = l89b_at + 2 + 0x60 + odd + (s.long_index ? 0x10020 : 0x20);
        break;
    case l89b_mode::i:
        if (f.size == 4) words.push_back(uint16_t(s.operand >> 16));
        words.push_back(uint16_t(f.size == 1 ? s.operand & 0xff : s.operand));
        break;
    }
    uint32_t& ax = d.regs[8 + 2];
    if (f.pair) {
        if (f.mode == l89b_mode::d) {
            d.regs[2] = s.dx;
        } else if (f.mode == l89b_mode::pd) {
            ax = 0x2200 + odd + step_of(f.size, 2);
            in.ea2 = ax - step_of(f.size, 2);
            put(e, s.operand);
            put(in.ea2, s.dx);
        } else {
            e = 0x2400 + odd;
            ay = e;
            ax = in.ea2 = 0x2200 + odd;
            put(e, s.operand);
            put(in.ea2, s.dx);
        }
    } else {
        // The switch has already put register operands in place and immediates in the extension
        // words, so only the memory modes write at e.
        if (f.mode >= l89b_mode::ai && f.mode != l89b_mode::i) put(e, s.operand);
        if (f.op == l89b_op::suba || f.op == l89b_op::cmpa)
            ax = s.dx;
        else
            d.regs[2] = s.dx;
    }
    in.ea = e;
    in.next = m.poke_words(l89b_at, words);
    for (int k = 0; k < 8; ++k) m.poke16(in.next + 2 * uint32_t(k), 0x0000);  // ori.b #0,d0
    m.set_status(s.sr);
    m.enter_instruction(l89b_at);
}

int l89b_cycles(const l89b_form& f) {
    static const int lg[] = {0, 0, 8, 8, 10, 12, 14, 12, 16, 12, 14, 8};
    const int c = f.size == 4 ? lg[int(f.mode)] : l89b_source_cycles(f);
    const bool reg_or_imm = f.mode == l89b_mode::d || f.mode == l89b_mode::a || f.mode == l89b_mode::i;
    switch (f.op) {
    case l89b_op::or_: case l89b_op::sub: case l89b_op::eor:
        if (f.to_memory) return (f.size == 4 ? 12 : 8) + c;
        if (f.op == l89b_op::eor) return f.size == 4 ? 8 : 4;
        // A long operation into a register costs 8 rather than 6 when the source is a register or
        // an immediate: SUB.L D3,D2 takes 8 cycles, SUB.L (A3),D2 takes 6 + 8 = 14.
        return f.size == 4 ? (reg_or_imm ? 8 : 6) + c : 4 + c;
    case l89b_op::cmp: return (f.size == 4 ? 6 : 4) + c;
    case l89b_op::cmpa: return 6 + c;
    case l89b_op::suba: return (f.size == 2 || reg_or_imm ? 8 : 6) + c;
    // The pair forms are given as totals that already include both operand accesses, so c is not
    // added.
    case l89b_op::subx: return f.mode == l89b_mode::d ? (f.size == 4 ? 8 : 4) : (f.size == 4 ? 30 : 18);
    case l89b_op::sbcd: return f.mode == l89b_mode::d ? 6 : 18;
    case l89b_op::cmpm: return f.size == 4 ? 20 : 12;
    default: return -1;
    }
}

int l89b_source_cycles(const l89b_form& f) {
    static const int bw[] = {0, 0, 4, 4, 6, 8, 10, 8, 12, 8, 10, 4};
    return bw[int(f.mode)];
}

// 76, plus 2 for each of steps 1-15 that finds the partial remainder below 0x8000 before
// its shift, plus 2 for each 0 among quotient bits 15-1. Before step k the remainder is the
// dividend's top 16 + k - 1 bits modulo the divisor.
int divu_register_cycles(uint32_t n, uint16_t d) {
    if (d == 0) return 38;
    // A high word no smaller than the divisor means a quotient wider than 16 bits, as in
    // 0x00010000 by 1, and the divide stops early.
    if ((n >> 16) >= d) return 10;
    int c = 76;
    for (int k = 1; k <= 15; ++k)
        if ((n >> (17 - k)) % d < 0x8000) c += 2;
    // For 100000 by 3 the remainders stay below 0x8000, so the 15 steps add 30. The quotient 33333
    // is 0x8235, with ten zeros in bits 15-1, which adds 20: 126 in all.
    const uint32_t q = n / d;
    for (int b = 1; b <= 15; ++b)
        if (!(q >> b & 1)) c += 2;
    return c;
}

// 16 (18 for a negative dividend) when the magnitudes overflow at once; otherwise 120, 122,
// 124 or 126 by the signs, plus 2 for each 0 among bits 15-1 of the magnitude of the quotient.
int divs_register_cycles(uint32_t n, uint16_t d) {
    if (d == 0) return 38;
    const bool nn = n >> 31, dn = d >> 15;
    const uint64_t mn = nn ? (uint64_t(1) << 32) - n : n;
    const uint32_t md = dn ? 0x10000u - d : d;
    if ((mn >> 16) >= md) return nn ? 18 : 16;
    int c = !nn ? (!dn ? 120 : 122) : (dn ? 124 : 126);
    // For -100 by 7 the base is 126 and the quotient's magnitude 14 has twelve zeros in bits 15-1,
    // giving 150. A magnitude such as 0x8000 passes the early test although it does not fit a
    // positive signed word, so it is charged for the full run.
    const uint64_t q = mn / md;
    for (int b = 1; b <= 15; ++b)
        if (!(q >> b & 1)) c += 2;
    return c;
}
