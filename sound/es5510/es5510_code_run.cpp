// A sample's run through the written code and the decoded step, and the code's face to the chip:
// whether code can be written here at all, and the counts the tests and panels read.
#include "sound/es5510/es5510_code.h"

#include "sound/es5510/es5510.h"
#include "sound/es5510/es5510_code_cache.h"
#include "sound/es5510/es5510_step.h"

#include <algorithm>
#include <cstring>

#if IC_WRITES_CODE
#include <cpuid.h>
#endif

es5510_code_area::es5510_code_area() {
    // The codes' bits 0-2 play no part in whether a word runs: eight codes in a row share a byte,
    // filled eight at a time.
    for (unsigned mask = 0; mask < 256; ++mask)
        for (unsigned codes = 0; codes < 256; codes += 8) {
            const uint64_t runs = es5510::condition_runs(codes, mask) * 0x0101010101010101ull;
            std::memcpy(conditions.data() + (mask << 8 | codes), &runs, sizeof runs);
        }
    // Only the indices the code can make: the overflow (seto's al, 0 or 1) in bit 0 and the codes'
    // low bits in bits 1-3, so bits 4-7 stay 0 (8,192 of the table's entries; the rest are never
    // read).
    for (unsigned turn = 0; turn < 2; ++turn)
        for (unsigned ah = 0; ah < 256; ++ah)
            for (unsigned low = 0; low < 8; ++low)
                for (unsigned v = 0; v < 2; ++v) {
                    const unsigned c = (ah ^ turn) & 1, z = (ah >> 6) & 1, n = (ah >> 7) & 1;
                    const unsigned codes = n << 7 | c << 6 | v << 5 | (n ^ v) << 4 | z << 3 | low;
                    add_flags[turn << 16 | ah << 8 | low << 1 | v] = uint16_t(codes << 8);
                }
    for (uint32_t row = 0; row < memory_sizes.size(); ++row) {
        const uint32_t n = std::min(row, 24u);
        const es5510::memory_size_fields size = es5510::memory_size_of(n);
        memory_sizes[row] = {size.low_mask, size.high_mask, size.increment, n};
        address_masks[row] = size.high_mask & ~(size.high_mask << 20);
    }
}

#if IC_WRITES_CODE

using namespace es5510_code_store;

// Whether the chip's latches and stages are those the sample before left with the program as it
// stands, so that step 0's code (made for the exit's word in them) fits.
bool es5510_code_cache::entry_fits(const es5510_dsp& chip) const {
    const word_fields& e = view_.words[size_t(view_.exit)];
    const word_fields& before = view_.at(view_.exit - 1);
    const es5510_mac_stage& m = chip.mac_stage;
    const es5510_alu_stage& a = chip.alu_stage;
    if (m.x_reg != e.x || m.y_reg != e.y || m.source != e.mac_src || m.dest != e.mac_dest || m.accumulate != e.acc) return false;
    if (a.a_reg != e.a || a.b_reg != e.b || a.source != e.alu_src || a.dest != e.alu_dest || a.operation != e.op ||
        a.update != e.update)
        return false;
    const bool runs = m.execute != 0;
    if (runs != (a.execute != 0)) return false;
    const exec_kind k = view_.exec_of(view_.exit);
    if ((k == exec_always && !runs) || (k == exec_never && runs)) return false;
    if (chip.ram_stages[0].access != ram_op_access[e.ram] || chip.ram_stages[0].io != (is_io(e.ram) ? 1 : 0)) return false;
    if (chip.ram_stages[1].access != ram_op_access[before.ram] || chip.ram_stages[1].io != (is_io(before.ram) ? 1 : 0))
        return false;
    if (shifted_a(e) && (a.a >> 24) != 0) return false;
    if (shifted_b(e) && clean(e.b_class) && (a.b >> 24) != 0) return false;
    // The codes or the mask latched as the chip reads them, a byte sign-extended: the code takes
    // such an operand's bit 24 from its bit 16.
    const auto byte_read = [](uint8_t cls, uint32_t v) {
        return (cls != es5510_code_facts::oc_ccr && cls != es5510_code_facts::oc_cmr) || v == codes_read(uint8_t(v));
    };
    if ((e.fetch == 2 && !byte_read(e.a_class, a.a)) || (e.fetch >= 1 && !byte_read(e.b_class, a.b))) return false;
    return true;
}

