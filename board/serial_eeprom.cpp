/*
 * Emulates a serial memory chip one pin change at a time. The pin setters turn level changes into
 * events, and pin_event runs a state machine on them, sampling data-in at clock rises, so the data
 * level has to be set before the clock goes high. After a start bit, eight bits go to
 * decode_command, which starts a read, collects 16 data bits for finish_write, or acts at once.
 * Programming changes the words immediately; only busy_until, compared with the scheduler's time,
 * makes it appear to take time.
 */
#include "board/serial_eeprom.h"

#include <climits>

#include "base/load_error.h"
#include "base/scheduler.h"
#include "base/state_fields.h"

serial_eeprom::serial_eeprom() {
    for (uint16_t& w : words) w = 0xffff;
}

// With no clock source time stands at zero, so no start bit is accepted: it must come later than
// select_time.
emu_time serial_eeprom::now() const {
    return clock_source ? clock_source->now() : emu_time_zero;
}

void serial_eeprom::reset() {
    write_protected = 1;
    command = command_none;
    state = state_idle;
    // The pins drop without an event, so a select line still held high counts as a fresh rise when
    // next set.
    select_pin = clock_pin = data_in_pin = 0;
    bit_count = 0;
    command_shift = 0;
    address = 0;
    data_shift = 0;
    busy_until = emu_time_zero;
    select_time = emu_time_zero;
}

void serial_eeprom::set_data_in(int level) {
    data_in_pin = uint8_t(level & 1);
}

void serial_eeprom::set_clock(int level) {
    const uint8_t pin = uint8_t(level & 1);
    if (pin == clock_pin) return;
    clock_pin = pin;
    pin_event(pin ? clock_rise : clock_fall);
}

void serial_eeprom::set_select(int level) {
    const uint8_t pin = uint8_t(level & 1);
    if (pin == select_pin) return;
    select_pin = pin;
    if (pin) select_time = now();
    pin_event(pin ? select_rise : select_fall);
}

int serial_eeprom::data_out() const {
    // Busy shows as 0 only once the chip is selected again; while still in the programming state
    // the output stays 1.
    if (state == state_selected && !ready()) return 0;
    if (state == state_reading) return int(data_shift >> 31);
    return 1;
}

void serial_eeprom::pin_event(int event) {
    switch (state) {
    case state_idle:
        if (event == select_rise) state = state_selected;
        return;
    case state_selected:
        if (event == select_fall) {
            state = state_idle;
        } else if (event == clock_rise && data_in_pin && ready() && select_time < now()) {
            // The start bit; one that comes while busy or at the instant of selection is lost.
            bit_count = 0;
            command_shift = 0;
            state = state_command;
        }
        return;
    default:
        break;
    }
    if (event == select_fall) {
        // Deselecting abandons a partial command or write with no word changed, since storing
        // waits for the last bit. It does not shorten a running busy time.
        state = state_idle;
        return;
    }
    if (event != clock_rise) return;
    switch (state) {
    case state_command:
        command_shift = command_shift * 2 + data_in_pin;
        if (++bit_count == 8) decode_command();
        return;
    case state_reading:
        // The first rise loads the word behind the leading 0; later rises shift 1s in below it,
        // which reach bit 31 only after the word's 16 bits and the 16 zeros under them.
        data_shift = bit_count == 0 ? uint32_t(words[address]) << 16 : data_shift * 2 + 1;
        if (bit_count < INT32_MAX) ++bit_count;   // a read may be clocked for ever
        return;
    case state_write_data:
        data_shift = data_shift * 2 + data_in_pin;
        if (++bit_count == 16) finish_write();
        return;
    default:
        return;
    }
}

void serial_eeprom::decode_command() {
    command = command_none;
    // The first bit received ends up highest: 10 000101 gives 0x85, opcode 2 (read) at address 5.
    address = command_shift & 0x3f;
    bit_count = 0;
    switch ((command_shift >> 6) & 3) {
    case 2:
        command = command_read;
        data_shift = 0;
        state = state_reading;
        return;
    case 1:
        command = command_write;
        data_shift = 0;
        state = state_write_data;
        return;
    case 3:
        command = command_erase;
        if (write_protected) {
            // Idle with select still high ignores clocks, so the next command needs a fall and a
            // new rise of select.
            state = state_idle;
        } else {
            erase_word(address);
            state = state_programming;
        }
        return;
    default:
        break;
    }
    // Opcode 0 has no address; its next two bits pick the operation, so 00 11 0000 (0x30) enables
    // writes.
    address = 0;
    switch ((command_shift >> 4) & 3) {
    case 0:
        command = command_ewds;
        write_protected = 1;
        state = state_idle;
        return;
    case 1:
        command = command_wral;
        // Protection is not looked at yet: the 16 data bits are clocked in either way and
        // finish_write decides.
        data_shift = 0;
        state = state_write_data;
        return;
    case 2:
        command = command_eral;
        if (write_protected) {
            state = state_idle;
        } else {
            erase_all();
            state = state_programming;
        }
        return;
    default:
        command = command_ewen;
        write_protected = 0;
        state = state_idle;
        return;
    }
}

