/*
 * Turns one ORI form into a machine ready to run and the list of bus accesses its log should show.
 * build_ori pokes code and operand, sets registers and status, enters the instruction, then
 * appends the expected events to f.want. The expected results are constants worked out from the
 * poked immediates and operands, so a change to one needs a change to the other.
 */
#include "m68000_ori_fixture.h"

// Every ORI form but CCR and SR, with its cycle total.
const ori_form ori_forms[27] = {
    {10, 1, ea::d, 8},     {11, 1, ea::ai, 16},   {12, 1, ea::pi, 16},   {13, 1, ea::pd, 18},
    {14, 1, ea::di, 20},   {15, 1, ea::ix_w, 22}, {15, 1, ea::ix_l, 22}, {16, 1, ea::aw, 20},
    {17, 1, ea::al, 24},   {19, 2, ea::d, 8},     {20, 2, ea::ai, 16},   {21, 2, ea::pi, 16},
    {22, 2, ea::pd, 18},   {23, 2, ea::di, 20},   {24, 2, ea::ix_w, 22}, {24, 2, ea::ix_l, 22},
    {25, 2, ea::aw, 20},   {26, 2, ea::al, 24},   {28, 4, ea::d, 16},    {29, 4, ea::ai, 28},
    {30, 4, ea::pi, 28},   {31, 4, ea::pd, 30},   {32, 4, ea::di, 32},   {33, 4, ea::ix_w, 34},
    {33, 4, ea::ix_l, 34}, {34, 4, ea::aw, 32},   {35, 4, ea::al, 36},
};

const char* ea_name(ea m) {
    // Indexed by the enum's value, so the order must follow ea.
    static const char* n[] = {"Dn", "(An)", "(An)+", "-(An)", "(d16,An)", "(d8,An,Dn.W)", "(d8,An,Dn.L)",
                              "(xxx).W", "(xxx).L"};
    return n[int(m)];
}

// Builds ORI.<size> #imm,<mode> with register 0 (index D1) at 0x1000, its operand and the
// bus traffic that the instruction must make, worked out from the instruction layout:
// the words after the immediate's first, the next opcode, the operand (high word first),
// the word after the next opcode, the result (low word first).
void build_ori(ori_fixture& f, const ori_form& o) {
    auto& m = f.m;
    m68000_device& d = m.dev();
    uint16_t size_bits = o.size == 1 ? 0x00 : o.size == 2 ? 0x40 : 0x80;
    // Indexed by ea as well. ix_w and ix_l share 0x30 because only their extension word tells them
    // apart.
    static const uint16_t mode_bits[] = {0x00, 0x10, 0x18, 0x20, 0x28, 0x30, 0x30, 0x38, 0x39};
    std::vector<uint16_t> words{uint16_t(size_bits | mode_bits[int(o.mode)])};
    if (o.size == 1) words.push_back(0x0081);
    if (o.size == 2) words.push_back(0x8001);
    if (o.size == 4) { words.push_back(0x8000); words.push_back(0x0001); }
    // The word index is 0x0020 and the long one 0x10020, so with A0 = 0x2000 and displacement 4
    // the operand is at 0x2024 or 0x12024.
    d.regs[1] = 0x00010020;
    switch (o.mode) {
    case ea::d: break;
    case ea::ai: case ea::pi: d.regs[8] = o.size == 1 ? 0x2001 : 0x2000; f.ea_addr = d.regs[8]; break;
    case ea::pd: d.regs[8] = 0x2004; f.ea_addr = 0x2004 - uint32_t(o.size); break;
    case ea::di: d.regs[8] = 0x2000; words.push_back(0x0010); f.ea_addr = 0x2010; break;
    case ea::ix_w: d.regs[8] = 0x2000; words.push_back(0x1004); f.ea_addr = 0x2024; break;
    case ea::ix_l: d.regs[8] = 0x2000; words.push_back(0x1804); f.ea_addr = 0x12024; break;
    case ea::aw: words.push_back(0x3000); f.ea_addr = 0x3000; break;
    case ea::al: words.push_back(0x0001); words.push_back(0x4000); f.ea_addr = 0x14000; break;
    }
    f.next = m.poke_words(ori_at, words);
    m.poke_words(f.next, {0x0000, 0x0000, 0x0000, 0x0000});  // ori.b #0,d0 ...
    d.regs[0] = 0x12345678;
    if (o.mode != ea::d) {
        uint32_t e = f.ea_addr;
        // The operand byte is 0x12 in either lane, with a different neighbour (0xab or 0xcd) so
        // that using the wrong lane shows.
        if (o.size == 1) m.poke16(e & ~1u, (e & 1) ? 0xab12 : 0x12cd);
        if (o.size == 2) m.poke16(e, 0x1234);
        if (o.size == 4) m.poke32(e, 0x12345678);
    }
    m.set_status(0x2013);
    m.enter_instruction(ori_at);

    auto p = [&](uint32_t addr) { f.want.push_back({false, addr, m.word(addr), 0xffff, 0x12}); };
    // enter_instruction has already queued the words at 0x1000 and 0x1002, so the first fetch is
    // 0x1004. ORI.B to (A0) fetches only the next opcode here; ORI.L to (xxx).L fetches 0x1004 to
    // 0x100a.
    for (uint32_t w = ori_at + 4; w <= f.next; w += 2) p(w);
    if (o.mode == ea::d) {
        p(f.next + 2);
        return;
    }
    uint32_t e = f.ea_addr;
    if (o.size == 1) {
        uint16_t lane = (e & 1) ? 0x00ff : 0xff00;
        f.want.push_back({false, e & ~1u, m.word(e & ~1u), lane, 0x11});
        p(f.next + 2);
        // 0x12 | 0x81 = 0x93, expected on both halves of the bus though the mask selects one.
        f.want.push_back({true, e & ~1u, 0x9393, lane, 0x01});
    } else if (o.size == 2) {
        f.want.push_back({false, e, 0x1234, 0xffff, 0x11});
        p(f.next + 2);
        f.want.push_back({true, e, 0x9235, 0xffff, 0x01});
    } else {
        f.want.push_back({false, e, 0x1234, 0xffff, 0x11});
        f.want.push_back({false, e + 2, 0x5678, 0xffff, 0x11});
        p(f.next + 2);
        // 0x12345678 | 0x80000001 = 0x92345679, split into its two words.
        f.want.push_back({true, e + 2, 0x5679, 0xffff, 0x01});
        f.want.push_back({true, e, 0x9234, 0xffff, 0x01});
    }
}

