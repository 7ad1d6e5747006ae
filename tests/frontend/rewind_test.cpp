// The rewind ring: capture every fourth frame, the count and memory bounds, stepping back.
#include <gtest/gtest.h>
#include <zlib.h>

#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fake_game.h"
#include "frontend/file_actions.h"
#include "frontend/frontend_state.h"
#include "frontend/lifecycle.h"
#include "frontend/menu.h"
#include "frontend/rewind.h"
#include "frontend/settings_pages.h"
#include "support/fe_harness.h"
#include "support/state_files.h"

namespace {

// A bare frontend with a ring of the given budget in MB, every capture a state of its own frame.
struct ring_fixture {
    explicit ring_fixture(int32_t mb = 64) {
        fe_bare_state(fake_game_descriptor());
        fake_game_reset_probe();
        fake_probe.loaded = 1;
        fe.settings.rewind = 1;
        fe.settings.rewind_mb = mb;
        reset_rewind();
    }
    ~ring_fixture() { free_rewind(); }
    void capture(uint32_t frame) {
        fake_probe.frame = frame;
        rewind_capture();
    }
};

int32_t place_of(int32_t age_from_oldest) { return (fe.rewind.head + age_from_oldest) % fe.rewind.capacity; }

// The state an entry holds, unpacked here with zlib directly.
std::vector<uint8_t> unpack(const RewindEntry* e) {
    std::vector<uint8_t> raw(e->raw_size);
    uLongf n = e->raw_size;
    EXPECT_EQ(uncompress(raw.data(), &n, reinterpret_cast<const Bytef*>(e) + 8, e->packed_size), Z_OK);
    raw.resize(n);
    return raw;
}

// The entry holds one standard zlib stream of the state, marked level 1 in its header, that ends
// exactly where the entry does (its checksum checked by the inflater), and packs about as well as
// one level-1 compression of the whole state does.
void expect_level_one_stream(const RewindEntry* e, const std::vector<uint8_t>& state, const char* where = "") {
    const auto* packed = reinterpret_cast<const uint8_t*>(e) + 8;
    ASSERT_GE(e->packed_size, 2u) << where;
    EXPECT_EQ(packed[0], 0x78) << where;
    EXPECT_EQ(packed[1], 0x01) << where;
    EXPECT_EQ(e->raw_size, state.size()) << where;
    std::vector<uint8_t> raw(state.size() + 1);
    z_stream z{};
    ASSERT_EQ(inflateInit(&z), Z_OK);
    z.next_in = const_cast<Bytef*>(packed);
    z.avail_in = e->packed_size;
    z.next_out = raw.data();
    z.avail_out = static_cast<uInt>(raw.size());
    EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END) << where;
    EXPECT_EQ(z.avail_in, 0u) << where << ": nothing after the stream's end";
    raw.resize(z.total_out);
    inflateEnd(&z);
    EXPECT_TRUE(raw == state) << where;
    std::vector<uint8_t> whole(compressBound(state.size()));
    uLongf n = whole.size();
    ASSERT_EQ(compress2(whole.data(), &n, state.data(), state.size(), 1), Z_OK);
    EXPECT_LE(e->packed_size, n + n / 8 + 64) << where;
}

uint64_t sum_of_sizes() {
    uint64_t sum = 0;
    for (int32_t i = 0; i < fe.rewind.count; i++) sum += fe.rewind.entry_sizes[place_of(i)];
    return sum;
}

void hold_rewind(bool held) { fake_clock::keys[fe.hotkey_bindings[static_cast<int>(Hotkey::rewind)].key] = held; }

// A new game with rewind on, run for a number of frames.
void play_with_ring(int frames) {
    fe.settings.rewind = 1;
    start_game();
    for (int i = 0; i < frames; i++) run_game_step();
}

void one_frame_of_time(fe_session& s) {
    fake_clock::advance_ms(1000.0 / 58.97 + 0.001);
    s.pass();
}

}  // namespace

