#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/scheduler.h"
#include "base/state_io.h"
#include "support/sched_fake_cpu.h"

namespace {

constexpr emu_time never{1'000'000'000, 0};

// Offsets worked out from the field sizes: 16 + 1 + 8 header bytes, 42 + 35 * 141 per record,
// 53 per machine timer, 4 per listed machine timer and 4 + 45 per listed line event.
constexpr size_t record_size = 4977;
constexpr size_t record_at(int k) { return 25 + record_size * k; }
constexpr size_t queue_count_at(int k, int line) { return record_at(k) + 42 + 141 * line + 9; }
constexpr size_t timer_count_at = 25 + 3 * record_size;                 // 14,956
constexpr size_t timer_at(int i) { return timer_count_at + 4 + 53 * i; }
constexpr size_t listed_count_at = timer_at(11);                        // 15,543
constexpr size_t first_entry_at = listed_count_at + 4;

// A board-shaped scheduler: three records, eleven machine timers, the sound CPU's reset
// line asserted but not yet delivered.
struct rig {
    board_scheduler s;
    fake_cpu cpus[3];
    fire_log log;
    board_timer* timers[11] = {};

    rig() {
        log.scheduler = &s;
        cpus[0].attach(s, "maincpu", 16'000'000);
        cpus[1].attach(s, "audiocpu", 15'238'090);
        cpus[2].attach(s, "esp", 10'000'000);
        cpus[2].rec.disabled = 1;
        const int32_t ids[11] = {1, 2, 3, 4, 5, 9, 10, 11, 12, 13, 6};
        for (int i = 0; i < 11; ++i) timers[i] = s.create_timer(&fire_log::callback, &log, ids[i]);
        timers[0]->schedule({0, 20'000'000'000'000'000}, 0, {0, 20'000'000'000'000'000});
        timers[2]->schedule({0, 16'957'775'139'901'646}, 3, never);
        timers[4]->schedule({0, 66'241'309'140'240}, 5, {0, 66'241'309'140'240});
        timers[10]->schedule({0, 1}, 6, {0, 33'601'021'471'053});
        for (fake_cpu& c : cpus) c.rec.reset();
        cpus[1].rec.set_line_state(exec_reset_line, line_assert);
        s.rebuild_execute_list();
        s.quantum = sixtieth_attoseconds;
    }
    std::vector<uint8_t> save() const {
        state_writer w;
        s.save_state(w, timers, 11);
        return w.bytes;
    }
    bool load(const std::vector<uint8_t>& bytes, std::string* why = nullptr) {
        state_reader r(bytes.data(), bytes.size());
        char message[200] = "";
        const bool ok = s.load_state(r, timers, 11, message, sizeof message);
        if (why) *why = message;
        return ok;
    }
};

template <typename T> T read_at(const std::vector<uint8_t>& b, size_t at) {
    T v;
    std::memcpy(&v, b.data() + at, sizeof v);
    return v;
}
template <typename T> void write_at(std::vector<uint8_t>& b, size_t at, T v) {
    std::memcpy(b.data() + at, &v, sizeof v);
}

TEST(SchedulerState, RowsAfterPowerOn) {
    rig r;
    const std::vector<uint8_t> b = r.save();
    // the pending reset event, then timers 10, 4, 2 and 0 by expiry
    ASSERT_EQ(b.size(), first_entry_at + 49 + 4 * 4);
    EXPECT_EQ(read_at<uint8_t>(b, 16), 1);   // suspend-changed flag
    EXPECT_EQ(read_at<uint64_t>(b, 17), 16'666'666'666'666'666u);
    EXPECT_EQ(read_at<uint32_t>(b, record_at(0)), suspend_reset);      // as attached
    EXPECT_EQ(read_at<uint32_t>(b, record_at(2) + 4), suspend_disabled);  // pending
    EXPECT_EQ(read_at<int32_t>(b, queue_count_at(1, 33)), 1);
    EXPECT_EQ(read_at<int32_t>(b, queue_count_at(1, 33) + 4), line_assert);
    EXPECT_EQ(read_at<uint32_t>(b, timer_count_at), 11u);
    EXPECT_EQ(read_at<uint8_t>(b, timer_at(2)), 1);                        // enabled
    EXPECT_EQ(read_at<int32_t>(b, timer_at(2) + 1), 3);                    // parameter
    EXPECT_EQ(read_at<int32_t>(b, timer_at(2) + 5), 1'000'000'000);        // period never
    EXPECT_EQ(read_at<int64_t>(b, timer_at(2) + 37 + 8), 16'957'775'139'901'646);
    EXPECT_EQ(read_at<uint32_t>(b, listed_count_at), 5u);
    const size_t e = first_entry_at;
    EXPECT_EQ(read_at<int32_t>(b, e), -1);
    EXPECT_EQ(read_at<int32_t>(b, e + 4), 1);     // id
    EXPECT_EQ(read_at<uint32_t>(b, e + 8), 1u);   // audiocpu
    EXPECT_EQ(read_at<int32_t>(b, e + 12), exec_reset_line);
    EXPECT_EQ(read_at<uint8_t>(b, e + 48), 1);    // enabled
    EXPECT_EQ(read_at<int32_t>(b, e + 49), 10);
    EXPECT_EQ(read_at<int32_t>(b, e + 53), 4);
    EXPECT_EQ(read_at<int32_t>(b, e + 57), 2);
    EXPECT_EQ(read_at<int32_t>(b, e + 61), 0);
}

TEST(SchedulerState, LoadedStateSavesAndRunsTheSame) {
    rig a;
    const std::vector<uint8_t> saved = a.save();
    EXPECT_EQ(a.save(), saved);

    rig b;
    for (int i = 0; i < 7; ++i) b.s.run_slice();   // somewhere else entirely
    std::string why;
    ASSERT_TRUE(b.load(saved, &why)) << why;
    EXPECT_EQ(b.save(), saved);
    b.cpus[0].budgets.clear();
    b.log.params.clear();

    for (int i = 0; i < 40; ++i) {
        a.s.run_slice();
        b.s.run_slice();
    }
    EXPECT_EQ(b.save(), a.save());
    EXPECT_EQ(b.cpus[1].rec.pending_suspension, suspend_reset);   // the restored event arrived
    EXPECT_EQ(b.cpus[0].budgets, a.cpus[0].budgets);
    EXPECT_EQ(b.log.params, a.log.params);
}

TEST(SchedulerState, LoadRecyclesPendingLineEventTimers) {
    rig a;
    a.s.run_slice();
    a.cpus[0].rec.set_line_state(2, line_hold);   // pending in the saved state
    const std::vector<uint8_t> saved = a.save();

    rig b;
    for (int i = 0; i < 3; ++i) b.cpus[0].rec.set_line_state(i + 4, line_assert);   // three pending
    ASSERT_TRUE(b.load(saved));
    size_t temporaries = 0;
    for (board_timer* t = b.s.active_head; t; t = t->next) temporaries += t->temporary;
    EXPECT_EQ(temporaries, 1u);
    EXPECT_EQ(b.s.free_timers.size(), 3u);   // four were pending, one is reused
    b.s.run_slice();
    EXPECT_EQ(b.cpus[0].line_calls, (std::vector<std::pair<int, int>>{{2, 1}}));
}

struct mutation {
    const char* name;
    size_t at;
    int64_t value;
    int width;   // bytes written
};

const mutation mutations[] = {
    {"timer count 12", timer_count_at, 12, 4},
    {"timer count 10", timer_count_at, 10, 4},
    {"active index past the timers", first_entry_at + 49, 11, 4},
    {"a timer listed twice", first_entry_at + 49, 4, 4},
    {"queue count 33", queue_count_at(1, 20), 33, 4},
    {"queue count -1", queue_count_at(2, 0), -1, 4},
    {"empty active list", listed_count_at, 0, 4},
    {"active count beyond the stream", listed_count_at, 0xffffffff, 4},
    {"quantum 0", 17, 0, 8},
    {"quantum 1 attosecond", 17, 1, 8},
    {"quantum just under a microsecond", 17, 999'999'999'999, 8},
    {"base attoseconds 10^18", 8, 1'000'000'000'000'000'000, 8},
    {"base never", 0, 1'000'000'000, 4},
    {"local time negative attoseconds", record_at(0) + 18 + 8, -5, 8},
    {"listed timer never", timer_at(2) + 37, 1'000'000'000, 4},
    {"listed timers out of order", timer_at(4) + 37, 1, 4},
    {"listed timer an age away", timer_at(0) + 37, 4000, 4},
    {"line event on line 35", first_entry_at + 12, 35, 4},
    {"line event on line -1", first_entry_at + 12, -1, 4},
    {"line event expiry malformed", first_entry_at + 32 + 8, -1, 8},
    {"machine timer period malformed", timer_at(7) + 5 + 8, 1'000'000'000'000'000'000, 8},
};

TEST(SchedulerState, MalformedStatesAreRefusedUntouched) {
    rig src;
    const std::vector<uint8_t> good = src.save();
    for (const auto& m : mutations) {
        rig r;
        r.s.run_slice();
        const std::vector<uint8_t> before = r.save();
        std::vector<uint8_t> bad = good;
        ASSERT_LE(m.at + m.width, bad.size()) << m.name;
        std::memcpy(bad.data() + m.at, &m.value, m.width);
        std::string why;
        EXPECT_FALSE(r.load(bad, &why)) << m.name;
        EXPECT_FALSE(why.empty()) << m.name;
        EXPECT_EQ(r.save(), before) << m.name;
    }
}

TEST(SchedulerState, EveryTruncationIsRefusedUntouched) {
    rig src;
    src.s.run_slice();
    src.cpus[0].rec.set_line_state(3, line_assert);
    const std::vector<uint8_t> good = src.save();
    rig r;
    const std::vector<uint8_t> before = r.save();
    for (size_t cut = 0; cut < good.size(); ++cut) {
        std::vector<uint8_t> part(good.begin(), good.begin() + cut);
        if (r.load(part)) {
            ADD_FAILURE() << "a stream cut at " << cut << " loaded";
            break;
        }
        if (r.save() != before) {
            ADD_FAILURE() << "a stream cut at " << cut << " changed the scheduler";
            break;
        }
    }
    EXPECT_TRUE(r.load(good));
}

}  // namespace
