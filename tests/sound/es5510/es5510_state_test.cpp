/*
 * Checks the chip's saved state as a byte format and as a way to carry on running. A table of
 * field names and sizes, kept here by hand, gives the byte position of each field, so the tests
 * can read or overwrite one field inside a saved buffer. A short program run for some samples
 * supplies states worth saving. The tests then load buffers back: intact ones must continue
 * exactly as the source chip does, while buffers that are cut short or hold out-of-range values
 * must be refused with the target chip left as it was.
 */
#include "base/state_io.h"
#include "es5510_program.h"
#include "sound/es5510/es5510.h"
#include "tests/sound/support/state_match.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace es5510_test;

namespace {

// The saved fields in order with their sizes, as the chip's field list gives them.
struct field {
    const char* name;
    // Size in the saved bytes; an array counts as one field, so element n of gpr is found 4 * n
    // bytes past the field's start.
    size_t bytes;
};
// Order and sizes both matter, since positions are running sums with no padding: steps_left (4),
// stop_at_end (1) and pc (1) put halted at byte 6 and gpr at byte 10. A field added to the saved
// state needs its entry at the same place here, or the later offsets shift.
const field saved_fields[] = {
    {"steps_left", 4}, {"stop_at_end", 1}, {"pc", 1}, {"halted", 4}, {"gpr", 192 * 4},
    {"serial_regs", 8 * 2}, {"mac", 8}, {"mac_overflow", 1}, {"dil", 4}, {"memory_low_mask", 4},
    {"memory_high_mask", 4}, {"memory_increment", 4}, {"memory_shift", 1}, {"delay_length", 4},
    {"table_a_base", 4}, {"table_b_base", 4}, {"delay_base", 4}, {"signal_reg", 4}, {"mac_shift", 4},
    {"ccr", 1}, {"cmr", 1}, {"dol", 2 * 4}, {"dol_count", 4}, {"program", 160 * 8},
    {"dram", 1048576 * 2}, {"host_dram_data", 4}, {"host_dram_read", 4}, {"host_dram_address", 4},
    {"host_gpr_data", 4}, {"host_instruction", 8}, {"host_dram_read_mode", 1}, {"host_control", 1},
    {"host_reg24", 1}, {"alu_stage", 32}, {"mac_stage", 48}, {"ram_stages", 3 * 12},
};

size_t offset_of(const std::string& name) {
    size_t at = 0;
    for (const auto& f : saved_fields) {
        if (name == f.name) return at;
        at += f.bytes;
    }
    // An unknown name marks the test failed but does not stop it; the caller goes on with offset
    // 0.
    ADD_FAILURE() << "no field " << name;
    return 0;
}

size_t total_size() {
    size_t n = 0;
    for (const auto& f : saved_fields) n += f.bytes;
    return n;
}

// Copies instead of casting the pointer because fields are packed: halted, for one, starts at byte
// 6, which is not aligned for a 4-byte read.
template <class T> T read_at(const std::vector<uint8_t>& bytes, size_t at) {
    T v;
    std::memcpy(&v, bytes.data() + at, sizeof v);
    return v;
}

// A chip that has run the delay-line program for a while, with every part of its state busy.
void run_busy(es5510_dsp& dsp, int samples) {
    dsp.write_register(reg_memory_size, 0);
    dsp.write_register(reg_delay_length, 31);
    dsp.write_register(1, 9);
    dsp.write_register(10, 0x300000);
    load_program(dsp, {
        {.ram = write_delay, .mux = 5, .op = MOV, .b = serial_in0},
        {.ram = read_delay, .acc = 1, .x = serial_in0, .y = 10},
        {.op = ASR, .a = 11, .b = serial_in1},
        {.mux = 9, .op = MOV, .a = serial_out6},
        {.cond = 1, .mux = 7, .op = CMP, .a = 11, .b = 10},
        {.op = END},
    });
    // The first input passes the 16-bit range from sample 25 on (25 * 1711 - 9000 = 33775, which
    // wraps to -31761), so a longer run feeds large values of both signs.
    for (int s = 0; s < samples; ++s) {
        dsp.write_serial(0, int16_t(s * 1711 - 9000));
        dsp.write_serial(1, int16_t(-s * 313));
        dsp.run_sample();
    }
}

}  // namespace

