#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <functional>
#include <vector>

#include "board/input_bits.h"
#include "support/board_rig.h"

namespace {

const uint32_t lane_masks[] = {0xffffffff, 0xffff0000, 0x0000ffff, 0x00ffff00,
                               0xff000000, 0x00ff0000, 0x0000ff00, 0x000000ff};
const uint8_t background[4] = {0xa1, 0xb2, 0xc3, 0xd4};
constexpr uint32_t pattern = 0x11223344;

bool lane(uint32_t mask, int byte) { return ((mask >> (24 - 8 * byte)) & 0xff) != 0; }

enum class storage { halves, longs, bytes };

// One RAM row of the main map: where it is, how it is held, and which hook a write calls.
struct ram_row {
    const char* name;
    uint32_t first;
    uint32_t end;   // one past the last byte
    storage kind;
    std::function<void*(board_machine&)> data;
    int hook;       // a video_hook, or -1 for none
};

std::vector<ram_row> ram_rows() {
    return {
        {"work RAM", 0x400000, 0x420000, storage::longs, [](board_machine& m) -> void* { return m.work_ram; }, -1},
        {"palette RAM", 0x440000, 0x448000, storage::longs, [](board_machine& m) -> void* { return m.palette_ram; },
         hook_palette},
        {"sprite RAM", 0x600000, 0x610000, storage::halves, [](board_machine& m) -> void* { return m.sprite_ram; }, -1},
        {"playfield RAM", 0x610000, 0x61c000, storage::halves,
         [](board_machine& m) -> void* { return m.playfield_ram; }, hook_playfield},
        {"text RAM", 0x61c000, 0x61e000, storage::halves, [](board_machine& m) -> void* { return m.text_ram; },
         hook_text},
        {"charset RAM", 0x61e000, 0x620000, storage::halves, [](board_machine& m) -> void* { return m.charset_ram; },
         hook_charset},
        {"line RAM", 0x620000, 0x630000, storage::halves, [](board_machine& m) -> void* { return m.line_ram; }, -1},
        {"pixel RAM", 0x630000, 0x640000, storage::halves, [](board_machine& m) -> void* { return m.pixel_ram; },
         hook_pixel},
        {"shared RAM", 0xc00000, 0xc00800, storage::bytes, [](board_machine& m) -> void* { return m.shared_ram; }, -1},
    };
}

// The four bytes at offset (long-aligned) as the main CPU sees them, in address order.
void get_bytes(const ram_row& r, board_machine& m, uint32_t offset, uint8_t out[4]) {
    void* p = r.data(m);
    if (r.kind == storage::longs) {
        const uint32_t v = static_cast<uint32_t*>(p)[offset / 4];
        for (int i = 0; i < 4; ++i) out[i] = uint8_t(v >> (24 - 8 * i));
    } else if (r.kind == storage::halves) {
        const uint16_t* w = static_cast<uint16_t*>(p) + offset / 2;
        out[0] = uint8_t(w[0] >> 8), out[1] = uint8_t(w[0]), out[2] = uint8_t(w[1] >> 8), out[3] = uint8_t(w[1]);
    } else {
        std::memcpy(out, static_cast<uint8_t*>(p) + offset, 4);
    }
}

void set_bytes(const ram_row& r, board_machine& m, uint32_t offset, const uint8_t in[4]) {
    void* p = r.data(m);
    if (r.kind == storage::longs) {
        static_cast<uint32_t*>(p)[offset / 4] =
            uint32_t(in[0]) << 24 | uint32_t(in[1]) << 16 | uint32_t(in[2]) << 8 | in[3];
    } else if (r.kind == storage::halves) {
        uint16_t* w = static_cast<uint16_t*>(p) + offset / 2;
        w[0] = uint16_t(in[0] << 8 | in[1]);
        w[1] = uint16_t(in[2] << 8 | in[3]);
    } else {
        std::memcpy(static_cast<uint8_t*>(p) + offset, in, 4);
    }
}

uint32_t as_long(const uint8_t b[4]) { return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3]; }

}  // namespace

