/*
 * Reads lists of calls to an es5510_dsp from text, writes them back as text, and replays a list on
 * two chips side by side to find the first place they part. One chip takes the settings on the
 * list's T line, the other is the plain one it is measured against. Both get the same calls; their
 * fields are compared after each sample, and their whole saved states where the list asks for it.
 * Loads of saved or altered states go through raw bytes, so the field table here must match the
 * chip's own save order. The replay keeps its chips and buffers in statics, so runs must follow
 * one another and not overlap.
 */
#include "tools/es5510_calls/es5510_calls.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>

#include "base/state_io.h"
#include "sound/es5510/es5510.h"

namespace es5510_calls {

namespace {

// A negative number comes back as its two's complement in out, so "-5" is stored as
// 0xfffffffffffffffb and a cast to int64_t gives -5 again. errno is cleared first because the
// strto functions set it on overflow but do not reset it on success.
bool parse_number(const std::string& text, bool hex, uint64_t& out, bool allow_negative = false) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    if (allow_negative && text[0] == '-') {
        const long long v = std::strtoll(text.c_str(), &end, 10);
        out = uint64_t(v);
    } else {
        out = std::strtoull(text.c_str(), &end, hex ? 16 : 10);
    }
    // The end pointer must have reached the terminator, which refuses "12x"; errno refuses a
    // number too large for 64 bits.
    return errno == 0 && end && *end == '\0';
}

}  // namespace

// Each T line opens a new list and the calls after it go to that list, until the next T. Reading
// stops at the first bad line: why then names it, and out still holds what was read before it. On
// success why is left as it was.
bool parse(const std::string& text, std::vector<list>& out, std::string& why) {
    std::istringstream in(text);
    std::string line;
    int number = 0;
    out.clear();
    while (std::getline(in, line)) {
        ++number;
        // The line is counted before this skip, so the numbers in messages and in call::line match
        // the text. A line of blanks alone is not skipped; it goes on to the checks below and is
        // refused.
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string op;
        std::vector<std::string> args;
        words >> op;
        for (std::string w; words >> w;) args.push_back(w);
        // Returns false so that a caller can report and leave parse in one statement.
        const auto fail = [&](const char* reason) {
            why = "line " + std::to_string(number) + ": " + reason + ": " + line;
            return false;
        };
        const auto want = [&](size_t n) { return args.size() == n; };
        uint64_t v[6] = {};
        if (op == "T") {
            if (!want(6)) return fail("T takes six numbers");
            // The sixth number is the set of off bits and is read as hex, as format writes it.
            for (size_t k = 0; k < 6; ++k)
                if (!parse_number(args[k], k == 5, v[k])) return fail("not a number");
            list l;
            l.how = {uint32_t(v[0]), v[1] != 0, v[2] != 0, v[3] != 0, uint32_t(v[4]), uint32_t(v[5])};
            out.push_back(std::move(l));
            continue;
        }
        if (out.empty()) return fail("a call before the first T line");
        call c;
        // A longer word becomes '?', which the switch refuses, so "Wx" is not taken for W.
        c.op = op.size() == 1 ? op[0] : '?';
        c.line = number;
        switch (c.op) {
        case 'W':
            if (!want(2) || !parse_number(args[0], false, v[0]) || !parse_number(args[1], false, v[1]) || v[1] > 255)
                return fail("W takes a register and a byte");
            c.a = uint32_t(v[0]);
            c.b = v[1];
            break;
        case 'I':
            if (!want(2) || !parse_number(args[0], false, v[0]) || !parse_number(args[1], true, v[1]) || v[0] > 255)
                return fail("I takes a position and a word in hex");
            c.a = uint32_t(v[0]);
            c.b = v[1];
            break;
        case 'S':
            // The value was parsed into an unsigned 64-bit slot, so the range is checked through
            // int64_t: "-32768" passes, "-32769" and "32768" do not.
            if (!want(2) || !parse_number(args[0], false, v[0]) || v[0] > 7 || !parse_number(args[1], false, v[1], true) ||
                int64_t(v[1]) < -32768 || int64_t(v[1]) > 32767)
                return fail("S takes a channel 0-7 and a 16-bit value");
            c.a = uint32_t(v[0]);
            c.b = v[1];
            break;
        case 'Z':
            if (!want(1) || !parse_number(args[0], false, v[0]) || v[0] > 0xffffffffu) return fail("Z takes a seed");
            c.a = uint32_t(v[0]);
            break;
        case 'D':
            // The number may be left out, and v[0] then stays 0; format writes such a call back as
            // "D 0".
            if (args.size() > 1 || (want(1) && !parse_number(args[0], false, v[0]))) return fail("D takes a number");
            c.a = uint32_t(v[0]);
            break;
        case 'R':
            // Zero is refused, since a run of no samples would compare nothing.
            if (!want(1) || !parse_number(args[0], false, v[0]) || v[0] == 0 || v[0] > 10'000'000)
                return fail("R takes a count of samples, 1 to 10,000,000");
            c.a = uint32_t(v[0]);
            break;
        case 'H': case 'P': case 'L':
            if (!want(0)) return fail("takes no numbers");
            break;
        default: return fail("no such call");
        }
        out.back().calls.push_back(c);
    }
    return true;
}

