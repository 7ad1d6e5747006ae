// Audio output: the volume arithmetic, the device request, the drop and underrun rules against a
// paused device whose queue holds still, and one run through SDL's "disk" driver.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "fake_game.h"
#include "support/fe_harness.h"
#include "support/text_count.h"
#include "frontend/audio.h"
#include "frontend/files.h"
#include "frontend/frontend_state.h"
#include "frontend/settings.h"

TEST(FeAudio, VolumeGainTable) {
    struct {
        int32_t volume, mute, gain;
    } gains[] = {
        {100, 0, 256}, {99, 0, 253}, {80, 0, 204}, {50, 0, 128}, {1, 0, 2}, {0, 0, 0}, {80, 1, 0}, {100, 1, 0},
    };
    for (const auto& g : gains) EXPECT_EQ(audio_gain(g.volume, g.mute), g.gain) << g.volume << " mute " << g.mute;

    struct {
        int32_t gain;
        int16_t in, out;
    } samples[] = {
        {204, 10000, 7968},    // 2040000 / 256 = 7968.75
        {204, -10000, -7969},  // the shift rounds down
        {204, 1, 0},           {204, -1, -1},
        {256, 32767, 32767},   {256, -32768, -32768},
        {128, 10000, 5000},    {0, 12345, 0},
        {0, -32768, 0},
    };
    for (const auto& s : samples) {
        int16_t out = 1;
        scale_samples(&s.in, &out, 1, s.gain);
        EXPECT_EQ(out, s.out) << s.in << " at gain " << s.gain;
    }
}

TEST(FeAudio, BufferRequestFollowsTheLatency) {
    struct {
        int32_t latency_ms, samples;
    } cases[] = {
        {16, 256},   {23, 256},   {24, 512},   {43, 512},   {44, 1024},  {64, 1024},
        {87, 1024},  {88, 2048},  {171, 2048}, {172, 4096}, {250, 4096},
    };
    fe_session s({});
    ASSERT_TRUE(fe.menu_open);
    for (const auto& c : cases) {
        EXPECT_EQ(audio_request_samples(c.latency_ms), c.samples) << c.latency_ms;
        fe.settings.latency_ms = c.latency_ms;
        const std::string before = read_text(fe.log_path);
        open_audio();
        ASSERT_NE(fe.audio_device, 0u);
        ASSERT_TRUE(fe.audio_stream);
        // The dummy driver grants what is asked.
        EXPECT_EQ(fe.audio_spec.freq, 48000);
        EXPECT_EQ(fe.audio_spec.format, AUDIO_S16LSB);
        EXPECT_EQ(fe.audio_spec.channels, 2);
        EXPECT_EQ(fe.audio_spec.samples, c.samples) << c.latency_ms;
        const std::string line = "] audio: 48000 Hz, 2 ch, buffer " + std::to_string(c.samples) +
                                 " samples, target latency " + std::to_string(c.latency_ms) + " ms\n";
        EXPECT_EQ(count_in(read_text(fe.log_path), line) - count_in(before, line), 1) << line;
        // Open leaves the device playing, even under a menu.
        EXPECT_EQ(SDL_GetAudioDeviceStatus(fe.audio_device), SDL_AUDIO_PLAYING) << c.latency_ms;
    }
}

TEST(FeAudio, AMissingNamedDeviceFallsBackOncePerOpen) {
    fe_session s({"--no-menu"});
    copy_text(fe.settings.device, sizeof fe.settings.device, "Gone Speakers");
    const std::string line = "] audio device 'Gone Speakers' unavailable (No such device); using default\n";
    for (int opens = 1; opens <= 2; opens++) {
        open_audio();
        EXPECT_NE(fe.audio_device, 0u);
        EXPECT_TRUE(fe.audio_stream);
        EXPECT_EQ(count_in(read_text(fe.log_path), line), opens);
    }
}

TEST(FeAudio, WithoutAnyDeviceTheGameRunsSilent) {
    // No SDL audio at all: nothing opens, nothing is queued, nothing is counted.
    temp_dir dir;
    fe_bare_state(fake_game_descriptor());
    fe.settings.volume = 80;
    fe.settings.latency_ms = 64;
    copy_text(fe.settings.device, sizeof fe.settings.device, "Gone Speakers");
    log_open(dir.file("frontend.log").c_str());
    open_audio();
    log_close();
    EXPECT_EQ(fe.audio_device, 0u);
    EXPECT_FALSE(fe.audio_stream);
    const std::string log = read_text(dir.file("frontend.log"));
    EXPECT_EQ(count_in(log, "] audio device 'Gone Speakers' unavailable ("), 1);
    EXPECT_EQ(count_in(log, "] audio disabled: "), 1);
    static int16_t frame[1200];
    fe.frame_counter = 500;
    queue_game_audio(frame, 600);
    clear_audio();
    EXPECT_EQ(fe.underruns, 0);
    EXPECT_EQ(fe.drops, 0);
}

