#include "base/scheduler.h"

#include <cstdio>

// ---- timers ----

// Both ways of arming a timer end here: now is the scheduler's time, at the new expiry.
[[gnu::always_inline]] inline void board_timer::arm(emu_time now, emu_time at, int32_t new_param,
                                                    emu_time new_period) {
    board_scheduler& s = *owner;
    if (s.firing == this) s.rearmed = 1;
    param = new_param;
    enabled = 1;
    start = now;
    const emu_time was = expire;
    expire = at;
    period = new_period;
    if (linked && !emu_time_is_never(expire) && !(expire < was)) {
        // Every timer before it on the list expires no later than it now does, so its place
        // is where it is or further on: a timer re-armed from its own expiry, as a rule.
        s.move_later(this);
    } else {
        s.unlink(this);
        if (!emu_time_is_never(expire)) {
            s.insert_active(this);
        } else {
            s.push_inactive(this);
        }
    }
    if (s.active_head == this) s.cut_slice();
}

void board_timer::schedule(emu_time delay, int32_t new_param, emu_time new_period) {
    if (delay.seconds < 0) delay = emu_time_zero;
    const emu_time now = owner->now();
    arm(now, emu_time_add(now, delay), new_param, new_period);   // never when either is
}

// The same expiry as schedule from the delay when - now: a time already passed is now.
void board_timer::schedule_at(emu_time when, int32_t new_param, emu_time new_period) {
    const emu_time now = owner->now();
    arm(now, when < now ? now : when, new_param, new_period);
}

void board_timer::enable(bool on) {
    if (enabled == static_cast<uint8_t>(on)) return;
    enabled = on;
    owner->unlink(this);
    if (on && !emu_time_is_never(expire)) {
        owner->insert_active(this);
    } else {
        owner->push_inactive(this);
    }
}

emu_time board_timer::remaining() const {
    if (!enabled || emu_time_is_never(expire)) return emu_time_never;
    const emu_time now = owner->now();
    if (expire <= now) return emu_time_zero;
    return emu_time_sub(expire, now);
}

// ---- lists ----

void board_scheduler::unlink(board_timer* t) {
    board_timer*& head = t->linked ? active_head : inactive_head;
    // A recycled one-shot timer sits on neither list: no links and not a head.
    if (t->prev) {
        t->prev->next = t->next;
    } else if (head == t) {
        head = t->next;
    }
    if (t->next) t->next->prev = t->prev;
    t->next = t->prev = nullptr;
    t->linked = 0;
}

void board_scheduler::insert_active(board_timer* t) {
    board_timer* before = nullptr;
    for (board_timer* after = active_head; after && !(t->expire < after->expire); after = after->next) {
        before = after;
    }
    link_active_after(before, t);
}

// t->next expires no later than t.
void board_scheduler::move_later_past_next(board_timer* t) {
    board_timer* before = t->next;   // the last timer that expires no later than t
    for (board_timer* n = before->next; n && !(t->expire < n->expire); n = n->next) before = n;
    unlink(t);
    link_active_after(before, t);
}

void board_scheduler::link_active_after(board_timer* before, board_timer* t) {
    board_timer* after = before ? before->next : active_head;
    t->prev = before;
    t->next = after;
    if (before) {
        before->next = t;
    } else {
        active_head = t;
    }
    if (after) after->prev = t;
    t->linked = 1;
}

void board_scheduler::push_inactive(board_timer* t) {
    t->prev = nullptr;
    t->next = inactive_head;
    if (inactive_head) inactive_head->prev = t;
    inactive_head = t;
    t->linked = 0;
}

// ---- scheduler ----

void board_scheduler::init() {
    base = emu_time_zero;
    active_head = inactive_head = nullptr;
    firing = nullptr;
    rearmed = 0;
    fire_time = emu_time_zero;
    suspend_changed = 1;
    execute_list = executing = nullptr;
    registered.clear();
    quantum = 0;
    quantum_seen_ = 0;
    quantum_time_ = emu_time_zero;
    free_timers.clear();
    owned_.clear();
}

board_timer* board_scheduler::allocate_timer() {
    owned_.push_back(std::make_unique<board_timer>());
    // The free list can hold every timer, so recycling never allocates inside a slice; it grows
    // by doubling, so making n timers reserves about log n times, not n.
    if (free_timers.capacity() < owned_.size()) free_timers.reserve(2 * owned_.size());
    board_timer* t = owned_.back().get();
    t->owner = this;
    return t;
}

board_timer* board_scheduler::take_free_timer() {
    if (free_timers.empty()) return allocate_timer();
    board_timer* t = free_timers.back();
    free_timers.pop_back();
    return t;
}

board_timer* board_scheduler::create_timer(timer_callback callback, void* user, int32_t id) {
    board_timer* t = allocate_timer();
    t->callback = callback;
    t->user = user;
    t->id = id;
    t->period = emu_time_never;
    t->start = now();
    t->expire = emu_time_never;
    push_inactive(t);
    return t;
}

