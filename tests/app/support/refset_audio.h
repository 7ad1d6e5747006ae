// What the reference set's sound tests share: loading the set through the game adapter, the
// driver's sound RAM, and measuring the audio.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/game_adapter.h"
#include "board/board_machine.h"
#include "refset_path.h"

inline bool load_reference_set() {
    char msg[512] = {};
    if (!ironclash_game.load_rom(IC_REFSET_ZIP, msg, sizeof msg)) {
        ADD_FAILURE() << msg;
        return false;
    }
    return true;
}

// A long of the sound driver's RAM, big-endian as the 68000 sees it.
inline uint32_t sound_long(const board_machine& m, uint32_t address) {
    return uint32_t(m.sound_ram[address / 2]) << 16 | m.sound_ram[address / 2 + 1];
}

template <typename T>
double rms(const std::vector<T>& v, size_t begin, size_t end) {
    double sum = 0;
    for (size_t i = begin; i < end; ++i) sum += double(v[i]) * double(v[i]);
    return end > begin ? std::sqrt(sum / double(end - begin)) : 0.0;
}

// Frequency at the given sample rate from the rising zero crossings between begin and end, each
// placed between its two samples by linear interpolation.
template <typename T>
double crossing_frequency(const std::vector<T>& v, size_t begin, size_t end, double rate) {
    double first = -1, last = -1;
    int count = 0;
    for (size_t i = begin + 1; i < end; ++i) {
        const double a = double(v[i - 1]), b = double(v[i]);
        if (a < 0 && b >= 0) {
            const double t = double(i - 1) + (-a) / (b - a);
            if (first < 0) first = t;
            last = t;
            ++count;
        }
    }
    return count > 1 ? (count - 1) / (last - first) * rate : 0.0;
}

// The audio and a fingerprint of each frame's picture, as the frontend gets them.
struct played {
    std::vector<int16_t> audio;
    std::vector<uint32_t> pictures;
};

inline void play_frames(int frames, played& out, uint32_t inputs = 0) {
    std::vector<int16_t> buffer(2 * 1024 + 16);
    std::vector<uint32_t> picture(320 * 224);
    for (int f = 0; f < frames; ++f) {
        int32_t n = 0;
        char err[300] = {};
        ironclash_game.set_inputs(inputs);
        ASSERT_EQ(ironclash_game.run_frame(buffer.data(), &n, err, sizeof err), 0) << err;
        out.audio.insert(out.audio.end(), buffer.begin(), buffer.begin() + 2 * n);
        ironclash_game.get_video_frame(picture.data());
        out.pictures.push_back(fnv1a_words(picture.data(), picture.size()));
    }
}
