// The written code against the plain steps where the two could part: the ADD's flags and its
// saturation at the range's edges, every ALU operation at its edges, delay addresses one and
// several lengths past the line, table addresses past the memory, the memory size changed by a
// word in the middle of a sample, conditional words that push and take the queue's head, a queue
// whose entries differ where a sample's start dropped none, and words turned from zero past the
// log's size. Each sample both chips must leave the same outputs and the same saved state.
#include "es5510_program.h"
#include "sound/es5510/es5510.h"
#include "support/es5510_random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <random>
#include <vector>

using namespace es5510_test;

// The codes of ADD, SUB and CMP (N, C, V, N^V, Z over the codes' bits 0-2, which stay) and the
// saturation of ADD and SUB, at the range's edges: a word adds (or subtracts, or compares)
// registers 170 and 171 into 170, the next reads the codes as register 250 and subtracts them, the
// next two do the same again and read the codes through B, then one whose flags the next word's
// replace unread (saturating alone), whose codes a MOV and an ADD read. The operands come from the
// rows below, the codes' low bits from every value.
TEST(Es5510CodeAdd, EdgeOperandsSetCodesAndSaturateAsThePlainSteps) {
    struct operands {
        uint32_t a, b;
    };
    const operands rows[] = {
        {0x7fffff, 0x000001},   // past the top: V, saturates to 0x7fffff
        {0x800000, 0x800000},   // below the bottom: V, carry, zero in 24 bits; saturates to 0x800000
        {0x800000, 0xffffff},   // below the bottom by one
        {0x7fffff, 0x7fffff},
        {0x000000, 0x000000},   // Z
        {0xffffff, 0x000001},   // Z with carry
        {0x400000, 0x400000},   // V at the top's first value
        {0x800000, 0x7fffff},   // -1
        {0x000001, 0xffffff},   // Z, carry
        {0x7fffff, 0x800000},
        {0xc00000, 0xc00000},   // -0.5 + -0.5: no V, N, carry
        {0x123456, 0x654321},
        {0x000000, 0x800000},
        {0x800000, 0x000001},
    };
    for (const unsigned op : {ADD, SUB, CMP}) {
        code_rig rig;
        const std::vector<insn> words = {
            nop,
            {.ram = read_delay, .acc = 1, .op = op, .a = 170, .b = 171, .x = 172, .y = 173},
            {.ram = read_delay, .acc = 1, .op = SUB, .a = 187, .b = reg_ccr, .x = 172, .y = 173},
            {.ram = read_delay, .acc = 1, .op = op, .a = 170, .b = 171, .x = 172, .y = 173},
            {.ram = read_delay, .acc = 1, .op = op, .a = 174, .b = reg_ccr, .x = 172, .y = 173},
            {.ram = read_delay, .acc = 1, .op = op, .a = 175, .b = 171, .x = 172, .y = 173},
            {.ram = read_delay, .acc = 1, .op = ADD, .a = 176, .b = 170},
            {.ram = read_io, .op = MOV, .a = 177, .b = reg_ccr},
            {.ram = read_io, .op = ADD, .a = 178, .b = reg_ccr},
            nop,
            tail_word,
            tail_word,
        };
        rig.load(words);
        std::mt19937 rng(3);
        unsigned samples = 0;
        for (const operands& row : rows) {
            for (uint32_t low = 0; low < 256; low += 0x25) {
                rig.both([&](es5510_dsp& d) {
                    d.write_register(170, row.a);
                    d.write_register(171, row.b);
                    d.write_register(172, 0x400000);
                    d.write_register(173, 0x7fffff);
                    d.write_register(174, 0);
                    d.write_register(175, row.a);
                    d.write_register(176, row.b);
                    d.write_register(reg_ccr, low);
                });
                rig.sample(rng);
                ASSERT_TRUE(rig.alike()) << "operation " << op << ", " << std::hex << row.a << " and " << row.b << ", codes "
                                         << low;
                ++samples;
            }
        }
        // (The first sample after the reset starts from no END: it runs no code.)
        WHERE_CODE_RUNS EXPECT_EQ(rig.code->code().samples, samples - 1) << "operation " << op;
        WHERE_CODE_RUNS EXPECT_EQ(rig.code->code().written_steps(), words.size() + 1) << "operation " << op;
    }
}

