// The ES5510's planned samples as x86-64 code generated from the plans.
//
// On x86-64 Linux hosts the planned part of a sample (word 0 or word 1 up to the word before the
// exit) runs as one routine written for the plans as they stand. Each word of a shape of its own
// (with the small step that works out what it reads, keeps the codes or runs a MAC for an
// accumulator half or a serial register) is written out with its operand offsets as
// displacements off the chip and the memory size's mask and shift as constants; the state that
// flows from word to word stays in host registers:
//   rbx the chip, r15 the delay memory, r12d the delay base, r13d the delay line's length
//   (planned_delay_length_), r14 the accumulator, r11d its overflow (0 or 1; after a MAC left to
//   the accumulator until something reads it), ebp the condition codes as register 250 reads them
//   (sign-extended), rdi the last MAC's output (what register 243 reads after it, sign-extended)
//   and r9d, when a word reads it, what register 242 reads.
// A delay read whose word nothing reads is left out. The other words run through their step
// functions, a run of them in one call: the routine stores the registers before it, calls the
// first step with a copy of its plan whose neighbours return where the routine takes over again
// (or at the exit), and reads the state back after it. A middle step may change the memory size
// or the delay line's length: after a call that runs one the routine checks them and, when they
// are no longer those it was made for, runs the rest of the sample through the chip's own plans.
// The rare cases (an address past the delay line's length, a MAC or ADD result out of range or an
// ADD that sums to zero, a delay word turned from zero) are written after the routine's end, each
// jumping back.
// The state between samples is the state the step functions leave: the registers are stored at
// every call and at the end, and a word that hands the next one what it reads stores it for a
// step function only.
// Up to four routines are kept, each with the plans it was made for (a program that flips between
// forms runs the one for each form); every writer of the plans marks the positions it writes, and
// after a change each routine is compared with the plans at the positions marked since it was
// last compared, up to the exit. A rewrite that moves only operands of a word a routine runs
// through its step function is written into that routine's copy of the plans. Code written out
// is never changed once it runs: making its pages writable and executable again costs more than
// the samples it would save.
#include "sound/es5510.h"
#include "sound/es5510_step.h"
#include "sound/x86_emitter.h"

#include <array>
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

void return_step(es5510_dsp&, const es5510_step_plan&) {}

template <class F> uint64_t address_of(F* f) { return uint64_t(reinterpret_cast<uintptr_t>(f)); }

}  // namespace

class es5510_code_writer {
public:
    // forms: how each position up to the exit runs (form_of).
    es5510_code_writer(es5510_dsp& chip, const std::vector<es5510_dsp::plan_form>& forms, es5510_generated::routine_set_entry& into)
        : c_(chip), forms_(forms), r_(into) {}
    bool write();

private:
    using reg = x86::reg;
    struct rare_path {
        std::function<void(x86::emitter&)> emit;
    };

    template <class T> x86::operand field(const T& member) const {
        return x86::at(x86::rbx, int32_t(reinterpret_cast<const char*>(&member) - reinterpret_cast<const char*>(&c_)));
    }
    int32_t offset_of_member(const void* member) const {
        return int32_t(reinterpret_cast<const char*>(member) - reinterpret_cast<const char*>(&c_));
    }
    void spill();
    void reload();
    // r11d made the accumulator's overflow again, when it was left to the accumulator.
    void settle_overflow();
    void emit_call(int first);
    void emit_inline(int k, const es5510_dsp::plan_form& f, bool prev_inline, bool next_inline, unsigned next_reads);
    // An operand read into r: from the chip, or worked out from the registers when it is one of
    // the accumulator halves or condition registers (computed_values_) read from them. For a MAC
    // it comes as the MAC takes it: moved to the top of 32 bits and sign-extended to 64.
    void emit_operand(reg r, uint16_t offset, unsigned from_registers, bool for_mac);
    // The MAC's product of eax and ecx (as emit_operand left them for a MAC) accumulated or not
    // into r14; rdi its output sign-extended, r9d what register 242 reads when low is asked for.
    void emit_mac(bool accumulates, bool low);
    void emit_store_dram(reg value);
    void emit_store_serial(unsigned slot, reg value);

    es5510_dsp& c_;
    const std::vector<es5510_dsp::plan_form>& forms_;
    es5510_generated::routine_set_entry& r_;
    x86::emitter e_;
    std::vector<rare_path> rare_;
    uint32_t mask_ = 0;
    uint8_t shift_ = 0;
    // What the registers hold at the place being written: rdi the last MAC's output (sign-extended
    // from 24 bits), r9d what register 242 reads after it; r11d stale, the overflow being whether the
    // accumulator lies out of range (as after a MAC).
    bool mac_known_ = false, low_known_ = false, overflow_in_accumulator_ = false;
    // The positions whose read slot (read_values_) some plan reads, as an operand or as the
    // data-in latch.
    std::array<bool, es5510_fields::program_size> read_slots_{};
    // The delay line is no longer than short_line_limit_: a delay offset below it keeps to the bits
    // of the mask.
    bool short_line_ = false;
    uint32_t short_line_limit_ = 0;
};

