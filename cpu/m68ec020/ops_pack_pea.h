// PACK's memory form and PEA over its control addressing modes.
#pragma once

#include "cpu/m68ec020/ec020_ea.h"

namespace ec020 {

// The address is formed with A7 as it was; then A7 moves and the long is written.
template <class EA> void pea(tessel_core& c) {
    const uint32_t e = ea_address<EA, 4>(c);
    c.dar[15] -= 4;
    data_write<4>(c, c.dar[15], e);
}

void pack_memory(tessel_core& c);

}  // namespace ec020
