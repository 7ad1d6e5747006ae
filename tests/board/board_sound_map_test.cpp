#include <gtest/gtest.h>

#include "support/board_rig.h"

namespace {

const uint16_t sound_masks[] = {0xffff, 0xff00, 0x00ff};

}  // namespace

struct ram_case {
    uint32_t address;
    int word;   // sound RAM word it reaches, or -1 for none
};

TEST(BoardSoundMap, SoundRamAndItsMirrors) {
    const ram_case cases[] = {
        {0x000000, 0},      {0x00fffe, 0x7fff}, {0x010000, 0},      {0x030000, 0},
        {0x03fffe, 0x7fff}, {0xff0000, 0},      {0xfffffe, 0x7fff}, {0x040000, -1},
        {0xfeffff & ~1u, -1},
    };
    for (const ram_case& c : cases) {
        for (uint16_t mask : sound_masks) {
            auto m = powered_board();
            const int word = c.word < 0 ? 0 : c.word;
            m->sound_ram[word] = 0xa1b2;
            // A RAM word comes back whole whatever the lanes.
            EXPECT_EQ(m->sound_read(c.address, mask), c.word < 0 ? 0 : 0xa1b2) << std::hex << c.address << " " << mask;
            m->sound_write(c.address, 0x3344, mask);
            const uint16_t want = c.word < 0 ? 0xa1b2
                                             : uint16_t(((mask & 0xff00) ? 0x3300 : 0xa100) | ((mask & 0xff) ? 0x44 : 0xb2));
            EXPECT_EQ(m->sound_ram[word], want) << std::hex << c.address << " " << mask;
        }
    }
}

TEST(BoardSoundMap, ProgramWindow) {
    auto m = powered_board();
    m->roms.sound_program[0x80000] = 0x1111;
    m->roms.sound_program[0xbffff] = 0x2222;
    for (uint16_t mask : sound_masks) {
        EXPECT_EQ(m->sound_read(0xc00000, mask), 0x1111) << mask;
        EXPECT_EQ(m->sound_read(0xc7fffe, mask), 0x2222) << mask;
        EXPECT_EQ(m->sound_read(0xc80000, mask), 0) << mask;
    }
    m->sound_write(0xc00000, 0xffff, 0xffff);
    EXPECT_EQ(m->roms.sound_program[0x80000], 0x1111);
}

TEST(BoardSoundMap, SharedRamUpperLane) {
    auto m = powered_board();
    m->shared_ram[0] = 0x5a;
    m->shared_ram[0x7ff] = 0xa5;
    EXPECT_EQ(m->sound_read(0x140000, 0xff00), 0x5a00);
    EXPECT_EQ(m->sound_read(0x140000, 0xffff), 0x5a00);
    EXPECT_EQ(m->sound_read(0x140000, 0x00ff), 0);   // the byte at 0x140001
    EXPECT_EQ(m->sound_read(0x140ffe, 0xff00), 0xa500);
    EXPECT_EQ(m->sound_read(0x141000, 0xff00), 0);
    m->sound_write(0x140002, 0x1234, 0xffff);
    EXPECT_EQ(m->shared_ram[1], 0x12);
    m->sound_write(0x140004, 0x5656, 0x00ff);
    EXPECT_EQ(m->shared_ram[2], 0x00);
    // The main CPU sees the same bytes at 0xc00000.
    EXPECT_EQ(m->main_read(0xc00000, 0xffff0000), 0x5a120000u);
    m->sound_write(0x141000, 0xffff, 0xffff);
    EXPECT_EQ(m->shared_ram[0x7ff], 0xa5);
}

