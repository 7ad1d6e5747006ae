#include "sound/mb87078.h"

#include <cmath>
#include <cstring>

#include "base/load_error.h"

void mb87078_volume::start() {
    control_latch_ = 0;
    data_latch_ = 0;
    std::memset(regs_, 0, sizeof regs_);
    std::memset(index_, index_none, sizeof index_);
    for (int i = 0; i <= 64; ++i) attenuation_table_[i] = std::pow(10.0, (i * -0.5) / 20.0);
    attenuation_table_[65] = 0.0;
    attenuation_table_[66] = 1.0;
}

void mb87078_volume::reset(float* gains) {
    for (uint16_t& r : regs_) r = 0x007f;
    apply(gains);
}

void mb87078_volume::write(uint32_t offset, uint8_t data, float* gains) {
    if (offset & 1) {
        control_latch_ = data & 0x1f;
        return;
    }
    data_latch_ = data & 0x3f;
    regs_[control_latch_ & 3] = uint16_t((data & 0x3f) | ((control_latch_ & 0x1c) << 4));
    apply(gains);
}

// Enable clear mutes; -32 dB wins over 0 dB; otherwise data 0x3f is 0 dB, each step less 0.5 dB.
uint8_t mb87078_volume::level_index(uint16_t reg) {
    if (!(reg & 0x040)) return 65;
    if (reg & 0x100) return 64;
    if (reg & 0x080) return 0;
    return uint8_t(~reg & 0x3f);
}

void mb87078_volume::apply(float* gains) {
    for (int n = 0; n < 4; ++n) {
        const uint8_t index = level_index(regs_[n]);
        if (index == index_[n]) continue;
        index_[n] = index;
        if (n < 2) continue;  // registers 0 and 1 drive nothing on this board
        // The level goes through a whole percentage (kept to 8 bits) before it becomes a gain.
        const uint8_t percent = uint8_t(int(attenuation_table_[index] * 100 + 0.5));
        const float gain = float(percent * 0.03125);
        for (int i = n - 2; i < gain_count; i += 2) gains[i] = gain;
    }
}

void mb87078_volume::save_state(state_writer& w) const {
    w.write(index_, sizeof index_);
    w.write(regs_, sizeof regs_);
    w.put(data_latch_);        // the board state keeps the data latch before the control latch
    w.put(control_latch_);
}

bool mb87078_volume::load_state(state_reader& r, char* error, size_t error_size) {
    uint8_t index[4];
    uint16_t regs[4];
    r.read(index, sizeof index);
    r.read(regs, sizeof regs);
    const uint8_t data = r.take<uint8_t>();
    const uint8_t control = r.take<uint8_t>();
    if (r.failed) return load_error(error, error_size, "MB87078 state is cut short");
    std::memcpy(index_, index, sizeof index_);
    std::memcpy(regs_, regs, sizeof regs_);
    control_latch_ = control;
    data_latch_ = data;
    return true;
}
