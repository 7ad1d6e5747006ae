// The reference set's sound driver in its busy mode, which the main program asks for at power-on
// (shared byte 5 = 0x42 while the test switch is held): all 32 voices keyed from start-up with
// loops, envelopes and a sequence of notes, a 160-word reverb in the effects processor, and a
// sound CPU that runs its driver loop between ticks instead of sleeping. The expected values are
// worked out here from the tune's rules, the chips' formats and the timer's rate.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "app/game_adapter.h"
#include "board/board_machine.h"
#include "board/input_bits.h"
#include "sound/es5505.h"
#include "sound/es5510/es5510.h"
#include "support/refset_audio.h"
#include "support/saved_state.h"
#include "tests/sound/es5510/es5510_program.h"

namespace {

constexpr double output_rate = 29'761;   // 15,238,090 / (32 x 16), whole, as the stream runs
constexpr int busy_frames = 330;         // about 1,350 ticks: three bars
constexpr uint32_t test_switch = input_mask(input_test);
constexpr int mode_byte = 5, meter_byte = 6, command_byte = 0, done_byte = 2, playing_byte = 3;
constexpr uint32_t ticks_address = 0x1000, signature_address = 0x1004, fault_address = 0x1008,
                   illegals_address = 0x100c, passes_address = 0x1018, positions_address = 0x1200;
constexpr uint32_t commands_sent_long = 0x14 / 4;   // the main program's count, in work RAM
// The tick: the DUART's timer at 4 MHz / 16 with a preload of 500 sets its ready bit every second
// time it runs out.
constexpr int64_t tick_period = 2 * 500 * (attoseconds_per_second / (4'000'000 / 16));   // 4 ms

// ---- The tune, as its rules describe it ----

// A loop in one of the sample tables, in samples.
struct loop_shape {
    uint16_t bank;
    bool both_ways;
    uint32_t start, end;
    // Samples a cycle of the sound: a loop played both ways sounds its span twice.
    uint32_t cycle() const { return both_ways ? 2 * (end - start) : end - start; }
};
constexpr loop_shape sine{2, false, 0, 256}, sine_both{2, true, 64, 192}, square{4, false, 0, 256},
    square_both{4, true, 64, 192}, short_sine{7, false, 0, 64}, short_sine_both{7, true, 16, 48};

// Each group of eight voices: notes every period ticks from phase_step x (v & 7); four notes in
// scale degrees above the voice's own; the loop of even and odd voices; filter mode and base
// cutoffs; the envelope.
struct voice_role {
    int period, phase_step, degrees[4];
    loop_shape even, odd;
    int filter_mode, k1, k2;
    int attack, peak, decay, sustain, release, gate;
};
const voice_role roles[4] = {
    {120, 15, {0, 0, 4, 3}, square, sine, 3, 0x200, 0xc00, 0x30, 0xc8, 6, 0x98, 10, 60},               // bass
    {480, 4, {0, -2, 2, -1}, sine_both, square_both, 2, 0x500, 0x800, 2, 0xc0, 1, 0xb0, 1, 255},        // pads
    {60, 7, {0, 2, 4, 7}, short_sine, short_sine_both, 1, 0x800, 0xf00, 0x40, 0xb8, 8, 0x78, 6, 40},    // arpeggios
    {240, 30, {0, 7, 4, 2}, sine, short_sine, 0, 0xa00, 0xf80, 0x80, 0xc0, 12, 0x58, 3, 24},            // bells
};

struct voice_plan {
    const voice_role* role;
    loop_shape shape;
    int pair, pan_left, pan_right, phase;
    uint16_t steps[4];
};

// Degree d of A minor counted from A1 (MIDI note 33).
int scale_note(int degree) {
    static const int minor[7] = {0, 2, 3, 5, 7, 8, 10};
    return 33 + 12 * (degree / 7) + minor[degree % 7];
}

// A step register r moves 2r / 2048 samples a sample, the register's bit 0 dropped.
double played_frequency(uint16_t step_register, uint32_t cycle) {
    return 2.0 * (step_register & 0xfffe) / 2048.0 * output_rate / cycle;
}

voice_plan plan(int v) {
    voice_plan p{};
    p.role = &roles[v >> 3];
    p.shape = (v & 1) ? p.role->odd : p.role->even;
    p.pair = v & 3;
    const int pan = (v >> 1) & 3;
    p.pan_left = 8 * pan;
    p.pan_right = 8 * (3 - pan);
    p.phase = (v & 7) * p.role->phase_step;
    for (int k = 0; k < 4; ++k) {
        const double hz = 440.0 * std::pow(2.0, (scale_note(v + p.role->degrees[k]) - 69) / 12.0);
        p.steps[k] = uint16_t(2 * std::lround(hz * 512.0 * p.shape.cycle() / output_rate));
    }
    return p;
}

// The driver's envelope, tick by tick: a note starts after tick phase + k x period has been
// counted; each tick first counts the gate down (its end releases the note), then moves the
// level by the stage's rate.
enum stage { idle, attack, decay, sustain, release };
struct envelope_model {
    std::vector<int> level;        // after tick n's step; level[0] = 0 at start-up
    std::vector<int> note_ticks;   // ticks after which the notes start

