#include "frontend/rewind.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frontend/audio.h"
#include "frontend/frontend_state.h"

bool rewind_takes_over_pieces = true;
uint64_t rewind_pieces_taken_over = 0;

static constexpr int32_t ring_capacity = 4096;
// States up to this size are compressed within the frame that captures them; a larger one is
// spread over the four frames until the next capture, so no single frame pays for all of it.
static constexpr uint64_t whole_capture_limit = 256 * 1024;
static constexpr int32_t frames_per_capture = 4;
// Between two captures a few parts of the board's state change (the CPUs, some RAM); the rest,
// most of it the sound processor's delay memory, is the same and keeps its compressed bytes. A
// block that changes is compressed in units from then on, so its next change costs one unit; a
// block left unchanged for quiet_captures captures is compressed whole again, which packs tighter.
// A block whose units take much more room than the block whole (its repeats lie further apart
// than a unit) is compressed whole whenever it changes.
static constexpr uint64_t unit_size = 4096;
static constexpr uint64_t block_units = 16;
static constexpr uint64_t block_size = unit_size * block_units;
static constexpr uint32_t quiet_captures = 16;

static bool dense_in_units(uint64_t units_size, uint64_t whole_size) {
    return whole_size != 0 && units_size > whole_size + whole_size / 4 + 256;
}

// The zlib stream around the pieces: the header of a level-1 stream (deflate, 32 KiB window,
// "fastest"), and after the pieces a last block holding nothing (fixed codes, end of block) and
// the Adler-32 of the whole state, most significant byte first.
static constexpr uint8_t zlib_header[2] = {0x78, 0x01};
static constexpr uint8_t last_empty_block[2] = {0x03, 0x00};
static constexpr uint64_t stream_tail = sizeof last_empty_block + 4;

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

static void free_tables(RewindPieces& p) {
    std::free(p.block);
    std::free(p.unit);
    p.block = nullptr;
    p.unit = nullptr;
    p.block_capacity = 0;
}

static void free_pieces(RewindPieces& p) {
    free_tables(p);
    std::free(p.state);
    std::free(p.out);
    p = RewindPieces{};
}

// Drops a capture still being compressed; its buffers stay for the next one.
static void abandon_pending() {
    RewindPieces& now = fe.rewind.pending.now;
    std::free(now.state);
    now.state = nullptr;
    now.size = now.blocks = 0;
}

