// The sound board's MC68681 dual UART. To the sound program it is mostly a timer and an
// interrupt source: its counter/timer and its channels raise the 68000's level 6, and its
// output port runs or holds the effects processor. Nothing is wired to the channels' lines or
// to the input port, so a channel only ever hears itself, in local loopback.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/fast_path.h"
#include "base/scheduler.h"
#include "base/state_io.h"
#include "sound/serial_iface.h"

class mc68681_duart;

// Board timer ids of the counter/timer and of each channel's bit clocks.
enum : int32_t {
    duart_counter_timer_id = 9,
    duart_a_rx_timer_id = 10,
    duart_a_tx_timer_id = 11,
    duart_b_rx_timer_id = 12,
    duart_b_tx_timer_id = 13,
};

class duart_channel : public serial_iface {
public:
    // Status register bits.
    enum : uint8_t {
        sr_rx_ready = 0x01, sr_full = 0x02, sr_tx_ready = 0x04, sr_tx_empty = 0x08,
        sr_overrun = 0x10, sr_parity_error = 0x20, sr_framing_error = 0x40, sr_received_break = 0x80,
    };

    void transmit_bit() override;
    void transmit_complete() override;
    void receive_complete() override;

    void reset();
    uint8_t read_mode();
    void write_mode(uint8_t data);
    void write_clock_select(uint8_t data);
    void command(uint8_t data);
    uint8_t read_receiver();
    void write_transmitter(uint8_t data);
    void queue_character(uint8_t status, uint8_t data);
    void update_status();
    // One counter/timer expiry in timer mode, for a direction clocked by it (select code 13).
    void counter_timer_clock(uint32_t ct_phase);

    bool local_loopback() const { return (mr2 & 0xC0) == 0x80; }

    void save_state(state_writer& w) const;
    void read_state(state_reader& r);
    bool check_state(char* message, size_t message_size) const;

    uint8_t cr = 0;
    uint8_t csr = 0;              // bits 0-3 transmitter code, 4-7 receiver code
    uint8_t mr1 = 0;
    uint8_t mr2 = 0;
    uint8_t mr_pointer = 0;       // 0: mode accesses go to mr1, 1: to mr2
    uint8_t sr = 0;
    uint32_t tx_baud = 0;
    uint32_t rx_baud = 0;
    uint8_t rx_enabled = 0;
    uint16_t rx_queue[4] = {};    // status * 256 + data
    int32_t queue_read = 0;
    int32_t queue_write = 0;
    int32_t queue_count = 0;
    int32_t channel_index = 0;    // 0 for A, 1 for B; not saved
    uint8_t tx_holding = 0;
    uint8_t tx_holding_full = 0;
    uint8_t break_active = 0;
    uint8_t tx_ready_delay = 0xFF;   // bits sent since the transmitter was loaded
    uint8_t rx_x16_count = 0;
    uint8_t tx_x16_count = 0;
    mc68681_duart* owner = nullptr;  // not saved

private:
    // This channel's bits in the interrupt status register.
    uint8_t isr_tx_ready() const { return static_cast<uint8_t>(0x01 << (4 * channel_index)); }
    uint8_t isr_receiver() const { return static_cast<uint8_t>(0x02 << (4 * channel_index)); }
    uint8_t isr_break() const { return static_cast<uint8_t>(0x04 << (4 * channel_index)); }

    template <typename Self, typename F> static void for_each_saved(Self& s, F&& f) {
        f(s.cr); f(s.csr); f(s.mr1); f(s.mr2); f(s.mr_pointer); f(s.sr);
        f(s.tx_baud); f(s.rx_baud); f(s.rx_enabled); f(s.rx_queue);
        f(s.queue_read); f(s.queue_write); f(s.queue_count);
        f(s.tx_holding); f(s.tx_holding_full); f(s.break_active); f(s.tx_ready_delay);
        f(s.rx_x16_count); f(s.tx_x16_count);
    }
};

class mc68681_duart {
public:
    using irq_function = void (*)(void* user, int state);        // 1 asserts, 0 clears
    using output_function = void (*)(void* user, uint8_t pins);  // the complement of opr

    // Interrupt status bits of the whole chip.
    enum : uint8_t { isr_counter_ready = 0x08, isr_input_change = 0x80 };

    mc68681_duart();
    // A copy's channels still name the original as their owner; only load_state copies,
    // and rebuild links them again.

