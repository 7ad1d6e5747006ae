// The MC68681's serial channels: the registers the program sees (mode, clock select, command,
// status, receive queue, transmit holding register) over the bit engine of serial_iface, and
// the counter/timer's x16 clock for a direction whose select code names it.
#include "sound/duart_channel.h"

#include "base/load_error.h"
#include "sound/mc68681.h"

namespace {

// One step of a x16 prescaler, counted on the counter/timer's rising halves: at 1 it reloads 16
// and puts the bit clock at rest, at 9 it moves the clock to its working level (once).
bool prescaler_step(uint8_t& count, uint32_t& clock_phase, uint32_t rest, uint32_t working) {
    const uint8_t t = count--;
    if (t == 1) {
        count = 16;
        clock_phase = rest;
        return false;
    }
    if (t != 9 || clock_phase == working) return false;
    clock_phase = working;
    return true;
}

}  // namespace

// ---- channel ----

// The chip's reset runs the four reset commands, each with its status update, then sets the
// reset frame; the mode registers and the bit times stay as they were.
void duart_channel::reset() {
    command(0x10);
    command(0x20);
    command(0x30);
    command(0x40);
    set_data_frame(1, 8, parity_none, 1);
    tx_baud = rx_baud = 0;
    csr = 0;
    break_active = 0;
}

// The pointer moves from mr1 to mr2 on the first access and stays there until a command 1.
uint8_t duart_channel::read_mode() {
    if (mr_pointer) return mr2;
    mr_pointer = 1;
    return mr1;
}

void duart_channel::write_mode(uint8_t data) {
    if (mr_pointer) {
        mr2 = data;
    } else {
        mr1 = data;
        mr_pointer = 1;
    }
    uint8_t mode = parity_none;
    switch ((mr1 >> 3) & 3) {
    case 0: mode = (mr1 & 4) ? parity_odd : parity_even; break;
    case 1: mode = (mr1 & 4) ? parity_mark : parity_space; break;
    default: break;
    }
    set_data_frame(1, static_cast<uint8_t>((mr1 & 3) + 5), mode, (mr2 & 0x08) ? 2 : 1);
    update_status();
}

void duart_channel::write_clock_select(uint8_t data) {
    csr = data;
    tx_baud = owner->bit_rate(channel_index, data & 0x0F);
    rx_baud = owner->bit_rate(channel_index, data >> 4);
    set_rx_rate(rx_baud);
    set_tx_rate(tx_baud);
}

void duart_channel::command(uint8_t data) {
    mc68681_duart& d = *owner;
    cr = data;
    switch ((data >> 4) & 7) {
    case 1:
        mr_pointer = 0;
        break;
    case 2:
        rx_enabled = 0;
        sr &= 0x0E;
        queue_read = queue_write = queue_count = 0;
        receiver_reset();
        break;
    case 3:
        sr &= static_cast<uint8_t>(~(sr_tx_ready | sr_tx_empty));
        d.set_isr_bits(isr_tx_ready(), false);
        transmitter_reset();
        tx_ready_delay = 0xFF;
        tx_holding_full = 0;
        break;
    case 4:
        sr &= 0x0F;
        break;
    case 5:
        d.set_isr_bits(isr_break(), false);
        break;
    case 6:
        if (break_active) break;
        break_active = 1;
        if (local_loopback()) {
            d.set_isr_bits(isr_break(), true);
            queue_character(sr_received_break, 0);
        }
        break;
    case 7:
        if (!break_active) break;
        break_active = 0;
        if (local_loopback()) d.set_isr_bits(isr_break(), true);
        break;
    default:
        break;
    }
    if (data & 0x01) rx_enabled = 1;
    if (data & 0x02) {
        rx_enabled = 0;
        sr &= static_cast<uint8_t>(~sr_rx_ready);
    }
    if ((data & 0x04) && !(sr & sr_tx_ready)) {
        sr |= sr_tx_ready | sr_tx_empty;
        tx_holding_full = 0;
        d.set_isr_bits(isr_tx_ready(), true);
    }
    if (data & 0x08) {
        sr &= static_cast<uint8_t>(~(sr_tx_ready | sr_tx_empty));
        tx_holding_full = 0;
        d.set_isr_bits(isr_tx_ready(), false);
    }
    update_status();
}

void duart_channel::update_status() {
    mc68681_duart& d = *owner;
    // Automatic echo and remote loopback keep the transmitter from the program.
    if (mr2 & 0x40) {
        sr &= static_cast<uint8_t>(~sr_tx_ready);
        d.set_isr_bits(isr_tx_ready(), false);
    } else {
        d.set_isr_bits(isr_tx_ready(), (sr & sr_tx_ready) != 0);
    }
    const uint8_t receiver_bit = (mr1 & 0x40) ? sr_full : sr_rx_ready;
    d.set_isr_bits(isr_receiver(), (sr & receiver_bit) != 0);
}

