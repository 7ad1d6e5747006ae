/*
 * Makes random ES5510 words, programs and chip states, and drives chips in step on the same
 * inputs, so that a run on one can be compared with a run on another. The word generators fill an
 * insn and encode it; set_up and set_up_mixed store such words after a reset and random registers.
 * Randomness comes from the generator passed in or one built from a seed, so a case repeats when
 * the same draws are made in the same order. code_rig keeps a plain chip and a code chip on the
 * same programs, and differing_fields names where two chips part.
 */
#include "support/es5510_random.h"

#include "base/state_io.h"

#include <cstdio>
#include <cstring>
#include <iterator>

namespace es5510_test {

// The class is drawn first and the number within it second, so that small classes come up often:
// each of 252 to 255 has one chance in 32, while each of 0 to 159 has one in 640. A plain draw
// would give each number one in 256.
uint8_t random_register(std::mt19937& rng) {
    switch (rng() % 8) {
    case 0: case 1: return uint8_t(rng() % 160);
    case 2: case 3: return uint8_t(160 + rng() % 32);
    case 4: return uint8_t(192 + rng() % 42);
    case 5: return uint8_t(234 + rng() % 8);
    case 6: return uint8_t(242 + rng() % 10);
    default: return uint8_t(252 + rng() % 4);
    }
}

uint64_t random_word(std::mt19937& rng) {
    insn i;
    i.ram = rng() % 8;
    i.acc = rng() % 2;
    i.cond = rng() % 2;
    i.mux = rng() % 16;
    i.op = rng() % 40 == 0 ? unsigned(END) : unsigned(rng() % 15);
    i.a = random_register(rng);
    i.b = random_register(rng);
    i.x = random_register(rng);
    i.y = random_register(rng);
    return encode(i) | (rng() & 7) | (uint64_t(rng() & 0xffff) << 48);
}

void host_store(es5510_dsp& dsp, uint8_t position, uint64_t word, bool whole, uint32_t gpr_value) {
    // The 48-bit word goes into host registers 3 to 8, high byte first: of 0x112233445566,
    // register 3 gets 0x11 and register 8 gets 0x66. All six must be in place before the write to
    // 192 or 224, which stores them at position.
    for (unsigned r = 3; r <= 8; ++r) dsp.host_write(r, uint8_t(word >> (8 * (8 - r))));
    if (!whole) {
        dsp.host_write(192, position);
        return;
    }
    // Register 224 keeps bits 48-63, which only a 64-bit latch holds: set them there.
    for (unsigned r = 0; r < 3; ++r) dsp.host_write(r, uint8_t(gpr_value >> (8 * (2 - r))));
    dsp.host_write(224, position);
}

uint64_t close_word(std::mt19937& rng, unsigned position, unsigned special_percent) {
    // One draw r is held against rising limits, so special_percent takes its share from the four
    // shared registers: at 10, r from 0 to 9 gives one of 242 to 251 and r from 10 to 44 a shared
    // one. From 45 up, the branch for the shared registers is not reached.
    const auto pick = [&]() -> uint8_t {
        const unsigned r = rng() % 100;
        if (r < special_percent) return uint8_t(242 + rng() % 10);
        if (r < 45) return uint8_t(160 + rng() % 4);
        // The general register numbered like a word addresses that word's memory operation, so
        // this picks the address of this word or the next; after 159 the next is 0.
        if (r < 60) return uint8_t((position + rng() % 2) % 160);
        if (r < 70) return uint8_t(rng() % 2 ? serial_in0 : serial_out6);
        if (r < 80) return uint8_t(252 + rng() % 4);
        return uint8_t(rng() % 192);
    };
    insn i;
    i.ram = rng() % 8;
    i.acc = rng() % 3 == 0;
    i.cond = rng() % 6 == 0;
    i.mux = rng() % 16;
    // CMP often, so that the codes a conditional word tests come from somewhere.
    i.op = rng() % 50 == 0 ? unsigned(END) : rng() % 5 == 0 ? unsigned(CMP) : unsigned(rng() % 15);
    i.a = pick();
    i.b = pick();
    i.x = pick();
    i.y = pick();
    return encode(i);
}

uint64_t computed_reader(std::mt19937& rng) {
    insn i;
    i.ram = rng() % 8;
    i.acc = rng() % 2;
    i.cond = rng() % 4 == 0;
    i.mux = rng() % 16;
    i.op = rng() % 15;
    const uint8_t readers[] = {reg_acc_low, reg_acc_high, reg_ccr, reg_cmr};
    i.a = readers[rng() % 4];
    i.b = readers[rng() % 4];
    i.x = readers[rng() % 4];
    i.y = readers[rng() % 4];
    return encode(i);
}

uint64_t any_shape_word(std::mt19937& rng, unsigned position) {
    switch (rng() % 4) {
    // The mask drops the random bits 48-63 that random_word sets and leaves its random bits 0-2.
    case 0: return random_word(rng) & 0xffffffffffffull;
    case 1: return close_word(rng, position, 0);
    case 2: return close_word(rng, position, 10);
    default: return computed_reader(rng);
    }
}

// Decodes the word, redraws one field and encodes it again. The new value may equal the old one,
// as with the two values of acc, so a caller can't count on the result being different.
uint64_t changed_word(std::mt19937& rng, uint64_t word, unsigned position) {
    insn i = decode_fields(word);
    switch (rng() % 10) {
    case 0: i.ram = rng() % 8; break;
    case 1: i.acc = rng() % 2; break;
    case 2: i.cond = rng() % 2; break;
    case 3: i.mux = rng() % 16; break;
    case 4: i.op = rng() % 20 == 0 ? unsigned(END) : unsigned(rng() % 15); break;
    case 5: i.a = rng() % 2 ? random_register(rng) : uint8_t(242 + rng() % 10); break;
    case 6: i.b = rng() % 2 ? random_register(rng) : uint8_t(242 + rng() % 10); break;
    case 7: i.x = rng() % 2 ? random_register(rng) : uint8_t(242 + rng() % 10); break;
    case 8: i.y = rng() % 2 ? random_register(rng) : uint8_t(242 + rng() % 10); break;
    default: return any_shape_word(rng, position);
    }
    return encode(i);
}

// The draws come from one generator built from the seed, so two chips set up with the same seed
// get the same registers, delay memory and program. A draw added or moved here changes the values
// after it for a given seed.
void set_up(es5510_dsp& dsp, uint32_t seed, int close_special_percent) {
    std::mt19937 rng(seed);
    dsp.reset();
    for (unsigned r = 0; r < 192; ++r) dsp.write_register(uint8_t(r), rng() & 0xffffff);
    // The size is a run of low ones from 0 to 0xffffff: a draw of 4 gives 0xf.
    dsp.write_register(reg_memory_size, (1u << (rng() % 25)) - 1);
    dsp.write_register(reg_delay_length, rng() % 4 ? rng() % 0x4000 : rng() & 0xffffff);
    dsp.write_register(246, rng() & 0xffffff);
    dsp.write_register(247, rng() & 0xffffff);
    dsp.write_register(reg_delay_base, rng() % 0x4000);
    dsp.write_register(reg_ccr, rng());
    dsp.write_register(reg_cmr, rng());
    for (int k = 0; k < 512; ++k) {
        const int16_t word = int16_t(rng());
        dsp.set_delay_word(rng() % es5510_dsp::dram_size, word);
    }
    const unsigned length = 1 + rng() % 160;
    for (unsigned k = 0; k < length; ++k) {
        // A negative rate selects random_word; 0 still means close_word, with no special
        // registers.
        uint64_t word = close_special_percent < 0 ? random_word(rng) : close_word(rng, k, unsigned(close_special_percent));
        // Four times in five the last slot holds END instead of the word drawn for it. The left
        // operand of && is tested first, so the extra draw is made just once, at the last slot.
        if (k + 1 == length && rng() % 5) word = encode({.op = END});
        host_store(dsp, uint8_t(k), word & 0xffffffffffffull, false, 0);
    }
}

// The fields are set directly, which the chip does not notice, so the change has to go through a
// save and a load, as load_changed does.
void scramble_latches(es5510_dsp& d, std::mt19937& rng) {
    // Operand latches get 24-bit values, full 32-bit ones, the two ends of the signed 24-bit
    // range, or 0 to 2, so both wide and edge values turn up in them.
    const auto wide = [&]() -> uint32_t {
        switch (rng() % 4) {
        case 0: return rng() & 0xffffff;
        case 1: return rng();
        case 2: return rng() % 2 ? 0x7fffff : 0x800000;
        default: return rng() % 3;
        }
    };
    if (rng() % 2) {
        d.alu_stage.a_reg = random_register(rng);
        d.alu_stage.b_reg = random_register(rng);
        d.alu_stage.dest = rng() % 4;
        d.alu_stage.source = rng() % 3;
        d.alu_stage.operation = uint8_t(rng() % 16);
        d.alu_stage.a = wide();
        d.alu_stage.b = wide();
        d.alu_stage.update = uint8_t(rng() % 2);
        d.alu_stage.execute = uint8_t(rng() % 2);
    }
    if (rng() % 2) {
        d.mac_stage.x_reg = random_register(rng);
        d.mac_stage.y_reg = random_register(rng);
        d.mac_stage.dest = rng() % 4;
        d.mac_stage.accumulate = uint8_t(rng() % 2);
        d.mac_stage.x = wide();
        d.mac_stage.y = wide();
        d.mac_stage.execute = uint8_t(rng() % 2);
    }
    if (rng() % 2) {
        for (auto& s : d.ram_stages) {
            s.address = rng();
            s.io = uint8_t(rng() % 2);
            s.access = rng() % 3;
        }
    }
    if (rng() % 4 == 0) {
        d.pc = uint8_t(rng() % 12);
        d.halted = int32_t(rng() % 2);
        d.stop_at_end = uint8_t(rng() % 2);
    }
    if (rng() % 3 == 0) {
        // The four memory fields follow from one shift and have to agree: a shift of 4 gives a low
        // mask of 0xf, a high mask of 0xfffff0 and an increment of 16. Drawn apart, they would
        // describe no memory size at all.
        d.memory_shift = uint8_t(rng() % 25);
        d.memory_low_mask = (1u << d.memory_shift) - 1;
        d.memory_high_mask = 0xffffff & ~d.memory_low_mask;
        d.memory_increment = 1u << d.memory_shift;
        d.delay_length = int32_t(rng() % 2 ? rng() & 0xffffff : rng() % 64);
        d.delay_base = int32_t(rng() & 0xffffff);
        d.table_a_base = int32_t(rng() & 0xffffff);
        d.table_b_base = int32_t(rng() & 0xffffff);
        d.signal_reg = int32_t(rng() & 0xffffff);
    }
    if (rng() % 3 == 0)
        for (auto& s : d.serial_regs) s = int16_t(rng());
    // The right shift keeps the sign, so the accumulator ranges from values using all 64 bits down
    // to ones of 25 bits.
    if (rng() % 2) d.mac = int64_t((uint64_t(rng()) << 32) | rng()) >> (rng() % 40);
    if (rng() % 2) d.mac_overflow = uint8_t(rng() % 2);
    if (rng() % 2) d.ccr = uint8_t(rng());
    if (rng() % 2) d.cmr = uint8_t(rng());
    // A 16-bit sample in the top of a 24-bit word, its sign kept: 0x1234 becomes 0x123400 and -1
    // becomes -256.
    if (rng() % 2) d.dil = int32_t(int16_t(rng())) * 256;
    if (rng() % 2) {
        d.dol = {int32_t(rng()), int32_t(rng())};
        d.dol_count = int32_t(rng() % 3);
    }
}

void feed(es5510_dsp& dsp, std::mt19937& rng) {
    for (int i = 0; i < 6; ++i) dsp.write_serial(i, int16_t(rng()));
}

std::pair<std::unique_ptr<es5510_dsp>, std::unique_ptr<es5510_dsp>> plain_and_fast() {
    auto plain = std::make_unique<es5510_dsp>();
    plain->decoded_programs = false;
    auto fast = std::make_unique<es5510_dsp>();
    fast->code_ledger = false;
    return {std::move(plain), std::move(fast)};
}

void run_alike(es5510_dsp& plain, es5510_dsp& other, std::mt19937& rng) {
    feed(plain, rng);
    // The inputs are read back from the plain chip, not drawn again, so both get the same six
    // values and the generator moves on by six draws.
    for (int i = 0; i < 6; ++i) other.write_serial(i, plain.read_serial(i));
    plain.run_sample();
    other.run_sample();
}

// Each name is followed by a space, and an empty result means that none of the compared fields
// differ. One name can cover several fields: pc also stands for halted and stop_at_end.
std::string differing_fields(const es5510_dsp& a, const es5510_dsp& b) {
    std::string out;
    const auto note = [&](const char* name, bool same) {
        if (!same) out += std::string(name) + " ";
    };
    note("pc", a.pc == b.pc && a.halted == b.halted && a.stop_at_end == b.stop_at_end);
    note("gpr", a.gpr == b.gpr);
    note("serial", a.serial_regs == b.serial_regs);
    note("mac", a.mac == b.mac && a.mac_overflow == b.mac_overflow);
    note("dil", a.dil == b.dil);
    note("memory", a.memory_shift == b.memory_shift && a.delay_length == b.delay_length && a.delay_base == b.delay_base &&
                       a.table_a_base == b.table_a_base && a.table_b_base == b.table_b_base && a.signal_reg == b.signal_reg);
    note("codes", a.ccr == b.ccr && a.cmr == b.cmr);
    note("queue", a.dol == b.dol && a.dol_count == b.dol_count);
    note("alu_stage", std::memcmp(&a.alu_stage, &b.alu_stage, sizeof a.alu_stage) == 0);
    note("mac_stage", std::memcmp(&a.mac_stage, &b.mac_stage, sizeof a.mac_stage) == 0);
    note("ram_stages", std::memcmp(a.ram_stages.data(), b.ram_stages.data(), sizeof a.ram_stages) == 0);
    note("host", a.host_control == b.host_control && a.steps_left == b.steps_left);
    note("program", a.program_memory() == b.program_memory());
    note("delay memory", a.delay_memory() == b.delay_memory());
    return out;
}


void run_steps_on(std::initializer_list<es5510_dsp*> chips, int32_t steps) {
    for (es5510_dsp* d : chips) {
        d->steps_left = steps;
        d->run_steps();
    }
}

bool load_into(std::initializer_list<es5510_dsp*> chips, const std::vector<uint8_t>& bytes) {
    for (es5510_dsp* d : chips) {
        state_reader r(bytes.data(), bytes.size());
        // A refusal stops the loop, leaving the chips before this one with the new state and those
        // after it with their old one.
        if (!d->load_state(r)) return false;
    }
    return true;
}



unsigned first_end(const es5510_dsp& dsp) {
    // The search stops at 159 without looking at that word, so 159 means either an END there or
    // none at all.
    unsigned k = 0;
    while (k < 159 && decode_fields(dsp.program_memory()[k]).op != END) ++k;
    return k;
}

}  // namespace es5510_test

