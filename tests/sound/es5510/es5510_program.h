// Writing small ESP microprograms in tests: instruction fields by name, loaded through the
// host interface the 68000 uses.
#pragma once

#include "sound/es5510/es5510.h"
#include "sound/es5510/es5510_names.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

namespace es5510_test {

// The chip's own names for its registers and operations.
using namespace es5510;

// The serial registers the tests feed and read, by the audio path's index.
constexpr unsigned serial_in0 = serial_register(0), serial_in1 = serial_register(1);
constexpr unsigned serial_out6 = serial_register(6), serial_out7 = serial_register(7);

// One instruction word. The defaults are a no-op: MOV and MAC on register 255, which reads 0
// and ignores writes, with a harmless delay read.
struct insn {
    unsigned ram = read_delay;
    unsigned acc = 0;
    unsigned cond = 0;
    unsigned mux = 0;
    unsigned op = MOV;
    unsigned a = reg_none, b = reg_none, x = reg_none, y = reg_none;
};

inline uint64_t encode(const insn& i) {
    return uint64_t(i.ram) << 3 | uint64_t(i.acc) << 6 | uint64_t(i.cond) << 7 | uint64_t(i.mux) << 8
         | uint64_t(i.op) << 12 | uint64_t(i.a) << 16 | uint64_t(i.b) << 24 | uint64_t(i.x) << 32
         | uint64_t(i.y) << 40;
}

// A word's fields, as encode puts them.
inline insn decode_fields(uint64_t w) {
    return {unsigned(w >> 3) & 7, unsigned(w >> 6) & 1, unsigned(w >> 7) & 1, unsigned(w >> 8) & 15,
            unsigned(w >> 12) & 15, unsigned(w >> 16) & 255, unsigned(w >> 24) & 255, unsigned(w >> 32) & 255,
            unsigned(w >> 40) & 255};
}

// The instruction latch takes the word from bits 40-47 down to 0-7; the store masks it to 48 bits.
inline void store_word(es5510_dsp& dsp, uint8_t position, uint64_t word) {
    for (unsigned n = 0; n < 6; ++n) dsp.host_write(host_reg_instruction + n, uint8_t(word >> (8 * (5 - n))));
    dsp.host_write(host_reg_store_word, position);
}

// Three chips as constructed, run by the plain steps, the decoded step and the written code.
inline std::array<std::unique_ptr<es5510_dsp>, 3> chips_on_every_path() {
    std::array<std::unique_ptr<es5510_dsp>, 3> chips;
    for (auto& chip : chips) chip = std::make_unique<es5510_dsp>();
    chips[0]->decoded_programs = false;
    chips[1]->written_code = false;
    return chips;
}

// The host's read of one delay-memory word: the top two bytes of word x 256.
inline int16_t host_read_word(es5510_dsp& dsp, uint32_t address) {
    dsp.host_write(host_reg_dram_mode, 0x80);
    dsp.host_write(host_reg_dram_address + 2, uint8_t(address));
    dsp.host_write(host_reg_dram_address + 1, uint8_t(address >> 8));
    dsp.host_write(host_reg_dram_address, uint8_t(address >> 16));
    return int16_t(dsp.host_read(host_reg_dram_read) << 8 | dsp.host_read(host_reg_dram_read + 1));
}

// The host's clear of the delay memory (taken between samples, when the chip is halted).
inline void clear_delay_memory(es5510_dsp& dsp) { dsp.host_write(host_reg_control, 0x02); }

inline bool delay_memory_zero(const es5510_dsp& dsp) {
    static const std::vector<int16_t> zeros(es5510_dsp::dram_size);
    return dsp.delay_memory() == zeros;
}

inline void load_program(es5510_dsp& dsp, std::initializer_list<insn> program) {
    uint8_t n = 0;
    for (const insn& i : program) store_word(dsp, n++, encode(i));
}

// An echo of seven words: input 0 into the delay line, and on output 6 input 0 plus the word
// 300 samples back (register 1 holds the offset), halved.
inline void load_echo_program(es5510_dsp& dsp) {
    dsp.write_register(reg_delay_length, 2047);
    dsp.write_register(1, 300);
    load_program(dsp, {
        {.ram = write_delay, .mux = 5, .op = MOV, .b = serial_in0},
        {},
        {},
        {.mux = 9, .op = ASR, .a = 2},
        {.op = ADD, .a = 2, .b = serial_in0},
        {.op = MOV, .a = serial_out6, .b = 2},
        {.op = END},
    });
}

// 160 words, no END: word k writes input 0 into table A at register k's offset, 6,144 words
// (twelve 512-word blocks, or the given number of words) after word k - 1's, so that a sample
// writes 160 words of the delay memory 160 blocks apart. The memory size is single words; table
// A's base stays 0.
inline void load_spread_table_writes(es5510_dsp& dsp, uint32_t apart = 6144) {
    dsp.write_register(reg_memory_size, 0);
    dsp.write_register(reg_table_a_base, 0);
    for (unsigned k = 0; k < 160; ++k) {
        dsp.write_register(uint8_t(k), (k * apart + 1) & 0xfffff);
        store_word(dsp, uint8_t(k), encode({.ram = write_table_a, .mux = 5, .op = MOV, .b = serial_in0}));
    }
}

}  // namespace es5510_test
