// The program as the written code sees it, kept up through every rewrite: the words taken apart,
// each step's facts (through the memo) and the queue's counts, the steps whose keys a change
// reaches, and the record that takes the last change back when the same word is written back.
#include "sound/es5510/es5510_code_cache.h"

#include <algorithm>
#include <bit>

#if IC_WRITES_CODE

#include "sound/es5510/es5510.h"
#include "sound/es5510/es5510_step.h"

using namespace es5510_code_store;

chip_constants es5510_code_cache::constants_now(const es5510_dsp& chip) const {
    chip_constants c;
    c.memory_fixed = !constants_read_ && !any(memory_writers_);
    c.cmr_fixed = !constants_read_ && !any(mask_writers_);
    c.line_kept = chip.keep_line && !constants_read_ && !c.memory_fixed && !sizes_written_;
    if (c.memory_fixed) {
        c.shift = chip.memory_shift;
        c.line = chip.delay_line_units();
    }
    if (c.cmr_fixed) c.cmr = chip.cmr;
    c.cmr_checked = c.cmr_fixed;
    c.bit_extract = chip.bit_extract && x86::fast_pext();
    if (!c.cmr_fixed && !constants_read_ && masks_seen_ && chip.speculate_masks) {
        c.masks_seen = c.cmr_checked = 1;
        c.cmr = seen_masks_[0];
        c.masks_noted = uint32_t(counters_.mask_surveys);
    }
    return c;
}

bits es5510_code_cache::beyond_exit() const {
    bits b{};
    for (size_t n = 0; n < b.size(); ++n) {
        // The steps of this word of the set from the one after the exit on.
        const int first = view_.exit + 1 - int(n) * 64;
        b[n] = first <= 0 ? ~uint64_t(0) : first >= 64 ? 0 : ~uint64_t(0) << first;
    }
    b.back() &= every_step.back();
    return b;
}

// The keys that hold the word at p: its step's and the next (and the one after that for its RAM
// operation and the registers it stores to), and steps 0 and 1 for the exit's words.
void es5510_code_cache::rekeyed_by(int p) {
    set(stale_, p);
    if (p + 1 < steps) set(stale_, p + 1);
    if (p + 2 < steps && has(two_on_, p)) set(stale_, p + 2);
    if (p == view_.exit || p == view_.exit - 1) {
        set(stale_, 0);
        set(stale_, 1);
    }
}

void es5510_code_cache::keep_facts(int s, const step_facts& f) {
    if (trace_.on && !(f == facts_[size_t(s)]) && !has(trace_.facts, s)) {
        set(trace_.facts, s);
        if (trace_.undo) {
            if (undo_.facts_count < undo_record::limit) {
                undo_.facts_at[size_t(undo_.facts_count)] = uint8_t(s);
                undo_.facts[size_t(undo_.facts_count++)] = facts_[size_t(s)];
            } else {
                trace_.overflowed = true;
            }
        }
    }
    facts_[size_t(s)] = f;
}

void es5510_code_cache::keep_queue(int i, uint8_t counts) {
    uint64_t& kept = trace_.queue[size_t(i) / 64];
    const uint64_t bit = uint64_t(1) << (i % 64);
    if (trace_.on && counts != queue_in_[size_t(i)] && !(kept & bit)) {
        kept |= bit;
        if (trace_.undo) {
            if (undo_.queue_count < undo_record::limit) {
                undo_.queue_at[size_t(undo_.queue_count)] = uint8_t(i);
                undo_.queue[size_t(undo_.queue_count++)] = queue_in_[size_t(i)];
            } else {
                trace_.overflowed = true;
            }
        }
    }
    queue_in_[size_t(i)] = counts;
}

// The one position set, or -1 when none is or more than one are.
static int lone_position(const bits& b) {
    int at = -1;
    for (size_t n = 0; n < b.size(); ++n) {
        if (b[n] == 0) continue;
        if (at >= 0 || (b[n] & (b[n] - 1)) != 0) return -1;
        at = int(n * 64) + std::countr_zero(b[n]);
    }
    return at;
}