// Words that each add the codes the word before made (read through B), one after another through
// all 160 words (no END: the last word's sum lands at the next sample's step 0), with A at the
// range's edges so that sums overflow both ways; now and then a word whose MAC writes the codes
// between its latch and its sum, a conditional word, or a SUB. Between samples the host writes
// the codes, their bits 0-2 among them, and the registers A comes from.
TEST(Es5510CodeAdd, CodesAddedWordAfterWordAsThePlainSteps) {
    const uint32_t edges[] = {0x000000, 0x7fffff, 0x800000, 0xffffff, 0x000001, 0x7fff90, 0x800070, 0x400000};
    std::vector<insn> words;
    for (unsigned k = 0; k < 160; ++k) {
        insn w{.ram = read_io, .op = ADD, .a = 160 + k % 32, .b = reg_ccr};
        if (k % 7 == 3) {
            w.x = reg_ccr;   // the MAC's result goes to X: the codes
            w.y = 174;
        }
        if (k % 11 == 4) w.cond = 1;
        if (k % 13 == 8) w.op = SUB;
        words.push_back(w);
    }
    code_rig rig;
    rig.load(std::vector<insn>(words.begin(), words.end() - 1));
    rig.both([&](es5510_dsp& d) {
        d.set_program_word(159, encode(words.back()));
        d.write_register(174, 0x123456);
        d.write_register(reg_cmr, 0x84);   // a conditional word runs on N or on the low bit
    });
    std::mt19937 rng(8);
    unsigned samples = 0;
    for (uint32_t codes = 0; codes < 256; codes += 0x0b) {
        rig.both([&](es5510_dsp& d) {
            for (unsigned r = 0; r < 32; ++r) d.write_register(uint8_t(160 + r), edges[(r + codes) % std::size(edges)]);
            d.write_register(reg_ccr, codes);
        });
        rig.sample(rng);
        ASSERT_TRUE(rig.alike()) << "codes " << codes;
        ++samples;
    }
    // (The first sample after the reset starts from no END: it runs no code.)
    WHERE_CODE_RUNS EXPECT_EQ(rig.code->code().samples, samples - 1);
}

// Delay addresses with the base and offset summing below the line's length, to it, one length past
// it and two or more (the remainder), for lines just inside and just past the length the memory's
// bits hold without a mask and lines of a power of two units, at several memory sizes (the word's
// bits from the size up, all of them at 24): writes of a value pushed by the same word and of the
// queue's head, reads whose words later words take through the data-in latch, a read that drops
// the head, table reads and writes.
// Each row runs several samples, the base moving back a unit at each END.
TEST(Es5510CodeDelay, AddressesPastTheLineOnceAndMoreAsThePlainSteps) {
    struct row {
        unsigned shift;           // memory size: the offset's bits from this one up address a word
        uint32_t delay_length;    // register 245; the line is 2^shift + this many units long
        uint32_t base;
        std::vector<uint32_t> offsets;
    };
    const uint32_t l20 = 1u << 20;
    const std::vector<row> rows = {
        {0, 99, 50, {0, 49, 50, 99, 150, 199, 200, 250, 349, 0xffffff}},
        {0, 99, 0, {100, 101, 200, 300, 0x7fffff, 0x800000, 0xffffff}},
        // A line of 2^20 words exactly: the mask is left out.
        {0, l20 - 1, l20 - 1, {0, 1, l20 - 1, l20, l20 + 1, 2 * l20, 3 * l20 + 5, 0xffffff}},
        // One word longer: the mask keeps the address in the memory.
        {0, l20, l20, {0, 1, l20 - 1, l20, l20 + 1, 2 * l20 + 1, 0xfffffe, 0xffffff}},
        {4, (1u << 24) - 16, 0xffff00, {0, 0x10, 0xfffff0, 0xffffff, 0x800000, 0x7ffff0}},
        {4, 0xffffff, 0xfffff0, {0, 0x10, 0xfffff0, 0xffffff, 0x800000, 0x7ffff0}},
        {12, 3 * 4096 + 7, 5000, {0, 4095, 4096, 16383, 16384, 40000, 0xffffff}},
        {23, 0x7fffff, 0x7fffff, {0, 0x7fffff, 0x800000, 0xffffff}},
        {24, 0xffffff, 0xffffff, {0, 1, 0x7fffff, 0x800000, 0xffffff}},
        {24, 0, 0, {0, 1, 0xffffff}},
        // Lines of a power of two units (2^15, as programs make them up, and a line of one unit):
        // the remainder of any sum is its low bits.
        {0, 0x7fff, 0x7ff0, {0, 15, 16, 0x7fff, 0x8000, 0x10010, 0x123456, 0xffffff}},
        {4, 0x7ff0, 0x10, {0, 0x7fef, 0x7ff0, 0xfff0, 0x18000, 0x800000, 0xfffff0, 0xffffff}},
        {12, 7 * 4096, 0x7000, {0, 0xfff, 0x1000, 0x8fff, 0x9000, 0x10000, 0xabcdef, 0xfff000}},
        {0, 0, 0, {0, 1, 2, 0x8000, 0xffffff}},
    };
    const std::vector<insn> words = {
        nop,
        // Writes the first input, pushed by the word itself and taken back as the head.
        {.ram = write_delay, .mux = 5, .op = MOV, .b = serial_in0},
        {.ram = read_delay, .op = MOV, .a = 171, .b = 160},
        {.ram = read_delay, .acc = 1, .op = ADD, .a = 179, .b = 160, .x = 161, .y = 162},
        // The data-in latch: the words words 2 and 3 read.
        {.ram = read_io, .mux = 9, .op = MOV, .a = 172},
        {.ram = read_delay_dump, .mux = 9, .op = MOV, .a = 173},
        {.ram = read_io, .mux = 5, .op = MOV, .b = serial_in1},
        {.ram = read_io, .mux = 5, .op = ADD, .a = 163, .b = serial_in0},
        // Writes the queue's head.
        {.ram = write_delay, .op = MOV, .a = 174, .b = serial_in1},
        {.ram = read_table_a, .op = MOV, .a = 175, .b = 161},
        {.ram = read_table_b, .acc = 1, .op = ADD, .a = 176, .b = 161, .x = 161, .y = 162},
        {.ram = read_io, .mux = 9, .op = MOV, .a = 177},
        {.ram = read_io, .mux = 9, .op = ADD, .a = 178, .b = 160},
        {.ram = read_io, .mux = 5, .op = MOV, .b = serial_in1},
        {.ram = write_table_a, .op = MOV, .a = 180, .b = 160},
        {.ram = read_delay_dump, .op = MOV, .a = 181, .b = 160},
        {.ram = read_delay, .op = MOV, .a = 182, .b = 160},
        {.ram = read_delay, .op = MOV, .a = 183, .b = 160},
        {.ram = read_io, .mux = 9, .op = MOV, .a = 184},
        {.ram = read_io, .mux = 9, .op = MOV, .a = 185},
        tail_word,
        tail_word,
    };
    code_rig rig;
    std::mt19937 rng(19);
    uint64_t code_samples = 0;
    for (const row& r : rows) {
        rig.load(words);
        rig.both([&](es5510_dsp& d) {
            d.write_register(reg_memory_size, (1u << r.shift) - 1);
            d.write_register(reg_delay_length, r.delay_length);
            d.write_register(reg_delay_base, r.base);
            d.write_register(reg_table_a_base, 0xfffff0);
            d.write_register(reg_table_b_base, 0x800001);
            for (unsigned k = 1; k < words.size(); ++k) d.write_register(uint8_t(k), r.offsets[k % r.offsets.size()]);
            d.write_register(160, 0x123456);
            d.write_register(161, 0x7fffff);
            d.write_register(162, 0x800000);
            // Words other than zero where the line's words will be read.
            for (uint32_t a = 0; a < 64; ++a) d.set_delay_word(a * 4099 % es5510_dsp::dram_size, int16_t(a * 977 + 1));
        });
        const uint64_t before = rig.code->code().samples;
        for (int sample = 0; sample < 12; ++sample) {
            // Now and then the offsets move, so that the sums fall elsewhere against the base.
            if (sample % 4 == 3)
                rig.both([&](es5510_dsp& d) {
                    for (unsigned k = 1; k < words.size(); ++k) d.write_register(uint8_t(k), (d.gpr[k] + 0x10001 * unsigned(sample)) & 0xffffff);
                });
            rig.sample(rng);
            ASSERT_TRUE(rig.alike()) << "shift " << r.shift << ", length " << r.delay_length << ", sample " << sample;
        }
        WHERE_CODE_RUNS EXPECT_EQ(rig.code->code().written_steps(), words.size() + 1) << "shift " << r.shift;
        code_samples += rig.code->code().samples - before;
    }
    // (The first sample after each reset starts from no END: it runs no code.)
    WHERE_CODE_RUNS EXPECT_EQ(code_samples, rows.size() * 11);
}

