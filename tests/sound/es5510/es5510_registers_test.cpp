#include "base/state_io.h"
#include "es5510_program.h"
#include "sound/es5510/es5510.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>
#include <vector>

using namespace es5510_test;

namespace {

void host_writes(es5510_dsp& dsp, std::initializer_list<std::pair<unsigned, uint8_t>> writes) {
    for (const auto& [reg, data] : writes) dsp.host_write(reg, data);
}

std::vector<uint8_t> host_reads(const es5510_dsp& dsp, std::initializer_list<unsigned> regs) {
    std::vector<uint8_t> bytes;
    for (unsigned r : regs) bytes.push_back(dsp.host_read(r));
    return bytes;
}

struct register_case {
    unsigned number;
    uint32_t write;
    uint32_t want;
};

const register_case register_cases[] = {
    {0, 0x12345678, 0x345678},          // general registers keep 24 bits
    {191, 0xffffffff, 0xffffff},
    {192, 0x123456, 0},                 // 192-233 do not exist
    {233, 0x123456, 0},
    {234, 0x12345678, 0x345600},        // serial: bits 8-23 kept, read back x 256
    {241, 0x00ff8000, 0xffff8000},      // ... sign-extended from 16 bits
    {245, 0xab123456, 0x123456},
    {246, 0xab123456, 0x123456},
    {247, 0xab123456, 0x123456},
    {248, 0xab123456, 0x123456},
    {249, 0xab123456, 0x123456},
    {250, 0x1f0, 0xfffffff0},           // condition codes: low byte, read sign-extended
    {251, 0x7f, 0x7f},
    {252, 0, 0xffffff},                 // constants ignore writes
    {253, 0, 0x800000},
    {254, 0, 0x7fffff},
    {255, 0x123, 0},
};

}  // namespace

TEST(Es5510Registers, ReadAfterWrite) {
    for (const auto& c : register_cases) {
        es5510_dsp dsp;
        dsp.write_register(uint8_t(c.number), c.write);
        EXPECT_EQ(dsp.read_register(uint8_t(c.number)), c.want) << "register " << c.number;
    }
}

TEST(Es5510Registers, AccumulatorHalves) {
    es5510_dsp dsp;
    dsp.write_register(reg_acc_high, 0x123456);
    dsp.write_register(reg_acc_low, 0xabcdef);
    EXPECT_EQ(dsp.mac, 0x123456abcdefll);
    EXPECT_EQ(dsp.read_register(reg_acc_high), 0x123456u);
    EXPECT_EQ(dsp.read_register(reg_acc_low), 0xabcdefu);
    // The high half is signed; a low-half write keeps the accumulator sign-extended from bit 47.
    dsp.write_register(reg_acc_high, 0x800000);
    dsp.write_register(reg_acc_low, 0x000001);
    EXPECT_EQ(dsp.mac, -(int64_t(1) << 47) + 1);
    EXPECT_EQ(dsp.read_register(reg_acc_high), 0x800000u);
}

TEST(Es5510Registers, MemorySizeFromRegister244) {
    struct size_case { uint32_t value; uint8_t shift; uint32_t low, high, increment; };
    const size_case cases[] = {
        {0x000000, 0, 0x000000, 0xffffff, 1},
        {0x000001, 1, 0x000001, 0xfffffe, 2},
        {0x00000f, 4, 0x00000f, 0xfffff0, 16},
        {0x000ff7, 3, 0x000007, 0xfffff8, 8},   // counting stops at the first 0 bit
        {0xffffff, 24, 0xffffff, 0x000000, 1u << 24},
        {0x1ffffff, 24, 0xffffff, 0x000000, 1u << 24},  // only the low 24 bits count
    };
    for (const auto& c : cases) {
        es5510_dsp dsp;
        dsp.write_register(reg_memory_size, c.value);
        EXPECT_EQ(dsp.memory_shift, c.shift) << std::hex << c.value;
        EXPECT_EQ(dsp.memory_low_mask, c.low) << std::hex << c.value;
        EXPECT_EQ(dsp.memory_high_mask, c.high) << std::hex << c.value;
        EXPECT_EQ(dsp.memory_increment, c.increment) << std::hex << c.value;
    }
}

TEST(Es5510Registers, SerialIndexPairsAreSwapped) {
    const unsigned register_of[8] = {235, 234, 237, 236, 239, 238, 241, 240};
    for (int i = 0; i < 8; ++i) {
        es5510_dsp dsp;
        const int16_t v = int16_t(-3 - 1000 * i);
        dsp.write_serial(i, v);
        EXPECT_EQ(dsp.read_register(uint8_t(register_of[i])), uint32_t(int32_t(v) * 256)) << "index " << i;
        dsp.write_register(uint8_t(register_of[i]), uint32_t(0x1234 + i) << 8);
        EXPECT_EQ(dsp.read_serial(i), 0x1234 + i) << "index " << i;
    }
}

