// The ES5510's planned samples as x86-64 code generated from the plans.
//
// On x86-64 Linux hosts the planned part of a sample (word 0 or word 1 up to the word before the
// exit) runs as one routine written for the plans as they stand. Each word of a shape of its own
// (with the small step that works out what it reads, keeps the codes or runs a MAC for an
// accumulator half or a serial register), and each word of a general step whose MAC result goes
// to no queue and no register from 244 on (one for a serial register or an accumulator half is
// stored as the register write stores it; tested against the codes the word before kept when it
// is conditional, a push of its ALU result made only where the condition holds and the queue's
// head taken either way; its address issued and its latches kept where the state keeps them; one
// whose condition the host turns written out both ways behind a jump switched in place), is
// written out with its operand offsets as displacements off the chip
// and the memory size's mask and shift as constants. Every ALU operation is written out but the
// left shifts. The state that flows from word to word stays in host registers:
//   rbx the chip, r15 the delay memory, r14 the accumulator, r11d its overflow (0 or 1; after a
//   MAC left to the accumulator until something reads it, also past a join with a way that made
//   r11d from the accumulator as it is), rbp the condition codes as register
//   250 reads them (sign-extended to 64 bits), rdi the last MAC's output (what register 243 reads after it,
//   sign-extended, or masked to 24 bits once a word stored it so), r9d, when a word reads it, what
//   register 242 reads (when only the next word's MAC reads it, r9 as a MAC takes it), r8d after
//   a word that stored its ALU result from there to a general register, what the next word's A
//   reads from that register, and r12 and r13 the delay words read for the MACs of the
//   written-out words after them, when nothing else reads them (the memory's 16-bit words,
//   sign-extended). The delay base and the line's length are read from the chip.
// A MAC takes the codes (where the word before kept them: codes_before_, stored again only when
// ebp changed since) and the last MAC's output as the sign-extended values they are, its product
// moved down 8 bits less for each (the doubling folded in for both), and a read word held in a
// register as the 16-bit word it is, the product moved 16 bits less (up, when that is below zero;
// with a register copied for the other operand, the move folded into a multiply for the copy);
// one that does not accumulate makes its product in r14, and one with the codes as an operand
// needs no range check. An accumulator is out of range when, moved up 16 bits, it overflows 64. An ADD of two 24-bit values takes them moved up as they are read.
// A delay read whose word nothing reads is left out, and so is a MAC result the next word's MAC
// stores over unread (with its output, when nothing reads that). After a word that takes the
// queue's head, the queue is known to hold two entries alike and one or none, up to the next other
// queue work. The other words run through their step
// functions, a run of them in one call: the routine stores the registers before it, calls the
// first step with a copy of its plan whose neighbours return where the routine takes over again
// (or at the exit), and reads the state back after it. A middle step may change the memory size
// or the delay line's length: after a call that runs one the routine checks them and, when they
// are no longer those it was made for, runs the rest of the sample through the chip's own plans.
// The rare cases (an address past the delay line's length, a MAC or ADD result out of range or an
// ADD that sums to zero, a delay word turned from zero, a queue that holds an entry where it most
// often holds none) are written after the routine's end, each jumping back.
// The state between samples is the state the step functions leave: the registers are stored at
// every call and at the end, and a word that hands the next one what it reads stores it for a
// step function only; the slots of the read words kept in registers are not, as nothing else
// reads them.
// Up to four routines are kept, each with the plans it was made for (a program that flips between
// forms runs the one for each form); every writer of the plans marks the positions it writes (a
// rewrite of operands alone marks its position in the routines it could not patch), and
// after a change each routine is compared with the plans at the positions marked since it was
// last compared, up to the exit. A rewrite that moves only operands of a word a routine runs
// through its step function is written into that routine's copy of the plans; one that moves the
// operands of a word written out is patched into the code where it reads them, when the code is
// mapped a second time for that (no system call a patch) and nothing else in it was written for
// where they are (patch_written_out). Else the routine no longer fits the plans. The routine chosen,
// patched for every position a round of rewrites wrote, stays chosen without a comparison.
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
    static void emit_settle(x86::emitter& w);
    // Two paths joined here: the one written last, and another that jumps here from the jump whose
    // displacement is at from, having left the overflow as other_in_accumulator and
    // other_matches say. Where one leaves the overflow to the accumulator and the other has it in
    // r11d, it stays left to the accumulator when r11d was made from the accumulator as it is on
    // that other path; else the path that left it is settled (the other path out of line).
    void join_overflow(bool other_in_accumulator, bool other_matches, size_t from);
    void emit_call(int first);
    void emit_inline(int k, const es5510_dsp::plan_form& f, bool prev_inline, bool next_inline, unsigned next_reads);
    // An operand read into r: from the chip, or worked out from the registers when it is one of
    // the accumulator halves or condition registers (computed_values_) read from them. For a MAC
    // it comes as the MAC takes it: moved to the top of 32 bits and sign-extended to 64.
    // shifted (not for a MAC): moved up by 8 bits in 32, as the saturating ADD takes it.
    void emit_operand(reg r, uint16_t offset, unsigned from_registers, bool for_mac, bool shifted = false);
    // Whether what an operand reads is a 24-bit value already (a general register, a fixed value,
    // an accumulator half as it reads).
    bool holds_24_bits(uint16_t offset) const;
    // The MAC's product of eax and ecx (as emit_operand left them for a MAC) accumulated or not
    // into r14; rdi its output sign-extended, r9d what register 242 reads when low is asked for
    // (low_for_mac: r9 has it as a MAC takes it, when only the next word's MAC reads it).
    // y: the register that holds the second operand (ecx, or a register a word was read into).
    // Without output, the accumulator alone (nothing reads the output: its range is worked out
    // when something reads the overflow).
    // overflow: left to the accumulator (mac_overflow_left), worked out into r11d by the MAC's own
    // range check, or ended with the high half replaced by the output (for a MAC to register 243).
    enum mac_overflow_use { mac_overflow_left, mac_overflow_settled, mac_overflow_ended };
    enum mac_low_use { low_unused, low_kept, low_for_mac };
    // first_in_accumulator: the first operand is in r14 rather than rax (a MAC that does not
    // accumulate, the product made in place).
    void emit_mac(bool accumulates, mac_low_use low, reg y = x86::rcx, bool output = true,
                  mac_overflow_use overflow = mac_overflow_left, bool first_in_accumulator = false);
    // X and Y into rax (or r14, with into_accumulator) and the register emit_mac takes as the
    // second; Y first.
    reg emit_mac_operands(const es5510_step_plan& p, unsigned from_registers, bool into_accumulator = false);
    // Whether emit_operand reads the operand from r14 (an accumulator half worked out there).
    bool reads_accumulator(uint16_t offset, unsigned from_registers) const;
    // How far emit_mac moves the product of the operands emit_mac_operands left down: 15 for two
    // moved to the top of 32 bits; less for one or two it left as sign-extended values (the
    // product then has 8 or 16 zero bits less), the doubling folded in where none is left; below
    // zero, moved up.
    int product_shift_ = 15;
    // For a MAC operand emit_operand reads: how much more than a MAC takes it the value may be moved
    // up where the move costs nothing (folded into a multiply it makes anyway); and how far up from
    // there (a negative count: down) the value it left is.
    int fold_up_ = 0, operand_scale_ = 0;
    // One of the operands emit_mac_operands left is the codes, or X a fixed value other than -1.0:
    // a product alone stays in range.
    bool product_in_range_ = false;
    // emit_mac_operands made the product (X a fixed value, multiplied in as a constant) where it
    // would have left the first operand; or knows it is zero (and made nothing).
    bool product_made_ = false, product_zero_ = false;
    // The MAC's product is kept in the latches, from rax.
    bool product_latched_ = false;
    // The register a read slot's word is kept in (slot_regs_), or -1.
    int slot_register(uint16_t offset) const;
    void emit_store_dram(reg value);
    // An ADD-type operation of r8d and edx as the chip's add makes it (saturating or not), the sum
    // into r8d, the codes into ebp. shifted: both came moved up by 8 bits (24-bit values, so that
    // nothing above bit 23 counts).
    // signed_b (with shifted): edx is B moved up as a sign-extended 32-bit value (the codes),
    // rdx sign-extended from there, A a 24-bit value.
    void emit_add(bool saturate, bool shifted = false, bool signed_b = false);
    // Any other operation written out, of r8d (A) and edx (B); the register its result is in.
    // add_shifted: an ADD's or ADDU's operands came moved up by 8 bits.
    reg emit_operation(uint8_t operation, bool add_shifted = false, bool signed_b = false);
    // ebp's codes with the bits of keep kept and those of ecx put in, sign-extended again.
    void merge_codes(uint32_t keep);
    // ecx: B's bit 23 (its sign), 0 or 1.
    void emit_b_sign();
    // The accumulator's bits 24 up replaced by rdi's (the output), its overflow ended (r11d 0).
    static void replace_high_half(x86::emitter& w);
    void emit_store_serial(unsigned slot, reg value);
    // The operand just read from the chip at offset noted as the word's (for a patch that moves it).
    void note_operand_site(uint16_t offset);

    es5510_dsp& c_;
    const std::vector<es5510_dsp::plan_form>& forms_;
    es5510_generated::routine_set_entry& r_;
    // The position being written out (-1: none), and which of its operands is being read.
    int word_ = -1;
    enum operand_site_kind : uint8_t { site_other, site_y, site_b };
    operand_site_kind noted_ = site_other;
    x86::emitter e_;
    std::vector<rare_path> rare_;
    uint32_t mask_ = 0;
    uint8_t shift_ = 0;
    // What the registers hold at the place being written: rdi the last MAC's output (sign-extended
    // from 24 bits), r9d what register 242 reads after it; r11d stale, the overflow being whether the
    // accumulator lies out of range (as after a MAC).
    bool mac_known_ = false, low_known_ = false, overflow_in_accumulator_ = false;
    // r11d was made from the accumulator as r14 holds it now (settle_overflow), so that it is also
    // whether the accumulator lies out of range: a path that leaves the overflow to the accumulator
    // joins this one without settling it.
    bool overflow_matches_ = false;
    // r9 holds what register 242 reads as a MAC takes it (emit_mac's low_for_mac).
    bool low_for_mac_ = false;
    // r9 may be taken as a MAC's second operand where it holds register 242 (not in a conditional
    // word, which takes r9 before its MAC).
    bool low_held_ = false;
    // rdi holds the MAC's output as stored (24 bits, not sign-extended).
    bool mac_masked_ = false;
    // While the above are known: rdi holds 0 (a product of 0 that did not accumulate), and r9
    // does.
    bool output_zero_ = false, low_zero_ = false;
    // r11d is 0 on every way here (a MAC to register 243 ended the overflow).
    bool overflow_clear_ = false;
    // The queue's two entries are alike and it holds one or none, as a word that takes the head
    // leaves it (known here since such a word, with no other queue work after it).
    bool queue_settled_ = false;
    // The way a word whose condition turns is being written out (emit_turning): tested, untested,
    // or none (any other word, as its plan says).
    enum turn_way : uint8_t { turn_none, turn_tested, turn_untested };
    turn_way turn_way_ = turn_none;
    // The tested way, written first, left r11d the overflow but not made from the accumulator:
    // the untested way joins it settled.
    bool tested_way_unmatched_ = false;
    // A MAC that checks its sum's range also makes r11d the overflow from it, in one more
    // instruction (the two of settle_overflow otherwise follow, where paths join).
    bool settle_in_mac_ = false;
    // What the registers are known to hold (the fields above and below), kept and put back
    // around the two ways of a word whose condition turns.
    struct known_state {
        bool mac_known, low_known, overflow_in_accumulator, low_for_mac, low_held, mac_masked, output_zero, low_zero,
            overflow_clear, queue_settled, codes_stored, codes_for_mac_in_before, overflow_matches;
        int32_t r8_holds;
    };
    known_state known() const;
    void know(const known_state& k);
    void emit_turning(int k, const es5510_dsp::plan_form& f, bool prev_inline, bool next_inline, unsigned next_reads);
    // The positions whose read slot (read_values_) some plan reads, as an operand or as the
    // data-in latch.
    std::array<bool, es5510_fields::program_size> read_slots_{};
    // The positions after which a word planned to take two operands comes before the exit (a
    // middle step's word is not known to): that word latches A after them.
    std::array<bool, es5510_fields::program_size> a_latched_after_{};
    // The positions whose read word is kept in a register (r12 or r13; -1: in its slot): read by
    // the MACs of written-out words alone, the last of them reached with no call on the way.
    std::array<int8_t, es5510_fields::program_size> slot_regs_{};
    // r8d holds the value last stored at this offset of the chip (a general register), or -1.
    int32_t r8_holds_ = -1;
    // codes_before_ holds the codes in ebp (stored since ebp last changed).
    bool codes_stored_ = false;
    // The codes the word before kept are still in codes_before_, where this word's MAC reads what
    // its plan reads from codes_for_mac_: the word keeps its own once its operands are read.
    bool codes_for_mac_in_before_ = false;
    // The delay line is no longer than short_line_limit_: a delay offset below it keeps to the bits
    // of the mask.
    bool short_line_ = false;
    uint32_t short_line_limit_ = 0;
};

