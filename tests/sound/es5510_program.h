// Writing small ESP microprograms in tests: instruction fields by name, loaded through the
// host interface the 68000 uses.
#pragma once

#include "sound/es5510.h"

#include <cstdint>
#include <initializer_list>

namespace es5510_test {

enum alu_op : unsigned { ADD, SUB, ADDU, SUBU, CMP, AND, OR, XOR, ABS, MOV, ASL2, ASL8, LS15, DIFF, ASR, END };
enum ram_op : unsigned {
    read_delay, write_delay, read_table_a, write_table_a, read_table_b, read_delay_dump, read_io, write_io
};

// Register numbers the tests use by name.
constexpr unsigned serial_in0 = 235, serial_in1 = 234, serial_out6 = 241, serial_out7 = 240;
constexpr unsigned acc_low = 242, acc_high = 243, memory_size = 244, delay_length = 245;
constexpr unsigned delay_base = 248, ccr = 250, cmr = 251, none = 255;

// One instruction word. The defaults are a no-op: MOV and MAC on register 255, which reads 0
// and ignores writes, with a harmless delay read.
struct insn {
    unsigned ram = read_delay;
    unsigned acc = 0;
    unsigned cond = 0;
    unsigned mux = 0;
    unsigned op = MOV;
    unsigned a = none, b = none, x = none, y = none;
};

inline uint64_t encode(const insn& i) {
    return uint64_t(i.ram) << 3 | uint64_t(i.acc) << 6 | uint64_t(i.cond) << 7 | uint64_t(i.mux) << 8
         | uint64_t(i.op) << 12 | uint64_t(i.a) << 16 | uint64_t(i.b) << 24 | uint64_t(i.x) << 32
         | uint64_t(i.y) << 40;
}

// Host registers 3-8 take the word from bits 40-47 down to 0-7; register 192 stores it.
inline void store_word(es5510_dsp& dsp, uint8_t position, uint64_t word) {
    for (unsigned r = 3; r <= 8; ++r) dsp.host_write(r, uint8_t(word >> (8 * (8 - r))));
    dsp.host_write(192, position);
}

inline void load_program(es5510_dsp& dsp, std::initializer_list<insn> program) {
    uint8_t n = 0;
    for (const insn& i : program) store_word(dsp, n++, encode(i));
}

}  // namespace es5510_test
