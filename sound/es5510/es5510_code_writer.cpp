// What every part of the code writer shares: the operand forms, a field's offset in the chip, and the
// jumps between the hot and the cold stream. The steps themselves are in es5510_code_steps.cpp,
// the ALU's landing, the register writes and the queue's push in es5510_code_alu.cpp.
#include "sound/es5510/es5510_code_writer.h"

#include "sound/es5510/es5510.h"
#include "sound/es5510/es5510_step.h"

namespace es5510_code_facts {

using namespace x86;

bool add_type_op(uint8_t op) { return op <= CMP || op == DIFF; }
bool shifted_a(const word_fields& w) { return w.fetch == 2 && w.op <= CMP && clean(w.a_class); }
bool shifted_b(const word_fields& w) {
    return w.fetch >= 1 && add_type_op(w.op) && (clean(w.b_class) || w.b_class == oc_ccr);
}

int32_t code_writer::off(const void* member) const {
    return int32_t(static_cast<const char*>(member) - reinterpret_cast<const char*>(&chip_)) - chip_bias;
}

const int32_t& code_writer::register_field(uint8_t n) const {
    switch (n) {
    case reg_delay_length: return chip_.delay_length;
    case reg_table_a_base: return chip_.table_a_base;
    case reg_table_b_base: return chip_.table_b_base;
    case reg_delay_base: return chip_.delay_base;
    default: return chip_.signal_reg;
    }
}

void code_writer::hot_jcc(cond c) { jump_to_cold(hot().jcc(c)); }

void code_writer::jump_to_cold(size_t hot_at) { out_.add({0, 1, uint32_t(hot_at), uint32_t(cold().size())}); }

void code_writer::cold_jmp_back_to(size_t hot_at) {
    const size_t at = cold().jmp();
    out_.add({1, 0, uint32_t(at), uint32_t(hot_at)});
}

void code_writer::cold_jcc_back_to(cond c, size_t hot_at) {
    const size_t at = cold().jcc(c);
    out_.add({1, 0, uint32_t(at), uint32_t(hot_at)});
}

}  // namespace es5510_code_facts