namespace es5510_test {

void code_rig::load(const std::vector<insn>& words) {
    both([&](es5510_dsp& d) {
        d.reset();
        d.write_register(reg_memory_size, 0);
        for (size_t k = 0; k < words.size(); ++k) store_word(d, uint8_t(k), encode(words[k]));
        // END takes the slot after the last word, so the program may hold at most 159 words.
        store_word(d, uint8_t(words.size()), encode({.op = END}));
    });
}

void code_rig::load_filled(const std::vector<insn>& words) {
    load(words);
    both([](es5510_dsp& d) {
        d.write_register(reg_delay_length, 0x3fff);
        // Done after load, so that its reset comes before these values. The odd factor gives 192
        // different numbers within 18 bits: register 1 gets 0x9e37, and register 7, where the
        // product 283521 passes 0x3ffff, gets 0x5381.
        for (unsigned k = 0; k < 192; ++k) d.write_register(uint8_t(k), (k * 40503u) & 0x3ffff);
    });
}

void code_rig::sample(std::mt19937& rng, es5510_dsp* other) {
    for (int i = 0; i < 6; ++i) {
        const int16_t v = int16_t(rng());
        plain->write_serial(i, v);
        code->write_serial(i, v);
        if (other) other->write_serial(i, v);
    }
    plain->run_sample();
    code->run_sample();
    if (other) other->run_sample();
}


std::string code_rig::differing(const es5510_dsp& o) const {
    const es5510_dsp& p = *plain;
    std::string s;
    char b[120];
    for (unsigned r = 0; r < o.gpr.size(); ++r)
        if (o.gpr[r] != p.gpr[r]) {
            std::snprintf(b, sizeof b, "; gpr %u: %06x, plain %06x", r, o.gpr[r], p.gpr[r]);
            s += b;
        }
    if (o.mac != p.mac || o.mac_overflow != p.mac_overflow) {
        std::snprintf(b, sizeof b, "; mac %llx/%u, plain %llx/%u", (unsigned long long)o.mac, o.mac_overflow,
                      (unsigned long long)p.mac, p.mac_overflow);
        s += b;
    }
    if (o.ccr != p.ccr) {
        std::snprintf(b, sizeof b, "; ccr %02x, plain %02x", o.ccr, p.ccr);
        s += b;
    }
    if (o.serial_regs != p.serial_regs) s += "; serial registers";
    if (o.dol != p.dol || o.dol_count != p.dol_count) {
        std::snprintf(b, sizeof b, "; queue %x %x/%d, plain %x %x/%d", o.dol[0], o.dol[1], o.dol_count, p.dol[0], p.dol[1],
                      p.dol_count);
        s += b;
    }
    if (o.delay_memory() != p.delay_memory()) s += "; delay memory";
    if (o.dil != p.dil) s += "; dil";
    // Names fields already printed with their values as well as those without, such as the stages,
    // so this part is empty only when differing_fields finds nothing.
    const std::string rest = differing_fields(o, p);
    if (!rest.empty()) s += "; fields: " + rest;
    return s;
}

uint64_t mixed_word(std::mt19937& rng, unsigned position, bool every_operation) {
    const auto pick = [&]() -> unsigned {
        // About two draws in three fall to registers 160 to 165, so that neighbouring words often
        // name the same register.
        const unsigned r = rng() % 100;
        if (r < 8) return reg_acc_low + rng() % 2;
        if (r < 12) return reg_ccr + rng() % 2;
        if (r < 20) return serial_in0 + rng() % 8;
        if (r < 28) return reg_ones + rng() % 4;
        if (r < 33) return (position + 1) % 160;
        return 160 + rng() % 6;
    };
    insn i;
    const unsigned rams[] = {read_delay, read_delay, read_delay, write_delay, read_delay_dump, read_io, write_io, read_table_a,
                             write_table_a, read_table_b};
    i.ram = rams[rng() % std::size(rams)];
    i.acc = rng() % 3 != 0;
    i.cond = rng() % (every_operation ? 6 : 25) == 0;
    const unsigned muxes[] = {0, 0, 0, 0, 5, 7, 9, 3, 1};
    const unsigned latch_muxes[] = {3, 3, 4, 12, 13, 15, 0, 5, 9, 1};
    i.mux = every_operation ? latch_muxes[rng() % std::size(latch_muxes)] : muxes[rng() % std::size(muxes)];
    const unsigned ops[] = {ADD, ADD, ADD, MOV, MOV, MOV, SUB, CMP};
    // With every_operation, half the words draw from operation numbers 0 to 14; otherwise one in
    // 30 does, and the rest come from the list, where ADD and MOV fill six of eight places.
    i.op = rng() % (every_operation ? 2 : 30) == 0 ? unsigned(rng() % 15) : ops[rng() % std::size(ops)];
    i.a = 164 + rng() % 8;
    if (rng() % 8 == 0) i.a = pick();
    i.b = pick();
    i.x = rng() % 10 == 0 ? pick() : 160 + rng() % 12;
    i.y = pick();
    return encode(i);
}

void set_up_mixed(es5510_dsp& d, std::mt19937& rng, unsigned length, bool every_operation) {
    d.reset();
    for (unsigned r = 0; r < 192; ++r) {
        const uint32_t edges[] = {0x7fffff, 0x800000, 0xffffff, 0x000001, 0};
        // One register in four gets an edge value: the largest and smallest signed 24-bit numbers,
        // -1, 1 or 0.
        d.write_register(uint8_t(r), rng() % 4 ? rng() & 0xffffff : edges[rng() % 5]);
    }
    d.write_register(reg_memory_size, (1u << (rng() % 12)) - 1);
    d.write_register(reg_delay_length, rng() % 2 ? rng() % 0x4000 : rng() & 0xffffff);
    d.write_register(reg_table_a_base, rng() & 0xffffff);
    d.write_register(reg_table_b_base, rng() & 0xffffff);
    d.write_register(reg_delay_base, rng() % 0x4000);
    d.write_register(reg_ccr, rng());
    d.write_register(reg_cmr, rng());
    for (int k = 0; k < 256; ++k) d.set_delay_word(rng() % es5510_dsp::dram_size, int16_t(rng()));
    for (unsigned k = 0; k < length; ++k) store_word(d, uint8_t(k), mixed_word(rng, k, every_operation));
    if (length < 160) store_word(d, uint8_t(length), encode({.op = END}));
}

void load_mixed(code_rig& rig, uint32_t seed, unsigned length, bool every_operation) {
    rig.both([&](es5510_dsp& d) {
        // A new generator for each chip: set_up_mixed uses up draws, so a shared one would give
        // the second chip another program.
        std::mt19937 same(seed);
        set_up_mixed(d, same, length, every_operation);
    });
}

}  // namespace es5510_test
