// The frontend's view of a game: one static descriptor record and the table rows it points to.
// The frontend copies the record once at start and from then on reads only its working copy.
#pragma once

#include <cstddef>
#include <cstdint>

struct InputDef {
    const char* id;          // key of the row in the [input] section
    const char* label;       // name shown in the Controls pages
    int32_t player;          // 1-4: that player's controller only; 0: every open controller
    uint32_t mask;           // bits set in the input word while the row is active
    int32_t default_key;     // SDL scancode, -1 for none
    int32_t default_alt_key; // SDL scancode, -1 for none
    int32_t default_pad;     // controller code, -1 for none
    int32_t pulse_frames;    // 0: active while held; n > 0: active n frames from each new press
};

struct ReadoutDef {
    const char* id;
    const char* label;
    // Writes the text to show into buf (capacity cap); nonzero when there is something to show.
    int32_t (*format)(char* buf, size_t cap);
};

struct DipSetting {
    const char* label;
    uint16_t value;
};

struct DipSwitchDef {
    const char* id;
    const char* label;
    int32_t bank;            // 0-3, index into the DIP bank values
    uint16_t mask;
    uint16_t default_value;
    int32_t setting_count;   // used rows of settings, at most 20
    DipSetting settings[20];
};

struct GameDescriptor {
    const char* id;
    const char* title;
    const char* subtitle;
    const char* about_text;
    const char* rom_archive;
    int32_t native_width;
    int32_t native_height;
    double display_aspect;
    int32_t default_rotation;
    double frame_rate;
    double audio_rate;
    int32_t max_audio_frames;
    int32_t dip_bank_count;
    int32_t player_count;
    const InputDef* inputs;
    int64_t input_count;
    const DipSwitchDef* dip_switches;
    int64_t dip_switch_count;
    const ReadoutDef* readouts;
    int64_t readout_count;

    int32_t (*validate_rom)(const char* path, char* msg, size_t cap);
    int32_t (*load_rom)(const char* path, char* msg, size_t cap);
    void (*unload_game)();
    void (*reset_game)();
    void (*apply_dips)(const uint16_t* banks);
    void (*set_inputs)(uint32_t word);
    // 0: one frame ran and *frames holds the stereo frames written; nonzero: the game cannot go on.
    int32_t (*run_frame)(int16_t* audio, int32_t* frames, char* err, size_t cap);
    void (*get_video_frame_rgb555)(uint16_t* pixels);
    void (*get_video_frame)(uint32_t* pixels);
    // Returns a malloc'd buffer the frontend frees, or null on failure.
    uint8_t* (*save_game_state)(size_t* size);
    int32_t (*check_game_state)(const uint8_t* data, size_t size, char* msg, size_t cap);
    int32_t (*load_game_state)(const uint8_t* data, size_t size, char* msg, size_t cap);
    uint32_t (*rom_fingerprint)();
    const char* runtime_version;
    size_t (*nvram_save)(uint8_t* buf, size_t cap);
    int32_t (*nvram_load)(const uint8_t* data, size_t size);
    int32_t (*nvram_dirty)();
    const char* profile_stem;
    // The most bytes save_game_state can return for the loaded game (0 when nothing is loaded):
    // a state file larger than the container around such a state is refused unread.
    size_t (*largest_game_state)();
};

// Runs the whole program around the given game; returns the process exit status.
int frontend_main(const GameDescriptor* game, int argc, char** argv);