// Ties the table above to both the bytes written and the declared state_size; the offsets used by
// the other tests depend on this sum.
TEST(Es5510State, SizeMatchesFieldList) {
    es5510_dsp dsp;
    EXPECT_EQ(saved_state(dsp).size(), total_size());
    EXPECT_EQ(es5510_dsp::state_size, total_size());
}

// Most fields get distinct values, so one saved at a neighbour's place shows up as a mismatch. The
// chip never runs a sample here; halted, memory_increment, memory_shift, signal_reg and mac_shift
// are not written and are expected at a new chip's values.
TEST(Es5510State, FieldsAtTheirOffsets) {
    es5510_dsp dsp;
    dsp.write_register(5, 0x0a0b0c);
    dsp.write_register(reg_delay_length, 0x0d0e0f);
    dsp.write_register(reg_ccr, 0x5a);
    dsp.write_register(reg_cmr, 0xa5);
    dsp.set_delay_word(3, 0x1357);
    dsp.set_program_word(2, 0x112233445566);
    dsp.host_write(24, 0x77);
    dsp.host_write(20, 0x80);
    const auto bytes = saved_state(dsp);
    EXPECT_EQ(read_at<int32_t>(bytes, offset_of("halted")), 1);
    EXPECT_EQ(read_at<uint32_t>(bytes, offset_of("gpr") + 5 * 4), 0x0a0b0cu);
    EXPECT_EQ(read_at<uint32_t>(bytes, offset_of("memory_increment")), 1u << 24);
    EXPECT_EQ(read_at<uint8_t>(bytes, offset_of("memory_shift")), 24);
    EXPECT_EQ(read_at<int32_t>(bytes, offset_of("delay_length")), 0x0d0e0f);
    EXPECT_EQ(read_at<int32_t>(bytes, offset_of("signal_reg")), 1);
    EXPECT_EQ(read_at<uint32_t>(bytes, offset_of("mac_shift")), 1u);
    EXPECT_EQ(read_at<uint8_t>(bytes, offset_of("ccr")), 0x5a);
    EXPECT_EQ(read_at<uint8_t>(bytes, offset_of("cmr")), 0xa5);
    EXPECT_EQ(read_at<uint64_t>(bytes, offset_of("program") + 2 * 8), 0x112233445566u);
    EXPECT_EQ(read_at<int16_t>(bytes, offset_of("dram") + 3 * 2), 0x1357);
    EXPECT_EQ(read_at<uint8_t>(bytes, offset_of("host_dram_read_mode")), 0x80);
    EXPECT_EQ(read_at<uint8_t>(bytes, offset_of("host_reg24")), 0x77);
}

TEST(Es5510State, RoundTripContinuesIdentically) {
    es5510_dsp original;
    run_busy(original, 40);
    const auto bytes = saved_state(original);

    es5510_dsp copy;
    state_reader r(bytes.data(), bytes.size());
    char error[128] = "";
    ASSERT_TRUE(copy.load_state(r, error, sizeof error)) << error;
    EXPECT_FALSE(r.failed);
    // The load must consume the buffer exactly; leftover bytes would mean that reader and writer
    // disagree on the layout.
    EXPECT_EQ(r.position, bytes.size());
    EXPECT_EQ(saved_state(copy), bytes);

    for (int s = 0; s < 5; ++s) {
        for (es5510_dsp* d : {&original, &copy}) {
            d->write_serial(0, int16_t(s * 999));
            d->run_sample();
        }
        EXPECT_EQ(copy.read_serial(6), original.read_serial(6)) << "sample " << s;
    }
    // Equal outputs alone could hide a difference in a register or delay word that has not reached
    // serial 6 yet, so the whole states are compared as well.
    EXPECT_EQ(saved_state(copy), saved_state(original));
}

