/*
 * Turns a row of the costly-guest table into a saved board state. A row either names a state file,
 * or gets the busy mode's state loaded into a new board, then the main CPU's program, the sound
 * CPU's program and last the crafted fields, after which that board is saved. Programs, vectors
 * and pass counters go straight into the RAM arrays, and no frame runs between loading and saving,
 * so a guest starts only once the saved state is played. After some frames, the pass counters and
 * the in_effect checks tell a caller whether the row is at work.
 */
#include "costly_guests.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

#include "board/board_machine.h"
#include "board/fast_paths.h"
#include "costly_effects.h"
#include "costly_guests_path.h"
#include "main_guests_entries.h"
#include "odd_vector_base.h"
#include "refset_path.h"
#include "sound_guests_entries.h"

namespace {

constexpr uint32_t main_guest_base = IC_MAIN_GUESTS__START;
constexpr uint32_t sound_guest_base = IC_SOUND_GUESTS__START;
constexpr uint32_t guest_vectors = GUEST_MAIN_VECTORS;
// A vector number counts four-byte entries, so vector n lies at 4 * n: number 64 would be at
// 0x100. The address is used through put_sound_word, as two words.
constexpr uint32_t tick_vector_address = 4 * GUEST_SOUND_TICK_VECTOR;

// A file that cannot be opened gives an empty vector, because the iterator is at its end from the
// start. Nothing is reported here: put_main_image and put_sound_image test for the empty image and
// give the reason.
std::vector<uint8_t> read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Read at the first call and kept for the life of the process, so an image rebuilt on disk
// meanwhile is not seen. A failed read is kept as well, as an empty image.
const std::vector<uint8_t>& main_image() {
    static const std::vector<uint8_t> image = read_file(IC_MAIN_GUESTS_BIN);
    return image;
}

// Kept in the same way as main_image, and read apart from it: a row with no sound program does not
// need this file.
const std::vector<uint8_t>& sound_image() {
    static const std::vector<uint8_t> image = read_file(IC_SOUND_GUESTS_BIN);
    return image;
}

// Writes the work RAM array directly rather than through the board's bus. The mask keeps the
// offset within 128 KB and drops the two low bits, so 0x400404 gives offset 0x404 and index 0x101.
// An address beyond the RAM wraps round instead of failing, so callers must check their ranges
// first.
void put_main_long(board_machine& m, uint32_t address, uint32_t value) {
    m.work_ram[(address & 0x1fffc) >> 2] = value;
}

// The mask keeps an even offset within 64 KB, and the shift turns it into a word index: 0x1234
// gives 0x91a. A higher address wraps to the bottom of the RAM, which is why put_sound_image
// checks the size before it writes.
void put_sound_word(board_machine& m, uint32_t address, uint16_t value) {
    m.sound_ram[(address & 0xfffe) >> 1] = value;
}

// The byte image at `base` of the main CPU's work RAM, whose words are big-endian longs.
bool put_main_image(board_machine& m, std::string& why) {
    // Nothing is written until the size has been checked, so a refusal here leaves the board as it
    // was.
    const std::vector<uint8_t>& image = main_image();
    // The image must end at or below 0x41f000, which leaves 0x1000 bytes under 0x420000 for the
    // stack.
    if (image.empty() || main_guest_base + image.size() > 0x420000 - 0x1000) {
        why = "the main CPU's guest image is missing or does not fit below the stack";
        return false;
    }
    // Steps a whole long at a time, since put_main_long replaces all four bytes. The last long may
    // therefore reach up to three bytes past the image.
    for (size_t i = 0; i < image.size(); i += 4) {
        uint32_t v = 0;
        // The first byte ends up highest, and bytes past the end of the image count as 0. With six
        // bytes ending in 4e 71, the second long becomes 0x4e710000.
        for (size_t k = 0; k < 4; ++k) v = v << 8 | (i + k < image.size() ? image[i + k] : 0);
        put_main_long(m, main_guest_base + uint32_t(i), v);
    }
    return true;
}

bool put_sound_image(board_machine& m, std::string& why) {
    const std::vector<uint8_t>& image = sound_image();
    // The end of the image may reach 0xf000 but not pass it, which keeps the top 0x1000 bytes of
    // the 64 KB free for the stack.
    if (image.empty() || sound_guest_base + image.size() > 0xf000) {
        why = "the sound CPU's guest image is missing or does not fit below the stack";
        return false;
    }
    // Here the RAM's unit is a 16-bit word, high byte first. An image of odd length has its last
    // byte put in the high half, with 0 below it.
    for (size_t i = 0; i < image.size(); i += 2)
        put_sound_word(m, sound_guest_base + uint32_t(i),
                       uint16_t(image[i] << 8 | (i + 1 < image.size() ? image[i + 1] : 0)));
    return true;
}

// --- crafted fields ---

// Set up as the sound program would, but by the register writes alone: channel A in local
// loopback at the external clock (1,000,000 bit/s), channel B in local loopback clocked by the
// counter/timer, the timer in timer mode at the crystal's 4 MHz with a preload of 1; both
// receivers and transmitters on, one character in each transmitter. Nothing runs to keep them
// busy: every later bit comes from the registers alone.
bool duart_from_outside(board_machine& m, char*, size_t) {
    mc68681_duart& d = m.duart;
    d.write(4, 0x40);    // ACR: timer mode, the crystal
    d.write(6, 0x00);    // CTUR
    d.write(7, 0x01);    // CTLR
    // The value read is of no interest: on this chip, reading this address is itself the start
    // command, so the call must stay although its result is dropped. It comes after the preload
    // writes so that the timer starts from the new count.
    d.read(14);          // start the counter
    // Channel B's registers lie 8 above channel A's. The clock byte holds the receiver's choice in
    // its upper four bits and the transmitter's in its lower four, so 0xff and 0xdd each give both
    // halves of a channel the same clock.
    const struct {
        uint32_t mode, clock_select, command, transmit;
        uint8_t clock;
    } channels[] = {{0, 1, 2, 3, 0xff}, {8, 9, 10, 11, 0xdd}};
    for (const auto& c : channels) {
        // The two mode registers share one address, and a write to the first moves the pointer on
        // to the second. Without this reset, the two writes below could land in the wrong
        // registers, depending on where the sound program had left the pointer.
        d.write(c.command, 0x10);    // mode pointer to MR1
        d.write(c.mode, 0x13);       // 8 bits, no parity
        d.write(c.mode, 0x87);       // local loopback, one stop bit
        d.write(c.clock_select, c.clock);
        // The transmitter has to be on before the character is written, since the chip does not
        // send one loaded while it is off.
        d.write(c.command, 0x05);    // receiver and transmitter on
        d.write(c.transmit, 0x55);
    }
    return true;
}

// Hands the reason buffer on, because this change can be refused; the other craft functions
// defined in this file ignore it and return true.
bool odd_vector_base(board_machine& m, char* why, size_t why_size) {
    return move_vectors_to_odd_addresses(m, why, why_size);
}

// Nothing answers at 0x800000: every vector reads 0, and every exception starts the program
// over from address 0, its own vector table taken as code.
bool unmapped_vector_base(board_machine& m, char*, size_t) {
    // The vector_base_unmapped check looks for this same value, so the two must be changed
    // together.
    m.maincpu.vbr = 0x800000;
    return true;
}

bool cache_on(board_machine& m, char*, size_t) {
    // Bit 0 of CACR enables the instruction cache. No entry is marked valid here, so entries that
    // cache_filled finds later come from fetches made while the guest ran.
    m.maincpu.cacr = 1;
    return true;
}

// Every word of the video's RAMs, line RAM and control blocks from one generator.
bool random_video_ram(board_machine& m, char*, size_t) {
    // A fixed seed, so the sequence of words is the same in each run and a failing frame can be
    // met again.
    uint32_t x = 0x2024;
    auto next = [&x] {
        // A linear congruential step modulo 2^32. The upper half is returned because the low bits
        // of such a generator repeat after short periods. From the seed 0x2024 the first step
        // gives 0x09b0, which becomes the first word of sprite RAM.
        x = x * 1103515245u + 12345u;
        return uint16_t(x >> 16);
    };
    auto fill = [&](uint16_t* words, size_t n) {
        for (size_t i = 0; i < n; ++i) words[i] = next();
    };
    // All the fills draw on one running sequence, so adding, removing or reordering one changes
    // the contents of those after it.
    fill(m.sprite_ram, std::size(m.sprite_ram));
    fill(m.playfield_ram, std::size(m.playfield_ram));
    fill(m.text_ram, std::size(m.text_ram));
    fill(m.charset_ram, std::size(m.charset_ram));
    fill(m.line_ram, std::size(m.line_ram));
    fill(m.pixel_ram, std::size(m.pixel_ram));
    fill(m.control_regs_0, std::size(m.control_regs_0));
    fill(m.control_regs_1, std::size(m.control_regs_1));
    for (uint32_t& entry : m.palette_ram) entry = uint32_t(next()) << 16 | next();
    return true;
}

// Every line RAM word 0xffff: every enable bit on every line, every area at its far end.
bool line_ram_all_ones(board_machine& m, char*, size_t) {
    // The in_effect check line_ram_end_set looks at just the last of these words, so the fill has
    // to reach the end of the array.
    std::fill(std::begin(m.line_ram), std::end(m.line_ram), uint16_t{0xffff});
    return true;
}

// The character looped back into channel A's receiver: its ready bit (status bit 0) is set.
bool duart_received(board_machine& m) { return m.duart.read(1) & 1; }
// The CPU taking address errors: each frame ends with it at an odd address, as a vector led it.
bool taking_address_errors(board_machine& m) { return m.maincpu.pc & 1; }
// True for as long as nothing has moved the base since unmapped_vector_base set it.
bool vector_base_unmapped(board_machine& m) { return m.maincpu.vbr == 0x800000; }
// The cache filled by the fetches: with it off, as in the busy mode, no entry is ever valid.
bool cache_filled(board_machine& m) {
    // The search is for the exact value 1, so the check relies on a valid entry being marked with
    // 1 and not with some other nonzero value.
    return std::find(std::begin(m.maincpu.icache_valid), std::end(m.maincpu.icache_valid), 1) !=
           std::end(m.maincpu.icache_valid);
}
// Character 0, which the busy mode leaves empty.
bool character_0_drawn(board_machine& m) { return m.charset_ram[0] != 0 || m.charset_ram[1] != 0; }
// The last line RAM word, which the busy mode never writes.
bool line_ram_end_set(board_machine& m) { return m.line_ram[std::size(m.line_ram) - 1] == 0xffff; }

// The fast paths that rows are there to take.
constexpr const char* bounded_redraws = "video tiles drawn again only where a graphics write changed them";
// These texts serve as keys: a row's fast_path is looked up among the names in the board's list,
// and board_fast_path_named compares the whole text. A name reworded in one place alone is no
// longer found, so change both together.
constexpr const char* mirrored_flips = "video maps mirrored when flip screen turns";
constexpr const char* written_code = "ES5510 samples run as code written for the program's steps";
constexpr const char* reused_changes = "ES5510 rewrites met again put in as worked out before, or taken back";
constexpr const char* bit_extract = "ES5510 addresses under a memory size the program writes taken down by one PEXT";
constexpr const char* masks_noted =
    "ES5510 conditions decided as the code is written, for the masks a sample met, where the program writes the "
    "condition mask";
constexpr const char* spread_lines =
    "ES5510 delay memory's lines spread over the host's cache sets where a sample's accesses crowd one";
constexpr const char* kept_line =
    "ES5510 delay addresses compared with the line kept where the program reads the memory size but never writes it";
constexpr const char* code_ledger =
    "ES5510 samples run through the decoded step alone for a spell where the written code cost more than it saved";

}  // namespace

