// The sound CPU's address map.
#include "board/board_machine.h"

namespace {

constexpr uint32_t iack_tag = 0x1000000;
constexpr uint32_t sound_window_word = 0x80000;   // region 5 word shown at 0xc00000

// True when no frame of the clock is due at t (its position is not before t), as
// stream_clock::advance judges it.
bool none_due(const stream_clock& c, emu_time t) {
    if (c.second != t.seconds) return c.second > t.seconds;
    return (unsigned __int128)c.index * c.period >= (unsigned __int128)t.attoseconds;
}

}  // namespace

uint16_t board_machine::sound_read(uint32_t address, uint16_t lane_mask) {
    const uint32_t c = address & 0xffffff;
    if (address & iack_tag) {
        // Only the DUART interrupts, on level 6.
        return c == 0xfffffc && (lane_mask & 0xff) ? duart.iack_vector() : 0;
    }
    // The ES5505's registers first: the program reaches them most often.
    if ((c & 0xffffe0) == 0x200000) return es5505.read((c - 0x200000) >> 1);
    if (c <= 0x3ffff || c >= 0xff0000) return sound_ram[(c & 0xfffe) >> 1];
    if ((c & 0xf80000) == 0xc00000) {
        const uint32_t k = sound_window_word + ((c - 0xc00000) >> 1);
        return k < roms.sound_program.size() ? roms.sound_program[k] : 0;
    }
    if ((c & 0xfff000) == 0x140000) return lane_mask >= 0x100 ? uint16_t(shared_ram[(c - 0x140000) >> 1] << 8) : 0;
    if ((c & 0xfffe00) == 0x260000) {
        // The host's latches, which only its own writes set (each mixes the batch first): the
        // batch's samples change nothing a read sees.
        return lane_mask & 0xff ? esp.host_read(int((c - 0x260000) >> 1)) : 0;
    }
    if ((c & 0xffffe0) == 0x280000 && (lane_mask & 0xff)) return duart.read(int((c - 0x280000) >> 1));
    return 0;
}

void board_machine::sound_write(uint32_t address, uint16_t data, uint16_t lane_mask) {
    const uint32_t c = address & 0xffffff;
    if ((c & 0xffffe0) == 0x200000) {
        es5505.write((c - 0x200000) >> 1, data, lane_mask);
    } else if (c <= 0x3ffff || c >= 0xff0000) {
        uint16_t& w = sound_ram[(c & 0xfffe) >> 1];
        w = uint16_t((w & ~lane_mask) | (data & lane_mask));
    } else if ((c & 0xfff000) == 0x140000) {
        if (lane_mask >= 0x100) shared_ram[(c - 0x140000) >> 1] = uint8_t(data >> 8);
    } else if ((c & 0xfffe00) == 0x260000) {
        if (lane_mask & 0xff) esp_host_write(int((c - 0x260000) >> 1), uint8_t(data));
    } else if ((c & 0xffffe0) == 0x280000) {
        if (lane_mask & 0xff) duart.write(int((c - 0x280000) >> 1), uint8_t(data));
    } else if ((c & 0xffffc0) == 0x300000) {
        // Whatever the lanes; the base is (data & bank mask) x 2^20 sample words.
        es5505.write_bank((c - 0x300000) >> 1, data);
    } else if ((c & 0xfffffc) == 0x340000 && lane_mask >= 0x100) {
        // 0x340000 is the control latch (register 1), 0x340002 the data port (register 0).
        mb87078_write(((c - 0x340000) >> 1) ^ 1, uint8_t(data >> 8));
    }
}

// Reads of the RAM (with its mirrors) and of the program window's whole pages have no side
// effect and give the whole word whatever the lanes, as sound_read does; writes to the RAM
// only store.
void board_machine::map_sound_pages() {
    constexpr uint32_t page_words = 1u << (m68000_device::page_bits - 1);
    static_assert(sizeof sound_ram == 2 * page_words, "the sound RAM is one page");
    audiocpu.unmap_pages();
    mapped_sound_program = roms.sound_program.data();
    mapped_sound_program_words = roms.sound_program.size();
    for (uint32_t a = 0; a <= 0x3ffff; a += 2 * page_words) audiocpu.map_page(m68000_device::page_of(a), sound_ram, sound_ram);
    audiocpu.map_page(m68000_device::page_of(0xff0000), sound_ram, sound_ram);
    for (uint32_t a = 0xc00000; a < 0xc80000; a += 2 * page_words) {
        const size_t first = sound_window_word + ((a - 0xc00000) >> 1);
        if (first + page_words <= mapped_sound_program_words)
            audiocpu.map_page(m68000_device::page_of(a), mapped_sound_program + first, nullptr);
    }
}

void board_machine::esp_host_write(int reg, uint8_t data) {
    audio.mix_batch();   // the batch before the write, mixed without it
    esp.host_write(reg, data);
}

uint16_t board_machine::audiocpu_read_callback(uint64_t user, uint32_t address, uint16_t lane_mask) {
    return of(user).sound_read(address, lane_mask);
}

void board_machine::audiocpu_write_callback(uint64_t user, uint32_t address, uint16_t data, uint16_t lane_mask) {
    of(user).sound_write(address, data, lane_mask);
}

// The common case, a span still quiet, is a handful of compares with no frame to set up; the
// catch-up itself is a call of its own.
void board_machine::catch_up_es5505() {
    const execute_state* e = scheduler.executing;
    const stream_clock& c = audio.es5505_clock;
    const es5505_quiet_span& q = es5505_quiet;
    if (es5505_quiet_spans && e && e == q.record && e->local_time == q.local_time && e->cycles_requested == q.cycles_requested &&
        c.second == q.second && c.index == q.index && c.period == q.period &&
        int64_t{e->cycles_requested} - *e->cycle_counter < q.quiet_below) {
        ++es5505_quiet_skips;
        return;
    }
    catch_up_es5505_stream(e);
}

void board_machine::catch_up_es5505_stream(const execute_state* e) {
    update_es5505_stream();
    note_es5505_quiet_span(e);
}

// The record's time grows with its cycles, by attoseconds_per_cycle each within a second:
// the most cycles d that keep local_time + d cycles at or before the stream's position,
// checked at d itself; every count below d is then quiet too.
void board_machine::note_es5505_quiet_span(const execute_state* e) {
    const stream_clock& c = audio.es5505_clock;
    es5505_quiet.record = nullptr;
    if (!es5505_quiet_spans || !e || !e->cycle_counter || e->attoseconds_per_cycle == 0 || c.period == 0) return;
    const int64_t seconds_apart = int64_t{c.second} - e->local_time.seconds;
    if (seconds_apart < 0 || seconds_apart > 1) return;
    // index < rate and period = ceil(10^18 / rate): the position stays below 2 x 10^18 + rate.
    const uint64_t position = uint64_t{c.index} * c.period + (seconds_apart ? 1'000'000'000'000'000'000u : 0u);
    if (e->local_time.attoseconds < 0 || position < uint64_t(e->local_time.attoseconds)) return;
    const uint64_t cycles = (position - uint64_t(e->local_time.attoseconds)) / e->attoseconds_per_cycle;
    const int64_t d = int64_t(cycles < e->clock - 1 ? cycles : e->clock - 1);
    if (!none_due(c, emu_time_add(e->local_time, e->cycles_to_time(d)))) return;
    es5505_quiet = {e, e->local_time, e->cycles_requested, c.second, c.index, c.period, d + 1};
}

void board_machine::es5505_sync_callback(void* user) { of(user).catch_up_es5505(); }
