/*
 * Checks a 32-voice sample-playing sound chip, from the packing of its registers to the output of
 * its filters and its saved state. The usual path is to program a voice through a page and a
 * register number, have generate_frame produce one output sample, and compare the output pairs,
 * the voice's fields or the registers read back. Tests share no chip, so their order does not
 * matter, but steps within a test often build on one another. The last part saves the whole state
 * as bytes, loads it into another chip and checks that damaged bytes are refused.
 */
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "sound/es5505.h"
#include "support/es5505_rig.h"
#include "support/state_match.h"

namespace {

// One sample word in position units, 2048. The low 11 bits of a position are therefore the
// fraction between two words, and 10 * W + 1024 lies halfway from word 10 to word 11.
constexpr uint64_t W = es5505_rig::word;

// These getters widen the fields to a single return type, so that a table row can hold a plain
// function pointer to whichever field its register packs into.
uint64_t f_control(const es5505_voice& v) { return v.control; }
uint64_t f_step(const es5505_voice& v) { return v.step; }
uint64_t f_start(const es5505_voice& v) { return v.start; }
uint64_t f_end(const es5505_voice& v) { return v.end; }
uint64_t f_k2(const es5505_voice& v) { return v.k2; }
uint64_t f_k1(const es5505_voice& v) { return v.k1; }
uint64_t f_left(const es5505_voice& v) { return v.left_volume; }
uint64_t f_right(const es5505_voice& v) { return v.right_volume; }
uint64_t f_accum(const es5505_voice& v) { return v.accum; }

// One register write, checked twice: as the field the chip keeps and as the word it reads back.
// The two differ where bits are dropped or shifted. Writing 0x1235 to the step register drops bit
// 0, reads back 0x1234 and is kept doubled as 0x2468.
struct packing_case {
    const char* what;
    unsigned reg;
    // Needed where a lane has to keep old bits. The start register begins at 0, so only after
    // 0x1f00 is written can the low-lane write of 0xab show that the high byte survives, giving
    // 0x1fab.
    bool prewrite;          // a full word write of pre_data first
    uint16_t pre_data;
    uint16_t data;
    // Mask of the bytes that take part in the write: 0x00ff the low one, 0xff00 the high one,
    // 0xffff both. A byte outside the mask keeps its earlier value.
    uint16_t lanes;
    uint16_t want_read;
    uint64_t (*field)(const es5505_voice&);
    uint64_t want_field;
};

// Voice 0 as start leaves it: control 3, volumes 128, everything else 0.
const packing_case packing[] = {
    {"control low lane", 0, false, 0, 0x0a55, 0x00ff, 0xf055, f_control, 0xf055},
    {"control high lane", 0, false, 0, 0x0a55, 0xff00, 0xfa03, f_control, 0xfa03},
    {"step word", 1, false, 0, 0x1235, 0xffff, 0x1234, f_step, 0x2468},
    {"step low lane", 1, false, 0, 0xffff, 0x00ff, 0x00fe, f_step, 0x001fc},
    {"step high lane", 1, false, 0, 0xffff, 0xff00, 0xff00, f_step, 0x1fe00},
    {"start high word", 2, false, 0, 0xffff, 0xffff, 0x1fff, f_start, 0x7ffc0000},
    {"start high, low lane keeps bits 26-30", 2, true, 0x1f00, 0x00ab, 0x00ff, 0x1fab, f_start, 0x7eac0000},
    {"start high, high lane", 2, false, 0, 0xffff, 0xff00, 0x1f00, f_start, 0x7c000000},
    {"start low word", 3, false, 0, 0xffff, 0xffff, 0xffe0, f_start, 0x3ff80},
    {"start low, low lane", 3, false, 0, 0x00ff, 0x00ff, 0x00e0, f_start, 0x380},
    {"end high word", 4, false, 0, 0x0123, 0xffff, 0x0123, f_end, 0x48c0000},
    {"end low word", 5, false, 0, 0x8765, 0xffff, 0x8760, f_end, 0x21d80},
    {"k2 word", 6, false, 0, 0xffff, 0xffff, 0xfff0, f_k2, 0xfff0},
    {"k1 low lane", 7, false, 0, 0x00ff, 0x00ff, 0x00f0, f_k1, 0xf0},
    {"left volume word", 8, false, 0, 0xab12, 0xffff, 0xab00, f_left, 0xab},
    {"left volume low lane ignored", 8, false, 0, 0xab12, 0x00ff, 0x8000, f_left, 128},
    {"right volume high lane", 9, false, 0, 0x4400, 0xff00, 0x4400, f_right, 0x44},
    {"position high word", 10, false, 0, 0xffff, 0xffff, 0x1fff, f_accum, 0x7ffc0000},
    {"position low word", 11, false, 0, 0xffff, 0xffff, 0xffff, f_accum, 0x3fffc},
    {"position low, low lane", 11, false, 0, 0x0012, 0x00ff, 0x0012, f_accum, 0x48},
    {"register 12", 12, false, 0, 0xffff, 0xffff, 0x0000, f_control, 3},
};

}  // namespace

