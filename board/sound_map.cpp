// The sound CPU's address map.
#include "board/board_machine.h"

namespace {

constexpr uint32_t iack_tag = 0x1000000;
constexpr uint32_t sound_window_word = 0x80000;   // region 5 word shown at 0xc00000

}  // namespace

uint16_t board_machine::sound_read(uint32_t address, uint16_t lane_mask) {
    const uint32_t c = address & 0xffffff;
    if (address & iack_tag) {
        // Only the DUART interrupts, on level 6.
        return c == 0xfffffc && (lane_mask & 0xff) ? duart.iack_vector() : 0;
    }
    if (c <= 0x3ffff || c >= 0xff0000) return sound_ram[(c & 0xfffe) >> 1];
    if ((c & 0xf80000) == 0xc00000) {
        const uint32_t k = sound_window_word + ((c - 0xc00000) >> 1);
        return k < roms.sound_program.size() ? roms.sound_program[k] : 0;
    }
    if ((c & 0xfff000) == 0x140000) return lane_mask >= 0x100 ? uint16_t(shared_ram[(c - 0x140000) >> 1] << 8) : 0;
    if ((c & 0xffffe0) == 0x200000) return es5505.read((c - 0x200000) >> 1);
    if ((c & 0xfffe00) == 0x260000) return (lane_mask & 0xff) ? esp.host_read(int((c - 0x260000) >> 1)) : 0;
    if ((c & 0xffffe0) == 0x280000 && (lane_mask & 0xff)) return duart.read(int((c - 0x280000) >> 1));
    return 0;
}

void board_machine::sound_write(uint32_t address, uint16_t data, uint16_t lane_mask) {
    const uint32_t c = address & 0xffffff;
    if (c <= 0x3ffff || c >= 0xff0000) {
        uint16_t& w = sound_ram[(c & 0xfffe) >> 1];
        w = uint16_t((w & ~lane_mask) | (data & lane_mask));
    } else if ((c & 0xfff000) == 0x140000) {
        if (lane_mask >= 0x100) shared_ram[(c - 0x140000) >> 1] = uint8_t(data >> 8);
    } else if ((c & 0xffffe0) == 0x200000) {
        es5505.write((c - 0x200000) >> 1, data, lane_mask);
    } else if ((c & 0xfffe00) == 0x260000) {
        if (lane_mask & 0xff) esp.host_write(int((c - 0x260000) >> 1), uint8_t(data));
    } else if ((c & 0xffffe0) == 0x280000) {
        if (lane_mask & 0xff) duart.write(int((c - 0x280000) >> 1), uint8_t(data));
    } else if ((c & 0xffffc0) == 0x300000) {
        // Whatever the lanes; the base is (data & bank mask) x 2^20 sample words.
        es5505.write_bank((c - 0x300000) >> 1, data);
    } else if ((c & 0xfffffc) == 0x340000 && lane_mask >= 0x100) {
        // 0x340000 is the control latch (register 1), 0x340002 the data port (register 0).
        mb87078_write(((c - 0x340000) >> 1) ^ 1, uint8_t(data >> 8));
    }
}

// Reads of the RAM (with its mirrors) and of the program window's whole pages have no side
// effect and give the whole word whatever the lanes, as sound_read does; writes to the RAM
// only store.
void board_machine::map_sound_pages() {
    constexpr uint32_t page_words = 1u << (m68000_device::page_bits - 1);
    static_assert(sizeof sound_ram == 2 * page_words, "the sound RAM is one page");
    audiocpu.unmap_pages();
    mapped_sound_program = roms.sound_program.data();
    mapped_sound_program_words = roms.sound_program.size();
    for (uint32_t a = 0; a <= 0x3ffff; a += 2 * page_words) audiocpu.map_page(m68000_device::page_of(a), sound_ram, sound_ram);
    audiocpu.map_page(m68000_device::page_of(0xff0000), sound_ram, sound_ram);
    for (uint32_t a = 0xc00000; a < 0xc80000; a += 2 * page_words) {
        const size_t first = sound_window_word + ((a - 0xc00000) >> 1);
        if (first + page_words <= mapped_sound_program_words)
            audiocpu.map_page(m68000_device::page_of(a), mapped_sound_program + first, nullptr);
    }
}

uint16_t board_machine::audiocpu_read_callback(uint64_t, uint32_t address, uint16_t lane_mask) {
    return active_machine->sound_read(address, lane_mask);
}

void board_machine::audiocpu_write_callback(uint64_t, uint32_t address, uint16_t data, uint16_t lane_mask) {
    active_machine->sound_write(address, data, lane_mask);
}
