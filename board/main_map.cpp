// The main CPU's address map and I/O ports.
#include "board/board_machine.h"
#include "board/input_bits.h"

#include <algorithm>

namespace {

using video_hook = void (pell_video::*)(uint32_t);

// Two 16-bit words behind one long: the upper half is word k, the lower half word k + 1.
inline uint32_t read_halves(const uint16_t* words, uint32_t k, uint32_t lane_mask) {
    const uint32_t high = lane_mask >= 0x10000 ? uint32_t(words[k]) << 16 : 0;
    const uint32_t low = (lane_mask & 0xffff) ? words[k + 1] : 0;
    return high | low;
}

// Two words behind one long, for the areas the video reads as it draws.
inline void write_halves(uint16_t* words, uint32_t k, uint32_t data, uint32_t lane_mask) {
    if (lane_mask >= 0x10000) words[k] = uint16_t((words[k] & ~(lane_mask >> 16)) | ((data & lane_mask) >> 16));
    if (lane_mask & 0xffff) words[k + 1] = uint16_t((words[k + 1] & ~lane_mask) | (data & lane_mask));
}

// The same for the areas the video keeps state of: each half is written, then announced,
// before the next. Out of line, so that main_write's other areas need no frame of their own.
template <video_hook hook>
[[gnu::noinline]] void write_halves(uint16_t* words, uint32_t k, uint32_t data, uint32_t lane_mask, pell_video& video) {
    if (lane_mask >= 0x10000) {
        words[k] = uint16_t((words[k] & ~(lane_mask >> 16)) | ((data & lane_mask) >> 16));
        (video.*hook)(k);
    }
    if (lane_mask & 0xffff) {
        words[k + 1] = uint16_t((words[k + 1] & ~lane_mask) | (data & lane_mask));
        (video.*hook)(k + 1);
    }
}

inline uint32_t merge(uint32_t old, uint32_t data, uint32_t lane_mask) {
    return (old & ~lane_mask) | (data & lane_mask);
}

// A palette entry merged, then announced; out of line for the same reason.
[[gnu::noinline]] void write_palette(uint32_t* palette, uint32_t entry, uint32_t data, uint32_t lane_mask,
                                     pell_video& video) {
    palette[entry] = merge(palette[entry], data, lane_mask);
    video.palette_written(entry);
}

// Byte lanes in address order: 0xff000000 is byte i, 0x000000ff byte i + 3.
inline uint32_t read_bytes(const uint8_t* bytes, uint32_t i, uint32_t lane_mask) {
    uint32_t v = 0;
    for (int n = 0; n < 4; ++n) {
        const int shift = 24 - 8 * n;
        if ((lane_mask >> shift) & 0xff) v |= uint32_t(bytes[i + n]) << shift;
    }
    return v;
}

inline void write_bytes(uint8_t* bytes, uint32_t i, uint32_t data, uint32_t lane_mask) {
    for (int n = 0; n < 4; ++n) {
        const int shift = 24 - 8 * n;
        if ((lane_mask >> shift) & 0xff) bytes[i + n] = uint8_t(data >> shift);
    }
}

// A held control reads 0.
inline uint32_t released(uint32_t word, input_bit bit) { return ~(word >> bit) & 1; }

}  // namespace

uint32_t board_machine::main_read(uint32_t address, uint32_t lane_mask) {
    // The core only hands over long-aligned addresses; the alignment keeps k + 1 inside each area.
    const uint32_t c = address & 0xfffffc;
    if (c <= 0x1fffff) {
        const uint32_t k = c >> 2;
        return k < roms.main_program.size() ? roms.main_program[k] : 0;
    }
    if ((c & 0xfc0000) == 0x400000) return work_ram[(c & 0x1fffc) >> 2];
    if ((c & 0xff8000) == 0x440000) return palette_ram[(c - 0x440000) >> 2];
    if ((c & 0xffffe0) == 0x4a0000) return c - 0x4a0000 <= 0x17 ? read_port((c - 0x4a0000) >> 2) : 0xffffffff;
    if ((c & 0xff0000) == 0x600000) return read_halves(sprite_ram, (c - 0x600000) >> 1, lane_mask);
    if (c >= 0x610000 && c <= 0x61bfff) return read_halves(playfield_ram, (c - 0x610000) >> 1, lane_mask);
    if ((c & 0xffe000) == 0x61e000) return read_halves(charset_ram, (c - 0x61e000) >> 1, lane_mask);
    if ((c & 0xffe000) == 0x61c000) return read_halves(text_ram, (c - 0x61c000) >> 1, lane_mask);
    if ((c & 0xff0000) == 0x630000) return read_halves(pixel_ram, (c - 0x630000) >> 1, lane_mask);
    if ((c & 0xff0000) == 0x620000) return read_halves(line_ram, (c - 0x620000) >> 1, lane_mask);
    if ((c & 0xfff800) == 0xc00000) return read_bytes(shared_ram, c - 0xc00000, lane_mask);
    return 0;
}