// A program that stands and a sample that enters step 0's code from the latches the last one
// left, the program not due to be laid out in one piece: the sample goes straight in.
[[gnu::always_inline]] inline bool es5510_code_cache::straight_in(const es5510_dsp& chip,
                                                                  const std::array<uint64_t, 3>& changed) const {
    return straight_ && (changed[0] | changed[1] | changed[2]) == 0 &&
           chip.halted == 1 && chip.stop_at_end == 1 && !(look_armed_ && sample_ >= look_due_) && constants_hold(chip);
}

// Apart from the checks, so that a sample that goes straight in keeps no register but the cache's
// across the code (the chip is found again through it).
[[gnu::noinline]] void es5510_code_cache::run_straight_in(es5510_dsp& chip) {
    ++sample_;
    chip.restart_program();
    running_ = &chip;
    const auto f = reinterpret_cast<entry_function>(reinterpret_cast<uintptr_t>(region_.runs_at(entry0_)));
    const uint32_t stopped = f(&chip, chip.dram.data());
    if (stopped == sample_done) [[likely]] {
        ++counters_.samples;
        return;
    }
    finish(*running_, int(stopped));
    note_straight();
}

void es5510_code_cache::settle_ledger() {
    // (A count of samples far beyond any run keeps the product within 64 bits.)
    const uint64_t samples = std::min<uint64_t>(sample_ - credited_at_, uint64_t(1) << 32);
    const uint64_t stepped = std::min<uint64_t>(counters_.stepped_words - stepped_at_, uint64_t(1) << 32);
    credit_ += int64_t(samples) * gain_per_sample_ - int64_t(stepped) * step_saving;
    decoded_cost_ += int64_t(samples) * decoded_per_sample_;
    credited_at_ = sample_;
    stepped_at_ = counters_.stepped_words;
    if (credit_ >= credit_limit) {
        credit_ = credit_limit;
        decoded_cost_ = 0;
        decoded_spell_ = first_decoded_spell;
    }
}

[[gnu::noinline]] bool es5510_code_cache::run_looked_at(es5510_dsp& chip, std::array<uint64_t, 3>& changed,
                                                         const std::array<uint64_t, 3>& left) {
    if (chip.halted != 1 || chip.stop_at_end != 1) return false;
    // A spell of the decoded step alone: the program is not looked at (its words' changes wait
    // in changed for the look that ends the spell).
    if (sample_ < decoded_until_ && chip.code_ledger) {
        ++sample_;
        ++counters_.spell_samples;
        return false;
    }
    settle_ledger();
    const bool ran = look_and_run(chip, changed, left);
    note_straight();
    // What the code earns a sample as the program now stands (every step to the exit; the steps
    // the decoded step runs are taken back as they are counted), what the decoded step alone would
    // cost, and whether the code has cost too much.
    gain_per_sample_ = int64_t(view_.exit + 1) * step_saving;
    decoded_per_sample_ = int64_t(view_.exit + 1) * decoded_step;
    // A program whose code has failed before has half the allowance.
    const int64_t allowance = decoded_spell_ == first_decoded_spell ? first_allowance : first_allowance / 2;
    if (chip.code_ledger && credit_ < -(allowance + decoded_cost_ / 20)) {
        decoded_until_ = sample_ + decoded_spell_;
        decoded_spell_ = std::min(decoded_spell_ * 2, longest_decoded_spell);
        // The spell earns nothing; the code starts its account afresh after it.
        credit_ = 0;
        decoded_cost_ = 0;
        credited_at_ = decoded_until_;
        quiet_ = false;
        latches_moved();   // (straight_ too)
        ++counters_.decoded_spells;
    }
    return ran;
}