// Every lane mask at each area's first and last long and one long past its end.
TEST(BoardMainMap, RamRowsEveryLaneMask) {
    for (const ram_row& r : ram_rows()) {
        auto m = powered_board();
        // Past the end, on a board with every other RAM clear: this area's last long neither
        // shows nor changes.
        const uint32_t last = r.end - r.first - 4;
        set_bytes(r, *m, last, background);
        EXPECT_EQ(m->main_read(r.end, 0xffffffff), 0u) << r.name << " past the end";
        m->main_write(r.end, pattern, 0xffffffff);
        uint8_t kept[4];
        get_bytes(r, *m, last, kept);
        EXPECT_EQ(as_long(kept), as_long(background)) << r.name << " past the end";

        for (uint32_t offset : {0u, r.end - r.first - 4}) {
            const uint32_t address = r.first + offset;
            for (uint32_t mask : lane_masks) {
                const std::string where = std::string(r.name) + " offset " + std::to_string(offset) + " mask " +
                                          std::to_string(mask);
                set_bytes(r, *m, offset, background);
                clear_video_marks(*m);
                m->main_write(address, pattern, mask);
                uint8_t want[4], got[4];
                for (int i = 0; i < 4; ++i) want[i] = lane(mask, i) ? uint8_t(pattern >> (24 - 8 * i)) : background[i];
                get_bytes(r, *m, offset, got);
                EXPECT_EQ(as_long(got), as_long(want)) << where;

                // Reads: long areas give the whole long, 16-bit areas each half any of whose bytes
                // is selected, shared RAM only the selected bytes.
                uint32_t read_want = as_long(want);
                if (r.kind == storage::halves) {
                    if (!lane(mask, 0) && !lane(mask, 1)) read_want &= 0x0000ffff;
                    if (!lane(mask, 2) && !lane(mask, 3)) read_want &= 0xffff0000;
                } else if (r.kind == storage::bytes) {
                    for (int i = 0; i < 4; ++i)
                        if (!lane(mask, i)) read_want &= ~(0xffu << (24 - 8 * i));
                }
                EXPECT_EQ(m->main_read(address, mask), read_want) << where;

                // Each written half (each written entry for the palette) reaches its hook with its
                // own index; an area without a hook leaves every mark alone.
                std::vector<uint32_t> want_hooks;
                if (r.hook == hook_palette) {
                    want_hooks.push_back(offset / 4);
                } else if (r.hook >= 0) {
                    if (lane(mask, 0) || lane(mask, 1)) want_hooks.push_back(offset / 2);
                    if (lane(mask, 2) || lane(mask, 3)) want_hooks.push_back(offset / 2 + 1);
                }
                if (r.hook < 0) {
                    EXPECT_FALSE(any_video_mark(*m)) << where;
                }
                // Past the first 0x4000 words the playfield RAM holds no tiles, so nothing is marked.
                for (uint32_t index : want_hooks) {
                    const int want_mark = r.hook == hook_playfield && index >= 0x4000 ? -1 : 1;
                    EXPECT_EQ(video_mark(*m, r.hook, index), want_mark) << where << " word " << index;
                }
            }
        }
    }
}

TEST(BoardMainMap, ProgramRomAndWorkRamMirror) {
    auto m = powered_board();
    m->roms.main_program.assign(0x80000, 0);
    m->roms.main_program[0] = 0x0000fffc;
    m->roms.main_program[0x7ffff] = 0x4e714e75;
    for (uint32_t mask : lane_masks) {
        EXPECT_EQ(m->main_read(0x000000, mask), 0x0000fffcu) << mask;
        EXPECT_EQ(m->main_read(0x1ffffc, mask), 0x4e714e75u) << mask;
    }
    EXPECT_EQ(m->main_read(0x200000, 0xffffffff), 0u);
    m->main_write(0x000000, 0xffffffff, 0xffffffff);   // ignored
    EXPECT_EQ(m->roms.main_program[0], 0x0000fffcu);
    EXPECT_EQ(board_machine::maincpu_fetch_callback(0x1ffffe), 0x4e714e75u);
    EXPECT_EQ(board_machine::maincpu_fetch_callback(0xff000000), 0x0000fffcu);   // 24-bit bus

    m->main_write(0x41fffc, 0xcafef00d, 0xffffffff);
    EXPECT_EQ(m->main_read(0x43fffc, 0x000000ff), 0xcafef00du);
    m->main_write(0x420000, 0x12345678, 0xffffffff);
    EXPECT_EQ(m->main_read(0x400000, 0xffffffff), 0x12345678u);
    EXPECT_EQ(board_machine::maincpu_fetch_callback(0x400002), 0x12345678u);
}

