// The steps of a sample as code: the data-in load, the address a word issues, its condition, the
// MAC's landing and latch, the ALU's latch, the delay-memory write and the queue's drop. The ALU's
// landing, the register writes and the queue's push are in es5510_code_alu.cpp; the sample's end
// and the stubs that enter and leave the code in es5510_code_stubs.cpp.
#include "sound/es5510/es5510_code_writer.h"

#include "sound/es5510/es5510.h"
#include "sound/es5510/es5510_step.h"

#include <bit>
#include <cstddef>

namespace es5510_code_facts {

using namespace x86;

namespace {

// Whether word p's ALU landing changes what word w's MAC latch reads: the latch must then come
// between p's two landings, as the pipeline has it.
bool latch_between(const word_fields& p, const word_fields& w) {
    const auto reads = [&](uint8_t reg) { return (w.mac_src == source_register && w.x == reg) || w.y == reg; };
    const auto reads_class = [&](uint8_t c) { return w.x_class == c || w.y_class == c; };
    if (p.alu_dest & dest_register) {
        if (reads(p.a)) return true;
        const dest_class d = dest_of(p.a);
        if ((d == dc_acc_low || d == dc_acc_high) && (reads_class(oc_acc_low) || reads_class(oc_acc_high))) return true;
        if (d == dc_ccr && reads_class(oc_ccr)) return true;
    }
    return p.update && reads_class(oc_ccr);
}

// Whether the MAC latch's Y reads what its X reads.
bool same_operands(const word_fields& w) {
    return w.y_class == w.x_class &&
           (w.x_class == oc_dil || w.x_class == oc_zero || (w.mac_src == source_register && w.y == w.x));
}

}  // namespace

// ---- the step ----

void code_writer::step(const slot_key& k) {
    landing_ = &k.prev;
    line_kept_ = k.line_kept != 0;
    queue_ = k.facts.queue;
    count_stored_ = !single_count(queue_);
    push_held_ = false;
    b_given_ = false;
    early_ = 0;
    if (k.facts.late & mask_check) check_mask(k);
    load_dil(k);
    issue(k);
    test_condition(k);
    landings(k);
    alu_latch(k);
    store_and_drop(k);
    if (k.facts.exit != not_exit) end_sample(k);
    landing_ = nullptr;
}

// Where the mask may have changed since the masks were seen (word s-2 wrote it at step s-1): one
// that is not the mask seen leaves the code here, before the step does anything, through an exit
// like the step's stub (in the cold stream), for the decoded step to go on from.
void code_writer::check_mask(const slot_key& k) {
    hot().alu_imm8(op_cmp, field(chip_.cmr), k.guard_mask);
    hot_jcc(ne);
    hot_ = &out_.cold;
    exit(stub_key_for(k.position, k.older_ram, k.facts, k.prev));
    hot_ = &out_.hot;
    ++mask_checks_;
}

// ---- addresses and the delay memory ----

// Whether an address issued at the given step is one the memory's size and line as baked in
// bound within the memory: never for the last sample's addresses, made before the host may have
// moved them.
bool code_writer::bounded(uint8_t memory, const slot_key& k, int issued_at) const {
    if (!k.memory_fixed || issued_at < 0) return false;
    const uint32_t top = 0xffffffu >> k.shift;
    if (memory == memory_delay) {
        const uint32_t line_top = (k.line - 1) >> k.shift;
        return (line_top < top ? line_top : top) <= es5510_dsp::dram_size - 1;
    }
    if (memory == memory_table_a || memory == memory_table_b) return top <= es5510_dsp::dram_size - 1;
    return false;
}

// Where the chip keeps the word at an address: the address itself, its bits above the memory's
// dropped where they may be set (in scratch); with the memory's lines spread, its page's order of
// lines applied first.
operand code_writer::dram_at(reg r, bool is_bounded, reg scratch) {
    if (chip_.dram_spread_) [[unlikely]] return spread_dram_at(r, is_bounded, scratch);
    if (is_bounded) return at_index(r15, r, 1);
    hot().mov(scratch, r);
    hot().alu_imm(op_and, scratch, es5510_dsp::dram_size - 1);
    return at_index(r15, scratch, 1);
}

operand code_writer::spread_dram_at(reg r, bool is_bounded, reg scratch) {
    hot().mov(scratch, r);
    hot().shift(op_shr, scratch, es5510_dsp::dram_page_shift);
    hot().movzx16(scratch, at_index(rbx, scratch, 1, off(chip_.dram_lines_.data())));
    hot().alu(op_xor, scratch, r);
    if (!is_bounded) hot().alu_imm(op_and, scratch, es5510_dsp::dram_size - 1);
    return at_index(r15, scratch, 1);
}

void code_writer::load_dil(const slot_key& k) {
    if (k.facts.dil_load == 2) {
        hot().alu(op_xor, r11, r11);
    } else if (k.facts.dil_load == 1) {
        const bool within = (k.facts.masked & 2) || bounded(ram_op_memory[k.older_ram], k, k.position - 2);
        hot().movsx16(r11, dram_at(address_reg(k.position), within, rdx));
        hot().shift(op_shl, r11, 8);
    }
}

void code_writer::issue(const slot_key& k) {
    const int s = k.position;
    const word_fields& w = k.word;
    if (k.facts.issue == 0) return;
    const reg a = address_reg(s);
    // At the sample's end the state keeps the last three stages whole: word s-2's goes before its
    // register takes word s's address.
    if (k.facts.exit != not_exit) write_back_stage(2, k.older_ram, a);
    hot().load(a, field(chip_.gpr[size_t(s)]));
    if (w.memory == memory_io) {
        hot().alu_imm(op_and, a, 0xfffff0);
        return;
    }
    if (w.memory == memory_delay) {
        // The offset and the base taken into the line: a sum below it stays, one below twice it
        // loses it once, and only a larger one (a base or a length moved far) takes the remainder.
        // Where the size and the line are read as the code runs (the program writes the size, the
        // length or the base, or the host moves them often), a sum past the line is as often far
        // past it: the remainder is taken at once.
        hot().alu(op_add, a, field(chip_.delay_base));
        if (k.memory_fixed && std::has_single_bit(k.line)) {
            // A line of a power of two units (programs often make one up from the increment and
            // the length): whatever the sum, its remainder is its low bits. No compare, and no
            // division for a sum two lines or more along.
            hot().alu_imm(op_and, a, k.line - 1);
        } else {
            const operand kept = field(chip_.code_area_.line_units);
            // The sum's remainder by the line in ecx, taken by a division.
            const auto remainder = [&](emitter& e) {
                e.mov(rax, a);
                e.alu(op_xor, rdx, rdx);
                e.div(rcx);
                e.mov(a, rdx);
            };
            if (k.memory_fixed) {
                hot().alu_imm(op_cmp, a, k.line);
                hot_jcc(ae);
                const size_t resume = hot().size();
                // Less the line once, the sum has the same remainder.
                cold().mov_imm(rcx, k.line);
                cold().alu(op_sub, a, rcx);
                cold().alu(op_cmp, a, rcx);
                cold_jcc_back_to(b, resume);
                remainder(cold());
                cold_jmp_back_to(resume);
            } else {
                // The remainder in line: a sum past a line read as the code runs is no rarity.
                if (k.line_kept) {
                    hot().alu(op_cmp, a, kept);
                    ++kept_line_compares_;
                } else {
                    hot().load(rcx, field(chip_.memory_increment));
                    hot().alu(op_add, rcx, field(chip_.delay_length));
                    hot().alu(op_cmp, a, rcx);
                }
                const size_t within_line = hot().jcc(b);
                if (k.line_kept) hot().load(rcx, kept);
                remainder(hot());
                hot().bind(within_line);
            }
        }
    } else {
        hot().alu(op_add, a, field(w.memory == memory_table_a ? chip_.table_a_base : chip_.table_b_base));
    }
    // The offset's bits from the memory size up, moved down: the word's address. One made for its
    // access alone keeps only the bits that address the memory (its readers then take it as it is).
    const bool within = k.facts.issue == 1 && !bounded(w.memory, k, s);
    if (k.memory_fixed) {
        uint32_t high = 0xffffffu & ~((1u << k.shift) - 1u);
        if (within) high &= uint32_t(uint64_t(es5510_dsp::dram_size - 1) << k.shift);
        if (within || w.memory != memory_delay || k.line - 1 > 0xffffff) hot().alu_imm(op_and, a, high);
        hot().shift(op_shr, a, k.shift);
    } else {
        // An address kept within the memory takes only the lowest 20 of the high mask's ones.
        const operand mask = within ? field(chip_.code_area_.address_mask) : field(chip_.memory_high_mask);
        if (k.bit_extract) {
            // The high mask's ones run from the size's bit to bit 23: PEXT takes them down at once.
            hot().pext(a, a, mask);
            ++bit_extracts_;
        } else {
            hot().alu(op_and, a, mask);
            hot().movzx8(rcx, field(chip_.memory_shift));
            hot().shift_cl(op_shr, a);
        }
    }
}

// Bits 8-23 of the queue entry head points to (of eax when it is null) stored at the address; a
// word turned from zero is noted as the chip's own store notes it: in the log, or past its end by
// its block. An entry's bits go through r10, so that eax keeps what it held.
void code_writer::store_dram(const slot_key& k, reg address, const int32_t* head) {
    const reg value = head ? r10 : rax;
    if (head) hot().movzx16(value, at(rbx, off(head) + 1));
    else hot().shift(op_shr, rax, 8);
    reg index = address;
    const bool within = (k.facts.masked & 1) || bounded(ram_op_memory[k.prev.ram], k, k.position - 1);
    if (chip_.dram_spread_) [[unlikely]] {
        spread_dram_at(address, within, rdx);
        index = rdx;
    } else if (!within) {
        hot().mov(rdx, address);
        hot().alu_imm(op_and, rdx, es5510_dsp::dram_size - 1);
        index = rdx;
    }
    const operand word = at_index(r15, index, 1);
    hot().instruction(true, false, {0x83}, op_cmp, word);   // cmp word [word], 0
    hot().byte(0);
    const size_t to_cold = hot().jcc(eq);
    hot().store16(word, value);
    const size_t done = hot().size();
    jump_to_cold(to_cold);
    // A zero over a zero leaves the word as it is.
    cold().test_imm(direct(value), 0xffff);
    cold_jcc_back_to(eq, done);
    cold().store16(word, value);
    cold().alu_imm(op_cmp, field(chip_.nonzero_logged_), es5510_dsp::nonzero_log_size);
    const size_t full = cold().jcc(ae);
    cold().load(rcx, field(chip_.nonzero_logged_));
    cold().store(at_index(rbx, rcx, 2, off(chip_.nonzero_log_.data())), index);
    cold().inc(field(chip_.nonzero_logged_));
    cold_jmp_back_to(done);
    // The log full: the word's block is marked instead (a block marked already says that some
    // block is).
    cold().bind(full);
    cold().mov(rcx, index);
    cold().shift(op_shr, rcx, es5510_dsp::dram_block_shift);
    cold().bts(field(chip_.nonzero_blocks_), rcx);
    cold_jcc_back_to(b, done);
    cold().store_imm8(field(chip_.blocks_marked_), 1);
    cold_jmp_back_to(done);
}

void code_writer::store_and_drop(const slot_key& k) {
    const word_fields& p = k.prev;
    const bool stores = p.access == access_write && p.memory != memory_io;
    if (push_held_) {
        // The ALU's result in eax pushed onto a queue of a count known (0 to 2), then its head
        // stored and dropped: the head stored is the result itself from an empty queue, else the
        // entry that stood first; after the drop the queue holds the result twice (from one or two
        // entries), or, from an empty one, what its second entry held in both.
        const int c = std::countr_zero(unsigned(queue_ & 7));
        const bool alike = (queue_ & queue_alike) != 0;
        if (c == 0) {
            if (stores) store_dram(k, address_reg(k.position - 1), nullptr);
            if (!alike) {
                hot().load(rcx, field(chip_.dol[1]));
                hot().store(field(chip_.dol[0]), rcx);
            }
            queue_ = uint8_t(1 | queue_alike);
        } else {
            if (stores) store_dram(k, address_reg(k.position - 1), &chip_.dol[c == 1 ? 0 : 1]);
            hot().store(field(chip_.dol[0]), rax);
            hot().store(field(chip_.dol[1]), rax);
            if (count_stored_ && c == 2) hot().store_imm(field(chip_.dol_count), 1);
            queue_ = uint8_t(2 | queue_alike);
        }
        push_held_ = false;
        return;
    }
    if (stores) store_dram(k, address_reg(k.position - 1), &chip_.dol[0]);
    if (p.access != access_read) drop((queue_ & queue_alike) != 0);
}

void code_writer::drop(bool alike_known) {
    if (!alike_known) {
        hot().load(rcx, field(chip_.dol[1]));
        hot().store(field(chip_.dol[0]), rcx);
    }
    const uint8_t counts = queue_ & 7;
    const uint8_t dropped = uint8_t(((counts >> 1) & 3) | (counts & 1));
    if (single_count(counts)) {
        if (count_stored_ && dropped != counts) hot().store_imm(field(chip_.dol_count), uint32_t(std::countr_zero(unsigned(dropped))));
    } else if (single_count(dropped)) {
        // No entry or one: none is left, a count the chip's field may lag (as at every known count
        // between steps).
        count_stored_ = false;
    } else if ((counts & 1) == 0) {
        // One entry or two: one fewer.
        hot().alu_imm(op_sub, field(chip_.dol_count), 1);
    } else {
        // None, one or two: one fewer, none staying none. The compare's borrow is set for none
        // alone, and the add of all ones with it takes one away from the others only.
        hot().alu_imm(op_cmp, field(chip_.dol_count), 1);
        hot().alu_imm(op_adc, field(chip_.dol_count), 0xffffffffu);
    }
    queue_ = uint8_t(dropped | queue_alike);
}

// ---- the condition ----

void code_writer::test_condition(const slot_key& k) {
    if (k.facts.exec != exec_runtime || (k.facts.late & late_test)) return;
    const operand flag = field(chip_.code_area_.executes[size_t(k.position & 1)]);
    if (k.cmr_fixed) {
        hot().test_imm8(direct(rbp), uint8_t(k.cmr & 0xf8));
        hot().setcc((k.cmr & 4) ? ne : eq, flag);
    } else {
        // The table, by the mask and the codes both in ebp, says whether the word runs.
        hot().movzx8(rax, at_index(rbx, rbp, 0, off(chip_.code_area_.conditions.data())));
        hot().store(flag, rax);
    }
}

// ---- the landings of word s-1 and the MAC latch of word s ----

void code_writer::landings(const slot_key& k) {
    const word_fields& p = k.prev;
    const bool mac = k.facts.mac != 0, alu = k.facts.alu != 0 || k.facts.flags != 0;
    const bool latch = (k.facts.latch & latch_mac) != 0;
    if (k.facts.prev_exec != exec_runtime) {
        if (mac) mac_landing(k);
        if (latch) mac_latch(k);
        if (alu) alu_landing(k);
        return;
    }
    // A word whose condition failed lands nothing: the queue's count is stored before a landing
    // that may push, so that both ways leave it in the chip.
    const bool pushes = (mac && (p.mac_dest & dest_queue)) || (alu && (p.alu_dest & dest_queue));
    if (pushes && !count_stored_) {
        hot().store_imm(field(chip_.dol_count), uint32_t(std::countr_zero(unsigned(queue_ & 7))));
        count_stored_ = true;
    }
    // Whether word s-1 runs: as its step tested it, or, tested late, the table by the codes and
    // the mask as they stand.
    const operand flag = (k.facts.late & late_landing)
                             ? at_index(rbx, rbp, 0, off(chip_.code_area_.conditions.data()))
                             : field(chip_.code_area_.executes[size_t((k.position - 1) & 1)]);
    const auto branch = [&](auto&& land) {
        const uint8_t before = queue_;
        hot().alu_imm8(op_cmp, flag, 0);
        const size_t skip = hot().jcc(eq);
        in_branch_ = true;
        land();
        in_branch_ = false;
        hot().bind(skip);
        queue_ = uint8_t((before | queue_) & 7) | uint8_t(before & queue_ & queue_alike);
    };
    if (!latch_between(p, k.word)) {
        if (mac || alu) branch([&] {
                if (mac) mac_landing(k);
                if (alu) alu_landing(k);
            });
        if (latch) mac_latch(k);
        return;
    }
    if (mac) branch([&] { mac_landing(k); });
    if (latch) mac_latch(k);
    if (alu) branch([&] { alu_landing(k); });
}

// Each MAC latch operand the landing reads early (early_), with its register and class.
template <class F> void code_writer::early_operands(const slot_key& k, F&& f) {
    if (early_ & 1) f(r12, k.word.x_class);
    if (early_ & 2) f(r13, k.word.y_class);
}

void code_writer::mac_landing(const slot_key& k) {
    const word_fields& p = k.prev;
    const uint8_t need = k.facts.mac;
    const bool zero = p.x_class == oc_zero || p.y_class == oc_zero;
    if (zero) {
        if (!p.acc) hot().alu(op_xor, r14, r14);
    } else {
        hot().imul(r12, r13, true);
        hot().lea(r14, p.acc ? at_index(r14, r12, 1) : at_index(r12, r12, 0), true);
    }
    if (need & mac_keep) {
        if (zero) {
            hot().store_imm(field(chip_.mac_stage.product), 0, true);
        } else {
            hot().lea(rax, at_index(r12, r12, 0), true);
            hot().store(field(chip_.mac_stage.product), rax, true);
        }
        hot().store(field(chip_.mac_stage.result), r14, true);
    }
    if (need & mac_result) {
        const dest_class to = (p.mac_dest & dest_register) ? dest_of(p.x) : dc_none;
        const bool to_accumulator = to == dc_acc_low || to == dc_acc_high;
        // Where the output is: eax, or r14 itself for a product of zero alone, whose output is zero
        // as the accumulator is (a general register and the queue take it from there).
        reg output = rax;
        if (zero && !p.acc) {
            // In range: no overflow.
            if (to == dc_gpr || to == dc_none) output = r14;
            else hot().alu(op_xor, rax, rax);
            if (need & mac_overflow) hot().store_imm8(field(chip_.mac_overflow), 0);
        } else {
            // The output: the sum's bits 24-47, or the limit of its sign when it left 48 bits.
            // Moved up 16 bits, the sum overflows 64 bits just when it left 48, and its top 24 bits
            // are the output.
            hot().imul_imm(rax, direct(r14), 0x10000, true);
            const size_t out_of_range = hot().jcc(o);
            hot().shift(op_shr, rax, 40, true);
            // The latch's reads of an accumulator half made here, where the overflow is known: the
            // way that limits the output limits them too, and the latch tests nothing.
            early_ = early_reads(k);
            early_operands(k, [&](reg r, uint8_t cls) { accumulator_half(hot(), r, cls); });
            if (need & mac_overflow) hot().store_imm8(field(chip_.mac_overflow), 0);
            // Written to an accumulator half, a sum in range takes its own bits: its high half is
            // itself, and its low half the high one's bits, the sign above them as it stands.
            if (to == dc_acc_low) {
                hot().alu_imm(op_and, r14, 0xff000000u, true);
                hot().alu(op_or, r14, rax, true);
            }
            const size_t resume = hot().size();
            jump_to_cold(out_of_range);
            cold().store_imm8(field(chip_.mac_overflow), 1);
            // 0x7fffff, and one more (0x800000) for a negative sum: its sign in the carry.
            cold().mov_imm(rax, 0x7fffff);
            cold().bt_imm(r14, 63, true);
            cold().alu_imm(op_adc, rax, 0);
            early_operands(k, [&](reg r, uint8_t cls) { accumulator_limit(cold(), r, cls); });
            if (to_accumulator) write_accumulator_half(cold(), to == dc_acc_high);
            cold_jmp_back_to(resume);
        }
        if (output == r14) {
            if (to == dc_gpr) hot().store(field(chip_.gpr[p.x]), r14);
        } else if ((p.mac_dest & dest_register) && !to_accumulator) {
            store_result(p.x, true, (p.mac_dest & dest_queue) != 0);
        }
        if (p.mac_dest & dest_queue) push(output);
    } else if (need & mac_overflow) {
        hot().imul_imm(rax, direct(r14), 0x10000, true);
        hot().setcc(o, field(chip_.mac_overflow));
    }
}

// Whether this step's landings store to register n or the one below it, whose top byte a load of
// register n moved up takes with it, or (stored) the step before's did: a load of bytes the store
// does not hold whole would wait until the store has left the core.
bool code_writer::lands_near(uint8_t n, bool stored) const {
    return !landing_ || stored || stores_near(*landing_, n);
}

// Whether register n's field may be read as a general register is, with the byte below it in a
// 32-bit load: where this step's landings store to neither (a load over a store it does not hold
// whole would wait for the store to leave the core), and, when that byte is kept (below_kept),
// where it is the top byte of a field of 24 bits, so zero: the table bases, the delay base and the
// signal register (below the delay line's length lies padding).
bool code_writer::field_as_register(uint8_t n, bool below_kept, bool stored) const {
    static_assert(offsetof(es5510_fields, table_a_base) == offsetof(es5510_fields, delay_length) + 4 &&
                  offsetof(es5510_fields, table_b_base) == offsetof(es5510_fields, table_a_base) + 4 &&
                  offsetof(es5510_fields, delay_base) == offsetof(es5510_fields, table_b_base) + 4 &&
                  offsetof(es5510_fields, signal_reg) == offsetof(es5510_fields, delay_base) + 4);
    if (n < (below_kept ? reg_table_a_base : reg_delay_length) || n > reg_signal) return false;
    return landing_ && !lands_near(n, stored);
}

void code_writer::mac_latch(const slot_key& k) {
    const word_fields& w = k.word;
    if (!(early_ & 1)) mac_operand(r12, w.x, w.x_class, k.stored_before & stored_x);
    if (same_operands(w)) hot().mov(r13, r12, true);
    else if (!(early_ & 2)) mac_operand(r13, w.y, w.y_class, k.stored_before & stored_y);
}

// The MAC latch's operands (bit 0 X, bit 1 Y) that read an accumulator half and are read in the
// landing before it, as soon as the output is made (mac_output_serves_latch): nothing the landing
// does after touches the sum.
uint8_t code_writer::early_reads(const slot_key& k) const {
    const word_fields& w = k.word;
    // The facts leave the overflow mark unmade where only these reads would take it.
    if (!mac_output_serves_latch(k.prev, k.facts.prev_exec) || !(k.facts.latch & latch_mac)) return 0;
    const auto half = [](uint8_t c) { return c == oc_acc_low || c == oc_acc_high; };
    uint8_t early = half(w.x_class) ? 1 : 0;
    if (half(w.y_class) && !same_operands(w)) early |= 2;
    return early;
}

// An accumulator half as the MAC latch reads it, 24 bits sign-extended to 64, while no overflow
// stands.
void code_writer::accumulator_half(emitter& e, reg r, uint8_t cls) {
    e.mov(r, r14, true);
    e.shift(op_shl, r, cls == oc_acc_low ? 40 : 16, true);
    e.shift(op_sar, r, 40, true);
}

// The half while an overflow stands: the limit's half by the sum's sign (low: 0 or all ones; high:
// 0x800000 or 0x7fffff, in 24 bits), in 64 bits when wide.
void code_writer::accumulator_limit(emitter& e, reg r, uint8_t cls, bool wide) {
    e.mov(r, r14, true);
    e.shift(op_sar, r, 63, true);
    if (cls == oc_acc_low) e.not_(r, wide);
    else e.alu_imm(op_xor, r, 0x7fffff, wide);
}

// An accumulator half read while the overflow stands: in the cold stream, the limit's half by the
// sum's sign (low: 0 or all ones; high: 0x800000 or 0x7fffff, in 24 bits), in 64 bits when wide.
// Returns where the cold code goes back to.
size_t code_writer::limit_on_overflow(reg r, uint8_t cls, bool wide) {
    hot().alu_imm8(op_cmp, field(chip_.mac_overflow), 0);
    hot_jcc(ne);
    const size_t resume = hot().size();
    accumulator_limit(cold(), r, cls, wide);
    return resume;
}

void code_writer::mac_operand(reg r, uint8_t n, uint8_t cls, bool stored) {
    switch (cls) {
    case oc_gpr:
        if (lands_near(n, stored)) {
            // Just stored: its own four bytes, moved to the top and down again with their sign (a
            // load over the stored bytes and others would wait until the store has left the core).
            hot().load(r, field(chip_.gpr[n]));
            hot().shift(op_shl, r, 40, true);
            hot().shift(op_sar, r, 40, true);
        } else {
            // The register's three bytes at the top of a 32-bit load (whatever lies below them),
            // taken with their sign and moved down.
            hot().movsxd(r, at(rbx, off(&chip_.gpr[n]) - 1));
            hot().shift(op_sar, r, 8, true);
        }
        break;
    case oc_zero: hot().alu(op_xor, r, r); break;
    case oc_serial:
        hot().movsx16(r, field(chip_.serial_regs[size_t(n - reg_serial_first)]), true);
        hot().shift(op_shl, r, 8, true);
        break;
    case oc_acc_low:
    case oc_acc_high:
        accumulator_half(hot(), r, cls);
        cold_jmp_back_to(limit_on_overflow(r, cls, true));
        break;
    case oc_dil: hot().movsxd(r, direct(r11)); break;
    case oc_field: {
        if (field_as_register(n, false, stored)) {
            // As a general register: its three bytes at the top of a 32-bit load, moved down.
            hot().movsxd(r, at(rbx, off(&register_field(n)) - 1));
            hot().shift(op_sar, r, 8, true);
            break;
        }
        hot().movsxd(r, field(register_field(n)));
        hot().shift(op_shl, r, 40, true);
        hot().shift(op_sar, r, 40, true);
        break;
    }
    case oc_ccr: hot().movsx8(r, direct(rbp), true); break;
    case oc_cmr: hot().movsx8(r, field(chip_.cmr), true); break;
    default: hot().mov_imm_sx(r, int32_t(es5510_dsp::operand_for(n).value << 8) >> 8); break;
    }
}

void code_writer::alu_latch(const slot_key& k) {
    const word_fields& w = k.word;
    // An accumulator half the MAC latch read in this step, with nothing written to the accumulator
    // since, is taken from there.
    const auto latched = [&](uint8_t cls) -> reg {
        if (!(k.facts.latch & latch_mac) || (k.prev.uses & uses_alu_writes_acc)) return rsp;
        if (cls != oc_acc_low && cls != oc_acc_high) return rsp;
        if (w.x_class == cls) return r12;
        if (w.y_class == cls) return r13;
        return rsp;
    };
    const auto operand = [&](reg r, uint8_t n, uint8_t cls, bool shifted, bool stored) {
        const reg from = latched(cls);
        if (from == rsp) {
            alu_operand(r, n, cls, shifted, stored);
            return;
        }
        hot().mov(r, from);
        if (shifted) hot().shift(op_shl, r, 8);
        else hot().alu_imm(op_and, r, 0xffffff);
    };
    if (w.fetch == 2 && (k.facts.latch & latch_a)) operand(r8, w.a, w.a_class, shifted_a(w), k.stored_before & stored_a);
    if (w.fetch >= 1 && (k.facts.latch & latch_b) && !b_given_)
        operand(r9, w.b, w.b_class, shifted_b(w), k.stored_before & stored_b);
    // A latch word s does not fetch holds the value itself past its step.
    if (w.fetch < 2 && shifted_a(k.prev)) hot().shift(op_shr, r8, 8);
    if (w.fetch < 1 && shifted_b(k.prev)) hot().shift(unshift_b(k.prev), r9, 8);
}

void code_writer::alu_operand(reg r, uint8_t n, uint8_t cls, bool shifted, bool stored) {
    switch (cls) {
    case oc_gpr:
        // Moved up: the register's three bytes with the byte below them, which is the top byte of
        // the register before (or of the halted flag, before register 0): zero. Where this step
        // has just stored to one of the two, the register is read alone and moved.
        if (shifted && lands_near(n, stored)) {
            hot().load(r, field(chip_.gpr[n]));
            hot().shift(op_shl, r, 8);
        } else {
            hot().load(r, at(rbx, off(&chip_.gpr[n]) - (shifted ? 1 : 0)));
        }
        return;
    case oc_zero: hot().alu(op_xor, r, r); return;
    case oc_serial:
        hot().movsx16(r, field(chip_.serial_regs[size_t(n - reg_serial_first)]));
        hot().shift(op_shl, r, 8);
        return;
    case oc_acc_low:
    case oc_acc_high: {
        if (cls == oc_acc_low) {
            hot().mov(r, r14);
            if (shifted) hot().shift(op_shl, r, 8);
            else hot().alu_imm(op_and, r, 0xffffff);
        } else {
            hot().mov(r, r14, true);
            hot().shift(shifted ? op_shr : op_sar, r, shifted ? 16 : 24, true);
            hot().alu_imm(op_and, r, shifted ? 0xffffff00u : 0xffffffu);
        }
        const size_t resume = limit_on_overflow(r, cls, false);
        cold().alu_imm(op_and, r, 0xffffff);
        if (shifted) cold().shift(op_shl, r, 8);
        cold_jmp_back_to(resume);
        return;
    }
    case oc_dil:
        hot().mov(r, r11);
        if (shifted) hot().shift(op_shl, r, 8);
        return;
    case oc_field: {
        if (shifted && field_as_register(n, true, stored)) {
            hot().load(r, at(rbx, off(&register_field(n)) - 1));
            return;
        }
        hot().load(r, field(register_field(n)));
        if (shifted) hot().shift(op_shl, r, 8);
        return;
    }
    case oc_ccr:
        hot().movsx8(r, direct(rbp));
        if (shifted) hot().shift(op_shl, r, 8);
        return;
    case oc_cmr: hot().movsx8(r, field(chip_.cmr)); return;
    default: hot().mov_imm(r, es5510_dsp::operand_for(n).value << (shifted ? 8 : 0)); return;
    }
}

}  // namespace es5510_code_facts
