// Split-run cases of ADDQ, SUBQ, Scc, DBcc, Bcc, BRA, BSR and MOVEQ: every state, with each
// path it can take (condition held or failed; DBcc's branch and run-out; a word and a long
// index), the instruction at 0x1000 and zero memory (ORI.B #0,D0) after it and at targets.
#include <cstdio>

#include "cpu/m68000/m68000_device.h"
#include "m68000_conditions.h"
#include "m68000_split_cases.h"

namespace {

constexpr uint32_t at = 0x1000;
constexpr int32_t budget = 34;   // the longest state of the group (28) and a little more

struct variant {
    const char* name;
    uint16_t ccr;
    bool long_index;
    uint32_t counter;   // low word of the DBcc register
};

split_case make_case(int state, uint16_t opcode, std::vector<uint16_t> ext, const variant& v) {
    char what[96];
    std::snprintf(what, sizeof what, "state %d opcode %04X %s", state, opcode, v.name);
    return {what, [=](m68000_test_machine& m) {
                m68000_device& d = m.dev();
                m.poke16(at, opcode);
                m.poke_words(at + 2, ext);
                for (int i = 0; i < 8; ++i) d.regs[i] = 0x80017f00u + 0x11u * uint32_t(i);
                d.regs[1] = v.long_index ? 0x00010020 : 0x00000020;
                d.regs[2] = 0xabcd0000 | v.counter;
                for (int i = 0; i < 7; ++i) d.regs[8 + i] = 0x3000 + 0x100u * uint32_t(i);
                m.poke32(0x3200, 0x7f80ff01);
                m.set_status(uint16_t(0x2700 | v.ccr));
                d.movem_mask = 0x0006;
                m.enter_instruction(at);
            }, budget};
}

std::vector<split_case> quick_branch_cases() {
    std::vector<split_case> c;
    m68000_device dec;
    dec.start();
    for (const m68000_device::decode_row* row = m68000_device::decode_list; row->mask != 0; ++row) {
        const int state = row->state;
        if (state < 785 || state > 1013) continue;
        uint16_t op = row->pattern;
        const unsigned line = op >> 12, size = (op >> 6) & 3, mode = (op >> 3) & 7;
        if (line == 5 && mode != 7) op |= 2;              // register 2
        if (line == 5 && size != 3) op |= 3 << 9;         // quick 3
        if (line == 6 && row->mask == 0xff00) op |= 0x10; // byte displacement +16
        if (line == 7) op |= 0x0a85;                      // MOVEQ #-123,D5
        if (dec.decoded_state(op) != state) continue;

        std::vector<uint16_t> ext;
        if (line == 5 && size == 3 && mode == 1) ext = {0xfff0};   // DBcc back 16
        if (line == 5 && mode == 5) ext = {0x0200};
        if (line == 5 && mode == 7) ext = (op & 7) ? std::vector<uint16_t>{0x0001, 0x4000} : std::vector<uint16_t>{0x3200};
        if (line == 6 && (op & 0xff) == 0) ext = {0x0020};

        std::vector<variant> vs;
        const unsigned cc = (op >> 8) & 15;
        const bool conditional = (line == 5 && size == 3) || (line == 6 && cc >= 2);
        if (line == 5 && size == 3 && mode == 1) {
            vs = {{"true", ccr_where(cc, true), false, 5}, {"branch", ccr_where(cc, false), false, 5},
                  {"run out", ccr_where(cc, false), false, 0}};
        } else if (conditional) {
            vs = {{"holds", ccr_where(cc, true), false, 0}, {"fails", ccr_where(cc, false), false, 0}};
        } else {
            vs = {{"", 0x15, false, 0}};
        }
        if (line == 5 && mode == 6) {
            std::vector<variant> both;
            for (variant v : vs) {
                both.push_back(v);
                v.long_index = true;
                both.push_back(v);
            }
            vs = both;
        }
        for (const variant& v : vs) {
            std::vector<uint16_t> e = ext;
            if (line == 5 && mode == 6) e = {uint16_t(v.long_index ? 0x1804 : 0x1004)};
            c.push_back(make_case(state, op, e, v));
            if (line == 5 && mode == 6) c.back().what += v.long_index ? " long index" : " word index";
        }
    }
    return c;
}

const split_group quick_branch("quick_branch", quick_branch_cases);

}  // namespace
