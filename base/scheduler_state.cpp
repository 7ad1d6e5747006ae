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
    const emu_time new_base = load_emu_time(r);
    const uint8_t new_suspend_changed = r.take<uint8_t>();
    const uint64_t new_quantum = r.take<uint64_t>();
    if (r.failed) return fail(message, message_size, "The scheduler state is cut short.");
    if (!emu_time_is_valid_point(new_base) || emu_time_is_never(new_base)) {
        return fail(message, message_size, "The scheduler's base time is malformed.");
    }
    if (new_quantum < shortest_quantum || new_quantum >= static_cast<uint64_t>(attoseconds_per_second)) {
        return fail(message, message_size, "The scheduler's quantum is out of range.");
    }

    // Records are staged as whole copies: their callbacks and links stay as they are.
    std::vector<execute_state> records;
    records.reserve(registered.size());
    for (const execute_state* e : registered) {
        records.push_back(*e);
        execute_state& x = records.back();
        if (!x.load_state(r, message, message_size)) return false;
        // Every slice brings each record to within one of its cycles of the base; one further
        // behind would catch up up to a second of cycles in a single slice.
        if (!r.failed && x.attoseconds_per_cycle != 0 && x.local_time < new_base &&
            !(emu_time_sub(new_base, x.local_time) < emu_time{0, int64_t(x.attoseconds_per_cycle)})) {
            std::snprintf(message, message_size, "The %s record's local time lies behind the scheduler's.", x.tag);
            return false;
        }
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
    // Every entry takes at least its four-byte index, which bounds the count by the stream.
    if (listed > r.remaining() / 4) return fail(message, message_size, "The scheduler state is cut short.");

    const emu_time farthest = emu_time_add(new_base, {farthest_expiry_seconds, 0});
    std::vector<active_entry> entries(listed);
    std::vector<uint8_t> listed_machine(timer_count, 0);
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
        }
        const emu_time expire = a.fields.expire;
        if (!emu_time_is_valid_point(expire) || emu_time_is_never(expire) || farthest < expire) {
            return fail(message, message_size, "An active timer's expiry is out of range.");
        }
        if (n > 0 && expire < entries[n - 1].fields.expire) {
            return fail(message, message_size, "The active timers are out of order.");
        }
    }
    if (r.failed) return fail(message, message_size, "The scheduler state is cut short.");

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
            const size_t kind = a.kind < registered.size() ? a.kind : registered.size() - 1;
            t->callback = execute_state::restored_line_event_callback;
            t->user = registered[kind];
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
