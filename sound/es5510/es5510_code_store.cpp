// The written code's store: the region and where code goes in it, the layout, the code kept for
// each step and chosen for its key (or the decoded step, while its code keeps changing faster than
// it pays for itself), and the stubs.
#include "sound/es5510/es5510_code_cache.h"

#if IC_WRITES_CODE

#include "sound/es5510/es5510.h"
#include "sound/es5510/es5510_step.h"

using namespace es5510_code_store;

bool es5510_code_store::writes_memory(const word_fields& w) {
    return writes_size(w) || writes_register(w, reg_delay_length) || writes_register(w, reg_delay_base);
}

bool es5510_code_store::writes_size(const word_fields& w) { return writes_register(w, reg_memory_size); }

bool es5510_code_store::writes_cmr(const word_fields& w) { return writes_register(w, reg_cmr); }

es5510_code_cache::es5510_code_cache(es5510_code& counters)
    : counters_(counters), streams_(new code_streams), store_(new std::array<step_store, steps>) {}

void es5510_code_cache::reset_region() {
    top_ = code_start;
    laid_out_ = false;
    entries_checked_ = {};
    entry0_ = none;
    undo_.valid = false;
    trace_.on = false;
    for (step_store& k : *store_) {
        k.laid = none;
        k.kept_at.fill(none);
        for (kept_stub& c : k.entries) c.at = none;
        for (kept_stub& c : k.exits) c.at = none;
        k.entry = none;
    }
    for (step_state& p : state_) {
        p.chosen = false;
        p.runs_code = false;
        p.head_patched = false;
        p.target = none;
        p.tail = none;
    }
}

uint32_t es5510_code_cache::place() {
    code_streams& out = *streams_;
    const size_t hot = out.hot.size(), cold = out.cold.size();
    const uint64_t need = (uint64_t(hot) + cold + 15) & ~uint64_t(15);
    if (out.overflowed || top_ + need > region_.size()) return none;
    const uint32_t base = top_;
    const uint32_t cold_base = base + uint32_t(hot);
    for (size_t i = 0; i < out.fixup_count; ++i) {
        const fixup& f = out.fixups[i];
        const uint64_t from = (f.from_cold ? cold_base : base) + f.at;
        const uint64_t to = (f.to_cold ? cold_base : base) + f.target;
        (f.from_cold ? out.cold : out.hot).put32(f.at, uint32_t(to - (from + 4)));
    }
    region_.write(base, out.hot.data(), hot);
    region_.write(cold_base, out.cold.data(), cold);
    top_ = uint32_t(base + need);
    return base;
}

void es5510_code_cache::jump(uint32_t from, uint32_t to) {
    uint8_t* j = region_.writes_at(from);
    const uint32_t rel = x86::rel32(from, to);
    j[0] = 0xe9;
    for (int i = 0; i < 4; ++i) j[1 + i] = uint8_t(rel >> (8 * i));
}

// Step s runs what lies at target: its pad leads there, and so does the start of its layout code
// (or that start is itself again).
void es5510_code_cache::point(int s, uint32_t target) {
    step_state& p = state_[size_t(s)];
    const step_store& k = (*store_)[size_t(s)];
    if (target != k.laid) scattered_ = true;
    if (k.laid != none) {
        if (target == k.laid) {
            if (p.head_patched)
                for (int i = 0; i < 5; ++i) region_.writes_at(k.laid)[i] = k.head[i];
            p.head_patched = false;
        } else if (!p.head_patched || p.target != target) {
            jump(k.laid, target);
            p.head_patched = true;
        }
    }
    if (p.target != target) jump(pad(s), target);
    p.target = target;
    chain(s);
    if (s > 0) chain(s - 1);
}

void es5510_code_cache::chain(int s) {
    const uint32_t tail = state_[size_t(s)].tail;
    if (tail == none) return;
    const uint32_t next = s + 1 < steps ? state_[size_t(s) + 1].target : none;
    jump(tail, next != none ? next : pad(s + 1));
}