// High address words land at bit 18 and low ones at bit 2, so 0x1fff in the start high word
// becomes 0x7ffc0000, and 0x8765 in the end low word loses its low four bits and becomes 0x8760 <<
// 2 = 0x21d80.
TEST(Es5505Registers, PackingAndReadBackWithLanes) {
    for (const auto& c : packing) {
        // A new rig for each row, since the expected values count on the starting contents, such
        // as the 3 in the low byte of control that the high-lane row still finds.
        es5505_rig rig;
        rig.select(0);
        if (c.prewrite) rig.chip.write(c.reg, c.pre_data, 0xffff);
        rig.chip.write(c.reg, c.data, c.lanes);
        EXPECT_EQ(c.field(rig.chip.voice(0)), c.want_field) << c.what;
        EXPECT_EQ(rig.chip.read(c.reg), c.want_read) << c.what;
    }
}

// Pages 0-31 address the voices' playing registers and pages 32-63 the filter states of the same
// voices, so 32 + 4 is the filter page of voice 4.
TEST(Es5505Registers, FilterPageStateLanesAndReads) {
    es5505_rig rig;
    rig.select(32 + 4);
    rig.chip.write(1, 0x1234, 0x00ff);            // byte 0 only
    EXPECT_EQ(rig.chip.voice(4).o4, 0x34);
    // The sign has to come from the merged word and not from the byte written: 0xf0 joins the
    // stored 0x34 to make 0xf034, which is -4044.
    rig.chip.write(1, 0xf000, 0xff00);            // high lane: sign-extended with byte 0
    EXPECT_EQ(rig.chip.voice(4).o4, int32_t(int16_t(0xf034)));
    EXPECT_EQ(rig.chip.read(1), 0xf034);
    rig.chip.write(5, 0x8001, 0xffff);
    EXPECT_EQ(rig.chip.voice(4).o2_prev, -32767);
    EXPECT_EQ(rig.chip.read(5), 0x8001);
    for (unsigned reg = 7; reg <= 12; ++reg) EXPECT_EQ(rig.chip.read(reg), 0) << "register " << reg;
    // Control still holds its starting 3, and the read adds the top four bits as ones.
    EXPECT_EQ(rig.chip.read(0), 0xf003);          // control, as in the voice page
    EXPECT_EQ(rig.chip.read(15), 36);
}

// Register 6 of the filter page has two sources. While the voice is stopped it gives the sample
// word at the voice's position, and while it plays it gives the stage-1 state o1.
TEST(Es5505Registers, FilterRegister6ShowsTheSampleOfAStoppedVoice) {
    es5505_rig rig;
    rig.memory[7] = 0xff80;                       // -128
    // The position lies 400/2048 past word 7, yet the expected value is word 7 itself, with no
    // interpolation.
    rig.set_position(2, 7 * W + 100 * 4);
    rig.select(32 + 2);
    EXPECT_EQ(rig.chip.read(6), 0xff80);
    // The sample must also end up in o1, so reading this register on a stopped voice is more than
    // a look at the state.
    EXPECT_EQ(rig.chip.voice(2).o1, -128);

    // Clearing control takes away both stop bits, 0 and 1.
    rig.set(2, 0, 0);                             // now playing: the stored state shows
    rig.set_filter(2, 6, 55);
    rig.select(32 + 2);
    EXPECT_EQ(rig.chip.read(6), 55);
}

TEST(Es5505Registers, CommonPageLatchAndSilentRegisters) {
    es5505_rig rig;
    rig.select(64);
    rig.chip.write(8, 0xffff, 0xff00);
    EXPECT_EQ(rig.chip.read(8), 0xfff8);          // bits 11-15 from data, 3-10 always read 1
    // The high byte stays from the first write: 0xfff8 with 5 in bits 0-2 reads 0xfffd.
    rig.chip.write(8, 0x0005, 0x00ff);
    EXPECT_EQ(rig.chip.read(8), 0xfffd);
    // Register 3 of this page keeps nothing that can be read back.
    rig.chip.write(3, 0xffff, 0xffff);
    EXPECT_EQ(rig.chip.read(3), 0);
    // Register 13 holds the number of the last active voice, so 31 means that all 32 are active.
    EXPECT_EQ(rig.chip.read(13), 31);
    rig.select(127);
    EXPECT_EQ(rig.chip.read(15), 127);
    rig.chip.write(15, 0x00ff, 0x00ff);           // page is 7 bits
    EXPECT_EQ(rig.chip.read(15), 0x7f);
}