// With a device open, the latency target and the device setting reopen it; a reopening that
// would ask for the same (Reset All Settings at the defaults) leaves it alone.
TEST(FeAudio, ReopensOnlyForAChangeTheDeviceDependsOn) {
    fe_session s({"--no-menu"});
    ASSERT_NE(fe.audio_device, 0u);
    const std::string opened = "] audio: 48000 Hz, 2 ch, buffer ";
    auto opens = [&] { return count_in(read_text(fe.log_path), opened); };
    EXPECT_EQ(opens(), 1);
    reopen_audio();
    EXPECT_EQ(opens(), 1) << "nothing changed";
    fe.settings.latency_ms = 72;
    reopen_audio();
    EXPECT_EQ(opens(), 2);
    EXPECT_NE(read_text(fe.log_path).find("target latency 72 ms"), std::string::npos);
    reset_all_settings();
    EXPECT_EQ(opens(), 3) << "back to 64 ms";
    reset_all_settings();
    EXPECT_EQ(opens(), 3) << "the defaults again";
    copy_text(fe.settings.device, sizeof fe.settings.device, "Gone Speakers");
    reopen_audio();
    EXPECT_EQ(opens(), 4);
    EXPECT_NE(fe.audio_device, 0u) << "on the default device";
    EXPECT_EQ(audio_off_reason(), nullptr);
}

// One game frame of the fake's length (32000 / 58.97 stereo frames) of a constant value.
static const int32_t frame_length = 542;
static int16_t constant_frame[2 * frame_length];

static void fill_constant(int16_t value) {
    for (auto& s : constant_frame) s = value;
}

// The device paused, so its queue changes only by what the frontend queues or clears.
static void hold_queue() {
    SDL_PauseAudioDevice(fe.audio_device, 1);
    clear_audio();
}

TEST(FeAudio, ChunksAreDroppedBeyondTwiceTheLatencyPlusForty) {
    // 48000 Hz x 2 channels x 2 bytes = 192 bytes a millisecond.
    struct {
        int32_t latency_ms;
        uint32_t limit;
    } cases[] = {
        {16, (2 * 16 + 40) * 192},   // 13824
        {64, 168 * 192},             // 32256
        {250, (2 * 250 + 40) * 192}, // 103680
    };
    fe_session s({"--no-menu"});
    fill_constant(1000);
    for (const auto& c : cases) {
        fe.settings.latency_ms = c.latency_ms;
        hold_queue();
        std::vector<uint8_t> backlog(c.limit);
        ASSERT_EQ(SDL_QueueAudio(fe.audio_device, backlog.data(), c.limit), 0);
        const int drops = fe.drops;
        // Exactly at the limit the chunk still goes in ...
        queue_game_audio(constant_frame, frame_length);
        const uint32_t after_first = SDL_GetQueuedAudioSize(fe.audio_device);
        EXPECT_GT(after_first, c.limit) << c.latency_ms;
        EXPECT_EQ(fe.drops, drops) << c.latency_ms;
        // ... beyond it every chunk is discarded.
        for (int i = 1; i <= 3; i++) {
            queue_game_audio(constant_frame, frame_length);
            EXPECT_EQ(SDL_GetQueuedAudioSize(fe.audio_device), after_first) << c.latency_ms;
            EXPECT_EQ(fe.drops, drops + i) << c.latency_ms;
        }
    }
}

// The pace trim is taken from the queue as each frame's audio arrives: 10 % fast on an empty queue,
// 1 at the latency target, down to 10 % slow at twice the target and beyond; back to 1 whenever
// the queue is cleared or the device closed.
TEST(FeAudio, PaceFollowsTheQueueAgainstTheLatencyTarget) {
    fe_session s({"--no-menu"});
    fill_constant(1000);
    fe.settings.latency_ms = 64;
    const double target = 64 * 192;   // bytes at 48000 Hz, 2 channels, 16 bits
    hold_queue();
    EXPECT_EQ(audio_pace(), 1.0);
    for (int i = 0; i < 12; i++) {
        const double queued = SDL_GetQueuedAudioSize(fe.audio_device);
        queue_game_audio(constant_frame, frame_length);
        double below = (target - queued) / target;
        below = below < -1 ? -1 : below > 1 ? 1 : below;
        EXPECT_NEAR(audio_pace(), 1 + 0.1 * below, 1e-12) << queued;
        if (i == 0) {
            EXPECT_EQ(audio_pace(), 1.1);
        }
    }
    EXPECT_LT(audio_pace(), 0.95) << "a queue near the drop limit slows the game";
    clear_audio();
    EXPECT_EQ(audio_pace(), 1.0);
    queue_game_audio(constant_frame, frame_length);
    EXPECT_EQ(audio_pace(), 1.1);
    close_audio();
    EXPECT_EQ(audio_pace(), 1.0);

    EXPECT_EQ(audio_pace_trim(5, 0), 1.0) << "no target, no trim";
    EXPECT_EQ(audio_pace_trim(1 << 30, 100), 0.9);
}

