#include <gtest/gtest.h>

#include <vector>

#include "base/scheduler.h"
#include "board/serial_eeprom.h"

namespace {

// Drives the pins as the main program does, with emulated time moving on between edges.
struct eeprom_rig {
    board_scheduler clock;
    serial_eeprom chip;

    eeprom_rig() { chip.set_clock_source(&clock); }

    void wait(int64_t attoseconds) { clock.base = emu_time_add(clock.base, emu_time_from_attoseconds(attoseconds)); }
    void select() {
        wait(1000);
        chip.set_select(1);
        wait(1000);
    }
    void deselect() {
        wait(1000);
        chip.set_select(0);
    }
    void bit(int b) {
        chip.set_data_in(b);
        wait(1000);
        chip.set_clock(1);
        wait(1000);
        chip.set_clock(0);
    }
    void bits(uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i) bit((value >> i) & 1);
    }
    // Start bit, two opcode bits, six address bits.
    void command(uint32_t opcode, uint32_t address) {
        bit(1);
        bits(opcode, 2);
        bits(address, 6);
    }
    void ewen() {
        select();
        command(0, 0x30);
        deselect();
    }
    // The end of a busy time that began at the last clock rise (one wait before now).
    emu_time busy_from_last_rise(int64_t attoseconds) const {
        return emu_time_add(emu_time_sub(clock.base, emu_time{0, 1000}), emu_time{0, attoseconds});
    }
    // The data-out level after each of n clocks.
    std::vector<int> clock_out(int n) {
        std::vector<int> out;
        for (int i = 0; i < n; ++i) {
            bit(0);
            out.push_back(chip.data_out());
        }
        return out;
    }
};

}  // namespace

// After the address, data-out gives the leading 0, then the word from bit 15 down. After that
// the register has only shifted the word's 16 zero bits up and 1s in below them, so 16 more
// zeros come out before the 1s do.
TEST(BoardEeprom, ReadShiftsOutTheWordThenItsShiftRegister) {
    eeprom_rig r;
    r.chip.words[5] = 0xa5c3;
    r.select();
    r.command(2, 5);
    EXPECT_EQ(r.chip.command, serial_eeprom::command_read);
    EXPECT_EQ(r.chip.data_out(), 0);   // the leading 0
    const std::vector<int> out = r.clock_out(16 + 16 + 3);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(out[i], (0xa5c3 >> (15 - i)) & 1) << "data bit " << 15 - i;
    for (int i = 16; i < 32; ++i) EXPECT_EQ(out[i], 0) << "clock " << i + 1;
    for (int i = 32; i < 35; ++i) EXPECT_EQ(out[i], 1) << "clock " << i + 1;
    r.deselect();
    EXPECT_EQ(r.chip.state, serial_eeprom::state_idle);
    EXPECT_EQ(r.chip.data_out(), 1);
}