// The memory size, the delay line's length and its base changed by the host between samples, while
// the last words of the program read and write the delay memory far along the line: their
// addresses, made under the old size and line, are taken into the memory at the next sample's
// first steps (the data-in latch the first words read, the word the last write stores), as the
// plain steps take them.
TEST(Es5510CodeDelay, MemoryChangedBetweenSamplesAsThePlainSteps) {
    struct setting {
        uint32_t size, length, base;
    };
    struct row {
        const char* name;
        setting before, after;
    };
    const row rows[] = {
        {"line made short", {0, 0xfffffe, 0}, {0, 0x3ff, 0}},
        {"line made long", {0, 0x3ff, 0}, {0, 0xfffffe, 0x800000}},
        {"memory size made larger", {0, 0xfffff, 0}, {0xff, 0xfffff, 0}},
        {"memory size made smaller", {0xfff, 0xfffff, 0}, {0, 0x3ff, 0}},
        {"base moved far", {0, 0x7fffff, 0}, {0, 0x7fffff, 0x7ffff0}},
    };
    const insn takes{.ram = read_io, .mux = 9, .op = MOV, .a = 170};
    for (const row& r : rows) {
        for (const bool writes : {false, true}) {
            code_rig rig;
            rig.load({takes, takes, takes, nop, {.ram = read_delay}, {.ram = writes ? write_delay : read_delay, .mux = 5,
                                                                        .op = MOV, .b = serial_in0}});
            const auto set = [&](const setting& m) {
                rig.both([&](es5510_dsp& d) {
                    d.write_register(reg_memory_size, m.size);
                    d.write_register(reg_delay_length, m.length);
                    d.write_register(reg_delay_base, m.base);
                });
            };
            set(r.before);
            rig.both([](es5510_dsp& d) {
                for (uint8_t k = 4; k < 7; ++k) d.write_register(k, 0x945c59 + 0x100000u * k);
                for (uint32_t a = 0; a < 64; ++a) d.set_delay_word((0x45c59 + a * 0x10000) & 0xfffff, int16_t(a * 977 + 1));
            });
            std::mt19937 rng(19);
            for (int sample = 0; sample < 6; ++sample) {
                if (sample == 3) set(r.after);
                rig.sample(rng);
                ASSERT_TRUE(rig.alike()) << r.name << (writes ? ", writing" : ", reading") << ", sample " << sample;
            }
            // (The first sample after the reset starts from no END: it runs no code.)
            WHERE_CODE_RUNS EXPECT_EQ(rig.code->code().samples, 5u) << r.name;
        }
    }
}