TEST(Es5510State, RejectsBadValuesWithoutChange) {
    // `at` is a byte offset inside the field, and the low `bytes` bytes of value overwrite what is
    // there, which relies on a little-endian host.
    struct bad_case { const char* field; size_t at; size_t bytes; int64_t value; };
    // Several entries lie one past a limit: pc 160 for 160 program words, dol_count 3 for two
    // slots, 0x1000000 for a 24-bit register. The ram_stages entry changes byte 8 of the second
    // 12-byte stage.
    const bad_case cases[] = {
        {"pc", 0, 1, 160},
        {"pc", 0, 1, 255},
        {"dol_count", 0, 4, 3},
        {"dol_count", 0, 4, -1},
        {"steps_left", 0, 4, -1},
        {"steps_left", 0, 4, 0x7fffffff},
        {"halted", 0, 4, 2},
        {"stop_at_end", 0, 1, 2},
        {"memory_shift", 0, 1, 25},
        {"memory_increment", 0, 4, 3},
        {"memory_low_mask", 0, 4, 5},
        {"delay_length", 0, 4, 0x1000000},
        {"delay_base", 0, 4, -5},
        {"table_a_base", 0, 4, 0x1000000},
        {"table_b_base", 0, 4, -1},
        {"signal_reg", 0, 4, 0x7d6a658d},
        {"dil", 0, 4, 0x12345678},
        {"dil", 0, 4, 0x7fff01},
        {"mac_shift", 0, 4, 64},
        {"gpr", 5 * 4, 4, 0x1000000},
        {"alu_stage", 12, 1, 16},
        {"ram_stages", 12 + 8, 4, 3},
    };
    es5510_dsp source;
    run_busy(source, 10);
    const auto good = saved_state(source);
    es5510_dsp target;
    run_busy(target, 3);
    const auto before = saved_state(target);
    for (const auto& c : cases) {
        // Each case starts from a fresh copy of the good state, so the one changed field is the
        // only cause for refusal.
        auto bytes = good;
        std::memcpy(bytes.data() + offset_of(c.field) + c.at, &c.value, c.bytes);
        state_reader r(bytes.data(), bytes.size());
        char error[128] = "";
        EXPECT_FALSE(target.load_state(r, error, sizeof error)) << c.field << " = " << c.value;
        EXPECT_TRUE(r.failed) << c.field;
        EXPECT_NE(error[0], '\0') << c.field;
    }
    // Cut-off buffers: empty, one byte short, and ending five words into the delay memory, after
    // all the fields before it have been read intact.
    for (size_t size : {size_t(0), good.size() - 1, offset_of("dram") + 10}) {
        state_reader r(good.data(), size);
        EXPECT_FALSE(target.load_state(r)) << "size " << size;
        EXPECT_TRUE(r.failed);
    }
    // One comparison covers every refused load above, because no load succeeds in between to
    // restore the target.
    EXPECT_EQ(saved_state(target), before);
}

// The counterpart of the refused values: pc 159, dol_count 2 and 0xffffff are the last ones
// allowed, and a sample run from them must still end halted.
TEST(Es5510State, AcceptsValuesAtTheirLimits) {
    es5510_dsp source;
    run_busy(source, 4);
    auto bytes = saved_state(source);
    const uint8_t pc = 159;
    const int32_t count = 2;
    std::memcpy(bytes.data() + offset_of("pc"), &pc, 1);
    std::memcpy(bytes.data() + offset_of("dol_count"), &count, 4);
    const int32_t top = 0xffffff, lowest_word = -0x800000;
    std::memcpy(bytes.data() + offset_of("signal_reg"), &top, 4);
    std::memcpy(bytes.data() + offset_of("table_b_base"), &top, 4);
    std::memcpy(bytes.data() + offset_of("dil"), &lowest_word, 4);
    es5510_dsp target;
    state_reader r(bytes.data(), bytes.size());
    ASSERT_TRUE(target.load_state(r));
    EXPECT_EQ(target.pc, 159);
    EXPECT_EQ(target.dol_count, 2);
    EXPECT_EQ(target.signal_reg, 0xffffff);
    EXPECT_EQ(target.dil, -0x800000);
    target.run_sample();
    EXPECT_EQ(target.halted, 1);
}