    envelope_model(const voice_plan& p, int ticks) {
        const voice_role& r = *p.role;
        int stage = idle, value = 0, gate = 0;
        level.push_back(0);
        for (int n = 0; n <= ticks; ++n) {
            if (n > 0) {
                if (gate > 0 && --gate == 0 && stage != idle) stage = release;
                if (stage == attack && (value += r.attack) >= r.peak) value = r.peak, stage = decay;
                else if (stage == decay && (value -= r.decay) <= r.sustain) value = r.sustain, stage = sustain;
                else if (stage == release && (value -= r.release) <= 0) value = 0, stage = idle;
                level.push_back(value);
            }
            if (n >= p.phase && (n - p.phase) % r.period == 0) {
                note_ticks.push_back(n);
                stage = attack;
                gate = r.gate;
            }
        }
    }
};

// ---- One busy run, watched from the sound CPU's bus ----

struct chip_write {
    uint32_t tick;   // the driver's tick count when the write was made
    emu_time when;
    uint16_t value;
};

struct busy_recording {
    // ES5505 writes per voice: the step (register 1), K1 (7), left and right volume (8, 9).
    std::array<std::vector<chip_write>, 32> steps, k1s, lefts, rights;
    std::vector<std::pair<uint32_t, uint8_t>> esp_host;   // host register, byte, in order
    std::vector<emu_time> acknowledges;                    // reads of the DUART's stop register
    uint64_t slices = 0, slices_in_stop = 0;
    std::vector<uint32_t> ticks, passes;                   // after each frame
    bool all_keyed = true;
    int keyed_frames = 0;
    int frames_before_start = 0;   // frames that end before the driver has written its signature
    int max_meter = 0;
    double left_rms = 0, right_rms = 0, peak = 0;
    uint32_t signature = 0, fault = 0, illegals = 0, commands_sent = 0;
    uint8_t commands_done = 0, command_waiting = 0;
    // At the end: each voice's step register, the pitch of its sound alone, its position.
    std::array<uint16_t, 32> step_register{};
    std::array<double, 32> soloed_frequency{};
    std::array<uint32_t, 32> position{};
    std::array<uint64_t, 32> loop_end{}, loop_start{};
};

busy_recording* watching = nullptr;
uint8_t page = 0;
uint16_t (*board_read)(uint64_t, uint32_t, uint16_t) = nullptr;
void (*board_write)(uint64_t, uint32_t, uint16_t, uint16_t) = nullptr;
exec_run_callback board_run = nullptr;

bool in_stop(const m68000_device& cpu) {
    constexpr uint16_t stop_opcode = 0x4e72;
    return cpu.running_opcode == stop_opcode && cpu.state_index == cpu.decoded_state(stop_opcode);
}

void watch_run(void* user) {
    board_run(user);
    ++watching->slices;
    watching->slices_in_stop += in_stop(adapter_board()->audiocpu);
}

uint16_t watch_read(uint64_t user, uint32_t address, uint16_t lanes) {
    const uint16_t v = board_read(user, address, lanes);
    if ((address & 0x1ffffff) == 0x28001e && (lanes & 0xff))
        watching->acknowledges.push_back(adapter_board()->scheduler.now());
    return v;
}

void watch_write(uint64_t user, uint32_t address, uint16_t data, uint16_t lanes) {
    board_write(user, address, data, lanes);
    const board_machine& m = *adapter_board();
    const uint32_t c = address & 0xffffff;
    if ((c & 0xffffe0) == 0x200000) {
        const uint32_t reg = (c - 0x200000) >> 1;
        if (reg == 15 && (lanes & 0xff)) page = uint8_t(data & 0x7f);
        if (page >= 32) return;
        const chip_write w{sound_long(m, ticks_address), m.scheduler.now(), data};
        if (reg == 1) watching->steps[page].push_back(w);
        if (reg == 7) watching->k1s[page].push_back(w);
        if (reg == 8) watching->lefts[page].push_back(w);
        if (reg == 9) watching->rights[page].push_back(w);
    } else if ((c & 0xfffe00) == 0x260000 && (lanes & 0xff)) {
        watching->esp_host.push_back({(c - 0x260000) >> 1, uint8_t(data)});
    }
}

// The busy mode from power-on: the main program's request in shared RAM before the sound CPU is
// released, and the test switch held for the power-on frame as a player would.
bool load_busy_set() {
    if (!load_reference_set()) return false;
    adapter_board()->shared_ram[mode_byte] = 0x42;
    return true;
}

void watch(board_machine& m, busy_recording& r) {
    watching = &r;
    page = 0;
    board_read = m.audiocpu.bus.read;
    board_write = m.audiocpu.bus.write;
    board_run = m.audiocpu_exec.run_callback;
    m.audiocpu.bus.read = watch_read;
    m.audiocpu.bus.write = watch_write;
    m.audiocpu_exec.run_callback = watch_run;
}

void unwatch(board_machine& m) {
    m.audiocpu.bus.read = board_read;
    m.audiocpu.bus.write = board_write;
    m.audiocpu_exec.run_callback = board_run;
    watching = nullptr;
}

// Each voice alone in a copy of the chip, at full volume: the frequency of its output pair's
// left side over 16,384 samples.
void measure_voices(const board_machine& m, busy_recording& r) {
    for (int v = 0; v < 32; ++v) {
        es5505_synth chip = m.es5505;
        chip.set_callbacks(nullptr, nullptr, nullptr, nullptr);
        for (int u = 0; u < 32; ++u) {
            chip.write(15, uint16_t(u), 0xffff);
            if (u != v) chip.write(0, uint16_t(chip.voice(u).control | 3), 0x00ff);
        }
        chip.write(15, uint16_t(v), 0xffff);
        chip.write(8, 0xff00, 0xff00);
        chip.write(9, 0xff00, 0xff00);
        std::vector<int32_t> out;
        const int pair = int((chip.voice(v).control >> 8) & 3);
        for (int i = 0; i < 16384; ++i) {
            es5505_frame f{};
            chip.generate_frame(f);
            out.push_back(f.v[2 * pair]);
        }
        r.soloed_frequency[size_t(v)] = crossing_frequency(out, 0, out.size(), output_rate);
        r.step_register[size_t(v)] = uint16_t(m.es5505.voice(v).step / 2);
        r.position[size_t(v)] = sound_long(m, positions_address + 4 * uint32_t(v));
        r.loop_start[size_t(v)] = m.es5505.voice(v).start;
        r.loop_end[size_t(v)] = m.es5505.voice(v).end;
    }
}

const busy_recording& busy_run() {
    static busy_recording r;
    static bool done = false;
    if (done) return r;
    done = true;
    if (!load_busy_set()) return r;
    board_machine& m = *adapter_board();
    watch(m, r);
    std::vector<int16_t> audio(2 * 1024 + 16);
    double left = 0, right = 0;
    size_t samples = 0;
    for (int f = 0; f < busy_frames; ++f) {
        int32_t n = 0;
        char err[300] = {};
        ironclash_game.set_inputs(f == 0 ? test_switch : 0);
        if (ironclash_game.run_frame(audio.data(), &n, err, sizeof err) != 0) {
            ADD_FAILURE() << err;
            break;
        }
        r.ticks.push_back(sound_long(m, ticks_address));
        r.passes.push_back(sound_long(m, passes_address));
        r.max_meter = std::max(r.max_meter, int(m.shared_ram[meter_byte]));
        // Once the busy start-up has keyed the voices (it then reports the song playing), none stops.
        for (int v = 0; v < 32 && m.shared_ram[playing_byte]; ++v) r.all_keyed &= (m.es5505.voice(v).control & 3) == 0;
        r.keyed_frames += m.shared_ram[playing_byte];
        if (sound_long(m, signature_address) != 0x534e4421) ++r.frames_before_start;
        for (const float s : m.audio_out()) r.peak = std::max(r.peak, double(std::fabs(s)));
        for (size_t i = 0; i + 1 < m.audio_out().size(); i += 2) {
            left += double(m.audio_out()[i]) * m.audio_out()[i];
            right += double(m.audio_out()[i + 1]) * m.audio_out()[i + 1];
            ++samples;
        }
    }
    unwatch(m);
    r.left_rms = std::sqrt(left / double(samples));
    r.right_rms = std::sqrt(right / double(samples));
    r.signature = sound_long(m, signature_address);
    r.fault = sound_long(m, fault_address);
    r.illegals = sound_long(m, illegals_address);
    r.commands_sent = m.work_ram[commands_sent_long];
    r.commands_done = m.shared_ram[done_byte];
    r.command_waiting = m.shared_ram[command_byte];
    measure_voices(m, r);
    ironclash_game.unload_game();
    return r;
}

int64_t attoseconds_between(emu_time from, emu_time to) {
    const emu_time d = emu_time_sub(to, from);
    return int64_t(d.seconds) * attoseconds_per_second + d.attoseconds;
}

}  // namespace

