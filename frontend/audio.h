// Audio output: the device, the resampling stream and the per-frame queueing.
#pragma once

#include <cstdint>

void open_audio();
void close_audio();
// Drops what is queued on the device and in the resampling stream.
void clear_audio();
// Scales one frame's samples by the volume, resamples them and queues them.
void queue_game_audio(const int16_t* samples, int32_t frames);