static void free_pending() {
    RewindPending& p = fe.rewind.pending;
    free_pieces(p.now);
    free_pieces(p.last);
    if (p.stream) {
        deflateEnd(static_cast<z_stream*>(p.stream));
        std::free(p.stream);
    }
    std::free(p.zero_block);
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

void follow_rewind_setting() {
    if (!fe.settings.rewind) {
        if (fe.rewind.entries) free_rewind();
    } else if (fe.game_running && !fe.rewind.entries) {
        reset_rewind();
    }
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

static uint64_t block_count(uint64_t size) { return (size + block_size - 1) / block_size; }

// A large capture's share of blocks for each of the frames until the next capture.
static uint64_t blocks_per_frame(uint64_t size) {
    return (block_count(size) + frames_per_capture - 1) / frames_per_capture;
}

static uint64_t length_at(uint64_t size, uint64_t at, uint64_t most) { return size - at < most ? size - at : most; }

// The most a piece of n raw bytes takes compressed, with its flush.
static uint64_t piece_bound(uint64_t n) {
    return deflateBound(static_cast<z_stream*>(fe.rewind.pending.stream), static_cast<uLong>(n)) + 16;
}

// Compresses n raw bytes as one piece into dst (room bytes); its length, or 0 when the
// compressor fails.
static uint64_t compress_piece(const uint8_t* raw, uint64_t n, uint8_t* dst, uint64_t room) {
    auto* z = static_cast<z_stream*>(fe.rewind.pending.stream);
    if (piece_bound(n) > room || deflateReset(z) != Z_OK) return 0;
    z->next_in = const_cast<Bytef*>(raw);
    z->avail_in = static_cast<uInt>(n);
    z->next_out = dst;
    z->avail_out = static_cast<uInt>(room < 0xFFFFFFFFu ? room : 0xFFFFFFFFu);
    // A sync flush ends the piece on a byte boundary without ending the stream.
    if (deflate(z, Z_SYNC_FLUSH) != Z_OK || z->avail_in != 0 || z->avail_out == 0) return 0;
    return z->total_out;
}

static bool all_zero(const uint8_t* p, uint64_t n) {
    for (uint64_t i = 0; i < n; i += 8) {
        uint64_t word;
        std::memcpy(&word, p + i, 8);
        if (word) return false;
    }
    return true;
}

// A whole block, compressed here, or the kept bytes of a block of zeros; 0 on a failure.
static uint64_t compress_whole(const uint8_t* raw, uint64_t n, uint8_t* dst, uint64_t room) {
    RewindPending& p = fe.rewind.pending;
    if (!rewind_takes_over_pieces || n != block_size || !all_zero(raw, n)) return compress_piece(raw, n, dst, room);
    if (!p.zero_block) {
        const uint64_t packed = compress_piece(raw, n, dst, room);
        if (!packed) return 0;
        p.zero_block = static_cast<uint8_t*>(std::malloc(packed));
        if (p.zero_block) std::memcpy(p.zero_block, dst, packed);
        p.zero_block_size = p.zero_block ? packed : 0;
        return packed;
    }
    if (p.zero_block_size > room) return 0;
    ++rewind_pieces_taken_over;
    std::memcpy(dst, p.zero_block, p.zero_block_size);
    return p.zero_block_size;
}

// Block b of the capture in progress. Where the last capture's block b holds the same bytes, its
// compressed bytes are taken over (a split block that has stayed quiet long enough is compressed
// whole again instead); a block that changed is compressed in units, taking over the units that
// did not change, unless it is dense; a block the last capture did not have (or of another
// length) is compressed whole. False when the compressor fails.
static bool pack_block(uint64_t b) {
    RewindPending& p = fe.rewind.pending;
    RewindPieces& now = p.now;
    const RewindPieces& last = p.last;
    const uint64_t at = b * block_size;
    const uint64_t n = length_at(now.size, at, block_size);
    const uint8_t* raw = now.state + at;
    const uint64_t start = b ? now.block[b - 1].end : sizeof zlib_header;
    uint8_t* dst = now.out + start;
    const uint64_t room = now.out_capacity - stream_tail - start;
    const bool had = rewind_takes_over_pieces && last.state && b < last.blocks && length_at(last.size, at, block_size) == n;
    const RewindBlock before = had ? last.block[b] : RewindBlock{};
    const uint64_t last_start = had && b ? last.block[b - 1].end : sizeof zlib_header;
    const bool same = had && std::memcmp(raw, last.state + at, n) == 0;
    RewindBlock& block = now.block[b];
    RewindUnit* units = now.unit + b * block_units;
    block = before;
    uint64_t packed = 0;
    if (same && !(before.split && before.quiet + 1 >= quiet_captures)) {
        packed = before.end - last_start;
        if (packed > room) return false;
        ++rewind_pieces_taken_over;
        std::memcpy(dst, last.out + last_start, packed);
        if (block.quiet < quiet_captures) block.quiet++;
        if (before.split) std::memcpy(units, last.unit + b * block_units, block_units * sizeof(RewindUnit));
    } else if (had && !same && !before.dense) {
        const RewindUnit* last_units = last.unit + b * block_units;
        block.adler = 1;
        for (uint64_t k = 0; k * unit_size < n; k++) {
            const uint64_t unit_at = k * unit_size;
            const uint64_t m = length_at(n, unit_at, unit_size);
            const uint64_t last_unit_start = k ? last_units[k - 1].end : 0;
            uint64_t unit_packed;
            if (before.split && std::memcmp(raw + unit_at, last.state + at + unit_at, m) == 0) {
                unit_packed = last_units[k].end - last_unit_start;
                if (unit_packed > room - packed) return false;
                ++rewind_pieces_taken_over;
                std::memcpy(dst + packed, last.out + last_start + last_unit_start, unit_packed);
                units[k].adler = last_units[k].adler;
            } else {
                unit_packed = compress_piece(raw + unit_at, m, dst + packed, room - packed);
                if (!unit_packed) return false;
                units[k].adler = static_cast<uint32_t>(adler32(1, raw + unit_at, static_cast<uInt>(m)));
            }
            packed += unit_packed;
            units[k].end = static_cast<uint32_t>(packed);
            block.adler = static_cast<uint32_t>(adler32_combine(block.adler, units[k].adler, static_cast<z_off_t>(m)));
        }
        block.quiet = 0;
        block.split = 1;
        if (dense_in_units(packed, before.whole_size)) {
            // Found out the first time it changes: from now on it is compressed whole, this time too.
            packed = compress_whole(raw, n, dst, room);
            if (!packed) return false;
            block.split = 0;
            block.dense = 1;
            block.whole_size = static_cast<uint32_t>(packed);
        }
    } else {
        packed = compress_whole(raw, n, dst, room);
        if (!packed) return false;
        if (!same) block.adler = static_cast<uint32_t>(adler32(1, raw, static_cast<uInt>(n)));
        block.quiet = 0;
        block.split = 0;
        block.whole_size = static_cast<uint32_t>(packed);
    }
    block.end = start + packed;
    p.adler = static_cast<uint32_t>(adler32_combine(p.adler, block.adler, static_cast<z_off_t>(n)));
    return true;
}

// The capture in progress is done: the stream is closed and joins the ring, and the capture
// becomes the one the next reuses.
static void finish_stream() {
    RewindPending& p = fe.rewind.pending;
    RewindPieces& now = p.now;
    uint8_t* end = now.out + (now.blocks ? now.block[now.blocks - 1].end : sizeof zlib_header);
    std::memcpy(end, last_empty_block, sizeof last_empty_block);
    end += sizeof last_empty_block;
    for (int shift = 24; shift >= 0; shift -= 8) *end++ = static_cast<uint8_t>(p.adler >> shift);
    commit(now.size, now.out, static_cast<uint64_t>(end - now.out));
    std::free(p.last.state);
    p.last.state = nullptr;
    const RewindPieces done = now;
    now = p.last;
    p.last = done;
    now.size = now.blocks = 0;
}

// Packs up to `count` more blocks of the pending state; with the last of them the stream is
// finished and the entry committed. A failure drops the capture.
static void feed_pending(uint64_t count) {
    RewindPieces& now = fe.rewind.pending.now;
    if (!now.state) return;
    const uint64_t total = block_count(now.size);
    const uint64_t stop = count < total - now.blocks ? now.blocks + count : total;
    for (; now.blocks < stop; now.blocks++)
        if (!pack_block(now.blocks)) {
            abandon_pending();
            return;
        }
    if (now.blocks == total) finish_stream();
}

static void finish_pending() {
    RewindPieces& now = fe.rewind.pending.now;
    if (now.state) feed_pending(block_count(now.size));
}

// The compressor (zlib level 1 without its own header and checksum, which the stream gets around
// the pieces) and buffers for this state's blocks, kept between captures.
static bool prepare_pending(uint64_t size) {
    RewindPending& p = fe.rewind.pending;
    if (!p.stream) {
        auto* z = static_cast<z_stream*>(std::calloc(1, sizeof(z_stream)));
        if (!z || deflateInit2(z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
            std::free(z);
            return false;
        }
        p.stream = z;
    }
    RewindPieces& now = p.now;
    const uint64_t blocks = block_count(size);
    if (blocks > now.block_capacity) {
        free_tables(now);
        now.block = static_cast<RewindBlock*>(std::malloc(blocks * sizeof(RewindBlock)));
        now.unit = static_cast<RewindUnit*>(std::malloc(blocks * block_units * sizeof(RewindUnit)));
        if (!now.block || !now.unit) {
            free_tables(now);
            return false;
        }
        now.block_capacity = blocks;
    }
    // Every unit compressed on its own is the most a state can take.
    const uint64_t units = (size + unit_size - 1) / unit_size;
    const uint64_t bound = sizeof zlib_header + units * piece_bound(unit_size) + stream_tail;
    if (bound > now.out_capacity) {
        std::free(now.out);
        now.out = static_cast<uint8_t*>(std::malloc(bound));
        now.out_capacity = now.out ? bound : 0;
        if (!now.out) return false;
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
    p.now.state = state;
    p.now.size = size;
    p.now.blocks = 0;
    p.adler = 1;   // the Adler-32 of nothing
    std::memcpy(p.now.out, zlib_header, sizeof zlib_header);
    if (size <= whole_capture_limit)
        finish_pending();
    else
        feed_pending(blocks_per_frame(size));
}

void rewind_continue() {
    RewindPieces& now = fe.rewind.pending.now;
    if (now.state) feed_pending(blocks_per_frame(now.size));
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