board_timer* board_scheduler::add_one_shot_timer(timer_callback callback, void* user, int32_t param,
                                                 int32_t id) {
    board_timer* t = take_free_timer();
    t->callback = callback;
    t->user = user;
    t->param = param;
    t->id = id;
    t->enabled = 1;
    t->temporary = 1;
    t->period = emu_time_never;
    t->start = t->expire = now();
    insert_active(t);
    if (active_head == t) cut_slice();
    return t;
}

void board_scheduler::cut_slice() {
    execute_state* e = executing;
    if (!e || !e->cycle_counter) return;
    const int32_t left = *e->cycle_counter;
    e->stolen_cycles += left;
    e->cycles_requested -= left;
    *e->cycle_counter -= left;
}

void board_scheduler::rebuild_execute_list() {
    execute_state* head = nullptr;
    execute_state** tail = &head;
    for (int pass = 0; pass < 2; ++pass) {
        const bool want_suspended = pass == 1;
        for (execute_state* e : registered) {
            if ((e->suspension != 0) != want_suspended) continue;
            *tail = e;
            tail = &e->next;
        }
    }
    *tail = nullptr;
    execute_list = head;
}

void board_scheduler::apply_pending_suspensions() {
    bool changed = false;
    for (execute_state* e = execute_list; e; e = e->next) {
        if (e->suspension != e->pending_suspension) changed = true;
        e->suspension = e->pending_suspension;
        e->pending_suspension &= ~suspend_one_slice;
        e->eat = e->pending_eat;
    }
    // The flag stays set after a change so that the next slice looks again.
    if (changed) {
        rebuild_execute_list();
    } else {
        suspend_changed = 0;
    }
}

namespace {

// How far a target lies ahead of a record's time, as a pass counts it, or a negative count when
// the target is the earlier. Within one second that is the difference of the attoseconds. Whole
// seconds are not counted: a record never lags the target by a second or more, because records
// that cannot run eat their time.
inline int64_t lead_of(emu_time target, emu_time local) {
    int64_t delta = target.attoseconds - local.attoseconds;
    if (target.seconds == local.seconds) return delta;
    if (target.seconds < local.seconds) return -1;
    if (delta < 0) delta += attoseconds_per_second;
    return delta;
}

// Whether a record that runs or eats would be run again, or have its time moved, by a pass to
// the target.
inline bool short_of(const execute_state& e, emu_time target) {
    if (e.attoseconds_per_cycle == 0) return e.local_time < target;
    return lead_of(target, e.local_time) >= static_cast<int64_t>(e.attoseconds_per_cycle);
}

// t moved on by a record's cycles: the common case, a count below one second that carries into
// no new second, is one multiply and one add.
inline void advance(emu_time& t, const execute_state& e, int64_t cycles) {
    if (cycles > 0 && static_cast<uint64_t>(cycles) < e.clock) {
        const int64_t atto = t.attoseconds + cycles * static_cast<int64_t>(e.attoseconds_per_cycle);
        if (atto < attoseconds_per_second) {
            t.attoseconds = atto;
            return;
        }
    }
    t = emu_time_add(t, e.cycles_to_time(cycles));
}

}  // namespace

// Each record's answer to left_short is taken in its turn, as nothing later in the pass moves
// its time or its suspension.
[[gnu::always_inline]] inline uint8_t board_scheduler::run_records(const emu_time full) {
    ++slices_run;
    uint8_t r = 0;
    emu_time target = full;
    for (execute_state* e = execute_list; e; e = e->next) run_record(*e, target, full, r);
    executing = nullptr;
    base = target;
    return r;
}

// A record the turn leaves alone is within a cycle of the target or does not run at all: it is
// short of the full target only when an earlier record pulled the target back.
[[gnu::always_inline]] inline void board_scheduler::run_record(execute_state& e, emu_time& target, const emu_time full,
                                                               uint8_t& r) {
    if (e.suspension != 0 && !e.eat) return;
    const int64_t delta = lead_of(target, e.local_time);
    if (delta < 0) {
        if ((r & pulled_back) && short_of(e, full)) r |= left_short;
        return;
    }
    if (e.attoseconds_per_cycle == 0) {
        e.local_time = target;
        if (r & pulled_back) r |= left_short;
        return;
    }
    if (static_cast<uint64_t>(delta) < e.attoseconds_per_cycle) {
        if ((r & pulled_back) && short_of(e, full)) r |= left_short;
        return;
    }
    const uint64_t wide = (static_cast<uint64_t>(delta) >> e.shift) / e.divisor;
    const int32_t cycles = wide > INT32_MAX ? INT32_MAX : static_cast<int32_t>(wide);
    e.cycles_requested = cycles;

    int64_t ran = cycles;
    if (e.suspension == 0) {
        e.stolen_cycles = 0;
        executing = &e;
        if (e.cycle_counter) *e.cycle_counter = cycles;
        if (e.run_callback) e.run_callback(e.user);
        const int64_t left = e.cycle_counter ? *e.cycle_counter : 0;
        ran = int64_t{cycles} - (left + e.stolen_cycles);
        if (ran < 0) ran = 0;
    }
    e.total_cycles += static_cast<uint64_t>(ran);
    advance(e.local_time, e, ran);
    // A CPU that stopped early pulls the later ones back to where it stopped, never behind the base.
    if (e.local_time < target) {
        r |= pulled_back;
        if (base < e.local_time) {
            target = e.local_time;
        } else {
            target = base;
            r |= stalled;
        }
    }
    if (lead_of(full, e.local_time) >= static_cast<int64_t>(e.attoseconds_per_cycle)) r |= left_short;
}

