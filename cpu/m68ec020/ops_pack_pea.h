// PACK's memory form and PEA over its control addressing modes.
#pragma once

#include "cpu/m68ec020/ec020_ea.h"

namespace ec020 {

// The address is formed with A7 as it was; then A7 moves and the long is written.
template <class EA> void pea(tessel_core& c) {
    c.push32(ea_address<EA, 4>(c));
}

void pack_memory(tessel_core& c);

}  // namespace ec020
