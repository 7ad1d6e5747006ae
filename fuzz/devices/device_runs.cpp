#include "fuzz/devices/device_runs.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "fuzz/support/fuzz_support.h"

void fuzz_run_board_slice(board_machine& m, const uint8_t*, size_t) {
    active_machine = &m;
    if (!m.scheduler.run_slice()) fuzz_finding("an accepted record stalls the scheduler in the slice after the load");
}

namespace {

// The device put back to the record it saved before a run, for another run from the same moment.
template <typename Device> void reload(Device& device, const state_writer& loaded, const char* name) {
    state_reader r(loaded.bytes.data(), loaded.bytes.size());
    char why[256] = "";
    if (!device.load_state(r, why, sizeof why)) fuzz_finding("the %s refuses the record it has just saved: %s", name, why);
}

// The first byte at which two records differ, the shorter one's length when one begins the other.
size_t first_difference(const state_writer& a, const state_writer& b) {
    return size_t(std::mismatch(a.bytes.begin(), a.bytes.end(), b.bytes.begin(), b.bytes.end()).first - a.bytes.begin());
}

// The ES5505 from the loaded record for fuzz_es5505_frames frames on the paths chosen; what it
// saves after them is left in saved.
void run_es5505_from(board_machine& m, const state_writer& loaded, bool fast, bool wide,
                     std::vector<es5505_frame>& frames, state_writer& saved) {
    reload(m.es5505, loaded, "ES5505");
    m.es5505.kept_values = m.es5505.playing_voices_only = fast;
    m.es5505.wide_voices = wide;
    for (es5505_frame& frame : frames) {
        frame = es5505_frame{};
        m.es5505.generate_frame(frame);
    }
    m.es5505.kept_values = m.es5505.playing_voices_only = m.es5505.wide_voices = true;
    saved.bytes.clear();
    m.es5505.save_state(saved);
}

}  // namespace

void fuzz_run_es5505(board_machine& m, const uint8_t*, size_t) {
    // Kept from input to input, as the target's own buffers are.
    static state_writer loaded, plain, kept, wide;
    static std::vector<es5505_frame> plain_frames(fuzz_es5505_frames), kept_frames(fuzz_es5505_frames),
        wide_frames(fuzz_es5505_frames);
    loaded.bytes.clear();
    m.es5505.save_state(loaded);
    run_es5505_from(m, loaded, false, false, plain_frames, plain);
    run_es5505_from(m, loaded, true, false, kept_frames, kept);
    run_es5505_from(m, loaded, true, true, wide_frames, wide);
    const struct {
        const char* name;
        const std::vector<es5505_frame>& frames;
        const state_writer& saved;
    } fast_paths[] = {{"kept values", kept_frames, kept}, {"voices eight at a time", wide_frames, wide}};
    for (const auto& path : fast_paths) {
        for (int n = 0; n < fuzz_es5505_frames; ++n)
            if (std::memcmp(&path.frames[size_t(n)], &plain_frames[size_t(n)], sizeof(es5505_frame)) != 0)
                fuzz_finding("the ES5505's frame %d with its %s differs from its plain path's", n, path.name);
        if (path.saved.bytes != plain.bytes)
            fuzz_finding("the ES5505 with its %s ends %d frames differently from its plain path, from byte %zu of its record",
                         path.name, fuzz_es5505_frames, first_difference(plain, path.saved));
    }
}

void fuzz_run_es5510(board_machine& m, const uint8_t*, size_t) {
    // Kept from input to input, as the target's own buffers are.
    static state_writer loaded, written, other;
    loaded.bytes.clear();
    m.esp.save_state(loaded);
    for (int n = 0; n < fuzz_es5510_samples; ++n) m.esp.run_sample();
    written.bytes.clear();
    m.esp.save_state(written);

    // The same samples again from the loaded record, each word taken apart as the steps reach it,
    // then each word through the decoded step.
    struct other_path {
        bool decoded;
        const char* what;
    };
    for (const other_path& path : {other_path{false, "the plain steps"}, other_path{true, "the decoded step"}}) {
        reload(m.esp, loaded, "ES5510");
        m.esp.decoded_programs = path.decoded;
        m.esp.written_code = false;
        for (int n = 0; n < fuzz_es5510_samples; ++n) m.esp.run_sample();
        m.esp.decoded_programs = true;
        m.esp.written_code = true;
        other.bytes.clear();
        m.esp.save_state(other);
        if (other.bytes != written.bytes)
            fuzz_finding("the ES5510 ends %d samples with %s differently from its written code, from byte %zu of its record",
                         fuzz_es5510_samples, path.what, first_difference(other, written));
    }
}

namespace {

// What a device saves after a step of its script loads again into another of its kind, as a
// save state taken at that moment would.
template <typename Device> void check_saved_after_step(const Device& device, Device& other, const char* name, size_t step) {
    static state_writer w;
    w.bytes.clear();
    device.save_state(w);
    state_reader r(w.bytes.data(), w.bytes.size());
    char why[256] = "";
    if (!other.load_state(r, why, sizeof why))
        fuzz_finding("the %s refuses the record it saved after step %zu of its run: %s", name, step, why);
}

// A DUART wired as the board wires it, but to nothing: no interrupt line, no output pins.
struct duart_bench {
    board_scheduler scheduler;
    mc68681_duart duart;
    board_timer* stopper = nullptr;