TEST(BoardSoundMap, Es5505RegistersAndRateReports) {
    auto m = powered_board();
    // Register 15 (page) at the block's last address reads back.
    m->sound_write(0x20001e, 0x0005, 0x00ff);
    EXPECT_EQ(m->sound_read(0x20001e, 0xffff), 5);
    EXPECT_EQ(m->sound_read(0x200020, 0xffff), 0);
    // 16 voices: 15,238,090 / (16 x 16) = 59,523 Hz, kept for the next poll.
    m->sound_write(0x20001a, 0x000f, 0x00ff);
    EXPECT_EQ(m->audio.pending_es5505_rate, 59523u);
    EXPECT_EQ(m->audio.pending_output_rate, 59523u);
    // 32 voices is the rate the clocks already have: nothing pending.
    m->audio.pending_es5505_rate = m->audio.pending_output_rate = 0;
    m->sound_write(0x20001a, 0x001f, 0x00ff);
    EXPECT_EQ(m->audio.pending_es5505_rate, 0u);
    EXPECT_EQ(m->audio.pending_output_rate, 0u);
}

TEST(BoardSoundMap, BankRegisters) {
    auto m = powered_board();
    m->roms.samples.assign(0x800000, 0);
    m->power_on();   // the sample memory, and with it the bank mask, comes from region 6
    m->sound_write(0x300002, 0x000a, 0x00ff);   // lanes do not matter
    EXPECT_EQ(es5505_bank_base(*m, 1), 2u * 1048576u);
    m->sound_write(0x30003e, 0x0007, 0xff00);
    EXPECT_EQ(es5505_bank_base(*m, 31), 7u * 1048576u);
    m->sound_write(0x300040, 0x0003, 0xffff);   // past the block
    EXPECT_EQ(es5505_bank_base(*m, 0), 0u);
    EXPECT_EQ(m->sound_read(0x300002, 0xffff), 0);
}

TEST(BoardSoundMap, VolumeChipUpperLaneOnly) {
    auto m = powered_board();
    // 0x340000 is the control latch: 0x12 selects register 2 with bank bits 0x10.
    m->sound_write(0x340000, 0x1212, 0xff00);
    m->sound_write(0x340002, 0x3f3f, 0xff00);
    EXPECT_EQ(m->audio.mb87078.reg(2), 0x13f);
    // The low lane is ignored.
    m->sound_write(0x340002, 0x0101, 0x00ff);
    EXPECT_EQ(m->audio.mb87078.reg(2), 0x13f);
    m->sound_write(0x340004, 0x0101, 0xff00);
    EXPECT_EQ(m->audio.mb87078.reg(2), 0x13f);
    EXPECT_EQ(m->sound_read(0x340000, 0xffff), 0);
}

TEST(BoardSoundMap, DuartRegistersInterruptsAndEspHold) {
    auto m = powered_board();
    EXPECT_EQ(m->sound_read(0x280018, 0x00ff), 0x0f);   // the vector register after reset
    m->sound_write(0x280018, 0x0042, 0x00ff);
    EXPECT_EQ(m->sound_read(0x280018, 0x00ff), 0x42);
    EXPECT_EQ(m->sound_read(0x280018, 0xff00), 0);
    m->sound_write(0x280018, 0x0077, 0xff00);           // upper lane: ignored
    EXPECT_EQ(m->sound_read(0x280018, 0x00ff), 0x42);
    EXPECT_EQ(m->sound_read(0x280020, 0x00ff), 0);

    // Interrupt acknowledge: only level 6 on the low lane gets the vector.
    EXPECT_EQ(m->sound_read(0x1fffffc, 0x00ff), 0x42);
    EXPECT_EQ(m->duart.iack_done, 1);
    EXPECT_EQ(m->sound_read(0x1fffffc, 0xff00), 0);
    EXPECT_EQ(m->sound_read(0x1fffff6, 0x00ff), 0);
    EXPECT_EQ(m->sound_read(0xfffffc, 0x00ff), m->sound_ram[0x7ffe]);   // without the tag it is RAM

    // Output-port bit 6 set drives pin 6 low, which lets the ES5510 run; clearing it holds it.
    EXPECT_EQ(m->audio.esp_halted, 1);
    m->sound_write(0x28001c, 0x0040, 0x00ff);
    EXPECT_EQ(m->audio.esp_halted, 0);
    m->sound_write(0x28001e, 0x0040, 0x00ff);
    EXPECT_EQ(m->audio.esp_halted, 1);

    // The DUART's interrupt output drives the sound CPU's line 6.
    board_machine::duart_irq_callback(m.get(), 1);
    EXPECT_EQ(m->audiocpu_exec.lines[6].queue[m->audiocpu_exec.lines[6].queue_count - 1] & 0xff, line_assert);
}

