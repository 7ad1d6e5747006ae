// A small x86-64 machine code writer: the instructions the ES5510's written code uses, written
// into a byte buffer that is kept and reused, and a block of executable memory that is mapped once
// and written over as often as the code changes (never writable and executable through the same
// mapping).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace x86 {

enum reg : uint8_t { rax, rcx, rdx, rbx, rsp, rbp, rsi, rdi, r8, r9, r10, r11, r12, r13, r14, r15 };
enum cond : uint8_t { o = 0, no, b, ae, eq, ne, be, a, s, ns, p, np, l, ge, le, g };
// The /digit of the group-1 (80, 81, 83) forms and the opcode base of their register forms.
enum alu_op : uint8_t { op_add = 0, op_or = 1, op_adc = 2, op_sbb = 3, op_and = 4, op_sub = 5, op_xor = 6, op_cmp = 7 };
enum shift_op : uint8_t { op_shl = 4, op_shr = 5, op_sar = 7 };

// A register, or memory at [base + index * 2^scale + disp].
struct operand {
    bool memory = false;
    bool indexed = false;
    uint8_t base = 0, index = 0, scale = 0;
    int32_t disp = 0;
};
inline operand direct(reg r) { return {false, false, r, 0, 0, 0}; }
inline operand at(reg base, int32_t disp) { return {true, false, base, 0, 0, disp}; }
inline operand at_index(reg base, reg index, uint8_t scale, int32_t disp = 0) { return {true, true, base, index, scale, disp}; }

class emitter {
public:
    // The code written: size() bytes of it. reset() starts again, keeping the buffer.
    std::vector<uint8_t> bytes;

    size_t size() const { return used_; }
    void reset() { used_ = 0; }
    void finish() { bytes.resize(used_); }
    const uint8_t* data() const { return bytes.data(); }
    void byte(uint8_t b) {
        room(1);
        bytes[used_++] = b;
    }
    void u32(uint32_t v) {
        room(4);
        const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        std::memcpy(bytes.data() + used_, b, 4);
        used_ += 4;
    }
    void u64(uint64_t v) {
        u32(uint32_t(v));
        u32(uint32_t(v >> 32));
    }
    void put32(size_t at, uint32_t v) {
        const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        std::memcpy(bytes.data() + at, b, 4);
    }

    // A whole instruction with a ModRM byte: an optional 66 prefix, REX when needed (or forced, for
    // the byte registers spl-dil), one or two opcode bytes and the operand (memory with an 8-bit
    // displacement where it fits, else a 32-bit one). At most 15 bytes, made in a buffer of its own
    // and copied at once.
    [[gnu::always_inline]] void instruction(bool wide16, bool w, std::initializer_list<uint8_t> opcode, unsigned regfield,
                                            const operand& m, bool force_rex = false) {
        room(16);
        uint8_t made[16] = {};
        uint8_t* p = made;
        if (wide16) *p++ = 0x66;
        const unsigned x = m.indexed ? unsigned(m.index >> 3) : 0u;
        const uint8_t rex = uint8_t(0x40 | (w ? 8 : 0) | ((regfield >> 3) << 2) | (x << 1) | (m.base >> 3));
        if (rex != 0x40 || force_rex) *p++ = rex;
        // One or two opcode bytes (a loop here would be a call to memcpy).
        const uint8_t* op = opcode.begin();
        p[0] = op[0];
        if (opcode.size() > 1) p[1] = op[1];
        p += opcode.size();
        p = modrm(p, regfield, m);
        std::memcpy(bytes.data() + used_, made, sizeof made);
        used_ += size_t(p - made);
    }
    // The same for an instruction of the VEX 0F38 map with 32-bit operands (W0, L0): the three-byte
    // VEX prefix (the REX bits inverted, the second source register in vvvv, pp the implied 66, F3
    // or F2 prefix as 1, 2 or 3), the opcode and the operand.
    void vex_0f38(uint8_t opcode, uint8_t pp, unsigned regfield, reg v, const operand& m) {
        room(16);
        uint8_t made[16] = {};
        uint8_t* p = made;
        const unsigned x = m.indexed ? unsigned(m.index >> 3) : 0u;
        *p++ = 0xc4;
        *p++ = uint8_t((((regfield >> 3) ^ 1) << 7) | ((x ^ 1) << 6) | (((m.base >> 3) ^ 1u) << 5) | 0x02);
        *p++ = uint8_t(((~unsigned(v) & 15) << 3) | pp);
        *p++ = opcode;
        p = modrm(p, regfield, m);
        std::memcpy(bytes.data() + used_, made, sizeof made);
        used_ += size_t(p - made);
    }
    static bool byte_reg_needs_rex(unsigned r) { return r >= rsp && r < r8; }
    static bool byte_operand_needs_rex(const operand& m) { return !m.memory && byte_reg_needs_rex(m.base); }

