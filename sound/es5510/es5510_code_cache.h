// The written code's bookkeeping, for es5510_code*.cpp only: the program as the code writer sees
// it, each step's facts and key, the code kept for each step and where it lies, the stubs, and
// the record that takes back the last change of a word.
//
// The code region holds, from its start: the pads (a five-byte jump a step, and one past the last,
// each to the code that runs that step now), then the layout (every step's code written in one
// piece, each falling into the next), then code written since (a step's code for a key the layout
// was not made for, ending with a jump to what runs the next step, turned whenever that changes;
// the stubs). A step whose code is elsewhere has the start of its layout code turned into a jump
// there; a step left to the decoded step jumps to its exit stub.
#pragma once

#if defined(__x86_64__) && defined(__linux__) && !defined(IC_NO_CODE_WRITER)
#define IC_WRITES_CODE 1
#endif

#if IC_WRITES_CODE

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <memory>

#include "sound/es5510/es5510_code.h"
#include "sound/es5510/es5510_code_facts.h"
#include "sound/es5510/es5510_code_writer.h"
#include "sound/es5510/x86_emitter.h"

class es5510_dsp;

namespace es5510_code_store {

using namespace es5510_code_facts;
constexpr int steps = program_view::size;
using bits = std::array<uint64_t, 3>;   // one a step
constexpr bits every_step = {~uint64_t(0), ~uint64_t(0), (uint64_t(1) << (steps - 128)) - 1};

inline bool has(const bits& b, int p) { return p >= 0 && p < steps && ((b[size_t(p) / 64] >> (p % 64)) & 1); }
inline void set(bits& b, int p) { b[size_t(p) / 64] |= uint64_t(1) << (p % 64); }
inline void clear(bits& b, int p) { b[size_t(p) / 64] &= ~(uint64_t(1) << (p % 64)); }
inline bool any(const bits& b) { return (b[0] | b[1] | b[2]) != 0; }
template <class F> void each(const bits& b, F&& f) {
    for (size_t n = 0; n < b.size(); ++n)
        for (uint64_t w = b[n]; w; w &= w - 1) f(int(n * 64) + std::countr_zero(w));
}

constexpr uint32_t none = 0xffffffffu;
constexpr size_t region_size = size_t(4) << 20;
constexpr uint32_t pad_size = 8;
constexpr uint32_t code_start = 2048;
static_assert(pad_size * (steps + 1) <= code_start);
// A step's code that ran fewer samples than this before its key changed again has not paid for
// its writing: the next wait for code at that step is longer (up to longest_wait samples).
constexpr uint64_t payback = 16;
constexpr uint32_t first_wait = 8;
constexpr uint32_t longest_wait = 4096;
// A program that has stood this many samples with its steps' code in pieces written one by one
// (each jumping to the next) is laid out anew in one piece; a layout the program left sooner makes
// the next wait twice as long.
constexpr uint64_t first_settle = 4096;
constexpr uint64_t longest_settle = uint64_t(1) << 24;
// A step whose code lies apart from the layout costs a few jumps each sample it runs so; a layout
// costs a few thousand host instructions a step, and loses the code kept for the keys met before.
// A program that keeps taking new forms is laid out anew once its steps have run code written
// apart this many samples a step of the program, all told, since the last.
constexpr uint64_t apart_samples_a_layout = 4096;
// Constants that changed this often (times within the window of samples) are read as the code runs.
constexpr unsigned constant_changes_allowed = 4;
constexpr uint64_t constant_window = 1024;
// Masks taken as seen that more samples than this in the window met otherwise are read as the code
// runs again, for a wait that doubles each time (up to the longest), and then noted anew. (A
// program met just after it was written often makes other masks for a while before it settles.)
constexpr unsigned mask_misses_allowed = 16;
constexpr uint64_t first_mask_wait = 64;
constexpr uint64_t longest_mask_wait = uint64_t(1) << 20;
// The ledger of what the code saves against what it costs, in nanoseconds of a host core as
// measured on random programs (the work of writing code costs more time than its instructions
// say: fresh code misses the caches and its pages fault in). A step run as code rather than by the
// decoded step saves step_saving (the decoded step takes some decoded_step, the code 2 to 4);
// writing a step's code costs step_writing, a stub stub_writing, a look at a changed program
// look_cost and working out one step's facts again facts_cost, and each time a sample enters the
// code after the decoded step ran it pays entry_cost. (A program with one word rewritten every
// sample costs about twice the decoded steps with its code, one every three samples about the
// same, one every five half.) The credit starts at zero and goes no higher than credit_limit.
// Where the code has cost more than it saved, by more than first_allowance (half that once a
// spell has come) and a twentieth of what the decoded step alone would have cost since the credit
// last stood at its limit (or since the code began), the samples run through the decoded step
// alone for a while, no look taken at the program as it changes: a spell that doubles each time
// the code fails again, up to the longest, and starts short again once the code has saved up to
// its limit.
constexpr int64_t step_saving = 20;
constexpr int64_t decoded_step = 25;
constexpr int64_t step_writing = 1800;
constexpr int64_t stub_writing = 900;
constexpr int64_t look_cost = 3000;
constexpr int64_t facts_cost = 300;
constexpr int64_t entry_cost = 450;
constexpr int64_t credit_limit = 1'500'000;
constexpr int64_t first_allowance = 4'000'000;
constexpr uint64_t first_decoded_spell = 32768;
constexpr uint64_t longest_decoded_spell = uint64_t(1) << 22;

// Whether a word writes the memory size, the delay line's length or base; the size alone; or the
// mask.
bool writes_memory(const word_fields& w);
bool writes_size(const word_fields& w);
bool writes_cmr(const word_fields& w);

using entry_function = uint32_t (*)(es5510_dsp* chip, int16_t* dram);

}  // namespace es5510_code_store

