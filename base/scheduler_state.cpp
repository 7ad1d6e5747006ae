// The scheduler's part of the board state. Loading stages every value, checks everything that
// indexes, counts or bounds a loop, and only then replaces the live timers and records.
#include <vector>

#include "base/load_error.h"
#include "base/scheduler.h"
#include "base/state_fields.h"

namespace {

// A crafted expiry far in the future would make one slice walk quantum after quantum for ages;
// no timer on the board is armed anywhere near this far ahead.
constexpr int32_t farthest_expiry_seconds = 3600;

// The board slices by 1/60 s. A crafted quantum of a few attoseconds would make one frame take
// more slices than could ever run; one microsecond keeps a frame below 20,000.
constexpr uint64_t shortest_quantum = 1'000'000'000'000;

// A base time a day short of never: a board gets there only after some 31 years of running,
// and a later one would run out of time within a few frames.
constexpr int32_t latest_base_seconds = emu_time_never_seconds - 86'400;

// A record runs at most one slice past the base time plus the rest of its last instruction,
// and a line event is armed no later than that: both stay well inside two slices.
constexpr uint64_t slices_ahead = 2;

// A machine timer's row, and a listed line event's row after its index.
struct timer_fields {
    uint8_t enabled = 0;
    int32_t param = 0;
    emu_time period, start, expire;
};

struct active_entry {
    int32_t index = -1;
    int32_t id = 0;
    uint32_t kind = 0;
    timer_fields fields;
};

// The rows before the records.
struct head_fields {
    emu_time base;
    uint8_t suspend_changed = 0;
    uint64_t quantum = 0;
};

// The saved rows in stream order (base/state_fields.h). Each takes the staged row or a
// board_timer, whose fields have the same names.
template <typename Head, typename V> void walk_head(Head& h, V& v) {
    v.time(h.base);
    v.field(h.suspend_changed);
    v.field(h.quantum);
}

template <typename Timer, typename V> void walk_timer(Timer& t, V& v) {
    v.field(t.enabled);
    v.field(t.param);
    v.time(t.period);
    v.time(t.start);
    v.time(t.expire);
}

// A line event: its id, owner kind and line, then when it was armed, when it is due, and its
// enabled flag. Fields is a staged timer_fields or the board_timer itself, the id and kind
// beside it.
template <typename Id, typename Kind, typename Fields, typename V>
void walk_line_event(Id& id, Kind& kind, Fields& f, V& v) {
    v.field(id);
    v.field(kind);
    v.field(f.param);
    v.time(f.start);
    v.time(f.expire);
    v.field(f.enabled);
}

}  // namespace

// Everything the state holds, staged before anything is committed.
struct scheduler_stage {
    head_fields head;
    std::vector<execute_state> records;
    std::vector<timer_fields> timers;
    std::vector<active_entry> entries;
    std::vector<uint8_t> listed_machine;   // per machine timer
    std::vector<uint8_t> line_events;      // per record and line
};