// The rate is the clock divided by 16 for each active voice, with the fraction dropped. Register
// 13 holds the voice count less one, so 24 means 25 voices and a divisor of 400.
TEST(Es5505Registers, ActiveVoiceCountReportsTheSampleRate) {
    struct report { std::vector<std::pair<char, uint32_t>> calls; };
    // Declared before the rig and so destroyed after it, which keeps the pointer given to
    // set_callbacks valid for as long as the chip exists.
    report seen;
    es5505_rig rig;
    rig.chip.set_callbacks(
        nullptr,
        [](void* u, uint32_t rate) { static_cast<report*>(u)->calls.push_back({'a', rate}); },
        [](void* u, uint32_t rate) { static_cast<report*>(u)->calls.push_back({'b', rate}); }, &seen);

    // 31 is the value the register starts with, and the write is still expected to report the rate
    // to both callbacks.
    rig.chip.write(13, 0x001f, 0x00ff);           // 15,238,090 / 512
    EXPECT_EQ(rig.chip.sample_rate(), 29761u);
    rig.chip.write(13, 24, 0xffff);               // 15,238,090 / 400
    EXPECT_EQ(rig.chip.sample_rate(), 38095u);
    EXPECT_EQ(rig.chip.read(13), 24);
    rig.chip.write(13, 3, 0xff00);                // no low lane: nothing
    EXPECT_EQ(rig.chip.read(13), 24);

    // The order matters: both callbacks run for one write before the next write, the second
    // argument's callback first. The high-lane write adds no entry.
    const std::vector<std::pair<char, uint32_t>> want = {{'a', 29761}, {'b', 29761}, {'a', 38095}, {'b', 38095}};
    EXPECT_EQ(seen.calls, want);
}

TEST(Es5505Registers, PreAccessRunsBeforeEveryAccess) {
    int calls = 0;
    es5505_rig rig;
    // Installed after the rig is built, so that only the four accesses below are counted, reads
    // and writes alike.
    rig.chip.set_callbacks([](void* u) { ++*static_cast<int*>(u); }, nullptr, nullptr, &calls);
    rig.chip.write(15, 5, 0x00ff);
    rig.chip.read(0);
    rig.chip.write(8, 0x1200, 0xff00);
    rig.chip.read(14);
    EXPECT_EQ(calls, 4);
}

// A volume byte is a small floating-point number: the high four bits are the exponent e, the low
// four the mantissa m, and the gain is ((16 + m) << 11) >> (16 - e). A gain of 2048 is x 1,
// because the output is shifted right by 11 after the multiplication.
TEST(Es5505Volume, TableValues) {
    struct { uint8_t v; uint32_t want; } cases[] = {
        {0x00, 0}, {0x0f, 0},                 // below 16: silent
        {0x10, 1},                            // (16 << 11) >> 15
        {0x80, 128}, {0x9a, 416},             // (26 << 11) >> 7
        {0xb0, 1024}, {0xc0, 2048},           // x 0.5, x 1
        {0xff, 31744},                        // x 15.5
    };
    es5505_rig rig;
    for (const auto& c : cases) EXPECT_EQ(rig.chip.volume(c.v), c.want) << "volume " << int(c.v);
}

// The sample is s0 + (s1 - s0) * frac / 2048, rounded down. For 30000, -30000 and 2044 that is
// 30000 - 59882.8 = -29882.8, hence -29883.
TEST(Es5505Playback, InterpolationBetweenTwoWords) {
    struct { int16_t s0, s1; uint32_t frac; int32_t x; } cases[] = {
        {1000, 2000, 1024, 1500},
        {1000, 2000, 0, 1000},
        {-2048, 2048, 512, -1024},
        {-1000, -999, 4, -1000},               // the shift rounds down, not toward zero
        {30000, -30000, 2044, -29883},
    };
    for (const auto& c : cases) {
        es5505_rig rig;
        rig.memory[10] = uint16_t(c.s0);
        rig.memory[11] = uint16_t(c.s1);
        rig.set(0, 7, 0xfff0);                    // K1 = 4095: stage 1 keeps 4095/4096 of x
        // A step of 0 holds the position, and control 0 lets the voice play without looping.
        rig.play(0, 0, 100 * W, 10 * W + c.frac, 0, 0x0000);
        es5505_frame f{};
        rig.chip.generate_frame(f);
        // From rest, stage 1 gives 4095/4096 of the input, and here the division truncates toward
        // zero, unlike the interpolation's shift. An input of -1024 gives -1023.75 and so -1023.
        EXPECT_EQ(rig.chip.voice(0).o1, (4095 * c.x) / 4096) << c.s0 << "," << c.s1 << " frac " << c.frac;
    }
}