// The six inputs written at once land as six single writes do: in the registers (value x 256,
// pairs swapped), on the outputs' reads, and in what a program's words read of them, on the
// plain steps, the decoded step and the written code alike. Inputs 6 and 7 (the outputs) are left
// alone, and the two outputs read at once are those two.
TEST(Es5510Registers, SixInputsAtOnceAsSixWrites) {
    const int16_t input_sets[][6] = {
        {0, 1, -1, 0x7fff, -0x8000, 0x1234},
        {-0x8000, 0x7fff, -2, 2, 0x0100, -0x0100},
        {0x5a5a, -0x5a5b, 0x00ff, -0x00ff, 0x7ffe, -0x7fff},
    };
    const unsigned register_of[6] = {235, 234, 237, 236, 239, 238};
    const char* const paths[] = {"plain steps", "decoded step", "written code"};
    for (int path = 0; path < 3; ++path) {
        for (const auto& in : input_sets) {
            es5510_dsp one, six;
            for (es5510_dsp* d : {&one, &six}) {
                d->decoded_programs = path != 0;
                d->written_code = path == 2;
                // Each word moves one input into a register and sums it into the accumulator.
                load_program(*d, {{.op = MOV, .a = 0, .b = register_of[0], .x = register_of[0], .y = reg_ones},
                                  {.acc = 1, .op = MOV, .a = 1, .b = register_of[1], .x = register_of[1], .y = reg_ones},
                                  {.acc = 1, .op = MOV, .a = 2, .b = register_of[2], .x = register_of[2], .y = reg_ones},
                                  {.acc = 1, .op = MOV, .a = 3, .b = register_of[3], .x = register_of[3], .y = reg_ones},
                                  {.acc = 1, .op = MOV, .a = 4, .b = register_of[4], .x = register_of[4], .y = reg_ones},
                                  {.acc = 1, .op = MOV, .a = 5, .b = register_of[5], .x = register_of[5], .y = reg_ones},
                                  {.op = END}});
                d->write_serial(6, 0x0666);
                d->write_serial(7, -0x0777);
            }
            for (int sample = 0; sample < 3; ++sample) {
                one.write_serial_inputs(in);
                for (int i = 0; i < 6; ++i) six.write_serial(i, in[i]);
                for (int i = 0; i < 6; ++i) {
                    EXPECT_EQ(one.read_serial(i), in[i]) << "input " << i;
                    EXPECT_EQ(one.read_register(uint8_t(register_of[i])), uint32_t(int32_t(in[i]) * 256))
                        << "input " << i;
                }
                one.run_sample();
                six.run_sample();
                state_writer a, b;
                one.save_state(a);
                six.save_state(b);
                EXPECT_TRUE(a.bytes == b.bytes) << paths[path] << ", sample " << sample;
                for (int r = 0; r < 6; ++r) EXPECT_EQ(one.read_register(uint8_t(r)), six.read_register(uint8_t(r)));
            }
            EXPECT_EQ(one.read_serial(6), 0x0666);
            EXPECT_EQ(one.read_serial(7), -0x0777);
            int16_t out[2] = {};
            one.read_serial_outputs(out);
            EXPECT_EQ(out[0], 0x0666) << paths[path];
            EXPECT_EQ(out[1], -0x0777) << paths[path];
        }
    }
}

TEST(Es5510Lifecycle, ConstructionDiffersFromReset) {
    es5510_dsp dsp;
    EXPECT_EQ(dsp.halted, 1);
    EXPECT_EQ(dsp.host_control, 0);
    EXPECT_EQ(dsp.memory_increment, 1u << 24);
    EXPECT_EQ(dsp.memory_shift, 24);
    EXPECT_EQ(dsp.memory_low_mask, 0xffffffu);
    EXPECT_EQ(dsp.memory_high_mask, 0u);
    EXPECT_EQ(dsp.read_register(249), 1u);   // signal register
    EXPECT_EQ(dsp.mac_shift, 1u);
    dsp.start();
    ASSERT_EQ(dsp.delay_memory().size(), es5510_dsp::dram_size);

    // Reset clears the memories and host latches but keeps registers like the delay base.
    dsp.write_register(5, 0x111111);
    dsp.write_register(reg_delay_base, 0x000123);
    dsp.write_register(reg_ccr, 0x88);
    dsp.write_register(reg_acc_high, 0x000042);
    store_word(dsp, 7, 0x0000abcdef00);
    dsp.set_delay_word(99, 7);
    dsp.host_write(24, 0x5a);
    dsp.host_write(20, 0x80);
    dsp.reset();
    EXPECT_EQ(dsp.halted, 0);
    EXPECT_EQ(dsp.pc, 0);
    EXPECT_EQ(dsp.host_control, 4);
    EXPECT_EQ(dsp.host_reg24, 0);
    EXPECT_EQ(dsp.host_dram_read_mode, 0);
    EXPECT_EQ(dsp.host_instruction, 0u);
    EXPECT_EQ(dsp.read_register(5), 0u);
    EXPECT_EQ(dsp.program_memory()[7], 0u);
    EXPECT_EQ(dsp.delay_memory()[99], 0);
    EXPECT_EQ(dsp.read_register(reg_delay_base), 0x123u);
    EXPECT_EQ(dsp.ccr, 0x88);
    EXPECT_EQ(dsp.read_register(reg_acc_high), 0x42u);
}