TEST(FeAudio, NoUnderrunCountedInTheFirst120Frames) {
    struct {
        uint64_t frame_counter;
        int counted;
    } cases[] = {{0, 0}, {1, 0}, {60, 0}, {120, 0}, {121, 1}, {5000, 1}};
    fe_session s({"--no-menu"});
    fill_constant(1000);
    for (const auto& c : cases) {
        hold_queue();
        fe.frame_counter = c.frame_counter;
        const int before = fe.underruns;
        queue_game_audio(constant_frame, frame_length);  // one chunk, into an empty queue
        EXPECT_EQ(fe.underruns - before, c.counted) << c.frame_counter;
        // A queue that is not empty is no underrun.
        queue_game_audio(constant_frame, frame_length);
        EXPECT_EQ(fe.underruns - before, c.counted) << c.frame_counter;
    }
}

TEST(FeAudio, SilenceStillFeedsTheStream) {
    fe_session s({"--no-menu"});
    fill_constant(10000);
    struct {
        int32_t volume, mute;
    } cases[] = {{0, 0}, {80, 1}, {80, 0}};
    for (const auto& c : cases) {
        fe.settings.volume = c.volume;
        fe.settings.mute = c.mute;
        hold_queue();
        queue_game_audio(constant_frame, frame_length);
        EXPECT_GT(SDL_GetQueuedAudioSize(fe.audio_device), 0u) << c.volume << " mute " << c.mute;
    }
    // Nothing for zero or negative frame counts.
    hold_queue();
    queue_game_audio(constant_frame, 0);
    queue_game_audio(constant_frame, -5);
    EXPECT_EQ(SDL_GetQueuedAudioSize(fe.audio_device), 0u);
}

// A game that plays one constant value on both channels.
static int32_t constant_run_frame(int16_t* audio, int32_t* frames, char*, size_t) {
    for (int i = 0; i < 2 * frame_length; i++) audio[i] = 10000;
    *frames = frame_length;
    return 0;
}

static const GameDescriptor* constant_game() {
    static GameDescriptor g = [] {
        GameDescriptor d = *fake_game_descriptor();
        d.run_frame = constant_run_frame;
        return d;
    }();
    return &g;
}

// Samples of the raw S16LE file the disk driver writes that lie within 2 of 7968, and within 2 of
// the unscaled 10000 (the resampler's ringing where the sound starts stays far below that).
static void scan_output(const std::string& raw, int* near, int* loud) {
    *near = *loud = 0;
    for (size_t i = 0; i + 1 < raw.size(); i += 2) {
        const int16_t v = static_cast<int16_t>(static_cast<uint8_t>(raw[i]) | (static_cast<uint8_t>(raw[i + 1]) << 8));
        if (v >= 7966 && v <= 7970) ++*near;
        if (v >= 9998 && v <= 10002) ++*loud;
    }
}

TEST(FeAudio, DiskDriverReceivesTheScaledSound) {
    temp_dir out;
    const std::string raw_path = out.file("out.raw");
    struct disk_driver {
        explicit disk_driver(const std::string& file) {
            setenv("SDL_AUDIODRIVER", "disk", 1);
            setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
        }
        ~disk_driver() {
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            unsetenv("SDL_DISKAUDIOFILE");
        }
    } driver(raw_path);
    int near = 0, loud = 0;
    {
        fe_session s({"--no-menu"}, false, constant_game());
        ASSERT_TRUE(fe.game_running);
        ASSERT_STREQ(SDL_GetCurrentAudioDriver(), "disk");
        ASSERT_EQ(fe.settings.volume, 80);
        for (int i = 0; i < 20; i++) {
            fake_clock::advance_ms(1000.0 / 58.97 + 0.01);
            s.pass();
        }
        // The driver writes on its own thread at the device's pace; wait for a good stretch of
        // the sound (20 frames hold about 8800 stereo frames).
        for (int waited = 0; waited < 200; waited++) {
            scan_output(read_text(raw_path), &near, &loud);
            if (near >= 8000) break;
            SDL_Delay(20);
        }
    }
    EXPECT_GE(near, 8000) << "volume 80 turns 10000 into 7968";
    EXPECT_EQ(loud, 0) << "nothing reaches the device unscaled";
}