TEST(BoardEeprom, WriteNeedsEwen) {
    eeprom_rig r;
    r.chip.words[3] = 0x0f0f;
    r.select();
    r.command(1, 3);
    r.bits(0x1234, 16);
    r.deselect();
    EXPECT_EQ(r.chip.words[3], 0x0f0f);
    EXPECT_EQ(r.chip.dirty, 0);

    r.ewen();
    EXPECT_EQ(r.chip.write_protected, 0);
    r.select();
    r.command(1, 3);
    r.bits(0x1234 >> 1, 15);
    EXPECT_EQ(r.chip.dirty, 0);
    r.chip.set_data_in(0);
    r.wait(1000);
    r.chip.set_clock(1);   // the 16th data bit
    const emu_time written = r.clock.now();
    EXPECT_EQ(r.chip.words[3], 0x1234);
    EXPECT_EQ(r.chip.dirty, 1);
    EXPECT_EQ(r.chip.busy_until, emu_time_add(written, emu_time{0, 1'750'000'000'000'000}));
    r.chip.set_clock(0);

    // Busy polling: deselect, select, data-out low until 1.75 ms after the last bit.
    r.deselect();
    r.select();
    EXPECT_EQ(r.chip.data_out(), 0);
    r.clock.base = emu_time_sub(r.chip.busy_until, emu_time{0, 1});
    EXPECT_EQ(r.chip.data_out(), 0);
    // A start bit while busy is not taken.
    r.chip.set_data_in(1);
    r.chip.set_clock(1);
    r.chip.set_clock(0);
    EXPECT_EQ(r.chip.state, serial_eeprom::state_selected);
    r.clock.base = r.chip.busy_until;
    EXPECT_EQ(r.chip.data_out(), 1);

    // EWDS protects again.
    r.deselect();
    r.select();
    r.command(0, 0x00);
    EXPECT_EQ(r.chip.write_protected, 1);
    EXPECT_EQ(r.chip.state, serial_eeprom::state_idle);
}

TEST(BoardEeprom, WralAndsEveryWord) {
    eeprom_rig r;
    for (uint16_t& w : r.chip.words) w = 0x1234;
    r.chip.words[9] = 0xffff;
    // Refused while write-protected: all 16 data bits go in and nothing changes.
    r.select();
    r.command(0, 0x10);
    r.bits(0x00ff, 16);
    EXPECT_EQ(r.chip.state, serial_eeprom::state_idle);
    EXPECT_EQ(r.chip.words[0], 0x1234);
    EXPECT_EQ(r.chip.dirty, 0);
    r.deselect();

    r.ewen();
    r.select();
    r.command(0, 0x10);
    r.bits(0x00ff, 16);
    EXPECT_EQ(r.chip.words[0], 0x0034);
    EXPECT_EQ(r.chip.words[63], 0x0034);
    EXPECT_EQ(r.chip.words[9], 0x00ff);
    EXPECT_EQ(r.chip.busy_until, r.busy_from_last_rise(8'000'000'000'000'000));
}

TEST(BoardEeprom, EraseAndEraseAll) {
    eeprom_rig r;
    for (uint16_t& w : r.chip.words) w = 0;
    // Refused while write-protected.
    r.select();
    r.command(3, 7);
    EXPECT_EQ(r.chip.state, serial_eeprom::state_idle);
    EXPECT_EQ(r.chip.words[7], 0);
    r.deselect();

    r.ewen();
    r.select();
    r.command(3, 7);
    EXPECT_EQ(r.chip.words[7], 0xffff);
    EXPECT_EQ(r.chip.words[6], 0);
    EXPECT_EQ(r.chip.state, serial_eeprom::state_programming);
    EXPECT_EQ(r.chip.busy_until, r.busy_from_last_rise(1'000'000'000'000'000));
    r.deselect();
    r.clock.base = r.chip.busy_until;

    r.select();
    r.command(0, 0x20);
    for (uint16_t w : r.chip.words) EXPECT_EQ(w, 0xffff);
    EXPECT_EQ(r.chip.dirty, 1);
    EXPECT_EQ(r.chip.busy_until, r.busy_from_last_rise(8'000'000'000'000'000));
}

TEST(BoardEeprom, StartBitRules) {
    eeprom_rig r;
    // Data-in low: no start bit.
    r.select();
    r.bit(0);
    EXPECT_EQ(r.chip.state, serial_eeprom::state_selected);
    r.deselect();
    // A clock rise at the very instant of selection is not a start bit.
    r.chip.set_data_in(1);
    r.chip.set_select(1);
    r.chip.set_clock(1);
    EXPECT_EQ(r.chip.state, serial_eeprom::state_selected);
    r.chip.set_clock(0);
    r.wait(1);
    r.chip.set_clock(1);
    EXPECT_EQ(r.chip.state, serial_eeprom::state_command);
}

TEST(BoardEeprom, ResetKeepsWordsAndDirtyFlag) {
    eeprom_rig r;
    r.ewen();
    r.select();
    r.command(1, 0);
    r.bits(0xbeef, 16);
    r.chip.reset();
    EXPECT_EQ(r.chip.words[0], 0xbeef);
    EXPECT_EQ(r.chip.dirty, 1);
    EXPECT_EQ(r.chip.write_protected, 1);
    EXPECT_EQ(r.chip.state, serial_eeprom::state_idle);
    EXPECT_EQ(r.chip.busy_until, emu_time_zero);
    EXPECT_EQ(r.chip.data_out(), 1);
}

// Saved in the middle of a read, a chip loaded from the image clocks out the same bits.
TEST(BoardEeprom, StateRoundTripMidCommand) {
    eeprom_rig r;
    r.chip.words[12] = 0x8421;
    r.select();
    r.command(2, 12);
    r.clock_out(5);
    state_writer w;
    r.chip.save_state(w);
    ASSERT_EQ(w.bytes.size(), 182u);
    const emu_time saved_at = r.clock.base;
    const std::vector<int> want = r.clock_out(30);

    eeprom_rig other;
    other.clock.base = saved_at;
    other.chip.dirty = 1;
    state_reader rd(w.bytes.data(), w.bytes.size());
    char message[128] = "";
    ASSERT_TRUE(other.chip.load_state(rd, message, sizeof message)) << message;
    EXPECT_EQ(rd.remaining(), 0u);
    EXPECT_EQ(other.chip.dirty, 1);   // not part of the image
    EXPECT_EQ(other.clock_out(30), want);
}

struct bad_image {
    const char* name;
    size_t offset;   // byte to change
    uint8_t value;
};

TEST(BoardEeprom, LoadRefusesBadImagesAndChangesNothing) {
    // Offsets: words 0-127, state 128, pins 129-131, protect 132, command 133, bit count 134,
    // command shift 138, address 142, data shift 146, busy-until 150, select time 166.
    const bad_image cases[] = {
        {"state 6", 128, 6},
        {"command 8", 133, 8},
        {"select pin 2", 129, 2},
        {"address 64", 142, 64},
        {"negative bit count", 137, 0x80},
        {"busy-until attoseconds negative", 165, 0x80},
    };
    eeprom_rig src;
    state_writer w;
    src.chip.save_state(w);
    for (const bad_image& c : cases) {
        std::vector<uint8_t> image = w.bytes;
        image[c.offset] = c.value;
        eeprom_rig r;
        r.chip.words[0] = 0x1111;
        state_reader rd(image.data(), image.size());
        char message[128] = "";
        EXPECT_FALSE(r.chip.load_state(rd, message, sizeof message)) << c.name;
        EXPECT_NE(message[0], 0) << c.name;
        EXPECT_EQ(r.chip.words[0], 0x1111) << c.name;
    }
    eeprom_rig r;
    state_reader shortened(w.bytes.data(), 181);
    char message[128] = "";
    EXPECT_FALSE(r.chip.load_state(shortened, message, sizeof message));
    EXPECT_TRUE(shortened.failed);
}