// Writes text that parse reads back to the same settings and calls. Comments, blank lines and the
// original line numbers are not kept, so a list parsed again has new values in call::line.
std::string format(const list& l) {
    std::string s;
    char b[80];
    std::snprintf(b, sizeof b, "T %u %d %d %d %u %x\n", l.how.id, l.how.decoded, l.how.planned, l.how.written, l.how.wait,
                  l.how.off);
    s += b;
    for (const call& c : l.calls) {
        switch (c.op) {
        case 'W': std::snprintf(b, sizeof b, "W %u %u\n", c.a, unsigned(c.b)); break;
        case 'I': std::snprintf(b, sizeof b, "I %u %" PRIx64 "\n", c.a, c.b); break;
        // The 64-bit two's complement value is cut to 16 bits and read as signed, so -5 prints as
        // -5 and not as 65531.
        case 'S': std::snprintf(b, sizeof b, "S %u %d\n", c.a, int(int16_t(c.b))); break;
        case 'D': std::snprintf(b, sizeof b, "D %u\n", c.a); break;
        case 'R': std::snprintf(b, sizeof b, "R %u\n", c.a); break;
        case 'Z': std::snprintf(b, sizeof b, "Z %u\n", c.a); break;
        default: std::snprintf(b, sizeof b, "%c\n", c.op); break;
        }
        s += b;
    }
    return s;
}

// The written switch comes as its own argument and not from how.written, which lets the caller
// build a plain chip from the same settings. All switches are set before start and reset run.
std::unique_ptr<es5510_dsp> make_chip(const setup& how, bool written) {
    auto chip = std::make_unique<es5510_dsp>();
    chip->decoded_programs = how.decoded;
    chip->written_code = written;
    // The off bits work backwards: a set bit turns its feature off, so off = 0 leaves all six on.
    chip->reused_changes = !(how.off & off_reused_changes);
    chip->bit_extract = !(how.off & off_bit_extract);
    chip->keep_line = !(how.off & off_keep_line);
    chip->speculate_masks = !(how.off & off_speculate_masks);
    chip->spread_lines = !(how.off & off_spread_lines);
    chip->code_ledger = !(how.off & off_code_ledger);
    chip->start();
    chip->reset();
    return chip;
}

namespace {

// Whether two chips would save the same fields (the delay memory apart) and give the same outputs:
// differing_fields's check, without its words.
bool fields_alike(const es5510_dsp& a, const es5510_dsp& b) {
    // The stages are compared as raw bytes, so any padding in these structs counts as well as
    // their members.
    const auto raw = [](const auto& x, const auto& y) { return std::memcmp(&x, &y, sizeof x) == 0; };
    return a.serial_regs == b.serial_regs && a.gpr == b.gpr && a.steps_left == b.steps_left &&
           a.stop_at_end == b.stop_at_end && a.pc == b.pc && a.halted == b.halted && a.mac == b.mac &&
           a.mac_overflow == b.mac_overflow && a.dil == b.dil && a.memory_low_mask == b.memory_low_mask &&
           a.memory_high_mask == b.memory_high_mask && a.memory_increment == b.memory_increment &&
           a.memory_shift == b.memory_shift && a.delay_length == b.delay_length && a.table_a_base == b.table_a_base &&
           a.table_b_base == b.table_b_base && a.delay_base == b.delay_base && a.signal_reg == b.signal_reg &&
           a.mac_shift == b.mac_shift && a.ccr == b.ccr && a.cmr == b.cmr && a.dol == b.dol &&
           a.dol_count == b.dol_count && a.program_memory() == b.program_memory() &&
           a.host_dram_data == b.host_dram_data && a.host_dram_read == b.host_dram_read &&
           a.host_dram_address == b.host_dram_address && a.host_gpr_data == b.host_gpr_data &&
           a.host_instruction == b.host_instruction && a.host_dram_read_mode == b.host_dram_read_mode &&
           a.host_control == b.host_control && a.host_reg24 == b.host_reg24 && raw(a.alu_stage, b.alu_stage) &&
           raw(a.mac_stage, b.mac_stage) && raw(a.ram_stages, b.ram_stages);
}

}  // namespace

