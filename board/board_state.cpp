// The board state: one byte stream with every saved field of the board in a fixed order.
// Each component saves and checks its own fields; this file fixes their order, writes the
// header and the board's own fields, and puts the board back when a load fails part-way.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/load_error.h"
#include "board/board_machine.h"

namespace {

constexpr size_t message_size = 256;

uint32_t read_u32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// A frame time the beam arithmetic can subtract from now without overflowing.
bool frame_time_is_valid(emu_time t) { return emu_time_is_valid_point(t) && !emu_time_is_never(t); }

// The board state in its fixed order. Saving, loading and the largest size all walk this one
// list: `io` does each step its own way (below). Board is board_machine, or const board_machine
// for the walks that only read it.
template <typename Board, typename Io>
void walk_board_state(Board& m, Io& io) {
    io.header();
    // Base time, quantum, the three execution records, the machine timers and the active list.
    io.scheduler(m);
    // The main core's image holds host pointers; it writes zeros in their place.
    io.parts(m.maincpu, m.audiocpu);
    io.fields(m.esp_cycles);
    io.parts(m.duart, m.es5505, m.esp, m.eeprom);
    io.fields(m.work_ram, m.sound_ram, m.shared_ram, m.palette_ram, m.sprite_ram, m.playfield_ram, m.text_ram,
              m.charset_ram, m.line_ram, m.pixel_ram, m.control_regs_0, m.control_regs_1, m.port1_latch,
              m.port5_latch, m.coin_lockout_a, m.coin_lockout_b, m.eeprom_latch);
    // The MB87078, the gains, esp_halted, both sample clocks, the pending rates, the ES5505
    // frames not yet mixed and the time of the last rate poll.
    io.audio(m);
    io.frame_time(m.vblank_time);
    io.frame_time(m.post_vblank_time);
    io.fields(m.frame_counter);
    // Last: its load rebuilds caches from the RAMs above.
    io.parts(m.video);
    // After the rows: what the last picture was drawn with, for a load to show that picture.
    io.drawn(m.video);
}

// Appends each step's bytes as the board holds them.
struct state_saver {
    state_writer& w;

    void header() {
        w.write(board_state_magic, 4);
        w.put(board_state_version);
        w.put(board_state_build_tag);
    }
    void scheduler(const board_machine& m) { m.scheduler.save_state(w, m.timers.data(), uint32_t(m.timers.size())); }
    template <typename... Part>
    void parts(const Part&... p) { (p.save_state(w), ...); }
    // Each as its raw bytes, arrays whole.
    template <typename... Field>
    void fields(const Field&... f) { (w.put(f), ...); }
    void audio(const board_machine& m) { m.audio.save_state(w); }
    void frame_time(emu_time t) { save_emu_time(w, t); }
    void drawn(const pell_video& v) { v.save_drawn(w); }
};

// Saves as the saver does and counts beside it, for each part whose size varies, the most that
// part can grow beyond what it wrote now.
struct largest_state_sizer : state_saver {
    size_t unwritten = 0;   // counted but not in the writer

    // The same 12 bytes in every state. Counted, not written: with a new vector's first write
    // in view, g++ 12 warns of an overflow that cannot happen.
    void header() { unwritten += board_state_header_size; }