bool es5510_code_cache::prepare(es5510_dsp& chip, std::array<uint64_t, 3>& changed, const std::array<uint64_t, 3>& left) {
    // Nothing but words moved since the last sample (some steps may still wait for code).
    const bool held = viewed_ && laid_out_ && left == left_ && constants_hold(chip);
    const bool standing = quiet_ && held;
    // The common case: a program that stands, run again as it was, the constants as they were.
    if (standing && !any(changed)) return true;
    // The program (or a constant) moves: a layout made anew for it as it stood did not pay for
    // itself if it stood too short a time since; the wait for the next starts again.
    if (settled_ && sample_ - laid_at_ < settle_wait_) settle_wait_ = std::min(settle_wait_ * 2, longest_settle);
    // The samples the steps apart from the layout ran so since the last look.
    if (any(apart_)) {
        const bits beyond = beyond_exit();
        uint64_t apart = 0;
        for (size_t n = 0; n < apart_.size(); ++n) apart += uint64_t(std::popcount(apart_[n] & ~beyond[n]));
        apart_samples_ += apart * (sample_ - apart_counted_at_);
    }
    apart_counted_at_ = sample_;
    settled_ = false;
    settle_due_ = sample_ + settle_wait_;
    if (failed_) return false;
    if (!region_.mapped()) {
        if (!region_.map(region_size)) {
            failed_ = true;
            return false;
        }
        reset_region();
    }
    // A lone word rewritten as it was before, around the same words: the change worked out then is
    // put in again (and the steps still waiting are seen to below). A word written back to what it
    // was before the last change, nothing else having moved: the change is taken back.
    int lone = held ? lone_position(changed) : -1;
    word_fields lone_word{};
    if (lone >= steps) lone = -1;
    if (lone >= 0) {
        if (chip.reused_changes && replay(chip, lone)) {
            changed = {};
            if (quiet_) return true;
            lone = -1;
        } else {
            lone_word = take_apart(chip.program[size_t(lone)]);
            if (chip.reused_changes && standing && undo_.valid && take_back(lone, lone_word)) {
                raw_[size_t(lone)] = chip.program[size_t(lone)];
                changed = {};
                return true;
            }
        }
    }
    const bool single = lone >= 0;
    quiet_ = false;
    entries_checked_ = {};
    undo_.valid = false;
    charge(look_cost);

    // The words written since the last sample: those whose change reaches the facts, and those
    // whose registers alone moved, which change the keys of the steps that read the word.
    bits dirty{}, rekeyed{}, turned{};
    two_on_ = {};
    const int old_exit = view_.exit;
    word_fields single_before{};
    const uint64_t lone_before = lone >= 0 && lone < steps ? raw_[size_t(lone)] : 0;
    each(changed, [&](int p) {
        if (p >= steps) return;
        const word_fields w = p == lone ? lone_word : take_apart(chip.program[size_t(p)]);
        if (viewed_ && w == view_.words[size_t(p)]) {
            raw_[size_t(p)] = chip.program[size_t(p)];
            return;
        }
        const word_fields& was = view_.words[size_t(p)];
        single_before = was;
        const uint64_t part_change = facts_part(w) ^ facts_part(was);
        // The step two on keeps only the word's RAM operation and the registers it stores to.
        if (!viewed_ || w.ram != was.ram || stores_of(w) != stores_of(was)) set(two_on_, p);
        // A word whose condition bit alone turned reaches fewer steps' facts (those whose scans
        // see its condition).
        if (viewed_ && part_change == condition_part) set(turned, p);
        set(viewed_ && part_change == 0 ? rekeyed : dirty, p);
        take_word(p, chip.program[size_t(p)], w);
    });
    changed = {};
    chip_constants c = constants_now(chip);
    bool all = !viewed_;
    if (!(c == view_.constants)) {
        // The masks taken as seen or not are the code's own choice, not the host moving a constant.
        chip_constants a = c, b = view_.constants;
        for (chip_constants* k : {&a, &b}) {
            k->masks_seen = 0;
            k->cmr_checked = k->cmr_fixed;
            k->masks_noted = 0;
            if (!k->cmr_fixed) k->cmr = 0;
        }
        if (viewed_ && !(a == b)) {
            // The host moving them between samples, again and again: the code reads them instead.
            if (sample_ - constant_window_start_ > constant_window) {
                constant_window_start_ = sample_;
                constant_changes_ = 0;
            }
            if (++constant_changes_ > constant_changes_allowed && !constants_read_) {
                constants_read_ = true;
                c = chip_constants{.bit_extract = c.bit_extract};
            }
        }
        view_.set_constants(c, &seen_masks_);
        all = true;
    }
    uint8_t entry = any_entry_ ? uint8_t(7) : uint8_t(1u << (chip.dol_count & 3));
    if (viewed_ && queue_in_[0] != entry && !any_entry_) {
        if (sample_ - entry_window_start_ > constant_window) {
            entry_window_start_ = sample_;
            entry_changes_ = 0;
        }
        if (++entry_changes_ > constant_changes_allowed) {
            any_entry_ = true;
            entry = 7;
        }
    }
    const bool entry_changed = queue_in_[0] != entry;
    if (left != left_) {
        left_ = left;
        stale_.fill(~uint64_t(0));
    }
    // Steps waiting for code whose wait is over.
    bits woken{};
    each(pending_, [&](int p) {
        if (sample_ >= state_[size_t(p)].due) {
            clear(pending_, p);
            set(stale_, p);
            set(woken, p);
        }
    });

    bits facts_at{}, chain_at{};
    // Step 0's code was made for the latches of the exit's word and the stages of the two last.
    const bool exit_words = view_.exit != old_exit || has(dirty, view_.exit) || has(dirty, view_.exit - 1) ||
                            has(dirty, old_exit) || has(dirty, old_exit - 1) || has(rekeyed, view_.exit) ||
                            has(rekeyed, view_.exit - 1) || has(rekeyed, old_exit) || has(rekeyed, old_exit - 1);
    if (all || exit_words) start_fits_ = false;
    // A lone word changed in a program that stood is recorded, for a write back.
    int single_at = steps;
    each(dirty, [&](int p) { single_at = p; });
    each(rekeyed, [&](int p) { single_at = p; });
    trace_ = {};
    undo_.valid = false;
    // The undo's values before are kept only for a word changed again, as a guest that turns one
    // word back and forth does.
    const bool again = single_at == last_lone_;
    last_lone_ = single ? single_at : -1;
    if (single && !all && !entry_changed && single_at < steps) {
        trace_.on = true;
        trace_.woken = woken;
        trace_.position = single_at;
        trace_.undo = again;
        trace_.remembered = !exit_words && change_in_reach(single_at);
        if (trace_.remembered) {
            trace_.key = key_for(single_at, lone_before, chip);
            trace_.hash = hash_of(trace_.key);
        }
        if (again) {
            undo_.position = single_at;
            undo_.before = single_before;
            undo_.after = view_.words[size_t(single_at)];
            undo_.moves_entry = exit_words;
            undo_.layouts = counters_.layouts;
            undo_.facts_count = undo_.queue_count = undo_.state_count = 0;
        }
    }
    if (all) {
        facts_at = every_step;
        queue_in_[0] = entry;
        // Every word's condition may have changed with the constants: the counts from every step on.
        chain_at = facts_at;
        laid_out_ = false;
        viewed_ = true;
    } else {
        each(dirty, [&](int p) {
            const bool condition_only = has(turned, p);
            for (int s = p - (condition_only ? turn_reach_before : reach_before);
                 s <= p + (condition_only ? turn_reach_after : reach_after); ++s)
                if (s >= 0 && s < steps) set(facts_at, s);
            set(chain_at, p);
            rekeyed_by(p);
        });
        each(rekeyed, [&](int p) { rekeyed_by(p); });
        // Steps 0 and 1 read the exit's words, and step 0's queue follows the exit's word.
        if (exit_words) {
            set(facts_at, 0);
            set(facts_at, 1);
            set(chain_at, 0);
            set(stale_, 0);
            set(stale_, 1);
        }
        if (entry_changed) {
            keep_queue(0, entry);
            set(chain_at, 0);
        }
    }
    recompute(facts_at, chain_at, all);
    // A program that keeps taking new forms, its steps having run code written apart from the
    // layout long enough to have cost what a layout costs: laid out anew.
    if (laid_out_ && apart_samples_ >= uint64_t(view_.exit + 1) * apart_samples_a_layout) {
        laid_out_ = false;
        ++counters_.layouts_for_steps_apart;
    }
    if (!open_writes()) return false;
    if (!laid_out_) {
        lay_out(chip);
    } else {
        each(stale_, [&](int s) {
            if (s > view_.exit || failed_) return;
            clear(stale_, s);
            install(chip, s, key_of(view_, s, facts_[size_t(s)]), has(left_, s));
        });
    }
    close_writes();
    const bits beyond = beyond_exit();
    quiet_ = !failed_ && laid_out_ && !any(pending_) &&
             ((stale_[0] & ~beyond[0]) | (stale_[1] & ~beyond[1]) | (stale_[2] & ~beyond[2])) == 0;
    const bool traced = trace_.on && !trace_.overflowed && !failed_ && laid_out_;
    undo_.valid = traced && quiet_ && trace_.undo && counters_.layouts == undo_.layouts;
    if (traced && trace_.remembered && counters_.layouts == trace_.key.layouts) remember();
    trace_.on = false;
    return !failed_ && laid_out_;
}

