// The serial bit engine: frames built and taken apart bit by bit, at one bit per tick of each
// direction's clock (two timer expiries a bit).
#include "sound/serial_iface.h"

#include "base/load_error.h"

namespace {

constexpr std::array<uint8_t, 256> make_parity_table() {
    std::array<uint8_t, 256> table{};
    for (int b = 0; b < 256; ++b) {
        int ones = 0;
        for (int v = b; v; v >>= 1) ones += v & 1;
        table[b] = static_cast<uint8_t>(ones & 1);
    }
    return table;
}

// Moves a clock to a new level; true on a change to the level that does the work.
bool clock_edge(uint32_t& phase, uint32_t level, uint32_t working) {
    const uint32_t next = level ? 1 : 0;
    if (next == phase) return false;
    phase = next;
    return next == working;
}

}  // namespace

const std::array<uint8_t, 256> serial_iface::parity_table = make_parity_table();

emu_time serial_iface::half_period_for(uint32_t rate) {
    if (rate == 0) return emu_time_never;
    const int64_t bit = attoseconds_per_second / rate;
    return {0, (bit + 1) / 2};
}

void serial_iface::set_data_frame(uint8_t start, uint8_t data, uint8_t parity_mode, uint8_t stop_code) {
    static constexpr uint8_t stops[4] = {0, 1, 2, 2};
    start_bits = start;
    data_bits = data;
    parity = parity_mode;
    stop_bits = stop_code < 4 ? stops[stop_code] : 0;
    rx_frame_bits = static_cast<uint8_t>(data_bits + stop_bits + (parity != parity_none ? 1 : 0));
}

void serial_iface::stop_timer(board_timer* t) {
    if (t) t->schedule(emu_time_never, 0, emu_time_never);
}

void serial_iface::set_rx_rate(uint32_t rate) {
    rx_half_period = half_period_for(rate);
    receiver_reset();
    stop_timer(rx_timer);
}

void serial_iface::set_tx_rate(uint32_t rate) {
    tx_half_period = half_period_for(rate);
    // A frame in progress is abandoned without a completion.
    transmitter_reset();
    stop_timer(tx_timer);
}

void serial_iface::receiver_reset() {
    rx_bit_count = 0;
    rx_flags = static_cast<uint8_t>((rx_flags & 0xF8) | (start_bits != 0 ? rx_waiting : rx_receiving));
}

// ---- receiving ----

bool serial_iface::shift_in(uint32_t level) {
    const bool was_high = (rx_shift & 0x8000) != 0;
    rx_shift = static_cast<uint16_t>(level * 0x8000 + (rx_shift >> 1));
    return (rx_flags & rx_waiting) && level == 0 && was_high;
}

void serial_iface::begin_reception() {
    rx_flags = static_cast<uint8_t>((rx_flags & 0xF9) | rx_receiving);
    rx_bit_count = 0;
    framing_error = 0;
    parity_error = 0;
}

void serial_iface::receive_bit() {
    const uint32_t level = rx_line;
    const bool start = shift_in(level);
    if (rx_flags & rx_waiting) {
        if (start) begin_reception();
        return;
    }
    if (!receiving()) return;
    ++rx_bit_count;
    if (level == 0 && rx_bit_count > rx_frame_bits - stop_bits) framing_error = 1;
    if (rx_bit_count >= rx_frame_bits) {
        rx_bit_count = 0;
        rx_flags = static_cast<uint8_t>((rx_flags & 0xF8) | rx_complete | rx_waiting);
    }
}

void serial_iface::extract_character() {
    receiver_reset();
    // The frame's last level sits at bit 15, so its first data bit sits rx_frame_bits below.
    const int first = 16 - rx_frame_bits;
    rx_byte = static_cast<uint8_t>((rx_shift >> first) & ((1u << data_bits) - 1));
    if (parity == parity_none) return;
    const uint8_t bit = (rx_shift >> (first + data_bits)) & 1;
    const uint8_t odd = parity_table[rx_byte];
    bool bad = false;
    switch (parity) {
    case parity_odd: bad = bit == odd; break;
    case parity_even: bad = bit != odd; break;
    case parity_mark: bad = bit == 0; break;
    case parity_space: bad = bit == 1; break;
    default: break;
    }
    // Only a start bit clears it.
    if (bad) parity_error = 1;
}

void serial_iface::rx_line_input(uint32_t level) {
    rx_line = level;
    if (receiving()) return;
    if (!shift_in(level)) return;
    begin_reception();
    // The first sample falls one and a half bit times after the start edge.
    if (rx_timer && !emu_time_is_never(rx_half_period)) {
        rx_timer->schedule(emu_time_add(rx_half_period, rx_half_period), 0, rx_half_period);
    }
}