// An overshoot is carried over the loop point and not thrown away. Looping forwards, 20 W + 3 W
// passes the end by 3 W and lands at 4 W + 3 W = 7 W. With both ways allowed, 19 W + 3 W passes it
// by 2 W, turns back to 18 W and sets the direction bit.
TEST(Es5505Playback, LoopModePositions) {
    constexpr uint16_t loop = 0x08, bidir = 0x10, back = 0x40;
    struct {
        const char* what;
        uint16_t control;
        uint64_t start, end, pos;
        uint16_t step_reg;                        // step = (reg & 0xfffe) x 2; 0x400 is one word
        uint64_t want_pos;
        bool want_stopped, want_backwards;
    } cases[] = {
        {"loop, start = end = position: one step past start", loop, 10 * W, 10 * W, 10 * W, 0x400, 11 * W, false, false},
        {"loop forwards", loop, 4 * W, 20 * W, 20 * W, 0xc00, 7 * W, false, false},
        {"loop backwards", loop | back, 4 * W, 20 * W, 5 * W, 0xc00, 18 * W, false, true},
        {"bidirectional reflects at the end", loop | bidir, 4 * W, 20 * W, 19 * W, 0xc00, 18 * W, false, true},
        {"bidirectional reflects at the start", loop | bidir | back, 4 * W, 20 * W, 5 * W, 0xc00, 6 * W, false, false},
        {"one-shot stops past the end", 0, 4 * W, 20 * W, 19 * W, 0xc00, 22 * W, true, false},
        {"bidirectional without loop stops", bidir, 4 * W, 20 * W, 19 * W, 0xc00, 22 * W, true, false},
        {"landing on the end is not past it", 0, 4 * W, 20 * W, 17 * W, 0xc00, 20 * W, false, false},
        {"fractional step", loop, 0, 20 * W, 3 * W, 0x0301, 3 * W + 0x600, false, false},
    };
    for (const auto& c : cases) {
        es5505_rig rig;
        rig.play(0, c.start, c.end, c.pos, c.step_reg, c.control);
        es5505_frame f{};
        rig.chip.generate_frame(f);
        const es5505_voice& v = rig.chip.voice(0);
        EXPECT_EQ(v.accum, c.want_pos) << c.what;
        // Bit 0 is the stop flag that a one-shot voice sets on passing its end. Its position is
        // left where the step took it, 22 W, and is not pulled back to the end.
        EXPECT_EQ((v.control & 1) != 0, c.want_stopped) << c.what;
        // Bit 6 is the direction. The chip flips it itself when a bidirectional loop reflects, so
        // control read after a frame can differ from what was written.
        EXPECT_EQ((v.control & 0x40) != 0, c.want_backwards) << c.what;
    }
}

TEST(Es5505Playback, StoppedVoiceKeepsItsPosition) {
    es5505_rig rig;
    rig.play(0, 0, 100 * W, 10 * W, 0x400, 0x0002);   // bit 1 alone stops it too
    es5505_frame f{};
    rig.chip.generate_frame(f);
    EXPECT_EQ(rig.chip.voice(0).accum, 10 * W);
}

// Bit 7 of control marks an interrupt the voice still has to deliver, and register 14 is a latch
// with room for a single voice number. A voice that gets the latch loses its bit 7, and the others
// keep theirs until the latch is free.
TEST(Es5505Playback, InterruptLatchReadsOnce) {
    es5505_rig rig;
    for (unsigned v : {3u, 5u}) rig.play(v, 0, 10 * W, 10 * W, 0x400, 0x28);  // loop, interrupt enable
    es5505_frame f{};
    rig.chip.generate_frame(f);                   // both pass their end in this frame
    EXPECT_EQ(rig.chip.voice(3).control & 0x80, 0u);
    EXPECT_EQ(rig.chip.voice(5).control & 0x80, 0x80u);  // waits its turn
    EXPECT_EQ(rig.chip.read(14), 3);
    // The first read emptied the latch, and 0x80 means empty. Voice 5 does not move in on the read
    // itself, only during the next frame.
    EXPECT_EQ(rig.chip.read(14), 0x80);

    // Both voices wrapped from 11 W to 1 W in the first frame and now go to 2 W, so the number
    // found next can come only from the bit voice 5 kept.
    rig.chip.generate_frame(f);                   // nobody passes an end now
    EXPECT_EQ(rig.chip.voice(5).control & 0x80, 0u);
    EXPECT_EQ(rig.chip.read(14), 5);
    EXPECT_EQ(rig.chip.read(14), 0x80);
}

