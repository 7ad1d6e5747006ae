/*
 * Supplies board states and effects programs for the costly guests, and predicates that tell from
 * the chip's program memory whether a guest's program took. A state file passes through
 * inflate_file and then container_payload, and the first step that fails leaves its reason in why.
 * A random program depends only on its kind's seed and settings, so the check regenerates it for
 * comparison and nothing is remembered between storing and checking. The comparisons with the busy
 * mode share one copy of its program, read from a reference board on first use.
 */
#include "costly_effects.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <random>

#include "board/board_machine.h"
#include "costly_guests.h"
#include "costly_guests_path.h"
#include "sound/es5510/es5510_names.h"
#include "tests/sound/es5510/es5510_program.h"
#include "tools/es5510_calls/es5510_calls.h"

namespace {

// --- shared state files ---

// Far above any board state: a file that inflates past it is not one.
constexpr size_t largest_inflated = size_t(64) << 20;

// Builds the value byte by byte, so neither the host's byte order nor the pointer's alignment
// matters: bytes 34 12 give 0x1234. There is no bounds check; the caller must know the bytes are
// there.
uint32_t le16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t le32(const uint8_t* p) { return le16(p) | le16(p + 2) << 16; }

// Replaces bytes with the file's inflated content. After a failure partway through, bytes still
// holds what had been read, so use it only when the result is true. gzread passes a file without a
// gzip header through as it is.
bool inflate_file(const std::string& path, std::vector<uint8_t>& bytes, std::string& why) {
    gzFile f = gzopen(path.c_str(), "rb");
    if (!f) {
        why = path + " cannot be opened";
        return false;
    }
    bytes.clear();
    uint8_t chunk[1 << 16];
    int n = 0;
    while ((n = gzread(f, chunk, sizeof chunk)) > 0) {
        // Checked before the chunk is appended, so bytes never grows beyond the limit. This exit
        // has to close the file itself.
        if (bytes.size() + size_t(n) > largest_inflated) {
            gzclose(f);
            why = path + " inflates past " + std::to_string(largest_inflated) + " bytes";
            return false;
        }
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    const bool failed = n < 0;
    gzclose(f);
    if (failed) why = path + " is not a whole gzip file";
    return !failed;
}

// The container's layout: "FESTATE1", version, game, runtime, ROM fingerprint, time, frame
// counter at 0-75; the thumbnail's width and height at 76 and 78, its pixels (two bytes each)
// from 80; then the state's size, the state, and the CRC-32 of everything before it.
bool container_payload(const std::vector<uint8_t>& c, std::vector<uint8_t>& state, std::string& why) {
    // 88 is the smallest possible container: 80 bytes of fields, 4 of state size and 4 of CRC. The
    // check comes first because the reads below rely on it, and state is assigned only after every
    // check has passed.
    const uint64_t size = c.size();
    if (size < 88 || std::memcmp(c.data(), "FESTATE1", 8) != 0) {
        why = "not a save-state container";
        return false;
    }
    const uint32_t crc = uint32_t(crc32_z(crc32_z(0, Z_NULL, 0), c.data(), size_t(size - 4)));
    if (le32(c.data() + size - 4) != crc) {
        why = "the container's checksum does not match";
        return false;
    }
    if (le32(c.data() + 8) != 1) {
        why = "the container's version is not 1";
        return false;
    }
    // In 64 bits none of the sums below can wrap, even with a state size near 2^32. The last
    // condition keeps the size field, which sits right after the pixels, in front of the CRC.
    const uint64_t width = le16(c.data() + 76), height = le16(c.data() + 78);
    const uint64_t thumbnail = width * height * 2;
    if (width == 0 || height == 0 || width > 1024 || height > 1024 || size - 4 < 84 + thumbnail) {
        why = "the container's thumbnail does not fit";
        return false;
    }
    // A 4 by 3 thumbnail takes 24 bytes, so the state's size is at 104 and the state starts at
    // 108; with a 100-byte state the file must be exactly 212 bytes long.
    const uint64_t payload = le32(c.data() + 80 + thumbnail);
    if (88 + thumbnail + payload != size) {
        why = "the container's state size does not match its length";
        return false;
    }
    state.assign(c.begin() + std::ptrdiff_t(84 + thumbnail), c.begin() + std::ptrdiff_t(84 + thumbnail + payload));
    return true;
}

// --- random programs ---

using namespace es5510;
using es5510_test::insn;

using es5510_calls::any_register;

// Mostly one of four general registers, the registers that address this word's and the next
// word's memory operation, input 0 or output 6; now and then a constant, any general register,
// or one of the accumulator, memory, base and condition registers.
uint8_t shared_register(std::mt19937& rng, unsigned position) {
    // One draw out of 100 picks the class, so the gaps between thresholds are percentages: 6, 39,
    // 15, 10, 10 and 20. At position 159 the next word's register wraps round to 0.
    const unsigned r = rng() % 100;
    if (r < 6) return uint8_t(reg_acc_low + rng() % 10);
    if (r < 45) return uint8_t(160 + rng() % 4);
    if (r < 60) return uint8_t((position + rng() % 2) % 160);
    if (r < 70) return rng() % 2 ? es5510_test::serial_in0 : es5510_test::serial_out6;
    if (r < 80) return uint8_t(reg_ones + rng() % 4);
    return uint8_t(rng() % 192);
}

// All that decides a random program. Storing and checking must use the same kind, or the check
// compares against different words.
struct random_program_kind {
    uint32_t seed;
    bool shared;        // shared_register's operands, else any_register's
    int end_position;   // the END word's position; -1: none
};

constexpr random_program_kind any_registers_end{2024, false, 150};
constexpr random_program_kind any_registers{2025, false, -1};
constexpr random_program_kind shared_registers{2026, true, -1};

struct random_program {
    std::array<uint32_t, 192> registers;
    std::array<uint64_t, 160> words;
};

// The standard fixes mt19937's output, so a seed gives the same program everywhere. The order and
// number of draws are part of the result: adding, removing or moving one changes everything drawn
// after it.
random_program make_random_program(const random_program_kind& kind) {
    std::mt19937 rng(kind.seed);
    random_program p{};
    for (uint32_t& r : p.registers) r = rng() & 0xffffff;
    for (unsigned k = 0; k < p.words.size(); ++k) {
        insn i;
        i.ram = rng() % 8;
        i.acc = rng() % 2;
        i.cond = kind.shared ? rng() % 6 == 0 : rng() % 2;
        i.mux = rng() % 16;
        // CMP more often among shared registers, so that the codes a conditional word tests
        // come from a word nearby.
        i.op = kind.shared && rng() % 5 == 0 ? unsigned(CMP) : unsigned(rng() % 15);
        // Placed after the operation's draw, so END replaces that one operation and leaves the
        // later draws as they were.
        if (int(k) == kind.end_position) i.op = END;
        for (unsigned* operand : {&i.a, &i.b, &i.x, &i.y})
            *operand = kind.shared ? shared_register(rng, k) : any_register(rng);
        // Bits 0-2, which no field takes, random too.
        p.words[k] = es5510_test::encode(i) | (rng() & 7);
    }
    return p;
}

// Through the host registers, as the sound CPU writes them: each register's 24 bits into the
// data latch and stored, each word's 48 bits into the instruction latch and stored.
void store_random_program(board_machine& m, const random_program& p) {
    // Bytes go in with the highest first: register value 0x123456 is written as 0x12, 0x34, 0x56
    // to three successive latch registers. The store write comes last in each round because it
    // moves whatever the latch holds at that moment.
    es5510_dsp& esp = m.esp;
    for (unsigned r = 0; r < p.registers.size(); ++r) {
        for (unsigned b = 0; b < 3; ++b) esp.host_write(host_reg_gpr_data + b, uint8_t(p.registers[r] >> (8 * (2 - b))));
        esp.host_write(host_reg_store_register, uint8_t(r));
    }
    for (unsigned k = 0; k < p.words.size(); ++k) {
        for (unsigned b = 0; b < 6; ++b) esp.host_write(host_reg_instruction + b, uint8_t(p.words[k] >> (8 * (5 - b))));
        esp.host_write(host_reg_store_word, uint8_t(k));
    }
}

// Compares all 64 bits of each word, including the random bits 0-2. The general registers are left
// out, since the running program writes to them.
bool program_kept(board_machine& m, const random_program_kind& kind) {
    const random_program p = make_random_program(kind);
    const auto& program = m.esp.program_memory();
    return std::equal(p.words.begin(), p.words.end(), program.begin());
}

// The static's initialiser runs once, so the cost of starting a board and loading the busy state
// is paid on the first call only. The board is released as soon as its words are copied; if
// starting or loading fails, the words stay zero.
const std::array<uint64_t, 160>& busy_program() {
    static const std::array<uint64_t, 160> words = [] {
        std::array<uint64_t, 160> w{};
        auto m = std::make_unique<board_machine>();
        std::string why;
        const std::vector<uint8_t>& busy = busy_mode_state();
        if (start_reference_board(*m, why) && m->load_state(busy.data(), busy.size(), why))
            std::copy_n(m->esp.program_memory().begin(), w.size(), w.begin());
        return w;
    }();
    return words;
}

}  // namespace

bool costly_state_from_file(const char* name, std::vector<uint8_t>& state, std::string& why) {
    std::vector<uint8_t> container;
    if (!inflate_file(std::string(IC_COSTLY_STATES) + "/" + name, container, why)) return false;
    if (!container_payload(container, state, why)) {
        // The container's reasons don't say which file they concern, so the name is put in front;
        // inflate_file's reasons already hold the path.
        why = std::string(name) + ": " + why;
        return false;
    }
    return true;
}

// The reason buffer stays unused here and in the next two, because host writes report no failure.
bool random_program_any_registers_end(board_machine& m, char*, size_t) {
    store_random_program(m, make_random_program(any_registers_end));
    return true;
}

bool random_program_any_registers(board_machine& m, char*, size_t) {
    store_random_program(m, make_random_program(any_registers));
    return true;
}

bool random_program_shared_registers(board_machine& m, char*, size_t) {
    store_random_program(m, make_random_program(shared_registers));
    return true;
}

// Each check names the same kind as the function that stored its program; the pairs must change
// together.
bool random_program_any_registers_end_kept(board_machine& m) { return program_kept(m, any_registers_end); }
bool random_program_any_registers_kept(board_machine& m) { return program_kept(m, any_registers); }
bool random_program_shared_registers_kept(board_machine& m) { return program_kept(m, shared_registers); }

bool effects_program_not_the_busy_one(board_machine& m) {
    const std::array<uint64_t, 160>& busy = busy_program();
    const auto& program = m.esp.program_memory();
    size_t differing = 0;
    for (size_t k = 0; k < busy.size(); ++k) differing += program[k] != busy[k];
    // Up to ten of the 160 words may equal the busy mode's and the program still counts as another
    // one.
    return differing >= 150;
}

bool effects_program_reads_computed(board_machine& m) {
    const auto& program = m.esp.program_memory();
    return std::all_of(program.begin(), program.end(), [](uint64_t w) {
        const insn f = es5510_test::decode_fields(w);
        // The two accumulator registers differ only in bit 0, so setting that bit matches both
        // with one comparison: 242 and 243 both become 243.
        const bool accumulator = (f.x | 1) == reg_acc_high || (f.y | 1) == reg_acc_high;
        const bool codes = f.a == reg_ccr || f.b == reg_ccr;
        return accumulator && codes;
    });
}

bool effects_program_end_kept_alone(board_machine& m) {
    const auto& program = m.esp.program_memory();
    const auto ends = std::count_if(program.begin(), program.end(),
                                    [](uint64_t w) { return es5510_test::decode_fields(w).op == END; });
    // With bits 8-15 cleared, 0x12f456 and 0x120056 both become 0x120056 and count as the same
    // word. Sorting a copy brings such equals side by side, where adjacent_find sees them; the
    // chip's own memory keeps its order.
    std::array<uint64_t, 160> rest{};
    std::transform(program.begin(), program.end(), rest.begin(), [](uint64_t w) { return w & ~uint64_t{0xff00}; });
    std::sort(rest.begin(), rest.end());
    return ends <= 1 && std::adjacent_find(rest.begin(), rest.end()) == rest.end() &&
           effects_program_not_the_busy_one(m);
}

bool memory_size_flipping(board_machine& m) {
    const auto& program = m.esp.program_memory();
    const bool delay_words = std::all_of(program.begin(), program.end(), [](uint64_t w) {
        const unsigned ram = es5510_test::decode_fields(w).ram;
        return ram == read_delay || ram == write_delay;
    });
    // Either size passes, since the check may fall before or after a turn.
    return delay_words && (m.esp.memory_low_mask == 0xff || m.esp.memory_low_mask == 0xfff);
}

bool table_bases_turning(board_machine& m) {
    const auto& program = m.esp.program_memory();
    const bool table_words = std::all_of(program.begin(), program.end(), [](uint64_t w) {
        const unsigned ram = es5510_test::decode_fields(w).ram;
        return ram == read_table_a || ram == write_table_a || ram == read_table_b;
    });
    // A block: 512 words of 16 units, 2^13 units.
    const auto whole_blocks = [](int32_t base) { return base != 0 && (base & 0x1fff) == 0; };
    // 512 times 16 is 0x2000, so a whole block has its low 13 bits clear: 0x4000 passes, 0x2100
    // and 0 don't. The block's length holds only for a word every 16 units, hence the test of the
    // mask beside it.
    return table_words && m.esp.memory_low_mask == 0xf && whole_blocks(m.esp.table_a_base) &&
           whole_blocks(m.esp.table_b_base);
}

bool busy_program_conditions_turning(board_machine& m) {
    const std::array<uint64_t, 160>& busy = busy_program();
    const auto& program = m.esp.program_memory();
    constexpr uint64_t condition = 0x80;
    std::array<bool, 160> turned{};
    for (size_t k = 0; k < busy.size(); ++k) {
        // XOR leaves the bits that differ; one outside the condition bit means this is not the
        // busy program, whatever the other words hold.
        if ((program[k] ^ busy[k]) & ~condition) return false;
        turned[k] = program[k] != busy[k];
    }
    // The turned words: a run from word 0 or one up to word 158, not empty.
    const auto first = std::find(turned.begin(), turned.end(), true);
    if (first == turned.end()) return false;
    // past is the first unturned word after the run, or the end. With words 0-4 turned, first is 0
    // and past is 5; once those are turned back and 5-158 remain, first is 5 and past is 159. A
    // run of words 3-7 meets neither condition, and a second run further on fails
    // rest_as_they_were.
    const auto past = std::find(first, turned.end(), false);
    const bool rest_as_they_were = std::find(past, turned.end(), true) == turned.end();
    return rest_as_they_were && (first == turned.begin() || past == turned.begin() + 159);
}
