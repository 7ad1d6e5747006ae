// The reference set's sound driver heard through the game adapter, as the frontend gets it: the
// main program sends "play" at vertical blank 60, "volume -6 dB" at 240 and "stop" at 420; the
// driver plays a 440 Hz sine dry on the right and a 220 Hz square on the left through the
// effects processor, which adds a half-level copy 1,500 samples later.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "app/game_adapter.h"
#include "board/board_machine.h"
#include "refset_path.h"
#include "support/refset_audio.h"
#include "support/saved_state.h"
#include "tests/sound/es5510/es5510_program.h"

namespace {

constexpr int play_frame = 60, volume_frame = 240, stop_frame = 420, frame_count = 600;
constexpr double output_rate = 15'238'090.0 / (32 * 16);   // 32 voices
constexpr double video_rate = 58.97;
constexpr int echo_delay = 1500;                             // samples
// A step register value r moves 2r / 2048 samples a sample through a 256-sample cycle.
double note_frequency(int step_register) { return 2.0 * step_register / 2048.0 * output_rate / 256.0; }
const double sine_frequency = note_frequency(3876);          // voice 0, right, dry
const double square_frequency = note_frequency(1938);        // voice 1, left, through the echo

// Sound RAM longs of the driver (sound.S) and its shared-RAM report bytes.
constexpr uint32_t ticks_address = 0x1000, signature_address = 0x1004, fault_address = 0x1008,
                   illegals_address = 0x100c;
constexpr int done_byte = 2, playing_byte = 3;

// One run of the reference set, sample by sample as the adapter gave them.
struct recording {
    std::vector<int16_t> left, right;        // what the frontend gets
    std::vector<float> left_f, right_f;      // the board's samples before the conversion
    std::vector<size_t> frame_start;         // first sample of each frame
    std::vector<int32_t> per_frame;          // stereo frames the adapter reported
    std::vector<size_t> board_per_frame;     // stereo frames the board produced
    std::vector<uint32_t> ticks;             // the driver's tick count after each frame
    uint32_t fault = 0, illegals = 0, signature = 0;
    uint8_t done = 0, playing_mid = 0, playing_end = 0;

    size_t at(int frame) const { return frame_start[size_t(frame)]; }
};

void run_and_record(recording& r, int frames) {
    std::vector<int16_t> audio(2 * 1024 + 16);
    board_machine* m = adapter_board();
    for (int f = 0; f < frames; ++f) {
        r.frame_start.push_back(r.left.size());
        int32_t n = 0;
        char err[300] = {};
        ironclash_game.set_inputs(0);
        ASSERT_EQ(ironclash_game.run_frame(audio.data(), &n, err, sizeof err), 0) << err;
        r.per_frame.push_back(n);
        const std::vector<float>& out = m->audio_out();
        r.board_per_frame.push_back(out.size() / 2);
        for (int32_t i = 0; i < n; ++i) {
            r.left.push_back(audio[size_t(2 * i)]);
            r.right.push_back(audio[size_t(2 * i + 1)]);
            r.left_f.push_back(out[size_t(2 * i)]);
            r.right_f.push_back(out[size_t(2 * i + 1)]);
        }
        if (f == 300) r.playing_mid = m->shared_ram[playing_byte];
        r.ticks.push_back(sound_long(*m, ticks_address));
    }
    r.frame_start.push_back(r.left.size());
    r.signature = sound_long(*m, signature_address);
    r.fault = sound_long(*m, fault_address);
    r.illegals = sound_long(*m, illegals_address);
    r.done = m->shared_ram[done_byte];
    r.playing_end = m->shared_ram[playing_byte];
}

// The 600 frames, run once for every test of the suite.
const recording& reference_run() {
    static recording r;
    static bool done = false;
    if (!done) {
        done = true;
        if (load_reference_set()) {
            run_and_record(r, frame_count);
            ironclash_game.unload_game();
        }
    }
    return r;
}

template <typename T>
size_t last_nonzero(const std::vector<T>& v, size_t begin, size_t end) {
    size_t last = begin;
    for (size_t i = begin; i < end; ++i)
        if (v[i] != 0) last = i;
    return last;
}

}  // namespace