TEST(SoundBusyMode, DriverNeverSleeps) {
    const busy_recording& r = busy_run();
    ASSERT_FALSE(r.ticks.empty());
    EXPECT_EQ(r.signature, 0x534e4421u);
    EXPECT_EQ(r.fault, 0u);
    EXPECT_EQ(r.illegals, 0u);
    // The 68000 is looked at after every slice it runs (each ends at an output sample or sooner).
    std::printf("busy: %llu slices of the sound CPU, %llu ending in STOP\n", (unsigned long long)r.slices,
                (unsigned long long)r.slices_in_stop);
    EXPECT_GT(r.slices, uint64_t(busy_frames) * 400);
    EXPECT_EQ(r.slices_in_stop, 0u);
    // Between ticks the driver loop goes round and round.
    const double passes_a_tick = double(r.passes.back() - r.passes[10]) / double(r.ticks.back() - r.ticks[10]);
    std::printf("busy: %.2f passes of the driver loop a tick\n", passes_a_tick);
    EXPECT_GT(passes_a_tick, 3.0);
    // Commands are still taken; the song is heard on both sides, and the reverb's meter moves.
    EXPECT_GE(r.commands_sent, 1u);
    EXPECT_EQ(r.commands_done, r.commands_sent - (r.command_waiting != 0));
    std::printf("busy audio: RMS left %.4f right %.4f, peak %.4f, meter up to %d\n", r.left_rms, r.right_rms, r.peak,
                r.max_meter);
    EXPECT_GT(r.left_rms, 0.005);
    EXPECT_GT(r.right_rms, 0.005);
    EXPECT_LT(r.peak, 1.0);
    EXPECT_GT(r.max_meter, 0);

    // The same look finds the light mode asleep in most slices.
    busy_recording light;
    ASSERT_TRUE(load_reference_set());
    watch(*adapter_board(), light);
    for (int f = 0; f < 30; ++f) ASSERT_TRUE(adapter_board()->run_frame());
    unwatch(*adapter_board());
    ironclash_game.unload_game();
    std::printf("light: %llu slices, %llu ending in STOP\n", (unsigned long long)light.slices,
                (unsigned long long)light.slices_in_stop);
    EXPECT_GT(light.slices_in_stop, light.slices / 2);
}

