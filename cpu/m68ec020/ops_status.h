// MOVE to and from CCR and SR: one template per direction over the addressing mode.
#pragma once

#include "cpu/m68ec020/ec020_ea.h"

namespace ec020 {

// Writes a word to a data register's low half or to memory.
template <class EA> void store_status_word(tessel_core& c, uint32_t value) {
    if constexpr (EA::value == mode::d) {
        set_dreg<2>(c, c.ir & 7, value);
    } else {
        const uint32_t a = ea_address<EA, 2>(c);
        data_write<2>(c, a, value);
    }
}

template <class EA> void move_from_ccr(tessel_core& c) { store_status_word<EA>(c, c.get_ccr()); }

template <class EA> void move_to_ccr(tessel_core& c) { c.set_ccr(ea_read<EA, 2>(c) & 0xff); }

template <class EA> void move_from_sr(tessel_core& c) {
    if (!require_supervisor(c)) return;
    if constexpr (EA::value == mode::d) {
        set_dreg<2>(c, c.ir & 7, c.get_sr());
    } else {
        const uint32_t a = ea_address<EA, 2>(c);
        data_write<2>(c, a, c.get_sr());
    }
}

template <class EA> void move_to_sr(tessel_core& c) {
    if (!require_supervisor(c)) return;
    const uint32_t value = ea_read<EA, 2>(c);
    if constexpr (EA::value != mode::d) c.tracing |= c.t0_flag;
    c.set_sr(value);
}

}  // namespace ec020
