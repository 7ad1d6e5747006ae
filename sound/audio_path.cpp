#include "sound/audio_path.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/load_error.h"

namespace {

void no_frame(void*, es5505_frame&) {}
void no_esp(void*, const int16_t*, bool, int16_t* outputs) { outputs[0] = outputs[1] = 0; }
void no_tick(void*, audio_time) {}

// The effects processor's inputs take the low 16 bits of the integer part, wrapping, not clamping.
inline int16_t wrap16(float v) {
    if (!(v > -9.0e18f && v < 9.0e18f)) return 0;  // NaN or beyond any 64-bit integer
    return int16_t(uint16_t(uint64_t(int64_t(v))));
}

constexpr uint32_t ring_mask = audio_path::ring_size - 1;

// ES5505 values 2-7 of a frame as the effects processor's inputs 0-5: each x 2^-15, x its gain,
// x 2048, through wrap16. g holds the eight gains; out has room for eight. With paired, four
// values and two at once where they allow it; true when they were.
inline bool effects_inputs(const es5505_frame& f, const float* g, int16_t* out, bool paired) {
#if defined(__SSE2__)
    if (paired) {
        // Four values and two at once, the products rounded as one at a time. Where every one lies
        // strictly within +-2^31, the 32-bit truncation's low 16 bits are the 64-bit one's. The
        // truncation tells which do: it gives -2^31 for exactly those that do not (-2^31 itself,
        // beyond, NaN), and never for one that does.
        const __m128 step = _mm_set1_ps(0x1p-15f);
        const __m128 wide = _mm_set1_ps(2048.0f);
        __m128 a = _mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(f.v + 2)));
        __m128 b = _mm_cvtepi32_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(f.v + 6)));
        const __m128 ga = _mm_loadu_ps(g + 2);
        const __m128 gb = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(g + 6)));
        a = _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(a, step), ga), wide);
        b = _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(b, step), gb), wide);
        const __m128i ta = _mm_cvttps_epi32(a);
        const __m128i tb = _mm_cvttps_epi32(b);
        const __m128i lowest = _mm_set1_epi32(INT32_MIN);
        const __m128i outside = _mm_or_si128(_mm_cmpeq_epi32(ta, lowest), _mm_cmpeq_epi32(tb, lowest));
        if (_mm_movemask_epi8(outside) == 0) [[likely]] {
            // The low 16 bits of each, sign-extended, so that the pack keeps them as they are.
            const __m128i ia = _mm_srai_epi32(_mm_slli_epi32(ta, 16), 16);
            const __m128i ib = _mm_srai_epi32(_mm_slli_epi32(tb, 16), 16);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packs_epi32(ia, ib));
            return true;
        }
    }
#else
    (void)paired;
#endif
    for (int i = 2; i < 8; ++i) {
        const float x = float(f.v[i]) * 0x1p-15f * g[i];
        out[i - 2] = wrap16(x * 2048.0f);
    }
    return false;
}

}  // namespace

void audio_path::start(const audio_path_wiring& wiring) {
    wiring_ = wiring;
    if (!wiring_.generate_frame) wiring_.generate_frame = no_frame;
    if (!wiring_.esp_sample) wiring_.esp_sample = no_esp;
    if (!wiring_.arm_tick) wiring_.arm_tick = no_tick;

    for (float& g : channel_gains) g = 1.0f;
    scale_gains();
    esp_halted = 1;
    es5505_clock = stream_clock{};
    output_clock = stream_clock{};
    es5505_clock.set_rate(start_rate);
    output_clock.set_rate(start_rate);
    pending_es5505_rate = 0;
    pending_output_rate = 0;
    last_rate_poll = audio_time{};
    mb87078.start();
    mixed_to_ = batch_end_ = 0;   // a batch of a board switched off goes with its sound
    audio_out.clear();
    audio_out.reserve(2 * 4096);
    rearm_tick();
}

// Frames total - count .. total - 1 take the ring's places of the frames ring_size before them.
// Past the batch's last sample's frame and within ring_size of its first, they take none a sample
// of the batch reads (the rule while the two clocks keep step); anywhere else they may, and the
// batch is mixed first (early is never wrong: nothing it reads has changed since its ticks).
// As a count of places past the batch's end, the room is what lies short of ring_size past its
// first sample (more than none: a batch is shorter than the ring); a first frame before the end
// comes out beyond any room. The frames after the first are compared as count - 1, so that for
// the tick's one frame the check is the first comparison alone.
inline bool audio_path::overwrites_batch(uint32_t count) const {
    const uint64_t past_end = es5505_clock.total - count - batch_end_;
    const uint64_t room = mixed_to_ + ring_size - batch_end_;
    return past_end >= room || count - 1 > room - 1 - past_end;
}