void es5510_code_writer::settle_overflow() {
    using namespace x86;
    if (!overflow_in_accumulator_) return;
    e_.mov(r10, r14, true);
    e_.shift(op_sar, r10, 24, true);
    e_.alu_imm(op_add, r10, 0x800000, true);
    e_.shift(op_shr, r10, 24, true);
    e_.setcc(ne, r11);
    overflow_in_accumulator_ = false;
}

void es5510_code_writer::spill() {
    using namespace x86;
    settle_overflow();
    e_.store(field(c_.mac), r14, true);
    e_.store8(field(c_.mac_overflow), r11);
    e_.store8(field(c_.ccr), rbp);
}

void es5510_code_writer::reload() {
    using namespace x86;
    e_.load(r14, field(c_.mac), true);
    e_.movzx8(r11, field(c_.mac_overflow));
    e_.movsx8(rbp, field(c_.ccr));
    e_.load(r12, field(c_.delay_base));
    e_.load(r13, field(c_.planned_delay_length_));
    mac_known_ = low_known_ = overflow_in_accumulator_ = false;
}

// The positions from first on through their step functions, up to the copy's next stop.
void es5510_code_writer::emit_call(int first) {
    using namespace x86;
    const es5510_step_plan* copy = r_.unchained.get();
    e_.mov(rdi, rbx, true);
    e_.mov_imm64(rsi, address_of(&copy[first]));
    e_.mov_imm64(rax, address_of(c_.plans_[size_t(first)].run));
    e_.call(rax);
}

void es5510_code_writer::emit_operand(reg r, uint16_t offset, unsigned from_registers, bool for_mac) {
    using namespace x86;
    int which = -1;
    for (int i = 0; i < 4; ++i)
        if (offset == offset_of_member(&c_.computed_values_[size_t(i)])) which = i;
    if (which == 1 && (from_registers & 2u) && mac_known_) {
        if (for_mac) {
            e_.imul_imm(r, direct(rdi), 256, true);
        } else {
            e_.mov(r, rdi);
            e_.alu_imm(op_and, r, 0xffffff);
        }
        return;
    }
    // For a MAC, a value read as it is comes moved up by the multiplication.
    const auto value_from = [&](const x86::operand& source) {
        if (for_mac) {
            e_.imul_imm(r, source, 256);
            e_.movsxd(r, direct(r));
        } else if (source.memory) {
            e_.load(r, source);
        } else {
            e_.mov(r, reg(source.base));
        }
    };
    if (which < 0 || !(from_registers & (1u << which))) {
        value_from(at(rbx, offset));
        return;
    } else if (which == 0 && low_known_) {
        value_from(direct(r9));
        return;
    } else if (which == 2) {
        value_from(direct(rbp));
        return;
    } else if (which <= 1) {
        // Register 242: bits 0-23, or on an overflow the low half of the limit of the sign;
        // register 243: bits 24-47, or on an overflow the limit of the sign.
        const bool high = which == 1;
        settle_overflow();
        e_.mov(r, r14, true);
        if (high) e_.shift(op_sar, r, 24, true);
        e_.alu_imm(op_and, r, 0xffffff);
        e_.test(r11, r11);
        const size_t overflows = e_.jcc(ne);
        const size_t back = e_.size();
        rare_.push_back({[=](emitter& w) {
            w.bind(overflows);
            w.mov(r, r14, true);
            w.shift(op_sar, r, 63, true);
            if (high) {
                w.alu_imm(op_and, r, 1);
                w.alu_imm(op_add, r, 0x7fffff);
            } else {
                w.alu_imm(op_xor, r, 0xffffff);
                w.alu_imm(op_and, r, 0xffffff);
            }
            w.jmp_to(back);
        }});
    } else {
        e_.movsx8(r, field(c_.cmr));
    }
    if (for_mac) {
        e_.shift(op_shl, r, 8);
        e_.movsxd(r, direct(r));
    }
}

