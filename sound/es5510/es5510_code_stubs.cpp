// The sample's end and the stubs that enter and leave the written code: the state the code keeps
// in host registers (es5510_code_writer.h) taken from the chip's fields, or written back to them.
#include "sound/es5510/es5510_code_writer.h"

#include "sound/es5510/es5510.h"
#include "sound/es5510/es5510_step.h"

#include <cstddef>
#include <tuple>
#include <utility>

namespace es5510_code_facts {

using namespace x86;

void code_writer::prologue() {
    for (reg r : {rbx, rbp, r12, r13, r14, r15}) hot().push(r);
    hot().alu_imm(op_sub, rsp, 8, true);
    hot().lea(rbx, at(rdi, chip_bias), true);
    hot().mov(r15, rsi, true);
}

void code_writer::leave(uint32_t code) {
    hot().mov_imm(rax, code);
    hot().alu_imm(op_add, rsp, 8, true);
    for (reg r : {r15, r14, r13, r12, rbp, rbx}) hot().pop(r);
    hot().ret();
}

void code_writer::write_back_registers() {
    hot().store(field(chip_.mac), r14, true);
    hot().store8(field(chip_.ccr), rbp);
    hot().store(field(chip_.dil), r11);
}

void code_writer::write_back_stage(int stage, uint8_t ram, reg address) {
    const es5510_ram_stage& st = chip_.ram_stages[size_t(stage)];
    hot().store(field(st.address), address);
    // The I/O flag and the reserved bytes after it, zero as a stage the pipeline issues has them.
    hot().store_imm(at(rbx, off(&st.io)), is_io(ram) ? 1u : 0u);
    hot().store_imm(field(st.access), ram_op_access[ram]);
}

void code_writer::write_back_latches(const word_fields& w, uint8_t exec, int position, bool late) {
    const es5510_mac_stage& m = chip_.mac_stage;
    const es5510_alu_stage& a = chip_.alu_stage;
    const auto execute = [&](const uint8_t& flag) {
        if (exec == exec_runtime) {
            // Tested late: by the codes as they stand, which nothing changed since the word's step.
            hot().movzx8(rax, late ? at_index(rbx, rbp, 0, off(chip_.code_area_.conditions.data()))
                                   : field(chip_.code_area_.executes[size_t(position & 1)]));
            hot().store8(field(flag), rax);
        } else {
            hot().store_imm8(field(flag), exec == exec_always ? 1 : 0);
        }
    };
    hot().store_imm8(field(m.x_reg), w.x);
    hot().store_imm8(field(m.y_reg), w.y);
    hot().store_imm(field(m.source), w.mac_src);
    hot().store_imm(field(m.dest), w.mac_dest);
    hot().store_imm8(field(m.accumulate), w.acc);
    execute(m.execute);
    // A MAC operand is kept as it was read: 24 bits, or a value sign-extended past them. One that
    // reads zero is not latched (the product is zero whatever the other holds).
    for (const auto& [value, cls, to] : {std::tuple{r12, w.x_class, &m.x}, std::tuple{r13, w.y_class, &m.y}}) {
        if (cls == oc_zero) {
            hot().store_imm(field(*to), 0);
            continue;
        }
        hot().mov(rax, value);
        if (clean(cls)) hot().alu_imm(op_and, rax, 0xffffff);
        hot().store(field(*to), rax);
    }
    hot().store_imm8(field(a.a_reg), w.a);
    hot().store_imm8(field(a.b_reg), w.b);
    hot().store_imm(field(a.source), w.alu_src);
    hot().store_imm(field(a.dest), w.alu_dest);
    hot().store_imm8(field(a.operation), w.op);
    hot().store_imm8(field(a.update), w.update);
    execute(a.execute);
    hot().mov(rax, r8);
    if (shifted_a(w)) hot().shift(op_shr, rax, 8);
    hot().store(field(a.a), rax);
    hot().mov(rax, r9);
    if (shifted_b(w)) hot().shift(unshift_b(w), rax, 8);
    hot().store(field(a.b), rax);
}

void code_writer::end_sample(const slot_key& k) {
    const int s = k.position;
    // END, or the last word's step ran past the program: the program halts, the delay line's base
    // steps back (to the length, past zero), and the counter stands after the word.
    hot().store_imm(field(chip_.halted), 1);
    hot().alu_imm8(op_and, field(chip_.host_control), uint8_t(~host_running));
    hot().load(rax, field(chip_.delay_base));
    hot().alu(op_sub, rax, field(chip_.memory_increment));
    hot().load(rcx, field(chip_.delay_length));
    hot().cmov(x86::s, rax, rcx);
    hot().store(field(chip_.delay_base), rax);
    hot().store_imm8(field(chip_.pc), uint8_t((s + 1) % es5510_fields::program_size));
    write_back_latches(k.word, k.facts.exec, s, false);
    write_back_stage(0, k.word.ram, address_reg(s));
    write_back_stage(1, k.prev.ram, address_reg(s - 1));
    write_back_registers();
    if (single_count(queue_) && !count_stored_)
        hot().store_imm(field(chip_.dol_count), uint32_t(std::countr_zero(unsigned(queue_ & 7))));
    leave(sample_done);
}

void code_writer::note_line_units() {
    hot().load(rcx, field(chip_.memory_increment));
    hot().alu(op_add, rcx, field(chip_.delay_length));
    hot().store(field(chip_.code_area_.line_units), rcx);
}

size_t code_writer::entry(const stub_key& k) {
    const int s = k.position;
    const word_fields& p = k.prev;
    prologue();
    hot().load(r14, field(chip_.mac), true);
    // The codes and the mask after them, in one load.
    static_assert(offsetof(es5510_fields, cmr) == offsetof(es5510_fields, ccr) + 1);
    hot().movzx16(rbp, field(chip_.ccr));
    hot().load(r11, field(chip_.dil));
    // The address mask of the memory size as the chip holds it (its count checked when loaded).
    if (k.sizes_read) {
        hot().movzx8(rcx, field(chip_.memory_shift));
        hot().load(rcx, at_index(rbx, rcx, 2, off(chip_.code_area_.address_masks.data())));
        hot().store(field(chip_.code_area_.address_mask), rcx);
        if (k.line_kept) note_line_units();
    }
    // The latched MAC operands, their 24 bits sign-extended to 64.
    for (const auto& [to, from] : {std::pair{r12, &chip_.mac_stage.x}, std::pair{r13, &chip_.mac_stage.y}}) {
        hot().load(to, field(*from));
        hot().shift(op_shl, to, 40, true);
        hot().shift(op_sar, to, 40, true);
    }
    hot().load(r8, field(chip_.alu_stage.a));
    if (shifted_a(p)) hot().shift(op_shl, r8, 8);
    hot().load(r9, field(chip_.alu_stage.b));
    if (shifted_b(p)) hot().shift(op_shl, r9, 8);
    hot().load(address_reg(s - 1), field(chip_.ram_stages[0].address));
    hot().load(address_reg(s), field(chip_.ram_stages[1].address));
    // The stages keep addresses whole; the step's code takes these two within the memory.
    if (k.masked & 1) hot().alu_imm(op_and, address_reg(s - 1), es5510_dsp::dram_size - 1);
    if (k.masked & 2) hot().alu_imm(op_and, address_reg(s), es5510_dsp::dram_size - 1);
    if (k.prev_exec == exec_runtime) {
        hot().alu_imm8(op_cmp, field(chip_.mac_stage.execute), 0);
        hot().setcc(ne, field(chip_.code_area_.executes[size_t((s - 1) & 1)]));
    }
    return hot().jmp();
}

void code_writer::exit(const stub_key& k) {
    const int s = k.position;
    write_back_latches(k.prev, k.prev_exec, s - 1, k.prev_late != 0);
    write_back_stage(0, k.prev.ram, address_reg(s - 1));
    write_back_stage(1, k.older_ram, address_reg(s));
    write_back_registers();
    if (single_count(k.queue))
        hot().store_imm(field(chip_.dol_count), uint32_t(std::countr_zero(unsigned(k.queue & 7))));
    hot().store_imm8(field(chip_.pc), uint8_t(s));
    leave(uint32_t(s));
}

}  // namespace es5510_code_facts