    // 32-bit (or 64-bit with w) moves.
    void load(reg r, const operand& m, bool w = false) { instruction(false, w, {0x8b}, r, m); }
    void store(const operand& m, reg r, bool w = false) { instruction(false, w, {0x89}, r, m); }
    // A byte into a byte register (the rest of the register kept).
    void load8(reg r, const operand& m) { instruction(false, false, {0x8a}, r, m, byte_reg_needs_rex(r)); }
    void store8(const operand& m, reg r) {
        instruction(false, false, {0x88}, r, m, byte_reg_needs_rex(r) || byte_operand_needs_rex(m));
    }
    void store16(const operand& m, reg r) { instruction(true, false, {0x89}, r, m); }
    void store_imm(const operand& m, uint32_t v, bool w = false) {
        instruction(false, w, {0xc7}, 0, m);
        u32(v);
    }
    void store_imm8(const operand& m, uint8_t v) {
        instruction(false, false, {0xc6}, 0, m);
        byte(v);
    }
    void mov(reg dst, reg src, bool w = false) { store(direct(dst), src, w); }
    void movsx8(reg r, const operand& m, bool w = false) { instruction(false, w, {0x0f, 0xbe}, r, m, byte_operand_needs_rex(m)); }
    void movsx16(reg r, const operand& m, bool w = false) { instruction(false, w, {0x0f, 0xbf}, r, m); }
    void movzx16(reg r, const operand& m) { instruction(false, false, {0x0f, 0xb7}, r, m); }
    void movzx8(reg r, const operand& m) { instruction(false, false, {0x0f, 0xb6}, r, m, byte_operand_needs_rex(m)); }
    void movsxd(reg r, const operand& m) { instruction(false, true, {0x63}, r, m); }
    void mov_imm(reg r, uint32_t v) {
        if (r >= r8) byte(0x41);
        byte(uint8_t(0xb8 + (r & 7)));
        u32(v);
    }
    void mov_imm64(reg r, uint64_t v) {
        byte(uint8_t(0x48 | (r >> 3)));
        byte(uint8_t(0xb8 + (r & 7)));
        u64(v);
    }
    // r = v, sign-extended from 32 bits.
    void mov_imm_sx(reg r, int32_t v) { store_imm(direct(r), uint32_t(v), true); }
    void lea(reg r, const operand& m, bool w = false) { instruction(false, w, {0x8d}, r, m); }
    // The 16 bytes at m to xmm0, and xmm0 to the 16 bytes at m (movdqu: no alignment needed).
    void load_xmm0(const operand& m) {
        byte(0xf3);
        instruction(false, false, {0x0f, 0x6f}, 0, m);
    }
    void store_xmm0(const operand& m) {
        byte(0xf3);
        instruction(false, false, {0x0f, 0x7f}, 0, m);
    }