// Names each field that differs, joined by commas, or returns "" when the chips are alike. The
// messages call b the plain chip, so it must be the second argument. fields_alike answers first
// because this runs after every sample and building the register names is slow. A field added to
// the chip belongs in both functions: checked only there, it would give an empty string here,
// which callers read as no difference; checked only here, it would not be reached.
std::string differing_fields(const es5510_dsp& a, const es5510_dsp& b) {
    if (fields_alike(a, b)) return "";
    std::string out;
    char n[96];
    const auto note = [&](const char* name, bool same) {
        if (!same) out += std::string(out.empty() ? "" : ", ") + name;
    };
    const auto raw = [](const auto& x, const auto& y) { return std::memcmp(&x, &y, sizeof x) == 0; };
    note("outputs", a.read_serial(6) == b.read_serial(6) && a.read_serial(7) == b.read_serial(7));
    note("steps left", a.steps_left == b.steps_left);
    note("stop at end", a.stop_at_end == b.stop_at_end);
    note("pc", a.pc == b.pc);
    note("halted", a.halted == b.halted);
    for (size_t r = 0; r < a.gpr.size(); ++r) {
        // n is reused for each name; note copies it into out at once, so the next snprintf may
        // overwrite it.
        std::snprintf(n, sizeof n, "gpr %zu (%06x, plain %06x)", r, a.gpr[r], b.gpr[r]);
        note(n, a.gpr[r] == b.gpr[r]);
    }
    for (size_t r = 0; r < a.serial_regs.size(); ++r) {
        std::snprintf(n, sizeof n, "serial slot %zu (%d, plain %d)", r, a.serial_regs[r], b.serial_regs[r]);
        note(n, a.serial_regs[r] == b.serial_regs[r]);
    }
    note("accumulator", a.mac == b.mac && a.mac_overflow == b.mac_overflow);
    note("data-in latch", a.dil == b.dil);
    note("memory size", a.memory_low_mask == b.memory_low_mask && a.memory_high_mask == b.memory_high_mask &&
                            a.memory_increment == b.memory_increment && a.memory_shift == b.memory_shift);
    note("delay length", a.delay_length == b.delay_length);
    std::snprintf(n, sizeof n, "table A's base (%06x, plain %06x)", unsigned(a.table_a_base), unsigned(b.table_a_base));
    note(n, a.table_a_base == b.table_a_base);
    note("table B's base", a.table_b_base == b.table_b_base);
    note("delay base", a.delay_base == b.delay_base);
    note("signal register", a.signal_reg == b.signal_reg);
    note("product shift", a.mac_shift == b.mac_shift);
    std::snprintf(n, sizeof n, "condition codes (%02x, plain %02x)", a.ccr, b.ccr);
    note(n, a.ccr == b.ccr);
    note("condition mask", a.cmr == b.cmr);
    note("data-out queue", a.dol == b.dol && a.dol_count == b.dol_count);
    note("program", a.program_memory() == b.program_memory());
    note("host latches", a.host_dram_data == b.host_dram_data && a.host_dram_read == b.host_dram_read &&
                             a.host_dram_address == b.host_dram_address && a.host_gpr_data == b.host_gpr_data &&
                             a.host_instruction == b.host_instruction && a.host_dram_read_mode == b.host_dram_read_mode &&
                             a.host_control == b.host_control && a.host_reg24 == b.host_reg24);
    note("ALU stage", raw(a.alu_stage, b.alu_stage));
    note("MAC stage", raw(a.mac_stage, b.mac_stage));
    note("RAM stages", raw(a.ram_stages, b.ram_stages));
    return out;
}

// Gives only the first word that differs. The scan has no bound of its own: both memories must
// have the same length, and then the inequality just found ensures that it stops.
std::string differing_memory(const es5510_dsp& a, const es5510_dsp& b) {
    const std::vector<int16_t> x = a.delay_memory(), y = b.delay_memory();
    if (x == y) return "";
    size_t k = 0;
    while (x[k] == y[k]) ++k;
    char n[96];
    std::snprintf(n, sizeof n, "delay memory at %05zx (%d, plain %d)", k, x[k], y[k]);
    return n;
}