class es5510_code_cache {
public:
    explicit es5510_code_cache(es5510_code& counters);
    // A sample: straight into step 0's code when the program stands as the last sample left it,
    // else after a look at the program (and the words' changes) first.
    bool straight_in(const es5510_dsp& chip, const std::array<uint64_t, 3>& changed) const;
    void run_straight_in(es5510_dsp& chip);
    bool run_looked_at(es5510_dsp& chip, std::array<uint64_t, 3>& changed, const std::array<uint64_t, 3>& left);
    unsigned written_steps() const;
    bool facts_hold() const;
    // The next sample starts from latches the code did not leave.
    void latches_moved() {
        start_fits_ = false;
        entry0_ = es5510_code_store::none;
        straight_ = false;
    }

private:
    using slot_key = es5510_code_facts::slot_key;
    using stub_key = es5510_code_facts::stub_key;
    using step_facts = es5510_code_facts::step_facts;
    using word_fields = es5510_code_facts::word_fields;
    using bits = es5510_code_store::bits;

    // What runs at a step, and the wait for its code (the part the undo record swaps).
    struct step_state {
        slot_key key;              // what runs there was chosen for this key (and its hash)
        uint64_t key_hash = 0;
        uint32_t target = es5510_code_store::none;   // where its pad leads
        bool chosen = false;
        bool runs_code = false;    // written code runs there (else the decoded step)
        bool head_patched = false; // the start of its layout code jumps to the target
        bool wrote = false;        // its code was written for it when chosen (not put back)
        uint32_t wait = 0;         // samples the decoded step runs after a change before new code
        // The jump that ends the code at target, for code written apart that goes on to the next
        // step: it leads straight to what runs there (none for the layout's code, which falls into
        // the next, and for the stubs).
        uint32_t tail = es5510_code_store::none;
        uint64_t since = 0;        // the sample its code (or the decoded step) began there
        uint64_t due = 0;
    };
    // The code kept for a step: its layout code, code for keys it had lately, and stubs.
    struct kept_stub {
        stub_key key;
        uint32_t at = es5510_code_store::none;
        uint64_t used = 0;
    };
    struct step_store {
        uint32_t laid = es5510_code_store::none;
        slot_key laid_key;
        uint64_t laid_hash = 0;
        uint8_t head[5] = {};
        // A guest that turns words back and forth brings a dozen keys round to each step near them.
        // The keys, and apart from them (so that the search and the choice of the one to replace
        // read a few cache lines, not one a key) each one's hash, the sample it was last used and
        // where its code lies.
        std::array<slot_key, 16> kept;
        std::array<uint64_t, 16> kept_hash{};
        std::array<uint64_t, 16> kept_used{};
        std::array<uint32_t, 16> kept_at{};
        std::array<uint32_t, 16> kept_tail{};
        std::array<kept_stub, 4> entries, exits;
        uint32_t entry = es5510_code_store::none;   // the entry stub for the program as it stands
    };

