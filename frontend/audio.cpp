/*
 * Turns the game's 16-bit stereo samples into sound on an SDL device. A frame's samples are scaled
 * into a static buffer, pushed through an SDL stream that converts them to the device's format,
 * and queued in chunks. On the way the fill of the device queue is measured and kept as a pace
 * trim for the game's speed. open_audio must have succeeded before samples are accepted; without a
 * device they are dropped and SDL's reason is kept.
 */
#include "frontend/audio.h"

#include <cstring>

#include "frontend/files.h"
#include "frontend/frontend_state.h"

static int16_t scaled[4096 * 2];
static uint8_t stream_chunk[16384];
// The pace trim taken when the last frame's audio arrived; 1 until a frame arrives at an open device.
static double pace = 1.0;

// At 48000 Hz the buffer stays just under half the latency at each threshold: 512 samples last
// 10.7 ms at a latency of 24, and 4096 last 85.3 ms at 172.
int32_t audio_request_samples(int32_t latency_ms) {
    return latency_ms < 24 ? 256 : latency_ms < 44 ? 512 : latency_ms < 88 ? 1024 : latency_ms < 172 ? 2048 : 4096;
}

int32_t audio_gain(int32_t volume, int32_t mute) { return mute ? 0 : volume * 256 / 100; }

// Relies on a gain of at most 256, at which results fit 16 bits: 256 leaves a sample unchanged,
// 128 turns 1000 into 500.
void scale_samples(const int16_t* in, int16_t* out, int32_t count, int32_t gain) {
    for (int32_t i = 0; i < count; i++) out[i] = static_cast<int16_t>((in[i] * gain) >> 8);
}

static uint64_t device_bytes_per_second() {
    return static_cast<uint64_t>(fe.audio_spec.channels) * static_cast<uint64_t>(fe.audio_spec.freq) *
           (SDL_AUDIO_BITSIZE(fe.audio_spec.format) / 8);
}

// With a target of 19200 bytes, 9600 queued gives 1.05 and an empty queue 1.1; from 38400 bytes up
// the clamp holds the trim at 0.9.
double audio_pace_trim(uint64_t queued_bytes, uint64_t target_bytes) {
    if (target_bytes == 0) return 1.0;
    double below = (static_cast<double>(target_bytes) - static_cast<double>(queued_bytes)) / static_cast<double>(target_bytes);
    below = below < -1.0 ? -1.0 : below > 1.0 ? 1.0 : below;
    return 1.0 + 0.1 * below;
}

double audio_pace() { return pace; }

double fe_audio_pace() { return fe_seams.audio_pace ? fe_seams.audio_pace() : audio_pace(); }

// The last open: the device setting and latency it was asked for, and SDL's reason when no
// device opened. Cleared by close_audio.
static bool tried = false;
static char tried_device[sizeof FrontendSettings::device];
static int32_t tried_latency = 0;
static char off_reason[256];

const char* audio_off_reason() { return fe.audio_device ? nullptr : off_reason; }

// Compares the setting as it was asked for, not the device that opened, so a fallback to the
// default device does not count as a change at each check.
bool audio_reopen_needed() {
    if (!tried || std::strcmp(tried_device, fe.settings.device) != 0) return true;
    return fe.audio_device != 0 && fe.settings.latency_ms != tried_latency;
}

void close_audio() {
    pace = 1.0;
    tried = false;
    off_reason[0] = 0;
    if (fe.audio_device) SDL_CloseAudioDevice(fe.audio_device);
    fe.audio_device = 0;
    if (fe.audio_stream) SDL_FreeAudioStream(fe.audio_stream);
    fe.audio_stream = nullptr;
}

void open_audio() {
    close_audio();
    SDL_AudioSpec want;
    std::memset(&want, 0, sizeof want);
    want.freq = 48000;
    want.format = AUDIO_S16LSB;
    want.channels = 2;
    want.samples = static_cast<Uint16>(audio_request_samples(fe.settings.latency_ms));
    // The device may come back with another rate or channel count; audio_spec receives what it
    // got, and the stream is built from that.
    const int allow = SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE;
    const char* name = fe.settings.device[0] ? fe.settings.device : nullptr;
    fe.audio_device = SDL_OpenAudioDevice(name, 0, &want, &fe.audio_spec, allow);
    if (!fe.audio_device && name) {
        log_printf("audio device '%s' unavailable (%s); using default", name, SDL_GetError());
        fe.audio_device = SDL_OpenAudioDevice(nullptr, 0, &want, &fe.audio_spec, allow);
    }
    tried = true;
    // Recorded for a failed open too, so audio_reopen_needed does not ask for the same device
    // again.
    copy_text(tried_device, sizeof tried_device, fe.settings.device);
    tried_latency = fe.settings.latency_ms;
    if (!fe.audio_device) {
        copy_text(off_reason, sizeof off_reason, SDL_GetError());
        log_printf("audio disabled: %s", off_reason);
        return;
    }
    fe.audio_stream = SDL_NewAudioStream(AUDIO_S16LSB, 2, static_cast<int>(fe.game->audio_rate + 0.5),
                                         fe.audio_spec.format, fe.audio_spec.channels, fe.audio_spec.freq);
    log_printf("audio: %d Hz, %d ch, buffer %d samples, target latency %d ms", fe.audio_spec.freq,
               fe.audio_spec.channels, fe.audio_spec.samples, fe.settings.latency_ms);
    SDL_PauseAudioDevice(fe.audio_device, 0);
}

void clear_audio() {
    pace = 1.0;
    fe_clear_queued_audio();
    if (fe.audio_stream) SDL_AudioStreamClear(fe.audio_stream);
}

void queue_game_audio(const int16_t* samples, int32_t frames) {
    if (frames <= 0 || !fe.audio_device || !fe.audio_stream) return;
    // The static buffer holds 4096 stereo frames; those beyond that are left out.
    const int32_t m = frames < 4096 ? frames : 4096;
    scale_samples(samples, scaled, 2 * m, audio_gain(fe.settings.volume, fe.settings.mute));
    SDL_AudioStreamPut(fe.audio_stream, scaled, 4 * m);
    const uint64_t bytes_per_second = device_bytes_per_second();
    // The queue is at its lowest now, just before this frame's audio joins it.
    pace = audio_pace_trim(fe_queued_audio_bytes(),
                           static_cast<uint64_t>(fe.settings.latency_ms) * (bytes_per_second / 1000));
    int got;
    while ((got = SDL_AudioStreamGet(fe.audio_stream, stream_chunk, sizeof stream_chunk)) > 0) {
        uint64_t queued = fe_queued_audio_bytes();
        if (queued == 0 && fe.frame_counter > 120) fe.underruns++;
        // Above twice the latency plus 40 ms the chunk is dropped: at 50 ms and 192000 bytes per
        // second the limit is 140 x 192 = 26880 bytes. The loop still goes on, so the stream is
        // emptied instead of carrying the surplus into the next frame.
        if (bytes_per_second >= 1000 &&
            queued > static_cast<uint64_t>(2 * fe.settings.latency_ms + 40) * (bytes_per_second / 1000)) {
            fe.drops++;
            continue;
        }
        fe_queue_audio(stream_chunk, static_cast<uint32_t>(got));
    }
}