TEST(SoundReference, AudioFramesPerVideoFrame) {
    const recording& r = reference_run();
    ASSERT_EQ(r.per_frame.size(), size_t(frame_count));
    int64_t total = 0;
    for (int f = 1; f < frame_count; ++f) {
        EXPECT_GE(r.per_frame[size_t(f)], 504) << "frame " << f;
        EXPECT_LE(r.per_frame[size_t(f)], 505) << "frame " << f;
        EXPECT_EQ(size_t(r.per_frame[size_t(f)]), r.board_per_frame[size_t(f)]) << "dropped in frame " << f;
        total += r.per_frame[size_t(f)];
    }
    // 29,761 / 58.97 = 504.68 a frame.
    EXPECT_NEAR(double(total) / (frame_count - 1), output_rate / video_rate, 0.05);
}

TEST(SoundReference, DriverRunsWithoutFaults) {
    const recording& r = reference_run();
    EXPECT_EQ(r.signature, 0x534e4421u) << "start-up done";
    EXPECT_EQ(r.illegals, 0u) << "illegal instructions taken";
    EXPECT_EQ(r.fault, 0u) << "PC of an unexpected exception";
    // The tick: the DUART's timer at 4 MHz / 16 / 1,000 reaches level 6, and the acknowledge
    // gives the vector of the driver's handler: 250 a second.
    ASSERT_EQ(r.ticks.size(), size_t(frame_count));
    const double seconds = 400 / video_rate;
    EXPECT_NEAR(double(r.ticks[500] - r.ticks[100]), 250.0 * seconds, 2.0);
    EXPECT_EQ(r.done, 3) << "commands taken";
    EXPECT_EQ(r.playing_mid, 1);
    EXPECT_EQ(r.playing_end, 0);
}

TEST(SoundReference, SilenceNoteAndSilence) {
    const recording& r = reference_run();
    for (size_t i = 0; i < r.at(play_frame); ++i) {
        ASSERT_EQ(r.left_f[i], 0.0f) << "sample " << i << " before play";
        ASSERT_EQ(r.right_f[i], 0.0f) << "sample " << i << " before play";
    }
    // Steady note: after the attack, before the volume change.
    const size_t begin = r.at(play_frame + 20), end = r.at(volume_frame - 2);
    const double f_right = crossing_frequency(r.right, begin, end, output_rate);
    const double f_left = crossing_frequency(r.left, begin, end, output_rate);
    std::printf("note: right %.2f Hz (want %.2f), RMS %.1f; left %.2f Hz (want %.2f), RMS %.1f\n", f_right,
                sine_frequency, rms(r.right, begin, end), f_left, square_frequency, rms(r.left, begin, end));
    EXPECT_NEAR(f_right, sine_frequency, sine_frequency * 0.01);
    EXPECT_NEAR(f_left, square_frequency, square_frequency * 0.01);
    EXPECT_GT(rms(r.right, begin, end), 1000.0);
    EXPECT_GT(rms(r.left, begin, end), 1000.0);
    // The release takes 14 ticks, the echo 1,500 samples more; then nothing at all.
    for (size_t i = r.at(stop_frame + 12); i < r.left.size(); ++i) {
        ASSERT_EQ(r.left_f[i], 0.0f) << "sample " << i << " after stop";
        ASSERT_EQ(r.right_f[i], 0.0f) << "sample " << i << " after stop";
    }
}

