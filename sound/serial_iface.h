// One asynchronous serial line: its data frame, a receive shift register that takes one line
// level per receive-clock tick, a transmit shift register that gives one bit per
// transmit-clock tick, and the two clocks, board timers that tick at twice the bit rate.
// The class itself is attached to no line: a derived channel decides where transmitted bits
// go and what becomes of a received character.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "base/emu_time.h"
#include "base/scheduler.h"
#include "base/state_io.h"

class serial_iface {
public:
    enum : uint8_t { parity_none = 0, parity_odd = 1, parity_even = 2, parity_mark = 3, parity_space = 4 };
    enum : uint8_t { rx_complete = 0x01, rx_waiting = 0x02, rx_receiving = 0x04 };
    enum : uint8_t { tx_empty_flag = 0x01 };

    serial_iface() = default;
    serial_iface(const serial_iface&) = default;
    serial_iface& operator=(const serial_iface&) = default;
    virtual ~serial_iface() = default;

    // Stop codes 0, 1, 2, 3 mean 0, 1, 2 and 2 stop bits; other codes none.
    void set_data_frame(uint8_t start, uint8_t data, uint8_t parity_mode, uint8_t stop_code);
    // A rate of 0 stops the direction's clock for good; each call abandons what is under way.
    void set_rx_rate(uint32_t rate);
    void set_tx_rate(uint32_t rate);
    void receiver_reset();
    void transmitter_reset() { tx_flags |= tx_empty_flag; }

    bool receiving() const { return (rx_flags & rx_receiving) != 0; }
    bool tx_empty() const { return (tx_flags & tx_empty_flag) != 0; }

    // Builds the frame for one byte and starts the transmit clock.
    void load_transmit_frame(uint8_t byte);
    int next_transmit_bit();
    // Takes the character out of the receive shift register into rx_byte and checks parity.
    void extract_character();

    // The receive line changing level while idle: shifted in, and a start bit starts the clock.
    void rx_line_input(uint32_t level);
    // Externally clocked operation: a receive clock falling to 0 samples the line, a transmit
    // clock rising sends a bit; only a change of level counts.
    void rx_clock_input(uint32_t level);
    void tx_clock_input(uint32_t level);

    // The longest frame after the start bit: eight data bits, a parity bit and two stop bits.
    static constexpr uint8_t longest_rx_frame = 8 + 1 + 2;

    // Half a bit time at rate bits per second, rounded up; never for a stopped clock (0).
    static emu_time half_period_for(uint32_t rate);

    static void rx_timer_callback(void* user, int32_t param);
    static void tx_timer_callback(void* user, int32_t param);

    // One sample of the line, and on a complete frame the clock stopped and the character
    // handed on; the receive clock's falling half.
    void receive_tick();
    // The transmit clock's rising half: one bit out, and the end of the frame reported.
    void transmit_tick();

    void save_state(state_writer& w) const;
    // All or nothing: false, the reader marked failed and nothing changed on a bad stream.
    bool load_state(state_reader& r, char* message = nullptr, size_t message_size = 0);
    // The raw reads and the checks of load_state, for a class that stages its own copy.
    void read_state(state_reader& r);
    bool check_state(char* message, size_t message_size) const;

    // 1 where the byte has an odd number of set bits.
    static const std::array<uint8_t, 256> parity_table;

    // Saved, in this order.
    uint8_t start_bits = 0;
    uint8_t data_bits = 0;
    uint8_t parity = parity_none;
    uint8_t stop_bits = 0;
    uint16_t rx_shift = 0x8000;   // a level enters at bit 15, older ones move down
    uint8_t rx_flags = 0;
    uint8_t rx_bit_count = 0;     // since the start bit
    uint8_t rx_frame_bits = 0;    // after the start bit: data, parity, stop
    uint8_t rx_byte = 0;
    uint8_t framing_error = 0;
    uint8_t parity_error = 0;
    uint32_t tx_shift = 0;        // the first bit out is the highest of the frame
    uint8_t tx_flags = tx_empty_flag;
    uint8_t tx_bit_count = 0;
    uint8_t tx_frame_bits = 0;
    emu_time rx_half_period = emu_time_never;
    emu_time tx_half_period = emu_time_never;
    uint32_t rx_line = 0;
    uint32_t tx_clock_phase = 0;
    uint32_t rx_clock_phase = 0;

    // Owned by the board's scheduler; not saved.
    board_timer* rx_timer = nullptr;
    board_timer* tx_timer = nullptr;

    virtual void transmit_bit() {}
    virtual void receive_bit();
    virtual void transmit_complete() {}
    virtual void receive_complete() {}

    // Field visitors shared by every save and load that walks a list of fields.
    struct field_writer {
        state_writer& w;
        template <typename T> void operator()(const T& v) const { w.put(v); }
        void operator()(const emu_time& t) const { save_emu_time(w, t); }
    };
    struct field_reader {
        state_reader& r;
        template <typename T> void operator()(T& v) const { r.get(v); }
        void operator()(emu_time& t) const { t = load_emu_time(r); }
    };

protected:
    static void stop_timer(board_timer* t);
    // Shifts one level in; true when it is a start bit seen while waiting for one.
    bool shift_in(uint32_t level);
    void begin_reception();

private:
    template <typename Self, typename F> static void for_each_saved(Self& s, F&& f) {
        f(s.start_bits); f(s.data_bits); f(s.parity); f(s.stop_bits);
        f(s.rx_shift); f(s.rx_flags); f(s.rx_bit_count); f(s.rx_frame_bits); f(s.rx_byte);
        f(s.framing_error); f(s.parity_error);
        f(s.tx_shift); f(s.tx_flags); f(s.tx_bit_count); f(s.tx_frame_bits);
        f(s.rx_half_period); f(s.tx_half_period);
        f(s.rx_line); f(s.tx_clock_phase); f(s.rx_clock_phase);
    }
};
