// The board state as the board-state target mutates it: the whole payload less its three bulk
// memories (the RAMs, the ES5510's delay memory and the video's sprite buffer), some 50 KB of
// records in place of 2.7 MB. The bulk goes back in from the reference board's own state before
// each load; the load copies those memories as they are, so nothing is lost by not mutating them.
//
// The rows of fixed length are measured on the reference board, as the board's and the
// scheduler's walks lay them out; the two of variable length (the
// active timer list and the ES5505 frames not yet mixed) are walked in the bytes themselves, so
// the cut points follow a mutated list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "board/board_machine.h"

struct state_field {
    size_t at;      // in the stripped state
    size_t width;   // 1, 2, 4 or 8 bytes
};

struct state_span {
    size_t begin, end;   // in the stripped state
    const char* name;
};

class state_layout {
public:
    static constexpr int bulk_count = 3;

    // Measures the rows on a board and keeps its state's bulk memories. Aborts with a finding
    // when its own state does not walk to its length, since every later input would be misread.
    explicit state_layout(board_machine& m);

    // Where bulk memory k goes back into a stripped state, or SIZE_MAX from the first one that
    // lies past its end or behind a count the walk cannot follow.
    void find_cuts(const uint8_t* data, size_t size, size_t cuts[bulk_count]) const;
    // The stripped state with the reference's bulk memories put back: a payload to load.
    void rebuild(const uint8_t* data, size_t size, std::vector<uint8_t>& payload) const;
    // The same with the bulk memories of another whole payload (the one the stripped state was
    // cut from); false, with payload untouched, when that one's rows do not walk to them.
    bool rebuild_with_bulk_of(const uint8_t* data, size_t size, const uint8_t* whole, size_t whole_size,
                              std::vector<uint8_t>& payload) const;
    // A payload without its bulk memories; as it is when its rows do not walk to them.
    std::vector<uint8_t> strip(const std::vector<uint8_t>& payload) const { return strip(payload.data(), payload.size()); }
    std::vector<uint8_t> strip(const uint8_t* payload, size_t size) const;

    // The fields of the scheduler's rows, each execution record, timer and active-list entry.
    void scheduler_fields(const uint8_t* data, size_t size, std::vector<state_field>& out) const;
    // The devices' rows between the bulk memories, named for the finding messages.
    void device_spans(const uint8_t* data, size_t size, std::vector<state_span>& out) const;
    // The offset and length of the active-list entries, or false when the list cannot be walked.
    bool active_list(const uint8_t* data, size_t size, size_t& begin, size_t& end, uint32_t& count) const;
    size_t listed_at() const { return listed_at_; }
    // A listed line event: its index, then its row.
    size_t line_event_bytes() const { return rows_.listed_index + rows_.line_event; }
    // The scheduler's rows as its walk lays them out.
    const scheduler_state_layout& rows() const { return rows_; }
    // Which row a byte of a payload lies in, for the finding messages.
    const char* row_of_payload_byte(const std::vector<uint8_t>& payload, size_t at) const;

private:
    // Where each bulk memory begins in a whole payload (bulk_in) or goes back into a stripped
    // state, as find_cuts gives them.
    void bulk_offsets(const uint8_t* data, size_t size, bool bulk_in, size_t at[bulk_count]) const;
    void put_bulk_back(const uint8_t* data, size_t size, const uint8_t* const bulk[bulk_count],
                       std::vector<uint8_t>& payload) const;

    const scheduler_state_layout& rows_;
    size_t record_count_ = 0;
    size_t timer_count_ = 0;
    size_t listed_at_ = 0;
    // From the end of the active list: the CPU cores, the effects processor's cycle count, the
    // DUART, the ES5505 and the ES5510 up to its delay memory.
    size_t list_to_dram_ = 0;
    // The rest of the ES5510 and the EEPROM.
    size_t dram_to_ram_ = 0;
    // The board's latches and the audio path up to its count of pending frames.
    size_t ram_to_count_ = 0;
    // After the pending frames: the last rate poll, the frame times and counter, the video's
    // fields before its sprite buffer.
    size_t frames_to_sprites_ = 0;
    size_t bulk_length_[bulk_count] = {};
    std::vector<uint8_t> bulk_[bulk_count];
};
