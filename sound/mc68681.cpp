// The MC68681 chip itself: its sixteen registers, the interrupt vector, the output port and the
// counter/timer. The channels are in duart_channel.cpp, and what both use (the bit rates, the
// interrupt status and what follows it) in duart_status.cpp.
#include "sound/mc68681.h"

#include "base/load_error.h"

// ---- chip ----

mc68681_duart::mc68681_duart() { link_channels(); }

void mc68681_duart::link_channels() {
    channel_a.owner = this;
    channel_a.channel_index = 0;
    channel_b.owner = this;
    channel_b.channel_index = 1;
}

void mc68681_duart::rebuild() {
    *this = mc68681_duart();
    link_channels();
}

void mc68681_duart::start(board_scheduler& scheduler, uint32_t clock_hz) {
    clock = clock_hz;
    ct_timer = scheduler.create_timer(&counter_timer_callback, this, duart_counter_timer_id);
    link_channels();
    duart_channel* channels[2] = {&channel_a, &channel_b};
    for (int32_t i = 0; i < 2; ++i) {
        duart_channel& c = *channels[i];
        void* serial = static_cast<serial_iface*>(&c);
        c.rx_timer = scheduler.create_timer(&serial_iface::rx_timer_callback, serial, duart_a_rx_timer_id + 2 * i);
        c.tx_timer = scheduler.create_timer(&serial_iface::tx_timer_callback, serial, duart_a_tx_timer_id + 2 * i);
        c.rx_clock_phase = 0;
        c.tx_clock_phase = 0;
    }
}

void mc68681_duart::set_callbacks(irq_function irq, output_function output, void* user_pointer) {
    irq_callback = irq;
    output_callback = output;
    user = user_pointer;
}

void mc68681_duart::set_input_clocks(uint32_t ip0, uint32_t ip1, uint32_t ip2, uint32_t ip3) {
    ip_clocks[0] = ip0;
    ip_clocks[1] = ip1;
    ip_clocks[2] = ip2;
    ip_clocks[3] = ip3;
}

void mc68681_duart::reset() {
    ct_preload = 0;
    ipcr = irq_state = acr = imr = isr = opcr = opr = 0;
    if (irq_callback) irq_callback(user, 0);
    if (output_callback) output_callback(user, 0xFF);
    iack_done = 0;
    ivr = 0x0F;
    // Mode registers, bit times and timers stay as they are: the counter/timer runs on through
    // a reset as it was armed.
    channel_a.reset();
    channel_b.reset();
}

uint8_t mc68681_duart::iack_vector() {
    iack_done = 1;
    return ivr;
}

// ---- counter/timer ----

uint32_t mc68681_duart::counter_rate() const {
    const uint32_t source = (acr >> 4) & 3;
    if (acr & 0x40) return source == 3 ? clock / 16 : clock;
    switch (source) {
    case 0: return clock;
    case 1: return channel_a.tx_baud;
    case 2: return channel_b.tx_baud;
    default: return clock / 16;
    }
}

// In timer mode every expiry starts the count again: at the fastest rates that is millions of
// times a second, so the time of the last count is kept and not divided out again.
void mc68681_duart::counter_start(uint32_t count) {
    const uint32_t rate = counter_rate();
    if (count != ct_count_ || rate != ct_rate_) {
        ct_count_ = count;
        ct_rate_ = rate;
        ct_time_ = emu_time_from_cycles(count, rate);
    }
    if (ct_timer) ct_timer->schedule(ct_time_, 0, emu_time_never);
}

uint8_t mc68681_duart::counter_start_command() {
    if (acr & 0x40) ct_phase = 0;
    counter_start(ct_preload ? ct_preload : 1);
    return 0xFF;
}

uint8_t mc68681_duart::counter_stop_command() {
    if (!(acr & 0x40)) {
        if (ct_timer) ct_timer->enable(false);
        // The pin follows without the board being told.
        if ((opcr & 0x0C) == 0x04) opr &= static_cast<uint8_t>(~0x08);
    }
    if (isr & isr_counter_ready) {
        isr &= static_cast<uint8_t>(~isr_counter_ready);
        update_interrupts();
    }
    return 0xFF;
}

uint16_t mc68681_duart::counter_value() const {
    const emu_time left = ct_timer ? ct_timer->remaining() : emu_time_never;
    return static_cast<uint16_t>(emu_time_mul(left, counter_rate()).seconds);
}

void mc68681_duart::counter_timer_callback(void* user, int32_t) {
    static_cast<mc68681_duart*>(user)->counter_timer_expired();
}

