// One of the MC68681's two serial channels: its mode, status, command and clock-select
// registers, its four-entry receive queue and its transmit holding register, over the serial
// bit engine it derives from. Nothing is wired to the channels' lines on this board, so a
// channel only ever hears itself, in local loopback; in the other modes its bits go nowhere.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/state_io.h"
#include "sound/serial_iface.h"

class mc68681_duart;

class duart_channel : public serial_iface {
public:
    // Status register bits.
    enum : uint8_t {
        sr_rx_ready = 0x01, sr_full = 0x02, sr_tx_ready = 0x04, sr_tx_empty = 0x08,
        sr_overrun = 0x10, sr_parity_error = 0x20, sr_framing_error = 0x40, sr_received_break = 0x80,
    };
    // The clock-select code of a direction clocked by the counter/timer in timer mode.
    static constexpr uint32_t code_counter_timer = 13;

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
    // The channel's bits of the chip's interrupt status, and the transmitter's lock-out in
    // the echo modes, from sr and the mode registers.
    void update_status();

    // Whether either direction takes its bit clock from the counter/timer.
    bool clocked_by_counter() const {
        return (csr & 0x0F) == code_counter_timer || (csr >> 4) == code_counter_timer;
    }
    // One counter/timer expiry in timer mode, for a channel clocked_by_counter.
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
