// The board's event scheduler: timers sorted by expiry, and the CPUs' execution records run
// in turn up to the next due timer, in slices of at most one quantum.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/emu_time.h"
#include "base/execute_state.h"
#include "base/fast_path.h"
#include "base/state_fields.h"
#include "base/state_io.h"

class board_scheduler;
struct scheduler_stage;

using timer_callback = void (*)(void* user, int32_t param);

// Owned by the scheduler; devices keep the pointer create_timer returns.
class board_timer {
public:
    // Arms the timer delay from now, then every period (never or zero: once).
    void schedule(emu_time delay, int32_t param, emu_time period);
    // The same, due at when, or now when that has passed.
    void schedule_at(emu_time when, int32_t param, emu_time period);
    // Moves the timer between the lists; never shortens the running slice.
    void enable(bool on);
    // Never when disabled or unarmed, zero when already due.
    emu_time remaining() const;

    board_scheduler* owner = nullptr;
    board_timer* next = nullptr;
    board_timer* prev = nullptr;
    timer_callback callback = nullptr;
    void* user = nullptr;
    int32_t param = 0;
    uint8_t enabled = 0;
    uint8_t temporary = 0;
    uint8_t linked = 0;   // on the active list
    emu_time period = emu_time_never;
    emu_time start{};
    emu_time expire = emu_time_never;
    int32_t id = 0;

private:
    void arm(emu_time now, emu_time at, int32_t param, emu_time period);
};

// Where the scheduler's rows put their fields, from the walks that save and load them
// (base/state_fields.h): for the state fuzzer and the tests that corrupt one field.
struct scheduler_state_layout {
    size_t head = 0;               // base time, suspend-changed flag, quantum
    size_t record = 0;             // one execution record
    size_t record_head = 0;        // a record's accounting fields, before its first line
    size_t line = 0;               // one line's row
    size_t line_queue_count = 0;   // the queue count within a line's row
    size_t timer = 0;              // one machine timer's row
    size_t listed_index = 0;       // an active-list entry's index; all of a machine timer's entry
    size_t line_event = 0;         // a line event's row, after its index
    std::vector<field_span> head_fields, accounting_fields, line_fields, timer_fields, line_event_fields;
};

class board_scheduler {
public:
    // A pass leaves the base time where it was only when a CPU stopped at once: a timer due
    // at that moment ends the slice, and a suspension change takes effect at the next pass.
    // So a few such passes in a row are the most a board makes; this many is a stall.
    static constexpr uint32_t max_passes_without_progress = 64;
    // Every timer a board holds fires at most a few times at one instant (each machine timer,
    // each line event, the events their callbacks add); this many firings at one time is a
    // timer that keeps re-arming itself without delay.
    static constexpr uint32_t max_firings_at_one_time = 1u << 16;

    board_scheduler() { init(); }
    board_scheduler(const board_scheduler&) = delete;
    board_scheduler& operator=(const board_scheduler&) = delete;

    // Back to the empty state; every timer created so far is destroyed.
    void init();

    board_timer* create_timer(timer_callback callback, void* user, int32_t id);
    // A temporary timer due now; it fires at the end of the current slice, then is recycled.
    board_timer* add_one_shot_timer(timer_callback callback, void* user, int32_t param, int32_t id);

    // Inside a CPU's run: its local time plus the cycles it has used; otherwise the base time.
    emu_time now() const {
        const execute_state* e = executing;
        if (!e || !e->cycle_counter) return base;
        return emu_time_add(e->local_time, e->cycles_to_time(int64_t{e->cycles_requested} - *e->cycle_counter));
    }

    // False when the slice stopped because the board made no progress: passes that left the
    // base time where it was, or timers that kept firing at one instant (see the limits below).
    // A board that keeps its records as the loader checks them never gets there.
    bool run_slice();
    // Slices one after another, as long as stop stays 0 (a callback sets it), at most max_slices
    // of them: each only when the first timer due lies no later than limit, and none after a
    // slice that leaves the base time past limit. False when a slice made no progress.
    bool run_slices(const uint8_t& stop, emu_time limit, uint32_t max_slices);
    bool fire_expired_timers();
    void rebuild_execute_list();
    // Takes the executing CPU's remaining cycles away so it stops after the current instruction.
    void cut_slice();