inline void audio_path::make_es5505_frames(uint32_t count) {
    // A sample of the batch reads its frame where it lies in the ring when it is mixed: one
    // about to be written over is mixed first, as its tick would have mixed it.
    if (count == 1) [[likely]] {
        // The tick's one frame, as a rule, without the loop around it.
        if (overwrites_batch(1) && batch_end_ != mixed_to_) [[unlikely]] mix_batched_samples();
        es5505_frame& f = es5505_ring[(es5505_clock.total - 1) & ring_mask];
        f = es5505_frame{};
        wiring_.generate_frame(wiring_.user, f);
        return;
    }
    if (overwrites_batch(count) && batch_end_ != mixed_to_) mix_batched_samples();
    const uint64_t first = es5505_clock.total - count;
    for (uint32_t i = 0; i < count; ++i) {
        es5505_frame& f = es5505_ring[(first + i) & ring_mask];
        f = es5505_frame{};
        wiring_.generate_frame(wiring_.user, f);
    }
}

void audio_path::generate_es5505_frames(uint32_t count) { make_es5505_frames(count); }

inline void audio_path::catch_up_es5505(audio_time now) {
    const uint32_t n = es5505_clock.advance(now);
    if (n) make_es5505_frames(n);
}

void audio_path::update_es5505_stream(audio_time now) { catch_up_es5505(now); }

// The tick fires one attosecond after the next output sample's time, when it has just become due.
inline void audio_path::arm_next_tick() { wiring_.arm_tick(wiring_.user, output_clock.just_due()); }

void audio_path::rearm_tick() { arm_next_tick(); }

void audio_path::audio_tick(audio_time now) {
    if (output_clock.advance(now)) {
        // The frames made now, the samples counted into the batch behind those in it already;
        // with the switch off, the batch mixed at once (the tick's own samples, as a rule).
        catch_up_es5505(now);
        batch_end_ = output_clock.total;
        if (!batched_mix || batch_end_ - mixed_to_ >= batch_limit) mix_batched_samples();
    }
    arm_next_tick();
}

// The batch's samples, each from its frame in the ring, in order: the effects processor's turn,
// the mix, audio_out. The gains, the hold and the switch stand through a batch (a change mixes
// it first): taken once.
void audio_path::mix_batched_samples() {
    const uint64_t from = mixed_to_;
    const uint32_t count = uint32_t(batch_end_ - mixed_to_);
    mixed_to_ = batch_end_;
    if (batched_mix) batched_mix_samples += count;
    float g[8];
    std::memcpy(g, scaled_gains_, sizeof g);
    const float out_left = channel_gains[8], out_right = channel_gains[9];
    const bool run = !esp_halted, paired = bool(paired_inputs);
    uint64_t converted_paired = 0;
    // The batch's pairs appended at once, each written in its place below.
    const size_t at = audio_out.size();
    audio_out.resize(at + 2 * size_t(count));
    float* out = audio_out.data() + at;
    for (uint32_t k = 0; k < count; ++k) {
        const es5505_frame& f = es5505_ring[(from + k) & ring_mask];
        // ES5505 outputs 1-3 feed the effects processor's inputs 0-5.
        int16_t inputs[8];
        converted_paired += effects_inputs(f, g, inputs, paired);
        // Held, it keeps its last outputs.
        int16_t wet[2];
        wiring_.esp_sample(wiring_.user, inputs, run, wet);
        // Exact in float as in double: a 16-bit value times a power of two.
        const float wet_left = float(wet[0]) * 0x1p-15f;
        const float wet_right = float(wet[1]) * 0x1p-15f;
        const float left = float(f.v[0]) * 0x1p-15f * g[0] * 0.0625f + wet_left;
        const float right = float(f.v[1]) * 0x1p-15f * g[1] * 0.0625f + wet_right;
        out[2 * k] = left * out_left * 0.5f;
        out[2 * k + 1] = right * out_right * 0.5f;
    }
    paired_input_samples += converted_paired;
}

void audio_path::mb87078_write(uint32_t offset, uint8_t data) {
    mix_batch();
    mb87078.write(offset, data, channel_gains);
    scale_gains();
}

void audio_path::mb87078_apply() {
    mix_batch();
    mb87078.apply(channel_gains);
    scale_gains();
}

void audio_path::mb87078_reset() {
    mix_batch();
    mb87078.reset(channel_gains);
    scale_gains();
}