TEST(Es5510State, MutatedStatesLoadSafely) {
    // Random byte changes outside the delay memory: every load either fails with the chip
    // unchanged or leaves a chip that runs samples. Under the sanitizer build this also checks
    // that no loaded value reaches an out-of-range index or undefined arithmetic.
    es5510_dsp source;
    run_busy(source, 12);
    auto bytes = saved_state(source);
    const size_t head = offset_of("dram");
    const size_t tail = offset_of("host_dram_data");
    const size_t tail_size = bytes.size() - tail;

    es5510_dsp target;
    run_busy(target, 2);
    const auto target_bytes = saved_state(target);
    // Loads the target's earlier state into a new chip and compares the main fields and both
    // memories with it.
    auto unchanged = [&](const es5510_dsp& d) {
        state_reader r(target_bytes.data(), target_bytes.size());
        es5510_dsp expect;
        expect.load_state(r);
        return d.pc == expect.pc && d.halted == expect.halted && d.gpr == expect.gpr
            && d.program_memory() == expect.program_memory() && d.dol == expect.dol && d.dol_count == expect.dol_count
            && d.delay_base == expect.delay_base && d.mac == expect.mac && d.delay_memory() == expect.delay_memory();
    };
    // The fixed seed gives the same mutations on every run, so a reported round number can be
    // reproduced.
    std::mt19937 rng(5510);
    int loaded = 0, refused = 0;
    for (int round = 0; round < 400; ++round) {
        std::vector<std::pair<size_t, uint8_t>> undo;
        const int changes = 1 + int(rng() % 6);
        for (int k = 0; k < changes; ++k) {
            const size_t pick = rng() % (head + tail_size);
            // Joins the bytes before and after the delay memory into one range: head is 2138, so
            // pick 2138 maps to the first byte of host_dram_data.
            const size_t at = pick < head ? pick : tail + (pick - head);
            undo.emplace_back(at, bytes[at]);
            bytes[at] = uint8_t(rng());
        }
        state_reader r(bytes.data(), bytes.size());
        if (target.load_state(r)) {
            ++loaded;
            for (int s = 0; s < 3; ++s) {
                target.write_serial(0, int16_t(rng()));
                target.run_sample();
                ASSERT_EQ(target.halted, 1) << "round " << round;
                ASSERT_LT(target.pc, es5510_dsp::program_size) << "round " << round;
                ASSERT_GE(target.dol_count, 0) << "round " << round;
                ASSERT_LE(target.dol_count, 2) << "round " << round;
            }
            // Puts the target back to its known state, which the check after a later refusal
            // compares against.
            state_reader back(target_bytes.data(), target_bytes.size());
            ASSERT_TRUE(target.load_state(back));
        } else {
            ++refused;
            // The comparison covers the whole delay memory, so it is made only on refusals 1, 21,
            // 41 and so on.
            if (refused % 20 == 1) {
                ASSERT_TRUE(unchanged(target)) << "round " << round;
            }
        }
        // Undone newest first: if one byte was picked twice, the second entry holds the already
        // changed value, and only the first holds the original.
        for (auto it = undo.rbegin(); it != undo.rend(); ++it) bytes[it->first] = it->second;
    }
    // Both outcomes must occur, or one branch of the loop would have checked nothing.
    EXPECT_GT(loaded, 0);
    EXPECT_GT(refused, 0);
}