    static void ignore(void*, int32_t) {}

    // A new scheduler and DUART, which then takes the record; false when it refuses it.
    bool take(const uint8_t* record, size_t size, char* why, size_t why_size) {
        scheduler.init();
        duart.rebuild();
        duart.start(scheduler, board_machine::duart_clock);
        const uint32_t* clocks = board_machine::duart_input_clocks;
        duart.set_input_clocks(clocks[0], clocks[1], clocks[2], clocks[3]);
        stopper = scheduler.create_timer(&ignore, nullptr, 99);
        state_reader r(record, size);
        return duart.load_state(r, why, why_size);
    }

    // The clocks of what the loaded record has under way: a channel receiving or sending runs
    // its bit clock, and in timer mode the counter runs from its preload.
    void start_clocks() {
        for (duart_channel* c : {&duart.channel_a, &duart.channel_b}) {
            if (c->receiving() && !emu_time_is_never(c->rx_half_period))
                c->rx_timer->schedule(c->rx_half_period, 0, c->rx_half_period);
            if (!c->tx_empty() && !emu_time_is_never(c->tx_half_period))
                c->tx_timer->schedule(c->tx_half_period, 0, c->tx_half_period);
        }
        if (duart.acr & 0x40) duart.read(14);
    }

    void run_until(emu_time t) {
        stopper->schedule(emu_time_sub(t, scheduler.now()), 0, emu_time_never);
        while (scheduler.base < t) {
            if (!scheduler.run_slice()) fuzz_finding("the DUART's timers stall its scheduler");
        }
    }
};

}  // namespace

void fuzz_run_duart(board_machine& m, const uint8_t* script, size_t size) {
    static duart_bench bench;
    static state_writer record;
    record.bytes.clear();
    m.duart.save_state(record);
    char why[256] = "";
    if (!bench.take(record.bytes.data(), record.bytes.size(), why, sizeof why))
        fuzz_finding("a DUART of its own refuses the record the board's took: %s", why);
    bench.start_clocks();

    // Where each step's record is loaded again: a DUART with the board's input clocks, which its
    // load checks the bit times against.
    static mc68681_duart other;
    const uint32_t* clocks = board_machine::duart_input_clocks;
    other.set_input_clocks(clocks[0], clocks[1], clocks[2], clocks[3]);
    const emu_time end = emu_time_from_attoseconds(fuzz_duart_stretch);
    emu_time at = emu_time_zero;
    const size_t steps = std::min(size / 3, fuzz_duart_steps);
    for (size_t k = 0; k < steps && at < end; ++k) {
        const uint8_t* step = script + 3 * k;
        if (step[0] & 0x20) {
            bench.duart.iack_vector();
        } else if (step[0] & 0x10) {
            bench.duart.read(step[0] & 0x0F);
        } else {
            bench.duart.write(step[0] & 0x0F, step[1]);
        }
        check_saved_after_step(bench.duart, other, "DUART", k);
        at = std::min(emu_time_add(at, emu_time_from_attoseconds(step[2] * fuzz_duart_wait)), end);
        bench.run_until(at);
    }
    bench.run_until(end);

    record.bytes.clear();
    bench.duart.save_state(record);
    state_reader r(record.bytes.data(), record.bytes.size());
    if (!m.duart.load_state(r, why, sizeof why))
        fuzz_finding("the DUART refuses the record it saved after running: %s", why);
}

void fuzz_run_eeprom(board_machine& m, const uint8_t* script, size_t size) {
    serial_eeprom& e = m.eeprom;
    uint8_t pins = uint8_t(e.data_in_pin | e.clock_pin << 1 | e.select_pin << 2);
    for (size_t k = 0; k < std::min(size, fuzz_eeprom_steps); ++k) {
        const uint8_t next = script[k] & 7;
        const uint8_t changed = pins ^ next;
        if (changed & 1) e.set_data_in(next & 1);
        if (changed & 2) e.set_clock((next >> 1) & 1);
        if (changed & 4) e.set_select((next >> 2) & 1);
        pins = next;
        (void)e.data_out();
        static serial_eeprom other;
        check_saved_after_step(e, other, "EEPROM", k);
    }
}

void fuzz_run_mb87078(board_machine& m, const uint8_t* script, size_t size) {
    // The board's gains stay as they are: the device's own record is what is checked.
    float gains[mb87078_volume::gain_count] = {};
    m.audio.mb87078.apply(gains);
    for (size_t k = 0; k < std::min(size / 2, fuzz_mb87078_writes); ++k)
        m.audio.mb87078.write(script[2 * k], script[2 * k + 1], gains);
}

void fuzz_run_audio_path(board_machine& m, const uint8_t*, size_t) {
    const emu_time now = m.scheduler.now();
    const emu_time farthest = emu_time_from_attoseconds(fuzz_audio_farthest);
    for (const stream_clock* c : {&m.audio.es5505_clock, &m.audio.output_clock}) {
        const emu_time at = c->position();
        if (farthest < (at < now ? emu_time_sub(now, at) : emu_time_sub(at, now))) return;
    }
    active_machine = &m;
    m.audio.audio_tick(emu_time_add(now, emu_time_from_attoseconds(fuzz_audio_stretch)));
}

void fuzz_run_video(board_machine& m, const uint8_t*, size_t) {
    m.video.render();
    m.video.vblank();
}