void es5510_code_writer::emit_mac(bool accumulates, bool low) {
    using namespace x86;
    // The doubled product of the two 24-bit operands.
    e_.imul(rax, rcx, true);
    e_.shift(op_sar, rax, 15, true);
    if (accumulates)
        e_.alu(op_add, r14, rax, true);
    else
        e_.mov(r14, rax, true);
    // Bits 24 up; out of range when they are not a 24-bit signed value.
    e_.mov(rdi, r14, true);
    e_.shift(op_sar, rdi, 24, true);
    e_.lea(r10, at(rdi, 0x800000), true);
    e_.shift(op_shr, r10, 24, true);
    const size_t overflows = e_.jcc(ne);
    if (low) {
        e_.mov(r9, r14);
        e_.alu_imm(op_and, r9, 0xffffff);
    }
    const size_t back = e_.size();
    rare_.push_back({[=](emitter& w) {
        // The limit of the sign: 0x7fffff or -0x800000; register 242 reads 0xffffff or 0.
        w.bind(overflows);
        w.mov(rdi, r14, true);
        w.shift(op_sar, rdi, 63, true);
        if (low) {
            w.mov(r9, rdi);
            w.alu_imm(op_xor, r9, 0xffffff);
            w.alu_imm(op_and, r9, 0xffffff);
        }
        w.alu_imm(op_xor, rdi, 0x7fffff, true);
        w.jmp_to(back);
    }});
    mac_known_ = true;
    low_known_ = low;
    overflow_in_accumulator_ = true;
}

// A serial register (slot 0-7) set to bits 8-23 of value, with the value its readers find, as
// set_serial_slot sets them.
void es5510_code_writer::emit_store_serial(unsigned slot, reg value) {
    using namespace x86;
    e_.mov(rax, value);
    e_.shift(op_shr, rax, 8);
    e_.store16(field(c_.serial_regs[slot]), rax);
    e_.movsx16(rax, direct(rax));
    e_.shift(op_shl, rax, 8);
    e_.store(field(c_.serial_values_[slot]), rax);
}

// The 16-bit value in the low half of `value` stored at the address in esi; a word turned from
// zero to another value goes into the nonzero log (whose spare entries take a run's stores).
void es5510_code_writer::emit_store_dram(reg value) {
    using namespace x86;
    e_.movzx16(rax, at_index(r15, rsi, 1));
    e_.store16(at_index(r15, rsi, 1), value);
    e_.test(rax, rax);
    const size_t was_zero = e_.jcc(eq);
    const size_t back = e_.size();
    const int32_t log = offset_of_member(c_.nonzero_log_.data());
    const x86::operand logged = field(c_.nonzero_logged_);
    rare_.push_back({[=](emitter& w) {
        w.bind(was_zero);
        w.movzx16(value, direct(value));
        w.test(value, value);
        w.jcc_to(eq, back);
        w.load(rax, logged);
        w.store(at_index(rbx, rax, 2, log), rsi);
        w.alu_imm(op_add, rax, 1);
        w.store(logged, rax);
        w.jmp_to(back);
    }});
}

