// The ES5505: its registers, its state, and three ways to make a frame. The plain path
// (plain_frame) does what the chip does, step by step from the voice records; the kept-value path
// (visit_voices) steps the same voices from values worked out when their registers were written;
// the wide path (wide_frame, in es5505_wide.cpp) steps eight voices at a time in AVX2 registers.
// All three give the same frames and leave the same state; generate_frame chooses. What they
// share (the interrupt latch, a loop point passed, the lanes) is in es5505_voice_steps.cpp.
#include "sound/es5505.h"

#include <cstring>
#include <initializer_list>

#include "base/load_error.h"

namespace {

constexpr uint64_t mask = es5505_synth::position_mask;

// Wrapped 32-bit sums and products: the low 32 bits of the exact result. The filter's states
// are 32 bits wide and a loaded state may hold any value in them, so its sums may overflow:
// they wrap at 32 bits, where C++'s signed arithmetic would be undefined.
inline int32_t add32(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
inline int32_t sub32(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }
inline int32_t mul32(int32_t a, int32_t b) { return int32_t(uint32_t(a) * uint32_t(b)); }

// The divisions truncate toward zero (C++'s own), not the arithmetic shift's rounding down.
inline int32_t low_pass(int32_t y, int32_t k, int32_t x) {
    return add32(y, mul32(k, sub32(x, y)) / 4096);
}

// p is the previous stage's output of the previous sample.
inline int32_t high_pass(int32_t y, int32_t k, int32_t x, int32_t p) {
    return add32(add32(sub32(x, p), y / 2), mul32(k, y) / 8192);
}

// Address registers carry an address A (high word x 65536 + low word) whose position is A x 4.
void write_address_high(uint64_t& pos, uint16_t data, bool low, bool high) {
    if (low) pos = (pos & ~(uint64_t(0xff) << 18)) | (uint64_t(data & 0x00ff) << 18);
    if (high) pos = (pos & ~(uint64_t(0x1f) << 26)) | (uint64_t(data & 0x1f00) << 18);
}

// The low address word of start and end keeps only A bits 5-15.
void write_address_low(uint64_t& pos, uint16_t data, bool low, bool high) {
    if (low) pos = (pos & ~(uint64_t(0x7) << 7)) | (uint64_t(data & 0x00e0) << 2);
    if (high) pos = (pos & ~(uint64_t(0xff) << 10)) | (uint64_t(data & 0xff00) << 2);
}

// The position's low word keeps A bits 0-15: a position has fraction bits start and end lack.
void write_accum_low(uint64_t& pos, uint16_t data, bool low, bool high) {
    if (low) pos = (pos & ~(uint64_t(0xff) << 2)) | (uint64_t(data & 0x00ff) << 2);
    if (high) pos = (pos & ~(uint64_t(0xff) << 10)) | (uint64_t(data & 0xff00) << 2);
}

// Reads give back A's halves: position / 4, high word and low word.
uint16_t address_high(uint64_t pos) { return uint16_t(pos >> 18); }
uint16_t address_low(uint64_t pos) { return uint16_t(pos >> 2); }

// The low lane sets byte 0; the high lane makes the state the 16-bit value it forms with byte 0.
void write_filter_state(int32_t& s, uint16_t data, bool low, bool high) {
    if (low) s = int32_t((uint32_t(s) & ~0xffu) | (data & 0xffu));
    if (high) s = int16_t((data & 0xff00) | (uint32_t(s) & 0xff));
}

// A coefficient keeps bits 4-15: the filter uses its top 12 bits.
void write_coefficient(uint32_t& k, uint16_t data, bool low, bool high) {
    if (low) k = (k & ~0x00f0u) | (data & 0x00f0u);
    if (high) k = (k & ~0xff00u) | (data & 0xff00u);
}

// Any write of the control register sets bits 12-15 of the record, whatever its lanes. (A
// started voice's record has them clear; reads show them set either way.)
void write_control(uint32_t& c, uint16_t data, bool low, bool high) {
    c |= 0xf000;
    if (low) c = (c & ~0x00ffu) | (data & 0x00ffu);
    if (high) c = (c & ~0x0f00u) | (data & 0x0f00u);
}

}  // namespace

void es5505_synth::start(uint32_t clock, int output_pairs) {
    std::memset(bank_regs_, 0, sizeof bank_regs_);
    std::memset(bank_base_, 0, sizeof bank_base_);
    std::memset(voices_, 0, sizeof voices_);
    sample_rate_ = 0;
    clock_ = clock;
    page_ = 0;
    active_voices_ = 31;
    reg8_latch_ = 0;
    irq_vector_ = 0x80;
    last_bank_ = 0;
    in_lanes_ = lanes_copied_ = 0;
    output_pairs_ = (output_pairs >= 1 && output_pairs <= 4) ? uint32_t(output_pairs) : 1;
    for (uint32_t select = 0; select < 4; ++select) output_of_select_[select] = uint8_t(2 * (select % output_pairs_));
    // A volume byte is a float of sorts: the low nibble a mantissa after a leading 1 (16-31),
    // the high nibble an exponent, so 0xc0 is x 1 (2048 / 2048) and each step of the high
    // nibble doubles; below 0x10 the shift leaves nothing.
    for (int v = 0; v < 256; ++v)
        volume_table_[v] = (uint32_t(16 + (v & 15)) << 11) >> (16 - (v >> 4));
    for (int v = 0; v < voice_count; ++v) {
        voices_[v].control = control_stop0 | control_stop1;
        voices_[v].left_volume = 128;
        voices_[v].right_volume = 128;
        voices_[v].bank_index = uint8_t(v);
    }
    route_voices();
}

// Asked once: the answer cannot change while the program runs.
bool es5505_synth::wide_voices_ready() {
#ifdef ES5505_WIDE
    static const bool ready = __builtin_cpu_supports("avx2");
    return ready;
#else
    return false;
#endif
}

// All of voice n's kept values, from the registers that feed them (3 and 5 feed what 2 and 4 do).
void es5505_synth::route_voice(uint32_t n) {
    for (uint32_t reg : {0u, 1u, 2u, 4u, 6u, 7u, 8u, 9u}) reroute_voice(n, reg);
    routes_.base[n] = bank_base_[voices_[n].bank_index & (voice_count - 1)];
}

// After a write of voice register reg: the kept value it feeds. (Start and end have two
// registers each, and a write of either reroutes the whole position.)
void es5505_synth::reroute_voice(uint32_t n, uint32_t reg) {
    const es5505_voice& v = voices_[n];
    switch (reg) {
    case 0:
        routes_.out[n] = output_of_select_[(v.control >> 8) & 3];
        // The wide path adds a voice's words into every pair's sums through these masks.
        for (uint32_t p = 0; p < 4; ++p) {
            const uint32_t here = routes_.out[n] == 2 * p ? ~0u : 0u;
            routes_.pair_mask[p][pair_lane(n)] = routes_.pair_mask[p][pair_lane(n) + 1] = here;
        }
        attend(n, v.control);
        break;
    case 1: routes_.step[n] = uint32_t(v.step); break;
    case 2: case 3: routes_.start[n] = uint32_t(v.start); break;
    case 4: case 5: routes_.end[n] = uint32_t(v.end); break;
    case 6: routes_.k2[n] = int32_t(v.k2 >> 4); break;
    case 7: routes_.k1[n] = int32_t(v.k1 >> 4); break;
    case 8: routes_.left[n] = volume_table_[v.left_volume & 0xff]; break;
    case 9: routes_.right[n] = volume_table_[v.right_volume & 0xff]; break;
    default: break;
    }
}

void es5505_synth::route_voices() {
    for (uint32_t n = 0; n < voice_count; ++n) route_voice(n);
}

void es5505_synth::set_callbacks(pre_access_fn pre_access, rate_changed_fn rate_a,
                                 rate_changed_fn rate_b, void* user) {
    pre_access_ = pre_access;
    rate_changed_a_ = rate_a;
    rate_changed_b_ = rate_b;
    user_ = user;
}

// Sample indices are masked to the memory, so the words used are the largest power of two the
// count holds; banks are 2^20 words, and a memory smaller than one bank has only bank 0.
void es5505_synth::set_sample_memory(const uint16_t* words, uint32_t count) {
    if (!words || count == 0) {
        sample_rom_ = silence_;
        sample_index_mask_ = 0;
        bank_mask_ = 0;
        wide_ready_ = false;
        return;
    }
    uint32_t size = 1;
    while (size <= count / 2) size <<= 1;
    sample_rom_ = reinterpret_cast<const int16_t*>(words);
    sample_index_mask_ = size - 1;
    bank_mask_ = size >= (1u << 20) ? (size >> 20) - 1 : 0;
    // The wide path reads the memory's words in pairs: it needs two words at least.
    wide_ready_ = wide_voices_ready() && size >= 2;
}

// A voice uses the bank register its bank_index names: its own number after a start, but a
// loaded record may name another, so every voice that uses bank n takes the new base.
void es5505_synth::write_bank(uint32_t n, uint16_t data) {
    n &= voice_count - 1;
    bank_regs_[n] = data;
    bank_base_[n] = (data & bank_mask_) << 20;
    for (uint32_t v = 0; v < voice_count; ++v)
        if (voices_[v].bank_index == n) routes_.base[v] = bank_base_[n];
}

// A word of the voice's bank, uninterpolated: what a stopped voice's filter register 6 shows.
int16_t es5505_synth::fetch(const es5505_voice& v, uint64_t word) const {
    const uint64_t base = bank_base_[v.bank_index & (voice_count - 1)];
    return sample_rom_[(base + word) & sample_index_mask_];
}

// ---- registers ----

// Pages 0-31 show voice (page AND 31)'s registers, pages 32-63 its filter states, pages 64-127
// only the common registers; registers 13-15 are the same in every page.
uint16_t es5505_synth::read(uint32_t reg) {
    if (pre_access_) pre_access_(user_);
    reg &= 15;
    uint16_t value = 0;
    if (common_read(reg, value)) return value;
    if (reaches_lanes(reg)) {
        // Register 6 of a filter page may store into the record, which takes the voice back
        // first. Other reads find the lanes' fields copied into the record while the voice
        // stays in the lanes: a program that watches positions reads them between most samples.
        const uint32_t n = page_ & 31;
        if (page_ >= 32 && reg == 6) {
            settle_voices(1u << n);
        } else if (!((lanes_copied_ >> n) & 1)) {
            copy_lanes(voices_[n], n);
            lanes_copied_ |= 1u << n;
        }
    }
    if (page_ < 32) return read_voice(voices_[page_ & 31], reg);
    if (page_ < 64) return read_filter(voices_[page_ & 31], reg);
    return reg == 8 ? uint16_t(reg8_latch_ | 0x7f8) : 0;
}

void es5505_synth::write(uint32_t reg, uint16_t data, uint16_t lane_mask) {
    if (pre_access_) pre_access_(user_);
    reg &= 15;
    const bool low = (lane_mask & 0xff) != 0;
    const bool high = lane_mask >= 0x100;
    // A write that reaches a field the lanes hold (only voice and filter pages' registers do)
    // takes the voice back into its record first; the next wide frame takes it into the lanes
    // again.
    if (reaches_lanes(reg)) settle_voices(1u << (page_ & 31));
    if (reg >= 13) {
        common_write(reg, data, low);
    } else if (page_ < 32) {
        write_voice(voices_[page_ & 31], reg, data, low, high);
        reroute_voice(page_ & 31, reg);
    } else if (page_ < 64) {
        write_filter(voices_[page_ & 31], reg, data, low, high);
        if (reg == 0) reroute_voice(page_ & 31, 0);
    } else if (reg == 8) {
        // The common pages' register 8 keeps bits 0-2 and 11-15; bits 3-10 always read 1.
        if (high) reg8_latch_ = uint16_t((reg8_latch_ & 0x07ff) | (data & 0xf800));
        if (low) reg8_latch_ = uint16_t((reg8_latch_ & ~0x0007) | (data & 0x0007));
    }
}

// Registers 13-15 are the same in every page.
bool es5505_synth::common_read(uint32_t reg, uint16_t& value) {
    switch (reg) {
    case 13: value = active_voices_; return true;
    case 14: value = irq_vector_; irq_vector_ = 0x80; return true;  // reading acknowledges
    case 15: value = page_; return true;
    default: return false;
    }
}

void es5505_synth::common_write(uint32_t reg, uint16_t data, bool low) {
    if (!low) return;
    if (reg == 13) {
        // The audio path hears the new rate for its two clocks, the ES5505's first, and
        // applies both at its next rate poll.
        active_voices_ = uint8_t(data & 0x1f);
        sample_rate_ = rate_for(clock_, active_voices_);
        if (rate_changed_a_) rate_changed_a_(user_, sample_rate_);
        if (rate_changed_b_) rate_changed_b_(user_, sample_rate_);
    } else if (reg == 15) {
        page_ = uint8_t(data & 0x7f);
    }
}

uint16_t es5505_synth::read_voice(es5505_voice& v, uint32_t reg) {
    switch (reg) {
    case 0: return uint16_t(v.control | 0xf000);
    case 1: return uint16_t(v.step >> 1);
    case 2: return address_high(v.start);
    case 3: return address_low(v.start);
    case 4: return address_high(v.end);
    case 5: return address_low(v.end);
    case 6: return uint16_t(v.k2);
    case 7: return uint16_t(v.k1);
    case 8: return uint16_t(v.left_volume << 8);
    case 9: return uint16_t(v.right_volume << 8);
    case 10: return address_high(v.accum);
    case 11: return address_low(v.accum);
    default: return 0;
    }
}

void es5505_synth::write_voice(es5505_voice& v, uint32_t reg, uint16_t data, bool low, bool high) {
    switch (reg) {
    case 0: write_control(v.control, data, low, high); break;
    case 1:  // step = (data AND 0xfffe) x 2, lane by lane
        if (low) v.step = (v.step & ~uint64_t(0x001fc)) | (uint64_t(data & 0x00fe) << 1);
        if (high) v.step = (v.step & ~uint64_t(0x1fe00)) | (uint64_t(data & 0xff00) << 1);
        break;
    case 2: write_address_high(v.start, data, low, high); break;
    case 3: write_address_low(v.start, data, low, high); break;
    case 4: write_address_high(v.end, data, low, high); break;
    case 5: write_address_low(v.end, data, low, high); break;
    case 6: write_coefficient(v.k2, data, low, high); break;
    case 7: write_coefficient(v.k1, data, low, high); break;
    case 8: if (high) v.left_volume = data >> 8; break;   // the volumes live in the high lane
    case 9: if (high) v.right_volume = data >> 8; break;
    case 10: write_address_high(v.accum, data, low, high); break;
    case 11: write_accum_low(v.accum, data, low, high); break;
    default: break;
    }
}

uint16_t es5505_synth::read_filter(es5505_voice& v, uint32_t reg) {
    switch (reg) {
    case 0: return uint16_t(v.control | 0xf000);
    case 1: return uint16_t(v.o4);
    case 2: return uint16_t(v.o3);
    case 3: return uint16_t(v.o3_prev);
    case 4: return uint16_t(v.o2);
    case 5: return uint16_t(v.o2_prev);
    case 6:
        // A stopped voice shows the word under its position, uninterpolated.
        if (v.control & (control_stop0 | control_stop1)) {
            v.o1 = fetch(v, (v.accum & mask) >> 11);
            last_bank_ = v.bank_index;
        }
        return uint16_t(v.o1);
    default: return 0;
    }
}

void es5505_synth::write_filter(es5505_voice& v, uint32_t reg, uint16_t data, bool low, bool high) {
    switch (reg) {
    case 0: write_control(v.control, data, low, high); break;
    case 1: write_filter_state(v.o4, data, low, high); break;
    case 2: write_filter_state(v.o3, data, low, high); break;
    case 3: write_filter_state(v.o3_prev, data, low, high); break;
    case 4: write_filter_state(v.o2, data, low, high); break;
    case 5: write_filter_state(v.o2_prev, data, low, high); break;
    case 6: write_filter_state(v.o1, data, low, high); break;
    default: break;
    }
}

// ---- frames ----

// Voices 0 to active_voices_, in order; those stopped with nothing pending would make nothing
// and change nothing, so the fast paths may leave them out (attended_ never misses a voice
// that plays or has an interrupt pending). Every path but the wide one works on the records,
// which first take back what the wide path left in its lanes.
void es5505_synth::generate_frame(es5505_frame& frame) {
    uint32_t* const out = reinterpret_cast<uint32_t*>(frame.v);
    const uint32_t active = active_set();
    const uint32_t todo = voices_to_visit();
    if (todo != active) ++frames_leaving_voices_out;
    if (kept_values) {
        ++kept_value_frames;
#ifdef ES5505_WIDE
        // A group of eight lanes costs about what two voices stepped one at a time do, so the
        // wide path takes the frames with three voices or more to visit.
        const uint32_t beyond_lowest = todo & (todo - 1);
        if (wide_voices && (beyond_lowest & (beyond_lowest - 1)) != 0 && wide_ready_) {
            ++wide_frames;
            return wide_frame(todo, out);
        }
#endif
    }
    if (in_lanes_) settle_voices(in_lanes_);
    if (!kept_values) {
        plain_frame(todo, out);
    } else {
        // A voice found stopped with nothing pending leaves the attended set until a write of its
        // control register brings it back.
        // One voice (the chip at its fewest) is stepped here, without the loop's call around it.
        const uint32_t wanting = todo != active ? visit_voices(todo, out)
                               : active == 1    ? uint32_t(wants_visits(visit_voice(0, out)))
                                                : visit_all_voices(out);
        if (playing_voices_only) attended_ &= wanting | ~todo;
    }
}

// ---- the plain path ----

// The voices of todo (all the active ones, when playing_voices_only is off) in order: each
// stepped, then its interrupt offered to the latch. Built apart, so that generate_frame stays
// small for the fast paths.
[[gnu::noinline]] void es5505_synth::plain_frame(uint32_t todo, uint32_t* out) {
    for (uint32_t n = 0; n <= active_voices_; ++n) {
        if (!((todo >> n) & 1)) continue;
        plain_step(voices_[n], out);
        latch_interrupt(n);
        if (playing_voices_only && !wants_visits(voices_[n].control)) attended_ &= ~(1u << n);
    }
}

// One sample of a voice, from its record alone: positions in 64 bits masked to 31, the
// interpolation as the weighted sum of both words, the volumes from the table, the pair from the
// select bits wrapped to the chip's pairs.
void es5505_synth::plain_step(es5505_voice& v, uint32_t* out) {
    uint64_t pos = v.accum & mask;
    if (v.control & (control_stop0 | control_stop1)) {
        v.accum = pos;
        return;
    }
    const uint64_t i0 = pos / 2048;
    const uint64_t i1 = ((pos + 2048) & mask) / 2048;
    const int32_t frac = int32_t(pos & 0x7ff);
    last_bank_ = v.bank_index;
    const uint64_t base = bank_base_[v.bank_index & (voice_count - 1)];
    const int32_t s0 = sample_rom_[(base + i0) & sample_index_mask_];
    const int32_t s1 = sample_rom_[(base + i1) & sample_index_mask_];
    const int32_t x = ((2048 - frac) * s0 + frac * s1) >> 11;

    const bool backwards = (v.control & control_backwards) != 0;
    pos = (backwards ? pos - v.step : pos + v.step) & mask;

    // The volume product can pass 32 bits (a filter state may be any 32-bit value): it is taken
    // in 64 and its low 32 bits, shifted, are added.
    const int32_t y = plain_filter(v, x);
    const uint32_t pair = ((v.control >> 8) & 3) % output_pairs_;
    out[2 * pair] += uint32_t(uint64_t((int64_t(volume_table_[v.left_volume & 0xff]) * y) >> 11));
    out[2 * pair + 1] += uint32_t(uint64_t((int64_t(volume_table_[v.right_volume & 0xff]) * y) >> 11));

    // The end test looks at the position after the step.
    if (backwards ? pos < v.start : pos > v.end) {
        if (v.control & control_irq_enable) v.control |= control_irq_pending;
        switch ((v.control >> 3) & 3) {
        case 1:  // loop
            pos = (backwards ? pos - v.start + v.end : pos - v.end + v.start) & mask;
            break;
        case 3:  // loop both ways: reflect around the loop point just passed and turn round
            v.control ^= control_backwards;
            pos = (backwards ? 2 * v.start - pos : 2 * v.end - pos) & mask;
            break;
        default:  // no loop, or both ways without loop: stop
            v.control |= control_stop0;
            break;
        }
    }
    v.accum = pos;
}

// The four stages by filter mode; the stage-4 output is the voice's sample.
int32_t es5505_synth::plain_filter(es5505_voice& v, int32_t x) {
    const int32_t k1 = int32_t(v.k1 >> 4), k2 = int32_t(v.k2 >> 4);
    v.o1 = low_pass(v.o1, k1, x);
    v.o2_prev = v.o2;
    v.o2 = low_pass(v.o2, k1, v.o1);
    v.o3_prev = v.o3;
    switch ((v.control >> 10) & 3) {
    case 3:
        v.o3 = low_pass(v.o3, k1, v.o2);
        v.o4 = low_pass(v.o4, k2, v.o3);
        break;
    case 2:
        v.o3 = low_pass(v.o3, k2, v.o2);
        v.o4 = low_pass(v.o4, k2, v.o3);
        break;
    case 1:
        v.o3 = low_pass(v.o3, k1, v.o2);
        v.o4 = high_pass(v.o4, k2, v.o3, v.o3_prev);
        break;
    default:
        v.o3 = high_pass(v.o3, k2, v.o2, v.o2_prev);
        v.o4 = high_pass(v.o4, k2, v.o3, v.o3_prev);
        break;
    }
    return v.o4;
}

// ---- the kept-value path ----

// The kept values (routes_) are what a voice's registers select: worked out again for each
// register write that feeds one (reroute_voice), for a bank write (write_bank), and all at once
// at start and after a load (route_voices). A voice step then reads them instead of the
// registers, the volume table and the bank bases.

// One sample of playing voice n, added into its pair of out; returns its control register,
// which it stores too when a loop point is passed. Its filter-state stores stay scalar: packing
// them costs more shuffles than the stores it saves.
inline uint32_t es5505_synth::step_voice(es5505_voice& v, uint32_t n, uint32_t control, uint32_t* out) {
    constexpr uint32_t mask32 = uint32_t(mask);
    uint32_t pos = uint32_t(v.accum);
    const uint32_t frac = pos & 0x7ff;
    const uint64_t base = routes_.base[n];
    const int32_t s0 = sample_rom_[(base + (pos >> 11)) & sample_index_mask_];
    const int32_t s1 = sample_rom_[(base + (((pos + 2048) & mask32) >> 11)) & sample_index_mask_];
    // (2048 - frac) x s0 + frac x s1, over 2048: s0 x 2048 + frac x (s1 - s0) is the same sum.
    const int32_t x = s0 + ((int32_t(frac) * (s1 - s0)) >> 11);

    const bool backwards = (control & control_backwards) != 0;
    pos = (backwards ? pos - routes_.step[n] : pos + routes_.step[n]) & mask32;

    // Stage 3 is a high-pass in mode 0 and a low-pass on k2 in mode 2, on k1 in modes 1 and 3;
    // stage 4 a low-pass in modes 2 and 3 and a high-pass in modes 0 and 1.
    const int32_t k1 = routes_.k1[n];
    const int32_t k2 = routes_.k2[n];
    const uint32_t mode = (control >> 10) & 3;
    const int32_t o1 = low_pass(v.o1, k1, x);
    const int32_t o2_prev = v.o2;
    const int32_t o2 = low_pass(o2_prev, k1, o1);
    const int32_t o3_prev = v.o3;
    const int32_t o3 = mode == 0 ? high_pass(o3_prev, k2, o2, o2_prev)
                                 : low_pass(o3_prev, mode == 2 ? k2 : k1, o2);
    const int32_t o4 = (mode & 2) ? low_pass(v.o4, k2, o3) : high_pass(v.o4, k2, o3, o3_prev);
    v.o1 = o1;
    v.o2 = o2;
    v.o3 = o3;
    v.o4 = o4;
    v.o2_prev = o2_prev;
    v.o3_prev = o3_prev;

    const int64_t left = (int64_t(routes_.left[n]) * o4) >> 11;
    const int64_t right = (int64_t(routes_.right[n]) * o4) >> 11;
    out[routes_.out[n]] += uint32_t(uint64_t(left));
    out[routes_.out[n] + 1] += uint32_t(uint64_t(right));

    if (backwards ? pos < routes_.start[n] : pos > routes_.end[n]) {
        pos = end_of_loop(n, pos, control);
        v.control = control;
    }
    v.accum = pos;
    return control;
}

// Steps voice n when it plays, then offers its pending interrupt to the latch. The latch is
// latch_interrupt's own, written out here on the control word the step returns: a call would
// leave the loop, and the record's control, stored through the same type as the frame's
// words, would be read back after every sum.
inline uint32_t es5505_synth::visit_voice(uint32_t n, uint32_t* out) {
    es5505_voice& v = voices_[n];
    uint32_t control = v.control;
    if (!(control & (control_stop0 | control_stop1))) {
        last_bank_ = v.bank_index;
        control = step_voice(v, n, control, out);
    }
    if ((control & control_irq_pending) && (irq_vector_ & 0x80)) {
        irq_vector_ = uint8_t(n & 0x1f);
        control &= ~control_irq_pending;
        v.control = control;
    }
    return control;
}

// Both loops are built apart, each with the registers to itself, and (where the compiler takes
// the option) without packing the filter states' stores into vector registers.
#if defined(__clang__)
#define VOICE_LOOP [[gnu::noinline]]
#else
#define VOICE_LOOP [[gnu::optimize("no-tree-slp-vectorize"), gnu::noinline]]
#endif
// Each loop gives the visited voices that still want visits, a bit each.
VOICE_LOOP uint32_t es5505_synth::visit_all_voices(uint32_t* out) {
    uint32_t wanting = 0;
    for (uint32_t n = 0; n <= active_voices_; ++n) wanting |= uint32_t(wants_visits(visit_voice(n, out))) << n;
    return wanting;
}

VOICE_LOOP uint32_t es5505_synth::visit_voices(uint32_t todo, uint32_t* out) {
    const uint32_t end = todo ? 32 - uint32_t(__builtin_clz(todo)) : 0;   // past todo's highest voice
    uint32_t wanting = 0;
    for (uint32_t n = 0; n < end; ++n)
        if ((todo >> n) & 1) wanting |= uint32_t(wants_visits(visit_voice(n, out))) << n;
    return wanting;
}

// ---- state ----

// The record of a voice in the lanes is saved with the lanes' fields, so the bytes are those
// any other path would save.
void es5505_synth::save_state(state_writer& w) const {
    w.put(sample_rate_);
    w.put(page_);
    w.put(active_voices_);
    w.put(reg8_latch_);
    w.put(irq_vector_);
    w.put(last_bank_);
    if (in_lanes_) {
        es5505_voice voices[voice_count];
        for (uint32_t n = 0; n < voice_count; ++n) voices[n] = voice(int(n));
        w.write(voices, sizeof voices);
    } else {
        w.write(voices_, sizeof voices_);
    }
    w.write(bank_regs_, sizeof bank_regs_);
    w.write(bank_base_, sizeof bank_base_);
}

bool es5505_synth::load_state(state_reader& r, char* error, size_t error_size) {
    uint32_t sample_rate = r.take<uint32_t>();
    uint8_t page = r.take<uint8_t>();
    uint8_t active_voices = r.take<uint8_t>();
    uint16_t reg8_latch = r.take<uint16_t>();
    uint8_t irq_vector = r.take<uint8_t>();
    uint32_t last_bank = r.take<uint32_t>();
    es5505_voice voices[voice_count];
    uint16_t bank_regs[voice_count];
    uint32_t bank_base[voice_count];
    r.read(voices, sizeof voices);
    r.read(bank_regs, sizeof bank_regs);
    r.read(bank_base, sizeof bank_base);

    auto bad = [&](const char* what, unsigned n) { return load_error(error, error_size, what, n); };
    if (r.failed) return load_error(error, error_size, "ES5505 state is cut short");
    if (page > 0x7f) return bad("ES5505 page %u is out of range", page);
    if (active_voices > 31) return bad("ES5505 active-voice count %u is out of range", active_voices);
    for (unsigned n = 0; n < voice_count; ++n) {
        const es5505_voice& v = voices[n];
        // The bank register a voice uses; written only by a load, as its own number by start.
        if (v.bank_index >= voice_count) return bad("ES5505 voice %u uses a bank beyond 31", n);
        // A position, step or loop point the registers cannot hold (over 31 bits) is no state the
        // chip reaches, and the fast paths' 32-bit position arithmetic relies on it.
        if ((v.accum | v.start | v.end | v.step) > mask)
            return bad("ES5505 voice %u has a position beyond the sample memory", n);
        // Volumes and coefficients index the volume table and the filter's 12-bit factors.
        if (v.left_volume > 0xff || v.right_volume > 0xff)
            return bad("ES5505 voice %u has a volume out of range", n);
        if (v.k1 > 0xffff || v.k2 > 0xffff)
            return bad("ES5505 voice %u has a filter coefficient out of range", n);
        // A base is a whole bank of this memory, as write_bank makes it.
        if ((bank_base[n] & 0xfffff) != 0 || (bank_base[n] >> 20) > bank_mask_)
            return bad("ES5505 bank %u starts beyond the sample memory", n);
    }

    // The kept values are worked out anew from the loaded registers; the lanes hold nothing.
    sample_rate_ = sample_rate;
    page_ = page;
    active_voices_ = active_voices;
    reg8_latch_ = reg8_latch;
    irq_vector_ = irq_vector;
    last_bank_ = last_bank;
    std::memcpy(voices_, voices, sizeof voices_);
    std::memcpy(bank_regs_, bank_regs, sizeof bank_regs_);
    std::memcpy(bank_base_, bank_base, sizeof bank_base_);
    in_lanes_ = lanes_copied_ = 0;
    route_voices();
    return true;
}
