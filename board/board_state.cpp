// The board state: one byte stream with every saved field of the board in a fixed order.
// Each component saves and checks its own fields; this file fixes their order, writes the
// header and the board's own fields, and puts the board back when a load fails part-way.
#include <algorithm>
#include <cstdio>
#include <cstring>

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

template <typename T, size_t N>
void save_array(state_writer& w, const T (&a)[N]) {
    w.write(a, sizeof a);
}

template <typename T, size_t N>
void load_array(state_reader& r, T (&a)[N]) {
    r.read(a, sizeof a);
}

}  // namespace

// The loaded fields that set how much work a frame does, against what this board produces:
// the slice length, the timers' periods and the sound CPU's put-aside and owed cycles.
bool board_machine::check_loaded_work(char* why, size_t why_size) const {
    if (scheduler.quantum != slice_quantum) {
        std::snprintf(why, why_size, "The scheduler's quantum is not the board's 1/60 s.");
        return false;
    }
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
        if (!ok) {
            std::snprintf(why, why_size, "Machine timer %zu has a period the board never gives it.", i);
            return false;
        }
    }
    // The vertical blank re-arms itself one frame period ahead at every frame, so it is always
    // armed and never due later than that; a frame of a state without it would run on to the
    // limit of two frame periods and stop.
    const emu_time frame_end = emu_time_add(scheduler.base, emu_time_from_attoseconds(int64_t(frame_period)));
    if (!vblank_timer->linked || !vblank_timer->enabled || frame_end < vblank_timer->expire) {
        std::snprintf(why, why_size, "The vertical-blank timer is not armed within a frame.");
        return false;
    }
    // A budget put aside by an aborted access is what was left of one slice, and a debt is what
    // the last step of a slice overran it by: neither is ever more than a slice's cycles.
    const int64_t slice_cycles = int64_t(audiocpu_clock) / (attoseconds_per_second / slice_quantum) + 1;
    if (audiocpu.saved_cycles > slice_cycles || audiocpu.cycles_owed > slice_cycles) {
        std::snprintf(why, why_size, "The sound CPU's put-aside or owed cycles exceed one slice.");
        return false;
    }
    return true;
}

bool check_state_header(const uint8_t* data, size_t size) {
    if (!data || size < board_state_header_size) return false;
    return std::memcmp(data, board_state_magic, 4) == 0 && read_u32(data + 4) == board_state_version &&
           read_u32(data + 8) == board_state_build_tag;
}

void board_machine::save_state(state_writer& w) const {
    w.write(board_state_magic, 4);
    w.put(board_state_version);
    w.put(board_state_build_tag);
    // Base time, quantum, the three execution records, the machine timers and the active list.
    scheduler.save_state(w, timers.data(), uint32_t(timers.size()));
    // The core's image holds host pointers; it writes zeros in their place.
    maincpu.save_state(w);
    audiocpu.save_state(w);
    w.put(uint32_t(esp_cycles));
    duart.save_state(w);
    es5505.save_state(w);
    esp.save_state(w);
    eeprom.save_state(w);

    save_array(w, work_ram);
    save_array(w, sound_ram);
    save_array(w, shared_ram);
    save_array(w, palette_ram);
    save_array(w, sprite_ram);
    save_array(w, playfield_ram);
    save_array(w, text_ram);
    save_array(w, charset_ram);
    save_array(w, line_ram);
    save_array(w, pixel_ram);
    save_array(w, control_regs_0);
    save_array(w, control_regs_1);
    w.put(port1_latch);
    w.put(port5_latch);
    w.put(coin_lockout_a);
    w.put(coin_lockout_b);
    w.put(eeprom_latch);

    // The MB87078, the gains, esp_halted, both sample clocks, the pending rates, the ES5505
    // frames not yet mixed and the time of the last rate poll.
    audio.save_state(w);

    save_emu_time(w, vblank_time);
    save_emu_time(w, post_vblank_time);
    w.put(frame_counter);
    // Last: its load rebuilds caches from the RAMs above.
    video.save_state(w);
    // After the rows: what the last picture was drawn with, for a load to show that picture.
    video.save_drawn(w);
}

size_t board_machine::largest_state_size() const {
    state_writer whole;
    save_state(whole);
    // The active list: a machine timer's index, 4 bytes; a line event's index (-1), id, owner
    // kind, parameter, start, expiry and enabled flag, 49. At its most every machine timer is
    // listed and every line of every record holds its whole queue of events.
    constexpr size_t timer_entry = 4, line_event_entry = 4 + 4 + 4 + 4 + 16 + 16 + 1;
    size_t listed_now = 0;
    for (const board_timer* t = scheduler.active_head; t; t = t->next)
        listed_now += std::find(timers.begin(), timers.end(), t) != timers.end() ? timer_entry : line_event_entry;
    const size_t listed_most = timers.size() * timer_entry +
        scheduler.registered.size() * exec_line_count * exec_line_event_limit * line_event_entry;
    state_writer sound;
    audio.save_state(sound);
    const size_t pending_now = sound.bytes.size() - audio_path::state_size(0);
    const size_t pending_most = audio_path::state_size(audio_path::max_pending_frames) - audio_path::state_size(0);
    const size_t drawn_now = video.drawn_count * sizeof(sprite_list_entry);
    const size_t drawn_most = pell_video::sprite_list_capacity * sizeof(sprite_list_entry);
    return whole.bytes.size() - listed_now - pending_now - drawn_now + listed_most + pending_most + drawn_most;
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
    if (!load_guard) save_state(rollback_snapshot_);

    char why[message_size] = "";
    state_reader r(data, size);
    r.position = board_state_header_size;

    const auto load_rows = [&]() -> bool {
        if (!scheduler.load_state(r, timers.data(), uint32_t(timers.size()), why, sizeof why)) return false;
        if (!maincpu.load_state(r, why, sizeof why)) return false;
        if (!audiocpu.load_state(r, why, sizeof why)) return false;
        esp_cycles = int32_t(r.take<uint32_t>());
        if (!duart.load_state(r, why, sizeof why)) return false;
        if (!es5505.load_state(r, why, sizeof why)) return false;
        if (!esp.load_state(r, why, sizeof why)) return false;
        if (!eeprom.load_state(r, why, sizeof why)) return false;

        load_array(r, work_ram);
        load_array(r, sound_ram);
        load_array(r, shared_ram);
        load_array(r, palette_ram);
        load_array(r, sprite_ram);
        load_array(r, playfield_ram);
        load_array(r, text_ram);
        load_array(r, charset_ram);
        load_array(r, line_ram);
        load_array(r, pixel_ram);
        load_array(r, control_regs_0);
        load_array(r, control_regs_1);
        r.get(port1_latch);
        r.get(port5_latch);
        r.get(coin_lockout_a);
        r.get(coin_lockout_b);
        r.get(eeprom_latch);
        if (r.failed) return false;

        // The scheduler is loaded, so now is the restored time the clocks are checked against.
        if (!audio.load_state(r, scheduler.now(), why, sizeof why)) return false;

        vblank_time = load_emu_time(r);
        post_vblank_time = load_emu_time(r);
        r.get(frame_counter);
        if (r.failed) return false;
        if (!frame_time_is_valid(vblank_time) || !frame_time_is_valid(post_vblank_time)) {
            std::snprintf(why, sizeof why, "The state's vertical-blank times are malformed.");
            return false;
        }

        if (!video.load_state(r, why, sizeof why)) return false;
        if (!video.load_drawn(r, why, sizeof why)) return false;
        if (r.failed) return false;
        return check_loaded_work(why, sizeof why);
    };
    const bool ok = load_rows();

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