// A stopped voice with an interrupt pending still takes the latch when it frees.
TEST(Es5505Playback, StoppedVoiceLatchesItsPendingInterruptLater) {
    es5505_rig rig;
    rig.play(0, 0, 10 * W, 10 * W, 0x400, 0x28);   // loop, interrupt enable
    rig.play(1, 0, 10 * W, 10 * W, 0x400, 0x20);   // one-shot, interrupt enable
    es5505_frame f{};
    rig.chip.generate_frame(f);                   // both pass their end; voice 1 stops
    EXPECT_EQ(rig.chip.voice(1).control & 0x81, 0x81u);
    // This read also frees the latch. Without it voice 1 would have to go on waiting in the next
    // frame.
    EXPECT_EQ(rig.chip.read(14), 0);
    rig.chip.generate_frame(f);
    // Bit 7 has gone into the latch while the stop bit stays, so pending interrupts must be looked
    // at for stopped voices too.
    EXPECT_EQ(rig.chip.voice(1).control & 0x81, 0x01u);
    EXPECT_EQ(rig.chip.voice(1).accum, 11 * W);
    EXPECT_EQ(rig.chip.read(14), 1);
    // A stopped voice at 11 W is past its end but must not raise a second interrupt for it.
    rig.chip.generate_frame(f);
    EXPECT_EQ(rig.chip.read(14), 0x80);
}

// Registers written between frames take effect from the next sample: stop and restart,
// volumes, output select and bank. With both coefficients 0 a mode-3 voice keeps its stage-4
// state of 100; volume 0xc0 is x 1, 0xb0 x 0.5, 0xd0 x 2, 0x00 silent.
TEST(Es5505Playback, RegistersWrittenBetweenFramesTakeEffect) {
    es5505_rig rig;
    rig.set(2, 8, 0xc000);
    rig.set(2, 9, 0xb000);
    rig.set_filter(2, 1, 100);
    rig.play(2, 0, 100 * W, 0, 0x400, 0x0c00);
    struct {
        const char* what;
        void (*change)(es5505_rig& rig);
        int32_t want[8];
        uint64_t want_pos;
    } steps[] = {
        {"playing into pair 0", [](es5505_rig&) {}, {100, 50, 0, 0, 0, 0, 0, 0}, 1 * W},
        {"stopped", [](es5505_rig& r) { r.set(2, 0, 0x0c01); }, {0, 0, 0, 0, 0, 0, 0, 0}, 1 * W},
        {"louder while stopped, then restarted",
         [](es5505_rig& r) { r.set(2, 8, 0xd000); r.set(2, 0, 0x0c00); }, {200, 50, 0, 0, 0, 0, 0, 0}, 2 * W},
        {"moved to pair 1 from the filter page",
         [](es5505_rig& r) { r.select(34); r.chip.write(0, 0x0d00, 0xffff); }, {0, 0, 200, 50, 0, 0, 0, 0}, 3 * W},
        {"right silenced", [](es5505_rig& r) { r.set(2, 9, 0x0000); }, {0, 0, 200, 0, 0, 0, 0, 0}, 4 * W},
    };
    // The steps share one rig and run in order, each starting from the registers and position the
    // last one left. The position moves one word for every frame played, so the stopped step
    // leaves it at 1 W.
    for (const auto& s : steps) {
        s.change(rig);
        es5505_frame f{};
        rig.chip.generate_frame(f);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(f.v[i], s.want[i]) << s.what << ", value " << i;
        EXPECT_EQ(rig.chip.voice(2).accum, s.want_pos) << s.what;
    }

    // Two banks: words of 4096 in bank 0, -4096 in bank 1. Both coefficients 4095, mode 3:
    // from rest, 4096 in gives stages 4095, 4094, 4093, 4092; then -4096 in gives -4094,
    // -4092, -4090, -4088 (each stage y + (4095 (x - y)) / 4096, rounded toward zero).
    es5505_rig banks(1u << 21);
    // A bank is 1 << 20 words, so the same offset in the next bank lies that far on. Filling 16
    // words covers the 8-word range the voice may play, with room for interpolation.
    for (uint32_t i = 0; i < 16; ++i) {
        banks.memory[i] = 4096;
        banks.memory[(1u << 20) + i] = uint16_t(-4096);
    }
    banks.set(1, 6, 0xfff0);
    banks.set(1, 7, 0xfff0);
    banks.set(1, 8, 0xc000);
    banks.set(1, 9, 0xc000);
    banks.play(1, 0, 8 * W, 0, 0x400, 0x0c00);
    es5505_frame f{};
    banks.chip.generate_frame(f);
    EXPECT_EQ(f.v[0], 4092);
    // Only the bank changes; position and filter states carry on. That is why the result is -4088
    // and not the -4092 that the same input would give from rest.
    banks.chip.write_bank(1, 1);
    f = es5505_frame{};
    banks.chip.generate_frame(f);
    EXPECT_EQ(f.v[0], -4088);
    EXPECT_EQ(f.v[1], -4088);
}

