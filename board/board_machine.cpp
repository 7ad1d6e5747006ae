#include "board/board_machine.h"

#include <cstring>
#include <new>

#include "board/romset.h"

static_assert(board_machine::audiocpu_clock == audio_path::chip_clock, "the ES5505 runs from the sound CPU's clock");

namespace {

constexpr emu_time one_shot = emu_time_never;
constexpr uint32_t sound_vector_word = 0x80000;                // the program's reset vectors in region 5

// Back to the state a freshly constructed object has.
template <typename T>
void rebuild(T& object) {
    object.~T();
    new (&object) T();
}

}  // namespace

board_machine::board_machine() {
    video.clear();
    active_machine = this;
}

board_machine::~board_machine() {
    if (active_machine == this) active_machine = nullptr;
    timers.clear();
    scheduler.init();
    video.release();
}

bool board_machine::load_roms(const char* path, std::string& message) {
    return load_rom_set(path, roms, message, vorthane_rom_set);
}

void board_machine::power_on() {
    frame_counter = 0;
    coin_lockout_a = coin_lockout_b = 0;
    std::memset(palette_ram, 0, sizeof palette_ram);
    std::memset(sprite_ram, 0, sizeof sprite_ram);
    std::memset(playfield_ram, 0, sizeof playfield_ram);
    std::memset(text_ram, 0, sizeof text_ram);
    std::memset(charset_ram, 0, sizeof charset_ram);
    std::memset(line_ram, 0, sizeof line_ram);
    std::memset(pixel_ram, 0, sizeof pixel_ram);
    std::memset(control_regs_0, 0, sizeof control_regs_0);
    std::memset(control_regs_1, 0, sizeof control_regs_1);
    std::memset(work_ram, 0, sizeof work_ram);
    std::memset(sound_ram, 0, sizeof sound_ram);
    video.release();
    video.clear();
    const pell_video_rams rams{text_ram,      sprite_ram, charset_ram,    line_ram,   playfield_ram,
                               pixel_ram,     control_regs_0, control_regs_1, palette_ram};
    video.start(rams, roms);
    start();
    reset_devices();
}

board_timer* board_machine::add_timer(timer_callback callback, int32_t id) {
    board_timer* t = scheduler.create_timer(callback, this, id);
    timers.push_back(t);
    return t;
}

// Finds a timer a device created, by its id, on either of the scheduler's lists.
static board_timer* find_timer(const board_scheduler& s, int32_t id) {
    for (board_timer* t = s.active_head; t; t = t->next)
        if (t->id == id && !t->temporary) return t;
    for (board_timer* t = s.inactive_head; t; t = t->next)
        if (t->id == id && !t->temporary) return t;
    return nullptr;
}