// Runs on the 16th data bit. A protected chip drops the data and goes idle, with no busy time and
// the dirty flag untouched.
void serial_eeprom::finish_write() {
    const uint16_t d = uint16_t(data_shift & 0xffff);
    if ((command != command_write && command != command_wral) || write_protected) {
        state = state_idle;
        return;
    }
    if (command == command_wral) {
        and_all(d);
    } else {
        write_word(address, d);
    }
    state = state_programming;
}

// Every operation that alters words ends here, which is what keeps the dirty flag right. Busy time
// counts from the current clock edge, 1.75 ms for a single word write.
void serial_eeprom::start_busy(int64_t attoseconds) {
    busy_until = emu_time_add(now(), emu_time_from_attoseconds(attoseconds));
    dirty = 1;
}

void serial_eeprom::write_word(uint32_t index, uint16_t value) {
    words[index & 0x3f] = value;
    start_busy(write_busy);
}

// WRAL can only clear bits.
void serial_eeprom::and_all(uint16_t value) {
    // A word 0xff00 written with 0x0ff0 becomes 0x0f00.
    for (uint16_t& w : words) w &= value;
    start_busy(all_busy);
}

void serial_eeprom::erase_word(uint32_t index) {
    words[index & 0x3f] = 0xffff;
    start_busy(erase_busy);
}

void serial_eeprom::erase_all() {
    for (uint16_t& w : words) w = 0xffff;
    start_busy(all_busy);
}

namespace {

// The saved fields in stream order (base/state_fields.h), for the save and the load alike.
template <typename Eeprom, typename V> void walk_eeprom(Eeprom& e, V& v) {
    // The order and widths here are the image format: 128 bytes of words, six single bytes, four
    // 32-bit values and two times make state_size.
    v.field(e.words);
    v.field(e.state);
    v.field(e.select_pin);
    v.field(e.clock_pin);
    v.field(e.data_in_pin);
    v.field(e.write_protected);
    v.field(e.command);
    v.field(e.bit_count);
    v.field(e.command_shift);
    v.field(e.address);
    v.field(e.data_shift);
    v.time(e.busy_until);
    v.time(e.select_time);
}

}  // namespace

void serial_eeprom::save_state(state_writer& w) const {
    field_writer v{w};
    walk_eeprom(*this, v);
}

bool serial_eeprom::load_state(state_reader& r, char* message, size_t message_size) {
    // Read into a copy: what the state does not hold (the dirty flag, the clock source) stays.
    serial_eeprom t = *this;
    field_reader v{r};
    walk_eeprom(t, v);
    const char* fault = nullptr;
    if (r.failed) {
        fault = "is cut short";
    } else if (t.state > state_programming || t.command > command_eral) {
        fault = "holds an unknown protocol state or command";
    } else if (t.select_pin > 1 || t.clock_pin > 1 || t.data_in_pin > 1 || t.write_protected > 1) {
        fault = "holds a pin level other than 0 or 1";
    } else if (t.address >= uint32_t(word_count)) {
        // A read indexes words with the address unmasked, so a larger one would run past the
        // array.
        fault = "addresses a word beyond the 64";
    } else if (t.bit_count < 0 || (t.state == state_command && t.bit_count >= 8) ||
               (t.state == state_write_data && t.bit_count >= 16)) {
        // The shifts test for exactly 8 or 16 bits, so a count already there would step past the
        // test and never finish.
        fault = "holds an impossible bit count";
    } else if (!emu_time_is_valid_point(t.busy_until) || !emu_time_is_valid_point(t.select_time)) {
        fault = "holds a malformed time";
    }
    if (fault) return load_error(message, message_size, "The EEPROM state %s.", fault);
    *this = t;
    return true;
}
