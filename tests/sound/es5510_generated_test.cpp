// The ES5510's planned samples run as generated x86-64 code, tried against the plain steps (the
// chip with decoded programs off, an independent way of running each word) at the places where
// the two could part: the ADD's flags and saturation at the range's edges, the accumulator at and
// past its 48-bit range and its halves read by the next word, delay addresses one and several
// lengths past the line, the memory size changed by a word in the middle of a sample, words
// turned from zero past the log's size, chips copied and states loaded while code exists, code
// made stale by each writer of the program, and random programs rewritten between samples. Also
// the instruction writer against the bytes GNU as gives for the same instructions.
#include "base/state_io.h"
#include "es5510_program.h"
#include "sound/es5510.h"
#include "sound/x86_emitter.h"
#include "support/es5510_plans.h"
#include "support/state_match.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace es5510_test;

namespace {

// ---- the instruction writer ----

std::string hex(const std::vector<uint8_t>& bytes) {
    std::string s;
    char b[4];
    for (uint8_t v : bytes) {
        std::snprintf(b, sizeof b, s.empty() ? "%02x" : " %02x", v);
        s += b;
    }
    return s;
}

struct encoding_row {
    const char* text;
    void (*write)(x86::emitter&);
    const char* bytes;
};

// The bytes were made once with GNU as 2.40 (`as --64`, Intel syntax, one instruction a file;
// `{disp32}` asks it for the 32-bit displacement the writer always uses) and checked in here.
const std::vector<encoding_row>& encoding_rows() {
    using namespace x86;
    static const std::vector<encoding_row> rows = {
        {"{disp32} mov eax, [rbx+0x1234]", [](emitter& e) { e.load(rax, at(rbx, 0x1234)); }, "8b 83 34 12 00 00"},
        {"{disp32} mov r14, [rbx+0x80]", [](emitter& e) { e.load(r14, at(rbx, 0x80), true); }, "4c 8b b3 80 00 00 00"},
        {"{disp32} mov esi, [r12+0x10]", [](emitter& e) { e.load(rsi, at(r12, 0x10)); }, "41 8b b4 24 10 00 00 00"},
        {"{disp32} mov edx, [rsp-8]", [](emitter& e) { e.load(rdx, at(rsp, -8)); }, "8b 94 24 f8 ff ff ff"},
        {"{disp32} mov r9d, [rbp+0x7fff]", [](emitter& e) { e.load(r9, at(rbp, 0x7fff)); }, "44 8b 8d ff 7f 00 00"},
        {"{disp32} mov ecx, [r13+0]", [](emitter& e) { e.load(rcx, at(r13, 0)); }, "41 8b 8d 00 00 00 00"},
        {"{disp32} mov r13, [r15+0x40]", [](emitter& e) { e.load(r13, at(r15, 0x40), true); }, "4d 8b af 40 00 00 00"},
        {"{disp32} mov [rbx+0x2000], r14", [](emitter& e) { e.store(at(rbx, 0x2000), r14, true); }, "4c 89 b3 00 20 00 00"},
        {"{disp32} mov [rbx+0x2000], ebp", [](emitter& e) { e.store(at(rbx, 0x2000), rbp); }, "89 ab 00 20 00 00"},
        {"{disp32} mov [rbx+rax*4+0x3000], esi", [](emitter& e) { e.store(at_index(rbx, rax, 2, 0x3000), rsi); }, "89 b4 83 00 30 00 00"},
        {"{disp32} mov [r13+r12*8+16], r8", [](emitter& e) { e.store(at_index(r13, r12, 3, 16), r8, true); }, "4f 89 84 e5 10 00 00 00"},
        {"{disp32} mov [rbp+r9*2+0], edi", [](emitter& e) { e.store(at_index(rbp, r9, 1, 0), rdi); }, "42 89 bc 4d 00 00 00 00"},
        {"{disp32} mov [rbx+0x100], r11b", [](emitter& e) { e.store8(at(rbx, 0x100), r11); }, "44 88 9b 00 01 00 00"},
        {"{disp32} mov [rbx+0x100], bpl", [](emitter& e) { e.store8(at(rbx, 0x100), rbp); }, "40 88 ab 00 01 00 00"},
        {"{disp32} mov [rbx+0x100], sil", [](emitter& e) { e.store8(at(rbx, 0x100), rsi); }, "40 88 b3 00 01 00 00"},
        {"{disp32} mov [rbx+0x100], dil", [](emitter& e) { e.store8(at(rbx, 0x100), rdi); }, "40 88 bb 00 01 00 00"},
        {"{disp32} mov [rbx+0x100], spl", [](emitter& e) { e.store8(at(rbx, 0x100), rsp); }, "40 88 a3 00 01 00 00"},
        {"{disp32} mov [rbx+0x100], cl", [](emitter& e) { e.store8(at(rbx, 0x100), rcx); }, "88 8b 00 01 00 00"},
        {"{disp32} mov [rbx+0x222], ax", [](emitter& e) { e.store16(at(rbx, 0x222), rax); }, "66 89 83 22 02 00 00"},
        {"{disp32} mov [r15+rsi*2+0], cx", [](emitter& e) { e.store16(at_index(r15, rsi, 1), rcx); }, "66 41 89 8c 77 00 00 00 00"},
        {"{disp32} mov [r12+0x222], r10w", [](emitter& e) { e.store16(at(r12, 0x222), r10); }, "66 45 89 94 24 22 02 00 00"},
        {"{disp32} mov dword ptr [rbx+0x300], 1", [](emitter& e) { e.store_imm(at(rbx, 0x300), 1); }, "c7 83 00 03 00 00 01 00 00 00"},
        {"mov eax, edi", [](emitter& e) { e.mov(rax, rdi); }, "89 f8"},
        {"mov r10, r14", [](emitter& e) { e.mov(r10, r14, true); }, "4d 89 f2"},
        {"mov r9d, r14d", [](emitter& e) { e.mov(r9, r14); }, "45 89 f1"},
        {"mov rbx, rdi", [](emitter& e) { e.mov(rbx, rdi, true); }, "48 89 fb"},
        {"{disp32} movsx ebp, byte ptr [rbx+0x50]", [](emitter& e) { e.movsx8(rbp, at(rbx, 0x50)); }, "0f be ab 50 00 00 00"},
        {"{disp32} movsx ebp, byte ptr [rbx+rcx*1+0x1f0]", [](emitter& e) { e.movsx8(rbp, at_index(rbx, rcx, 0, 0x1f0)); }, "0f be ac 0b f0 01 00 00"},
        {"movsx eax, sil", [](emitter& e) { e.movsx8(rax, direct(rsi)); }, "40 0f be c6"},
        {"movsx r8d, bpl", [](emitter& e) { e.movsx8(r8, direct(rbp)); }, "44 0f be c5"},
        {"{disp32} movsx eax, word ptr [r15+rsi*2+0]", [](emitter& e) { e.movsx16(rax, at_index(r15, rsi, 1)); }, "41 0f bf 84 77 00 00 00 00"},
        {"movsx eax, ax", [](emitter& e) { e.movsx16(rax, direct(rax)); }, "0f bf c0"},
        {"{disp32} movsx r12, word ptr [r15+rsi*2+0]", [](emitter& e) { e.movsx16(r12, at_index(r15, rsi, 1), true); },
         "4d 0f bf a4 77 00 00 00 00"},
        {"movsx r11d, r10w", [](emitter& e) { e.movsx16(r11, direct(r10)); }, "45 0f bf da"},
        {"{disp32} movzx eax, word ptr [r15+rsi*2+0]", [](emitter& e) { e.movzx16(rax, at_index(r15, rsi, 1)); }, "41 0f b7 84 77 00 00 00 00"},
        {"movzx ecx, cx", [](emitter& e) { e.movzx16(rcx, direct(rcx)); }, "0f b7 c9"},
        {"{disp32} movzx r11d, byte ptr [rbx+0x60]", [](emitter& e) { e.movzx8(r11, at(rbx, 0x60)); }, "44 0f b6 9b 60 00 00 00"},
        {"movzx eax, dil", [](emitter& e) { e.movzx8(rax, direct(rdi)); }, "40 0f b6 c7"},
        {"movsxd rax, eax", [](emitter& e) { e.movsxd(rax, direct(rax)); }, "48 63 c0"},
        {"movsxd rcx, r9d", [](emitter& e) { e.movsxd(rcx, direct(r9)); }, "49 63 c9"},
        {"mov r8d, 0x7fffff", [](emitter& e) { e.mov_imm(r8, 0x7fffff); }, "41 b8 ff ff 7f 00"},
        {"mov eax, 0x800000", [](emitter& e) { e.mov_imm(rax, 0x800000); }, "b8 00 00 80 00"},
        {"movabs rax, 0x123456789abcdef0", [](emitter& e) { e.mov_imm64(rax, 0x123456789abcdef0ull); }, "48 b8 f0 de bc 9a 78 56 34 12"},
        {"movabs r11, 0x00007f0000001000", [](emitter& e) { e.mov_imm64(r11, 0x00007f0000001000ull); }, "49 bb 00 10 00 00 00 7f 00 00"},
        {"{disp32} lea r10, [rdi+0x800000]", [](emitter& e) { e.lea(r10, at(rdi, 0x800000), true); }, "4c 8d 97 00 00 80 00"},
        {"{disp32} lea ecx, [r8+rdx*1+0]", [](emitter& e) { e.lea(rcx, at_index(r8, rdx, 0)); }, "41 8d 8c 10 00 00 00 00"},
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
        {"{disp32} cmp r13, [r12+4]", [](emitter& e) { e.alu(op_cmp, r13, at(r12, 4), true); }, "4d 3b ac 24 04 00 00 00"},
        {"and esi, 0xfffff0", [](emitter& e) { e.alu_imm(op_and, rsi, 0xfffff0); }, "81 e6 f0 ff ff 00"},
        {"and r14, -0x1000000", [](emitter& e) { e.alu_imm(op_and, r14, 0xff000000u, true); }, "49 81 e6 00 00 00 ff"},
        {"and r14, 0xffffff", [](emitter& e) { e.alu_imm(op_and, r14, 0xffffff, true); }, "49 81 e6 ff ff ff 00"},
        {"add r10, 0x800000", [](emitter& e) { e.alu_imm(op_add, r10, 0x800000, true); }, "49 81 c2 00 00 80 00"},
        {"xor rdi, 0x7fffff", [](emitter& e) { e.alu_imm(op_xor, rdi, 0x7fffff, true); }, "48 81 f7 ff ff 7f 00"},
        {"sub rsp, 0x1000", [](emitter& e) { e.alu_imm(op_sub, rsp, 0x1000, true); }, "48 81 ec 00 10 00 00"},
        {"cmp ecx, 0x100", [](emitter& e) { e.alu_imm(op_cmp, rcx, 0x100); }, "81 f9 00 01 00 00"},
        {"or r9d, 0x12345", [](emitter& e) { e.alu_imm(op_or, r9, 0x12345); }, "41 81 c9 45 23 01 00"},
        {"{disp32} cmp dword ptr [rbx+0x400], 0xfffff0", [](emitter& e) { e.alu_imm(op_cmp, at(rbx, 0x400), 0xfffff0); }, "81 bb 00 04 00 00 f0 ff ff 00"},
        {"{disp32} add qword ptr [r13+0x10], 0x200", [](emitter& e) { e.alu_imm(op_add, at(r13, 0x10), 0x200, true); }, "49 81 85 10 00 00 00 00 02 00 00"},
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
        {"call rax", [](emitter& e) { e.call(rax); }, "ff d0"},
        {"call r11", [](emitter& e) { e.call(r11); }, "41 ff d3"},
        {"push rbx", [](emitter& e) { e.push(rbx); }, "53"},
        {"push r12", [](emitter& e) { e.push(r12); }, "41 54"},
        {"pop r15", [](emitter& e) { e.pop(r15); }, "41 5f"},
        {"pop rbp", [](emitter& e) { e.pop(rbp); }, "5d"},
        {"ret", [](emitter& e) { e.ret(); }, "c3"},
    };
    return rows;
}

}  // namespace

// Every form of every instruction the writer has, with the registers that need a REX prefix (r8-r15
// and, as byte registers, spl-dil), rsp/r12 and rbp/r13 as bases, an index register from r8 up,
// 32- and 64-bit forms, as GNU as encodes them.
TEST(X86Emitter, InstructionsEncodeAsTheAssemblerDoes) {
    for (const encoding_row& row : encoding_rows()) {
        x86::emitter e;
        row.write(e);
        e.finish();
        EXPECT_EQ(hex(e.bytes), row.bytes) << row.text;
    }
}

// Jumps forward bound later and jumps back to a known place: rel32 from the end of the jump.
TEST(X86Emitter, JumpDisplacementsCountFromTheJumpsEnd) {
    using namespace x86;
    x86::emitter e;
    const size_t forward = e.jcc(ne);     // 0: 0f 85 rel32, ends at 6
    const size_t skip = e.jmp();          // 6: e9 rel32, ends at 11
    e.ret();                              // 11
    e.bind(forward);                      // target 12: 12 - 6 = 6
    e.ret();                              // 12
    e.bind(skip);                         // target 13: 13 - 11 = 2
    e.jcc_to(eq, 0);                      // 13: 0 - 19 = -19
    e.jmp_to(12);                         // 19: 12 - 24 = -12
    e.finish();
    EXPECT_EQ(hex(e.bytes), "0f 85 06 00 00 00 e9 02 00 00 00 c3 c3 0f 84 ed ff ff ff e9 f4 ff ff ff");
}

// Code installed in the pages runs: a function of two arguments (edi + esi, doubled).
TEST(X86Emitter, InstalledCodeRuns) {
#if defined(__x86_64__) && defined(__linux__)
    using namespace x86;
    x86::emitter e;
    e.mov(rax, rdi);
    e.alu(op_add, rax, rsi);
    e.shift(op_shl, rax, 1);
    e.ret();
    e.finish();
    x86::code_pages pages;
    const void* code = pages.install(e.bytes);
    ASSERT_NE(code, nullptr);
    const auto f = reinterpret_cast<uint32_t (*)(uint32_t, uint32_t)>(const_cast<void*>(code));
    EXPECT_EQ(f(20, 1), 42u);
    EXPECT_EQ(f(0x7fffffff, 1), 0u);
#else
    GTEST_SKIP() << "no x86-64 Linux host";
#endif
}

// Code installed in pages mapped twice changes in place (a 32-bit value patched runs at once, the
// bytes around it kept); pages asked for without the second mapping run but cannot be changed.
TEST(X86Emitter, InstalledCodeIsPatchedThroughItsOtherMapping) {
#if defined(__x86_64__) && defined(__linux__)
    using namespace x86;
    x86::emitter e;
    e.mov_imm(rax, 7);          // b8 07 00 00 00: the value at offset 1
    e.alu(op_add, rax, rdi);
    e.ret();
    e.finish();
    x86::code_pages pages;
    const void* code = pages.install(e.bytes);
    ASSERT_NE(code, nullptr);
    const auto f = reinterpret_cast<uint32_t (*)(uint32_t)>(const_cast<void*>(code));
    EXPECT_EQ(f(1), 8u);
    ASSERT_TRUE(pages.patchable());
    pages.patch32(1, 0x12345678);
    EXPECT_EQ(pages.read32(1), 0x12345678u);
    EXPECT_EQ(f(1), 0x12345679u);
    EXPECT_EQ(static_cast<const uint8_t*>(code)[0], 0xb8);
    EXPECT_EQ(static_cast<const uint8_t*>(code)[5], e.bytes[5]);

    x86::code_pages single;
    const void* other = single.install(e.bytes, false);
    ASSERT_NE(other, nullptr);
    EXPECT_FALSE(single.patchable());
    EXPECT_EQ(reinterpret_cast<uint32_t (*)(uint32_t)>(const_cast<void*>(other))(1), 8u);
#else
    GTEST_SKIP() << "no x86-64 Linux host";
#endif
}

