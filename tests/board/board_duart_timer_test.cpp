// The DUART's counter/timer and channels at their fastest rates on the running reference set.
// Every expiry and every bit time ends the CPUs' slice, so the board with its fast paths on
// must show, frame by frame, what the plain scheduler shows: the same state, picture and sound,
// and the same DUART accesses and level-6 changes at the same times. A state saved between
// frames or inside one loads into a fresh board that runs on as the one that saved it.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "support/reference_board.h"

namespace {

void duart_write(board_machine& m, uint32_t reg, uint8_t data) { m.sound_write(0x280000 + 2 * reg, data, 0x00ff); }

// Timer mode on the 4 MHz crystal with a preload of 1, every interrupt enabled, pin 3 on the
// timer: set through the sound CPU's bus, as the sound program could.
void set_fastest_timer(board_machine& m) {
    duart_write(m, 13, 0x04);
    duart_write(m, 6, 0x00);
    duart_write(m, 7, 0x01);
    duart_write(m, 4, 0x60);
    duart_write(m, 5, 0xff);
}

// The driver's own interrupt enable (the counter only), the timer twice as slow on the crystal
// / 16: the driver's level-6 handler acknowledges every 8 us.
void set_driver_timer_on_a_sixteenth(board_machine& m) {
    duart_write(m, 6, 0x00);
    duart_write(m, 7, 0x02);
    duart_write(m, 4, 0x70);
}

// The fastest timer with no interrupt: only the ready bit and the slices.
void set_fastest_timer_quietly(board_machine& m) {
    duart_write(m, 6, 0x00);
    duart_write(m, 7, 0x01);
    duart_write(m, 4, 0x60);
}

// Channel A at 1,000,000 bit/s both ways (its clock pin) in local loopback, sending from the
// level-6 handler, which the timer (a period every 5 us) also calls: a handler in free sound
// RAM writes the transmitter and acknowledges the counter.
void set_fastest_channel(board_machine& m) {
    constexpr uint32_t handler = 0xe000;
    const uint16_t code[] = {
        0x13fc, 0x0055, 0x0028, 0x0007,   // move.b #0x55,0x280007: channel A's transmitter
        0x4a39, 0x0028, 0x001f,           // tst.b 0x28001f: acknowledges the counter
        0x4e73,                           // rte
    };
    for (uint32_t i = 0; i < std::size(code); ++i) m.sound_write(handler + 2 * i, code[i], 0xffff);
    m.sound_write(0x40 * 4, 0, 0xffff);   // the DUART's vector, 0x40
    m.sound_write(0x40 * 4 + 2, handler, 0xffff);
    duart_write(m, 6, 0x00);
    duart_write(m, 7, 10);
    duart_write(m, 4, 0x60);
    duart_write(m, 2, 0x10);
    duart_write(m, 0, 0x13);   // 8 data bits, no parity
    duart_write(m, 0, 0x87);   // local loopback, one stop bit
    duart_write(m, 1, 0xff);
    duart_write(m, 2, 0x05);
    duart_write(m, 5, 0xff);
}

// Channel B clocked both ways by the counter/timer at its fastest (one bit every 8 us), in local
// loopback with a character sent; every interrupt enabled.
void set_channel_on_the_timer(board_machine& m) {
    duart_write(m, 6, 0x00);
    duart_write(m, 7, 0x01);
    duart_write(m, 4, 0x60);
    duart_write(m, 10, 0x10);
    duart_write(m, 8, 0x13);
    duart_write(m, 8, 0x87);
    duart_write(m, 9, 0xdd);
    duart_write(m, 10, 0x05);
    duart_write(m, 11, 0x5a);
    duart_write(m, 5, 0xff);
}

struct fast_case {
    const char* name;
    void (*set)(board_machine& m);
};

const fast_case fast_cases[] = {
    {"the counter/timer at its fastest, every interrupt on", set_fastest_timer},
    {"the driver's timer at 8 us", set_driver_timer_on_a_sixteenth},
    {"the counter/timer at its fastest, no interrupt", set_fastest_timer_quietly},
    {"channel A at 1,000,000 bit/s sending from its interrupt", set_fastest_channel},
    {"channel B on the counter/timer", set_channel_on_the_timer},
};

// FNV-1a.
uint64_t hash_bytes(const void* data, size_t size, uint64_t h = 0xcbf29ce484222325u) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 0x100000001b3u;
    return h;
}