// The costliest guests first (those that once cost most, each measured against a busy frame), then the rest.
const costly_guest costly_guests[] = {
    {"delay memory cleared in a loop", 0, IC_SOUND_GUESTS_CLEAR_DELAY_MEMORY, nullptr},
    {"delay memory cleared, every video RAM rewritten", IC_MAIN_GUESTS_REWRITE_ALL_VIDEO,
     IC_SOUND_GUESTS_CLEAR_DELAY_MEMORY, nullptr},
    {"effects program reading the accumulator and the codes in every word, ES5505 at its fewest voices", 0,
     IC_SOUND_GUESTS_ESP_UNPLANNABLE, nullptr, written_code, effects_program_reads_computed},
    {.name = "effects program from a shared state: every word reading the accumulator and the codes, ES5505 at its "
             "fewest voices",
     .fast_path = written_code,
     .in_effect = effects_program_reads_computed,
     .state_file = "costly_esp_unplannable_fewest_voices.fest.gz"},
    {.name = "effects program from a shared state: a new form every 300 samples, ES5505 at its fewest voices",
     .fast_path = written_code,
     .in_effect = effects_program_not_the_busy_one,
     .state_file = "costly_esp_new_form_every_300_samples_fewest_voices.fest.gz"},
    {.name = "effects program from a shared state: END moved to a new place as fast as the sound CPU writes, ES5505 "
             "at its fewest voices",
     .fast_path = written_code,
     .also_fast_path = code_ledger,
     .state_file = "costly_esp_end_moving_fewest_voices.fest.gz"},
    {.name = "effects program of random words, any registers, END at word 150, ES5505 at its fewest voices",
     .sound_entry = IC_SOUND_GUESTS_FEWEST_VOICES,
     .craft = random_program_any_registers_end,
     .fast_path = written_code,
     .in_effect = random_program_any_registers_end_kept,
     .also_fast_path = masks_noted},
    {.name = "effects program of random words, any registers, no END, ES5505 at its fewest voices",
     .sound_entry = IC_SOUND_GUESTS_FEWEST_VOICES,
     .craft = random_program_any_registers,
     .fast_path = written_code,
     .in_effect = random_program_any_registers_kept,
     .also_fast_path = bit_extract},
    {.name = "effects program of random words, registers neighbouring words share, no END, ES5505 at its fewest "
             "voices",
     .sound_entry = IC_SOUND_GUESTS_FEWEST_VOICES,
     .craft = random_program_shared_registers,
     .fast_path = written_code,
     .in_effect = random_program_shared_registers_kept,
     .also_fast_path = kept_line},
    {.name = "effects program given a new form every 50 samples, ES5505 at its fewest voices",
     .sound_entry = IC_SOUND_GUESTS_ESP_NEW_FORM_50,
     .fast_path = written_code,
     .in_effect = effects_program_not_the_busy_one,
     .samples_a_pass = 50},
    {.name = "effects program given a new form every 300 samples, ES5505 at its fewest voices",
     .sound_entry = IC_SOUND_GUESTS_ESP_NEW_FORM_300,
     .fast_path = written_code,
     .in_effect = effects_program_not_the_busy_one,
     .samples_a_pass = 300},
    {.name = "effects program given a new form every 1,000 samples, ES5505 at its fewest voices",
     .sound_entry = IC_SOUND_GUESTS_ESP_NEW_FORM_1000,
     .fast_path = written_code,
     .in_effect = effects_program_not_the_busy_one,
     .samples_a_pass = 1000},
    {.name = "effects program given a new form every 5,000 samples, ES5505 at its fewest voices",
     .sound_entry = IC_SOUND_GUESTS_ESP_NEW_FORM_5000,
     .fast_path = written_code,
     .in_effect = effects_program_not_the_busy_one,
     .samples_a_pass = 5000},
    {.name = "effects program taking six forms in turn, a new one every 300 samples, ES5505 at its fewest voices",
     .sound_entry = IC_SOUND_GUESTS_ESP_SIX_FORMS,
     .fast_path = written_code,
     .in_effect = effects_program_not_the_busy_one,
     .samples_a_pass = 300},
    {"effects program word rewritten back to back, ES5505 at its fewest voices", 0,
     IC_SOUND_GUESTS_ESP_REWRITE_WORD, nullptr, written_code, nullptr, reused_changes},
    {"delay memory written in 160 blocks a sample and cleared, ES5505 at its fewest voices", 0,
     IC_SOUND_GUESTS_ESP_SPREAD_WRITES, nullptr, spread_lines},
    {"effects program word rewritten every 17 samples, ES5505 at its fewest voices", 0,
     IC_SOUND_GUESTS_ESP_REWRITE_17, nullptr, written_code},
    {"effects program words' conditions turned one after another, ES5505 at its fewest voices", 0,
     IC_SOUND_GUESTS_ESP_TOGGLE_CONDITIONS, nullptr, written_code, nullptr, reused_changes},
    {.name = "effects program with its END moved one word on every 3 samples (as often as the sound CPU can), ES5505 at "
             "its fewest voices",
     .sound_entry = IC_SOUND_GUESTS_ESP_END_EVERY_3,
     .fast_path = written_code,
     .in_effect = effects_program_end_kept_alone,
     .samples_a_pass = 483},
    {.name = "effects program with its END moved one word on every 20 samples, ES5505 at its fewest voices",
     .sound_entry = IC_SOUND_GUESTS_ESP_END_EVERY_20,
     .fast_path = written_code,
     .in_effect = effects_program_end_kept_alone,
     .samples_a_pass = 20},
    {.name = "effects program with its END moved between two places every 20 samples, ES5505 at its fewest voices",
     .sound_entry = IC_SOUND_GUESTS_ESP_END_TWO_PLACES,
     .fast_path = written_code,
     .in_effect = effects_program_end_kept_alone,
     .samples_a_pass = 40},
    {.name = "effects program with its END moved to any place as fast as the sound CPU writes, ES5505 at its fewest voices",
     .sound_entry = IC_SOUND_GUESTS_ESP_END_ANYWHERE,
     .fast_path = written_code,
     .in_effect = effects_program_end_kept_alone,
     .samples_a_pass = 101},
    {.name = "effects program with its memory size turned every 7 samples, ES5505 at its fewest voices",
     .sound_entry = IC_SOUND_GUESTS_ESP_MEMORY_SIZE_FLIPS,
     .fast_path = written_code,
     .in_effect = memory_size_flipping,
     .samples_a_pass = 7},
    {.name = "effects program with its table bases turned every 12 samples, ES5505 at its fewest voices",
     .sound_entry = IC_SOUND_GUESTS_ESP_TABLE_BASES_TURNED,
     .fast_path = written_code,
     .in_effect = table_bases_turning,
     .samples_a_pass = 12},
    {.name = "effects program words' conditions turned one after another, a word every 2 samples, ES5505 at its "
             "fewest voices",
     .sound_entry = IC_SOUND_GUESTS_ESP_CONDITIONS_EVERY_2,
     .fast_path = written_code,
     .in_effect = busy_program_conditions_turning,
     .samples_a_pass = 640},
    {.name = "effects program taking 500 forms in turn, a new one every 50 samples, ES5505 at its fewest voices",
     .sound_entry = IC_SOUND_GUESTS_ESP_CYCLED_FORMS_500,
     .fast_path = written_code,
     .in_effect = effects_program_not_the_busy_one,
     .samples_a_pass = 50},
    {.name = "effects program taking 1,000 forms in turn, a new one every 50 samples, ES5505 at its fewest voices",
     .sound_entry = IC_SOUND_GUESTS_ESP_CYCLED_FORMS_1000,
     .fast_path = written_code,
     .in_effect = effects_program_not_the_busy_one,
     .samples_a_pass = 50},
    {.name = "effects program taking 3,000 forms in turn, a new one every 50 samples, ES5505 at its fewest voices",
     .sound_entry = IC_SOUND_GUESTS_ESP_CYCLED_FORMS_3000,
     .fast_path = written_code,
     .in_effect = effects_program_not_the_busy_one,
     .samples_a_pass = 50},
    {.name = "effects program word stored with its register every 16 samples, ES5505 at its fewest voices",
     .sound_entry = IC_SOUND_GUESTS_ESP_WORD_AND_REGISTER,
     .fast_path = written_code,
     .in_effect = effects_program_not_the_busy_one,
     .samples_a_pass = 16},
    {"DUART both channels in loopback, timer at its fastest", 0, IC_SOUND_GUESTS_DUART_BOTH_LOOPBACK, nullptr},
    {"DUART set up the same by register writes from outside", 0, 0, duart_from_outside, nullptr, duart_received},
    {"DUART channel A in loopback, transmitter kept full", 0, IC_SOUND_GUESTS_DUART_A_LOOPBACK, nullptr},
    {"graphics RAMs rewritten in a loop", IC_MAIN_GUESTS_REWRITE_VIDEO, 0, nullptr, bounded_redraws},
    {"sound CPU reset asserted and released in a loop", IC_MAIN_GUESTS_RESET_SOUND_CPU, 0, nullptr},
    {"counter/timer at its fastest with its interrupt on", 0, IC_SOUND_GUESTS_DUART_TIMER_IRQ, nullptr},
    {"main CPU traps in a loop", IC_MAIN_GUESTS_TRAP_LOOP, 0, nullptr},
    {"sound CPU traps in a loop", 0, IC_SOUND_GUESTS_TRAP_LOOP, nullptr},
    {"main CPU traces every instruction", IC_MAIN_GUESTS_TRACE_LOOP, 0, nullptr},
    {"sound CPU traces every instruction", 0, IC_SOUND_GUESTS_TRACE_LOOP, nullptr},
    {"main CPU vector base odd", 0, 0, odd_vector_base, nullptr, taking_address_errors},
    {"main CPU vector base where nothing answers", 0, 0, unmapped_vector_base, nullptr, vector_base_unmapped},
    {"instruction cache on", 0, 0, cache_on, nullptr, cache_filled},
    {"instruction cache cleared in a loop", IC_MAIN_GUESTS_FLUSH_CACHE, 0, nullptr},
    {"1,024 full-size sprites", IC_MAIN_GUESTS_MANY_SPRITES, 0, nullptr},
    {"sprite chain in a circle", IC_MAIN_GUESTS_LOOPING_CHAIN, 0, nullptr},
    {"flip screen turned every frame", IC_MAIN_GUESTS_FLIP_EACH_FRAME, 0, nullptr, mirrored_flips},
    {"one graphics word rewritten every frame", IC_MAIN_GUESTS_ONE_WORD_A_FRAME, 0, nullptr, bounded_redraws},
    {"video RAMs and line RAM random", 0, 0, random_video_ram, nullptr, character_0_drawn},
    {"line RAM all ones", 0, 0, line_ram_all_ones, nullptr, line_ram_end_set},
    {"effects program rewritten in a loop", 0, IC_SOUND_GUESTS_REWRITE_EFFECTS, nullptr},
    {"ES5505 registers hammered", 0, IC_SOUND_GUESTS_HAMMER_ES5505, nullptr},
    {"ES5505 at its fewest voices", 0, IC_SOUND_GUESTS_FEWEST_VOICES, nullptr},
    {"ES5505 at its fewest voices, effects processor held", 0, IC_SOUND_GUESTS_FEWEST_VOICES_HELD, nullptr},
    {"MB87078 hammered", 0, IC_SOUND_GUESTS_HAMMER_MB87078, nullptr},
    {"EEPROM pins toggled in a loop", IC_MAIN_GUESTS_TOGGLE_EEPROM, 0, nullptr},
    {"main CPU runs from line RAM", IC_MAIN_GUESTS_RUN_FROM_LINE_RAM, 0, nullptr},
    {"a blend word of its own on every line", IC_MAIN_GUESTS_BLEND_EACH_LINE, 0, nullptr},
    {"sound CPU's interrupt line toggled in a loop", 0, IC_SOUND_GUESTS_TOGGLE_IRQ_LINE, nullptr},
    {"ES5505 registers read in a loop", 0, IC_SOUND_GUESTS_READ_ES5505, nullptr},
    {"ES5505 sample rate changed in a loop", 0, IC_SOUND_GUESTS_RATE_EACH_PASS, nullptr},
    {"ES5505 bank registers hammered", 0, IC_SOUND_GUESTS_HAMMER_BANKS, nullptr},
    {"delay memory written a block apart and cleared in a loop", 0, IC_SOUND_GUESTS_WRITE_AND_CLEAR, nullptr},
};
// The header declares the table without its bound, so other files cannot take its size and need
// this count to loop over it. It follows the table when rows are added.
const size_t costly_guest_count = std::size(costly_guests);