// ---- the chip: generated code against the plain steps ----

namespace {

// A word that does nothing observable: an I/O read, MAC and MOV on register 255.
constexpr insn nop{.ram = read_io};
// The words before an END whose steps keep the latches (never written out): two-operand, so that
// the words before them keep none.
constexpr insn tail_word{.ram = read_io, .op = ADD, .a = reg_none, .b = reg_none};

// A chip that runs the plain steps and one whose planned samples run as generated code from the
// first sample of each plan.
struct generated_rig {
    std::unique_ptr<es5510_dsp> plain = std::make_unique<es5510_dsp>();
    std::unique_ptr<es5510_dsp> code = std::make_unique<es5510_dsp>();
    state_match<es5510_dsp> same_state;

    generated_rig() {
        plain->decoded_programs = false;
        code->generated_code_wait = 0;
    }
    void both(const std::function<void(es5510_dsp&)>& f) {
        f(*plain);
        f(*code);
    }
    // The program, then END; the delay memory single words unless the caller sets it after.
    void load(const std::vector<insn>& words) {
        both([&](es5510_dsp& d) {
            d.reset();
            d.write_register(reg_memory_size, 0);
            for (size_t k = 0; k < words.size(); ++k) store_word(d, uint8_t(k), encode(words[k]));
            store_word(d, uint8_t(words.size()), encode({.op = END}));
        });
    }
    // The same, the delay line 0x3fff units long and the general registers holding values of 18 bits.
    void load_filled(const std::vector<insn>& words) {
        load(words);
        both([](es5510_dsp& d) {
            d.write_register(reg_delay_length, 0x3fff);
            for (unsigned k = 0; k < 192; ++k) d.write_register(uint8_t(k), (k * 40503u) & 0x3ffff);
        });
    }
    // A sample on both (and on another chip, when given), the same inputs fed.
    void sample(std::mt19937& rng, es5510_dsp* other = nullptr) {
        for (int i = 0; i < 6; ++i) {
            const int16_t v = int16_t(rng());
            plain->write_serial(i, v);
            code->write_serial(i, v);
            if (other) other->write_serial(i, v);
        }
        plain->run_sample();
        code->run_sample();
        if (other) other->run_sample();
    }
    testing::AssertionResult alike() { return alike(*code); }
    testing::AssertionResult alike(const es5510_dsp& other) {
        if (other.read_serial(6) != plain->read_serial(6) || other.read_serial(7) != plain->read_serial(7))
            return testing::AssertionFailure() << "outputs differ";
        if (!same_state(other, *plain)) return testing::AssertionFailure() << "saved state differs" << differing(other);
        return testing::AssertionSuccess();
    }
    std::string differing(const es5510_dsp& o) const {
        const es5510_dsp& p = *plain;
        std::string s;
        char b[96];
        for (unsigned r = 0; r < o.gpr.size(); ++r)
            if (o.gpr[r] != p.gpr[r]) {
                std::snprintf(b, sizeof b, "; gpr %u: %06x, plain %06x", r, o.gpr[r], p.gpr[r]);
                s += b;
            }
        if (o.mac != p.mac || o.mac_overflow != p.mac_overflow) {
            std::snprintf(b, sizeof b, "; mac %llx/%u, plain %llx/%u", (unsigned long long)o.mac, o.mac_overflow,
                          (unsigned long long)p.mac, p.mac_overflow);
            s += b;
        }
        if (o.ccr != p.ccr) {
            std::snprintf(b, sizeof b, "; ccr %02x, plain %02x", o.ccr, p.ccr);
            s += b;
        }
        if (o.serial_regs != p.serial_regs) s += "; serial registers";
        if (o.dol != p.dol || o.dol_count != p.dol_count) s += "; queue";
        if (o.delay_memory() != p.delay_memory()) s += "; delay memory";
        if (o.dil != p.dil) s += "; dil";
        return s;
    }
};

}  // namespace

// The ADD's codes (N, C, V, N^V, Z over the codes' bits 0-2, which stay) and its saturation, at
// the range's edges: a word of the common shape adds registers 170 and 171 into 170, the next
// reads the codes as register 250 (from the host registers the code keeps them in) and adds them
// to 0, its own flags replaced unread by the next ADD (the quiet form, saturating alone), whose
// codes a MOV reads. The operands come from the rows below, the codes' low bits from every value.
TEST(Es5510GeneratedAdd, EdgeOperandsSetCodesAndSaturateAsThePlainSteps) {
    struct operands {
        uint32_t a, b;
    };
    const operands rows[] = {
        {0x7fffff, 0x000001},   // past the top: V, saturates to 0x7fffff
        {0x800000, 0x800000},   // below the bottom: V, carry, zero in 24 bits; saturates to 0x800000
        {0x800000, 0xffffff},   // below the bottom by one
        {0x7fffff, 0x7fffff},
        {0x000000, 0x000000},   // Z
        {0xffffff, 0x000001},   // Z with carry
        {0x400000, 0x400000},   // V at the top's first value
        {0x800000, 0x7fffff},   // -1
        {0x000001, 0xffffff},   // Z, carry
        {0x7fffff, 0x800000},
        {0xc00000, 0xc00000},   // -0.5 + -0.5: no V, N, carry
        {0x123456, 0x654321},
    };
    generated_rig rig;
    std::vector<insn> words = {
        nop,
        {.ram = read_delay, .acc = 1, .op = ADD, .a = 170, .b = 171, .x = 172, .y = 173},
        // A word the code leaves to its step function, handed the codes by the word before.
        {.ram = read_delay, .acc = 1, .op = SUB, .a = 187, .b = reg_ccr, .x = 172, .y = 173},
        {.ram = read_delay, .acc = 1, .op = ADD, .a = 170, .b = 171, .x = 172, .y = 173},
        {.ram = read_delay, .acc = 1, .op = ADD, .a = 174, .b = reg_ccr, .x = 172, .y = 173},
        {.ram = read_delay, .acc = 1, .op = ADD, .a = 175, .b = 171, .x = 172, .y = 173},
        {.ram = read_delay, .acc = 1, .op = ADD, .a = 176, .b = 170},
        {.ram = read_io, .op = MOV, .a = 177, .b = reg_ccr},
        {.ram = read_io, .op = ADD, .a = 178, .b = reg_ccr},
        nop,
        tail_word,
        tail_word,
    };
    rig.load(words);
    std::mt19937 rng(3);
    for (const operands& row : rows) {
        for (uint32_t low = 0; low < 256; low += 0x25) {
            rig.both([&](es5510_dsp& d) {
                d.write_register(170, row.a);
                d.write_register(171, row.b);
                d.write_register(172, 0x400000);
                d.write_register(173, 0x7fffff);
                d.write_register(174, 0);
                d.write_register(175, row.a);
                d.write_register(176, row.b);
                d.write_register(reg_ccr, low);
            });
            rig.sample(rng);
            ASSERT_TRUE(rig.alike()) << std::hex << row.a << " + " << row.b << ", codes " << low;
        }
    }
    EXPECT_GT(rig.code->generated_samples, 0u);
    EXPECT_GE(rig.code->generated_words(), 5u);
}

// The accumulator at and past the edges of its 48-bit range (set before each sample, some rows
// far past it with a stale overflow mark, as a loaded state may have it), a product of the edge
// values accumulated, and the words after reading its halves through Y and the ALU: the output
// the last MAC left in a host register, the low half worked out from the sum, the limits of the
// sign on an overflow; MACs whose results go to 243, to 242 and to a serial register.
TEST(Es5510GeneratedMac, AccumulatorEdgesAndTheHalvesReadAfterAsThePlainSteps) {
    struct start {
        int64_t mac;
        uint8_t overflow;
    };
    const int64_t top = (int64_t(1) << 47) - 1, bottom = -(int64_t(1) << 47);
    const start starts[] = {
        {top, 0},        {bottom, 0},      {top - 0xffffff, 0}, {bottom + 1, 0},  {0, 0},
        {-1, 0},         {top + 1, 1},     {bottom - 1, 1},     {0, 1},           {INT64_MAX - 5, 1},
        {INT64_MIN + 5, 1}, {top, 1},      {int64_t(0x7fffff) << 24, 0},
    };
    const uint32_t edges[] = {0x800000, 0x7fffff, 0x000001, 0xffffff};
    generated_rig rig;
    // Words that do nothing else accumulate 0 (registers 255): the accumulator stays, its overflow
    // worked out again from it.
    const std::vector<insn> words = {
        // Reads 243 before any MAC of the sample: a stale overflow mark gives the limit.
        {.ram = read_io, .acc = 1, .op = MOV, .a = 186, .b = reg_acc_high},
        // The common shape: accumulates 160 x 161 (X, 160, takes the MAC's result); reads 243 as B.
        {.ram = read_delay, .acc = 1, .op = ADD, .a = 170, .b = reg_acc_high, .x = 160, .y = 161},
        // A word the code leaves to its step function (AND, which keeps the flags the word before
        // sets, so that that word is of the common shape), handed the halves by the one before.
        {.ram = read_io, .acc = 1, .op = AND, .a = 187, .b = reg_acc_low, .x = 188, .y = reg_acc_high},
        {.ram = read_delay, .acc = 1, .op = ADD, .a = 170, .b = reg_acc_high, .x = 160, .y = 161},
        // Reads 243 (the output the last MAC left) as Y and as B, its flags (the carry from bit
        // 24 of the 32-bit sum) read next.
        {.ram = read_delay, .acc = 1, .op = ADD, .a = 171, .b = reg_acc_high, .x = 166, .y = reg_acc_high},
        {.ram = read_io, .acc = 1, .op = MOV, .a = 189, .b = reg_ccr},
        {.ram = read_io, .acc = 1, .op = MOV, .a = 172, .b = reg_acc_low, .x = 167, .y = reg_acc_low},
        // A result for 243 (X names the MAC's register too), the ALU reading 243 as it was before;
        // the next word reads 242 before its own MAC (the overflow ended) and 243 as Y.
        {.ram = read_io, .acc = 1, .op = ADD, .a = 175, .b = reg_acc_high, .x = reg_acc_high, .y = 161},
        {.ram = read_io, .acc = 1, .op = MOV, .a = 176, .b = reg_acc_low, .x = 168, .y = reg_acc_high},
        // 2^47 or -2^47 + 2^24 accumulated: a result for 242 (the overflow stays); the next word
        // reads 243 and, as Y, 242.
        {.ram = read_io, .acc = 1, .x = 190, .y = reg_min},
        {.ram = read_io, .acc = 1, .op = MOV, .a = 178, .b = reg_acc_low, .x = reg_acc_low, .y = 162},
        {.ram = read_io, .acc = 1, .op = MOV, .a = 179, .b = reg_acc_high, .x = 169, .y = reg_acc_low},
        {.ram = read_io, .acc = 1, .op = ADD, .a = 180, .b = reg_acc_low},
        // A result for an output; the output read back.
        {.ram = read_io, .acc = 1, .op = MOV, .a = 181, .b = 162, .x = serial_out6, .y = 161},
        {.ram = read_io, .acc = 1, .op = MOV, .a = 182, .b = serial_out6},
        {.ram = read_io, .acc = 1, .op = MOV, .a = 183, .b = reg_acc_high, .x = 165, .y = reg_acc_high},
        {.ram = read_io, .acc = 1, .op = MOV, .a = 184, .b = reg_acc_low, .x = 165, .y = reg_acc_low},
        // The product alone (-1.0 x -1.0 doubled leaves the range); then its halves read.
        {.ram = read_io, .op = MOV, .a = 173, .b = reg_acc_high, .x = 163, .y = 163},
        {.ram = read_io, .acc = 1, .op = MOV, .a = 174, .b = reg_acc_low, .x = 164, .y = 161},
        {.ram = read_io, .acc = 1, .op = MOV, .a = 185, .b = reg_acc_high},
        // The edges accumulated again; the next word reads 242 as its MAC's Y alone (the code
        // keeps it as a MAC takes it, the limit's low half on an overflow), then the ALU reads it.
        {.ram = read_io, .acc = 1, .op = MOV, .a = 191, .b = 162, .x = 164, .y = 165},
        {.ram = read_io, .acc = 1, .op = MOV, .a = 192, .b = reg_acc_high, .x = 166, .y = reg_acc_low},
        {.ram = read_io, .acc = 1, .op = MOV, .a = 193, .b = reg_acc_low, .x = 167, .y = 164},
        {.ram = read_io, .acc = 1, .op = MOV, .a = 194, .b = reg_acc_low},
        // The same results for 242, 243 and an output from conditional words (which run: no code
        // is masked), stored as the register write stores them; the halves read after each. The
        // first past the range from the product alone, then (its low half replaced by the limit's)
        // past it the other way.
        {.ram = read_io, .x = 163, .y = reg_min},
        {.ram = read_io, .acc = 1, .cond = 1, .op = MOV, .a = 195, .b = reg_acc_low, .x = reg_acc_low, .y = reg_min},
        {.ram = read_io, .acc = 1, .op = MOV, .a = 196, .b = reg_acc_high, .x = 169, .y = reg_acc_high},
        {.ram = read_io, .acc = 1, .x = 190, .y = reg_min},
        {.ram = read_io, .acc = 1, .cond = 1, .op = ADD, .a = 197, .b = reg_acc_high, .x = reg_acc_high, .y = 161},
        {.ram = read_io, .acc = 1, .op = MOV, .a = 198, .b = reg_acc_low, .x = 168, .y = reg_acc_high},
        {.ram = read_io, .acc = 1, .cond = 1, .op = MOV, .a = 199, .b = 162, .x = serial_out6, .y = 161},
        {.ram = read_io, .acc = 1, .op = MOV, .a = 200, .b = reg_acc_high, .x = 165, .y = reg_acc_low},
        tail_word,
        tail_word,
    };
    rig.load(words);
    std::mt19937 rng(11);
    unsigned rows = 0;
    for (const start& s : starts) {
        for (uint32_t x : edges) {
            for (uint32_t y : edges) {
                rig.both([&](es5510_dsp& d) {
                    d.mac = s.mac;
                    d.mac_overflow = s.overflow;
                    // The END in the latches lands no MAC (as a loaded state may have it), so that
                    // the accumulator and its mark reach word 0 as set.
                    d.mac_stage.execute = 0;
                    d.write_register(160, x);
                    d.write_register(161, y);
                    d.write_register(162, 0x7fffff);
                    d.write_register(163, 0x800000);
                    d.write_register(164, x);
                    d.write_register(165, y);
                    for (unsigned r = 166; r < 170; ++r) d.write_register(uint8_t(r), x ^ y);
                    d.write_register(187, 0xffffff);
                    d.write_register(188, y);
                    d.write_register(190, x == 0x800000 || x == 0xffffff ? 0x800000 : 0x7fffff);
                });
                rig.sample(rng);
                ASSERT_TRUE(rig.alike()) << "start " << std::hex << s.mac << "/" << unsigned(s.overflow) << ", x " << x
                                         << ", y " << y;
                ++rows;
            }
        }
    }
    // (The first sample after the reset starts from no END: it runs no planned words.)
    EXPECT_EQ(rig.code->generated_samples, rows - 1);
    EXPECT_GE(rig.code->generated_words(), 14u);
}