TEST(BoardSoundMap, Es5510HostLowLaneOnly) {
    auto m = powered_board();
    EXPECT_EQ(m->sound_read(0x2601fe, 0xff00), 0);
    EXPECT_EQ(m->sound_read(0x260200, 0x00ff), 0);
}

// The sound CPU's own reads and writes of RAM (through its mirrors) and of the program window,
// made with its direct pages and without: the same words, the same lane merges, the same count
// of bus accesses. The region is cut to one whole page of the window and 16 words of the next,
// so the CPU must leave that part page to the callbacks and read 0 past the region's end.
TEST(BoardSoundMap, SoundCpuSeesTheMapWithAndWithoutItsPages) {
    static const uint16_t program[] = {
        0x3038, 0x1000,                  // move.w 0x1000.w,d0
        0x3239, 0x0001, 0x1000,          // move.w 0x011000,d1
        0x3439, 0x00ff, 0x1000,          // move.w 0xff1000,d2
        0x3639, 0x00c0, 0xfffe,          // move.w 0xc0fffe,d3: the window's first page, last word
        0x1839, 0x0003, 0x1001,          // move.b 0x031001,d4
        0x33fc, 0x5566, 0x0002, 0x1002,  // move.w #0x5566,0x021002
        0x13fc, 0x0077, 0x00ff, 0x1005,  // move.b #0x77,0xff1005
        0x13fc, 0x0088, 0x0001, 0x1004,  // move.b #0x88,0x011004
        0x3a39, 0x00c1, 0x001e,          // move.w 0xc1001e,d5: the region's last word
        0x3c39, 0x00c1, 0x0020,          // move.w 0xc10020,d6: past it
        0x4e72, 0x2700,                  // stop #0x2700
    };
    uint64_t accesses[2] = {};
    for (bool direct : {true, false}) {
        auto m = powered_board();
        m->roms.sound_program.resize(0x88010);
        std::copy(std::begin(program), std::end(program), m->roms.sound_program.begin() + 0x80200);   // 0xc00400
        m->roms.sound_program[0x87fff] = 0x0c0f;
        m->roms.sound_program[0x8800f] = 0x5a5a;
        m->sound_ram[2] = 0x00c0;   // the reset vector: 0xc00400
        m->sound_ram[3] = 0x0400;
        m->sound_ram[0x800] = 0x1234;
        m->sound_ram[0x802] = 0xaabb;
        m->audiocpu.set_direct_pages(direct);
        const uint64_t before = m->audiocpu.bus_accesses;
        m->audiocpu.reset();
        m->audiocpu.cycles_left = 1000;
        board_machine::audiocpu_run_callback(m.get());
        accesses[direct] = m->audiocpu.bus_accesses - before;

        const uint32_t* d = m->audiocpu.regs;
        EXPECT_EQ(d[0] & 0xffff, 0x1234u) << direct;
        EXPECT_EQ(d[1] & 0xffff, 0x1234u) << direct;
        EXPECT_EQ(d[2] & 0xffff, 0x1234u) << direct;
        EXPECT_EQ(d[3] & 0xffff, 0x0c0fu) << direct;
        EXPECT_EQ(d[4] & 0xff, 0x34u) << direct;
        EXPECT_EQ(d[5] & 0xffff, 0x5a5au) << direct;
        EXPECT_EQ(d[6] & 0xffff, 0u) << direct;
        EXPECT_EQ(m->sound_ram[0x801], 0x5566) << direct;
        EXPECT_EQ(m->sound_ram[0x802], 0x8877) << direct;
        EXPECT_EQ(m->audiocpu.read_page[0xc0] != nullptr, direct);
        EXPECT_EQ(m->audiocpu.read_page[0xc1], nullptr);
        EXPECT_EQ(m->audiocpu.write_page[0xc0], nullptr);
    }
    EXPECT_EQ(accesses[true], accesses[false]);
    EXPECT_GT(accesses[true], 40u);
}
