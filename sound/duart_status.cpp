// What the MC68681's channels use of the chip as much as the chip itself: the bit rates its
// clock selects give, and the interrupt status with the interrupt output and the output pins
// that follow it. The chip (mc68681.cpp) and its channels (duart_channel.cpp) both call here,
// and nothing here calls either, so the three files call one way.
#include "sound/mc68681.h"

namespace {

// Bit rates by clock-select code; 0 where the direction is clocked otherwise or not at all.
constexpr uint32_t rate_set_1[16] = {50, 110, 134, 200, 300, 600, 1200, 1050,
                                     2400, 4800, 7200, 9600, 38400, 0, 0, 0};
constexpr uint32_t rate_set_2[16] = {75, 110, 134, 150, 300, 600, 1200, 2000,
                                     2400, 4800, 1800, 9600, 19200, 0, 0, 0};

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