// The accumulator's overflow apart from what the accumulator shows (a sum out of range not marked,
// or one in range marked, as a loaded state or a result for register 242 after an overflow leaves
// them), then a word that tests its condition, or one whose condition turns, with a MAC that
// accumulates or a product alone, run or passed by (the mask): where the two ways join, the
// overflow is the one the word leaves, as the halves read right after show, or, after a word
// whose MAC's output nothing takes, the state the sample ends with.
TEST(Es5510GeneratedMac, AnOverflowApartFromTheAccumulatorWhereConditionalWaysJoinAsThePlainSteps) {
    const insn read_high{.ram = read_io, .op = MOV, .a = 171, .b = reg_acc_high};
    const insn read_low{.ram = read_io, .op = MOV, .a = 172, .b = reg_acc_low};
    // Word 0 tests its condition too, so that the accumulator reaches word 1 as set when both are
    // passed by.
    const insn first{.ram = read_io, .cond = 1};
    const std::vector<insn> programs[] = {
        {first, {.ram = read_io, .acc = 1, .cond = 1, .op = MOV, .a = 170, .b = 161, .x = 164, .y = 165}, read_high, read_low,
         tail_word, tail_word},
        {first, {.ram = read_io, .cond = 1, .op = MOV, .a = 170, .b = 161, .x = 163, .y = 163}, read_high, read_low, tail_word,
         tail_word},
        // (X names a register that takes no writes: the MAC's output goes nowhere.)
        {first, {.ram = read_io, .acc = 1, .cond = 1, .op = MOV, .a = 170, .b = 161, .x = 200, .y = 165}},
    };
    struct start {
        int64_t mac;
        uint8_t overflow;
    };
    const int64_t top = (int64_t(1) << 47) - 1;
    const start starts[] = {{top + 1, 0}, {0x123456789, 1}, {-top - 5, 0}, {-5, 1}, {0x123456789, 0}, {top + 1, 1}};
    for (const std::vector<insn>& words : programs) {
        for (const bool turning : {false, true}) {
            generated_rig rig;
            rig.load(words);
            std::mt19937 rng(17);
            unsigned samples = 0;
            for (const start& s : starts) {
                for (const uint32_t mask : {0x00u, 0x04u, 0x04u, 0x00u}) {
                    rig.both([&](es5510_dsp& d) {
                        if (turning) store_word(d, 1, d.program_memory()[1] ^ 0x80);
                        d.mac = s.mac;
                        d.mac_overflow = s.overflow;
                        // (The END in the latches lands no MAC, so that the accumulator and its mark
                        // reach word 0 as set.)
                        d.mac_stage.execute = 0;
                        d.write_register(reg_cmr, mask);
                        d.write_register(163, 0x800000);
                        d.write_register(164, 0x7fffff);
                        d.write_register(165, 0x400000);
                    });
                    rig.sample(rng);
                    ASSERT_TRUE(rig.alike()) << "program of " << words.size() << " words" << (turning ? ", turning" : "")
                                             << ", start " << std::hex << s.mac << "/" << unsigned(s.overflow) << ", mask "
                                             << mask;
                    ++samples;
                }
            }
            EXPECT_EQ(rig.code->generated_samples, samples - 1);
            EXPECT_EQ(rig.code->generated_words(), words.size());
            if (turning) {
                EXPECT_GT(rig.code->conditions_turned, 0u);
            }
        }
    }
}

// Products with an operand the code knows to be 0: the output and register 242 after a product of
// 0 that did not accumulate (X reading a register that reads 0), as a following MAC's X or Y, alone
// or accumulated, in a chain of such products, through a conditional word (run or not, by the
// mask), into register 243 and in a word whose step keeps the latches; between them products of
// the edge operands that leave the accumulator other than 0, their halves read after, and a
// product of 0 accumulated onto them, which leaves the halves as they were.
TEST(Es5510GeneratedMac, ProductsOfAnOperandKnownToBeZeroAsThePlainSteps) {
    // Each MAC's X (which takes its result) a register of its own, so that every result stays.
    const std::vector<insn> words = {
        {.ram = read_io, .acc = 1, .x = 160, .y = 161},
        // 0 accumulated: the output and register 242 stay what they were, read by the next MACs.
        {.ram = read_io, .acc = 1, .x = 204, .y = 161},
        {.ram = read_io, .acc = 1, .x = 162, .y = reg_acc_high},
        {.ram = read_io, .acc = 1, .x = 205, .y = 161},
        {.ram = read_io, .acc = 1, .x = 163, .y = reg_acc_low},
        // 0 alone; its output as the next X, then as Y, alone and accumulated.
        {.ram = read_io, .x = 200, .y = 161},
        {.ram = read_io, .x = 164, .y = reg_acc_high},
        {.ram = read_io, .acc = 1, .x = 165, .y = reg_acc_high},
        {.ram = read_io, .op = MOV, .a = 180, .b = reg_acc_low, .x = 166, .y = reg_acc_high},
        {.ram = read_io, .acc = 1, .op = MOV, .a = 181, .b = reg_acc_high, .x = 167, .y = 161},
        // 0 alone; register 242 as the next MACs' Y alone (held for them), accumulated, then alone.
        {.ram = read_io, .y = 161},
        {.ram = read_io, .acc = 1, .x = 168, .y = reg_acc_low},
        {.ram = read_io, .x = 169, .y = reg_acc_low},
        {.ram = read_io, .acc = 1, .op = MOV, .a = 182, .b = reg_acc_high, .x = 170, .y = 161},
        // 0 alone; the output into register 243 (X names the MAC's register), read after.
        {.ram = read_io, .x = 201, .y = 161},
        {.ram = read_io, .x = reg_acc_high, .y = 161},
        {.ram = read_io, .acc = 1, .op = MOV, .a = 183, .b = reg_acc_high, .x = 171, .y = 161},
        // 0 alone; a conditional word reading the output, then a word reading the halves.
        {.ram = read_io, .x = 202, .y = 161},
        {.ram = read_io, .cond = 1, .op = MOV, .a = 184, .b = reg_acc_low, .x = 172, .y = reg_acc_high},
        {.ram = read_io, .acc = 1, .op = MOV, .a = 185, .b = reg_acc_high, .x = 173, .y = reg_acc_low},
        // 0 alone; the output read by a word whose step keeps the latches.
        {.ram = read_io, .x = 203, .y = 161},
        {.ram = read_io, .op = ADD, .a = reg_none, .b = reg_none, .x = 174, .y = reg_acc_high},
        tail_word,
    };
    const uint32_t edges[] = {0x800000, 0x7fffff, 0x000001, 0xffffff, 0x123456, 0};
    const uint32_t masks[] = {0x00, 0x04, 0x84, 0x88};
    generated_rig rig;
    rig.load(words);
    std::mt19937 rng(23);
    unsigned rows = 0;
    for (uint32_t x : edges) {
        for (uint32_t y : edges) {
            for (uint32_t mask : masks) {
                rig.both([&](es5510_dsp& d) {
                    d.write_register(161, y);
                    for (unsigned r = 160; r < 175; ++r)
                        if (r != 161) d.write_register(uint8_t(r), x);
                    d.write_register(reg_cmr, mask);
                });
                rig.sample(rng);
                ASSERT_TRUE(rig.alike()) << std::hex << "x " << x << ", y " << y << ", mask " << mask;
                ++rows;
            }
        }
    }
    // (The first sample after the reset starts from no END: it runs no planned words.)
    EXPECT_EQ(rig.code->generated_samples, rows - 1);
    EXPECT_GE(rig.code->generated_words(), 12u);
}

// Delay addresses with the base and offset summing below the line's length, to it, one length past
// it and two or more (the remainder), for lines just inside and just past the length the memory's
// bits hold without a mask, at several memory sizes (the word's bits from the size up, all of them
// at 24): writes of a value pushed by the same word and of the queue's head, reads whose words
// later words take through the data-in latch, a read that drops the head, table reads and writes.
// Each row runs several samples, the base moving back a unit at each END.
TEST(Es5510GeneratedDelay, AddressesPastTheLineOnceAndMoreAsThePlainSteps) {
    struct row {
        unsigned shift;           // memory size: the offset's bits from this one up address a word
        uint32_t delay_length;    // register 245; the line is 2^shift + this many units long
        uint32_t base;
        std::vector<uint32_t> offsets;
    };
    const uint32_t l20 = 1u << 20;
    const std::vector<row> rows = {
        {0, 99, 50, {0, 49, 50, 99, 150, 199, 200, 250, 349, 0xffffff}},
        {0, 99, 0, {100, 101, 200, 300, 0x7fffff, 0x800000, 0xffffff}},
        // A line of 2^20 words exactly: the mask is left out.
        {0, l20 - 1, l20 - 1, {0, 1, l20 - 1, l20, l20 + 1, 2 * l20, 3 * l20 + 5, 0xffffff}},
        // One word longer: the mask keeps the address in the memory.
        {0, l20, l20, {0, 1, l20 - 1, l20, l20 + 1, 2 * l20 + 1, 0xfffffe, 0xffffff}},
        {4, (1u << 24) - 16, 0xffff00, {0, 0x10, 0xfffff0, 0xffffff, 0x800000, 0x7ffff0}},
        {4, 0xffffff, 0xfffff0, {0, 0x10, 0xfffff0, 0xffffff, 0x800000, 0x7ffff0}},
        {12, 3 * 4096 + 7, 5000, {0, 4095, 4096, 16383, 16384, 40000, 0xffffff}},
        {23, 0x7fffff, 0x7fffff, {0, 0x7fffff, 0x800000, 0xffffff}},
        {24, 0xffffff, 0xffffff, {0, 1, 0x7fffff, 0x800000, 0xffffff}},
        {24, 0, 0, {0, 1, 0xffffff}},
    };
    const std::vector<insn> words = {
        nop,
        // Writes the first input, pushed by the word itself and taken back as the head.
        {.ram = write_delay, .mux = 5, .op = MOV, .b = serial_in0},
        {.ram = read_delay, .op = MOV, .a = 171, .b = 160},
        {.ram = read_delay, .acc = 1, .op = ADD, .a = 179, .b = 160, .x = 161, .y = 162},
        // The data-in latch: the words words 2 and 3 read.
        {.ram = read_io, .mux = 9, .op = MOV, .a = 172},
        {.ram = read_delay_dump, .mux = 9, .op = MOV, .a = 173},
        {.ram = read_io, .mux = 5, .op = MOV, .b = serial_in1},
        {.ram = read_io, .mux = 5, .op = ADD, .a = 163, .b = serial_in0},
        // Writes the queue's head.
        {.ram = write_delay, .op = MOV, .a = 174, .b = serial_in1},
        {.ram = read_table_a, .op = MOV, .a = 175, .b = 161},
        {.ram = read_table_b, .acc = 1, .op = ADD, .a = 176, .b = 161, .x = 161, .y = 162},
        {.ram = read_io, .mux = 9, .op = MOV, .a = 177},
        {.ram = read_io, .mux = 9, .op = ADD, .a = 178, .b = 160},
        {.ram = read_io, .mux = 5, .op = MOV, .b = serial_in1},
        {.ram = write_table_a, .op = MOV, .a = 180, .b = 160},
        {.ram = read_delay_dump, .op = MOV, .a = 181, .b = 160},
        {.ram = read_delay, .op = MOV, .a = 182, .b = 160},
        {.ram = read_delay, .op = MOV, .a = 183, .b = 160},
        {.ram = read_io, .mux = 9, .op = MOV, .a = 184},
        {.ram = read_io, .mux = 9, .op = MOV, .a = 185},
        tail_word,
        tail_word,
    };
    generated_rig rig;
    std::mt19937 rng(19);
    uint64_t generated = 0;
    for (const row& r : rows) {
        rig.load(words);
        rig.both([&](es5510_dsp& d) {
            d.write_register(reg_memory_size, (1u << r.shift) - 1);
            d.write_register(reg_delay_length, r.delay_length);
            d.write_register(reg_delay_base, r.base);
            d.write_register(reg_table_a_base, 0xfffff0);
            d.write_register(reg_table_b_base, 0x800001);
            for (unsigned k = 1; k < words.size(); ++k) d.write_register(uint8_t(k), r.offsets[k % r.offsets.size()]);
            d.write_register(160, 0x123456);
            d.write_register(161, 0x7fffff);
            d.write_register(162, 0x800000);
            // Words other than zero where the line's words will be read.
            for (uint32_t a = 0; a < 64; ++a) d.set_delay_word(a * 4099 % es5510_dsp::dram_size, int16_t(a * 977 + 1));
        });
        const uint64_t before = rig.code->generated_samples;
        for (int sample = 0; sample < 12; ++sample) {
            // Now and then the offsets move, so that the sums fall elsewhere against the base.
            if (sample % 4 == 3)
                rig.both([&](es5510_dsp& d) {
                    for (unsigned k = 1; k < words.size(); ++k) d.write_register(uint8_t(k), (d.gpr[k] + 0x10001 * unsigned(sample)) & 0xffffff);
                });
            rig.sample(rng);
            ASSERT_TRUE(rig.alike()) << "shift " << r.shift << ", length " << r.delay_length << ", sample " << sample;
        }
        EXPECT_GE(rig.code->generated_words(), 15u) << "shift " << r.shift;
        generated += rig.code->generated_samples - before;
    }
    EXPECT_GT(generated, rows.size() * 10);
}

