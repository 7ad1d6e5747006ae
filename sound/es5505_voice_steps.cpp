// What the ways of making a frame share, below all of them: the interrupt latch, a voice passing
// its loop point on the fast paths, and the wide path's lanes (taking voices into them, and
// giving their fields back to the records).
#include "sound/es5505.h"

// Hands the voice's interrupt to the vector register when that is free: the lowest-numbered
// pending voice first, the others keeping their bit until it is read out.
void es5505_synth::latch_interrupt(uint32_t n) {
    es5505_voice& v = voices_[n];
    if ((v.control & control_irq_pending) && (irq_vector_ & 0x80)) {
        irq_vector_ = uint8_t(n & 0x1f);
        v.control &= ~control_irq_pending;
    }
}

// What a voice does on passing its loop point (pos is the position after the step): its new
// position; control takes the interrupt, the turn or the stop. All positions are 31 bits, so
// 32-bit sums masked to 31 bits are the 64-bit ones.
uint32_t es5505_synth::end_of_loop(uint32_t n, uint32_t pos, uint32_t& control) const {
    constexpr uint32_t mask32 = uint32_t(position_mask);
    const uint32_t start = routes_.start[n], end = routes_.end[n];
    const bool backwards = (control & control_backwards) != 0;
    if (control & control_irq_enable) control |= control_irq_pending;
    switch ((control >> 3) & 3) {
    case 1:
        return (backwards ? pos - start + end : pos - end + start) & mask32;
    case 3:
        control ^= control_backwards;
        return (backwards ? 2 * start - pos : 2 * end - pos) & mask32;
    default:
        control |= control_stop0;
        return pos;
    }
}

// A voice of in_lanes_ has its position and filter states in lanes_, and those in its record may
// be old. Every reader of the record sees to that: a register write or a frame of another path
// settles the voice (its record takes the fields back and owns them), a register read copies
// them into the record (lanes_copied_ says the copy is still good), and save_state and voice()
// copy them into what they hand out. Control, the loop points and everything else stay in the
// record and the kept values all along.

// The voices' records stay as they are: until a frame steps them, record and lanes agree.
void es5505_synth::take_into_lanes(uint32_t voices) {
    in_lanes_ |= voices;
    lanes_copied_ |= voices;
    for (; voices; voices &= voices - 1) {
        const uint32_t n = uint32_t(__builtin_ctz(voices));
        const es5505_voice& v = voices_[n];
        lanes_.accum[n] = uint32_t(v.accum);
        lanes_.o1[n] = v.o1;
        lanes_.o2[n] = v.o2;
        lanes_.o2_prev[n] = v.o2_prev;
        lanes_.o3[n] = v.o3;
        lanes_.o3_prev[n] = v.o3_prev;
        lanes_.o4[n] = v.o4;
    }
}

void es5505_synth::copy_lanes(es5505_voice& v, uint32_t n) const {
    v.accum = lanes_.accum[n];
    v.o1 = lanes_.o1[n];
    v.o2 = lanes_.o2[n];
    v.o2_prev = lanes_.o2_prev[n];
    v.o3 = lanes_.o3[n];
    v.o3_prev = lanes_.o3_prev[n];
    v.o4 = lanes_.o4[n];
}

// The lanes' fields back into the records, which own them again.
void es5505_synth::settle_voices(uint32_t voices) {
    in_lanes_ &= ~voices;
    for (; voices; voices &= voices - 1) {
        const uint32_t n = uint32_t(__builtin_ctz(voices));
        copy_lanes(voices_[n], n);
    }
}

es5505_voice es5505_synth::voice(int v) const {
    es5505_voice record = voices_[v & 31];
    if ((in_lanes_ >> (v & 31)) & 1) copy_lanes(record, uint32_t(v & 31));
    return record;
}