void es5510_code_writer::emit_inline(int k, const es5510_dsp::plan_form& f, bool prev_inline, bool next_inline,
                                     unsigned next_reads) {
    using namespace x86;
    const es5510_step_plan& p = c_.plans_[size_t(k)];
    const uint32_t ram = f.ram, mac = f.mac, alu = f.alu, out = f.out;
    const bool delay = ram == ram_delay_read || ram == ram_delay_write || ram == ram_delay_read_drop;
    const bool table = ram == ram_table_read || ram == ram_table_write;
    const uint16_t sink = uint16_t(offset_of_member(&c_.sink_));

    // The small step: the codes moved on and kept.
    if (f.codes == es5510_dsp::codes_passed_on) {
        e_.load(rax, field(c_.codes_before_));
        e_.store(field(c_.codes_for_mac_), rax);
    }
    if (f.codes != es5510_dsp::codes_left) e_.store(field(c_.codes_before_), rbp);

    // What it works out itself comes from the registers; what the word before handed it, too
    // when that word was written out here, else from where the step function put it.
    const unsigned from_registers = prev_inline ? 15u : f.computed;
    // What the word after reads of the accumulator's low half, made with the MAC's output.
    const bool hand_low = (!next_inline && (f.hand & es5510_dsp::computed_acc_low)) ||
                          (next_inline && (next_reads & es5510_dsp::computed_acc_low));

    // A read whose word nothing reads (no operand, no word's data-in latch) is left out, with its
    // address; a write or a read that drops the queue's head needs the address or the queue.
    const bool reads_memory = ram == ram_delay_read || ram == ram_delay_read_drop || ram == ram_table_read;
    const bool word_read = reads_memory && read_slots_[size_t(k)];
    const bool addressed = word_read || ram == ram_delay_write || ram == ram_table_write;

    // The address, into esi.
    if (delay && addressed) {
        e_.load(rsi, field(c_.gpr[size_t(k)]));
        e_.alu(op_add, rsi, r12);
        e_.alu(op_cmp, rsi, r13);
        const size_t past = e_.jcc(ae);
        const size_t back = e_.size();
        // An offset below the line's length needs no mask when the length keeps it within the
        // memory's bits.
        if (!short_line_) e_.alu_imm(op_and, rsi, mask_);
        e_.shift(op_shr, rsi, shift_);
        rare_.push_back({[=](emitter& w) {
            // Past the length: taken back once, or by the remainder when that is not enough.
            w.bind(past);
            w.mov(rax, rsi);
            w.alu(op_sub, rax, r13);
            const size_t negative = w.jcc(s);
            w.alu(op_cmp, rax, r13);
            const size_t again = w.jcc(ae);
            w.mov(rsi, rax);
            w.jmp_to(back);
            w.bind(negative);
            w.bind(again);
            w.mov(rax, rsi);
            w.alu(op_xor, rdx, rdx);
            w.div(r13);
            w.mov(rsi, rdx);
            w.jmp_to(back);
        }});
    } else if (table && addressed) {
        e_.load(rsi, field(c_.gpr[size_t(k)]));
        e_.alu(op_add, rsi, at(rbx, p.table_base));
        e_.alu_imm(op_and, rsi, mask_);
        e_.shift(op_shr, rsi, shift_);
    }
    if (word_read) {
        e_.movsx16(rax, at_index(r15, rsi, 1));
        e_.shift(op_shl, rax, 8);
        e_.store(field(c_.read_values_[size_t(k)]), rax);
    }

    // A MAC for a serial register or an accumulator half runs in the small step, before the rest
    // of the word (whose address and delay-memory read it does not change): the ALU's operands,
    // read after it, find the accumulator halves and the codes as they were before it (and no
    // serial register it writes), so they are read first here.
    if (f.mac_first) {
        if (alu == alu_add || alu == alu_add_quiet) emit_operand(r8, p.a, from_registers, false);
        if (alu != alu_dead) emit_operand(rdx, p.b, from_registers, false);
        emit_operand(rax, p.x, from_registers, true);
        emit_operand(rcx, p.y, from_registers, true);
        const bool to_low = f.mac_first == 1 + es5510_dsp::mac_to_acc_low;
        emit_mac(p.accumulate_mask != 0, false);
        settle_overflow();
        if (f.mac_first == 1 + es5510_dsp::mac_to_serial) {
            emit_store_serial(unsigned(p.mac_register - reg_serial_first) & 7, rdi);
        } else if (to_low) {
            // Bits 0-23 replaced by the output, the whole kept sign-extended from bit 47; the
            // overflow stays.
            e_.alu_imm(op_and, r14, 0xff000000u, true);
            e_.mov(rax, rdi);
            e_.alu_imm(op_and, rax, 0xffffff);
            e_.alu(op_or, r14, rax, true);
            e_.shift(op_shl, r14, 16, true);
            e_.shift(op_sar, r14, 16, true);
        } else {
            // Bits 24 up replaced by the output: a sum in range stays; one out of range keeps its
            // bits 0-23 under its sign's limit. The overflow ends.
            e_.test(r11, r11);
            const size_t overflows = e_.jcc(ne);
            const size_t back = e_.size();
            rare_.push_back({[=](emitter& w) {
                w.bind(overflows);
                w.alu_imm(op_and, r14, 0xffffff, true);
                w.mov(rax, rdi, true);
                w.shift(op_shl, rax, 24, true);
                w.alu(op_or, r14, rax, true);
                w.alu(op_xor, r11, r11);
                w.jmp_to(back);
            }});
        }
        mac_known_ = low_known_ = false;
    }

    // The operands, all read before any result is written: X and Y into rax and rcx, A and B into
    // r8d and edx.
    if (!f.mac_first) {
        if (mac != mac_dead) {
            emit_operand(rax, p.x, from_registers, true);
            emit_operand(rcx, p.y, from_registers, true);
        }
        if (alu == alu_add || alu == alu_add_quiet) emit_operand(r8, p.a, from_registers, false);
        if (alu != alu_dead) emit_operand(rdx, p.b, from_registers, false);
    }
    if (mac != mac_dead) {
        emit_mac(mac == mac_accumulates, hand_low);
        if (p.mac_dest != sink) {
            e_.mov(rax, rdi);
            e_.alu_imm(op_and, rax, 0xffffff);
            e_.store(at(rbx, p.mac_dest), rax);
        }
    }

    // The ALU's result, into result.
    reg result = rdx;
    if (alu == alu_add_quiet) {
        e_.shift(op_shl, r8, 8);
        e_.shift(op_shl, rdx, 8);
        e_.alu(op_add, r8, rdx);
        const size_t overflows = e_.jcc(o);
        e_.shift(op_shr, r8, 8);
        const size_t back = e_.size();
        rare_.push_back({[=](emitter& w) {
            // The limit of B's sign (B's bit 23 is edx's top bit now).
            w.bind(overflows);
            w.shift(op_shr, rdx, 31);
            w.mov_imm(r8, 0x7fffff);
            w.alu(op_add, r8, rdx);
            w.jmp_to(back);
        }});
        result = r8;
    } else if (alu == alu_add) {
        // The flags by N and carry (bits 23 and 24 of the 32-bit sum), V and Z, the codes' low bits
        // in the chip's tables already: the sum's bits 23 up index the table of those without V
        // and Z; a sum that overflows or is zero takes them from the whole table.
        e_.lea(rcx, at_index(r8, rdx, 0));
        e_.shift(op_shr, rcx, 23);
        e_.shift(op_shl, r8, 8);
        e_.shift(op_shl, rdx, 8);
        e_.alu(op_add, r8, rdx);
        const size_t overflows = e_.jcc(o);
        const size_t zero = e_.jcc(eq);
        e_.movsx8(rbp, at_index(rbx, rcx, 0, offset_of_member(c_.add_flags_by_sum_.data())));
        const size_t flags_done = e_.size();
        e_.shift(op_shr, r8, 8);
        const size_t back = e_.size();
        const int32_t flags_table = offset_of_member(c_.add_flags_.data()) + 16;
        rare_.push_back({[=](emitter& w) {
            w.bind(zero);
            w.alu_imm(op_and, rcx, 3);
            w.alu_imm(op_add, rcx, 8);
            w.movsx8(rbp, at_index(rbx, rcx, 0, flags_table));
            w.jmp_to(flags_done);
            w.bind(overflows);
            const size_t nonzero = w.jcc(ne);
            w.alu_imm(op_and, rcx, 3);
            w.alu_imm(op_add, rcx, 8);
            const size_t indexed = w.jmp();
            w.bind(nonzero);
            w.alu_imm(op_and, rcx, 3);
            w.bind(indexed);
            w.alu_imm(op_add, rcx, 4);
            w.movsx8(rbp, at_index(rbx, rcx, 0, flags_table));
            w.shift(op_shr, rdx, 31);
            w.mov_imm(r8, 0x7fffff);
            w.alu(op_add, r8, rdx);
            w.jmp_to(back);
        }});
        result = r8;
    }

    const bool stores = ram == ram_delay_write || ram == ram_table_write;
    const bool takes_head = stores || ram == ram_delay_read_drop || ram == ram_io_write;
    const bool pushes = alu != alu_dead && (out == out_queue || out == out_both);
    const bool takes_pushed = takes_head && pushes;
    if (alu != alu_dead) {
        if ((out == out_register || out == out_both) && p.alu_dest != sink) {
            if (alu == alu_mov) {
                e_.mov(rax, result);
                e_.alu_imm(op_and, rax, 0xffffff);
                e_.store(at(rbx, p.alu_dest), rax);
            } else {
                e_.store(at(rbx, p.alu_dest), result);
            }
        }
        if (out == out_serial) emit_store_serial(p.serial_dest, result);
        if (takes_pushed) {
            // The value pushed, then the head taken: an empty queue gives the value and stays
            // empty, its first entry taking the second; another gives its newest entry and holds
            // the value alone. The head into ecx.
            e_.load(rax, field(c_.dol_count));
            e_.test(rax, rax);
            const size_t holds = e_.jcc(ne);
            e_.load(rcx, field(c_.dol[1]));
            e_.store(field(c_.dol[0]), rcx);
            e_.mov(rcx, result);
            const size_t done = e_.jmp();
            e_.bind(holds);
            e_.load(rcx, at_index(rbx, rax, 2, offset_of_member(&c_.dol[0]) - 4));
            e_.store(field(c_.dol[0]), result);
            e_.store(field(c_.dol[1]), result);
            e_.store_imm(field(c_.dol_count), 1);
            e_.bind(done);
            if (stores) {
                e_.shift(op_shr, rcx, 8);
                emit_store_dram(rcx);
            }
        } else if (pushes) {
            // The queue keeps its two newest entries.
            e_.load(rax, field(c_.dol_count));
            e_.alu_imm(op_cmp, rax, 2);
            const size_t room = e_.jcc(l);
            e_.load(rcx, field(c_.dol[1]));
            e_.store(field(c_.dol[0]), rcx);
            e_.store(field(c_.dol[1]), result);
            const size_t done = e_.jmp();
            e_.bind(room);
            e_.store(at_index(rbx, rax, 2, offset_of_member(&c_.dol[0])), result);
            e_.alu_imm(op_add, rax, 1);
            e_.store(field(c_.dol_count), rax);
            e_.bind(done);
        }
    }
    if (stores && !takes_pushed) {
        e_.load(rcx, field(c_.dol[0]));
        e_.shift(op_shr, rcx, 8);
        emit_store_dram(rcx);
    }
    if (takes_head && !takes_pushed) {
        e_.load(rax, field(c_.dol[1]));
        e_.store(field(c_.dol[0]), rax);
        e_.load(rax, field(c_.dol_count));
        e_.test(rax, rax);
        const size_t empty = e_.jcc(le);
        e_.alu_imm(op_sub, rax, 1);
        e_.store(field(c_.dol_count), rax);
        e_.bind(empty);
    }

    // What the word after reads, for a step function: as the step would hand it.
    if (!next_inline && f.hand) {
        if (f.hand & es5510_dsp::computed_acc_low) e_.store(field(c_.computed_values_[0]), r9);
        if (f.hand & es5510_dsp::computed_acc_high) {
            e_.mov(rax, rdi);
            e_.alu_imm(op_and, rax, 0xffffff);
            e_.store(field(c_.computed_values_[1]), rax);
        }
        if (f.hand & es5510_dsp::computed_ccr) e_.store(field(c_.computed_values_[2]), rbp);
        if (f.hand & es5510_dsp::computed_cmr) {
            e_.movsx8(rax, field(c_.cmr));
            e_.store(field(c_.computed_values_[3]), rax);
        }
    }
}