namespace {

// Where each field lies in a saved state, in the order the chip saves them.
enum saved_field {
    // The values index field_sizes, and f_end is their count, so a new field goes into both at the
    // same place.
    f_steps_left, f_stop_at_end, f_pc, f_halted, f_gpr, f_serial, f_mac, f_mac_overflow, f_dil, f_low_mask,
    f_high_mask, f_increment, f_shift, f_delay_length, f_table_a, f_table_b, f_delay_base, f_signal, f_mac_shift,
    f_ccr, f_cmr, f_dol, f_dol_count, f_program, f_dram, f_host_dram_data, f_host_dram_read, f_host_dram_address,
    f_host_gpr_data, f_host_instruction, f_host_read_mode, f_host_control, f_host_reg24, f_alu_stage, f_mac_stage,
    f_ram_stages, f_end
};
// Sizes in bytes as saved, with no gaps between fields: f_halted lies at 4 + 1 + 1 = 6, f_gpr at
// 10, and f_serial at 10 + 768 = 778.
constexpr size_t field_sizes[f_end] = {
    4, 1, 1, 4, 192 * 4, 16, 8, 1, 4, 4, 4, 4, 1, 4, 4, 4, 4, 4, 4, 1, 1, 8, 4, 160 * 8, es5510_dsp::dram_size * 2,
    4, 4, 4, 4, 8, 1, 1, 1, sizeof(es5510_alu_stage), sizeof(es5510_mac_stage), 3 * sizeof(es5510_ram_stage)};
// Adds up the sizes before the field, so f_end gives the size of the whole state. It is constexpr
// for the check below.
constexpr size_t field_at(int field) {
    size_t at = 0;
    for (int k = 0; k < field; ++k) at += field_sizes[k];
    return at;
}
// This checks the total only. Two entries exchanged would still pass, so the order has to be kept
// by hand.
static_assert(field_at(f_end) == es5510_dsp::state_size);

// The fields a state file may hold, within what the load takes, drawn from seed, written into the
// saved bytes.
void crafted(std::vector<uint8_t>& bytes, uint32_t seed) {
    // The seed fixes the draws, which is what makes a Z line repeatable. Adding, removing or
    // moving a draw changes the state that an existing seed makes.
    std::mt19937 rng(seed);
    // The type of value sets how many bytes are written, so the casts at the calls matter: a plain
    // int put into a one-byte field would run over its neighbours. memcpy is used because offsets
    // such as 5 or 6 are not aligned.
    const auto put = [&](int field, size_t offset, auto value) {
        std::memcpy(bytes.data() + field_at(field) + offset, &value, sizeof value);
    };
    // Mixes four kinds evenly: any 24-bit value, any 32-bit value, the largest and smallest signed
    // 24-bit values, and 0 to 2.
    const auto wide = [&]() -> uint32_t {
        switch (rng() % 4) {
        case 0: return rng() & 0xffffff;
        case 1: return rng();
        case 2: return rng() % 2 ? 0x7fffff : 0x800000;
        default: return rng() % 3;
        }
    };
    // Seven draws in eight give 0 or 1, the rest any byte, so odd flag values turn up without
    // crowding out the usual ones.
    const auto flag = [&]() { return uint8_t(rng() % 8 ? rng() % 2 : rng()); };
    const auto route = [&]() { return uint32_t(rng() % 8 ? rng() % 4 : rng()); };
    // Each group is drawn or skipped by itself; a skipped one keeps the bytes the chip saved, so
    // the crafted state mixes real and drawn fields.
    if (rng() % 2) {
        es5510_alu_stage a;
        a.a_reg = uint8_t(rng());
        a.b_reg = uint8_t(rng());
        a.dest = route();
        a.source = route();
        a.operation = uint8_t(rng() % 16);
        a.a = wide();
        a.b = wide();
        a.result = wide();
        a.update = flag();
        a.execute = flag();
        put(f_alu_stage, 0, a);
    }
    if (rng() % 2) {
        es5510_mac_stage m;
        m.x_reg = uint8_t(rng());
        m.y_reg = uint8_t(rng());
        m.dest = route();
        m.source = route();
        m.accumulate = flag();
        m.x = wide();
        m.y = wide();
        m.product = int64_t(uint64_t(rng()) << 32 | rng());
        // The shift by 0 to 39 keeps the sign and spreads the sizes, from the full 64 bits down to
        // 25.
        m.result = int64_t(uint64_t(rng()) << 32 | rng()) >> (rng() % 40);
        m.execute = flag();
        put(f_mac_stage, 0, m);
    }
    if (rng() % 2)
        for (size_t k = 0; k < 3; ++k) {
            es5510_ram_stage st;
            st.address = rng();
            st.io = flag();
            st.access = rng() % 3;
            put(f_ram_stages, k * sizeof st, st);
        }
    if (rng() % 4 == 0) {
        // Kept below 160, the number of program words in the saved state.
        put(f_pc, 0, uint8_t(rng() % 160));
        put(f_halted, 0, int32_t(rng() % 2));
        put(f_stop_at_end, 0, uint8_t(rng() % 2));
    }
    if (rng() % 3 == 0) {
        // The four size fields must agree, so all come from one shift. With shift 8 the low mask
        // is 0xff, the high mask 0xffff00 and the increment 0x100; with 24 the low mask covers all
        // 24 bits and the high mask is 0.
        const uint32_t shift = rng() % 25, low = (1u << shift) - 1;
        put(f_shift, 0, uint8_t(shift));
        put(f_low_mask, 0, low);
        put(f_high_mask, 0, 0xffffff & ~low);
        put(f_increment, 0, 1u << shift);
        // Half the draws are below 64, since short lengths would be rare among 24-bit values.
        put(f_delay_length, 0, int32_t(rng() % 2 ? rng() & 0xffffff : rng() % 64));
        put(f_delay_base, 0, int32_t(rng() & 0xffffff));
        put(f_table_a, 0, int32_t(rng() & 0xffffff));
        put(f_table_b, 0, int32_t(rng() & 0xffffff));
        put(f_signal, 0, int32_t(rng() & 0xffffff));
    }
    if (rng() % 3 == 0)
        for (size_t k = 0; k < 8; ++k) put(f_serial, 2 * k, int16_t(rng()));
    if (rng() % 2) put(f_mac, 0, int64_t((uint64_t(rng()) << 32) | rng()) >> (rng() % 40));
    if (rng() % 2) put(f_mac_overflow, 0, flag());
    if (rng() % 2) put(f_ccr, 0, uint8_t(rng()));
    if (rng() % 2) put(f_cmr, 0, uint8_t(rng()));
    // A signed 16-bit sample scaled by 256, so its low 8 bits are zero: -1 is stored as -256.
    if (rng() % 2) put(f_dil, 0, int32_t(int16_t(rng())) * 256);
    if (rng() % 2) {
        // The queue holds two 32-bit entries, at offsets 0 and 4, and the count drawn for it is 0
        // to 2.
        put(f_dol, 0, int32_t(rng()));
        put(f_dol, 4, int32_t(rng()));
        put(f_dol_count, 0, int32_t(rng() % 3));
    }
}

bool load_bytes(es5510_dsp& chip, const std::vector<uint8_t>& bytes) {
    state_reader r(bytes.data(), bytes.size());
    return chip.load_state(r);
}

// A chip as make_chip makes it, in the chip given: a copy of one made once for these settings, so
// that a list costs no new delay memory (a few megabytes a chip, which the sanitizers' allocator
// would fetch from the system and fault in anew each time). The copy holds what a new chip holds,
// the written code's counts apart (they count on from where the chip left them, and only their
// changes are read).
void refresh(std::unique_ptr<es5510_dsp>& chip, const setup& how, bool written) {
    // The key is what make_chip reads: decoded, off and the written argument. If make_chip comes
    // to read another setting, it must be added here, or a list could get a chip made for
    // different settings.
    struct made {
        bool decoded, written;
        uint32_t off;
        std::unique_ptr<es5510_dsp> chip;
    };
    static std::vector<made> kept;
    const es5510_dsp* pristine = nullptr;
    for (const made& m : kept)
        if (m.decoded == how.decoded && m.written == written && m.off == how.off) pristine = m.chip.get();
    if (!pristine) {
        kept.push_back({how.decoded, written, how.off, make_chip(how, written)});
        // Points at the chip on the heap and not at the vector's entry, so it stays good when kept
        // grows and moves its entries.
        pristine = kept.back().chip.get();
    }
    if (!chip) chip = std::make_unique<es5510_dsp>(*pristine);
    else *chip = *pristine;
}

// The saved state's difference named: the delay memory's word where it lies there.
std::string saved_difference(const std::string& what, size_t at) {
    // Words are two bytes, so a difference 10 or 11 bytes into the delay memory is reported as
    // word 5.
    if (at >= field_at(f_dram) && at < field_at(f_dram + 1))
        return "delay memory at " + std::to_string((at - field_at(f_dram)) / 2);
    return what;
}

// The saved bytes of both (into buffers kept from call to call), and the first offset they differ
// at ("" when alike).
std::string differing_saves(const es5510_dsp& a, const es5510_dsp& b, state_writer& a_bytes, state_writer& b_bytes) {
    // Clearing leaves the capacity in place, so later saves need not allocate again. The bytes
    // stay in the buffers after the return, and the L and Z calls load from them.
    a_bytes.bytes.clear();
    b_bytes.bytes.clear();
    a.save_state(a_bytes);
    b.save_state(b_bytes);
    if (a_bytes.bytes == b_bytes.bytes) return "";
    size_t k = 0;
    while (k < a_bytes.bytes.size() && k < b_bytes.bytes.size() && a_bytes.bytes[k] == b_bytes.bytes[k]) ++k;
    return saved_difference("saved state at byte " + std::to_string(k), k);
}


}  // namespace