    // Back to the state of a new object: everything zero, ivr 0x0F, no callbacks, no timers.
    void rebuild();
    // Creates the five timers on the scheduler; the clock is the chip's crystal in Hz.
    void start(board_scheduler& scheduler, uint32_t clock_hz);
    void set_callbacks(irq_function irq, output_function output, void* user_pointer);
    void set_input_clocks(uint32_t ip0, uint32_t ip1, uint32_t ip2, uint32_t ip3);
    void reset();

    uint8_t read(uint32_t reg);
    void write(uint32_t reg, uint8_t data);
    // The 68000 acknowledging level 6.
    uint8_t iack_vector();

    static void counter_timer_callback(void* user, int32_t param);

    // In timer mode with a period under closed_form_period, the counter/timer is armed only for
    // the expiries that change what someone sees: one that sets the counter-ready bit while it
    // is clear. The square wave's other flips (its phase, and pin 3 when that follows it and
    // no one watches the pin) are worked out when they are read or the timer changes, and so
    // is the count; with a channel clocked by the timer every expiry fires. A slower timer
    // fires every expiry. On by default; not saved.
    static constexpr emu_time closed_form_period{0, 20 * (attoseconds_per_second / 1'000'000)};
    fast_path_switch closed_form_timer;
    // Times the counter/timer was armed past the expiries it works out, since construction.
    uint64_t closed_form_arms = 0;
    // The output pins whose changes someone acts on, for the closed form: all until the board
    // says otherwise.
    uint8_t output_pins_watched = 0xFF;
    // Arms the counter/timer for its very next expiry, as it is when every expiry fires, the
    // flips before now worked out. The board does this at the end of each frame, so that a
    // state saved between frames holds the timer as every build arms it.
    void settle_counter_timer();

    void save_state(state_writer& w) const;
    // All or nothing: false, the reader marked failed and nothing changed on a bad stream.
    bool load_state(state_reader& r, char* message = nullptr, size_t message_size = 0);

    // Used by the channels.
    void set_isr_bits(uint8_t mask, bool on);
    void update_interrupts();
    uint32_t bit_rate(int32_t channel, uint32_t code) const;
    // True for never and for half a bit time at a rate some clock-select code can give a
    // channel: a serial timer ticks at no other period.
    bool is_bit_half_period(emu_time t) const;

    irq_function irq_callback = nullptr;
    output_function output_callback = nullptr;
    void* user = nullptr;
    duart_channel channel_a;
    duart_channel channel_b;
    board_timer* ct_timer = nullptr;
    uint32_t clock = 0;
    uint32_t ip_clocks[4] = {};

    // Saved, in this order.
    uint8_t acr = 0;
    uint8_t imr = 0;
    uint8_t isr = 0;
    uint8_t opcr = 0;
    uint8_t opr = 0;
    uint16_t ct_preload = 0;
    uint8_t ipcr = 0;
    uint8_t ip = 0;           // nothing drives the input pins
    uint32_t ct_phase = 0;    // square-wave phase in timer mode
    uint8_t irq_state = 0;
    uint8_t iack_done = 0;
    uint8_t ivr = 0x0F;

private:
    void link_channels();
    void tell_output();
    void write_acr(uint8_t data);
    uint32_t counter_rate() const;
    void counter_start(uint32_t count);
    uint8_t counter_start_command();
    uint8_t counter_stop_command();
    uint16_t counter_value() const;
    void counter_timer_expired();
    emu_time now() const;
    emu_time counter_period() const;
    uint64_t expiries_worked_out_by(emu_time t) const;
    void advance_counter(uint64_t expiries);
    void catch_up_counter();
    void arm_counter_after_expiry(emu_time at);

    // The closed form's own record, never saved: whether it is in force, the last expiry
    // fired or worked out, the period, and the expiry the timer is armed for (never: none).
    bool ct_closed_form_ = false;
    emu_time ct_last_{};
    emu_time ct_period_{};
    emu_time ct_armed_for_ = emu_time_never;

    template <typename Self, typename F> static void for_each_saved(Self& s, F&& f) {
        f(s.acr); f(s.imr); f(s.isr); f(s.opcr); f(s.opr); f(s.ct_preload); f(s.ipcr); f(s.ip);
        f(s.ct_phase); f(s.irq_state); f(s.iack_done); f(s.ivr);
    }
};