TEST(FeRewind, ResetBuildsAnEmptyRingOnlyWhenRewindIsOn) {
    ring_fixture f(96);
    EXPECT_NE(fe.rewind.entries, nullptr);
    EXPECT_NE(fe.rewind.entry_sizes, nullptr);
    EXPECT_EQ(fe.rewind.capacity, 4096);
    EXPECT_EQ(fe.rewind.budget, 96ull * 1024 * 1024);
    f.capture(4);
    f.capture(8);
    reset_rewind();
    EXPECT_EQ(fe.rewind.count, 0);
    EXPECT_EQ(fe.rewind.head, 0);
    EXPECT_EQ(fe.rewind.bytes_used, 0u);
    for (int i = 0; i < 4096; i++) ASSERT_EQ(fe.rewind.entries[i], nullptr) << i;

    fe.settings.rewind = 0;
    reset_rewind();
    EXPECT_EQ(fe.rewind.entries, nullptr);
    EXPECT_EQ(fe.rewind.entry_sizes, nullptr);
    EXPECT_EQ(fe.rewind.capacity, 0);
    EXPECT_EQ(fe.rewind.budget, 0u);
    f.capture(12);  // no ring: nothing happens
    EXPECT_EQ(fe.rewind.count, 0);
}

TEST(FeRewind, AnEntryIsTheStateCompressedAtLevelOneBehindItsTwoSizes) {
    ring_fixture f;
    fake_probe.last_inputs = 0x15;
    f.capture(0x01020304);
    ASSERT_EQ(fe.rewind.count, 1);
    const RewindEntry* e = fe.rewind.entries[fe.rewind.head];
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->raw_size, 12u);
    EXPECT_EQ(fe.rewind.entry_sizes[fe.rewind.head], e->packed_size + 8ull);
    EXPECT_EQ(fe.rewind.bytes_used, e->packed_size + 8ull);
    // A zlib stream at level 1 says "fastest" in its header: 0x78 0x01.
    const auto* z = reinterpret_cast<const uint8_t*>(e) + 8;
    EXPECT_EQ(z[0], 0x78);
    EXPECT_EQ(z[1], 0x01);
    EXPECT_EQ(unpack(e), fake_state_bytes(0x01020304, 0x15));
}

TEST(FeRewind, TheCountLimitEvictsTheOldest) {
    ring_fixture f;
    for (uint32_t i = 1; i <= 4096; i++) f.capture(i);
    EXPECT_EQ(fe.rewind.count, 4096);
    EXPECT_EQ(fe.rewind.head, 0);
    f.capture(4097);
    EXPECT_EQ(fe.rewind.count, 4096);
    EXPECT_EQ(fe.rewind.head, 1);
    EXPECT_EQ(fe.rewind.entries[0] != nullptr, true) << "the 4097th took the freed place";
    EXPECT_EQ(unpack(fe.rewind.entries[place_of(0)]), fake_state_bytes(2, 0)) << "the oldest is now the second";
    EXPECT_EQ(unpack(fe.rewind.entries[place_of(4095)]), fake_state_bytes(4097, 0));
    EXPECT_EQ(fe.rewind.bytes_used, sum_of_sizes());
}

TEST(FeRewind, TheBudgetKeepsTheNewestEvenWhenItAloneExceedsIt) {
    ring_fixture f;
    fe.rewind.budget = 1;
    for (uint32_t i = 1; i <= 6; i++) {
        f.capture(i * 4);
        ASSERT_EQ(fe.rewind.count, 1) << i;
        EXPECT_EQ(unpack(fe.rewind.entries[place_of(0)]), fake_state_bytes(i * 4, 0)) << i;
        EXPECT_EQ(fe.rewind.bytes_used, fe.rewind.entry_sizes[place_of(0)]) << i;
    }
}

TEST(FeRewind, ALowerBudgetEvictsAtTheNextCaptureNotBefore) {
    ring_fixture f;
    for (uint32_t i = 1; i <= 10; i++) f.capture(i);
    std::vector<uint64_t> sizes;  // oldest first
    for (int32_t i = 0; i < 10; i++) sizes.push_back(fe.rewind.entry_sizes[place_of(i)]);
    const uint64_t before = fe.rewind.bytes_used;
    const uint64_t budget = sizes[9] + sizes[8] + sizes[7] + 1;  // about three entries
    fe.rewind.budget = budget;
    EXPECT_EQ(fe.rewind.count, 10);
    EXPECT_EQ(fe.rewind.bytes_used, before);

    f.capture(11);
    // The newest entries that fit the budget stay, the older ones go.
    uint64_t total = fe.rewind.entry_sizes[place_of(fe.rewind.count - 1)];
    int32_t want = 1;
    for (int j = 9; j >= 0 && total + sizes[j] <= budget; j--) {
        total += sizes[j];
        want++;
    }
    EXPECT_EQ(fe.rewind.count, want);
    EXPECT_EQ(fe.rewind.bytes_used, total);
    EXPECT_LE(fe.rewind.bytes_used, budget);
    EXPECT_EQ(unpack(fe.rewind.entries[place_of(0)]), fake_state_bytes(12 - want, 0));
    EXPECT_EQ(unpack(fe.rewind.entries[place_of(want - 1)]), fake_state_bytes(11, 0));
}

