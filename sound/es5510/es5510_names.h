// The ES5510's register numbers and operation codes, as its instructions and its host interface
// name them. The chip's sources and the tests that write its microprograms use these alone.
#pragma once

#include <cstdint>

namespace es5510 {

// Register numbers, one 8-bit space for instructions and the host alike.
enum register_number : uint8_t {
    reg_unused_first = 192,    // 192-233 read 0 and ignore writes; 0-191 are the general registers
    reg_serial_first = 234,    // 234-241: the serial registers, 16 bits each
    reg_acc_low = 242,         // the accumulator's bits 0-23
    reg_acc_high = 243,        // its bits 24-47
    reg_memory_size = 244,     // written: the memory size; read: the data-in latch
    reg_delay_length = 245,
    reg_table_a_base = 246,
    reg_table_b_base = 247,
    reg_delay_base = 248,
    reg_signal = 249,
    reg_ccr = 250,             // the condition codes
    reg_cmr = 251,             // the condition mask
    reg_ones = 252,            // 252-254 read as fixed values and ignore writes
    reg_min = 253,
    reg_max = 254,
    reg_none = 255,            // reads 0, ignores writes
};
constexpr unsigned serial_register_count = 8;
constexpr unsigned reg_serial_end = reg_serial_first + serial_register_count;   // == reg_acc_low
static_assert(reg_serial_end == reg_acc_low);

// The serial register of the audio path's serial index 0-7: the pairs are swapped against the
// register numbers (index 0 is register 235, index 1 register 234, ...).
constexpr unsigned serial_slot(unsigned index) { return (index & 7) ^ 1; }
constexpr uint8_t serial_register(unsigned index) { return uint8_t(reg_serial_first + serial_slot(index)); }

// ALU operations (instruction bits 12-15): ADD to XOR take operands A and B, ABS to ASR B alone,
// END none.
enum alu_op : uint8_t { ADD, SUB, ADDU, SUBU, CMP, AND, OR, XOR, ABS, MOV, ASL2, ASL8, LS15, DIFF, ASR, END };
constexpr bool takes_two_operands(unsigned operation) { return operation < ABS; }

// RAM operations (instruction bits 3-5). The last two reach the I/O port, not the memory.
enum ram_op : uint8_t {
    read_delay, write_delay, read_table_a, write_table_a, read_table_b, read_delay_dump, read_io, write_io
};
constexpr bool is_io(unsigned ram_op) { return ram_op >= read_io; }

// Host registers, (address - 0x260000) / 2, byte-wide. A latch wider than a byte takes its
// bytes from the register named, most significant first, and the ones after it.
enum host_register : uint8_t {
    host_reg_gpr_data = 0,          // 0-2: the register data latch, 24 bits
    host_reg_instruction = 3,       // 3-8: the instruction latch, 48 bits
    host_reg_dram_read = 9,         // 9-10: bits 16-23 and 8-15 of the delay-memory read latch
    host_reg_dram_data = 12,        // 12-14: the delay-memory write latch, 24 bits
    host_reg_dram_address = 15,     // 15-17: the delay-memory address; writing 15 makes the access
    host_reg_control = 18,
    host_reg_dram_mode = 20,        // bit 7: a host delay-memory access reads
    host_reg_chip_id = 22,
    host_reg_spare = 24,
    host_reg_halt = 31,             // halts the program at its next END
    host_reg_fetch = 0x80,          // data n: the latches take program word n and register n
    host_reg_store_register = 0xa0, // register n = the register data latch
    host_reg_store_word = 0xc0,     // program word n = the instruction latch's 48 bits
    host_reg_store_word_and_register = 0xe0,   // both, the word unmasked
};

}  // namespace es5510