void board_machine::start() {
    active_machine = this;

    scheduler.init();
    timers.clear();
    timers.reserve(machine_timer_count);

    rate_poll_timer = add_timer(rate_poll_callback, 1);
    rate_poll_timer->schedule(emu_time_from_attoseconds(rate_poll_period), 0,
                              emu_time_from_attoseconds(rate_poll_period));
    audio.last_rate_poll = emu_time_zero;
    irq3_timer = add_timer(irq3_callback, 2);

    maincpu_exec = execute_state{};
    maincpu_exec.attach(scheduler, "maincpu", maincpu_clock);
    maincpu_exec.set_callbacks(&maincpu.icount, maincpu_run_callback, maincpu_line_callback, nullptr, this);
    maincpu.block_lookup = nullptr;
    maincpu.bus_read = maincpu_read_callback;
    maincpu.bus_write = maincpu_write_callback;
    maincpu.bus_program_read = maincpu_fetch_callback;
    maincpu.int_ack_vector = nullptr;   // autovectored
    maincpu.irq_acknowledged = maincpu_irq_ack_callback;
    maincpu.reset_line = nullptr;       // the RESET instruction reaches no device
    maincpu.start();
    map_main_pages();

    eeprom.set_clock_source(&scheduler);

    frame_period = uint64_t(1e18 / 58.97);
    scanline_period = frame_period / 256;
    pixel_period = scanline_period / 416;
    post_vblank_delay = 624'000'000'000'000;

    vblank_timer = add_timer(vblank_callback, 3);
    post_vblank_timer = add_timer(post_vblank_callback, 4);
    frame_line_timer = add_timer(frame_line_callback, 5);
    vblank_time = emu_time_zero;
    vblank_timer->schedule(beam_delay(0, 0), 0, one_shot);
    frame_line_timer->schedule(beam_delay(1, 0), 0, one_shot);
    post_vblank_time = emu_time_add(emu_time_zero, emu_time_from_attoseconds(int64_t(post_vblank_delay)));

    audiocpu_exec = execute_state{};
    audiocpu_exec.attach(scheduler, "audiocpu", audiocpu_clock);
    audiocpu_exec.set_callbacks(&audiocpu.cycles_left, audiocpu_run_callback, audiocpu_line_callback,
                                audiocpu_reset_callback, this);
    audiocpu.irq_ack_hook = audiocpu_irq_ack_callback;
    audiocpu.irq_ack_user = &audiocpu_exec;
    audiocpu.bus.read = audiocpu_read_callback;
    audiocpu.bus.write = audiocpu_write_callback;
    audiocpu.bus.user = reinterpret_cast<uintptr_t>(this);
    audiocpu.start();
    map_sound_pages();

    esp_exec = execute_state{};
    esp_exec.attach(scheduler, "esp", esp_clock);
    esp_exec.set_callbacks(&esp_cycles, nullptr, nullptr, nullptr, this);
    esp_exec.disabled = 1;   // its reset suspends it for good
    esp.start();

    duart.rebuild();
    duart.start(scheduler, duart_clock);
    for (int32_t id = duart_counter_timer_id; id <= duart_b_tx_timer_id; ++id)
        timers.push_back(find_timer(scheduler, id));
    duart.set_input_clocks(duart_input_clocks[0], duart_input_clocks[1], duart_input_clocks[2], duart_input_clocks[3]);
    duart.set_callbacks(duart_irq_callback, duart_output_callback, this);

    std::memset(shared_ram, 0, sizeof shared_ram);

    // Volume tables and latches, gains, esp_halted, both sample clocks at 29,761 Hz, nothing
    // pending; the first audio tick one attosecond after the output clock's first sample.
    audio_tick_timer = add_timer(audio_tick_callback, 6);
    audio_path_wiring wiring;
    wiring.user = this;
    wiring.generate_frame = audio_generate_frame;
    wiring.esp_sample = audio_esp_sample;
    wiring.arm_tick = audio_arm_tick;
    audio.start(wiring);

    rebuild(es5505);
    es5505.start(audiocpu_clock, 4);
    es5505.set_callbacks(es5505_sync_callback, es5505_rate_a_callback, es5505_rate_b_callback, this);
    es5505.set_sample_memory(roms.samples.empty() ? nullptr : roms.samples.data(),
                             uint32_t(roms.samples.size()));

    scheduler.rebuild_execute_list();
    scheduler.quantum = slice_quantum;
}

void board_machine::reset_devices() {
    maincpu_exec.reset();
    maincpu.reset();

    eeprom.reset();

    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t k = sound_vector_word + i;
        sound_ram[i] = k < roms.sound_program.size() ? roms.sound_program[k] : 0;
    }
    audiocpu_exec.reset();
    audiocpu.reset();

    esp_exec.reset();
    audio.mix_batch();   // the batch before the reset, mixed on the processor before it
    esp.reset();

    duart.reset();
    audio.mb87078_reset();
    es5505.reset();

    port1_latch = port5_latch = 0;
    eeprom_latch = 0;

    // Held until the main program releases it. The queue keeps this event, so it reaches the
    // sound CPU in the first slice.
    audiocpu_exec.set_line_state(exec_reset_line, line_assert);
    maincpu_exec.clear_line_vectors();
    audiocpu_exec.clear_line_vectors();
    esp_exec.clear_line_vectors();
}

// ---- frame loop ----

bool board_machine::run_frame() {
    active_machine = this;
    frame_done = 0;
    stop_reason = nullptr;
    audio.mix_batch();   // a batch left by slices run on their own (none after a frame)
    audio.audio_out.clear();
    // A state whose vertical-blank timer never fires must not hang the caller.
    const emu_time limit =
        emu_time_add(scheduler.base, emu_time_from_attoseconds(int64_t(2 * frame_period)));
    // And one whose timers keep firing without time moving on must not either.
    constexpr uint32_t max_slices = 1u << 24;
    // A slice runs up to the first timer due: when that lies past the limit, the vertical blank
    // (due no earlier) cannot come in time, and the slice is not run at all.
    const bool ran = scheduler.run_slices(frame_done, limit, max_slices);
    audio.mix_batch();   // the frame's sound whole
    if (!ran) {
        stop_reason = stalled_reason;
        return false;
    }
    if (!frame_done) stop_reason = no_vblank_reason;
    return frame_done != 0;
}

void board_machine::vblank() {
    const emu_time now = scheduler.now();
    vblank_time = now;
    post_vblank_time = emu_time_add(now, emu_time_from_attoseconds(int64_t(post_vblank_delay)));
    ++frame_counter;
    video.render();
    if (!(maincpu_exec.pending_suspension & halt_mask)) {
        maincpu_exec.set_line_state(2, line_hold);
        irq3_timer->schedule(emu_time_from_cycles(irq3_delay_cycles, maincpu_exec.clock), 0, one_shot);
    }
    video.vblank();
    vblank_timer->schedule(beam_delay(0, 0), 0, one_shot);
    post_vblank_timer->schedule(emu_time_sub(post_vblank_time, scheduler.now()), 0, one_shot);
    frame_done = 1;
}

