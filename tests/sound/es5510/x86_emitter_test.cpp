// The x86-64 instruction writer against the bytes GNU as gives for the same instructions, its
// jumps, and the executable memory the ES5510's written code runs from.
#include "sound/es5510/x86_emitter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Spells the bytes as encoding_row does, in lower-case pairs with one space between them, so that
// bytes and table can be compared as text: 0x41 and 0x89 give "41 89". No bytes give an empty
// string.
std::string hex(const std::vector<uint8_t>& bytes) {
    std::string s;
    char b[4];
    for (uint8_t v : bytes) {
        // s is empty just before the first byte, so the space goes between pairs and never in
        // front. The longest piece, a space and two digits with the ending zero, fills the four
        // characters of b.
        std::snprintf(b, sizeof b, s.empty() ? "%02x" : " %02x", v);
        s += b;
    }
    return s;
}

// One instruction three ways: as the assembler reads it, as calls on the emitter, and as the bytes
// both must give. The table's lambdas capture nothing, which is what lets them convert to the
// plain function pointer in write.
struct encoding_row {
    // Printed when a row fails and not checked against write, so the two have to be kept in
    // agreement by hand.
    const char* text;
    void (*write)(x86::emitter&);
    // Has to follow hex's spelling exactly, since the test compares strings: an upper-case digit
    // or a second space would fail the row.
    const char* bytes;
};

