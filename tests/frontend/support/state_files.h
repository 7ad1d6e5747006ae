// Small helpers shared by the save-state, rewind, movie and NVRAM tests.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "frontend/frontend_state.h"
#include "support/fe_harness.h"

inline uint32_t le32_at(const uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}
inline void le32_put(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void le32_append(std::vector<uint8_t>& v, uint32_t x) {
    for (int i = 0; i < 4; i++) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}

// The fake game's state bytes for a frame number and input word, built here rather than asked of
// the game: "FKST", the frame, the last input word.
inline std::vector<uint8_t> fake_state_bytes(uint32_t frame, uint32_t inputs) {
    std::vector<uint8_t> v = {'F', 'K', 'S', 'T'};
    le32_append(v, frame);
    le32_append(v, inputs);
    return v;
}

inline std::vector<uint8_t> file_bytes(const std::string& path) {
    const std::string s = read_text(path);
    return std::vector<uint8_t>(s.begin(), s.end());
}
inline void write_bytes(const std::string& path, const std::vector<uint8_t>& v) {
    write_text(path, std::string(v.begin(), v.end()));
}

// Whether the log holds this line (after its time stamp).
inline bool log_has_line(const std::string& line) {
    return read_text(fe.log_path).find("] " + line + "\n") != std::string::npos;
}

inline size_t audio_waiting() {
    size_t n = fe.audio_device ? SDL_GetQueuedAudioSize(fe.audio_device) : 0;
    if (fe.audio_stream) n += static_cast<size_t>(SDL_AudioStreamAvailable(fe.audio_stream));
    return n;
}