void board_machine::frame_line_tick() {
    frame_line_timer->schedule(beam_delay(1, 0), 0, one_shot);
}

emu_time board_machine::beam_delay(uint32_t line, uint32_t pixel) const {
    const emu_time diff = emu_time_sub(scheduler.now(), vblank_time);
    int64_t elapsed;
    if (diff.seconds == 0) {
        elapsed = diff.attoseconds;
    } else if (diff.seconds == -1) {
        elapsed = diff.attoseconds - attoseconds_per_second;
    } else if (diff.seconds >= 1) {
        elapsed = attoseconds_per_second;
    } else {
        elapsed = -attoseconds_per_second;
    }
    const int64_t frame = int64_t(frame_period);
    int64_t target = int64_t(line) * int64_t(scanline_period) + int64_t(pixel) * int64_t(pixel_period);
    if (target <= elapsed + int64_t(pixel_period / 2)) target += frame;
    if (target <= elapsed) target += ((elapsed - target) / frame + 1) * frame;
    return emu_time_from_attoseconds(target - elapsed);
}

// ---- callbacks ----

// Every callback but the 68EC020's hooks is given the board it was wired to as its user pointer
// (start), so two boards in one process never reach into each other.

void board_machine::rate_poll_callback(void* user, int32_t) { of(user).poll_sample_rates(); }

void board_machine::irq3_callback(void* user, int32_t) { of(user).maincpu_exec.set_line_state(3, line_hold); }

void board_machine::vblank_callback(void* user, int32_t) { of(user).vblank(); }

void board_machine::post_vblank_callback(void*, int32_t) {}

void board_machine::frame_line_callback(void* user, int32_t) { of(user).frame_line_tick(); }

void board_machine::audio_tick_callback(void* user, int32_t) { of(user).audio_tick(); }

// The 68EC020's hooks carry no user pointer: they reach the board through active_machine, which
// is this board while its main CPU runs.
void board_machine::maincpu_run_callback(void* user) {
    board_machine& m = of(user);
    active_machine = &m;
    if (m.mapped_program != m.roms.main_program.data() || m.mapped_program_longs != m.roms.main_program.size())
        m.map_main_pages();
    m.maincpu.run();
}

void board_machine::maincpu_line_callback(void* user, int line, int state) {
    of(user).maincpu.set_line_state(line, state);
}

void board_machine::audiocpu_run_callback(void* user) {
    board_machine& m = of(user);
    if (m.mapped_sound_program != m.roms.sound_program.data() ||
        m.mapped_sound_program_words != m.roms.sound_program.size())
        m.map_sound_pages();
    m.audiocpu.run();
}

void board_machine::audiocpu_line_callback(void* user, int line, int state) {
    of(user).audiocpu.set_line_state(line, state);
}

void board_machine::audiocpu_reset_callback(void* user) { of(user).audiocpu.reset(); }

void board_machine::audiocpu_irq_ack_callback(void* user, int line) {
    static_cast<execute_state*>(user)->acknowledge_input_line(line);
}

void board_machine::duart_irq_callback(void* user, int state) {
    of(user).audiocpu_exec.set_line_state(6, state ? line_assert : line_clear);
}

// The pins are the complement of the output-port register: pin 6 high holds the ES5510.
void board_machine::duart_output_callback(void* user, uint8_t pins) { of(user).audio.set_esp_halted((pins >> 6) & 1); }

void board_machine::es5505_rate_a_callback(void* user, uint32_t rate) { of(user).audio.es5505_rate_a(rate); }

void board_machine::es5505_rate_b_callback(void* user, uint32_t rate) { of(user).audio.es5505_rate_b(rate); }

void board_machine::audio_generate_frame(void* user, es5505_frame& frame) {
    of(user).es5505.generate_frame(frame);
}

void board_machine::audio_esp_sample(void* user, const int16_t* inputs, bool run, int16_t* outputs) {
    es5510_dsp& esp = of(user).esp;
    esp.write_serial_inputs(inputs);
    if (run) esp.run_sample();
    esp.read_serial_outputs(outputs);
}

// The tick ends a slice like every timer, 29,761 times a second, and its boundaries stay even
// though the audio could be made later. A boundary is where the main CPU stops and the sound CPU
// catches up, so it bounds how early each sees the other's shared-RAM writes. The sound CPU's
// budget is rounded down per slice with a divisor 30 attoseconds short of its cycle, so a span
// cut in two can count a cycle fewer than the same span whole (a sample's 512 cycles and 512
// more, where the whole span gives 1,025), and its time depends on where slices end. And the
// records and both cores save what the last slice left: its budget, or the cycles run past it.
void board_machine::audio_arm_tick(void* user, audio_time at) {
    of(user).audio_tick_timer->schedule_at(at, 0, one_shot);
}
