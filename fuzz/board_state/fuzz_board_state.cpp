// The board state as the game adapter loads it, on the one board the process builds: an accepted
// state must save, load again and save to the same bytes, and its next frame must end within a
// small multiple of a normal frame's work without the scheduler stalling. A refused one must
// leave a message. Either is a finding when it crashes.
//
// An input is a board state without its bulk memories (see state_layout.h), about 50 KB; the
// reference board's memories go back in before the load. The mutator knows the scheduler's rows
// (every execution record, timer and active-list field) and changes those most often, adds and
// removes active-list entries, and otherwise changes a few bytes of a device's row.
//
// An input that begins with the save-state container's magic is a container as the slot loader
// reads it (the committed seeds are such): its checksum is recomputed, so the mutations reach
// the checks behind it.
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "board/board_machine.h"
#include "frontend/frontend_state.h"
#include "frontend/states.h"
#include "fuzz/board_state/state_layout.h"
#include "fuzz/support/fuzz_support.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);

namespace {

frame_work limit;
std::unique_ptr<state_layout> layout;
std::vector<uint8_t> payload;
std::vector<uint8_t> again;
std::vector<uint8_t> twice;
std::vector<uint8_t> sealed;
std::vector<state_field> fields;
std::vector<state_span> spans;
// How many inputs the board took and ran a frame of, and how many it refused.
size_t accepted = 0;
size_t refused = 0;

void print_counts() { std::fprintf(stderr, "board_state: %zu states loaded and run, %zu refused\n", accepted, refused); }

constexpr uint64_t edges[] = {0,          1,          2,          0x10,       0x20,       0x7f,
                              0x80,       0xff,       0x100,      31,         32,         33,
                              34,         35,         0x7fff,     0x8000,     0xffff,     0x7fffffff,
                              0x80000000, 0xffffffff, 1'000'000'000, 0x0de0b6b3a7640000 /* 10^18 */,
                              0x0de0b6b3a763ffff, 16'666'666'666'666'666, 0x7fffffffffffffff,
                              0x8000000000000000, 0xffffffffffffffff};

// A new value for a field: an edge, the value of another field of the same width (a record's
// suspension given another's), a small step from its own, or anything.
uint64_t field_value(const uint8_t* data, const state_field& f, std::minstd_rand& random) {
    uint64_t now = 0;
    std::memcpy(&now, data + f.at, f.width);
    switch (random() % 4) {
    case 0: return edges[random() % std::size(edges)];
    case 1: {
        const state_field& other = fields[random() % fields.size()];
        if (other.width != f.width) return now ^ 1;
        uint64_t v = 0;
        std::memcpy(&v, data + other.at, other.width);
        return v;
    }
    case 2: return now + (random() % 33) - 16;
    default: return (uint64_t(random()) << 32) ^ random();
    }
}

void put_u32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
uint32_t get_u32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Adds a line event to the active list, or takes an entry out; the count follows.
size_t change_active_list(uint8_t* data, size_t size, size_t max_size, std::minstd_rand& random) {
    size_t begin, end;
    uint32_t listed;
    if (!layout->active_list(data, size, begin, end, listed)) return 0;
    std::vector<size_t> entries;
    for (size_t at = begin; at < end; at += int32_t(get_u32(data + at)) < 0 ? state_layout::line_event_bytes : 4)
        entries.push_back(at);
    if (random() % 2 == 0 && !entries.empty()) {
        const size_t k = random() % entries.size();
        const size_t at = entries[k];
        const size_t n = (k + 1 < entries.size() ? entries[k + 1] : end) - at;
        std::memmove(data + at, data + at + n, size - at - n);
        put_u32(data + layout->listed_at(), listed - 1);
        return size - n;
    }
    constexpr size_t n = state_layout::line_event_bytes;
    if (size + n > max_size) return 0;
    // Before a random entry, a copy of another line event or one of its own: a random record
    // and line, due at the base time.
    const size_t at = entries.empty() ? end : entries[random() % entries.size()];
    uint8_t event[n] = {};
    const auto copy_of = std::find_if(entries.begin(), entries.end(), [&](size_t e) { return int32_t(get_u32(data + e)) < 0; });
    if (copy_of != entries.end() && random() % 2 == 0) {
        std::memcpy(event, data + *copy_of, n);
    } else {
        put_u32(event, uint32_t(-1));
        put_u32(event + 4, 1);                       // id
        put_u32(event + 8, uint32_t(random() % 4));  // owner kind
        put_u32(event + 12, uint32_t(random() % 36));
        std::memcpy(event + 16, data + board_state_header_size, 16);   // start and expiry: the base time
        std::memcpy(event + 32, data + board_state_header_size, 16);
        event[48] = 1;
    }
    std::memmove(data + at + n, data + at, size - at);
    std::memcpy(data + at, event, n);
    put_u32(data + layout->listed_at(), listed + 1);
    return size + n;
}

size_t mutate_state(uint8_t* data, size_t size, size_t max_size, std::minstd_rand& random) {
    fields.clear();
    spans.clear();
    layout->scheduler_fields(data, size, fields);
    layout->device_spans(data, size, spans);
    const unsigned pick = random() % 16;
    if (pick < 9 && !fields.empty()) {
        // One to three scheduler fields.
        for (unsigned n = 1 + random() % 3; n > 0; --n) {
            const state_field& f = fields[random() % fields.size()];
            const uint64_t v = field_value(data, f, random);
            std::memcpy(data + f.at, &v, f.width);
        }
        return size;
    }
    if (pick < 11) {
        if (const size_t n = change_active_list(data, size, max_size, random)) return n;
    }
    if (pick < 15 && !spans.empty()) {
        // A few bytes of one device row, or an edge value written into it.
        const state_span& s = spans[random() % spans.size()];
        const size_t window = std::min<size_t>(1 + random() % 8, s.end - s.begin);
        const size_t at = s.begin + random() % (s.end - s.begin - window + 1);
        if (random() % 2) {
            LLVMFuzzerMutate(data + at, window, window);
        } else {
            const uint64_t v = edges[random() % std::size(edges)];
            std::memcpy(data + at, &v, window);
        }
        return size;
    }
    return LLVMFuzzerMutate(data, size, max_size);
}

void check_accepted_state(board_machine& m) {
    ++accepted;
    // Saved, it loads again and saves to the same bytes.
    m.save_state(again);
    std::string why;
    if (!m.load_state(again.data(), again.size(), why))
        fuzz_finding("the board refuses the state it saved after an accepted load: %s", why.c_str());
    m.save_state(twice);
    if (again.size() != twice.size() || std::memcmp(again.data(), twice.data(), again.size()) != 0) {
        const auto differs = std::mismatch(again.begin(), again.end(), twice.begin(), twice.end());
        const size_t at = size_t(differs.first - again.begin());
        fuzz_finding("an accepted state saves differently once loaded again, from byte %zu (%s)", at,
                     layout->row_of_payload_byte(again, at));
    }
    const frame_work w = run_counted_frame(m);
    if (m.stop_reason == board_machine::stalled_reason)
        fuzz_finding("an accepted state stalls the scheduler in its first frame");
    for (int i = 0; i < frame_work::kinds; ++i)
        if (w.counts[i] > limit.counts[i])
            fuzz_finding("the frame after the load: %llu %s, over the bound of %llu",
                         static_cast<unsigned long long>(w.counts[i]), frame_work_names[i],
                         static_cast<unsigned long long>(limit.counts[i]));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    board_machine& m = fuzz_board();
    limit = frame_work_limit(m);
    layout = std::make_unique<state_layout>(m);
    std::atexit(print_counts);
    return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size, unsigned seed) {
    std::minstd_rand random(seed);
    if (size < board_state_header_size || std::memcmp(data, board_state_magic, 4) != 0 || random() % 8 == 0)
        return LLVMFuzzerMutate(data, size, max_size);
    return mutate_state(data, size, max_size, random);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    board_machine& m = fuzz_board();
    char message[300] = "";
    if (size >= 4 && std::memcmp(data, board_state_magic, 4) == 0) {
        layout->rebuild(data, size, payload);
        if (!fe.game->check_game_state(payload.data(), payload.size(), message, sizeof message)) return 0;
        if (!fe.game->load_game_state(payload.data(), payload.size(), message, sizeof message)) {
            if (!message[0]) fuzz_finding("a refused state left no message");
            ++refused;
            return 0;
        }
        check_accepted_state(m);
        return 0;
    }
    if (size < 88) {
        load_state_container(data, size, message, sizeof message);
        return 0;
    }
    sealed.assign(data, data + size);
    put_le32(sealed.data() + size - 4, uint32_t(crc32(crc32(0, nullptr, 0), sealed.data(), uInt(size - 4))));
    if (load_state_container(sealed.data(), sealed.size(), message, sizeof message)) check_accepted_state(m);
    return 0;
}