TEST(SoundReference, LevelFollowsTheVolumeChip) {
    const recording& r = reference_run();
    // -6 dB on the chip gives the gain 1.5625 in place of 3.125; it scales both the output and
    // the per-output gains, so the level goes to (1.5625 / 3.125)^2 = 1/4.
    const size_t b0 = r.at(play_frame + 20), e0 = r.at(volume_frame - 2);
    const size_t b1 = r.at(volume_frame + 4), e1 = r.at(stop_frame - 2);
    for (const auto* side : {&r.right_f, &r.left_f}) {
        const double before = rms(*side, b0, e0), after = rms(*side, b1, e1);
        std::printf("%s: RMS %.5f before the volume change, %.5f after, ratio %.4f\n",
                    side == &r.right_f ? "right" : "left", before, after, after / before);
        EXPECT_NEAR(after / before, 0.25, 0.01);
    }
}

TEST(SoundReference, EchoIsADelayedCopy) {
    const recording& r = reference_run();
    // Both voices fall silent on the same tick of the release. The dry right side ends there;
    // the left, through the effects processor, goes on for the echo's delay. The effects input
    // is a whole number: x 2048 truncated, it is 0 below volume 0x40 where the dry side still
    // sounds down to 0x10, so the left's direct part ends up to three ticks before the dry side.
    const size_t from = r.at(stop_frame), to = r.left.size();
    const size_t right_end = last_nonzero(r.right_f, from, to), left_end = last_nonzero(r.left_f, from, to);
    const double tick = output_rate / 250.0;
    std::printf("after stop: right ends at sample %zu, left at %zu (%zd later; echo %d)\n", right_end, left_end,
                ptrdiff_t(left_end) - ptrdiff_t(right_end), echo_delay);
    EXPECT_LE(left_end, right_end + echo_delay + 2);
    EXPECT_GE(double(left_end), double(right_end) + echo_delay - 3 * tick - 2);
    // What sounds after the dry side ended is the square at its own pitch.
    const double f_tail = crossing_frequency(r.left_f, right_end + 10, left_end - 150, output_rate);
    std::printf("echo tail: %.2f Hz (want %.2f), RMS %.5f\n", f_tail, square_frequency,
                rms(r.left_f, right_end + 10, left_end - 150));
    EXPECT_NEAR(f_tail, square_frequency, square_frequency * 0.01);
}

TEST(SoundReference, DevicesSetUpThroughTheSoundMap) {
    ASSERT_TRUE(load_reference_set());
    for (int f = 0; f < 10; ++f) ASSERT_TRUE(adapter_board()->run_frame());
    const board_machine& m = *adapter_board();
    // 32 voices: 15,238,090 / 512.
    EXPECT_EQ(m.es5505.sample_rate(), 29761u);
    EXPECT_EQ(m.audio.esp_halted, 0) << "output bit 6 releases the effects processor";
    // The effects program and registers went in through the host registers, a byte at a time.
    using namespace es5510_test;
    const insn program[] = {
        {.ram = write_delay, .mux = 5, .op = MOV, .b = serial_in0},
        {},
        {},
        {.mux = 9, .op = ASR, .a = 2},
        {.op = ADD, .a = 2, .b = serial_in0},
        {.op = MOV, .a = serial_out6, .b = 2},
        {.op = END},
    };
    for (size_t i = 0; i < std::size(program); ++i) EXPECT_EQ(m.esp.program_memory()[i], encode(program[i])) << "word " << i;
    EXPECT_EQ(m.esp.gpr[1], uint32_t(echo_delay));
    EXPECT_EQ(m.esp.delay_length, 2047);
    EXPECT_EQ(m.esp.memory_increment, 1u);
    ironclash_game.unload_game();
}

