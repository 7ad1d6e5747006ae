/*
 * Finds where the three bulk memories sit in a serialized board state, so that they can be cut
 * out, put back, and the smaller fields between them located. The constructor measures the fixed
 * distances once and proves them on the reference board's own state; the const methods after it
 * rest on those numbers. Parts of variable length are read from the bytes: active_list walks the
 * timer entries, and bulk_offsets goes on from where it ends, across the pending frames to the
 * sprite buffer. Stripping and rebuilding share that one walk, with bulk_in telling it whether the
 * memories are present.
 */
#include "fuzz/board_state/state_layout.h"

#include <cstring>

#include "fuzz/devices/device_rows.h"
#include "fuzz/support/fuzz_support.h"

namespace {

// Marks a memory the walk did not reach. Test for it before adding a length, as the sum would wrap
// round to a small offset.
constexpr size_t none = SIZE_MAX;

// Copies the value out because rows follow one another at offsets that need not suit T's
// alignment. The caller checks that sizeof(T) bytes are there.
template <typename T> T read_at(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

}  // namespace

state_layout::state_layout(board_machine& m) : rows_(board_scheduler::state_layout()) {
    record_count_ = m.scheduler.registered.size();
    timer_count_ = m.timers.size();
    // The 4 is the timer count between the records and the timers. The result is the offset of the
    // active list's own count; its entries begin 4 bytes later.
    listed_at_ = board_state_header_size + rows_.head + record_count_ * rows_.record + 4 + timer_count_ * rows_.timer;

    // The ES5510's delay memory: where it lies in its record, found as the device fuzz target finds it.
    const device_row* esp = nullptr;
    for (size_t d = 0; d < fuzz_device_count; ++d)
        if (std::strcmp(fuzz_devices[d].name, "ES5510") == 0) esp = &fuzz_devices[d];
    if (!esp || !esp->bulk_at) fuzz_finding("the ES5510's row has no bulk memory");
    const size_t dram_in_esp = esp->bulk_at(m);

    // The distances between the rows of variable length and the bulk memories, measured on this
    // board's own state as the board's walk lays it out.
    const field_recorder spans = m.state_layout();
    const auto span = [&](const void* step) -> const field_span& {
        const field_span* f = spans.span_of(step);
        if (!f) fuzz_finding("the board state's walk does not name a row the layout reads");
        return *f;
    };
    // Only differences between these positions are kept, each taken on one side of a
    // variable-length row, so timers listed or frames pending on the board while it is measured
    // cancel out.
    const auto at = [&](const void* step) { return span(step).at; };
    const auto end_of = [&](const void* step) { return span(step).end(); };
    // The active list ends where the main CPU's image begins.
    list_to_dram_ = at(&m.esp) + dram_in_esp - at(&m.maincpu);
    bulk_length_[0] = esp->bulk_length;
    // One stretch from the start of work_ram to the end of pixel_ram, moved as a single block with
    // whatever the walk lays between them.
    bulk_length_[1] = end_of(&m.pixel_ram) - at(&m.work_ram);
    dram_to_ram_ = at(&m.work_ram) - (at(&m.esp) + dram_in_esp + bulk_length_[0]);
    ram_to_count_ = at(&m.audio) + audio_path::pending_count_at - end_of(&m.pixel_ram);
    bulk_length_[2] = pell_video::sprite_ram_bytes;
    const size_t sprite_tail = sizeof(sprite_list_entry) * pell_video::sprite_list_capacity + 4;
    // After the frames not yet mixed: the last rate poll, the frame times and counter, and the
    // video's fields before its sprite buffer.
    const size_t after_frames = audio_path::state_size(0) - audio_path::pending_count_at - sizeof(uint64_t);
    // The first part finishes the audio row, less the 8-byte count that bulk_offsets steps over
    // itself. The second is found backwards from the video's end, which works because the sprite
    // list is counted at its full capacity.
    frames_to_sprites_ = after_frames + (end_of(&m.video) - sprite_tail - bulk_length_[2] - end_of(&m.audio));

    // Keep the reference's bulk memories, and check that its own state walks to its length.
    std::vector<uint8_t> payload;
    m.save_state(payload);
    size_t bulk_at[bulk_count];
    bulk_offsets(payload.data(), payload.size(), true, bulk_at);
    if (bulk_at[bulk_count - 1] == none) fuzz_finding("the reference state's rows do not walk");
    // After the rows, the video's record of what its last picture was drawn with.
    const size_t drawn = spans.at - end_of(&m.video);
    // Joins the offset walked from the bytes to the tail measured from the spans; a row missed by
    // either makes the sum differ from the real length.
    const size_t end = bulk_at[2] + bulk_length_[2] + sprite_tail + drawn;
    if (end != payload.size()) fuzz_finding("the board state's rows do not add up to its length");
    for (int k = 0; k < bulk_count; ++k)
        bulk_[k].assign(payload.begin() + ptrdiff_t(bulk_at[k]), payload.begin() + ptrdiff_t(bulk_at[k] + bulk_length_[k]));
    // Stripped and rebuilt, the reference is itself again.
    std::vector<uint8_t> again;
    // Has to come after bulk_ is filled, since rebuild takes the memories from there.
    const std::vector<uint8_t> stripped = strip(payload);
    rebuild(stripped.data(), stripped.size(), again);
    if (again != payload) fuzz_finding("a stripped board state does not rebuild to itself");
}

// An entry with a negative index is a line event and carries its row; any other is the index
// alone. The first check keeps each index read inside the data and ends the walk once the bytes
// run out, even for a count of 0xffffffff. The last check catches a final line event whose row
// runs past the end. On false, begin and end do not describe a usable list.
bool state_layout::active_list(const uint8_t* data, size_t size, size_t& begin, size_t& end, uint32_t& count) const {
    if (size < listed_at_ + 4) return false;
    count = read_at<uint32_t>(data + listed_at_);
    begin = end = listed_at_ + 4;
    // A count the bytes cannot hold is not walked: the load refuses it before it gets further.
    for (uint32_t n = 0; n < count; ++n) {
        if (end + 4 > size) return false;
        end += read_at<int32_t>(data + end) < 0 ? line_event_bytes() : rows_.listed_index;
    }
    return end <= size;
}

// Offsets ascend and are filled in order, so a found one means those before it were found too. An
// offset equal to size is accepted: a stripped state may end just where a memory goes back. With
// bulk_in, a memory's start is checked here but the last one's length is not, so callers check
// that themselves.
void state_layout::bulk_offsets(const uint8_t* data, size_t size, bool bulk_in, size_t at[bulk_count]) const {
    for (int k = 0; k < bulk_count; ++k) at[k] = none;
    size_t begin, p;
    uint32_t listed;
    if (!active_list(data, size, begin, p, listed)) return;
    const auto bulk = [&](int k) { return bulk_in ? bulk_length_[k] : 0; };
    p += list_to_dram_;
    if (p > size) return;
    at[0] = p;
    p += bulk(0) + dram_to_ram_;
    if (p > size) return;
    at[1] = p;
    p += bulk(1) + ram_to_count_;
    if (p + 8 > size) return;
    const uint64_t pending = read_at<uint64_t>(data + p);
    // Must come before the multiplication below, where a huge mutated count could wrap and leave p
    // at a plausible but wrong offset.
    if (pending > audio_path::max_pending_frames) return;
    p += sizeof(uint64_t) + pending * sizeof(es5505_frame) + frames_to_sprites_;
    if (p > size) return;
    at[2] = p;
}

void state_layout::find_cuts(const uint8_t* data, size_t size, size_t cuts[bulk_count]) const {
    bulk_offsets(data, size, false, cuts);
}

void state_layout::rebuild(const uint8_t* data, size_t size, std::vector<uint8_t>& payload) const {
    const uint8_t* bulk[bulk_count];
    for (int k = 0; k < bulk_count; ++k) bulk[k] = bulk_[k].data();
    put_bulk_back(data, size, bulk, payload);
}

bool state_layout::rebuild_with_bulk_of(const uint8_t* data, size_t size, const uint8_t* whole, size_t whole_size,
                                        std::vector<uint8_t>& payload) const {
    size_t at[bulk_count];
    bulk_offsets(whole, whole_size, true, at);
    const int last = bulk_count - 1;
    // Checking the last memory is enough: the walk reached its start, so the earlier ones end at
    // or before it. The return comes before payload is touched.
    if (at[last] == none || at[last] + bulk_length_[last] > whole_size) return false;
    const uint8_t* bulk[bulk_count];
    for (int k = 0; k < bulk_count; ++k) bulk[k] = whole + at[k];
    put_bulk_back(data, size, bulk, payload);
    return true;
}

// Copies the stretch up to each cut, then that memory. With size 250 and cuts at 100, 200 and
// none, the result is bytes 0-99, memory 0, bytes 100-199, memory 1, bytes 200-249. With no cuts
// it is a plain copy. data must not point into payload, which the resize may move.
void state_layout::put_bulk_back(const uint8_t* data, size_t size, const uint8_t* const bulk[bulk_count],
                                 std::vector<uint8_t>& payload) const {
    size_t cuts[bulk_count];
    find_cuts(data, size, cuts);
    size_t total = size;
    for (int k = 0; k < bulk_count; ++k)
        if (cuts[k] != none) total += bulk_length_[k];
    payload.resize(total);   // the caller's buffer keeps its capacity from one input to the next
    uint8_t* out = payload.data();
    size_t from = 0;
    for (int k = 0; k < bulk_count && cuts[k] != none; ++k) {
        std::memcpy(out, data + from, cuts[k] - from);
        out += cuts[k] - from;
        std::memcpy(out, bulk[k], bulk_length_[k]);
        out += bulk_length_[k];
        from = cuts[k];
    }
    if (size > from) std::memcpy(out, data + from, size - from);
}

std::vector<uint8_t> state_layout::strip(const uint8_t* payload, size_t size) const {
    size_t bulk_at[bulk_count];
    bulk_offsets(payload, size, true, bulk_at);
    const int last = bulk_count - 1;
    // All or nothing: unless all three memories are there in full, the input comes back whole.
    if (bulk_at[last] == none || bulk_at[last] + bulk_length_[last] > size) return {payload, payload + size};
    std::vector<uint8_t> out;
    size_t from = 0;
    for (int k = 0; k < bulk_count; ++k) {
        out.insert(out.end(), payload + from, payload + bulk_at[k]);
        from = bulk_at[k] + bulk_length_[k];
    }
    out.insert(out.end(), payload + from, payload + size);
    return out;
}

void state_layout::scheduler_fields(const uint8_t* data, size_t size, std::vector<state_field>& out) const {
    const auto add = [&](size_t at, size_t width) {
        // A field cut off by the end of the state is left out, so the mutator can write the full
        // width of any field it is given.
        if (at + width <= size) out.push_back({at, width});
    };
    // Each field the walk names; of a queue, only the first two events.
    const auto add_row = [&](size_t row_at, const std::vector<field_span>& fields) {
        for (const field_span& f : fields)
            for (size_t i = 0; i < f.count && i < 2; ++i) add(row_at + f.at + i * f.width, f.width);
    };
    const size_t s = board_state_header_size;
    add_row(s, rows_.head_fields);
    for (size_t k = 0; k < record_count_; ++k) {
        const size_t r = s + rows_.head + k * rows_.record;
        add_row(r, rows_.accounting_fields);
        for (size_t line = 0; line < exec_line_count; ++line) add_row(r + rows_.record_head + line * rows_.line, rows_.line_fields);
    }
    const size_t t = s + rows_.head + record_count_ * rows_.record;
    add(t, 4);   // timer count
    for (size_t i = 0; i < timer_count_; ++i) add_row(t + 4 + i * rows_.timer, rows_.timer_fields);
    // Added before the walk, so a count that makes the list unwalkable can still be picked and
    // changed again.
    add(listed_at_, 4);
    size_t begin, end;
    uint32_t listed;
    if (!active_list(data, size, begin, end, listed)) return;
    // Takes the same steps as active_list, whose success keeps these reads within the data.
    for (size_t at = begin; at < end;) {
        add(at, rows_.listed_index);
        if (read_at<int32_t>(data + at) >= 0) {
            at += rows_.listed_index;
            continue;
        }
        add_row(at + rows_.listed_index, rows_.line_event_fields);
        at += line_event_bytes();
    }
}

void state_layout::device_spans(const uint8_t* data, size_t size, std::vector<state_span>& out) const {
    size_t cuts[bulk_count];
    find_cuts(data, size, cuts);
    size_t begin, end;
    uint32_t listed;
    if (!active_list(data, size, begin, end, listed)) return;
    const char* names[bulk_count + 1] = {"CPU cores, DUART, ES5505 and ES5510 registers", "ES5510 latches and EEPROM",
                                         "latches, audio path, frame times and video", "sprite list and drawn record"};
    size_t from = end;
    // Each span runs to the next cut, or to the end of the state when there is none, which also
    // ends the loop. With the list ending at 100, cuts at 300, 340 and none, and size 900, the
    // spans are 100-300, 300-340 and 340-900. Empty ones are dropped, so the mutator has at least
    // one byte to change in each.
    for (int k = 0; k <= bulk_count; ++k) {
        const size_t to = k < bulk_count && cuts[k] != none ? cuts[k] : size;
        if (to > from) out.push_back({from, to, names[k]});
        if (k == bulk_count || cuts[k] == none) break;
        from = to;
    }
}

// Expects a whole payload, so the memories' lengths count in the offsets. If the list does not
// walk, everything from its count onward is reported as the list. Everything after the RAM shares
// the last name, the sprite buffer included.
const char* state_layout::row_of_payload_byte(const std::vector<uint8_t>& payload, size_t at) const {
    size_t begin, end;
    uint32_t listed;
    if (at < board_state_header_size) return "header";
    if (at < listed_at_) return "scheduler records and machine timers";
    if (!active_list(payload.data(), payload.size(), begin, end, listed) || at < end) return "active timer list";
    const size_t dram_at = end + list_to_dram_;
    if (at < dram_at) return "CPU cores, DUART, ES5505 or ES5510 registers";
    if (at < dram_at + bulk_length_[0]) return "ES5510 delay memory";
    const size_t ram_at = dram_at + bulk_length_[0] + dram_to_ram_;
    if (at < ram_at) return "ES5510 latches or EEPROM";
    if (at < ram_at + bulk_length_[1]) return "RAM";
    return "latches, audio path, frame times or video";
}
