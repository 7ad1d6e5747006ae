// Small microprograms run sample by sample, checking the pipeline's timing through what they
// compute.
#include "es5510_program.h"
#include "sound/es5510/es5510.h"

#include <gtest/gtest.h>

#include <vector>

using namespace es5510_test;

TEST(Es5510Program, PassthroughCopiesInputsToOutputs) {
    es5510_dsp dsp;
    load_program(dsp, {
        {.op = MOV, .a = serial_out6, .b = serial_in0},
        {.op = MOV, .a = serial_out7, .b = serial_in1},
        {.op = END},
    });
    const int16_t inputs[] = {0, 1, -1, 12345, -12345, 32767, -32768};
    for (int16_t v : inputs) {
        dsp.write_serial(0, v);
        dsp.write_serial(1, int16_t(~v));
        dsp.run_sample();
        EXPECT_EQ(dsp.read_serial(6), v);
        EXPECT_EQ(dsp.read_serial(7), int16_t(~v));
        EXPECT_EQ(dsp.halted, 1);
    }
}

TEST(Es5510Program, MacGainOnInput) {
    // The MOV lands while instruction 1 runs, after instruction 1 latched its MAC operands, so
    // the MAC that reads its result is instruction 2.
    struct gain_case { uint32_t gain; int16_t in, want; };
    const gain_case cases[] = {
        {0x400000, 1000, 500},
        {0x400000, -1001, -501},     // bits 24-47 floor toward minus infinity
        {0x200000, 4000, 1000},
        {0x7fffff, 1000, 999},
        {0x800000, 1000, -1000},
        {0x800000, -32768, 32767},   // -1 x -1 saturates
    };
    for (const auto& c : cases) {
        es5510_dsp dsp;
        dsp.write_register(0, c.gain);
        load_program(dsp, {
            {.op = MOV, .a = serial_out6, .b = serial_in0},
            {},
            {.x = serial_out6, .y = 0},
            {.op = END},
        });
        dsp.write_serial(0, c.in);
        dsp.run_sample();
        EXPECT_EQ(dsp.read_serial(6), c.want) << "gain " << std::hex << c.gain << std::dec << " input " << c.in;
    }
}

TEST(Es5510Program, DelayLineDelaysExactlyNSamples) {
    // Delay memory in single words (size register 0), a ring of 16 words. Instruction 0 queues
    // the input and writes it at offset gpr[0] = 0; instruction 1 reads at offset gpr[1] = N,
    // which reaches the data latch two instructions later.
    constexpr int length = 15;
    for (int n : {0, 1, 7, length}) {
        es5510_dsp dsp;
        dsp.write_register(reg_memory_size, 0);
        dsp.write_register(reg_delay_length, length);
        dsp.write_register(reg_delay_base, 0);
        dsp.write_register(1, uint32_t(n));
        load_program(dsp, {
            {.ram = write_delay, .mux = 5, .op = MOV, .b = serial_in0},
            {.ram = read_delay},
            {},
            {.mux = 9, .op = MOV, .a = serial_out6},
            {.op = END},
        });
        std::vector<int16_t> fed;
        for (int s = 0; s < 3 * (length + 1); ++s) {
            const int16_t in = int16_t((s + 1) * 613 - 12000);
            fed.push_back(in);
            dsp.write_serial(0, in);
            dsp.run_sample();
            const int16_t want = s >= n ? fed[size_t(s - n)] : 0;
            ASSERT_EQ(dsp.read_serial(6), want) << "delay " << n << " sample " << s;
        }
        EXPECT_EQ(dsp.dol_count, 0) << "delay " << n;
    }
}

TEST(Es5510Program, StepOrderOfMacAndAluResults) {
    es5510_dsp dsp;
    dsp.write_register(20, 0x100000);
    dsp.write_register(21, 0x200000);
    dsp.write_register(22, 0x400000);          // 0.5
    dsp.write_register(25, 0x400000);
    load_program(dsp, {
        // Lands after instruction 1 latched its MAC operands: that MAC still sees 0x100000.
        {.op = MOV, .a = 20, .b = 21},
        // Its result (0x080000) lands before instruction 2 fetches its ALU operands.
        {.x = 20, .y = 22},
        {.op = MOV, .a = 23, .b = 20},
        // A MAC result lands before the next instruction latches its MAC operands.
        {.x = 25, .y = 22},
        {.x = 25, .y = 22},
        {.op = END},
    });
    dsp.run_sample();
    EXPECT_EQ(dsp.read_register(20), 0x080000u);
    EXPECT_EQ(dsp.read_register(23), 0x080000u);
    EXPECT_EQ(dsp.read_register(25), 0x100000u);
}