// The mask asks for all 32 bits of the long. The read goes through the board's own read function,
// which is why this takes a board that is not const, unlike sound_passes.
uint32_t main_passes(board_machine& m) { return m.main_read(main_guest_passes, 0xffffffff); }

uint32_t sound_passes(const board_machine& m) {
    // The count is kept as two words, the high one first: 0x0001 and 0x0002 make 65,538. The
    // address is not masked here, so it must lie within sound RAM.
    return uint32_t(m.sound_ram[sound_guest_passes >> 1]) << 16 | m.sound_ram[(sound_guest_passes >> 1) + 1];
}

// A failed load returns before power_on, with the reason that load_roms left in why; such a board
// must not be run.
bool start_reference_board(board_machine& m, std::string& why) {
    if (!m.load_roms(IC_REFSET_ZIP, why)) return false;
    m.power_on();
    return true;
}

// The first call runs the whole 60 frames, and later calls return the same vector, so the
// reference stays good for the life of the process. An empty vector is the sign of failure. It is
// kept like a good result, so a failed start is not tried again.
const std::vector<uint8_t>& busy_mode_state() {
    static const std::vector<uint8_t> state = [] {
        std::vector<uint8_t> bytes;
        auto m = std::make_unique<board_machine>();
        std::string why;
        if (!start_reference_board(*m, why)) return bytes;
        for (int frame = 0; frame < 60; ++frame) {
            // Frames 0 to 29 run with the switch held and frames 30 to 59 with it released, so the
            // saved state has no input held down.
            m->set_inputs(frame < 30 ? busy_switch : 0);
            // The bytes are still empty here, so a frame that does not finish is reported as a
            // failure, not as a state cut short.
            if (!m->run_frame()) return bytes;
        }
        m->save_state(bytes);
        return bytes;
    }();
    return state;
}