bool es5510_code_writer::write() {
    using namespace x86;
    const int exit = c_.plan_exit_;
    if (exit < 1) return false;
    mask_ = c_.planned_units_mask_;
    shift_ = c_.memory_shift;
    short_line_limit_ = uint32_t(std::min<uint64_t>(uint64_t(1) << 24, uint64_t(es5510_dsp::dram_size) << shift_));
    short_line_ = c_.planned_delay_length_ <= short_line_limit_;
    // A step reads the slots its operands name; a middle step, and the exit's step, the data-in
    // latch from its slot.
    if (forms_.size() < size_t(exit)) return false;
    const auto note_read = [&](uint16_t offset) {
        const int32_t slot = int32_t(offset) - offset_of_member(c_.read_values_.data());
        if (slot >= 0 && slot < int32_t(sizeof(c_.read_values_)) && slot % 4 == 0) read_slots_[size_t(slot / 4)] = true;
    };
    for (int k = 0; k <= exit; ++k) {
        const es5510_step_plan& p = c_.plans_[size_t(k)];
        if (k == exit || forms_[size_t(k)].middle) {
            note_read(p.dil_source);
        } else {
            for (uint16_t offset : {p.x, p.y, p.a, p.b}) note_read(offset);
        }
    }
    // Word 0 runs only from the first entry, so word 1 starts a run of calls of its own.
    const auto starts_call = [&](int k) { return k == 0 || k == 1 || forms_[size_t(k - 1)].runs_inline; };

    es5510_step_plan stop;
    stop.run = &return_step;
    es5510_step_plan* copy = r_.unchained.get();
    for (int k = 0; k <= es5510_fields::program_size; ++k)
        copy[k] = k < exit && !forms_[size_t(k)].runs_inline && !starts_call(k) ? c_.plans_[size_t(k)] : stop;
    // A position that starts a call takes its plan's fields from the copy and its function from
    // the plans: the copy's function is the stop for the step before it.
    for (int k = 0; k < exit; ++k) {
        if (!forms_[size_t(k)].runs_inline && starts_call(k)) {
            copy[k] = c_.plans_[size_t(k)];
            copy[k].run = &return_step;
        }
    }

    // The routine starts past 16 bytes of traps, so that a checker that reads the bytes before a
    // function it calls (as some sanitizers do) finds them in the pages.
    constexpr size_t lead = 16;
    rare_.reserve(size_t(exit) * 4);
    for (size_t i = 0; i < lead; ++i) e_.byte(0xcc);
    for (reg r : {rbx, rbp, r12, r13, r14, r15}) e_.push(r);
    // Six pushes and the return address: 8 more keep calls 16-byte aligned.
    e_.alu_imm(op_sub, rsp, 8, true);
    e_.mov(rbx, rdi, true);
    e_.mov(r15, rsi, true);
    reload();
    e_.test(rdx, rdx);
    const size_t from_word_1 = e_.jcc(ne);

    // After a middle step: the jumps out when the memory is no longer the code's, and the
    // position the chip's own plans go on from.
    std::vector<std::pair<std::vector<size_t>, int>> bailouts;
    bool dirty = false;
    for (int k = 0; k < exit;) {
        if (k == 1) {
            // From the second entry nothing is known of the word before: the registers hold what
            // the chip does.
            settle_overflow();
            e_.bind(from_word_1);
            mac_known_ = low_known_ = false;
        }
        const es5510_dsp::plan_form& f = forms_[size_t(k)];
        if (f.runs_inline) {
            const bool next_inline = k + 1 < exit && forms_[size_t(k + 1)].runs_inline;
            // The registers the next word reads from computed_values_: all it reads, unless a step
            // function hands them (only when this word is not written out).
            const unsigned next_reads = next_inline ? c_.plans_[size_t(k + 1)].reads_computed : 0u;
            const bool prev_inline = k > 0 && forms_[size_t(k - 1)].runs_inline;
            const bool keeps_output = mac_known_ && f.mac == mac_dead && !f.mac_first;
            const bool keeps_low = low_known_ && keeps_output;
            emit_inline(k, f, prev_inline, next_inline, next_reads);
            // A word without a MAC leaves the last one's output in the registers.
            if (f.mac == mac_dead && !f.mac_first) {
                mac_known_ = keeps_output;
                low_known_ = keeps_low;
            }
            dirty = true;
            ++k;
            continue;
        }
        int end = k + 1;
        while (end < exit && !forms_[size_t(end)].runs_inline && !starts_call(end)) ++end;
        bool middle = false;
        for (int j = k; j < end; ++j) middle = middle || forms_[size_t(j)].middle;
        if (dirty) spill();
        emit_call(k);
        reload();
        dirty = false;
        if (middle && end < exit) {
            // A middle step may have changed the memory size the code was made for.
            std::vector<size_t> jumps;
            e_.alu_imm(op_cmp, field(c_.planned_units_mask_), mask_);
            jumps.push_back(e_.jcc(ne));
            e_.instruction(false, false, {0x80}, op_cmp, field(c_.memory_shift));
            e_.byte(shift_);
            jumps.push_back(e_.jcc(ne));
            if (short_line_) {
                e_.alu_imm(op_cmp, field(c_.planned_delay_length_), short_line_limit_);
                jumps.push_back(e_.jcc(a));
            }
            bailouts.push_back({std::move(jumps), end});
        }
        k = end;
    }
    if (exit == 1) e_.bind(from_word_1);
    if (dirty) spill();
    const size_t epilogue = e_.size();
    e_.alu_imm(op_add, rsp, 8, true);
    for (reg r : {r15, r14, r13, r12, rbp, rbx}) e_.pop(r);
    e_.ret();
    // The rest of the sample through the chip's own plans.
    for (const auto& [jumps, j] : bailouts) {
        for (size_t jump : jumps) e_.bind(jump);
        e_.mov(rdi, rbx, true);
        e_.lea(rsi, field(c_.plans_[size_t(j)]), true);
        e_.mov_imm64(rax, address_of(c_.plans_[size_t(j)].run));
        e_.call(rax);
        e_.jmp_to(epilogue);
    }
    for (const rare_path& r : rare_) r.emit(e_);
    e_.finish();
    const void* routine = r_.pages->install(e_.bytes);
    if (!routine) return false;
    r_.routine =
        reinterpret_cast<es5510_generated::routine_type>(const_cast<uint8_t*>(static_cast<const uint8_t*>(routine) + lead));
    r_.inline_words = 0;
    r_.called = {};
    for (int k = 0; k < exit; ++k) {
        r_.inline_words += forms_[size_t(k)].runs_inline;
        if (!forms_[size_t(k)].runs_inline) r_.called[size_t(k) / 64] |= uint64_t(1) << (k % 64);
    }
    r_.units_mask = mask_;
    r_.length_limit = short_line_ ? short_line_limit_ : UINT32_MAX;
    r_.shift = shift_;
    return true;
}