// The bytes were made once with GNU as 2.40 (`as --64`, Intel syntax, one instruction a file)
// and checked in here. `{disp32}` marks a displacement too wide for a byte (where the assembler
// takes four bytes as the writer does).
const std::vector<encoding_row>& encoding_rows() {
    using namespace x86;
    // Built on the first call and kept. To read a row, take 41 8b 74 24 10 for mov esi,
    // [r12+0x10]: 41 is the REX prefix that turns base number 4 into r12, 8b the load, 74 the
    // ModRM byte for a one-byte displacement, register 6 (esi) and a SIB byte to follow, 24 the
    // SIB byte for base 4 without an index, and 10 the displacement. In the alu_imm rows the
    // values lie outside -128 to 127 and the register is not eax, as the assembler has shorter
    // forms for those.
    static const std::vector<encoding_row> rows = {
        {"{disp32} mov eax, [rbx+0x1234]", [](emitter& e) { e.load(rax, at(rbx, 0x1234)); }, "8b 83 34 12 00 00"},
        {"{disp32} mov r14, [rbx+0x80]", [](emitter& e) { e.load(r14, at(rbx, 0x80), true); }, "4c 8b b3 80 00 00 00"},
        {"mov esi, [r12+0x10]", [](emitter& e) { e.load(rsi, at(r12, 0x10)); }, "41 8b 74 24 10"},
        // The displacement's three sizes at their edges: none for 0 (but from rbp or r13), one byte
        // from -128 to 127, else four.
        {"mov eax, [rbx+0x7f]", [](emitter& e) { e.load(rax, at(rbx, 0x7f)); }, "8b 43 7f"},
        {"mov eax, [rbx+0x80]", [](emitter& e) { e.load(rax, at(rbx, 0x80)); }, "8b 83 80 00 00 00"},
        {"mov eax, [rbx-0x80]", [](emitter& e) { e.load(rax, at(rbx, -0x80)); }, "8b 43 80"},
        {"mov eax, [rbx-0x81]", [](emitter& e) { e.load(rax, at(rbx, -0x81)); }, "8b 83 7f ff ff ff"},
        {"mov eax, [rbp+0]", [](emitter& e) { e.load(rax, at(rbp, 0)); }, "8b 45 00"},
        {"mov eax, [r12]", [](emitter& e) { e.load(rax, at(r12, 0)); }, "41 8b 04 24"},
        {"mov eax, [rbx]", [](emitter& e) { e.load(rax, at(rbx, 0)); }, "8b 03"},
        {"mov edx, [rsp-8]", [](emitter& e) { e.load(rdx, at(rsp, -8)); }, "8b 54 24 f8"},
        {"{disp32} mov r9d, [rbp+0x7fff]", [](emitter& e) { e.load(r9, at(rbp, 0x7fff)); }, "44 8b 8d ff 7f 00 00"},
        {"mov ecx, [r13+0]", [](emitter& e) { e.load(rcx, at(r13, 0)); }, "41 8b 4d 00"},
        {"mov r13, [r15+0x40]", [](emitter& e) { e.load(r13, at(r15, 0x40), true); }, "4d 8b 6f 40"},
        {"{disp32} mov [rbx+0x2000], r14", [](emitter& e) { e.store(at(rbx, 0x2000), r14, true); }, "4c 89 b3 00 20 00 00"},
        {"{disp32} mov [rbx+0x2000], ebp", [](emitter& e) { e.store(at(rbx, 0x2000), rbp); }, "89 ab 00 20 00 00"},
        {"{disp32} mov [rbx+rax*4+0x3000], esi", [](emitter& e) { e.store(at_index(rbx, rax, 2, 0x3000), rsi); }, "89 b4 83 00 30 00 00"},
        {"mov [r13+r12*8+16], r8", [](emitter& e) { e.store(at_index(r13, r12, 3, 16), r8, true); }, "4f 89 44 e5 10"},
        {"mov [rbp+r9*2+0], edi", [](emitter& e) { e.store(at_index(rbp, r9, 1, 0), rdi); }, "42 89 7c 4d 00"},
        {"{disp32} mov bpl, byte ptr [rbx+rax*2+0x1391d]", [](emitter& e) { e.load8(rbp, at_index(rbx, rax, 1, 0x1391d)); },
         "40 8a ac 43 1d 39 01 00"},
        {"mov cl, byte ptr [rbx+0x10]", [](emitter& e) { e.load8(rcx, at(rbx, 0x10)); }, "8a 4b 10"},
        {"mov r9b, byte ptr [r13+rcx*1+0x20]", [](emitter& e) { e.load8(r9, at_index(r13, rcx, 0, 0x20)); },
         "45 8a 4c 0d 20"},
        {"{disp32} mov [rbx+0x100], r11b", [](emitter& e) { e.store8(at(rbx, 0x100), r11); }, "44 88 9b 00 01 00 00"},
        {"{disp32} mov [rbx+0x100], bpl", [](emitter& e) { e.store8(at(rbx, 0x100), rbp); }, "40 88 ab 00 01 00 00"},
        {"{disp32} mov [rbx+0x100], sil", [](emitter& e) { e.store8(at(rbx, 0x100), rsi); }, "40 88 b3 00 01 00 00"},
        {"{disp32} mov [rbx+0x100], dil", [](emitter& e) { e.store8(at(rbx, 0x100), rdi); }, "40 88 bb 00 01 00 00"},
        {"{disp32} mov [rbx+0x100], spl", [](emitter& e) { e.store8(at(rbx, 0x100), rsp); }, "40 88 a3 00 01 00 00"},
        {"{disp32} mov [rbx+0x100], cl", [](emitter& e) { e.store8(at(rbx, 0x100), rcx); }, "88 8b 00 01 00 00"},
        {"{disp32} mov [rbx+0x222], ax", [](emitter& e) { e.store16(at(rbx, 0x222), rax); }, "66 89 83 22 02 00 00"},
        {"mov [r15+rsi*2+0], cx", [](emitter& e) { e.store16(at_index(r15, rsi, 1), rcx); }, "66 41 89 0c 77"},
        {"{disp32} mov [r12+0x222], r10w", [](emitter& e) { e.store16(at(r12, 0x222), r10); }, "66 45 89 94 24 22 02 00 00"},
        {"{disp32} mov dword ptr [rbx+0x300], 1", [](emitter& e) { e.store_imm(at(rbx, 0x300), 1); }, "c7 83 00 03 00 00 01 00 00 00"},
        {"mov eax, edi", [](emitter& e) { e.mov(rax, rdi); }, "89 f8"},
        {"mov r10, r14", [](emitter& e) { e.mov(r10, r14, true); }, "4d 89 f2"},
        {"mov r9d, r14d", [](emitter& e) { e.mov(r9, r14); }, "45 89 f1"},
        {"mov rbx, rdi", [](emitter& e) { e.mov(rbx, rdi, true); }, "48 89 fb"},
        {"movsx ebp, byte ptr [rbx+0x50]", [](emitter& e) { e.movsx8(rbp, at(rbx, 0x50)); }, "0f be 6b 50"},
        {"{disp32} movsx ebp, byte ptr [rbx+rcx*1+0x1f0]", [](emitter& e) { e.movsx8(rbp, at_index(rbx, rcx, 0, 0x1f0)); }, "0f be ac 0b f0 01 00 00"},
        {"movsx eax, sil", [](emitter& e) { e.movsx8(rax, direct(rsi)); }, "40 0f be c6"},
        {"movsx r8d, bpl", [](emitter& e) { e.movsx8(r8, direct(rbp)); }, "44 0f be c5"},
        {"mov bpl, al", [](emitter& e) { e.store8(direct(rbp), rax); }, "40 88 c5"},
        {"movzx ebp, bpl", [](emitter& e) { e.movzx8(rbp, direct(rbp)); }, "40 0f b6 ed"},
        {"{disp32} movzx eax, byte ptr [rbx+rbp*1+0x3830]", [](emitter& e) { e.movzx8(rax, at_index(rbx, rbp, 0, 0x3830)); },
         "0f b6 84 2b 30 38 00 00"},
        {"{disp32} movzx ebp, word ptr [rbx+0x358]", [](emitter& e) { e.movzx16(rbp, at(rbx, 0x358)); }, "0f b7 ab 58 03 00 00"},
        {"movsx eax, word ptr [r15+rsi*2+0]", [](emitter& e) { e.movsx16(rax, at_index(r15, rsi, 1)); }, "41 0f bf 04 77"},
        {"movsx eax, ax", [](emitter& e) { e.movsx16(rax, direct(rax)); }, "0f bf c0"},
        {"movsx r12, word ptr [r15+rsi*2+0]", [](emitter& e) { e.movsx16(r12, at_index(r15, rsi, 1), true); },
         "4d 0f bf 24 77"},
        {"movsx r11d, r10w", [](emitter& e) { e.movsx16(r11, direct(r10)); }, "45 0f bf da"},
        {"movzx eax, word ptr [r15+rsi*2+0]", [](emitter& e) { e.movzx16(rax, at_index(r15, rsi, 1)); }, "41 0f b7 04 77"},
        {"movzx ecx, cx", [](emitter& e) { e.movzx16(rcx, direct(rcx)); }, "0f b7 c9"},
        {"movzx r11d, byte ptr [rbx+0x60]", [](emitter& e) { e.movzx8(r11, at(rbx, 0x60)); }, "44 0f b6 5b 60"},
        {"movzx eax, dil", [](emitter& e) { e.movzx8(rax, direct(rdi)); }, "40 0f b6 c7"},
        {"movzx eax, byte ptr [rcx+rbp*1]", [](emitter& e) { e.movzx8(rax, at_index(rcx, rbp, 0)); }, "0f b6 04 29"},
        {"movsxd rax, eax", [](emitter& e) { e.movsxd(rax, direct(rax)); }, "48 63 c0"},
        {"movsxd rcx, r9d", [](emitter& e) { e.movsxd(rcx, direct(r9)); }, "49 63 c9"},
        {"mov r8d, 0x7fffff", [](emitter& e) { e.mov_imm(r8, 0x7fffff); }, "41 b8 ff ff 7f 00"},
        {"mov eax, 0x800000", [](emitter& e) { e.mov_imm(rax, 0x800000); }, "b8 00 00 80 00"},
        {"movabs rax, 0x123456789abcdef0", [](emitter& e) { e.mov_imm64(rax, 0x123456789abcdef0ull); }, "48 b8 f0 de bc 9a 78 56 34 12"},
        {"movabs r11, 0x00007f0000001000", [](emitter& e) { e.mov_imm64(r11, 0x00007f0000001000ull); }, "49 bb 00 10 00 00 00 7f 00 00"},
        {"{disp32} lea r10, [rdi+0x800000]", [](emitter& e) { e.lea(r10, at(rdi, 0x800000), true); }, "4c 8d 97 00 00 80 00"},
        {"lea ecx, [r8+rdx*1+0]", [](emitter& e) { e.lea(rcx, at_index(r8, rdx, 0)); }, "41 8d 0c 10"},
        {"{disp32} lea rsi, [rbx+0x1000]", [](emitter& e) { e.lea(rsi, at(rbx, 0x1000), true); }, "48 8d b3 00 10 00 00"},
        {"add esi, r12d", [](emitter& e) { e.alu(op_add, rsi, r12); }, "44 01 e6"},
        {"add r14, rax", [](emitter& e) { e.alu(op_add, r14, rax, true); }, "49 01 c6"},
        {"or r14, rax", [](emitter& e) { e.alu(op_or, r14, rax, true); }, "49 09 c6"},
        {"and edx, r9d", [](emitter& e) { e.alu(op_and, rdx, r9); }, "44 21 ca"},
        {"sub eax, r13d", [](emitter& e) { e.alu(op_sub, rax, r13); }, "44 29 e8"},
        {"xor edx, edx", [](emitter& e) { e.alu(op_xor, rdx, rdx); }, "31 d2"},
        {"xor r11d, r11d", [](emitter& e) { e.alu(op_xor, r11, r11); }, "45 31 db"},
        {"cmp esi, r13d", [](emitter& e) { e.alu(op_cmp, rsi, r13); }, "44 39 ee"},
        {"{disp32} add esi, [rbx+0x1238]", [](emitter& e) { e.alu(op_add, rsi, at(rbx, 0x1238)); }, "03 b3 38 12 00 00"},
        {"cmp r13, [r12+4]", [](emitter& e) { e.alu(op_cmp, r13, at(r12, 4), true); }, "4d 3b 6c 24 04"},
        {"and esi, 0xfffff0", [](emitter& e) { e.alu_imm(op_and, rsi, 0xfffff0); }, "81 e6 f0 ff ff 00"},
        {"and ebp, 0xffffff07", [](emitter& e) { e.alu_imm(op_and, rbp, 0xffffff07u); }, "81 e5 07 ff ff ff"},
        {"and r14, -0x1000000", [](emitter& e) { e.alu_imm(op_and, r14, 0xff000000u, true); }, "49 81 e6 00 00 00 ff"},
        {"and r14, 0xffffff", [](emitter& e) { e.alu_imm(op_and, r14, 0xffffff, true); }, "49 81 e6 ff ff ff 00"},
        {"add r10, 0x800000", [](emitter& e) { e.alu_imm(op_add, r10, 0x800000, true); }, "49 81 c2 00 00 80 00"},
        {"xor rdi, 0x7fffff", [](emitter& e) { e.alu_imm(op_xor, rdi, 0x7fffff, true); }, "48 81 f7 ff ff 7f 00"},
        {"sub rsp, 0x1000", [](emitter& e) { e.alu_imm(op_sub, rsp, 0x1000, true); }, "48 81 ec 00 10 00 00"},
        {"cmp ecx, 0x100", [](emitter& e) { e.alu_imm(op_cmp, rcx, 0x100); }, "81 f9 00 01 00 00"},
        {"or r9d, 0x12345", [](emitter& e) { e.alu_imm(op_or, r9, 0x12345); }, "41 81 c9 45 23 01 00"},
        {"{disp32} cmp dword ptr [rbx+0x400], 0xfffff0", [](emitter& e) { e.alu_imm(op_cmp, at(rbx, 0x400), 0xfffff0); }, "81 bb 00 04 00 00 f0 ff ff 00"},
        {"add qword ptr [r13+0x10], 0x200", [](emitter& e) { e.alu_imm(op_add, at(r13, 0x10), 0x200, true); }, "49 81 45 10 00 02 00 00"},
        {"test r11d, r11d", [](emitter& e) { e.test(r11, r11); }, "45 85 db"},
        {"test eax, ecx", [](emitter& e) { e.test(rax, rcx); }, "85 c8"},
        {"test r14, rax", [](emitter& e) { e.test(r14, rax, true); }, "49 85 c6"},
        {"test sil, bpl", [](emitter& e) { e.test8(rsi, rbp); }, "40 84 ee"},
        {"test r9b, al", [](emitter& e) { e.test8(r9, rax); }, "41 84 c1"},
        {"test al, cl", [](emitter& e) { e.test8(rax, rcx); }, "84 c8"},
        {"shl r8d, 8", [](emitter& e) { e.shift(op_shl, r8, 8); }, "41 c1 e0 08"},
        {"shr esi, 24", [](emitter& e) { e.shift(op_shr, rsi, 24); }, "c1 ee 18"},
        {"sar r14, 16", [](emitter& e) { e.shift(op_sar, r14, 16, true); }, "49 c1 fe 10"},
        {"sar rdi, 63", [](emitter& e) { e.shift(op_sar, rdi, 63, true); }, "48 c1 ff 3f"},
        {"shr edx, 31", [](emitter& e) { e.shift(op_shr, rdx, 31); }, "c1 ea 1f"},
        {"shl rax, 24", [](emitter& e) { e.shift(op_shl, rax, 24, true); }, "48 c1 e0 18"},
        {"imul rax, rcx", [](emitter& e) { e.imul(rax, rcx, true); }, "48 0f af c1"},
        {"imul r9d, r15d", [](emitter& e) { e.imul(r9, r15); }, "45 0f af cf"},
        {"imul r10, r14, 0x10000", [](emitter& e) { e.imul_imm(r10, direct(r14), 0x10000, true); }, "4d 69 d6 00 00 01 00"},
        {"imul rdx, rbp, 0x100", [](emitter& e) { e.imul_imm(rdx, direct(rbp), 0x100, true); }, "48 69 d5 00 01 00 00"},
        {"sar rcx, 31", [](emitter& e) { e.shift(op_sar, rcx, 31, true); }, "48 c1 f9 1f"},
        {"movsx rbp, byte ptr [rbx+rcx*1+0x6c08]", [](emitter& e) { e.movsx8(rbp, at_index(rbx, rcx, 0, 0x6c08), true); },
         "48 0f be ac 0b 08 6c 00 00"},
        {"movsx rbp, bpl", [](emitter& e) { e.movsx8(rbp, direct(rbp), true); }, "48 0f be ed"},
        {"{disp32} inc dword ptr [rbx+0x500]", [](emitter& e) { e.inc(at(rbx, 0x500)); }, "ff 83 00 05 00 00"},
        {"cmovne eax, r10d", [](emitter& e) { e.cmov(ne, rax, r10); }, "41 0f 45 c2"},
        {"cmovl r14, rcx", [](emitter& e) { e.cmov(l, r14, rcx, true); }, "4c 0f 4c f1"},
        {"setne r11b", [](emitter& e) { e.setcc(ne, r11); }, "41 0f 95 c3"},
        {"seto bpl", [](emitter& e) { e.setcc(o, rbp); }, "40 0f 90 c5"},
        {"setae cl", [](emitter& e) { e.setcc(ae, rcx); }, "0f 93 c1"},
        {"div r13d", [](emitter& e) { e.div(r13); }, "41 f7 f5"},
        {"div ecx", [](emitter& e) { e.div(rcx); }, "f7 f1"},
        {"{disp32} div dword ptr [rbx+0x6080]", [](emitter& e) { e.div(at(rbx, 0x6080)); }, "f7 b3 80 60 00 00"},
        {"{disp32} movdqu xmm0, [rbx+rcx*1+0x36a0]", [](emitter& e) { e.load_xmm0(at_index(rbx, rcx, 0, 0x36a0)); }, "f3 0f 6f 84 0b a0 36 00 00"},
        {"movdqu xmm0, [r15+r10*1+8]", [](emitter& e) { e.load_xmm0(at_index(r15, r10, 0, 8)); }, "f3 43 0f 6f 44 17 08"},
        {"{disp32} movdqu [rbx+0x330], xmm0", [](emitter& e) { e.store_xmm0(at(rbx, 0x330)); }, "f3 0f 7f 83 30 03 00 00"},
        {"movdqu [r12+0x10], xmm0", [](emitter& e) { e.store_xmm0(at(r12, 0x10)); }, "f3 41 0f 7f 44 24 10"},
        {"call rax", [](emitter& e) { e.call(rax); }, "ff d0"},
        {"call r11", [](emitter& e) { e.call(r11); }, "41 ff d3"},
        {"push rbx", [](emitter& e) { e.push(rbx); }, "53"},
        {"push r12", [](emitter& e) { e.push(r12); }, "41 54"},
        {"pop r15", [](emitter& e) { e.pop(r15); }, "41 5f"},
        {"pop rbp", [](emitter& e) { e.pop(rbp); }, "5d"},
        {"ret", [](emitter& e) { e.ret(); }, "c3"},
        // Byte stores and byte operations.
        {"mov byte ptr [rbx+0x40], 1", [](emitter& e) { e.store_imm8(at(rbx, 0x40), 1); }, "c6 43 40 01"},
        {"mov byte ptr [r12+0x10], 0xff", [](emitter& e) { e.store_imm8(at(r12, 0x10), 0xff); }, "41 c6 44 24 10 ff"},
        {"{disp32} mov qword ptr [rbx+0x300], -2", [](emitter& e) { e.store_imm(at(rbx, 0x300), 0xfffffffe, true); },
         "48 c7 83 00 03 00 00 fe ff ff ff"},
        {"mov rax, -0x800000", [](emitter& e) { e.mov_imm_sx(rax, -0x800000); }, "48 c7 c0 00 00 80 ff"},
        {"mov r12, 0x7fffff", [](emitter& e) { e.mov_imm_sx(r12, 0x7fffff); }, "49 c7 c4 ff ff 7f 00"},
        {"cmp byte ptr [rbx+0x50], 0", [](emitter& e) { e.alu_imm8(op_cmp, at(rbx, 0x50), 0); }, "80 7b 50 00"},
        {"and byte ptr [rbx+0x60], 0xfb", [](emitter& e) { e.alu_imm8(op_and, at(rbx, 0x60), 0xfb); }, "80 63 60 fb"},
        {"cmp r10b, 0", [](emitter& e) { e.alu_imm8(op_cmp, direct(r10), 0); }, "41 80 fa 00"},
        {"cmp sil, 1", [](emitter& e) { e.alu_imm8(op_cmp, direct(rsi), 1); }, "40 80 fe 01"},
        {"cmp cl, 0", [](emitter& e) { e.alu_imm8(op_cmp, direct(rcx), 0); }, "80 f9 00"},
        {"xor al, cl", [](emitter& e) { e.alu8(op_xor, rax, rcx); }, "30 c8"},
        {"and sil, dil", [](emitter& e) { e.alu8(op_and, rsi, rdi); }, "40 20 fe"},
        {"or r9b, al", [](emitter& e) { e.alu8(op_or, r9, rax); }, "41 08 c1"},
        {"{disp32} or bpl, byte ptr [rbx+rax*1+0x1391c]", [](emitter& e) { e.alu8(op_or, rbp, at_index(rbx, rax, 0, 0x1391c)); },
         "40 0a ac 03 1c 39 01 00"},
        {"or al, byte ptr [rbx+0x10]", [](emitter& e) { e.alu8(op_or, rax, at(rbx, 0x10)); }, "0a 43 10"},
        {"or r9b, byte ptr [r13+rcx*1+0x20]", [](emitter& e) { e.alu8(op_or, r9, at_index(r13, rcx, 0, 0x20)); },
         "45 0a 4c 0d 20"},
        {"and sil, byte ptr [rbx+0x40]", [](emitter& e) { e.alu8(op_and, rsi, at(rbx, 0x40)); }, "40 22 73 40"},
        // Tests with a value (as gives eax and al their short forms, which the writer has not: other
        // registers here).
        {"test ecx, 0xffff", [](emitter& e) { e.test_imm(direct(rcx), 0xffff); }, "f7 c1 ff ff 00 00"},
        {"test r14, 0x800000", [](emitter& e) { e.test_imm(direct(r14), 0x800000, true); }, "49 f7 c6 00 00 80 00"},
        {"test dword ptr [rbx+0x20], 0x100", [](emitter& e) { e.test_imm(at(rbx, 0x20), 0x100); },
         "f7 43 20 00 01 00 00"},
        {"test bpl, 0xf8", [](emitter& e) { e.test_imm8(direct(rbp), 0xf8); }, "40 f6 c5 f8"},
        {"test cl, 1", [](emitter& e) { e.test_imm8(direct(rcx), 1); }, "f6 c1 01"},
        {"test byte ptr [rbx+0x70], 4", [](emitter& e) { e.test_imm8(at(rbx, 0x70), 4); }, "f6 43 70 04"},
        // Shifts by cl, negation, complement, bits.
        {"shr eax, cl", [](emitter& e) { e.shift_cl(op_shr, rax); }, "d3 e8"},
        {"sar r14, cl", [](emitter& e) { e.shift_cl(op_sar, r14, true); }, "49 d3 fe"},
        {"shl rdx, cl", [](emitter& e) { e.shift_cl(op_shl, rdx, true); }, "48 d3 e2"},
        {"neg ecx", [](emitter& e) { e.neg(rcx); }, "f7 d9"},
        {"neg r14", [](emitter& e) { e.neg(r14, true); }, "49 f7 de"},
        {"not eax", [](emitter& e) { e.not_(rax); }, "f7 d0"},
        {"not r10", [](emitter& e) { e.not_(r10, true); }, "49 f7 d2"},
        {"bt edx, 23", [](emitter& e) { e.bt_imm(rdx, 23); }, "0f ba e2 17"},
        {"bt r9d, 5", [](emitter& e) { e.bt_imm(r9, 5); }, "41 0f ba e1 05"},
        {"bt r14, 63", [](emitter& e) { e.bt_imm(r14, 63, true); }, "49 0f ba e6 3f"},
        {"bsf eax, ecx", [](emitter& e) { e.bsf(rax, rcx); }, "0f bc c1"},
        {"{disp32} bts dword ptr [rbx+0x13a00], ecx", [](emitter& e) { e.bts(at(rbx, 0x13a00), rcx); }, "0f ab 8b 00 3a 01 00"},
        {"bts dword ptr [r13+0x20], r10d", [](emitter& e) { e.bts(at(r13, 0x20), r10); }, "45 0f ab 55 20"},
        {"bsf r10d, r9d", [](emitter& e) { e.bsf(r10, r9); }, "45 0f bc d1"},
        {"{disp32} setne byte ptr [rbx+0x88]", [](emitter& e) { e.setcc(ne, at(rbx, 0x88)); }, "0f 95 83 88 00 00 00"},
        {"seta byte ptr [r13+4]", [](emitter& e) { e.setcc(a, at(r13, 4)); }, "41 0f 97 45 04"},
        {"setnp cl", [](emitter& e) { e.setcc(np, rcx); }, "0f 9b c1"},
        {"cmovp eax, ecx", [](emitter& e) { e.cmov(p, rax, rcx); }, "0f 4a c1"},
        // Read-modify-write, carries, the flags pushed, the five-byte no-op.
        {"add dword ptr [rbx+0x10], eax", [](emitter& e) { e.alu_to(op_add, at(rbx, 0x10), rax); }, "01 43 10"},
        {"sub qword ptr [r14+0x10], r9", [](emitter& e) { e.alu_to(op_sub, at(r14, 0x10), r9, true); }, "4d 29 4e 10"},
        {"adc eax, ecx", [](emitter& e) { e.alu(op_adc, rax, rcx); }, "11 c8"},
        {"sbb r10, r10", [](emitter& e) { e.alu(op_sbb, r10, r10, true); }, "4d 19 d2"},
        {"lahf", [](emitter& e) { e.lahf(); }, "9f"},
        {"{disp8} nop dword ptr [rax+rax*1+0]", [](emitter& e) { e.nop5(); }, "0f 1f 44 00 00"},
        // BMI2's bit extract, VEX-encoded: the REX bits inverted in the prefix, the source in vvvv.
        {"{disp32} pext esi, esi, [rbx+0x334]", [](emitter& e) { e.pext(rsi, rsi, at(rbx, 0x334)); }, "c4 e2 4a f5 b3 34 03 00 00"},
        {"pext r10d, r9d, [r12+0x10]", [](emitter& e) { e.pext(r10, r9, at(r12, 0x10)); }, "c4 42 32 f5 54 24 10"},
        {"pext eax, r11d, [rbx+rcx*1+0x20]", [](emitter& e) { e.pext(rax, r11, at_index(rbx, rcx, 0, 0x20)); },
         "c4 e2 22 f5 44 0b 20"},
        {"pext r8d, eax, [r13+r14*4+0]", [](emitter& e) { e.pext(r8, rax, at_index(r13, r14, 2, 0)); },
         "c4 02 7a f5 44 b5 00"},
        {"pext edi, edi, ecx", [](emitter& e) { e.pext(rdi, rdi, direct(rcx)); }, "c4 e2 42 f5 f9"},
    };
    return rows;
}

}  // namespace

