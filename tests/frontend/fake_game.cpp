#include "fake_game.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

FakeGameProbe fake_probe;

static const InputDef fake_inputs[] = {
    {"p1_up", "P1 Up", 1, 0x0001, 82, -1, 11, 0},
    {"p1_button1", "P1 Button 1", 1, 0x0002, 224, 29, 0, 0},
    {"p1_start", "P1 Start", 1, 0x0004, 30, -1, 6, 0},
    {"coin1", "Coin 1", 1, 0x0008, 34, -1, 4, 5},
    {"service", "Service", 0, 0x0010, 38, -1, -1, 0},
};

static int32_t fake_score(char* buf, size_t cap) {
    std::snprintf(buf, cap, "%u", fake_probe.frame * 10);
    return 1;
}
static const ReadoutDef fake_readouts[] = {{"score", "Score", fake_score}};

static bool rom_ok(const char* path, char* msg, size_t cap) {
    FILE* f = std::fopen(path, "rb");
    if (!f) {
        std::snprintf(msg, cap, "cannot open %s", path);
        return false;
    }
    char head[sizeof fake_rom_magic - 1] = {};
    size_t got = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    if (got != sizeof head || std::memcmp(head, fake_rom_magic, sizeof head) != 0) {
        std::snprintf(msg, cap, "not a fake ROM");
        return false;
    }
    return true;
}

static int32_t fake_validate(const char* path, char* msg, size_t cap) { return rom_ok(path, msg, cap); }

static int32_t fake_load(const char* path, char* msg, size_t cap) {
    fake_probe.load_calls++;
    if (!rom_ok(path, msg, cap)) return 0;
    fake_probe.loaded = 1;
    fake_probe.frame = 0;
    return 1;
}

static void fake_unload() {
    fake_probe.unload_calls++;
    fake_probe.loaded = 0;
}

static void fake_reset() {
    fake_probe.reset_calls++;
    fake_probe.frame = 0;
}

static void fake_apply_dips(const uint16_t* banks) {
    fake_probe.apply_dips_calls++;
    std::memcpy(fake_probe.dips, banks, sizeof fake_probe.dips);
}

static void fake_set_inputs(uint32_t word) {
    fake_probe.set_inputs_calls++;
    fake_probe.last_inputs = word;
}

static constexpr double fake_audio_rate = 32000.0;
static constexpr double fake_frame_rate = 58.97;

static int32_t fake_run_frame(int16_t* audio, int32_t* frames, char* err, size_t cap) {
    if (fake_probe.fail_at_frame && fake_probe.frame + 1 >= static_cast<uint32_t>(fake_probe.fail_at_frame)) {
        std::snprintf(err, cap, "fake failure at frame %u", fake_probe.frame + 1);
        return 1;
    }
    // A 440 Hz tone, continuous across frames.
    const int n = static_cast<int>(fake_audio_rate / fake_frame_rate);
    const uint64_t start = fake_probe.frames_run * static_cast<uint64_t>(n);
    for (int i = 0; i < n; i++) {
        double t = static_cast<double>(start + i) / fake_audio_rate;
        auto s = static_cast<int16_t>(8000.0 * std::sin(2.0 * M_PI * 440.0 * t));
        audio[2 * i] = s;
        audio[2 * i + 1] = s;
    }
    *frames = n;
    fake_probe.frame++;
    fake_probe.frames_run++;
    return 0;
}

uint32_t fake_pixel(uint32_t frame, int x, int y) {
    return ((static_cast<uint32_t>(x) + frame) & 0xff) << 16 | ((static_cast<uint32_t>(y) * 3) & 0xff) << 8 |
           (frame & 0xff);
}

static void fake_video(uint32_t* pixels) {
    fake_probe.video_fetches++;
    for (int y = 0; y < 224; y++)
        for (int x = 0; x < 320; x++) pixels[y * 320 + x] = fake_pixel(fake_probe.frame, x, y);
}

// State: "FKST", the frame number and the last input word.
static uint8_t* fake_save(size_t* size) {
    auto* p = static_cast<uint8_t*>(std::malloc(12));
    if (!p) return nullptr;
    std::memcpy(p, "FKST", 4);
    std::memcpy(p + 4, &fake_probe.frame, 4);
    std::memcpy(p + 8, &fake_probe.last_inputs, 4);
    *size = 12;
    return p;
}

static size_t fake_largest_state() { return 12; }

static int32_t fake_check(const uint8_t* data, size_t size, char* msg, size_t cap) {
    if (size != 12 || std::memcmp(data, "FKST", 4) != 0) {
        std::snprintf(msg, cap, "not a fake state");
        return 0;
    }
    return 1;
}

static int32_t fake_load_state(const uint8_t* data, size_t size, char* msg, size_t cap) {
    if (!fake_check(data, size, msg, cap)) return 0;
    std::memcpy(&fake_probe.frame, data + 4, 4);
    return 1;
}

static uint32_t fake_fingerprint() { return fake_probe.loaded ? 0x1234ABCDu : 0; }

static size_t fake_nvram_save(uint8_t* buf, size_t cap) {
    if (cap < sizeof fake_probe.nvram) return 0;
    std::memcpy(buf, fake_probe.nvram, sizeof fake_probe.nvram);
    fake_probe.nvram_dirty = 0;
    return sizeof fake_probe.nvram;
}

static int32_t fake_nvram_load(const uint8_t* data, size_t size) {
    if (size != sizeof fake_probe.nvram) return 0;
    std::memcpy(fake_probe.nvram, data, size);
    fake_probe.nvram_dirty = 0;
    return 1;
}

static int32_t fake_nvram_is_dirty() { return fake_probe.nvram_dirty; }

static GameDescriptor make_descriptor(bool with_states) {
    GameDescriptor g = {};
    g.id = "fakegame";
    g.title = "Fake Game: Test Run";
    g.subtitle = "for the frontend tests";
    g.about_text = "A picture, a tone and a few inputs.";
    g.rom_archive = "fake.zip";
    g.native_width = 320;
    g.native_height = 224;
    g.display_aspect = 4.0 / 3.0;
    g.default_rotation = 0;
    g.frame_rate = fake_frame_rate;
    g.audio_rate = fake_audio_rate;
    g.max_audio_frames = 1024;
    g.dip_bank_count = 1;
    g.player_count = 2;
    g.inputs = fake_inputs;
    g.input_count = sizeof fake_inputs / sizeof fake_inputs[0];
    g.readouts = fake_readouts;
    g.readout_count = 1;
    g.validate_rom = fake_validate;
    g.load_rom = fake_load;
    g.unload_game = fake_unload;
    g.reset_game = fake_reset;
    g.apply_dips = fake_apply_dips;
    g.set_inputs = fake_set_inputs;
    g.run_frame = fake_run_frame;
    g.get_video_frame = fake_video;
    if (with_states) {
        g.save_game_state = fake_save;
        g.check_game_state = fake_check;
        g.load_game_state = fake_load_state;
        g.largest_game_state = fake_largest_state;
    }
    g.rom_fingerprint = fake_fingerprint;
    g.runtime_version = "fake 1.0";
    g.nvram_save = fake_nvram_save;
    g.nvram_load = fake_nvram_load;
    g.nvram_dirty = fake_nvram_is_dirty;
    g.profile_stem = nullptr;
    return g;
}

const GameDescriptor* fake_game_descriptor(bool with_states) {
    static GameDescriptor full = make_descriptor(true);
    static GameDescriptor stateless = make_descriptor(false);
    return with_states ? &full : &stateless;
}

void fake_game_reset_probe() { std::memset(&fake_probe, 0, sizeof fake_probe); }
