// The board's audio path: ES5505 frames made lazily into a ring against one sample clock,
// and, per output sample of a second clock (at once, or in a batch with the samples after it:
// batched_mix), the effects processor fed and run, the dry and wet pairs mixed through the
// MB87078 gains, and one stereo float pair appended to audio_out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/fast_path.h"
#include "base/state_io.h"
#include "sound/es5505.h"
#include "sound/mb87078.h"
#include "sound/stream_clock.h"

// What the path uses of its neighbours; every function receives user.
struct audio_path_wiring {
    void* user = nullptr;
    void (*generate_frame)(void* user, es5505_frame& frame) = nullptr;  // the ES5505 adds its voices
    // One output sample's turn of the effects processor: the six values written to its serial
    // inputs 0-5 in order, one sample run when run is set (held, it runs none), then its serial
    // outputs 6 and 7 read into outputs.
    void (*esp_sample)(void* user, const int16_t* inputs, bool run, int16_t* outputs) = nullptr;
    // The audio tick timer, one-shot, at the time given (at once when that has passed).
    void (*arm_tick)(void* user, audio_time at) = nullptr;
};

class audio_path {
public:
    static constexpr uint32_t ring_size = 1024;
    static constexpr uint32_t max_pending_frames = ring_size - 1;
    // The ES5505's clock: every rate either sample clock can run at comes from it.
    static constexpr uint32_t chip_clock = 15'238'090;
    static constexpr uint32_t start_rate = es5505_synth::rate_for(chip_clock, 31);
    static_assert(start_rate == 29761);

    // Power-on: gains 1.0, effects processor held, both clocks at 29,761 Hz from time 0,
    // nothing pending, the volume chip started; arms the tick for the first sample.
    // The ring keeps its frames: each is made again before it is read.
    void start(const audio_path_wiring& wiring);

    // Makes every ES5505 frame due at now (the chip's pre-access work).
    void update_es5505_stream(audio_time now);
    // Makes count frames ending at the ES5505 clock's total.
    void generate_es5505_frames(uint32_t count);
    // Produces every output sample due at now, then re-arms the tick.
    void audio_tick(audio_time now);
    // Applies rates the ES5505 reported since the last poll.
    void poll_sample_rates(audio_time now);

    // The ES5505's rate reports: kept for the next poll unless equal to the clock's rate.
    void es5505_rate_a(uint32_t rate) { if (rate != es5505_clock.rate) pending_es5505_rate = rate; }
    void es5505_rate_b(uint32_t rate) { if (rate != output_clock.rate) pending_output_rate = rate; }

    // Every change of the gains goes through these (or start and load_state), which work out
    // the per-sample factors again, after the samples of the batch have been mixed with the gains
    // before. Out of line: the sound CPU's write reaches them seldom, and a call kept in it would
    // cost every other write the registers saved around it.
    void mb87078_write(uint32_t offset, uint8_t data);
    void mb87078_apply();
    void mb87078_reset();

    // The volume chip's fields, then the path's (the tick and poll timers are the board's).
    void save_state(state_writer& w) const;
    // now is the restored board time: a clock whose position lies more than a second from it
    // would make a catch-up of unbounded length, so it fails the load; so does a clock rate or
    // a pending rate the ES5505 cannot report, since a frame's samples scale with the rate.
    // Nothing changes on failure.
    bool load_state(state_reader& r, audio_time now, char* error, size_t error_size);
    // Where the count of ES5505 frames not yet mixed lies in the state: after the volume chip,
    // the gains, esp_halted, both clocks and both pending rates. The frames follow it, then the
    // time of the last rate poll.
    static constexpr size_t pending_count_at = mb87078_volume::state_size + 10 * 4 + 1 + 2 * sizeof(stream_clock) + 2 * 4;
    static constexpr size_t state_size(uint32_t pending_frames) {
        return pending_count_at + 8 + pending_frames * sizeof(es5505_frame) + 16;
    }

    stream_clock es5505_clock;
    stream_clock output_clock;
    uint32_t pending_es5505_rate = 0;   // 0 = none
    uint32_t pending_output_rate = 0;
    float channel_gains[10] = {};       // [0..7] per ES5505 output value, [8] left, [9] right
    uint8_t esp_halted = 1;             // the DUART's output pin 6 holds the effects processor
    audio_time last_rate_poll;
    mb87078_volume mb87078;
    std::vector<float> audio_out;       // interleaved left, right of the current frame
    // Fast path: a sample's six effects inputs converted four and two at once, where every
    // product lies within 32 bits (one at a time otherwise); counted in the samples it converted.
    fast_path_switch paired_inputs;
    uint64_t paired_input_samples = 0;
    es5505_frame es5505_ring[ring_size] = {};
    // Fast path: the output samples counted by their ticks into a batch, and mixed together (the
    // effects processor's turn with each) where something is about to read or change the
    // processor, the gains or the frame's sound (mix_batch), before the ES5505 writes a frame over
    // one a sample of the batch reads, or when batch_limit of them wait: the processor's code then
    // runs many samples in a row instead of one between every two slices of the board's own
    // work, which takes the host's caches from it each time. A sample's mix is the one its tick
    // would have made: the same ES5505 frame, gains and hold, and the processor as the samples
    // before left it. Counted in the samples batched.
    fast_path_switch batched_mix;
    uint64_t batched_mix_samples = 0;
    static constexpr uint32_t batch_limit = 512;
    static_assert(batch_limit < ring_size);
    // Mixes the batch's samples, in order. The board calls it before the sound CPU writes the
    // processor (its reads see only the host's latches, which the samples leave alone), before a
    // save or a reset, and at the start and the end of a frame; the path itself before the gains
    // or the hold change and before the ES5505 writes over a frame the batch reads.
    void mix_batch() {
        if (batch_end_ != mixed_to_) mix_batched_samples();
    }
    uint32_t batched_samples() const { return uint32_t(batch_end_ - mixed_to_); }
    // The DUART's pin 6 (1 holds the processor): a change reaches the samples after the batch.
    void set_esp_halted(uint8_t halted) {
        if (halted != esp_halted) mix_batch();
        esp_halted = halted;
    }

private:
    void rearm_tick();
    // The work of generate_es5505_frames, update_es5505_stream and rearm_tick, built into the
    // tick, which does it every sample.
    [[gnu::always_inline]] inline void make_es5505_frames(uint32_t count);
    [[gnu::always_inline]] inline void catch_up_es5505(audio_time now);
    [[gnu::always_inline]] inline void arm_next_tick();
    void scale_gains() {
        for (int i = 0; i < 8; ++i) scaled_gains_[i] = channel_gains[i] * 0.18f;
    }

    float scaled_gains_[8] = {};   // channel_gains[0..7] x 0.18, as each output sample uses them
    void mix_batched_samples();
    // Whether the ES5505's last count frames may go where a sample of the batch reads its frame.
    [[gnu::always_inline]] inline bool overwrites_batch(uint32_t count) const;

    // The batch (batched_mix): output samples mixed_to_ to batch_end_ - 1, counted by their ticks
    // and not mixed yet (none: both the output clock's total).
    uint64_t mixed_to_ = 0;
    uint64_t batch_end_ = 0;

    audio_path_wiring wiring_;
};