// Every form of every instruction the writer has, with the registers that need a REX prefix (r8-r15
// and, as byte registers, spl-dil), rsp/r12 and rbp/r13 as bases, an index register from r8 up,
// 32- and 64-bit forms, as GNU as encodes them.
TEST(X86Emitter, InstructionsEncodeAsTheAssemblerDoes) {
    for (const encoding_row& row : encoding_rows()) {
        // Rows are independent: each gets an empty emitter, so its bytes start at offset 0, and a
        // failed EXPECT goes on to the next row, so one run shows each wrong encoding.
        x86::emitter e;
        row.write(e);
        e.finish();
        // hex returns a std::string, so the comparison with the row's C string is by content and
        // not by address.
        EXPECT_EQ(hex(e.bytes), row.bytes) << row.text;
    }
}

// Jumps forward bound later and jumps back to a known place: rel32 from the end of the jump.
TEST(X86Emitter, JumpDisplacementsCountFromTheJumpsEnd) {
    using namespace x86;
    // The numbers beside the calls are offsets in the output: a conditional jump takes six bytes,
    // two of them the opcode, and a plain jump five, one of them the opcode. The bytes are
    // compared but never run.
    x86::emitter e;
    // The target is not known yet; the value returned names this jump for the bind that gives it
    // one later. The next jump is opened while this one still waits, so the two have to be kept
    // apart.
    const size_t forward = e.jcc(ne);     // 0: 0f 85 rel32, ends at 6
    const size_t skip = e.jmp();          // 6: e9 rel32, ends at 11
    e.ret();                              // 11
    e.bind(forward);                      // target 12: 12 - 6 = 6
    // This ret puts a byte between the two targets. Without it both jumps would aim at 12, and
    // binding them in the wrong order would give the same bytes.
    e.ret();                              // 12
    e.bind(skip);                         // target 13: 13 - 11 = 2
    // The target is an offset already written, so nothing is left to bind. Counted from the jump's
    // end at 19 it is -19, or 0xffffffed, stored low byte first as ed ff ff ff.
    e.jcc_to(eq, 0);                      // 13: 0 - 19 = -19
    // Jumps back to the second ret: from the end at 24 the distance is -12, or 0xfffffff4, stored
    // as f4 ff ff ff.
    e.jmp_to(12);                         // 19: 12 - 24 = -12
    e.finish();
    // The forward displacements 6 and 2 show that both jumps were filled in after their own bytes
    // had been written; the two c3 bytes at 11 and 12 are the rets between them.
    EXPECT_EQ(hex(e.bytes), "0f 85 06 00 00 00 e9 02 00 00 00 c3 c3 0f 84 ed ff ff ff e9 f4 ff ff ff");
}


