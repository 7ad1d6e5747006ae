// The whole emulated board: both CPUs, the video, the sound devices, the EEPROM, every RAM, the
// ROM regions and the scheduler with its timers and execution records. Bus, timer and device
// callbacks take it from their user pointer; only the 68EC020's hooks, which have none, reach it
// through active_machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/emu_time.h"
#include "base/execute_state.h"
#include "base/fast_path.h"
#include "base/rom_regions.h"
#include "base/scheduler.h"
#include "board/board_devices.h"
#include "board/serial_eeprom.h"

class board_machine;

// The board state's header: magic, version and the build tag, 12 bytes in all.
inline constexpr char board_state_magic[4] = {'Q', 'V', 'R', 'D'};
inline constexpr uint32_t board_state_version = 2;
inline constexpr uint32_t board_state_build_tag = 0x4f762e45;
inline constexpr size_t board_state_header_size = 12;

// True only for at least 12 bytes that begin with this build's magic, version and tag.
bool check_state_header(const uint8_t* data, size_t size);

// The board the 68EC020's hooks reach, which carry no user pointer: set by the constructor, by
// start, by run_frame and load_state, and by the main CPU's run callback before each run, so that
// with two boards in one process the hooks reach the board whose main CPU runs; null once that
// board is destroyed. Defined here, not beside the constructor: the main map's hooks read it,
// and the machine's own file, which wires those hooks, is above them.
inline board_machine* active_machine = nullptr;

class board_machine {
public:
    static constexpr uint32_t maincpu_clock = 16'000'000;
    static constexpr uint32_t audiocpu_clock = 15'238'090;
    static constexpr uint32_t esp_clock = 10'000'000;
    static constexpr uint32_t duart_clock = 4'000'000;
    // The clocks on the DUART's input pins IP0-IP3; IP0 and IP2 are the channels' external bit clocks.
    static constexpr uint32_t duart_input_clocks[4] = {1'000'000, 500'000, 500'000, 1'000'000};
    static constexpr int machine_timer_count = 11;
    static constexpr int64_t rate_poll_period = 20'000'000'000'000'000;   // 0.02 s
    static constexpr int64_t slice_quantum = 16'666'666'666'666'666;      // 1/60 s
    static constexpr uint32_t irq3_delay_cycles = 10'000;
    static constexpr uint32_t halt_mask = 0x53;   // pending suspensions that stop the per-frame interrupts

    // The frame bitmap and the window of it the player sees.
    static constexpr int frame_width = 416;
    static constexpr int frame_height = 256;
    static constexpr int visible_x = 46;
    static constexpr int visible_y = 31;
    static constexpr int visible_width = 320;
    static constexpr int visible_height = 224;

    board_machine();
    ~board_machine();
    board_machine(const board_machine&) = delete;
    board_machine& operator=(const board_machine&) = delete;

    bool load_roms(const char* path, std::string& message);
    // Everything back to the state of a board just switched on, except the ROMs and the EEPROM's words.
    void power_on();
    void start();
    void reset_devices();

    // Runs timeslices until the vertical blank; false, with the reason in stop_reason, if none
    // came within two frame periods or the scheduler stopped making progress.
    bool run_frame();
    void vblank();
    void frame_line_tick();
    // Delay from now to beam line L, pixel P of the frame that the last vertical blank began.
    emu_time beam_delay(uint32_t line, uint32_t pixel) const;

    // The audio path, against the board's time.
    void audio_tick() { audio.audio_tick(scheduler.now()); }
    void update_es5505_stream() { audio.update_es5505_stream(scheduler.now()); }
    // Before every ES5505 register access: the stream caught up, unless no frame has come due
    // since the last catch-up (see es5505_quiet).
    void catch_up_es5505();
    [[gnu::noinline]] void catch_up_es5505_stream(const execute_state* e);
    [[gnu::noinline]] void note_es5505_quiet_span(const execute_state* e);
    void poll_sample_rates() { audio.poll_sample_rates(scheduler.now()); }
    void mb87078_write(uint32_t reg, uint8_t data) { audio.mb87078_write(reg, data); }
    void mb87078_apply() { audio.mb87078_apply(); }

    // Interleaved left, right float samples of the last frame.
    const std::vector<float>& audio_out() const { return audio.audio_out; }
    const uint32_t* frame_pixels() const { return video.bitmap.pixels.data(); }
    int32_t frame_pitch() const { return video.bitmap.pitch; }

    // The frontend's input word; a coin the game has locked out does not reach the ports.
    void set_inputs(uint32_t word);

