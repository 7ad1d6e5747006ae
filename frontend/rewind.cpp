#include "frontend/rewind.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frontend/audio.h"
#include "frontend/frontend_state.h"

static constexpr int32_t ring_capacity = 4096;
// States up to this size are compressed within the frame that captures them; a larger one is
// spread over the four frames until the next capture, so no single frame pays for all of it.
static constexpr uint64_t whole_capture_limit = 256 * 1024;
static constexpr int32_t frames_per_capture = 4;

static void drop_entry(int32_t place) {
    RewindRing& r = fe.rewind;
    r.bytes_used -= r.entry_sizes[place];
    r.entry_sizes[place] = 0;
    std::free(r.entries[place]);
    r.entries[place] = nullptr;
}

static void drop_oldest() {
    RewindRing& r = fe.rewind;
    drop_entry(r.head);
    r.head = (r.head + 1) % r.capacity;
    r.count--;
}

// Drops a capture still being compressed; the compressor and its buffer stay for the next one.
static void abandon_pending() {
    RewindPending& p = fe.rewind.pending;
    std::free(p.state);
    p.state = nullptr;
    p.size = p.fed = 0;
}

static void free_pending() {
    RewindPending& p = fe.rewind.pending;
    abandon_pending();
    if (p.stream) {
        deflateEnd(static_cast<z_stream*>(p.stream));
        std::free(p.stream);
    }
    std::free(p.out);
    p = RewindPending{};
}

void free_rewind() {
    RewindRing& r = fe.rewind;
    free_pending();
    if (r.entries)
        for (int32_t i = 0; i < r.capacity; i++) std::free(r.entries[i]);
    std::free(r.entries);
    std::free(r.entry_sizes);
    r = RewindRing{};
}

void reset_rewind() {
    int32_t rewinding = fe.rewind.rewinding;
    free_rewind();
    fe.rewind.rewinding = rewinding;
    if (!fe.settings.rewind) return;
    RewindRing& r = fe.rewind;
    r.entries = static_cast<RewindEntry**>(std::calloc(ring_capacity, sizeof(RewindEntry*)));
    r.entry_sizes = static_cast<uint64_t*>(std::calloc(ring_capacity, sizeof(uint64_t)));
    if (!r.entries || !r.entry_sizes) {
        free_rewind();
        return;
    }
    r.capacity = ring_capacity;
    r.budget = static_cast<uint64_t>(fe.settings.rewind_mb) << 20;
}

// The entry joins the ring in a block of exactly its size: the budget counts packed size + 8, so
// that is what each entry may hold.
static void commit(uint64_t raw_size, const uint8_t* packed, uint64_t packed_size) {
    RewindRing& r = fe.rewind;
    auto* e = static_cast<RewindEntry*>(std::malloc(packed_size + sizeof(RewindEntry)));
    if (!e) return;
    e->raw_size = static_cast<uint32_t>(raw_size);
    e->packed_size = static_cast<uint32_t>(packed_size);
    std::memcpy(e + 1, packed, packed_size);
    if (r.count == r.capacity) drop_oldest();
    int32_t place = (r.head + r.count) % r.capacity;
    r.entries[place] = e;
    r.entry_sizes[place] = packed_size + sizeof(RewindEntry);
    r.bytes_used += r.entry_sizes[place];
    r.count++;
    while (r.bytes_used > r.budget && r.count > 1) drop_oldest();
}