bool es5510_code_cache::look_and_run(es5510_dsp& chip, std::array<uint64_t, 3>& changed,
                                     const std::array<uint64_t, 3>& left) {
    // A program that has stood long enough, its code in pieces: laid out in one piece.
    if (quiet_ && scattered_ && sample_ >= settle_due_) {
        lay_out(chip);
        settled_ = true;
    }
    entry0_ = none;
    if (!prepare(chip, changed, left)) return false;
    // The samples that go straight in from here on: up to the layout's, or a noting of the masks.
    look_armed_ = false;
    if (scattered_) arm_look(settle_due_);
    if (masks_pending(chip)) arm_look(mask_due_);
    const int e = view_.exit;
    if (e < 2) return false;
    if (masks_wanted(chip)) {
        survey_masks(chip);
        return true;
    }
    ++sample_;
    chip.restart_program();
    int s = 0;
    if (!start_fits_ && !entry_fits(chip)) {
        chip.step<true>();
        chip.step<true>();
        counters_.stepped_words += 2;
        s = 2;
        // Step 0 landed the word the last sample ended with, which the program as it stands may no
        // longer hold: where that word wrote the memory size, the line or the mask the code takes
        // as constants, the sample ends through the decoded step (the next looks at them anew).
        if (!fixed_constants_hold(chip)) {
            for (int n = 0; n <= es5510_fields::program_size && chip.halted != 1; ++n) chip.step<true>();
            quiet_ = false;
            start_fits_ = false;
            return true;
        }
    }
    return finish(chip, s);
}

bool es5510_code_cache::masks_fit(const es5510_dsp& chip, int s) const {
    if (!view_.constants.masks_seen) return true;
    if (chip.cmr != view_.masks[size_t(s)]) return false;
    if (s == 0) return true;   // the word before is the exit's, which entry_fits sees to
    const exec_kind k = view_.exec_of(s - 1);
    const bool runs = chip.mac_stage.execute != 0;
    return k == exec_runtime || (runs == (k == exec_always) && runs == (chip.alu_stage.execute != 0));
}

bool es5510_code_cache::masks_pending(const es5510_dsp& chip) const {
    return chip.speculate_masks && !masks_seen_ && !constants_read_ && any(mask_writers_);
}

// A sample through the decoded step, the mask each word's condition meets noted (the mask as its
// step starts: the condition is tested before the landings of the step); the next sample works
// the code out for them.
void es5510_code_cache::survey_masks(es5510_dsp& chip) {
    ++sample_;
    // The sample starts halted, so the first step restarts the program and runs no word: the hook
    // after it, and after each step, notes the mask the next step starts with.
    size_t s = 0;
    chip.run_sample_from<true>([&] {
        if (s < seen_masks_.size()) seen_masks_[s++] = chip.cmr;
    });
    // Past the exit, the mask the sample ended with (should an END go, the steps after it check).
    for (; s < seen_masks_.size(); ++s) seen_masks_[s] = chip.cmr;
    masks_seen_ = true;
    masks_seen_at_ = sample_;
    ++counters_.mask_surveys;
    mask_misses_ = 0;
    mask_window_start_ = sample_;
    quiet_ = false;
    latches_moved();
}

// A sample that met a mask other than those seen, where the code was to be entered: masks that
// keep differing are read as the code runs for a while (a wait that doubles), then noted again.
void es5510_code_cache::note_mask_miss() {
    if (mask_missed_at_ == sample_) return;
    mask_missed_at_ = sample_;
    if (sample_ - mask_window_start_ > constant_window) {
        mask_window_start_ = sample_;
        mask_misses_ = 0;
    }
    if (++mask_misses_ <= mask_misses_allowed) return;
    // Masks that stood long before they changed start the waits again.
    if (sample_ - masks_seen_at_ > 64 * mask_wait_) mask_wait_ = first_mask_wait;
    masks_seen_ = false;
    mask_due_ = sample_ + mask_wait_;
    arm_look(mask_due_);
    mask_wait_ = std::min(mask_wait_ * 2, longest_mask_wait);
    quiet_ = false;
}