void es5510_code_writer::emit_settle(x86::emitter& w) {
    using namespace x86;
    // Out of range when the accumulator moved up 16 bits no longer fits 64.
    w.imul_imm(r10, direct(r14), 0x10000, true);
    w.setcc(o, r11);
}

void es5510_code_writer::settle_overflow() {
    if (!overflow_in_accumulator_) return;
    emit_settle(e_);
    overflow_in_accumulator_ = false;
    overflow_matches_ = true;
}

void es5510_code_writer::join_overflow(bool other_in_accumulator, bool other_matches, size_t from) {
    if (overflow_in_accumulator_ == other_in_accumulator) {
        overflow_matches_ = overflow_matches_ && other_matches;
        e_.bind(from);
    } else if (overflow_in_accumulator_ ? other_matches : overflow_matches_) {
        overflow_in_accumulator_ = true;
        overflow_matches_ = false;
        e_.bind(from);
    } else if (overflow_in_accumulator_) {
        settle_overflow();
        overflow_matches_ = false;
        e_.bind(from);
    } else {
        const size_t join = e_.size();
        rare_.push_back({[=](x86::emitter& w) {
            w.bind(from);
            emit_settle(w);
            w.jmp_to(join);
        }});
        overflow_matches_ = false;
    }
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
    e_.movsx8(rbp, field(c_.ccr), true);
    mac_known_ = low_known_ = overflow_in_accumulator_ = queue_settled_ = overflow_clear_ = overflow_matches_ = false;
    r8_holds_ = -1;
    codes_stored_ = false;
}

// The positions from first on through their step functions, up to the copy's next stop: the first
// by the function the chip's plan holds as the call runs (a turn of the word's condition since the
// code was made switches it; the copy's function there is the stop for the step before).
void es5510_code_writer::emit_call(int first) {
    using namespace x86;
    const es5510_step_plan* copy = r_.unchained.get();
    e_.mov(rdi, rbx, true);
    e_.mov_imm64(rsi, address_of(&copy[first]));
    e_.load(rax, field(c_.plans_[size_t(first)].run), true);
    e_.call(rax);
}

bool es5510_code_writer::holds_24_bits(uint16_t offset) const {
    const auto within = [offset, this](const auto& array, size_t count) {
        const int32_t first = offset_of_member(array.data());
        return offset >= first && offset < first + int32_t(count * sizeof(array[0]));
    };
    return within(c_.gpr, c_.gpr.size()) || within(c_.fixed_values_, c_.fixed_values_.size()) ||
           within(c_.computed_values_, 2);
}

int es5510_code_writer::slot_register(uint16_t offset) const {
    const int32_t slot = int32_t(offset) - offset_of_member(c_.read_values_.data());
    if (slot < 0 || slot >= int32_t(sizeof(c_.read_values_)) || slot % 4 != 0) return -1;
    return slot_regs_[size_t(slot / 4)];
}