// Table addresses with bits set above the delay memory's twenty: each write lands at its address's
// low twenty bits, and a read through another address with the same low bits brings that word two
// steps later. The memory size is fixed for the sample, or written by the program's last word (so
// that the code reads it as it runs); each sample leaves other positions to the decoded step, so
// that the code is entered between a word's address and its access.
TEST(Es5510CodeDelay, TableAddressesPastTheMemoryWrapAsThePlainSteps) {
    constexpr unsigned groups = 30;
    for (const bool size_written : {false, true}) {
        std::vector<insn> words;
        for (unsigned g = 0; g < groups; ++g) {
            words.push_back({.ram = write_table_a, .mux = 5, .op = MOV, .b = serial_in0});
            words.push_back({.ram = read_table_a});
            words.push_back(nop);
            words.push_back({.ram = read_io, .mux = 9, .op = MOV, .a = 160 + g});
        }
        if (size_written) words.push_back({.ram = read_io, .op = MOV, .a = reg_memory_size, .b = reg_unused_first});
        code_rig rig;
        rig.load(words);
        rig.both([&](es5510_dsp& d) {
            d.write_register(reg_table_a_base, 0);
            for (unsigned g = 0; g < groups; ++g) {
                d.write_register(uint8_t(4 * g), (1 + g % 15) << 20 | 64 * g);
                d.write_register(uint8_t(4 * g + 1), (2 + g % 13) << 20 | 64 * g);
            }
        });
        std::mt19937 rng(size_written ? 83 : 89);
        for (int sample = 0; sample < 40; ++sample) {
            std::array<uint64_t, 3> left{};
            if (sample % 4) {
                for (uint64_t& bits : left) bits = uint64_t(rng()) << 32 | rng();
            }
            rig.code->code().leave_to_steps(left);
            const int16_t input = int16_t(rng());
            rig.both([&](es5510_dsp& d) {
                d.write_serial(0, input);
                d.run_sample();
            });
            ASSERT_TRUE(rig.alike()) << "size written " << size_written << ", sample " << sample;
            const uint32_t widened = uint32_t(int32_t(input) * 256) & 0xffffff;
            for (unsigned g = 0; g < groups; ++g) {
                ASSERT_EQ(rig.plain->delay_memory()[64 * g], input) << "group " << g;
                ASSERT_EQ(rig.code->read_register(uint8_t(160 + g)), widened) << "group " << g;
            }
        }
        WHERE_CODE_RUNS EXPECT_GT(rig.code->code().samples, 30u);
    }
}

// Conditional words that push their ALU result into the queue and take its head (writes of the
// delay memory and of I/O, a read that drops the head), among words that push without taking and
// compares that set the codes, under masks that make the conditions hold and fail, the queue
// holding none, one or two entries as they run: the code pushes only when the condition holds
// and takes the head either way, as the plain steps do.
TEST(Es5510CodeQueue, ConditionalWordsThatPushAndTakeTheHeadAsThePlainSteps) {
    std::vector<insn> words = {nop};
    const unsigned ops[] = {MOV, ADD, SUB, AND};
    for (unsigned k = 1; k < 97; ++k) {
        const unsigned a = 160 + k % 8, op = ops[k % 4];
        switch (k % 6) {
        case 0: words.push_back({.ram = read_io, .op = CMP, .a = a, .b = k % 12 ? serial_in0 : serial_in1}); break;
        case 1: words.push_back({.ram = write_delay, .cond = 1, .mux = 5, .op = op, .a = a, .b = serial_in0}); break;
        case 2: words.push_back({.ram = write_delay, .cond = 1, .mux = 7, .op = op, .a = a, .b = serial_in1}); break;
        case 3: words.push_back({.ram = read_io, .cond = k % 12 == 3, .mux = 5, .op = MOV, .b = serial_in1}); break;
        case 4: words.push_back({.ram = read_delay_dump, .cond = 1, .mux = 5, .op = op, .a = a, .b = serial_in0}); break;
        default: words.push_back({.ram = write_io, .cond = 1, .mux = 7, .op = op, .a = a, .b = serial_in1}); break;
        }
    }
    words.push_back(tail_word);
    words.push_back(tail_word);
    code_rig rig;
    rig.load(words);
    rig.both([&](es5510_dsp& d) {
        d.write_register(reg_delay_length, 0x3fff);
        for (unsigned k = 1; k < words.size(); ++k) d.write_register(uint8_t(k), (k * 40503u) & 0x3fff);
        for (unsigned r = 160; r < 168; ++r) d.write_register(uint8_t(r), (r * 0x2f1c3u) & 0xffffff);
    });
    // Mask bit 2 set: a condition holds when a code the mask names is set; clear: when none is.
    const uint32_t masks[] = {0x00, 0x04, 0xf8, 0xfc, 0x80, 0x84, 0x20, 0x64, 0x10, 0x40};
    std::mt19937 rng(71);
    for (unsigned sample = 0; sample < 300; ++sample) {
        const uint32_t mask = masks[sample % std::size(masks)];
        rig.both([&](es5510_dsp& d) { d.write_register(reg_cmr, mask); });
        rig.sample(rng);
        ASSERT_TRUE(rig.alike()) << "sample " << sample << ", mask " << mask;
    }
    // (The first sample after the reset starts from no END: it runs no code.)
    WHERE_CODE_RUNS EXPECT_EQ(rig.code->code().samples, 299u);
    WHERE_CODE_RUNS EXPECT_EQ(rig.code->code().written_steps(), words.size() + 1);
}