void audio_path::poll_sample_rates(audio_time now) {
    last_rate_poll = now;
    if (pending_es5505_rate) {
        es5505_clock.set_rate(pending_es5505_rate);
        pending_es5505_rate = 0;
    }
    if (pending_output_rate) {
        output_clock.set_rate(pending_output_rate);
        pending_output_rate = 0;
        rearm_tick();
    }
}

// ---- state ----

namespace {

// Frames made but not yet read by the output side, as many as the ring can give back.
uint32_t pending_frames(const stream_clock& made, const stream_clock& read) {
    if (made.total <= read.total) return 0;
    const uint64_t n = made.total - read.total;
    return n > audio_path::max_pending_frames ? audio_path::max_pending_frames : uint32_t(n);
}

bool check_clock(const stream_clock& c, const char* name, audio_time now, char* error, size_t size) {
    if (!es5505_synth::can_produce_rate(audio_path::chip_clock, c.rate))
        return load_error(error, size, "The %s clock's rate (%u Hz) is not one the ES5505 reports", name, c.rate);
    if (c.period != stream_clock::period_for(c.rate))
        return load_error(error, size, "The %s clock's period does not match its rate", name);
    if (c.index >= c.rate)
        return load_error(error, size, "The %s clock's sample index is out of range", name);
    const audio_time off = audio_time_sub(c.position(), now);
    if (off.seconds < -1 || off.seconds > 0)
        return load_error(error, size, "The %s clock is more than a second away from the board's time", name);
    return true;
}

}  // namespace

void audio_path::save_state(state_writer& w) const {
    mb87078.save_state(w);
    w.write(channel_gains, sizeof channel_gains);
    w.put(esp_halted);
    w.put(es5505_clock);
    w.put(output_clock);
    w.put(pending_es5505_rate);
    w.put(pending_output_rate);
    const uint32_t count = pending_frames(es5505_clock, output_clock);
    w.put(uint64_t(count));
    for (uint32_t i = 0; i < count; ++i)
        w.put(es5505_ring[(es5505_clock.total - count + i) & ring_mask]);
    save_emu_time(w, last_rate_poll);
}

bool audio_path::load_state(state_reader& r, audio_time now, char* error, size_t error_size) {
    mb87078_volume volume = mb87078;
    if (!volume.load_state(r, error, error_size)) return false;
    float gains[10];
    r.read(gains, sizeof gains);
    const uint8_t halted = r.take<uint8_t>();
    const stream_clock es_clock = r.take<stream_clock>();
    const stream_clock out_clock = r.take<stream_clock>();
    const uint32_t es_rate = r.take<uint32_t>();
    const uint32_t out_rate = r.take<uint32_t>();
    const uint64_t count64 = r.take<uint64_t>();
    if (r.failed) return load_error(error, error_size, "Audio state is cut short");
    if (count64 > max_pending_frames)
        return load_error(error, error_size, "Audio state holds %llu pending ES5505 frames (at most %u)",
                          (unsigned long long)count64, max_pending_frames);
    const uint32_t count = uint32_t(count64);
    std::vector<es5505_frame> frames(count);
    r.read(frames.data(), count * sizeof(es5505_frame));
    const audio_time poll = load_emu_time(r);
    if (r.failed) return load_error(error, error_size, "Audio state is cut short");
    if (!check_clock(es_clock, "ES5505", now, error, error_size)) return false;
    if (!check_clock(out_clock, "output", now, error, error_size)) return false;
    if (es_rate != 0 && !es5505_synth::can_produce_rate(chip_clock, es_rate))
        return load_error(error, error_size, "The pending ES5505 rate (%u Hz) is not one the ES5505 reports", es_rate);
    if (out_rate != 0 && !es5505_synth::can_produce_rate(chip_clock, out_rate))
        return load_error(error, error_size, "The pending output rate (%u Hz) is not one the ES5505 reports", out_rate);
    if (poll.attoseconds < 0 || poll.attoseconds >= attoseconds_per_second)
        return load_error(error, error_size, "The last rate poll's time is malformed");

    mb87078 = volume;
    std::memcpy(channel_gains, gains, sizeof channel_gains);
    scale_gains();
    esp_halted = halted;
    es5505_clock = es_clock;
    output_clock = out_clock;
    mixed_to_ = batch_end_ = output_clock.total;
    es5505_clock.reserved = output_clock.reserved = 0;
    pending_es5505_rate = es_rate;
    pending_output_rate = out_rate;
    for (uint32_t i = 0; i < count; ++i)
        es5505_ring[(es5505_clock.total - count + i) & ring_mask] = frames[i];
    last_rate_poll = poll;
    return true;
}