#if defined(__x86_64__) && defined(__linux__)
namespace {

// Writes e's bytes at offset into the region, in a batch of writes.
bool put(x86::code_region& region, size_t offset, const x86::emitter& e) {
    // When the batch cannot start, nothing is written and the caller gets false.
    if (!region.begin_writes()) return false;
    region.write(offset, e.data(), e.size());
    // The code may be called only after this succeeds: on a region mapped once, the pages are not
    // executable while a batch is open. The tests therefore stop with ASSERT_TRUE when put fails,
    // before they call into the region.
    return region.end_writes();
}

using two_arguments = uint32_t (*)(uint32_t, uint32_t);
// Written code is called as a C function. On x86-64 Linux the first two 32-bit arguments arrive in
// edi and esi and the result is taken from eax, so the test functions read those registers, leave
// their answer in eax and end with ret. They use no register that a callee has to preserve.
two_arguments function_at(const x86::code_region& region, size_t offset) {
    // The address has to be the one from runs_at, since a region mapped twice has another address
    // for writing. The pointer goes through an integer, as C++ does not promise a direct cast from
    // a data pointer to a function pointer.
    return reinterpret_cast<two_arguments>(reinterpret_cast<uintptr_t>(region.runs_at(offset)));
}

}  // namespace

// Code written into the region runs where the region says it does: a function of two arguments
// (edi + esi, doubled) at the start, and another (edi - esi) a page and a bit in, both called
// after the batch of writes ends. The region is its size rounded up to pages.
TEST(X86CodeRegion, CodeWrittenRuns) {
    using namespace x86;
    // The same steps run on a region asked to map its memory twice and on one mapped once. Asking
    // with true is a request: a host that does not allow it still gives a region.
    for (const bool dual : {true, false}) {
        code_region region;
        // 5000 is not a whole number of pages, so with pages of 4096 bytes the region has to grow
        // to 8192.
        ASSERT_TRUE(region.map(5000, dual)) << "dual " << dual;
        EXPECT_TRUE(region.mapped());
        // Together these two checks rule out a size rounded down: 4096 is a multiple but holds
        // fewer than 5000 bytes.
        EXPECT_EQ(region.size() % 4096, 0u);
        EXPECT_GE(region.size(), 5000u);
        // Only a region asked to be mapped once has a known answer; with dual true, dual() depends
        // on the host.
        if (!dual) {
            EXPECT_FALSE(region.dual());
        }
        emitter sum;
        sum.mov(rax, rdi);
        sum.alu(op_add, rax, rsi);
        sum.shift(op_shl, rax, 1);
        sum.ret();
        emitter difference;
        difference.mov(rax, rdi);
        difference.alu(op_sub, rax, rsi);
        difference.ret();
        ASSERT_TRUE(put(region, 0, sum));
        // Offset 4100 is four bytes into the second 4096-byte page, so this batch has to reach
        // past the region's first page. It comes after the first function is in place, which must
        // still run afterwards.
        ASSERT_TRUE(put(region, 4100, difference));
        EXPECT_EQ(function_at(region, 0)(20, 1), 42u) << "dual " << dual;
        // 0x7fffffff + 1 is 0x80000000; doubled, it passes 32 bits and the part left in eax is 0.
        EXPECT_EQ(function_at(region, 0)(0x7fffffff, 1), 0u) << "dual " << dual;
        // A difference depends on the order of its arguments, which the sum does not: 50 - 8 is
        // 42, while swapped arguments would give 0xffffffd6.
        EXPECT_EQ(function_at(region, 4100)(50, 8), 42u) << "dual " << dual;
        // Pointers from function_at are dead from here on, so the calls come before it.
        region.release();
        EXPECT_FALSE(region.mapped());
    }
}