// A sample that starts from stages other than the exit word's, as after the host rewrote the
// program's end: the exit word writes the memory, so step 0 would have dropped the queue's head
// and left its two entries alike, but the stage there reads and drops nothing. Two entries that
// differ stay so through the reads; the first write in the middle stores the head and moves the
// second up, and the next write stores the second. The code must not take the entries as alike.
TEST(Es5510CodeQueue, EntriesThatDifferWhereTheStartDroppedNoneAsThePlainSteps) {
    const std::vector<insn> words = {nop, nop, nop, nop, nop, nop, {.ram = write_delay}, {.ram = write_delay},
                                     tail_word, tail_word};
    code_rig rig;
    rig.load(words);
    rig.both([&](es5510_dsp& d) {
        store_word(d, uint8_t(words.size()), encode({.ram = write_delay, .op = END}));
        d.write_register(reg_delay_length, 0x3fff);
        d.write_register(6, 100);
        d.write_register(7, 200);
    });
    std::mt19937 rng(29);
    for (int sample = 0; sample < 4; ++sample) {
        rig.sample(rng);
        ASSERT_TRUE(rig.alike()) << "sample " << sample;
    }
    const int32_t head = 0x123400, second = 0x567800;
    rig.both([&](es5510_dsp& d) {
        load_changed(d, [&](es5510_fields& f) {
            f.dol = {head, second};
            f.dol_count = 0;
            f.ram_stages[0].access = 0;   // a read
        });
    });
    const uint64_t samples_before = rig.code->code().samples;
    rig.sample(rng);
    ASSERT_TRUE(rig.alike());
    WHERE_CODE_RUNS EXPECT_EQ(rig.code->code().samples, samples_before + 1);
    // Nothing pushes: before this sample the writes stored zeros, so each entry is in one word.
    for (const es5510_dsp* d : {rig.plain.get(), rig.code.get()}) {
        const std::vector<int16_t>& memory = d->delay_memory();
        EXPECT_EQ(std::count(memory.begin(), memory.end(), int16_t(head >> 8)), 1);
        EXPECT_EQ(std::count(memory.begin(), memory.end(), int16_t(second >> 8)), 1);
    }
}