TEST(SoundBusyMode, TicksFollowTheDuartTimer) {
    const busy_recording& r = busy_run();
    ASSERT_GT(r.acknowledges.size(), 100u);
    EXPECT_EQ(r.acknowledges.size(), size_t(r.ticks.back())) << "one acknowledge a tick";
    // The timer runs from start-up; the first tick may wait while the busy start-up holds the
    // level off, the rest come on the timer's grid, each taken within the interrupt's latency.
    const emu_time grid = r.acknowledges[1];
    for (size_t k = 1; k < r.acknowledges.size(); ++k) {
        const int64_t off = attoseconds_between(grid, r.acknowledges[k]) - int64_t(k - 1) * tick_period;
        ASSERT_GE(off, -50'000'000'000'000) << "tick " << k + 1;   // 50 us
        ASSERT_LE(off, 50'000'000'000'000) << "tick " << k + 1;
    }
    const int64_t first_wait = attoseconds_between(r.acknowledges[0], grid);
    EXPECT_GT(first_wait, 0);
    EXPECT_LE(first_wait, tick_period + 50'000'000'000'000);
    // 250 ticks a second of frames: 58.97 frames a second.
    const double seconds = 300 / 58.97;
    EXPECT_NEAR(double(r.ticks[319] - r.ticks[19]), 250.0 * seconds, 1.0);
}

