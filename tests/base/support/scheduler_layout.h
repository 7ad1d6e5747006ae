// Where the scheduler's saved row puts its fields, worked out from the field sizes: the base
// time 16 bytes, a flag 1, the quantum 8; three records of 42 + 35 * 141 bytes (35 lines of 141);
// the timer count and eleven machine timers of 53 bytes; the count of listed timers, then 4 bytes
// per listed machine timer and 4 + 45 per listed line event. `Start` is where the row begins in
// the bytes a test holds. read_at and write_at take a field of a saved state as it lies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

template <size_t Start> struct scheduler_layout {
    static constexpr size_t record_size = 4977;
    static constexpr size_t record_at(int k) { return Start + 25 + record_size * k; }
    static constexpr size_t queue_count_at(int k, int line) { return record_at(k) + 42 + 141 * line + 9; }
    static constexpr size_t timer_count_at = Start + 25 + 3 * record_size;
    static constexpr size_t timer_at(int i) { return timer_count_at + 4 + 53 * i; }
    static constexpr size_t listed_count_at = timer_at(11);
    static constexpr size_t first_entry_at = listed_count_at + 4;
};

template <typename T> T read_at(const std::vector<uint8_t>& b, size_t at) {
    T v;
    std::memcpy(&v, b.data() + at, sizeof v);
    return v;
}
template <typename T> void write_at(std::vector<uint8_t>& b, size_t at, T v) {
    std::memcpy(b.data() + at, &v, sizeof v);
}