// Code rewritten in place runs as rewritten: a value in a mov's immediate changed, then the whole
// function written over by another, each in its own batch of writes, the bytes around kept; on a
// region mapped twice (where the host allows it) and on one mapped once, whose pages are made
// writable for each batch and executable again after.
TEST(X86CodeRegion, CodeRewrittenInPlaceRunsAgain) {
    using namespace x86;
    for (const bool dual : {true, false}) {
        code_region region;
        ASSERT_TRUE(region.map(4096, dual));
        emitter e;
        e.mov_imm(rax, 7);   // b8 07 00 00 00: the value at offset 1
        e.alu(op_add, rax, rdi);
        e.ret();
        // e is eight bytes: five for the mov, two for the add and one for the ret. With e at
        // offset 64, the mov's opcode is at 64, its value at 65 to 68 and the add at 69.
        ASSERT_TRUE(put(region, 64, e));
        EXPECT_EQ(function_at(region, 64)(1, 0), 8u) << "dual " << dual;

        // The new value with its low byte first, as the processor reads it: these bytes are
        // 0x12345678, and adding the argument 1 gives the 0x12345679 expected after the batch.
        const uint8_t value[4] = {0x78, 0x56, 0x34, 0x12};
        // Written without put, which copies a whole emitter: here just four bytes change. The
        // batch has to be ended before the call all the same.
        ASSERT_TRUE(region.begin_writes());
        // 65 is the function's start plus one, past the opcode b8. Writing at 64 would replace the
        // opcode itself.
        region.write(65, value, sizeof value);
        ASSERT_TRUE(region.end_writes());
        EXPECT_EQ(function_at(region, 64)(1, 0), 0x12345679u) << "dual " << dual;
        // Checks the neighbours of the four bytes: index 0 is the mov's opcode just before them,
        // and index 5 the first byte of the add just after, so a write too long or a byte off
        // would show.
        EXPECT_EQ(region.runs_at(64)[0], 0xb8);
        EXPECT_EQ(region.runs_at(64)[5], e.bytes[5]);

        // A mov of esi to eax, an imul by edi and a ret: six bytes over the eight of e. The last
        // two bytes of e stay behind the new ret and are not reached.
        emitter other;
        other.mov(rax, rsi);
        other.imul(rax, rdi);
        other.ret();
        ASSERT_TRUE(put(region, 64, other));
        EXPECT_EQ(function_at(region, 64)(6, 7), 42u) << "dual " << dual;
        // And back, in another batch.
        ASSERT_TRUE(put(region, 64, e));
        // The answer is 2 + 7, not 2 + 0x12345678: the patch went into the region and left e's own
        // bytes as they were, so writing e again brings the 7 back.
        EXPECT_EQ(function_at(region, 64)(2, 0), 9u) << "dual " << dual;
    }
}

