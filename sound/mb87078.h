// The sound board's MB87078 electronic volume: four attenuator registers set through a
// control latch and a data port. Registers 2 and 3 set the left and right gains of the mix.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/state_io.h"

class mb87078_volume {
public:
    static constexpr int gain_count = 10;  // even entries left, odd entries right
    static constexpr uint8_t index_none = 66;
    static constexpr size_t state_size = 4 + 4 * 2 + 1 + 1;

    // Latches cleared, no level applied yet, attenuation table built.
    void start();
    // All four registers 0 dB (enable set, data 0x3f), then applied. The latches stay.
    void reset(float* gains);
    // Offset 1 (odd) is the control latch; offset 0 (even) the data port, which loads the
    // register the control latch selects and applies the levels.
    void write(uint32_t offset, uint8_t data, float* gains);
    // Recomputes the gains of registers whose level changed.
    void apply(float* gains);

    void save_state(state_writer& w) const;
    bool load_state(state_reader& r, char* error, size_t error_size);

    static uint8_t level_index(uint16_t reg);
    uint16_t reg(int n) const { return regs_[n & 3]; }
    double attenuation(int index) const { return attenuation_table_[index]; }

private:
    uint8_t control_latch_ = 0;   // bits 0-1 register, bits 2-4 its control bits on the next data
    uint8_t data_latch_ = 0;
    uint16_t regs_[4] = {};       // bits 0-5 data, 6 enable, 7 forces 0 dB, 8 forces -32 dB
    uint8_t index_[4] = {index_none, index_none, index_none, index_none};
    double attenuation_table_[67] = {};  // 0 dB to -32 dB in 0.5 dB steps, then silence, then 1.0
};
