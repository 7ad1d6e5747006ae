// Where the scheduler's saved row puts its fields, from the walk that saves it
// (board_scheduler::state_layout): the head, three records, the timer count and eleven machine
// timers, the count of listed timers, then 4 bytes per listed machine timer and the index and
// row of each listed line event. `Start` is where the row begins in the bytes a test holds.
// The byte figures themselves are held against the format once, in
// SchedulerState.RowsLieWhereTheFormatPutsThem. read_at and write_at take a field of a saved
// state as it lies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/scheduler.h"

template <size_t Start> struct scheduler_layout {
    static const scheduler_state_layout& rows() { return board_scheduler::state_layout(); }
    static size_t record_at(int k) { return Start + rows().head + rows().record * size_t(k); }
    static size_t queue_count_at(int k, int line) {
        return record_at(k) + rows().record_head + rows().line * size_t(line) + rows().line_queue_count;
    }
    // Each worked out from the rows alone: the initialisation of one template's static members
    // has no order, so none may read another.
    static inline const size_t timer_count_at = record_at(3);
    static size_t timer_at(int i) { return record_at(3) + 4 + rows().timer * size_t(i); }
    static inline const size_t listed_count_at = timer_at(11);
    static inline const size_t first_entry_at = timer_at(11) + 4;
};

template <typename T> T read_at(const std::vector<uint8_t>& b, size_t at) {
    T v;
    std::memcpy(&v, b.data() + at, sizeof v);
    return v;
}
template <typename T> void write_at(std::vector<uint8_t>& b, size_t at, T v) {
    std::memcpy(b.data() + at, &v, sizeof v);
}