namespace {

// One ES5505 register write by the sound program: the stream's position before and after it.
struct es5505_write {
    bool by_sound_cpu;
    emu_time now, slice_start, before, after;
    uint64_t sample_period;
};
std::vector<es5505_write> es5505_writes;
void (*driver_write)(uint64_t, uint32_t, uint16_t, uint16_t) = nullptr;

void watching_write(uint64_t user, uint32_t address, uint16_t data, uint16_t lanes) {
    const board_machine& m = *adapter_board();
    const emu_time before = m.audio.es5505_clock.position();
    driver_write(user, address, data, lanes);
    if ((address & 0xffffe0) != 0x200000) return;
    const execute_state* e = m.scheduler.executing;
    es5505_writes.push_back({e == &m.audiocpu_exec, m.scheduler.now(), e ? e->local_time : emu_time_never, before,
                             m.audio.es5505_clock.position(), m.audio.es5505_clock.period});
}

}  // namespace

// A register write from the sound CPU finds the ES5505's stream caught up to the instruction's own
// moment in its slice, not to the slice's start or end: every sample due before that moment has
// been made, and a stream that was behind stops at the first sample not yet due. As wired, the
// audio tick makes the stream current at every output sample and ends the slices there, so a write
// rarely finds it behind; with the tick at half the ES5505's rate (the output clock slowed for the
// test) about every other write does, partway through the sound CPU's slice.
TEST(SoundReference, Es5505WritesCatchTheStreamUpMidSlice) {
    for (const bool slow_ticks : {false, true}) {
        ASSERT_TRUE(load_reference_set());
        board_machine& m = *adapter_board();
        for (int f = 0; f < play_frame; ++f) ASSERT_TRUE(m.run_frame());
        if (slow_ticks) m.audio.output_clock.set_rate(m.audio.es5505_clock.rate / 2);
        driver_write = m.audiocpu.bus.write;
        m.audiocpu.bus.write = watching_write;
        es5505_writes.clear();
        for (int f = 0; f < 30; ++f) ASSERT_TRUE(m.run_frame());
        m.audiocpu.bus.write = driver_write;
        ASSERT_FALSE(es5505_writes.empty()) << "the driver plays its notes through the ES5505's registers";
        int caught_up = 0, mid_slice = 0;
        for (const es5505_write& w : es5505_writes) {
            ASSERT_TRUE(w.by_sound_cpu);
            EXPECT_GE(w.after, w.now) << "a sample due before the write was not made";
            if (w.before < w.now) {
                ++caught_up;
                mid_slice += w.now > w.slice_start;
                EXPECT_LT(w.after, emu_time_add(w.now, {0, int64_t(w.sample_period)})) << "a sample not yet due was made";
            } else {
                EXPECT_EQ(w.after, w.before) << "a stream already past the write moved on";
            }
        }
        std::printf("%s: %zu ES5505 writes, %d finding the stream behind, %d of those partway through a slice\n",
                    slow_ticks ? "ticks at half rate" : "as wired", es5505_writes.size(), caught_up, mid_slice);
        if (slow_ticks) {
            EXPECT_GT(caught_up, int(es5505_writes.size() / 8));
            EXPECT_EQ(mid_slice, caught_up);
        }
        ironclash_game.unload_game();
    }
}