namespace {

// Dispatched on the address's 64 KiB area, so each write makes one jump and a test or two.
// Inline in the bus callback as well as in main_write.
[[gnu::always_inline]] inline void store_main(board_machine& m, uint32_t address, uint32_t data, uint32_t lane_mask) {
    const uint32_t c = address & 0xfffffc;
    switch (c >> 16) {
    case 0x40:
    case 0x41:
    case 0x42:
    case 0x43: {
        uint32_t& w = m.work_ram[(c & 0x1fffc) >> 2];
        w = merge(w, data, lane_mask);
        return;
    }
    case 0x44:
        if (!(c & 0x8000)) write_palette(m.palette_ram, (c - 0x440000) >> 2, data, lane_mask, m.video);
        return;
    case 0x4a:
        if (c <= 0x4a001f) m.write_port((c - 0x4a0000) >> 2, data, lane_mask);
        return;
    case 0x60:
        write_halves(m.sprite_ram, (c - 0x600000) >> 1, data, lane_mask);
        return;
    case 0x61:
        if (c <= 0x61bfff) {
            write_halves<&pell_video::playfield_ram_written>(m.playfield_ram, (c - 0x610000) >> 1, data, lane_mask, m.video);
        } else if (c >= 0x61e000) {
            write_halves<&pell_video::charset_ram_written>(m.charset_ram, (c - 0x61e000) >> 1, data, lane_mask, m.video);
        } else {
            write_halves<&pell_video::text_ram_written>(m.text_ram, (c - 0x61c000) >> 1, data, lane_mask, m.video);
        }
        return;
    case 0x62:
        write_halves(m.line_ram, (c - 0x620000) >> 1, data, lane_mask);
        return;
    case 0x63:
        write_halves<&pell_video::pixel_ram_written>(m.pixel_ram, (c - 0x630000) >> 1, data, lane_mask, m.video);
        return;
    case 0x66:
        if ((c & 0xfffff0) == 0x660010) {
            write_halves(m.control_regs_1, (c - 0x660010) >> 1, data, lane_mask);
        } else if ((c & 0xfffff0) == 0x660000) {
            write_halves(m.control_regs_0, (c - 0x660000) >> 1, data, lane_mask);
        }
        return;
    case 0xc0:
        if (c <= 0xc007ff) write_bytes(m.shared_ram, c - 0xc00000, data, lane_mask);
        return;
    case 0xc8:
        if (c == 0xc80100) {
            m.audiocpu_exec.set_line_state(exec_reset_line, line_assert);
        } else if (c == 0xc80000) {
            // A release after a hold resets the 68000, which restarts from its reset vectors.
            m.audiocpu_exec.set_line_state(exec_reset_line, line_clear);
        }
        return;
    default:
        return;
    }
}

}  // namespace

void board_machine::main_write(uint32_t address, uint32_t data, uint32_t lane_mask) {
    store_main(*this, address, data, lane_mask);
}

void board_machine::set_inputs(uint32_t word) {
    if (coin_lockout_a) word &= ~input_mask(input_coin1);
    if (coin_lockout_b) word &= ~input_mask(input_coin2);
    input_word = word;
}

// Each port bit a control reaches reads 0 while the control is held; the bits no control
// reaches read 1, but for port 1's unused bits 8-15.
uint32_t board_machine::read_port(uint32_t port) const {
    const uint32_t w = input_word;
    switch (port) {
    case 0: {
        const uint32_t status = uint32_t(eeprom.data_out() & 1) | released(w, input_test) << 1 | 0x0c |
                                released(w, input_coin1) << 4 | released(w, input_coin2) << 5 | 0xc0;
        const uint32_t low = released(w, input_p1_b1) | released(w, input_p1_b2) << 1 |
                             released(w, input_p1_b3) << 2 | 0x0008 | released(w, input_p2_b1) << 4 |
                             released(w, input_p2_b2) << 5 | released(w, input_p2_b3) << 6 | 0x0080 |
                             released(w, input_tilt) << 8 | released(w, input_service1) << 9 | 0x0c00 |
                             released(w, input_p1_start) << 12 | released(w, input_p2_start) << 13 | 0xc000;
        return low | status << 16 | status << 24;
    }
    case 1:
        return uint32_t(port1_latch) << 16 | released(w, input_p1_up) | released(w, input_p1_down) << 1 |
               released(w, input_p1_left) << 2 | released(w, input_p1_right) << 3 | released(w, input_p2_up) << 4 |
               released(w, input_p2_down) << 5 | released(w, input_p2_left) << 6 | released(w, input_p2_right) << 7;
    case 2:
    case 3:
        return 0xffff0000;
    case 4:
        return 0xfffff8ff | released(w, input_p2_b4) << 8 | released(w, input_p2_b5) << 9 |
               released(w, input_p2_b6) << 10;
    case 5:
        return uint32_t(port5_latch) << 16 | 0xfff8 | released(w, input_p1_b4) | released(w, input_p1_b5) << 1 |
               released(w, input_p1_b6) << 2;
    default:
        return 0xffffffff;
    }
}