namespace {

// A playback device that takes its buffers by the fake clock, half a percent faster than its
// nominal rate, as a real device's crystal may. It pulls a whole buffer (the obtained sample
// count) at a time and starves when the queue holds less than that.
struct simulated_device {
    static uint64_t queued;         // bytes
    static double next_pull_us;
    static double pull_every_us;
    static uint64_t buffer_bytes;
    static int starved;
    static uint64_t pulled;         // bytes taken

    static void start(double bytes_per_second, uint64_t buffer, double fast) {
        queued = 0;
        buffer_bytes = buffer;
        pull_every_us = double(buffer) * 1e6 / (bytes_per_second * fast);
        next_pull_us = double(fake_clock::now_us) + pull_every_us;
        starved = 0;
        pulled = 0;
        fe_seams.queued_audio_bytes = [] {
            catch_up();
            return uint32_t(queued);
        };
        fe_seams.queue_audio = [](const void*, uint32_t bytes) { queued += bytes; };
        fe_seams.clear_queued_audio = [] { queued = 0; };
    }
    // Every pull due by now.
    static void catch_up() {
        while (next_pull_us <= double(fake_clock::now_us)) {
            if (queued < buffer_bytes) {
                starved++;
                pulled += queued;
                queued = 0;
            } else {
                queued -= buffer_bytes;
                pulled += buffer_bytes;
            }
            next_pull_us += pull_every_us;
        }
    }
};
uint64_t simulated_device::queued;
double simulated_device::next_pull_us;
double simulated_device::pull_every_us;
uint64_t simulated_device::buffer_bytes;
int simulated_device::starved;
uint64_t simulated_device::pulled;

struct minute_result {
    uint64_t frames;
    int starved;        // after the first two seconds
    int underruns, drops;
    double device_seconds_fed;   // what the device took, in seconds at its nominal rate
};

// A minute of play by the fake clock: each pass does 0.5-3 ms of work (a busy host's spread),
// the loop sleeps as it decides, and the device pulls its buffers meanwhile. With trim false the
// game keeps its own rate whatever the queue holds.
minute_result play_a_minute(bool trim) {
    fe_session s({"--no-menu", "--window", "320x240"});
    fe.settings.vsync = 0;
    fe.settings.latency_ms = 64;
    const SDL_AudioSpec& spec = fe.audio_spec;
    const double bytes_per_second = double(spec.freq) * spec.channels * (SDL_AUDIO_BITSIZE(spec.format) / 8);
    const uint64_t buffer = uint64_t(spec.samples) * spec.channels * (SDL_AUDIO_BITSIZE(spec.format) / 8);
    EXPECT_GT(bytes_per_second, 0);
    simulated_device::start(bytes_per_second, buffer, 1.005);
    fe_seams.audio_pace = trim ? nullptr : +[] { return 1.0; };
    fe_seams.delay_ms = [](uint32_t ms) { fake_clock::advance_ms(ms); };
    uint32_t jitter = 12345;
    const uint64_t start = fake_clock::now_us;
    int starved_at_two_seconds = -1;
    while (fake_clock::now_us - start < 60'000'000) {
        jitter = jitter * 1103515245u + 12345u;
        fake_clock::advance_ms(0.5 + 2.5 * double(jitter >> 16 & 0x7fff) / 32767.0);
        simulated_device::catch_up();
        s.pass();
        if (starved_at_two_seconds < 0 && fake_clock::now_us - start >= 2'000'000)
            starved_at_two_seconds = simulated_device::starved;
    }
    minute_result r{fe.frame_counter, simulated_device::starved - starved_at_two_seconds, fe.underruns, fe.drops,
                    double(simulated_device::pulled) / bytes_per_second};
    fe_seams.queued_audio_bytes = nullptr;
    fe_seams.queue_audio = nullptr;
    fe_seams.clear_queued_audio = nullptr;
    return r;
}

}  // namespace

// The pace trim against a device half a percent fast: over a minute the device never runs dry,
// nothing is dropped, and the game runs that much faster than its own 58.97 frames a second.
// Kept to its own rate, the same game starves the same device again and again.
TEST(FeAudioPacing, ADeviceHalfAPercentFastNeverRunsDry) {
    const minute_result trimmed = play_a_minute(true);
    EXPECT_EQ(trimmed.starved, 0);
    EXPECT_EQ(trimmed.underruns, 0);
    EXPECT_EQ(trimmed.drops, 0);
    EXPECT_GT(trimmed.frames, uint64_t(60 * 58.97 * 1.004));
    EXPECT_LT(trimmed.frames, uint64_t(60 * 58.97 * 1.02));
    EXPECT_GT(trimmed.device_seconds_fed, 60 * 1.004);

    const minute_result kept = play_a_minute(false);
    EXPECT_GT(kept.starved, 10);
    EXPECT_GT(kept.underruns, 10);
    EXPECT_LE(kept.frames, uint64_t(60 * 58.97) + 1);
}