// Built into run_slice, which ends with it on every slice.
[[gnu::always_inline]] inline bool board_scheduler::fire_due_timers() {
    uint32_t same_time = 0;   // firings in a row at one fire time
    while (active_head && active_head->expire <= base) {
        board_timer* t = active_head;
        if (t->expire != fire_time) {
            same_time = 0;
        } else if (++same_time >= max_firings_at_one_time) {
            firing = nullptr;
            return false;
        }
        const bool was_enabled = t->enabled;
        if (emu_time_is_never(t->period) || t->period == emu_time_zero) t->enabled = 0;
        ++timers_fired;
        rearmed = 0;
        firing = t;
        fire_time = t->expire;
        if (was_enabled && t->callback) {
            t->callback(t->user, t->param);
            if (rearmed) continue;   // the callback placed it; its period does not apply
        }
        if (t->temporary) {
            unlink(t);
            t->callback = nullptr;
            free_timers.push_back(t);
            continue;
        }
        t->start = t->expire;
        t->expire = emu_time_add(t->expire, t->period);
        if (t->linked && t->enabled && !emu_time_is_never(t->expire) && !(t->expire < t->start)) {
            // A period moves it no earlier: a bit clock's next half, as a rule.
            move_later(t);
        } else {
            unlink(t);
            if (t->enabled && !emu_time_is_never(t->expire)) {
                insert_active(t);
            } else {
                push_inactive(t);
            }
        }
    }
    firing = nullptr;
    return true;
}

bool board_scheduler::fire_expired_timers() { return fire_due_timers(); }

bool board_scheduler::run_slice() { return run_one_slice(); }

// The loop keeps the slice's work inline: a slice a sample long costs little more than the call.
bool board_scheduler::run_slices(const uint8_t& stop, emu_time limit, uint32_t max_slices) {
    for (uint32_t n = 0; n < max_slices && !stop; ++n) {
        // A slice runs up to the first timer due: when that lies past the limit, it is not run.
        const board_timer* first = active_head;
        if (!first || limit < first->expire) break;
        if (!run_one_slice()) return false;
        if (!stop && (limit < base || emu_time_is_never(base))) break;
    }
    return true;
}

// The target of the next pass in a slice that began at start: the first expiry, or a quantum
// on when that comes first.
[[gnu::always_inline]] inline emu_time board_scheduler::next_target(emu_time start) const {
    // With no timer armed a slice is one quantum long.
    emu_time target = active_head ? active_head->expire : emu_time_add(start, quantum_time_);
    // Whether it may lie more than a quantum ahead: within one second the difference tells
    // without a sum; across seconds, a target in a later second may.
    const bool far = target.seconds == base.seconds ? target.attoseconds - base.attoseconds > quantum_seen_
                                                    : base.seconds < target.seconds;
    if (quantum_seen_ > 0 && far) {
        const emu_time step = emu_time_add(base, quantum_time_);
        if (step < target) target = step;
    }
    return target;
}

// Built into run_slice and run_slices.
[[gnu::always_inline]] inline bool board_scheduler::run_one_slice() {
    if (!execute_list) rebuild_execute_list();
    if (quantum != quantum_seen_) {
        quantum_seen_ = quantum;
        quantum_time_ = emu_time_from_attoseconds(quantum > 0 ? quantum : 0);
    }
    const emu_time start = base;
    uint32_t still = 0;   // passes in a row that left the base time where it was
    emu_time target = next_target(start);
    while (base < target) {
        if (suspend_changed) apply_pending_suspensions();
        const uint8_t p = run_records(target);
        if (!(p & pulled_back)) {
            // The base is at the target.
            still = 0;
            target = next_target(start);
            continue;
        }
        if (!(p & stalled)) {
            still = 0;
        } else if (++still >= max_passes_without_progress) {
            return false;
        }
        // A record that ended short of the target pulled the base back: the next pass goes to
        // the same target, and when it would run none (each record is within a cycle of it),
        // only the base moves.
        if (merge_quiet_passes && !(p & left_short) && !suspend_changed) {
            // The rule: the target is the first expiry. The next pass would go there again, as
            // the quantum on from this base lies no nearer than it did from the base the target
            // was chosen at; and the timer, due at the new base, ends the slice.
            if (active_head && active_head->expire == target) {
                ++quiet_passes_merged;
                base = target;
                break;
            }
            const emu_time next = next_target(start);
            if (next == target) {
                ++quiet_passes_merged;
                base = target;
                still = 0;
                target = next_target(start);
                continue;
            }
            target = next;
            continue;
        }
        target = next_target(start);
    }
    return fire_due_timers();
}