namespace {

// The guest put into the board m, which holds the busy mode's state (and nothing run since).
bool put_costly_guest(board_machine& m, const costly_guest& g, std::string& why) {
    // Each of the three parts is skipped when its field is 0 or null, and a row may use several. A
    // failure in a later part leaves the earlier ones in the board, so the caller must drop the
    // board, as costly_guest_state does.
    if (g.main_entry) {
        if (!put_main_image(m, why)) return false;
        // The program ROM's vectors, the frame interrupts' leading to the guest.
        for (uint32_t v = 0; v < 256; ++v) {
            // Vector v is long v of the program ROM, and a ROM shorter than the table gives 0 for
            // the rest.
            const uint32_t rom = v < m.roms.main_program.size() ? m.roms.main_program[v] : 0;
            // The table takes 256 longs, 1,024 bytes, with vector 10 for instance at offset 40.
            // Just the level 2 and level 3 entries are replaced, so other exceptions still reach
            // the handlers they have in the program ROM.
            put_main_long(m, guest_vectors + 4 * v, v == GUEST_VECTOR_LEVEL_2 || v == GUEST_VECTOR_LEVEL_3 ? g.main_entry : rom);
        }
        // The ROM's own table cannot be changed, so the CPU is pointed at the copy in work RAM.
        // Without this the frame interrupts would not go through the copy, and the guest would not
        // be entered.
        m.maincpu.vbr = guest_vectors;
        // The busy mode may have left anything at this address; clearing it lets the count start
        // from 0.
        put_main_long(m, main_guest_passes, 0);
    }
    if (g.sound_entry) {
        if (!put_sound_image(m, why)) return false;
        // The vector is a long across two words, high half first: an entry of 0x1234 is stored as
        // 0x0000 and then 0x1234. Since the table is already in RAM, the one entry is overwritten
        // in place and no base register has to move.
        put_sound_word(m, tick_vector_address, uint16_t(g.sound_entry >> 16));
        put_sound_word(m, tick_vector_address + 2, uint16_t(g.sound_entry));
        put_sound_word(m, sound_guest_passes, 0);
        put_sound_word(m, sound_guest_passes + 2, 0);
    }
    // Comes last, so that a crafted field is not overwritten by the programs or vectors put in
    // above.
    if (g.craft) {
        // Zeroed, so that a craft function that refuses without writing a reason yields an empty
        // text and not stray bytes.
        char text[200] = {};
        if (!g.craft(m, text, sizeof text)) {
            why = text;
            return false;
        }
    }
    return true;
}

}  // namespace