void serial_iface::receive_tick() {
    receive_bit();
    if (rx_flags & rx_complete) {
        stop_timer(rx_timer);
        receive_complete();
    }
}

void serial_iface::rx_clock_input(uint32_t level) {
    if (clock_edge(rx_clock_phase, level, 0)) receive_tick();
}

void serial_iface::rx_timer_callback(void* user, int32_t) {
    serial_iface& s = *static_cast<serial_iface*>(user);
    s.rx_clock_input(s.rx_clock_phase ? 0 : 1);
}

// ---- transmitting ----

void serial_iface::load_transmit_frame(uint8_t byte) {
    if (tx_timer && !emu_time_is_never(tx_half_period)) {
        tx_timer->schedule(tx_half_period, 0, tx_half_period);
    }
    tx_bit_count = 0;
    tx_frame_bits = 0;
    tx_flags &= static_cast<uint8_t>(~tx_empty_flag);
    auto append = [this](uint32_t bit) {
        tx_shift = (tx_shift << 1) | bit;
        ++tx_frame_bits;
    };
    for (int i = 0; i < start_bits; ++i) append(0);
    for (int i = 0; i < data_bits; ++i) append((byte >> i) & 1);
    // Worked out over all eight bits handed over, whatever the data length.
    switch (parity) {
    case parity_odd: append(1 - parity_table[byte]); break;
    case parity_even: append(parity_table[byte]); break;
    case parity_mark: append(1); break;
    case parity_space: append(0); break;
    default: break;
    }
    // One more stop bit than the frame asks for.
    if (stop_bits != 0) {
        for (int i = 0; i <= stop_bits; ++i) append(1);
    }
}

int serial_iface::next_transmit_bit() {
    // An empty frame has nothing to give: the line stays idle.
    if (tx_bit_count >= tx_frame_bits) {
        tx_flags |= tx_empty_flag;
        return 1;
    }
    const int bit = (tx_shift >> (tx_frame_bits - tx_bit_count - 1)) & 1;
    if (++tx_bit_count >= tx_frame_bits) tx_flags |= tx_empty_flag;
    return bit;
}

void serial_iface::transmit_tick() {
    if (!tx_empty()) {
        transmit_bit();
        if (tx_empty()) transmit_complete();
    }
    if (tx_empty() && !emu_time_is_never(tx_half_period)) stop_timer(tx_timer);
}

void serial_iface::tx_clock_input(uint32_t level) {
    if (clock_edge(tx_clock_phase, level, 1)) transmit_tick();
}

void serial_iface::tx_timer_callback(void* user, int32_t) {
    serial_iface& s = *static_cast<serial_iface*>(user);
    s.tx_clock_input(s.tx_clock_phase ? 0 : 1);
}

// ---- state ----

void serial_iface::save_state(state_writer& w) const {
    for_each_saved(*this, field_writer{w});
}

void serial_iface::read_state(state_reader& r) {
    for_each_saved(*this, field_reader{r});
}

bool serial_iface::check_state(char* message, size_t size) const {
    if (data_bits > 8 || stop_bits > 2 || parity > parity_space || start_bits > 8) {
        return load_error(message, size, "A serial channel's saved data frame is not one it can have.");
    }
    const int frame = data_bits + stop_bits + (parity != parity_none ? 1 : 0);
    // A tick that brings the count to the frame's length ends the frame, so the count stays
    // below the length of the frame in force when it was counted. A new data frame leaves the
    // count as it was, past a shorter frame's length too, and the next tick ends that frame;
    // so any count short of the longest frame can stand, but only while receiving: the count
    // goes back to 0 whenever reception stops.
    if (rx_frame_bits != frame || rx_bit_count >= longest_rx_frame || (!receiving() && rx_bit_count != 0)) {
        return load_error(message, size, "A serial channel's saved receive bit counts do not fit its frame.");
    }
    if (tx_frame_bits > 32 || tx_bit_count > tx_frame_bits || (!tx_empty() && tx_bit_count == tx_frame_bits)) {
        return load_error(message, size, "A serial channel's saved transmit bit counts do not fit its frame.");
    }
    if (!emu_time_is_valid_point(rx_half_period) || !emu_time_is_valid_point(tx_half_period)) {
        return load_error(message, size, "A serial channel's saved bit time is not a valid time.");
    }
    return true;
}

bool serial_iface::load_state(state_reader& r, char* message, size_t message_size) {
    serial_iface staged(*this);
    staged.read_state(r);
    if (r.failed) return load_error(message, message_size, "A serial channel's state is cut short.");
    if (!staged.check_state(message, message_size)) {
        r.failed = true;
        return false;
    }
    *this = staged;
    return true;
}