TEST(FeRewind, CapturesEveryFourthFrameOnlyWhileTheRingExists) {
    fe_session s({"--no-menu"});
    fe.settings.rewind = 1;
    reset_rewind();
    for (uint32_t frame = 1; frame <= 9; frame++) {
        run_game_step();
        EXPECT_EQ(fe.rewind.count, static_cast<int>(frame / 4)) << frame;
    }
    EXPECT_EQ(unpack(fe.rewind.entries[place_of(1)]), fake_state_bytes(8, 0));

    fe.settings.rewind = 0;
    start_game();
    EXPECT_EQ(fe.rewind.entries, nullptr) << "with rewind off a new game has no ring";
    for (int i = 0; i < 8; i++) run_game_step();
    EXPECT_EQ(fe.rewind.entries, nullptr);
    EXPECT_EQ(fe.rewind.count, 0);

    // Holding the hotkey without a ring steps the game as usual.
    hold_rewind(true);
    const uint64_t run = fake_probe.frames_run;
    one_frame_of_time(s);
    EXPECT_EQ(fake_probe.frames_run, run + 1);
    EXPECT_FALSE(fe.rewind.rewinding);
}

TEST(FeRewind, HoldingTheHotkeyStepsBackUntilOneEntryIsLeft) {
    fe_session s({"--no-menu"});
    play_with_ring(12);
    ASSERT_EQ(fe.rewind.count, 3);
    for (int i = 0; i < 2; i++) run_game_step();
    ASSERT_EQ(fake_probe.frame, 14u);

    hold_rewind(true);
    struct step {
        uint32_t frame;
        int32_t count;
    };
    // The first step loads the newest entry (frame 12), the second frame 8; the last entry stays
    // and holds the game where it is.
    const step steps[] = {{12, 2}, {8, 1}, {8, 1}, {8, 1}};
    for (const auto& want : steps) {
        const uint64_t run = fake_probe.frames_run;
        fe.pacing_accumulator_ms = 7;
        fake_clock::advance_ms(40);
        s.pass();
        EXPECT_TRUE(fe.rewind.rewinding);
        EXPECT_EQ(fake_probe.frame, want.frame);
        EXPECT_EQ(fe.rewind.count, want.count);
        EXPECT_EQ(fake_probe.frames_run, run) << "no game frame runs while stepping back";
        EXPECT_EQ(fe.pacing_accumulator_ms, 0.0);
        EXPECT_EQ(audio_waiting(), 0u);
        EXPECT_EQ(fe.rewind.bytes_used, sum_of_sizes());
        EXPECT_EQ(fe.picture.frame_pixels[5 * 320 + 7], fake_pixel(want.frame, 7, 5));
    }
    EXPECT_EQ(fe.frame_counter, 14u) << "stepping back leaves the frame counter alone";

    hold_rewind(false);
    one_frame_of_time(s);
    EXPECT_FALSE(fe.rewind.rewinding);
    EXPECT_EQ(fake_probe.frame, 9u);
}

TEST(FeRewind, OneHeldEntryLoadsNothingAndHoldsTheGame) {
    fe_session s({"--no-menu"});
    play_with_ring(5);
    ASSERT_EQ(fe.rewind.count, 1);
    hold_rewind(true);
    for (int i = 0; i < 3; i++) {
        fake_clock::advance_ms(100);
        s.pass();
        EXPECT_EQ(fake_probe.frame, 5u) << i;
        EXPECT_EQ(fe.rewind.count, 1) << i;
    }
}

