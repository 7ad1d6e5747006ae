#include "fuzz/board_state/state_mutator.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);

namespace {

// The fields and spans of the state being changed, found again for every change.
std::vector<state_field> fields;
std::vector<state_span> spans;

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
size_t change_active_list(const state_layout& layout, uint8_t* data, size_t size, size_t max_size, std::minstd_rand& random) {
    size_t begin, end;
    uint32_t listed;
    if (!layout.active_list(data, size, begin, end, listed)) return 0;
    std::vector<size_t> entries;
    for (size_t at = begin; at < end; at += int32_t(get_u32(data + at)) < 0 ? layout.line_event_bytes() : layout.rows().listed_index)
        entries.push_back(at);
    if (random() % 2 == 0 && !entries.empty()) {
        const size_t k = random() % entries.size();
        const size_t at = entries[k];
        const size_t n = (k + 1 < entries.size() ? entries[k + 1] : end) - at;
        std::memmove(data + at, data + at + n, size - at - n);
        put_u32(data + layout.listed_at(), listed - 1);
        return size - n;
    }
    const size_t n = layout.line_event_bytes();
    if (size + n > max_size) return 0;
    // Before a random entry, a copy of another line event or one of its own: a random record
    // and line, due at the base time.
    const size_t at = entries.empty() ? end : entries[random() % entries.size()];
    std::vector<uint8_t> event(n);
    const auto copy_of = std::find_if(entries.begin(), entries.end(), [&](size_t e) { return int32_t(get_u32(data + e)) < 0; });
    if (copy_of != entries.end() && random() % 2 == 0) {
        std::memcpy(event.data(), data + *copy_of, n);
    } else {
        // The row's fields in the walk's order: id, owner kind, line, start (seconds, then
        // attoseconds), expiry (likewise), enabled.
        const std::vector<field_span>& f = layout.rows().line_event_fields;
        uint8_t* row = event.data() + layout.rows().listed_index;
        put_u32(event.data(), uint32_t(-1));
        put_u32(row + f[0].at, 1);
        put_u32(row + f[1].at, uint32_t(random() % 4));
        put_u32(row + f[2].at, uint32_t(random() % 36));
        // Start and expiry: the base time, the head's first 16 bytes.
        std::memcpy(row + f[3].at, data + board_state_header_size, 16);
        std::memcpy(row + f[5].at, data + board_state_header_size, 16);
        row[f[7].at] = 1;
    }
    std::memmove(data + at + n, data + at, size - at);
    std::memcpy(data + at, event.data(), n);
    put_u32(data + layout.listed_at(), listed + 1);
    return size + n;
}

}  // namespace

size_t mutate_stripped_state(const state_layout& layout, uint8_t* data, size_t size, size_t max_size,
                             std::minstd_rand& random) {
    fields.clear();
    spans.clear();
    layout.scheduler_fields(data, size, fields);
    layout.device_spans(data, size, spans);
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
        if (const size_t n = change_active_list(layout, data, size, max_size, random)) return n;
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