uint32_t es5510_code_cache::write_step(es5510_dsp& chip, const slot_key& key, uint32_t& tail) {
    tail = none;
    code_streams& out = *streams_;
    out.reset();
    code_writer w(chip, out);
    w.step(key);
    size_t on = 0;
    if (key.facts.exit == not_exit) on = out.hot.jmp();
    const uint32_t at = place();
    if (at == none) return none;
    // Where the code ends with a jump on to the next step: the caller's point leads it there.
    if (key.facts.exit == not_exit) tail = at + uint32_t(on) - 1;
    ++counters_.steps_written;
    charge(step_writing);
    counters_.addresses_extracted += w.bit_extracts();
    counters_.addresses_against_kept_line += w.kept_line_compares();
    counters_.mask_checks += w.mask_checks();
    return at;
}

stub_key es5510_code_cache::stub_at(int s) const {
    stub_key k = stub_key_for(s, view_.at(s - 2).ram, facts_[size_t(s)], view_.at(s - 1));
    k.sizes_read = !view_.constants.memory_fixed;
    k.line_kept = view_.constants.line_kept;
    return k;
}

// The entry (or exit) stub for step s as the program stands: kept, or written.
uint32_t es5510_code_cache::stub(es5510_dsp& chip, int s, bool entry) {
    step_store& store = (*store_)[size_t(s)];
    const stub_key k = stub_at(s);
    auto& kept = entry ? store.entries : store.exits;
    kept_stub* slot = &kept[0];
    for (kept_stub& c : kept) {
        if (c.at != none && c.key == k) {
            c.used = sample_;
            return c.at;
        }
        if (c.used < slot->used) slot = &c;
    }
    code_streams& out = *streams_;
    out.reset();
    code_writer w(chip, out);
    const size_t j = entry ? w.entry(k) : 0;
    if (!entry) w.exit(k);
    const uint32_t at = place();
    if (at == none) return none;
    charge(stub_writing);
    if (entry) jump(at + uint32_t(j) - 1, pad(s));
    *slot = {k, at, sample_};
    return at;
}

// Every step's code written anew in one piece, each falling into the next.
bool es5510_code_cache::lay_out(es5510_dsp& chip) {
    reset_region();
    scattered_ = false;
    settled_ = false;
    laid_at_ = sample_;
    apart_ = {};
    apart_samples_ = 0;
    apart_counted_at_ = sample_;
    if (!open_writes()) return false;
    code_streams& out = *streams_;
    out.reset();
    code_writer w(chip, out);
    std::array<uint32_t, steps> starts{};
    std::array<slot_key, steps> keys{};
    for (int s = 0; s <= view_.exit; ++s) {
        keys[size_t(s)] = key_of(view_, s, facts_[size_t(s)]);
        starts[size_t(s)] = uint32_t(out.hot.size());
        w.step(keys[size_t(s)]);
        // Room for the jump a change of key may put over the step's start.
        while (out.hot.size() - starts[size_t(s)] < 5) out.hot.nop5();
    }
    const uint32_t at = place();
    if (at == none) {
        failed_ = true;
        close_writes();
        return false;
    }
    laid_out_ = true;
    ++counters_.layouts;
    counters_.steps_written += uint64_t(view_.exit) + 1;
    charge(int64_t(view_.exit + 1) * step_writing);
    counters_.addresses_extracted += w.bit_extracts();
    counters_.addresses_against_kept_line += w.kept_line_compares();
    counters_.mask_checks += w.mask_checks();
    for (int s = 0; s <= view_.exit; ++s) {
        step_state& p = state_[size_t(s)];
        step_store& k = (*store_)[size_t(s)];
        k.laid = at + starts[size_t(s)];
        k.laid_key = keys[size_t(s)];
        k.laid_hash = keys[size_t(s)].hash();
        for (int i = 0; i < 5; ++i) k.head[i] = region_.runs_at(k.laid)[i];
        p.key = keys[size_t(s)];
        p.key_hash = k.laid_hash;
        p.chosen = true;
        p.runs_code = true;
        p.since = sample_;
        p.wrote = true;
        p.target = none;
        p.tail = none;
        point(s, k.laid);
        clear(stale_, s);
        if (has(left_, s)) {
            p.chosen = false;
            install(chip, s, keys[size_t(s)], true);
        }
    }
    // The steps past the exit lost their code with the region: each gets code anew should the
    // exit move past it (until then its pad still leads where its old code was).
    for (int s = view_.exit + 1; s < steps; ++s) set(stale_, s);
    close_writes();
    return !failed_;
}