// Code for the plans as they stand, into a free place of the routine set or the place of the one
// chosen least recently; chosen at once.
void es5510_dsp::generate_code(const std::vector<plan_form>& forms) {
    code_.stale = false;
    code_.compare = false;
    code_.settled = 0;
    code_.stale_run = 0;
    code_.routine = nullptr;
    code_.chosen = nullptr;
#if defined(__x86_64__) && defined(__linux__)
    es5510_generated::routine_set_entry* into = nullptr;
    for (es5510_generated::routine_set_entry& r : code_.kept)
        if (!r.routine) into = &r;
    if (!into) {
        into = &code_.kept[0];
        for (es5510_generated::routine_set_entry& r : code_.kept)
            if (r.last_chosen < into->last_chosen) into = &r;
        if (into->samples_run < code_.payback && code_.wait_shift < code_.wait_shift_limit) ++code_.wait_shift;
    }
    // The others learn of the plans written since they were compared; the new one is made for them.
    code_.fold_written();
    es5510_generated::routine_set_entry& r = *into;
    r.routine = nullptr;
    r.samples_run = 0;
    r.differs = {};
    if (!r.unchained) r.unchained = std::make_unique<es5510_step_plan[]>(size_t(program_size) + 1);
    if (!r.made_for) r.made_for = std::make_unique<es5510_step_plan[]>(size_t(program_size));
    if (!r.pages) r.pages = std::make_unique<x86::code_pages>();
    es5510_code_writer writer(*this, forms, r);
    if (writer.write()) {
        std::copy(plans_.begin(), plans_.end(), r.made_for.get());
        r.made_exit = plan_exit_;
        code_.choose(r);
        code_.came_back = false;
        code_.ran_without = 0;
    } else {
        r.routine = nullptr;
    }
#endif
}

