/*
 * Keeps the state the board can observe in two CPUs, a video chip, an effects DSP and a DUART,
 * without executing instructions or drawing. Both CPUs record input lines through one mask helper,
 * and a run simply zeroes the cycle count. Video writes go into a bounded log, and the DUART
 * reports through callbacks, which must be set before its reset to hear the starting levels.
 */
#include "board/standin/devices.h"

namespace {

// Input line n as bit n of a mask: 1 asserts, anything else clears.
void set_line_bit(uint32_t& mask, int line, int state) {
    // Shifting a 32-bit value by a negative count or by 32 and more is undefined, so such lines
    // are ignored.
    if (line < 0 || line > 31) return;
    if (state == 1) {
        mask |= 1u << line;
    } else {
        mask &= ~(1u << line);
    }
}

}  // namespace

// ---- tessel_core ----

void tessel_core::start() {
    cpu_type = 8;
}

void tessel_core::reset() {
    // Only an unspent budget is dropped; a negative count stays as it is.
    if (icount > 0) icount = 0;
    stopped = 0;
    reset_pending = 4;
}

void tessel_core::run() {
    reset_pending = 0;
    icount = 0;
}

void tessel_core::set_line_state(int line, int state) { set_line_bit(line_mask, line, state); }

// ---- m68000_device ----

void m68000_device::start() {
    cycles_left = 0;
    state_index = 0;
    asserted_lines = 0;
}

// Asserted lines survive a reset; only start clears them.
void m68000_device::reset() {
    state_index = 0;
    select_stack_pointer();
}

void m68000_device::run() {
    cycles_left = 0;
}

void m68000_device::set_line_state(int line, int state) { set_line_bit(asserted_lines, line, state); }

void m68000_device::save_state(state_writer&) const {}

// Reads nothing because save_state writes nothing, which keeps the stream in step for whatever
// follows.
bool m68000_device::load_state(state_reader&, char*, size_t) {
    select_stack_pointer();
    return true;
}

// ---- pell_video ----

void pell_video::clear() {
    bitmap = mv::bitmap<uint32_t>{};
    rams = pell_video_rams{};
    hook_count = 0;
}

void pell_video::release() {
    // Assigning a fresh vector gives the memory back, where pixels.clear() would keep its
    // capacity. Width, height and pitch keep their values.
    bitmap.pixels = std::vector<uint32_t>{};
}

void pell_video::start(const pell_video_rams& ram_pointers, const rom_regions&) {
    rams = ram_pointers;
    bitmap.width = 416;
    bitmap.height = 256;
    bitmap.pitch = 416;
    bitmap.pixels.assign(size_t(416) * 256, 0);
    hook_count = 0;
}

// The count runs on past the log: a 65th call stores nothing but makes hook_count 65, so readers
// must stop at hook_log_size.
void pell_video::note(hook kind, uint32_t index) {
    if (hook_count < hook_log_size) hook_log[hook_count] = {kind, index};
    ++hook_count;
}

void pell_video::playfield_ram_written(uint32_t word) { note(hook_playfield, word); }
void pell_video::text_ram_written(uint32_t word) { note(hook_text, word); }
void pell_video::charset_ram_written(uint32_t word) { note(hook_charset, word); }
void pell_video::pixel_ram_written(uint32_t word) { note(hook_pixel, word); }
void pell_video::palette_written(uint32_t entry) { note(hook_palette, entry); }

// ---- es5510_dsp ----

void es5510_dsp::reset() {
    for (int16_t& s : serial) s = 0;
}

uint8_t es5510_dsp::host_read(int) { return 0; }

void es5510_dsp::host_write(int, uint8_t) {}

void es5510_dsp::write_serial(int index, int16_t value) {
    if (index >= 0 && index < 8) serial[index] = value;
}

int16_t es5510_dsp::read_serial(int index) {
    return index >= 0 && index < 8 ? serial[index] : 0;
}

// ---- mc68681_duart ----

void mc68681_duart::start(board_scheduler& scheduler, uint32_t clock_hz) {
    clock = clock_hz;
    ct_timer = scheduler.create_timer(nullptr, this, 9);
    for (int i = 0; i < 4; ++i) channel_timers[i] = scheduler.create_timer(nullptr, this, 10 + i);
}

void mc68681_duart::reset() {
    opr = 0;
    ivr = 0x0f;
    iack_done = 0;
    if (irq_callback) irq_callback(user, 0);
    if (output_callback) output_callback(user, uint8_t(~opr));
}

uint8_t mc68681_duart::read(int reg) {
    return reg == 12 ? ivr : 0;
}

void mc68681_duart::write(int reg, uint8_t data) {
    switch (reg) {
    case 12: ivr = data; break;
    case 14: opr |= data; break;
    case 15: opr &= uint8_t(~data); break;
    default: return;
    }
    // Pins are the inverse of opr: writing 0x05 to register 14 after a reset gives pins 0xfa, then
    // 0x04 to register 15 leaves opr 0x01 and pins 0xfe.
    if (reg != 12 && output_callback) output_callback(user, uint8_t(~opr));
}

uint8_t mc68681_duart::iack_vector() {
    iack_done = 1;
    return ivr;
}
