// Audio output: the device, the resampling stream and the per-frame queueing.
#pragma once

#include <cstdint>

// The device buffer asked for at a latency target: 256 samples below 24 ms up to 4096 from 172 ms.
int32_t audio_request_samples(int32_t latency_ms);
// 0 when muted, else volume x 256 / 100 (256 at 100 %).
int32_t audio_gain(int32_t volume, int32_t mute);
// out = (in x gain) >> 8 for each of count samples.
void scale_samples(const int16_t* in, int16_t* out, int32_t count, int32_t gain);

// (Re)opens the device and the stream from the settings and leaves the device playing; callers
// inside a menu pause it again.
void open_audio();
void close_audio();
// Null while a device is open; otherwise why none is (SDL's reason from the last open, empty when
// none was tried).
const char* audio_off_reason();
// Whether open_audio would open anything different from what the last open tried: nothing was
// tried since the last close, the device setting changed, or (with a device open) the latency.
// Without a device a latency change does not count: it cannot make a device appear.
bool audio_reopen_needed();
// Drops what is queued on the device and in the resampling stream.
void clear_audio();
// How much faster (above 1) or slower (below 1) the game should run to bring the device's queue to
// the latency target: 1 + 10 % of how far the queued bytes are below the target, within 10 % either
// way. A device whose clock runs a little fast or slow then neither starves nor overfills.
double audio_pace_trim(uint64_t queued_bytes, uint64_t target_bytes);
// The trim measured when the last frame's audio was queued, at the queue's lowest; 1 after the
// device is opened, closed or cleared, until the next frame's audio arrives.
double audio_pace();
// Scales one frame's samples by the volume, resamples them and queues them.
void queue_game_audio(const int16_t* samples, int32_t frames);
