// CLR: one write of zero (no read on this model), then N, V and C clear and Z set.
#pragma once

#include "cpu/m68ec020/ec020_ea.h"

namespace ec020 {

template <int S, class EA> void clear(tessel_core& c) {
    ea_store<EA, S>(c, 0);
    flags_logical<S>(c, 0);
}

}  // namespace ec020
