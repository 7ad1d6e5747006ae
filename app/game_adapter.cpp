#include "app/game_adapter.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/rate_converter.h"
#include "board/board_machine.h"
#include "board/input_bits.h"
#include "board/romset.h"
#include "frontend/files.h"

namespace {

// Set only once a board has loaded its ROMs and powered on: non-null means a game is loaded.
std::unique_ptr<board_machine> machine_owner;
// Where save_game_state gathers the board's state; kept while the board lives.
std::vector<uint8_t> gathered_state;

constexpr int32_t max_audio_frames = 1024;
// The board's output rate as the frontend has always been given it, a hair under 29,761 Hz.
constexpr double descriptor_audio_rate = std::bit_cast<double>(uint64_t(0x40DD103FFFFFFFBC));
// The one rate run_frame's sound is given at: the board's own at 32 voices, the descriptor's rate
// rounded as the frontend rounds it.
constexpr uint32_t frame_audio_rate = audio_path::start_rate;
static_assert(uint32_t(descriptor_audio_rate + 0.5) == frame_audio_rate);
constexpr uint32_t score_long_high = 0x4140b4;   // its low half is the score's upper 16 bits
constexpr uint32_t score_long_low = 0x4140b8;    // its high half is the score's lower 16 bits

constexpr const char* state_other_build = "This state was made by a different build of the Ironclash runtime.";
constexpr const char* state_damaged = "The state file is damaged or from another build.";

// In the order the controls are listed to the player. Keys are SDL scancodes, pads SDL
// game-controller buttons; pulse_frames 0 is active while held.
const InputDef input_table[] = {
    {.id = "p1_up", .label = "P1 Up", .player = 1, .mask = input_mask(input_p1_up),
     .default_key = 82, .default_alt_key = -1, .default_pad = 11, .pulse_frames = 0},
    {.id = "p1_down", .label = "P1 Down", .player = 1, .mask = input_mask(input_p1_down),
     .default_key = 81, .default_alt_key = -1, .default_pad = 12, .pulse_frames = 0},
    {.id = "p1_left", .label = "P1 Left", .player = 1, .mask = input_mask(input_p1_left),
     .default_key = 80, .default_alt_key = -1, .default_pad = 13, .pulse_frames = 0},
    {.id = "p1_right", .label = "P1 Right", .player = 1, .mask = input_mask(input_p1_right),
     .default_key = 79, .default_alt_key = -1, .default_pad = 14, .pulse_frames = 0},
    {.id = "p1_b1", .label = "P1 Button 1 (bottom left)", .player = 1, .mask = input_mask(input_p1_b1),
     .default_key = 29, .default_alt_key = 13, .default_pad = 0, .pulse_frames = 0},
    {.id = "p1_b2", .label = "P1 Button 2 (bottom middle)", .player = 1, .mask = input_mask(input_p1_b2),
     .default_key = 27, .default_alt_key = 14, .default_pad = 1, .pulse_frames = 0},
    {.id = "p1_b3", .label = "P1 Button 3 (bottom right)", .player = 1, .mask = input_mask(input_p1_b3),
     .default_key = 6, .default_alt_key = 15, .default_pad = 10, .pulse_frames = 0},
    {.id = "p1_b4", .label = "P1 Button 4 (top left)", .player = 1, .mask = input_mask(input_p1_b4),
     .default_key = 4, .default_alt_key = 24, .default_pad = 2, .pulse_frames = 0},
    {.id = "p1_b5", .label = "P1 Button 5 (top middle)", .player = 1, .mask = input_mask(input_p1_b5),
     .default_key = 22, .default_alt_key = 12, .default_pad = 3, .pulse_frames = 0},
    {.id = "p1_b6", .label = "P1 Button 6 (top right)", .player = 1, .mask = input_mask(input_p1_b6),
     .default_key = 7, .default_alt_key = 18, .default_pad = 9, .pulse_frames = 0},
    {.id = "p1_start", .label = "P1 Start", .player = 1, .mask = input_mask(input_p1_start),
     .default_key = 40, .default_alt_key = 30, .default_pad = 6, .pulse_frames = 0},
    {.id = "p2_up", .label = "P2 Up", .player = 2, .mask = input_mask(input_p2_up),
     .default_key = 96, .default_alt_key = -1, .default_pad = 11, .pulse_frames = 0},
    {.id = "p2_down", .label = "P2 Down", .player = 2, .mask = input_mask(input_p2_down),
     .default_key = 90, .default_alt_key = -1, .default_pad = 12, .pulse_frames = 0},
    {.id = "p2_left", .label = "P2 Left", .player = 2, .mask = input_mask(input_p2_left),
     .default_key = 92, .default_alt_key = -1, .default_pad = 13, .pulse_frames = 0},
    {.id = "p2_right", .label = "P2 Right", .player = 2, .mask = input_mask(input_p2_right),
     .default_key = 94, .default_alt_key = -1, .default_pad = 14, .pulse_frames = 0},
    {.id = "p2_b1", .label = "P2 Button 1 (bottom left)", .player = 2, .mask = input_mask(input_p2_b1),
     .default_key = 89, .default_alt_key = -1, .default_pad = 0, .pulse_frames = 0},
    {.id = "p2_b2", .label = "P2 Button 2 (bottom middle)", .player = 2, .mask = input_mask(input_p2_b2),
     .default_key = 98, .default_alt_key = -1, .default_pad = 1, .pulse_frames = 0},
    {.id = "p2_b3", .label = "P2 Button 3 (bottom right)", .player = 2, .mask = input_mask(input_p2_b3),
     .default_key = 99, .default_alt_key = -1, .default_pad = 10, .pulse_frames = 0},
    {.id = "p2_b4", .label = "P2 Button 4 (top left)", .player = 2, .mask = input_mask(input_p2_b4),
     .default_key = 95, .default_alt_key = -1, .default_pad = 2, .pulse_frames = 0},
    {.id = "p2_b5", .label = "P2 Button 5 (top middle)", .player = 2, .mask = input_mask(input_p2_b5),
     .default_key = 97, .default_alt_key = -1, .default_pad = 3, .pulse_frames = 0},
    {.id = "p2_b6", .label = "P2 Button 6 (top right)", .player = 2, .mask = input_mask(input_p2_b6),
     .default_key = 87, .default_alt_key = -1, .default_pad = 9, .pulse_frames = 0},
    {.id = "p2_start", .label = "P2 Start", .player = 2, .mask = input_mask(input_p2_start),
     .default_key = 31, .default_alt_key = -1, .default_pad = 6, .pulse_frames = 0},
    {.id = "coin1", .label = "Coin 1", .player = 1, .mask = input_mask(input_coin1),
     .default_key = 34, .default_alt_key = -1, .default_pad = 4, .pulse_frames = 5},
    {.id = "coin2", .label = "Coin 2", .player = 2, .mask = input_mask(input_coin2),
     .default_key = 35, .default_alt_key = -1, .default_pad = 4, .pulse_frames = 5},
    {.id = "service1", .label = "Service Coin", .player = 0, .mask = input_mask(input_service1),
     .default_key = 38, .default_alt_key = -1, .default_pad = -1, .pulse_frames = 5},
    {.id = "test", .label = "Service Mode (Test)", .player = 0, .mask = input_mask(input_test),
     .default_key = 59, .default_alt_key = -1, .default_pad = -1, .pulse_frames = 0},
    {.id = "tilt", .label = "Tilt", .player = 0, .mask = input_mask(input_tilt),
     .default_key = 23, .default_alt_key = -1, .default_pad = -1, .pulse_frames = 0},
};

uint32_t work_ram_long(const board_machine& m, uint32_t address) { return m.work_ram[(address & 0x1fffc) >> 2]; }

int32_t format_score_p1(char* buf, size_t cap) {
    if (!machine_owner) return 0;
    const board_machine& m = *machine_owner;
    const uint32_t score = (work_ram_long(m, score_long_high) & 0xffff) << 16 | work_ram_long(m, score_long_low) >> 16;
    std::snprintf(buf, cap, "1P %9u", score);
    return 1;
}

const ReadoutDef readout_table[] = {
    {"score_p1", "Score (Player 1)", format_score_p1},
};

// The board's sound at any other rate, brought to frame_audio_rate, and where it is put. The
// converter holds only the output sample it is gathering; it starts afresh wherever the board's
// stream does (a load, a state loaded, a reset), so a stored state never depends on it.
audio_rate_converter rate_converter(frame_audio_rate);
float converted_audio[2 * max_audio_frames];

void destroy_board() {
    machine_owner.reset();
    rate_converter.reset();
    std::vector<uint8_t>().swap(gathered_state);
}

int32_t validate_rom(const char* path, char* msg, size_t cap) {
    std::string text;
    if (check_rom_archive(path, text, vorthane_rom_set)) return 1;
    std::snprintf(msg, cap, "%s", text.c_str());
    return 0;
}

int32_t load_rom(const char* path, char* msg, size_t cap) {
    destroy_board();
    auto board = std::make_unique<board_machine>();
    std::string text;
    if (!board->load_roms(path, text)) {
        std::snprintf(msg, cap, "%s", text.c_str());
        return 0;
    }
    // The main CPU's block lookup stays empty: no translated routines exist, so it interprets.
    board->power_on();
    machine_owner = std::move(board);
    return 1;
}

void unload_game() { destroy_board(); }

// Powering on again keeps the EEPROM's words, as a real board keeps them over a reset.
void reset_game() {
    if (!machine_owner) return;
    machine_owner->power_on();
    rate_converter.reset();
}

void apply_dips(const uint16_t*) {}

void set_inputs(uint32_t word) {
    if (machine_owner) machine_owner->set_inputs(word);
}

// The frame's sound at frame_audio_rate as 16-bit samples into audio, where the board ran at
// another rate for some of it; returns the stereo frames. (At that rate, as the game's own program
// always leaves the board, run_frame passes the samples straight through.) A state (or a
// program) that sets another voice count runs the board faster or slower: its samples are
// converted, those made before the rate poll that changed the rate at the rate before it
// (before: the output clock as the frame began).
[[gnu::noinline]] size_t converted_frame_audio(const board_machine& m, const stream_clock& before, int16_t* audio) {
    const std::vector<float>& out = m.audio_out();
    const size_t count = out.size() / 2;
    const uint32_t from = before.rate, to = m.audio.output_clock.rate;
    size_t first = count;
    if (from != to) {
        // The samples due by the poll's time on the old grid. Should a frame hold two polls
        // that changed the rate (only one twice as long as it should be can), the samples
        // between them go at the later rate.
        stream_clock old = before;
        first = std::min(size_t(old.advance(m.audio.last_rate_poll)), count);
    }
    const size_t room = size_t(max_audio_frames);
    size_t made = rate_converter.convert(out.data(), first, from, converted_audio, room);
    made += rate_converter.convert(out.data() + 2 * first, count - first, to, converted_audio + 2 * made, room - made);
    if (to == frame_audio_rate) made += rate_converter.settle(converted_audio + 2 * made, room - made);
    return convert_audio(converted_audio, made, audio);
}

int32_t run_frame(int16_t* audio, int32_t* frames, char* err, size_t cap) {
    if (!machine_owner) {
        if (frames) *frames = 0;
        std::snprintf(err, cap, "No game is loaded.");
        return 1;
    }
    board_machine& m = *machine_owner;
    const stream_clock before = m.audio.output_clock;
    const bool ran = m.run_frame();
    const std::vector<float>& out = m.audio_out();
    const size_t n = before.rate == frame_audio_rate && m.audio.output_clock.rate == frame_audio_rate &&
                             rate_converter.idle()
                         ? convert_audio(out.data(), out.size() / 2, audio)
                         : converted_frame_audio(m, before, audio);
    if (frames) *frames = int32_t(n);
    if (!ran) {
        // Only a board whose timers no longer reach the vertical blank, or whose scheduler no
        // longer moves on, gets here; going on would freeze the picture while reporting frames
        // as run.
        std::snprintf(err, cap, "%s", m.stop_reason ? m.stop_reason : "The board stopped.");
        return 1;
    }
    return 0;
}

void get_video_frame(uint32_t* pixels) {
    constexpr int w = board_machine::visible_width, h = board_machine::visible_height;
    const board_machine* m = machine_owner.get();
    const uint32_t* src = m ? m->frame_pixels() : nullptr;
    if (!src || m->frame_pitch() < board_machine::frame_width) {
        std::memset(pixels, 0, size_t(w) * h * sizeof(uint32_t));
        return;
    }
    const size_t pitch = size_t(m->frame_pitch());
    for (int y = 0; y < h; ++y) {
        const uint32_t* row = src + size_t(board_machine::visible_y + y) * pitch + board_machine::visible_x;
        for (int x = 0; x < w; ++x) pixels[size_t(y) * w + x] = row[x] & 0x00ffffff;
    }
}

// The board's state in a block the caller frees with free. Rewind asks for it every fourth frame:
// the bytes are gathered in a buffer kept from call to call, so they are written once and copied
// once, without growing a new buffer each time.
uint8_t* save_game_state(size_t* size_out) {
    if (!machine_owner) return nullptr;
    machine_owner->save_state(gathered_state);
    auto* block = static_cast<uint8_t*>(std::malloc(gathered_state.size()));
    if (!block) return nullptr;
    std::memcpy(block, gathered_state.data(), gathered_state.size());
    *size_out = gathered_state.size();
    return block;
}

// The same for every board of this build (the parts of a state that vary are taken at their
// most), so it is worked out once, from the first board loaded.
size_t largest_game_state() {
    if (!machine_owner) return 0;
    static const size_t largest = machine_owner->largest_state_size();
    return largest;
}

int32_t check_game_state(const uint8_t* data, size_t size, char* msg, size_t cap) {
    if (check_state_header(data, size)) return 1;
    std::snprintf(msg, cap, "%s", state_other_build);
    return 0;
}

// A failed load has already put the board back as it was. The player is told the state cannot
// be used; the log also keeps the board's own reason (which record, which field).
int32_t load_game_state(const uint8_t* data, size_t size, char* msg, size_t cap) {
    std::string why;
    if (machine_owner && machine_owner->load_state(data, size, why)) {
        machine_owner->redraw_picture();   // so the frontend's next fetch shows the loaded moment
        rate_converter.reset();
        return 1;
    }
    if (!machine_owner) why = "no game is loaded";
    log_printf("state refused by the board: %s", why.c_str());
    std::snprintf(msg, cap, "%s", state_damaged);
    return 0;
}

// The frontend asks for it for every state slot's path: it is worked out once per ROM load (the
// regions' serial), over the whole main program.
uint32_t rom_fingerprint() {
    if (!machine_owner) return 0;
    const rom_regions& roms = machine_owner->roms;
    static uint64_t known_serial = 0;
    static uint32_t known = 0;
    if (roms.serial != 0 && roms.serial == known_serial) return known;
    known = fnv1a_words(roms.main_program.data(), roms.main_program.size());
    known_serial = roms.serial;
    return known;
}

size_t nvram_save(uint8_t* buf, size_t cap) {
    constexpr size_t bytes = 2 * serial_eeprom::word_count;
    if (cap < bytes || !machine_owner) return 0;
    serial_eeprom& e = machine_owner->eeprom;
    for (int k = 0; k < serial_eeprom::word_count; ++k) {
        buf[2 * k] = uint8_t(e.words[k] >> 8);
        buf[2 * k + 1] = uint8_t(e.words[k]);
    }
    e.dirty = 0;
    return bytes;
}

int32_t nvram_load(const uint8_t* data, size_t size) {
    if (size != 2 * serial_eeprom::word_count || !machine_owner) return 0;
    serial_eeprom& e = machine_owner->eeprom;
    for (int k = 0; k < serial_eeprom::word_count; ++k) e.words[k] = uint16_t(data[2 * k] << 8 | data[2 * k + 1]);
    e.dirty = 0;
    return 1;
}

int32_t nvram_dirty() { return machine_owner && machine_owner->eeprom.dirty ? 1 : 0; }

}  // namespace