// The pages the main CPU reaches without its hooks stand for them exactly: every long of a read
// page is what main_read and the fetch callback give there, and the hooks ignore writes on every
// write page but the work RAM's. Every page is direct but those where something answers: the
// palette, the ports, the video RAMs and registers, the shared RAM, the sound CPU's reset, and
// the ROM page that the program only partly fills.
TEST(BoardMainMap, DirectPagesStandForTheHooks) {
    auto m = powered_board();
    m->roms.main_program.resize(0x1923);   // six whole pages and part of a seventh
    for (uint32_t k = 0; k < m->roms.main_program.size(); ++k) m->roms.main_program[k] = k * 0x9e3779b1u + 1;
    m->map_main_pages();
    const tessel_core& c = m->maincpu;
    struct span {
        uint32_t first, end;
    };
    const span hooked[] = {{0x006000, 0x007000}, {0x440000, 0x448000}, {0x4a0000, 0x4a1000}, {0x600000, 0x640000},
                           {0x660000, 0x661000}, {0xc00000, 0xc01000}, {0xc80000, 0xc81000}};
    std::vector<uint8_t> before, after;
    m->save_state(before);
    clear_video_marks(*m);
    for (uint32_t p = 0; p < tessel_core::page_count; ++p) {
        const uint32_t address = p << tessel_core::page_bits;
        const bool hooks =
            std::any_of(std::begin(hooked), std::end(hooked), [&](const span& s) { return address >= s.first && address < s.end; });
        EXPECT_EQ(c.read_page[p] == nullptr, hooks) << std::hex << address;
        EXPECT_EQ(c.write_page[p] == nullptr, hooks) << std::hex << address;
        if (const uint32_t* page = c.read_page[p]) {
            for (uint32_t k = 0; k < tessel_core::page_longs; ++k) {
                const uint32_t a = address + 4 * k;
                if (page[k] != m->main_read(a, 0xffffffff) || page[k] != board_machine::maincpu_fetch_callback(a)) {
                    ADD_FAILURE() << "the long at " << std::hex << a;
                    break;
                }
            }
        }
        const bool work_ram = address >= 0x400000 && address < 0x440000;
        if (c.write_page[p] && !work_ram)
            for (uint32_t k = 0; k < tessel_core::page_longs; ++k) m->main_write(address + 4 * k, 0x5aa5c33c, 0xffffffff);
    }
    m->save_state(after);
    EXPECT_TRUE(before == after) << "a write the hooks ignore changed the board";
    EXPECT_FALSE(any_video_mark(*m));
}

TEST(BoardMainMap, ControlBlocksAreWriteOnly) {
    auto m = powered_board();
    clear_video_marks(*m);
    m->main_write(0x660000, 0x00010002, 0xffffffff);
    m->main_write(0x66001c, 0x00070008, 0x0000ffff);
    EXPECT_EQ(m->control_regs_0[0], 0x0001);
    EXPECT_EQ(m->control_regs_0[1], 0x0002);
    EXPECT_EQ(m->control_regs_1[6], 0x0000);
    EXPECT_EQ(m->control_regs_1[7], 0x0008);
    EXPECT_EQ(m->main_read(0x660000, 0xff000000), 0u);
    EXPECT_EQ(m->main_read(0x66001c, 0xffffffff), 0u);
    m->main_write(0x660020, 0xffffffff, 0xffffffff);
    EXPECT_EQ(m->control_regs_1[7], 0x0008);
    EXPECT_FALSE(any_video_mark(*m));
}