    // The active list: a machine timer's entry is its index alone; a line event's is its index
    // (-1) and its row, as the scheduler's walk lays them out. At its most every machine timer
    // is listed, and as many line events as the scheduler's load accepts.
    void scheduler(const board_machine& m) {
        state_saver::scheduler(m);
        const scheduler_state_layout& rows = board_scheduler::state_layout();
        const size_t timer_entry = rows.listed_index, line_event_entry = rows.listed_index + rows.line_event;
        size_t listed_now = 0;
        for (const board_timer* t = m.scheduler.active_head; t; t = t->next) {
            const bool machine_timer = std::find(m.timers.begin(), m.timers.end(), t) != m.timers.end();
            listed_now += machine_timer ? timer_entry : line_event_entry;
        }
        const size_t listed_most = m.timers.size() * timer_entry + m.scheduler.most_line_events() * line_event_entry;
        unwritten += listed_most - listed_now;
    }
    // The ES5505 frames not yet mixed, at most one short of the ring.
    void audio(const board_machine& m) {
        const size_t before = w.bytes.size();
        state_saver::audio(m);
        unwritten += audio_path::state_size(audio_path::max_pending_frames) - (w.bytes.size() - before);
    }
    // Every sprite the list can hold drawn.
    void drawn(const pell_video& v) {
        state_saver::drawn(v);
        unwritten += (pell_video::sprite_list_capacity - v.drawn_count) * sizeof(sprite_list_entry);
    }
};

// Saves as the saver does and notes where each step lies, keyed by what it saved.
struct state_layout_recorder : state_saver {
    field_recorder& spans;

    template <typename Save> void noted(const void* source, Save&& save) {
        const size_t from = w.bytes.size();
        save();
        spans.fields.push_back({from, w.bytes.size() - from, 1, source});
    }
    void header() { noted(board_state_magic, [&] { state_saver::header(); }); }
    void scheduler(const board_machine& m) { noted(&m.scheduler, [&] { state_saver::scheduler(m); }); }
    template <typename... Part>
    void parts(const Part&... p) { (noted(&p, [&] { state_saver::parts(p); }), ...); }
    template <typename... Field>
    void fields(const Field&... f) { (noted(&f, [&] { state_saver::fields(f); }), ...); }
    void audio(const board_machine& m) { noted(&m.audio, [&] { state_saver::audio(m); }); }
    void frame_time(const emu_time& t) { noted(&t, [&] { state_saver::frame_time(t); }); }
    // Keyed by nothing: the video's own span is its record.
    void drawn(const pell_video& v) { noted(nullptr, [&] { state_saver::drawn(v); }); }
};

// Reads each step into the board, stopping at the first that is cut short or fails its check
// (the caller then puts the board back). A component checks its own fields; the board's own are
// plain bytes but for the frame times, checked before they are kept.
struct state_loader {
    state_reader& r;
    char* why;
    size_t why_size;
    bool failed = false;

    bool ok() const { return !failed && !r.failed; }

    // Already checked before the load began.
    void header() { r.skip(board_state_header_size); }
    void scheduler(board_machine& m) {
        if (ok()) failed = !m.scheduler.load_state(r, m.timers.data(), uint32_t(m.timers.size()), why, why_size);
    }
    template <typename Part>
    void part(Part& p) {
        if (ok()) failed = !p.load_state(r, why, why_size);
    }
    template <typename... Part>
    void parts(Part&... p) { (part(p), ...); }
    template <typename... Field>
    void fields(Field&... f) {
        if (ok()) (r.get(f), ...);
    }
    // The scheduler is loaded, so now is the restored time the clocks are checked against.
    void audio(board_machine& m) {
        if (ok()) failed = !m.audio.load_state(r, m.scheduler.now(), why, why_size);
    }
    void frame_time(emu_time& t) {
        if (!ok()) return;
        const emu_time loaded = load_emu_time(r);
        if (r.failed) return;
        if (!frame_time_is_valid(loaded)) {
            std::snprintf(why, why_size, "The state's vertical-blank times are malformed.");
            failed = true;
            return;
        }
        t = loaded;
    }
    void drawn(pell_video& v) {
        if (ok()) failed = !v.load_drawn(r, why, why_size);
    }
};

}  // namespace