// Conditional words that push their ALU result into the queue and take its head (writes of the
// delay memory and of I/O, a read that drops the head), among words that push without taking and
// compares that set the codes, under masks that make the conditions hold and fail, the queue
// holding none, one or two entries as they run: the code writes every word out (the push only
// when the condition holds, the head taken either way) and runs as the plain steps.
TEST(Es5510GeneratedQueue, ConditionalWordsThatPushAndTakeTheHeadAsThePlainSteps) {
    std::vector<insn> words = {nop};
    const unsigned ops[] = {MOV, ADD, SUB, AND};
    for (unsigned k = 1; k < 97; ++k) {
        const unsigned a = 160 + k % 8, op = ops[k % 4];
        switch (k % 6) {
        case 0: words.push_back({.ram = read_io, .op = CMP, .a = a, .b = k % 12 ? serial_in0 : serial_in1}); break;
        case 1: words.push_back({.ram = write_delay, .cond = 1, .mux = 5, .op = op, .a = a, .b = serial_in0}); break;
        case 2: words.push_back({.ram = write_delay, .cond = 1, .mux = 7, .op = op, .a = a, .b = serial_in1}); break;
        case 3: words.push_back({.ram = read_io, .cond = k % 12 == 3, .mux = 5, .op = MOV, .b = serial_in1}); break;
        case 4: words.push_back({.ram = read_delay_dump, .cond = 1, .mux = 5, .op = op, .a = a, .b = serial_in0}); break;
        default: words.push_back({.ram = write_io, .cond = 1, .mux = 7, .op = op, .a = a, .b = serial_in1}); break;
        }
    }
    words.push_back(tail_word);
    words.push_back(tail_word);
    generated_rig rig;
    rig.load(words);
    rig.both([&](es5510_dsp& d) {
        d.write_register(reg_delay_length, 0x3fff);
        for (unsigned k = 1; k < words.size(); ++k) d.write_register(uint8_t(k), (k * 40503u) & 0x3fff);
        for (unsigned r = 160; r < 168; ++r) d.write_register(uint8_t(r), (r * 0x2f1c3u) & 0xffffff);
    });
    // Mask bit 2 set: a condition holds when a code the mask names is set; clear: when none is.
    const uint32_t masks[] = {0x00, 0x04, 0xf8, 0xfc, 0x80, 0x84, 0x20, 0x64, 0x10, 0x40};
    std::mt19937 rng(71);
    for (unsigned sample = 0; sample < 300; ++sample) {
        const uint32_t mask = masks[sample % std::size(masks)];
        rig.both([&](es5510_dsp& d) { d.write_register(reg_cmr, mask); });
        rig.sample(rng);
        ASSERT_TRUE(rig.alike()) << "sample " << sample << ", mask " << mask;
    }
    EXPECT_GT(rig.code->generated_samples, 290u);
    EXPECT_EQ(rig.code->generated_words(), words.size());
}

// A word in the middle of the sample writes the memory size, the delay line's length or base, or
// the codes (their bits 0-2 too), through the latches; the code made for the size and line as the
// sample starts must notice and run the rest of the sample another way, or go on with the new base
// and codes. Each sample starts again from the size and line the host sets.
TEST(Es5510GeneratedMiddle, MemoryChangedWithinASampleAsThePlainSteps) {
    struct row {
        const char* name;
        uint8_t target;        // the register the middle word writes, from register 165
        uint32_t value;
        unsigned shift;        // the memory size as each sample starts
        uint32_t delay_length;
    };
    const row rows[] = {
            {"memory size made larger", reg_memory_size, 0xf, 0, 0x3ff},
            {"memory size made smaller", reg_memory_size, 0, 4, 0x3ff},
            {"memory size made all", reg_memory_size, 0xffffff, 2, 0x3ff},
            {"line made longer than the mask-free length", reg_delay_length, 0x200000, 0, 100},
            {"line made shorter", reg_delay_length, 50, 0, 0x300000},
            {"line made the longest", reg_delay_length, 0xffffff, 4, 100},
            {"base moved", reg_delay_base, 0x7ffff, 0, 0xfffff},
            {"codes with their low bits", reg_ccr, 0xff, 0, 0x3ff},
            {"codes cleared", reg_ccr, 0x00, 0, 0x3ff},
            {"mask", reg_cmr, 0x85, 0, 0x3ff},
    };
    generated_rig rig;
    std::mt19937 rng(23);
    for (const row& r : rows) {
        const std::vector<insn> words = {
            nop,
            {.ram = read_delay, .acc = 1, .op = ADD, .a = 170, .b = 160, .x = 161, .y = 162},
            {.ram = write_delay, .mux = 5, .op = MOV, .b = serial_in0},
            {.ram = read_io, .mux = 9, .op = MOV, .a = 171},
            // Through the latches (its result goes to a register from 244 on), and the word after it.
            {.ram = read_io, .op = MOV, .a = r.target, .b = 165},
            {.ram = read_delay, .acc = 1, .op = ADD, .a = 172, .b = 160, .x = 161, .y = 162},
            {.ram = read_delay, .acc = 1, .op = ADD, .a = 173, .b = reg_ccr, .x = 161, .y = 162},
            {.ram = write_delay, .mux = 5, .op = ADD, .a = 174, .b = serial_in1},
            {.ram = read_delay, .op = MOV, .a = 175, .b = reg_cmr},
            {.ram = read_io, .mux = 9, .op = MOV, .a = 176},
            {.ram = read_table_a, .acc = 1, .op = ADD, .a = 177, .b = 170, .x = 161, .y = 162},
            {.ram = read_delay, .op = MOV, .a = 178, .b = 160},
            {.ram = read_io, .mux = 9, .op = MOV, .a = 179},
            {.ram = write_table_a, .op = ADD, .a = 180, .b = 160},
            {.ram = read_io, .mux = 9, .op = MOV, .a = 181},
            tail_word,
            tail_word,
        };
        rig.load(words);
        const uint64_t before = rig.code->generated_samples;
        for (int sample = 0; sample < 10; ++sample) {
            rig.both([&](es5510_dsp& d) {
                d.write_register(reg_memory_size, (1u << r.shift) - 1);
                d.write_register(reg_delay_length, r.delay_length);
                d.write_register(reg_table_a_base, 0x7ffff0);
                d.write_register(reg_cmr, 0x04);
                d.write_register(165, r.value);
                d.write_register(160, 0x7fff00 + unsigned(sample));
                d.write_register(161, 0x400000);
                d.write_register(162, 0xc00000);
                for (unsigned k = 1; k < words.size(); ++k) d.write_register(uint8_t(k), (0x0f0f0f * k * unsigned(sample + 1)) & 0xffffff);
            });
            rig.sample(rng);
            ASSERT_TRUE(rig.alike()) << r.name << ", sample " << sample;
        }
        EXPECT_GE(rig.code->generated_samples - before, 9u) << r.name;
        EXPECT_GE(rig.code->generated_words(), 8u) << r.name;
    }
}

// The same, the word where the code gives the rest of the sample to the chip's own plans one whose
// condition turns every sample (the mask failing it): the rest runs the step of the word as it
// stands, not the one it had when the code was made.
TEST(Es5510GeneratedMiddle, MemoryChangedBeforeATurningWordAsThePlainSteps) {
    const std::vector<insn> words = {
        nop,
        {.ram = read_delay, .acc = 1, .op = ADD, .a = 170, .b = 160, .x = 161, .y = 162},
        {.ram = read_io, .mux = 9, .op = MOV, .a = 171},
        // Through the latches (its result goes to a register from 244 on), and the word after it.
        {.ram = read_io, .op = MOV, .a = reg_memory_size, .b = 165},
        {.ram = read_delay, .acc = 1, .op = ADD, .a = 172, .b = 160, .x = 161, .y = 162},
        // The first word written out after them (its first turn makes it conditional).
        {.ram = read_delay, .acc = 1, .op = ADD, .a = 173, .b = 163, .x = 161, .y = 162},
        {.ram = read_io, .mux = 9, .op = MOV, .a = 176},
        {.ram = read_delay, .op = MOV, .a = 178, .b = 160},
        tail_word,
        tail_word,
    };
    for (const uint32_t size : {0x0u, 0xfu}) {
        generated_rig rig;
        rig.load(words);
        std::mt19937 rng(29);
        for (int sample = 0; sample < 12; ++sample) {
            rig.both([&](es5510_dsp& d) {
                if (sample > 0) store_word(d, 5, d.program_memory()[5] ^ 0x80);
                d.write_register(reg_memory_size, 0x3);
                d.write_register(reg_delay_length, 0x3ff);
                d.write_register(reg_cmr, 0x04);
                d.write_register(165, size);
                d.write_register(160, 0x7fff00 + unsigned(sample));
                d.write_register(161, 0x400000);
                d.write_register(162, 0xc00000);
                d.write_register(163, 0x123456);
            });
            rig.sample(rng);
            ASSERT_TRUE(rig.alike()) << "memory size " << size << ", sample " << sample;
        }
        EXPECT_GT(rig.code->conditions_turned, 0u);
        EXPECT_GE(rig.code->generated_words(), 6u);
    }
}

// Words turned from zero by the generated stores go into the log, past its size into the spare
// entries, and from there to their blocks, as the plain steps note them: a clear after thousands
// of such words leaves the whole memory zero, as on the plain chip.
TEST(Es5510GeneratedStores, WordsTurnedFromZeroAreClearedAsThePlainSteps) {
    generated_rig rig;
    std::vector<insn> words = {nop};
    for (unsigned k = 1; k < 110; ++k)
        words.push_back(k % 3 == 0 ? insn{.ram = write_delay, .op = MOV, .a = 170, .b = serial_in1}
                                   : insn{.ram = write_delay, .mux = 5, .op = MOV, .b = k % 2 ? serial_in0 : serial_in1});
    words.push_back(tail_word);
    words.push_back(tail_word);
    rig.load(words);
    rig.both([&](es5510_dsp& d) {
        d.write_register(reg_delay_length, 0xffffff);
        for (unsigned k = 1; k < words.size(); ++k) d.write_register(uint8_t(k), (k * 9973) & 0xffffff);
    });
    std::mt19937 rng(29);
    for (int round = 0; round < 3; ++round) {
        for (int sample = 0; sample < 70; ++sample) {
            rig.sample(rng);
            ASSERT_TRUE(rig.alike()) << "round " << round << ", sample " << sample;
        }
        // Halted at its END: the clear empties the memory.
        rig.both([](es5510_dsp& d) { d.host_write(host_reg_control, 2); });
        ASSERT_TRUE(rig.alike()) << "round " << round << ", after the clear";
        const std::vector<int16_t>& memory = rig.code->delay_memory();
        size_t nonzero = 0;
        for (int16_t w : memory) nonzero += w != 0;
        EXPECT_EQ(nonzero, 0u) << "round " << round;
    }
    EXPECT_GT(rig.code->generated_samples, 200u);
    EXPECT_GE(rig.code->generated_words(), 100u);
}

// Every ALU operation at the edges of its operands, in each place a word can take: of a shape of
// its own (its result read by the next word's ALU, its codes by the next word's MAC and ALU as
// register 250), on a serial input (sign-extended past bit 23), conditional (a general step's
// word, its condition tested from the codes the word before kept, under every kind of mask),
// after a word the code leaves to its step function (the left shifts), and among the last words,
// whose latches the state keeps. Codes and mask change from sample to sample, so that conditions
// hold and fail.
TEST(Es5510GeneratedOperations, EveryOperationAtItsEdgesInEveryPlaceAsThePlainSteps) {
    struct operands {
        uint32_t a, b;
    };
    const operands rows[] = {
        {0x7fffff, 0x000001}, {0x800000, 0x800000}, {0x000000, 0x000000}, {0xffffff, 0x000001},
        {0x800000, 0x7fffff}, {0x123456, 0x654321}, {0x000001, 0x800001}, {0x7fffff, 0xffffff},
        {0x00ff00, 0x00ff00}, {0x800000, 0x000000}, {0x000000, 0x800000}, {0xc00001, 0x3fffff},
    };
    const uint32_t masks[] = {0x00, 0x04, 0x84, 0x88, 0xfc, 0x40, 0x24, 0x14};
    for (unsigned op = ADD; op < END; ++op) {
        generated_rig rig;
        const std::vector<insn> words = {
            nop,
            {.ram = read_delay, .acc = 1, .op = op, .a = 170, .b = 171, .x = 172, .y = 173},
            {.ram = read_io, .acc = 1, .op = MOV, .a = 180, .b = reg_ccr, .x = 172, .y = reg_ccr},
            {.ram = read_io, .op = op, .a = 174, .b = serial_in0},
            {.ram = read_io, .op = ADD, .a = 183, .b = reg_ccr},
            {.ram = read_io, .acc = 1, .cond = 1, .op = op, .a = 175, .b = 171, .x = 170, .y = 173},
            {.ram = read_io, .op = MOV, .a = 176, .b = reg_ccr},
            {.ram = read_io, .op = ASL2, .a = 177, .b = 170},
            {.ram = read_delay, .acc = 1, .op = op, .a = 178, .b = 170, .x = 171, .y = 173},
            {.ram = read_io, .op = op, .a = 179, .b = reg_ccr},
            {.ram = read_io, .cond = 1, .op = op, .a = 184, .b = serial_in1},
            nop,
            {.ram = read_io, .op = op, .a = 181, .b = 170},
            {.ram = read_io, .cond = 1, .op = op, .a = 182, .b = 171},
        };
        rig.load(words);
        std::mt19937 rng(op);
        unsigned sample = 0;
        for (const operands& row : rows) {
            for (uint32_t mask : masks) {
                rig.both([&](es5510_dsp& d) {
                    d.write_register(170, row.a);
                    d.write_register(171, row.b);
                    d.write_register(172, 0x400000);
                    d.write_register(173, 0x7fffff);
                    d.write_register(reg_cmr, mask);
                    d.write_register(reg_ccr, sample * 0x35);
                });
                rig.sample(rng);
                ASSERT_TRUE(rig.alike()) << "operation " << op << ", " << std::hex << row.a << " and " << row.b << ", mask "
                                         << mask;
                ++sample;
            }
        }
        EXPECT_GT(rig.code->generated_samples, 0u) << "operation " << op;
        // All but the left shift's word and, for a left shift, the words it is: the code stops
        // at none of the others.
        const unsigned shifts = op == ASL2 || op == ASL8 ? 8u : 0u;
        EXPECT_EQ(rig.code->generated_words(), words.size() - 1 - shifts) << "operation " << op;
    }
}

// MACs taking the data-in latch (the delay words read two words before, which the code may keep
// in registers) and storing to one register, one after another: a result the next MAC stores over
// is left out only when nothing reads it first, not when the next word reads it as Y or as B, is
// conditional and does not run, runs through its step function (a left shift) or reads the
// accumulator's high half; accumulators near the edges of the range, so that outputs saturate.
TEST(Es5510GeneratedMac, ResultsTheNextMacStoresOverAsThePlainSteps) {
    constexpr unsigned latch = 3;   // the MAC's X from the data-in latch, its result to X's register
    const std::vector<insn> words = {
        nop,
        {.ram = read_delay},
        {.ram = read_delay},
        {.ram = read_delay, .acc = 1, .mux = latch, .x = 170, .y = 171},
        {.ram = read_delay, .acc = 1, .mux = latch, .x = 170, .y = 171},
        {.ram = read_delay, .acc = 1, .mux = latch, .x = 170, .y = 170},
        {.ram = read_delay, .acc = 1, .mux = latch, .x = 170, .y = 171},
        {.ram = read_delay, .acc = 1, .mux = latch, .op = ADD, .a = 172, .b = 170, .x = 170, .y = 171},
        {.ram = read_delay, .acc = 1, .mux = latch, .x = 170, .y = 171},
        {.ram = read_delay, .acc = 1, .cond = 1, .mux = latch, .x = 170, .y = 171},
        {.ram = read_delay, .acc = 1, .mux = latch, .x = 170, .y = 171},
        {.ram = read_delay, .acc = 1, .mux = latch, .op = ASL2, .a = 173, .b = 171, .x = 170, .y = 171},
        {.ram = read_delay, .acc = 1, .mux = latch, .x = 170, .y = 171},
        {.ram = read_delay, .acc = 1, .mux = latch, .x = 170, .y = reg_acc_high},
        {.ram = read_delay, .acc = 1, .mux = latch, .x = 170, .y = 171},
        nop,
        tail_word,
        tail_word,
    };
    const int64_t starts[] = {0, 0x7fffff000000, -0x800000000000, 0x7ffffffff000, 0x123456789a};
    const uint32_t masks[] = {0x00, 0x04, 0x84, 0x88};
    generated_rig rig;
    rig.load(words);
    std::mt19937 rng(11);
    for (int64_t start : starts) {
        for (uint32_t mask : masks) {
            std::array<int16_t, 16> delay_words;
            for (size_t k = 0; k < delay_words.size(); ++k) delay_words[k] = int16_t(rng() % 2 ? 0x7fff : -0x8000 + int(k));
            const uint32_t y = rng() % 2 ? 0x7fffff : 0x800000;
            rig.both([&](es5510_dsp& d) {
                for (uint32_t k = 0; k < delay_words.size(); ++k) d.set_delay_word(k, delay_words[k]);
                d.write_register(reg_acc_high, uint32_t(start >> 24) & 0xffffff);
                d.write_register(reg_acc_low, uint32_t(start) & 0xffffff);
                d.write_register(171, y);
                d.write_register(reg_cmr, mask);
            });
            rig.sample(rng);
            ASSERT_TRUE(rig.alike()) << std::hex << start << ", mask " << mask;
        }
    }
    EXPECT_GT(rig.code->generated_samples, 0u);
    EXPECT_GE(rig.code->generated_words(), 12u);
}