// A region mapped once (dual = false) is never writable and executable at once: it runs code after
// every batch of writes, and a second region mapped twice, beside it, shows its written bytes at
// the address the code runs from as soon as they are written.
TEST(X86CodeRegion, SingleAndDualMappingsKeepWritesApartFromRuns) {
    using namespace x86;
    code_region single;
    ASSERT_TRUE(single.map(4096, false));
    EXPECT_FALSE(single.dual());
    emitter e;
    // Six bytes with the ret, five of them for the mov, so copies 16 bytes apart do not overlap.
    e.mov_imm(rax, 42);
    e.ret();
    for (int batch = 0; batch < 3; ++batch) {
        ASSERT_TRUE(put(single, size_t(batch) * 16, e));
        // Calls the new copy and each earlier one: after batch 2 that is offsets 0, 16 and 32. An
        // earlier copy would fail here if a later batch lost its bytes or left the page without
        // the right to run.
        for (int b = 0; b <= batch; ++b) EXPECT_EQ(function_at(single, size_t(b) * 16)(0, 0), 42u) << "batch " << batch;
    }
    code_region dual;
    // Success here does not mean two mappings: on a host that refuses them the region is mapped
    // once, which the next line looks for.
    ASSERT_TRUE(dual.map(4096, true));
    // GTEST_SKIP leaves the test at this point, after the checks on the single mapping have run;
    // what follows needs two addresses for one memory.
    if (!dual.dual()) GTEST_SKIP() << "the host maps no memory twice";
    // Two addresses for the same memory, one for writing and one for running. Equal addresses
    // would mean a single mapping.
    EXPECT_NE(dual.writes_at(0), dual.runs_at(0));
    // begin_writes and end_writes frame the write here as they do on a region mapped once, so put
    // works the same way on either kind.
    ASSERT_TRUE(dual.begin_writes());
    dual.write(0, e.data(), e.size());
    // Read while the batch is still open, and through the address code runs from: the byte is
    // already there because both addresses lead to the same pages. This only reads; the call waits
    // until the batch has ended.
    EXPECT_EQ(dual.runs_at(0)[0], e.bytes[0]);
    ASSERT_TRUE(dual.end_writes());
    EXPECT_EQ(function_at(dual, 0)(0, 0), 42u);
}
#endif