void board_machine::write_port(uint32_t port, uint32_t data, uint32_t lane_mask) {
    switch (port) {
    case 1:
        if (lane_mask < 0x1000000) return;
        // A 0 locks the coin out.
        coin_lockout_a = ((data >> 24) & 1) == 0;
        coin_lockout_b = ((data >> 25) & 1) == 0;
        port1_latch = uint16_t(data >> 16);
        return;
    case 4: {
        if (!(lane_mask & 0xff)) return;
        const uint8_t b = uint8_t(data);
        const uint8_t changed = eeprom_latch ^ b;
        eeprom_latch = b;
        // Only pins that change are driven, data-in first so that a clock edge sees it.
        if (changed & 0x04) eeprom.set_data_in((b >> 2) & 1);
        if (changed & 0x08) eeprom.set_clock((b >> 3) & 1);
        if (changed & 0x10) eeprom.set_select((b >> 4) & 1);
        return;
    }
    case 5:
        if (lane_mask >= 0x1000000) port5_latch = uint16_t(data >> 16);
        return;
    default:
        return;
    }
}

namespace {

constexpr uint32_t page_of(uint32_t address) { return address >> tessel_core::page_bits; }

// The pages where something answers besides the program ROM, one past the last of each: the
// work RAM and its mirror, the palette, the ports, the video RAMs, the video's control
// registers, the shared RAM and the sound CPU's reset. main_read gives 0 everywhere else and
// main_write does nothing there.
struct page_span {
    uint32_t first, end;
};
constexpr page_span answering_pages[] = {
    {page_of(0x400000), page_of(0x448000)}, {page_of(0x4a0000), page_of(0x4a1000)},
    {page_of(0x600000), page_of(0x640000)}, {page_of(0x660000), page_of(0x661000)},
    {page_of(0xc00000), page_of(0xc01000)}, {page_of(0xc80000), page_of(0xc81000)},
};

constexpr uint32_t zero_page[tessel_core::page_longs] = {};

}  // namespace

// Reads of the program ROM and the work RAM have no side effect and give what main_read and the
// fetch callback give; writes to the work RAM only store. The rest of the ROM and every page
// where nothing answers read as a page of zeros, and writes there and to the ROM go to a page
// that nothing reads.
void board_machine::map_main_pages() {
    constexpr uint32_t longs = tessel_core::page_longs;
    constexpr uint32_t work_ram_first = page_of(0x400000);
    constexpr uint32_t work_ram_pages = sizeof work_ram >> tessel_core::page_bits;
    constexpr uint32_t rom_end = page_of(0x200000);
    static_assert(sizeof work_ram % (longs * 4) == 0);
    maincpu.unmap_pages();
    mapped_program = roms.main_program.data();
    mapped_program_longs = roms.main_program.size();
    const uint32_t rom_pages = uint32_t(std::min<size_t>(mapped_program_longs, 0x200000 / 4) / longs);
    if (rom_pages) maincpu.map_pages(0, rom_pages, mapped_program, discarded_writes, longs, 0);
    // A page the program only partly fills is left to the hooks.
    const size_t past_program = (mapped_program_longs + longs - 1) / longs;
    if (past_program < rom_end)
        maincpu.map_pages(uint32_t(past_program), rom_end - uint32_t(past_program), zero_page, discarded_writes, 0, 0);
    maincpu.map_pages(work_ram_first, work_ram_pages, work_ram, work_ram);
    maincpu.map_pages(work_ram_first + work_ram_pages, work_ram_pages, work_ram, work_ram);
    uint32_t from = rom_end;
    for (const page_span& span : answering_pages) {
        if (span.first > from) maincpu.map_pages(from, span.first - from, zero_page, discarded_writes, 0, 0);
        from = span.end;
    }
    maincpu.map_pages(from, tessel_core::page_count - from, zero_page, discarded_writes, 0, 0);
}

uint32_t board_machine::maincpu_read_callback(uint32_t address, uint32_t lane_mask) {
    return active_machine->main_read(address, lane_mask);
}

void board_machine::maincpu_write_callback(uint32_t address, uint32_t data, uint32_t lane_mask) {
    store_main(*active_machine, address, data, lane_mask);
}

uint32_t board_machine::maincpu_fetch_callback(uint32_t address) {
    board_machine& m = *active_machine;
    const uint32_t a = address & 0xffffff;
    if (a <= 0x1fffff) {
        const uint32_t k = a >> 2;
        return k < m.roms.main_program.size() ? m.roms.main_program[k] : 0;
    }
    return m.main_read(a, 0xffffffff);
}

void board_machine::maincpu_irq_ack_callback(int level) {
    active_machine->maincpu_exec.acknowledge_input_line(level);
}
