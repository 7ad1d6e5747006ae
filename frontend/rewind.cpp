#include "frontend/rewind.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frontend/audio.h"
#include "frontend/frontend_state.h"
#include "frontend/lifecycle.h"
#include "frontend/movies.h"
#include "frontend/page_rows.h"
#include "frontend/picture.h"

static constexpr int32_t ring_capacity = 4096;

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

void free_rewind() {
    RewindRing& r = fe.rewind;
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

void rewind_capture() {
    RewindRing& r = fe.rewind;
    if (!r.entries || !fe.game->save_game_state) return;
    size_t size = 0;
    uint8_t* state = fe.game->save_game_state(&size);
    if (!state) return;
    uLongf packed = compressBound(static_cast<uLong>(size));
    auto* e = static_cast<RewindEntry*>(size > 0xFFFFFFFFu ? nullptr : std::malloc(packed + sizeof(RewindEntry)));
    if (!e || compress2(reinterpret_cast<Bytef*>(e + 1), &packed, state, static_cast<uLong>(size), 1) != Z_OK) {
        std::free(e);
        std::free(state);
        return;
    }
    std::free(state);
    e->raw_size = static_cast<uint32_t>(size);
    e->packed_size = static_cast<uint32_t>(packed);
    if (r.count == r.capacity) drop_oldest();
    int32_t place = (r.head + r.count) % r.capacity;
    r.entries[place] = e;
    r.entry_sizes[place] = packed + sizeof(RewindEntry);
    r.bytes_used += r.entry_sizes[place];
    r.count++;
    while (r.bytes_used > r.budget && r.count > 1) drop_oldest();
}

void rewind_step() {
    RewindRing& r = fe.rewind;
    if (r.entries && r.count > 1) {
        int32_t place = (r.head + r.count - 1) % r.capacity;
        const RewindEntry* e = r.entries[place];
        bool loaded = false;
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
            // A movie holds one unbroken run of frames: stepping back ends it.
            end_movies();
            fetch_picture();
            upload_picture();
        }
    }
    clear_audio();
    fe.pacing_accumulator_ms = 0;
}

void toggle_rewind() {
    fe.settings.rewind = !fe.settings.rewind;
    if (fe.game_running) reset_rewind();
}

void step_rewind_limit(int32_t steps) {
    fe.settings.rewind_mb = step_clamped(fe.settings.rewind_mb, steps, 16, 16, 512);
    fe.rewind.budget = static_cast<uint64_t>(fe.settings.rewind_mb) << 20;
}

void format_rewind_history(char* out, size_t cap) {
    const double seconds = fe.game->frame_rate > 0 ? fe.rewind.count * 4.0 / fe.game->frame_rate : 0.0;
    std::snprintf(out, cap, "%.1f s, %.1f MB", seconds, static_cast<double>(fe.rewind.bytes_used) / (1 << 20));
}