bool costly_guest_state(const costly_guest& g, std::vector<uint8_t>& state, std::string& why) {
    // A row with a state file ends here: its entries and craft function, if it had them, would not
    // be applied.
    if (g.state_file) return costly_state_from_file(g.state_file, state, why);
    const std::vector<uint8_t>& busy = busy_mode_state();
    // busy_mode_state drops the detailed reason, so all its failures are reported with this one
    // text.
    if (busy.empty()) {
        why = "the busy mode's state could not be made";
        return false;
    }
    // A new board for each call, so nothing one guest did to the board carries over into the next
    // state.
    auto m = std::make_unique<board_machine>();
    // The order matters: the ROMs are loaded and the board powered on first, and the busy state is
    // then laid over the result. If the start fails, the load is not attempted and why keeps the
    // first reason.
    if (!start_reference_board(*m, why) || !m->load_state(busy.data(), busy.size(), why)) return false;
    if (!put_costly_guest(*m, g, why)) return false;
    // On this route state is not touched until everything has succeeded, so after a failure the
    // caller's vector still holds what it held before.
    m->save_state(state);
    return true;
}

// Goes through the board's own list, so a path added there is switched here without a change. Each
// row's set function does the switching for the given board.
void set_every_fast_path(board_machine& m, bool on) {
    for (const board_fast_path& row : board_fast_paths) row.set(m, on);
}

// The match is exact, including case and punctuation, and the first row that fits wins. The name
// must not be null, since strcmp reads it, so a row without a fast path has to be sorted out by
// the caller. The pointer returned leads into the board's list itself, and the caller does not own
// it.
const board_fast_path* board_fast_path_named(const char* name) {
    for (const board_fast_path& row : board_fast_paths)
        if (std::strcmp(row.name, name) == 0) return &row;
    return nullptr;
}
