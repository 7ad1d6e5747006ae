/*
 * Keeps the suspension reasons and input lines of a device the scheduler runs in slices. Suspend,
 * resume and reset edit pending fields, which the scheduler puts into effect before its next pass.
 * A line change is queued, then a timer has flush_input_events hand it to the line callback or,
 * for the reset line, turn it into a suspension or a reset. Attach must come first: line changes
 * are dropped while there is no owner.
 */
#include "base/execute_state.h"

#include <cstring>

#include "base/load_error.h"
#include "base/scheduler.h"

void execute_state::attach(board_scheduler& scheduler, const char* record_tag, uint32_t hz) {
    owner = &scheduler;
    tag = record_tag;
    set_rate(hz);
    suspension = suspend_reset;
    for (int n = 0; n < exec_line_count; ++n) lines[n].number = n;
    scheduler.registered.push_back(this);
}

void execute_state::set_callbacks(int32_t* counter, exec_run_callback run, exec_line_callback line,
                                  exec_reset_callback reset_cb, void* user_pointer) {
    cycle_counter = counter;
    run_callback = run;
    line_callback = line;
    reset_callback = reset_cb;
    user = user_pointer;
}

void execute_state::note_suspend_change() {
    if (!owner) return;
    owner->suspend_changed = 1;
    // Cuts the current run short so the change need not wait for its end: with 300 of 1000 cycles
    // left, the counter drops to 0 and 700 count as run.
    if (owner->executing == this) owner->cut_slice();
}

void execute_state::reset() {
    total_cycles = 0;
    if (disabled) {
        pending_suspension |= suspend_disabled;   // OR, so a second reset changes nothing
        pending_eat = 1;
    } else if (clock != 0) {
        pending_suspension = 0;
    } else {
        return;
    }
    note_suspend_change();
}

void execute_state::suspend(uint32_t reasons, bool eat_time) {
    pending_suspension |= reasons;
    // One flag serves all reasons, so the last call decides. Set, a suspended record's time
    // advances without its run callback; clear, its local time stands still.
    pending_eat = eat_time;
    note_suspend_change();
}

void execute_state::resume(uint32_t reasons) {
    pending_suspension &= ~reasons;
    note_suspend_change();
}

void execute_state::set_line_state(int line, int state) {
    if (line < 0 || line >= exec_line_count || !owner) return;
    cpu_line& l = lines[line];
    // A full queue is applied at once rather than losing the event.
    if (l.queue_count >= exec_queue_size) flush_input_events(line);
    // Vector 0x40 with line_assert is queued as 0x4001, which the flush splits again.
    l.queue[l.queue_count++] =
        static_cast<int32_t>((static_cast<uint32_t>(l.stored_vector) << 8) | (state & 0xff));
    // Later events need no timer, as one flush delivers the whole queue. A timer that finds the
    // queue already flushed does nothing.
    if (l.queue_count == 1) owner->add_one_shot_timer(line_event_callback, this, line, 1);
}

void execute_state::flush_input_events(int line) {
    if (line < 0 || line >= exec_line_count) return;
    cpu_line& l = lines[line];
    // Take the events out first: a callback may queue new ones on this line.
    int32_t events[exec_queue_size];
    int count = l.queue_count;
    if (count < 0) count = 0;
    if (count > exec_queue_size) count = exec_queue_size;
    std::memcpy(events, l.queue, sizeof(int32_t) * static_cast<size_t>(count));
    l.queue_count = 0;

    for (int i = 0; i < count; ++i) {
        const int32_t event = events[i];
        const uint8_t state = static_cast<uint8_t>(event & 0xff);
        // Set before the callback, so an acknowledge made from inside it sees this event's state
        // and vector.
        l.state = state;
        l.current_vector = event >> 8;
        if (line != exec_reset_line) {
            if (!line_callback) continue;
            if (state == line_assert || state == line_hold) {
                line_callback(user, line, 1);
            } else if (state == line_clear) {
                line_callback(user, line, 0);
            }
            continue;
        }
        if (state == line_assert) {
            // Held in reset, the CPU keeps pace without running.
            pending_suspension |= suspend_reset;
            pending_eat = 1;
            note_suspend_change();
            continue;
        }
        // The pending mask is tested, not the applied one, so an assert and release delivered in
        // the same flush still cause a reset.
        if (!(pending_suspension & suspend_reset)) continue;   // a release without an assert
        total_cycles = 0;
        if (disabled) {
            pending_suspension |= suspend_disabled;
            pending_eat = 1;
            note_suspend_change();
        } else if (clock != 0) {
            pending_suspension = 0;
            note_suspend_change();
        }
        if (reset_callback) reset_callback(user);
        clear_line_vectors();
        // Only the reset reason is lifted: a disabled record keeps suspend_disabled and stays
        // stopped.
        pending_suspension &= ~suspend_reset;
        note_suspend_change();
    }
}

void execute_state::line_event_callback(void* record, int32_t line) {
    static_cast<execute_state*>(record)->flush_input_events(line);
}

void execute_state::restored_line_event_callback(void* record, int32_t line) {
    static_cast<execute_state*>(record)->flush_input_events(line);
}

int32_t execute_state::acknowledge_input_line(int line) {
    if (line < 0 || line >= exec_line_count) return 0;
    cpu_line& l = lines[line];
    if (l.state == line_hold) {
        // Called directly rather than queued, so a held line drops at once; an asserted line stays
        // up until a clear event.
        if (line_callback) line_callback(user, line, 0);
        l.state = line_clear;
    }
    return l.current_vector;
}

void execute_state::clear_line_vectors() {
    for (cpu_line& l : lines) l.stored_vector = l.current_vector = 0;
}

void execute_state::save_state(state_writer& w) const {
    field_writer v{w};
    walk_record(*this, v);
}

bool execute_state::load_state(state_reader& r, char* message, size_t message_size) {
    field_reader v{r};
    walk_record_accounting(*this, v);
    // A short stream skips this check and is reported as cut short at the end.
    if (!r.failed && !emu_time_is_valid_point(local_time)) {
        return load_error(message, message_size, "The %s record's local time is malformed.", tag);
    }
    // Walks the lines in the order save_state wrote them, checking each count before the next row;
    // a full queue of 32 is accepted.
    for (cpu_line& l : lines) {
        walk_line(l, v);
        if (l.queue_count < 0 || l.queue_count > exec_queue_size) {
            return load_error(message, message_size, "The %s record's line %d holds %d queued events.", tag,
                              static_cast<int>(l.number), static_cast<int>(l.queue_count));
        }
    }
    if (r.failed) return load_error(message, message_size, "The %s record is cut short.", tag);
    return true;
}