// Install's part in the trace: the step's state before it changes.
void es5510_code_cache::trace_state(int s) {
    if (!trace_.on || has(trace_.states, s)) return;
    set(trace_.states, s);
    if (!trace_.undo) return;
    if (undo_.state_count < int(undo_.states.size())) {
        undo_.states_at[size_t(undo_.state_count)] = uint8_t(s);
        undo_.states[size_t(undo_.state_count++)] = state_[size_t(s)];
    } else {
        trace_.overflowed = true;
    }
}

// The code for step s's key: the layout's, or code kept for it, or new code, or (while the
// step's wait lasts, or for the tests) the decoded step.
void es5510_code_cache::install(es5510_dsp& chip, int s, const slot_key& key, bool left, bool now) {
    step_state& p = state_[size_t(s)];
    step_store& store = (*store_)[size_t(s)];
    const uint64_t hash = key.hash();
    const bool same_key = p.chosen && p.key_hash == hash && p.key == key;
    if (same_key && p.runs_code && !left) return;
    if (!open_writes()) return;
    trace_state(s);
    if (p.chosen && !same_key) {
        // Code that did not run long enough to pay for its writing makes the next wait longer.
        const uint64_t ran = sample_ - p.since;
        if (p.wrote && ran < payback) p.wait = p.wait ? (p.wait * 2 < longest_wait ? p.wait * 2 : longest_wait) : first_wait;
        else if (ran >= payback) p.wait = 0;
        p.due = sample_ + p.wait;
    }
    uint32_t target = none, tail = none;
    bool wrote = false;
    if (!left) {
        if (store.laid != none && store.laid_hash == hash && store.laid_key == key) {
            target = store.laid;
        } else {
            int found = -1;
            for (size_t i = 0; i < store.kept_hash.size(); ++i)
                if (store.kept_hash[i] == hash && store.kept_at[i] != none && store.kept[i] == key) {
                    found = int(i);
                    break;
                }
            if (found >= 0) {
                target = store.kept_at[size_t(found)];
                tail = store.kept_tail[size_t(found)];
                store.kept_used[size_t(found)] = sample_;
                ++counters_.steps_reused;
            } else if (now || sample_ >= p.due) {
                target = write_step(chip, key, tail);
                if (target == none) {
                    // The region is full: everything is written anew.
                    lay_out(chip);
                    close_writes();
                    return;
                }
                size_t slot = 0;
                for (size_t i = 0; i < store.kept_used.size(); ++i)
                    if (store.kept_used[i] < store.kept_used[slot]) slot = i;
                store.kept[slot] = key;
                store.kept_used[slot] = sample_;
                store.kept_hash[slot] = hash;
                store.kept_at[slot] = target;
                store.kept_tail[slot] = tail;
                wrote = true;
            }
        }
    }
    if (target == none) {
        target = stub(chip, s, false);
        if (target == none) {
            lay_out(chip);
            close_writes();
            return;
        }
        p.runs_code = false;
        if (!left) set(pending_, s);
    } else {
        p.runs_code = true;
    }
    p.tail = tail;
    point(s, target);
    // Code written apart from the layout counts towards the next; code put back for a key met
    // before does not (a layout would lose what was kept).
    if (wrote) set(apart_, s);
    else clear(apart_, s);
    p.key = key;
    p.key_hash = hash;
    p.chosen = true;
    p.since = sample_;
    p.wrote = wrote;
    close_writes();
}

#endif