// Held control -> the port and the port bits that read 0 with it; everything else reads released.
struct input_case {
    input_bit bit;
    uint32_t port;
    uint32_t cleared;
};

TEST(BoardMainMap, InputBitsReachThePortsActiveLow) {
    const uint32_t released[6] = {0xffffffff, 0x000000ff, 0xffff0000, 0xffff0000, 0xffffffff, 0x0000ffff};
    const input_case cases[] = {
        {input_p1_up, 1, 0x01},       {input_p1_down, 1, 0x02},     {input_p1_left, 1, 0x04},
        {input_p1_right, 1, 0x08},    {input_p1_b1, 0, 0x01},       {input_p1_b2, 0, 0x02},
        {input_p1_b3, 0, 0x04},       {input_p1_b4, 5, 0x01},       {input_p1_b5, 5, 0x02},
        {input_p1_b6, 5, 0x04},       {input_p1_start, 0, 0x1000},  {input_p2_up, 1, 0x10},
        {input_p2_down, 1, 0x20},     {input_p2_left, 1, 0x40},     {input_p2_right, 1, 0x80},
        {input_p2_b1, 0, 0x10},       {input_p2_b2, 0, 0x20},       {input_p2_b3, 0, 0x40},
        {input_p2_b4, 4, 0x100},      {input_p2_b5, 4, 0x200},      {input_p2_b6, 4, 0x400},
        {input_p2_start, 0, 0x2000},  {input_coin1, 0, 0x10100000}, {input_coin2, 0, 0x20200000},
        {input_service1, 0, 0x200},   {input_test, 0, 0x02020000},  {input_tilt, 0, 0x100},
    };
    auto m = powered_board();
    for (uint32_t p = 0; p < 6; ++p) EXPECT_EQ(m->main_read(0x4a0000 + 4 * p, 0xffffffff), released[p]) << "port " << p;
    for (const input_case& c : cases) {
        m->input_word = input_mask(c.bit);
        for (uint32_t p = 0; p < 6; ++p) {
            const uint32_t want = p == c.port ? released[p] & ~c.cleared : released[p];
            EXPECT_EQ(m->main_read(0x4a0000 + 4 * p, 0xffffffff), want) << "bit " << c.bit << " port " << p;
        }
    }
    m->input_word = 0;
    EXPECT_EQ(m->main_read(0x4a0018, 0xffffffff), 0xffffffffu);
    EXPECT_EQ(m->main_read(0x4a001c, 0x000000ff), 0xffffffffu);
    EXPECT_EQ(m->main_read(0x4a0020, 0xffffffff), 0u);
}

TEST(BoardMainMap, StatusByteCarriesTheEepromDataOut) {
    auto m = powered_board();
    // Selected and busy, the EEPROM's data-out reads 0.
    m->eeprom.busy_until = emu_time{1, 0};
    m->main_write(0x4a0010, 0x10, 0x000000ff);
    EXPECT_EQ(m->main_read(0x4a0000, 0xffffffff), 0xfefeffffu);
    m->input_word = input_mask(input_p1_start);
    EXPECT_EQ(m->main_read(0x4a0000, 0xffffffff), 0xfefeefffu);
}

struct port1_case {
    uint32_t address;
    uint32_t data;
    uint32_t mask;
    uint8_t lockout_a, lockout_b;
    uint16_t latch;
};

