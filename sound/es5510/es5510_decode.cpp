// An instruction word taken apart for the decoded step: its operands as the step reads them, its
// routes and what it reads of the special registers. Below the pipeline and the written code, both
// of which step through decoded words.
#include "sound/es5510/es5510.h"
#include "sound/es5510/es5510_step.h"

#include <array>

namespace {

// How a step reads register n: through the register file for the accumulator halves and
// registers 245-251, directly for the others.
constexpr es5510_operand operand_of(uint8_t n) {
    if (n < es5510_fields::gpr_count) return {operand_gpr, n, 0};
    if (n < reg_serial_first) return {operand_fixed, n, 0};
    if (n < reg_serial_end) return {operand_serial, n, 0};
    switch (n) {
    case reg_memory_size: return {operand_dil, n, 0};
    case reg_ones: return {operand_fixed, n, 0xffffff};
    case reg_min: return {operand_fixed, n, 0x800000};
    case reg_max: return {operand_fixed, n, 0x7fffff};
    case reg_none: return {operand_fixed, n, 0};
    default: return {operand_register, n, 0};
    }
}

constexpr es5510_operand dil_operand{operand_dil, reg_memory_size, 0};

// The same for every register number, looked up: a word rewritten is taken apart at once.
constexpr std::array<es5510_operand, 256> operands = [] {
    std::array<es5510_operand, 256> t{};
    for (unsigned n = 0; n < 256; ++n) t[n] = operand_of(uint8_t(n));
    return t;
}();
}  // namespace

es5510_operand es5510_dsp::operand_for(uint8_t n) { return operands[n]; }

namespace {

// The es5510_decoded::reads_* bit of an operand that reads the accumulator halves or the
// condition registers through the register file; 0 for the others.
uint8_t special_read(const es5510_operand& o) {
    if (o.kind != operand_register) return 0;
    switch (o.number) {
    case reg_acc_low: return es5510_decoded::reads_acc_low;
    case reg_acc_high: return es5510_decoded::reads_acc_high;
    case reg_ccr: return es5510_decoded::reads_ccr;
    case reg_cmr: return es5510_decoded::reads_cmr;
    default: return 0;
    }
}

}  // namespace

void es5510_dsp::decode(uint8_t position) {
    decode_word(program[position], decoded_[position]);
}

void es5510_dsp::decode_word(uint64_t word, es5510_decoded& d) {
    d.word = word;
    const unsigned ram_op = unsigned(word >> 3) & 7;
    d.memory = ram_op_memory[ram_op];
    d.io = is_io(ram_op);
    d.access = ram_op_access[ram_op];
    d.conditional = (word & 0x80) != 0;
    const mux_route route = mux_routes[(word >> 8) & 15];
    d.x_reg = uint8_t(word >> 32);
    d.y_reg = uint8_t(word >> 40);
    d.mac_source = route.mac_source;
    d.mac_dest = route.mac_dest;
    d.accumulate = (word >> 6) & 1;
    d.x = route.mac_source == source_dil ? dil_operand : operand_for(d.x_reg);
    d.y = operand_for(d.y_reg);
    const uint8_t op = uint8_t(word >> 12) & 15;
    d.operation = op;
    d.a_reg = uint8_t(word >> 16);
    d.b_reg = uint8_t(word >> 24);
    d.alu_source = route.alu_source;
    d.alu_dest = route.alu_dest;
    d.update = !(word & 0x80) || op == CMP;
    // The data-in latch stands for A in two-operand operations and for B in one-operand ones.
    const bool alu_dil = route.alu_source == source_dil;
    d.fetch = op == END ? 0 : takes_two_operands(op) ? 2 : 1;
    d.a = takes_two_operands(op) && alu_dil ? dil_operand : operand_for(d.a_reg);
    d.b = !takes_two_operands(op) && alu_dil ? dil_operand : operand_for(d.b_reg);
    // The MAC reads the codes apart from the ALU.
    const uint8_t mac_reads = uint8_t(special_read(d.x) | special_read(d.y));
    uint8_t reads = uint8_t((mac_reads & ~es5510_decoded::reads_ccr) |
                            (mac_reads & es5510_decoded::reads_ccr ? es5510_decoded::mac_reads_ccr : 0));
    if (d.fetch == 2) reads |= special_read(d.a);
    if (d.fetch >= 1) reads |= special_read(d.b);
    d.reads = reads;
}