const GameDescriptor ironclash_game = {
    .id = "vorthane",
    .title = "Ironclash",
    .subtitle = "native port",
    .about_text = "Ironclash  (Veltrin, Pell board with a 68EC020, Veltrin Ensoniq sound board)\nNative port 0.1",
    .rom_archive = "vorthane.zip",
    .native_width = board_machine::visible_width,
    .native_height = board_machine::visible_height,
    .display_aspect = 4.0 / 3.0,
    .default_rotation = 0,
    .frame_rate = 58.97,
    .audio_rate = descriptor_audio_rate,
    .max_audio_frames = max_audio_frames,
    .dip_bank_count = 0,
    .player_count = 2,
    .inputs = input_table,
    .input_count = int64_t(std::size(input_table)),
    .dip_switches = nullptr,
    .dip_switch_count = 0,
    .readouts = readout_table,
    .readout_count = int64_t(std::size(readout_table)),
    .validate_rom = validate_rom,
    .load_rom = load_rom,
    .unload_game = unload_game,
    .reset_game = reset_game,
    .apply_dips = apply_dips,
    .set_inputs = set_inputs,
    .run_frame = run_frame,
    .get_video_frame_rgb555 = nullptr,
    .get_video_frame = get_video_frame,
    .save_game_state = save_game_state,
    .check_game_state = check_game_state,
    .load_game_state = load_game_state,
    .rom_fingerprint = rom_fingerprint,
    .runtime_version = "0.1.0",
    .nvram_save = nvram_save,
    .nvram_load = nvram_load,
    .nvram_dirty = nvram_dirty,
    .profile_stem = "vorthane",
    .largest_game_state = largest_game_state,
};

board_machine* adapter_board() { return machine_owner.get(); }

void adapter_unload() { destroy_board(); }

uint32_t fnv1a_words(const uint32_t* words, size_t count) {
    uint32_t h = 0x811c9dc5;
    for (size_t i = 0; i < count; ++i) h = (h ^ words[i]) * 16777619u;
    return h;
}

size_t convert_audio(const float* in, size_t stereo_frames, int16_t* out) {
    const size_t n = std::min(stereo_frames, size_t(max_audio_frames));
    for (size_t i = 0; i < 2 * n; ++i) {
        const float v = in[i] * 32768.0f;
        if (std::isnan(v)) {
            out[i] = 0;   // a NaN has no integer part; silence is the only sane sample
        } else if (v > 32767.0f) {
            out[i] = 32767;
        } else {
            out[i] = int16_t(std::max(v, -32768.0f));
        }
    }
    return n;
}