    // The last change of one word, recorded so that the same word written back takes back what it
    // did (the facts, counts and code it changed swap with their earlier values).
    struct undo_record {
        static constexpr int limit = 32;
        bool valid = false;
        bool moves_entry = false;   // it changed the exit's words: step 0's entry is checked again
        int position = 0;
        word_fields before, after;
        uint64_t layouts = 0;
        int facts_count = 0, queue_count = 0, state_count = 0;
        std::array<uint8_t, limit> facts_at{}, queue_at{}, states_at{};
        std::array<step_facts, limit> facts;
        std::array<uint8_t, limit> queue{};
        std::array<step_state, 16> states;
    };

    // A lone word's rewrite as it was worked out before: from the same words around it (and the
    // same word before it), the same counts, exit, constants and code, the facts, counts and states
    // it leaves are the same, and are put in again without working them out. A guest that turns
    // words one after another, round after round, meets each change again.
    static constexpr int change_before = 8, change_after = 9;   // the words around it that count
    struct change_key {
        std::array<uint64_t, change_before + change_after + 1> words{};   // after the rewrite
        uint64_t before = 0;
        uint64_t layouts = 0;
        es5510_code_facts::chip_constants constants{};
        std::array<uint8_t, change_before + 4> queue{};   // the counts from change_before steps back
        uint8_t position = 0, exit = 0, reserved[2] = {};
        bool operator==(const change_key& o) const { return std::memcmp(this, &o, sizeof *this) == 0; }
    };
    static_assert(std::has_unique_object_representations_v<change_key>);
    struct change_record {
        static constexpr int facts_limit = change_before + change_after + 1, state_limit = 8;
        uint64_t hash = 0, used = 0;
        change_key key;
        word_fields after;
        uint8_t facts_count = 0, queue_count = 0, state_count = 0;
        std::array<uint8_t, facts_limit> facts_at{}, queue_at{}, queue{};
        std::array<step_facts, facts_limit> facts;
        std::array<uint8_t, state_limit> states_at{};
        std::array<step_state, state_limit> states;
    };
    static constexpr size_t change_slots = 1024;

    // What the rewrite of a lone word changed, followed as prepare works: the steps whose facts and
    // states, and the positions whose queue counts, it changed (each once), and, for the undo, the
    // values they had before.
    struct change_trace {
        bool on = false;
        bool undo = false;
        int position = 0;
        bool overflowed = false;
        bits facts{}, states{};
        std::array<uint64_t, 3> queue{};
        bits woken{};              // steps whose wait for code ended this sample
        bool remembered = false;   // the change is one the change memo keeps, under this key
        uint64_t hash = 0;
        change_key key;
    };


    // ---- es5510_code_program.cpp ----
    bool prepare(es5510_dsp& chip, std::array<uint64_t, 3>& changed, const std::array<uint64_t, 3>& left);
    void recompute(const bits& facts_at, const bits& chain_at, bool every);
    void rekeyed_by(int p);
    bits beyond_exit() const;
    // Whether the memory size, the mask and the queue's count at the sample's start are those the
    // code was made for.
    bool constants_hold(const es5510_dsp& chip) const;
    // The memory size, the line and the mask, where the code takes them as constants, as the code
    // was made for them.
    bool fixed_constants_hold(const es5510_dsp& chip) const;
    es5510_code_facts::chip_constants constants_now(const es5510_dsp& chip) const;
    void keep_facts(int s, const step_facts& f);
    void keep_queue(int i, uint8_t counts);

    // ---- es5510_code_changes.cpp ----
    void take_word(int p, uint64_t raw, const word_fields& w);
    void note_writers(int p, const word_fields& w);
    bool take_back(int p, const word_fields& w);
    static uint64_t hash_of(const change_key& k);
    bool change_in_reach(int p) const;
    change_key key_for(int p, uint64_t before, const es5510_dsp& chip) const;
    bool replay(es5510_dsp& chip, int p);
    void remember();
    void put_state(int s, const step_state& state);