namespace {

// A word of the kinds the code writes out itself, or now and then of any kind, its registers from
// a few that neighbouring words share (results reach the next words), the inputs and outputs, the
// accumulator halves and the condition registers.
// every_operation: any ALU operation alike, more conditional words and more words that read the
// data-in latch (whose read words the code may keep in registers).
uint64_t mixed_word(std::mt19937& rng, unsigned position, bool every_operation = false) {
    const auto pick = [&]() -> unsigned {
        const unsigned r = rng() % 100;
        if (r < 8) return reg_acc_low + rng() % 2;
        if (r < 12) return reg_ccr + rng() % 2;
        if (r < 20) return serial_in0 + rng() % 8;
        if (r < 28) return reg_ones + rng() % 4;
        if (r < 33) return (position + 1) % 160;
        return 160 + rng() % 6;
    };
    insn i;
    const unsigned rams[] = {read_delay, read_delay, read_delay, write_delay, read_delay_dump, read_io, write_io, read_table_a,
                             write_table_a, read_table_b};
    i.ram = rams[rng() % std::size(rams)];
    i.acc = rng() % 3 != 0;
    i.cond = rng() % (every_operation ? 6 : 25) == 0;
    const unsigned muxes[] = {0, 0, 0, 0, 5, 7, 9, 3, 1};
    const unsigned latch_muxes[] = {3, 3, 4, 12, 13, 15, 0, 5, 9, 1};
    i.mux = every_operation ? latch_muxes[rng() % std::size(latch_muxes)] : muxes[rng() % std::size(muxes)];
    const unsigned ops[] = {ADD, ADD, ADD, MOV, MOV, MOV, SUB, CMP};
    i.op = rng() % (every_operation ? 2 : 30) == 0 ? unsigned(rng() % 15) : ops[rng() % std::size(ops)];
    i.a = 164 + rng() % 8;
    if (rng() % 8 == 0) i.a = pick();
    i.b = pick();
    i.x = rng() % 10 == 0 ? pick() : 160 + rng() % 12;
    i.y = pick();
    return encode(i);
}

// Registers at the edges now and then, a memory size up to 2^11 words, a short or a long line.
void set_up_mixed(es5510_dsp& d, std::mt19937& rng, unsigned length, bool every_operation = false) {
    d.reset();
    for (unsigned r = 0; r < 192; ++r) {
        const uint32_t edges[] = {0x7fffff, 0x800000, 0xffffff, 0x000001, 0};
        d.write_register(uint8_t(r), rng() % 4 ? rng() & 0xffffff : edges[rng() % 5]);
    }
    d.write_register(reg_memory_size, (1u << (rng() % 12)) - 1);
    d.write_register(reg_delay_length, rng() % 2 ? rng() % 0x4000 : rng() & 0xffffff);
    d.write_register(reg_table_a_base, rng() & 0xffffff);
    d.write_register(reg_table_b_base, rng() & 0xffffff);
    d.write_register(reg_delay_base, rng() % 0x4000);
    d.write_register(reg_ccr, rng());
    d.write_register(reg_cmr, rng());
    for (int k = 0; k < 256; ++k) d.set_delay_word(rng() % es5510_dsp::dram_size, int16_t(rng()));
    for (unsigned k = 0; k < length; ++k) store_word(d, uint8_t(k), mixed_word(rng, k, every_operation));
    if (length < 160) store_word(d, uint8_t(length), encode({.op = END}));
}

// Both chips of the rig given the same mixed program, set up from seed.
void load_mixed(generated_rig& rig, uint32_t seed, unsigned length, bool every_operation = false) {
    rig.both([&](es5510_dsp& d) {
        std::mt19937 same(seed);
        set_up_mixed(d, same, length, every_operation);
    });
}

}  // namespace

// A chip copied (constructed and assigned) while its code exists runs as the plain steps, with
// code of its own once the original is gone (a copy that ran the original's code would run freed
// pages); a chip given a copy of another's program over its own code drops that code; a state
// loaded into a chip that has code (another program's, another memory size) runs as the plain
// steps from the next sample.
TEST(Es5510GeneratedCopies, CopiesAndLoadedStatesRunAsThePlainSteps) {
    for (uint32_t program = 0; program < 6; ++program) {
        generated_rig rig;
        std::mt19937 rng(program * 101 + 7);
        const unsigned length = 30 + rng() % 100;
        const uint32_t seed = rng();
        load_mixed(rig, seed, length);
        for (int sample = 0; sample < 8; ++sample) {
            rig.sample(rng);
            ASSERT_TRUE(rig.alike()) << "program " << program << ", sample " << sample;
        }
        ASSERT_GT(rig.code->generated_samples, 0u) << "program " << program;
        const std::vector<uint8_t> early = saved_state(*rig.plain);

        // A copy made while the code exists; then the original dropped.
        auto copy = std::make_unique<es5510_dsp>(*rig.code);
        for (int sample = 0; sample < 6; ++sample) {
            rig.sample(rng, copy.get());
            ASSERT_TRUE(rig.alike()) << "program " << program << ", sample " << sample;
            ASSERT_TRUE(rig.alike(*copy)) << "program " << program << ", copy, sample " << sample;
        }
        const uint64_t copy_samples = copy->generated_samples;
        rig.code = std::move(copy);
        rig.code->generated_code_wait = 0;
        for (int sample = 0; sample < 6; ++sample) {
            rig.sample(rng);
            ASSERT_TRUE(rig.alike()) << "program " << program << ", copy alone, sample " << sample;
        }
        EXPECT_GT(rig.code->generated_samples, copy_samples) << "program " << program << ": the copy ran no code";

        // Another chip with code for another program, then assigned this one.
        auto other = std::make_unique<es5510_dsp>();
        other->generated_code_wait = 0;
        {
            std::mt19937 same(seed + 1);
            set_up_mixed(*other, same, 20 + same() % 100);
            // The memory size and line of this chip: code made for them, not dropped for another size.
            other->write_register(reg_memory_size, (1u << rig.code->memory_shift) - 1);
            other->write_register(reg_delay_length, uint32_t(rig.code->delay_length));
        }
        for (int sample = 0; sample < 4; ++sample) other->run_sample();
        ASSERT_GT(other->generated_words(), 0u) << "program " << program;
        *other = *rig.code;
        other->generated_code_wait = 0;
        for (int sample = 0; sample < 3; ++sample) {
            rig.sample(rng, other.get());
            ASSERT_TRUE(rig.alike()) << "program " << program << ", sample " << sample;
            ASSERT_TRUE(rig.alike(*other)) << "program " << program << ", assigned, sample " << sample;
        }
        // The chip assigned from gone: the other runs on alone.
        rig.code = std::move(other);
        for (int sample = 0; sample < 4; ++sample) {
            rig.sample(rng);
            ASSERT_TRUE(rig.alike()) << "program " << program << ", assigned alone, sample " << sample;
        }

        // The early state loaded into both, over the code the chip has now (with another memory
        // size written first, so that the loaded one differs from the code's).
        rig.both([&](es5510_dsp& d) {
            d.write_register(reg_memory_size, 0xfff);
            state_reader r(early.data(), early.size());
            ASSERT_TRUE(d.load_state(r));
        });
        for (int sample = 0; sample < 8; ++sample) {
            rig.sample(rng);
            ASSERT_TRUE(rig.alike()) << "program " << program << ", loaded, sample " << sample;
        }
        // And a state of another program.
        es5510_dsp stranger;
        {
            std::mt19937 same(seed + 2);
            set_up_mixed(stranger, same, 10 + same() % 140);
        }
        for (int sample = 0; sample < 3; ++sample) stranger.run_sample();
        const std::vector<uint8_t> strange = saved_state(stranger);
        rig.both([&](es5510_dsp& d) {
            state_reader r(strange.data(), strange.size());
            ASSERT_TRUE(d.load_state(r));
        });
        for (int sample = 0; sample < 8; ++sample) {
            rig.sample(rng);
            ASSERT_TRUE(rig.alike()) << "program " << program << ", stranger, sample " << sample;
        }
    }
}

// Each writer of the program while code for it exists: the host's two word stores (a word's B
// operand alone changed, its A, its operation), set_program_word, an END moved in and out, a word
// written back and forth every sample, more words than a rewrite is planned for word by word, a
// reset with a new program, a state load of another program. After each the code must be made
// again: running the old would leave another register, another output.
TEST(Es5510GeneratedWriters, EveryProgramWriterMakesTheCodeAgain) {
    const std::vector<insn> words = {
        nop,
        {.ram = read_delay, .acc = 1, .op = ADD, .a = 170, .b = 160, .x = 161, .y = 162},
        {.ram = read_delay, .acc = 1, .op = ADD, .a = 171, .b = reg_acc_high, .x = 161, .y = 162},
        {.ram = read_io, .op = MOV, .a = 172, .b = serial_in0},
        {.ram = read_io, .op = MOV, .a = serial_out6, .b = 172},
        {.ram = read_delay, .acc = 1, .op = ADD, .a = 173, .b = 170, .x = 163, .y = 162},
        {.ram = read_io, .op = MOV, .a = serial_out7, .b = 173},
        {.ram = read_io, .op = MOV, .a = 174, .b = reg_ccr},
        tail_word,
        tail_word,
    };
    struct writer {
        const char* name;
        std::function<void(es5510_dsp&, int sample)> write;
    };
    const auto host = [](es5510_dsp& d, uint8_t at, const insn& i, bool whole) {
        const uint64_t word = encode(i);
        for (unsigned r = 3; r <= 8; ++r) d.host_write(r, uint8_t(word >> (8 * (8 - r))));
        if (!whole) {
            d.host_write(host_reg_store_word, at);
        } else {
            for (unsigned r = 0; r < 3; ++r) d.host_write(r, uint8_t(0x123456 >> (8 * (2 - r))));
            d.host_write(host_reg_store_word_and_register, at);
        }
    };
    const writer writers[] = {
            {"host store, B alone", [&](es5510_dsp& d, int) { host(d, 3, {.ram = read_io, .op = MOV, .a = 172, .b = serial_in1}, false); }},
            {"host store with a register, A", [&](es5510_dsp& d, int) { host(d, 3, {.ram = read_io, .op = MOV, .a = 175, .b = serial_in0}, true); }},
            {"host store, Y alone", [&](es5510_dsp& d, int) { host(d, 5, {.ram = read_delay, .acc = 1, .op = ADD, .a = 173, .b = 170, .x = 163, .y = 161}, false); }},
            {"set_program_word, the operation",
         [&](es5510_dsp& d, int) { d.set_program_word(3, encode({.ram = read_io, .op = ADD, .a = 172, .b = serial_in0})); }},
            {"END moved in", [&](es5510_dsp& d, int) { d.set_program_word(5, encode({.op = END})); }},
            {"END moved in and out",
         [&](es5510_dsp& d, int s) { d.set_program_word(5, s % 2 ? encode(words[5]) : encode({.op = END})); }},
            {"a word back and forth",
         [&](es5510_dsp& d, int s) {
             d.set_program_word(3, encode({.ram = read_io, .op = MOV, .a = 172, .b = s % 2 ? serial_in0 : serial_in1}));
         }},
            {"a word and its neighbour back and forth",
         [&](es5510_dsp& d, int s) {
             d.set_program_word(3, encode({.ram = read_io, .op = MOV, .a = s % 2 ? 172u : 176u, .b = serial_in1}));
         }},
            {"every word",
         [&](es5510_dsp& d, int s) {
             for (unsigned k = 1; k < 48; ++k)
                 d.set_program_word(uint8_t(k), encode({.ram = read_io, .op = MOV, .a = 160 + (k + unsigned(s)) % 30, .b = serial_in0 + k % 6}));
             d.set_program_word(48, encode(tail_word));
             d.set_program_word(49, encode(tail_word));
             d.set_program_word(50, encode({.op = END}));
         }},
            {"reset and a new program",
         [&](es5510_dsp& d, int) {
             d.reset();
             for (unsigned k = 0; k < words.size(); ++k) store_word(d, uint8_t(k), encode(k == 3 ? insn{.ram = read_io, .op = MOV, .a = 172, .b = serial_in1} : words[k]));
             store_word(d, uint8_t(words.size()), encode({.op = END}));
         }},
    };
    std::mt19937 rng(31);
    for (const writer& w : writers) {
        generated_rig rig;
        rig.load(words);
        rig.both([](es5510_dsp& d) {
            d.write_register(160, 0x300000);
            d.write_register(161, 0x7fffff);
            d.write_register(162, 0x400000);
            d.write_register(163, 0x800000);
        });
        for (int sample = 0; sample < 4; ++sample) {
            rig.sample(rng);
            ASSERT_TRUE(rig.alike()) << w.name << ", sample " << sample;
        }
        ASSERT_GT(rig.code->generated_samples, 0u) << w.name;
        // (A rewrite of more words than are planned word by word waits longer each time.)
        const uint64_t before = rig.code->generated_samples;
        for (int round = 0; round < 6; ++round) {
            rig.both([&](es5510_dsp& d) { w.write(d, round); });
            for (int sample = 0; sample < 3; ++sample) {
                rig.sample(rng);
                ASSERT_TRUE(rig.alike()) << w.name << ", round " << round << ", sample " << sample;
            }
        }
        EXPECT_GT(rig.code->generated_samples, before) << w.name;
    }
}

