// The ES5510's pipeline step, for the chip's own sources only: the tables that take an
// instruction word apart, the ALU, the stages of the pipeline and the step itself, all inline, so
// that the plain and the decoded step are each compiled whole where they run.
#pragma once

#include "sound/es5510/es5510.h"
#include "sound/es5510/es5510_data.h"
#include "sound/es5510/es5510_names.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace es5510 {

// Stage records: the operand source, the destination bits and the RAM access.
enum : uint8_t { source_register = 1, source_dil = 2 };
enum : uint8_t { dest_register = 1, dest_queue = 2, dest_both = 3 };

// Where the ALU and the MAC take their data-in-capable operand and where their results go.
struct mux_route {
    uint8_t alu_source, alu_dest, mac_source, mac_dest;
};
// R is the register, as a source and as a destination; D the data-in latch; Q the data-out
// queue; B both register and queue.
static_assert(int(source_register) == int(dest_register));
constexpr uint8_t R = source_register, D = source_dil, Q = dest_queue, B = dest_both;
inline constexpr mux_route mux_routes[16] = {
    {R, R, R, R}, {R, R, R, Q}, {R, R, R, B}, {R, R, D, R},
    {R, R, D, B}, {R, Q, R, R}, {R, Q, D, R}, {R, B, R, R},
    {R, B, D, R}, {D, R, R, R}, {D, R, R, Q}, {D, R, R, B},
    {D, R, D, R}, {D, R, D, B}, {D, B, R, R}, {D, B, D, R},
};

// RAM operations 0-7: Read Delay, Write Delay, Read Table A, Write Table A, Read Table B,
// Read Delay and Dump FIFO, Read from I/O, Write to I/O.
inline constexpr uint32_t ram_op_access[8] = {
    access_read, access_write, access_read, access_write,
    access_read, access_read_drop, access_read, access_write,
};

// The memory each RAM operation reaches, in the same order.
enum : uint8_t { memory_delay, memory_table_a, memory_table_b, memory_io };
inline constexpr uint8_t ram_op_memory[8] = {
    memory_delay, memory_delay, memory_table_a, memory_table_a,
    memory_table_b, memory_delay, memory_io, memory_io,
};

// How a decoded step reads an operand.
enum : uint8_t { operand_gpr, operand_fixed, operand_dil, operand_serial, operand_register };

// A conditional instruction runs, with these codes under this mask, when any masked code is set
// (mask bit 2) or when none is. Codes bits 0-2 play no part.
constexpr bool condition_runs(uint32_t codes, uint32_t mask) {
    const bool any = (codes & mask & 0xf8) != 0;
    return (mask & 0x04) ? any : !any;
}

inline uint32_t saturated(uint32_t sign_source) { return bit23(sign_source) ? 0x800000 : 0x7fffff; }

// The ADD-type flags by the sum's N, carry, V and Z (bits 0-3 of the index), N XOR V among them;
// with saturation, an overflowing sum takes the N of its limit and clears Z.
struct add_flag_table {
    uint8_t flags[2][16];
};
constexpr add_flag_table make_add_flags() {
    add_flag_table t{};
    for (uint32_t i = 0; i < 16; ++i) {
        const uint32_t n = i & 1, c = (i >> 1) & 1, v = (i >> 2) & 1, z = (i >> 3) & 1;
        const uint32_t f = n << 7 | c << 6 | v << 5 | (n ^ v) << 4 | z << 3;
        t.flags[0][i] = uint8_t(f);
        // Overflow leaves the result's sign unlike the operands': the limit's N is B's sign.
        t.flags[1][i] = uint8_t(v ? (f & ~uint32_t(flag_n | flag_z)) | (n ^ 1) << 7 : f);
    }
    return t;
}
inline constexpr add_flag_table add_flags = make_add_flags();

// Sum of two operands formed in 32 bits, with the ADD-type flags; N XOR V is taken before any
// saturation, so it keeps the sign of the true sum. N, V and Z are those of the 24-bit sum, which
// the host's own add gives with both operands moved to the top of 32 bits; CY is bit 24 of the
// 32-bit sum, which for an operand sign-extended past bit 23 is not the 24-bit carry.
// Worked out without branches, so that a caller that drops the flags drops their work too. The
// table is add_flags' 32 bytes, or a caller's own copy of them that it reaches without working out
// a further address; with_low_bits: the copy holds the codes' bits 0-2 already.
[[gnu::always_inline]] inline uint32_t add(uint32_t a, uint32_t b, uint8_t& cc, bool saturate,
                                           const uint8_t* table = add_flags.flags[0], bool with_low_bits = false) {
    int32_t top;
    const uint32_t v = __builtin_add_overflow(int32_t(a << 8), int32_t(b << 8), &top);
    const uint32_t n_and_carry = ((a + b) >> 23) & 3;
    const uint32_t index = n_and_carry + v * 4 + uint32_t(top == 0) * 8;
    const uint8_t flags = table[(saturate ? 16 : 0) + index];
    cc = with_low_bits ? flags : uint8_t((cc & 0x07u) | flags);
    // On overflow A and B have one sign: the limit of B's.
    if (saturate && v) return 0x7fffff + bit23(b);
    return uint32_t(top) >> 8;
}

