/*
 * Saves a scheduler to bytes, loads those bytes into another one, and checks both the byte layout
 * and the behaviour afterwards. A shared fixture builds the same three-record, eleven-timer
 * scheduler each time, so one instance's stream can be loaded into another and the two compared by
 * saving again. The refusal tests patch or cut a good stream at offsets taken from the layout,
 * then require a failed load to leave the target's own saved bytes unchanged. The later tests
 * start from a state a few slices in and change it so that the scheduler could no longer advance,
 * or to the very limit of what still loads.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/scheduler.h"
#include "base/state_io.h"
#include "support/sched_fake_cpu.h"
#include "support/scheduler_layout.h"

namespace {

// As a period this makes a timer fire once; its seconds value is what the saved row of such a
// timer holds.
constexpr emu_time never{1'000'000'000, 0};

// The scheduler's row on its own: it starts at the first byte.
using row = scheduler_layout<0>;

// The saved format, worked out from the field sizes: the base time 16 bytes, a flag 1, the
// quantum 8; a record's accounting fields 4 + 4 + 1 + 1 + 8 + 16 + 4 + 4 = 42 and 35 lines of
// 4 + 4 + 1 + 4 + 32 * 4 = 141 (the queue count 9 bytes in); a machine timer 1 + 4 + 3 * 16 = 53;
// a line event's row after its index 4 + 4 + 4 + 16 + 16 + 1 = 45. The walk that saves the rows
// must put them there, field by field as far as the fuzzer and the tests read them.
TEST(SchedulerState, RowsLieWhereTheFormatPutsThem) {
    const scheduler_state_layout& l = board_scheduler::state_layout();
    EXPECT_EQ(l.head, 25u);
    EXPECT_EQ(l.record_head, 42u);
    EXPECT_EQ(l.line, 141u);
    EXPECT_EQ(l.line_queue_count, 9u);
    // 42 + 35 * 141 = 4,977.
    EXPECT_EQ(l.record, 4977u);
    EXPECT_EQ(l.timer, 53u);
    EXPECT_EQ(l.listed_index, 4u);
    EXPECT_EQ(l.line_event, 45u);
    // Three records follow the head: 25 + 3 * 4,977 = 14,956.
    EXPECT_EQ(row::timer_count_at, 14'956u);
    // The timer count takes 4 bytes and the eleven timer rows 11 * 53 = 583, so the list count
    // lies at 14,956 + 4 + 583 = 15,543.
    EXPECT_EQ(row::listed_count_at, 15'543u);
    struct want_field {
        const char* what;
        const std::vector<field_span>& got;
        std::vector<std::pair<size_t, size_t>> at_width;   // each field's offset and element width
    };
    // A time fills 16 bytes but shows as two spans, 4 bytes of seconds and, 8 bytes after their
    // start, 8 of attoseconds. A record's local time at 18 is therefore {18, 4} and {26, 8}, and
    // the 4 bytes between belong to no field.
    const want_field rows[] = {
        {"head", l.head_fields, {{0, 4}, {8, 8}, {16, 1}, {17, 8}}},
        {"record", l.accounting_fields, {{0, 4}, {4, 4}, {8, 1}, {9, 1}, {10, 8}, {18, 4}, {26, 8}, {34, 4}, {38, 4}}},
        {"line", l.line_fields, {{0, 4}, {4, 4}, {8, 1}, {9, 4}, {13, 4}}},
        {"timer", l.timer_fields, {{0, 1}, {1, 4}, {5, 4}, {13, 8}, {21, 4}, {29, 8}, {37, 4}, {45, 8}}},
        {"line event", l.line_event_fields, {{0, 4}, {4, 4}, {8, 4}, {12, 4}, {20, 8}, {28, 4}, {36, 8}, {44, 1}}},
    };
    for (const want_field& w : rows) {
        // The sizes must agree before the loop, which indexes both vectors by the same i.
        ASSERT_EQ(w.got.size(), w.at_width.size()) << w.what;
        for (size_t i = 0; i < w.got.size(); ++i) {
            EXPECT_EQ(w.got[i].at, w.at_width[i].first) << w.what << " field " << i;
            EXPECT_EQ(w.got[i].width, w.at_width[i].second) << w.what << " field " << i;
        }
    }
    // The table above holds only offset and width, so the number of queue entries needs its own
    // check: 13 + 32 * 4 = 141, the end of the line's row.
    EXPECT_EQ(l.line_fields.back().count, size_t(exec_queue_size)) << "the queue, one span of its entries";
}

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
        cpus[2].rec.run_callback = nullptr;   // as on the board: nothing ever runs it
        // The saved list names a machine timer by its position in this array, not by its id: id 6
        // is index 10. Saving and loading must therefore pass the timers in the same order.
        const int32_t ids[11] = {1, 2, 3, 4, 5, 9, 10, 11, 12, 13, 6};
        for (int i = 0; i < 11; ++i) timers[i] = s.create_timer(&fire_log::callback, &log, ids[i]);
        timers[0]->schedule({0, 20'000'000'000'000'000}, 0, {0, 20'000'000'000'000'000});
        timers[2]->schedule({0, 16'957'775'139'901'646}, 3, never);
        timers[4]->schedule({0, 66'241'309'140'240}, 5, {0, 66'241'309'140'240});
        // One attosecond after the start, so this timer sorts behind a zero-delay line event and
        // ahead of the other three armed timers.
        timers[10]->schedule({0, 1}, 6, {0, 33'601'021'471'053});
        for (fake_cpu& c : cpus) c.rec.reset();
        // Queues the assertion on the reset line and arms a zero-delay timer to deliver it. With
        // no slice run yet, both are still waiting when a test saves.
        cpus[1].rec.set_line_state(exec_reset_line, line_assert);
        s.rebuild_execute_list();
        s.quantum = sixtieth_attoseconds;
    }
    std::vector<uint8_t> save() const {
        state_writer w;
        s.save_state(w, timers, 11);
        return w.bytes;
    }
    // The reader gets exactly the vector's size, so a shortened vector is a shortened stream. The
    // message starts out empty, which lets a caller tell whether the load wrote a reason.
    bool load(const std::vector<uint8_t>& bytes, std::string* why = nullptr) {
        state_reader r(bytes.data(), bytes.size());
        char message[200] = "";
        const bool ok = s.load_state(r, timers, 11, message, sizeof message);
        if (why) *why = message;
        return ok;
    }
};

TEST(SchedulerState, RowsAfterPowerOn) {
    rig r;
    const std::vector<uint8_t> b = r.save();
    // the pending reset event, then timers 10, 4, 2 and 0 by expiry
    ASSERT_EQ(b.size(), row::first_entry_at + 49 + 4 * 4);
    // Still set because no slice has run to apply the pending suspensions; the current and pending
    // values therefore differ in the rows below.
    EXPECT_EQ(read_at<uint8_t>(b, 16), 1);   // suspend-changed flag
    EXPECT_EQ(read_at<uint64_t>(b, 17), 16'666'666'666'666'666u);
    EXPECT_EQ(read_at<uint32_t>(b, row::record_at(0)), suspend_reset);      // as attached
    EXPECT_EQ(read_at<uint32_t>(b, row::record_at(2) + 4), suspend_disabled);  // pending
    EXPECT_EQ(read_at<int32_t>(b, row::queue_count_at(1, 33)), 1);
    EXPECT_EQ(read_at<int32_t>(b, row::queue_count_at(1, 33) + 4), line_assert);
    EXPECT_EQ(read_at<uint32_t>(b, row::timer_count_at), 11u);
    EXPECT_EQ(read_at<uint8_t>(b, row::timer_at(2)), 1);                        // enabled
    EXPECT_EQ(read_at<int32_t>(b, row::timer_at(2) + 1), 3);                    // parameter
    EXPECT_EQ(read_at<int32_t>(b, row::timer_at(2) + 5), 1'000'000'000);        // period never
    EXPECT_EQ(read_at<int64_t>(b, row::timer_at(2) + 37 + 8), 16'957'775'139'901'646);
    // One line event and the four armed machine timers; the seven unarmed ones are saved in their
    // rows but not listed.
    EXPECT_EQ(read_at<uint32_t>(b, row::listed_count_at), 5u);
    const size_t e = row::first_entry_at;
    // An index of -1 marks a line event, whose 45-byte row follows it: 4 + 45 = 49 bytes. A
    // machine timer's entry is the 4-byte index alone, so the next ones lie at 49, 53, 57 and 61.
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
    // Saving must not change what it saves.
    EXPECT_EQ(a.save(), saved);

    rig b;
    // Makes the load replace state that really differs, including timers that have fired and
    // records that have run.
    for (int i = 0; i < 7; ++i) b.s.run_slice();   // somewhere else entirely
    std::string why;
    ASSERT_TRUE(b.load(saved, &why)) << why;
    EXPECT_EQ(b.save(), saved);
    // The logs belong to the test and are not in the stream. The other rig has run nothing yet, so
    // both now start empty and can be compared after the 40 slices.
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
    // Delivers the reset event from the constructor, so the line event set next is the only one in
    // the saved state.
    a.s.run_slice();
    a.cpus[0].rec.set_line_state(2, line_hold);   // pending in the saved state
    const std::vector<uint8_t> saved = a.save();

    rig b;
    for (int i = 0; i < 3; ++i) b.cpus[0].rec.set_line_state(i + 4, line_assert);   // three pending
    ASSERT_TRUE(b.load(saved));
    size_t temporaries = 0;
    for (board_timer* t = b.s.active_head; t; t = t->next) temporaries += t->temporary;
    EXPECT_EQ(temporaries, 1u);
    // The constructor's reset event and the three above make four; the loaded state needs one,
    // which leaves 4 - 1 = 3 free.
    EXPECT_EQ(b.s.free_timers.size(), 3u);   // four were pending, one is reused
    b.s.run_slice();
    EXPECT_EQ(b.cpus[0].line_calls, (std::vector<std::pair<int, int>>{{2, 1}}));
}

// One overwrite in a good stream. Only the low bytes of the value are copied, as many as the width
// says, which relies on a little-endian host.
struct mutation {
    const char* name;
    size_t at;
    int64_t value;
    int width;   // bytes written
};

// The offsets assume the power-on stream, whose list is a line event and then indices 10, 4, 2 and
// 0. Writing 4 over the 10 lists timer 4 twice; giving timer 4 an expiry past 1 s puts it behind
// timer 2, which follows it at about 17 ms. Timer 0 comes last, so 4,000 s there leaves the order
// intact and tests the distance alone. Timer 7 was never armed, yet its period is checked too.
const mutation mutations[] = {
    {"timer count 12", row::timer_count_at, 12, 4},
    {"timer count 10", row::timer_count_at, 10, 4},
    {"active index past the timers", row::first_entry_at + 49, 11, 4},
    {"a timer listed twice", row::first_entry_at + 49, 4, 4},
    {"queue count 33", row::queue_count_at(1, 20), 33, 4},
    {"queue count -1", row::queue_count_at(2, 0), -1, 4},
    {"empty active list", row::listed_count_at, 0, 4},
    {"active count beyond the stream", row::listed_count_at, 0xffffffff, 4},
    {"quantum 0", 17, 0, 8},
    {"quantum 1 attosecond", 17, 1, 8},
    {"quantum just under a microsecond", 17, 999'999'999'999, 8},
    {"base attoseconds 10^18", 8, 1'000'000'000'000'000'000, 8},
    {"base never", 0, 1'000'000'000, 4},
    {"local time negative attoseconds", row::record_at(0) + 18 + 8, -5, 8},
    {"listed timer never", row::timer_at(2) + 37, 1'000'000'000, 4},
    {"listed timers out of order", row::timer_at(4) + 37, 1, 4},
    {"listed timer an age away", row::timer_at(0) + 37, 4000, 4},
    {"line event on line 35", row::first_entry_at + 12, 35, 4},
    {"line event on line -1", row::first_entry_at + 12, -1, 4},
    {"line event expiry malformed", row::first_entry_at + 32 + 8, -1, 8},
    {"machine timer period malformed", row::timer_at(7) + 5 + 8, 1'000'000'000'000'000'000, 8},
};

TEST(SchedulerState, MalformedStatesAreRefusedUntouched) {
    rig src;
    const std::vector<uint8_t> good = src.save();
    for (const auto& m : mutations) {
        rig r;
        // Moves the target away from the power-on state, so a partly applied load would show in
        // its saved bytes.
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
    // One rig takes every cut in turn, since each refusal must leave it as it was. It has run no
    // slice while the source has, so their states differ.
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
    // The whole stream loads into the same rig, so the refusals came from the missing bytes and
    // not from the contents.
    EXPECT_TRUE(r.load(good));
}

// ---- what keeps the scheduler moving ----

struct field_write {
    size_t at;
    int64_t value;
    int width;
};

// Offsets in a record: suspension, pending suspension, eat, pending eat, local time.
constexpr size_t suspension_at = 0, pending_at = 4, eat_at = 8, pending_eat_at = 9, local_atto_at = 26;
constexpr int64_t slice = sixtieth_attoseconds;

// The rig as the board saves itself between frames: a few slices run, no change waiting, the
// sound CPU held in reset and eating its time, "esp" suspended and eating, one line event of
// the main CPU waiting in the active list.
std::vector<uint8_t> between_frames(rig& r) {
    for (int i = 0; i < 3; ++i) r.s.run_slice();
    // Set after the last slice, so that the event is still undelivered when the state is saved.
    r.cpus[0].rec.set_line_state(2, line_hold);
    return r.save();
}

// Puts copies of the first active entry (a line event) in front of it.
void add_line_events(std::vector<uint8_t>& b, uint32_t copies) {
    // Copied out first, because inserting into the vector moves the bytes it would be read from.
    const std::vector<uint8_t> event(b.begin() + row::first_entry_at, b.begin() + row::first_entry_at + 49);
    for (uint32_t i = 0; i < copies; ++i) b.insert(b.begin() + row::first_entry_at, event.begin(), event.end());
    // The count must grow with the entries, or the loader would stop reading before the end of the
    // list.
    write_at<uint32_t>(b, row::listed_count_at, read_at<uint32_t>(b, row::listed_count_at) + copies);
}

TEST(SchedulerState, RecordsAndTimersThatWouldStallItAreRefused) {
    rig src;
    const std::vector<uint8_t> good = between_frames(src);
    // What the tests below start from, checked against the rig rather than the loader.
    ASSERT_EQ(read_at<uint8_t>(good, 16), 0);                                   // no change waiting
    ASSERT_EQ(read_at<uint32_t>(good, row::record_at(1) + suspension_at), suspend_reset);
    ASSERT_EQ(read_at<uint8_t>(good, row::record_at(1) + eat_at), 1);
    ASSERT_EQ(read_at<uint32_t>(good, row::record_at(2) + suspension_at), suspend_disabled);
    ASSERT_EQ(read_at<int32_t>(good, row::first_entry_at), -1);
    ASSERT_EQ(read_at<int32_t>(good, 0), 0);                                    // base within the first second
    const int64_t base = read_at<int64_t>(good, 8);
    // Leaves room for the cases that write base + 2 * slice + 1 as attoseconds: below 10^18 the
    // value stays well formed, so the check under test is the one that refuses it.
    ASSERT_LT(base + 3 * slice, 1'000'000'000'000'000'000);
    const size_t machine_entry = row::first_entry_at + 49;
    const int32_t machine_index = read_at<int32_t>(good, machine_entry);
    // A negative index would be another line event, and the index picks the timer row that a case
    // below overwrites.
    ASSERT_GE(machine_index, 0);

    struct stall_case {
        const char* name;
        std::vector<field_write> writes;
        uint32_t extra_line_events;
        const char* message;   // a part of the message that names the check
    };
    // Each case breaks one rule and keeps the others. Where a suspension is changed with no change
    // waiting, its pending copy is written too, or the check that compares them would answer
    // first. The largest list is 11 machine timers and 16 events on each of 35 lines of 3 records,
    // 11 + 1,680 = 1,691, so the last case claims 1,692.
    const stall_case cases[] = {
        {"esp would run with nothing to run it",
         {{row::record_at(2) + suspension_at, 0, 4}, {row::record_at(2) + pending_at, 0, 4}}, 0, "nothing runs it"},
        {"esp suspension 0 while its pending one is 0x10 and no change waits",
         {{row::record_at(2) + suspension_at, 0, 4}}, 0, "differs from its pending"},
        {"esp pending 0 with a change waiting", {{16, 1, 1}, {row::record_at(2) + pending_at, 0, 4}}, 0, "nothing runs it"},
        {"esp pending only the one-slice reason",
         {{16, 1, 1}, {row::record_at(2) + pending_at, suspend_one_slice, 4}}, 0, "nothing runs it"},
        {"sound CPU held without eating its time",
         {{row::record_at(1) + eat_at, 0, 1}, {row::record_at(1) + pending_eat_at, 0, 1}}, 0, "without keeping pace"},
        {"main CPU suspended without eating its time",
         {{row::record_at(0) + suspension_at, suspend_disabled, 4}, {row::record_at(0) + pending_at, suspend_disabled, 4}}, 0,
         "without keeping pace"},
        {"main CPU two slices and an attosecond ahead", {{row::record_at(0) + local_atto_at, base + 2 * slice + 1, 8}}, 0,
         "too far ahead"},
        {"a machine timer due before the base time", {{row::timer_at(machine_index) + 45, base - 1, 8}}, 0,
         "expiry is out of range"},
        {"a line event disabled", {{row::first_entry_at + 48, 0, 1}}, 0, "disabled"},
        {"a line event due two slices and an attosecond ahead", {{row::first_entry_at + 40, base + 2 * slice + 1, 8}}, 0,
         "due later"},
        {"an event queued on a line with no line event", {{row::queue_count_at(0, 5), 1, 4}}, 0, "nothing delivers"},
        {"seventeen line events on one line", {}, 16, "more than 16 line events"},
        {"a base time a day short of never", {{0, 1'000'000'000 - 86'400 + 1, 4}}, 0, "base time is out of range"},
        {"more active timers than the board holds", {{row::listed_count_at, 11 + 3 * 35 * 16 + 1, 4}}, 0, "at most 1691"},
    };
    for (const stall_case& c : cases) {
        rig r;
        r.s.run_slice();
        const std::vector<uint8_t> before = r.save();
        std::vector<uint8_t> bad = good;
        for (const field_write& w : c.writes) std::memcpy(bad.data() + w.at, &w.value, size_t(w.width));
        // Comes after the writes, whose offsets are those of the unextended stream; inserting
        // entries shifts whatever follows them.
        add_line_events(bad, c.extra_line_events);
        std::string why;
        EXPECT_FALSE(r.load(bad, &why)) << c.name;
        // A refusal alone is not enough: another check could have caught the state for a different
        // reason.
        EXPECT_NE(why.find(c.message), std::string::npos) << c.name << ": " << why;
        EXPECT_EQ(r.save(), before) << c.name;
    }
}

// The most line events one line can have: they load, and the first to fire delivers the queue.
TEST(SchedulerState, SixteenLineEventsOnOneLineLoadAndDeliverOnce) {
    rig src;
    std::vector<uint8_t> b = between_frames(src);
    // With the event already there this makes 16, the limit; the refusal case above adds 16 and
    // reaches 17.
    add_line_events(b, 15);
    rig r;
    std::string why;
    ASSERT_TRUE(r.load(b, &why)) << why;
    // All sixteen events survive the load, in order, though the line's queue holds a single entry.
    EXPECT_EQ(r.save(), b);
    r.cpus[0].line_calls.clear();
    EXPECT_TRUE(r.s.run_slice());
    // The first event empties the queue, so the other fifteen fire with nothing left to deliver.
    EXPECT_EQ(r.cpus[0].line_calls, (std::vector<std::pair<int, int>>{{2, 1}}));
}

}  // namespace