// Random programs of mixed words, rewritten at random positions before random samples (a word, a
// few, an END moved), with the memory size and line changed by the host now and then, the state
// saved and loaded into a fresh chip, the chip copied, and the switch turned off and on: the
// generated code runs as the plain steps, state by state.
TEST(Es5510GeneratedRandom, RewrittenCopiedAndLoadedProgramsRunAsThePlainSteps) {
    uint64_t generated = 0, words = 0;
    for (uint32_t program = 0; program < 40; ++program) {
        generated_rig rig;
        std::mt19937 rng(program * 7919 + 13);
        const unsigned length = 6 + rng() % 155;
        const uint32_t seed = rng();
        load_mixed(rig, seed, length);
        for (int sample = 0; sample < 80; ++sample) {
            const unsigned event = rng() % 40;
            if (event < 8) {
                const unsigned count = 1 + (rng() % 4 == 0 ? rng() % 6 : 0);
                for (unsigned n = 0; n < count; ++n) {
                    const uint8_t at = uint8_t(rng() % (length < 160 ? length + 1 : 160));
                    const uint64_t word = rng() % 10 == 0 ? encode({.op = END}) : mixed_word(rng, at);
                    rig.both([&](es5510_dsp& d) { store_word(d, at, word); });
                }
            } else if (event == 8) {
                const uint32_t size = (1u << (rng() % 14)) - 1, line = rng() % 3 ? rng() % 0x8000 : rng() & 0xffffff;
                rig.both([&](es5510_dsp& d) {
                    d.write_register(reg_memory_size, size);
                    d.write_register(reg_delay_length, line);
                });
            } else if (event == 9) {
                const std::vector<uint8_t> bytes = saved_state(*rig.code);
                generated += rig.code->generated_samples;
                rig.code = std::make_unique<es5510_dsp>();
                rig.code->generated_code_wait = 0;
                state_reader r(bytes.data(), bytes.size());
                ASSERT_TRUE(rig.code->load_state(r)) << "program " << program << ", sample " << sample;
            } else if (event == 10) {
                generated += rig.code->generated_samples;
                auto copy = std::make_unique<es5510_dsp>(*rig.code);
                copy->generated_samples = 0;
                rig.code = std::move(copy);
            } else if (event == 11) {
                rig.code->generated_code = !rig.code->generated_code;
            }
            rig.sample(rng);
            ASSERT_TRUE(rig.alike()) << "program " << program << ", sample " << sample;
            words += rig.code->generated_words();
        }
        generated += rig.code->generated_samples;
    }
    EXPECT_GT(generated, 40u * 40);
    EXPECT_GT(words, 40u * 80 * 5);
}

// Random programs of every ALU operation, many conditional words and many words reading the
// data-in latch, rewritten between samples, the memory size and the line changed now and then:
// the code (which keeps some read words in registers for the MACs that take them, and knows the
// queue's state after a word that takes its head) runs as the plain steps.
TEST(Es5510GeneratedRandom, EveryOperationAndLatchReadsRunAsThePlainSteps) {
    uint64_t generated = 0, words = 0;
    for (uint32_t program = 0; program < 40; ++program) {
        generated_rig rig;
        std::mt19937 rng(program * 4421 + 5);
        const unsigned length = 6 + rng() % 155;
        const uint32_t seed = rng();
        load_mixed(rig, seed, length, true);
        for (int sample = 0; sample < 60; ++sample) {
            const unsigned event = rng() % 40;
            if (event < 6) {
                const uint8_t at = uint8_t(rng() % (length < 160 ? length + 1 : 160));
                const uint64_t word = rng() % 12 == 0 ? encode({.op = END}) : mixed_word(rng, at, true);
                rig.both([&](es5510_dsp& d) { store_word(d, at, word); });
            } else if (event == 6) {
                const uint32_t size = (1u << (rng() % 14)) - 1, line = rng() % 3 ? rng() % 0x8000 : rng() & 0xffffff;
                rig.both([&](es5510_dsp& d) {
                    d.write_register(reg_memory_size, size);
                    d.write_register(reg_delay_length, line);
                });
            } else if (event == 7) {
                const uint32_t mask = rng() & 0xff, codes = rng() & 0xff;
                rig.both([&](es5510_dsp& d) {
                    d.write_register(reg_cmr, mask);
                    d.write_register(reg_ccr, codes);
                });
            }
            rig.sample(rng);
            ASSERT_TRUE(rig.alike()) << "program " << program << ", sample " << sample;
            words += rig.code->generated_words();
        }
        generated += rig.code->generated_samples;
    }
    EXPECT_GT(generated, 40u * 30);
    EXPECT_GT(words, 40u * 60 * 5);
}

namespace {

// A word whose MAC and ALU read the accumulator halves and the codes most of the time: X 242 or
// 243 (so that the MAC writes an accumulator half) or a value at the range's edge, Y and the
// ALU's operands the halves, the codes, a register the words around write or a fixed value; some
// conditional, some of every operation.
uint64_t accumulator_word(std::mt19937& rng, unsigned position) {
    const auto pick = [&](unsigned halves) -> unsigned {
        const unsigned r = rng() % 100;
        if (r < halves) return reg_acc_low + rng() % 2;
        if (r < halves + 20) return reg_ccr;
        if (r < halves + 25) return reg_cmr;
        if (r < halves + 33) return reg_ones + rng() % 4;
        if (r < halves + 40) return serial_in0 + rng() % 8;
        return 160 + rng() % 4;
    };
    insn i;
    const unsigned rams[] = {read_delay, read_delay, read_delay, write_delay, read_delay_dump, read_io, read_table_a};
    i.ram = rams[rng() % std::size(rams)];
    i.acc = rng() % 2;
    i.cond = rng() % 8 == 0;
    const unsigned muxes[] = {0, 0, 0, 5, 7, 9, 3, 1, 12, 13};
    i.mux = muxes[rng() % std::size(muxes)];
    const unsigned ops[] = {ADD, ADD, ADD, ADDU, MOV, MOV, SUB, CMP, AND, ABS};
    i.op = rng() % 10 == 0 ? unsigned(rng() % 15) : ops[rng() % std::size(ops)];
    i.a = pick(30);
    i.b = pick(40);
    // X at -1.0 or the largest positive value often, so that MACs that accumulate leave the range.
    const unsigned x_kind = rng() % 10;
    i.x = x_kind < 3 ? reg_acc_low + rng() % 2 : x_kind < 6 ? 164 + rng() % 4 : pick(10);
    i.y = pick(45);
    (void)position;
    return encode(i);
}

}  // namespace

// Programs of words that read and write the accumulator halves and read the codes in their MACs
// and ALUs almost everywhere (as MAC X and Y, ALU A and B, after words run through their step
// functions, around conditional words), their registers at the edges so that MACs leave the range
// and ADDs saturate, rewritten now and then: the code, which keeps the halves, the codes and a
// stored register in host registers from word to word and works out the overflow only where it is
// read, runs as the plain steps sample by sample.
TEST(Es5510GeneratedRandom, AccumulatorAndCodesReadEverywhereRunAsThePlainSteps) {
    uint64_t generated = 0, words = 0;
    for (uint32_t program = 0; program < 48; ++program) {
        generated_rig rig;
        std::mt19937 rng(program * 6007 + 11);
        const unsigned length = 4 + rng() % 157;
        const uint32_t seed = rng();
        rig.both([&](es5510_dsp& d) {
            std::mt19937 same(seed);
            set_up_mixed(d, same, length);
            for (unsigned k = 0; k < length; ++k) store_word(d, uint8_t(k), accumulator_word(same, k));
            for (uint8_t r = 160; r < 168; ++r) d.write_register(r, same() % 2 ? 0x7fffff : 0x800000);
        });
        for (int sample = 0; sample < 60; ++sample) {
            const unsigned event = rng() % 30;
            if (event < 4) {
                const uint8_t at = uint8_t(rng() % length);
                const uint64_t word = accumulator_word(rng, at);
                rig.both([&](es5510_dsp& d) { store_word(d, at, word); });
            } else if (event == 4) {
                const uint32_t mask = rng() & 0xff, codes = rng() & 0xff;
                rig.both([&](es5510_dsp& d) {
                    d.write_register(reg_cmr, mask);
                    d.write_register(reg_ccr, codes);
                });
            } else if (event == 5) {
                const uint8_t r = uint8_t(160 + rng() % 8);
                const uint32_t v = rng() % 2 ? 0x7fffff : 0x800000;
                rig.both([&](es5510_dsp& d) { d.write_register(r, v); });
            }
            rig.sample(rng);
            ASSERT_TRUE(rig.alike()) << "program " << program << ", sample " << sample;
            words += rig.code->generated_words();
        }
        generated += rig.code->generated_samples;
    }
    EXPECT_GT(generated, 48u * 30);
    EXPECT_GT(words, 48u * 60 * 5);
}

namespace {

// A word that reads the delay memory into the data-in latch and whose MAC takes the latch as X
// most of the time, Y an accumulator half, the codes, a register at the range's edge or a serial
// input; the ALU adds the codes or a half now and then.
uint64_t latch_mac_word(std::mt19937& rng) {
    insn i;
    const unsigned rams[] = {read_delay, read_delay, read_delay, read_delay, read_delay_dump, write_delay, read_table_a};
    i.ram = rams[rng() % std::size(rams)];
    i.acc = rng() % 3 != 0;
    i.cond = rng() % 20 == 0;
    const unsigned muxes[] = {3, 3, 3, 4, 6, 8, 12, 13, 15, 0};
    i.mux = muxes[rng() % std::size(muxes)];
    const unsigned ys[] = {reg_acc_low, reg_acc_high, reg_acc_high, reg_ccr, reg_ccr, 164, 165, serial_in0, reg_max, reg_min};
    i.y = ys[rng() % std::size(ys)];
    // X names where the MAC's result goes when it takes the latch: nowhere, a half, a register;
    // else X is read: 0, a register at an edge, a fixed value.
    const unsigned xs[] = {reg_none, reg_none, reg_none, reg_acc_low, reg_acc_high, 166, 167, 164, reg_ones, reg_min, reg_max};
    i.x = xs[rng() % std::size(xs)];
    const unsigned r = rng() % 10;
    i.op = r < 5 ? MOV : r < 8 ? ADD : r < 9 ? ADDU : SUB;
    i.a = 164 + rng() % 4;
    const unsigned bs[] = {reg_none, reg_ccr, reg_ccr, reg_acc_low, reg_acc_high, 165};
    i.b = bs[rng() % std::size(bs)];
    return encode(i);
}

}  // namespace

// Programs whose MACs take the words read from the delay memory (which the code keeps in host
// registers as they are read, moving the products for them) against the accumulator halves, the
// codes and registers at the range's edges, accumulating or not, from a memory full of -1.0 and
// the largest positive word: the accumulator leaves the range and comes back, every product at
// its edges, and the code runs as the plain steps sample by sample.
TEST(Es5510GeneratedRandom, ReadWordsTakenByMacsAtTheEdgesRunAsThePlainSteps) {
    uint64_t generated = 0, words = 0;
    for (uint32_t program = 0; program < 32; ++program) {
        generated_rig rig;
        std::mt19937 rng(program * 7919 + 3);
        const unsigned length = 8 + rng() % 153;
        const uint32_t seed = rng();
        rig.both([&](es5510_dsp& d) {
            std::mt19937 same(seed);
            d.reset();
            for (unsigned r = 0; r < 192; ++r) d.write_register(uint8_t(r), same() % 0x400);
            for (uint8_t r = 164; r < 168; ++r) d.write_register(r, same() % 2 ? 0x7fffff : 0x800000);
            d.write_register(reg_memory_size, (1u << (same() % 4)) - 1);
            d.write_register(reg_delay_length, 0x200 + same() % 0x600);
            d.write_register(reg_delay_base, same() % 0x100);
            d.write_register(reg_ccr, same());
            for (uint32_t a = 0; a < 0x4000; ++a) {
                const int16_t edges[] = {-0x8000, 0x7fff, -0x8000, int16_t(same())};
                d.set_delay_word(a, edges[same() % 4]);
            }
            for (unsigned k = 0; k < length; ++k) store_word(d, uint8_t(k), latch_mac_word(same));
            if (length < 160) store_word(d, uint8_t(length), encode({.op = END}));
        });
        for (int sample = 0; sample < 50; ++sample) {
            if (rng() % 25 == 0) {
                const uint8_t at = uint8_t(rng() % length);
                const uint64_t word = latch_mac_word(rng);
                rig.both([&](es5510_dsp& d) { store_word(d, at, word); });
            }
            rig.sample(rng);
            ASSERT_TRUE(rig.alike()) << "program " << program << ", sample " << sample;
            words += rig.code->generated_words();
        }
        generated += rig.code->generated_samples;
    }
    EXPECT_GT(generated, 32u * 25);
    EXPECT_GT(words, 32u * 50 * 5);
}

#if defined(__x86_64__) && defined(__linux__)
namespace {

// Calls f(arg) with known values in the registers a callee must keep (rbx, rbp, r12-r15) and the
// stack 16-byte aligned at the call; returns a bit for each of them the call changed.
extern "C" uint64_t es5510_call_keeping(void (*f)(void*), void* arg);
asm(R"(
    .text
    .p2align 4
    .type es5510_call_keeping, @function
es5510_call_keeping:
    push %rbx
    push %rbp
    push %r12
    push %r13
    push %r14
    push %r15
    sub $8, %rsp
    mov %rdi, %rax
    mov %rsi, %rdi
    movabs $0x1111111111111111, %rbx
    movabs $0x2222222222222222, %rbp
    movabs $0x3333333333333333, %r12
    movabs $0x4444444444444444, %r13
    movabs $0x5555555555555555, %r14
    movabs $0x6666666666666666, %r15
    call *%rax
    xor %eax, %eax
    movabs $0x1111111111111111, %rcx
    cmp %rcx, %rbx
    setne %cl
    movzbl %cl, %ecx
    or %rcx, %rax
    movabs $0x2222222222222222, %rcx
    cmp %rcx, %rbp
    setne %cl
    movzbl %cl, %ecx
    shl $1, %ecx
    or %rcx, %rax
    movabs $0x3333333333333333, %rcx
    cmp %rcx, %r12
    setne %cl
    movzbl %cl, %ecx
    shl $2, %ecx
    or %rcx, %rax
    movabs $0x4444444444444444, %rcx
    cmp %rcx, %r13
    setne %cl
    movzbl %cl, %ecx
    shl $3, %ecx
    or %rcx, %rax
    movabs $0x5555555555555555, %rcx
    cmp %rcx, %r14
    setne %cl
    movzbl %cl, %ecx
    shl $4, %ecx
    or %rcx, %rax
    movabs $0x6666666666666666, %rcx
    cmp %rcx, %r15
    setne %cl
    movzbl %cl, %ecx
    shl $5, %ecx
    or %rcx, %rax
    add $8, %rsp
    pop %r15
    pop %r14
    pop %r13
    pop %r12
    pop %rbp
    pop %rbx
    ret
    .size es5510_call_keeping, .-es5510_call_keeping
)");

void run_one_sample(void* chip) { static_cast<es5510_dsp*>(chip)->run_sample(); }

}  // namespace

