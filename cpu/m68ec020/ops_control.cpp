// Handlers of the exception and control group: line A/F and the coprocessor patterns,
// ILLEGAL, MOVE USP, MOVEC, the returns, RTE, STOP, TRAP #n and TRAPV.
#include "cpu/m68ec020/ec020_ea.h"

using namespace ec020;

void tessel_core::op_line_a() { raise_line_a(); }
void tessel_core::op_line_f() { raise_line_f(); }
void tessel_core::op_cpgen() {
    if (!has_fpu && !has_pmmu) raise_line_f();
}
// The conditional coprocessor forms have no coprocessor to ask: 4-cycle no-operations that
// read no extension word.
void tessel_core::op_cpscc() {}
void tessel_core::op_cpbcc() {}
void tessel_core::op_cpdbcc() {}
void tessel_core::op_cptrapcc() {}
void tessel_core::op_cp1_general() { raise_line_f(); }
void tessel_core::op_cp1_save_restore() { raise_line_f(); }
void tessel_core::op_cptrapcc_fpu() { raise_line_f(); }
void tessel_core::op_pmmu() { raise_line_f(); }
void tessel_core::op_illegal() { raise_illegal_instruction(); }

void tessel_core::op_move_l_usp_a() {
    if (!require_supervisor(*this)) return;
    dar[8 + (ir & 7)] = sp_bank[0];
}

void tessel_core::op_move_l_a_usp() {
    if (!require_supervisor(*this)) return;
    tracing |= t0_flag;
    sp_bank[0] = dar[8 + (ir & 7)];
}

// MOVEC's stack-pointer codes follow the banking: in master state A7 is the MSP and the ISP
// waits in slot 4; otherwise A7 is the ISP and the MSP waits in slot 6.
static uint32_t* control_register(tessel_core& c, uint32_t code) {
    switch (code) {
    case 0x000: return &c.sfc;
    case 0x001: return &c.dfc;
    case 0x002: return &c.cacr;
    case 0x800: return &c.sp_bank[0];
    case 0x801: return &c.vbr;
    case 0x802: return &c.caar;
    case 0x803: return c.m_flag ? &c.dar[15] : &c.sp_bank[6];
    case 0x804: return c.m_flag ? &c.sp_bank[4] : &c.dar[15];
    default: return nullptr;
    }
}

void tessel_core::op_movec_rc_r() {
    if (!require_supervisor(*this)) return;
    const uint32_t ext = fetch16();
    tracing |= t0_flag;
    const uint32_t* reg = control_register(*this, ext & 0xfff);
    if (!reg) {
        raise_illegal_instruction();
        return;
    }
    dar[ext >> 12] = *reg;
}

void tessel_core::op_movec_r_rc() {
    if (!require_supervisor(*this)) return;
    const uint32_t ext = fetch16();
    tracing |= t0_flag;
    const uint32_t code = ext & 0xfff;
    uint32_t* reg = control_register(*this, code);
    if (!reg) {
        raise_illegal_instruction();
        return;
    }
    const uint32_t value = dar[ext >> 12];
    switch (code) {
    case 0x000:
    case 0x001: *reg = value & 7; break;
    case 0x002:
        cacr = value & 0xf;
        if (cacr & 1) fetch_words = 0;   // the run loop fetches from the known page only with the cache off
        if (value & 0xc) {  // clear entry clears the whole cache, as clear cache does
            invalidate_icache();
            cacr = value & 3;
        }
        break;
    default: *reg = value; break;
    }
}

void tessel_core::op_rts() {
    tracing |= t0_flag;
    const uint32_t a = dar[15];
    dar[15] += 4;
    pc = data_read<4>(*this, a);
}

void tessel_core::op_rtr() {
    tracing |= t0_flag;
    const uint32_t a = dar[15];
    dar[15] += 2;
    set_ccr(data_read<2>(*this, a) & 0x1f);
    dar[15] += 4;
    pc = data_read<4>(*this, a + 2);
}

void tessel_core::op_rtd_i() {
    const uint32_t a = dar[15];
    dar[15] += 4;
    const uint32_t r = data_read<4>(*this, a);
    tracing |= t0_flag;
    dar[15] += sext16(fetch16());
    pc = r;
}

void tessel_core::op_rtm() { tracing |= t0_flag; }

void tessel_core::op_rte() {
    if (!require_supervisor(*this)) return;
    tracing |= t0_flag;
    for (int followed = 0;;) {
        const uint32_t a = dar[15];
        const uint32_t format = data_read<2>(*this, a + 6) >> 12;
        if (format == 1) {
            // Throwaway frame: its SR selects the stack holding the next frame. A crafted
            // stack could chain these forever, so the walk is bounded and each one costs.
            if (followed == rte_chain_limit) {
                raise_format_error();
                return;
            }
            ++followed;
            icount -= rte_throwaway_cycles;
            dar[15] = a + 2;
            const uint32_t sr = data_read<2>(*this, a);
            dar[15] = a + 8;
            load_sr(sr);
            continue;
        }
        uint32_t length;
        switch (format) {
        case 0x0: length = 8; break;
        case 0x2: length = 12; break;
        case 0x7: length = 60; break;
        case 0xa: length = 32; break;
        case 0xb: length = 92; break;
        default: raise_format_error(); return;
        }
        dar[15] = a + 2;
        const uint32_t sr = data_read<2>(*this, a);
        dar[15] = a + 6;
        const uint32_t target = data_read<4>(*this, a + 2);
        pc = target;
        dar[15] = a + length;
        load_sr(sr);
        check_interrupts();
        return;
    }
}

void tessel_core::op_stop_i() {
    if (!require_supervisor(*this)) return;
    const uint32_t value = fetch16();
    tracing |= t0_flag;
    stopped |= 1;
    set_sr(value);
    icount = 0;  // the run ends after STOP; cycles of an interrupt taken above are dropped
}

void tessel_core::op_trap() { raise_trap_vector(32 + (ir & 15)); }

void tessel_core::op_trapv() {
    if (v_flag & 0x80) raise_trap_with_address(7);
}