outcome run_against_plain(const list& l, bool written) {
    outcome o;
    // Kept from list to list, each made anew from a copy.
    static std::unique_ptr<es5510_dsp> fast, plain;
    refresh(fast, l.how, written);
    setup plain_how = l.how;
    // The plain chip has decoding and written code off but keeps the list's off bits.
    plain_how.decoded = false;
    refresh(plain, plain_how, false);
    // Returns true when what is not empty, having filled in the outcome, so the caller can return
    // at once.
    const auto differ = [&](size_t index, const call& c, std::string what) {
        if (what.empty()) return false;
        o.differs = true;
        o.line = c.line;
        o.index = index;
        o.what = std::move(what);
        return true;
    };
    // Kept through the list: a delay memory's worth each.
    static state_writer a, b;
    for (size_t k = 0; k < l.calls.size(); ++k) {
        const call& c = l.calls[k];
        switch (c.op) {
        case 'W':
            fast->host_write(c.a, uint8_t(c.b));
            plain->host_write(c.a, uint8_t(c.b));
            break;
        case 'I':
            fast->set_program_word(uint8_t(c.a), c.b);
            plain->set_program_word(uint8_t(c.a), c.b);
            break;
        case 'S':
            fast->write_serial(int(c.a), int16_t(c.b));
            plain->write_serial(int(c.a), int16_t(c.b));
            break;
        case 'H': case 'R':
            // H is one sample and R is c.a of them. Comparing after each one means that o.samples,
            // which includes the failing sample, tells how far into a long R the chips parted.
            for (uint32_t n = 0; n < (c.op == 'R' ? c.a : 1); ++n) {
                fast->run_sample();
                plain->run_sample();
                ++o.samples;
                ++o.compares;
                if (differ(k, c, differing_fields(*fast, *plain))) return o;
            }
            break;
        case 'P':
            ++o.compares;
            if (differ(k, c, differing_fields(*fast, *plain))) return o;
            break;
        case 'D':
            // Every saved byte, the delay memory's among them.
            ++o.compares;
            if (differ(k, c, differing_saves(*fast, *plain, a, b))) return o;
            break;
        case 'L': {
            ++o.compares;
            if (differ(k, c, differing_saves(*fast, *plain, a, b))) return o;
            // The saves are known to be alike here. Both chips are made new before loading, so
            // state missing from the save cannot survive in the old chip and hide the gap.
            refresh(fast, l.how, written);
            refresh(plain, plain_how, false);
            const bool ok = load_bytes(*fast, a.bytes) && load_bytes(*plain, b.bytes);
            if (differ(k, c, ok ? "" : "a chip refused the state it saved")) return o;
            break;
        }
        case 'Z': {
            ++o.compares;
            if (differ(k, c, differing_saves(*fast, *plain, a, b))) return o;
            // Only the fast chip's bytes are altered, and both chips load them, so they start
            // again from the same state. Unlike L, the chips are not made new first: the load goes
            // over what they hold.
            crafted(a.bytes, c.a);
            const bool ok = load_bytes(*fast, a.bytes) && load_bytes(*plain, a.bytes);
            if (differ(k, c, ok ? "" : "a chip refused a crafted state")) return o;
            break;
        }
        // parse lets no other letter through, so only a list built by other means gets here, and
        // its call is passed over.
        default: break;
        }
    }
    return o;
}

}  // namespace es5510_calls