void es5510_code_writer::emit_operand(reg r, uint16_t offset, unsigned from_registers, bool for_mac, bool shifted) {
    using namespace x86;
    operand_scale_ = 0;
    // The value of a register moved up by what fold_up_ allows (a multiply for a copy).
    const auto copied_up = [&](reg from, int scale) {
        const int up = std::clamp(fold_up_ - scale, 0, 22);
        if (up > 0)
            e_.imul_imm(r, direct(from), uint32_t(1) << up, true);
        else
            e_.mov(r, from, true);
        operand_scale_ = scale + up;
    };
    if (const int held = slot_register(offset); held >= 0) {
        // Only a MAC reads a word kept in a register, which holds the memory's 16-bit word
        // sign-extended: 16 bits below where a MAC takes it.
        copied_up(reg(held), -16);
        return;
    }
    if (codes_for_mac_in_before_ && offset == offset_of_member(&c_.codes_for_mac_))
        offset = uint16_t(offset_of_member(&c_.codes_before_));
    if (r == r8 && !for_mac && int32_t(offset) == r8_holds_) {
        if (shifted) e_.shift(op_shl, r8, 8);
        return;
    }
    int which = -1;
    for (int i = 0; i < 4; ++i)
        if (offset == offset_of_member(&c_.computed_values_[size_t(i)])) which = i;
    if (which == 1 && (from_registers & 2u) && mac_known_) {
        if (for_mac && !mac_masked_) {
            const int up = std::clamp(fold_up_, 0, 22);
            e_.imul_imm(r, direct(rdi), uint32_t(256) << up, true);
            operand_scale_ = up;
        } else if (for_mac) {
            e_.imul_imm(r, direct(rdi), 256);
            e_.movsxd(r, direct(r));
        } else if (shifted) {
            e_.imul_imm(r, direct(rdi), 256);
        } else if (mac_masked_) {
            e_.mov(r, rdi);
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
        } else if (shifted) {
            e_.imul_imm(r, source, 256);
        } else if (source.memory) {
            e_.load(r, source);
        } else {
            e_.mov(r, reg(source.base));
        }
    };
    if (which < 0 || !(from_registers & (1u << which))) {
        value_from(at(rbx, offset));
        note_operand_site(offset);
        return;
    } else if (which == 0 && low_known_ && low_for_mac_) {
        if (for_mac) {
            copied_up(r9, 0);
            return;
        }
        e_.mov(r, r9);
        if (!shifted) e_.shift(op_shr, r, 8);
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
        // Moved up by 8 bits in 32, the half needs no mask.
        if (!for_mac && !shifted) e_.alu_imm(op_and, r, 0xffffff);
        if (overflow_clear_) {
            if (for_mac || shifted) e_.shift(op_shl, r, 8);
            if (for_mac) e_.movsxd(r, direct(r));
            return;
        }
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
    if (for_mac || shifted) e_.shift(op_shl, r, 8);
    if (for_mac) e_.movsxd(r, direct(r));
}

void es5510_code_writer::note_operand_site(uint16_t offset) {
    if (word_ < 0) return;
    es5510_generated::routine_set_entry::operand_sites& s = r_.sites[size_t(word_)];
    if (s.count < s.limit) {
        s.at[s.count] = uint32_t(e_.last_displacement);
        s.offset[s.count] = offset;
        s.operand[s.count] = noted_;
    }
    if (s.count <= s.limit) ++s.count;
}

bool es5510_code_writer::reads_accumulator(uint16_t offset, unsigned from_registers) const {
    if (slot_register(offset) >= 0) return false;
    for (unsigned which = 0; which < 2; ++which) {
        if (offset != offset_of_member(&c_.computed_values_[which])) continue;
        if (!(from_registers & (1u << which))) return false;
        return which == 1 ? !mac_known_ : !low_known_;
    }
    return false;
}

x86::reg es5510_code_writer::emit_mac_operands(const es5510_step_plan& p, unsigned from_registers, bool into_accumulator) {
    using namespace x86;
    const reg first = into_accumulator ? r14 : rax;
    if (into_accumulator) overflow_matches_ = false;
    product_shift_ = 15;
    // The codes the word before kept (32 bits, sign-extended) and the last MAC's output (rdi,
    // sign-extended) are taken as they are.
    const int32_t before = offset_of_member(&c_.codes_before_), for_mac = offset_of_member(&c_.codes_for_mac_);
    const auto codes_at = [&](uint16_t offset) -> int32_t {
        if (offset == for_mac) return codes_for_mac_in_before_ ? before : for_mac;
        return offset == before ? before : -1;
    };
    const auto output_value = [&](uint16_t offset) {
        return offset == offset_of_member(&c_.computed_values_[1]) && (from_registers & 2u) && mac_known_ && !mac_masked_;
    };
    // How far up from where a MAC takes it a held register's value is: a read word's 16 bits
    // below.
    const auto held_scale = [&](int held) { return held == int(r9) ? 0 : -16; };
    const auto held_in = [&](uint16_t offset) {
        if (const int held = slot_register(offset); held >= 0) return held;
        const bool low = offset == offset_of_member(&c_.computed_values_[0]) && (from_registers & 1u);
        return low && low_known_ && low_for_mac_ && low_held_ ? int(r9) : -1;
    };
    // An operand read from the chip as a MAC takes it, noted as the word's Y when it is (a patch
    // moves it).
    const auto read = [&](reg r, uint16_t offset, bool is_y) {
        noted_ = is_y ? site_y : site_other;
        emit_operand(r, offset, from_registers, true);
        noted_ = site_other;
    };
    // One operand known to be 0 (the last MAC's output or register 242 after a product of 0 that
    // did not accumulate): the product is 0, whatever the other (neither is read).
    const auto known_zero = [&](uint16_t offset) {
        return (output_zero_ && output_value(offset)) || (low_zero_ && held_in(offset) == int(r9));
    };
    if (known_zero(p.x) || known_zero(p.y)) {
        product_zero_ = true;
        return first;
    }
    // One operand the codes: taken as they are, the other as a MAC takes it (the product 8 bits
    // less up), or as it is when it is the output (doubled).
    const int32_t x_codes = codes_at(p.x), y_codes = codes_at(p.y);
    product_in_range_ = x_codes >= 0 || y_codes >= 0;
    // X a fixed value (X is never patched): Y multiplied by it as a constant, or nothing for 0.
    if (const int32_t fixed = offset_of_member(c_.fixed_values_.data());
        p.x >= fixed && p.x < fixed + int32_t(sizeof(c_.fixed_values_)) && (p.x - fixed) % 4 == 0) {
        const int32_t v = int32_t(c_.fixed_values_[size_t(p.x - fixed) / 4] << 8) >> 8;
        product_in_range_ = product_in_range_ || v != -0x800000;
        if (v == 0) {
            product_zero_ = true;
            return first;
        }
        reg from = first;
        int scale = 0;
        if (y_codes == before && codes_stored_) {
            from = rbp;
            scale = -8;
        } else if (output_value(p.y)) {
            from = rdi;
            scale = -8;
        } else if (const int held = held_in(p.y); held >= 0) {
            from = reg(held);
            scale = held_scale(held);
        } else {
            read(first, p.y, true);
            scale = operand_scale_;
        }
        // Y' * X as it is (8 bits below where a MAC takes it), moved down 15 + scale - 8; a move
        // up folded into the constant where it fits.
        int shift = 7 + scale;
        int64_t m = v;
        if (shift < 0 && (int64_t(v) << -shift) >= INT32_MIN && (int64_t(v) << -shift) <= INT32_MAX) {
            m = int64_t(v) * (int64_t(1) << -shift);
            shift = 0;
        }
        e_.imul_imm(first, direct(from), uint32_t(int32_t(m)), true);
        product_shift_ = shift;
        product_made_ = true;
        return first;
    }
    if ((x_codes >= 0) != (y_codes >= 0)) {
        const int32_t codes = x_codes >= 0 ? x_codes : y_codes;
        const uint16_t other = x_codes >= 0 ? p.y : p.x;
        // codes_before_ holds what rbp does (sign-extended to 64 bits): the MAC takes rbp.
        const bool in_rbp = codes == before && codes_stored_;
        const auto codes_into = [&](reg r) {
            if (in_rbp) return rbp;
            e_.movsxd(r, at(rbx, codes));
            return r;
        };
        if (output_value(other)) {
            const reg y = codes_into(rcx);
            e_.lea(first, at_index(rdi, rdi, 0), true);
            product_shift_ = 0;
            return y;
        }
        product_shift_ = 7;
        if (const int held = held_in(other); held >= 0) {
            if (in_rbp && held_scale(held) < -7) {
                // The codes moved up for the word as it is held.
                e_.imul_imm(first, direct(rbp), uint32_t(1) << -(7 + held_scale(held)), true);
                product_shift_ = 0;
                return reg(held);
            }
            if (in_rbp)
                e_.mov(first, rbp, true);
            else
                e_.movsxd(first, at(rbx, codes));
            product_shift_ += held_scale(held);
            return reg(held);
        }
        read(first, other, x_codes >= 0);
        return codes_into(rcx);
    }
    // One the output, the other read from memory as a MAC takes it: the output taken as it is.
    if (output_value(p.x) != output_value(p.y)) {
        const uint16_t other = output_value(p.x) ? p.y : p.x;
        if (held_in(other) < 0 && !(other == offset_of_member(&c_.computed_values_[0]) && (from_registers & 1u))) {
            read(first, other, output_value(p.x));
            product_shift_ = 7;
            return rdi;
        }
    }
    // With one held in a register, the other moved up by what the product would be moved down
    // by where that costs nothing.
    if (const int held = held_in(p.x); held >= 0) {
        fold_up_ = -(15 + held_scale(held));
        read(first, p.y, true);
        fold_up_ = 0;
        product_shift_ = 15 + held_scale(held) + operand_scale_;
        return reg(held);
    }
    if (const int held = held_in(p.y); held >= 0) {
        fold_up_ = -(15 + held_scale(held));
        emit_operand(first, p.x, from_registers, true);
        fold_up_ = 0;
        product_shift_ = 15 + held_scale(held) + operand_scale_;
        return reg(held);
    }
    read(rcx, p.y, true);
    read(first, p.x, false);
    return rcx;
}

void es5510_code_writer::replace_high_half(x86::emitter& w) {
    using namespace x86;
    w.alu_imm(op_and, r14, 0xffffff, true);
    w.mov(rax, rdi, true);
    w.shift(op_shl, rax, 24, true);
    w.alu(op_or, r14, rax, true);
    w.alu(op_xor, r11, r11);
}

void es5510_code_writer::emit_mac(bool accumulates, mac_low_use low, reg y, bool output, mac_overflow_use overflow,
                                  bool first_in_accumulator) {
    using namespace x86;
    // The doubled product of the two 24-bit operands.
    const bool overflow_was_clear = overflow_clear_ && !overflow_in_accumulator_;
    overflow_clear_ = false;
    overflow_matches_ = false;
    const bool in_range = product_in_range_, made = product_made_, zero = product_zero_;
    product_in_range_ = product_made_ = product_zero_ = false;
    const auto shift_product = [&](reg r) {
        if (product_shift_ > 0) e_.shift(op_sar, r, uint8_t(product_shift_), true);
        if (product_shift_ < 0) e_.shift(op_shl, r, uint8_t(-product_shift_), true);
    };
    if (zero && accumulates && output && overflow == mac_overflow_left && mac_known_ && !mac_masked_ &&
        (low == low_unused || (low_known_ && low_for_mac_ == (low == low_for_mac)))) {
        // A product of 0 added to the accumulator the last MAC left (its output in rdi, what
        // register 242 reads in r9 as this MAC hands it): all of them stay.
        if (product_latched_) e_.alu(op_xor, rax, rax);
        product_shift_ = 15;
        overflow_in_accumulator_ = true;
        low_known_ = low != low_unused;
        return;
    }
    // A product of 0 alone leaves the accumulator 0, in range: its overflow 0 at once, where it
    // would be settled.
    const bool zero_settles = settle_in_mac_ && zero && !accumulates && overflow == mac_overflow_left;
    if (zero) {
        // A product of 0: the accumulator as it is, or 0.
        if (product_latched_) e_.alu(op_xor, rax, rax);
        if (!accumulates) e_.alu(op_xor, r14, r14);
        if (zero_settles) e_.alu(op_xor, r11, r11);
    } else if (first_in_accumulator) {
        if (!made) e_.imul(r14, y, true);
        shift_product(r14);
    } else {
        if (!made) e_.imul(rax, y, true);
        shift_product(rax);
        if (accumulates)
            e_.alu(op_add, r14, rax, true);
        else
            e_.mov(r14, rax, true);
    }
    product_shift_ = 15;
    overflow_in_accumulator_ = !zero_settles;
    overflow_matches_ = zero_settles;
    mac_masked_ = false;
    if (!output) {
        mac_known_ = low_known_ = false;
        return;
    }
    // A product of 0 alone: the accumulator 0, its output and low half 0, in range.
    const bool all_zero = zero && !accumulates;
    // Bits 24 up; out of range when they are not a 24-bit signed value.
    if (all_zero) {
        e_.alu(op_xor, rdi, rdi);
    } else {
        e_.mov(rdi, r14, true);
        e_.shift(op_sar, rdi, 24, true);
    }
    // A product alone leaves the range only as the square of -1.0 doubled, whose bits 24 up are
    // 0x800000: never with the codes (-128 to 127) as an operand.
    const bool checked = accumulates || !in_range;
    const bool settles = zero_settles || (settle_in_mac_ && overflow == mac_overflow_left && checked);
    size_t overflows = 0;
    if (accumulates) {
        // Out of range when the accumulator moved up 16 bits no longer fits 64.
        e_.imul_imm(r10, direct(r14), 0x10000, true);
        if (settles) e_.setcc(o, r11);
        overflows = e_.jcc(o);
    } else if (checked) {
        e_.alu_imm(op_cmp, rdi, 0x800000, true);
        if (settles && !zero_settles) e_.setcc(eq, r11);
        overflows = e_.jcc(eq);
    }
    if (low != low_unused && all_zero) {
        e_.alu(op_xor, r9, r9);
    } else if (low == low_for_mac) {
        e_.imul_imm(r9, direct(r14), 256);
        e_.movsxd(r9, direct(r9));
    } else if (low == low_kept) {
        e_.mov(r9, r14);
        e_.alu_imm(op_and, r9, 0xffffff);
    }
    if (overflow != mac_overflow_left && !overflow_was_clear) e_.alu(op_xor, r11, r11);
    const size_t back = e_.size();
    if (checked) rare_.push_back({[=](emitter& w) {
        // The limit of the sign: 0x7fffff or -0x800000; register 242 reads 0xffffff or 0.
        w.bind(overflows);
        w.mov(rdi, r14, true);
        w.shift(op_sar, rdi, 63, true);
        if (low == low_for_mac) {
            // 0xffffff or 0 moved to the top of 32 bits, sign-extended: -256 or 0.
            w.mov(r9, rdi, true);
            w.alu_imm(op_xor, r9, 0xffffffffu, true);
            w.shift(op_shl, r9, 8, true);
        } else if (low == low_kept) {
            w.mov(r9, rdi);
            w.alu_imm(op_xor, r9, 0xffffff);
            w.alu_imm(op_and, r9, 0xffffff);
        }
        w.alu_imm(op_xor, rdi, 0x7fffff, true);
        if (overflow == mac_overflow_settled) {
            w.mov_imm(r11, 1);
        } else if (overflow == mac_overflow_ended) {
            // Bits 0-23 kept under the limit of the sign.
            replace_high_half(w);
        }
        w.jmp_to(back);
    }});
    mac_known_ = true;
    low_known_ = low != low_unused;
    output_zero_ = all_zero;
    low_zero_ = all_zero && low_known_;
    low_for_mac_ = low == low_for_mac;
    overflow_in_accumulator_ = overflow == mac_overflow_left && !settles;
    overflow_matches_ = settles;
    overflow_clear_ = overflow == mac_overflow_ended;
    mac_masked_ = false;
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

void es5510_code_writer::emit_add(bool saturate, bool shifted, bool signed_b) {
    using namespace x86;
    // The flags by N and carry (bits 23 and 24 of the 32-bit sum), V and Z, the codes' low bits
    // in the chip's tables already: the sum's bits 23 up index the table of those without V
    // and Z (alike with saturation and without); a sum that overflows or is zero takes them from
    // the whole table.
    if (shifted && signed_b) {
        // B sign-extended to 64 bits: the sum's bits 23 and 24 as the 32-bit sum of A and B has
        // them are bits 31 and 32 of the 64-bit sum, which moved down 31 with its sign is -1 to 2
        // (the table indexed from its fifth entry, alike modulo 4).
        e_.lea(rcx, at_index(r8, rdx, 0), true);
        e_.shift(op_sar, rcx, 31, true);
    } else if (shifted) {
        // Bits 31 and 32 of the 64-bit sum of the two moved up.
        e_.lea(rcx, at_index(r8, rdx, 0), true);
        e_.shift(op_shr, rcx, 31, true);
    } else {
        e_.lea(rcx, at_index(r8, rdx, 0));
        e_.shift(op_shr, rcx, 23);
        e_.shift(op_shl, r8, 8);
        e_.shift(op_shl, rdx, 8);
    }
    e_.alu(op_add, r8, rdx);
    const size_t overflows = e_.jcc(o);
    const size_t zero = e_.jcc(eq);
    e_.movsx8(rbp, at_index(rbx, rcx, 0, offset_of_member(c_.add_flags_by_sum_.data()) + (signed_b ? 4 : 0)), true);
    const size_t flags_done = e_.size();
    e_.shift(op_shr, r8, 8);
    const size_t back = e_.size();
    const int32_t flags_table = offset_of_member(c_.add_flags_.data()) + (saturate ? 16 : 0);
    rare_.push_back({[=](emitter& w) {
        w.bind(zero);
        w.alu_imm(op_and, rcx, 3);
        w.alu_imm(op_add, rcx, 8);
        w.movsx8(rbp, at_index(rbx, rcx, 0, flags_table), true);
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
        w.movsx8(rbp, at_index(rbx, rcx, 0, flags_table), true);
        if (!saturate) {
            w.jmp_to(flags_done);
            return;
        }
        w.shift(op_shr, rdx, 31);
        w.mov_imm(r8, 0x7fffff);
        w.alu(op_add, r8, rdx);
        w.jmp_to(back);
    }});
}

void es5510_code_writer::emit_b_sign() {
    using namespace x86;
    e_.mov(rcx, rdx);
    e_.shift(op_shr, rcx, 23);
    e_.alu_imm(op_and, rcx, 1);
}

void es5510_code_writer::merge_codes(uint32_t keep) {
    using namespace x86;
    e_.alu_imm(op_and, rbp, keep);
    e_.alu(op_or, rbp, rcx);
    e_.movsx8(rbp, direct(rbp), true);
}

x86::reg es5510_code_writer::emit_operation(uint8_t operation, bool add_shifted, bool signed_b) {
    using namespace x86;
    switch (operation) {
    case ADD:
    case ADDU:
        emit_add(operation == ADD, add_shifted, signed_b);
        return r8;
    case SUB:
    case SUBU:
    case CMP:
    case DIFF:
        // A minus B as A plus B's 24-bit negation; DIFF from 0x7fffff; CMP keeps A.
        e_.imul_imm(rdx, direct(rdx), 0xffffffffu);
        e_.alu_imm(op_and, rdx, 0xffffff);
        if (operation == DIFF) e_.mov_imm(r8, 0x7fffff);
        if (operation == CMP) e_.mov(r10, r8);
        emit_add(operation != SUBU && operation != DIFF);
        return operation == CMP ? r10 : r8;
    case AND:
    case OR:
    case XOR:
        // N from bit 23, Z from all 32 bits (for XOR: A equal to B).
        e_.alu(operation == AND ? op_and : operation == OR ? op_or : op_xor, rdx, r8);
        e_.setcc(eq, rcx);
        e_.movzx8(rcx, direct(rcx));
        e_.shift(op_shl, rcx, 3);
        e_.mov(rax, rdx);
        e_.shift(op_shr, rax, 16);
        e_.alu_imm(op_and, rax, flag_n);
        e_.alu(op_or, rcx, rax);
        merge_codes(0xff & ~uint32_t(flag_n | flag_z));
        return rdx;
    case ABS:
        // One's complement of a negative B; N cleared, carry its sign.
        emit_b_sign();
        e_.imul_imm(rax, direct(rcx), 0xffffff);
        e_.alu(op_xor, rdx, rax);
        e_.shift(op_shl, rcx, 6);
        merge_codes(0xff & ~uint32_t(flag_n | flag_cy));
        return rdx;
    case ASR:
        // Bit 23 kept; N its value, carry the bit shifted out.
        e_.mov(rcx, rdx);
        e_.alu_imm(op_and, rcx, 0x800000);
        e_.mov(rax, rdx);
        e_.alu_imm(op_and, rax, 1);
        e_.shift(op_shl, rax, 6);
        e_.shift(op_sar, rdx, 1);
        e_.alu(op_or, rdx, rcx);
        e_.shift(op_shr, rcx, 16);
        e_.alu(op_or, rcx, rax);
        merge_codes(0xff & ~uint32_t(flag_n | flag_cy));
        return rdx;
    case LS15:
        // Bits 0-7 moved up to 15-22; N cleared, carry B's bit 23.
        emit_b_sign();
        e_.shift(op_shl, rcx, 6);
        merge_codes(0xff & ~uint32_t(flag_n | flag_cy));
        e_.alu_imm(op_and, rdx, 0xff);
        e_.shift(op_shl, rdx, 15);
        return rdx;
    default:
        break;
    }
    return rdx;
}

es5510_code_writer::known_state es5510_code_writer::known() const {
    return {mac_known_, low_known_, overflow_in_accumulator_, low_for_mac_, low_held_, mac_masked_, output_zero_, low_zero_,
            overflow_clear_, queue_settled_, codes_stored_, codes_for_mac_in_before_, overflow_matches_, r8_holds_};
}

void es5510_code_writer::know(const known_state& k) {
    mac_known_ = k.mac_known;
    low_known_ = k.low_known;
    overflow_in_accumulator_ = k.overflow_in_accumulator;
    low_for_mac_ = k.low_for_mac;
    low_held_ = k.low_held;
    mac_masked_ = k.mac_masked;
    output_zero_ = k.output_zero;
    low_zero_ = k.low_zero;
    overflow_clear_ = k.overflow_clear;
    queue_settled_ = k.queue_settled;
    codes_stored_ = k.codes_stored;
    codes_for_mac_in_before_ = k.codes_for_mac_in_before;
    overflow_matches_ = k.overflow_matches;
    r8_holds_ = k.r8_holds;
}

// A word whose condition turns, written out both ways: first as a word that tests its condition,
// then as one that does not, each from what the registers held before it, the overflow joined
// (join_overflow); a jump in front goes to the way its condition bit stands now, and is switched
// in place when the bit turns (es5510_dsp::patch_turn: displacement 0 for the first way, test_skip
// for the second). After the two, the registers are known to hold what both ways left them holding.
void es5510_code_writer::emit_turning(int k, const es5510_dsp::plan_form& f, bool prev_inline, bool next_inline,
                                      unsigned next_reads) {
    const known_state before = known();
    const size_t test_jump = e_.jmp(), tested = e_.size();
    turn_way_ = turn_tested;
    emit_inline(k, f, prev_inline, next_inline, next_reads);
    const known_state one = known();
    const size_t past = e_.jmp(), untested = e_.size();
    tested_way_unmatched_ = !one.overflow_in_accumulator && !one.overflow_matches;
    know(before);
    turn_way_ = turn_untested;
    emit_inline(k, f, prev_inline, next_inline, next_reads);
    turn_way_ = turn_none;
    join_overflow(one.overflow_in_accumulator, one.overflow_matches, past);
    const known_state other = known();
    know({one.mac_known && other.mac_known, one.low_known && other.low_known, other.overflow_in_accumulator,
          one.low_for_mac && other.low_for_mac,
          one.low_held && other.low_held, one.mac_masked && other.mac_masked, one.output_zero && other.output_zero,
          one.low_zero && other.low_zero, one.overflow_clear && other.overflow_clear, one.queue_settled && other.queue_settled,
          one.codes_stored && other.codes_stored, one.codes_for_mac_in_before && other.codes_for_mac_in_before,
          other.overflow_matches, one.r8_holds == other.r8_holds ? one.r8_holds : -1});
    es5510_generated::routine_set_entry::operand_sites& s = r_.sites[size_t(k)];
    s.test_jump = uint32_t(test_jump);
    s.test_skip = uint32_t(untested - tested);
    e_.bind_to(test_jump, c_.plans_[size_t(k)].conditional ? tested : untested);
}

void es5510_code_writer::emit_inline(int k, const es5510_dsp::plan_form& f, bool prev_inline, bool next_inline,
                                     unsigned next_reads) {
    using namespace x86;
    const es5510_step_plan& p = c_.plans_[size_t(k)];
    const uint32_t ram = f.ram, mac = f.mac, alu = f.alu, out = f.out;
    const bool delay = ram == ram_delay_read || ram == ram_delay_write || ram == ram_delay_read_drop;
    const bool table = ram == ram_table_read || ram == ram_table_write;
    const uint16_t sink = uint16_t(offset_of_member(&c_.sink_));

    // The small step: the codes moved on and kept. Those the word before kept stay where they are
    // until this word's operands are read (nothing else reads where they are moved to); then the
    // word keeps its own.
    const int32_t r8_before = r8_holds_;
    r8_holds_ = -1;
    codes_for_mac_in_before_ = f.codes == es5510_dsp::codes_passed_on;
    // The codes kept for the next word: stored unless they are there already.
    const auto keep_own_codes = [&] {
        if (!codes_stored_) e_.store(field(c_.codes_before_), rbp);
        codes_stored_ = true;
    };
    const auto keep_codes = [&] {
        if (codes_for_mac_in_before_) keep_own_codes();
        codes_for_mac_in_before_ = false;
    };
    if (f.codes == es5510_dsp::codes_kept) keep_own_codes();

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
    // A general step's word keeps its address for the state, which takes those of the last two
    // words before the exit alone (nothing else reads a general word's: it lands early).
    const bool issues = f.general && k + 2 >= c_.plan_exit_;
    const bool addressed = word_read || ram == ram_delay_write || ram == ram_table_write || issues;
    const x86::operand issued = field(c_.issued_[size_t(k)].address);
    // Its address as memory_units makes it, before the memory's words are taken from it.
    const auto issue = [&] {
        if (!issues) return;
        e_.mov(rax, rsi);
        e_.alu(op_and, rax, field(c_.memory_high_mask));
        e_.shift(op_shr, rax, shift_);
        e_.store(issued, rax);
    };

    // The address, into esi.
    if (delay && addressed) {
        e_.load(rsi, field(c_.gpr[size_t(k)]));
        const x86::operand length = field(c_.planned_delay_length_);
        e_.alu(op_add, rsi, field(c_.delay_base));
        e_.alu(op_cmp, rsi, length);
        const size_t past = e_.jcc(ae);
        const size_t back = e_.size();
        issue();
        // An offset below the line's length needs no mask when the length keeps it within the
        // memory's bits.
        if (!short_line_) e_.alu_imm(op_and, rsi, mask_);
        e_.shift(op_shr, rsi, shift_);
        rare_.push_back({[=](emitter& w) {
            // Past the length: taken back once, or by the remainder when that is not enough.
            w.bind(past);
            w.mov(rax, rsi);
            w.alu(op_sub, rax, length);
            const size_t negative = w.jcc(s);
            w.alu(op_cmp, rax, length);
            const size_t again = w.jcc(ae);
            w.mov(rsi, rax);
            w.jmp_to(back);
            w.bind(negative);
            w.bind(again);
            w.mov(rax, rsi);
            w.alu(op_xor, rdx, rdx);
            w.div(length);
            w.mov(rsi, rdx);
            w.jmp_to(back);
        }});
    } else if (table && addressed) {
        e_.load(rsi, field(c_.gpr[size_t(k)]));
        e_.alu(op_add, rsi, at(rbx, p.table_base));
        issue();
        e_.alu_imm(op_and, rsi, mask_);
        e_.shift(op_shr, rsi, shift_);
    } else if (issues && (ram == ram_io_read || ram == ram_io_write)) {
        e_.load(rax, field(c_.gpr[size_t(k)]));
        e_.alu_imm(op_and, rax, 0xfffff0);
        e_.store(issued, rax);
    }
    // A word read into a register (slot_regs_) is read after the word's MAC, which may take the
    // register's last word.
    const int8_t read_into = slot_regs_[size_t(k)];
    if (word_read && read_into < 0) {
        e_.movsx16(rax, at_index(r15, rsi, 1));
        e_.shift(op_shl, rax, 8);
        e_.store(field(c_.read_values_[size_t(k)]), rax);
    }

    // A MAC for a serial register or an accumulator half runs in the small step, before the rest
    // of the word (whose address and delay-memory read it does not change): the ALU's operands,
    // read after it, find the accumulator halves and the codes as they were before it (and no
    // serial register it writes), so they are read first here.
    // The saturating ADD without flags takes its operands moved up as they are read.
    // So does an ADD of two 24-bit values (the sum's carry and sign are then bits 31 and 32 of the
    // 64-bit sum of the two as they come), and an ADD of a 24-bit value and the codes in ebp (rbp
    // has them sign-extended to 64 bits: moved up there, B's bits above 23 count as the 32-bit
    // sum has them).
    const bool codes_b = p.b == offset_of_member(&c_.computed_values_[2]) && (from_registers & 4u) != 0;
    const bool add_shifted = (alu == alu_add || (alu == alu_any && (p.operation == ADD || p.operation == ADDU))) &&
                             holds_24_bits(p.a) && (holds_24_bits(p.b) || codes_b) && !(f.general && p.keeps_latches);
    const bool signed_b = add_shifted && !holds_24_bits(p.b);
    const bool pre_shifted = alu == alu_add_quiet || add_shifted;
    // Bits 0-23 replaced by the MAC's output, the whole kept sign-extended from bit 47; the
    // overflow stays.
    const auto replace_low_half = [&] {
        overflow_matches_ = false;
        e_.alu_imm(op_and, r14, 0xff000000u, true);
        e_.mov(rax, rdi);
        e_.alu_imm(op_and, rax, 0xffffff);
        e_.alu(op_or, r14, rax, true);
        e_.shift(op_shl, r14, 16, true);
        e_.shift(op_sar, r14, 16, true);
    };
    const bool reads_a = alu == alu_add || alu == alu_add_quiet || (alu == alu_any && takes_two_operands(p.operation));
    // A read of what the word before stored from r8d is left out.
    const auto read_a = [&] {
        r8_holds_ = r8_before;
        emit_operand(r8, p.a, from_registers, false, pre_shifted);
        r8_holds_ = -1;
    };
    // A MAC that does not accumulate makes its product in r14 when nothing between its operands'
    // reads and it reads the accumulator (nor the operands themselves).
    const auto product_in_place = [&](bool accumulates, bool latched) {
        return !accumulates && !latched && !reads_accumulator(p.x, from_registers) && !reads_accumulator(p.y, from_registers);
    };
    const auto read_b = [&] {
        if (signed_b) {
            e_.imul_imm(rdx, direct(rbp), 256, true);
            return;
        }
        noted_ = site_b;
        emit_operand(rdx, p.b, from_registers, false, pre_shifted);
        noted_ = site_other;
    };
    if (f.mac_first) {
        if (reads_a) read_a();
        if (alu != alu_dead) read_b();
        const bool in_place = product_in_place(p.accumulate_mask != 0, false);
        low_held_ = true;
        const reg y = emit_mac_operands(p, from_registers, in_place);
        low_held_ = false;
        keep_codes();
        const bool to_low = f.mac_first == 1 + es5510_dsp::mac_to_acc_low;
        const bool to_high = f.mac_first == 1 + es5510_dsp::mac_to_acc_high;
        product_latched_ = false;
        emit_mac(p.accumulate_mask != 0, low_unused, y, true, to_high ? mac_overflow_ended : mac_overflow_settled, in_place);
        if (f.mac_first == 1 + es5510_dsp::mac_to_serial) {
            emit_store_serial(unsigned(p.mac_register - reg_serial_first) & 7, rdi);
        } else if (to_low) {
            replace_low_half();
        }
        // To the high half: bits 24 up replaced by the output (emit_mac): a sum in range stays; one
        // out of range keeps its bits 0-23 under its sign's limit. The overflow ends. Register 243
        // then reads the output, as it does after a MAC to a serial register; after one to the low
        // half, not.
        mac_known_ = !to_low;
        low_known_ = false;
    }

    // The operands, all read before any result is written: X and Y into rax and rcx, A and B into
    // r8d and edx.
    reg mac_y = rcx;
    // Whether it tests its condition: as its plan says, or (a word whose condition turns) as the
    // way being written out (emit_turning) says.
    const bool tests = f.general && (turn_way_ == turn_tested || (turn_way_ == turn_none && p.conditional));
    const bool mac_in_place =
        !f.mac_first && mac != mac_dead && !tests && product_in_place(mac == mac_accumulates, f.general && p.keeps_latches);
    if (!f.mac_first) {
        if (reads_a) read_a();
        if (alu != alu_dead) read_b();
        low_held_ = !tests;
        if (mac != mac_dead) mac_y = emit_mac_operands(p, from_registers, mac_in_place);
        low_held_ = false;
        keep_codes();
    }
    // A general step's word keeps the operands in the latches, and its codes for the next word,
    // whether it runs or not; a conditional one runs when any code the mask names is set (mask bit
    // 2) or when none is, as the word before kept the codes (word 0: as they are).
    // Every word after it up to the exit latches B, whether it runs or not, and A when it takes
    // two: the state keeps B from the word before the exit, and A from the last word planned to
    // take two (a_latched_after_).
    const bool keeps_latches = f.general && p.keeps_latches;
    if (keeps_latches) {
        if (p.two_operand && !a_latched_after_[size_t(k)]) e_.store(field(c_.alu_stage.a), r8);
        if (k + 1 == c_.plan_exit_) e_.store(field(c_.alu_stage.b), rdx);
    }
    size_t skipped = 0;
    const bool conditional = tests;
    // The overflow as the way that skips the word leaves it.
    const bool skip_overflow_in_accumulator = overflow_in_accumulator_, skip_overflow_matches = overflow_matches_;
    if (conditional) {
        // Looked up by the codes in the chip's table for the mask as it stands (made for it as the
        // sample starts and after every middle step, the only steps that write the mask).
        if (k > 0) {
            e_.movzx8(r9, field(c_.codes_before_));
        } else {
            e_.mov(r9, rbp);
            e_.alu_imm(op_and, r9, 0xff);
        }
        e_.instruction(false, false, {0x80}, op_cmp, at_index(rbx, r9, 0, offset_of_member(c_.condition_met_by_codes_.data())));
        e_.byte(0);
    }
    if (f.general && p.keeps_codes) keep_own_codes();
    if (conditional) skipped = e_.jcc(eq);
    if (mac != mac_dead) {
        // A result the next word's MAC stores over before anything reads it is not stored; then,
        // when nothing reads the output, it is not worked out.
        const int next_k = k + 1;
        const bool next_written_out = next_k < c_.plan_exit_ && forms_[size_t(next_k)].runs_inline;
        const es5510_step_plan& after = c_.plans_[size_t(next_k)];
        const es5510_dsp::plan_form after_form = next_written_out ? forms_[size_t(next_k)] : es5510_dsp::plan_form{};
        const bool stored_over = p.mac_dest != sink && next_written_out && !(after_form.general && (after.conditional || after.turns)) &&
                                 after_form.mac != mac_dead && !after_form.mac_first && after.mac_dest == p.mac_dest &&
                                 after.x != p.mac_dest && after.y != p.mac_dest && after.a != p.mac_dest &&
                                 after.b != p.mac_dest && p.mac_dest != offset_of_member(&c_.gpr[size_t(next_k)]);
        constexpr unsigned halves = es5510_dsp::computed_acc_low | es5510_dsp::computed_acc_high;
        const bool output = (p.mac_dest != sink && !stored_over) || hand_low || (next_reads & halves) ||
                            (!next_inline && (f.hand & halves));
        // Register 242 as a MAC takes it when the next word's MAC alone reads it.
        const uint16_t low_offset = uint16_t(offset_of_member(&c_.computed_values_[0]));
        const es5510_step_plan& next = c_.plans_[size_t(k + 1)];
        const bool low_to_mac = next_inline && (next.x == low_offset || next.y == low_offset) && next.a != low_offset &&
                                next.b != low_offset;
        // A general word's result for a serial register or an accumulator half (form_of allows no
        // other register from 234 on) is stored as the register write stores it, after the latches
        // keep the sum.
        const bool special = f.general && p.mac_special;
        product_latched_ = keeps_latches;
        // Where the path this one joins has the overflow in r11d, not made from the accumulator,
        // the overflow is settled at the join anyway.
        settle_in_mac_ = conditional ? !skip_overflow_in_accumulator && !skip_overflow_matches
                                     : turn_way_ == turn_untested && tested_way_unmatched_;
        if (special) {
            emit_mac(mac == mac_accumulates, low_unused, mac_y, true, mac_overflow_settled, mac_in_place);
        } else {
            emit_mac(mac == mac_accumulates, !hand_low ? low_unused : low_to_mac ? low_for_mac : low_kept, mac_y, output,
                     mac_overflow_left, mac_in_place);
        }
        settle_in_mac_ = false;
        if (keeps_latches) {
            e_.store(field(c_.mac_stage.product), rax, true);
            e_.store(field(c_.mac_stage.result), r14, true);
        }
        if (special && p.mac_register == reg_acc_high) {
            // Bits 24 up replaced by the output: a sum in range stays; one out of range keeps its
            // bits 0-23 under its sign's limit. The overflow ends; register 243 reads the output.
            e_.test(r11, r11);
            const size_t overflowed = e_.jcc(ne);
            const size_t back = e_.size();
            rare_.push_back({[=](emitter& w) {
                w.bind(overflowed);
                replace_high_half(w);
                w.jmp_to(back);
            }});
            overflow_clear_ = true;
        } else if (special && p.mac_register == reg_acc_low) {
            replace_low_half();
            mac_known_ = false;
        } else if (special) {
            emit_store_serial(unsigned(p.mac_register - reg_serial_first) & 7, rdi);
        }
        if (p.mac_dest != sink && !stored_over) {
            // Masked in place, unless the next word's MAC takes the output (sign-extended, it is
            // one multiply there).
            const es5510_step_plan& next = c_.plans_[size_t(k + 1)];
            const uint16_t high = uint16_t(offset_of_member(&c_.computed_values_[1]));
            if (next_inline && (next.x == high || next.y == high)) {
                e_.mov(rax, rdi);
                e_.alu_imm(op_and, rax, 0xffffff);
                e_.store(at(rbx, p.mac_dest), rax);
            } else {
                e_.alu_imm(op_and, rdi, 0xffffff);
                e_.store(at(rbx, p.mac_dest), rdi);
                mac_masked_ = true;
            }
        }
    }

    // The ALU's result, into result.
    reg result = rdx;
    if (alu == alu_add_quiet) {
        // Both read moved to the top of 32 bits: the host's overflow is the 24-bit sum's.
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
        emit_add(true, add_shifted, signed_b);
        result = r8;
    } else if (alu == alu_any) {
        // The codes of a conditional general word land from CMP alone (MOV changes none).
        const bool lands = !tests || p.operation == CMP || p.operation == MOV;
        if (!lands) e_.mov(r10, rbp, true);
        result = emit_operation(p.operation, add_shifted, signed_b);
        if (!lands) e_.mov(rbp, r10, true);
    }
    // An ALU that may set the codes leaves codes_before_ behind them.
    if (alu == alu_add || alu == alu_any) codes_stored_ = false;

    const bool stores = ram == ram_delay_write || ram == ram_table_write;
    const bool takes_head = stores || ram == ram_delay_read_drop || ram == ram_io_write;
    const bool pushes = alu != alu_dead && (out == out_queue || out == out_both);
    // (A word that tests its condition pushes only when it holds, and takes the head either way:
    // as two, the push then the take, which leave the queue as the two at once do.)
    const bool takes_pushed = takes_head && pushes && !conditional;
    if (alu != alu_dead) {
        if ((out == out_register || out == out_both) && p.alu_dest != sink) {
            if ((alu == alu_mov || alu == alu_any) && !(p.operation == MOV && holds_24_bits(p.b))) {
                // A result pushed too, or kept in the latches, goes there as it is: masked in a copy then.
                const reg masked = pushes || keeps_latches ? rax : result;
                if (masked != result) e_.mov(masked, result);
                e_.alu_imm(op_and, masked, 0xffffff);
                e_.store(at(rbx, p.alu_dest), masked);
            } else {
                e_.store(at(rbx, p.alu_dest), result);
            }
            // What the next word reads from there is in r8d still (a conditional word's, on one way).
            const bool in_r8 = result == r8 && !((alu == alu_mov || alu == alu_any) && !(p.operation == MOV && holds_24_bits(p.b)) &&
                                                 (pushes || keeps_latches));
            const int32_t registers = offset_of_member(c_.gpr.data());
            if (in_r8 && !conditional && p.alu_dest >= registers && p.alu_dest < registers + int32_t(sizeof(c_.gpr)))
                r8_holds_ = p.alu_dest;
        }
        if (out == out_serial) emit_store_serial(p.serial_dest, result);
        if (takes_pushed && queue_settled_) {
            // The same with its entries alike and its count 0 or 1, which it keeps.
            e_.alu_imm(op_cmp, field(c_.dol_count), 0);
            const size_t holds = e_.jcc(ne);
            e_.mov(rcx, result);
            const size_t back = e_.size();
            const x86::operand first = field(c_.dol[0]), second = field(c_.dol[1]);
            rare_.push_back({[=](emitter& w) {
                w.bind(holds);
                w.load(rcx, first);
                w.store(first, result);
                w.store(second, result);
                w.jmp_to(back);
            }});
            if (stores) {
                e_.shift(op_shr, rcx, 8);
                emit_store_dram(rcx);
            }
        } else if (takes_pushed) {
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
        if (keeps_latches) e_.store(field(c_.alu_stage.result), result);
    }
    if (conditional) {
        // Both ways on with the overflow joined and nothing known of the MAC's output.
        join_overflow(skip_overflow_in_accumulator, skip_overflow_matches, skipped);
        mac_known_ = low_known_ = overflow_clear_ = false;
        // The queue as one way or the other left it.
        if (pushes) queue_settled_ = false;
    }
    if (word_read && read_into >= 0) {
        // The 16-bit word sign-extended (the MACs that take it move their products for that).
        e_.movsx16(reg(read_into), at_index(r15, rsi, 1), true);
    }
    if (stores && !takes_pushed) {
        e_.load(rcx, field(c_.dol[0]));
        e_.shift(op_shr, rcx, 8);
        emit_store_dram(rcx);
    }
    if (takes_head && !takes_pushed && queue_settled_) {
        // Entries alike: the count to 0.
        e_.store_imm(field(c_.dol_count), 0);
    } else if (takes_head && !takes_pushed) {
        e_.load(rax, field(c_.dol[1]));
        e_.store(field(c_.dol[0]), rax);
        e_.load(rax, field(c_.dol_count));
        e_.test(rax, rax);
        const size_t empty = e_.jcc(le);
        e_.alu_imm(op_sub, rax, 1);
        e_.store(field(c_.dol_count), rax);
        e_.bind(empty);
    }

    // Any word that takes the head leaves the entries alike and at most one; a push alone, not.
    if (takes_head) queue_settled_ = true;
    else if (pushes) queue_settled_ = false;

    // What the word after reads, for a step function: as the step would hand it.
    if (!next_inline && f.hand) {
        if ((f.hand & es5510_dsp::computed_acc_low) && low_for_mac_) {
            e_.mov(rax, r9);
            e_.shift(op_shr, rax, 8);
            e_.store(field(c_.computed_values_[0]), rax);
        } else if (f.hand & es5510_dsp::computed_acc_low) {
            e_.store(field(c_.computed_values_[0]), r9);
        }
        if (f.hand & es5510_dsp::computed_acc_high) {
            if (!mac_masked_) {
                e_.mov(rax, rdi);
                e_.alu_imm(op_and, rax, 0xffffff);
            }
            e_.store(field(c_.computed_values_[1]), mac_masked_ ? rdi : rax);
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
    for (int k = exit - 2; k >= 0; --k)
        a_latched_after_[size_t(k)] =
            a_latched_after_[size_t(k + 1)] || (!forms_[size_t(k + 1)].middle && c_.plans_[size_t(k + 1)].two_operand);
    // The read words only written-out MACs read, up to a last one with no call between: kept in
    // r12 or r13 from the read to that MAC (a word's MAC reads before its own read is made). Not
    // word 0's, which the second entry passes by.
    std::array<int, es5510_fields::program_size> last_reader{};
    std::array<bool, es5510_fields::program_size> in_memory{};
    last_reader.fill(-1);
    const auto slot_of = [&](uint16_t offset) {
        const int32_t slot = int32_t(offset) - offset_of_member(c_.read_values_.data());
        return slot >= 0 && slot < int32_t(sizeof(c_.read_values_)) && slot % 4 == 0 ? slot / 4 : -1;
    };
    for (int k = 0; k <= exit; ++k) {
        const es5510_step_plan& p = c_.plans_[size_t(k)];
        if (k == exit || !forms_[size_t(k)].runs_inline) {
            for (uint16_t offset : {p.x, p.y, p.a, p.b, p.dil_source})
                if (const int slot = slot_of(offset); slot >= 0) in_memory[size_t(slot)] = true;
            continue;
        }
        // A written-out word reads what its MAC and its ALU take.
        const es5510_dsp::plan_form& f = forms_[size_t(k)];
        const bool mac_reads = f.mac != mac_dead || f.mac_first;
        const bool alu_reads_a = f.alu == alu_add || f.alu == alu_add_quiet || (f.alu == alu_any && takes_two_operands(p.operation));
        for (uint16_t offset : {p.x, p.y})
            if (const int slot = slot_of(offset); slot >= 0 && mac_reads) last_reader[size_t(slot)] = std::max(last_reader[size_t(slot)], k);
        if (const int slot = slot_of(p.a); slot >= 0 && alu_reads_a) in_memory[size_t(slot)] = true;
        if (const int slot = slot_of(p.b); slot >= 0 && f.alu != alu_dead) in_memory[size_t(slot)] = true;
    }
    slot_regs_.fill(-1);
    {
        std::array<int, 2> held_until{-1, -1};   // r12, r13: the position of the last MAC to read them
        for (int k = 1; k < exit; ++k) {
            for (int& until : held_until)
                if (until == k) until = -1;
            const uint32_t ram = forms_[size_t(k)].ram;
            const bool reads = ram == ram_delay_read || ram == ram_delay_read_drop || ram == ram_table_read;
            const int last = last_reader[size_t(k)];
            if (!forms_[size_t(k)].runs_inline || !reads || !read_slots_[size_t(k)] || in_memory[size_t(k)] || last <= k) continue;
            bool straight = true;
            for (int j = k + 1; j <= last; ++j) straight = straight && forms_[size_t(j)].runs_inline;
            if (!straight) continue;
            for (size_t r = 0; r < held_until.size(); ++r) {
                if (held_until[r] >= 0) continue;
                held_until[r] = last;
                slot_regs_[size_t(k)] = int8_t(r == 0 ? x86::r12 : x86::r13);
                break;
            }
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
    for (int k = 0; k < es5510_fields::program_size; ++k) {
        r_.sites[size_t(k)].count = 0;
        r_.sites[size_t(k)].test_jump = 0;
    }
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
            mac_known_ = low_known_ = queue_settled_ = overflow_clear_ = overflow_matches_ = false;
            r8_holds_ = -1;
            codes_stored_ = false;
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
            word_ = k;
            if (f.general && c_.plans_[size_t(k)].turns)
                emit_turning(k, f, prev_inline, next_inline, next_reads);
            else
                emit_inline(k, f, prev_inline, next_inline, next_reads);
            word_ = -1;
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
    // The rest of the sample through the chip's own plans, by the function the plan holds then (as
    // emit_call takes it).
    for (const auto& [jumps, j] : bailouts) {
        for (size_t jump : jumps) e_.bind(jump);
        e_.mov(rdi, rbx, true);
        e_.lea(rsi, field(c_.plans_[size_t(j)]), true);
        e_.load(rax, field(c_.plans_[size_t(j)].run), true);
        e_.call(rax);
        e_.jmp_to(epilogue);
    }
    for (const rare_path& r : rare_) r.emit(e_);
    e_.finish();
    const void* routine = r_.pages->install(e_.bytes, bool(c_.patched_code));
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

bool es5510_dsp::written_out_operation(uint8_t operation) {
    switch (operation) {
    case ADD: case SUB: case ADDU: case SUBU: case CMP: case AND: case OR: case XOR:
    case ABS: case MOV: case LS15: case DIFF: case ASR: return true;
    default: return false;
    }
}

// Code for the plans as they stand, into a free place of the routine set or the place of the one
// chosen least recently; chosen at once.
void es5510_dsp::generate_code(const std::vector<plan_form>& forms) {
    code_.stale = false;
    code_.compare = false;
    code_.settled = 0;
    code_.stale_run = 0;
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
    if (!r.sites) r.sites = std::make_unique<es5510_generated::routine_set_entry::operand_sites[]>(size_t(program_size));
    es5510_code_writer writer(*this, forms, r);
    if (writer.write()) {
        ++routines_written;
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
    const auto take = [this](es5510_generated::routine_set_entry& r) {
        code_.choose(r);
        const uint32_t wait = uint32_t(generated_code_wait) << code_.wait_shift;
        code_.came_back = code_.came_back || (code_.ran_without != 0 && code_.ran_without <= wait);
        code_.ran_without = 0;
        return true;
    };
    // The routine chosen last (the first the others would be compared after) with nothing marked
    // (the plans written since it was compared patched into it): taken at once.
    if (es5510_generated::routine_set_entry* const c = code_.chosen;
        c && c->nothing_marked() && c->routine && c->made_exit == plan_exit_ && code_fits_memory(*c))
        return take(*c);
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
            // (Nothing marked: a routine patched for the plans written since it was compared.)
            if (r.differs[n] == 0) continue;
            const uint64_t upto = exit - int(n * 64) >= 63 ? ~uint64_t(0) : (uint64_t(2) << (exit - int(n * 64))) - 1;
            const uint64_t marked = r.differs[n] & upto;
            const es5510_step_plan* const made = &r.made_for[n * 64];
            const es5510_step_plan* const now = &plans_[n * 64];
            uint64_t left = marked;
            for (; left != 0; left &= left - 1) {
                const int k = std::countr_zero(left);
                if (std::memcmp(&made[k], &now[k], sizeof(es5510_step_plan)) != 0) {
                    same = false;
                    break;
                }
            }
            // The positions found alike are so no more; the one that differs, if any, stays.
            r.differs[n] &= ~(marked ^ left);
        }
        if (same) return take(r);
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

[[gnu::always_inline]] inline int es5510_dsp::patch_kind(uint16_t offset) const {
    const auto within = [offset, this](const auto& array) {
        const unsigned from = unsigned(offset) - offset_of(array.data());
        return from < sizeof(array) && from % sizeof(array[0]) == 0;
    };
    if (within(gpr) || within(fixed_values_)) return 1;
    if (within(serial_values_)) return 2;
    for (const void* field : {static_cast<const void*>(&delay_length), static_cast<const void*>(&table_a_base),
                              static_cast<const void*>(&table_b_base), static_cast<const void*>(&delay_base),
                              static_cast<const void*>(&signal_reg)})
        if (offset == uint16_t(static_cast<const char*>(field) - reinterpret_cast<const char*>(this))) return 2;
    return 0;
}

// The operands of a word the code writes out (Y and B, as replan_operands moves them) moved in the
// code itself, where every place it reads them from the chip is known (the writer notes them, each
// with the operand it reads) and the code around those places would be written the same for the
// new offsets: both of the same kind (patch_kind: not a read slot, whose read may be left out or
// kept in a register by who reads it, nor a register worked out from the accumulator or the
// codes), and neither one the result the word before leaves unstored for this word's MAC to store
// over. A patch that can be made can be made back. The code changes through the pages' other
// mapping, between samples (a tool that runs translations of the code it keeps must check every
// store for code, as valgrind's --smc-check=all does).
[[gnu::always_inline]] inline bool es5510_dsp::patch_written_out(es5510_generated::routine_set_entry& r, uint8_t w,
                                                                   const es5510_step_plan& before) {
    if (!patched_code || !r.pages->patchable()) return false;
    const es5510_step_plan& now = plans_[w];
    es5510_generated::routine_set_entry::operand_sites& s = r.sites[w];
    if (s.count > s.limit) return false;
    // An operand moves between places of one kind, neither the register the word before leaves
    // its MAC result unstored in. (Inline: the compiler leaves a plain lambda out of line.)
    const auto stored_over = [&] { return w > 0 && r.made_for[w - 1].mac_dest == before.mac_dest; };
    const auto movable = [&](uint16_t from, uint16_t to) __attribute__((always_inline)) {
        if (from == to) return true;
        const int kind = patch_kind(from);
        return kind != 0 && kind == patch_kind(to) && !((from == before.mac_dest || to == before.mac_dest) && stored_over());
    };
    if (!movable(before.y, now.y) || !movable(before.b, now.b)) return false;
    // The sites hold the offsets the code reads now, those of the plan it was made for; those of
    // another operand (0) never move.
    for (unsigned i = 0; i < s.count; ++i) {
        if (s.operand[i] == 0) continue;
        const uint16_t to = s.operand[i] == 1 ? now.y : now.b;
        if (to == s.offset[i]) continue;
        r.pages->patch32(s.at[i], to);
        s.offset[i] = to;
    }
    ++written_code_patches;
    return true;
}

template <class Patch>
void es5510_dsp::patch_kept_routines(uint8_t w, const es5510_step_plan& before, Patch patch) {
    const size_t n = size_t(w) / 64;
    const uint64_t bit = uint64_t(1) << (w % 64);
    for (es5510_generated::routine_set_entry& r : code_.kept) {
        if (!r.routine) continue;
        // (A position marked in neither has the routine's plan the same as the plans'.)
        if ((((r.differs[n] | code_.written[n]) & bit) != 0 && std::memcmp(&r.made_for[w], &before, sizeof before) != 0) ||
            !patch(r)) {
            r.differs[n] |= bit;
            continue;
        }
        r.made_for[w] = plans_[w];
        r.differs[n] &= ~bit;
    }
}

// A routine whose plan at the position is the one before the rewrite is made for the new plan
// when it reads the operands from its step functions' copy of the plan (the position runs through
// its step function), when the code written out for the position reads them where they can be
// moved (patch_written_out), or when it does not read them at all (the position is past its
// exit). (The plan differs from before in Y and B alone.)
void es5510_dsp::patch_kept_code(uint8_t w, const es5510_step_plan& before) {
    const es5510_step_plan& now = plans_[w];
    patch_kept_routines(w, before, [&](es5510_generated::routine_set_entry& r) {
        const bool called = w < r.made_exit && r.calls(w);
        if (!(w >= r.made_exit || called || patch_written_out(r, w, before))) return false;
        if (called) {
            r.unchained[w].y = now.y;
            r.unchained[w].b = now.b;
        }
        ++code_.patches;
        return true;
    });
}

// A routine made for the plan of a position before its word's condition turned, made for the plan
// now: the position past the routine's exit (which it does not run), run through its step function
// from the routine's copy of the plans (the copy takes the new test, and the new function unless
// the position starts a run of calls, whose function the code takes from the plans), or written
// out with the jumps its condition sets (switched through the pages' other mapping, between
// samples).
bool es5510_dsp::patch_turn(es5510_generated::routine_set_entry& r, uint8_t w) {
    const es5510_step_plan& now = plans_[w];
    if (w >= r.made_exit) return true;
    if (r.calls(w)) {
        es5510_step_plan& copy = r.unchained[w];
        if (copy.run != &return_step) copy.run = now.run;
        copy.conditional = now.conditional;
        return true;
    }
    const es5510_generated::routine_set_entry::operand_sites& s = r.sites[w];
    if (!patched_code || !r.pages->patchable() || s.test_jump == 0) return false;
    r.pages->patch32(s.test_jump, now.conditional ? 0 : s.test_skip);
    return true;
}

// The kept routines made for the plan before the turn (the plan differs from before in conditional
// and run alone), switched by patch_turn where it can.
void es5510_dsp::patch_turned_code(uint8_t w, const es5510_step_plan& before) {
    patch_kept_routines(w, before, [&](es5510_generated::routine_set_entry& r) { return patch_turn(r, w); });
}
