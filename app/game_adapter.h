// The game adapter: this game's descriptor and the callbacks through which the frontend drives
// the one board object.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frontend/frontend.h"

class board_machine;

extern const GameDescriptor ironclash_game;

// The board while a game is loaded, else null.
board_machine* adapter_board();

// Destroys the board, if any; harmless when nothing is loaded.
void adapter_unload();

// Word-wise FNV-1a: each 32-bit word is XORed in whole, then multiplied by the FNV prime.
uint32_t fnv1a_words(const uint32_t* words, size_t count);

// Interleaved float stereo to signed 16-bit: f x 32768, clamped, truncated toward zero. Converts
// at most the descriptor's 1024 stereo frames and returns how many it converted.
size_t convert_audio(const float* in, size_t stereo_frames, int16_t* out);