TEST(FeRewind, AnotherRomEmptiesTheRing) {
    fe_session s({"--no-menu"});
    play_with_ring(12);
    ASSERT_EQ(fe.rewind.count, 3);
    ASSERT_EQ(load_rom_file(s.rom_path().c_str()), 1);
    EXPECT_EQ(fe.rewind.count, 0);
    EXPECT_EQ(fe.rewind.bytes_used, 0u);
    EXPECT_NE(fe.rewind.entries, nullptr);

    // A game that never had a ring gets none from a ROM load.
    fe.settings.rewind = 0;
    reset_rewind();
    fe.settings.rewind = 1;
    ASSERT_EQ(load_rom_file(s.rom_path().c_str()), 1);
    EXPECT_EQ(fe.rewind.entries, nullptr);
}

// A step back saves a recording as it is ("Recording saved") and stops a playback before its end
// ("Playback stopped", not "finished").
TEST(FeRewind, SteppingBackEndsARecordingAndAPlayback) {
    fe_session s({"--no-menu"});
    auto step_back_once = [&](const char* toast) {
        hold_rewind(true);
        fake_clock::advance_ms(20);
        s.pass();
        hold_rewind(false);
        EXPECT_EQ(fe.movie_file, nullptr) << toast;
        EXPECT_EQ(fe.movie_data, nullptr) << toast;
        EXPECT_STREQ(fe.toast_text, toast);
        EXPECT_STREQ(fe.movie_label, "") << toast;
    };
    play_with_ring(12);
    start_recording();
    ASSERT_NE(fe.movie_file, nullptr);
    run_game_step();
    step_back_once("Recording saved");

    for (int i = 0; i < 8; i++) run_game_step();
    ASSERT_EQ(play_latest_movie(), 1);
    ASSERT_NE(fe.movie_data, nullptr);
    step_back_once("Playback stopped");
}

TEST(FeRewind, ExtrasEntries) {
    fe_session s({"--no-menu"});
    fe.settings.rewind = 0;
    reset_rewind();
    toggle_rewind();
    EXPECT_TRUE(fe.settings.rewind);
    ASSERT_NE(fe.rewind.entries, nullptr) << "switched on while a game runs: an empty ring at once";
    for (int i = 0; i < 40; i++) run_game_step();
    ASSERT_EQ(fe.rewind.count, 10);

    char line[64];
    format_rewind_history(line, sizeof line);
    char want[64];
    std::snprintf(want, sizeof want, "%.1f s, %.1f MB", 40 / 58.97, fe.rewind.bytes_used / 1048576.0);
    EXPECT_STREQ(line, want);
    EXPECT_STREQ(line, "0.7 s, 0.0 MB");

    struct limit_step {
        int32_t steps;
        int32_t want_mb;
    };
    const limit_step limits[] = {{1, 80}, {-1, 64}, {-3, 16}, {-1, 16}, {40, 512}, {1, 512}, {-2, 480}};
    fe.settings.rewind_mb = 64;
    for (const auto& l : limits) {
        step_rewind_limit(l.steps);
        EXPECT_EQ(fe.settings.rewind_mb, l.want_mb) << l.steps;
        EXPECT_EQ(fe.rewind.budget, static_cast<uint64_t>(l.want_mb) << 20) << l.steps;
    }
    EXPECT_EQ(fe.rewind.count, 10) << "entries only go at the next capture";

    toggle_rewind();
    EXPECT_FALSE(fe.settings.rewind);
    EXPECT_EQ(fe.rewind.entries, nullptr);
    // With no game running the switch only changes the setting.
    fe.game_running = 0;
    toggle_rewind();
    EXPECT_TRUE(fe.settings.rewind);
    EXPECT_EQ(fe.rewind.entries, nullptr);
}

namespace {

std::vector<std::string>* drawn_rows = nullptr;

// The Extras page's rows ("label=value") as one pass of the session draws them.
std::vector<std::string> extras_rows(fe_session& s) {
    std::vector<std::string> rows;
    drawn_rows = &rows;
    menu_row_observer = [](const char* label, const char* value, bool, const char*) {
        if (drawn_rows) drawn_rows->push_back(std::string(label) + "=" + (value ? value : ""));
    };
    s.pass();
    menu_row_observer = nullptr;
    drawn_rows = nullptr;
    return rows;
}

bool has_history_row(const std::vector<std::string>& rows) {
    for (const auto& r : rows)
        if (r.rfind("Rewind History=", 0) == 0) return true;
    return false;
}

void key(SDL_Scancode code) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = code;
    SDL_PushEvent(&e);
}

}  // namespace

