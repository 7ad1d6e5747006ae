#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "sound/mc68681.h"
#include "support/serial_timeline.h"
#include "support/state_match.h"

namespace {

// A DUART wired as the board wires it, logging what it tells the board.
struct duart_rig {
    serial_timeline tl;
    mc68681_duart d;
    std::vector<int> irq;
    std::vector<uint8_t> pins;

    duart_rig() {
        d.rebuild();
        d.start(tl.s, 4'000'000);
        d.set_input_clocks(1'000'000, 500'000, 500'000, 1'000'000);
        d.set_callbacks(&on_irq, &on_output, this);
        d.reset();
    }
    int line() const { return irq.empty() ? 0 : irq.back(); }

    // Channel A (or B) in 8 data bits, no parity, one stop bit, at 9600 bit/s both ways,
    // receiver and transmitter enabled.
    void open_channel(int channel, uint8_t mr2) {
        const uint32_t base = channel == 0 ? 0 : 8;
        d.write(base + 2, 0x10);
        d.write(base + 0, 0x13);
        d.write(base + 0, mr2);
        d.write(base + 1, 0xBB);
        d.write(base + 2, 0x05);
    }

    static void on_irq(void* user, int state) { static_cast<duart_rig*>(user)->irq.push_back(state); }
    static void on_output(void* user, uint8_t p) { static_cast<duart_rig*>(user)->pins.push_back(p); }
};

constexpr uint8_t mr2_normal = 0x07;
constexpr uint8_t mr2_local_loop = 0x87;

emu_time atto(int64_t n) { return emu_time_from_attoseconds(n); }

TEST(DuartRegisters, ResetStateAndFixedReads) {
    duart_rig r;
    EXPECT_EQ(r.irq, std::vector<int>{0});
    EXPECT_EQ(r.pins, std::vector<uint8_t>{0xFF});
    EXPECT_EQ(r.d.read(2), 0xFF);
    EXPECT_EQ(r.d.read(10), 0x61);
    EXPECT_EQ(r.d.read(12), 0x0F);
    EXPECT_EQ(r.d.read(13), 0xC0);
    EXPECT_EQ(r.d.read(5), 0x00);
    for (const duart_channel* c : {&r.d.channel_a, &r.d.channel_b}) {
        EXPECT_EQ(c->sr, 0);
        EXPECT_EQ(c->cr, 0x40);   // the last of the four reset commands
        EXPECT_EQ(c->start_bits, 1);
        EXPECT_EQ(c->data_bits, 8);
        EXPECT_EQ(c->stop_bits, 1);
        EXPECT_EQ(c->rx_frame_bits, 9);
        EXPECT_EQ(c->tx_ready_delay, 0xFF);
    }
    r.d.write(12, 0x47);
    EXPECT_EQ(r.d.read(12), 0x47);
}

struct output_case { uint32_t reg; uint8_t data; uint8_t want_pins; };

const output_case output_steps[] = {
    {14, 0x40, 0xBF},   // pin 6 low: the effects processor runs
    {14, 0x05, 0xBA},
    {15, 0x40, 0xFA},   // pin 6 high again: it is held
    {15, 0xFF, 0xFF},
};

TEST(DuartOutputPort, PinsAreTheComplementOfTheRegister) {
    duart_rig r;
    for (const auto& c : output_steps) {
        r.d.write(c.reg, c.data);
        ASSERT_FALSE(r.pins.empty());
        EXPECT_EQ(r.pins.back(), c.want_pins) << "reg " << c.reg << " data " << int{c.data};
        EXPECT_EQ(r.d.opr, static_cast<uint8_t>(~c.want_pins));
    }
}

TEST(DuartInterrupt, ChannelReadinessAndPinsFollowingTheStatus) {
    duart_rig r;
    r.d.write(5, 0x11);   // transmitter ready of A and of B
    r.d.write(2, 0x04);
    EXPECT_EQ(r.d.read(5), 0x01);
    EXPECT_EQ(r.line(), 1);
    r.d.write(2, 0x08);
    EXPECT_EQ(r.d.read(5), 0x00);
    EXPECT_EQ(r.line(), 0);
    r.d.write(10, 0x04);
    EXPECT_EQ(r.d.read(5), 0x10);
    EXPECT_EQ(r.line(), 1);

    // opcr bit 6 puts A's transmitter-ready status on output bit 6.
    r.d.write(13, 0x40);
    r.d.write(2, 0x04);
    EXPECT_EQ(r.pins.back(), 0xBF);
}

TEST(DuartInterrupt, AcknowledgeReturnsTheVectorAndRegister13Follows) {
    duart_rig r;
    r.d.write(7, 10);
    r.d.write(5, 0x08);
    r.d.write(4, 0x40);   // timer mode: level 6 after two counts of 10
    r.tl.run_for(20 * 250'000'000'000);
    ASSERT_EQ(r.line(), 1);
    EXPECT_EQ(r.d.read(13), 0xC0);
    EXPECT_EQ(r.d.iack_vector(), 0x0F);
    EXPECT_EQ(r.d.read(13), 0x80);
    EXPECT_EQ(r.d.read(15), 0xFF);   // stop: clears the counter-ready bit
    EXPECT_EQ(r.line(), 0);
    EXPECT_EQ(r.d.read(13), 0xC0);
    r.d.write(12, 0x47);
    EXPECT_EQ(r.d.iack_vector(), 0x47);
}

struct timer_case { uint8_t acr; uint16_t preload; int64_t cycle_attoseconds; };

const timer_case timer_modes[] = {
    {0x40, 100, 250'000'000'000},     // 4 MHz
    {0x60, 100, 250'000'000'000},     // source 2: still the crystal in timer mode
    {0x70, 100, 4'000'000'000'000},   // source 3: the crystal / 16
    {0x40, 0, 250'000'000'000},       // a preload of 0 counts as 1
};

TEST(DuartCounterTimer, TimerModeRaisesLevel6AfterTwoPreloadCounts) {
    for (const auto& c : timer_modes) {
        duart_rig r;
        r.d.write(6, static_cast<uint8_t>(c.preload >> 8));
        r.d.write(7, static_cast<uint8_t>(c.preload));
        r.d.write(5, 0x08);
        r.d.write(4, c.acr);
        const int64_t count = c.preload ? c.preload : 1;
        const emu_time due = atto(2 * count * c.cycle_attoseconds);
        r.tl.run_until(emu_time_sub(due, {0, 1}));
        EXPECT_EQ(r.line(), 0) << "acr " << int{c.acr} << " preload " << c.preload;
        r.tl.run_until(due);
        EXPECT_EQ(r.line(), 1) << "acr " << int{c.acr} << " preload " << c.preload;
        EXPECT_EQ(r.d.isr & 0x08, 0x08);
        r.d.read(15);
        EXPECT_EQ(r.d.isr & 0x08, 0);
        EXPECT_EQ(r.line(), 0);
    }
}

TEST(DuartCounterTimer, TimerModeSquareWaveOnOutputBit3) {
    duart_rig r;
    r.d.write(13, 0x04);
    r.d.write(7, 4);   // one microsecond per half wave
    r.d.write(4, 0x40);
    r.pins.clear();
    r.tl.run_until(atto(4'000'000'000'000));
    EXPECT_EQ(r.pins, (std::vector<uint8_t>{0xF7, 0xFF, 0xF7, 0xFF}));
    EXPECT_EQ(r.d.isr & 0x08, 0x08);
}

TEST(DuartCounterTimer, CounterModeCountsDownThenRestartsAtFullCount) {
    duart_rig r;
    r.d.write(13, 0x04);
    r.d.write(5, 0x08);
    r.d.write(4, 0x30);   // counter mode, the crystal / 16: 4 microseconds a count
    r.d.write(6, 1000 >> 8);
    r.d.write(7, 1000 & 0xFF);
    r.d.read(14);
    r.pins.clear();

    r.tl.run_until(atto(1'000'000'000'000'000));   // 1 ms: 750 counts left
    EXPECT_EQ(r.d.read(6), 0x02);
    EXPECT_EQ(r.d.read(7), 0xEE);
    EXPECT_EQ(r.line(), 0);

    r.tl.run_until(atto(4'000'000'000'000'000));
    EXPECT_EQ(r.line(), 1);
    EXPECT_EQ(r.d.opr & 0x08, 0x08);
    EXPECT_TRUE(r.pins.empty());   // the board is not told of output bit 3 in counter mode
    EXPECT_EQ(r.d.ct_timer->expire, atto(4'000'000'000'000'000 + 65'535 * 4'000'000'000'000LL));

    r.d.read(15);
    EXPECT_TRUE(emu_time_is_never(r.d.ct_timer->remaining()));
    EXPECT_EQ(r.d.opr & 0x08, 0);
    EXPECT_EQ(r.line(), 0);
}

struct source_case { uint8_t acr; uint8_t csr_a; uint8_t csr_b; int64_t cycle_attoseconds; };

const source_case counter_sources[] = {
    {0x00, 0x00, 0x00, 250'000'000'000},     // the crystal
    {0x10, 0x0F, 0x00, 1'000'000'000'000},   // A's transmitter: its 1 MHz clock pin
    {0x20, 0x00, 0x0F, 2'000'000'000'000},   // B's transmitter: its 500 kHz clock pin
    {0x30, 0x00, 0x00, 4'000'000'000'000},   // the crystal / 16
};

TEST(DuartCounterTimer, CounterModeClockSources) {
    for (const auto& c : counter_sources) {
        duart_rig r;
        r.d.write(1, c.csr_a);
        r.d.write(9, c.csr_b);
        r.d.write(4, c.acr);
        r.d.write(7, 10);
        r.d.read(14);
        EXPECT_EQ(r.d.ct_timer->expire, atto(10 * c.cycle_attoseconds)) << "acr " << int{c.acr};
        r.d.write(7, 0);   // a preload of 0 counts as 1
        r.d.read(14);
        EXPECT_EQ(r.d.ct_timer->expire, atto(c.cycle_attoseconds)) << "acr " << int{c.acr};
    }
}

struct mode_case { uint8_t mr1, mr2; uint8_t data_bits, parity, stop_bits, rx_frame_bits; };

const mode_case modes[] = {
    {0x13, 0x07, 8, serial_iface::parity_none, 1, 9},
    {0x1B, 0x0F, 8, serial_iface::parity_none, 2, 10},
    {0x02, 0x07, 7, serial_iface::parity_even, 1, 9},
    {0x06, 0x07, 7, serial_iface::parity_odd, 1, 9},
    {0x0C, 0x07, 5, serial_iface::parity_mark, 1, 7},
    {0x09, 0x08, 6, serial_iface::parity_space, 2, 9},
};

TEST(DuartChannel, ModeRegistersSetTheFrame) {
    for (const auto& c : modes) {
        duart_rig r;
        r.d.write(8, c.mr1);
        r.d.write(8, c.mr2);
        const duart_channel& b = r.d.channel_b;
        EXPECT_EQ(b.data_bits, c.data_bits) << int{c.mr1};
        EXPECT_EQ(b.parity, c.parity) << int{c.mr1};
        EXPECT_EQ(b.stop_bits, c.stop_bits) << int{c.mr1};
        EXPECT_EQ(b.rx_frame_bits, c.rx_frame_bits) << int{c.mr1};
        EXPECT_EQ(r.d.read(8), c.mr2);   // the pointer stays on mr2
        r.d.write(10, 0x10);
        EXPECT_EQ(r.d.read(8), c.mr1);
        EXPECT_EQ(r.d.read(8), c.mr2);
    }
}

struct rate_case { uint8_t acr; int channel; uint8_t code; uint32_t want; };

const rate_case clock_selects[] = {
    {0x00, 0, 0, 50},      {0x80, 0, 0, 75},
    {0x00, 0, 7, 1050},    {0x80, 0, 7, 2000},
    {0x00, 0, 10, 7200},   {0x80, 0, 10, 1800},
    {0x00, 1, 11, 9600},   {0x80, 1, 12, 19200},
    {0x00, 0, 12, 38400},
    {0x00, 0, 13, 0},      // clocked by the counter/timer
    {0x00, 0, 14, 62'500}, {0x00, 0, 15, 1'000'000},
    {0x00, 1, 14, 31'250}, {0x00, 1, 15, 500'000},
    {0x80, 0, 14, 0},      {0x80, 1, 15, 0},
};

TEST(DuartChannel, ClockSelectRates) {
    for (const auto& c : clock_selects) {
        duart_rig r;
        r.d.write(4, c.acr);
        r.d.write(c.channel == 0 ? 1 : 9, static_cast<uint8_t>(c.code << 4 | c.code));
        const duart_channel& ch = c.channel == 0 ? r.d.channel_a : r.d.channel_b;
        EXPECT_EQ(ch.tx_baud, c.want) << "acr " << int{c.acr} << " code " << int{c.code};
        EXPECT_EQ(ch.rx_baud, c.want) << "acr " << int{c.acr} << " code " << int{c.code};
    }
}

// Half a bit at 9600 bit/s: ceil(floor(10^18 / 9600) / 2) attoseconds.
constexpr int64_t half_9600 = 52'083'333'333'333;
emu_time halves(int64_t n) { return atto(n * half_9600); }

TEST(DuartChannel, LocalLoopbackEchoesAfterTheFrameTime) {
    duart_rig r;
    r.open_channel(0, mr2_local_loop);
    ASSERT_EQ(r.d.channel_a.sr & 0x0C, 0x0C);
    r.d.write(3, 0x5A);
    EXPECT_EQ(r.d.channel_a.sr & 0x0C, 0);

    // The start bit leaves half a bit after the write; ready again once the second bit is out.
    r.tl.run_until(emu_time_sub(halves(3), {0, 1}));
    EXPECT_EQ(r.d.channel_a.sr & 0x04, 0);
    r.tl.run_until(halves(3));
    EXPECT_EQ(r.d.channel_a.sr & 0x04, 0x04);

    // Sampled one and a half bits after the start edge, then every bit: the stop bit at 20 halves.
    r.tl.run_until(emu_time_sub(halves(20), {0, 1}));
    EXPECT_EQ(r.d.channel_a.sr & 0x01, 0);
    r.tl.run_until(halves(20));
    EXPECT_EQ(r.d.channel_a.sr & 0x01, 0x01);
    EXPECT_EQ(r.d.isr & 0x02, 0x02);
    EXPECT_EQ(r.d.channel_a.sr & 0x08, 0);   // the second stop bit is still going out
    r.tl.run_until(halves(21));
    EXPECT_EQ(r.d.channel_a.sr & 0x08, 0x08);
    EXPECT_EQ(r.d.read(3), 0x5A);
    EXPECT_EQ(r.d.channel_a.sr & 0x01, 0);
}

TEST(DuartChannel, NormalModeLosesTheTransmittedByte) {
    duart_rig r;
    r.open_channel(1, mr2_normal);
    r.d.write(11, 0x5A);
    r.tl.run_until(halves(40));
    EXPECT_EQ(r.d.channel_b.sr & 0x0D, 0x0C);   // sent and empty, nothing received
    EXPECT_EQ(r.d.channel_b.queue_count, 0);
}

TEST(DuartChannel, HoldingRegisterGoesOutWhenTheFrameEnds) {
    duart_rig r;
    r.open_channel(0, mr2_local_loop);
    r.d.write(3, 0x11);
    r.tl.run_until(halves(3));
    r.d.write(3, 0x22);
    EXPECT_EQ(r.d.channel_a.tx_holding_full, 1);
    EXPECT_EQ(r.d.channel_a.sr & 0x04, 0);
    // The first frame's clock ends on its rising half at 21; the held byte starts a bit later.
    r.tl.run_until(emu_time_sub(halves(42), {0, 1}));
    EXPECT_EQ(r.d.channel_a.queue_count, 1);
    r.tl.run_until(halves(42));
    EXPECT_EQ(r.d.channel_a.queue_count, 2);
    EXPECT_EQ(r.d.channel_a.sr & 0x08, 0);
    r.tl.run_until(halves(43));
    EXPECT_EQ(r.d.channel_a.sr & 0x0C, 0x0C);
    EXPECT_EQ(r.d.read(3), 0x11);
    EXPECT_EQ(r.d.read(3), 0x22);
}

TEST(DuartChannel, TransmitByteIsDroppedWhileNotReady) {
    duart_rig r;
    r.d.write(0, 0x13);
    r.d.write(0, mr2_local_loop);
    r.d.write(1, 0xBB);
    r.d.write(3, 0x5A);   // the transmitter was never enabled
    EXPECT_TRUE(r.d.channel_a.tx_empty());
    r.tl.run_until(halves(40));
    EXPECT_EQ(r.d.channel_a.queue_count, 0);
}

TEST(DuartChannel, QueueFullAtThreeOverrunOnTheFifth) {
    duart_rig r;
    r.open_channel(0, mr2_normal);
    duart_channel& a = r.d.channel_a;
    const uint8_t chars[] = {'a', 'b', 'c', 'd', 'e'};
    const uint8_t want_sr[] = {0x0D, 0x0D, 0x0F, 0x0F, 0x1F};
    for (int i = 0; i < 5; ++i) {
        a.queue_character(0, chars[i]);
        EXPECT_EQ(a.sr, want_sr[i]) << "character " << i;
    }
    EXPECT_EQ(a.queue_count, 4);
    EXPECT_EQ(r.d.read(3), 'a');
    EXPECT_EQ(a.sr & 0x02, 0x02);   // three left: still full
    EXPECT_EQ(r.d.read(3), 'b');
    EXPECT_EQ(a.sr & 0x02, 0);
    EXPECT_EQ(r.d.read(3), 'c');
    EXPECT_EQ(r.d.read(3), 'e');    // the fifth replaced the newest
    EXPECT_EQ(a.sr & 0x01, 0);
    EXPECT_EQ(r.d.read(3), 0);      // empty
    r.d.write(2, 0x40);             // reset error status
    EXPECT_EQ(a.sr & 0xF0, 0);
}

TEST(DuartChannel, ReceiverInterruptSelectsReadyOrFull) {
    for (uint8_t mr1 : {uint8_t{0x13}, uint8_t{0x53}}) {
        duart_rig r;
        r.d.write(0, mr1);
        r.d.write(2, 0x01);
        r.d.write(5, 0x02);
        const bool on_full = mr1 & 0x40;
        r.d.channel_a.queue_character(0, 1);
        r.d.channel_a.queue_character(0, 2);
        EXPECT_EQ(r.line(), on_full ? 0 : 1) << int{mr1};
        r.d.channel_a.queue_character(0, 3);
        EXPECT_EQ(r.line(), 1) << int{mr1};
        r.d.read(3);
        EXPECT_EQ(r.line(), on_full ? 0 : 1) << int{mr1};
    }
}

TEST(DuartChannel, ErrorBitsFollowTheHeadUnlessInBlockMode) {
    for (uint8_t mr1 : {uint8_t{0x13}, uint8_t{0x33}}) {
        duart_rig r;
        r.d.write(0, mr1);
        r.d.write(2, 0x01);
        duart_channel& a = r.d.channel_a;
        a.queue_character(0x40, 'x');
        a.queue_character(0x20, 'y');
        a.queue_character(0x00, 'z');
        EXPECT_EQ(a.sr & 0xE0, 0x40);   // only the head's status shows at first
        r.d.read(3);
        const bool block = mr1 & 0x20;
        EXPECT_EQ(a.sr & 0xE0, block ? 0x60 : 0x20) << int{mr1};
        r.d.read(3);
        EXPECT_EQ(a.sr & 0xE0, block ? 0x60 : 0x00) << int{mr1};
    }
}

TEST(DuartChannel, BreakInLocalLoopbackQueuesABreakCharacter) {
    duart_rig r;
    r.open_channel(1, mr2_local_loop);
    r.d.write(10, 0x60);   // start break
    EXPECT_EQ(r.d.isr & 0x40, 0x40);
    EXPECT_EQ(r.d.channel_b.sr & 0x81, 0x81);
    EXPECT_EQ(r.d.read(11), 0);
    r.d.write(10, 0x60);   // already started: nothing more
    EXPECT_EQ(r.d.channel_b.queue_count, 0);
    r.d.write(10, 0x50);
    EXPECT_EQ(r.d.isr & 0x40, 0);
    r.d.write(10, 0x70);   // stop break
    EXPECT_EQ(r.d.isr & 0x40, 0x40);
    r.d.write(10, 0x20);   // reset receiver
    EXPECT_EQ(r.d.channel_b.sr & 0xF1, 0);
    EXPECT_EQ(r.d.channel_b.rx_enabled, 0);
}

// Timer mode at one microsecond a count, channel A in local loopback with both directions on
// select code 13. Each odd expiry (phase 1) is one x16 tick. The prescalers start at 0 after
// construction, so the transmitter's first t = 9 comes on tick 248 and its bits every 16
// ticks; the receiver counts 32 from the start edge's tick and samples at t = 9, on ticks
// 271 + 16m; the ninth sample, the stop bit, is tick 399, which is expiry 797.
TEST(DuartChannel, CounterTimerClocksASixteenTimesBitClock) {
    duart_rig r;
    r.d.write(7, 4);
    r.d.write(4, 0x40);   // before the channel: an acr write resets both serial engines
    r.d.write(0, 0x13);
    r.d.write(0, mr2_local_loop);
    r.d.write(1, 0xDD);
    r.d.write(2, 0x05);
    r.d.write(3, 0xC3);
    const int64_t expiry = 1'000'000'000'000;
    r.tl.run_until(atto(495 * expiry - 1));
    EXPECT_FALSE(r.d.channel_a.receiving());
    r.tl.run_until(atto(495 * expiry));   // tick 248: the start bit
    EXPECT_TRUE(r.d.channel_a.receiving());
    r.tl.run_until(atto(797 * expiry - 1));
    EXPECT_EQ(r.d.channel_a.queue_count, 0);
    r.tl.run_until(atto(797 * expiry));
    EXPECT_EQ(r.d.channel_a.queue_count, 1);
    EXPECT_EQ(r.d.read(3), 0xC3);
}

// Counted from the field lists: the chip's acr, imr, isr, opcr, opr (1 each), ct_preload (2),
// ipcr, ip (1 each), ct_phase (4), irq_state, iack_done, ivr (1 each); per channel the serial
// part (63), cr, csr, mr1, mr2, mr_pointer, sr (1 each), tx_baud, rx_baud (4 each),
// rx_enabled (1), rx_queue (8), three queue positions (4 each) and six single bytes.
constexpr size_t serial_part = 4 + 2 + 6 + 4 + 3 + 2 * 16 + 3 * 4;
constexpr size_t channel_part = serial_part + 6 + 8 + 1 + 8 + 12 + 6;
constexpr size_t duart_state_size = 5 + 2 + 2 + 4 + 3 + 2 * channel_part;
constexpr size_t channel_a_at = 16;
constexpr size_t channel_b_at = channel_a_at + channel_part;
constexpr size_t queue_read_at = serial_part + 6 + 8 + 1 + 8;   // within a channel

TEST(DuartState, RoundTripOfABusyChip) {
    duart_rig r;
    r.open_channel(0, mr2_local_loop);
    r.d.write(5, 0x0A);
    r.d.write(7, 200);
    r.d.write(4, 0x40);
    r.d.write(12, 0x55);
    r.d.write(3, 0x11);
    r.tl.run_until(halves(30));
    r.d.write(3, 0x22);
    r.tl.run_until(halves(33));
    r.d.channel_b.queue_character(0x20, 0x33);
    const std::vector<uint8_t> bytes = saved_state(r.d);
    ASSERT_EQ(bytes.size(), duart_state_size);

    duart_rig other;
    state_reader reader(bytes.data(), bytes.size());
    char message[128] = "";
    ASSERT_TRUE(other.d.load_state(reader, message, sizeof message)) << message;
    EXPECT_EQ(reader.remaining(), 0u);
    EXPECT_EQ(saved_state(other.d), bytes);
    EXPECT_EQ(other.d.ivr, 0x55);
    EXPECT_EQ(other.d.channel_a.queue_count, 1);
    EXPECT_EQ(other.d.channel_b.queue_count, 1);
    EXPECT_EQ(other.d.channel_a.owner, &other.d);
    EXPECT_EQ(other.d.read(3), 0x11);
    EXPECT_EQ(other.d.read(11), 0x33);
}

// Half a bit at 38,400 bit/s: ceil(floor(10^18 / 38,400) / 2) attoseconds.
constexpr int64_t half_38400 = 13'020'833'333'333;
emu_time fast_halves(int64_t n) { return atto(n * half_38400); }

// The chip with the scheduler's rows for its five timers and the timeline's own, as a board
// saves them.
struct rig_timers {
    board_timer* list[6];
    explicit rig_timers(duart_rig& r)
        : list{r.d.ct_timer,           r.d.channel_a.rx_timer, r.d.channel_a.tx_timer,
               r.d.channel_b.rx_timer, r.d.channel_b.tx_timer, r.tl.stopper} {}
};

std::vector<uint8_t> saved_with_timers(duart_rig& r) {
    state_writer w;
    r.d.save_state(w);
    r.tl.s.save_state(w, rig_timers(r).list, 6);
    return w.bytes;
}

bool load_with_timers(duart_rig& r, const std::vector<uint8_t>& bytes, char* message, size_t size) {
    state_reader reader(bytes.data(), bytes.size());
    return r.d.load_state(reader, message, size) && r.tl.s.load_state(reader, rig_timers(r).list, 6, message, size) &&
           reader.remaining() == 0;
}

// Channel A in local loopback at 38,400 bit/s (select code 12), 8 data bits, no parity, 1 stop
// bit, sends 0x55: its start edge at 1 half and a sample every bit from 4 halves. At 17 halves,
// seven samples in, the program sets 5 data bits: a frame of 6 after the start bit, shorter than
// the count. A state saved there loads, and the run goes on from it as it does without the save.
TEST(DuartState, ModeRewrittenWhileACharacterArrivesSavesAndLoads) {
    // A board's slice length, which its scheduler rows must hold.
    constexpr int64_t quantum = 16'666'666'666'666'666;
    duart_rig whole, saved_run, loaded;
    for (duart_rig* r : {&whole, &saved_run, &loaded}) r->tl.s.quantum = quantum;
    for (duart_rig* r : {&whole, &saved_run}) {
        r->d.write(2, 0x10);
        r->d.write(0, 0x13);
        r->d.write(0, mr2_local_loop);
        r->d.write(1, 0xCC);
        r->d.write(2, 0x05);
        r->d.write(3, 0x55);
        r->tl.run_until(fast_halves(17));
        r->d.write(2, 0x10);
        r->d.write(0, 0x10);
        r->d.write(0, mr2_local_loop);
    }
    ASSERT_TRUE(saved_run.d.channel_a.receiving());
    char message[128] = "";
    ASSERT_TRUE(load_with_timers(loaded, saved_with_timers(saved_run), message, sizeof message)) << message;

    // Then a 5-bit character, sent once the first frame's stop bits are out.
    std::vector<uint8_t> seen[2];
    duart_rig* runs[2] = {&whole, &loaded};
    for (int k = 0; k < 2; ++k) {
        duart_rig& r = *runs[k];
        r.tl.run_until(fast_halves(30));
        r.d.write(3, 0x0A);
        r.tl.run_until(fast_halves(60));
        for (int c = 0; c < 2; ++c) {
            seen[k].push_back(r.d.channel_a.sr);
            seen[k].push_back(r.d.read(3));
        }
    }
    EXPECT_EQ(seen[1], seen[0]);
    EXPECT_EQ(saved_with_timers(loaded), saved_with_timers(whole));
    // The sample at 18 halves, data bit 7 (0), ends the shortened frame with a framing error and
    // the last five data levels before it (bits 2-6 of 0x55: 1, 0, 1, 0, 1) as the character.
    ASSERT_EQ(seen[0].size(), 4u);
    EXPECT_EQ(seen[0][0] & 0x41, 0x41);
    EXPECT_EQ(seen[0][1], 0x15);
    EXPECT_EQ(seen[0][2] & 0x41, 0x01);
    EXPECT_EQ(seen[0][3], 0x0A);
}

struct duart_corruption { size_t offset; int32_t value; size_t width; const char* what; };

const duart_corruption duart_corruptions[] = {
    {channel_a_at + queue_read_at, 4, 4, "A read position 4"},
    {channel_a_at + queue_read_at + 4, -1, 4, "A write position -1"},
    {channel_b_at + queue_read_at + 8, 5, 4, "B count 5"},
    {channel_b_at + queue_read_at + 8, 2, 4, "B count that does not match its positions"},
    {channel_a_at + 8, 200, 1, "A receive frame used as a shift"},
    {channel_b_at + 18, 60, 1, "B transmit frame longer than its register"},
    // Half bit times follow the transmit frame (seconds, four spare bytes, attoseconds): one
    // that no clock select gives would tick a serial timer at any rate at all.
    {channel_a_at + 27, 1, 4, "A receive bit time no clock select gives"},
    {channel_b_at + 35, 0, 4, "B transmit bit time of zero (a stopped clock's is never)"},
};

struct frame_case { uint8_t start, data, parity, stop; bool loads; const char* what; };

// Reset gives 1 start bit, 8 data bits, no parity and 1 stop bit; the mode registers 1 start bit,
// 5 to 8 data bits, any parity and 1 or 2 stop bits.
const frame_case saved_frames[] = {
    {1, 5, serial_iface::parity_none, 1, true, "the shortest frame the mode registers give"},
    {1, 8, serial_iface::parity_space, 2, true, "the longest"},
    {0, 0, serial_iface::parity_none, 0, false, "no bits at all: a transmitter loaded with nothing to send"},
    {0, 8, serial_iface::parity_none, 1, false, "no start bit"},
    {1, 4, serial_iface::parity_even, 1, false, "4 data bits"},
    {1, 8, serial_iface::parity_none, 0, false, "no stop bit"},
};

TEST(DuartState, LoadRefusesAFrameTheModeRegistersNeverGive) {
    for (const auto& c : saved_frames) {
        duart_rig source;
        duart_channel& b = source.d.channel_b;
        b.start_bits = c.start;
        b.data_bits = c.data;
        b.parity = c.parity;
        b.stop_bits = c.stop;
        b.rx_frame_bits = static_cast<uint8_t>(c.data + c.stop + (c.parity != serial_iface::parity_none ? 1 : 0));
        const std::vector<uint8_t> bytes = saved_state(source.d);
        duart_rig target;
        const std::vector<uint8_t> before = saved_state(target.d);
        state_reader reader(bytes.data(), bytes.size());
        char message[128] = "";
        EXPECT_EQ(target.d.load_state(reader, message, sizeof message), c.loads) << c.what;
        EXPECT_EQ(saved_state(target.d), c.loads ? bytes : before) << c.what;
        if (!c.loads) {
            EXPECT_STREQ(message, "A DUART channel's saved data frame is not one its mode registers give.") << c.what;
        }
    }
}

TEST(DuartState, LoadRefusesBadQueuePositionsAndFrameCounts) {
    duart_rig source;
    source.open_channel(0, mr2_normal);
    source.d.channel_a.queue_character(0, 1);
    const std::vector<uint8_t> original = saved_state(source.d);

    for (const auto& c : duart_corruptions) {
        std::vector<uint8_t> bytes = original;
        std::memcpy(bytes.data() + c.offset, &c.value, c.width);
        duart_rig target;
        const std::vector<uint8_t> before = saved_state(target.d);
        state_reader reader(bytes.data(), bytes.size());
        char message[128] = "";
        EXPECT_FALSE(target.d.load_state(reader, message, sizeof message)) << c.what;
        EXPECT_TRUE(reader.failed) << c.what;
        EXPECT_NE(message[0], '\0') << c.what;
        EXPECT_EQ(saved_state(target.d), before) << c.what;
    }

    duart_rig target;
    const std::vector<uint8_t> before = saved_state(target.d);
    state_reader reader(original.data(), original.size() - 1);
    EXPECT_FALSE(target.d.load_state(reader));
    EXPECT_TRUE(reader.failed);
    EXPECT_EQ(saved_state(target.d), before);
}

}  // namespace

namespace {

// One access of a channel program: a register written or read at a time.
struct channel_access {
    int64_t at;   // attoseconds from the start
    bool read;
    uint8_t reg, data;
};

// Programs that keep both channels and the counter/timer busy at their fastest rates: loopback
// and normal modes, frames of 5 to 8 bits with and without parity, clock selects on the 1 MHz
// and 500 kHz pins, on the counter/timer and at 38,400 bit/s, bytes sent back to back, breaks,
// resets, status and receiver reads, counter preloads of 1 to 4 in both timer clocks.
std::vector<channel_access> channel_program(uint32_t seed, int count) {
    uint32_t rng = seed * 2654435761u;
    const auto next = [&rng] {
        rng = rng * 1664525u + 1013904223u;
        return rng >> 8;
    };
    const uint8_t csrs[] = {0xFF, 0xEE, 0xDD, 0xCC, 0xFD, 0xDF, 0xBB};
    const uint8_t mr1s[] = {0x13, 0x10, 0x02, 0x07, 0x33, 0x53};
    const uint8_t mr2s[] = {0x87, 0x8F, 0x07, 0x80};
    const uint8_t commands[] = {0x05, 0x05, 0x0A, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x10, 0x01, 0x04};
    // Both channels in local loopback, A on its 1 MHz pin and B on the counter/timer, which
    // runs at a count of 2 on the crystal.
    std::vector<channel_access> program = {
        {1, false, 7, 2}, {2, false, 4, 0x60}, {3, false, 2, 0x10}, {4, false, 0, 0x13}, {5, false, 0, 0x87},
        {6, false, 1, 0xFF}, {7, false, 2, 0x05}, {8, false, 10, 0x10}, {9, false, 8, 0x13},
        {10, false, 8, 0x87}, {11, false, 9, 0xDD}, {12, false, 10, 0x05},
    };
    int64_t t = 12;
    for (int i = 0; i < count; ++i) {
        t += 1'000'000'000 + int64_t(next() % 20'000) * 1'000'000'000 + int64_t(next() % 1'000'000);
        const uint8_t base = next() % 2 ? 8 : 0;
        const uint32_t pick = next() % 100;
        channel_access a{t, false, uint8_t(base + 3), uint8_t(next())};
        if (pick < 8) a = {t, false, base, mr1s[next() % std::size(mr1s)]};
        else if (pick < 14) a = {t, false, base, mr2s[next() % std::size(mr2s)]};
        else if (pick < 22) a = {t, false, uint8_t(base + 1), csrs[next() % std::size(csrs)]};
        else if (pick < 34) a = {t, false, uint8_t(base + 2), commands[next() % std::size(commands)]};
        else if (pick < 40) a = {t, false, 7, uint8_t(1 + next() % 4)};
        else if (pick < 43) a = {t, false, 4, next() % 2 ? uint8_t(0x60) : uint8_t(0x70)};
        else if (pick < 46) a = {t, false, 5, uint8_t(next())};
        else if (pick < 48) a = {t, false, 13, uint8_t(next() % 2 ? 0xF4 : 0x04)};
        else if (pick < 54) a = {t, true, 15, 0};
        else if (pick < 66) a = {t, true, uint8_t(base + 1), 0};
        else if (pick < 76) a = {t, true, uint8_t(base + 3), 0};
        else if (pick < 80) a = {t, true, 5, 0};
        program.push_back(a);
    }
    return program;
}

// A rig that notes what it tells the board and what its reads return, each with its time.
struct timed_rig {
    std::unique_ptr<duart_rig> r = std::make_unique<duart_rig>();
    std::vector<int64_t> log;

    timed_rig() {
        r->tl.s.quantum = 16'666'666'666'666'666;
        r->d.set_callbacks(&on_irq, &on_output, this);
    }
    void note(int64_t what, int64_t value) {
        log.push_back(what);
        log.push_back(value);
        log.push_back(atto_of(r->tl.now()));
    }
    static void on_irq(void* user, int state) { static_cast<timed_rig*>(user)->note(-1, state); }
    static void on_output(void* user, uint8_t pins) { static_cast<timed_rig*>(user)->note(-2, pins); }
    void run(const channel_access& a) {
        r->tl.run_until(atto(a.at));
        if (a.read) {
            note(a.reg, r->d.read(a.reg));
        } else {
            r->d.write(a.reg, a.data);
        }
    }
};

}  // namespace

// The bit engines saved and loaded anywhere in a character, in a prescaler count or between two
// halves of a bit: a run that goes over to a fresh chip and scheduler at random points tells
// and reads what the run without them does, at the same times, and ends with the same record.
TEST(DuartState, ChannelProgramsRunOnAlikeAfterASaveAndLoadAnywhere) {
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        const std::vector<channel_access> program = channel_program(seed, 1200);
        timed_rig whole, hopping;
        uint32_t rng = seed;
        int loads = 0;
        for (size_t i = 0; i < program.size(); ++i) {
            whole.run(program[i]);
            hopping.run(program[i]);
            rng = rng * 1664525u + 1013904223u;
            if ((rng >> 24) % 16 != 0) continue;
            // Some way into the wait before the next access.
            const int64_t gap = i + 1 < program.size() ? program[i + 1].at - program[i].at : 1'000'000'000;
            const emu_time at = atto(program[i].at + int64_t((rng >> 4) % uint64_t(gap)));
            // A state holds at least one armed timer, as a board's always does: the stopper's.
            for (timed_rig* t : {&whole, &hopping}) {
                t->r->tl.run_until(at);
                t->r->tl.stopper->schedule(atto(1'000'000'000'000'000), 0, emu_time_never);
            }
            const std::vector<uint8_t> saved = saved_with_timers(*hopping.r);
            timed_rig fresh;
            char message[160] = "";
            ASSERT_TRUE(load_with_timers(*fresh.r, saved, message, sizeof message)) << "seed " << seed << ": " << message;
            ASSERT_EQ(saved_with_timers(*fresh.r), saved) << "seed " << seed << ", access " << i;
            hopping.r = std::move(fresh.r);
            hopping.r->d.set_callbacks(&timed_rig::on_irq, &timed_rig::on_output, &hopping);
            ++loads;
        }
        EXPECT_GT(loads, 40) << "seed " << seed;
        EXPECT_EQ(saved_with_timers(*hopping.r), saved_with_timers(*whole.r)) << "seed " << seed;
        ASSERT_EQ(hopping.log.size(), whole.log.size()) << "seed " << seed;
        EXPECT_TRUE(hopping.log == whole.log) << "seed " << seed;
        EXPECT_GT(whole.r->tl.s.timers_fired, 10'000u) << "seed " << seed << ": the bit clocks hardly ran";
    }
}
