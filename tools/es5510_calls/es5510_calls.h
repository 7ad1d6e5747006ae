// Lists of calls on one ES5510, as text: what a differential run of the chip found, kept so that
// it can be run again. One call a line:
//   T id mode planned gen wait flags   a fresh chip (start, reset); decoded_programs = mode, written_code = gen;
//                                      flags (hex) turn fast paths off: 1 reused_changes, 2 bit_extract,
//                                      4 keep_line, 8 speculate_masks, 0x10 spread_lines, 0x20 code_ledger
//                                      (planned, wait unused)
//   W reg value                        host_write(reg, value)
//   I position word                    set_program_word(position, word) (word in hex)
//   S channel value                    write_serial(channel, value)
//   H                                  run one sample; compare outputs and every field
//   P                                  compare every field
//   D seed                             compare the delay memory
//   L                                  save the state and load it into a fresh chip set up alike
//   R count                            run count samples, the inputs left as they are, comparing after each
//   Z seed                             a state as a file may hold it loaded into both chips: their saved state
//                                      with the latches, stages, codes, queue and accumulator drawn from seed
// Lines starting with # are comments. A file may hold several lists, each from its T line.
//
// A list runs on two chips in step: one set up as its T line says with the written code on or off
// as asked, and one running the plain steps. Each compare holds the first against the second.
#pragma once

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

class es5510_dsp;

namespace es5510_calls {

// The fast paths a list's flags turn off.
enum off_flag : uint32_t {
    off_reused_changes = 1,
    off_bit_extract = 2,
    off_keep_line = 4,
    off_speculate_masks = 8,
    off_spread_lines = 0x10,
    off_code_ledger = 0x20,
};

struct setup {
    uint32_t id = 0;
    bool decoded = true;
    bool planned = true;
    bool written = true;
    uint32_t wait = 0;
    uint32_t off = 0;
};

struct call {
    char op = 'H';
    uint32_t a = 0;       // the register, position, channel, seed or count
    uint64_t b = 0;       // the value or word
    int line = 0;         // where the text had it (0: made, not read)
};

struct list {
    setup how;
    std::vector<call> calls;
    // The programs a made list loads through the host one after another (not in its text).
    unsigned programs = 0;
};

// The lists of a text, or false with the line and reason in why.
bool parse(const std::string& text, std::vector<list>& out, std::string& why);
// A list as text, as parse reads it.
std::string format(const list& l);

// A chip made and set up as the list's T line says, the written code on or off as asked.
std::unique_ptr<es5510_dsp> make_chip(const setup& how, bool written);

// The fields two chips differ in (every field a state saves but the delay memory, and the two
// outputs), each named, or "" when they are alike.
std::string differing_fields(const es5510_dsp& a, const es5510_dsp& b);
// The first delay-memory address the chips differ at, or "" when they are alike.
std::string differing_memory(const es5510_dsp& a, const es5510_dsp& b);

// The outcome of one list run against the plain steps.
struct outcome {
    int compares = 0;       // compares made
    int samples = 0;        // samples run
    bool differs = false;
    int line = 0;           // the call where the chips first differed
    size_t index = 0;       // its index in the list
    std::string what;       // what differed there
};

// A register number from every class a word treats apart: the general registers (the first 160
// also address the RAM operations), the ones that read 0, the serial registers, the accumulator's
// halves, the memory size, the lengths and bases, the codes and their mask, the constants.
uint8_t any_register(std::mt19937& rng);

// A list made from any bytes: a program of some shape set up through the host interface, then
// samples and host work between them (words rewritten, END moved, registers and the delay memory
// written, states saved and loaded or crafted, the program left to stand) as long as the bytes last.
list made_from(const uint8_t* data, size_t size);

// Runs the list on a chip with the written code on or off (as given) and one running the plain
// steps, comparing as its calls ask; stops at the first difference.
outcome run_against_plain(const list& l, bool written);

}  // namespace es5510_calls
