#include "sound/mc68681.h"

#include <cstdio>

namespace {

// Bit rates by clock-select code; 0 where the direction is clocked otherwise or not at all.
constexpr uint32_t rate_set_1[16] = {50, 110, 134, 200, 300, 600, 1200, 1050,
                                     2400, 4800, 7200, 9600, 38400, 0, 0, 0};
constexpr uint32_t rate_set_2[16] = {75, 110, 134, 150, 300, 600, 1200, 2000,
                                     2400, 4800, 1800, 9600, 19200, 0, 0, 0};

// The select code of a direction clocked by the counter/timer.
constexpr uint32_t code_counter_timer = 13;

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

bool refuse(char* message, size_t size, const char* text) {
    if (message && size) std::snprintf(message, size, "%s", text);
    return false;
}

__int128 attoseconds_of(emu_time t) { return __int128(t.seconds) * attoseconds_per_second + t.attoseconds; }

// n periods, for the n expiries of a counter/timer since one of them.
emu_time times(emu_time period, uint64_t n) {
    const __int128 total = attoseconds_of(period) * n;
    if (total >= __int128(emu_time_never_seconds) * attoseconds_per_second) return emu_time_never;
    return {int32_t(total / attoseconds_per_second), int64_t(total % attoseconds_per_second)};
}

}  // namespace

// ---- channel ----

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
        return refuse(message, size, "A DUART channel's saved data frame is not one its mode registers give.");
    }
    if (queue_read < 0 || queue_read > 3 || queue_write < 0 || queue_write > 3 || queue_count < 0 ||
        queue_count > 4 || (queue_read + queue_count) % 4 != queue_write) {
        return refuse(message, size, "A DUART channel's saved receive queue positions are out of range.");
    }
    return true;
}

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
    // The timer runs on through a reset as it was armed.
    settle_counter_timer();
    ct_preload = 0;
    ipcr = irq_state = acr = imr = isr = opcr = opr = 0;
    if (irq_callback) irq_callback(user, 0);
    if (output_callback) output_callback(user, 0xFF);
    iack_done = 0;
    ivr = 0x0F;
    // Mode registers, bit times and timers stay as they are.
    channel_a.reset();
    channel_b.reset();
}

namespace {

uint32_t rate_of(uint8_t acr, uint32_t external, uint32_t code) {
    code &= 0x0F;
    if (acr & 0x80) return rate_set_2[code];
    // Codes 14 and 15 take the channel's clock pin, divided by 16 and undivided.
    if (code == 14) return external / 16;
    if (code == 15) return external;
    return rate_set_1[code];
}

}  // namespace

uint32_t mc68681_duart::bit_rate(int32_t channel, uint32_t code) const {
    return rate_of(acr, ip_clocks[channel == 0 ? 0 : 2], code);
}

bool mc68681_duart::is_bit_half_period(emu_time t) const {
    if (emu_time_is_never(t)) return t == emu_time_never;
    for (uint32_t external : {ip_clocks[0], ip_clocks[2]})
        for (uint8_t set : {uint8_t(0), uint8_t(0x80)})
            for (uint32_t code = 0; code < 16; ++code)
                if (t == serial_iface::half_period_for(rate_of(set, external, code))) return true;
    return false;
}

void mc68681_duart::tell_output() {
    catch_up_counter();
    if (output_callback) output_callback(user, static_cast<uint8_t>(~opr));
}

void mc68681_duart::set_isr_bits(uint8_t mask, bool on) {
    const uint8_t next = on ? static_cast<uint8_t>(isr | mask) : static_cast<uint8_t>(isr & ~mask);
    if (next == isr) return;
    isr = next;
    update_interrupts();
}

