// The ALU's landing as code: each operation with the flags its word must make, the result's
// registers and the queue's push.
#include "sound/es5510/es5510_code_writer.h"

#include "sound/es5510/es5510.h"
#include "sound/es5510/es5510_step.h"

#include <bit>
#include <cstddef>

namespace es5510_code_facts {

using namespace x86;

namespace {

// The codes' bits in `bits` (nothing else set there when all are needed, or when exact says it
// holds no others) merged into ebp's low byte, the mask above it kept.
void merge(emitter& e, reg bits, uint8_t needed, bool exact = false) {
    if (needed == 0) return;
    if (needed != 0xf8 && !exact) e.alu_imm(op_and, bits, needed);
    e.alu_imm(op_and, rbp, ~uint32_t(needed));
    e.alu(op_or, rbp, bits);
}

}  // namespace

void code_writer::alu_landing(const slot_key& k) {
    const word_fields& p = k.prev;
    const bool keep = (k.facts.alu & alu_keep) != 0;
    const dest_class d = dest_of(p.a);
    const bool to_register = (p.alu_dest & dest_register) && d != dc_none && !(d == dc_ccr && p.update);
    const bool to_queue = (p.alu_dest & dest_queue) != 0;
    const bool result = keep || to_register || to_queue;
    bool clean_result = true;
    if (add_type_op(p.op)) {
        // A sum that only goes to a register is stored from where it was made.
        const bool only_gpr = to_register && d == dc_gpr && !keep && !to_queue;
        const reg made = add_landing(k, result, clean_result, only_gpr);
        if (made != rax) {
            hot().store(field(chip_.gpr[p.a]), made);
            return;
        }
    } else {
        other_landing(k, clean_result);
    }
    if (keep) hot().store(field(chip_.alu_stage.result), rax);
    if (to_register) store_result(p.a, clean_result, to_queue);
    if (!to_queue) return;
    // A push the same step's queue drop follows, the count known: left to store_and_drop, which
    // writes only what the drop leaves (nothing at all for an empty queue whose entries are alike).
    if (k.facts.prev_exec == exec_always && (p.access != access_read) && single_count(queue_)) {
        push_held_ = true;
        return;
    }
    push(rax);
}

// ADD, SUB, ADDU, SUBU, CMP and DIFF: the sum of the operands moved up 8 bits, so that the host's
// sign, zero and overflow flags are the 24-bit sum's N, Z and V, and its carry the carry out of 24
// bits (CY, when the operands have nothing above bit 23; else CY is bit 24 of the 32-bit sum).
// Where the word makes flags, seto and lahf take them into eax (the sum is made apart then):
// a word's codes are often what the next word adds or tests, and pushf with a pop would put a
// trip through the stack on that chain. An overflow of a saturating operation takes the cold way.
reg code_writer::add_landing(const slot_key& k, bool result, bool& clean_result, bool in_place) {
    const word_fields& p = k.prev;
    const uint8_t op = p.op;
    const uint8_t flags = k.facts.flags;
    const bool sub = op == SUB || op == SUBU || op == CMP || op == DIFF;
    const bool saturate = op == ADD || op == SUB || op == CMP;
    const bool fixes_carry = (flags & flag_cy) &&
        (((op == ADD || op == ADDU) && !(clean(p.a_class) && clean(p.b_class))) ||
         ((op == SUB || op == SUBU || op == CMP) && !clean(p.a_class)));
    const bool a_counts = fixes_carry && !clean(p.a_class), b_counts = fixes_carry && !sub && !clean(p.b_class);
    // With flags the sum is made apart from eax: in r8d itself where the ALU latch takes a new A in
    // this step and nothing reads the old one after the sum (CMP's result does, and so does the
    // carry of two operands wider than 24 bits), else in edx.
    const bool a_taken_again = k.word.fetch == 2 && (k.facts.latch & latch_a);
    const reg sum = !flags ? rax : a_taken_again && op != CMP && op != DIFF && !(a_counts && b_counts) ? r8 : rdx;
    // The result where the sum is made, when the caller takes it from there (not CMP's, which is A).
    const reg out = in_place && op != CMP ? sum : rax;
    // eax made zero (a fresh value, not the last one written to rax) for seto and lahf to fill; or,
    // where one operand's bit 24 turns the carry, that bit in eax's bit 16 (the table's second half
    // has the carry turned): the shift that moves the operand up leaves it in the host's carry. The
    // codes and the mask are read as a byte sign-extended: bit 16 is their sign, held moved up or
    // not, and is taken from the latch itself, which keeps the shift and the sum off the way to
    // the index.
    const bool one_counts = a_counts != b_counts;
    const uint8_t counting = a_counts ? p.a_class : p.b_class;
    const bool byte_counts = one_counts && (counting == oc_ccr || counting == oc_cmr);
    // An ADD of the codes as B takes its codes whole from the table, their own bits 0-2 in the
    // index, where B was latched in this sample (from step 1 on: the host may write the codes
    // between samples) and nothing wrote the codes since (the word's MAC landing alone lies
    // between): B, moved up, holds those bits in bits 8-10 and its sign in bits 16-31. And where
    // the next word latches the codes as B too and this landing always runs, the table gives that
    // latch as well (sign-extended, the entry is the codes moved up), off the way through ebp.
    const bool whole = op == ADD && b_counts && !a_counts && p.b_class == oc_ccr && k.position >= 1 &&
                       !(p.uses & uses_mac_writes_ccr);
    const word_fields& w = k.word;
    const bool gives_b = whole && k.facts.prev_exec == exec_always && w.fetch >= 1 && (k.facts.latch & latch_b) &&
                         w.b_class == oc_ccr && shifted_b(w);
    const auto carry_into_index = [&] {
        hot().alu(op_sbb, rax, rax);
        hot().alu_imm(op_and, rax, 0x10000);
    };
    const auto finish = [&](emitter& e, bool saturated) {
        // eax: the overflow in al and lahf's byte in ah (and a carry to turn in bit 16, and the
        // codes' bits 0-2 in bits 1-3), the table's index; the codes are the entry's high byte.
        const int32_t table = off(chip_.code_area_.add_flags.data()) + (saturated ? 2 : 0);
        const operand codes = at_index(rbx, rax, 1, table + 1);
        if (flags && !saturated && whole) {
            e.load8(rbp, codes);
            if (gives_b) {
                e.movsx16(r9, at_index(rbx, rax, 1, table));
                b_given_ = true;
            }
        } else if (flags && !saturated && !(a_counts && b_counts)) {
            // The entry is all five codes, straight into ebp's low byte. Those the word need not make
            // (no word reads them before they are made again) take a value as good as the one they held.
            e.alu_imm(op_and, rbp, ~uint32_t(0xf8));
            e.alu8(op_or, rbp, codes);
        } else if (flags) {
            e.movzx8(rcx, codes);
            // A saturated sum takes its limit's N (B's sign: the sum's own N turned) and is not zero.
            if (saturated) {
                e.alu_imm(op_xor, rcx, 0x80);
                e.alu_imm(op_and, rcx, 0xf7);
            }
            if (a_counts && b_counts) {
                // Bit 24 of the 32-bit sum is the carry out of 24 bits turned by each operand's own
                // bit 24 (a clean operand's is 0, and so is a subtraction's negated B): both here.
                e.mov(r10, r8);
                e.alu(op_xor, r10, r9);
                e.shift(op_shr, r10, 18);
                e.alu_imm(op_and, r10, flag_cy);
                e.alu(op_xor, rcx, r10);
            }
            merge(e, rcx, flags);
            if (gives_b) {
                e.movsx8(r9, direct(rbp));
                e.shift(op_shl, r9, 8);
            }
        }
        if (!result) return;
        if (op == CMP) {
            e.mov(rax, r8);
            if (shifted_a(p)) e.shift(op_shr, rax, 8);
            return;
        }
        if (sum != out) e.mov(out, sum);
        if (saturated) {
            // The limit of B's sign: an overflow leaves the sum with the other sign.
            e.not_(out);
            e.shift(op_shr, out, 31);
            e.alu_imm(op_add, out, 0x7fffff);
        } else {
            e.shift(op_shr, out, 8);
        }
    };
    if (op == CMP && !flags) {
        // CMP's result is A whether or not the difference overflows: without flags, no difference.
        clean_result = clean(p.a_class);
        finish(hot(), false);
        return rax;
    }
    if (whole) {
        hot().mov(rax, r9);
        hot().shift(op_shr, rax, 7);
        hot().alu_imm(op_and, rax, 0x1000e);
    } else if (byte_counts) {
        hot().mov_imm(rax, 0x10000);
        hot().alu(op_and, rax, a_counts ? r8 : r9);
    } else if (flags && !one_counts) {
        hot().alu(op_xor, rax, rax);
    }
    // B moved up 8 bits (negated for a subtraction) in ecx, or, for an ADD of a B held moved up
    // already, r9d itself.
    const reg b_up = !sub && shifted_b(p) ? r9 : rcx;
    // B moved up (and negated) in r, its shift's carry into the index where it turns the carry.
    const auto make_b = [&](reg r) {
        hot().mov(r, r9);
        if (!shifted_b(p)) hot().shift(op_shl, r, 8);
        if (b_counts && !a_counts && !byte_counts) carry_into_index();
        if (sub) hot().neg(r);
    };
    if (shifted_a(p) && sum != r8 && b_up == rcx && !b_counts) {
        // A held moved up already (a clean A, of ADD to CMP: its bit 24 turns no carry) and B's
        // shift turning none either: B is made where the sum goes and A added to it (a sum's
        // flags are the same either way round).
        make_b(sum);
        hot().alu(op_add, sum, r8);
    } else {
        if (op == DIFF) {
            hot().mov_imm(sum, 0x7fffff00);
        } else {
            if (sum != r8) hot().mov(sum, r8);
            if (!shifted_a(p)) hot().shift(op_shl, sum, 8);
            if (a_counts && !b_counts && !byte_counts) carry_into_index();
        }
        if (b_up == rcx) make_b(rcx);
        hot().alu(op_add, sum, b_up);
    }
    // A saturating sum goes the cold way when it overflows: the hot way's overflow is 0 (al stays
    // as it is, 0), the cold way's 1 (the table's next entry).
    if (flags) {
        if (!saturate) hot().setcc(o, rax);
        hot().lahf();
    }
    if (op == CMP) clean_result = clean(p.a_class);
    if (!saturate || !(result || flags)) {
        finish(hot(), false);
        return result ? out : rax;
    }
    const size_t overflow = hot().jcc(o);
    finish(hot(), false);
    const size_t resume = hot().size();
    jump_to_cold(overflow);
    finish(cold(), true);
    cold_jmp_back_to(resume);
    return result ? out : rax;
}

// The other operations, each with the flags it makes (N and Z; N and CY; V and Z).
void code_writer::other_landing(const slot_key& k, bool& clean_result) {
    const word_fields& p = k.prev;
    const uint8_t flags = k.facts.flags;
    switch (p.op) {
    case AND:
    case OR:
    case XOR: {
        hot().mov(rax, r8);
        hot().alu(p.op == AND ? op_and : p.op == OR ? op_or : op_xor, rax, r9);
        clean_result = clean(p.a_class) && clean(p.b_class);
        const uint8_t needed = flags & (flag_n | flag_z);
        if (!needed) return;
        // Z in r10 (bit 3 once moved), N (bit 23) in edx's bit 7, each alone in its register.
        if (needed & flag_z) {
            hot().alu(op_xor, r10, r10);
            hot().test(rax, rax);
            hot().setcc(eq, r10);
        }
        if (needed & flag_n) {
            hot().mov(rdx, rax);
            hot().shift(op_shr, rdx, 16);
            hot().alu_imm(op_and, rdx, flag_n);
        }
        if (needed == flag_z) hot().shift(op_shl, r10, 3);
        else if (needed == (flag_n | flag_z)) hot().lea(rdx, at_index(rdx, r10, 3));
        merge(hot(), needed == flag_z ? r10 : rdx, needed, true);
        return;
    }
    case ABS: {   // one's complement of a negative B
        const uint8_t needed = flags & (flag_n | flag_cy);
        hot().mov(rax, r9);
        hot().mov(rcx, rax);
        hot().shift(op_shl, rcx, 8);
        hot().shift(op_sar, rcx, 31);
        if (needed) hot().mov(rdx, rcx);
        hot().alu_imm(op_and, rcx, 0xffffff);
        hot().alu(op_xor, rax, rcx);
        clean_result = clean(p.b_class);
        if (!needed) return;
        hot().alu_imm(op_and, rdx, flag_cy);
        merge(hot(), rdx, needed);
        return;
    }
    case MOV:
        hot().mov(rax, r9);
        clean_result = clean(p.b_class);
        return;
    case ASL2:
    case ASL8: {
        const uint8_t count = p.op == ASL2 ? 2 : 8;
        const uint32_t z_mask = p.op == ASL2 ? 0x3fffff : 0xffff;
        // B shifted and compared with itself straight from r9 (its low 32 bits, as a move would
        // take them).
        hot().mov(rcx, r9);
        hot().shift(op_shl, rcx, count);
        hot().mov(rdx, r9);
        hot().alu(op_xor, rdx, rcx);
        hot().bt_imm(rdx, 23);
        const size_t overflow = hot().jcc(b);
        // No overflow: V clear, Z from the bits that stay below bit 24.
        if (const uint8_t needed = flags & (flag_v | flag_z)) {
            hot().alu(op_xor, r10, r10);
            hot().test_imm(direct(r9), z_mask);
            hot().setcc(eq, r10);
            hot().shift(op_shl, r10, 3);
            merge(hot(), r10, needed);
        }
        hot().mov(rax, rcx);
        clean_result = false;
        const size_t resume = hot().size();
        // An overflow: the limit of B's sign, N its sign, V set, Z clear.
        jump_to_cold(overflow);
        cold().mov(rdx, r9);
        cold().shift(op_shr, rdx, 23);
        cold().alu_imm(op_and, rdx, 1);
        if (const uint8_t needed = flags & (flag_n | flag_v | flag_z)) {
            cold().mov(r10, rdx);
            cold().shift(op_shl, r10, 7);
            cold().alu_imm(op_or, r10, flag_v);
            merge(cold(), r10, needed);
        }
        cold().lea(rax, at(rdx, 0x7fffff));
        cold_jmp_back_to(resume);
        return;
    }
    case LS15: {
        const uint8_t needed = flags & (flag_n | flag_cy);
        hot().mov(rax, r9);
        if (needed) hot().mov(rdx, rax);
        hot().alu_imm(op_and, rax, 0xff);
        hot().shift(op_shl, rax, 15);
        if (!needed) return;
        hot().shift(op_shr, rdx, 17);
        hot().alu_imm(op_and, rdx, flag_cy);
        merge(hot(), rdx, needed);
        return;
    }
    case ASR:
        hot().mov(rax, r9);
        hot().mov(rcx, rax);
        hot().alu_imm(op_and, rcx, 0x800000);
        hot().shift(op_sar, rax, 1);
        hot().alu(op_or, rax, rcx);
        clean_result = clean(p.b_class);
        if (const uint8_t needed = flags & (flag_n | flag_cy)) {
            hot().mov(rdx, r9);
            hot().shift(op_shr, rdx, 16);
            hot().alu_imm(op_and, rdx, flag_n);
            hot().mov(r10, r9);
            hot().alu_imm(op_and, r10, 1);
            hot().shift(op_shl, r10, 6);
            hot().alu(op_or, rdx, r10);
            merge(hot(), rdx, needed);
        }
        return;
    default:   // END
        hot().alu(op_xor, rax, rax);
        return;
    }
}

// A result in eax written to a register as the register file takes it; eax is kept when asked.
void code_writer::store_result(uint8_t n, bool clean_value, bool keep_value) {
    switch (dest_of(n)) {
    case dc_gpr:
        if (clean_value) {
            hot().store(field(chip_.gpr[n]), rax);
        } else if (!keep_value) {
            hot().alu_imm(op_and, rax, 0xffffff);
            hot().store(field(chip_.gpr[n]), rax);
        } else {
            hot().mov(rcx, rax);
            hot().alu_imm(op_and, rcx, 0xffffff);
            hot().store(field(chip_.gpr[n]), rcx);
        }
        return;
    case dc_none: return;
    case dc_serial: {
        // The 16 bits below the top byte of 24.
        const reg top = keep_value ? rcx : rax;
        if (keep_value) hot().mov(rcx, rax);
        hot().shift(op_shr, top, 8);
        hot().store16(field(chip_.serial_regs[size_t(n - reg_serial_first)]), top);
        return;
    }
    case dc_acc_low:
    case dc_acc_high:
        write_accumulator_half(hot(), dest_of(n) == dc_acc_high);
        return;
    case dc_memory_size: {
        // The size is the count of the value's low one bits, up to 24: the lowest one of the value
        // plus one, which lies at that count below 24 (bit 31 set, bsf finds one at 24 or above
        // for a value whose low 24 bits are all ones; those rows repeat the 24th). The masks, the
        // increment and the count are that count's row of
        // the code area's table, stored in one piece (its last three bytes fall in the padding
        // before the delay line's length); the address mask is the count's too.
        static_assert(offsetof(es5510_fields, memory_high_mask) == offsetof(es5510_fields, memory_low_mask) + 4 &&
                      offsetof(es5510_fields, memory_increment) == offsetof(es5510_fields, memory_low_mask) + 8 &&
                      offsetof(es5510_fields, memory_shift) == offsetof(es5510_fields, memory_low_mask) + 12 &&
                      offsetof(es5510_fields, delay_length) == offsetof(es5510_fields, memory_low_mask) + 16);
        const int32_t sizes = off(chip_.code_area_.memory_sizes.data());
        hot().lea(rcx, at(rax, 1));
        hot().alu_imm(op_or, rcx, 0x80000000u);
        hot().bsf(rcx, rcx);
        hot().load(rdx, at_index(rbx, rcx, 2, off(chip_.code_area_.address_masks.data())));
        hot().store(field(chip_.code_area_.address_mask), rdx);
        hot().shift(op_shl, rcx, 4);
        hot().load_xmm0(at_index(rbx, rcx, 0, sizes));
        hot().store_xmm0(field(chip_.memory_low_mask));
        return;
    }
    case dc_field: {
        const int32_t& f = register_field(n);
        if (clean_value) {
            hot().store(field(f), rax);
        } else {
            const reg low = keep_value ? rcx : rax;
            if (keep_value) hot().mov(rcx, rax);
            hot().alu_imm(op_and, low, 0xffffff);
            hot().store(field(f), low);
        }
        if (n == reg_delay_length && line_kept_) note_line_units();
        return;
    }
    case dc_ccr: hot().store8(direct(rbp), rax); return;
    case dc_cmr:
        // Stored, and in ebp's second byte, the codes kept below it.
        hot().store8(field(chip_.cmr), rax);
        hot().movzx8(rcx, direct(rax));
        hot().shift(op_shl, rcx, 8);
        hot().movzx8(rbp, direct(rbp));
        hot().alu(op_or, rbp, rcx);
        return;
    }
}

// eax written to an accumulator half (eax kept): the low half replaces bits 0-23, the whole then
// sign-extended from bit 47; the high half is a signed value above the low 24 bits, and ends an
// overflow.
void code_writer::write_accumulator_half(emitter& e, bool high) {
    e.mov(rcx, rax);
    if (!high) {
        e.alu_imm(op_and, rcx, 0xffffff);
        e.alu_imm(op_and, r14, 0xff000000u, true);
        e.alu(op_or, r14, rcx, true);
        e.shift(op_shl, r14, 16, true);
        e.shift(op_sar, r14, 16, true);
        return;
    }
    e.shift(op_shl, rcx, 8);
    e.movsxd(rcx, direct(rcx));
    e.shift(op_shl, rcx, 16, true);
    e.alu_imm(op_and, r14, 0xffffff);
    e.alu(op_add, r14, rcx, true);
    e.store_imm8(field(chip_.mac_overflow), 0);
}

// A value pushed onto the queue: with two entries queued the oldest goes.
void code_writer::push(reg value) {
    const uint8_t counts = queue_ & 7;
    const uint8_t pushed = uint8_t(((counts << 1) & 6) | ((counts & 4) ? 4 : 0));
    if (single_count(counts)) {
        const int c = std::countr_zero(unsigned(counts));
        if (c < 2) {
            hot().store(field(chip_.dol[size_t(c)]), value);
            if (count_stored_) hot().store_imm(field(chip_.dol_count), uint32_t(c + 1));
        } else {
            hot().load(rdx, field(chip_.dol[1]));
            hot().store(field(chip_.dol[0]), rdx);
            hot().store(field(chip_.dol[1]), value);
        }
    } else if ((counts & 7) == 3) {
        // No entry or one: the value goes where the count points, and the count goes up.
        hot().load(rcx, field(chip_.dol_count));
        hot().store(at_index(rbx, rcx, 2, off(chip_.dol.data())), value);
        hot().alu_imm(op_add, field(chip_.dol_count), 1);
    } else if ((counts & 7) == 6) {
        // One entry or two: two after it, the value last (from two, the second entry moves up
        // first). Within a landing that may not run, the count is stored for the other way; else
        // it may lag.
        hot().alu_imm(op_cmp, field(chip_.dol_count), 2);
        const size_t one = hot().jcc(b);
        hot().load(rdx, field(chip_.dol[1]));
        hot().store(field(chip_.dol[0]), rdx);
        hot().bind(one);
        hot().store(field(chip_.dol[1]), value);
        if (in_branch_) hot().store_imm(field(chip_.dol_count), 2);
        else count_stored_ = false;
    } else {
        hot().load(rcx, field(chip_.dol_count));
        hot().alu_imm(op_cmp, rcx, 2);
        const size_t full = hot().jcc(ae);
        hot().store(at_index(rbx, rcx, 2, off(chip_.dol.data())), value);
        hot().alu_imm(op_add, field(chip_.dol_count), 1);
        const size_t done = hot().jmp();
        hot().bind(full);
        hot().load(rdx, field(chip_.dol[1]));
        hot().store(field(chip_.dol[0]), rdx);
        hot().store(field(chip_.dol[1]), value);
        hot().bind(done);
    }
    queue_ = pushed;
}

}  // namespace es5510_code_facts
