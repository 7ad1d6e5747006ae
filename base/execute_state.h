// The execution record of one CPU-like device: its clock (base/cycle_clock.h), its suspension,
// its cycle accounting and local time, and its 35 input lines with their queues.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/cycle_clock.h"
#include "base/emu_time.h"
#include "base/state_fields.h"
#include "base/state_io.h"

class board_scheduler;

using exec_run_callback = void (*)(void* user);                       // run for the cycles in the counter
using exec_line_callback = void (*)(void* user, int line, int state);  // state 1 assert or hold, 0 clear
using exec_reset_callback = void (*)(void* user);

enum : uint32_t {
    suspend_reset = 0x02,          // held in reset; also the value a record gets at attach
    suspend_disabled = 0x10,       // a record that must never run
    suspend_one_slice = 0x20,      // dropped from the pending mask each time it is applied
};

enum : uint8_t { line_clear = 0, line_assert = 1, line_hold = 2 };

inline constexpr int exec_line_count = 35;
inline constexpr int exec_reset_line = 33;
inline constexpr int exec_queue_size = 32;
// The most line-event timers one line can have waiting between two slices. A line's first
// queued event arms one; another is armed only once 32 more events overflow the queue. A slice
// fires every timer due by its end, so the ones left waiting were armed past it: in the last
// instruction of a CPU that ran over the slice's end, and in what the next CPU runs up to that
// time, two instructions at most. An instruction makes fewer than 64 bus accesses (a MOVEM of
// every register, an exception's stacking) and an access changes a line at most 4 times (a
// DUART command that resets and enables a transmitter), so fewer than 512 events: 16 timers.
inline constexpr int exec_line_event_limit = 16;

struct cpu_line {
    int32_t number = 0;
    int32_t stored_vector = 0;    // sent with each new event
    int32_t current_vector = 0;   // of the event applied last
    uint8_t state = line_clear;
    int32_t queue_count = 0;
    int32_t queue[exec_queue_size] = {};  // each (vector << 8) | state
};

class execute_state : public cycle_clock {
public:
    // Sets the clock's rate, suspends the record until its reset and registers it.
    void attach(board_scheduler& scheduler, const char* tag, uint32_t clock);
    void set_callbacks(int32_t* counter, exec_run_callback run, exec_line_callback line,
                       exec_reset_callback reset, void* user_pointer);

    void reset();
    void suspend(uint32_t reasons, bool eat_time);
    void resume(uint32_t reasons);

    // Queues a line change; a zero-delay timer delivers it at the next slice boundary.
    void set_line_state(int line, int state);
    void flush_input_events(int line);
    static void line_event_callback(void* record, int32_t line);
    static void restored_line_event_callback(void* record, int32_t line);
    // The interrupt-acknowledge path: releases a held line and returns its vector.
    int32_t acknowledge_input_line(int line);
    void clear_line_vectors();

    // The accounting fields, then each line's vectors, state and queue (walk_record below).
    void save_state(state_writer& w) const;
    // Reads those fields into this record; false with a message when a queue count is out of
    // range or a time is malformed. Callers load into a copy and keep it only on success.
    bool load_state(state_reader& r, char* message, size_t message_size);

    board_scheduler* owner = nullptr;
    execute_state* next = nullptr;   // the scheduler's execute list
    const char* tag = "";
    uint32_t suspension = 0;
    uint32_t pending_suspension = 0;
    uint8_t eat = 0;
    uint8_t pending_eat = 0;
    int32_t* cycle_counter = nullptr;   // the CPU's own count of cycles left
    int32_t cycles_requested = 0;
    int32_t stolen_cycles = 0;
    uint64_t total_cycles = 0;
    emu_time local_time{};
    uint8_t disabled = 0;
    cpu_line lines[exec_line_count];
    exec_run_callback run_callback = nullptr;
    exec_line_callback line_callback = nullptr;
    exec_reset_callback reset_callback = nullptr;
    void* user = nullptr;

private:
    void note_suspend_change();
};

// An execution record's saved fields in stream order (base/state_fields.h): the accounting
// fields, then each line's row. Record and Line are the types or their const forms.
template <typename Record, typename V> void walk_record_accounting(Record& x, V& v) {
    v.field(x.suspension);
    v.field(x.pending_suspension);
    v.field(x.eat);
    v.field(x.pending_eat);
    v.field(x.total_cycles);
    v.time(x.local_time);
    v.field(x.cycles_requested);
    v.field(x.stolen_cycles);
}

template <typename Line, typename V> void walk_line(Line& l, V& v) {
    v.field(l.stored_vector);
    v.field(l.current_vector);
    v.field(l.state);
    v.field(l.queue_count);
    v.field(l.queue);
}

template <typename Record, typename V> void walk_record(Record& x, V& v) {
    walk_record_accounting(x, v);
    for (auto& l : x.lines) walk_line(l, v);
}