// Every way rewind goes off frees the ring, so the Extras page and the hotkey say what the setting
// says: "Reset All Settings" confirmed during a game (rewind is off by default), and the switch
// after the game was left (leaving keeps the ring until then).
TEST(FeRewind, TurningRewindOffFreesTheRing) {
    fe_session s({"--no-menu"});
    fe.settings.rewind = 1;
    reset_rewind();
    for (int i = 0; i < 12; i++) one_frame_of_time(s);
    ASSERT_EQ(fe.rewind.count, 3);
    open_menu(MenuPage::Quick);
    push_page(MenuPage::Extras);
    std::vector<std::string> rows = extras_rows(s);
    ASSERT_EQ(rows.front(), "Rewind=On");
    ASSERT_TRUE(has_history_row(rows));
    ASSERT_EQ(rows.back(), "Reset All Settings=");
    fe.menu_cursor[static_cast<int>(MenuPage::Extras)] = static_cast<int32_t>(rows.size()) - 1;
    key(SDL_SCANCODE_RETURN);
    s.pass();
    ASSERT_EQ(top_page(), MenuPage::Confirm);
    key(SDL_SCANCODE_UP);  // "Yes"
    s.pass();
    key(SDL_SCANCODE_RETURN);
    s.pass();
    ASSERT_STREQ(fe.toast_text, "All settings restored");
    rows = extras_rows(s);
    EXPECT_EQ(rows.front(), "Rewind=Off");
    EXPECT_FALSE(has_history_row(rows));
    EXPECT_EQ(fe.rewind.entries, nullptr);

    close_menu();
    hold_rewind(true);
    for (int i = 0; i < 3; i++) {
        const uint64_t run = fake_probe.frames_run;
        one_frame_of_time(s);
        EXPECT_FALSE(fe.rewind.rewinding) << i;
        EXPECT_EQ(fake_probe.frames_run, run + 1) << "the game steps on, " << i;
    }
    hold_rewind(false);

    // The switch with no game running: the ring the last game left goes.
    toggle_rewind();
    ASSERT_TRUE(fe.settings.rewind);
    for (int i = 0; i < 8; i++) one_frame_of_time(s);
    leave_game(0);
    open_menu(MenuPage::Main);
    push_page(MenuPage::Extras);
    ASSERT_TRUE(has_history_row(extras_rows(s)));
    fe.menu_cursor[static_cast<int>(MenuPage::Extras)] = 0;
    key(SDL_SCANCODE_RETURN);
    s.pass();
    rows = extras_rows(s);
    EXPECT_EQ(rows.front(), "Rewind=Off");
    EXPECT_FALSE(has_history_row(rows));
    EXPECT_EQ(fe.rewind.entries, nullptr);
}

namespace {

// A game whose state is a megabyte, as large as the board's is in kind: the frame number in the
// first bytes, a slow pattern after it. Loads are recorded.
constexpr size_t big_state_size = 1u << 20;
uint32_t big_frame = 0;
std::vector<uint8_t> big_loaded;

std::vector<uint8_t> big_state_bytes(uint32_t frame) {
    std::vector<uint8_t> s(big_state_size);
    for (size_t i = 0; i < s.size(); i++) s[i] = static_cast<uint8_t>((i / 64) * 7 + (i % 3));
    std::memcpy(s.data(), &frame, sizeof frame);
    return s;
}

uint8_t* save_big(size_t* size) {
    const std::vector<uint8_t> s = big_state_bytes(big_frame);
    auto* p = static_cast<uint8_t*>(std::malloc(s.size()));
    std::memcpy(p, s.data(), s.size());
    *size = s.size();
    return p;
}

int32_t load_big(const uint8_t* data, size_t size, char*, size_t) {
    big_loaded.assign(data, data + size);
    return 1;
}

struct big_ring {
    GameDescriptor game = *fake_game_descriptor();
    big_ring() {
        game.save_game_state = save_big;
        game.load_game_state = load_big;
        fe_bare_state(&game);
        fe.settings.rewind = 1;
        fe.settings.rewind_mb = 64;
        reset_rewind();
        big_loaded.clear();
    }
    ~big_ring() { free_rewind(); }
    void capture(uint32_t frame) {
        big_frame = frame;
        rewind_capture();
    }
};

}  // namespace

