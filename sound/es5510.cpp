#include "sound/es5510.h"

#include "base/load_error.h"
#include "base/state_io.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <type_traits>
#include <utility>

namespace {

enum : uint8_t {
    flag_n = 0x80,
    flag_cy = 0x40,
    flag_v = 0x20,
    flag_nv = 0x10,   // N XOR V
    flag_z = 0x08,
    host_running = 0x04,   // host_control bit 2
};

constexpr uint8_t op_cmp = 4;
constexpr uint8_t op_end = 15;

// Stage records: the operand source, the destination bits and the RAM access.
enum : uint8_t { source_register = 1, source_dil = 2 };
enum : uint8_t { dest_register = 1, dest_queue = 2, dest_both = 3 };
enum : uint32_t { access_read = 0, access_write = 1, access_read_drop = 2 };

constexpr uint32_t dram_mask = es5510_dsp::dram_size - 1;

// Where the ALU and the MAC take their data-in-capable operand and where their results go.
struct mux_route {
    uint8_t alu_source, alu_dest, mac_source, mac_dest;
};
// R is the register, as a source and as a destination; D the data-in latch; Q the data-out
// queue; B both register and queue.
static_assert(int(source_register) == int(dest_register));
constexpr uint8_t R = source_register, D = source_dil, Q = dest_queue, B = dest_both;
constexpr mux_route mux_routes[16] = {
    {R, R, R, R}, {R, R, R, Q}, {R, R, R, B}, {R, R, D, R},
    {R, R, D, B}, {R, Q, R, R}, {R, Q, D, R}, {R, B, R, R},
    {R, B, D, R}, {D, R, R, R}, {D, R, R, Q}, {D, R, R, B},
    {D, R, D, R}, {D, R, D, B}, {D, B, R, R}, {D, B, D, R},
};

// RAM operations 0-7: Read Delay, Write Delay, Read Table A, Write Table A, Read Table B,
// Read Delay and Dump FIFO, Read from I/O, Write to I/O.
constexpr uint32_t ram_op_access[8] = {
    access_read, access_write, access_read, access_write,
    access_read, access_read_drop, access_read, access_write,
};

// The memory each RAM operation reaches, in the same order.
enum : uint8_t { memory_delay, memory_table_a, memory_table_b, memory_io };
constexpr uint8_t ram_op_memory[8] = {
    memory_delay, memory_delay, memory_table_a, memory_table_a,
    memory_table_b, memory_delay, memory_io, memory_io,
};

// How a decoded step reads an operand.
enum : uint8_t { operand_gpr, operand_fixed, operand_dil, operand_serial, operand_register };

uint32_t bit23(uint32_t v) { return (v >> 23) & 1; }

int32_t sign_extend24(uint32_t v) { return int32_t(v << 8) >> 8; }

uint32_t saturated(uint32_t sign_source) { return bit23(sign_source) ? 0x800000 : 0x7fffff; }

// A 16-bit word as the 24-bit data path takes it: at the top, sign-extended (delay-memory
// words, serial registers).
[[gnu::always_inline]] inline int32_t widened(int16_t v) { return int32_t(v) * 256; }

// The delay-memory word an access's address selects, widened.
[[gnu::always_inline]] inline int32_t delay_word(const std::vector<int16_t>& dram, uint32_t address) {
    return widened(dram[address & dram_mask]);
}

// Sum of two 24-bit operands formed in 32 bits, with the ADD-type flags; N XOR V is taken
// before any saturation, so it keeps the sign of the true sum.
// Worked out without branches, so that a caller that drops the flags drops their work too.
[[gnu::always_inline]] inline uint32_t add(uint32_t a, uint32_t b, uint8_t& cc, bool saturate) {
    const uint32_t sum = a + b;
    uint32_t result = sum & 0xffffff;
    const uint32_t n = bit23(result);
    // A and B of one sign, the result of the other.
    const uint32_t v = bit23(~(a ^ b) & (a ^ result));
    uint32_t f = (cc & 0x07u) | n << 7 | ((sum >> 24) & 1) << 6 | v << 5 | (n ^ v) << 4 | uint32_t(result == 0) << 3;
    if (saturate && v) {
        result = saturated(b);
        f = (f & ~uint32_t(flag_n | flag_z)) | bit23(b) << 7;
    }
    cc = uint8_t(f);
    return result;
}

// ASL2 and ASL8: V when the shift changes bit 23; Z from the bits that stay below bit 24.
uint32_t shift_left(uint32_t b, int count, uint32_t z_mask, uint8_t& cc) {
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

uint8_t set_flag(uint8_t cc, uint8_t flag, bool on) { return on ? uint8_t(cc | flag) : uint8_t(cc & ~flag); }

// The saved fields in their fixed order; the delay memory sits between the program and the
// host latches.
template <class Fields, class Field, class Dram>
void for_each_field(Fields& s, Field&& field, Dram&& dram) {
    field(s.steps_left);
    field(s.stop_at_end);
    field(s.pc);
    field(s.halted);
    field(s.gpr);
    field(s.serial_regs);
    field(s.mac);
    field(s.mac_overflow);
    field(s.dil);
    field(s.memory_low_mask);
    field(s.memory_high_mask);
    field(s.memory_increment);
    field(s.memory_shift);
    field(s.delay_length);
    field(s.table_a_base);
    field(s.table_b_base);
    field(s.delay_base);
    field(s.signal_reg);
    field(s.mac_shift);
    field(s.ccr);
    field(s.cmr);
    field(s.dol);
    field(s.dol_count);
    field(s.program);
    dram();
    field(s.host_dram_data);
    field(s.host_dram_read);
    field(s.host_dram_address);
    field(s.host_gpr_data);
    field(s.host_instruction);
    field(s.host_dram_read_mode);
    field(s.host_control);
    field(s.host_reg24);
    field(s.alu_stage);
    field(s.mac_stage);
    field(s.ram_stages);
}

// Null when the loaded fields keep the chip's invariants, else the reason.
const char* check_fields(const es5510_fields& f) {
    if (f.pc >= es5510_fields::program_size) return "ES5510 state: program counter out of range";
    if (f.steps_left < 0 || f.steps_left > es5510_fields::program_size)
        return "ES5510 state: step count out of range";
    if (f.halted != 0 && f.halted != 1) return "ES5510 state: bad halted flag";
    if (f.stop_at_end > 1) return "ES5510 state: bad stop-at-end flag";
    if (f.dol_count < 0 || f.dol_count > 2) return "ES5510 state: data-out queue count out of range";
    if (f.memory_shift > 24) return "ES5510 state: memory size out of range";
    const uint32_t low = (1u << f.memory_shift) - 1;
    if (f.memory_low_mask != low || f.memory_high_mask != (0xffffff & ~low)
        || f.memory_increment != (1u << f.memory_shift))
        return "ES5510 state: memory masks do not match the memory size";
    if (f.delay_length < 0 || f.delay_length > 0xffffff || f.delay_base < 0 || f.delay_base > 0xffffff)
        return "ES5510 state: delay length or base out of range";
    if (f.mac_shift != 1) return "ES5510 state: bad product shift";
    for (uint32_t v : f.gpr)
        if (v > 0xffffff) return "ES5510 state: general register wider than 24 bits";
    if (f.alu_stage.operation > op_end) return "ES5510 state: bad ALU operation";
    for (const auto& s : f.ram_stages)
        if (s.access > access_read_drop) return "ES5510 state: bad delay-memory access";
    return nullptr;
}

}  // namespace

es5510_dsp::es5510_dsp() : dram(dram_size, 0) {
    // An entry as constructed is not word 0 taken apart, yet it holds word 0: decode them all.
    for (int i = 0; i < program_size; ++i) decode(uint8_t(i));
}

void es5510_dsp::start() {
    dram.resize(dram_size, 0);
}

void es5510_dsp::reset() {
    pc = 0;
    gpr.fill(0);
    program.fill(0);
    plans_made_ = false;
    plan_wait_ = 0;
    clear_dram();
    halted = 0;
    host_dram_data = 0;
    host_dram_read = 0;
    host_dram_address = 0;
    host_gpr_data = 0;
    host_instruction = 0;
    host_dram_read_mode = 0;
    host_control = host_running;
    host_reg24 = 0;
    ram_stages.fill(es5510_ram_stage{});
}

uint32_t es5510_dsp::read_register(uint8_t number) const {
    if (number < gpr_count) return gpr[number];
    if (number < 234) return 0;
    if (number < 242) return uint32_t(widened(serial_regs[number - 234]));
    switch (number) {
    case 242:
        if (mac_overflow) return mac < 0 ? 0 : 0xffffff;
        return uint32_t(mac) & 0xffffff;
    case 243:
        if (mac_overflow) return mac < 0 ? 0x800000 : 0x7fffff;
        return uint32_t(mac >> 24) & 0xffffff;
    case 244: return uint32_t(dil);
    case 245: return uint32_t(delay_length);
    case 246: return uint32_t(table_a_base);
    case 247: return uint32_t(table_b_base);
    case 248: return uint32_t(delay_base);
    case 249: return uint32_t(signal_reg);
    case 250: return uint32_t(int32_t(int8_t(ccr)));
    case 251: return uint32_t(int32_t(int8_t(cmr)));
    case 252: return 0xffffff;
    case 253: return 0x800000;
    case 254: return 0x7fffff;
    default: return 0;
    }
}

void es5510_dsp::write_register(uint8_t number, uint32_t value) {
    if (number < gpr_count) {
        gpr[number] = value & 0xffffff;
        return;
    }
    if (number >= 234 && number < 242) {
        serial_regs[number - 234] = int16_t(value >> 8);
        return;
    }
    const int32_t v24 = int32_t(value & 0xffffff);
    switch (number) {
    case 242: {
        const uint64_t merged = (uint64_t(mac) & ~uint64_t(0xffffff)) | (value & 0xffffff);
        mac = int64_t(merged << 16) >> 16;   // sign-extended from bit 47
        break;
    }
    case 243:
        mac = int64_t(sign_extend24(value)) * (int64_t(1) << 24) + (mac & 0xffffff);
        mac_overflow = 0;
        break;
    case 244: {
        const int n = std::countr_one(value & 0xffffff);
        memory_shift = uint8_t(n);
        memory_low_mask = (1u << n) - 1;
        memory_high_mask = 0xffffff & ~memory_low_mask;
        memory_increment = 1u << n;
        break;
    }
    case 245: delay_length = v24; break;
    case 246: table_a_base = v24; break;
    case 247: table_b_base = v24; break;
    case 248: delay_base = v24; break;
    case 249: signal_reg = v24; break;
    case 250: ccr = uint8_t(value); break;
    case 251: cmr = uint8_t(value); break;
    default: break;
    }
}

void es5510_dsp::write_serial(int index, int16_t value) {
    // Serial index pairs are swapped against the register numbers: 0 is 235, 1 is 234, ...
    serial_regs[(index & 7) ^ 1] = value;
}

int16_t es5510_dsp::read_serial(int index) const {
    return serial_regs[(index & 7) ^ 1];
}

namespace {

// Inlined into the step, where it is the hottest branch.
[[gnu::always_inline]] inline uint32_t alu_operation(uint8_t operation, uint32_t a, uint32_t b, uint8_t& cc) {
    switch (operation & 15) {
    case 0: return add(a, b, cc, true);                                  // ADD
    case 1: return add(a, (0u - b) & 0xffffff, cc, true);                // SUB
    case 2: return add(a, b, cc, false);                                 // ADDU
    case 3: return add(a, (0u - b) & 0xffffff, cc, false);               // SUBU
    case 4: add(a, (0u - b) & 0xffffff, cc, true); return a;             // CMP
    case 5:
    case 6: {                                                            // AND, OR
        const uint32_t r = operation == 5 ? a & b : a | b;
        cc = set_flag(set_flag(cc, flag_n, bit23(r)), flag_z, r == 0);
        return r;
    }
    case 7: {                                                            // XOR
        const uint32_t r = a ^ b;
        cc = set_flag(set_flag(cc, flag_n, bit23(r)), flag_z, a == b);
        return r;
    }
    case 8: {                                                            // ABS, one's complement
        const bool negative = bit23(b);
        cc = set_flag(uint8_t(cc & ~flag_n), flag_cy, negative);
        return negative ? b ^ 0xffffff : b;
    }
    case 9: return b;                                                    // MOV
    case 10: return shift_left(b, 2, 0x3fffff, cc);                      // ASL2
    case 11: return shift_left(b, 8, 0xffff, cc);                        // ASL8
    case 12:                                                             // LS15
        cc = set_flag(uint8_t(cc & ~flag_n), flag_cy, bit23(b));
        return (b & 0xff) << 15;
    case 13: return add(0x7fffff, (0u - b) & 0xffffff, cc, false);       // DIFF
    case 14:                                                             // ASR
        cc = set_flag(set_flag(cc, flag_n, bit23(b)), flag_cy, b & 1);
        return uint32_t(int32_t(b) >> 1) | (b & 0x800000);
    default: return 0;                                                   // END
    }
}

}  // namespace

uint32_t es5510_dsp::alu(uint8_t operation, uint32_t a, uint32_t b, uint8_t& cc) {
    return alu_operation(operation, a, b, cc);
}

uint32_t es5510_dsp::delay_address(uint32_t offset) const {
    // Both terms are at most 24 bits, so the remainder is never negative and the wrap is
    // nearly always a single subtraction.
    const uint32_t sum = offset + uint32_t(delay_base);
    const uint32_t length = memory_increment + uint32_t(delay_length);
    uint32_t wrapped = sum;
    if (wrapped >= length) {
        wrapped -= length;
        if (wrapped >= length) wrapped = sum % length;
    }
    return (wrapped & memory_high_mask) >> memory_shift;
}

void es5510_dsp::push_queue(int32_t value) {
    if (dol_count >= 2) {
        dol[0] = dol[1];
        dol[1] = value;
    } else {
        dol[dol_count++] = value;
    }
}

// Empties the blocks that may hold a word other than zero: a clear costs what was written since
// the last one (the whole memory after a load), nothing when the memory is clear already.
void es5510_dsp::clear_dram() {
    constexpr uint32_t block_words = 1u << dram_block_shift;
    for (size_t n = 0; n < nonzero_blocks_.size(); ++n) {
        for (uint64_t bits = nonzero_blocks_[n]; bits != 0; bits &= bits - 1) {
            const uint32_t block = uint32_t(n * 64 + size_t(std::countr_zero(bits)));
            std::fill_n(dram.data() + size_t(block) * block_words, block_words, int16_t(0));
        }
        nonzero_blocks_[n] = 0;
    }
}

void es5510_dsp::end_program() {
    if (stop_at_end == 1) {
        halted = 1;
        host_control &= uint8_t(~host_running);
    }
    delay_base -= int32_t(memory_increment);
    if (delay_base < 0) delay_base = delay_length;
    if (halted != 1) pc = 0;
}

// The address a RAM operation of the given memory issues for the offset a.
[[gnu::always_inline]] inline uint32_t es5510_dsp::ram_address(uint8_t memory, uint32_t a) const {
    switch (memory) {
    case memory_delay: return delay_address(a);
    case memory_table_a: return ((a + uint32_t(table_a_base)) & memory_high_mask) >> memory_shift;
    case memory_table_b: return ((a + uint32_t(table_b_base)) & memory_high_mask) >> memory_shift;
    default: return a & 0xfffff0;
    }
}

// A conditional instruction runs when any masked code is set (mask bit 2) or when none is.
[[gnu::always_inline]] inline bool es5510_dsp::condition_met() const {
    const bool any = (ccr & cmr & 0xf8) != 0;
    return (cmr & 0x04) ? any : !any;
}

// ---- one step ----

// Stage 2 takes stage 1 and stage 1 stage 0; the oldest read reaches the data-in latch (unless
// the planned steps have already put it there).
template <bool LoadDil>
[[gnu::always_inline]] inline void es5510_dsp::shift_ram_stages() {
    ram_stages[2] = ram_stages[1];
    ram_stages[1] = ram_stages[0];
    const es5510_ram_stage& oldest = ram_stages[2];
    if (LoadDil && oldest.access != access_write)
        dil = oldest.io ? 0 : delay_word(dram, oldest.address);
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
    const int64_t limit = int64_t(1) << 47;
    mac_overflow = sum < -limit || sum >= limit;
    const uint32_t result = mac_overflow ? (sum < 0 ? 0x800000 : 0x7fffff)
                                         : uint32_t(sum >> 24) & 0xffffff;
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
    const uint32_t result = alu_operation(alu_stage.operation, alu_stage.a, alu_stage.b, flags);
    alu_stage.result = result;
    if (alu_stage.dest & dest_register) {
        if constexpr (Decoded) store_direct(alu_stage.a_reg, result);
        else store(alu_stage.a_reg, result);
    }
    if (alu_stage.dest & dest_queue) push_queue(int32_t(result));
    if (alu_stage.update) ccr = flags;
}

// The previous instruction's write stores the queue head at the end of this step (unless the
// planned steps have already stored it).
template <bool StoreHead>
[[gnu::always_inline]] inline void es5510_dsp::store_queue_head_and_advance() {
    const es5510_ram_stage& writer = ram_stages[1];
    if (StoreHead && writer.access == access_write && !writer.io)
        store_dram(writer.address, int16_t(uint32_t(dol[0]) >> 8));
    if (StoreHead && writer.access != access_read) {
        dol[0] = dol[1];
        if (dol_count > 0) --dol_count;
    }

    // A program without END stops after its last word as if that word were followed by END.
    if (++pc >= program_size) {
        pc = 0;
        if (halted != 1) end_program();
    }
}

namespace {

// How a step reads register n: through the register file for the accumulator halves and
// registers 245-251, directly for the others.
es5510_operand operand_for(uint8_t n) {
    if (n < es5510_fields::gpr_count) return {operand_gpr, n, 0};
    if (n < 234) return {operand_fixed, n, 0};
    if (n < 242) return {operand_serial, n, 0};
    switch (n) {
    case 244: return {operand_dil, n, 0};
    case 252: return {operand_fixed, n, 0xffffff};
    case 253: return {operand_fixed, n, 0x800000};
    case 254: return {operand_fixed, n, 0x7fffff};
    case 255: return {operand_fixed, n, 0};
    default: return {operand_register, n, 0};
    }
}

constexpr es5510_operand dil_operand{operand_dil, 244, 0};

}  // namespace

void es5510_dsp::decode(uint8_t position) {
    const uint64_t word = program[position];
    es5510_decoded& d = decoded_[position];
    d.word = word;
    const unsigned ram_op = unsigned(word >> 3) & 7;
    d.memory = ram_op_memory[ram_op];
    d.io = ram_op >= 6;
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
    d.update = !(word & 0x80) || op == op_cmp;
    // The data-in latch stands for A in two-operand operations and for B in one-operand ones.
    const bool alu_dil = route.alu_source == source_dil;
    d.fetch = op == op_end ? 0 : op < 8 ? 2 : 1;
    d.a = op < 8 && alu_dil ? dil_operand : operand_for(d.a_reg);
    d.b = op >= 8 && alu_dil ? dil_operand : operand_for(d.b_reg);
}

[[gnu::always_inline]] inline uint32_t es5510_dsp::operand(const es5510_operand& o) const {
    if (o.kind == operand_gpr) return gpr[o.number];
    if (o.kind == operand_fixed) return o.value;
    if (o.kind == operand_dil) return uint32_t(dil);
    if (o.kind == operand_serial) return uint32_t(widened(serial_regs[o.number - 234]));
    return read_register(o.number);
}

// A decoded word's MAC latches, its operands read now.
void es5510_dsp::latch_mac(const es5510_decoded& d, bool execute) {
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
void es5510_dsp::latch_alu(const es5510_decoded& d, bool execute) {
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

// PreviousDone: the planned steps have landed the previous word's results and made its
// delay-memory access, with the read before it (see run_planned_sample).
template <bool Decoded, bool PreviousDone>
[[gnu::always_inline]] inline void es5510_dsp::step() {
    if (halted == 1) {
        if (stop_at_end == 1) {
            host_control &= uint8_t(~host_running);
        } else {
            halted = 0;
            host_control |= host_running;
            pc = 0;
        }
        return;
    }

    if constexpr (Decoded) {
        // A word is taken apart when a step first reaches it after it changed, however it changed.
        if (decoded_[pc].word != program[pc]) decode(pc);
        const es5510_decoded& d = decoded_[pc];
        shift_ram_stages<!PreviousDone>();

        // A whole new record, as the planned steps issue it: whatever the reserved bytes of a
        // loaded stage held goes with the stage.
        ram_stages[0] = es5510_ram_stage{ram_address(d.memory, gpr[pc]), d.io, {}, d.access};
        const bool execute = !d.conditional || condition_met();

        if constexpr (!PreviousDone) land_mac<Decoded>();
        latch_mac(d, execute);
        if constexpr (!PreviousDone) land_alu<Decoded>();
        latch_alu(d, execute);
        if (d.fetch == 0) end_program();
    } else {
        const uint64_t word = program[pc];
        shift_ram_stages();

        // The RAM operation addresses through the general register numbered like the instruction.
        const unsigned ram_op = unsigned(word >> 3) & 7;
        ram_stages[0] = es5510_ram_stage{ram_address(ram_op_memory[ram_op], gpr[pc]), uint8_t(ram_op >= 6), {},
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
        alu_stage.update = !(word & 0x80) || op == op_cmp;

        if (op == op_end) {
            end_program();
        } else if (op < 8) {
            alu_stage.a = route.alu_source == source_dil ? uint32_t(dil) : operand(alu_stage.a_reg);
            alu_stage.b = operand(alu_stage.b_reg);
        } else {
            alu_stage.b = route.alu_source == source_dil ? uint32_t(dil) : operand(alu_stage.b_reg);
        }
    }

    store_queue_head_and_advance<!PreviousDone>();
}

void es5510_dsp::run_steps() {
    while (steps_left > 0) {
        if (decoded_programs) step<true>();
        else step<false>();
        --steps_left;
    }
}

template <bool Decoded> void es5510_dsp::run_sample_from() {
    stop_at_end = 0;
    step<Decoded>();
    stop_at_end = 1;
    // The program counter wraps into a halt within program_size steps; the count only bounds
    // the loop.
    for (int n = 0; n <= program_size && halted != 1; ++n) step<Decoded>();
}

void es5510_dsp::run_sample() {
    if (!decoded_programs) {
        run_sample_from<false>();
        return;
    }
    ++decoded_samples;
    if (planned_steps)
        run_planned_sample();
    else
        run_sample_from<true>();
}

// ---- planned samples ----
//
// A sample from the decoded program runs most words through a step function made for the word:
// its operands read through offsets, its delay-memory access and its ALU operation known,
// nothing tested that the word fixes. Such a step lands the word's MAC and ALU results at once,
// where the pipeline lands them one step later, and makes its delay-memory access at once,
// where the pipeline makes it at the end of the next step (a write) or at the start of the one
// after (a read). No one can tell:
// - the next word's RAM address register, its MAC operands and, when it is conditional, the
//   condition codes are read before the previous results land: a word whose results reach
//   them keeps them in the latches for the next step to land (it does not land "early"), as
//   does a word that writes the registers 242-251 (the accumulator, the memory, the codes);
//   these words, the words after them and those reading operands that need working out run
//   as middle steps, through the latches;
// - the queue sees the same pushes and drops in the same order, and the delay memory the same
//   accesses in the same order, so each write stores the same head and each read the same word;
// - a read keeps its word in a slot of its own, and a word that reads the data-in latch reads
//   the slot of the last read two or more words before it, which is where the pipeline's latch
//   would have it from.
// The pipeline latches are written only where something reads them: by the words that do not
// land early, and by the last words before the sample's end, whose latches the state keeps.
// Only a sample that starts at word 0 (as each does after the first) runs planned. Its word 0
// lands the last sample's last word from the latches, and its END (or last word) runs as the
// pipeline's step, so that between samples the chip is exactly as the plain steps leave it.

namespace {

// What the planned steps are made for: a word's delay-memory access (and whether anyone will
// see the address of an I/O one); whether its MAC result is needed (not when the register it
// goes to ignores writes and the next word's MAC replaces the accumulator without reading it);
// its ALU operation, with for ADD whether the flags are needed (not when a later ADD-type
// operation replaces them unread); where the ALU's result goes.
constexpr uint32_t ram_delay_read = 0, ram_delay_write = 1, ram_delay_read_drop = 2, ram_table_read = 3,
                   ram_table_write = 4, ram_io_read = 5, ram_io_write = 6, ram_io_read_unseen = 7,
                   ram_io_write_unseen = 8, ram_shapes = 9;
constexpr uint32_t ram_op_shapes[8] = {
    ram_delay_read, ram_delay_write, ram_table_read, ram_table_write,
    ram_table_read, ram_delay_read_drop, ram_io_read, ram_io_write,
};
constexpr uint32_t mac_dead = 0, mac_live = 1, mac_shapes = 2;
constexpr uint32_t alu_dead = 0, alu_mov = 1, alu_add = 2, alu_add_quiet = 3, alu_any = 4;
constexpr uint32_t out_register = 0, out_queue = 1, out_both = 2, out_serial = 3, out_shapes = 4;
// A dead ALU has no output; each other operation has all four.
constexpr uint32_t alu_out_shapes = 1 + 4 * out_shapes;

constexpr uint32_t plain_shape_count = ram_shapes * mac_shapes * alu_out_shapes;
constexpr uint32_t shape_of(uint32_t ram, uint32_t mac, uint32_t alu, uint32_t out) {
    const uint32_t alu_out = alu == alu_dead ? 0 : 1 + (alu - 1) * out_shapes + out;
    return (ram * mac_shapes + mac) * alu_out_shapes + alu_out;
}
// After them the general steps, by access and output only: any operation, the MAC always
// worked out, and whatever else the plan asks looked up as the step runs (a condition, a MAC
// result pushed, the latches kept).
constexpr uint32_t shape_count = plain_shape_count + ram_shapes * out_shapes;
constexpr uint32_t general_shape_of(uint32_t ram, uint32_t out) { return plain_shape_count + ram * out_shapes + out; }

using planned_step_function = void (*)(es5510_dsp&, const es5510_step_plan&);

template <size_t... Shape>
constexpr std::array<planned_step_function, sizeof...(Shape)> planned_step_table(std::index_sequence<Shape...>) {
    return {&es5510_dsp::planned_step<uint32_t(Shape)>...};
}
constexpr auto step_for_shape = planned_step_table(std::make_index_sequence<shape_count>{});

bool writes_ignored(uint8_t n) { return (n >= 192 && n < 234) || n >= 252; }
bool is_serial(uint8_t n) { return n >= 234 && n < 242; }
bool is_special(uint8_t n) { return n >= 242 && n < 252; }

// The register a result goes to, when it goes to one that keeps it; else -1.
int mac_target(const es5510_decoded& d) {
    return (d.mac_dest & dest_register) && !writes_ignored(d.x_reg) ? d.x_reg : -1;
}
int alu_target(const es5510_decoded& d) {
    return (d.alu_dest & dest_register) && !writes_ignored(d.a_reg) ? d.a_reg : -1;
}

bool reads(const es5510_operand& o, int n) {
    return n >= 0 && o.number == n && (o.kind == operand_gpr || o.kind == operand_serial || o.kind == operand_register);
}
bool mac_reads(const es5510_decoded& d, int n) { return reads(d.x, n) || reads(d.y, n); }
bool alu_reads(const es5510_decoded& d, int n) {
    return (d.fetch == 2 && reads(d.a, n)) || (d.fetch >= 1 && reads(d.b, n));
}
bool reads_accumulator(const es5510_decoded& d) {
    return mac_reads(d, 242) || mac_reads(d, 243) || alu_reads(d, 242) || alu_reads(d, 243);
}
// Operands a planned step cannot take from memory as they are: the accumulator halves and the
// condition registers.
bool reads_computed(const es5510_decoded& d) {
    for (int n : {242, 243, 250, 251})
        if (mac_reads(d, n) || alu_reads(d, n)) return true;
    return false;
}
// Of the registers from 242 on, only the accumulator halves and 245-251 are read as themselves
// (244 is the data-in latch, 252-255 fixed values).
bool mac_reads_high_register(const es5510_decoded& d) {
    return d.x.kind == operand_register || d.y.kind == operand_register;
}

// Whether the condition codes left before word w are replaced before the sample ends by an
// operation that sets all the codes (ADD, SUB, ADDU, SUBU, CMP, DIFF), with no word reading them
// in between: a conditional word, an operand 250 or an operation that keeps some of the codes.
// The word after the replacing one still tests the codes and reads its MAC operands before the
// replacement lands. replaced_after says the same of the codes left before the next word.
bool codes_replaced_from(const es5510_decoded& w, const es5510_decoded& next, bool replaced_after) {
    if (w.conditional || mac_reads(w, 250) || alu_reads(w, 250) || mac_target(w) == 250 || alu_target(w) == 250)
        return false;
    switch (w.operation) {
    case 0: case 1: case 2: case 3: case op_cmp: case 13: return !next.conditional && !mac_reads(next, 250);
    case 9: return replaced_after;
    default: return false;
    }
}

bool ends_sample(const es5510_decoded& d, int position) {
    return d.operation == op_end || position == es5510_fields::program_size - 1;
}

// Whether a word's results can land in its own step, given the word after it.
bool lands_early(const es5510_decoded& d, const es5510_decoded& next, int position) {
    const int mac_to = mac_target(d), alu_to = alu_target(d);
    if ((mac_to >= 0 && is_special(uint8_t(mac_to))) || (alu_to >= 0 && is_special(uint8_t(alu_to)))) return false;
    // The next word's MAC operands are read before this ALU result lands.
    if (mac_reads(next, alu_to) || mac_reads_high_register(next)) return false;
    // A conditional next word tests the codes before this ALU's flags replace them.
    if (next.conditional && d.update && d.operation != 9) return false;
    // The next word's RAM operation addresses through its own general register.
    const int next_position = position + 1;
    return mac_to != next_position && alu_to != next_position;
}

}  // namespace

uint16_t es5510_dsp::read_offset(const es5510_operand& o, uint16_t dil_source) const {
    switch (o.kind) {
    case operand_gpr: return offset_of(&gpr[o.number]);
    case operand_dil: return dil_source;
    case operand_serial: return offset_of(&serial_values_[o.number - 234]);
    case operand_fixed:
        for (const uint32_t& v : fixed_values_)
            if (v == o.value) return offset_of(&v);
        return offset_of(&fixed_values_[0]);
    default:
        switch (o.number) {
        case 245: return offset_of(&delay_length);
        case 246: return offset_of(&table_a_base);
        case 247: return offset_of(&table_b_base);
        case 248: return offset_of(&delay_base);
        case 249: return offset_of(&signal_reg);
        default: return offset_of(&fixed_values_[0]);   // never planned: reads_computed
        }
    }
}

// Plans the words a sample from word 0 runs, up to the one it stops at.
void es5510_dsp::plan_program() {
    for (int k = 0; k < program_size; ++k)
        if (decoded_[k].word != program[k]) decode(uint8_t(k));
    planned_words_ = program;
    plans_made_ = true;
    int exit = 0;
    while (!ends_sample(decoded_[exit], exit)) ++exit;
    plan_exit_ = uint8_t(exit);
    // The data-in latch a word reads: from the last read at least two words before it, or
    // from what the sample starts with.
    int last_read = -1, last_read_before = -1;
    for (int k = 0; k <= exit; ++k) {
        es5510_step_plan& p = plans_[k];
        p = es5510_step_plan{};
        p.position = uint8_t(k);
        p.early = k < exit && lands_early(decoded_[k], decoded_[k + 1], k);
        const int r = last_read_before;
        p.dil_source = k == 0 ? offset_of(&entry_values_[0])
                     : r < 0  ? offset_of(&entry_values_[1])
                     : decoded_[r].io ? offset_of(&fixed_values_[0])
                                      : offset_of(&read_values_[r]);
        last_read_before = last_read;
        if (decoded_[k].access != access_write) last_read = k;
        es5510_ram_stage& issued = issued_[k];
        issued = es5510_ram_stage{};
        issued.access = decoded_[k].access;
        issued.io = decoded_[k].io;
    }
    // From the exit back, what the words after each one do.
    plan_facts later;
    for (int k = exit - 1; k >= 0; --k) {
        plan_position(uint8_t(k), later);
        const es5510_decoded& w = decoded_[k];
        later.unconditional |= !w.conditional;
        later.two_operand |= w.fetch == 2;
        later.codes_replaced = codes_replaced_from(w, decoded_[k + 1], later.codes_replaced);
    }
    first_reads_high_ = mac_reads_high_register(decoded_[0]);
    shaped_after_first_ = 0;
    for (int k = 1; k < exit; ++k) shaped_after_first_ += plans_[k].run != &middle_step;
}

// Whether the word in the latches when a sample starts can land before word 0 runs, as the
// words before a planned one do: the rules of lands_early, from the latches.
bool es5510_dsp::previous_lands_early() const {
    const es5510_decoded& first = decoded_[0];
    if (first_reads_high_) return false;
    const auto blocks = [&](uint8_t n, bool alu) {
        if (writes_ignored(n)) return false;
        return is_special(n) || n == 0 || (alu && mac_reads(first, n));
    };
    if ((mac_stage.dest & dest_register) && blocks(mac_stage.x_reg, false)) return false;
    if ((alu_stage.dest & dest_register) && blocks(alu_stage.a_reg, true)) return false;
    return !first.conditional || !alu_stage.update || alu_stage.operation == 9 || alu_stage.operation == op_end;
}

void es5510_dsp::plan_position(uint8_t k, const plan_facts& later) {
    const es5510_decoded& d = decoded_[k];
    es5510_step_plan& p = plans_[k];
    p.run = &middle_step;
    const int exit = plan_exit_;
    if ((k > 0 && !plans_[k - 1].early) || !p.early || reads_computed(d)) return;
    // The latches the state keeps after the sample are the last word's (before the END), the
    // last two-operand word's A, and the results of the last words that land for sure.
    const bool keeps_latches = !later.unconditional || (d.fetch == 2 && !later.two_operand);
    // The MAC's result reaches a general register or none.
    if (mac_target(d) >= gpr_count) return;
    const int alu_to = alu_target(d);
    uint32_t out = out_register;
    if (d.alu_dest == dest_queue) {
        out = out_queue;
    } else if (d.alu_dest == dest_both) {
        if (alu_to >= gpr_count) return;
        out = out_both;
    } else if (alu_to >= 0 && is_serial(uint8_t(alu_to))) {
        out = out_serial;
    }

    const es5510_decoded& next = decoded_[k + 1];
    const bool mac_unused = mac_target(d) < 0 && k + 1 < exit && !next.conditional && !next.accumulate &&
                            !reads_accumulator(next);
    uint32_t alu = alu_any;
    if (d.operation == 9) alu = out == out_register && alu_to < 0 ? alu_dead : alu_mov;
    else if (d.operation == 0) alu = later.codes_replaced ? alu_add_quiet : alu_add;
    uint32_t ram = ram_op_shapes[(d.word >> 3) & 7];
    // The state keeps the addresses of the last two words before the exit.
    if (k + 2 < exit && ram == ram_io_read) ram = ram_io_read_unseen;
    if (k + 2 < exit && ram == ram_io_write) ram = ram_io_write_unseen;
    const bool general = keeps_latches || d.conditional || (d.mac_dest & dest_queue);
    p.run = general ? step_for_shape[general_shape_of(ram, out)]
                    : step_for_shape[shape_of(ram, mac_unused ? mac_dead : mac_live, alu, out)];
    p.conditional = d.conditional;
    p.keeps_latches = keeps_latches;
    p.mac_push = (d.mac_dest & dest_queue) != 0;
    p.two_operand = d.fetch == 2;
    p.x = read_offset(d.x, p.dil_source);
    p.y = read_offset(d.y, p.dil_source);
    p.a = d.fetch == 2 ? read_offset(d.a, p.dil_source) : offset_of(&fixed_values_[0]);
    p.b = read_offset(d.b, p.dil_source);
    p.mac_dest = mac_target(d) >= 0 ? offset_of(&gpr[d.x_reg]) : offset_of(&sink_);
    p.alu_dest = alu_to >= 0 && alu_to < gpr_count ? offset_of(&gpr[alu_to]) : offset_of(&sink_);
    p.serial_dest = out == out_serial ? uint8_t(alu_to - 234) : 0;
    p.table_base = offset_of(d.memory == memory_table_b ? &table_b_base : &table_a_base);
    p.operation = d.operation;
    p.accumulate_mask = d.accumulate ? ~uint64_t(0) : 0;
}

// A delay-memory access as the planned steps make it, a read's word kept in the given slot.
[[gnu::always_inline]] inline void es5510_dsp::complete_access(const es5510_ram_stage& stage, int32_t& read_value) {
    if (stage.access != access_write)
        read_value = stage.io ? 0 : delay_word(dram, stage.address);
    else if (!stage.io)
        store_dram(stage.address, int16_t(uint32_t(dol[0]) >> 8));
    if (stage.access != access_read) {
        dol[0] = dol[1];
        if (dol_count > 0) --dol_count;
    }
}

// A step through the latches, for the words no planned step fits. It lands the previous word
// here when that did not land early (deferred then describes its access, still to make, whose
// word goes to deferred_value), and its own word at once when that lands early.
void es5510_dsp::middle_step_at(uint8_t k, const es5510_ram_stage* deferred, int32_t* deferred_value) {
    const es5510_decoded& d = decoded_[k];
    const es5510_step_plan& p = plans_[k];
    es5510_ram_stage& issued = issued_[k];
    issued.address = ram_address(d.memory, gpr[k]);
    const bool execute = !d.conditional || condition_met();
    dil = int32_t(word_at(p.dil_source));

    if (deferred) land_mac<true>();
    latch_mac(d, execute);
    if (deferred) land_alu<true>();
    latch_alu(d, execute);
    if (deferred) complete_access(*deferred, *deferred_value);
    if (p.early) {
        land_mac<true>();
        land_alu<true>();
        complete_access(issued, read_values_[k]);
    }
}

void es5510_dsp::middle_step(es5510_dsp& chip, const es5510_step_plan& plan) {
    const uint8_t k = plan.position;
    if (chip.plans_[k - 1].early)
        chip.middle_step_at(k, nullptr, nullptr);
    else
        chip.middle_step_at(k, &chip.issued_[k - 1], &chip.read_values_[k - 1]);
    if (k + 1 < chip.plan_exit_) {
        const es5510_step_plan& next = (&plan)[1];
        next.run(chip, next);
    }
}

template <uint32_t Shape>
void es5510_dsp::planned_step(es5510_dsp& c, const es5510_step_plan& p) {
    constexpr bool general = Shape >= plain_shape_count;
    constexpr uint32_t plain = general ? 0 : Shape, general_index = general ? Shape - plain_shape_count : 0;
    constexpr uint32_t alu_out = plain % alu_out_shapes;
    constexpr uint32_t alu = general ? alu_any : alu_out == 0 ? alu_dead : 1 + (alu_out - 1) / out_shapes;
    constexpr uint32_t out = general ? general_index % out_shapes : alu_out == 0 ? out_register : (alu_out - 1) % out_shapes;
    constexpr uint32_t mac = general ? mac_live : plain / alu_out_shapes % mac_shapes;
    constexpr uint32_t ram = general ? general_index / out_shapes : plain / (alu_out_shapes * mac_shapes);
    constexpr bool delay = ram == ram_delay_read || ram == ram_delay_write || ram == ram_delay_read_drop;
    constexpr bool table = ram == ram_table_read || ram == ram_table_write;
    constexpr bool io = ram == ram_io_read || ram == ram_io_write;

    const uint32_t k = p.position;
    uint32_t address = 0;
    if constexpr (delay)
        address = c.delay_address(c.gpr[k]);
    else if constexpr (table)
        address = ((c.gpr[k] + c.word_at(p.table_base)) & c.memory_high_mask) >> c.memory_shift;
    else if constexpr (io)
        address = c.gpr[k] & 0xfffff0;
    if constexpr (delay || table || io) c.issued_[k].address = address;

    uint32_t x = 0, y = 0, a = 0, b = 0;
    if constexpr (mac == mac_live) {
        x = c.word_at(p.x);
        y = c.word_at(p.y);
    }
    if constexpr (alu == alu_add || alu == alu_add_quiet || alu == alu_any) a = c.word_at(p.a);
    if constexpr (alu != alu_dead) b = c.word_at(p.b);

    const bool execute = !general || !p.conditional || c.condition_met();
    if (general && p.keeps_latches) {
        if (p.two_operand) c.alu_stage.a = a;
        c.alu_stage.b = b;
    }

    if (mac == mac_live && execute) {
        // The product of the two 24-bit operands, doubled: both taken as the top of 32 bits,
        // so the 64-bit product is 2^16 times theirs.
        const int64_t product = (int64_t(int32_t(x << 8)) * int32_t(y << 8)) >> 15;
        const int64_t sum = int64_t(uint64_t(product) + (uint64_t(c.mac) & p.accumulate_mask));
        c.mac = sum;
        // Outside the signed 48-bit range: sum + 2^47 has bits above bit 47.
        const bool overflow = ((uint64_t(sum) + (uint64_t(1) << 47)) >> 48) != 0;
        c.mac_overflow = overflow;
        const uint32_t result = overflow ? (sum < 0 ? 0x800000 : 0x7fffff) : uint32_t(sum >> 24) & 0xffffff;
        c.word_at(p.mac_dest) = result;
        if (general) {
            if (p.mac_push) c.push_queue(int32_t(result));
            if (p.keeps_latches) {
                c.mac_stage.product = product;
                c.mac_stage.result = sum;
            }
        }
    }

    if (alu != alu_dead && execute) {
        uint8_t cc = c.ccr;
        uint32_t result;
        if constexpr (alu == alu_mov)
            result = b;
        else if constexpr (alu == alu_add || alu == alu_add_quiet)
            result = add(a, b, cc, true);
        else
            result = alu_operation(p.operation, a, b, cc);
        if constexpr (out == out_register || out == out_both) c.word_at(p.alu_dest) = result & 0xffffff;
        if constexpr (out == out_serial) {
            const int16_t v = int16_t(result >> 8);
            c.serial_regs[p.serial_dest] = v;
            c.serial_values_[p.serial_dest] = uint32_t(widened(v));
        }
        if constexpr (out == out_queue || out == out_both) c.push_queue(int32_t(result));
        // A conditional word's flags land only from CMP.
        if (alu != alu_mov && alu != alu_add_quiet && (!general || !p.conditional || p.operation == op_cmp)) c.ccr = cc;
        if (general && p.keeps_latches) c.alu_stage.result = result;
    }

    if constexpr (ram == ram_delay_read || ram == ram_delay_read_drop || ram == ram_table_read) {
        c.read_values_[k] = delay_word(c.dram, address);
    } else if constexpr (ram == ram_delay_write || ram == ram_table_write) {
        c.store_dram(address, int16_t(uint32_t(c.dol[0]) >> 8));
    }
    if constexpr (ram == ram_delay_write || ram == ram_table_write || ram == ram_delay_read_drop ||
                  ram == ram_io_write || ram == ram_io_write_unseen) {
        c.dol[0] = c.dol[1];
        if (c.dol_count > 0) --c.dol_count;
    }
    // Only a general step keeps the latches of the last word before the exit.
    if (!general || k + 1 < c.plan_exit_) {
        const es5510_step_plan& next = (&p)[1];
        next.run(c, next);
    }
}

namespace {

// A plan that ran this many samples before its program changed has paid for itself: the next
// change is planned at once. One the program changed under sooner doubles the wait, up to the
// limit, so that a program rewritten every few samples runs through the decoded step and is
// planned seldom.
constexpr uint8_t plan_payback = 16;
constexpr uint8_t plan_wait_limit = 64;

}  // namespace

// Whether the program has plans to run from, made now when it has waited long enough.
bool es5510_dsp::plans_ready() {
    if (std::memcmp(planned_words_.data(), program.data(), sizeof program) != 0) {
        if (plans_made_)
            plan_wait_ = plan_samples_ >= plan_payback ? 0 : uint8_t(std::clamp(plan_wait_ * 2, 1, int(plan_wait_limit)));
        planned_words_ = program;
        plans_made_ = false;
        unchanged_samples_ = 0;
    } else if (!plans_made_ && unchanged_samples_ < plan_wait_) {
        ++unchanged_samples_;
    }
    if (!plans_made_) {
        if (unchanged_samples_ < plan_wait_) return false;
        plan_program();
        plan_samples_ = 0;
    }
    if (plan_samples_ < plan_payback) ++plan_samples_;
    return true;
}

// The first step as the pipeline's (it restarts the halted program, or runs a word), then, for
// a sample from word 0, the planned steps up to the exit, which runs as the pipeline's step.
void es5510_dsp::run_planned_sample() {
    if (!plans_ready()) {
        run_sample_from<true>();
        return;
    }
    for (int i = 0; i < 8; ++i) serial_values_[i] = uint32_t(widened(serial_regs[i]));
    stop_at_end = 0;
    step<true>();
    stop_at_end = 1;
    const uint8_t exit = plan_exit_;
    if (halted == 1 || pc != 0 || exit == 0) {
        for (int n = 0; n <= program_size && halted != 1; ++n) step<true>();
        return;
    }
    // The latches hold the word before (stage 0) and its access; the one before that (stage 1)
    // reaches the data-in latch now, the word before's at the end of word 0.
    const es5510_ram_stage& before = ram_stages[1];
    entry_values_[0] = before.access != access_write ? (before.io ? 0 : delay_word(dram, before.address)) : dil;
    entry_values_[1] = entry_values_[0];
    entry_stage_ = ram_stages[0];
    // Each step runs the next, up to the word before the exit.
    planned_step_words += shaped_after_first_;
    if (plans_[0].run != &middle_step && previous_lands_early()) {
        ++planned_step_words;
        land_mac<true>();
        land_alu<true>();
        complete_access(entry_stage_, entry_values_[1]);
        plans_[0].run(*this, plans_[0]);
    } else {
        middle_step_at(0, &entry_stage_, &entry_values_[1]);
        if (exit > 1) plans_[1].run(*this, plans_[1]);
    }

    ram_stages[0] = issued_[exit - 1];
    ram_stages[1] = exit >= 2 ? issued_[exit - 2] : entry_stage_;
    dil = int32_t(word_at(plans_[exit].dil_source));
    pc = exit;
    if (plans_[exit - 1].early)
        step<true, true>();
    else
        step<true>();
}

uint8_t es5510_dsp::host_read(uint32_t reg) const {
    switch (reg) {
    case 0: return uint8_t(host_gpr_data >> 16);
    case 1: return uint8_t(host_gpr_data >> 8);
    case 2: return uint8_t(host_gpr_data);
    case 3: case 4: case 5: case 6: case 7: case 8:
        return uint8_t(host_instruction >> (8 * (8 - reg)));
    case 9: return uint8_t(uint32_t(host_dram_read) >> 16);
    case 10: return uint8_t(uint32_t(host_dram_read) >> 8);
    case 12: return uint8_t(host_dram_data >> 16);
    case 13: return uint8_t(host_dram_data >> 8);
    case 14: return 0xff;
    case 15: return uint8_t(host_dram_address >> 16);
    case 16: return uint8_t(host_dram_address >> 8);
    case 17: return uint8_t(host_dram_address);
    case 22: return 0x27;
    default: return 0;
    }
}

void es5510_dsp::host_write(uint32_t reg, uint8_t data) {
    auto set_byte = [](auto& latch, int shift, uint8_t value) {
        using T = std::remove_reference_t<decltype(latch)>;
        latch = T((latch & ~(T(0xff) << shift)) | (T(value) << shift));
    };
    switch (reg) {
    case 0: case 1: case 2:
        set_byte(host_gpr_data, 8 * int(2 - reg), data);
        host_gpr_data &= 0xffffff;
        break;
    case 3: case 4: case 5: case 6: case 7: case 8:
        set_byte(host_instruction, 8 * int(8 - reg), data);
        break;
    case 12: case 13: case 14:
        set_byte(host_dram_data, 8 * int(14 - reg), data);
        host_dram_data &= 0xffffff;
        break;
    case 15: {
        set_byte(host_dram_address, 16, data);
        const uint32_t address = host_dram_address & dram_mask;
        if (host_dram_read_mode)
            host_dram_read = delay_word(dram, address);
        else
            store_dram(address, int16_t(host_dram_data >> 8));
        break;
    }
    case 16: case 17:
        set_byte(host_dram_address, 8 * int(17 - reg), data);
        break;
    case 18:
        host_control = uint8_t((host_control & host_running) | (data & 3));
        if (data & 2) {
            if (halted == 1) clear_dram();
            host_control &= uint8_t(~2);
        }
        break;
    case 20: host_dram_read_mode = data & 0x80; break;
    case 24: host_reg24 = data; break;
    case 31:
        if (stop_at_end == 1) halted = 1;
        break;
    case 0x80:
        if (data < program_size) host_instruction = program[data];
        if (data < gpr_count) host_gpr_data = gpr[data] & 0xffffff;
        else if (data >= 234) host_gpr_data = read_register(data);
        break;
    case 0xa0: write_register(data, host_gpr_data); break;
    case 0xc0:
        if (data < program_size) program[data] = host_instruction & 0xffffffffffffull;
        break;
    case 0xe0:
        if (data < program_size) program[data] = host_instruction;
        write_register(data, host_gpr_data);
        break;
    default: break;
    }
}

void es5510_dsp::save_state(state_writer& w) const {
    for_each_field(
        *this, [&](const auto& f) { w.write(&f, sizeof f); },
        [&] { w.write(dram.data(), dram.size() * sizeof(int16_t)); });
}

bool es5510_dsp::load_state(state_reader& r, char* error, size_t error_size) {
    es5510_fields loaded;
    size_t dram_at = 0;
    for_each_field(
        loaded, [&](auto& f) { r.read(&f, sizeof f); },
        [&] {
            dram_at = r.position;
            r.skip(dram_size * sizeof(int16_t));
        });
    if (r.failed) {
        return load_error(error, error_size, "ES5510 state: truncated");
    }
    if (const char* problem = check_fields(loaded)) {
        r.failed = true;
        return load_error(error, error_size, "%s", problem);
    }
    static_cast<es5510_fields&>(*this) = loaded;
    dram.resize(dram_size);
    std::memcpy(dram.data(), r.data + dram_at, dram_size * sizeof(int16_t));
    // Every block may hold words now: the first clear after a load empties the whole memory.
    nonzero_blocks_.fill(~uint64_t(0));
    // A loaded program is planned at once, whatever the programs before it did.
    plans_made_ = false;
    plan_wait_ = 0;
    return true;
}
