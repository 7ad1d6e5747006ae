// The ES5505's wide path: voices stepped eight at a time, one voice to each 32-bit lane of an
// AVX2 register, from the kept values and the lanes (es5505.h). Each lane does the kept-value
// path's arithmetic: the same wrapped 32-bit sums and products, divisions that truncate toward
// zero, volume products in 64 bits. What a voice does on passing a loop point (a few times a
// second) and the interrupt latch (once a frame at most) are done a voice at a time.
#include "sound/es5505.h"

#ifdef ES5505_WIDE
#include <immintrin.h>

#define WIDE ES5505_WIDE_TARGET

namespace {

using vec = __m256i;

WIDE inline vec load(const void* p) { return _mm256_load_si256(static_cast<const vec*>(p)); }
WIDE inline void store_lanes(void* p, vec lanes, vec v) { _mm256_maskstore_epi32(static_cast<int*>(p), lanes, v); }
WIDE inline vec splat(uint32_t v) { return _mm256_set1_epi32(int(v)); }
WIDE inline vec add(vec a, vec b) { return _mm256_add_epi32(a, b); }
WIDE inline vec sub(vec a, vec b) { return _mm256_sub_epi32(a, b); }
WIDE inline vec mul(vec a, vec b) { return _mm256_mullo_epi32(a, b); }   // the low 32 bits
WIDE inline vec both(vec a, vec b) { return _mm256_and_si256(a, b); }

// b in the lanes whose top bit is set in mask, a in the others.
WIDE inline vec select(vec a, vec b, vec mask) {
    return _mm256_castps_si256(
        _mm256_blendv_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), _mm256_castsi256_ps(mask)));
}

// Bit l set when lane l's top bit is.
WIDE inline uint32_t lanes_of(vec mask) { return uint32_t(_mm256_movemask_ps(_mm256_castsi256_ps(mask))); }

// t / 2^shift as C++ divides, toward zero: a negative t is raised by 2^shift - 1 before the
// arithmetic shift, which on its own would round down.
template <int shift> WIDE inline vec divide(vec t) {
    const vec bias = _mm256_srli_epi32(_mm256_srai_epi32(t, 31), 32 - shift);
    return _mm256_srai_epi32(add(t, bias), shift);
}

WIDE inline vec low_pass(vec y, vec k, vec x) { return add(y, divide<12>(mul(k, sub(x, y)))); }

// p is the previous stage's output of the previous sample.
WIDE inline vec high_pass(vec y, vec k, vec x, vec p) {
    return add(add(sub(x, p), divide<1>(y)), divide<13>(mul(k, y)));
}

// The low 32 bits of (volume x s) >> 11, the product taken in 64 bits: the multiply takes the
// even lanes, so the odd ones (s_odd is s moved down a lane) go apart and are shifted up into
// place, their bits 11-42 landing in the upper half.
WIDE inline vec scale(vec volume, vec s, vec s_odd) {
    const vec even = _mm256_srli_epi64(_mm256_mul_epi32(volume, s), 11);
    const vec odd = _mm256_slli_epi64(_mm256_mul_epi32(_mm256_srli_epi64(volume, 32), s_odd), 21);
    return _mm256_blend_epi32(even, odd, 0xaa);
}

// The sample words at these indices (each within the memory). The gather reads the aligned pair
// of words that holds each one, and so never reads past a memory of an even number of words;
// an even index wants the pair's low half, which the variable shift lifts to the top before
// both come down with their sign.
WIDE inline vec words_at(const int16_t* memory, vec index, vec one) {
    const vec pairs = _mm256_i32gather_epi32(reinterpret_cast<const int*>(memory), _mm256_srli_epi32(index, 1), 4);
    const vec lift = _mm256_slli_epi32(_mm256_andnot_si256(index, one), 4);
    return _mm256_srai_epi32(_mm256_sllv_epi32(pairs, lift), 16);
}

}  // namespace