TEST(SoundBusyMode, EnvelopesRampToTheirTargets) {
    const busy_recording& r = busy_run();
    const int ticks = int(r.ticks.back());
    ASSERT_GT(ticks, 1300);
    bool every_voice_sounds = true;
    for (int v = 0; v < 32; ++v) {
        const voice_plan p = plan(v);
        const envelope_model e(p, ticks);
        // Every tick writes both sides: the level less the side's pan, never below 0; start-up
        // writes 0 first.
        const std::vector<chip_write>* sides[2] = {&r.lefts[size_t(v)], &r.rights[size_t(v)]};
        for (int s = 0; s < 2; ++s) {
            const std::vector<chip_write>& w = *sides[s];
            ASSERT_GE(w.size(), size_t(ticks)) << "voice " << v;
            for (size_t i = 0; i < w.size(); ++i) {
                const int pan = s == 0 ? p.pan_left : p.pan_right;
                ASSERT_EQ(w[i].tick, uint32_t(i)) << "voice " << v << " side " << s << " write " << i;
                ASSERT_EQ(w[i].value, uint16_t(std::max(0, e.level[i] - pan) << 8))
                    << "voice " << v << " side " << s << " tick " << i;
            }
        }
        // The filter follows the level of the tick it was written in: base + 8 x level.
        for (const chip_write& w : r.k1s[size_t(v)]) {
            ASSERT_LE(w.tick, uint32_t(ticks));
            ASSERT_EQ(w.value, uint16_t(std::min(0xfff, p.role->k1 + 8 * e.level[w.tick]) << 4))
                << "voice " << v << " tick " << w.tick;
        }
        EXPECT_GT(r.k1s[size_t(v)].size(), size_t(ticks) * 3) << "voice " << v << ": written in every pass";
        const int loudest = *std::max_element(e.level.begin(), e.level.end());
        every_voice_sounds &= loudest - std::max(p.pan_left, p.pan_right) >= 0x10;

        // The first note's ramps: the attack reaches the peak, the decay the sustain level, and
        // the release silence, at ticks worked out from the rates; each tick's write comes
        // within a millisecond of the tick's acknowledge.
        const voice_role& k = *p.role;
        const auto steps_to = [](int distance, int rate) { return (distance + rate - 1) / rate; };
        const int up = steps_to(k.peak, k.attack), down = steps_to(k.peak - k.sustain, k.decay),
                  out = steps_to(k.sustain, k.release);
        const int at_peak = p.phase + up, at_sustain = at_peak + down, at_silence = p.phase + k.gate + out - 1;
        ASSERT_LE(at_sustain, p.phase + k.gate) << "voice " << v << ": the tune's notes reach their sustain";
        const auto side = [&](int level) { return uint16_t(std::max(0, level - p.pan_left) << 8); };
        const std::vector<chip_write>& left = r.lefts[size_t(v)];
        const struct { int tick, level, before; } targets[] = {
            {at_peak, k.peak, (up - 1) * k.attack},
            {at_sustain, k.sustain, k.peak - (down - 1) * k.decay},
            {at_silence, 0, k.sustain - (out - 1) * k.release},
        };
        for (const auto& t : targets) {
            EXPECT_EQ(left[size_t(t.tick)].value, side(t.level)) << "voice " << v << " tick " << t.tick;
            EXPECT_EQ(left[size_t(t.tick) - 1].value, side(t.before)) << "voice " << v << " tick " << t.tick - 1;
            const int64_t after = attoseconds_between(r.acknowledges[size_t(t.tick) - 1], left[size_t(t.tick)].when);
            EXPECT_GE(after, 0) << "voice " << v << " tick " << t.tick;
            EXPECT_LT(after, attoseconds_per_second / 1000) << "voice " << v << " tick " << t.tick;
        }
    }
    EXPECT_TRUE(every_voice_sounds);
}

