// The decimal byte step of SBCD (and of NBCD, SBCD from 0): d - s - X, X being SR's bit 4 before the step.
#include "cpu/m68000/m68000_device.h"

// Packed decimal: the binary difference, less 6 where the low digit borrowed and 0x60 more
// where the whole went below zero. Defined for every byte, valid digits or not; the carry
// comes from bits 8-9 of the corrected value, so a low-digit borrow alone can set it.
void m68000_device::sbcd_flags(uint32_t s, uint32_t d) {
    s &= 0xff;
    d &= 0xff;
    const int x = (sr >> 4) & 1;
    const int diff = int(d) - int(s) - x;
    const bool low_borrow = int(d & 0xf) < int(s & 0xf) + x;
    const uint32_t r = uint32_t(diff - (low_borrow ? 6 : 0) - (diff < 0 ? 0x60 : 0)) & 0xffff;
    alu_result = uint16_t(r);
    alu_flags = uint16_t(((r & 0x300) ? 0x11 : 0) | ((r & 0x80) ? 0x08 : 0) | ((r & 0xff) == 0 ? 0x04 : 0) |
                         ((uint32_t(diff) & 0x80) && !(r & 0x80) ? 0x02 : 0));
}
