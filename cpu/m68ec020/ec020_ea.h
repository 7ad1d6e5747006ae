// Operand access shared by the instruction handlers: addressing-mode tags, sized data
// accesses with their access record, PC-relative reads in program space, immediates,
// register writes and the common flag rules. Handlers are templates over a mode tag and a
// size in bytes (1, 2, 4), instantiated by the family descriptions.
#pragma once

#include <cstdint>

#include "cpu/m68ec020/tessel_core.h"

namespace ec020 {

// Mode tags: the tokens of the handler names. The register comes from opcode bits 2-0.
enum class mode { d, a, ai, pi, pi7, pd, pd7, di, ix, aw, al, pcdi, pcix, i };
template <mode M> struct ea_tag { static constexpr mode value = M; };
using ea_d = ea_tag<mode::d>;
using ea_a = ea_tag<mode::a>;
using ea_ai = ea_tag<mode::ai>;
using ea_pi = ea_tag<mode::pi>;
using ea_pi7 = ea_tag<mode::pi7>;
using ea_pd = ea_tag<mode::pd>;
using ea_pd7 = ea_tag<mode::pd7>;
using ea_di = ea_tag<mode::di>;
using ea_ix = ea_tag<mode::ix>;
using ea_aw = ea_tag<mode::aw>;
using ea_al = ea_tag<mode::al>;
using ea_pcdi = ea_tag<mode::pcdi>;
using ea_pcix = ea_tag<mode::pcix>;
using ea_i = ea_tag<mode::i>;

template <class EA> constexpr bool is_register = EA::value == mode::d || EA::value == mode::a;
template <class EA> constexpr bool is_pc_relative = EA::value == mode::pcdi || EA::value == mode::pcix;
template <class EA> constexpr bool is_immediate = EA::value == mode::i;
template <class EA> constexpr bool is_memory = !is_register<EA> && !is_immediate<EA>;

template <int S> constexpr uint32_t size_mask = S == 1 ? 0xffu : S == 2 ? 0xffffu : 0xffffffffu;
template <int S> constexpr uint32_t size_code = S == 1 ? 1 : S == 2 ? 2 : 0;   // access record
template <int S> constexpr uint32_t msb_shift = 8 * S - 8;                     // res >> this for N

inline uint32_t sext8(uint32_t v) { return static_cast<uint32_t>(static_cast<int8_t>(v)); }
inline uint32_t sext16(uint32_t v) { return static_cast<uint32_t>(static_cast<int16_t>(v)); }
template <int S> uint32_t sext(uint32_t v) { return S == 1 ? sext8(v) : S == 2 ? sext16(v) : v; }

// Sized bus operations without the access record (misaligned is fine).
template <int S> [[gnu::always_inline]] inline uint32_t sized_read(tessel_core& c, uint32_t a) {
    if constexpr (S == 1) return c.read8(a);
    else if constexpr (S == 2) return c.read16(a);
    else return c.read32(a);
}
template <int S> [[gnu::always_inline]] inline void sized_write(tessel_core& c, uint32_t a, uint32_t v) {
    if constexpr (S == 1) c.write8(a, v);
    else if constexpr (S == 2) c.write16(a, v);
    else c.write32(a, v);
}

// Data accesses: the record is filled, then the bus operation runs.
template <int S> [[gnu::always_inline]] inline uint32_t data_read(tessel_core& c, uint32_t a) {
    c.set_access(1, size_code<S>);
    return sized_read<S>(c, a);
}
template <int S> [[gnu::always_inline]] inline void data_write(tessel_core& c, uint32_t a, uint32_t v) {
    c.set_access(0, size_code<S>);
    sized_write<S>(c, a, v);
}

// PC-relative operands come from program space in aligned words; an odd address takes its
// bytes from the words on either side.
template <int S> [[gnu::always_inline]] inline uint32_t program_read(tessel_core& c, uint32_t a) {
    if constexpr (S == 1) {
        const uint32_t w = c.read_program16(a & ~1u);
        return (a & 1) ? (w & 0xff) : (w >> 8);
    } else if constexpr (S == 2) {
        if (!(a & 1)) return c.read_program16(a);
        return (c.read_program16(a - 1) & 0xff) << 8 | c.read_program16(a + 1) >> 8;
    } else {
        if (!(a & 1)) return c.read_program16(a) << 16 | c.read_program16(a + 2);
        return (c.read_program16(a - 1) & 0xff) << 24 | c.read_program16(a + 1) << 8 |
               c.read_program16(a + 3) >> 8;
    }
}

// Immediate data: byte and word take one extension word (a byte its low 8 bits), long two.
template <int S> [[gnu::always_inline]] inline uint32_t fetch_immediate(tessel_core& c) {
    if constexpr (S == 4) return c.fetch32();
    else return c.fetch16() & size_mask<S>;
}

// A byte or word result replaces only the low bits of a data register.
template <int S> [[gnu::always_inline]] inline void set_dreg(tessel_core& c, uint32_t r, uint32_t v) {
    c.dar[r] = (c.dar[r] & ~size_mask<S>) | (v & size_mask<S>);
}

// The quick data of ADDQ and SUBQ and the immediate count of the shifts and rotates: opcode
// bits 11-9, where 0 means 8.
inline uint32_t quick_data(const tessel_core& c) { return (((c.ir >> 9) - 1) & 7) + 1; }

// The per-bit cost of a register shift or rotate by count bits.
inline void charge_shift_count(tessel_core& c, uint32_t count) {
    c.icount -= static_cast<int32_t>(count) * tessel_core::model_cycle_constants[tessel_core::shift_count_cycles];
}

// The address of a memory or PC-relative operand on address register n (0-7); (An)+ and
// -(An) step the register here, byte steps of A7 being 2. Extension words are fetched now.
template <class EA, int S> [[gnu::always_inline]] inline uint32_t ea_address_on(tessel_core& c, uint32_t n) {
    const uint32_t r = 8 + n;
    constexpr mode m = EA::value;
    if constexpr (m == mode::ai) return c.dar[r];
    else if constexpr (m == mode::pi) { const uint32_t a = c.dar[r]; c.dar[r] += (S == 1 && r == 15) ? 2 : S; return a; }
    else if constexpr (m == mode::pi7) { const uint32_t a = c.dar[15]; c.dar[15] += S == 1 ? 2 : S; return a; }
    else if constexpr (m == mode::pd) { c.dar[r] -= (S == 1 && r == 15) ? 2 : S; return c.dar[r]; }
    else if constexpr (m == mode::pd7) { c.dar[15] -= S == 1 ? 2 : S; return c.dar[15]; }
    else if constexpr (m == mode::di) return c.dar[r] + sext16(c.fetch16());
    else if constexpr (m == mode::ix) return c.indexed_effective_address(c.dar[r]);
    else if constexpr (m == mode::aw) return sext16(c.fetch16());
    else if constexpr (m == mode::al) return c.fetch32();
    else if constexpr (m == mode::pcdi) { const uint32_t base = c.pc; return base + sext16(c.fetch16()); }
    else if constexpr (m == mode::pcix) return c.indexed_effective_address(c.pc);
    else static_assert(m == mode::ai, "mode has no address");
}
// The same for the operand of opcode bits 5-0.
template <class EA, int S> [[gnu::always_inline]] inline uint32_t ea_address(tessel_core& c) { return ea_address_on<EA, S>(c, c.ir & 7); }

// A read at an address formed for a memory operand of mode EA: from program space for the
// PC-relative modes, a data access otherwise.
template <class EA, int S> [[gnu::always_inline]] inline uint32_t operand_read_at(tessel_core& c, uint32_t a) {
    if constexpr (is_pc_relative<EA>) return program_read<S>(c, a);
    else return data_read<S>(c, a);
}

// A source operand of size S, zero-extended.
template <class EA, int S> [[gnu::always_inline]] inline uint32_t ea_read(tessel_core& c) {
    constexpr mode m = EA::value;
    if constexpr (m == mode::d) return c.dar[c.ir & 7] & size_mask<S>;
    else if constexpr (m == mode::a) return c.dar[8 + (c.ir & 7)] & size_mask<S>;
    else if constexpr (m == mode::i) return fetch_immediate<S>(c);
    else return operand_read_at<EA, S>(c, ea_address<EA, S>(c));
}

// Writes a destination operand: the low bits of Dn, all 32 bits of An, or memory.
template <class EA, int S> [[gnu::always_inline]] inline void ea_store(tessel_core& c, uint32_t value) {
    constexpr mode m = EA::value;
    if constexpr (m == mode::d) set_dreg<S>(c, c.ir & 7, value);
    else if constexpr (m == mode::a) c.dar[8 + (c.ir & 7)] = value;
    else data_write<S>(c, ea_address<EA, S>(c), value);
}

// Read-modify-write of a data register or memory operand: the address is formed once (one
// register step, extension words fetched once), read, passed to op, and the result written
// back. op(dst) returns the new value and sets the flags itself.
template <class EA, int S, class Op> [[gnu::always_inline]] inline void ea_modify(tessel_core& c, Op op) {
    if constexpr (EA::value == mode::d) {
        const uint32_t r = c.ir & 7;
        set_dreg<S>(c, r, op(c.dar[r] & size_mask<S>));
    } else {
        const uint32_t a = ea_address<EA, S>(c);
        const uint32_t result = op(data_read<S>(c, a));
        data_write<S>(c, a, result);
    }
}

// Flag rules shared by the families (res computed in 32 bits without masking).
template <int S> [[gnu::always_inline]] inline void flags_logical(tessel_core& c, uint32_t res) {
    c.n_flag = res >> msb_shift<S>;
    c.not_z_flag = res & size_mask<S>;
    c.v_flag = 0;
    c.c_flag = 0;
}
template <int S> [[gnu::always_inline]] inline void flags_add(tessel_core& c, uint32_t src, uint32_t dst, uint32_t res) {
    c.n_flag = res >> msb_shift<S>;
    c.not_z_flag = res & size_mask<S>;
    c.v_flag = ((src ^ res) & (dst ^ res)) >> msb_shift<S>;
    c.c_flag = c.x_flag = S == 4 ? ((src & dst) | (~res & (src | dst))) >> 23 : res >> msb_shift<S>;
}
// Subtraction res = dst - src; compares pass set_x = false.
template <int S> [[gnu::always_inline]] inline void flags_sub(tessel_core& c, uint32_t src, uint32_t dst, uint32_t res, bool set_x = true) {
    c.n_flag = res >> msb_shift<S>;
    c.not_z_flag = res & size_mask<S>;
    c.v_flag = ((src ^ dst) & (res ^ dst)) >> msb_shift<S>;
    c.c_flag = S == 4 ? ((src & res) | (~dst & (src | res))) >> 23 : res >> msb_shift<S>;
    if (set_x) c.x_flag = c.c_flag;
}

// Privileged forms test S before they fetch or read anything.
inline bool require_supervisor(tessel_core& c) {
    if (c.s_flag) return true;
    c.raise_privilege_violation();
    return false;
}

}  // namespace ec020
