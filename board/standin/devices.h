// Placeholders for the devices that live in cpu/, video/ and sound/: the same class names and
// the members the board calls, doing no more than the board needs of them to power on and run
// frames. board/board_devices.h is the only file that includes this one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "board/base/execute_state.h"
#include "board/base/rom_regions.h"
#include "board/base/scheduler.h"
#include "board/base/state_io.h"

// ---- the 68EC020 main CPU ----

using tessel_read_fn = uint32_t (*)(uint32_t address, uint32_t lane_mask);
using tessel_write_fn = void (*)(uint32_t address, uint32_t data, uint32_t lane_mask);
using tessel_program_read_fn = uint32_t (*)(uint32_t address);
using tessel_int_ack_fn = int (*)(int level);
using tessel_irq_ack_fn = void (*)(int level);
using tessel_reset_line_fn = void (*)(int state);

class tessel_core {
public:
    void start();
    // Requests the reset; nothing is read from memory until a run.
    void reset();
    // Uses the whole budget the scheduler put into icount.
    void run();
    // 1 asserts, anything else clears.
    void set_line_state(int line, int state);

    static constexpr size_t image_size = 1840;
    void save_state(state_writer& w) const { w.zeros(image_size); }
    bool load_state(state_reader& r, char*, size_t) { r.skip(image_size); return !r.failed; }

    void* block_lookup = nullptr;
    uint64_t instruction_count = 0;
    tessel_read_fn bus_read = nullptr;
    tessel_write_fn bus_write = nullptr;
    tessel_program_read_fn bus_program_read = nullptr;
    tessel_int_ack_fn int_ack_vector = nullptr;
    tessel_irq_ack_fn irq_acknowledged = nullptr;
    tessel_reset_line_fn reset_line = nullptr;
    uint8_t irq_line_mixer = 1;
    uint32_t cpu_type = 0;
    uint32_t stopped = 0;
    int32_t icount = 0;
    uint32_t reset_pending = 0;
    uint32_t line_mask = 0;
};

// ---- the 68000 sound CPU ----

struct m68000_bus_callbacks {
    uint16_t (*read)(void* user, uint32_t address, uint16_t lane_mask) = nullptr;
    void (*write)(void* user, uint32_t address, uint16_t data, uint16_t lane_mask) = nullptr;
    void* user = nullptr;
};

class m68000_device {
public:
    m68000_device() = default;
    virtual ~m68000_device() = default;

    void start();
    // The reset sequence runs at the next run.
    void reset();
    void run();
    void set_line_state(int line, int state);
    virtual void select_stack_pointer() {}

    void save_state(state_writer& w) const;
    bool load_state(state_reader& r, char* msg = nullptr, size_t msg_size = 0);

    execute_state* irq_ack_target = nullptr;
    uint8_t line_mode = 1;
    m68000_bus_callbacks bus;
    int32_t cycles_left = 0;
    uint16_t state_index = 0;
    uint32_t asserted_lines = 0;
};

// ---- the video ----

namespace mv {
template <typename T>
struct bitmap {
    int32_t width = 0;
    int32_t height = 0;
    int32_t pitch = 0;
    std::vector<T> pixels;
};
}  // namespace mv

struct pell_video_rams {
    uint16_t* text_ram = nullptr;
    uint16_t* sprite_ram = nullptr;
    uint16_t* charset_ram = nullptr;
    uint16_t* line_ram = nullptr;
    uint16_t* playfield_ram = nullptr;
    uint16_t* pixel_ram = nullptr;
    uint16_t* control_0 = nullptr;
    uint16_t* control_1 = nullptr;
    uint32_t* palette_ram = nullptr;
};

class pell_video {
public:
    void clear();
    void release();
    void start(const pell_video_rams& rams, const rom_regions& regions);
    void render() {}
    void vblank() {}

    void playfield_ram_written(uint32_t word);
    void text_ram_written(uint32_t word);
    void charset_ram_written(uint32_t word);
    void pixel_ram_written(uint32_t word);
    void palette_written(uint32_t entry);

    void save_state(state_writer&) const {}
    bool load_state(state_reader&, char* = nullptr, size_t = 0) { return true; }

    mv::bitmap<uint32_t> bitmap;
    pell_video_rams rams;

    // What the write hooks were told since start, so the board's tests can see them.
    enum hook : uint8_t { hook_playfield, hook_text, hook_charset, hook_pixel, hook_palette };
    struct hook_call {
        hook kind;
        uint32_t index;
    };
    static constexpr int hook_log_size = 64;
    hook_call hook_log[hook_log_size] = {};
    int hook_count = 0;

private:
    void note(hook kind, uint32_t index);
};

// ---- the ES5510 effects processor ----

class es5510_dsp {
public:
    void start() {}
    void reset();
    uint8_t host_read(int reg);
    void host_write(int reg, uint8_t data);
    // Serial registers 0-7: six inputs from the ES5505, two outputs.
    void write_serial(int index, int16_t value);
    int16_t read_serial(int index);
    void run_sample() {}

    void save_state(state_writer&) const {}
    bool load_state(state_reader&, char* = nullptr, size_t = 0) { return true; }

    int16_t serial[8] = {};
};

// ---- the MC68681 DUART ----

class mc68681_duart {
public:
    // Creates the counter/timer (id 9) and each channel's receive and transmit timers
    // (10 and 11 for channel A, 12 and 13 for channel B).
    void start(board_scheduler& scheduler, uint32_t clock_hz);
    // Interrupt output 0, output pins 0xff, interrupt vector 0x0f.
    void reset();
    uint8_t read(int reg);
    void write(int reg, uint8_t data);
    uint8_t iack_vector();

    void save_state(state_writer&) const {}
    bool load_state(state_reader&, char* = nullptr, size_t = 0) { return true; }

    void (*irq_callback)(void* user, int state) = nullptr;
    void (*output_callback)(void* user, uint8_t pins) = nullptr;
    void* user = nullptr;
    board_timer* ct_timer = nullptr;
    board_timer* channel_timers[4] = {};
    uint32_t clock = 0;
    uint32_t ip_clocks[4] = {};
    uint8_t opr = 0;
    uint8_t ivr = 0x0f;
    uint8_t iack_done = 0;
};