// The queue's counts from each position of chain_at on, as far as they change (a change of word p
// reaches the counts after step p + 1); then the facts of the positions of facts_at, through the
// memo (or directly when every position is worked out). A position whose facts changed is marked
// stale (its key changes); the caller marks those whose key holds a word that changed.
void es5510_code_cache::recompute(const bits& facts_at, const bits& chain_at, bool every) {
    each(chain_at, [&](int start) {
        if (facts_[size_t(start)].queue != queue_in_[size_t(start)]) {
            step_facts f = facts_[size_t(start)];
            f.queue = queue_in_[size_t(start)];
            keep_facts(start, f);
            set(stale_, start);
        }
        for (int s = start; s < steps; ++s) {
            const uint8_t next = queue_after(view_, s, queue_in_[size_t(s)]);
            const bool moved = next != queue_in_[size_t(s) + 1];
            keep_queue(s + 1, next);
            if (moved && s + 1 < steps) {
                step_facts f = facts_[size_t(s) + 1];
                f.queue = next;
                keep_facts(s + 1, f);
                set(stale_, s + 1);
            }
            if (!moved && s > start) break;
        }
    });
    if (every) {
        std::array<landing, steps + 1> l{};
        for (int s = 0; s < steps; ++s) l[size_t(s)] = landing_of(view_, s);
        for (int s = 0; s < steps; ++s) {
            const landing next = s == view_.exit_of(s) ? landing{} : l[size_t(s) + 1];
            facts_[size_t(s)] = facts_of(view_, s, queue_in_[size_t(s)], l[size_t(s)], next);
        }
        stale_ = facts_at;
        return;
    }
    if (!memo_) memo_.reset(new facts_memo);
    // Consecutive steps worked out share the landing between them.
    facts_memo::landing_run run;
    each(facts_at, [&](int s) {
        charge(facts_cost);
        const step_facts f = memo_->facts(view_, s, queue_in_[size_t(s)], &run);
        if (!(f == facts_[size_t(s)]) || !state_[size_t(s)].chosen) set(stale_, s);
        keep_facts(s, f);
    });
}

// Whether the facts and keys kept through the rewrites are those the program as it stands has:
// worked out anew and compared.
bool es5510_code_cache::facts_hold() const {
    if (!viewed_) return true;
    std::array<uint8_t, steps + 1> q{};
    q[0] = queue_in_[0];
    for (int s = 0; s < steps; ++s) q[size_t(s) + 1] = queue_after(view_, s, q[size_t(s)]);
    std::array<landing, steps + 1> l{};
    for (int s = 0; s < steps; ++s) l[size_t(s)] = landing_of(view_, s);
    for (int s = 0; s < steps; ++s) {
        if (!(facts_of(view_, s, q[size_t(s)], l[size_t(s)], l[size_t(s) + 1]) == facts_[size_t(s)])) return false;
        const step_state& p = state_[size_t(s)];
        if (s <= view_.exit && !has(stale_, s) && p.chosen && !(p.key == key_of(view_, s, facts_[size_t(s)]))) return false;
    }
    return true;
}

unsigned es5510_code_cache::written_steps() const {
    unsigned n = 0;
    for (int s = 0; s <= view_.exit; ++s) n += state_[size_t(s)].runs_code;
    return n;
}

#endif