// A word in the middle of the sample writes the memory size, the delay line's length or base, or
// the codes (their bits 0-2 too): the code must not take the size and line as the sample starts
// for the rest of the sample, and must go on with the new base and codes. Each sample starts again
// from the size and line the host sets.
TEST(Es5510CodeMiddle, MemoryChangedWithinASampleAsThePlainSteps) {
    struct row {
        const char* name;
        uint8_t target;        // the register the middle word writes, from register 165
        uint32_t value;
        unsigned shift;        // the memory size as each sample starts
        uint32_t delay_length;
    };
    const row rows[] = {
            {"memory size made larger", reg_memory_size, 0xf, 0, 0x3ff},
            {"memory size made smaller", reg_memory_size, 0, 4, 0x3ff},
            {"memory size made all", reg_memory_size, 0xffffff, 2, 0x3ff},
            {"line made longer than the mask-free length", reg_delay_length, 0x200000, 0, 100},
            {"line made shorter", reg_delay_length, 50, 0, 0x300000},
            {"line made the longest", reg_delay_length, 0xffffff, 4, 100},
            {"base moved", reg_delay_base, 0x7ffff, 0, 0xfffff},
            {"codes with their low bits", reg_ccr, 0xff, 0, 0x3ff},
            {"codes cleared", reg_ccr, 0x00, 0, 0x3ff},
            {"mask", reg_cmr, 0x85, 0, 0x3ff},
    };
    code_rig rig;
    std::mt19937 rng(23);
    for (const row& r : rows) {
        const std::vector<insn> words = {
            nop,
            {.ram = read_delay, .acc = 1, .op = ADD, .a = 170, .b = 160, .x = 161, .y = 162},
            {.ram = write_delay, .mux = 5, .op = MOV, .b = serial_in0},
            {.ram = read_io, .mux = 9, .op = MOV, .a = 171},
            // Through the latches (its result goes to a register from 244 on), and the word after it.
            {.ram = read_io, .op = MOV, .a = r.target, .b = 165},
            {.ram = read_delay, .acc = 1, .op = ADD, .a = 172, .b = 160, .x = 161, .y = 162},
            {.ram = read_delay, .acc = 1, .op = ADD, .a = 173, .b = reg_ccr, .x = 161, .y = 162},
            {.ram = write_delay, .mux = 5, .op = ADD, .a = 174, .b = serial_in1},
            {.ram = read_delay, .op = MOV, .a = 175, .b = reg_cmr},
            {.ram = read_io, .mux = 9, .op = MOV, .a = 176},
            {.ram = read_table_a, .acc = 1, .op = ADD, .a = 177, .b = 170, .x = 161, .y = 162},
            {.ram = read_delay, .op = MOV, .a = 178, .b = 160},
            {.ram = read_io, .mux = 9, .op = MOV, .a = 179},
            {.ram = write_table_a, .op = ADD, .a = 180, .b = 160},
            {.ram = read_io, .mux = 9, .op = MOV, .a = 181},
            tail_word,
            tail_word,
        };
        rig.load(words);
        const uint64_t before = rig.code->code().samples + rig.code->code().mask_surveys;
        for (int sample = 0; sample < 10; ++sample) {
            rig.both([&](es5510_dsp& d) {
                d.write_register(reg_memory_size, (1u << r.shift) - 1);
                d.write_register(reg_delay_length, r.delay_length);
                d.write_register(reg_table_a_base, 0x7ffff0);
                d.write_register(reg_cmr, 0x04);
                d.write_register(165, r.value);
                d.write_register(160, 0x7fff00 + unsigned(sample));
                d.write_register(161, 0x400000);
                d.write_register(162, 0xc00000);
                for (unsigned k = 1; k < words.size(); ++k) d.write_register(uint8_t(k), (0x0f0f0f * k * unsigned(sample + 1)) & 0xffffff);
            });
            rig.sample(rng);
            ASSERT_TRUE(rig.alike()) << r.name << ", sample " << sample;
        }
        // (The first sample after the reset starts from no END: it runs no code; nor does one that
        // notes the masks a word writes.)
        WHERE_CODE_RUNS EXPECT_EQ(rig.code->code().samples + rig.code->code().mask_surveys - before, 9u) << r.name;
        WHERE_CODE_RUNS EXPECT_EQ(rig.code->code().written_steps(), words.size() + 1) << r.name;
    }
}

namespace {

// A line as the host sets it before a sample: the memory size's count of low ones (its increment
// is 2^shift units), the length, the base, and the delay reads' offsets (registers 1 on).
struct host_line {
    unsigned shift;
    uint32_t length;
    uint32_t base;
    std::vector<uint32_t> offsets;
};

// A program of `reads` delay reads (word k's at the offset in register k, into register 169 + k),
// as many words waiting for them to land, and one that writes the memory size from register 165
// (so that no line is one the code holds as a constant), loaded on both chips over a delay memory
// whose words differ wherever a wrong remainder would land.
void load_line_reader(code_rig& rig, unsigned reads) {
    std::vector<insn> words = {nop};
    for (unsigned k = 1; k <= reads; ++k)
        words.push_back({.ram = read_delay, .op = MOV, .a = uint8_t(169 + k), .b = 160});
    for (unsigned k = 1; k <= reads; ++k) words.push_back({.ram = read_io, .mux = 9, .op = MOV, .a = uint8_t(169 + reads + k)});
    words.push_back({.ram = read_io, .op = MOV, .a = reg_memory_size, .b = 165});
    words.insert(words.end(), {nop, tail_word, tail_word});
    rig.load(words);
    rig.both([&](es5510_dsp& d) {
        for (uint32_t a = 0; a < es5510_dsp::dram_size; ++a)
            d.set_delay_word(a, int16_t(uint16_t(a * 7 + 1) ^ uint16_t((a >> 16) * 0x3b1)));
    });
}

// The line set on both chips (the word writing the size writes the same again), then a sample.
void sample_with_line(code_rig& rig, std::mt19937& rng, const host_line& l) {
    rig.both([&](es5510_dsp& d) {
        const uint32_t size = (1u << l.shift) - 1;
        d.write_register(reg_memory_size, size);
        d.write_register(165, size);
        d.write_register(reg_delay_length, l.length);
        d.write_register(reg_delay_base, l.base);
        for (size_t w = 0; w < l.offsets.size(); ++w) d.write_register(uint8_t(1 + w), l.offsets[w] & 0xffffff);
    });
    rig.sample(rng);
}

}  // namespace

// A line the host moves before every sample: the reads take the line as the host left it, one
// length past it and more.
TEST(Es5510CodeMiddle, LineTheHostMovesBetweenSamplesAsThePlainSteps) {
    code_rig rig;
    load_line_reader(rig, 2);
    std::mt19937 rng(29);
    const uint64_t before = rig.code->code().samples;
    for (unsigned sample = 0; sample < 16; ++sample) {
        sample_with_line(rig, rng, {0, 1000 + 37 * sample, 0, {2500 + 11 * sample, 1200 + 5 * sample}});
        ASSERT_TRUE(rig.alike()) << "sample " << sample;
    }
    // (The first sample after the reset starts from no END: it runs no code.)
    WHERE_CODE_RUNS EXPECT_EQ(rig.code->code().samples - before, 15u);
}