    // ---- es5510_code_store.cpp ----
    void trace_state(int s);
    // (now: the code is written whatever the step's wait.)
    void install(es5510_dsp& chip, int s, const slot_key& key, bool left, bool now = false);
    void point(int s, uint32_t target);
    // The jump that ends step s's code (where it has one) made to lead to what runs at step s+1.
    void chain(int s);
    bool lay_out(es5510_dsp& chip);
    uint32_t place();
    void jump(uint32_t from_offset, uint32_t to_offset);
    uint32_t pad(int s) const { return uint32_t(s) * es5510_code_store::pad_size; }
    uint32_t write_step(es5510_dsp& chip, const slot_key& key, uint32_t& tail);
    uint32_t stub(es5510_dsp& chip, int s, bool entry);
    stub_key stub_at(int s) const;
    void reset_region();
    bool open_writes() {
        if (writes_open_++ == 0 && !region_.begin_writes()) failed_ = true;
        return !failed_;
    }
    void close_writes() {
        if (--writes_open_ == 0 && !region_.end_writes()) failed_ = true;
    }

    // ---- es5510_code_run.cpp ----
    // A sample that does not go straight in, its program looked at first.
    bool look_and_run(es5510_dsp& chip, std::array<uint64_t, 3>& changed, const std::array<uint64_t, 3>& left);
    bool entry_fits(const es5510_dsp& chip) const;
    bool finish(es5510_dsp& chip, int s);
    // Whether the code may be entered before step s as far as the masks go: the mask is the one
    // seen there, and word s-1 went as the code takes it to have.
    bool masks_fit(const es5510_dsp& chip, int s) const;
    // A noting of the masks waits (masks_pending), or is due now (masks_wanted).
    bool masks_pending(const es5510_dsp& chip) const;
    bool masks_wanted(const es5510_dsp& chip) const { return masks_pending(chip) && sample_ >= mask_due_; }
    void survey_masks(es5510_dsp& chip);
    void note_mask_miss();