TEST(Es5505Filter, StagesByModeWorkedByHand) {
    // K1 = 2048, K2 = 1024; states o1..o4 = 100, 200, 300, 400 (prev states 0); input 1000.
    // Stage 1: 100 + 2048*900/4096 = 550.  Stage 2: 200 + 2048*350/4096 = 375.
    struct {
        // Goes into control bits 10-11 and selects what stages 3 and 4 do; stages 1 and 2 are the
        // same low-pass in all four modes.
        unsigned mode;
        int32_t o1, o2, o3, o4;
        int32_t k1, k2, x;
        int32_t want_o1, want_o2, want_o3, want_o4;
    } cases[] = {
        // stage 3 = 300 + 2048*75/4096 = 337; stage 4 = 400 + 1024*(-63)/4096 = 400 - 15
        {3, 100, 200, 300, 400, 2048, 1024, 1000, 550, 375, 337, 385},
        // stage 3 = 300 + 1024*75/4096 = 318; stage 4 = 400 + 1024*(-82)/4096 = 400 - 20
        {2, 100, 200, 300, 400, 2048, 1024, 1000, 550, 375, 318, 380},
        // stage 4 high-pass: (337 - 300) + 400/2 + 1024*400/8192 = 37 + 200 + 50
        {1, 100, 200, 300, 400, 2048, 1024, 1000, 550, 375, 337, 287},
        // stage 3: (375 - 200) + 150 + 1024*300/8192 (37.5) = 362; stage 4: (362 - 300) + 200 + 50
        {0, 100, 200, 300, 400, 2048, 1024, 1000, 550, 375, 362, 312},
        // negative states truncate toward zero: stage 3: 0 + (-150) + (-37) = -187;
        // stage 4: (-187 + 301) + (-1) + 0 = 113
        {0, 0, 0, -301, -3, 0, 1024, 0, 0, 0, -187, 113},
    };
    for (const auto& c : cases) {
        es5505_rig rig;
        rig.memory[10] = uint16_t(int16_t(c.x));  // position on the word: x exactly
        // A coefficient is 12 bits wide and sits in the top of its register, hence the shift by 4.
        rig.set(0, 7, uint16_t(c.k1 << 4));
        rig.set(0, 6, uint16_t(c.k2 << 4));
        rig.set(0, 8, 0xc000);                    // x 1
        rig.set(0, 9, 0xb000);                    // x 0.5
        // Registers 6, 4, 2 and 1 of the filter page hold o1 to o4. The states are loaded before
        // play starts the voice, so that the one frame below works from exactly these values.
        rig.set_filter(0, 6, int16_t(c.o1));
        rig.set_filter(0, 4, int16_t(c.o2));
        rig.set_filter(0, 2, int16_t(c.o3));
        rig.set_filter(0, 1, int16_t(c.o4));
        rig.play(0, 0, 100 * W, 10 * W, 0, uint16_t(c.mode << 10));
        es5505_frame f{};
        rig.chip.generate_frame(f);
        const es5505_voice& v = rig.chip.voice(0);
        EXPECT_EQ(v.o1, c.want_o1) << "mode " << c.mode;
        EXPECT_EQ(v.o2, c.want_o2) << "mode " << c.mode;
        // The previous-state fields must take the values from before the frame. A high-pass stage
        // works on the change in its input, as in 375 - 200 for stage 3 of mode 0, and needs them
        // for the next sample.
        EXPECT_EQ(v.o2_prev, c.o2) << "mode " << c.mode;
        EXPECT_EQ(v.o3, c.want_o3) << "mode " << c.mode;
        EXPECT_EQ(v.o3_prev, c.o3) << "mode " << c.mode;
        EXPECT_EQ(v.o4, c.want_o4) << "mode " << c.mode;
        EXPECT_EQ(f.v[0], c.want_o4) << "mode " << c.mode;
        // Volume 0xb0 is a gain of 1024, so 385 comes out as 385 * 1024 >> 11 = 192, the half
        // dropped.
        EXPECT_EQ(f.v[1], (c.want_o4 * 1024) >> 11) << "mode " << c.mode;
    }
}