// The routines are compared with the plans only at the positions written since each was last
// compared, up to the exit's own (the code reads the plans up to there): the one chosen last first.
bool es5510_dsp::choose_kept_code() {
    static_assert(std::has_unique_object_representations_v<es5510_step_plan>, "plans are compared byte by byte");
    code_.fold_written();
    std::array<es5510_generated::routine_set_entry*, es5510_generated::kept_limit> order{};
    int count = 0;
    for (es5510_generated::routine_set_entry& r : code_.kept)
        if (r.routine && r.made_exit == plan_exit_ && code_fits_memory(r)) order[size_t(count++)] = &r;
    for (int i = 1; i < count; ++i)
        for (int j = i; j > 0 && order[size_t(j - 1)]->last_chosen < order[size_t(j)]->last_chosen; --j)
            std::swap(order[size_t(j - 1)], order[size_t(j)]);
    const int exit = plan_exit_;
    for (int i = 0; i < count; ++i) {
        es5510_generated::routine_set_entry& r = *order[size_t(i)];
        bool same = true;
        for (size_t n = 0; n < r.differs.size() && same && int(n * 64) <= exit; ++n) {
            const uint64_t upto = exit - int(n * 64) >= 63 ? ~uint64_t(0) : (uint64_t(2) << (exit - int(n * 64))) - 1;
            for (uint64_t bits = r.differs[n] & upto; bits != 0; bits &= bits - 1) {
                const int k = int(n * 64) + std::countr_zero(bits);
                if (std::memcmp(&r.made_for[k], &plans_[size_t(k)], sizeof(es5510_step_plan)) != 0) {
                    same = false;
                    break;
                }
                r.differs[n] &= ~(uint64_t(1) << (k % 64));
            }
        }
        if (same) {
            code_.choose(r);
            const uint32_t wait = uint32_t(generated_code_wait) << code_.wait_shift;
            code_.came_back = code_.came_back || (code_.ran_without != 0 && code_.ran_without <= wait);
            code_.ran_without = 0;
            return true;
        }
    }
    return false;
}

