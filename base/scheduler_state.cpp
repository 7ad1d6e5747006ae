// The scheduler's part of the board state. Loading stages every value, checks everything that
// indexes, counts or bounds a loop, and only then replaces the live timers and records.
#include <cstdio>
#include <vector>

#include "base/scheduler.h"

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

void save_timer_fields(state_writer& w, const board_timer& t) {
    w.put(t.enabled);
    w.put(t.param);
    save_emu_time(w, t.period);
    save_emu_time(w, t.start);
    save_emu_time(w, t.expire);
}

bool fail(char* message, size_t size, const char* text) {
    std::snprintf(message, size, "%s", text);
    return false;
}

// What makes every pass of the scheduler either move the base time on or fire a timer, for one
// loaded record: the (suspension, eat) pair in force at the next pass (the pending one when a
// change waits to be applied, else the current one, which then equals the pending one), and the
// pair in force once the pending one-slice reason has lapsed, each either running with a run
// callback to take its cycles or suspended and eating its time. A record that would run with
// nothing to run it never advances, and each pass is pulled back to it.
bool record_keeps_pace(const execute_state& x, bool change_waits, char* message, size_t size) {
    if (!change_waits && ((x.suspension & ~suspend_one_slice) != x.pending_suspension ||
                          x.eat != x.pending_eat)) {
        std::snprintf(message, size, "The %s record's suspension differs from its pending one with no change waiting.",
                      x.tag);
        return false;
    }
    struct pair {
        uint32_t suspension;
        uint8_t eat;
    };
    const pair in_force[2] = {
        {change_waits ? x.pending_suspension : x.suspension, change_waits ? x.pending_eat : x.eat},
        {x.pending_suspension & ~suspend_one_slice, x.pending_eat},
    };
    for (const pair& p : in_force) {
        if (p.suspension == 0 && !x.run_callback) {
            std::snprintf(message, size, "The %s record would run, but nothing runs it.", x.tag);
            return false;
        }
        if (p.suspension != 0 && !p.eat) {
            std::snprintf(message, size, "The %s record is suspended without keeping pace.", x.tag);
            return false;
        }
    }
    return true;
}

}  // namespace

void board_scheduler::save_state(state_writer& w, board_timer* const* machine_timers,
                                 uint32_t timer_count) const {
    save_emu_time(w, base);
    w.put(suspend_changed);
    w.put(static_cast<uint64_t>(quantum));
    for (const execute_state* e : registered) e->save_state(w);

    w.put(timer_count);
    for (uint32_t i = 0; i < timer_count; ++i) save_timer_fields(w, *machine_timers[i]);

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
        uint32_t kind = 0;
        for (size_t k = 0; k < registered.size(); ++k) {
            if (registered[k] == t->user) kind = static_cast<uint32_t>(k);
        }
        w.put(t->id);
        w.put(kind);
        w.put(t->param);
        save_emu_time(w, t->start);
        save_emu_time(w, t->expire);
        w.put(t->enabled);
    }
}