    // The main CPU's 24-bit bus: long-aligned address, 32-bit lane mask (0xff000000 = the byte at the address).
    uint32_t main_read(uint32_t address, uint32_t lane_mask);
    void main_write(uint32_t address, uint32_t data, uint32_t lane_mask);
    // Hands the main CPU the pages of its map that it may reach without the hooks: the program
    // ROM's whole pages, the work RAM with its mirror, and the pages where nothing answers.
    // Done again whenever the program region is not the one mapped.
    void map_main_pages();
    uint32_t read_port(uint32_t port) const;
    void write_port(uint32_t port, uint32_t data, uint32_t lane_mask);
    // The sound CPU's 16-bit bus; bit 24 of a read address marks an interrupt acknowledge.
    uint16_t sound_read(uint32_t address, uint16_t lane_mask);
    void sound_write(uint32_t address, uint16_t data, uint16_t lane_mask);
    // A write to the effects processor's host registers, after the audio batch is mixed on the
    // processor as it stands. Out of line, so that the bus's other writes save no registers for
    // a call.
    [[gnu::noinline]] void esp_host_write(int reg, uint8_t data);
    // Hands the sound CPU the pages of its map that it may reach without the callbacks: the RAM
    // with its mirrors and the program window's whole pages. Done again whenever the program
    // region is not the one mapped.
    void map_sound_pages();

    // Timer callbacks.
    static void rate_poll_callback(void* user, int32_t param);
    static void irq3_callback(void* user, int32_t param);
    static void vblank_callback(void* user, int32_t param);
    static void post_vblank_callback(void* user, int32_t param);
    static void frame_line_callback(void* user, int32_t param);
    static void audio_tick_callback(void* user, int32_t param);
    // Execution-record callbacks.
    static void maincpu_run_callback(void* user);
    static void maincpu_line_callback(void* user, int line, int state);
    static void audiocpu_run_callback(void* user);
    static void audiocpu_line_callback(void* user, int line, int state);
    static void audiocpu_reset_callback(void* user);
    static void audiocpu_irq_ack_callback(void* user, int line);
    // Bus callbacks.
    static uint32_t maincpu_read_callback(uint32_t address, uint32_t lane_mask);
    static void maincpu_write_callback(uint32_t address, uint32_t data, uint32_t lane_mask);
    static uint32_t maincpu_fetch_callback(uint32_t address);
    static void maincpu_irq_ack_callback(int level);
    static uint16_t audiocpu_read_callback(uint64_t user, uint32_t address, uint16_t lane_mask);
    static void audiocpu_write_callback(uint64_t user, uint32_t address, uint16_t data, uint16_t lane_mask);
    // Sound-device callbacks.
    static void duart_irq_callback(void* user, int state);
    static void duart_output_callback(void* user, uint8_t pins);
    static void es5505_sync_callback(void* user);
    static void es5505_rate_a_callback(void* user, uint32_t rate);
    static void es5505_rate_b_callback(void* user, uint32_t rate);

    // The board state. save_state appends the header and every saved field in a fixed order
    // to w (which the caller gives empty); the same board gives the same bytes in every process.
    // Not saved: the frame periods, callbacks and pointers, the ROMs, audio_out, frame_done and
    // the EEPROM's dirty flag.
    void save_state(state_writer& w) const;
    void save_state(std::vector<uint8_t>& out) const;
    // Restores a state that save_state wrote. False, with the reason in message, when the header
    // is not this build's (nothing touched) or a field is cut short or fails its check (the board
    // is put back as it was before the call). Bytes after the state that are not the video's
    // drawn record are ignored.
    bool load_state(const uint8_t* data, size_t size, std::string& message);
    // The most bytes save_state can write for this build, whatever the board's state: the state
    // as it stands with every part that varies (the scheduler's line events, the ES5505 frames
    // not yet mixed, the sprites drawn) taken at its most. Costs one save.
    size_t largest_state_size() const;
    // Where each step of the state lies as this board would save it now: one span for each field
    // the walk names (keyed by its address on this board) and for each part, the scheduler and
    // the audio path (keyed by the object), read with where_is. For the state fuzzer, which
    // measures its rows on a reference board. Costs one save.
    field_recorder state_layout() const;
    // The frame bitmap is not saved: after a load it still holds whatever was drawn before.
    // This draws the loaded moment's picture into it without running the board and without
    // changing anything a save holds or a later frame uses.
    void redraw_picture() { video.redraw(); }
    // After the rows of a load: false, with the reason in why, for a field that would make a
    // frame cost more than this board's frames can.
    bool check_loaded_work(char* why, size_t why_size) const;