namespace {

// What makes every pass of the scheduler either move the base time on or fire a timer, for one
// loaded record: the (suspension, eat) pair in force at the next pass (the pending one when a
// change waits to be applied, else the current one, which then equals the pending one), and the
// pair in force once the pending one-slice reason has lapsed, each either running with a run
// callback to take its cycles or suspended and eating its time. A record that would run with
// nothing to run it never advances, and each pass is pulled back to it.
bool record_keeps_pace(const execute_state& x, bool change_waits, char* message, size_t size) {
    if (!change_waits && ((x.suspension & ~suspend_one_slice) != x.pending_suspension ||
                          x.eat != x.pending_eat))
        return load_error(message, size, "The %s record's suspension differs from its pending one with no change waiting.",
                          x.tag);
    struct pair {
        uint32_t suspension;
        uint8_t eat;
    };
    const pair in_force[2] = {
        {change_waits ? x.pending_suspension : x.suspension, change_waits ? x.pending_eat : x.eat},
        {x.pending_suspension & ~suspend_one_slice, x.pending_eat},
    };
    for (const pair& p : in_force) {
        if (p.suspension == 0 && !x.run_callback)
            return load_error(message, size, "The %s record would run, but nothing runs it.", x.tag);
        if (p.suspension != 0 && !p.eat)
            return load_error(message, size, "The %s record is suspended without keeping pace.", x.tag);
    }
    return true;
}


// A line event's owner kind, as saved: the index of the record it serves.
uint32_t kind_of(const std::vector<execute_state*>& registered, const void* user) {
    uint32_t kind = 0;
    for (size_t k = 0; k < registered.size(); ++k)
        if (registered[k] == user) kind = static_cast<uint32_t>(k);
    return kind;
}

// The record a loaded owner kind names: a registered one, anything past them the last one.
// The loader refuses a line event before this when no record is registered.
size_t record_of(const std::vector<execute_state*>& registered, uint32_t kind) {
    return kind < registered.size() ? kind : registered.size() - 1;
}

// The base time and quantum, as read.
bool check_head(const head_fields& h, char* message, size_t size) {
    if (!emu_time_is_valid_point(h.base) || emu_time_is_never(h.base))
        return load_error(message, size, "The scheduler's base time is malformed.");
    if (h.base.seconds > latest_base_seconds) return load_error(message, size, "The scheduler's base time is out of range.");
    if (h.quantum < shortest_quantum || h.quantum >= static_cast<uint64_t>(attoseconds_per_second))
        return load_error(message, size, "The scheduler's quantum is out of range.");
    return true;
}

// The latest time any record or line event may lie at: two slices past the base.
emu_time latest_ahead_of(const head_fields& h) {
    return emu_time_add(h.base, emu_time_from_attoseconds(int64_t(slices_ahead * h.quantum)));
}

// A loaded record against the loaded base time.
bool check_record(const execute_state& x, const head_fields& h, char* message, size_t size) {
    // Every slice brings each record to within one of its cycles of the base; one further
    // behind would catch up up to a second of cycles in a single slice.
    if (x.attoseconds_per_cycle != 0 && x.local_time < h.base &&
        !(emu_time_sub(h.base, x.local_time) < emu_time{0, int64_t(x.attoseconds_per_cycle)}))
        return load_error(message, size, "The %s record's local time lies behind the scheduler's.", x.tag);
    if (latest_ahead_of(h) < x.local_time)
        return load_error(message, size, "The %s record's local time lies too far ahead of the scheduler's.", x.tag);
    return record_keeps_pace(x, h.suspend_changed != 0, message, size);
}

// A listed line event's own fields, counting it against its line's limit.
bool check_line_event(const active_entry& a, size_t record, scheduler_stage& s, char* message, size_t size) {
    if (a.fields.param < 0 || a.fields.param >= exec_line_count)
        return load_error(message, size, "A line event names a line that does not exist.");
    if (!emu_time_is_valid_point(a.fields.start)) return load_error(message, size, "A line event's times are malformed.");
    // Armed due at once and fired, at the latest, by the slice after the one that armed it.
    if (!a.fields.enabled) return load_error(message, size, "A line event is disabled.");
    if (latest_ahead_of(s.head) < a.fields.expire)
        return load_error(message, size, "A line event is due later than any CPU has run.");
    uint8_t& count = s.line_events[record * exec_line_count + size_t(a.fields.param)];
    if (++count > exec_line_event_limit)
        return load_error(message, size, "Line %d has more than %d line events waiting.", static_cast<int>(a.fields.param),
                          exec_line_event_limit);
    return true;
}

// Any listed timer's expiry, against the base time and the entry before it.
bool check_expiry(const scheduler_stage& s, uint32_t n, char* message, size_t size) {
    const emu_time expire = s.entries[n].fields.expire;
    const emu_time farthest = emu_time_add(s.head.base, {farthest_expiry_seconds, 0});
    // A slice fires every timer due by its end, so none lies before the base time.
    if (!emu_time_is_valid_point(expire) || emu_time_is_never(expire) || farthest < expire || expire < s.head.base)
        return load_error(message, size, "An active timer's expiry is out of range.");
    if (n > 0 && expire < s.entries[n - 1].fields.expire)
        return load_error(message, size, "The active timers are out of order.");
    return true;
}

// A line's first queued event arms the timer that delivers the queue; without one the events
// would wait for ever.
bool check_queues_delivered(const scheduler_stage& s, char* message, size_t size) {
    for (size_t k = 0; k < s.records.size(); ++k) {
        for (int line = 0; line < exec_line_count; ++line) {
            if (s.records[k].lines[line].queue_count > 0 && !s.line_events[k * exec_line_count + size_t(line)])
                return load_error(message, size, "The %s record's line %d holds events that nothing delivers.",
                                  s.records[k].tag, line);
        }
    }
    return true;
}

}  // namespace