TEST(Es5510Host, ProgramWordsWriteAndReadBack) {
    es5510_dsp dsp;
    store_word(dsp, 7, 0x123456789abc);
    EXPECT_EQ(dsp.program_memory()[7], 0x123456789abcu);
    for (unsigned r = 3; r <= 8; ++r) dsp.host_write(r, 0);
    dsp.host_write(128, 7);
    EXPECT_EQ(host_reads(dsp, {3, 4, 5, 6, 7, 8}), (std::vector<uint8_t>{0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc}));

    // Register 192 stores 48 bits; register 224 stores the latch whole, then writes register n.
    dsp.host_instruction = 0xffff123456789abcull;
    dsp.host_write(192, 3);
    EXPECT_EQ(dsp.program_memory()[3], 0x123456789abcull);
    dsp.host_gpr_data = 0x00abcd;
    dsp.host_write(224, 4);
    EXPECT_EQ(dsp.program_memory()[4], 0xffff123456789abcull);
    EXPECT_EQ(dsp.read_register(4), 0x00abcdu);
    dsp.host_write(224, 200);                  // past the program: only the register write
    dsp.host_write(192, 160);
    EXPECT_EQ(dsp.program_memory()[159], 0u);
}

TEST(Es5510Host, RegistersWriteAndReadBack) {
    es5510_dsp dsp;
    host_writes(dsp, {{0, 0x12}, {1, 0x34}, {2, 0x56}, {160, 20}});
    EXPECT_EQ(dsp.read_register(20), 0x123456u);
    dsp.host_write(160, reg_delay_length);
    EXPECT_EQ(dsp.delay_length, 0x123456);

    dsp.write_register(30, 0xabcdef);
    store_word(dsp, 30, 0x0000000000f8);
    dsp.host_instruction = 0;
    dsp.host_write(128, 30);                   // n <= 159 latches the word and the register
    EXPECT_EQ(host_reads(dsp, {0, 1, 2, 8}), (std::vector<uint8_t>{0xab, 0xcd, 0xef, 0xf8}));
    dsp.host_write(128, 253);                  // special registers read through the table
    EXPECT_EQ(dsp.host_gpr_data, 0x800000u);
    dsp.host_write(128, 200);                  // 192-233: nothing
    EXPECT_EQ(dsp.host_gpr_data, 0x800000u);
}

TEST(Es5510Host, DelayMemoryWriteAndReadBack) {
    es5510_dsp dsp;
    // Data 0x123456, then the address 0x012345; its high byte, written last, starts the access.
    host_writes(dsp, {{12, 0x12}, {13, 0x34}, {14, 0x56}, {16, 0x23}, {17, 0x45}, {15, 0x01}});
    EXPECT_EQ(dsp.delay_memory()[0x12345], 0x1234);
    EXPECT_EQ(host_reads(dsp, {12, 13, 14, 15, 16, 17}),
              (std::vector<uint8_t>{0x12, 0x34, 0xff, 0x01, 0x23, 0x45}));

    dsp.set_delay_word(0xf2345, -2);
    dsp.host_write(20, 0x80);                  // read mode
    dsp.host_write(15, 0x1f);                  // address bits above 19 are dropped
    EXPECT_EQ(dsp.host_dram_read, -2 * 256);
    EXPECT_EQ(dsp.host_read(9), 0xff);
    EXPECT_EQ(dsp.host_read(10), 0xfe);
    EXPECT_EQ(dsp.delay_memory()[0xf2345], -2);
}

TEST(Es5510Host, ControlStatusAndFixedReads) {
    es5510_dsp dsp;
    EXPECT_EQ(dsp.host_read(22), 0x27);
    for (unsigned r : {11u, 18u, 19u, 20u, 24u, 31u, 128u, 160u, 192u, 224u, 255u})
        EXPECT_EQ(dsp.host_read(r), 0) << "host register " << r;

    // Constructed halted: a control write with bit 1 clears the delay memory.
    dsp.set_delay_word(5, 7);
    dsp.host_write(18, 0xff);
    EXPECT_EQ(dsp.delay_memory()[5], 0);
    EXPECT_EQ(dsp.host_control, 0x01);

    dsp.reset();                                // running: the memory stays
    dsp.set_delay_word(5, 7);
    dsp.host_write(18, 0x03);
    EXPECT_EQ(dsp.delay_memory()[5], 7);
    EXPECT_EQ(dsp.host_control, 0x05);

    // Register 31 halts only once a sample has run (stop-at-end set).
    dsp.host_write(31, 0);
    EXPECT_EQ(dsp.halted, 0);
    dsp.stop_at_end = 1;
    dsp.host_write(31, 0);
    EXPECT_EQ(dsp.halted, 1);
}