// Every expiry is fired, however fast the timer runs: each one ends the CPUs' slice, and where
// slices end decides what each CPU sees of the other and of the chip.
void mc68681_duart::counter_timer_expired() {
    if (!(acr & 0x40)) {
        if ((opcr & 0x0C) == 0x04) opr |= 0x08;
        set_isr_bits(isr_counter_ready, true);
        // The counter runs on from its full count, not from the preload.
        counter_start(0xFFFF);
        return;
    }
    // Timer mode: a square wave that flips at every expiry.
    ct_phase = ct_phase ? 0 : 1;
    if ((opcr & 0x0C) == 0x04) {
        opr ^= 0x08;
        tell_output();
    }
    if (channel_a.clocked_by_counter()) channel_a.counter_timer_clock(ct_phase);
    if (channel_b.clocked_by_counter()) channel_b.counter_timer_clock(ct_phase);
    // Once per full square-wave period.
    if (ct_phase == 0) set_isr_bits(isr_counter_ready, true);
    counter_start(ct_preload ? ct_preload : 1);
}

void mc68681_duart::write_acr(uint8_t data) {
    const uint8_t changed = acr ^ data;
    acr = data;
    if (changed & 0x40) {
        if (acr & 0x40) {
            ct_phase = 0;
            counter_start(ct_preload ? ct_preload : 1);
        } else if (ct_timer) {
            ct_timer->schedule(emu_time_never, 0, emu_time_never);
        }
    }
    if (((ipcr >> 4) & acr & 0x0F) && !(isr & isr_input_change)) {
        isr |= isr_input_change;
        update_interrupts();
    }
    // The baud-rate set may have changed under both channels.
    channel_a.write_clock_select(channel_a.csr);
    channel_b.write_clock_select(channel_b.csr);
    channel_a.update_status();
    channel_b.update_status();
}

// ---- registers ----

uint8_t mc68681_duart::read(uint32_t reg) {
    switch (reg & 0x0F) {
    case 0: return channel_a.read_mode();
    case 1: return channel_a.sr;
    case 2: return 0xFF;
    case 3: return channel_a.read_receiver();
    case 4: {
        const uint8_t value = ipcr;
        ipcr &= 0x0F;
        if (isr & isr_input_change) {
            isr &= static_cast<uint8_t>(~isr_input_change);
            update_interrupts();
        }
        return value;
    }
    case 5: return isr;
    case 6: return static_cast<uint8_t>(counter_value() >> 8);
    case 7: return static_cast<uint8_t>(counter_value() & 0xFF);
    case 8: return channel_b.read_mode();
    case 9: return channel_b.sr;
    case 10: return 0x61;
    case 11: return channel_b.read_receiver();
    case 12: return ivr;
    case 13: return static_cast<uint8_t>(ip | 0x80 | (iack_done ? 0 : 0x40));
    case 14: return counter_start_command();
    default: return counter_stop_command();
    }
}

void mc68681_duart::write(uint32_t reg, uint8_t data) {
    switch (reg & 0x0F) {
    case 0: channel_a.write_mode(data); break;
    case 1: channel_a.write_clock_select(data); break;
    case 2: channel_a.command(data); break;
    case 3: channel_a.write_transmitter(data); break;
    case 4: write_acr(data); break;
    case 5:
        imr = data;
        update_interrupts();
        break;
    case 6: ct_preload = static_cast<uint16_t>((ct_preload & 0x00FF) | (data << 8)); break;
    case 7: ct_preload = static_cast<uint16_t>((ct_preload & 0xFF00) | data); break;
    case 8: channel_b.write_mode(data); break;
    case 9: channel_b.write_clock_select(data); break;
    case 10: channel_b.command(data); break;
    case 11: channel_b.write_transmitter(data); break;
    case 12: ivr = data; break;
    case 13: opcr = data; break;
    case 14:
        opr |= data;
        tell_output();
        break;
    default:
        opr &= static_cast<uint8_t>(~data);
        tell_output();
        break;
    }
}

// ---- state ----

void mc68681_duart::save_state(state_writer& w) const {
    for_each_saved(*this, serial_iface::field_writer{w});
    channel_a.save_state(w);
    channel_b.save_state(w);
}

bool mc68681_duart::load_state(state_reader& r, char* message, size_t message_size) {
    mc68681_duart staged(*this);
    for_each_saved(staged, serial_iface::field_reader{r});
    staged.channel_a.read_state(r);
    staged.channel_b.read_state(r);
    if (r.failed) return load_error(message, message_size, "The DUART state is cut short.");
    if (!staged.channel_a.check_state(message, message_size) ||
        !staged.channel_b.check_state(message, message_size)) {
        r.failed = true;
        return false;
    }
    // A bit time no clock select gives would tick the serial timers at any rate at all.
    for (const duart_channel* c : {&staged.channel_a, &staged.channel_b}) {
        if (!is_bit_half_period(c->rx_half_period) || !is_bit_half_period(c->tx_half_period)) {
            r.failed = true;
            return load_error(message, message_size, "A DUART channel's saved bit time is not one its clocks give.");
        }
    }
    // The copy's channels already name this object as their owner; the board restores the
    // timers.
    *this = staged;
    return true;
}