void mc68681_duart::update_interrupts() {
    const bool pending = (isr & imr) != 0;
    if (pending && !irq_state) {
        irq_state = 1;
        if (irq_callback) irq_callback(user, 1);
    } else if (!pending && irq_state) {
        irq_state = 0;
        if (irq_callback) irq_callback(user, 0);
    }
    if (opcr >= 0x10) {
        // Output pins 4-7 may show receiver and transmitter readiness instead of opr.
        auto follow = [this](uint8_t opcr_bit, uint8_t opr_bit, uint8_t isr_bit) {
            if (!(opcr & opcr_bit)) return;
            opr = (isr & isr_bit) ? static_cast<uint8_t>(opr | opr_bit) : static_cast<uint8_t>(opr & ~opr_bit);
        };
        follow(0x10, 0x10, 0x02);
        follow(0x20, 0x20, 0x20);
        follow(0x40, 0x40, 0x01);
        follow(0x80, 0x80, 0x10);
        tell_output();
    }
    if (!pending) iack_done = 0;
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

void mc68681_duart::counter_start(uint32_t count) {
    if (ct_timer) ct_timer->schedule(emu_time_from_cycles(count, counter_rate()), 0, emu_time_never);
}

uint8_t mc68681_duart::counter_start_command() {
    catch_up_counter();
    ct_closed_form_ = false;
    ct_armed_for_ = emu_time_never;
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
        // The next full period sets the bit again: the timer is armed for it.
        if (ct_closed_form_) {
            catch_up_counter();
            ct_armed_for_ = emu_time_add(ct_last_, ct_phase ? ct_period_ : emu_time_add(ct_period_, ct_period_));
            ct_timer->schedule(emu_time_sub(ct_armed_for_, now()), 0, emu_time_never);
        }
    }
    return 0xFF;
}

uint16_t mc68681_duart::counter_value() const {
    emu_time left = ct_timer ? ct_timer->remaining() : emu_time_never;
    if (ct_closed_form_) {
        // To the expiry after the last one due by now; zero while the armed one is due.
        const emu_time t = now();
        const uint64_t due = expiries_worked_out_by(t);
        const emu_time next = emu_time_add(ct_last_, times(ct_period_, due + 1));
        left = next <= t ? emu_time_zero : emu_time_sub(next, t);
    }
    return static_cast<uint16_t>(emu_time_mul(left, counter_rate()).seconds);
}

void mc68681_duart::counter_timer_callback(void* user, int32_t) {
    static_cast<mc68681_duart*>(user)->counter_timer_expired();
}

void mc68681_duart::counter_timer_expired() {
    if (!(acr & 0x40)) {
        if ((opcr & 0x0C) == 0x04) opr |= 0x08;
        set_isr_bits(isr_counter_ready, true);
        // The counter runs on from its full count, not from the preload.
        counter_start(0xFFFF);
        return;
    }
    emu_time at = now();
    if (ct_closed_form_) {
        // The expiry armed for fires as every expiry does; the flips before it are worked out.
        at = ct_armed_for_;
        advance_counter(expiries_worked_out_by(at));
        ct_closed_form_ = false;
        ct_armed_for_ = emu_time_never;
    }
    ct_phase = ct_phase ? 0 : 1;
    if ((opcr & 0x0C) == 0x04) {
        opr ^= 0x08;
        tell_output();
    }
    channel_a.counter_timer_clock(ct_phase);
    channel_b.counter_timer_clock(ct_phase);
    // Once per full square-wave period.
    if (ct_phase == 0) set_isr_bits(isr_counter_ready, true);
    arm_counter_after_expiry(at);
}

emu_time mc68681_duart::now() const { return ct_timer->owner->now(); }

emu_time mc68681_duart::counter_period() const {
    return emu_time_from_cycles(ct_preload ? ct_preload : 1, counter_rate());
}

// The expiries after ct_last_ up to t, short of the one the timer is armed for, which fires.
uint64_t mc68681_duart::expiries_worked_out_by(emu_time t) const {
    if (t < ct_last_) return 0;
    const __int128 period = attoseconds_of(ct_period_);
    uint64_t n = uint64_t(attoseconds_of(emu_time_sub(t, ct_last_)) / period);
    if (!emu_time_is_never(ct_armed_for_)) {
        const uint64_t armed = uint64_t(attoseconds_of(emu_time_sub(ct_armed_for_, ct_last_)) / period);
        if (n >= armed) n = armed - 1;
    }
    return n;
}

void mc68681_duart::advance_counter(uint64_t expiries) {
    ct_last_ = emu_time_add(ct_last_, times(ct_period_, expiries));
    if (expiries & 1) {
        ct_phase = ct_phase ? 0 : 1;
        if ((opcr & 0x0C) == 0x04) opr ^= 0x08;
    }
}