    // dst = dst op src, dst op= [m], dst op= imm.
    void alu(alu_op op, reg dst, reg src, bool w = false) { instruction(false, w, {uint8_t(op * 8 + 1)}, src, direct(dst)); }
    void alu(alu_op op, reg dst, const operand& m, bool w = false) { instruction(false, w, {uint8_t(op * 8 + 3)}, dst, m); }
    void alu_to(alu_op op, const operand& m, reg src, bool w = false) { instruction(false, w, {uint8_t(op * 8 + 1)}, src, m); }
    void alu_imm(alu_op op, reg dst, uint32_t v, bool w = false) { alu_imm(op, direct(dst), v, w); }
    void alu_imm(alu_op op, const operand& m, uint32_t v, bool w = false) {
        instruction(false, w, {0x81}, op, m);
        u32(v);
    }
    // An 8-bit operand (a byte register or a byte in memory) with an 8-bit value.
    void alu_imm8(alu_op op, const operand& m, uint8_t v) {
        instruction(false, false, {0x80}, op, m, byte_operand_needs_rex(m));
        byte(v);
    }
    void alu8(alu_op op, reg dst, reg src) {
        instruction(false, false, {uint8_t(op * 8)}, src, direct(dst), byte_reg_needs_rex(dst) || byte_reg_needs_rex(src));
    }
    // A byte register op= the byte at m.
    void alu8(alu_op op, reg dst, const operand& m) {
        instruction(false, false, {uint8_t(op * 8 + 2)}, dst, m, byte_reg_needs_rex(dst));
    }
    void test(reg a_reg, reg b_reg, bool w = false) { instruction(false, w, {0x85}, b_reg, direct(a_reg)); }
    void test8(reg a_reg, reg b_reg) {
        instruction(false, false, {0x84}, b_reg, direct(a_reg), byte_reg_needs_rex(a_reg) || byte_reg_needs_rex(b_reg));
    }
    void test_imm(const operand& m, uint32_t v, bool w = false) {
        instruction(false, w, {0xf7}, 0, m);
        u32(v);
    }
    void test_imm8(const operand& m, uint8_t v) {
        instruction(false, false, {0xf6}, 0, m, byte_operand_needs_rex(m));
        byte(v);
    }
    void shift(shift_op op, reg r, uint8_t count, bool w = false) {
        if (count == 0) return;
        instruction(false, w, {0xc1}, op, direct(r));
        byte(count);
    }
    // r shifted by cl.
    void shift_cl(shift_op op, reg r, bool w = false) { instruction(false, w, {0xd3}, op, direct(r)); }
    void imul(reg dst, reg src, bool w = false) { instruction(false, w, {0x0f, 0xaf}, dst, direct(src)); }
    // dst = m * v (the low 32 or 64 bits).
    void imul_imm(reg dst, const operand& m, uint32_t v, bool w = false) {
        instruction(false, w, {0x69}, dst, m);
        u32(v);
    }
    void neg(reg r, bool w = false) { instruction(false, w, {0xf7}, 3, direct(r)); }
    void not_(reg r, bool w = false) { instruction(false, w, {0xf7}, 2, direct(r)); }
    void inc(const operand& m) { instruction(false, false, {0xff}, 0, m); }
    // The bit of r numbered n into the carry.
    void bt_imm(reg r, uint8_t n, bool w = false) {
        instruction(false, w, {0x0f, 0xba}, 4, direct(r));
        byte(n);
    }
    // Bit n (the register, unsigned below 2^31) of the bits from m on set: m's byte n / 8 holds it.
    void bts(const operand& m, reg n) { instruction(false, false, {0x0f, 0xab}, n, m); }
    // The lowest set bit of src into dst (src must not be zero).
    void bsf(reg dst, reg src) { instruction(false, false, {0x0f, 0xbc}, dst, direct(src)); }
    // BMI2: the bits of src the mask's ones select, packed into dst from bit 0 up (32 bits).
    void pext(reg dst, reg src, const operand& mask) { vex_0f38(0xf5, 2, dst, src, mask); }
    void cmov(cond c, reg dst, reg src, bool w = false) { instruction(false, w, {0x0f, uint8_t(0x40 + c)}, dst, direct(src)); }
    void setcc(cond c, reg r) { instruction(false, false, {0x0f, uint8_t(0x90 + c)}, 0, direct(r), byte_reg_needs_rex(r)); }
    void setcc(cond c, const operand& m) { instruction(false, false, {0x0f, uint8_t(0x90 + c)}, 0, m, byte_operand_needs_rex(m)); }
    // The sign, zero, adjust, parity and carry flags into ah (the rest of rax kept).
    void lahf() { byte(0x9f); }
    // edx:eax / r (or a 32-bit word in memory), unsigned, 32-bit.
    void div(reg r) { div(direct(r)); }
    void div(const operand& m) { instruction(false, false, {0xf7}, 6, m); }

    // Forward jumps: the place of the displacement, filled in by bind once the target is known.
    size_t jcc(cond c) {
        byte(0x0f);
        byte(uint8_t(0x80 + c));
        u32(0);
        return size() - 4;
    }
    size_t jmp() {
        byte(0xe9);
        u32(0);
        return size() - 4;
    }
    void bind(size_t displacement_at) { bind_to(displacement_at, size()); }
    void bind_to(size_t displacement_at, size_t target) { put32(displacement_at, uint32_t(target - (displacement_at + 4))); }
    // Jumps to a known place.
    void jcc_to(cond c, size_t target) {
        byte(0x0f);
        byte(uint8_t(0x80 + c));
        u32(uint32_t(target - (size() + 4)));
    }
    void jmp_to(size_t target) {
        byte(0xe9);
        u32(uint32_t(target - (size() + 4)));
    }