// Samples that run generated code (words written out, runs of step functions called from it, the
// rare paths) leave the registers a callee keeps as they found them.
TEST(Es5510GeneratedAbi, SamplesKeepTheCalleeSavedRegisters) {
    generated_rig rig;
    std::mt19937 rng(37);
    load_mixed(rig, 41, 120);
    for (int sample = 0; sample < 30; ++sample) {
        for (int i = 0; i < 6; ++i) {
            const int16_t v = int16_t(rng());
            rig.plain->write_serial(i, v);
            rig.code->write_serial(i, v);
        }
        rig.plain->run_sample();
        EXPECT_EQ(es5510_call_keeping(&run_one_sample, rig.code.get()), 0u) << "sample " << sample;
        ASSERT_TRUE(rig.alike()) << "sample " << sample;
    }
    EXPECT_GT(rig.code->generated_samples, 20u);
    EXPECT_GT(rig.code->generated_words(), 0u);
}
#endif

// With the wait as constructed (the plans must stand some samples before code is made, longer
// after code dropped soon after it was made): a reverb-like program left alone, rewritten every 40
// samples and every 5, runs as the plain steps throughout, and the code runs once the plans stand.
TEST(Es5510GeneratedWait, CodeMadeAfterTheWaitRunsAsThePlainSteps) {
    const unsigned every[] = {0, 40, 5};
    for (unsigned period : every) {
        generated_rig rig;
        rig.code->generated_code_wait = es5510_dsp().generated_code_wait;
        std::vector<insn> words = {nop};
        for (unsigned k = 1; k < 60; ++k)
            words.push_back(k % 5 == 0 ? insn{.ram = write_delay, .mux = 5, .op = ADD, .a = 170, .b = serial_in0}
                                       : insn{.ram = read_delay, .acc = 1, .op = ADD, .a = 160 + k % 8, .b = 170, .x = 168 + k % 4,
                                              .y = reg_acc_high});
        words.push_back({.ram = read_io, .op = MOV, .a = serial_out6, .b = 170});
        words.push_back(tail_word);
        words.push_back(tail_word);
        rig.load(words);
        rig.both([](es5510_dsp& d) {
            d.write_register(reg_delay_length, 0x3fff);
            for (unsigned k = 1; k < 60; ++k) d.write_register(uint8_t(k), k * 211);
        });
        std::mt19937 rng(43);
        for (int sample = 0; sample < 240; ++sample) {
            if (period && sample % period == period - 1) {
                const uint8_t at = uint8_t(1 + rng() % 58);
                const insn w{.ram = read_delay, .acc = 1, .op = ADD, .a = 160u + at % 8u, .b = 170, .x = 168 + unsigned(sample) % 4,
                             .y = reg_acc_low};
                rig.both([&](es5510_dsp& d) { store_word(d, at, encode(w)); });
            }
            rig.sample(rng);
            ASSERT_TRUE(rig.alike()) << "every " << period << ", sample " << sample;
        }
        if (period == 0) {
            EXPECT_GT(rig.code->generated_samples, 240u - 40) << "left alone";
        } else if (period == 40) {
            EXPECT_GT(rig.code->generated_samples, 0u) << "every 40";
        }
    }
}

// A program rewritten every few samples into forms it never had, its plans never standing the
// wait (word after word made conditional or not, its operands A and B moved): code is made for
// them after the long wait, and each routine so made that is left before it pays back makes the
// next long wait twice as long, up to eight times; a program that then stands still long enough
// for its code to pay back makes it short again.
TEST(Es5510GeneratedWait, CodeLeftUnpaidMakesTheLongWaitLonger) {
    constexpr unsigned long_wait = 16384;
    auto dsp = std::make_unique<es5510_dsp>();
    dsp->reset();
    dsp->write_register(reg_memory_size, 0);
    for (unsigned k = 1; k < 60; ++k)
        store_word(*dsp, uint8_t(k), encode({.ram = read_delay, .acc = 1, .op = ADD, .a = 160 + k % 8, .b = 170, .x = 168 + k % 4, .y = 161}));
    store_word(*dsp, 60, encode({.ram = read_io, .op = MOV, .a = serial_out6, .b = 170}));
    store_word(*dsp, 61, encode({.op = END}));
    unsigned n = 0;
    const auto run = [&](unsigned samples, bool rewritten) {
        for (unsigned sample = 0; sample < samples; ++sample) {
            if (rewritten && sample % 3 == 0) {
                // Round r = n / 58 writes words 1-58 with A = r % 140 and B = 140 + r / 140 % 20,
                // conditional in odd rounds: no program comes back within 2,800 rounds.
                const uint8_t at = uint8_t(1 + n % 58);
                const unsigned round = n / 58, a = round % 140, b = 140 + round / 140 % 20;
                const uint64_t word = encode({.ram = read_delay, .acc = 1, .op = ADD, .a = a, .b = b, .x = 168u + at % 4u, .y = 161});
                store_word(*dsp, at, round % 2 ? word | 0x80 : word);
                ++n;
            }
            dsp->write_serial(0, int16_t(sample * 7));
            dsp->run_sample();
        }
    };
    run(200, false);
    ASSERT_GT(dsp->generated_samples, 0u) << "the program as loaded ran no code";
    // Fifteen long waits: code after 1, 2, 4 and 8 of them (it would be fifteen times at one each).
    const uint64_t before = dsp->routines_written;
    run(15 * long_wait + 64, true);
    EXPECT_EQ(dsp->routines_written - before, 4u);
    // Standing still, the program gets code (after the wait for code, lengthened by the routines
    // left unpaid: 32 samples << 7 at most) that runs past its payback; rewritten again, code once
    // more after one long wait.
    const uint64_t ran = dsp->generated_samples;
    run((32u << 7) + 400, false);
    ASSERT_GT(dsp->generated_samples - ran, 256u) << "the settled program's code did not pay back";
    const uint64_t settled = dsp->routines_written;
    run(long_wait + 64, true);
    EXPECT_EQ(dsp->routines_written - settled, 1u);
}

// Random programs rewritten before random samples in each way the planner takes a rewrite (an
// operand moved to another register, a word made conditional or not, an END put in and taken
// out, a word written and written back, more words than are planned again alone, the memory size
// changed), with code made at once for every new form and a few routines kept: every position
// whose plan a rewrite changed is marked for the routines to compare there, and the code chosen
// runs as the plain steps.
TEST(Es5510GeneratedKept, EveryPlanWriterMarksWhatItWrites) {
    uint64_t generated = 0;
    unsigned most_kept = 0;
    for (uint32_t program = 0; program < 24; ++program) {
        generated_rig rig;
        std::mt19937 rng(program * 4099 + 5);
        const unsigned length = 8 + rng() % 150;
        const uint32_t seed = rng();
        load_mixed(rig, seed, length);
        uint8_t back_at = 0;
        uint64_t back_word = 0;
        bool back_pending = false;
        for (int sample = 0; sample < 120; ++sample) {
            const auto store = [&](uint8_t at, uint64_t word) { rig.both([&](es5510_dsp& d) { store_word(d, at, word); }); };
            const uint8_t at = uint8_t(rng() % length);
            const uint64_t word = rig.code->program_memory()[at];
            switch (rng() % 8) {
            case 0: store(at, (word & ~(uint64_t(0xff) << 24)) | uint64_t(160 + rng() % 12) << 24); break;
            case 1: store(at, (word & ~(uint64_t(0xff) << 40)) | uint64_t(160 + rng() % 12) << 40); break;
            case 2: store(at, word ^ 0x80); break;
            case 3:
                if (back_pending) {
                    store(back_at, back_word);
                } else {
                    back_at = at;
                    back_word = word;
                    store(at, rng() % 3 == 0 ? encode({.op = END}) : mixed_word(rng, at));
                }
                back_pending = !back_pending;
                break;
            case 4:
                for (int n = 0; n < 40; ++n) {
                    const uint8_t k = uint8_t(rng() % length);
                    store(k, mixed_word(rng, k));
                }
                break;
            case 5:
                if (rng() % 4 == 0) {
                    const uint32_t size = (1u << (rng() % 12)) - 1;
                    rig.both([&](es5510_dsp& d) { d.write_register(reg_memory_size, size); });
                }
                break;
            default: break;
            }
            rig.sample(rng);
            ASSERT_TRUE(rig.alike()) << "program " << program << ", sample " << sample;
            ASSERT_TRUE(rig.code->kept_code_marks_hold()) << "program " << program << ", sample " << sample;
            most_kept = std::max(most_kept, rig.code->kept_routines());
        }
        generated += rig.code->generated_samples;
    }
    EXPECT_GT(generated, 24u * 60);
    EXPECT_EQ(most_kept, 4u);
}

// A program that flips between two forms (an END put in and taken out, a word written back and
// forth, a word made conditional and back, an operand moved and back), or runs with the memory size
// flipping between two, every sample or every few: with the wait as constructed, each form soon
// runs code of its own, every sample, as the plain steps.
TEST(Es5510GeneratedKept, ProgramsFlippingBetweenFormsRunCodeForEach) {
    const auto reverb_word = [](unsigned k) {
        return k % 5 == 0 ? insn{.ram = write_delay, .mux = 5, .op = ADD, .a = 170, .b = serial_in0}
                          : insn{.ram = read_delay, .acc = 1, .op = ADD, .a = 160 + k % 8, .b = 170, .x = 168 + k % 4, .y = 161};
    };
    // Without another form of a word, the memory size flips instead.
    struct flip {
        const char* name;
        uint8_t at;
        uint64_t (*other)(uint64_t word);
    };
    const flip flips[] = {
        {"memory size 2^10 words and 2^4", 0, nullptr},
        {"END at word 40", 40, [](uint64_t) { return encode({.op = END}); }},
        {"word 23 written another way", 23,
         [](uint64_t) { return encode({.ram = read_io, .op = SUB, .a = 163, .b = 165, .x = 160, .y = 162}); }},
        {"word 31 made conditional", 31, [](uint64_t w) { return w ^ 0x80; }},
        {"word 12's operand B moved", 12, [](uint64_t w) { return w ^ (uint64_t(1) << 24); }},
    };
    for (const flip& f : flips) {
        for (unsigned period : {1u, 3u}) {
            generated_rig rig;
            rig.code->generated_code_wait = es5510_dsp().generated_code_wait;
            std::vector<insn> words = {nop};
            for (unsigned k = 1; k < 60; ++k) words.push_back(reverb_word(k));
            words.push_back({.ram = read_io, .op = MOV, .a = serial_out6, .b = 170});
            words.push_back(tail_word);
            words.push_back(tail_word);
            rig.load(words);
            rig.both([](es5510_dsp& d) {
                d.write_register(reg_delay_length, 0x3fff);
                for (unsigned k = 1; k < 60; ++k) d.write_register(uint8_t(k), k * 211);
            });
            const uint64_t first = rig.code->program_memory()[f.at], second = f.other ? f.other(first) : first;
            std::mt19937 rng(47);
            uint64_t before = 0;
            for (unsigned sample = 0; sample < 400; ++sample) {
                if (sample % period == 0 && f.other) {
                    const uint64_t word = sample / period % 2 ? first : second;
                    rig.both([&](es5510_dsp& d) { store_word(d, f.at, word); });
                } else if (sample % period == 0) {
                    const uint32_t size = sample / period % 2 ? 1023 : 15;
                    rig.both([&](es5510_dsp& d) { d.write_register(reg_memory_size, size); });
                }
                if (sample == 200) before = rig.code->generated_samples;
                rig.sample(rng);
                ASSERT_TRUE(rig.alike()) << f.name << ", every " << period << ", sample " << sample;
            }
            EXPECT_EQ(rig.code->generated_samples - before, 200u) << f.name << ", every " << period;
        }
    }
}

namespace {

// Words of many shapes for a guest that turns their conditions (compares, the common shape, pushes
// that take the queue's head, reads of the accumulator and the codes, words the code leaves to
// their step functions, a word that writes the mask, through the latches), every fifth one
// conditional as loaded; then the output, and the tail.
std::vector<insn> turning_program() {
    std::vector<insn> words = {nop};
    for (unsigned k = 1; k < 70; ++k) {
        const unsigned a = 160 + k % 8;
        switch (k % 9) {
        case 0: words.push_back({.ram = read_io, .op = CMP, .a = a, .b = k % 2 ? serial_in0 : serial_in1}); break;
        case 1: words.push_back({.ram = read_delay, .acc = 1, .op = ADD, .a = a, .b = 170, .x = 168 + k % 4, .y = 161}); break;
        case 2: words.push_back({.ram = write_delay, .mux = 5, .op = MOV, .b = serial_in0}); break;
        case 3: words.push_back({.ram = read_delay, .mux = 7, .op = ADD, .a = a, .b = reg_acc_low, .x = 163, .y = 164}); break;
        case 4: words.push_back({.ram = read_io, .acc = 1, .op = ADD, .a = a, .b = reg_ccr, .x = reg_acc_high, .y = 162}); break;
        case 5: words.push_back({.ram = read_delay_dump, .mux = 5, .op = SUB, .a = 161, .b = serial_in1}); break;
        case 6: words.push_back({.ram = read_delay, .acc = 1, .op = ASL2, .a = a, .b = 165, .x = 166, .y = 167}); break;
        case 7: words.push_back({.ram = read_io, .op = k == 43 ? MOV : XOR, .a = k == 43 ? unsigned(reg_cmr) : a, .b = 180}); break;
        default: words.push_back({.ram = write_io, .mux = 7, .op = AND, .a = a, .b = serial_in0, .x = 170, .y = 171}); break;
        }
        if (k % 5 == 0) words.back().cond = 1;
    }
    words.push_back({.ram = read_io, .op = MOV, .a = serial_out6, .b = 170});
    words.push_back(tail_word);
    words.push_back(tail_word);
    return words;
}

// The masks written now and then beside it, so that conditions hold and fail.
constexpr uint32_t turning_masks[] = {0x00, 0x04, 0xf8, 0xfc, 0x84, 0x20, 0x64, 0x10};

}  // namespace

// A guest that turns the condition bit of one word after another, through the program and back,
// before every sample or every few, by both writers (as the costly guest that turns conditions
// does): turning_program's words, the mask moving now and then so that conditions hold and fail.
// Each word is planned for its condition turning at its first turn; code is made once for the
// program so planned, and every later turn switches it in place: it runs every sample, as the
// plain steps, with no other code made. With the switch off from the start, or from halfway (each
// turn then planned again, for either way still), the same samples.
TEST(Es5510GeneratedTurned, ConditionsTurnedWordAfterWordSwitchTheCodeInPlace) {
    const std::vector<insn> words = turning_program();
    const auto& masks = turning_masks;
    enum { on, off, off_halfway };
    for (const int mode : {on, off, off_halfway}) {
        const bool turning = mode != off;
        for (const unsigned period : {1u, 3u}) {
            generated_rig rig;
            rig.code->generated_code_wait = es5510_dsp().generated_code_wait;
            rig.code->turning_conditions = turning;
            rig.load_filled(words);
            std::mt19937 rng(83);
            unsigned n = 0, turns = 0;
            uint64_t generated = 0, written = 0, turned = 0;
            for (unsigned sample = 0; sample < 700; ++sample) {
                if (sample % period == 0) {
                    // Words 1-69 (word 0 is planned again at each turn of its own).
                    const uint8_t at = uint8_t(1 + n++ % 69);
                    const uint64_t word = rig.code->program_memory()[at] ^ 0x80;
                    rig.both([&](es5510_dsp& d) {
                        if (n % 2) d.set_program_word(at, word);
                        else store_word(d, at, word);
                    });
                    turns += sample >= 400;
                }
                if (sample % 7 == 0) {
                    const uint32_t mask = masks[sample / 7 % std::size(masks)];
                    rig.both([&](es5510_dsp& d) {
                        d.write_register(reg_cmr, mask);
                        d.write_register(180, masks[(sample / 7 + 3) % std::size(masks)]);
                    });
                }
                if (sample == 350 && mode == off_halfway) rig.code->turning_conditions = false;
                if (sample == 400) {
                    generated = rig.code->generated_samples;
                    written = rig.code->routines_written;
                    turned = rig.code->conditions_turned;
                }
                rig.sample(rng);
                ASSERT_TRUE(rig.alike()) << "mode " << mode << ", every " << period << ", sample " << sample;
            }
            if (mode != on) {
                EXPECT_EQ(rig.code->conditions_turned, turned) << "mode " << mode << ", every " << period;
                continue;
            }
            EXPECT_EQ(rig.code->generated_samples - generated, 300u) << "every " << period;
            EXPECT_EQ(rig.code->routines_written, written) << "every " << period;
            EXPECT_EQ(rig.code->conditions_turned - turned, turns) << "every " << period;
        }
    }
}