TEST(FeRewind, ALargeStateIsCompressedOverTheFramesUntilTheNextCapture) {
    big_ring f;
    f.capture(4);
    big_frame = 99;  // what the game holds afterwards must not reach the entry
    for (int frame = 5; frame <= 7; frame++) {
        EXPECT_EQ(fe.rewind.count, 0) << "still compressing at frame " << frame;
        rewind_continue();
    }
    ASSERT_EQ(fe.rewind.count, 1) << "done by the frame before the next capture";
    const RewindEntry* e = fe.rewind.entries[place_of(0)];
    expect_level_one_stream(e, big_state_bytes(4));

    // A capture that comes before the last one finished completes that one first.
    f.capture(8);
    rewind_continue();
    f.capture(12);
    EXPECT_EQ(fe.rewind.count, 2);
    EXPECT_EQ(unpack(fe.rewind.entries[place_of(1)]), big_state_bytes(8));
}

TEST(FeRewind, AStepBackWaitsForTheCaptureStillBeingCompressed) {
    big_ring f;
    for (uint32_t frame = 4; frame <= 12; frame += 4) {
        f.capture(frame);
        if (frame < 12) for (int i = 0; i < 3; i++) rewind_continue();
    }
    ASSERT_EQ(fe.rewind.count, 2) << "frame 12 is still being compressed";
    rewind_step();
    EXPECT_EQ(big_loaded, big_state_bytes(12)) << "the newest capture is the one loaded";
    EXPECT_EQ(fe.rewind.count, 2);
    EXPECT_EQ(fe.rewind.bytes_used, sum_of_sizes());
}

TEST(FeRewind, EntriesHoldNoMoreMemoryThanTheBudgetCounts) {
    big_ring f;
    for (uint32_t frame = 4; frame <= 4 * 64; frame += 4) {
        f.capture(frame);
        rewind_finish_capture();
    }
    ASSERT_EQ(fe.rewind.count, 64);
    uint64_t held = 0;
    for (int32_t i = 0; i < fe.rewind.count; i++) held += malloc_usable_size(fe.rewind.entries[place_of(i)]);
    EXPECT_GE(held, fe.rewind.bytes_used);
    EXPECT_LE(held, fe.rewind.bytes_used + fe.rewind.bytes_used / 50) << "within 2 % of what the budget counts";
}

TEST(FeRewind, ResettingTheRingDropsACaptureInProgress) {
    big_ring f;
    f.capture(4);
    rewind_continue();
    reset_rewind();
    EXPECT_EQ(fe.rewind.pending.now.state, nullptr);
    for (int i = 0; i < 3; i++) rewind_continue();
    EXPECT_EQ(fe.rewind.count, 0);
}