// Lines of every kind, the host moving them before every sample: one unit, two, powers of two, the
// longest the registers make, lengths of no pattern, each with sums within, at, one past and far
// past the line, and a line the words met before met again after others. Every word's remainder
// is the plain steps'.
TEST(Es5510CodeMiddle, RemaindersByEveryLineTheHostMovesAsThePlainSteps) {
    const std::vector<host_line> rows = {
        {0, 0, 0, {0, 1, 5, 0xffffff}},                         // a line of one unit
        {0, 1, 1, {0, 1, 2, 0xfffffe}},                         // two
        {0, 0x7fff, 0x7fff, {0, 0x7fff, 0x8000, 0x123456}},     // 2^15
        {0, 999, 500, {499, 500, 1500, 0xabcdef}},              // 1,000
        {4, 0xfff0, 0xfff0, {0, 0x10, 0xfff0, 0xfffff0}},       // 2^16, in steps of 16
        {12, 3 * 4096 + 7, 9000, {0, 7383, 16383, 0xffffff}},   // a length the size's steps miss
        {24, 0xffffff, 0xffffff, {0, 1, 0xffffff, 0x800000}},   // 2^25 - 1, the longest
        {0, 0, 0, {0, 1, 5, 0xffffff}},                         // one unit again
        {0, 999, 2, {997, 998, 1000, 0x7fffff}},                // 1,000 again
    };
    code_rig rig;
    load_line_reader(rig, 4);
    std::mt19937 rng(31);
    const uint64_t before = rig.code->code().samples;
    unsigned samples = 0;
    for (const host_line& r : rows) {
        for (unsigned turn = 0; turn < 3; ++turn, ++samples) {
            host_line moved = r;
            for (uint32_t& o : moved.offsets) o += turn * 0x1003;
            sample_with_line(rig, rng, moved);
            ASSERT_TRUE(rig.alike()) << "line of shift " << r.shift << " and length " << r.length << ", turn " << turn;
        }
    }
    // (The first sample after the reset starts from no END: it runs no code.)
    WHERE_CODE_RUNS EXPECT_EQ(rig.code->code().samples - before, samples - 1);
}

// The same, two words after the one that writes the memory size one whose condition turns before
// every sample (the mask failing it): whatever runs that word's step (code kept for either form,
// code written anew, or the decoded step), it runs the word as it stands.
TEST(Es5510CodeMiddle, MemoryChangedBeforeAWordWhoseConditionTurnsAsThePlainSteps) {
    const std::vector<insn> words = {
        nop,
        {.ram = read_delay, .acc = 1, .op = ADD, .a = 170, .b = 160, .x = 161, .y = 162},
        {.ram = read_io, .mux = 9, .op = MOV, .a = 171},
        // Through the latches (its result goes to a register from 244 on), and the word after it.
        {.ram = read_io, .op = MOV, .a = reg_memory_size, .b = 165},
        {.ram = read_delay, .acc = 1, .op = ADD, .a = 172, .b = 160, .x = 161, .y = 162},
        // Its first turn makes it conditional.
        {.ram = read_delay, .acc = 1, .op = ADD, .a = 173, .b = 163, .x = 161, .y = 162},
        {.ram = read_io, .mux = 9, .op = MOV, .a = 176},
        {.ram = read_delay, .op = MOV, .a = 178, .b = 160},
        tail_word,
        tail_word,
    };
    for (const uint32_t size : {0x0u, 0xfu}) {
        code_rig rig;
        rig.load(words);
        std::mt19937 rng(29);
        for (int sample = 0; sample < 12; ++sample) {
            rig.both([&](es5510_dsp& d) {
                if (sample > 0) store_word(d, 5, d.program_memory()[5] ^ 0x80);
                d.write_register(reg_memory_size, 0x3);
                d.write_register(reg_delay_length, 0x3ff);
                d.write_register(reg_cmr, 0x04);
                d.write_register(165, size);
                d.write_register(160, 0x7fff00 + unsigned(sample));
                d.write_register(161, 0x400000);
                d.write_register(162, 0xc00000);
                d.write_register(163, 0x123456);
            });
            rig.sample(rng);
            ASSERT_TRUE(rig.alike()) << "memory size " << size << ", sample " << sample;
        }
        WHERE_CODE_RUNS EXPECT_EQ(rig.code->code().samples, 11u) << "memory size " << size;
    }
}