// ASL2 and ASL8: V when the shift changes bit 23; Z from the bits that stay below bit 24.
inline uint32_t shift_left(uint32_t b, int count, uint32_t z_mask, uint8_t& cc) {
    const uint32_t r = b << count;
    const bool v = bit23(b) != bit23(r);
    uint8_t f = uint8_t(cc & ~(flag_v | flag_z));
    if (v) f |= flag_v;
    if ((b & z_mask) == 0) f |= flag_z;
    if (!v) {
        cc = f;
        return r;
    }
    cc = uint8_t((f & ~(flag_n | flag_z)) | (bit23(b) ? flag_n : 0));
    return saturated(b);
}

inline uint8_t set_flag(uint8_t cc, uint8_t flag, bool on) { return on ? uint8_t(cc | flag) : uint8_t(cc & ~flag); }

// Inlined into the step, where it is the hottest branch.
[[gnu::always_inline]] inline uint32_t alu_operation(uint8_t operation, uint32_t a, uint32_t b, uint8_t& cc) {
    switch (operation & 15) {
    case ADD: return add(a, b, cc, true);
    case SUB: return add(a, (0u - b) & 0xffffff, cc, true);
    case ADDU: return add(a, b, cc, false);
    case SUBU: return add(a, (0u - b) & 0xffffff, cc, false);
    case CMP: add(a, (0u - b) & 0xffffff, cc, true); return a;
    case AND:
    case OR: {
        const uint32_t r = operation == AND ? a & b : a | b;
        cc = set_flag(set_flag(cc, flag_n, bit23(r)), flag_z, r == 0);
        return r;
    }
    case XOR: {
        const uint32_t r = a ^ b;
        cc = set_flag(set_flag(cc, flag_n, bit23(r)), flag_z, a == b);
        return r;
    }
    case ABS: {   // one's complement
        const bool negative = bit23(b);
        cc = set_flag(uint8_t(cc & ~flag_n), flag_cy, negative);
        return negative ? b ^ 0xffffff : b;
    }
    case MOV: return b;
    case ASL2: return shift_left(b, 2, 0x3fffff, cc);
    case ASL8: return shift_left(b, 8, 0xffff, cc);
    case LS15:
        cc = set_flag(uint8_t(cc & ~flag_n), flag_cy, bit23(b));
        return (b & 0xff) << 15;
    case DIFF: return add(0x7fffff, (0u - b) & 0xffffff, cc, false);
    case ASR:
        cc = set_flag(set_flag(cc, flag_n, bit23(b)), flag_cy, b & 1);
        return uint32_t(int32_t(b) >> 1) | (b & 0x800000);
    case END: return 0;
    default: __builtin_unreachable();   // every value of 4 bits is named above
    }
}

}  // namespace es5510

// Only the chip's sources include this header.
using namespace es5510;

inline uint32_t es5510_dsp::delay_address(uint32_t offset) const {
    // Both terms are at most 24 bits and the length at most 25, so the difference's sign tells a
    // sum below the length, which stays, from one the length takes back into range; only a sum of
    // two lengths or more, which a program running its line seldom makes, needs the remainder.
    const uint32_t length = delay_line_units();
    const uint32_t sum = offset + uint32_t(delay_base);
    const int32_t less = int32_t(sum - length);
    uint32_t wrapped = less < 0 ? sum : uint32_t(less);
    if (wrapped >= length) [[unlikely]] wrapped = sum % length;
    return memory_units(wrapped);
}

inline void es5510_dsp::push_queue(int32_t value) {
    if (dol_count >= 2) {
        dol[0] = dol[1];
        dol[1] = value;
    } else {
        dol[dol_count++] = value;
    }
}

// The address a RAM operation of the given memory issues for the offset a.
[[gnu::always_inline]] inline uint32_t es5510_dsp::ram_address(uint8_t memory, uint32_t a) const {
    switch (memory) {
    case memory_delay: return delay_address(a);
    case memory_table_a: return memory_units(a + uint32_t(table_a_base));
    case memory_table_b: return memory_units(a + uint32_t(table_b_base));
    default: return a & 0xfffff0;
    }
}