// The same guest turning each word's condition once or twice, one word a sample by both writers,
// then turning none for a while, the mask still moving, then turning them again and resting again.
// Until a rest has run out every word stays planned for its turn; once it has, the program is
// planned whole for its bits as they stand, field by field as a chip loaded from the same state
// plans it, and code is made once for those plans and runs every sample after its wait. Turned
// again, the words are planned for their turns once more; the second rest is twice as long. Every
// sample as the plain steps (at rest, the outputs every sample and the whole state every 64th).
TEST(Es5510GeneratedTurned, TurnsGivenUpAfterARestArePlannedAsTheBitsStand) {
    const std::vector<insn> words = turning_program();
    generated_rig rig;
    rig.code->generated_code_wait = es5510_dsp().generated_code_wait;
    rig.load_filled(words);
    std::mt19937 rng(29);
    unsigned sample = 0, n = 0;
    const auto run = [&](unsigned samples, bool turning) {
        for (unsigned end = sample + samples; sample < end; ++sample) {
            if (turning) {
                const uint8_t at = uint8_t(1 + n++ % 69);
                const uint64_t word = rig.code->program_memory()[at] ^ 0x80;
                rig.both([&](es5510_dsp& d) {
                    if (n % 2) d.set_program_word(at, word);
                    else store_word(d, at, word);
                });
            }
            if (sample % 7 == 0) {
                const uint32_t mask = turning_masks[sample / 7 % std::size(turning_masks)];
                rig.both([&](es5510_dsp& d) { d.write_register(reg_cmr, mask); });
            }
            rig.sample(rng);
            // (The whole state every sample while turning and every 64th at rest; the outputs every one.)
            if (turning || sample % 64 == 0) {
                ASSERT_TRUE(rig.alike()) << "sample " << sample;
            } else {
                ASSERT_EQ(rig.code->read_serial(6), rig.plain->read_serial(6)) << "sample " << sample;
                ASSERT_EQ(rig.code->read_serial(7), rig.plain->read_serial(7)) << "sample " << sample;
            }
        }
    };
    // Whether the code's plans, after one more sample, are those of a chip loaded from its state
    // (which plans the whole program as it stands); that sample alike on the three.
    const auto planned_as_loaded = [&] {
        const std::vector<uint8_t> bytes = saved_state(*rig.code);
        auto loaded = std::make_unique<es5510_dsp>();
        state_reader r(bytes.data(), bytes.size());
        EXPECT_TRUE(loaded->load_state(r));
        rig.sample(rng, loaded.get());
        ++sample;
        EXPECT_TRUE(rig.alike()) << "sample " << sample;
        EXPECT_TRUE(rig.alike(*loaded)) << "sample " << sample;
        EXPECT_TRUE(rig.code->plans_made() && loaded->plans_made()) << "sample " << sample;
        return plans_alike(*rig.code, *loaded);
    };
    const uint32_t rest = es5510_dsp::turn_rest;

    run(100, true);
    ASSERT_GT(rig.code->conditions_turned, 0u);
    const uint64_t turned = rig.code->conditions_turned;
    EXPECT_FALSE(planned_as_loaded()) << "the turning words are planned for either way";
    run(rest - 20, false);
    EXPECT_EQ(rig.code->turn_rests, 0u);
    const uint64_t written = rig.code->routines_written;
    run(40, false);
    EXPECT_EQ(rig.code->turn_rests, 1u);
    run(200, false);
    EXPECT_TRUE(planned_as_loaded());
    // One routine, made for the plans after the rest, runs every sample past its wait.
    EXPECT_EQ(rig.code->routines_written, written + 1);
    const uint64_t generated = rig.code->generated_samples;
    run(100, false);
    EXPECT_EQ(rig.code->generated_samples - generated, 100u);
    EXPECT_EQ(rig.code->conditions_turned, turned);

    // Turned again: planned for the turns once more, switched at the later ones; the next rest twice
    // as long.
    run(150, true);
    EXPECT_GT(rig.code->conditions_turned, turned);
    EXPECT_FALSE(planned_as_loaded());
    run(rest + 100, false);
    EXPECT_EQ(rig.code->turn_rests, 1u);
    run(rest, false);
    EXPECT_EQ(rig.code->turn_rests, 2u);
    EXPECT_TRUE(planned_as_loaded());
}

// A program whose conditional words (run through their step functions, not written out) have their
// operands B and Y moved from one general register to another, a word every sample or every few,
// never back (as a guest that walks a rewrite through the program): the code made once takes each
// rewrite into its copy of the plans and runs every sample, as the plain steps, with no other code
// made.
TEST(Es5510GeneratedPatched, OperandsMovedInWordsRunByStepsKeepTheCode) {
    for (const unsigned period : {1u, 5u}) {
        generated_rig rig;
        rig.code->generated_code_wait = es5510_dsp().generated_code_wait;
        std::vector<insn> words = {nop};
        for (unsigned k = 1; k < 90; ++k)
            words.push_back(k % 7 == 0   ? insn{.ram = write_delay, .mux = 5, .op = ADD, .a = 170, .b = serial_in0}
                            : k % 7 == 3 ? insn{.ram = read_delay, .acc = 0, .cond = 1, .op = ASL2, .a = 100 + k, .b = 1 + k, .x = 172,
                                                .y = 20 + k}
                                         : insn{.ram = read_delay, .acc = 1, .op = ADD, .a = 160 + k % 8, .b = 1 + k, .x = 168 + k % 4,
                                                .y = 20 + k});
        words.push_back({.ram = read_io, .op = MOV, .a = serial_out6, .b = 170});
        words.push_back(tail_word);
        words.push_back(tail_word);
        rig.load_filled(words);
        std::mt19937 rng(53);
        uint64_t before = 0, patches = 0;
        unsigned rewrites = 0;
        for (unsigned sample = 0; sample < 600; ++sample) {
            if (sample >= 100 && sample % period == 0) {
                // The B or Y of a word the code runs through its step function (a conditional left shift,
                // which is not written out) moved to a register below 100, which no word's ALU writes
                // (a Y the word before writes would change how that word lands) and none of the word's
                // other operands names.
                const uint8_t at = uint8_t(7 * (rng() % 12) + 3);
                const unsigned shift = rng() % 2 ? 24 : 40;
                const uint64_t word = rig.code->program_memory()[at];
                const insn fields = decode_fields(word);
                unsigned to = rng() % 100;
                while (to == fields.a || to == fields.b || to == fields.x || to == fields.y) to = (to + 1) % 100;
                const uint64_t moved = (word & ~(uint64_t(0xff) << shift)) | uint64_t(to) << shift;
                rig.both([&](es5510_dsp& d) { store_word(d, at, moved); });
                rewrites += moved != word;
            }
            if (sample == 100) {
                before = rig.code->generated_samples;
                patches = rig.code->code_patches();
            }
            rig.sample(rng);
            ASSERT_TRUE(rig.alike()) << "every " << period << ", sample " << sample;
        }
        EXPECT_EQ(rig.code->generated_samples - before, 500u) << "every " << period;
        EXPECT_EQ(rig.code->kept_routines(), 1u) << "every " << period;
        EXPECT_EQ(rig.code->code_patches() - patches, rewrites) << "every " << period;
    }
}

namespace {

// Words the code writes out, each of the common shape: a delay read, a MAC of the data-in latch to
// register 170 (mux 3: X's register), so that each word's MAC stores over the one before's unread,
// and an XOR of A and B into A. B is a register of the word's own (100 + k). Nothing accumulates,
// so that each word's results are its own (none saturates).
std::vector<insn> written_out_words(unsigned count) {
    std::vector<insn> words = {nop, {.ram = read_delay}, {.ram = read_delay}};
    for (unsigned k = 3; k < count; ++k)
        words.push_back({.ram = read_delay, .acc = 0, .mux = 3, .op = XOR, .a = 172 + k % 4, .b = 100 + k, .x = 170, .y = 171});
    words.push_back({.ram = read_io, .op = MOV, .a = serial_out6, .b = 172});
    words.push_back(tail_word);
    words.push_back(tail_word);
    return words;
}

void set_up_written_out(generated_rig& rig) {
    rig.both([](es5510_dsp& d) {
        d.write_register(reg_delay_length, 0x3fff);
        for (unsigned k = 0; k < 192; ++k) d.write_register(uint8_t(k), (k * 40503u) & 0xffffff);
        // Every word of the line its own value.
        for (uint32_t k = 0; k < 0x4000; ++k) d.set_delay_word(k, int16_t(k * 977 + 13));
    });
}

}  // namespace

// A word the code writes out whose B moves, a different word every sample or every few (as a guest
// flipping a bit of a B register): the code made once is patched where it reads B, and runs every
// sample, as the plain steps, with no other code made. A B moved to the register the word before
// leaves unstored (this word's MAC stores over it) is not patched: that code no longer fits, and
// the samples run as the plain steps through the steps until code is made again. With the switch
// off, no rewrite is patched and the samples run as the plain steps.
TEST(Es5510GeneratedPatched, OperandsMovedInWordsWrittenOutPatchTheCode) {
    for (const bool patching : {true, false}) {
        for (const unsigned period : {1u, 17u}) {
            generated_rig rig;
            rig.code->generated_code_wait = es5510_dsp().generated_code_wait;
            rig.code->patched_code = patching;
            rig.load(written_out_words(60));
            set_up_written_out(rig);
            std::mt19937 rng(61);
            uint64_t before = 0, patched = 0;
            unsigned rewrites = 0, n = 0;
            for (unsigned sample = 0; sample < 400; ++sample) {
                if (sample >= 100 && sample % period == 0) {
                    const uint8_t at = uint8_t(3 + n++ % 57);
                    const uint64_t word = rig.code->program_memory()[at];
                    rig.both([&](es5510_dsp& d) { store_word(d, at, word ^ (uint64_t(1) << 24)); });
                    ++rewrites;
                }
                if (sample == 100) {
                    before = rig.code->generated_samples;
                    patched = rig.code->written_code_patches;
                }
                rig.sample(rng);
                ASSERT_TRUE(rig.alike()) << "patching " << patching << ", every " << period << ", sample " << sample;
            }
            ASSERT_GE(rig.code->generated_words(), 50u);
            if (patching) {
                EXPECT_EQ(rig.code->generated_samples - before, 300u) << "every " << period;
                EXPECT_EQ(rig.code->kept_routines(), 1u) << "every " << period;
                EXPECT_EQ(rig.code->written_code_patches - patched, rewrites) << "every " << period;
            } else {
                EXPECT_EQ(rig.code->written_code_patches, 0u) << "every " << period;
                EXPECT_LT(rig.code->generated_samples - before, 300u) << "every " << period;
            }

            // B moved to register 170, the MAC result the word before leaves to this word's MAC:
            // refused, and the word before stores its result for B again once code is made anew.
            const uint64_t refused = rig.code->written_code_patches;
            const uint8_t at = 30;
            const uint64_t word = rig.code->program_memory()[at];
            rig.both([&](es5510_dsp& d) { store_word(d, at, (word & ~(uint64_t(0xff) << 24)) | uint64_t(170) << 24); });
            for (unsigned sample = 0; sample < 100; ++sample) {
                rig.sample(rng);
                ASSERT_TRUE(rig.alike()) << "patching " << patching << ", every " << period << ", B on 170, sample " << sample;
            }
            EXPECT_EQ(rig.code->written_code_patches, refused) << "every " << period;
        }
    }
}

// Random programs whose words' B and Y move, at random samples, to registers of every kind: general
// registers (some the word's other operands read, some the words around write, the one the word
// before's MAC stores to), values that ignore writes, serial registers, the memory's registers, the
// data-in latch (a read word's slot, which the code may leave unread or keep in a register), the
// accumulator halves and the condition registers: each sample, the code (patched or made anew) runs
// as the plain steps; most rewrites are patched into the code.
TEST(Es5510GeneratedPatched, OperandsMovedToEveryKindOfRegisterRunAsThePlainSteps) {
    uint64_t patches = 0, rewrites = 0;
    for (uint32_t program = 0; program < 24; ++program) {
        generated_rig rig;
        std::mt19937 rng(program * 2654435761u + 5);
        const bool every_operation = program % 3 == 2;
        const unsigned length = 40 + rng() % 120;
        load_mixed(rig, rng(), length, every_operation);
        const auto target = [&](uint64_t word, unsigned at) -> unsigned {
            const insn f = decode_fields(word);
            const insn before = at > 0 ? decode_fields(rig.code->program_memory()[at - 1]) : insn{};
            switch (rng() % 12) {
            case 0: return f.a;
            case 1: return f.x;
            case 2: return before.x;                  // the MAC result of a latch word before
            case 3: return before.a;
            case 4: return 192 + rng() % 42;          // reads 0
            case 5: return reg_ones + rng() % 4;
            case 6: return reg_serial_first + rng() % 8;
            case 7: return reg_memory_size + rng() % 6;
            case 8: return reg_acc_low + rng() % 2;
            case 9: return reg_ccr + rng() % 2;
            default: return 160 + rng() % 12;
            }
        };
        for (int sample = 0; sample < 120; ++sample) {
            if (sample >= 4 && rng() % 3 == 0) {
                const uint8_t at = uint8_t(rng() % length);
                const uint64_t word = rig.code->program_memory()[at];
                const unsigned shift = rng() % 2 ? 24 : 40;
                const uint64_t moved = (word & ~(uint64_t(0xff) << shift)) | uint64_t(target(word, at)) << shift;
                rig.both([&](es5510_dsp& d) { store_word(d, at, moved); });
                rewrites += moved != word;
            }
            rig.sample(rng);
            ASSERT_TRUE(rig.alike()) << "program " << program << ", sample " << sample;
        }
        patches += rig.code->written_code_patches;
    }
    EXPECT_GT(patches, rewrites / 4) << rewrites << " rewrites";
}