// Words turned from zero by the code's stores go into the log, past its size into the spare
// entries, and from there to their blocks, as the plain steps note them: a clear after thousands
// of such words leaves the whole memory zero, as on the plain chip.
TEST(Es5510CodeStores, WordsTurnedFromZeroAreClearedAsThePlainSteps) {
    code_rig rig;
    std::vector<insn> words = {nop};
    for (unsigned k = 1; k < 110; ++k)
        words.push_back(k % 3 == 0 ? insn{.ram = write_delay, .op = MOV, .a = 170, .b = serial_in1}
                                   : insn{.ram = write_delay, .mux = 5, .op = MOV, .b = k % 2 ? serial_in0 : serial_in1});
    words.push_back(tail_word);
    words.push_back(tail_word);
    rig.load(words);
    rig.both([&](es5510_dsp& d) {
        d.write_register(reg_delay_length, 0xffffff);
        for (unsigned k = 1; k < words.size(); ++k) d.write_register(uint8_t(k), (k * 9973) & 0xffffff);
    });
    std::mt19937 rng(29);
    for (int round = 0; round < 3; ++round) {
        for (int sample = 0; sample < 70; ++sample) {
            rig.sample(rng);
            ASSERT_TRUE(rig.alike()) << "round " << round << ", sample " << sample;
        }
        // Halted at its END: the clear empties the memory.
        rig.both([](es5510_dsp& d) { d.host_write(host_reg_control, 2); });
        ASSERT_TRUE(rig.alike()) << "round " << round << ", after the clear";
        const std::vector<int16_t>& memory = rig.code->delay_memory();
        size_t nonzero = 0;
        for (int16_t w : memory) nonzero += w != 0;
        EXPECT_EQ(nonzero, 0u) << "round " << round;
    }
    WHERE_CODE_RUNS EXPECT_GT(rig.code->code().samples, 200u);
    WHERE_CODE_RUNS EXPECT_EQ(rig.code->code().written_steps(), words.size() + 1);
}

// Every ALU operation at the edges of its operands, in each place a word can take: of a shape of
// its own (its result read by the next word's ALU, its codes by the next word's MAC and ALU as
// register 250), on a serial input (sign-extended past bit 23), conditional (its condition tested
// from the codes the word before left, under every kind of mask), after a left shift, and among
// the last words, whose latches the state keeps. Codes and mask change from sample to sample, so
// that conditions hold and fail.
TEST(Es5510CodeOperations, EveryOperationAtItsEdgesInEveryPlaceAsThePlainSteps) {
    struct operands {
        uint32_t a, b;
    };
    const operands rows[] = {
        {0x7fffff, 0x000001}, {0x800000, 0x800000}, {0x000000, 0x000000}, {0xffffff, 0x000001},
        {0x800000, 0x7fffff}, {0x123456, 0x654321}, {0x000001, 0x800001}, {0x7fffff, 0xffffff},
        {0x00ff00, 0x00ff00}, {0x800000, 0x000000}, {0x000000, 0x800000}, {0xc00001, 0x3fffff},
    };
    const uint32_t masks[] = {0x00, 0x04, 0x84, 0x88, 0xfc, 0x40, 0x24, 0x14};
    for (unsigned op = ADD; op < END; ++op) {
        code_rig rig;
        const std::vector<insn> words = {
            nop,
            {.ram = read_delay, .acc = 1, .op = op, .a = 170, .b = 171, .x = 172, .y = 173},
            {.ram = read_io, .acc = 1, .op = MOV, .a = 180, .b = reg_ccr, .x = 172, .y = reg_ccr},
            {.ram = read_io, .op = op, .a = 174, .b = serial_in0},
            {.ram = read_io, .op = ADD, .a = 183, .b = reg_ccr},
            {.ram = read_io, .acc = 1, .cond = 1, .op = op, .a = 175, .b = 171, .x = 170, .y = 173},
            {.ram = read_io, .op = MOV, .a = 176, .b = reg_ccr},
            {.ram = read_io, .op = ASL2, .a = 177, .b = 170},
            {.ram = read_delay, .acc = 1, .op = op, .a = 178, .b = 170, .x = 171, .y = 173},
            {.ram = read_io, .op = op, .a = 179, .b = reg_ccr},
            {.ram = read_io, .cond = 1, .op = op, .a = 184, .b = serial_in1},
            nop,
            {.ram = read_io, .op = op, .a = 181, .b = 170},
            {.ram = read_io, .cond = 1, .op = op, .a = 182, .b = 171},
        };
        rig.load(words);
        std::mt19937 rng(op);
        unsigned sample = 0;
        for (const operands& row : rows) {
            for (uint32_t mask : masks) {
                rig.both([&](es5510_dsp& d) {
                    d.write_register(170, row.a);
                    d.write_register(171, row.b);
                    d.write_register(172, 0x400000);
                    d.write_register(173, 0x7fffff);
                    d.write_register(reg_cmr, mask);
                    d.write_register(reg_ccr, sample * 0x35);
                });
                rig.sample(rng);
                ASSERT_TRUE(rig.alike()) << "operation " << op << ", " << std::hex << row.a << " and " << row.b << ", mask "
                                         << mask;
                ++sample;
            }
        }
        // (The first sample after the reset starts from no END: it runs no code.)
        WHERE_CODE_RUNS EXPECT_EQ(rig.code->code().samples, sample - 1) << "operation " << op;
        WHERE_CODE_RUNS EXPECT_EQ(rig.code->code().written_steps(), words.size() + 1) << "operation " << op;
    }
}