TEST(SoundBusyMode, VoicesPlayTheirNotes) {
    const busy_recording& r = busy_run();
    const int ticks = int(r.ticks.back());
    EXPECT_TRUE(r.all_keyed) << "a voice was found stopped";
    // The main program's own busy start-up decides when the sound CPU is released; from then on
    // the driver's start-up keys the voices within a frame.
    EXPECT_LT(r.frames_before_start, 8) << "the main program releases the sound CPU early";
    EXPECT_GE(r.keyed_frames, busy_frames - r.frames_before_start - 1)
        << "the busy start-up keys the voices in its first frame (" << r.frames_before_start
        << " frames before the driver started)";
    for (int v = 0; v < 32; ++v) {
        const voice_plan p = plan(v);
        const envelope_model e(p, ticks);
        // Start-up sets the first note; then each note's step goes in the tick it starts.
        const std::vector<chip_write>& w = r.steps[size_t(v)];
        // (The run may end between a tick and the loop's look at it.)
        ASSERT_LE(w.size(), e.note_ticks.size() + 1) << "voice " << v;
        ASSERT_GE(w.size() + (e.note_ticks.back() == ticks), e.note_ticks.size() + 1) << "voice " << v;
        EXPECT_EQ(w[0].tick, 0u);
        EXPECT_EQ(w[0].value, p.steps[0]) << "voice " << v << " at start-up";
        for (size_t k = 1; k < w.size(); ++k) {
            EXPECT_EQ(w[k].tick, uint32_t(e.note_ticks[k - 1])) << "voice " << v << " note " << k - 1;
            EXPECT_EQ(w[k].value, p.steps[(k - 1) % 4]) << "voice " << v << " note " << k - 1;
        }
        // The pitch heard from the voice alone is the one its step register gives over its loop.
        const uint16_t now = p.steps[(w.size() - 2) % 4];
        EXPECT_EQ(r.step_register[size_t(v)], now) << "voice " << v;
        const double want = played_frequency(now, p.shape.cycle());
        std::printf("voice %2d: step %5u, %8.2f Hz (want %8.2f)\n", v, unsigned(r.step_register[size_t(v)]),
                    r.soloed_frequency[size_t(v)], want);
        EXPECT_NEAR(r.soloed_frequency[size_t(v)], want, want * 5e-4) << "voice " << v;
        // The driver's position table holds a place in the voice's loop, give or take a step
        // (x 4 is the chip's position format; a step is below 0x20000).
        const uint64_t at = uint64_t(r.position[size_t(v)]) * 4;
        EXPECT_GE(at + 0x20000, r.loop_start[size_t(v)]) << "voice " << v;
        EXPECT_LE(at, r.loop_end[size_t(v)] + 0x20000) << "voice " << v;
        EXPECT_EQ(r.loop_start[size_t(v)], uint64_t(p.shape.start) * 2048) << "voice " << v;
        EXPECT_EQ(r.loop_end[size_t(v)], uint64_t(p.shape.end) * 2048) << "voice " << v;
    }
}


namespace {

// The reverb as its documentation draws it, in serial-register units (a 16-bit sample value).
constexpr int pre_delay = 521;
constexpr int taps[2][6] = {{127, 199, 263, 337, 409, 467}, {139, 211, 283, 353, 431, 487}};
constexpr double tap_gains[6] = {0.7, 0.6, 0.5, 0.42, 0.35, 0.3};
constexpr int diffusers[4] = {113, 157, 211, 277};
constexpr int combs[2][8] = {{751, 809, 863, 919, 967, 1013, 1049, 1097}, {770, 828, 882, 938, 986, 1032, 1068, 1116}};
constexpr int allpasses[2][4] = {{373, 293, 229, 151}, {389, 311, 241, 167}};
constexpr double send = 1.0 / 16, damping = 0.2, feedback = 0.84, allpass_gain = 0.5, wet = 0.25, cross = 0.15;

// A delay line: what was written d samples ago (read before this sample's write). The delay
// memory holds a register's bits 8-23, so a value goes in rounded down to a whole unit.
struct delay_line {
    std::vector<double> written;
    double ago(int d) const { return int(written.size()) >= d ? written[written.size() - size_t(d)] : 0.0; }
    void write(double v) { written.push_back(std::floor(v)); }
};

// An all-pass of gain g over a line of the given delay: w = x + g b goes in, b - g w comes out.
double allpass(delay_line& line, int delay, double x) {
    const double b = line.ago(delay), w = x + allpass_gain * b;
    line.write(w);
    return b - allpass_gain * w;
}

struct reverb_model {
    delay_line pre, diffuser[4], comb[2][8], chain[2][4];
    double state[2][8] = {};