[[gnu::always_inline]] inline bool es5510_dsp::condition_met() const { return condition_runs(ccr, cmr); }

// The word a reading stage brings to the data-in latch, widened; an I/O read brings 0.
[[gnu::always_inline]] inline int32_t es5510_dsp::read_word(const es5510_ram_stage& stage) const {
    return stage.io ? 0 : widened(delay_memory_word(stage.address));
}

// END: the program halts when the step may stop at it, the delay line's base steps back, and a
// program that runs on starts again at word 0.
[[gnu::always_inline]] inline void es5510_dsp::end_program() {
    if (stop_at_end == 1) {
        halted = 1;
        host_control &= uint8_t(~host_running);
    }
    delay_base -= int32_t(memory_increment);
    if (delay_base < 0) delay_base = delay_length;
    if (halted != 1) pc = 0;
}

// A halted program starts again at word 0, running.
[[gnu::always_inline]] inline void es5510_dsp::restart_program() {
    halted = 0;
    host_control |= host_running;
    pc = 0;
}

// ---- one step ----

// Stage 2 takes stage 1 and stage 1 stage 0; the oldest read reaches the data-in latch.
[[gnu::always_inline]] inline void es5510_dsp::shift_ram_stages() {
    ram_stages[2] = ram_stages[1];
    ram_stages[1] = ram_stages[0];
    const es5510_ram_stage& oldest = ram_stages[2];
    if (oldest.access != access_write) dil = read_word(oldest);
}

// The previous instruction's MAC lands before this one latches its MAC operands.
template <bool Decoded>
[[gnu::always_inline]] inline void es5510_dsp::land_mac() {
    if (!mac_stage.execute) return;
    int64_t product = int64_t(sign_extend24(mac_stage.x)) * sign_extend24(mac_stage.y);
    product = int64_t(uint64_t(product) << mac_shift);
    // An accumulator left out of range keeps growing; wrap it rather than overflow.
    const int64_t sum = mac_stage.accumulate ? int64_t(uint64_t(product) + uint64_t(mac)) : product;
    mac_stage.product = product;
    mac_stage.result = sum;
    mac = sum;
    mac_overflow = mac_overflows(sum);
    const uint32_t result = mac_output(sum, mac_overflow);
    if (mac_stage.dest & dest_register) {
        if constexpr (Decoded) store_direct(mac_stage.x_reg, result);
        else store(mac_stage.x_reg, result);
    }
    if (mac_stage.dest & dest_queue) push_queue(int32_t(result));
}

// The previous instruction's ALU lands after the MAC latch; its flags replace the condition
// codes after its register write, so they win over a write to register 250.
template <bool Decoded>
[[gnu::always_inline]] inline void es5510_dsp::land_alu() {
    if (!alu_stage.execute) return;
    uint8_t flags = ccr;
    keep_alu_result<Decoded>(alu_operation(alu_stage.operation, alu_stage.a, alu_stage.b, flags));
    if (alu_stage.update) ccr = flags;
}

// A landing ALU's result, in the latch and where the word sends it.
template <bool Decoded>
[[gnu::always_inline]] inline void es5510_dsp::keep_alu_result(uint32_t result) {
    alu_stage.result = result;
    if (alu_stage.dest & dest_register) {
        if constexpr (Decoded) store_direct(alu_stage.a_reg, result);
        else store(alu_stage.a_reg, result);
    }
    if (alu_stage.dest & dest_queue) push_queue(int32_t(result));
}

// The previous instruction's write stores the queue head at the end of this step.
[[gnu::always_inline]] inline void es5510_dsp::store_queue_head_and_advance() {
    const es5510_ram_stage& writer = ram_stages[1];
    if (writer.access == access_write && !writer.io) store_dram(writer.address, int16_t(uint32_t(dol[0]) >> 8));
    if (writer.access != access_read) {
        dol[0] = dol[1];
        if (dol_count > 0) --dol_count;
    }

    // A program without END stops after its last word as if that word were followed by END.
    if (++pc >= program_size) {
        pc = 0;
        if (halted != 1) end_program();
    }
}

[[gnu::always_inline]] inline uint32_t es5510_dsp::operand(const es5510_operand& o) const {
    if (o.kind == operand_gpr) return gpr[o.number];
    if (o.kind == operand_fixed) return o.value;
    if (o.kind == operand_dil) return uint32_t(dil);
    if (o.kind == operand_serial) return uint32_t(widened(serial_regs[o.number - reg_serial_first]));
    return read_register(o.number);
}

