// What the ES5510's code writer knows of a program before it writes a word's step: each word taken
// apart, and for each step of a sample what its neighbours let it leave out (a data-in load
// nothing reads, an accumulator, overflow or flags replaced unread, latches nothing takes) and
// what the queue holds as it starts. All of it is worked out from the words within a few steps of
// the step (and the queue's count, carried forward from the sample's start), so that a rewritten
// word changes the facts of the steps around it alone.
//
// A step's key gathers everything its code is written from: the words it reads, its facts and the
// memory size the code takes as constants. Code written for a key runs the step exactly as the
// plain steps do wherever the program and the chip give that key, so a key alone says whether code
// kept for it still fits.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <type_traits>

class es5510_dsp;

namespace es5510_code_facts {

// The classes of register an operand reads, as far as the code that reads it goes.
enum operand_class : uint8_t {
    oc_gpr,        // 0-191
    oc_zero,       // 192-233, 255: 0
    oc_serial,     // 234-241: a 16-bit word at the top of 24 bits, sign-extended
    oc_acc_low,    // 242
    oc_acc_high,   // 243
    oc_dil,        // 244, and the data-in latch a mux selects
    oc_field,      // 245-249: a 24-bit field of the chip
    oc_ccr,        // 250, sign-extended
    oc_cmr,        // 251, sign-extended
    oc_const,      // 252-254
};
// Whether values of the class have nothing above bit 23.
constexpr bool clean(uint8_t c) { return c != oc_serial && c != oc_dil && c != oc_ccr && c != oc_cmr; }
operand_class class_of(uint8_t reg);

// The classes of register a result is written to.
enum dest_class : uint8_t { dc_gpr, dc_none, dc_serial, dc_acc_low, dc_acc_high, dc_memory_size, dc_field, dc_ccr, dc_cmr };
dest_class dest_of(uint8_t reg);

// One program word taken apart. Plain bytes without padding, so that keys compare byte by byte.
struct word_fields {
    uint8_t ram = 0;        // RAM operation 0-7
    uint8_t access = 0;     // 0 read, 1 write, 2 read and drop
    uint8_t memory = 0;     // delay, table A, table B, I/O
    uint8_t cond = 0, acc = 0;
    uint8_t op = 0;         // ALU operation
    uint8_t fetch = 0;      // ALU operands read: 0 (END), 1 (B), 2 (A and B)
    uint8_t update = 0;     // the flags land
    uint8_t a = 0, b = 0, x = 0, y = 0;
    uint8_t alu_src = 0, alu_dest = 0, mac_src = 0, mac_dest = 0;   // from the mux
    // The operand classes: X and A as read (the data-in latch where the mux says so), B likewise
    // for a one-operand word.
    uint8_t x_class = 0, y_class = 0, a_class = 0, b_class = 0;
    uint16_t uses = 0;      // what the word reads and writes, uses_* bits
    bool operator==(const word_fields& o) const { return std::memcmp(this, &o, sizeof *this) == 0; }
};
static_assert(sizeof(word_fields) == 22 && std::has_unique_object_representations_v<word_fields>);
word_fields take_apart(uint64_t word);
// What of a word the facts of any step look at (its registers only through their classes and
// uses): two words alike in it give every step the same facts.
uint64_t facts_part(const word_fields& w);

// A word's uses, as the facts' scans look them up: its MAC latch or ALU latch reads an accumulator
// half, the codes or the data-in latch; its ALU writes an accumulator half (the high one), or the
// codes; its MAC writes the codes; its MAC or its ALU pushes onto the queue; its MAC's or its ALU's
// result goes to a register that keeps it (for the ALU, one the flags do not replace) or the queue;
// its MAC writes an accumulator half.
enum : uint16_t {
    uses_mac_acc = 1, uses_alu_acc = 2, uses_mac_ccr = 4, uses_alu_ccr = 8, uses_dil = 16,
    uses_alu_writes_acc = 32, uses_alu_writes_acc_high = 64, uses_alu_writes_ccr = 128, uses_mac_writes_ccr = 256,
    uses_mac_push = 512, uses_alu_push = 1024, uses_mac_kept = 2048, uses_alu_kept = 4096,
    uses_mac_writes_acc = 8192, uses_alu_writes_cmr = 16384, uses_mac_writes_cmr = 32768,
};

// Word s's operands (MAC X and Y, ALU A and B) that read a register word s-2 stores to, or the one
// below it: that store may still be on its way out of the core when the operand is read, and a
// load that takes the stored bytes with others waits for it to leave.
enum : uint8_t { stored_x = 1, stored_y = 2, stored_a = 4, stored_b = 8 };
uint8_t stored_before(const word_fields& older, const word_fields& w);
// Whether word w's landing may store to register n, or to the one below it (whose top byte a load
// of register n with the byte below it takes).
bool stores_near(const word_fields& w, uint8_t n);
// Whether the word's ALU or MAC result is stored to register n.
bool writes_register(const word_fields& w, uint8_t n);
// The registers a word's results go to, as stored_before takes them (two words with the same value
// store to the same ones).
uint32_t stores_of(const word_fields& w);

// How a word's condition goes, as far as the code knows it.
enum exec_kind : uint8_t { exec_always, exec_runtime, exec_never };

// Whether word p's MAC landing, where it runs, makes the output the next word's MAC latch reads an
// accumulator half from, overflow and all, so that the latch reads no overflow mark: the word
// always runs, its result is kept (the output is made), it writes no accumulator half, and it
// makes a sum (its product is not zero alone).
inline bool mac_output_serves_latch(const word_fields& p, uint8_t exec) {
    return exec == exec_always && (p.uses & uses_mac_kept) && !(p.uses & uses_mac_writes_acc) &&
           (p.acc || (p.x_class != oc_zero && p.y_class != oc_zero));
}

// The steps of a MAC landing, bits: its product made into the accumulator, its result written, its
// overflow made, the latch's product and sum kept (no later MAC lands surely in the sample).
enum : uint8_t { mac_sum = 1, mac_result = 2, mac_overflow = 4, mac_keep = 8 };
// An ALU landing: its result written (to its destinations), the latch's result kept.
enum : uint8_t { alu_result = 1, alu_keep = 2 };
// The latches a word's step fills: MAC X and Y, ALU A, ALU B.
enum : uint8_t { latch_mac = 1, latch_a = 2, latch_b = 4 };
// The queue's counts a step may start with (bits 0-2), and whether its two entries are alike.
enum : uint8_t { queue_alike = 8 };
// Where a step is in its sample.
enum : uint8_t { not_exit = 0, exit_at_end = 1, exit_past_last = 2 };
// Word s's condition tested at step s + 1, where it lands, from the codes as they stand there
// (nothing between changes them): late_test, step s makes no test; late_landing, step s tests
// the condition of word s-1 so. And mask_check: the step checks the mask first and leaves the code
// where it is not the one seen (program_view::guard_at).
enum : uint8_t { late_test = 1, late_landing = 2, mask_check = 4 };

struct step_facts {
    uint8_t dil_load = 0;     // 0 none, 1 the word read by word s-2, 2 zero (an I/O read)
    uint8_t issue = 0;        // word s's address: 0 not made, 1 made for its access, 2 kept exact
    uint8_t exec = 0;         // word s's exec_kind
    uint8_t prev_exec = 0;    // word s-1's
    uint8_t mac = 0;          // word s-1's MAC landing (mac_* bits)
    uint8_t flags = 0;        // the flag bits word s-1's ALU makes
    uint8_t alu = 0;          // word s-1's ALU landing (alu_* bits)
    uint8_t latch = 0;        // word s's latches (latch_* bits)
    uint8_t queue = 0;        // the counts at the step's start and queue_alike
    uint8_t exit = 0;         // not_exit, or the sample ends with this step
    // The addresses of words s-1 (bit 0) and s-2 (bit 1) as the step and an entry to it take them:
    // already within the delay memory (made for their access alone, their code kept only the bits
    // that address it).
    uint8_t masked = 0;
    uint8_t late = 0;         // late_* bits and mask_check (twelve bytes in all)
    bool operator==(const step_facts& o) const { return std::memcmp(this, &o, sizeof *this) == 0; }
};
static_assert(std::has_unique_object_representations_v<step_facts>);

// The memory size and condition mask the code takes as constants, or reads as it runs.
struct chip_constants {
    uint8_t memory_fixed = 0;     // no word of the sample writes the memory size, length or base
    uint8_t shift = 0;            // memory_shift
    uint8_t cmr_fixed = 0;        // no word writes the mask
    uint8_t cmr = 0;              // the mask, or where the masks are taken as seen the one at the start
    uint32_t line = 0;            // memory_increment + delay_length
    uint8_t bit_extract = 0;      // the chip's bit_extract, where the host runs PEXT fast
    // The size read, and no word writing it: the line's length is kept in the code area, set as
    // the code is entered and by every word that writes the length.
    uint8_t line_kept = 0;
    // Words write the mask, and the masks each word's condition met in a sample run through the
    // decoded step are taken for the masks it meets (program_view::masks; masks_noted tells one
    // noting from another): a step after a word that writes the mask checks it, and the code is
    // left where it differs.
    uint8_t masks_seen = 0;
    // A sample starts with the mask cmr: cmr_fixed or masks_seen, in one byte for the check of a
    // sample that goes straight in.
    uint8_t cmr_checked = 0;
    uint32_t masks_noted = 0;
    bool operator==(const chip_constants&) const = default;
};

// Everything a step's code is written from.
struct slot_key {
    uint8_t position = 0;
    uint8_t older_ram = 0;     // word s-2's RAM operation
    uint8_t memory_fixed = 0, shift = 0;   // the memory size, where the step addresses memory
    uint32_t line = 0;
    uint8_t cmr_fixed = 0, cmr = 0;        // the mask, where the step tests a condition
    uint8_t bit_extract = 0;   // PEXT, where the step makes an address under a size it reads
    uint8_t stored_before = 0; // stored_* bits: word s's operands whose fields word s-2 may store to
    word_fields word, prev;    // prev: word s-1 with B and Y as their classes alone
    step_facts facts;
    uint8_t line_kept = 0;     // the constant, where the step makes a delay address or lands a length
    uint8_t guard_mask = 0;    // the mask the step checks first (mask_check)
    uint8_t reserved_end[2] = {};
    bool operator==(const slot_key& o) const { return std::memcmp(this, &o, sizeof *this) == 0; }
    uint64_t hash() const {
        uint64_t h = 0;
        for (size_t i = 0; i < sizeof *this; i += 8) {
            uint64_t v;
            std::memcpy(&v, reinterpret_cast<const char*>(this) + i, 8);
            h = (h ^ v) * 0x9e3779b97f4a7c15ull;
        }
        return h ^ (h >> 29);
    }
};
static_assert(sizeof(slot_key) % 8 == 0 && std::has_unique_object_representations_v<slot_key>);

// A program as the analysis sees it: its words taken apart, their conditions as the constants
// leave them, the positions of its ENDs, and the constants the code takes.
class program_view {
public:
    static constexpr int size = 160;
    std::array<word_fields, size> words{};
    std::array<uint8_t, size> execs{};
    // Each step's part_of.
    std::array<uint32_t, size> parts{};
    std::array<uint64_t, 3> ends{};   // one bit an END
    int exit = size - 1;              // the first END, or the last word: where a sample stops
    chip_constants constants{};
    // Where constants.masks_seen: the mask each word's condition meets (the mask as step s starts).
    std::array<uint8_t, size> masks{};

