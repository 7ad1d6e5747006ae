/*
 * Checks how two-byte writes to an mb87078_volume become ten channel gains. A volume_rig owns both
 * the chip and the gain array, and the chip writes into that array when a write or a reset changes
 * a level. A control byte is latched first, and the data byte then loads the register it selects.
 * The cases compare gains, packed registers and saved state with fixed values.
 */
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "sound/mb87078.h"

namespace {

// Started and reset, as the board leaves it before the sound program writes: 0 dB everywhere.
struct volume_rig {
    volume_rig() {
        chip.start();
        for (float& g : gains) g = 1.0f;
        chip.reset(gains);
    }
    // The control byte selects a register (bits 0-1) and its control bits (2 enable,
    // 3 forces 0 dB, 4 forces -32 dB); the data byte then loads it.
    void load(uint8_t control, uint8_t data) {
        // Offset 1 latches the control byte and offset 0 the data. Swapped, the data would load
        // under the previous control byte.
        chip.write(1, control, gains);
        chip.write(0, data, gains);
    }
    mb87078_volume chip;
    float gains[10];
};

}  // namespace

TEST(Mb87078Gains, LevelsOfTheLeftAndRightRegisters) {
    // Wanted gains are whole 32nds: 3.125 is 100/32, and -10 dB scales the 100 to 31.6, which
    // rounds to 32/32 = 1.0. Such values are exact in a float, so EXPECT_EQ fits.
    struct { const char* what; uint8_t control, data; float want; } cases[] = {
        {"0 dB", 0x04, 0x3f, 3.125f},
        {"-6 dB", 0x04, 0x3f - 12, 1.5625f},
        {"-10 dB", 0x04, 0x3f - 20, 1.0f},
        {"-31.5 dB", 0x04, 0x00, 0.09375f},
        {"-32 dB forced", 0x14, 0x3f, 0.09375f},
        {"-32 dB wins over 0 dB", 0x1c, 0x3f, 0.09375f},
        {"0 dB forced", 0x0c, 0x00, 3.125f},
        {"enable off mutes", 0x00, 0x3f, 0.0f},
    };
    for (const auto& c : cases) {
        for (int side = 0; side < 2; ++side) {
            volume_rig rig;
            rig.load(uint8_t(c.control | (2 + side)), c.data);
            for (int i = 0; i < 10; ++i) {
                // Register 2 drives the even gains and register 3 the odd ones; the other half
                // must stay at the reset level.
                const float want = (i % 2 == side) ? c.want : 3.125f;
                EXPECT_EQ(rig.gains[i], want) << c.what << ", register " << 2 + side << ", gain " << i;
            }
        }
    }
}

TEST(Mb87078Gains, Registers0And1SetNoGain) {
    volume_rig rig;
    rig.load(0x04, 0x00);
    rig.load(0x05, 0x10);
    rig.load(0x01, 0x10);
    for (float g : rig.gains) EXPECT_EQ(g, 3.125f);
    // Control bits 2-4 land in register bits 6-8, so enable alone gives 0x40 over data 0x00.
    EXPECT_EQ(rig.chip.reg(0), 0x40);
    EXPECT_EQ(rig.chip.reg(1), 0x10);
}

TEST(Mb87078Gains, RegisterPacking) {
    volume_rig rig;
    rig.load(0xff, 0xff);                       // latches keep 5 and 6 bits
    EXPECT_EQ(rig.chip.reg(3), 0x1ff);
    rig.chip.write(0, 0x2a, rig.gains);         // same control latch, new data
    EXPECT_EQ(rig.chip.reg(3), 0x1ea);
}

TEST(Mb87078Gains, ResetIsZeroDbEverywhere) {
    mb87078_volume chip;
    chip.start();
    float gains[10];
    for (float& g : gains) g = 1.0f;
    chip.write(1, 0x07, gains);                 // a control byte alone changes nothing
    for (float g : gains) EXPECT_EQ(g, 1.0f);
    chip.reset(gains);
    for (float g : gains) EXPECT_EQ(g, 3.125f);
    for (int n = 0; n < 4; ++n) EXPECT_EQ(chip.reg(n), 0x7f);
    // The latch still holds 0x07, so this loads register 3, which moves the odd gains and not the
    // even ones.
    chip.write(0, 0x3f - 20, gains);            // the control latch survived the reset
    EXPECT_EQ(gains[1], 1.0f);
    EXPECT_EQ(gains[0], 3.125f);
}

TEST(Mb87078Gains, UnchangedLevelIsNotRecomputed) {
    volume_rig rig;
    rig.load(0x06, 0x3f - 12);
    EXPECT_EQ(rig.gains[8], 1.5625f);
    rig.gains[8] = -7.0f;                       // a recompute would overwrite this
    rig.load(0x06, 0x3f - 12);
    EXPECT_EQ(rig.gains[8], -7.0f);
    rig.load(0x02, 0x3f - 12);                  // muted
    EXPECT_EQ(rig.gains[8], 0.0f);
    rig.load(0x06, 0x3f - 12);                  // back to the level
    EXPECT_EQ(rig.gains[8], 1.5625f);
}

TEST(Mb87078Gains, AttenuationTable) {
    volume_rig rig;
    EXPECT_EQ(rig.chip.attenuation(0), 1.0);
    // The index counts half-dB steps: 12 is 6 dB, or 10^-0.3. Past the slope, 65 is silence and 66
    // full level.
    EXPECT_DOUBLE_EQ(rig.chip.attenuation(12), std::pow(10.0, -0.3));
    EXPECT_DOUBLE_EQ(rig.chip.attenuation(64), std::pow(10.0, -1.6));
    EXPECT_EQ(rig.chip.attenuation(65), 0.0);
    EXPECT_EQ(rig.chip.attenuation(66), 1.0);
}

TEST(Mb87078State, RoundTrip) {
    volume_rig a;
    a.load(0x0b, 0x15);
    a.load(0x16, 0x2a);
    state_writer w;
    a.chip.save_state(w);
    ASSERT_EQ(w.bytes.size(), 4u + 4 * 2 + 1 + 1);    // level cache, registers, two latches

    volume_rig b;
    state_reader r(w.bytes.data(), w.bytes.size());
    char error[64] = "";
    ASSERT_TRUE(b.chip.load_state(r, error, sizeof error)) << error;
    for (int n = 0; n < 4; ++n) EXPECT_EQ(b.chip.reg(n), a.chip.reg(n));
    state_writer again;
    b.chip.save_state(again);
    EXPECT_EQ(again.bytes, w.bytes);

    state_reader cut(w.bytes.data(), w.bytes.size() - 1);
    // Register 2 was saved as 0x16a, so a partly applied load would show against the reset value
    // 0x7f.
    volume_rig c;
    EXPECT_FALSE(c.chip.load_state(cut, error, sizeof error));
    EXPECT_EQ(c.chip.reg(2), 0x7f);
}