// ---- receive queue ----

void duart_channel::queue_character(uint8_t status, uint8_t data) {
    int32_t position = queue_write;
    if (queue_count >= 4) {
        // Overrun: the newest entry is replaced and the write position stays.
        sr |= sr_overrun;
        position = queue_write == 0 ? 3 : queue_write - 1;
    } else {
        queue_write = position >= 3 ? 0 : position + 1;
    }
    rx_queue[position] = static_cast<uint16_t>(status * 256 + data);
    if (queue_count < 4) {
        ++queue_count;
        if (queue_count == 3) sr |= sr_full;
        if (queue_count == 1) {
            if (!(mr1 & 0x20)) sr &= 0x1F;
            sr |= static_cast<uint8_t>(sr_rx_ready | status);
        }
    }
    update_status();
}

uint8_t duart_channel::read_receiver() {
    if (queue_count == 0) return 0;
    const uint8_t data = static_cast<uint8_t>(rx_queue[queue_read] & 0xFF);
    queue_read = queue_read >= 3 ? 0 : queue_read + 1;
    --queue_count;
    if (queue_count == 2) sr &= static_cast<uint8_t>(~sr_full);
    // Outside block error mode the error bits belong to the character at the head.
    if (!(mr1 & 0x20)) sr &= 0x1F;
    if (queue_count == 0) {
        sr &= static_cast<uint8_t>(~sr_rx_ready);
    } else {
        sr |= static_cast<uint8_t>(rx_queue[queue_read] >> 8);
    }
    update_status();
    return data;
}

void duart_channel::receive_complete() {
    extract_character();
    // A disabled receiver drops the character without a word.
    if (!rx_enabled) return;
    queue_character(static_cast<uint8_t>(framing_error * 64 + parity_error * 32), rx_byte);
}

// ---- transmitter ----

// An idle transmitter takes the byte at once; a busy one holds it until its frame ends.
void duart_channel::write_transmitter(uint8_t data) {
    if (!(sr & sr_tx_ready)) return;
    sr &= static_cast<uint8_t>(~(sr_tx_ready | sr_tx_empty));
    if (tx_empty()) {
        load_transmit_frame(data);
        tx_ready_delay = 0;
    } else {
        tx_holding = data;
        tx_holding_full = 1;
    }
    update_status();
}

// The holding register frees up two bits into a frame, not when the frame is loaded.
void duart_channel::transmit_bit() {
    const int bit = next_transmit_bit();
    // In the other modes nothing is on the line to hear it.
    if (local_loopback()) rx_line_input(static_cast<uint32_t>(bit));
    ++tx_ready_delay;
    if (tx_ready_delay >= 2 && !tx_holding_full) {
        sr |= sr_tx_ready;
        update_status();
    }
}

// At the end of a frame: the held byte goes out next, or the transmitter is empty.
void duart_channel::transmit_complete() {
    if (sr & sr_tx_ready) {
        sr |= sr_tx_empty;
        update_status();
        return;
    }
    load_transmit_frame(tx_holding);
    tx_ready_delay = 0;
    tx_holding_full = 0;
}

// The counter/timer as a x16 bit clock: 16 full square-wave periods a bit.
void duart_channel::counter_timer_clock(uint32_t ct_phase) {
    if ((csr & 0x0F) == code_counter_timer && ct_phase == 1) {
        if (prescaler_step(tx_x16_count, tx_clock_phase, 0, 1)) transmit_tick();
    }
    if ((csr >> 4) != code_counter_timer) return;
    if (!receiving()) {
        // Idle: the count starts over so the first sample lands a bit and a half in.
        rx_x16_count = 32;
        rx_clock_phase = 1;
    } else if (ct_phase == 1) {
        if (prescaler_step(rx_x16_count, rx_clock_phase, 1, 0)) receive_tick();
    }
}

// ---- channel state ----

void duart_channel::save_state(state_writer& w) const {
    serial_iface::save_state(w);
    for_each_saved(*this, field_writer{w});
}

void duart_channel::read_state(state_reader& r) {
    serial_iface::read_state(r);
    for_each_saved(*this, field_reader{r});
}

bool duart_channel::check_state(char* message, size_t size) const {
    if (!serial_iface::check_state(message, size)) return false;
    // Reset and the mode registers give every frame one start bit, 5 to 8 data bits and one or
    // two stop bits. An empty frame would load a transmitter with no bits to send, a state whose
    // save the load refuses.
    if (start_bits != 1 || data_bits < 5 || stop_bits < 1) {
        return load_error(message, size, "A DUART channel's saved data frame is not one its mode registers give.");
    }
    if (queue_read < 0 || queue_read > 3 || queue_write < 0 || queue_write > 3 || queue_count < 0 ||
        queue_count > 4 || (queue_read + queue_count) % 4 != queue_write) {
        return load_error(message, size, "A DUART channel's saved receive queue positions are out of range.");
    }
    return true;
}
