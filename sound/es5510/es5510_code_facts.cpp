#include "sound/es5510/es5510_code_facts.h"

#include "sound/es5510/es5510.h"
#include "sound/es5510/es5510_step.h"

#include <bit>

// A step t runs, in this order: (1) the data-in load of word t-2's read, (2) word t's condition
// test, (3) word t-1's MAC landing, (4) word t's MAC latch, (5) word t-1's ALU landing, (6) word
// t's ALU latch, (7) word t-1's delay-memory write and queue drop. The scans below walk that order
// from where a value is made to where it is replaced, `lookahead` steps ahead at most; a value that
// reaches the sample's end, or the end of the look, is taken as read.

namespace es5510_code_facts {

namespace {

constexpr int lookahead = 4;

// The flag bits each ALU operation makes, and those it makes whatever its operands (ASL2's and
// ASL8's N only on an overflow).
constexpr uint8_t flag_bits(uint8_t op) {
    switch (op) {
    case ADD: case SUB: case ADDU: case SUBU: case CMP: case DIFF: return 0xf8;
    case AND: case OR: case XOR: return flag_n | flag_z;
    case ABS: case LS15: case ASR: return flag_n | flag_cy;
    case ASL2: case ASL8: return flag_n | flag_v | flag_z;
    default: return 0;
    }
}
constexpr uint8_t flags_replaced(uint8_t op) {
    return (op == ASL2 || op == ASL8) ? uint8_t(flag_v | flag_z) : flag_bits(op);
}

// The last step a scan from step s looks at, for the sample's exit e.
int scan_end(int s, int e) { return s + lookahead < e ? s + lookahead : e; }

// The scans below, with Guards where the masks are taken as seen (program_view::guard_at: the code
// may be left where a step checks the mask).

// Whether some word from step `from` up to (not including) the exit lands surely within the look:
// the latch's product (or result) is then replaced in the sample.
template <bool Guards> bool lands_later(const program_view& v, int from, int e) {
    const int last = scan_end(from, e);
    for (int j = from; j < e && j < last; ++j) {
        // The code may be left where a step checks the mask, before word j lands: not sure then.
        if (Guards && v.guard_at(j + 1)) return false;
        if (v.exec_of(j) == exec_always) return true;
    }
    return false;
}

// The flag bits word s-1's ALU must make, landing at step s.
template <bool Guards> uint8_t flags_needed(const program_view& v, int s, int e) {
    const word_fields& p = v.at(s - 1);
    if (!p.update || v.exec_of(s - 1) == exec_never) return 0;
    uint8_t live = flag_bits(p.op), needed = 0;
    if (live == 0) return 0;
    const uint8_t tested = v.constants.cmr_fixed ? uint8_t(v.constants.cmr & 0xf8) : uint8_t(0xf8);
    if (v.at(s).uses & uses_alu_ccr) return live;
    const int last = scan_end(s, e);
    for (int t = s + 1; t <= last && live; ++t) {
        // Where a step checks the mask the code may be left, with every code as it stands.
        if (Guards && v.guard_at(t)) return uint8_t(needed | live);
        const word_fields& w = v.at(t);
        const word_fields& q = v.at(t - 1);
        const exec_kind qk = v.exec_of(t - 1);
        if (v.exec_of(t) == exec_runtime) needed |= uint8_t(live & tested);
        if (qk == exec_always && (q.uses & uses_mac_writes_ccr)) live = 0;
        if (w.uses & uses_mac_ccr) needed |= live;
        if (qk == exec_always) {
            if (q.update) live &= uint8_t(~flags_replaced(q.op));
            else if (q.uses & uses_alu_writes_ccr) live = 0;
        }
        if (w.uses & uses_alu_ccr) needed |= live;
    }
    return uint8_t(needed | live);
}

// What word s-1's MAC landing at step s must do.
template <bool Guards> uint8_t mac_needed(const program_view& v, int s, int e) {
    if (v.exec_of(s - 1) == exec_never) return 0;
    uint8_t need = (v.at(s - 1).uses & uses_mac_kept) ? mac_result : 0;
    if (!lands_later<Guards>(v, s, e)) need |= mac_keep;
    bool sum_live = true, overflow_live = true, sum_read = false, overflow_read = false;
    const auto read_both = [&] {
        sum_read = sum_read || sum_live;
        overflow_read = overflow_read || overflow_live;
    };
    // An ALU landing at step t that writes an accumulator half: the low half keeps the high bits and
    // the overflow, the high half keeps the low bits and ends an overflow.
    const auto alu_writes = [&](int t) {
        const word_fields& q = v.at(t - 1);
        const exec_kind qk = v.exec_of(t - 1);
        if (qk == exec_never || !(q.uses & uses_alu_writes_acc)) return;
        sum_read = sum_read || sum_live;
        if ((q.uses & uses_alu_writes_acc_high) && qk == exec_always) overflow_live = false;
    };
    // Word s's MAC latch reads the sum; the overflow mark only where the landing does not hand it
    // the output (the code writer reads the halves there, as the output is made).
    if (v.at(s).uses & uses_mac_acc) {
        if (mac_output_serves_latch(v.at(s - 1), v.exec_of(s - 1))) sum_read = sum_read || sum_live;
        else read_both();
    }
    alu_writes(s);
    if (v.at(s).uses & uses_alu_acc) read_both();
    const int last = scan_end(s, e);
    for (int t = s + 1; t <= last; ++t) {
        if (Guards && v.guard_at(t)) {
            read_both();
            break;
        }
        const exec_kind qk = v.exec_of(t - 1);
        if (qk != exec_never && v.at(t - 1).acc) sum_read = sum_read || sum_live;
        if (qk == exec_always) {
            sum_live = overflow_live = false;
            break;
        }
        const word_fields& w = v.at(t);
        if (w.uses & uses_mac_acc) read_both();
        alu_writes(t);
        if (w.uses & uses_alu_acc) read_both();
    }
    if (sum_read || sum_live) need |= mac_sum;
    if (overflow_read || overflow_live) need |= mac_overflow;
    if (need) need |= mac_sum;
    return need;
}

// What word s-1's ALU landing at step s must do, its flags apart.
template <bool Guards> uint8_t alu_needed(const program_view& v, int s, int e) {
    if (v.exec_of(s - 1) == exec_never) return 0;
    uint8_t need = (v.at(s - 1).uses & uses_alu_kept) ? alu_result : 0;
    if (!lands_later<Guards>(v, s, e)) need |= alu_keep;
    return need;
}

// Whether the data-in latch loaded at step s is read before the next load replaces it.
bool dil_read(const program_view& v, int s, int e) {
    const int last = scan_end(s, e);
    for (int t = s; t <= last; ++t) {
        if (v.at(t).uses & uses_dil) return true;
        if (t == e) return true;
        if (v.at(t - 1).access != access_write) return false;
    }
    return true;
}

// Word s's address: 0 not made, 1 made for its access alone, 2 kept exact (the state keeps the last
// three).
uint8_t issue_of(const program_view& v, int s, int e) {
    if (s >= e - 2) return 2;
    const word_fields& w = v.at(s);
    if (w.memory == memory_io) return 0;
    return w.access == access_write || dil_read(v, s + 2, e) ? 1 : 0;
}

// Whether a later word up to the exit, within the look, fetches A (two) or B (one or more): the
// latch's value is then not the one the state keeps.
bool fetched_later(const program_view& v, int s, int fetch, int e) {
    const int last = scan_end(s, e);
    const int end = last < e ? last : e;
    for (int j = s + 1; j <= end; ++j)
        if (v.at(j).fetch >= fetch) return true;
    return false;
}

bool to_register(uint8_t dest, uint8_t reg, uint8_t cls) { return (dest & dest_register) && dest_of(reg) == cls; }

}  // namespace

namespace {

constexpr operand_class class_by_number(unsigned r) {
    if (r < reg_unused_first) return oc_gpr;
    if (r < reg_serial_first) return oc_zero;
    if (r < reg_serial_end) return oc_serial;
    switch (r) {
    case reg_acc_low: return oc_acc_low;
    case reg_acc_high: return oc_acc_high;
    case reg_memory_size: return oc_dil;
    case reg_ccr: return oc_ccr;
    case reg_cmr: return oc_cmr;
    case reg_ones: case reg_min: case reg_max: return oc_const;
    case reg_none: return oc_zero;
    default: return oc_field;
    }
}

constexpr dest_class dest_by_number(unsigned r) {
    if (r < reg_unused_first) return dc_gpr;
    if (r < reg_serial_first) return dc_none;
    if (r < reg_serial_end) return dc_serial;
    switch (r) {
    case reg_acc_low: return dc_acc_low;
    case reg_acc_high: return dc_acc_high;
    case reg_memory_size: return dc_memory_size;
    case reg_ccr: return dc_ccr;
    case reg_cmr: return dc_cmr;
    case reg_delay_length: case reg_table_a_base: case reg_table_b_base: case reg_delay_base: case reg_signal:
        return dc_field;
    default: return dc_none;
    }
}

template <class T, class F> constexpr std::array<T, 256> by_number(F f) {
    std::array<T, 256> t{};
    for (unsigned r = 0; r < 256; ++r) t[r] = f(r);
    return t;
}
constexpr auto classes = by_number<operand_class>(class_by_number);
constexpr auto dests = by_number<dest_class>(dest_by_number);

}  // namespace

operand_class class_of(uint8_t r) { return classes[r]; }
dest_class dest_of(uint8_t r) { return dests[r]; }

word_fields take_apart(uint64_t word) {
    word_fields w;
    w.ram = uint8_t((word >> 3) & 7);
    w.access = uint8_t(ram_op_access[w.ram]);
    w.memory = ram_op_memory[w.ram];
    w.cond = (word >> 7) & 1;
    w.acc = (word >> 6) & 1;
    w.op = uint8_t((word >> 12) & 15);
    w.fetch = w.op == END ? 0 : takes_two_operands(w.op) ? 2 : 1;
    w.update = !w.cond || w.op == CMP;
    w.a = uint8_t(word >> 16);
    w.b = uint8_t(word >> 24);
    w.x = uint8_t(word >> 32);
    w.y = uint8_t(word >> 40);
    const mux_route route = mux_routes[(word >> 8) & 15];
    w.alu_src = route.alu_source;
    w.alu_dest = route.alu_dest;
    w.mac_src = route.mac_source;
    w.mac_dest = route.mac_dest;
    w.x_class = w.mac_src == source_dil ? oc_dil : class_of(w.x);
    w.y_class = class_of(w.y);
    const bool alu_dil = w.alu_src == source_dil;
    w.a_class = w.fetch == 2 && alu_dil ? oc_dil : class_of(w.a);
    w.b_class = w.fetch == 1 && alu_dil ? oc_dil : class_of(w.b);
    // What the latches read, and what the results write.
    const auto mac_reads = [&](uint8_t c) { return w.x_class == c || w.y_class == c; };
    const auto alu_reads = [&](uint8_t c) {
        return (w.fetch == 2 && (w.a_class == c || w.b_class == c)) || (w.fetch == 1 && w.b_class == c);
    };
    uint16_t u = 0;
    if (mac_reads(oc_acc_low) || mac_reads(oc_acc_high)) u |= uses_mac_acc;
    if (alu_reads(oc_acc_low) || alu_reads(oc_acc_high)) u |= uses_alu_acc;
    if (mac_reads(oc_ccr)) u |= uses_mac_ccr;
    if (alu_reads(oc_ccr)) u |= uses_alu_ccr;
    if (mac_reads(oc_dil) || alu_reads(oc_dil)) u |= uses_dil;
    if (to_register(w.alu_dest, w.a, dc_acc_low) || to_register(w.alu_dest, w.a, dc_acc_high)) u |= uses_alu_writes_acc;
    if (to_register(w.alu_dest, w.a, dc_acc_high)) u |= uses_alu_writes_acc_high;
    if (to_register(w.alu_dest, w.a, dc_ccr)) u |= uses_alu_writes_ccr;
    if (to_register(w.mac_dest, w.x, dc_ccr)) u |= uses_mac_writes_ccr;
    if (to_register(w.alu_dest, w.a, dc_cmr)) u |= uses_alu_writes_cmr;
    if (to_register(w.mac_dest, w.x, dc_cmr)) u |= uses_mac_writes_cmr;
    if (to_register(w.mac_dest, w.x, dc_acc_low) || to_register(w.mac_dest, w.x, dc_acc_high)) u |= uses_mac_writes_acc;
    if (w.mac_dest & dest_queue) u |= uses_mac_push | uses_mac_kept;
    if (w.alu_dest & dest_queue) u |= uses_alu_push | uses_alu_kept;
    if ((w.mac_dest & dest_register) && dest_of(w.x) != dc_none) u |= uses_mac_kept;
    // A result written to the codes while the flags land is replaced by them at once.
    if ((w.alu_dest & dest_register) && dest_of(w.a) != dc_none && !(dest_of(w.a) == dc_ccr && w.update)) u |= uses_alu_kept;
    w.uses = u;
    return w;
}

uint64_t facts_part(const word_fields& w) {
    return uint64_t(w.access) | uint64_t(w.memory) << 2 | uint64_t(w.cond) << 4 | uint64_t(w.acc) << 5 |
           uint64_t(w.op) << 6 | uint64_t(w.uses) << 10 | uint64_t(w.x_class == oc_zero) << 26 |
           uint64_t(w.y_class == oc_zero) << 27;
}

namespace {

// The word's condition under the constants, at a step that meets the given mask where they take
// the masks as seen.
exec_kind exec_for(const word_fields& w, const chip_constants& c, uint8_t seen) {
    if (!w.cond) return exec_always;
    const uint8_t mask = c.masks_seen ? seen : c.cmr;
    if ((!c.cmr_fixed && !c.masks_seen) || (mask & 0xf8) != 0) return exec_runtime;
    // A mask that tests no code: the word runs or not whatever the codes are.
    return condition_runs(0, mask) ? exec_always : exec_never;
}

}  // namespace

int program_view::exit_of(int s) const { return s <= exit ? exit : first_end(s); }

int program_view::first_end(int s) const {
    size_t n = size_t(s) / 64;
    uint64_t bits = ends[n] & (~uint64_t(0) << (s % 64));
    while (bits == 0) {
        if (++n == ends.size()) return size - 1;
        bits = ends[n];
    }
    return int(n * 64) + std::countr_zero(bits);
}

void program_view::set_word(int position, const word_fields& w) {
    words[size_t(position)] = w;
    execs[size_t(position)] = exec_for(w, constants, masks[size_t(position)]);
    parts[size_t(position)] = part_of(position);
    const uint64_t bit = uint64_t(1) << (position % 64);
    if (w.op == END) ends[size_t(position) / 64] |= bit;
    else ends[size_t(position) / 64] &= ~bit;
    exit = first_end(0);
}

void program_view::set_constants(const chip_constants& c, const std::array<uint8_t, size>* seen) {
    constants = c;
    if (c.masks_seen && seen) masks = *seen;
    else if (!c.masks_seen) masks = {};
    for (size_t k = 0; k < words.size(); ++k) {
        execs[k] = exec_for(words[k], c, masks[k]);
        parts[k] = part_of(int(k));
    }
}

step_facts facts_memo::facts(const program_view& v, int s, uint8_t queue_in, landing_run* run) {
    const int e = v.exit_of(s);
    uint32_t wrapped[window];
    const uint32_t* parts = &v.parts[size_t(s >= 2 ? s - 2 : 0)];
    if (s < 2 || s + window - 2 > program_view::size) {
        for (int i = 0; i < window; ++i) {
            const int t = s - 2 + i;
            wrapped[i] = t < program_view::size ? v.parts[size_t(program_view::wrap(t, v.exit))] : 0xffffffffu;
        }
        parts = wrapped;
    }
    // Steps 0 and 1 take words of the sample before, whose addresses the state keeps whole: apart.
    const uint32_t tail = 1 + (uint32_t(v.constants.masks_seen) << 16 | uint32_t(s < 2 ? 2 - s : 0) << 12 |
                               uint32_t(e - s < 8 ? e - s : 8) << 8 |
                               (v.constants.cmr_fixed ? uint32_t(v.constants.cmr & 0xf8) : 0xf8u));
    uint64_t hash = tail;
    for (int i = 0; i < window; i += 2) {
        uint64_t w;
        std::memcpy(&w, parts + i, 8);
        hash = (hash ^ w) * 0x9e3779b97f4a7c15ull;
    }
    // (Without the memory for the memo, every step is worked out.)
    entry* const slot = entries_ ? &entries_[size_t(hash >> (64 - size_shift))] : nullptr;
    if (slot && slot->tail == tail && std::memcmp(slot->parts, parts, sizeof slot->parts) == 0) {
        step_facts f = slot->facts;
        f.queue = queue_in;
        return f;
    }
    const landing here = run && run->at == s ? run->value : landing_of(v, s);
    const bool has_next = s + 1 < program_view::size && s != e;
    const landing next = has_next ? landing_of(v, s + 1) : landing{};
    if (run) *run = {has_next ? s + 1 : -1, next};
    step_facts f = facts_of(v, s, 0, here, next);
    if (slot) {
        std::memcpy(slot->parts, parts, sizeof slot->parts);
        slot->tail = tail;
        slot->facts = f;
    }
    f.queue = queue_in;
    return f;
}

namespace {

// Whether word s's condition, tested at run time, may be tested at step s + 1 where the word lands
// rather than at step s: that step lies in the same sample (the host may write the codes between
// samples), and nothing between the two changes the codes or the mask. Between them lie word
// s-1's landing (at step s), which must make no flags and write neither; and, at step s + 1, word
// s's MAC landing, which comes before its ALU's where a latch lies between them.
bool tested_late(const program_view& v, int s, int e) {
    if (s < 0 || s >= e || v.exec_of(s) != exec_runtime) return false;
    constexpr uint16_t writes_codes = uses_alu_writes_ccr | uses_alu_writes_cmr | uses_mac_writes_ccr | uses_mac_writes_cmr;
    const word_fields& p = v.at(s - 1);
    if (v.exec_of(s - 1) != exec_never && (p.update || (p.uses & writes_codes))) return false;
    return !(v.at(s).uses & (uses_mac_writes_ccr | uses_mac_writes_cmr));
}

}  // namespace

landing landing_of(const program_view& v, int s) {
    const int e = v.exit_of(s);
    if (v.constants.masks_seen) return {mac_needed<true>(v, s, e), flags_needed<true>(v, s, e), alu_needed<true>(v, s, e)};
    return {mac_needed<false>(v, s, e), flags_needed<false>(v, s, e), alu_needed<false>(v, s, e)};
}

step_facts facts_of(const program_view& v, int s, uint8_t queue_in, const landing& here, const landing& next) {
    step_facts f;
    const int e = v.exit_of(s);
    const word_fields& w = v.at(s);
    const word_fields& q = v.at(s - 2);
    f.exit = s == e ? (w.op == END ? exit_at_end : exit_past_last) : not_exit;
    if (q.access != access_write && dil_read(v, s, e)) f.dil_load = q.memory == memory_io ? 2 : 1;
    f.issue = issue_of(v, s, e);
    // Word s-1 of this sample before its last three, reaching the memory: where this step writes at
    // its address, or the next reads there into the latch, issue_of made the address for that access
    // alone. (An entry masks it all the same where no word takes it: nothing reads it then.) Word
    // s-2's where this step loads the latch from it, likewise.
    if (s >= 1 && s + 1 < e && v.words[size_t(s - 1)].memory != memory_io) f.masked |= 1;
    if (s >= 2 && s < e && f.dil_load == 1) f.masked |= 2;
    f.exec = v.exec_of(s);
    f.prev_exec = v.exec_of(s - 1);
    if (v.guard_at(s)) f.late |= mask_check;
    if (tested_late(v, s, e)) f.late |= late_test;
    if (s >= 1 && tested_late(v, s - 1, v.exit_of(s - 1))) f.late |= late_landing;
    f.mac = here.mac;
    f.flags = here.flags;
    f.alu = here.alu;
    // Word s's latches: what its landing at step s + 1 uses, and those the state keeps at the
    // sample's end (the exit's, and the last A and B fetched). A MAC operand of class zero makes
    // the product zero whatever the other holds.
    // Where the next step checks the mask, the code may be left before word s lands: the decoded
    // step lands it from the latches as the state keeps them.
    if (s == e || v.guard_at(s + 1)) {
        f.latch = latch_mac;
        if (w.fetch == 2) f.latch |= latch_a;
        if (w.fetch >= 1) f.latch |= latch_b;
    } else {
        if (next.mac && w.x_class != oc_zero && w.y_class != oc_zero) f.latch |= latch_mac;
        const bool lands = next.alu || next.flags;
        if (w.fetch == 2 && (lands || !fetched_later(v, s, 2, e))) f.latch |= latch_a;
        if (w.fetch >= 1 && (lands || !fetched_later(v, s, 1, e))) f.latch |= latch_b;
    }
    f.queue = queue_in;
    return f;
}

uint8_t queue_after(const program_view& v, int s, uint8_t queue_in) {
    const word_fields& p = v.at(s - 1);
    const exec_kind pk = v.exec_of(s - 1);
    uint8_t counts = queue_in & 7, alike = queue_in & queue_alike;
    const auto push = [&] {
        const uint8_t pushed = uint8_t(((counts << 1) & 6) | ((counts & 4) ? 4 : 0));
        counts = pk == exec_always ? pushed : uint8_t(counts | pushed);
        alike = 0;
    };
    if (pk != exec_never) {
        if (p.uses & uses_mac_push) push();
        if (p.uses & uses_alu_push) push();
    }
    if (p.access != access_read) {
        counts = uint8_t(((counts >> 1) & 3) | (counts & 1));
        alike = queue_alike;
    }
    return uint8_t(counts | alike);
}

slot_key key_of(const program_view& v, int s, const step_facts& f) {
    slot_key k;
    k.position = uint8_t(s);
    k.older_ram = v.at(s - 2).ram;
    k.word = v.at(s);
    k.prev = v.at(s - 1);
    k.prev.b = k.prev.b_class;
    k.prev.y = k.prev.y_class;
    k.facts = f;
    // The memory's constants, where the step reaches the memory.
    const bool addresses = (f.issue != 0 && k.word.memory != memory_io) || f.dil_load == 1 ||
                           (k.prev.access == access_write && k.prev.memory != memory_io);
    if (addresses) {
        k.memory_fixed = v.constants.memory_fixed;
        k.shift = v.constants.shift;
        k.line = v.constants.line;
        if (!k.memory_fixed && f.issue != 0 && k.word.memory != memory_io) k.bit_extract = v.constants.bit_extract;
        if (!k.memory_fixed && f.issue != 0 && k.word.memory == memory_delay) k.line_kept = v.constants.line_kept;
    }
    // Word s-1 writing the length lands here, and renews the line kept.
    if (writes_register(k.prev, reg_delay_length)) k.line_kept = v.constants.line_kept;
    if (f.exec == exec_runtime && v.constants.cmr_fixed) {
        k.cmr_fixed = 1;
        k.cmr = v.constants.cmr;
    }
    if (f.late & mask_check) {
        // The code leaves for the chip's fields where the check fails, word s-1's registers and all.
        k.guard_mask = v.masks[size_t(s)];
        k.prev = v.at(s - 1);
    }
    // Within the sample: the last sample's stores left long before its next begins.
    if (s >= 2) k.stored_before = stored_before(v.at(s - 2), k.word);
    return k;
}

uint32_t stores_of(const word_fields& w) {
    return ((w.alu_dest & dest_register) ? 0x100u | w.a : 0u) | ((w.mac_dest & dest_register) ? (0x100u | w.x) << 16 : 0u);
}

bool writes_register(const word_fields& w, uint8_t n) {
    return ((w.alu_dest & dest_register) && w.a == n) || ((w.mac_dest & dest_register) && w.x == n);
}

// Register n is stored, or the one below it: n - r is 0 or 1 (as unsigned, no wrap below).
bool stores_near(const word_fields& w, uint8_t n) {
    return ((w.alu_dest & dest_register) && unsigned(n - w.a) <= 1u) ||
           ((w.mac_dest & dest_register) && unsigned(n - w.x) <= 1u);
}

// Whether it runs or not (the condition may turn without a new key here), so that the bits follow
// the two words' fields alone.
uint8_t stored_before(const word_fields& older, const word_fields& w) {
    if (!((older.alu_dest | older.mac_dest) & dest_register)) return 0;
    const auto stored = [&](uint8_t n, uint8_t cls) { return (cls == oc_gpr || cls == oc_field) && stores_near(older, n); };
    return uint8_t((stored(w.x, w.x_class) ? stored_x : 0) | (stored(w.y, w.y_class) ? stored_y : 0) |
                   (stored(w.a, w.a_class) ? stored_a : 0) | (stored(w.b, w.b_class) ? stored_b : 0));
}

}  // namespace es5510_code_facts
