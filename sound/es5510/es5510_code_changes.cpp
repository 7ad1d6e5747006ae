// A lone word's rewrite met again: taken back (the same word written back straight after) or put
// in as it was worked out before (the change memo), without working out the facts and keys anew.
#include "sound/es5510/es5510_code_cache.h"

#if IC_WRITES_CODE

#include "sound/es5510/es5510.h"

using namespace es5510_code_store;

namespace {

uint64_t hash_bytes(const void* data, size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    uint64_t h = 0;
    for (size_t i = 0; i + 8 <= size; i += 8) {
        uint64_t v;
        std::memcpy(&v, bytes + i, 8);
        h = (h ^ v) * 0x9e3779b97f4a7c15ull;
    }
    return h ^ (h >> 29);
}

}  // namespace

uint64_t es5510_code_cache::hash_of(const change_key& k) {
    static_assert(sizeof(change_key) % 8 == 0);
    return hash_bytes(&k, sizeof k);
}

// Word p as the program now holds it, taken apart.
void es5510_code_cache::take_word(int p, uint64_t raw, const word_fields& w) {
    raw_[size_t(p)] = raw;
    view_.set_word(p, w);
    note_writers(p, w);
}

// Whether word p writes the memory's registers, the size, the mask.
void es5510_code_cache::note_writers(int p, const word_fields& w) {
    if (writes_memory(w)) set(memory_writers_, p);
    else clear(memory_writers_, p);
    if (writes_size(w)) sizes_written_ = true;
    if (writes_cmr(w)) set(mask_writers_, p);
    else clear(mask_writers_, p);
}

// Step s runs as the state says (its code, or its exit stub), written or put back.
void es5510_code_cache::put_state(int s, const step_state& state) {
    state_[size_t(s)].tail = state.tail;
    point(s, state.target);
    clear(apart_, s);
    step_state& p = state_[size_t(s)];
    p = state;
    p.head_patched = (*store_)[size_t(s)].laid != none && state.target != (*store_)[size_t(s)].laid;
}

// The last change taken back, when word p is written back to what it was before it: every fact,
// count and step's code it changed swaps with the value it had, and the record holds the change
// again, for the next time the word turns.
bool es5510_code_cache::take_back(int p, const word_fields& w) {
    if (p != undo_.position || !(w == undo_.before) || !(view_.words[size_t(p)] == undo_.after) ||
        counters_.layouts != undo_.layouts)
        return false;
    if (!open_writes()) return false;
    view_.set_word(p, w);
    note_writers(p, w);
    for (int i = 0; i < undo_.facts_count; ++i) std::swap(facts_[undo_.facts_at[size_t(i)]], undo_.facts[size_t(i)]);
    for (int i = 0; i < undo_.queue_count; ++i) std::swap(queue_in_[undo_.queue_at[size_t(i)]], undo_.queue[size_t(i)]);
    // Each step changed once, so the order does not matter.
    for (int i = 0; i < undo_.state_count; ++i) {
        const int s = undo_.states_at[size_t(i)];
        const step_state now = state_[size_t(s)];
        put_state(s, undo_.states[size_t(i)]);
        undo_.states[size_t(i)] = now;
    }
    std::swap(undo_.before, undo_.after);
    if (undo_.moves_entry) start_fits_ = false;
    entries_checked_ = {};
    entry0_ = none;
    counters_.steps_reused += uint64_t(undo_.state_count);
    ++counters_.changes_reused;
    close_writes();
    return !failed_;
}

// Whether a change of word p is one the memo keeps: the steps it reaches lie within the sample (not
// at its last two words, whose change reaches step 0's entry), the words their facts and keys look
// at within the program (the sample before's last words for the first steps), and no step is left
// to the decoded step for the tests.
bool es5510_code_cache::change_in_reach(int p) const {
    const int e = view_.exit;
    return p <= e - 2 && p + change_after < steps && e > change_before + change_after && !any(left_) &&
           !any_entry_;
}