bool es5510_dsp::kept_code_marks_hold() const {
    for (const es5510_generated::routine_set_entry& r : code_.kept) {
        if (!r.routine) continue;
        for (int k = 0; k < program_size; ++k) {
            const uint64_t bit = uint64_t(1) << (k % 64);
            if (((r.differs[size_t(k) / 64] | code_.written[size_t(k) / 64]) & bit) == 0 &&
                std::memcmp(&r.made_for[k], &plans_[size_t(k)], sizeof(es5510_step_plan)) != 0)
                return false;
        }
    }
    return true;
}

unsigned es5510_dsp::kept_routines() const {
    unsigned n = 0;
    for (const es5510_generated::routine_set_entry& r : code_.kept) n += r.routine != nullptr;
    return n;
}

// A routine whose plan at the position is the one before the rewrite: made for the new plan when it
// reads the operands from its step functions' copy of the plan (the position runs through its step
// function) or not at all (the position is past its exit). Code written out reads them as
// displacements, which stay: the pages would have to be made writable and executable again, two
// system calls that cost more than the samples the code would save.
void es5510_dsp::patch_kept_code(uint8_t w, const es5510_step_plan& before) {
    const es5510_step_plan& now = plans_[w];
    const uint64_t bit = uint64_t(1) << (w % 64);
    for (es5510_generated::routine_set_entry& r : code_.kept) {
        if (!r.routine || std::memcmp(&r.made_for[w], &before, sizeof before) != 0) continue;
        if (w < r.made_exit) {
            if ((r.called[size_t(w) / 64] & bit) == 0) continue;
            r.unchained[w].y = now.y;
            r.unchained[w].b = now.b;
        }
        r.made_for[w] = now;
        ++code_.patches;
    }
}