    // One sample from the six inputs' left and right sums; gives the two outputs.
    std::pair<double, double> run(double left, double right) {
        double early[2] = {};
        for (int s = 0; s < 2; ++s)
            for (int k = 0; k < 6; ++k) early[s] += tap_gains[k] * pre.ago(taps[s][k]);
        double in = pre.ago(pre_delay);
        pre.write((left + right) * send);
        for (int k = 0; k < 4; ++k) in = allpass(diffuser[k], diffusers[k], in);
        double tail[2] = {};
        for (int s = 0; s < 2; ++s) {
            double sum = 0;
            for (int c = 0; c < 8; ++c) {
                const double y = comb[s][c].ago(combs[s][c]);
                state[s][c] = damping * state[s][c] + feedback * (1 - damping) * y;
                comb[s][c].write(in + state[s][c]);
                sum += y;
            }
            for (int k = 0; k < 4; ++k) sum = allpass(chain[s][k], allpasses[s][k], sum);
            tail[s] = sum;
        }
        // An output register keeps bits 8-23 too.
        return {std::floor(left + wet * (tail[0] + early[0]) + cross * tail[1]),
                std::floor(right + wet * (tail[1] + early[1]) + cross * tail[0])};
    }
};

// The effects processor as the sound CPU left it after start-up: its host-register writes in the
// first frames, replayed into a processor of its own, which has run no sample yet.
void load_recorded_effects(es5510_dsp& dsp) {
    static busy_recording r;
    static bool done = false;
    if (!done && load_busy_set()) {
        done = true;
        watch(*adapter_board(), r);
        for (int f = 0; f < 5; ++f) EXPECT_TRUE(adapter_board()->run_frame());
        unwatch(*adapter_board());
        EXPECT_EQ(adapter_board()->audio.esp_halted, 0);
        ironclash_game.unload_game();
    }
    dsp.start();
    dsp.reset();
    for (const auto& [reg, byte] : r.esp_host) dsp.host_write(reg, byte);
}

}  // namespace

// An impulse on input 0 (output pair 1's left): the left output gives the impulse itself, then
// each side its early reflections at the taps, then a tail that follows the network above to
// within a unit: the network rounds down where the chip does (the delay memory and the outputs
// keep whole units), and the multiplier's truncation below a unit may tip a value by one.
TEST(SoundBusyMode, ReverbImpulseResponse) {
    es5510_dsp dsp;
    load_recorded_effects(dsp);
    reverb_model model;
    constexpr int16_t impulse = 32000;
    constexpr int length = 16000;
    std::vector<double> out[2], want[2];
    for (int n = 0; n < length; ++n) {
        dsp.write_serial(0, n == 0 ? impulse : 0);
        dsp.run_sample();
        const auto [l, rt] = model.run(n == 0 ? impulse : 0, 0);
        out[0].push_back(dsp.read_serial(6));
        out[1].push_back(dsp.read_serial(7));
        want[0].push_back(l);
        want[1].push_back(rt);
    }
    // Before the first comb gives back (the pre-delay and the shortest comb) only the dry copy and
    // the early reflections: x 1/16 into the pre-delay, x the tap's gain, x the wet share.
    const int first_tail = pre_delay + combs[0][0];
    for (int s = 0; s < 2; ++s) {
        std::vector<double> early(size_t(first_tail), 0.0);
        if (s == 0) early[0] = impulse;
        for (int k = 0; k < 6; ++k) early[size_t(taps[s][k])] = impulse * send * tap_gains[k] * wet;
        for (int n = 0; n < first_tail; ++n) {
            if (early[size_t(n)] == 0) {
                ASSERT_EQ(out[s][size_t(n)], 0.0) << "side " << s << " sample " << n;
            } else {
                ASSERT_NEAR(out[s][size_t(n)], early[size_t(n)], 1.0) << "side " << s << " sample " << n;
            }
        }
    }
    for (int s = 0; s < 2; ++s) {
        double worst = 0, level = 0;
        for (int n = first_tail; n < length; ++n) {
            worst = std::max(worst, std::fabs(out[s][size_t(n)] - want[s][size_t(n)]));
            level += want[s][size_t(n)] * want[s][size_t(n)];
        }
        level = std::sqrt(level / (length - first_tail));
        std::printf("side %d: tail RMS %.2f, largest difference from the network %.2f\n", s, level, worst);
        EXPECT_GT(level, 10.0);
        EXPECT_LE(worst, 1.0);
    }
}