    // The scheduler's rows of the board state: base time, suspend-changed flag, quantum, each
    // registered record, the machine timers, then the active list by machine-timer index or,
    // for a line-event timer, its fields and the index of the record it serves.
    void save_state(state_writer& w, board_timer* const* machine_timers, uint32_t timer_count) const;
    // All-or-nothing: on a malformed stream it returns false with a message and changes nothing.
    bool load_state(state_reader& r, board_timer* const* machine_timers, uint32_t timer_count,
                    char* message, size_t message_size);
    static const scheduler_state_layout& state_layout();
    // The most line events a state may list: on every line of every record, its limit of them.
    // The load refuses more; the largest state holds this many.
    uint64_t most_line_events() const { return uint64_t(registered.size()) * exec_line_count * exec_line_event_limit; }

    emu_time base{};
    board_timer* active_head = nullptr;    // ascending expiry, equal expiries in insertion order
    board_timer* inactive_head = nullptr;  // newest first
    board_timer* firing = nullptr;
    uint8_t rearmed = 0;
    emu_time fire_time{};
    uint8_t suspend_changed = 1;
    execute_state* execute_list = nullptr;
    execute_state* executing = nullptr;
    std::vector<execute_state*> registered;
    // Attoseconds; 0 means the first expiry alone bounds a slice. A slice takes it as it begins.
    int64_t quantum = 0;
    std::vector<board_timer*> free_timers; // fired one-shot timers, reused last in, first out

    // A pass that a CPU or an eating record ended short of its target, by less than a cycle
    // of its own, leaves the base there; the next pass, to the same target, finds every record
    // within a cycle of it and runs none. With this on (the default) the scheduler sees that
    // in the first pass and moves the base to the target without the second; off, it makes
    // the pass. Not part of the state.
    fast_path_switch merge_quiet_passes;
    // Work done since construction, for whoever measures it; not part of the state.
    uint64_t slices_run = 0;               // passes over the records, one per target time
    uint64_t quiet_passes_merged = 0;      // passes that merge_quiet_passes left out
    uint64_t timers_fired = 0;

    // List surgery shared with board_timer.
    void unlink(board_timer* t);
    void insert_active(board_timer* t);
    // An active timer whose expiry moved no earlier: from its place towards the tail. As a rule
    // the timer after it expires later still, and it stays where it is.
    void move_later(board_timer* t) {
        if (t->next && !(t->expire < t->next->expire)) move_later_past_next(t);
    }
    void link_active_after(board_timer* before, board_timer* t);   // before null: at the head
    void push_inactive(board_timer* t);

private:
    void move_later_past_next(board_timer* t);
    [[gnu::always_inline]] inline bool fire_due_timers();
    [[gnu::always_inline]] inline bool run_one_slice();
    board_timer* allocate_timer();
    board_timer* take_free_timer();   // the most recently freed, else a new one
    void apply_pending_suspensions();
    // What a pass over the records tells the slice's loop. A record that stops short of the
    // target pulls it back for the records after it, and the pass ends there.
    enum pass_result : uint8_t {
        pulled_back = 1,   // the base ends short of the full target
        stalled = 2,       // pulled back to the base: the base stays where it was
        left_short = 4,    // a record is a cycle or more of its own short of the full target
    };
    [[gnu::always_inline]] inline emu_time next_target(emu_time start) const;
    [[gnu::always_inline]] inline uint8_t run_records(emu_time full);
    // One record's turn.
    [[gnu::always_inline]] inline void run_record(execute_state& e, emu_time& target, emu_time full, uint8_t& r);
    // load_state's stages: each reads its rows into the stage and checks them, in stream order,
    // so a refused state names the first fault the stream holds; commit then cannot fail.
    bool stage_head_and_records(state_reader& r, scheduler_stage& s, char* message, size_t message_size) const;
    bool stage_timers(state_reader& r, uint32_t timer_count, scheduler_stage& s, char* message,
                      size_t message_size) const;
    bool stage_active_list(state_reader& r, uint32_t timer_count, scheduler_stage& s, char* message,
                           size_t message_size) const;
    void commit(const scheduler_stage& s, board_timer* const* machine_timers, uint32_t timer_count);

    std::vector<std::unique_ptr<board_timer>> owned_;
    // The quantum as a time, worked out again only when the quantum changes.
    int64_t quantum_seen_ = 0;
    emu_time quantum_time_{};
};