TEST(Es5510Program, ReadReachesDataLatchTwoInstructionsLater) {
    es5510_dsp dsp;
    dsp.write_register(reg_memory_size, 0);
    dsp.write_register(reg_delay_length, 0xffff);
    dsp.write_register(0, 5);                  // instruction 0 reads word 5, the others word 0
    dsp.set_delay_word(5, 0x1234);
    dsp.set_delay_word(0, 0x0042);
    load_program(dsp, {
        {.ram = read_delay},
        {.mux = 9, .op = MOV, .a = 10},
        {.mux = 9, .op = MOV, .a = 11},
        {.op = END},
    });
    dsp.run_sample();
    EXPECT_EQ(dsp.read_register(10), 0x004200u);
    EXPECT_EQ(dsp.read_register(11), 0x123400u);
    EXPECT_EQ(dsp.read_register(244), 0x004200u);   // register 244 reads the data latch
}

TEST(Es5510Program, MemoryAddressing) {
    // Instruction 0 reads through offset gpr[0]; the word it reaches arrives in the data latch
    // two instructions later. Delay: ((offset + base) mod (increment + length)) in units of the
    // memory size; tables: (offset + base) in those units; the index keeps 20 bits.
    struct address_case {
        const char* name;
        unsigned ram;
        uint32_t size, length, base, table_a, table_b, offset;
        uint32_t index;   // where the marker sits
        bool reads_marker;
    };
    const address_case cases[] = {
        {"delay in 16-word units", read_delay, 0x0f, 0x100, 0x20, 0, 0, 0x35, 5, true},
        {"delay wraps at increment + length", read_delay, 0x0f, 0x100, 0x20, 0, 0, 0x105, 1, true},
        // Units of 0x110: a sum of 0x110 is the start, 0x21f the end of the second turn, and 0x220
        // the start again; a line of 0x20 units turns 3 times on a sum of 0x77.
        {"delay sum at the length", read_delay, 0x0f, 0x100, 0x20, 0, 0, 0xf0, 0, true},
        {"delay sum just short of twice the length", read_delay, 0x0f, 0x100, 0x20, 0, 0, 0x1ff, 0x10, true},
        {"delay sum at twice the length", read_delay, 0x0f, 0x100, 0x20, 0, 0, 0x200, 0, true},
        {"delay sum past three lengths", read_delay, 0x0f, 0x10, 0x30, 0, 0, 0x47, 1, true},
        {"delay and dump", read_delay_dump, 0x0f, 0x100, 0x20, 0, 0, 0x35, 5, true},
        {"delay at power-on size", read_delay, 0xffffff, 0x100, 0x20, 0, 0, 0x35, 0, true},
        {"delay index keeps 20 bits", read_delay, 0, 0xffffff, 0, 0, 0, 0x123456, 0x23456, true},
        {"table a", read_table_a, 0x0f, 0, 0, 0x1000, 0x2000, 0x35, 0x103, true},
        {"table b", read_table_b, 0x0f, 0, 0, 0x1000, 0x2000, 0x47, 0x204, true},
        {"i/o reads nothing", read_io, 0, 0x100, 0, 0, 0, 0x05, 5, false},
    };
    for (const auto& c : cases) {
        es5510_dsp dsp;
        dsp.write_register(reg_memory_size, c.size);
        dsp.write_register(reg_delay_length, c.length);
        dsp.write_register(reg_delay_base, c.base);
        dsp.write_register(246, c.table_a);
        dsp.write_register(247, c.table_b);
        dsp.write_register(0, c.offset);
        dsp.set_delay_word(c.index, 0x2468);
        load_program(dsp, {{.ram = c.ram}, {}, {.mux = 9, .op = MOV, .a = 10}, {.op = END}});
        dsp.run_sample();
        EXPECT_EQ(dsp.read_register(10), c.reads_marker ? 0x246800u : 0u) << c.name;
    }
}

TEST(Es5510Program, QueueKeepsTheTwoNewestEntries) {
    es5510_dsp dsp;
    dsp.write_register(20, 0x111111);
    dsp.write_register(21, 0x222222);
    dsp.write_register(22, 0x333333);
    load_program(dsp, {
        {.mux = 5, .op = MOV, .b = 20},
        {.mux = 5, .op = MOV, .b = 21},
        {.mux = 5, .op = MOV, .b = 22},
        {.op = END},
    });
    dsp.run_sample();
    EXPECT_EQ(dsp.dol_count, 2);
    EXPECT_EQ(dsp.dol[0], 0x222222);
    EXPECT_EQ(dsp.dol[1], 0x333333);
}

