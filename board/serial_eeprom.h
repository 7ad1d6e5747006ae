// The board's 93C46-style serial EEPROM: 64 16-bit words behind chip-select, clock, data-in
// and data-out pins, with write and erase busy times counted in emulated time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/emu_time.h"
#include "base/state_io.h"

class board_scheduler;

class serial_eeprom {
public:
    static constexpr int word_count = 64;
    static constexpr size_t state_size = word_count * 2 + 6 + 4 * 4 + 2 * 16;   // 182

    enum : uint8_t {
        state_idle = 0,
        state_selected = 1,      // waiting for the start bit
        state_command = 2,       // opcode and address bits
        state_reading = 3,
        state_write_data = 4,
        state_programming = 5,   // waiting for deselect
    };
    enum : uint8_t {
        command_none = 0,
        command_read = 1,
        command_write = 2,
        command_erase = 3,
        command_ewds = 4,
        command_ewen = 5,
        command_wral = 6,
        command_eral = 7,
    };

    // Busy times in attoseconds.
    static constexpr int64_t write_busy = 1'750'000'000'000'000;
    static constexpr int64_t erase_busy = 1'000'000'000'000'000;
    static constexpr int64_t all_busy = 8'000'000'000'000'000;

    serial_eeprom();

    void set_clock_source(board_scheduler* scheduler) { clock_source = scheduler; }
    // The protocol restarts write-protected; the words and the dirty flag stay.
    void reset();

    void set_data_in(int level);
    void set_clock(int level);
    void set_select(int level);
    int data_out() const;

    void save_state(state_writer& w) const;
    // Nothing changes and false comes back, with a message, on a short or inconsistent image.
    bool load_state(state_reader& r, char* message, size_t message_size);

    uint16_t words[word_count];
    uint8_t state = state_idle;
    uint8_t select_pin = 0;
    uint8_t clock_pin = 0;
    uint8_t data_in_pin = 0;
    uint8_t write_protected = 1;
    uint8_t command = command_none;
    int32_t bit_count = 0;
    uint32_t command_shift = 0;
    uint32_t address = 0;
    uint32_t data_shift = 0;     // read data travel in bits 16-31
    emu_time busy_until{};
    emu_time select_time{};
    uint8_t dirty = 0;           // changed since the NVRAM image was last taken or given
    board_scheduler* clock_source = nullptr;

private:
    enum : int { select_rise = 1, select_fall = 2, clock_rise = 4, clock_fall = 8 };

    emu_time now() const;
    bool ready() const { return busy_until <= now(); }
    void pin_event(int event);
    void decode_command();
    void finish_write();
    void start_busy(int64_t attoseconds);
    void write_word(uint32_t index, uint16_t value);
    void and_all(uint16_t value);
    void erase_word(uint32_t index);
    void erase_all();
};