namespace {

// A game whose state changes between captures the way a board's does: a few places at a time,
// now and then its length, with parts that are empty, incompressible, or repeat far apart.
std::vector<uint8_t> live_state;

uint8_t* save_live(size_t* size) {
    auto* p = static_cast<uint8_t*>(std::malloc(live_state.size()));
    std::memcpy(p, live_state.data(), live_state.size());
    *size = live_state.size();
    return p;
}

struct noise {
    uint32_t x;
    uint8_t next() {
        x = x * 1664525u + 1013904223u;
        return static_cast<uint8_t>(x >> 24);
    }
};

constexpr size_t kib64 = 65536;

std::vector<uint8_t> varied_state() {
    std::vector<uint8_t> s(6 * kib64 + 3000, 0);           // [0, 64K) stays zeros
    noise n{7};
    std::vector<uint8_t> phrase(24 * 1024);
    for (auto& b : phrase) b = n.next();
    for (size_t i = 0; i < kib64; i++) s[kib64 + i] = phrase[i % phrase.size()];   // repeats 24 KiB apart
    for (size_t i = 0; i < kib64; i++) s[2 * kib64 + i] = n.next();                  // incompressible
    for (size_t i = 0; i < kib64; i++) s[3 * kib64 + i] = static_cast<uint8_t>((i / 64) * 7 + i % 3);
    for (size_t i = 0; i < kib64; i += 4099) s[4 * kib64 + i] = 0x5a;                // a few bytes in zeros
    for (size_t i = 0; i < kib64; i++) s[5 * kib64 + i] = static_cast<uint8_t>("state of the board "[i % 19]);
    for (size_t i = 6 * kib64; i < s.size(); i++) s[i] = static_cast<uint8_t>(i);
    return s;
}

// What changes before capture k.
void change_for_capture(uint32_t k, std::vector<uint8_t>& s, std::vector<uint8_t>& kept_unit) {
    std::memcpy(&s[3 * kib64 + 5 * 4096], &k, sizeof k);                // every capture: one unit
    if (k % 3 == 0) s[kib64 + 1000 + k] ^= 0xff;                        // the far-repeating block
    if (k == 5) {
        kept_unit.assign(s.begin() + 2 * kib64 + 8192, s.begin() + 2 * kib64 + 12288);
        std::fill(s.begin() + 2 * kib64 + 8192, s.begin() + 2 * kib64 + 12288, uint8_t(0x11));
    }
    if (k == 6) std::copy(kept_unit.begin(), kept_unit.end(), s.begin() + 2 * kib64 + 8192);   // back as before
    if (k == 8) s.resize(s.size() + 5000, 0x77);                         // the last block grows
    if (k == 12) s.resize(5 * kib64 + 100);                              // ends just past a block
    if (k == 14) s[123] = 1;                                              // the empty block is not
    if (k == 15) s[123] = 0;
    if (k == 18) s.resize(6 * kib64);                                     // ends on a block boundary
}

struct live_ring {
    GameDescriptor game = *fake_game_descriptor();
    live_ring() {
        game.save_game_state = save_live;
        fe_bare_state(&game);
        fe.settings.rewind = 1;
        fe.settings.rewind_mb = 64;
        reset_rewind();
    }
    ~live_ring() { free_rewind(); }
    std::vector<uint8_t> newest_stream() const {
        const RewindEntry* e = fe.rewind.entries[place_of(fe.rewind.count - 1)];
        const auto* p = reinterpret_cast<const uint8_t*>(e) + 8;
        return std::vector<uint8_t>(p, p + e->packed_size);
    }
};

}  // namespace

// Each capture compresses only what changed since the last and takes the rest over: whatever
// changed (a unit, a block, the length, a unit back to older bytes), every entry is still exactly
// its state in one level-1 stream, whether compressed at once or over the following frames.
TEST(FeRewind, EachEntryIsExactlyItsStateWhateverChangedSinceTheLast) {
    live_ring f;
    live_state = varied_state();
    std::vector<uint8_t> kept_unit;
    for (uint32_t k = 1; k <= 24; k++) {
        change_for_capture(k, live_state, kept_unit);
        const std::vector<uint8_t> captured = live_state;
        rewind_capture();
        if (k % 2) {
            rewind_finish_capture();
        } else {
            for (int i = 0; i < 3; i++) rewind_continue();   // spread over the frames until the next
        }
        ASSERT_EQ(fe.rewind.count, static_cast<int32_t>(k));
        const std::string where = "capture " + std::to_string(k);
        expect_level_one_stream(fe.rewind.entries[place_of(k - 1)], captured, where.c_str());
    }
    EXPECT_EQ(fe.rewind.bytes_used, sum_of_sizes());
    for (int32_t i = 0; i < fe.rewind.count; i++) ASSERT_NE(fe.rewind.entries[place_of(i)], nullptr);
}

// A piece's compressed bytes depend on its contents alone: once nothing has changed for a while,
// a capture gives byte for byte the stream a new ring gives for its first capture of that state,
// though this one took over pieces made captures ago.
TEST(FeRewind, AfterAQuietSpellACaptureIsTheStreamANewRingMakes) {
    std::vector<uint8_t> settled;
    {
        live_ring f;
        live_state = varied_state();
        std::vector<uint8_t> kept_unit;
        for (uint32_t k = 1; k <= 20; k++) {
            change_for_capture(k, live_state, kept_unit);
            rewind_capture();
            rewind_finish_capture();
        }
        for (int quiet = 0; quiet < 40; quiet++) {
            rewind_capture();
            rewind_finish_capture();
        }
        settled = f.newest_stream();
    }
    live_ring fresh;
    rewind_capture();
    rewind_finish_capture();
    ASSERT_EQ(fe.rewind.count, 1);
    EXPECT_TRUE(fresh.newest_stream() == settled) << "sizes " << fresh.newest_stream().size() << " and " << settled.size();
}