es5510_code_cache::change_key es5510_code_cache::key_for(int p, uint64_t before, const es5510_dsp& chip) const {
    change_key k;
    for (int i = 0; i < int(k.words.size()); ++i)
        k.words[size_t(i)] = chip.program[size_t(program_view::wrap(p - change_before + i, view_.exit))];
    k.before = before;
    k.layouts = counters_.layouts;
    k.constants = view_.constants;
    for (int i = 0; i < int(k.queue.size()); ++i) {
        const int at = p - change_before + i;
        k.queue[size_t(i)] = at >= 0 ? queue_in_[size_t(at)] : 0xff;
    }
    k.position = uint8_t(p);
    k.exit = uint8_t(view_.exit);
    return k;
}

// The change just worked out kept under its key, when everything it changed is what the words the
// key holds decide: the facts and states of the steps it reaches, the counts after it. (A step whose
// wait for code ended as it was worked out, beyond those, is left out.)
void es5510_code_cache::remember() {
    const int p = trace_.position;
    const auto reached = [&](int s) { return s >= p - reach_before && s <= p + reach_after; };
    bool fits = true;
    int facts = 0, queue = 0, states = 0;
    each(trace_.facts, [&](int s) {
        fits = fits && reached(s);
        ++facts;
    });
    each(trace_.queue, [&](int i) {
        fits = fits && i > p && i <= p + change_after;
        ++queue;
    });
    each(trace_.states, [&](int s) {
        if (reached(s)) ++states;
        else fits = fits && has(trace_.woken, s);
    });
    if (!fits || facts > change_record::facts_limit || queue > change_record::facts_limit ||
        states > change_record::state_limit)
        return;
    if (!changes_) changes_.reset(new std::array<change_record, change_slots>);
    // Two places for each key; the one used longer ago is taken.
    change_record* const pair = &(*changes_)[size_t(trace_.hash % (change_slots / 2)) * 2];
    change_record& r = pair[0].used <= pair[1].used ? pair[0] : pair[1];
    r.hash = trace_.hash;
    r.used = sample_;
    r.key = trace_.key;
    r.after = view_.words[size_t(p)];
    r.facts_count = r.queue_count = r.state_count = 0;
    each(trace_.facts, [&](int s) {
        r.facts_at[r.facts_count] = uint8_t(s);
        r.facts[r.facts_count++] = facts_[size_t(s)];
    });
    each(trace_.queue, [&](int i) {
        r.queue_at[r.queue_count] = uint8_t(i);
        r.queue[r.queue_count++] = queue_in_[size_t(i)];
    });
    each(trace_.states, [&](int s) {
        if (!reached(s)) return;
        r.states_at[r.state_count] = uint8_t(s);
        r.states[r.state_count++] = state_[size_t(s)];
    });
}

// Word p's rewrite put in as the memo holds it, when it holds this one.
bool es5510_code_cache::replay(es5510_dsp& chip, int p) {
    if (!changes_ || !change_in_reach(p)) return false;
    const change_key k = key_for(p, raw_[size_t(p)], chip);
    const uint64_t hash = hash_of(k);
    change_record* const pair = &(*changes_)[size_t(hash % (change_slots / 2)) * 2];
    change_record& r = pair[0].hash == hash ? pair[0] : pair[1];
    if (r.hash != hash || !(r.key == k)) return false;
    if (!open_writes()) return false;
    r.used = sample_;
    take_word(p, chip.program[size_t(p)], r.after);
    for (int i = 0; i < r.facts_count; ++i) facts_[r.facts_at[size_t(i)]] = r.facts[size_t(i)];
    for (int i = 0; i < r.queue_count; ++i) queue_in_[r.queue_at[size_t(i)]] = r.queue[size_t(i)];
    for (int i = 0; i < r.state_count; ++i) {
        const int s = r.states_at[size_t(i)];
        const step_state state = r.states[size_t(i)];
        if (!state.runs_code) {
            // It waited for code, its key then new; now the key comes round again, its code pays for
            // itself: kept, or written now, and kept in the record.
            install(chip, s, state.key, false, true);
            if (state_[size_t(s)].runs_code && state_[size_t(s)].key_hash == state.key_hash) r.states[size_t(i)] = state_[size_t(s)];
            continue;
        }
        put_state(s, state);
        state_[size_t(s)].since = sample_;
        clear(pending_, s);
    }
    entries_checked_ = {};
    entry0_ = none;
    undo_.valid = false;
    last_lone_ = p;
    counters_.steps_reused += r.state_count;
    ++counters_.changes_reused;
    close_writes();
    return !failed_;
}

#endif