TEST(BoardMainMap, CoinLockoutsAndLatches) {
    const port1_case cases[] = {
        {0x4a0004, 0x01010101, 0xff000000, 0, 1, 0x0101},   // byte 0x01: A free, B locked
        {0x4a0004, 0x03000000, 0xffffffff, 0, 0, 0x0300},
        {0x4a0004, 0x00000000, 0xffff0000, 1, 1, 0x0000},
        {0x4a0004, 0x0000ffff, 0x0000ffff, 0, 0, 0x0000},   // the low half changes nothing
        {0x4a0004, 0x00ff0000, 0x00ff0000, 0, 0, 0x0000},   // nor a lower byte alone
    };
    for (const port1_case& c : cases) {
        auto m = powered_board();
        m->main_write(c.address, c.data, c.mask);
        EXPECT_EQ(m->coin_lockout_a, c.lockout_a) << std::hex << c.data << " " << c.mask;
        EXPECT_EQ(m->coin_lockout_b, c.lockout_b) << std::hex << c.data << " " << c.mask;
        EXPECT_EQ(m->port1_latch, c.latch) << std::hex << c.data << " " << c.mask;
        EXPECT_EQ(m->main_read(0x4a0004, 0xffffffff) >> 16, c.latch);
    }
    auto m = powered_board();
    m->main_write(0x4a0014, 0xbeef0000, 0xff000000);
    EXPECT_EQ(m->port5_latch, 0xbeef);
    EXPECT_EQ(m->main_read(0x4a0014, 0xffffffff), 0xbeefffffu);
    m->main_write(0x4a0014, 0x12340000, 0x00ff0000);
    EXPECT_EQ(m->port5_latch, 0xbeef);

    // A locked-out coin never reaches the input word; the other one does.
    const uint32_t coins = input_mask(input_coin1) | input_mask(input_coin2);
    m->main_write(0x4a0004, 0x02000000, 0xff000000);
    m->set_inputs(coins);
    EXPECT_EQ(m->input_word, input_mask(input_coin2));
    m->main_write(0x4a0004, 0x03000000, 0xff000000);
    m->set_inputs(coins | input_mask(input_p1_up));
    EXPECT_EQ(m->input_word, coins | input_mask(input_p1_up));
}

TEST(BoardMainMap, EepromPortDrivesOnlyChangedPinsDataInFirst) {
    auto m = powered_board();
    // Select, let time pass, then data-in and clock rise in one write: the clock edge sees
    // data-in already high, so the start bit is taken.
    m->main_write(0x4a0010, 0x10, 0x000000ff);
    EXPECT_EQ(m->eeprom.select_pin, 1);
    EXPECT_EQ(m->eeprom.state, serial_eeprom::state_selected);
    m->run_frame();
    m->main_write(0x4a0010, 0x1c, 0x000000ff);
    EXPECT_EQ(m->eeprom.state, serial_eeprom::state_command);

    // Pins not changed in the latch are not driven, even where the chip's own pin differs.
    m->eeprom.clock_pin = 0;
    m->main_write(0x4a0010, 0x1c, 0x000000ff);
    EXPECT_EQ(m->eeprom.clock_pin, 0);
    m->main_write(0x4a0010, 0x18, 0x000000ff);   // only data-in changes
    EXPECT_EQ(m->eeprom.data_in_pin, 0);
    EXPECT_EQ(m->eeprom.clock_pin, 0);
    m->main_write(0x4a0010, 0x00, 0x0000ff00);   // no low byte: ignored
    EXPECT_EQ(m->eeprom_latch, 0x18);
    EXPECT_EQ(m->eeprom.select_pin, 1);
}

TEST(BoardMainMap, SoundCpuHoldAndRelease) {
    auto m = powered_board();
    m->run_frame();
    ASSERT_EQ(m->audiocpu_exec.suspension & suspend_reset, suspend_reset);
    m->audiocpu.pc = 0x123456;
    m->main_write(0xc80000, 0, 0xffffffff);
    m->scheduler.run_slice();
    m->scheduler.run_slice();
    EXPECT_EQ(m->audiocpu_exec.suspension & suspend_reset, 0u);
    // Reset through the record's reset callback: the CPU started from the vectors the board
    // copied into sound RAM (stack 0x0001fffe, program 0x000400, whose zero words are ORI.B #0,D0).
    EXPECT_EQ(m->audiocpu.regs[m->audiocpu.sp_index], 0x0001fffeu);
    EXPECT_GT(m->audiocpu.pc, 0x400u);
    EXPECT_LT(m->audiocpu.pc, 0x40000u);
    m->main_write(0xc80102, 0, 0x0000ffff);
    m->scheduler.run_slice();
    m->scheduler.run_slice();
    EXPECT_EQ(m->audiocpu_exec.suspension & suspend_reset, suspend_reset);
    EXPECT_EQ(m->main_read(0xc80000, 0xffffffff), 0u);
}