// The rest of a sample from step s: the decoded step where there is no code (or the queue's
// count is not one the code was made for, or the mask not one it was made for), the code from its
// entry stubs elsewhere.
bool es5510_code_cache::finish(es5510_dsp& chip, int s) {
    const int e = view_.exit;
    // The decoded step runs the positions without code, and those whose queue is not one the facts
    // allow: a count they do not name, or two entries that differ where they take them as alike.
    // (Both follow a first step whose stages were not the exit's: a drop the facts count on at
    // step 0 may not have come.)
    const auto enterable = [&](int at) {
        const uint8_t queue = facts_[size_t(at)].queue;
        if (!state_[size_t(at)].runs_code || !((queue >> (chip.dol_count & 3)) & 1) ||
            ((queue & es5510_code_facts::queue_alike) && chip.dol[0] != chip.dol[1]))
            return false;
        if (masks_fit(chip, at)) return true;
        note_mask_miss();
        return false;
    };
    // The sample ended through the decoded step: its latches are those the words as they ran left,
    // which the code's own may not be (a condition it decided from a mask seen, met otherwise).
    bool ended_decoded = false;
    for (;;) {
        while (s <= e && !enterable(s)) {
            chip.step<true>();
            ++counters_.stepped_words;
            ++s;
            if (chip.halted == 1) break;
        }
        if (chip.halted == 1 || s > e) {
            ended_decoded = true;
            break;
        }
        uint32_t at = (*store_)[size_t(s)].entry;
        if (!has(entries_checked_, s)) {
            if (open_writes()) at = stub(chip, s, true);
            else at = none;
            close_writes();
            (*store_)[size_t(s)].entry = at;
            if (at == none || failed_) {
                // No room: this sample ends through the decoded step, and the code is laid out anew.
                laid_out_ = false;
                quiet_ = false;
                start_fits_ = false;
                for (int n = 0; n <= es5510_fields::program_size && chip.halted != 1; ++n) chip.step<true>();
                return true;
            }
        }
        set(entries_checked_, s);
        if (s == 0 && quiet_) entry0_ = at;
        const auto f = reinterpret_cast<entry_function>(reinterpret_cast<uintptr_t>(region_.runs_at(at)));
        const uint32_t stopped = f(&chip, chip.dram.data());
        if (stopped == sample_done) break;
        s = int(stopped);
        charge(entry_cost);
    }
    ++counters_.samples;
    start_fits_ = !ended_decoded || entry_fits(chip);
    return true;
}

#endif

bool es5510_code::available() {
#if IC_WRITES_CODE
    // The code takes the ADD flags with lahf, which the first x86-64 processors lacked outside
    // their 32-bit mode.
    static const bool usable = [] {
        unsigned a = 0, b = 0, c = 0, d = 0;
        if (!__get_cpuid(0x80000001u, &a, &b, &c, &d) || !(c & 1u)) return false;
        x86::code_region r;
        return r.map(4096);
    }();
    return usable;
#else
    return false;
#endif
}

// The chip comes here for a sample last of all, and a sample that goes straight in takes no more
// than a jump from here: neither saves a register.
void es5510_code::run_sample(es5510_dsp& chip) {
#if IC_WRITES_CODE
    es5510_code_cache* const c = cache_;
    if (c && !moved_ && c->straight_in(chip, changed_)) [[likely]] return c->run_straight_in(chip);
    run_sample_looked_at(chip);
#else
    decoded_sample_(chip);
#endif
}

#if IC_WRITES_CODE
void es5510_code::run_sample_looked_at(es5510_dsp& chip) {
    const bool ran = !cache_ || moved_ ? run_first_sample(chip) : cache_->run_looked_at(chip, changed_, left_);
    if (!ran) decoded_sample_(chip);
}

// The first sample, the cache made for it, or one from latches the code did not leave: neither
// goes straight in.
bool es5510_code::run_first_sample(es5510_dsp& chip) {
    if (!cache_) {
        if (!available()) return false;
        cache_ = new es5510_code_cache(*this);
        free_cache_ = [](es5510_code_cache* c) { delete c; };
    }
    if (moved_) {
        cache_->latches_moved();
        moved_ = false;
    }
    return cache_->run_looked_at(chip, changed_, left_);
}
#endif

// The next sample looks at the program again (as after a write to every word), so that the check
// for a standing program need not compare the positions left each sample.
void es5510_code::leave_to_steps(const std::array<uint64_t, 3>& positions) {
    left_ = positions;
    changed_.fill(~uint64_t(0));
}

bool es5510_code::facts_hold() const {
#if IC_WRITES_CODE
    return !cache_ || cache_->facts_hold();
#else
    return true;
#endif
}

unsigned es5510_code::written_steps() const {
#if IC_WRITES_CODE
    return cache_ ? cache_->written_steps() : 0;
#else
    return 0;
#endif
}