// The program the driver loads fills all 160 words and ends at the last; a few words as the
// instruction format spells them, and the delay lines' lengths between each line's read and
// write offsets (the registers of the words that make them).
TEST(SoundBusyMode, EffectsProgramLoaded) {
    es5510_dsp dsp;
    load_recorded_effects(dsp);
    using namespace es5510_test;
    constexpr unsigned dry_left = 160, send_register = 162, comb_in = 163, comb_sum = 164, early_left = 165,
                       level = 172, peak = 174, damp = 176, feed = 177, first_tap_gain = 184;
    const struct { int word; insn i; } words[] = {
        {0, {.ram = read_io, .op = MOV, .a = dry_left, .b = serial_in0}},
        {9, {.ram = read_io, .op = MOV, .x = send_register, .y = 175}},
        {10, {.ram = write_delay, .mux = 5, .op = MOV, .b = send_register}},
        {13, {.ram = read_delay, .mux = 9, .op = MOV, .a = comb_in}},
        {14, {.ram = read_delay, .mux = 3, .op = MOV, .x = early_left, .y = first_tap_gain}},
        {15, {.ram = read_delay, .acc = 1, .mux = 3, .op = MOV, .x = early_left, .y = first_tap_gain + 1}},
        {43, {}},
        {44, {.ram = read_io, .op = MOV, .x = 44, .y = damp}},
        {45, {.ram = read_io, .acc = 1, .mux = 12, .op = MOV, .a = comb_sum, .x = 44, .y = feed}},
        {46, {.ram = write_delay, .mux = 5, .op = ADD, .a = 44, .b = comb_in}},
        {153, {.ram = read_io, .op = CMP, .a = peak, .b = level}},
        {155, {.ram = read_io, .cond = 1, .op = MOV, .a = peak, .b = level}},
        {159, {.ram = read_io, .op = END}},
    };
    for (const auto& w : words) EXPECT_EQ(dsp.program_memory()[size_t(w.word)], encode(w.i)) << "word " << w.word;
    for (int k = 0; k < 159; ++k) EXPECT_NE((dsp.program_memory()[size_t(k)] >> 12) & 15, uint64_t(END)) << "word " << k;

    const auto length = [&](int read_word, int write_word) {
        return int(dsp.gpr[size_t(read_word)] - dsp.gpr[size_t(write_word)]);
    };
    EXPECT_EQ(length(11, 10), pre_delay);
    for (int s = 0; s < 2; ++s) {
        for (int k = 0; k < 6; ++k) EXPECT_EQ(length(12 + 6 * s + k, 10), taps[s][k]) << "side " << s << " tap " << k;
        for (int c = 0; c < 8; ++c) {
            const int at = 43 + 49 * s + 4 * c;
            EXPECT_EQ(length(at, at + 3), combs[s][c]) << "side " << s << " comb " << c;
        }
        for (int k = 0; k < 4; ++k) {
            const int at = 75 + 49 * s + 4 * k;
            EXPECT_EQ(length(at, at + 3), allpasses[s][k]) << "side " << s << " all-pass " << k;
        }
    }
    for (int k = 0; k < 4; ++k) EXPECT_EQ(length(26 + 4 * k, 29 + 4 * k), diffusers[k]) << "diffuser " << k;
    EXPECT_EQ(dsp.delay_length, 32767);
    EXPECT_EQ(dsp.memory_increment, 1u);
    EXPECT_EQ(dsp.cmr, 0x84) << "N selects; any set bit runs the word";
}

// A state saved in the middle of the busy run, where the 68000 is nearly always between two bus
// accesses of an instruction, plays on exactly as the run it came from, in a board built afresh.
TEST(SoundBusyMode, StateSavedMidRunReplaysTheSame) {
    constexpr int replay = 120;
    ASSERT_TRUE(load_busy_set());
    played before, straight, fresh;
    play_frames(1, before, test_switch);
    play_frames(99, before);
    for (int f = 0; f < 60 && adapter_board()->audiocpu.resume_point == 0; ++f) play_frames(1, before);
    EXPECT_NE(adapter_board()->audiocpu.resume_point, 0) << "no frame ended inside an instruction";
    const std::vector<uint8_t> state = saved_state();
    ASSERT_FALSE(state.empty());
    play_frames(replay, straight);
    ironclash_game.unload_game();

    ASSERT_TRUE(load_reference_set());
    char msg[200] = {};
    ASSERT_EQ(ironclash_game.load_game_state(state.data(), state.size(), msg, sizeof msg), 1) << msg;
    play_frames(replay, fresh);
    ironclash_game.unload_game();
    EXPECT_TRUE(fresh.audio == straight.audio) << "audio samples differ";
    EXPECT_TRUE(fresh.pictures == straight.pictures) << "pictures differ";
    EXPECT_GT(rms(straight.audio, 0, straight.audio.size()), 100.0);
}
