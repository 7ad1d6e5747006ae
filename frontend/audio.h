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
// Drops what is queued on the device and in the resampling stream.
void clear_audio();
// Scales one frame's samples by the volume, resamples them and queues them.
void queue_game_audio(const int16_t* samples, int32_t frames);