void mc68681_duart::catch_up_counter() {
    if (ct_closed_form_) advance_counter(expiries_worked_out_by(now()));
}

// After an expiry in timer mode at the given time: armed for the next, or, in closed form, for
// the next one that sets the counter-ready bit, if that is clear (else for none).
void mc68681_duart::arm_counter_after_expiry(emu_time at) {
    ct_last_ = at;
    ct_period_ = counter_period();
    const auto clocks_a_channel = [](const duart_channel& c) {
        return (c.csr & 0x0F) == code_counter_timer || (c.csr >> 4) == code_counter_timer;
    };
    const bool pin_watched = (opcr & 0x0C) == 0x04 && (output_pins_watched & 0x08);
    ct_closed_form_ = closed_form_timer && ct_period_ < closed_form_period && !pin_watched &&
                      !clocks_a_channel(channel_a) && !clocks_a_channel(channel_b);
    ct_armed_for_ = emu_time_never;
    emu_time next = emu_time_add(at, ct_period_);
    if (ct_closed_form_) {
        ++closed_form_arms;
        if (!ct_phase) next = emu_time_add(next, ct_period_);
        if (isr & isr_counter_ready) next = emu_time_never;
        ct_armed_for_ = next;
    }
    ct_timer->schedule(emu_time_is_never(next) ? next : emu_time_sub(next, now()), 0, emu_time_never);
    ct_timer->start = at;
}

void mc68681_duart::settle_counter_timer() {
    if (!ct_closed_form_) return;
    catch_up_counter();
    ct_closed_form_ = false;
    ct_armed_for_ = emu_time_never;
    board_timer* t = ct_timer;
    t->start = ct_last_;
    const emu_time next = emu_time_add(ct_last_, ct_period_);
    // The expiry it was armed for, already due, stays as it is.
    const emu_time at = now();
    if (next <= at) return;
    t->schedule(emu_time_sub(next, at), 0, emu_time_never);
    t->start = ct_last_;
    // Among timers due at the same time it comes after those armed up to its last expiry, as
    // it would had it been armed then.
    board_scheduler& s = *t->owner;
    board_timer* before = t->prev;
    while (before && before->expire == t->expire && ct_last_ < before->start) before = before->prev;
    if (before != t->prev) {
        s.unlink(t);
        s.link_active_after(before, t);
    }
}

void mc68681_duart::write_acr(uint8_t data) {
    settle_counter_timer();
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
    // What decides the counter/timer's expiries changes from its very next one.
    switch (reg & 0x0F) {
    case 1: case 6: case 7: case 9: case 13: settle_counter_timer(); break;
    case 14: case 15: catch_up_counter(); break;
    default: break;
    }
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
    if (ct_closed_form_) {
        // The square wave's phase and pin 3 as they stand now.
        mc68681_duart shown(*this);
        shown.catch_up_counter();
        for_each_saved(shown, serial_iface::field_writer{w});
    } else {
        for_each_saved(*this, serial_iface::field_writer{w});
    }
    channel_a.save_state(w);
    channel_b.save_state(w);
}

bool mc68681_duart::load_state(state_reader& r, char* message, size_t message_size) {
    mc68681_duart staged(*this);
    for_each_saved(staged, serial_iface::field_reader{r});
    staged.channel_a.read_state(r);
    staged.channel_b.read_state(r);
    if (r.failed) return refuse(message, message_size, "The DUART state is cut short.");
    if (!staged.channel_a.check_state(message, message_size) ||
        !staged.channel_b.check_state(message, message_size)) {
        r.failed = true;
        return false;
    }
    // A bit time no clock select gives would tick the serial timers at any rate at all.
    for (const duart_channel* c : {&staged.channel_a, &staged.channel_b}) {
        if (!is_bit_half_period(c->rx_half_period) || !is_bit_half_period(c->tx_half_period)) {
            r.failed = true;
            return refuse(message, message_size, "A DUART channel's saved bit time is not one its clocks give.");
        }
    }
    // The copy's channels already name this object as their owner. The board has loaded the
    // counter/timer armed for its next expiry.
    staged.ct_closed_form_ = false;
    staged.ct_armed_for_ = emu_time_never;
    *this = staged;
    return true;
}