    es5510_code& counters_;
    std::unique_ptr<es5510_code_facts::code_streams> streams_;
    std::unique_ptr<es5510_code_facts::facts_memo> memo_;
    x86::code_region region_;
    bool failed_ = false;
    bool viewed_ = false;
    bool laid_out_ = false;
    uint32_t top_ = es5510_code_store::code_start;
    es5510_code_facts::program_view view_;
    std::array<step_facts, es5510_code_store::steps> facts_{};
    std::array<uint8_t, es5510_code_store::steps + 1> queue_in_{};
    std::array<step_state, es5510_code_store::steps> state_{};
    std::unique_ptr<std::array<step_store, es5510_code_store::steps>> store_;
    // Steps whose key may differ from the one chosen; waiting for code; words writing the memory
    // size (or the mask); words whose change in the last look at the program reaches the key of the
    // step two on (their RAM operation, or the registers they store to);
    // steps left to the decoded step for the tests; steps whose entry stub was found since the
    // last change.
    bits stale_{}, pending_{}, memory_writers_{}, mask_writers_{}, two_on_{}, left_{}, entries_checked_{};
    uint64_t sample_ = 0;
    unsigned constant_changes_ = 0;
    uint64_t constant_window_start_ = 0;
    bool constants_read_ = false;      // the memory size and mask are read as the code runs
    // A word has written the memory size: the line is no longer kept in the code area (a program
    // that takes size writers in and out would turn every step's key each time).
    bool sizes_written_ = false;
    // Entry counts that changed this often make the code take any count at the sample's start.
    unsigned entry_changes_ = 0;
    uint64_t entry_window_start_ = 0;
    bool any_entry_ = false;
    int writes_open_ = 0;
    // Nothing waits and nothing is stale: a sample with no word written and the same constants
    // needs no look at the program.
    bool quiet_ = false;
    // Some step runs code written apart from the layout; the sample from which the program, having
    // stood since, is laid out anew; the wait for that; the sample of the last layout, and whether
    // it was one of those.
    bool scattered_ = false;
    // The steps whose code was written apart from the layout since it was made; the samples they
    // have run so, summed over the steps, counted up to the sample given.
    bits apart_{};
    uint64_t apart_samples_ = 0, apart_counted_at_ = 0;
    uint64_t settle_due_ = 0;
    uint64_t settle_wait_ = es5510_code_store::first_settle;
    uint64_t laid_at_ = 0;
    bool settled_ = false;
    // The last sample ended with the program as it stands: the latches are those step 0's code
    // was made for.
    bool start_fits_ = false;
    // Step 0's entry stub, when the program stands and it fits.
    uint32_t entry0_ = es5510_code_store::none;
    // quiet_, start_fits_ and step 0's entry at once, as a sample that goes straight in needs
    // them: one byte to test. Set anew wherever a sample ends (note_straight).
    bool straight_ = false;
    void note_straight() { straight_ = quiet_ && start_fits_ && entry0_ != es5510_code_store::none; }
    es5510_dsp* running_ = nullptr;   // the chip whose sample the code runs, while it runs
    change_trace trace_;
    undo_record undo_;
    int last_lone_ = -1;   // the word the last change wrote, when it was one alone
    std::unique_ptr<std::array<change_record, change_slots>> changes_;
    std::array<uint64_t, es5510_code_store::steps> raw_{};   // the words as last taken apart
    // The masks each word's condition met in the last sample run to note them, for the program as
    // it stands (masks_seen_); the sample from which they may be noted (again), and the wait for
    // that; the samples in the window that met another mask.
    std::array<uint8_t, es5510_code_store::steps> seen_masks_{};
    bool masks_seen_ = false;
    uint64_t mask_due_ = 0;
    uint64_t mask_wait_ = es5510_code_store::first_mask_wait;
    // Where a look is due for a noting of the masks or for the layout (settle_due_), look_armed_,
    // and the first sample that does not go straight in for it (a flag and a sample, so that the
    // check of a sample that goes straight in tests one byte while nothing is due).
    bool look_armed_ = false;
    uint64_t look_due_ = 0;
    // A look due by the sample given at the latest.
    void arm_look(uint64_t due) {
        look_due_ = look_armed_ ? std::min(look_due_, due) : due;
        look_armed_ = true;
    }
    // The ledger (es5510_code_store::step_saving and the rest): the credit, the sample and the
    // count of decoded steps it was brought up to, what each sample earns as the program stands,
    // and the spell of samples run through the decoded step alone (to decoded_until_).
    int64_t credit_ = 0;
    uint64_t credited_at_ = 0;
    uint64_t stepped_at_ = 0;
    int64_t gain_per_sample_ = 0;
    // What the decoded step alone would have cost since the credit last stood at its limit, and a
    // sample of it as the program stands.
    int64_t decoded_cost_ = 0;
    int64_t decoded_per_sample_ = 0;
    uint64_t decoded_until_ = 0;
    uint64_t decoded_spell_ = es5510_code_store::first_decoded_spell;
    // The samples since the last look brought into the credit.
    void settle_ledger();
    void charge(int64_t cost) { credit_ -= cost; }
    uint64_t masks_seen_at_ = 0;
    unsigned mask_misses_ = 0;
    uint64_t mask_window_start_ = 0;
    uint64_t mask_missed_at_ = ~uint64_t(0);
};

#include "sound/es5510/es5510.h"

inline bool es5510_code_cache::fixed_constants_hold(const es5510_dsp& chip) const {
    const es5510_code_facts::chip_constants& k = view_.constants;
    return (!k.memory_fixed || (chip.memory_shift == k.shift && chip.delay_line_units() == k.line)) &&
           (!k.cmr_fixed || chip.cmr == k.cmr);
}

inline bool es5510_code_cache::constants_hold(const es5510_dsp& chip) const {
    const es5510_code_facts::chip_constants& k = view_.constants;
    return (!k.memory_fixed || (chip.memory_shift == k.shift && chip.delay_line_units() == k.line)) &&
           (!k.cmr_checked || chip.cmr == k.cmr) && (any_entry_ || queue_in_[0] == uint8_t(1u << (chip.dol_count & 3)));
}

#endif