TEST(Es5510Program, ConditionalExecutesByMaskedCodes) {
    // cmr bit 2 clear: run when none of (ccr AND cmr) bits 3-7 is set; set: when any is.
    struct cond_case { uint8_t ccr, cmr; bool runs; };
    const cond_case cases[] = {
        {0x08, 0x08, false}, {0x08, 0x80, true}, {0x08, 0x0c, true}, {0x00, 0x0c, false},
        {0x07, 0x07, false}, {0xf8, 0x04, false}, {0x90, 0x14, true}, {0xf8, 0x00, true},
    };
    for (const auto& c : cases) {
        es5510_dsp dsp;
        dsp.write_register(reg_ccr, c.ccr);
        dsp.write_register(reg_cmr, c.cmr);
        dsp.write_register(21, 0x7fffff);
        dsp.write_register(22, 0x000001);
        dsp.write_register(23, 0x123456);
        load_program(dsp, {
            {.cond = 1, .op = ADDU, .a = 21, .b = 22},   // would set N and V if it wrote flags
            {.cond = 1, .op = MOV, .a = 24, .b = 23},
            {.op = END},
        });
        dsp.run_sample();
        const auto label = testing::Message() << "ccr " << std::hex << int(c.ccr) << " cmr " << int(c.cmr);
        EXPECT_EQ(dsp.read_register(21), c.runs ? 0x800000u : 0x7fffffu) << label;
        EXPECT_EQ(dsp.read_register(24), c.runs ? 0x123456u : 0u) << label;
        EXPECT_EQ(dsp.ccr, c.ccr) << label;   // a conditional ALU never replaces the codes
        EXPECT_EQ(dsp.alu_stage.a_reg, 0xff) << label;   // END's fields were latched
    }
}

TEST(Es5510Program, ConditionCodesFollowTheAluWrite) {
    // Operand A is register 250 itself (0), B is 1 for ADD and 0x7fffff for CMP.
    struct flags_case { unsigned cond; unsigned op; uint8_t want_ccr; };
    const flags_case cases[] = {
        {0, ADD, 0x00},   // an unconditional result written to 250 is replaced by its flags
        {1, ADD, 0x01},   // a conditional one (running: cmr 0) keeps what it wrote
        {1, CMP, 0x90},   // a conditional CMP replaces the codes: 0 - 0x7fffff is negative
    };
    for (const auto& c : cases) {
        es5510_dsp dsp;
        dsp.write_register(21, 0x7fffff);
        dsp.write_register(22, 0x000001);
        load_program(dsp, {
            {.cond = c.cond, .op = c.op, .a = reg_ccr, .b = c.op == CMP ? 21u : 22u},
            {.op = END},
        });
        dsp.run_sample();
        EXPECT_EQ(dsp.ccr, c.want_ccr) << "op " << c.op << " cond " << c.cond;
    }
}

TEST(Es5510Program, EndRotatesDelayBaseWithWrap) {
    es5510_dsp dsp;
    dsp.write_register(reg_memory_size, 0x0f);     // increment 16
    dsp.write_register(reg_delay_length, 40);
    dsp.write_register(reg_delay_base, 35);
    load_program(dsp, {{.op = END}});
    const int32_t want[] = {19, 3, 40, 24, 8, 40, 24};
    for (int32_t w : want) {
        dsp.run_sample();
        EXPECT_EQ(dsp.delay_base, w);
        EXPECT_EQ(dsp.halted, 1);
        EXPECT_EQ(dsp.host_control & 4, 0);
    }
}

TEST(Es5510Program, ProgramWithoutEndStopsAfterItsLastWord) {
    // 160 increments of register 190; the last one lands at the start of the next sample.
    es5510_dsp dsp;
    dsp.write_register(reg_memory_size, 0);
    dsp.write_register(reg_delay_length, 100);
    dsp.write_register(reg_delay_base, 50);
    dsp.write_register(191, 1);
    for (int k = 0; k < es5510_dsp::program_size; ++k)
        store_word(dsp, uint8_t(k), encode({.op = ADD, .a = 190, .b = 191}));
    dsp.run_sample();
    EXPECT_EQ(dsp.read_register(190), 159u);
    EXPECT_EQ(dsp.halted, 1);
    EXPECT_LT(dsp.pc, es5510_dsp::program_size);
    EXPECT_EQ(dsp.delay_base, 49);             // rotated as by one END
    dsp.run_sample();
    EXPECT_EQ(dsp.read_register(190), 319u);
    EXPECT_EQ(dsp.delay_base, 48);
}

TEST(Es5510Program, EmptyProgramAfterResetEnds) {
    // After reset the chip is not halted, so the first sample starts at instruction 0 without
    // the restart step; an all-zero program has no END at all.
    es5510_dsp dsp;
    dsp.start();
    dsp.reset();
    for (int s = 0; s < 3; ++s) {
        dsp.run_sample();
        EXPECT_EQ(dsp.halted, 1);
        EXPECT_LT(dsp.pc, es5510_dsp::program_size);
    }
}

TEST(Es5510Program, EndInLastWordKeepsCounterInProgram) {
    es5510_dsp dsp;
    store_word(dsp, 159, encode({.op = END}));
    for (int k = 0; k < 159; ++k) store_word(dsp, uint8_t(k), encode({}));
    dsp.run_sample();
    EXPECT_EQ(dsp.halted, 1);
    EXPECT_EQ(dsp.pc, 0);
}