// The loop's constants, read through a pointer the compiler cannot see into: knowing their
// values, it would build each from immediates at two or three instructions a time, in every
// group, where a broadcast from memory is one, once a frame.
constexpr uint32_t loop_constants[] = {es5505_synth::control_stop0 | es5505_synth::control_stop1, 1, 0xfffff, 0x7ff,
                                       uint32_t(es5505_synth::position_mask), 0xc00, 0x800};

// The voices of todo in groups of eight; a group with none is passed over. Each voice's left and
// right words are interleaved into two registers of four voices each, and each pair's running
// sums take those of the voices routed to it: the frame's values are wrapped 32-bit sums, so
// the order in which the voices are added does not matter. The four sums are folded and added
// into out once at the end.
void es5505_synth::wide_frame(uint32_t todo, uint32_t* out) {
    if (const uint32_t take = todo & ~in_lanes_) take_into_lanes(take);

    static_assert(sizeof(es5505_voice) == 32 * 4, "a voice's record is 32 words");
    const vec next_record = _mm256_setr_epi32(0, 32, 64, 96, 128, 160, 192, 224);
    const vec zero = _mm256_setzero_si256();
    const vec index_mask = splat(uint32_t(sample_index_mask_));
    const uint32_t* c = loop_constants;
    __asm__("" : "+r"(c));
    const vec stop_bits = splat(c[0]), one = splat(c[1]), bank_words = splat(c[2]), fraction = splat(c[3]);
    const vec position_bits = splat(c[4]), mode_bits = splat(c[5]), mode_2 = splat(c[6]);
    vec sums[4] = {zero, zero, zero, zero};
    uint32_t stepped = 0, pending = 0;

    for (uint32_t first = 0; first < voice_count; first += 8) {
        const uint32_t group = (todo >> first) & 0xff;
        if (!group) continue;
        const vec control = _mm256_i32gather_epi32(reinterpret_cast<const int*>(&voices_[first].control), next_record, 4);
        vec playing = _mm256_cmpeq_epi32(both(control, stop_bits), zero);
        if (group != 0xff) {
            const vec lane_bit = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
            playing = both(playing, _mm256_cmpeq_epi32(both(splat(group), lane_bit), lane_bit));
        }
        pending |= (lanes_of(_mm256_slli_epi32(control, 24)) & group) << first;   // bit 7
        const uint32_t play = lanes_of(playing);
        if (!play) continue;
        stepped |= play << first;

        // Interpolation between the word at the position and the next one in its bank.
        const vec pos = load(&lanes_.accum[first]);
        const vec base = load(&routes_.base[first]);
        const vec i0 = _mm256_srli_epi32(pos, 11);
        const vec i1 = both(add(i0, one), bank_words);
        const vec s0 = words_at(sample_rom_, both(add(base, i0), index_mask), one);
        const vec s1 = words_at(sample_rom_, both(add(base, i1), index_mask), one);
        const vec x = add(s0, _mm256_srai_epi32(mul(both(pos, fraction), sub(s1, s0)), 11));

        // Backwards (bit 6, spread over the lane) steps by (step ^ -1) + 1, minus the step.
        const vec backwards = _mm256_srai_epi32(_mm256_slli_epi32(control, 25), 31);
        const vec step = load(&routes_.step[first]);
        const vec next = both(add(pos, sub(_mm256_xor_si256(step, backwards), backwards)), position_bits);

        // The filter: both kinds of stage 3 and stage 4 in every lane, each lane keeping the
        // one its mode names (bits 10-11: stage 3 a high-pass in mode 0, a low-pass on k2 in
        // mode 2 and on k1 in modes 1 and 3; stage 4 a low-pass when bit 11 is set).
        const vec k1 = load(&routes_.k1[first]);
        const vec k2 = load(&routes_.k2[first]);
        const vec mode = both(control, mode_bits);
        const vec o1 = low_pass(load(&lanes_.o1[first]), k1, x);
        const vec o2_prev = load(&lanes_.o2[first]);
        const vec o2 = low_pass(o2_prev, k1, o1);
        const vec o3_prev = load(&lanes_.o3[first]);
        const vec k3 = select(k1, k2, _mm256_cmpeq_epi32(mode, mode_2));
        const vec o3 = select(low_pass(o3_prev, k3, o2), high_pass(o3_prev, k2, o2, o2_prev), _mm256_cmpeq_epi32(mode, zero));
        const vec o4_prev = load(&lanes_.o4[first]);
        const vec o4 = select(high_pass(o4_prev, k2, o3, o3_prev), low_pass(o4_prev, k2, o3), _mm256_slli_epi32(control, 20));

        // A voice that does not play adds nothing: its sample counts as 0.
        const vec sample = both(o4, playing);
        const vec sample_odd = _mm256_srli_epi64(sample, 32);
        const vec left = scale(load(&routes_.left[first]), sample, sample_odd);
        const vec right = scale(load(&routes_.right[first]), sample, sample_odd);
        const vec words_0145 = _mm256_unpacklo_epi32(left, right);
        const vec words_2367 = _mm256_unpackhi_epi32(left, right);
        for (uint32_t p = 0; p < 4; ++p) {
            const uint32_t* mask = &routes_.pair_mask[p][2 * first];
            sums[p] = add(sums[p], add(both(words_0145, load(mask)), both(words_2367, load(mask + 8))));
        }

        // Positions are 31 bits, so signed compares order them.
        const vec past = select(_mm256_cmpgt_epi32(next, load(&routes_.end[first])),
                                _mm256_cmpgt_epi32(load(&routes_.start[first]), next), backwards);
        store_lanes(&lanes_.accum[first], playing, next);
        store_lanes(&lanes_.o1[first], playing, o1);
        store_lanes(&lanes_.o2[first], playing, o2);
        store_lanes(&lanes_.o2_prev[first], playing, o2_prev);
        store_lanes(&lanes_.o3[first], playing, o3);
        store_lanes(&lanes_.o3_prev[first], playing, o3_prev);
        store_lanes(&lanes_.o4[first], playing, o4);
        for (uint32_t passed = lanes_of(past) & play; passed; passed &= passed - 1) {
            const uint32_t n = first + uint32_t(__builtin_ctz(passed));
            uint32_t c = voices_[n].control;
            lanes_.accum[n] = end_of_loop(n, lanes_.accum[n], c);
            voices_[n].control = c;
            pending |= ((c & control_irq_pending) != 0 ? 1u : 0u) << n;
        }
    }

    // As stepping the voices in order would leave them: the last bank is the highest stepped
    // voice's, and the latch, if free, takes the lowest voice pending after its step. Voices of
    // todo neither stepped nor pending are stopped with nothing pending.
    lanes_copied_ &= ~stepped;
    if (stepped) last_bank_ = voices_[31 - __builtin_clz(stepped)].bank_index;
    if (pending) latch_interrupt(uint32_t(__builtin_ctz(pending)));
    if (playing_voices_only) attended_ &= ~(todo & ~stepped & ~pending);

    // Each sums[p] holds pair p's left and right words in each of its four 64-bit lanes: the two
    // lanes of each 128-bit half added (two pairs at a time), then the halves added, leave the
    // pairs' words in frame order.
    const vec s01 = add(_mm256_unpacklo_epi64(sums[0], sums[1]), _mm256_unpackhi_epi64(sums[0], sums[1]));
    const vec s23 = add(_mm256_unpacklo_epi64(sums[2], sums[3]), _mm256_unpackhi_epi64(sums[2], sums[3]));
    const vec total = add(_mm256_permute2x128_si256(s01, s23, 0x20), _mm256_permute2x128_si256(s01, s23, 0x31));
    vec* const frame = reinterpret_cast<vec*>(out);
    _mm256_storeu_si256(frame, add(_mm256_loadu_si256(frame), total));
}

#endif