// Hands the compressor up to `bytes` more of the pending state; with the last of it the stream is
// finished and the entry committed. A failure drops the capture.
static void feed_pending(uint64_t bytes) {
    RewindPending& p = fe.rewind.pending;
    auto* z = static_cast<z_stream*>(p.stream);
    if (!p.state || !z) return;
    const uint64_t n = bytes < p.size - p.fed ? bytes : p.size - p.fed;
    const bool last = p.fed + n == p.size;
    z->next_in = p.state + p.fed;
    z->avail_in = static_cast<uInt>(n);
    z->next_out = p.out + z->total_out;
    const uint64_t room = p.out_capacity - z->total_out;
    z->avail_out = static_cast<uInt>(room < 0xFFFFFFFFu ? room : 0xFFFFFFFFu);
    const int rc = deflate(z, last ? Z_FINISH : Z_NO_FLUSH);
    p.fed += n;
    if (last ? rc != Z_STREAM_END : (rc != Z_OK && rc != Z_BUF_ERROR) || z->avail_in != 0) {
        abandon_pending();
        return;
    }
    if (last) {
        commit(p.size, p.out, z->total_out);
        abandon_pending();
    }
}

static void finish_pending() {
    RewindPending& p = fe.rewind.pending;
    if (p.state) feed_pending(p.size - p.fed);
}

// The compressor (zlib level 1, its standard stream) and an output buffer large enough for the
// worst case of this state, both kept between captures.
static bool prepare_pending(uint64_t size) {
    RewindPending& p = fe.rewind.pending;
    if (!p.stream) {
        auto* z = static_cast<z_stream*>(std::calloc(1, sizeof(z_stream)));
        if (!z || deflateInit(z, 1) != Z_OK) {
            std::free(z);
            return false;
        }
        p.stream = z;
    } else if (deflateReset(static_cast<z_stream*>(p.stream)) != Z_OK) {
        return false;
    }
    const uint64_t bound = compressBound(static_cast<uLong>(size));
    if (bound > p.out_capacity) {
        std::free(p.out);
        p.out = static_cast<uint8_t*>(std::malloc(bound));
        p.out_capacity = p.out ? bound : 0;
        if (!p.out) return false;
    }
    return true;
}

void rewind_capture() {
    RewindRing& r = fe.rewind;
    if (!r.entries || !fe.game->save_game_state) return;
    finish_pending();
    size_t size = 0;
    uint8_t* state = fe.game->save_game_state(&size);
    if (!state) return;
    if (size > 0xFFFFFFFFu || !prepare_pending(size)) {
        std::free(state);
        return;
    }
    RewindPending& p = r.pending;
    p.state = state;
    p.size = size;
    p.fed = 0;
    if (size <= whole_capture_limit)
        finish_pending();
    else
        feed_pending((size + frames_per_capture - 1) / frames_per_capture);
}

void rewind_continue() {
    RewindPending& p = fe.rewind.pending;
    if (p.state) feed_pending((p.size + frames_per_capture - 1) / frames_per_capture);
}

void rewind_finish_capture() { finish_pending(); }

bool rewind_step() {
    RewindRing& r = fe.rewind;
    // The newest capture counts as held from the frame it was taken.
    finish_pending();
    bool loaded = false;
    if (r.entries && r.count > 1) {
        int32_t place = (r.head + r.count - 1) % r.capacity;
        const RewindEntry* e = r.entries[place];
        auto* raw = static_cast<uint8_t*>(std::malloc(e->raw_size ? e->raw_size : 1));
        if (raw) {
            uLongf raw_size = e->raw_size;
            char msg[128];
            if (uncompress(raw, &raw_size, reinterpret_cast<const Bytef*>(e + 1), e->packed_size) == Z_OK &&
                fe.game->load_game_state)
                loaded = fe.game->load_game_state(raw, raw_size, msg, sizeof msg) != 0;
            std::free(raw);
        }
        drop_entry(place);
        r.count--;
        if (loaded) {
            fetch_picture();
            upload_picture();
        }
    }
    clear_audio();
    fe.pacing_accumulator_ms = 0;
    return loaded;
}

void format_rewind_history(char* out, size_t cap) {
    const double seconds = fe.game->frame_rate > 0 ? fe.rewind.count * 4.0 / fe.game->frame_rate : 0.0;
    std::snprintf(out, cap, "%.1f s, %.1f MB", seconds, static_cast<double>(fe.rewind.bytes_used) / (1 << 20));
}