    void call(reg r) { instruction(false, false, {0xff}, 2, direct(r)); }
    void ret() { byte(0xc3); }
    void push(reg r) {
        if (r >= r8) byte(0x41);
        byte(uint8_t(0x50 + (r & 7)));
    }
    void pop(reg r) {
        if (r >= r8) byte(0x41);
        byte(uint8_t(0x58 + (r & 7)));
    }
    // The five-byte no-op, the size of a jump that may be written over it.
    void nop5() {
        for (uint8_t b : {0x0f, 0x1f, 0x44, 0x00, 0x00}) byte(b);
    }

private:
    // The ModRM byte (a SIB byte where there is an index or the base is rsp/r12) and the
    // displacement of a memory operand, at p: none for 0 (but from rbp or r13, whose ModRM without
    // one means another thing), one byte for one from -128 to 127, else four; the byte after them.
    [[gnu::always_inline]] static uint8_t* modrm(uint8_t* p, unsigned regfield, const operand& m) {
        const uint8_t r = uint8_t((regfield & 7) << 3);
        if (!m.memory) {
            *p++ = uint8_t(0xc0 | r | (m.base & 7));
            return p;
        }
        const size_t disp_size = (m.disp == 0 && (m.base & 7) != 5) ? 0 : uint32_t(m.disp) + 128u < 256u ? 1 : 4;
        const uint8_t mod = disp_size == 0 ? 0x00 : disp_size == 1 ? 0x40 : 0x80;
        if (m.indexed) {
            *p++ = uint8_t(mod | 0x04 | r);
            *p++ = uint8_t((m.scale << 6) | ((m.index & 7) << 3) | (m.base & 7));
        } else {
            *p++ = uint8_t(mod | r | (m.base & 7));
            if ((m.base & 7) == 4) *p++ = 0x24;
        }
        // All four bytes written (the instruction's buffer has room for them), disp_size kept.
        const uint32_t d = uint32_t(m.disp);
        const uint8_t b[4] = {uint8_t(d), uint8_t(d >> 8), uint8_t(d >> 16), uint8_t(d >> 24)};
        std::memcpy(p, b, 4);
        return p + disp_size;
    }
    // At least n bytes free past size(), the buffer grown ahead in large steps (and kept).
    void room(size_t n) {
        if (used_ + n > bytes.size()) [[unlikely]] grow(n);
    }
    [[gnu::noinline, gnu::cold]] void grow(size_t n) { bytes.resize(bytes.size() * 2 + n + 4096); }
    size_t used_ = 0;
};

// Whether the host has BMI2 and runs PEXT in a few cycles (AMD's processors before family 19h, and
// Hygon's, run it in microcode, many times slower than the instructions it would replace).
bool fast_pext();

// A jump's rel32 from the end of a five-byte jump at `from` to `to`, both addresses in the code.
inline uint32_t rel32(uintptr_t from, uintptr_t to) { return uint32_t(to - (from + 5)); }

// Executable memory mapped once and written over as often as the code changes. Where the host
// allows it, one block of a memory file mapped twice: read-execute where the code runs and
// read-write at another address where it is written, so that a write costs no system call. Else
// anonymous pages turned read-write around each batch of writes and back to read-execute after
// (two system calls a batch). Empty where the host gives no executable pages at all.
//
// A tool that runs code from translations it keeps (valgrind) sees a write through the other
// mapping, or into pages it translated before, only when it checks every store for code
// (valgrind: --smc-check=all).
class code_region {
public:
    code_region() = default;
    code_region(const code_region&) = delete;
    code_region& operator=(const code_region&) = delete;
    ~code_region() { release(); }

    // size bytes (rounded up to pages); false, with nothing mapped, where the host refuses.
    // dual: mapped twice where the host allows (else as when not asked).
    bool map(size_t size, bool dual = true);
    void release();
    bool mapped() const { return run_ != nullptr; }
    bool dual() const { return write_ != run_; }
    size_t size() const { return size_; }
    // Where the code at offset runs, and where it is written (between begin_writes and end_writes).
    const uint8_t* runs_at(size_t offset) const { return run_ + offset; }
    uint8_t* writes_at(size_t offset) { return write_ + offset; }
    // A batch of writes: single-mapped pages are writable (and not executable) in between. False
    // when the pages cannot be made writable or executable again (nothing runs from them then).
    bool begin_writes();
    bool end_writes();
    void write(size_t offset, const uint8_t* bytes, size_t n);

private:
    uint8_t* run_ = nullptr;
    uint8_t* write_ = nullptr;
    size_t size_ = 0;
    bool writable_ = false;
};

}  // namespace x86