    // The word at a step, the steps before 0 being the last ones of the sample before (a program
    // whose first word is its END runs that word over and over).
    static int wrap(int step, int e) { return step < 0 ? ((step % (e + 1)) + e + 1) % (e + 1) : step; }
    const word_fields& at(int step) const { return words[size_t(wrap(step, exit))]; }
    exec_kind exec_of(int step) const { return exec_kind(execs[size_t(wrap(step, exit))]); }
    // The step a sample that reaches step s stops at: the first END from s on, or the last word. The
    // facts of a step past the exit are those it has once the ENDs before it go.
    int exit_of(int s) const;
    // The first END from step s on, or the last word.
    int first_end(int s) const;
    // A word taken in (its END bit, its condition, and the exit again); the constants taken in (every
    // word's condition again), with the masks seen where they say so.
    void set_word(int position, const word_fields& w);
    void set_constants(const chip_constants& c, const std::array<uint8_t, size>* seen = nullptr);
    // Whether step s checks the mask first: the masks are taken as seen, and word s-2 writes it (its
    // landing at step s-1 is the first the condition of word s meets), or the masks seen differ
    // from the step before's (a word that wrote it then may no longer). Step 0's is the sample's
    // start, which the code's entry checks.
    bool guard_at(int s) const {
        return constants.masks_seen && s >= 1 &&
               ((at(s - 2).uses & (uses_alu_writes_cmr | uses_mac_writes_cmr)) || mask_moves_at(s));
    }
    // Whether the masks seen differ at step s from step s-1's.
    bool mask_moves_at(int s) const {
        return constants.masks_seen && s >= 1 && s < size && masks[size_t(s)] != masks[size_t(s - 1)];
    }
    // A word's facts_part with its condition as the constants leave it, and whether the mask moves
    // there (bit 30): what the facts memo tells windows apart by.
    uint32_t part_of(int s) const {
        const size_t k = size_t(s);
        return uint32_t(facts_part(words[k])) | uint32_t(execs[k]) << 28 | uint32_t(mask_moves_at(s)) << 30;
    }
};

// What a step's landing of the word before it must do: the MAC's mac_* bits, the ALU's flag bits
// and alu_* bits.
struct landing {
    uint8_t mac = 0, flags = 0, alu = 0;
    bool lands() const { return mac || flags || alu; }
};
landing landing_of(const program_view& v, int s);
// The facts of step s (0 to the last word) from the words around it, its landing and the next
// step's; queue_in is the queue's counts as the step starts (queue_after gives them after it).
step_facts facts_of(const program_view& v, int s, uint8_t queue_in, const landing& here, const landing& next);
uint8_t queue_after(const program_view& v, int s, uint8_t queue_in);
slot_key key_of(const program_view& v, int s, const step_facts& f);

// Facts of steps worked out before, by the words around the step (every step whose window of words,
// exit distance, tested codes and place among steps 0, 1 and the rest are alike has the same facts,
// its queue apart): a guest that
// turns words back and forth brings the same windows round again. A cache of fixed size.
class facts_memo {
public:
    // The landing of step `at` of the view, worked out for the step before it: steps taken in
    // ascending order over one view share it. at -1: none.
    struct landing_run {
        int at = -1;
        landing value;
    };
    step_facts facts(const program_view& v, int s, uint8_t queue_in, landing_run* run = nullptr);

private:
    static constexpr int window = 10;    // words s-2 to s+7
    struct entry {
        uint32_t parts[window];
        uint32_t tail;         // 1 + the exit's distance (up to 8), the codes tested, steps 0 and 1 apart, the masks seen; 0: empty
        step_facts facts;
    };
    static_assert(std::is_aggregate_v<entry> && std::is_trivially_copyable_v<entry>);
    static constexpr size_t size_shift = 14;
    // Zeroed pages from the system: an empty memo costs nothing to make.
    struct release {
        void operator()(entry* e) const { std::free(e); }
    };
    std::unique_ptr<entry[], release> entries_{static_cast<entry*>(std::calloc(size_t(1) << size_shift, sizeof(entry)))};
};

// The steps whose facts a change of the word at position p can change (besides the queue's counts,
// which run on forward, and steps 0 and 1, which read the exit's words): those this many steps
// before and after it. (A step's facts look at words two steps back and six ahead.)
constexpr int reach_before = 6, reach_after = 2;
// The same for a change of the word's condition bit alone (its condition and whether its flags
// land), which only the scans of the steps around it see; and that change in facts_part.
constexpr int turn_reach_before = 5, turn_reach_after = 2;
constexpr uint64_t condition_part = uint64_t(1) << 4;

}  // namespace es5510_code_facts
