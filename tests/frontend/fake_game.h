// A small game behind the descriptor for frontend tests: a 320x224 picture that changes every
// frame, a tone, five inputs, a few bytes of state and 128 bytes of NVRAM.
#pragma once

#include <cstdint>

#include "frontend/frontend.h"

// A ROM the fake accepts is any regular file whose first bytes are this text.
constexpr const char fake_rom_magic[] = "FAKEROM";

struct FakeGameProbe {
    int loaded;
    int load_calls;
    int unload_calls;
    int reset_calls;
    int apply_dips_calls;
    uint16_t dips[4];
    uint32_t frame;           // frames run since the last reset or load
    uint64_t frames_run;      // frames run in all
    uint32_t last_inputs;
    int set_inputs_calls;
    int video_fetches;        // get_video_frame calls
    int fail_at_frame;        // run_frame fails when frame reaches this (0: never)
    uint8_t nvram[128];
    int nvram_dirty;
};
extern FakeGameProbe fake_probe;

// The descriptor; with_states = false leaves out the three state callbacks.
const GameDescriptor* fake_game_descriptor(bool with_states = true);
void fake_game_reset_probe();
// The picture's pixel at (x, y) for a given frame number.
uint32_t fake_pixel(uint32_t frame, int x, int y);
