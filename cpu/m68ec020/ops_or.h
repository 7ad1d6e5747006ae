// OR <ea>,Dn, OR Dn,<ea> and ORI #imm,<ea>: templates over size and addressing mode.
#pragma once

#include "cpu/m68ec020/ec020_ea.h"

namespace ec020 {

template <int S, class EA> void or_to_d(tessel_core& c) {
    const uint32_t src = ea_read<EA, S>(c);
    const uint32_t reg = (c.ir >> 9) & 7;
    const uint32_t r = (c.dar[reg] | src) & size_mask<S>;
    flags_logical<S>(c, r);
    set_dreg<S>(c, reg, r);
}

template <int S, class EA> void or_to_ea(tessel_core& c) {
    const uint32_t src = c.dar[(c.ir >> 9) & 7];
    ea_modify<EA, S>(c, [&c, src](uint32_t dst) {
        const uint32_t r = (dst | src) & size_mask<S>;
        flags_logical<S>(c, r);
        return r;
    });
}

// The immediate precedes the destination's extension words.
template <int S, class EA> void ori(tessel_core& c) {
    const uint32_t imm = fetch_immediate<S>(c);
    ea_modify<EA, S>(c, [&c, imm](uint32_t dst) {
        const uint32_t r = dst | imm;
        flags_logical<S>(c, r);
        return r;
    });
}

}  // namespace ec020