// What the sound CPU sees of the DUART, as a running hash: each of its DUART accesses with the
// time and the value, and each change of its level-6 line with the time it reaches the core.
struct cpu_view {
    board_machine* m = nullptr;
    uint64_t hash = 0;
    uint64_t accesses = 0, line_changes = 0;

    void note(uint32_t what, uint32_t value) {
        const emu_time t = m->scheduler.now();
        const uint64_t words[3] = {what, value, uint64_t(t.seconds) << 32 ^ uint64_t(t.attoseconds)};
        hash = hash_bytes(words, sizeof words, hash);
    }
};
cpu_view* watching = nullptr;

bool is_duart(uint32_t address) { return ((address & 0xffffff) & 0xffffe0) == 0x280000; }

uint16_t watched_read(uint64_t user, uint32_t address, uint16_t lane_mask) {
    const uint16_t value = board_machine::audiocpu_read_callback(user, address, lane_mask);
    if (is_duart(address) && !(address & 0x1000000)) {
        watching->note(address & 0x1f, value);
        ++watching->accesses;
    }
    return value;
}

void watched_write(uint64_t user, uint32_t address, uint16_t data, uint16_t lane_mask) {
    if (is_duart(address)) {
        watching->note(0x100 | (address & 0x1f), data);
        ++watching->accesses;
    }
    board_machine::audiocpu_write_callback(user, address, data, lane_mask);
}

void watched_line(void* user, int line, int state) {
    if (line == 6) {
        watching->note(0x200, uint32_t(state));
        ++watching->line_changes;
    }
    board_machine::audiocpu_line_callback(user, line, state);
}

struct frame_marks {
    uint64_t state, picture, audio, view;
    bool operator==(const frame_marks&) const = default;
};

// A board from a state: the plain scheduler or the one with every pass it can leave out left
// out, with the sound CPU's view of the DUART watched.
std::unique_ptr<board_machine> board_from(const std::vector<uint8_t>& state, bool fast, cpu_view& view) {
    auto m = std::make_unique<board_machine>();
    std::string message;
    EXPECT_TRUE(m->load_roms(IC_REFSET_ZIP, message)) << message;
    m->power_on();
    EXPECT_TRUE(m->load_state(state.data(), state.size(), message)) << message;
    m->scheduler.merge_quiet_passes = fast;
    m->audiocpu.bus.read = watched_read;
    m->audiocpu.bus.write = watched_write;
    m->audiocpu_exec.line_callback = watched_line;
    view.m = m.get();
    return m;
}

std::vector<frame_marks> run_frames(board_machine& m, cpu_view& view, int frames) {
    watching = &view;
    active_machine = &m;
    std::vector<frame_marks> marks;
    const size_t picture_bytes = size_t(m.frame_pitch()) * board_machine::frame_height * sizeof(uint32_t);
    for (int f = 0; f < frames; ++f) {
        EXPECT_TRUE(m.run_frame()) << "frame " << f;
        const std::vector<uint8_t> state = save(m);
        const std::vector<float>& audio = m.audio_out();
        marks.push_back({hash_bytes(state.data(), state.size()), hash_bytes(m.frame_pixels(), picture_bytes),
                         hash_bytes(audio.data(), audio.size() * sizeof(float)), view.hash});
    }
    return marks;
}