void board_scheduler::save_state(state_writer& w, board_timer* const* machine_timers,
                                 uint32_t timer_count) const {
    field_writer v{w};
    const head_fields head{base, suspend_changed, static_cast<uint64_t>(quantum)};
    walk_head(head, v);
    for (const execute_state* e : registered) e->save_state(w);

    w.put(timer_count);
    for (uint32_t i = 0; i < timer_count; ++i) walk_timer(*machine_timers[i], v);

    uint32_t listed = 0;
    for (const board_timer* t = active_head; t; t = t->next) ++listed;
    w.put(listed);
    for (const board_timer* t = active_head; t; t = t->next) {
        int32_t index = -1;
        for (uint32_t i = 0; i < timer_count; ++i) {
            if (machine_timers[i] == t) index = static_cast<int32_t>(i);
        }
        w.put(index);
        if (index >= 0) continue;
        const uint32_t kind = kind_of(registered, t->user);
        walk_line_event(t->id, kind, *t, v);
    }
}

// The head, then each record read into a whole copy (its callbacks and links stay as they are)
// and checked against the head.
bool board_scheduler::stage_head_and_records(state_reader& r, scheduler_stage& s, char* message,
                                             size_t message_size) const {
    field_reader v{r};
    walk_head(s.head, v);
    if (r.failed) return load_error(message, message_size, "The scheduler state is cut short.");
    if (!check_head(s.head, message, message_size)) return false;
    s.records.reserve(registered.size());
    for (const execute_state* e : registered) {
        s.records.push_back(*e);
        execute_state& x = s.records.back();
        // A record cut short is refused by its own load, so one accepted was read whole.
        if (!x.load_state(r, message, message_size) || !check_record(x, s.head, message, message_size)) return false;
    }
    return true;
}

// The machine timers' rows; only their times are checked here, the rest as they are listed.
bool board_scheduler::stage_timers(state_reader& r, uint32_t timer_count, scheduler_stage& s, char* message,
                                   size_t message_size) const {
    const uint32_t saved_count = r.take<uint32_t>();
    if (r.failed) return load_error(message, message_size, "The scheduler state is cut short.");
    if (saved_count != timer_count)
        return load_error(message, message_size, "The state holds %u timers where %u were expected.", saved_count,
                          timer_count);
    field_reader v{r};
    s.timers.resize(timer_count);
    for (timer_fields& f : s.timers) {
        walk_timer(f, v);
        if (r.failed) return load_error(message, message_size, "The scheduler state is cut short.");
        if (!emu_time_is_valid_point(f.period) || !emu_time_is_valid_point(f.start) ||
            !emu_time_is_valid_point(f.expire))
            return load_error(message, message_size, "A timer's times are malformed.");
    }
    return true;
}

// The active list: its count bounded before anything is sized by it, then each entry, a machine
// timer's index or a line event's row, checked as it is read.
bool board_scheduler::stage_active_list(state_reader& r, uint32_t timer_count, scheduler_stage& s, char* message,
                                        size_t message_size) const {
    const uint32_t listed = r.take<uint32_t>();
    if (r.failed) return load_error(message, message_size, "The scheduler state is cut short.");
    if (listed == 0) return load_error(message, message_size, "The state has no timer armed.");
    // Each machine timer at most once, and at most the limit of line events on every line.
    const uint64_t most_listed = uint64_t(timer_count) + most_line_events();
    if (listed > most_listed)
        return load_error(message, message_size, "The state lists %u active timers where the board holds at most %llu.",
                          listed, static_cast<unsigned long long>(most_listed));
    // Every entry takes at least its four-byte index, which bounds the count by the stream.
    if (listed > r.remaining() / 4) return load_error(message, message_size, "The scheduler state is cut short.");

    field_reader v{r};
    s.entries.resize(listed);
    s.listed_machine.assign(timer_count, 0);
    s.line_events.assign(registered.size() * exec_line_count, 0);
    for (uint32_t n = 0; n < listed; ++n) {
        active_entry& a = s.entries[n];
        r.get(a.index);
        if (r.failed) return load_error(message, message_size, "The scheduler state is cut short.");
        if (a.index >= 0) {
            if (static_cast<uint32_t>(a.index) >= timer_count)
                return load_error(message, message_size, "An active timer index (%d) is out of range.",
                                  static_cast<int>(a.index));
            if (s.listed_machine[a.index]) return load_error(message, message_size, "A timer is listed twice as active.");
            s.listed_machine[a.index] = 1;
            a.fields = s.timers[a.index];
        } else {
            walk_line_event(a.id, a.kind, a.fields, v);
            if (r.failed) return load_error(message, message_size, "The scheduler state is cut short.");
            if (registered.empty()) return load_error(message, message_size, "A line event has no record to go to.");
            if (!check_line_event(a, record_of(registered, a.kind), s, message, message_size)) return false;
        }
        if (!check_expiry(s, n, message, message_size)) return false;
    }
    return check_queues_delivered(s, message, message_size);
}

