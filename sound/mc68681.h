// The sound board's MC68681 dual UART: its registers, its interrupt output, its output port and
// its counter/timer; the two serial channels are duart_channel. To the sound program it is
// mostly a timer and an interrupt source: the counter/timer and the channels raise the 68000's
// level 6, and the output port runs or holds the effects processor.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/scheduler.h"
#include "base/state_io.h"
#include "sound/duart_channel.h"

// Board timer ids of the counter/timer and of each channel's bit clocks.
enum : int32_t {
    duart_counter_timer_id = 9,
    duart_a_rx_timer_id = 10,
    duart_a_tx_timer_id = 11,
    duart_b_rx_timer_id = 12,
    duart_b_tx_timer_id = 13,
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

    // The time of the last count started and what it was worked out from: in timer mode every
    // expiry starts the same count again. Not saved.
    uint32_t ct_count_ = 0;
    uint32_t ct_rate_ = 0;
    emu_time ct_time_ = emu_time_never;

    template <typename Self, typename F> static void for_each_saved(Self& s, F&& f) {
        f(s.acr); f(s.imr); f(s.isr); f(s.opcr); f(s.opr); f(s.ct_preload); f(s.ipcr); f(s.ip);
        f(s.ct_phase); f(s.irq_state); f(s.iack_done); f(s.ivr);
    }
};