void expect_same_frames(const std::vector<frame_marks>& got, const std::vector<frame_marks>& want, const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t f = 0; f < got.size(); ++f) {
        if (got[f] == want[f]) continue;
        ADD_FAILURE() << what << ": frame " << f << " differs in" << (got[f].state == want[f].state ? "" : " the state")
                      << (got[f].picture == want[f].picture ? "" : " the picture")
                      << (got[f].audio == want[f].audio ? "" : " the audio")
                      << (got[f].view == want[f].view ? "" : " the sound CPU's view of the DUART");
        return;
    }
}

// The reference set in its tune (the driver's timer running, its voices playing), as a state.
const std::vector<uint8_t>& tune_state() {
    static const std::vector<uint8_t> state = [] {
        auto m = reference_board(90);
        return save(*m);
    }();
    return state;
}

// A case set up on the tune, run two frames to settle, as a state.
std::vector<uint8_t> case_state(const fast_case& c) {
    cpu_view view;
    auto m = board_from(tune_state(), true, view);
    c.set(*m);
    run_frames(*m, view, 2);
    return save(*m);
}

}  // namespace

TEST(BoardDuartFastest, FastPathsShowWhatThePlainSchedulerShowsFrameByFrame) {
    constexpr int frames = 6;
    for (const fast_case& c : fast_cases) {
        const std::vector<uint8_t> start = case_state(c);
        cpu_view plain_view, fast_view;
        auto plain = board_from(start, false, plain_view);
        const std::vector<frame_marks> want = run_frames(*plain, plain_view, frames);
        auto fast = board_from(start, true, fast_view);
        const uint64_t merged = fast->scheduler.quiet_passes_merged;
        const std::vector<frame_marks> got = run_frames(*fast, fast_view, frames);
        expect_same_frames(got, want, c.name);
        EXPECT_GT(fast->scheduler.quiet_passes_merged, merged) << c.name << ": no pass was left out";
        EXPECT_EQ(plain->scheduler.quiet_passes_merged, 0u) << c.name;
        EXPECT_GT(fast_view.accesses + fast_view.line_changes, 0u) << c.name << ": the sound CPU saw nothing";
    }
}

TEST(BoardDuartFastest, TimerIsArmedForItsNextExpiryBetweenFrames) {
    cpu_view view;
    auto m = board_from(tune_state(), true, view);
    set_fastest_timer(*m);
    watching = &view;
    constexpr emu_time quarter_microsecond{0, 250'000'000'000};
    for (int f = 0; f < 6; ++f) {
        ASSERT_TRUE(m->run_frame()) << "frame " << f;
        const board_timer& t = *m->duart.ct_timer;
        const emu_time now = m->scheduler.now();
        EXPECT_TRUE(t.enabled && t.linked) << "frame " << f;
        EXPECT_EQ(emu_time_sub(t.expire, t.start), quarter_microsecond) << "frame " << f;
        EXPECT_TRUE(t.start <= now && now < t.expire) << "frame " << f;
    }
}

// Saved between frames and saved inside a frame (some thousands of slices into it): a fresh
// board that loads the state runs on as the board that saved it.
TEST(BoardDuartFastest, StateSavedBetweenOrInsideFramesRunsOnAsTheBoardThatSavedIt) {
    constexpr int frames = 4;
    for (const fast_case& c : fast_cases) {
        const std::vector<uint8_t> start = case_state(c);
        for (int slices : {0, 12'345}) {
            const std::string what = std::string(c.name) + (slices ? ", saved inside a frame" : ", saved between frames");
            cpu_view saving_view, loading_view;
            auto saving = board_from(start, true, saving_view);
            watching = &saving_view;
            active_machine = saving.get();
            for (int s = 0; s < slices; ++s) ASSERT_TRUE(saving->scheduler.run_slice()) << what;
            const std::vector<uint8_t> saved = save(*saving);
            auto loading = board_from(saved, true, loading_view);
            EXPECT_EQ(save(*loading), saved) << what;
            // Both views are compared from the save on.
            saving_view.hash = 0;
            const std::vector<frame_marks> want = run_frames(*saving, saving_view, frames);
            const std::vector<frame_marks> got = run_frames(*loading, loading_view, frames);
            expect_same_frames(got, want, what);
        }
    }
}