bool board_scheduler::load_state(state_reader& r, board_timer* const* machine_timers,
                                 uint32_t timer_count, char* message, size_t message_size) {
    // A line event's owner kind: a registered record, anything past them the last one.
    const auto record_of = [&](uint32_t kind) -> size_t { return kind < registered.size() ? kind : registered.size() - 1; };
    const emu_time new_base = load_emu_time(r);
    const uint8_t new_suspend_changed = r.take<uint8_t>();
    const uint64_t new_quantum = r.take<uint64_t>();
    if (r.failed) return fail(message, message_size, "The scheduler state is cut short.");
    if (!emu_time_is_valid_point(new_base) || emu_time_is_never(new_base)) {
        return fail(message, message_size, "The scheduler's base time is malformed.");
    }
    if (new_base.seconds > latest_base_seconds) {
        return fail(message, message_size, "The scheduler's base time is out of range.");
    }
    if (new_quantum < shortest_quantum || new_quantum >= static_cast<uint64_t>(attoseconds_per_second)) {
        return fail(message, message_size, "The scheduler's quantum is out of range.");
    }
    const emu_time latest_ahead =
        emu_time_add(new_base, emu_time_from_attoseconds(int64_t(slices_ahead * new_quantum)));

    // Records are staged as whole copies: their callbacks and links stay as they are.
    std::vector<execute_state> records;
    records.reserve(registered.size());
    for (const execute_state* e : registered) {
        records.push_back(*e);
        execute_state& x = records.back();
        if (!x.load_state(r, message, message_size)) return false;
        // Every slice brings each record to within one of its cycles of the base; one further
        // behind would catch up up to a second of cycles in a single slice.
        if (r.failed) continue;
        if (x.attoseconds_per_cycle != 0 && x.local_time < new_base &&
            !(emu_time_sub(new_base, x.local_time) < emu_time{0, int64_t(x.attoseconds_per_cycle)})) {
            std::snprintf(message, message_size, "The %s record's local time lies behind the scheduler's.", x.tag);
            return false;
        }
        if (latest_ahead < x.local_time) {
            std::snprintf(message, message_size, "The %s record's local time lies too far ahead of the scheduler's.",
                          x.tag);
            return false;
        }
        if (!record_keeps_pace(x, new_suspend_changed != 0, message, message_size)) return false;
    }

    const uint32_t saved_count = r.take<uint32_t>();
    if (r.failed) return fail(message, message_size, "The scheduler state is cut short.");
    if (saved_count != timer_count) {
        std::snprintf(message, message_size, "The state holds %u timers where %u were expected.",
                      saved_count, timer_count);
        return false;
    }
    std::vector<timer_fields> timers(timer_count);
    for (timer_fields& f : timers) {
        r.get(f.enabled);
        r.get(f.param);
        f.period = load_emu_time(r);
        f.start = load_emu_time(r);
        f.expire = load_emu_time(r);
        if (!emu_time_is_valid_point(f.period) || !emu_time_is_valid_point(f.start) ||
            !emu_time_is_valid_point(f.expire)) {
            if (r.failed) break;
            return fail(message, message_size, "A timer's times are malformed.");
        }
    }

    const uint32_t listed = r.take<uint32_t>();
    if (r.failed) return fail(message, message_size, "The scheduler state is cut short.");
    if (listed == 0) return fail(message, message_size, "The state has no timer armed.");
    // Each machine timer at most once, and at most the limit of line events on every line.
    const uint64_t most_listed =
        uint64_t(timer_count) + uint64_t(registered.size()) * exec_line_count * exec_line_event_limit;
    if (listed > most_listed) {
        std::snprintf(message, message_size, "The state lists %u active timers where the board holds at most %llu.",
                      listed, static_cast<unsigned long long>(most_listed));
        return false;
    }
    // Every entry takes at least its four-byte index, which bounds the count by the stream.
    if (listed > r.remaining() / 4) return fail(message, message_size, "The scheduler state is cut short.");

    const emu_time farthest = emu_time_add(new_base, {farthest_expiry_seconds, 0});
    std::vector<active_entry> entries(listed);
    std::vector<uint8_t> listed_machine(timer_count, 0);
    // Line events per record and line.
    std::vector<uint8_t> line_events(registered.size() * exec_line_count, 0);
    for (uint32_t n = 0; n < listed; ++n) {
        active_entry& a = entries[n];
        r.get(a.index);
        if (r.failed) return fail(message, message_size, "The scheduler state is cut short.");
        if (a.index >= 0) {
            if (static_cast<uint32_t>(a.index) >= timer_count) {
                std::snprintf(message, message_size, "An active timer index (%d) is out of range.",
                              static_cast<int>(a.index));
                return false;
            }
            if (listed_machine[a.index]) {
                return fail(message, message_size, "A timer is listed twice as active.");
            }
            listed_machine[a.index] = 1;
            a.fields = timers[a.index];
        } else {
            r.get(a.id);
            r.get(a.kind);
            r.get(a.fields.param);
            a.fields.start = load_emu_time(r);
            a.fields.expire = load_emu_time(r);
            r.get(a.fields.enabled);
            if (r.failed) return fail(message, message_size, "The scheduler state is cut short.");
            if (registered.empty()) {
                return fail(message, message_size, "A line event has no record to go to.");
            }
            if (a.fields.param < 0 || a.fields.param >= exec_line_count) {
                return fail(message, message_size, "A line event names a line that does not exist.");
            }
            if (!emu_time_is_valid_point(a.fields.start)) {
                return fail(message, message_size, "A line event's times are malformed.");
            }
            // Armed due at once and fired, at the latest, by the slice after the one that armed it.
            if (!a.fields.enabled) return fail(message, message_size, "A line event is disabled.");
            if (latest_ahead < a.fields.expire) {
                return fail(message, message_size, "A line event is due later than any CPU has run.");
            }
            uint8_t& count = line_events[record_of(a.kind) * exec_line_count + size_t(a.fields.param)];
            if (++count > exec_line_event_limit) {
                std::snprintf(message, message_size, "Line %d has more than %d line events waiting.",
                              static_cast<int>(a.fields.param), exec_line_event_limit);
                return false;
            }
        }
        const emu_time expire = a.fields.expire;
        // A slice fires every timer due by its end, so none lies before the base time.
        if (!emu_time_is_valid_point(expire) || emu_time_is_never(expire) || farthest < expire ||
            expire < new_base) {
            return fail(message, message_size, "An active timer's expiry is out of range.");
        }
        if (n > 0 && expire < entries[n - 1].fields.expire) {
            return fail(message, message_size, "The active timers are out of order.");
        }
    }
    if (r.failed) return fail(message, message_size, "The scheduler state is cut short.");
    // A line's first queued event arms the timer that delivers the queue; without one the
    // events would wait for ever.
    for (size_t k = 0; k < records.size(); ++k) {
        for (int line = 0; line < exec_line_count; ++line) {
            if (records[k].lines[line].queue_count > 0 && !line_events[k * exec_line_count + size_t(line)]) {
                std::snprintf(message, message_size, "The %s record's line %d holds events that nothing delivers.",
                              records[k].tag, line);
                return false;
            }
        }
    }

    // Everything checked: commit.
    base = new_base;
    suspend_changed = new_suspend_changed;
    quantum = static_cast<int64_t>(new_quantum);
    for (size_t k = 0; k < registered.size(); ++k) *registered[k] = records[k];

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
        t->enabled = timers[i].enabled;
        t->param = timers[i].param;
        t->period = timers[i].period;
        t->start = timers[i].start;
        t->expire = timers[i].expire;
    }

    board_timer* tail = nullptr;
    for (const active_entry& a : entries) {
        board_timer* t;
        if (a.index >= 0) {
            t = machine_timers[a.index];
        } else {
            t = take_free_timer();
            t->callback = execute_state::restored_line_event_callback;
            t->user = registered[record_of(a.kind)];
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
        if (!listed_machine[i]) push_inactive(machine_timers[i]);
    }

    firing = nullptr;
    rearmed = 0;
    executing = nullptr;
    rebuild_execute_list();
    return true;
}
