// Lists of calls made from bytes, for the differential fuzz target and its tests: every byte string
// makes a list, and a list holds what a guest and a state file can do to the chip between samples.
#include "tools/es5510_calls/es5510_calls.h"

#include <algorithm>
#include <array>
#include <random>

#include "sound/es5510/es5510.h"
#include "sound/es5510/es5510_names.h"

namespace es5510_calls {

using namespace es5510;

uint8_t any_register(std::mt19937& rng) {
    switch (rng() % 10) {
    case 0: case 1: return uint8_t(rng() % 160);
    case 2: return uint8_t(160 + rng() % 32);
    case 3: return uint8_t(reg_unused_first + rng() % 42);
    case 4: return uint8_t(reg_serial_first + rng() % 8);
    case 5: return uint8_t(reg_acc_low + rng() % 2);
    case 6: return reg_memory_size;
    case 7: return uint8_t(reg_delay_length + rng() % 5);
    case 8: return uint8_t(reg_ccr + rng() % 2);
    default: return uint8_t(reg_ones + rng() % 4);
    }
}

namespace {

// The input's bytes, read one choice at a time; past their end every choice is 0.
class byte_reader {
public:
    byte_reader(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
    bool done() const { return p_ == end_; }
    uint32_t byte() { return p_ == end_ ? 0 : *p_++; }
    uint32_t below(uint32_t bound) {
        const uint32_t v = bound <= 256 ? byte() : byte() | byte() << 8 | byte() << 16;
        return bound ? v % bound : 0;
    }

private:
    const uint8_t* p_;
    const uint8_t* end_;
};

struct fields {
    unsigned ram = 0, acc = 0, cond = 0, mux = 0, op = MOV, a = reg_none, b = reg_none, x = reg_none, y = reg_none;
};

uint64_t encode(const fields& f) {
    return uint64_t(f.ram) << 3 | uint64_t(f.acc) << 6 | uint64_t(f.cond) << 7 | uint64_t(f.mux) << 8 |
           uint64_t(f.op) << 12 | uint64_t(f.a) << 16 | uint64_t(f.b) << 24 | uint64_t(f.x) << 32 | uint64_t(f.y) << 40;
}

fields decode(uint64_t w) {
    return {unsigned(w >> 3) & 7,     unsigned(w >> 6) & 1,     unsigned(w >> 7) & 1,
            unsigned(w >> 8) & 15,    unsigned(w >> 12) & 15,   unsigned(w >> 16) & 255,
            unsigned(w >> 24) & 255,  unsigned(w >> 32) & 255,  unsigned(w >> 40) & 255};
}

// The kinds of word a list's program is made of.
enum shape : unsigned {
    shape_any,          // every field at random, registers of every class
    shape_close,        // registers from a few that neighbouring words share; CMP and conditions often
    shape_computed,     // reading the accumulator, the codes and the mask through every operand
    shape_specials,     // close, with the memory, base, codes and mask registers often
    shape_mixed,        // each word of any of the shapes above
    shapes
};

uint64_t word_of(std::mt19937& rng, unsigned kind, unsigned position) {
    if (kind == shape_mixed) kind = rng() % shape_mixed;
    fields f;
    f.ram = rng() % 8;
    f.mux = rng() % 16;
    if (kind == shape_any) {
        f.acc = rng() % 2;
        f.cond = rng() % 2;
        f.op = rng() % 40 == 0 ? unsigned(END) : rng() % 15;
        for (unsigned* r : {&f.a, &f.b, &f.x, &f.y}) *r = any_register(rng);
        // The bits no field takes, now and then.
        return encode(f) | (rng() % 4 == 0 ? rng() & 7 : 0);
    }
    const unsigned special = kind == shape_specials ? 25 : 4;
    const auto pick = [&]() -> unsigned {
        const unsigned r = rng() % 100;
        if (r < special) return reg_acc_low + rng() % 10;
        if (r < 45) return 160 + rng() % 4;
        if (r < 60) return (position + rng() % 2) % 160;
        if (r < 70) return reg_serial_first + rng() % 8;
        if (r < 80) return reg_ones + rng() % 4;
        return rng() % 192;
    };
    f.acc = rng() % 3 == 0;
    f.cond = rng() % (kind == shape_computed ? 3 : 6) == 0;
    f.op = rng() % 50 == 0 ? unsigned(END) : rng() % 5 == 0 ? unsigned(CMP) : rng() % 15;
    if (kind == shape_computed) {
        const unsigned readers[] = {reg_acc_low, reg_acc_high, reg_ccr, reg_cmr};
        for (unsigned* r : {&f.a, &f.b, &f.x, &f.y}) *r = rng() % 4 ? readers[rng() % 4] : pick();
    } else {
        for (unsigned* r : {&f.a, &f.b, &f.x, &f.y}) *r = pick();
    }
    return encode(f);
}

// The word with one field given another value, or (now and then) a word of another shape.
uint64_t changed_word(std::mt19937& rng, uint64_t word, unsigned kind, unsigned position) {
    fields f = decode(word);
    switch (rng() % 11) {
    case 0: f.ram = rng() % 8; break;
    case 1: f.acc ^= 1; break;
    case 2: f.cond ^= 1; break;
    case 3: f.mux = rng() % 16; break;
    case 4: f.op = rng() % 20 == 0 ? unsigned(END) : rng() % 15; break;
    case 5: f.a = rng() % 2 ? any_register(rng) : reg_acc_low + rng() % 10; break;
    case 6: f.b = rng() % 2 ? any_register(rng) : reg_acc_low + rng() % 10; break;
    case 7: f.x = rng() % 2 ? any_register(rng) : reg_acc_low + rng() % 10; break;
    case 8: f.y = rng() % 2 ? any_register(rng) : reg_acc_low + rng() % 10; break;
    case 9: return word_of(rng, kind, position);
    default: f.op = f.op == END ? rng() % 15 : unsigned(END); break;
    }
    return encode(f);
}

// Builds the list, keeping the program as the chip will hold it.
class list_maker {
public:
    explicit list_maker(list& l) : l_(l) {}
    void add(char op, uint32_t a = 0, uint64_t b = 0) { l_.calls.push_back({op, a, b, 0}); }
    // The host's writes of a byte string into consecutive host registers, first byte first.
    void latch(uint32_t first, uint64_t value, int bytes) {
        for (int n = 0; n < bytes; ++n) add('W', first + uint32_t(n), (value >> (8 * (bytes - 1 - n))) & 0xff);
    }
    // Register n set through the host's data latch.
    void set_register(uint8_t n, uint32_t value) {
        latch(host_reg_gpr_data, value & 0xffffff, 3);
        add('W', host_reg_store_register, n);
    }
    // A program word stored as the 68000 stores it (masked, or whole with a register), or as a
    // state load or the tests put it in.
    void store_word(unsigned how, uint8_t position, uint64_t word, uint32_t gpr_value) {
        word &= 0xffffffffffffull;
        if (how == 2) {
            add('I', position, word);
            program[position] = word;
            return;
        }
        latch(host_reg_instruction, word, 6);
        if (how == 0) {
            add('W', host_reg_store_word, position);
        } else {
            latch(host_reg_gpr_data, gpr_value & 0xffffff, 3);
            add('W', host_reg_store_word_and_register, position);
        }
        program[position] = word;
    }
    void inputs(std::mt19937& rng, unsigned style) {
        for (uint32_t c = 0; c < 6; ++c) {
            const int16_t edges[] = {0, 1, -1, 32767, -32768, 256, -256, 16384};
            const int16_t v = style == 0 ? int16_t(rng()) : style == 1 ? edges[rng() % 8] : int16_t(rng() % 64 - 32);
            add('S', c, uint64_t(uint16_t(v)));
        }
    }
    std::array<uint64_t, 160> program{};

private:
    list& l_;
};

// A program set up through the host interface: the registers, the memory size, the lines and
// bases, the codes and the mask, some delay-memory words, then its words (a length of them, END
// after them or none); words past them stay as they were. Its shape and length are kept in kind
// and length.
void new_program(byte_reader& in, list_maker& m, unsigned& kind, unsigned& length) {
    std::mt19937 rng(in.byte() | in.byte() << 8 | in.byte() << 16);
    kind = in.below(shapes);
    for (unsigned r = 0; r < 192; ++r) {
        const uint32_t edges[] = {0x7fffff, 0x800000, 0xffffff, 1, 0};
        if (rng() % 3) m.set_register(uint8_t(r), rng() % 4 ? rng() & 0xffffff : edges[rng() % 5]);
    }
    const unsigned size_bits = in.below(4) == 0 ? rng() % 25 : rng() % 12;
    m.set_register(reg_memory_size, (1u << size_bits) - 1);
    m.set_register(reg_delay_length, rng() % 3 ? rng() % 0x4000 : rng() & 0xffffff);
    m.set_register(reg_table_a_base, rng() & 0xffffff);
    m.set_register(reg_table_b_base, rng() & 0xffffff);
    m.set_register(reg_delay_base, rng() % 0x4000);
    m.set_register(reg_ccr, rng() & 0xff);
    m.set_register(reg_cmr, rng() & 0xff);
    for (int k = 0; k < 16; ++k) {
        // The host's write of a delay-memory word: data, then the address, its top byte last.
        m.latch(host_reg_dram_data, rng() & 0xffffff, 3);
        const uint32_t address = rng() & 0xfffff;
        m.add('W', host_reg_dram_address + 2, address & 0xff);
        m.add('W', host_reg_dram_address + 1, (address >> 8) & 0xff);
        m.add('W', host_reg_dram_address, address >> 16);
    }
    length = 1 + in.below(160);
    for (unsigned k = 0; k < length; ++k) m.store_word(0, uint8_t(k), word_of(rng, kind, k), 0);
    if (length < 160 && in.below(5)) m.store_word(0, uint8_t(length), encode({.op = END}), 0);
}

}  // namespace

list made_from(const uint8_t* data, size_t size) {
    byte_reader in(data, size);
    list l;
    list_maker m(l);
    // The fast paths off now and then, one at a time or all of them; the ledger off in half the
    // lists, so that a program that keeps changing runs its code, not the decoded step's spells.
    const uint32_t off_choice = in.byte();
    l.how.off = off_choice < 200 ? 0 : off_choice < 250 ? (1u << (off_choice % 5)) : 0x1f;
    if (off_choice & 1) l.how.off |= off_code_ledger;
    unsigned kind = 0, length = 0;
    new_program(in, m, kind, length);
    l.programs = 1;

    // Host work between samples, as long as the bytes last: at most so many calls and samples.
    unsigned samples = 0;
    const unsigned most_samples = 12000;
    unsigned style = 0, crafts = 0;
    for (int step = 0; step < 400 && !in.done() && samples < most_samples; ++step) {
        const uint32_t what = in.below(32);
        std::mt19937 r(in.byte() | in.byte() << 8);
        if (what < 10) {
            // A sample, new inputs first.
            m.inputs(r, style);
            m.add('H');
            ++samples;
        } else if (what < 15) {
            // Some words rewritten, each another of its shape, the same changed, or END.
            const unsigned count = 1 + (r() % 4 == 0 ? r() % 12 : 0);
            const unsigned how = r() % 3;
            for (unsigned n = 0; n < count; ++n) {
                const uint8_t at = uint8_t(r() % 4 ? r() % std::min(length + 1, 160u) : r() % 160);
                const uint64_t word = r() % 2 ? changed_word(r, m.program[at], kind, at) : word_of(r, kind, at);
                m.store_word(how, at, word, r());
            }
        } else if (what == 15) {
            // END moved: the word at the first END made another word, an END put elsewhere.
            unsigned first = 0;
            while (first < 160 && decode(m.program[first]).op != END) ++first;
            if (first < 160) m.store_word(0, uint8_t(first), changed_word(r, m.program[first], kind, first), 0);
            const uint8_t to = uint8_t(r() % 160);
            fields f = decode(m.program[to]);
            f.op = END;
            m.store_word(r() % 2, to, encode(f), r());
        } else if (what == 16) {
            // A word turned back and forth: written, a sample, written back.
            const uint8_t at = uint8_t(r() % std::min(length + 1, 160u));
            const uint64_t was = m.program[at];
            m.store_word(0, at, changed_word(r, was, kind, at), 0);
            m.inputs(r, style);
            m.add('H');
            m.store_word(0, at, was, 0);
            ++samples;
        } else if (what == 17) {
            // A register of the chip's own set by the host: the memory size, the lines, the bases,
            // the codes and the mask, the accumulator, a serial or a general register.
            const uint8_t n = uint8_t(r() % 3 ? reg_acc_low + r() % 10 : any_register(r));
            const uint32_t v = n == reg_memory_size ? (1u << (r() % 25)) - 1 : r() & 0xffffff;
            m.set_register(n, v);
        } else if (what == 18) {
            // The delay memory: a word written or read, or the whole of it cleared.
            if (r() % 4 == 0) {
                m.add('W', host_reg_control, 2);
            } else {
                const bool read = r() % 3 == 0;
                m.add('W', host_reg_dram_mode, read ? 0x80 : 0);
                if (!read) m.latch(host_reg_dram_data, r() & 0xffffff, 3);
                const uint32_t address = r() & 0xfffff;
                m.add('W', host_reg_dram_address + 2, address & 0xff);
                m.add('W', host_reg_dram_address + 1, (address >> 8) & 0xff);
                m.add('W', host_reg_dram_address, address >> 16);
                if (read) m.add('W', host_reg_dram_mode, 0);
            }
        } else if (what == 19) {
            // The state saved and loaded into fresh chips (now and then: fresh chips cost).
            if (r() % 4 == 0) m.add('L');
            else m.add('P');
        } else if (what == 20) {
            // The state as a file may hold it: latches, codes, queue, accumulator and stages at random
            // (a few times a list: each costs two delay memories' worth of saves and loads).
            if (crafts++ < 3) m.add('Z', r());
        } else if (what == 21) {
            // The program left to stand: long enough, now and then, for its code to be laid out anew.
            // (A stand past the layout costs as much as many short lists: one in sixteen.)
            const uint32_t counts[] = {16, 64, 300, 16, 64, 1000};
            const uint32_t n = r() % 16 == 0 ? 5000 : counts[r() % 6];
            m.add('R', std::min(n, most_samples - std::min(samples, most_samples) + 1));
            samples += n;
        } else if (what == 22) {
            style = r() % 3;
        } else if (what == 23) {
            // A word read back through the host: the latches take it.
            m.add('W', host_reg_fetch, r() % 256);
        } else if (what == 24) {
            m.add('D');
        } else if (what == 26 && l.programs < 32) {
            // Another program loaded through the host, over what the last one left.
            new_program(in, m, kind, length);
            ++l.programs;
        } else if (what == 25) {
            // Forms in turn: several words rewritten at once, a sample, and again.
            for (int round = 0; round < 3; ++round) {
                for (int n = 0; n < 6; ++n) {
                    const uint8_t at = uint8_t(r() % std::min(length + 1, 160u));
                    m.store_word(0, at, word_of(r, kind, at), 0);
                }
                m.inputs(r, style);
                m.add('H');
                ++samples;
            }
        } else {
            m.inputs(r, style);
            m.add('R', 1 + r() % 8);
            samples += 8;
        }
    }
    m.add('P');
    m.add('D');
    return l;
}

}  // namespace es5510_calls