TEST(Es5505Output, PairRouting) {
    // With both coefficients 0 a mode-3 voice keeps its stage-4 state: voice v outputs
    // 100 (v + 1) at volume x 1 on the left and x 0.5 on the right, into pair v mod pairs.
    struct {
        int pairs;
        int32_t want[8];
    } cases[] = {
        {4, {100, 50, 200, 100, 300, 150, 400, 200}},
        {3, {500, 250, 200, 100, 300, 150, 0, 0}},
        {1, {1000, 500, 0, 0, 0, 0, 0, 0}},
        {0, {1000, 500, 0, 0, 0, 0, 0, 0}},    // out of range: one pair
    };
    for (const auto& c : cases) {
        // The number of pairs is fixed when the rig is built. With 3 pairs, voice 3 wraps round to
        // pair 0 and adds its 400 to voice 0's 100, giving 500 on the left and 250 on the right.
        es5505_rig rig(1u << 12, c.pairs);
        for (unsigned v = 0; v < 5; ++v) {
            rig.set(v, 8, 0xc000);
            rig.set(v, 9, 0xb000);
            rig.set_filter(v, 1, int16_t(100 * (v + 1)));
            // Control bits 8-9 choose the output pair and bits 10-11 are the filter mode, here 3.
            rig.play(v, 0, 100 * W, 0, 0, uint16_t(0x0c00 | (v & 3) << 8));
        }
        // Voice 4 is routed to pair 0 and would add 500 on the left if it still played.
        rig.set(4, 0, 0x0c01);                    // stopped: adds nothing
        rig.set(5, 0, 0x0c00);                    // playing, but above the active count
        // A large state, so that voice 5 would show if it were mixed in: even at the starting
        // volume of 128 it would add 62 to each side of pair 0.
        rig.set_filter(5, 1, 999);
        rig.chip.write(13, 4, 0x00ff);            // voices 0-4
        es5505_frame f{};
        rig.chip.generate_frame(f);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(f.v[i], c.want[i]) << c.pairs << " pairs, value " << i;
    }
}

TEST(Es5505Output, LoopedSquareWaveFrequency) {
    // 48 words, half +8000, half -8000, looped, stepped 1.5 words a sample: one period is
    // 48 x 2048 / 3072 = 32 samples, 29,761 / 32 Hz at 32 voices.
    constexpr uint32_t loop_words = 48;
    constexpr uint16_t step_reg = 0x0600;                       // step (0x600 & 0xfffe) x 2
    constexpr uint64_t step = (step_reg & 0xfffe) * 2;
    constexpr uint64_t samples_per_period = loop_words * W / step;
    es5505_rig rig;
    // One word more than the loop, equal to word 0. From 46.5 the position steps to 48, exactly on
    // the end and so not past it, and word 48 is played there; the next step wraps to 1.5.
    for (uint32_t i = 0; i <= loop_words; ++i)
        rig.memory[i] = uint16_t(int16_t((i % loop_words) < loop_words / 2 ? 8000 : -8000));
    // Coefficients of 4095 let nearly all of each change through, so the filter does not blur the
    // edges that are counted below.
    rig.set(0, 7, 0xfff0);
    rig.set(0, 6, 0xfff0);
    rig.set(0, 8, 0xc000);
    rig.play(0, 0, loop_words * W, 0, step_reg, 0x0c08);

    std::vector<size_t> rising;
    int32_t prev = 0;
    for (size_t n = 0; n < 100 * samples_per_period; ++n) {
        es5505_frame f{};
        rig.chip.generate_frame(f);
        // Only a step from negative to non-negative counts as an edge. The wave begins in its
        // positive half, so the first period has none at its start.
        if (n > 0 && prev < 0 && f.v[0] >= 0) rising.push_back(n);
        prev = f.v[0];
    }
    // An assertion that ends the test, because front, back and the size less one below need a
    // filled vector.
    ASSERT_GE(rising.size(), 98u);
    for (size_t i = 1; i < rising.size(); ++i) EXPECT_EQ(rising[i] - rising[i - 1], samples_per_period);
    // The time between the first and last edge spans one period fewer than there are edges.
    const double hz = 29761.0 * double(rising.size() - 1) / double(rising.back() - rising.front());
    EXPECT_DOUBLE_EQ(hz, 29761.0 * double(step) / double(loop_words * W));
}

// ---- state ----