// The loaded fields that set how much work a frame does, against what this board produces:
// the slice length, the timers' periods and the sound CPU's put-aside and owed cycles.
bool board_machine::check_loaded_work(char* why, size_t why_size) const {
    if (scheduler.quantum != slice_quantum)
        return load_error(why, why_size, "The scheduler's quantum is not the board's 1/60 s.");
    for (size_t i = 0; i < timers.size(); ++i) {
        const board_timer* t = timers[i];
        bool ok;
        if (t == rate_poll_timer) {
            ok = t->period == emu_time_from_attoseconds(rate_poll_period);
        } else if (t->id >= duart_a_rx_timer_id && t->id <= duart_b_tx_timer_id) {
            ok = duart.is_bit_half_period(t->period);
        } else {
            ok = t->period == emu_time_never;   // armed one shot at a time
        }
        if (!ok) return load_error(why, why_size, "Machine timer %zu has a period the board never gives it.", i);
    }
    // The vertical blank re-arms itself one frame period ahead at every frame, so it is always
    // armed and never due later than that; a frame of a state without it would run on to the
    // limit of two frame periods and stop.
    const emu_time frame_end = emu_time_add(scheduler.base, emu_time_from_attoseconds(int64_t(frame_period)));
    if (!vblank_timer->linked || !vblank_timer->enabled || frame_end < vblank_timer->expire)
        return load_error(why, why_size, "The vertical-blank timer is not armed within a frame.");
    // A budget put aside by an aborted access is what was left of one slice, and a debt is what
    // the last step of a slice overran it by: neither is ever more than a slice's cycles.
    const int64_t slice_cycles = int64_t(audiocpu_clock) / (attoseconds_per_second / slice_quantum) + 1;
    if (audiocpu.saved_cycles > slice_cycles || audiocpu.cycles_owed > slice_cycles)
        return load_error(why, why_size, "The sound CPU's put-aside or owed cycles exceed one slice.");
    return true;
}

bool check_state_header(const uint8_t* data, size_t size) {
    if (!data || size < board_state_header_size) return false;
    return std::memcmp(data, board_state_magic, 4) == 0 && read_u32(data + 4) == board_state_version &&
           read_u32(data + 8) == board_state_build_tag;
}

void board_machine::save_state(state_writer& w) const {
    // The audio path's batch is mixed first (the effects processor's turns in it run): the state
    // saved is the board's as it would be had each sample been mixed at its tick.
    const_cast<audio_path&>(audio).mix_batch();
    state_saver io{w};
    walk_board_state(*this, io);
}

size_t board_machine::largest_state_size() const {
    state_writer whole;
    largest_state_sizer io{{whole}};
    walk_board_state(*this, io);
    return whole.bytes.size() + io.unwritten;
}

field_recorder board_machine::state_layout() const {
    state_writer w;
    field_recorder spans;
    state_layout_recorder io{{w}, spans};
    walk_board_state(*this, io);
    spans.at = w.bytes.size();
    return spans;
}

void board_machine::save_state(std::vector<uint8_t>& out) const {
    state_writer w;
    w.bytes.swap(out);   // keeps the caller's capacity
    w.bytes.clear();
    save_state(w);
    out.swap(w.bytes);
}

bool board_machine::load_state(const uint8_t* data, size_t size, std::string& message) {
    if (!check_state_header(data, size)) {
        message = "The state is not a board state of this build.";
        return false;
    }
    active_machine = this;

    // A rollback's own load needs no snapshot: if it fails there is nothing further to do. The
    // buffer is kept from one load to the next (rewinding loads a state every frame); the
    // rollback's own load only reads it.
    // (The snapshot's save also mixes the audio path's batch, on the state it belongs to, before
    // that goes.)
    if (!load_guard) save_state(rollback_snapshot_);

    char why[message_size] = "";
    state_reader r(data, size);
    state_loader io{r, why, sizeof why};
    walk_board_state(*this, io);
    const bool ok = io.ok() && check_loaded_work(why, sizeof why);

    scheduler.firing = nullptr;
    scheduler.executing = nullptr;
    scheduler.rebuild_execute_list();
    if (ok) return true;

    if (!why[0]) std::snprintf(why, sizeof why, "The state is cut short.");
    message = why;
    if (!load_guard) {
        load_guard = 1;
        std::string ignored;
        load_state(rollback_snapshot_.data(), rollback_snapshot_.size(), ignored);
        load_guard = 0;
    }
    return false;
}