bool board_scheduler::load_state(state_reader& r, board_timer* const* machine_timers,
                                 uint32_t timer_count, char* message, size_t message_size) {
    scheduler_stage s;
    if (!stage_head_and_records(r, s, message, message_size) || !stage_timers(r, timer_count, s, message, message_size) ||
        !stage_active_list(r, timer_count, s, message, message_size))
        return false;
    commit(s, machine_timers, timer_count);
    return true;
}

// Everything checked: the staged rows replace the live ones.
void board_scheduler::commit(const scheduler_stage& s, board_timer* const* machine_timers, uint32_t timer_count) {
    base = s.head.base;
    suspend_changed = s.head.suspend_changed;
    quantum = static_cast<int64_t>(s.head.quantum);
    for (size_t k = 0; k < registered.size(); ++k) *registered[k] = s.records[k];

    // Pending line-event timers go back to the free list; every list is rebuilt from the state.
    while (active_head) {
        board_timer* t = active_head;
        unlink(t);
        if (t->temporary) {
            t->callback = nullptr;
            free_timers.push_back(t);
        }
    }
    while (inactive_head) unlink(inactive_head);

    for (uint32_t i = 0; i < timer_count; ++i) {
        board_timer* t = machine_timers[i];
        unlink(t);
        t->enabled = s.timers[i].enabled;
        t->param = s.timers[i].param;
        t->period = s.timers[i].period;
        t->start = s.timers[i].start;
        t->expire = s.timers[i].expire;
    }

    board_timer* tail = nullptr;
    for (const active_entry& a : s.entries) {
        board_timer* t;
        if (a.index >= 0) {
            t = machine_timers[a.index];
        } else {
            t = take_free_timer();
            t->callback = execute_state::restored_line_event_callback;
            t->user = registered[record_of(registered, a.kind)];
            t->id = a.id;
            t->param = a.fields.param;
            t->start = a.fields.start;
            t->expire = a.fields.expire;
            t->enabled = a.fields.enabled;
            t->temporary = 1;
            t->period = emu_time_never;
        }
        // Appended in the saved order, which is already the expiry order.
        link_active_after(tail, t);
        tail = t;
    }
    for (uint32_t i = 0; i < timer_count; ++i) {
        if (!s.listed_machine[i]) push_inactive(machine_timers[i]);
    }

    firing = nullptr;
    rearmed = 0;
    executing = nullptr;
    rebuild_execute_list();
}

const scheduler_state_layout& board_scheduler::state_layout() {
    static const scheduler_state_layout layout = [] {
        scheduler_state_layout l;
        field_recorder head, accounting, line, timer, event;
        static const head_fields some_head;
        static const execute_state some_record;
        static const timer_fields some_timer;
        static const active_entry some_event;
        walk_head(some_head, head);
        walk_record_accounting(some_record, accounting);
        walk_line(some_record.lines[0], line);
        walk_timer(some_timer, timer);
        walk_line_event(some_event.id, some_event.kind, some_event.fields, event);
        l.head = head.at;
        l.record_head = accounting.at;
        l.line = line.at;
        l.record = l.record_head + exec_line_count * l.line;
        l.line_queue_count = line.where_is(&some_record.lines[0].queue_count);
        l.timer = timer.at;
        l.listed_index = sizeof some_event.index;
        l.line_event = event.at;
        l.head_fields = head.fields;
        l.accounting_fields = accounting.fields;
        l.line_fields = line.fields;
        l.timer_fields = timer.fields;
        l.line_event_fields = event.fields;
        return l;
    }();
    return layout;
}
