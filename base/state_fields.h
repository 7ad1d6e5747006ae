// A field walk lists the fields of one saved row once, in stream order, to a visitor: the
// writer saves them, the reader loads them, and the recorder notes where each lies in the row
// and how wide it is, so that whoever needs the row's byte layout (the state fuzzer, the tests
// that corrupt one field) reads it from the walk rather than keeping its own numbers.
//
// A walk calls `v.field(x)` for a field saved as its raw bytes (an array whole) and
// `v.time(t)` for an emu_time (seconds, four zero bytes, attoseconds).
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "base/emu_time.h"
#include "base/state_io.h"

struct field_writer {
    state_writer& w;
    template <typename T> void field(const T& v) { w.put(v); }
    void time(const emu_time& t) { save_emu_time(w, t); }
};

// A read past the end zero-fills and sets the reader's failed flag, as state_reader does.
struct field_reader {
    state_reader& r;
    template <typename T> void field(T& v) { r.get(v); }
    void time(emu_time& t) { t = load_emu_time(r); }
};

// `count` fields of `width` bytes each from `at`: an array's elements are one span.
struct field_span {
    size_t at;
    size_t width;
    size_t count;
    const void* source;   // the walked field's address, for span_of
    size_t end() const { return at + width * count; }
};

struct field_recorder {
    size_t at = 0;   // the row's length once walked
    std::vector<field_span> fields;

    template <typename T> void field(const T& v) {
        if constexpr (std::is_array_v<T>)
            fields.push_back({at, sizeof(std::remove_all_extents_t<T>), sizeof(T) / sizeof(std::remove_all_extents_t<T>), &v});
        else
            fields.push_back({at, sizeof(T), 1, &v});
        at += sizeof(T);
    }
    // As save_emu_time lays it out: the seconds, four zero bytes, the attoseconds.
    void time(const emu_time& t) {
        field(t.seconds);
        at += 4;
        field(t.attoseconds);
    }
    // The span the walk gave the field at `member` (an address inside the walked object), or
    // null when the walk passed no such field.
    const field_span* span_of(const void* member) const {
        for (const field_span& f : fields)
            if (f.source == member) return &f;
        return nullptr;
    }
    // Where that span begins, or SIZE_MAX when there is none.
    size_t where_is(const void* member) const {
        const field_span* f = span_of(member);
        return f ? f->at : SIZE_MAX;
    }
};