namespace {

// sample_rate, page, active voices, register-8 latch, interrupt vector, last bank,
// 32 voice records of 128 bytes, 32 bank registers, 32 bank bases.
constexpr size_t es5505_state_bytes = 4 + 1 + 1 + 2 + 1 + 4 + 32 * 128 + 32 * 2 + 32 * 4;
// The fields ahead of the voice records take 13 bytes, so the record of voice 5 begins at 13 + 640
// = 653.
constexpr size_t voice_at(unsigned v) { return 13 + 128 * v; }

// Builds a chip whose state is far from its starting values: eight voices with different steps,
// loops, volumes and filters, a changed bank and an unusual page. Fields that a save or load left
// out would then be likely to show.
es5505_rig programmed_rig() {
    es5505_rig rig;
    for (uint32_t i = 0; i < rig.memory.size(); ++i) rig.memory[i] = uint16_t(i * 37);
    rig.chip.write(13, 7, 0x00ff);
    for (unsigned v = 0; v < 8; ++v) {
        rig.set(v, 6, uint16_t(0x1000 * v));
        rig.set(v, 7, 0x8000);
        rig.set(v, 8, uint16_t(0x9000 + 0x0800 * v));
        rig.play(v, W, (20 + v) * W, (2 + v) * W, uint16_t(0x100 + 0x80 * v), uint16_t(0x0008 | v << 8 | (v & 3) << 10));
    }
    rig.chip.write_bank(3, 0x1234);
    es5505_frame f{};
    // Running some frames moves the positions and fills the filter states, which register writes
    // alone would leave as set.
    for (int i = 0; i < 30; ++i) rig.chip.generate_frame(f);
    rig.select(65);
    return rig;
}

}  // namespace

// Equal bytes show that the fields were stored and restored alike, and the frames that follow show
// that they are also enough to go on playing with the same output.
TEST(Es5505State, RoundTripAndSize) {
    es5505_rig a = programmed_rig();
    const std::vector<uint8_t> bytes = saved_state(a.chip);
    ASSERT_EQ(bytes.size(), es5505_state_bytes);

    es5505_rig b;
    b.memory = a.memory;
    // Sample memory is not part of the saved state, so the second chip needs its own copy. The
    // pointer is handed over again because assigning a vector may move its storage.
    b.chip.set_sample_memory(b.memory.data(), uint32_t(b.memory.size()));
    state_reader r(bytes.data(), bytes.size());
    char error[128] = "";
    ASSERT_TRUE(b.chip.load_state(r, error, sizeof error)) << error;
    // The load must use up exactly the bytes that the save wrote, so that data stored after the
    // chip's would still line up.
    EXPECT_EQ(r.position, bytes.size());
    EXPECT_EQ(saved_state(b.chip), bytes);
    EXPECT_EQ(b.chip.read(15), 65);
    for (int i = 0; i < 50; ++i) {
        es5505_frame fa{}, fb{};
        a.chip.generate_frame(fa);
        b.chip.generate_frame(fb);
        ASSERT_EQ(0, std::memcmp(&fa, &fb, sizeof fa)) << "frame " << i;
    }
}

// Each case damages one field of an otherwise good state, so the refusal can come only from that
// field. Values are stored low byte first: 0x80 in the fourth byte of a position sets bit 31, one
// above the highest allowed.
TEST(Es5505State, LoadRejectsValuesOutOfRange) {
    struct { const char* what; size_t offset; std::vector<uint8_t> bytes; } cases[] = {
        {"page beyond 127", 4, {0x80}},
        {"32 active voices", 5, {32}},
        {"bank index 32", voice_at(5) + 120, {32}},
        {"position beyond 31 bits", voice_at(0) + 48 + 3, {0x80}},
        {"loop end beyond 31 bits", voice_at(6) + 32 + 4, {1}},
        {"left volume 256", voice_at(1) + 25, {1}},
        {"filter coefficient beyond 16 bits", voice_at(2) + 76 + 2, {1}},
        {"bank base inside a bank", 13 + 4096 + 64 + 3 * 4, {1}},
        {"bank base beyond the sample memory", 13 + 4096 + 64, {0, 0, 0x10}},
    };
    for (const auto& c : cases) {
        es5505_rig good = programmed_rig();
        std::vector<uint8_t> bytes = saved_state(good.chip);
        std::memcpy(bytes.data() + c.offset, c.bytes.data(), c.bytes.size());
        // The target has a state of its own, which lets the comparison after the failed load find
        // even a partial change.
        es5505_rig target = programmed_rig();
        const std::vector<uint8_t> before = saved_state(target.chip);
        state_reader r(bytes.data(), bytes.size());
        char error[128] = "";
        EXPECT_FALSE(target.chip.load_state(r, error, sizeof error)) << c.what;
        EXPECT_NE(error[0], '\0') << c.what;
        // A load takes over everything or nothing, so values have to be checked before the first
        // one is stored in the chip.
        EXPECT_EQ(saved_state(target.chip), before) << c.what;
    }

    es5505_rig good = programmed_rig();
    const std::vector<uint8_t> bytes = saved_state(good.chip);
    // One byte short, at the very end: everything before it is valid, and the load must still
    // leave the chip as it was.
    state_reader cut(bytes.data(), bytes.size() - 1);
    es5505_rig target;
    const std::vector<uint8_t> before = saved_state(target.chip);
    char error[128] = "";
    EXPECT_FALSE(target.chip.load_state(cut, error, sizeof error));
    EXPECT_EQ(saved_state(target.chip), before);
}
