#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "refset_path.h"
#include "support/board_rig.h"
#include "support/reference_board.h"
#include "board/frame_work.h"
#include "tests/base/support/scheduler_layout.h"

namespace {

// The board's state: a 12-byte header, then the scheduler's row.
using row = scheduler_layout<12>;
constexpr size_t core_image_size = 1840;
constexpr size_t eeprom_size = 182;

struct active_entry {
    int32_t index;
    uint32_t kind;    // line events only
    int32_t param;    // line events only
};

// Walks the active list of a payload; returns the offset just after it.
size_t read_active_list(const std::vector<uint8_t>& b, std::vector<active_entry>& out) {
    const uint32_t n = read_at<uint32_t>(b, row::listed_count_at);
    size_t at = row::first_entry_at;
    for (uint32_t i = 0; i < n; ++i) {
        active_entry e{read_at<int32_t>(b, at), 0, 0};
        at += row::rows().listed_index;
        if (e.index < 0) {
            e.kind = read_at<uint32_t>(b, at + 4);
            e.param = read_at<int32_t>(b, at + 8);
            at += row::rows().line_event;
        }
        out.push_back(e);
    }
    return at;
}

size_t component_size(void (*save_part)(const board_machine&, state_writer&), const board_machine& m) {
    state_writer w;
    save_part(m, w);
    return w.bytes.size();
}

// Every row boundary of a payload. The rows the board writes itself are sized here by hand;
// a device's rows are as long as what that device's own save writes.
std::vector<size_t> row_boundaries(const board_machine& m, const std::vector<uint8_t>& b) {
    std::vector<size_t> at = {0, 4, 8, 12, 28, 29, 37, row::record_at(1), row::record_at(2), row::record_at(3),
                              row::timer_count_at + 4};
    for (int i = 0; i < 11; ++i) at.push_back(row::timer_at(i) + 53);
    at.push_back(row::first_entry_at);
    std::vector<active_entry> entries;
    size_t p = row::first_entry_at;
    read_active_list(b, entries);
    for (const active_entry& e : entries) at.push_back(p += e.index < 0 ? 49 : 4);
    const auto add = [&](size_t n) { at.push_back(at.back() + n); };
    add(core_image_size);
    add(component_size([](const board_machine& x, state_writer& w) { x.audiocpu.save_state(w); }, m));
    add(4);
    add(component_size([](const board_machine& x, state_writer& w) { x.duart.save_state(w); }, m));
    add(component_size([](const board_machine& x, state_writer& w) { x.es5505.save_state(w); }, m));
    add(component_size([](const board_machine& x, state_writer& w) { x.esp.save_state(w); }, m));
    add(eeprom_size);
    for (size_t n : {131072, 65536, 2048, 32768, 65536, 49152, 8192, 8192, 65536, 65536, 16, 16, 4, 2, 1,
                     4, 8, 1, 1, 40, 1, 32, 32, 4, 4})
        add(n);
    // The ES5505 frames not yet mixed: the count, then 32 bytes each.
    const uint64_t pending = read_at<uint64_t>(b, at.back());
    add(8);
    add(size_t(pending) * 32);
    for (size_t n : {16, 16, 16, 8}) add(n);
    add(component_size([](const board_machine& x, state_writer& w) { x.video.save_state(w); }, m));
    // After the rows, the video's drawn record.
    add(component_size([](const board_machine& x, state_writer& w) { x.video.save_drawn(w); }, m));
    return at;
}

// The board plays on as one powered on with the reference set and run `frames_before` frames,
// for `frames` more: both save the same bytes after.
void expect_plays_on_like_a_fresh_board(board_machine& m, int frames_before, int frames) {
    auto twin = reference_board(frames_before);
    for (int f = 0; f < frames; ++f) {
        ASSERT_TRUE(m.run_frame()) << "frame " << f;
        ASSERT_TRUE(twin->run_frame()) << "frame " << f << " of the fresh board";
    }
    EXPECT_TRUE(save(m) == save(*twin));
}

// ---- the header ----

TEST(BoardState, HeaderCheck) {
    const uint8_t good[12] = {'Q', 'V', 'R', 'D', 2, 0, 0, 0, 0x45, 0x2e, 0x76, 0x4f};
    struct header_case {
        const char* what;
        size_t byte;      // the byte changed, or 12 for none
        uint8_t value;
        size_t size;
        bool want;
    };
    const header_case cases[] = {
        {"this build's header", 12, 0, 12, true},
        {"one byte short", 12, 0, 11, false},
        {"empty", 12, 0, 0, false},
        {"lower-case magic", 0, 'q', 12, false},
        {"version 1", 4, 1, 12, false},
        {"version 2 in big-endian", 7, 2, 12, false},
        {"another build tag", 8, 0x46, 12, false},
        {"tag byte order swapped", 11, 0x45, 12, false},
    };
    for (const header_case& c : cases) {
        uint8_t h[12];
        std::memcpy(h, good, 12);
        if (c.byte < 12) h[c.byte] = c.value;
        EXPECT_EQ(check_state_header(h, c.size), c.want) << c.what;
    }
    EXPECT_FALSE(check_state_header(nullptr, 12));
}

TEST(BoardState, ForeignHeaderLeavesTheBoardUntouched) {
    auto m = reference_board(3);
    const std::vector<uint8_t> before = save(*m);
    ASSERT_TRUE(check_state_header(before.data(), before.size()));
    for (size_t byte : {0, 5, 10}) {
        std::vector<uint8_t> b = before;
        b[byte] ^= 0x01;
        std::string message;
        EXPECT_FALSE(m->load_state(b.data(), b.size(), message)) << "byte " << byte;
        EXPECT_FALSE(message.empty());
        EXPECT_EQ(save(*m), before) << "byte " << byte;
    }
}

// ---- layout ----

TEST(BoardState, FreshPowerOnHoldsTheSoundResetEvent) {
    auto m = reference_board(0);
    const std::vector<uint8_t> b = save(*m);
    EXPECT_EQ(read_at<uint32_t>(b, row::timer_count_at), 11u);
    // The reset line of the sound CPU: asserted once, waiting in its queue.
    EXPECT_EQ(read_at<int32_t>(b, row::queue_count_at(1, exec_reset_line)), 1);
    EXPECT_EQ(read_at<int32_t>(b, row::queue_count_at(1, exec_reset_line) + 4), line_assert);

    std::vector<active_entry> entries;
    read_active_list(b, entries);
    // Due at once, so first: the line events the resets queued, among them the sound CPU's
    // reset line (record 1).
    size_t events = 0;
    bool reset_event = false;
    while (events < entries.size() && entries[events].index < 0) {
        reset_event |= entries[events].kind == 1 && entries[events].param == exec_reset_line;
        ++events;
    }
    EXPECT_TRUE(reset_event);
    // Then the armed machine timers by expiry: audio tick (10), frame line (4), vertical
    // blank (2) and the rate poll (0); other armed timers may sit between them.
    std::vector<int32_t> machine;
    for (size_t i = events; i < entries.size(); ++i) {
        EXPECT_GE(entries[i].index, 0) << "entry " << i;
        if (entries[i].index == 10 || entries[i].index == 4 || entries[i].index == 2 || entries[i].index == 0)
            machine.push_back(entries[i].index);
    }
    EXPECT_EQ(machine, (std::vector<int32_t>{10, 4, 2, 0}));

    // One slice delivers it.
    m->scheduler.run_slice();
    const std::vector<uint8_t> after = save(*m);
    std::vector<active_entry> later;
    read_active_list(after, later);
    for (const active_entry& e : later)
        EXPECT_FALSE(e.index < 0 && e.kind == 1 && e.param == exec_reset_line);
}

// The board's own account of where its rows lie, which the state fuzzer measures its rows by:
// one span after another from the header to the end, each where the bytes hold that row.
TEST(BoardState, LayoutNamesEachRowWhereTheStateHoldsIt) {
    auto m = reference_board(5);
    const std::vector<uint8_t> b = save(*m);
    const field_recorder spans = m->state_layout();
    ASSERT_FALSE(spans.fields.empty());
    size_t end = 0;
    for (const field_span& f : spans.fields) {
        EXPECT_EQ(f.at, end) << "a gap or overlap before the span at " << f.at;
        end = f.at + f.width * f.count;
    }
    EXPECT_EQ(end, b.size());
    EXPECT_EQ(spans.at, b.size());

    EXPECT_EQ(spans.where_is(&m->scheduler), board_state_header_size);
    std::vector<active_entry> entries;
    EXPECT_EQ(spans.where_is(&m->maincpu), read_active_list(b, entries)) << "the main core follows the active list";
    const struct {
        const char* name;
        const void* field;
        size_t size;
    } memories[] = {
        {"work RAM", m->work_ram, sizeof m->work_ram},
        {"sound RAM", m->sound_ram, sizeof m->sound_ram},
        {"pixel RAM", m->pixel_ram, sizeof m->pixel_ram},
        {"frame counter", &m->frame_counter, sizeof m->frame_counter},
    };
    for (const auto& r : memories) {
        const size_t at = spans.where_is(r.field);
        ASSERT_LE(at + r.size, b.size()) << r.name;
        EXPECT_EQ(std::memcmp(b.data() + at, r.field, r.size), 0) << r.name;
    }
}

TEST(BoardState, RowsInTheirOrder) {
    auto m = reference_board(5);
    const std::vector<uint8_t> b = save(*m);
    const std::vector<size_t> at = row_boundaries(*m, b);
    // Rows 1-52, the drawn record and the end.
    ASSERT_EQ(at.back(), b.size());
    RecordProperty("bytes", int(b.size()));

    EXPECT_EQ(std::memcmp(b.data(), "QVRD", 4), 0);
    EXPECT_EQ(read_at<uint32_t>(b, 4), 2u);
    EXPECT_EQ(read_at<uint32_t>(b, 8), 0x4f762e45u);
    EXPECT_EQ(read_at<int32_t>(b, 12), m->scheduler.base.seconds);
    EXPECT_EQ(read_at<int64_t>(b, 20), m->scheduler.base.attoseconds);
    EXPECT_EQ(read_at<uint64_t>(b, 29), 16'666'666'666'666'666u);
    // The record of "audiocpu" begins with its suspension.
    EXPECT_EQ(read_at<uint32_t>(b, row::record_at(1)), m->audiocpu_exec.suspension);
    EXPECT_EQ(read_at<uint64_t>(b, row::record_at(0) + 10), m->maincpu_exec.total_cycles);

    // Find the rows by their index in the boundary list: the active list ends at `core`.
    std::vector<active_entry> entries;
    const size_t core = read_active_list(b, entries);
    const size_t n_fixed = 11 + 11 + entries.size();   // index of row 14's boundary
    ASSERT_EQ(at[n_fixed], core);
    const size_t esp_cycles_at = at[n_fixed + 2];
    EXPECT_EQ(read_at<int32_t>(b, esp_cycles_at), m->esp_cycles);
    const size_t eeprom_at = at[n_fixed + 6];
    EXPECT_EQ(std::memcmp(b.data() + eeprom_at, m->eeprom.words, 128), 0);
    const size_t work_at = at[n_fixed + 7];
    EXPECT_EQ(std::memcmp(b.data() + work_at, m->work_ram, sizeof m->work_ram), 0);
    EXPECT_EQ(std::memcmp(b.data() + at[n_fixed + 8], m->sound_ram, sizeof m->sound_ram), 0);
    EXPECT_EQ(std::memcmp(b.data() + at[n_fixed + 10], m->palette_ram, sizeof m->palette_ram), 0);
    EXPECT_EQ(std::memcmp(b.data() + at[n_fixed + 16], m->pixel_ram, sizeof m->pixel_ram), 0);
    EXPECT_EQ(read_at<uint16_t>(b, at[n_fixed + 19]), m->port1_latch);
    EXPECT_EQ(read_at<uint8_t>(b, at[n_fixed + 20]), m->coin_lockout_a);
    EXPECT_EQ(read_at<uint8_t>(b, at[n_fixed + 21]), m->eeprom_latch);
    // Gains, then the two sample clocks (rate first).
    EXPECT_EQ(std::memcmp(b.data() + at[n_fixed + 26], m->audio.channel_gains, 40), 0);
    EXPECT_EQ(read_at<uint32_t>(b, at[n_fixed + 28]), m->audio.es5505_clock.rate);
    // The frame times and the counter just before the video.
    const size_t video_at = at[at.size() - 3];
    EXPECT_EQ(std::memcmp(b.data() + at[at.size() - 2], "QVPF", 4), 0);
    EXPECT_EQ(read_at<uint64_t>(b, video_at - 8), m->frame_counter);
    EXPECT_EQ(m->frame_counter, 5u);
    EXPECT_EQ(read_at<int64_t>(b, video_at - 16), m->post_vblank_time.attoseconds);
    EXPECT_EQ(read_at<int32_t>(b, video_at - 24), m->post_vblank_time.seconds);
    EXPECT_EQ(read_at<int64_t>(b, video_at - 32), m->vblank_time.attoseconds);
}

TEST(BoardState, MainCoreImageHoldsNoHostPointers) {
    auto m = reference_board(2);
    const std::vector<uint8_t> b = save(*m);
    std::vector<active_entry> entries;
    const size_t core = read_active_list(b, entries);
    for (size_t i = 0; i < 64; ++i) ASSERT_EQ(b[core + i], 0) << "byte " << i;
    for (size_t i = 368; i < 392; ++i) ASSERT_EQ(b[core + i], 0) << "byte " << i;
}

// The core's hooks and table pointers are the running process's own: a load keeps them.
TEST(BoardState, LoadKeepsTheMainCoreHostPointers) {
    auto m = reference_board(3);
    const std::vector<uint8_t> saved = save(*m);
    std::vector<active_entry> entries;
    const size_t core = read_active_list(saved, entries);
    std::vector<uint8_t> b = saved;
    std::memset(b.data() + core, 0xa5, 64);
    std::memset(b.data() + core + 368, 0x5a, 24);
    std::string message;
    ASSERT_TRUE(m->load_state(b.data(), b.size(), message)) << message;
    EXPECT_TRUE(save(*m) == saved);
    expect_plays_on_like_a_fresh_board(*m, 3, 2);
}

// ---- round trips ----

TEST(BoardState, SaveTwiceAndSaveLoadSaveGiveTheSameBytes) {
    auto m = reference_board(6);
    const std::vector<uint8_t> first = save(*m);
    EXPECT_EQ(save(*m), first);
    std::string message;
    ASSERT_TRUE(m->load_state(first.data(), first.size(), message)) << message;
    EXPECT_EQ(save(*m), first);

    // Trailing bytes are ignored.
    std::vector<uint8_t> longer = first;
    longer.resize(first.size() + 7, 0xa5);
    ASSERT_TRUE(m->load_state(longer.data(), longer.size(), message)) << message;
    EXPECT_EQ(save(*m), first);
}

TEST(BoardState, LoadedBoardRunsOnLikeTheOriginal) {
    auto a = reference_board(4);
    const std::vector<uint8_t> saved = save(*a);
    auto b = reference_board(9);   // elsewhere, then brought to a's state
    std::string message;
    ASSERT_TRUE(b->load_state(saved.data(), saved.size(), message)) << message;
    EXPECT_EQ(save(*b), saved);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(a->run_frame());
        ASSERT_TRUE(b->run_frame());
    }
    EXPECT_EQ(save(*b), save(*a));
    EXPECT_EQ(a->frame_counter, 7u);
}

// ---- failed loads ----

// A load that fails part-way puts the board back: the next save equals the one before.
void expect_refused(board_machine& m, const std::vector<uint8_t>& before, const uint8_t* data, size_t size,
                    const std::string& what) {
    std::string message;
    EXPECT_FALSE(m.load_state(data, size, message)) << what;
    EXPECT_FALSE(message.empty()) << what;
    EXPECT_EQ(m.load_guard, 0) << what;
    const std::vector<uint8_t> after = save(m);
    if (after != before) ADD_FAILURE() << what << ": the board changed";
}

TEST(BoardState, TruncatedStatesAreRefusedAndRolledBack) {
    auto m = reference_board(3);
    const std::vector<uint8_t> before = save(*m);
    // Cut at every row boundary, one byte either side of it, and at a spread of other points.
    const std::vector<size_t> at = row_boundaries(*m, before);
    std::vector<size_t> cuts;
    for (size_t i = 0; i + 1 < at.size(); ++i) {
        cuts.push_back(at[i]);
        cuts.push_back(at[i] + 1);
        if (at[i] > 0) cuts.push_back(at[i] - 1);
    }
    cuts.push_back(before.size() - 1);
    std::mt19937 rng(1234);
    for (int i = 0; i < 40; ++i) cuts.push_back(rng() % before.size());
    // The rows end where the drawn record begins: cut there, or inside its four-byte magic, the
    // rest is a whole state without a record, which loads (see BoardDrawnRecord).
    const size_t drawn_at = at[at.size() - 2];
    for (size_t cut : cuts) {
        if (cut >= before.size()) continue;   // a row of no bytes at the end
        if (cut >= drawn_at && cut < drawn_at + 4) continue;
        expect_refused(*m, before, before.data(), cut, "cut at " + std::to_string(cut));
    }
}

TEST(BoardState, TwelveTimersAreRefused) {
    auto m = reference_board(2);
    const std::vector<uint8_t> before = save(*m);
    std::vector<uint8_t> b = before;
    write_at<uint32_t>(b, row::timer_count_at, 12);
    expect_refused(*m, before, b.data(), b.size(), "timer count 12");
}

// A board with a different state from the snapshot: the refused load restores this one, not the payload's.
TEST(BoardState, FailureLateInTheStreamRestoresEveryEarlierRow) {
    auto m = reference_board(2);
    auto other = reference_board(7);
    std::vector<uint8_t> b = save(*other);
    // The pending frame count of the audio rows, made too large: every row before it has loaded.
    const std::vector<size_t> at = row_boundaries(*other, b);
    const size_t pending_at = at[at.size() - 9];
    write_at<uint64_t>(b, pending_at, 1024);
    const std::vector<uint8_t> before = save(*m);
    expect_refused(*m, before, b.data(), b.size(), "1024 pending frames");
    // And the board still runs on as before.
    expect_plays_on_like_a_fresh_board(*m, 2, 1);
}

// ---- the same frame in two processes ----

// The child's half of the test below: the state after ten frames, written to the file its
// parent names.
void write_the_tenth_frame(const char* out) {
    auto m = reference_board(10);
    const std::vector<uint8_t> b = save(*m);
    std::ofstream f(out, std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    ASSERT_TRUE(f.good());
}

std::vector<uint8_t> state_from_child(const std::string& path) {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return {};
    self[n] = 0;
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("IC_BOARD_STATE_OUT", path.c_str(), 1);
        const int quiet = open("/dev/null", O_WRONLY);
        if (quiet >= 0) dup2(quiet, 1);
        execl(self, self, "--gtest_filter=BoardState.TwoProcessesWriteTheSameBytes", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

TEST(BoardState, TwoProcessesWriteTheSameBytes) {
    // Started again by itself in a child process, the test is only the child's half.
    if (const char* out = std::getenv("IC_BOARD_STATE_OUT")) return write_the_tenth_frame(out);
    char folder[] = "/tmp/ic_board_state_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string first_path = std::string(folder) + "/first.state";
    const std::string second_path = std::string(folder) + "/second.state";
    const std::vector<uint8_t> first = state_from_child(first_path);
    const std::vector<uint8_t> second = state_from_child(second_path);
    std::remove(first_path.c_str());
    std::remove(second_path.c_str());
    rmdir(folder);
    ASSERT_GT(first.size(), 12u);
    EXPECT_EQ(first.size(), second.size());
    EXPECT_TRUE(first == second);
    // And this process, with its own addresses, writes them too.
    EXPECT_TRUE(save(*reference_board(10)) == first);
}

}  // namespace

// ---- fields that set a frame's cost ----

namespace {

struct field_write {
    size_t offset;
    size_t width;
    uint64_t value;
};

// Every loaded field that scales the work of a frame, placed in a payload: cycle constants and
// counts of both CPUs, the quantum, the timers' periods, the records' cycle fields, both sample
// clocks' rates and the pending rates.
std::vector<std::pair<std::string, field_write>> work_fields(const board_machine& m, const std::vector<uint8_t>& b) {
    std::vector<std::pair<std::string, field_write>> f;
    const std::vector<size_t> at = row_boundaries(m, b);
    std::vector<active_entry> entries;
    const size_t core = read_active_list(b, entries);
    const size_t row14 = 22 + entries.size();
    const auto add = [&](const std::string& what, size_t offset, size_t width) { f.push_back({what, {offset, width, 0}}); };
    add("quantum", 29, 8);
    for (int i = 0; i < 11; ++i) {
        add("timer " + std::to_string(i) + " period seconds", row::timer_at(i) + 5, 4);
        add("timer " + std::to_string(i) + " period attoseconds", row::timer_at(i) + 13, 8);
    }
    for (int k = 0; k < 3; ++k) {
        const std::string r = "record " + std::to_string(k);
        add(r + " total cycles", row::record_at(k) + 10, 8);
        add(r + " cycles requested", row::record_at(k) + 34, 4);
        add(r + " stolen cycles", row::record_at(k) + 38, 4);
    }
    for (int c = 0; c < 8; ++c) add("main CPU cycle constant " + std::to_string(c), core + 288 + 4 * c, 4);
    add("main CPU reset cycles", core + 320, 4);
    add("main CPU initial cycles", core + 324, 4);
    add("main CPU cycle count", core + 328, 4);
    add("main CPU pending reset", core + 332, 4);
    const size_t sound = at[row14 + 1];
    add("sound CPU cycles left", sound + 100, 4);
    add("sound CPU cycles owed", sound + 108, 4);
    add("sound CPU put-aside cycles", sound + 192, 4);
    add("effects processor cycle count", at[row14 + 2], 4);
    add("ES5505 clock rate", at[row14 + 28], 4);
    add("output clock rate", at[row14 + 29], 4);
    add("pending ES5505 rate", at[row14 + 30], 4);
    add("pending output rate", at[row14 + 31], 4);
    return f;
}

void write_field(std::vector<uint8_t>& b, const field_write& w) { std::memcpy(b.data() + w.offset, &w.value, w.width); }

}  // namespace

// ---- crafted states ----

namespace {

// Runs one frame and gives what it cost.
frame_work run_counted_frame(board_machine& m) {
    return work_of(m, [&] { m.run_frame(); });
}

// The work bound of the unmutated state, which the board is left in.
frame_work work_limit(board_machine& m, const std::vector<uint8_t>& state) {
    std::string message;
    EXPECT_TRUE(m.load_state(state.data(), state.size(), message)) << message;
    const frame_work most = work_limit_of(m, [&] { m.run_frame(); });
    EXPECT_TRUE(m.load_state(state.data(), state.size(), message)) << message;
    return most;
}

// Two frames after an accepted load, each within the limit.
void expect_frames_within(board_machine& m, const frame_work& limit, const std::string& what) {
    for (int f = 0; f < 2; ++f) {
        const frame_work w = run_counted_frame(m);
        for (int i = 0; i < frame_work::kinds; ++i)
            EXPECT_LE(w.counts[i], limit.counts[i]) << what << ": frame " << f << " " << frame_work_names[i];
    }
}

struct fuzz_field {
    size_t offset;
    size_t width;   // 1, 2, 4 or 8 bytes
};

// The fields that index, count, bound a loop or divide, as far as this test can place them
// without the devices' own layouts, plus spans of each device's rows.
struct fuzz_fields {
    std::vector<fuzz_field> named;   // placed by this test
    std::vector<fuzz_field> spans;   // inside the devices' rows
};

fuzz_fields validated_fields(const board_machine& m, const std::vector<uint8_t>& b) {
    fuzz_fields all;
    std::vector<fuzz_field>& f = all.named;
    const std::vector<size_t> at = row_boundaries(m, b);
    std::vector<active_entry> entries;
    const size_t core = read_active_list(b, entries);
    const size_t row14 = 22 + entries.size();
    if (at[row14] != core) return {};

    f.push_back({12, 4});   // base seconds
    f.push_back({20, 8});   // base attoseconds
    f.push_back({29, 8});   // quantum
    for (int k = 0; k < 3; ++k) {
        f.push_back({row::record_at(k), 4});        // suspension
        f.push_back({row::record_at(k) + 4, 4});    // pending suspension
        f.push_back({row::record_at(k) + 18, 4});   // local time seconds
        f.push_back({row::record_at(k) + 26, 8});   // local time attoseconds
        for (int line = 0; line < exec_line_count; ++line) {
            f.push_back({row::queue_count_at(k, line), 4});
            f.push_back({row::queue_count_at(k, line) - 1, 1});   // line state
            f.push_back({row::queue_count_at(k, line) + 4, 4});   // first queue entry
        }
    }
    f.push_back({row::timer_count_at, 4});
    for (int i = 0; i < 11; ++i) {
        f.push_back({row::timer_at(i), 1});         // enabled
        f.push_back({row::timer_at(i) + 1, 4});     // parameter
        f.push_back({row::timer_at(i) + 21, 4});    // start seconds
        f.push_back({row::timer_at(i) + 29, 8});    // start attoseconds
        f.push_back({row::timer_at(i) + 37, 4});    // expiry seconds
        f.push_back({row::timer_at(i) + 45, 8});    // expiry attoseconds
    }
    f.push_back({row::listed_count_at, 4});
    size_t p = row::first_entry_at;
    for (const active_entry& e : entries) {
        f.push_back({p, 4});                   // index
        if (e.index < 0) {
            f.push_back({p + 8, 4});           // owner kind
            f.push_back({p + 12, 4});          // line
            f.push_back({p + 32, 4});          // expiry seconds
            f.push_back({p + 40, 8});          // expiry attoseconds
        }
        p += e.index < 0 ? 49 : 4;
    }
    // The fields that scale a frame's work, four times each: most values there must be refused.
    for (int weight = 0; weight < 4; ++weight)
        for (const auto& [what, w] : work_fields(m, b)) f.push_back({w.offset, w.width});
    const size_t eeprom = at[row14 + 6];
    for (size_t o : {128, 133}) f.push_back({eeprom + o, 1});   // protocol state, command
    for (size_t o : {134, 142}) f.push_back({eeprom + o, 4});   // bit count, address
    f.push_back({at[row14 + 32], 8});                             // pending ES5505 frames
    for (int r = 34; r <= 36; ++r) f.push_back({at[row14 + r] + 8, 8});   // frame times
    // Every byte of the smaller device rows, and the first and last 2 KB of the larger ones.
    std::vector<fuzz_field>& d = all.spans;
    for (int r : {0, 1, 3, 4, 5, 22, 28, 29, 38}) {
        const size_t from = at[row14 + r], to = at[row14 + r + 1];
        for (size_t o = from; o < to; o += 1) {
            if (to - from > 4096 && o - from >= 2048 && to - o > 2048) continue;
            d.push_back({o, 1});
            if (o + 4 <= to && (o - from) % 4 == 0) d.push_back({o, 4});
        }
    }
    return all;
}

}  // namespace

// Thousands of single-field changes, each refused with the board put back, or loaded; a board
// that loaded one runs a frame now and then. Meant for the sanitizer build as much as this one.
TEST(BoardState, CraftedStatesAreRefusedOrLoadCleanly) {
    auto m = reference_board(4);
    const std::vector<uint8_t> before = save(*m);
    const frame_work limit = work_limit(*m, before);
    const fuzz_fields fields = validated_fields(*m, before);
    ASSERT_GT(fields.named.size(), 300u);
    ASSERT_GT(fields.spans.size(), 1000u);
    const uint64_t edges[] = {0, 1, 2, 7, 11, 12, 31, 32, 33, 34, 35, 63, 64, 0xff, 0x100, 1023, 1024,
                              0x7fff, 0x8000, 0xffff, 0x7fffffff, 0x80000000, 0xffffffff,
                              0x0de0b6b3a7640000,   // 10^18
                              0x7fffffffffffffff, 0x8000000000000000, 0xffffffffffffffff};
    std::mt19937_64 rng(20261212);
    constexpr int mutations = 3000;
    int refused = 0, loaded = 0;
    std::vector<uint8_t> b = before;   // one field changed at a time, then put back
    for (int n = 0; n < mutations; ++n) {
        const bool from_named = n % 2 == 0;
        const std::vector<fuzz_field>& from = from_named ? fields.named : fields.spans;
        const fuzz_field& f = from[rng() % from.size()];
        const uint64_t value = rng() % 3 == 0 ? rng() : edges[rng() % std::size(edges)];
        std::memcpy(b.data() + f.offset, &value, f.width);
        if (std::memcmp(b.data() + f.offset, before.data() + f.offset, f.width) == 0) continue;
        const auto put_back = [&] { std::memcpy(b.data() + f.offset, before.data() + f.offset, f.width); };
        std::string message;
        const std::string what = "offset " + std::to_string(f.offset) + " width " + std::to_string(f.width) +
                                 " value " + std::to_string(value);
        // The board goes on from whatever the last accepted state left; checking a rollback
        // costs a save, so every eighth attempt is checked.
        const bool check = n % 8 == 0;
        const std::vector<uint8_t> prior = check ? save(*m) : std::vector<uint8_t>{};
        const bool ok = m->load_state(b.data(), b.size(), message);
        put_back();
        if (!ok) {
            ++refused;
            ASSERT_FALSE(message.empty()) << what;
            ASSERT_EQ(m->load_guard, 0) << what;
            if (check) {
                ASSERT_TRUE(save(*m) == prior) << what;
            }
            continue;
        }
        ++loaded;
        // Frames must return, true or false, and cost about what the unmutated state's do; the
        // scheduler's fields (times, quantum, timers) are where a crafted state could make one
        // run for ever, so they run more often.
        if (loaded % (from_named ? 2 : 8) == 0) {
            expect_frames_within(*m, limit, what);
            if (HasFailure()) return;
        }
    }
    std::string message;
    ASSERT_TRUE(m->load_state(before.data(), before.size(), message)) << message;
    RecordProperty("refused", refused);
    RecordProperty("loaded", loaded);
    EXPECT_GT(refused, 0);
    EXPECT_GT(loaded, 0);
    EXPECT_TRUE(save(*m) == before);
}

// The values the hostile-input run found, each refused with the board put back.
TEST(BoardState, WorkScalingValuesAreRefused) {
    auto m = reference_board(4);
    const std::vector<uint8_t> before = save(*m);
    std::map<std::string, field_write> field;
    for (const auto& [what, w] : work_fields(*m, before)) field[what] = w;
    struct refused_case {
        const char* field;
        uint64_t value;
    };
    const refused_case cases[] = {
        {"main CPU cycle constant 2", uint64_t(uint32_t(-1'000'000))},
        {"main CPU cycle constant 0", 0},            // the model's is -2
        {"main CPU cycle constant 7", 2},
        {"main CPU reset cycles", 0},
        {"main CPU pending reset", 0x7fffffff},
        {"pending ES5505 rate", 0xffffffff},
        {"pending output rate", 0x1f000000},
        {"pending output rate", 29762},              // one above a rate the chip reports
        {"ES5505 clock rate", 0xffffffff},
        {"output clock rate", 44100},
        {"quantum", 1'000'000'000'000},              // one microsecond
        {"timer 0 period attoseconds", 1},           // the rate poll
        {"timer 6 period attoseconds", 1},           // a serial timer at no clock's bit time
        {"timer 2 period seconds", 0},               // the vertical blank, periodic
        {"sound CPU put-aside cycles", 0x7fffffff},
        {"sound CPU cycles owed", 0x80000000},          // silent for minutes of board time
    };
    for (const refused_case& c : cases) {
        ASSERT_TRUE(field.count(c.field)) << c.field;
        field_write w = field[c.field];
        w.value = c.value;
        std::vector<uint8_t> b = before;
        write_field(b, w);
        ASSERT_NE(b, before) << c.field << " = " << c.value;
        expect_refused(*m, before, b.data(), b.size(), std::string(c.field) + " = " + std::to_string(c.value));
    }
    // The rates the chip does report load: 15,238,090 Hz over 16 times the voice count.
    for (uint32_t voices : {1u, 25u, 32u}) {
        std::vector<uint8_t> b = before;
        field_write w = field["pending output rate"];
        w.value = 15'238'090 / (voices * 16);
        write_field(b, w);
        std::string message;
        EXPECT_TRUE(m->load_state(b.data(), b.size(), message)) << voices << " voices: " << message;
    }
}

// Every work-scaling field through a spread of values: each is refused, or the frames after
// it cost no more than a small multiple of the unmutated state's, counted.
TEST(BoardState, CraftedWorkFieldsKeepFramesCheap) {
    auto m = reference_board(4);
    const std::vector<uint8_t> before = save(*m);
    const frame_work limit = work_limit(*m, before);
    const uint64_t values[] = {0, 1, 2, 0xff, 0x7fff, 0x8000, 0xffff, 0x1f000000, 0x7fffffff, 0x80000000,
                               0xffffffff, uint64_t(uint32_t(-1'000'000)), 1'000'000'000'000,
                               0x0de0b6b3a763ffff, 0x7fffffffffffffff, 0xffffffffffffffff};
    int loaded = 0;
    for (const auto& [what, field] : work_fields(*m, before)) {
        for (uint64_t value : values) {
            std::vector<uint8_t> b = before;
            field_write w = field;
            w.value = value;
            write_field(b, w);
            if (b == before) continue;
            std::string message;
            if (!m->load_state(b.data(), b.size(), message)) continue;
            ++loaded;
            expect_frames_within(*m, limit, what + " = " + std::to_string(value));
            if (HasFailure()) return;
        }
    }
    RecordProperty("loaded", loaded);
}

// ---- what keeps the board's frames moving ----

namespace {

// A line event of the main CPU's line 2 due at the state's base time, as the vertical blank
// queues one: entries of that time go first in the active list.
std::vector<uint8_t> line_event_entry(const std::vector<uint8_t>& b) {
    std::vector<uint8_t> e(49, 0);
    const int32_t index = -1, id = 1, line = 2;
    const uint32_t kind = 0;
    std::memcpy(e.data(), &index, 4);
    std::memcpy(e.data() + 4, &id, 4);
    std::memcpy(e.data() + 8, &kind, 4);
    std::memcpy(e.data() + 12, &line, 4);
    std::memcpy(e.data() + 16, b.data() + 12, 16);   // start: the base time
    std::memcpy(e.data() + 32, b.data() + 12, 16);   // expiry: the same
    e[48] = 1;
    return e;
}

std::vector<uint8_t> with_line_events(const std::vector<uint8_t>& b, uint32_t n) {
    const std::vector<uint8_t> e = line_event_entry(b);
    std::vector<uint8_t> out(b.begin(), b.begin() + row::first_entry_at);
    out.reserve(b.size() + size_t(n) * e.size());
    for (uint32_t i = 0; i < n; ++i) out.insert(out.end(), e.begin(), e.end());
    out.insert(out.end(), b.begin() + row::first_entry_at, b.end());
    write_at<uint32_t>(out, row::listed_count_at, read_at<uint32_t>(b, row::listed_count_at) + n);
    return out;
}

}  // namespace

// The hostile-input run's hang: the "esp" record, which has no run callback, made to run.
// Every record's suspension and eat pair must keep the scheduler moving.
TEST(BoardState, RecordsThatWouldStallTheSchedulerAreRefused) {
    auto m = reference_board(4);
    const std::vector<uint8_t> before = save(*m);
    ASSERT_EQ(read_at<uint32_t>(before, row::record_at(2)), 16u) << "esp suspended as disabled";
    ASSERT_EQ(read_at<uint32_t>(before, row::record_at(0)), 0u) << "the main CPU runs";
    struct stall_case {
        const char* name;
        size_t at[2];
        uint32_t value[2];
        const char* message;
    };
    const stall_case cases[] = {
        {"esp suspension 16 made 0", {row::record_at(2), 0}, {0, 0}, "esp record"},
        {"esp suspension and pending 0", {row::record_at(2), row::record_at(2) + 4}, {0, 0}, "esp record would run"},
        {"main CPU held in reset without eating", {row::record_at(0), row::record_at(0) + 4}, {2, 2}, "maincpu record"},
    };
    for (const stall_case& c : cases) {
        std::vector<uint8_t> b = before;
        for (int k = 0; k < 2; ++k)
            if (c.at[k]) write_at<uint32_t>(b, c.at[k], c.value[k]);
        std::string message;
        EXPECT_FALSE(m->load_state(b.data(), b.size(), message)) << c.name;
        EXPECT_NE(message.find(c.message), std::string::npos) << c.name << ": " << message;
        EXPECT_TRUE(save(*m) == before) << c.name;
    }
    // The board plays on as before.
    expect_plays_on_like_a_fresh_board(*m, 4, 3);
}

// Should a record stall anyway (here set by hand, past the loader), the frame ends through the
// board's error path after a bounded number of passes instead of spinning.
TEST(BoardState, StalledSchedulerFailsTheFrameInBoundedWork) {
    auto m = reference_board(4);
    m->esp_exec.suspension = m->esp_exec.pending_suspension = 0;
    m->scheduler.rebuild_execute_list();
    bool ran = true;
    const frame_work w = work_of(*m, [&] { ran = m->run_frame(); });
    EXPECT_FALSE(ran);
    EXPECT_EQ(m->stop_reason, board_machine::stalled_reason);
    EXPECT_LE(w.counts[frame_work::scheduler_passes], 64u + 1);
    EXPECT_FALSE(m->run_frame()) << "and the next frame too";
}

// The active list holds the machine timers and at most sixteen line events per line: a million
// line events (a 52 MB state) are refused at their count, before anything is made of them.
TEST(BoardState, ActiveListIsBoundedByWhatTheBoardMakes) {
    auto m = reference_board(4);
    const std::vector<uint8_t> before = save(*m);
    const frame_work limit = work_limit(*m, before);
    struct list_case {
        uint32_t line_events;
        bool loads;
    };
    const list_case cases[] = {{1, true}, {16, true}, {17, false}, {1'000'000, false}};
    for (const list_case& c : cases) {
        const std::vector<uint8_t> b = with_line_events(before, c.line_events);
        const std::string what = std::to_string(c.line_events) + " line events";
        if (!c.loads) {
            expect_refused(*m, before, b.data(), b.size(), what);
            continue;
        }
        std::string message;
        ASSERT_TRUE(m->load_state(b.data(), b.size(), message)) << what << ": " << message;
        EXPECT_TRUE(save(*m) == b) << what;
        expect_frames_within(*m, limit, what);
        ASSERT_TRUE(m->load_state(before.data(), before.size(), message)) << message;
    }
}

// The largest state the board can save, by which a state file is judged before it is read: the
// state as it stands with each part that varies at its most. In the active list every one of the
// 11 machine timers (4 bytes each) and 16 line events on each of the 3 records' 35 lines (49
// bytes each); 1023 ES5505 frames not yet mixed (32 bytes each); 1024 sprites drawn (24 bytes
// each). The parts are measured here from the saved bytes' rows, so the figure must be the same
// for every moment, however much of each part it holds.
TEST(BoardState, LargestSizeIsEachVaryingPartAtItsMost) {
    constexpr size_t most_varying = 11 * 4 + 3 * 35 * 16 * 49 + 1023 * 32 + 1024 * 24;
    struct moment {
        const char* what;
        int frames;
        uint32_t line_events;   // loaded into the state on top of what the board queued
        uint32_t unmixed;       // ES5505 frames made ahead of the output
    };
    const moment moments[] = {{"power-on", 0, 0, 0},
                              {"frame 30, sprites drawn", 30, 0, 0},
                              {"frame 5 with 16 more line events", 5, 16, 0},
                              {"frame 5 with 100 frames not yet mixed", 5, 0, 100}};
    size_t first = 0;
    for (const moment& c : moments) {
        auto m = reference_board(c.frames);
        if (c.line_events) {
            const std::vector<uint8_t> b = with_line_events(save(*m), c.line_events);
            std::string message;
            ASSERT_TRUE(m->load_state(b.data(), b.size(), message)) << c.what << ": " << message;
        }
        m->audio.es5505_clock.total += c.unmixed;
        const std::vector<uint8_t> b = save(*m);
        std::vector<active_entry> entries;
        const size_t listed = read_active_list(b, entries) - row::first_entry_at;
        const std::vector<size_t> at = row_boundaries(*m, b);
        ASSERT_EQ(at.back(), b.size()) << c.what;
        // From the end: the drawn record, the video, the counter, three frame times, the frames.
        const size_t pending = at[at.size() - 7] - at[at.size() - 8];
        const size_t drawn = size_t(m->video.drawn_count) * 24;
        if (c.frames == 30) {
            EXPECT_GT(drawn, 0u);
        }
        EXPECT_EQ(pending, c.unmixed * 32) << c.what;
        const size_t expected = b.size() - listed - pending - drawn + most_varying;
        EXPECT_EQ(m->largest_state_size(), expected) << c.what;
        EXPECT_GT(expected, b.size()) << c.what;
        if (!first) first = expected;
        EXPECT_EQ(expected, first) << c.what;
        RecordProperty(c.what, int(b.size()));
    }
    RecordProperty("largest", int(first));
}

// The fuzz target's first finding: a state whose active list holds only the audio tick, due half
// a second ahead, ran that half second in one frame. The vertical blank must be armed within a
// frame of the base time, as every vertical blank arms the next.
TEST(BoardState, VerticalBlankMustBeArmedWithinAFrame) {
    auto m = reference_board(4);
    const std::vector<uint8_t> before = save(*m);
    std::vector<active_entry> entries;
    const size_t list_end = read_active_list(before, entries);
    const int64_t base_atto = read_at<int64_t>(before, 20);
    ASSERT_EQ(read_at<int32_t>(before, 12), 0);
    ASSERT_LT(base_atto, 400'000'000'000'000'000) << "the times below stay within the first second";
    const auto refused_for_the_vertical_blank = [&](const std::vector<uint8_t>& b, const char* what) {
        std::string message;
        EXPECT_FALSE(m->load_state(b.data(), b.size(), message)) << what;
        EXPECT_NE(message.find("vertical-blank"), std::string::npos) << what << ": " << message;
        EXPECT_TRUE(save(*m) == before) << what;
    };

    // Only the audio tick (timer 10) listed, due half a second ahead of the base time.
    std::vector<uint8_t> lone(before.begin(), before.begin() + row::first_entry_at);
    const int32_t tick = 10;
    lone.insert(lone.end(), reinterpret_cast<const uint8_t*>(&tick), reinterpret_cast<const uint8_t*>(&tick) + 4);
    lone.insert(lone.end(), before.begin() + ptrdiff_t(list_end), before.end());
    write_at<uint32_t>(lone, row::listed_count_at, 1);
    write_at<int32_t>(lone, row::timer_at(10) + 37, 0);
    write_at<int64_t>(lone, row::timer_at(10) + 45, base_atto + 500'000'000'000'000'000);
    refused_for_the_vertical_blank(lone, "only the audio tick armed");

    // The vertical blank (timer 2) a frame period (1e18 / 58.97 attoseconds) and one attosecond
    // after the base time, moved to the end of the list.
    std::vector<uint8_t> late = before;
    write_at<int32_t>(late, row::timer_at(2) + 37, 0);
    write_at<int64_t>(late, row::timer_at(2) + 45, base_atto + 16'957'775'139'901'646 + 1);
    std::vector<int32_t> order;
    for (const active_entry& e : entries)
        if (e.index >= 0 && e.index != 2) order.push_back(e.index);
    ASSERT_EQ(order.size() + 1, entries.size()) << "the list holds the vertical blank and no line events";
    order.push_back(2);
    for (size_t i = 0; i < order.size(); ++i) write_at<int32_t>(late, row::first_entry_at + 4 * i, order[i]);
    refused_for_the_vertical_blank(late, "vertical blank due past a frame");
}

// Past the loader, a frame whose first due timer lies beyond its limit of two frame periods
// runs nothing and fails at once.
TEST(BoardFrame, FirstTimerPastTheLimitRunsNothing) {
    auto m = reference_board(4);
    for (board_timer* t : m->timers) t->enable(false);
    m->audio_tick_timer->schedule({0, 940'000'000'000'000'000}, 0, emu_time_never);
    const emu_time base = m->scheduler.base;
    bool ran = true;
    const frame_work w = work_of(*m, [&] { ran = m->run_frame(); });
    EXPECT_FALSE(ran);
    EXPECT_EQ(m->stop_reason, board_machine::no_vblank_reason);
    EXPECT_EQ(w.counts[frame_work::main_instructions], 0u);
    EXPECT_EQ(m->scheduler.base, base);
}
