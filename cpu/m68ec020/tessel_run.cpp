// The 68EC020's run loop, which the scheduler calls for each slice: it dispatches each opcode
// through the table that tessel_state.cpp builds from the generated pattern table.
#include "cpu/m68ec020/tessel_core.h"

void tessel_core::run() {
    initial_cycles = icount;
    if (cacr & 1) fetch_words = 0;
    if (reset_pending) {
        try {
            dar[15] = fetch32();
            pc = fetch32();
        } catch (int) {
            address_error_pending = 1;  // cannot happen: PC is 0 here
        }
        icount -= static_cast<int32_t>(reset_pending);
        reset_pending = 0;
        if (icount <= 0) return;
    }
    check_interrupts();
    if (stopped) {
        if (icount > 0) icount = 0;
        return;
    }
    idle.stage = 0;
    if (pc == idle.last_head && address_error_pending != 1) resume_idle_loop();
    for (;;) {
        try {
            // Only the catch below sets address_error_pending while instructions run, so the
            // instruction loops need not look at it.
            if (address_error_pending == 1) {
                address_error_pending = 0;
                raise_address_error();
                if (stopped & 2) {
                    if (icount > 0) icount = 0;
                    return;
                }
            }
            if (block_lookup)
                run_with_blocks();
            else
                run_instructions();
            break;
        } catch (int code) {
            if (code != address_error_code) throw;
            address_error_pending = 1;
        }
    }
    instr_pc = pc;
}

namespace {

// One instruction at pc: its handler, its base cycles and the trace it may end with. An odd pc
// takes the address error here, as the fetch would by throwing to run's catch.
// The loops run with the known fetch page forgotten whenever the cache is on (see run), so an
// opcode on that page is fetched with pc even and the cache off.
[[gnu::always_inline]] inline void execute_one(tessel_core& c, const uint8_t* cycles) {
    ++c.instruction_count;
    c.tracing = c.t1_flag;
    const uint32_t a = c.pc;
    c.instr_pc = a;
    uint32_t opcode;
    if (c.on_fetch_page(a)) [[likely]] {
        opcode = c.fetch16_on_page(a);
    } else if ((a | c.cacr) & 1) {
        if (a & 1) {
            c.opcode_address_error();
            return;
        }
        opcode = c.fetch16_cached();
    } else {
        opcode = c.fetch16_new_page();
    }
    c.ir = opcode;
    tessel_core::opcode_dispatch_table[opcode](c);
    c.icount -= cycles[opcode];
    if (c.tracing) [[unlikely]] c.raise_trace();
}

}  // namespace

// No handler changes ir or the table pointers; the record's opcode_states is always
// opcode_state_table, whose entries opcode_dispatch_table holds already looked up. run_mode is
// cleared before every instruction, so a bus error a hook raises in the middle of one leaves it
// set only until the next.
void tessel_core::run_instructions() {
    const uint8_t* const cycles = opcode_cycles;
    while (icount > 0) {
        run_mode = 0;
        execute_one(*this, cycles);
    }
}

void tessel_core::run_with_blocks() {
    while (icount > 0) {
        if (tessel_block_routine routine = block_lookup(pc)) {
            ++side_effects;  // a routine may do anything a hook may
            routine(*this);
            continue;
        }
        run_mode = 0;
        execute_one(*this, opcode_cycles);
    }
}