    uint8_t load_guard = 0;   // set while a failed load puts the board back
    // Holds the frame's samples, both sample clocks, the pending rates, the ES5505 frame ring,
    // the MB87078 and its gains, esp_halted and the time of the last rate poll.
    audio_path audio;

    uint32_t palette_ram[0x8000 / 4];
    uint16_t sprite_ram[0x10000 / 2];
    uint16_t playfield_ram[0xc000 / 2];
    uint16_t text_ram[0x2000 / 2];
    uint16_t charset_ram[0x2000 / 2];
    uint16_t line_ram[0x10000 / 2];
    uint16_t pixel_ram[0x10000 / 2];
    uint16_t control_regs_0[8];
    uint16_t control_regs_1[8];
    pell_video video;
    rom_regions roms;
    board_scheduler scheduler;
    tessel_core maincpu;
    m68000_device audiocpu;
    execute_state maincpu_exec;
    execute_state audiocpu_exec;
    execute_state esp_exec;
    int32_t esp_cycles = 0;   // the "esp" record's counter; nothing runs that record
    mc68681_duart duart;
    es5505_synth es5505;
    es5510_dsp esp;
    serial_eeprom eeprom;
    uint32_t work_ram[0x20000 / 4];   // each word the big-endian long at its address
    uint16_t sound_ram[0x10000 / 2];
    uint8_t shared_ram[0x800];
    uint16_t port1_latch = 0;
    uint16_t port5_latch = 0;
    uint32_t input_word = 0;
    uint8_t coin_lockout_a = 0;
    uint8_t coin_lockout_b = 0;
    uint8_t eeprom_latch = 0;
    board_timer* audio_tick_timer = nullptr;
    board_timer* rate_poll_timer = nullptr;
    // Attoseconds.
    uint64_t frame_period = 0;
    uint64_t scanline_period = 0;
    uint64_t pixel_period = 0;
    uint64_t post_vblank_delay = 0;
    emu_time vblank_time{};
    emu_time post_vblank_time{};
    board_timer* vblank_timer = nullptr;
    board_timer* post_vblank_timer = nullptr;
    board_timer* frame_line_timer = nullptr;
    board_timer* irq3_timer = nullptr;
    uint64_t frame_counter = 0;
    uint8_t frame_done = 0;
    // Why the last run_frame failed, one of the two texts below; null after one that ran.
    const char* stop_reason = nullptr;
    // Arrays, so each text is one object and stop_reason can be compared with it.
    static constexpr char no_vblank_reason[] = "The board stopped: no vertical blank came within two frames.";
    static constexpr char stalled_reason[] = "The board stopped: its scheduler made no progress.";
    std::vector<board_timer*> timers;   // the machine timers in creation order, as the state saves them
    // The program region as the main CPU's pages last saw it.
    const uint32_t* mapped_program = nullptr;
    size_t mapped_program_longs = 0;
    // Between two ES5505 frames a catch-up has nothing to do. The last catch-up made while a
    // record ran notes here how many of that record's cycles may run, from the same moment
    // and budget, before the stream's next frame is due; until then catch_up_es5505 leaves
    // the stream alone. Not part of the state: every field the answer rests on is in the key.
    struct es5505_quiet_span {
        const execute_state* record = nullptr;   // null: nothing noted
        emu_time local_time{};
        int32_t cycles_requested = 0;
        int32_t second = 0;
        uint32_t index = 0;
        uint64_t period = 0;
        int64_t quiet_below = 0;   // cycles run below this: no frame due
    } es5505_quiet;
    // The switch (off: every access catches the stream up through the scheduler's time) and the
    // catch-ups left out since construction.
    fast_path_switch es5505_quiet_spans;
    uint64_t es5505_quiet_skips = 0;
    // The sound program region as the sound CPU's pages last saw it.
    const uint16_t* mapped_sound_program = nullptr;
    size_t mapped_sound_program_words = 0;
    // Where the main CPU's writes to its ROM and to addresses where nothing answers go; never read.
    uint32_t discarded_writes[tessel_core::page_longs];

private:
    // The board a callback was wired to, from its user pointer.
    static board_machine& of(void* user) { return *static_cast<board_machine*>(user); }
    static board_machine& of(uint64_t user) { return *reinterpret_cast<board_machine*>(static_cast<uintptr_t>(user)); }
    static void audio_generate_frame(void* user, es5505_frame& frame);
    static void audio_esp_sample(void* user, const int16_t* inputs, bool run, int16_t* outputs);
    static void audio_arm_tick(void* user, audio_time at);
    board_timer* add_timer(timer_callback callback, int32_t id);

    std::vector<uint8_t> rollback_snapshot_;   // the board as it was before the load in progress
};