// A state saved mid-note (and, where a frame ends so, mid-instruction of the 68000) plays on
// exactly as the run it came from, in a board built afresh. Also when the state is taken right after an earlier state
// was loaded, as a rewind step or a movie's start does: the loaded board goes on as if it had
// never been interrupted.
TEST(SoundReference, StateSavedMidNoteReplaysTheSame) {
    constexpr int replay = 150, wander = 12;
    ASSERT_TRUE(load_reference_set());
    played before, straight, after_reload, fresh, fresh_after_reload;
    // From frame 150 on, the first frame that ends with the sound CPU between two bus accesses of
    // one instruction (it mostly sleeps in STOP, so few do), else frame 240.
    play_frames(150, before);
    int save_at = 150;
    while (adapter_board()->audiocpu.resume_point == 0 && save_at < 240) {
        play_frames(1, before);
        ++save_at;
    }
    std::printf("state saved after %d frames, the sound CPU in state %u at resume point %u\n", save_at,
                unsigned(adapter_board()->audiocpu.state_index), unsigned(adapter_board()->audiocpu.resume_point));
    EXPECT_EQ(adapter_board()->shared_ram[playing_byte], 1) << "saved mid-note";
    const std::vector<uint8_t> state = saved_state();
    ASSERT_FALSE(state.empty());
    play_frames(replay, straight);

    // Back to frame 150 in the same board, then the state taken there.
    char msg[200] = {};
    ASSERT_EQ(ironclash_game.load_game_state(state.data(), state.size(), msg, sizeof msg), 1) << msg;
    const std::vector<uint8_t> reloaded_state = saved_state();
    EXPECT_TRUE(reloaded_state == state) << "a loaded state saves the same bytes";
    play_frames(replay, after_reload);
    ironclash_game.unload_game();

    for (const auto* s : {&state, &reloaded_state}) {
        ASSERT_TRUE(load_reference_set());
        played tmp;
        play_frames(wander, tmp);   // somewhere else first
        ASSERT_EQ(ironclash_game.load_game_state(s->data(), s->size(), msg, sizeof msg), 1) << msg;
        play_frames(replay, s == &state ? fresh : fresh_after_reload);
        ironclash_game.unload_game();
    }
    for (const played* p : {&after_reload, &fresh, &fresh_after_reload}) {
        EXPECT_TRUE(p->audio == straight.audio) << "audio samples differ";
        EXPECT_TRUE(p->pictures == straight.pictures) << "pictures differ";
    }
    EXPECT_GT(rms(straight.audio, 0, straight.audio.size()), 100.0) << "the replay holds the note";
}

// Single-field changes to the sound CPU's record inside a real state: each is refused, or loads
// and runs a frame.
TEST(SoundCpuStateFuzz, MutatedRecordIsRefusedOrRuns) {
    ASSERT_TRUE(load_reference_set());
    for (int f = 0; f < 70; ++f) ASSERT_TRUE(adapter_board()->run_frame());
    board_machine& m = *adapter_board();
    state_writer cpu_record;
    m.audiocpu.save_state(cpu_record);
    ASSERT_EQ(cpu_record.bytes.size(), size_t(m68000_device::saved_size));
    const std::vector<uint8_t> state = saved_state();
    ASSERT_FALSE(state.empty());
    const auto found = std::search(state.begin(), state.end(), cpu_record.bytes.begin(), cpu_record.bytes.end());
    ASSERT_NE(found, state.end());
    const size_t offset = size_t(found - state.begin());

    std::mt19937 random(0x68000u);
    std::vector<int16_t> audio(2 * 1024 + 16);
    int refused = 0, ran = 0;
    // Each loaded mutation runs a whole frame, picture included.
    for (int i = 0; i < 2000; ++i) {
        std::vector<uint8_t> changed = state;
        const size_t at = offset + random() % m68000_device::saved_size;
        switch (random() % 4) {
            case 0: changed[at] ^= uint8_t(1u << (random() % 8)); break;
            case 1: changed[at] = uint8_t(random()); break;
            case 2: changed[at] = (random() & 1) ? 0xff : 0x00; break;
            default: {
                const size_t aligned = offset + (at - offset) / 4 * 4;
                const uint32_t v = uint32_t(random());
                for (size_t k = 0; k < 4 && aligned + k < offset + m68000_device::saved_size; ++k)
                    changed[aligned + k] = uint8_t(v >> (8 * k));
            }
        }
        char msg[200] = {};
        if (!ironclash_game.load_game_state(changed.data(), changed.size(), msg, sizeof msg)) {
            ++refused;
            continue;
        }
        ++ran;
        int32_t n = 0;
        char err[300] = {};
        ironclash_game.run_frame(audio.data(), &n, err, sizeof err);
        EXPECT_LE(n, 1024);
    }
    std::printf("mutations: %d refused, %d loaded and ran a frame\n", refused, ran);
    EXPECT_GT(ran, 0);
    ironclash_game.unload_game();
}
