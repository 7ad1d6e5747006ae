/*
 * Drives a serial_iface through probe_line, which overrides its hooks to log bits, samples and
 * finished characters with their times. Some tests tick the engine by hand through feed and drain;
 * others use clocked_line, whose serial_timeline runs the timers at 1000 bit/s so that event times
 * can be stated in half bits. The last group saves and reloads the state, and requires a refused
 * load to leave the target as it was. Rates are set before a byte is loaded, because setting the
 * transmit rate drops a transmission under way.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sound/serial_iface.h"
#include "support/serial_timeline.h"
#include "support/state_match.h"

namespace {

constexpr uint8_t none = serial_iface::parity_none;
constexpr uint8_t odd = serial_iface::parity_odd;
constexpr uint8_t even = serial_iface::parity_even;
constexpr uint8_t mark = serial_iface::parity_mark;
constexpr uint8_t space = serial_iface::parity_space;

// A line that logs what the engine does; optionally its transmitter feeds its own receiver.
struct probe_line : serial_iface {
    // Stays null in tests that tick by hand; now() then reports zero, so those tests count events
    // and ignore their times.
    serial_timeline* tl = nullptr;
    bool loopback = false;
    std::string sent;
    std::vector<emu_time> sent_at, samples_at, received_at, tx_done_at;
    std::vector<uint8_t> received;

    void attach(serial_timeline& t) {
        tl = &t;
        // The callbacks are serial_iface's own, so they are handed the base pointer, not a
        // probe_line one. The timers come from the timeline, which has to outlive their use here.
        rx_timer = t.s.create_timer(&rx_timer_callback, static_cast<serial_iface*>(this), 10);
        tx_timer = t.s.create_timer(&tx_timer_callback, static_cast<serial_iface*>(this), 11);
    }
    emu_time now() const { return tl ? tl->now() : emu_time_zero; }

    void transmit_bit() override {
        const int bit = next_transmit_bit();
        sent += static_cast<char>('0' + bit);
        sent_at.push_back(now());
        // The receiver sees the bit at the instant it is sent, so the leading 0 of a frame is also
        // the receiver's start edge.
        if (loopback) rx_line_input(static_cast<uint32_t>(bit));
    }
    void receive_bit() override {
        serial_iface::receive_bit();
        samples_at.push_back(now());
    }
    void transmit_complete() override { tx_done_at.push_back(now()); }
    void receive_complete() override {
        // extract_character fills rx_byte and the error flags and takes rx_complete down again, so
        // it has to run before rx_byte is read.
        extract_character();
        received.push_back(rx_byte);
        received_at.push_back(now());
    }
};

std::string without_spaces(const char* s) {
    std::string out;
    for (; *s; ++s) {
        if (*s != ' ') out += *s;
    }
    return out;
}

// Line levels fed one per receive tick, with no clock: what receive_bit makes of them.
void feed(probe_line& p, const char* levels) {
    for (char c : without_spaces(levels)) {
        p.rx_line = static_cast<uint32_t>(c - '0');
        p.receive_bit();
        // receive_bit only raises rx_complete. With no clock running, the completion has to be
        // called here, or the character would never be extracted.
        if (p.rx_flags & serial_iface::rx_complete) p.receive_complete();
    }
}

std::string drain(probe_line& p) {
    std::string bits;
    // The guard ends the loop even if the transmitter never reports empty; the test then fails on
    // the string instead of hanging.
    for (int guard = 0; guard < 64 && !p.tx_empty(); ++guard) bits += static_cast<char>('0' + p.next_transmit_bit());
    return bits;
}

struct frame_case {
    uint8_t data, parity, stop_code;
    uint8_t want_stop_bits, want_rx_frame_bits;
    uint8_t byte;
    const char* want_bits;   // start, data bit 0 first, parity, stop
};

// want_rx_frame_bits adds data, parity and stop bits without the start bit: 7 + 1 + 1 = 9 in the
// third row. The transmitter sends one stop bit more than stop_bits unless that is 0, so stop code
// 1 puts out 11 and stop code 2 puts out 111.
const frame_case frames[] = {
    {8, none, 1, 1, 9, 0x35, "0 10101100 11"},        // the default frame: 11 bits out, 9 expected back
    {8, none, 0, 0, 8, 0x35, "0 10101100"},           // stop code 0: no stop bits at all
    {7, even, 1, 1, 9, 0x81, "0 1000000 0 11"},       // parity over all of 0x81: two ones, so 0
    {7, odd, 1, 1, 9, 0x81, "0 1000000 1 11"},
    {5, mark, 2, 2, 8, 0x1F, "0 11111 1 111"},
    {6, space, 3, 2, 9, 0x3F, "0 111111 0 111"},      // stop code 3 also means two
    {8, even, 4, 0, 9, 0x07, "0 11100000 1"},         // codes past 3 mean none
};

TEST(SerialIfaceFrame, StopCodesFrameLengthsAndTransmittedBits) {
    for (const auto& c : frames) {
        probe_line p;
        p.set_data_frame(1, c.data, c.parity, c.stop_code);
        EXPECT_EQ(p.stop_bits, c.want_stop_bits) << c.want_bits;
        EXPECT_EQ(p.rx_frame_bits, c.want_rx_frame_bits) << c.want_bits;
        p.load_transmit_frame(c.byte);
        const std::string want = without_spaces(c.want_bits);
        // This length counts the start bit and the extra stop bit, unlike rx_frame_bits: 11
        // against 9 for the default frame.
        EXPECT_EQ(p.tx_frame_bits, want.size()) << c.want_bits;
        EXPECT_FALSE(p.tx_empty());
        EXPECT_EQ(drain(p), want);
        EXPECT_TRUE(p.tx_empty()) << c.want_bits;
    }
}

struct receive_case {
    uint8_t data, parity, stop_code;
    const char* levels;
    uint8_t want_byte, want_parity_error, want_framing_error;
};

// Each string is an idle 1, which the waiting receiver passes over, the start 0, the data from bit
// 0 up, then parity and stop. So 10110 is 1 + 4 + 8 = 0x0D: a short character comes back aligned
// to bit 0.
const receive_case receptions[] = {
    {8, none, 1, "1 0 10101100 1", 0x35, 0, 0},
    {7, even, 1, "1 0 1000000 0 1", 0x01, 1, 0},   // 0x81 sent with 7 bits: checked against 0x01
    {7, even, 1, "1 0 1100000 0 1", 0x03, 0, 0},
    {7, odd, 1, "1 0 1100000 1 1", 0x03, 0, 0},
    {7, odd, 1, "1 0 1100000 0 1", 0x03, 1, 0},
    {8, mark, 1, "1 0 10101100 1 1", 0x35, 0, 0},
    {8, mark, 1, "1 0 10101100 0 1", 0x35, 1, 0},
    {8, space, 1, "1 0 10101100 0 1", 0x35, 0, 0},
    {8, space, 1, "1 0 10101100 1 1", 0x35, 1, 0},
    {8, none, 1, "1 0 10101100 0", 0x35, 0, 1},     // a 0 in the stop position
    {8, none, 2, "1 0 10101100 1 0", 0x35, 0, 1},   // also in the second of two
    {5, none, 1, "1 0 10110 1", 0x0D, 0, 0},
};

TEST(SerialIfaceReceive, ExtractsTheCharacterAndChecksParityAndStopBits) {
    for (const auto& c : receptions) {
        probe_line p;
        p.set_data_frame(1, c.data, c.parity, c.stop_code);
        p.receiver_reset();
        feed(p, c.levels);
        ASSERT_EQ(p.received.size(), 1u) << c.levels;
        EXPECT_EQ(p.received[0], c.want_byte) << c.levels;
        EXPECT_EQ(p.parity_error, c.want_parity_error) << c.levels;
        EXPECT_EQ(p.framing_error, c.want_framing_error) << c.levels;
        // Once the character is taken, the receiver must be waiting for the next start bit.
        EXPECT_EQ(p.rx_flags & 7, serial_iface::rx_waiting) << c.levels;
    }
}

TEST(SerialIfaceReceive, StartBitClearsBothErrorFlags) {
    probe_line p;
    p.set_data_frame(1, 8, even, 1);
    p.receiver_reset();
    feed(p, "1 0 10101100 1 0");   // 0x35 has four ones: even parity wants 0; and a bad stop
    ASSERT_EQ(p.received.size(), 1u);
    EXPECT_EQ(p.parity_error, 1);
    EXPECT_EQ(p.framing_error, 1);
    // Two idle levels, then a start bit. The flags are down as soon as the new character begins,
    // well before it completes.
    feed(p, "1 1 0");
    EXPECT_EQ(p.parity_error, 0);
    EXPECT_EQ(p.framing_error, 0);
    EXPECT_TRUE(p.receiving());
}

// The inner division truncates before the halving rounds up. For 9600, 10^18 / 9600 is cut to
// 104'166'666'666'666, which halves evenly to 52'083'333'333'333. For 3 the quotient is odd, so
// its half rounds up and ends in 667. Rate 0 has no period and gives never.
struct rate_case { uint32_t rate; emu_time want; };

// ceil((10^18 / rate) / 2), worked out by hand.
const rate_case rates[] = {
    {0, emu_time_never},
    {1, {0, 500'000'000'000'000'000}},
    {3, {0, 166'666'666'666'666'667}},
    {1000, {0, 500'000'000'000'000}},
    {9600, {0, 52'083'333'333'333}},
    {38400, {0, 13'020'833'333'333}},
};

TEST(SerialIfaceClock, HalfBitTimes) {
    for (const auto& c : rates) {
        probe_line p;
        p.set_rx_rate(c.rate);
        p.set_tx_rate(c.rate);
        EXPECT_EQ(p.rx_half_period, c.want) << c.rate;
        EXPECT_EQ(p.tx_half_period, c.want) << c.rate;
    }
}

constexpr int64_t half_ms = 500'000'000'000'000;   // half a bit at 1000 bit/s
// halves(21) is 10.5 ms. The product fits int64_t up to n = 18446.
emu_time halves(int64_t n) { return emu_time_from_attoseconds(n * half_ms); }

// The line points at the timeline beside it, so a copied clocked_line would still refer to the
// original's clock. p is declared after tl and so is destroyed first.
struct clocked_line {
    serial_timeline tl;
    probe_line p;
    explicit clocked_line(bool loopback = false) {
        p.attach(tl);
        p.loopback = loopback;
        p.set_data_frame(1, 8, none, 1);
        p.set_rx_rate(1000);
        p.set_tx_rate(1000);
    }
};

TEST(SerialIfaceClock, TransmitterShiftsHalfABitAfterSetupThenOncePerBit) {
    clocked_line f;
    f.p.load_transmit_frame(0x35);
    f.tl.run_until(halves(40));
    ASSERT_EQ(f.p.sent, without_spaces("0 10101100 11"));
    // The clock toggles every half bit and a bit leaves on the rising half: bit 0 at half 1, bit
    // 10 at half 21. Completion is reported together with that last bit, not one bit later.
    for (size_t i = 0; i < f.p.sent_at.size(); ++i) EXPECT_EQ(f.p.sent_at[i], halves(2 * i + 1)) << "bit " << i;
    ASSERT_EQ(f.p.tx_done_at.size(), 1u);
    EXPECT_EQ(f.p.tx_done_at[0], halves(21));
    EXPECT_TRUE(emu_time_is_never(f.p.tx_timer->remaining()));

    // The clock stopped on its rising half, so the next frame waits a whole bit for its first.
    f.p.load_transmit_frame(0x00);
    // Loaded at half 40, the frame sees the clock fall at 41 and rise at 42, so just one of its
    // bits has left by 43.
    f.tl.run_until(halves(43));
    ASSERT_EQ(f.p.sent_at.size(), 12u);
    EXPECT_EQ(f.p.sent_at[11], halves(42));
}

TEST(SerialIfaceClock, LoopedBackFrameIsSampledInTheMiddleOfEachBit) {
    clocked_line f(true);
    f.p.receiver_reset();
    f.p.load_transmit_frame(0x35);
    f.tl.run_until(halves(40));
    ASSERT_EQ(f.p.received, std::vector<uint8_t>{0x35});
    // Start edge at 1 half; samples one and a half bits later, then once per bit, nine in all.
    ASSERT_EQ(f.p.samples_at.size(), 9u);
    // Data bit i leaves at half 2i + 3 and holds until 2i + 5, so 2i + 4 is its middle. Sample 8,
    // at half 20, reads the stop bit sent at 19; the receiver does not wait for the second one.
    for (size_t i = 0; i < 9; ++i) EXPECT_EQ(f.p.samples_at[i], halves(4 + 2 * i)) << "sample " << i;
    EXPECT_EQ(f.p.received_at[0], halves(20));
    EXPECT_TRUE(emu_time_is_never(f.p.rx_timer->remaining()));
}

TEST(SerialIfaceClock, RateChangeAbandonsTheFrameWithoutCompletion) {
    clocked_line f;
    f.p.load_transmit_frame(0x35);
    f.tl.run_until(halves(3));
    ASSERT_EQ(f.p.sent.size(), 2u);
    // The rate is the same as before, yet setting it still drops the frame. Bits left at halves 1
    // and 3, so the count must stay at two.
    f.p.set_tx_rate(1000);
    EXPECT_TRUE(f.p.tx_empty());
    EXPECT_TRUE(emu_time_is_never(f.p.tx_timer->remaining()));
    f.tl.run_until(halves(40));
    EXPECT_EQ(f.p.sent.size(), 2u);
    EXPECT_TRUE(f.p.tx_done_at.empty());
}

TEST(SerialIfaceClock, ZeroReceiveRateStartsNoClock) {
    clocked_line f;
    f.p.set_rx_rate(0);
    EXPECT_TRUE(emu_time_is_never(f.p.rx_half_period));
    // High then low makes the start edge. Reception begins, but without a period the timer is not
    // armed and no sample follows.
    f.p.rx_line_input(1);
    f.p.rx_line_input(0);
    EXPECT_TRUE(f.p.receiving());
    EXPECT_TRUE(emu_time_is_never(f.p.rx_timer->remaining()));
}

TEST(SerialIfaceClock, ExternalClockActsOnlyOnItsEdges) {
    probe_line p;
    p.set_data_frame(1, 8, none, 1);
    p.load_transmit_frame(0x01);
    // Bits leave on a rising edge only: repeating the 1 or falling to 0 sends nothing, so two
    // rises give the start bit and data bit 0.
    p.tx_clock_input(1);
    p.tx_clock_input(1);
    p.tx_clock_input(0);
    p.tx_clock_input(1);
    EXPECT_EQ(p.sent, "01");

    p.receiver_reset();
    p.rx_line = 0;
    // The receiver samples on the falling edge, the opposite of the transmitter, which puts the
    // sample mid-bit when both share a clock.
    p.rx_clock_input(1);
    EXPECT_TRUE(p.samples_at.empty());
    p.rx_clock_input(0);
    p.rx_clock_input(0);
    EXPECT_EQ(p.samples_at.size(), 1u);
    EXPECT_TRUE(p.receiving());
}

// The saved fields counted from the table: start, data, parity and stop bits (1 each),
// rx_shift (2), rx_flags, rx_bit_count, rx_frame_bits, rx_byte, the two error flags (1 each),
// tx_shift (4), tx_flags, tx_bit_count, tx_frame_bits (1 each), two half periods (16 each),
// rx_line and the two clock phases (4 each).
constexpr size_t serial_state_size = 4 + 2 + 6 + 4 + 3 + 2 * 16 + 3 * 4;

TEST(SerialIfaceState, RoundTripKeepsAFrameInFlight) {
    clocked_line f(true);
    f.p.set_data_frame(1, 7, odd, 2);
    f.p.receiver_reset();
    f.p.load_transmit_frame(0x5A);
    // By half 9 five bits have left (halves 1, 3, 5, 7, 9) and three samples were taken (4, 6, 8),
    // so both directions are saved mid-frame.
    f.tl.run_until(halves(9));
    const std::vector<uint8_t> bytes = saved_state(f.p);
    ASSERT_EQ(bytes.size(), serial_state_size);

    // The saved fields include the half periods but no timer, so a line with no timeline can take
    // them.
    probe_line other;
    state_reader r(bytes.data(), bytes.size());
    char message[128] = "";
    ASSERT_TRUE(other.load_state(r, message, sizeof message)) << message;
    EXPECT_EQ(r.remaining(), 0u);
    // Saving again compares all the saved fields at once, including those not checked by name
    // below.
    EXPECT_EQ(saved_state(other), bytes);
    EXPECT_EQ(other.tx_bit_count, f.p.tx_bit_count);
    EXPECT_EQ(other.rx_half_period, f.p.rx_half_period);
    EXPECT_TRUE(other.receiving());
}

// A tick that brings the count to the frame's length ends the frame, and a new data frame keeps
// the count: ten levels into the longest frame (8 data bits, parity, 2 stop bits: 11 after the
// start bit), a frame of 5 data bits and 1 stop bit (6) leaves the count at 10, past its length.
TEST(SerialIfaceState, CountPastAShortenedFrameLoadsAndEndsTheFrameAlike) {
    probe_line p;
    p.set_data_frame(1, 8, even, 2);
    p.receiver_reset();
    feed(p, "1 0 10101100 0 1");
    ASSERT_TRUE(p.received.empty());
    p.set_data_frame(1, 5, none, 1);
    const std::vector<uint8_t> bytes = saved_state(p);

    probe_line other;
    state_reader r(bytes.data(), bytes.size());
    char message[128] = "";
    ASSERT_TRUE(other.load_state(r, message, sizeof message)) << message;
    // The next level ends the frame; then a whole 5-bit character.
    for (probe_line* line : {&p, &other}) feed(*line, "1 1 0 10110 1");
    // The first character is what the cut frame left behind. Its value is not pinned; both lines
    // only have to read it alike.
    ASSERT_EQ(p.received.size(), 2u);
    EXPECT_EQ(p.received[1], 0x0D);
    EXPECT_EQ(other.received, p.received);
    EXPECT_EQ(saved_state(other), saved_state(p));
}

// loads says whether load_state must accept the pair. While receiving, the limit is 10, one short
// of the longest frame (8 + 1 + 2 = 11), not the current frame's 6, because a shortened frame
// keeps its count. In the other states a count above 0 is refused.
struct count_case { uint8_t flags; uint8_t count; bool loads; const char* what; };

// Against a frame of 6 after the start bit (5 data bits, 1 stop bit).
const count_case receive_counts[] = {
    {serial_iface::rx_receiving, 6, true, "a count at the frame's length"},
    {serial_iface::rx_receiving, 10, true, "the most the longest frame leaves"},
    {serial_iface::rx_receiving, 11, false, "a count that ends every frame"},
    {serial_iface::rx_receiving, 255, false, "a count no frame comes near"},
    {serial_iface::rx_waiting, 0, true, "waiting for a start bit"},
    {serial_iface::rx_waiting, 3, false, "a count while waiting for a start bit"},
    {serial_iface::rx_complete | serial_iface::rx_waiting, 1, false, "a count once the frame is complete"},
};

TEST(SerialIfaceState, LoadTakesEveryReceiveCountTheEngineReachesAndNoOther) {
    for (const auto& c : receive_counts) {
        probe_line p;
        p.set_data_frame(1, 5, none, 1);
        // Flags and count go straight into the fields, so pairs that ticking would not produce can
        // be saved too.
        p.rx_flags = c.flags;
        p.rx_bit_count = c.count;
        const std::vector<uint8_t> bytes = saved_state(p);
        probe_line target;
        const std::vector<uint8_t> before = saved_state(target);
        state_reader r(bytes.data(), bytes.size());
        char message[128] = "";
        EXPECT_EQ(target.load_state(r, message, sizeof message), c.loads) << c.what;
        // An accepted load reproduces the bytes; a refused one must leave the target untouched.
        EXPECT_EQ(saved_state(target), c.loads ? bytes : before) << c.what;
        if (!c.loads) {
            EXPECT_STREQ(message, "A serial channel's saved receive bit counts do not fit its frame.") << c.what;
        }
    }
}

struct corruption { size_t offset; std::vector<uint8_t> value; const char* what; };

// Offsets follow the saved field order: data, parity and stop bits at 1-3, rx_bit_count at 7,
// rx_frame_bits at 8, tx_bit_count at 17, tx_frame_bits at 18, the half periods at 19 and 35. A
// field added earlier shifts all later offsets. Offset 3 holds the decoded stop_bits, so 3 is
// refused there although stop code 3 is valid. The bytes at 27 are 10^18, low byte first, one past
// the largest fraction of a second.
const corruption corruptions[] = {
    {1, {9}, "nine data bits"},
    {3, {3}, "three stop bits"},
    {2, {5}, "parity mode 5"},
    {8, {200}, "receive frame longer than the shift register"},
    {8, {10}, "receive frame not matching the data frame"},
    {7, {11}, "receive count that no frame leaves standing"},
    {18, {40}, "transmit frame longer than the shift register"},
    {17, {12}, "transmit count past the frame"},
    {27, {0x00, 0x00, 0x64, 0xA7, 0xB3, 0xB6, 0xE0, 0x0D}, "receive half period of a whole second in attoseconds"},
    {35, {0xFF, 0xFF, 0xFF, 0xFF}, "negative transmit half period"},
};

TEST(SerialIfaceState, LoadRefusesValuesThatWouldIndexOrShiftOutOfRange) {
    probe_line good;
    good.set_data_frame(1, 8, none, 1);
    good.set_rx_rate(9600);
    good.load_transmit_frame(0x35);
    // Taking one bit puts the saved transmit count inside the frame, not at its beginning.
    good.next_transmit_bit();
    const std::vector<uint8_t> original = saved_state(good);

    for (const auto& c : corruptions) {
        // A fresh copy each round keeps one field wrong at a time, so a refusal can only come from
        // that field.
        std::vector<uint8_t> bytes = original;
        std::memcpy(bytes.data() + c.offset, c.value.data(), c.value.size());
        probe_line target;
        const std::vector<uint8_t> before = saved_state(target);
        state_reader r(bytes.data(), bytes.size());
        char message[128] = "";
        EXPECT_FALSE(target.load_state(r, message, sizeof message)) << c.what;
        EXPECT_TRUE(r.failed) << c.what;
        EXPECT_NE(message[0], '\0') << c.what;
        EXPECT_EQ(saved_state(target), before) << c.what;
    }

    probe_line target;
    const std::vector<uint8_t> before = saved_state(target);
    // With one byte missing, everything before the last field can still be read, yet none of it
    // may reach the target.
    state_reader r(original.data(), original.size() - 1);
    EXPECT_FALSE(target.load_state(r));
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(saved_state(target), before);
}

}  // namespace