// A decoded word's MAC latches, its operands read now.
inline void es5510_dsp::latch_mac(const es5510_decoded& d, bool execute) {
    mac_stage.x_reg = d.x_reg;
    mac_stage.y_reg = d.y_reg;
    mac_stage.source = d.mac_source;
    mac_stage.dest = d.mac_dest;
    mac_stage.accumulate = d.accumulate;
    mac_stage.execute = execute;
    mac_stage.x = operand(d.x);
    mac_stage.y = operand(d.y);
}

// A decoded word's ALU latches and the operands it fetches (END none, a one-operand word B).
inline void es5510_dsp::latch_alu(const es5510_decoded& d, bool execute) {
    alu_stage.a_reg = d.a_reg;
    alu_stage.b_reg = d.b_reg;
    alu_stage.operation = d.operation;
    alu_stage.source = d.alu_source;
    alu_stage.dest = d.alu_dest;
    alu_stage.execute = execute;
    alu_stage.update = d.update;
    if (d.fetch == 2) alu_stage.a = operand(d.a);
    if (d.fetch >= 1) alu_stage.b = operand(d.b);
}

template <bool Decoded>
[[gnu::always_inline]] inline void es5510_dsp::step() {
    if (halted == 1) {
        if (stop_at_end == 1) {
            host_control &= uint8_t(~host_running);
        } else {
            restart_program();
        }
        return;
    }

    if constexpr (Decoded) {
        // A word is taken apart when a step first reaches it after it changed, however it changed.
        if (decoded_[pc].word != program[pc]) decode(pc);
        const es5510_decoded& d = decoded_[pc];
        shift_ram_stages();

        // A whole new record: whatever the reserved bytes of a loaded stage held goes with it.
        ram_stages[0] = es5510_ram_stage{ram_address(d.memory, gpr[pc]), d.io, {}, d.access};
        const bool execute = !d.conditional || condition_met();

        land_mac<Decoded>();
        latch_mac(d, execute);
        land_alu<Decoded>();
        latch_alu(d, execute);
        if (d.fetch == 0) end_program();
    } else {
        const uint64_t word = program[pc];
        shift_ram_stages();

        // The RAM operation addresses through the general register numbered like the instruction.
        const unsigned ram_op = unsigned(word >> 3) & 7;
        ram_stages[0] = es5510_ram_stage{ram_address(ram_op_memory[ram_op], gpr[pc]), uint8_t(is_io(ram_op)), {},
                                         ram_op_access[ram_op]};
        const bool execute = !(word & 0x80) || condition_met();
        const mux_route route = mux_routes[(word >> 8) & 15];

        land_mac<Decoded>();
        mac_stage.x_reg = uint8_t(word >> 32);
        mac_stage.y_reg = uint8_t(word >> 40);
        mac_stage.source = route.mac_source;
        mac_stage.dest = route.mac_dest;
        mac_stage.accumulate = (word >> 6) & 1;
        mac_stage.execute = execute;
        mac_stage.x = route.mac_source == source_dil ? uint32_t(dil) : operand(mac_stage.x_reg);
        mac_stage.y = operand(mac_stage.y_reg);

        land_alu<Decoded>();
        const uint8_t op = uint8_t(word >> 12) & 15;
        alu_stage.a_reg = uint8_t(word >> 16);
        alu_stage.b_reg = uint8_t(word >> 24);
        alu_stage.operation = op;
        alu_stage.source = route.alu_source;
        alu_stage.dest = route.alu_dest;
        alu_stage.execute = execute;
        alu_stage.update = !(word & 0x80) || op == CMP;

        if (op == END) {
            end_program();
        } else if (takes_two_operands(op)) {
            alu_stage.a = route.alu_source == source_dil ? uint32_t(dil) : operand(alu_stage.a_reg);
            alu_stage.b = operand(alu_stage.b_reg);
        } else {
            alu_stage.b = route.alu_source == source_dil ? uint32_t(dil) : operand(alu_stage.b_reg);
        }
    }

    store_queue_head_and_advance();
}

// A sample's first step halts at no END: it restarts the program the last sample's END halted,
// or runs the word the single steps left the program counter at.
template <bool Decoded> void es5510_dsp::first_step() {
    stop_at_end = 0;
    step<Decoded>();
    stop_at_end = 1;
}

// The program counter wraps into a halt within program_size steps; the count only bounds the loop.
template <bool Decoded, class AfterStep> void es5510_dsp::run_sample_from(AfterStep after_step) {
    first_step<Decoded>();
    after_step();
    for (int n = 0; n <= program_size && halted != 1; ++n) {
        step<Decoded>();
        after_step();
    }
}
