// The ES5510's registers and host interface: start, reset, the register file as
// instructions and the host reach it, the serial registers, the host's byte-wide registers,
// the delay-memory clear, and the saved state.
#include "sound/es5510/es5510.h"
#include "sound/es5510/es5510_data.h"
#include "sound/es5510/es5510_names.h"

#include "base/load_error.h"
#include "base/state_io.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <type_traits>

using namespace es5510;

namespace {

// The saved fields in their fixed order; the delay memory sits between the program and the
// host latches.
template <class Fields, class Field, class Dram>
void for_each_field(Fields& s, Field&& field, Dram&& dram) {
    // save_state and load_state both walk this list, so it is the layout of the saved bytes:
    // moving a field, or changing its size, shifts all that follows it.
    field(s.steps_left);
    field(s.stop_at_end);
    field(s.pc);
    field(s.halted);
    field(s.gpr);
    field(s.serial_regs);
    field(s.mac);
    field(s.mac_overflow);
    field(s.dil);
    field(s.memory_low_mask);
    field(s.memory_high_mask);
    field(s.memory_increment);
    field(s.memory_shift);
    field(s.delay_length);
    field(s.table_a_base);
    field(s.table_b_base);
    field(s.delay_base);
    field(s.signal_reg);
    field(s.mac_shift);
    field(s.ccr);
    field(s.cmr);
    field(s.dol);
    field(s.dol_count);
    field(s.program);
    // The caller decides what happens at this point: saving writes the words here, while loading
    // only notes the position and skips past them.
    dram();
    field(s.host_dram_data);
    field(s.host_dram_read);
    field(s.host_dram_address);
    field(s.host_gpr_data);
    field(s.host_instruction);
    field(s.host_dram_read_mode);
    field(s.host_control);
    field(s.host_reg24);
    field(s.alu_stage);
    field(s.mac_stage);
    field(s.ram_stages);
}

// Null when the loaded fields keep the chip's invariants, else the reason.
const char* check_fields(const es5510_fields& f) {
    // load_state runs these checks on a separate copy of the fields, so returning a reason here
    // leaves the running chip as it was.
    if (f.pc >= es5510_fields::program_size) return "ES5510 state: program counter out of range";
    // The full program_size is accepted here, unlike for pc, because this is a count and not an
    // index.
    if (f.steps_left < 0 || f.steps_left > es5510_fields::program_size)
        return "ES5510 state: step count out of range";
    if (f.halted != 0 && f.halted != 1) return "ES5510 state: bad halted flag";
    if (f.stop_at_end > 1) return "ES5510 state: bad stop-at-end flag";
    if (f.dol_count < 0 || f.dol_count > 2) return "ES5510 state: data-out queue count out of range";
    if (f.memory_shift > 24) return "ES5510 state: memory size out of range";
    // The masks and the increment follow from memory_shift alone, so they are worked out again and
    // compared. The shift's own range is tested first, before it is handed to memory_size_of.
    const es5510::memory_size_fields size = es5510::memory_size_of(f.memory_shift);
    if (f.memory_low_mask != size.low_mask || f.memory_high_mask != size.high_mask ||
        f.memory_increment != size.increment)
        return "ES5510 state: memory masks do not match the memory size";
    if (f.delay_length < 0 || f.delay_length > 0xffffff || f.delay_base < 0 || f.delay_base > 0xffffff)
        return "ES5510 state: delay length or base out of range";
    // The data-in latch holds a delay-memory word at the top of 24 bits, or 0.
    if ((f.dil & 0xff) != 0 || f.dil < -0x800000 || f.dil > 0x7fff00) return "ES5510 state: bad data-in latch";
    for (int32_t v : {f.table_a_base, f.table_b_base, f.signal_reg})
        if (v < 0 || v > 0xffffff) return "ES5510 state: table base or signal register wider than 24 bits";
    if (f.mac_shift != 1) return "ES5510 state: bad product shift";
    for (uint32_t v : f.gpr)
        if (v > 0xffffff) return "ES5510 state: general register wider than 24 bits";
    if (f.alu_stage.operation > END) return "ES5510 state: bad ALU operation";
    for (const auto& s : f.ram_stages)
        if (s.access > access_read_drop) return "ES5510 state: bad delay-memory access";
    return nullptr;
}

}  // namespace

// Words added by resize are zero, which agrees with an empty log and no marked blocks. Calling
// this again keeps the contents, as the size no longer changes.
void es5510_dsp::start() {
    dram.resize(dram_size, 0);
}

// Restarts the program and the host latches. Fields not named here, such as the accumulator, the
// serial registers and the memory size, keep their values.
void es5510_dsp::reset() {
    pc = 0;
    gpr.fill(0);
    program.fill(0);
    // The program was replaced in bulk and not through set_program_word, so code_ has to be told
    // that every word was written; load_state does the same.
    code_.all_written();
    clear_dram();
    halted = 0;
    host_dram_data = 0;
    host_dram_read = 0;
    host_dram_address = 0;
    host_gpr_data = 0;
    host_instruction = 0;
    host_dram_read_mode = 0;
    host_control = host_running;
    host_reg24 = 0;
    ram_stages.fill(es5510_ram_stage{});
}

// General registers come first, then a gap that reads as 0, then the serial registers, then the
// special numbers in the switch. Reading changes nothing, so the host's fetch can use it as well.
uint32_t es5510_dsp::read_register(uint8_t number) const {
    if (number < gpr_count) return gpr[number];
    if (number < reg_serial_first) return 0;
    if (number < reg_serial_end) return uint32_t(widened(serial_regs[number - reg_serial_first]));
    switch (number) {
    case reg_acc_low: return mac_low_output(mac, mac_overflow);
    case reg_acc_high: return mac_output(mac, mac_overflow);
    // Read, this number gives the data-in latch and not the memory size. The latch is signed, so a
    // negative value comes back with its top eight bits set: -0x800000 reads as 0xff800000.
    case reg_memory_size: return uint32_t(dil);
    case reg_delay_length: return uint32_t(delay_length);
    case reg_table_a_base: return uint32_t(table_a_base);
    case reg_table_b_base: return uint32_t(table_b_base);
    case reg_delay_base: return uint32_t(delay_base);
    case reg_signal: return uint32_t(signal_reg);
    case reg_ccr: return codes_read(ccr);
    case reg_cmr: return codes_read(cmr);
    case reg_ones: return 0xffffff;
    // The two limits of a signed 24-bit value: 0x800000 is the most negative, 0x7fffff the
    // largest.
    case reg_min: return 0x800000;
    case reg_max: return 0x7fffff;
    default: return 0;
    }
}

void es5510_dsp::write_register(uint8_t number, uint32_t value) {
    if (number < gpr_count) {
        // The mask keeps general registers within 24 bits, which check_fields demands of a loaded
        // state.
        gpr[number] = value & 0xffffff;
        return;
    }
    if (number >= reg_serial_first && number < reg_serial_end) {
        // A serial register keeps the upper 16 of the 24 bits: 0x123456 is stored as 0x1234 and
        // the low byte is lost.
        serial_regs[number - reg_serial_first] = int16_t(value >> 8);
        return;
    }
    write_control_register(number, value);
}

// Empties the words that may be other than zero: those of the log, then the marked blocks. A
// clear costs what was written since the last one, nothing when the memory is clear already.
void es5510_dsp::clear_dram() {
    // Eight words a pass: a clear between every two samples of a program that writes all over
    // the memory empties a few hundred logged words each time.
    if (const uint32_t logged = nonzero_logged_; logged != 0) {
        int16_t* const words = dram.data();
        // One register holds the zero for every store (left to itself the compiler makes it anew
        // for each one).
        int16_t zero = 0;
        // The empty asm emits no instruction. Its "+r" operand tells the compiler that the value
        // may have changed, so the constant cannot be folded back into the stores.
        __asm__("" : "+r"(zero));
        const uint32_t* k = nonzero_log_.data();
        // Rounds the count down to a multiple of eight: with 13 logged words this loop empties 8
        // and the one after it the remaining 5.
        const uint32_t* const passes_end = k + (logged & ~7u);
        for (; k != passes_end; k += 8) {
            words[k[0]] = zero;
            words[k[1]] = zero;
            words[k[2]] = zero;
            words[k[3]] = zero;
            words[k[4]] = zero;
            words[k[5]] = zero;
            words[k[6]] = zero;
            words[k[7]] = zero;
        }
        for (const uint32_t* const end = nonzero_log_.data() + logged; k != end; ++k) words[*k] = zero;
        delay_words_cleared += logged;
        nonzero_logged_ = 0;
    }
    // Saves walking the whole bitmap when no block is marked.
    if (!blocks_marked_) return;
    constexpr uint32_t block_words = 1u << dram_block_shift;
    for (size_t n = 0; n < nonzero_blocks_.size(); ++n) {
        // Each pass takes the lowest set bit, and bits &= bits - 1 then removes it. With n = 1 and
        // bits = 0b1010, blocks 65 and 67 are emptied.
        for (uint64_t bits = nonzero_blocks_[n]; bits != 0; bits &= bits - 1) {
            const uint32_t block = uint32_t(n * 64 + size_t(std::countr_zero(bits)));
            std::fill_n(dram.data() + size_t(block) * block_words, block_words, int16_t(0));
            delay_words_cleared += block_words;
        }
        nonzero_blocks_[n] = 0;
    }
    blocks_marked_ = false;
}

// Returns a copy in address order, however the lines are placed in dram: each line goes from its
// storage index to its address.
std::vector<int16_t> es5510_dsp::delay_memory() const {
    std::vector<int16_t> words(dram_size);
    each_dram_line([&](uint32_t address, uint32_t index) {
        std::memcpy(&words[address], &dram[index], dram_line_words * sizeof(int16_t));
    });
    return words;
}

// The reverse of delay_memory: takes words in address order and puts each line in its place. The
// source is raw bytes that may not be aligned for int16_t, hence memcpy. It must hold dram_size
// words, and dram must already have its full size.
void es5510_dsp::put_delay_memory(const uint8_t* words) {
    each_dram_line([&](uint32_t address, uint32_t index) {
        std::memcpy(&dram[index], words + size_t(address) * sizeof(int16_t), dram_line_words * sizeof(int16_t));
    });
}

// A loaded memory's words are in no log: each block that holds one other than zero is marked.
void es5510_dsp::note_loaded_memory() {
    constexpr uint32_t block_words = 1u << dram_block_shift;
    // The log and the marks describe the memory that was just replaced, so they are dropped before
    // the new words are scanned.
    nonzero_logged_ = 0;
    nonzero_blocks_.fill(0);
    blocks_marked_ = false;
    for (uint32_t block = 0; block < dram_blocks; ++block) {
        // Blocks are counted by storage index and not by address, matching the way clear_dram
        // empties them.
        const int16_t* words = dram.data() + size_t(block) * block_words;
        int16_t any = 0;
        // The OR of all the words is zero only if every one of them is zero.
        for (uint32_t k = 0; k < block_words; ++k) any |= words[k];
        if (any == 0) continue;
        // Block 70, for example, is bit 6 of entry 1.
        nonzero_blocks_[block / 64] |= uint64_t(1) << (block % 64);
        blocks_marked_ = true;
    }
}

// Returns one byte of a latch, the most significant byte at the lowest register number. Reading
// starts nothing: the latches are filled by host_write.
uint8_t es5510_dsp::host_read(uint32_t reg) const {
    switch (reg) {
    case host_reg_gpr_data: return uint8_t(host_gpr_data >> 16);
    case host_reg_gpr_data + 1: return uint8_t(host_gpr_data >> 8);
    case host_reg_gpr_data + 2: return uint8_t(host_gpr_data);
    case host_reg_instruction: case host_reg_instruction + 1: case host_reg_instruction + 2:
    case host_reg_instruction + 3: case host_reg_instruction + 4: case host_reg_instruction + 5:
        // The first of the six registers gives bits 40 to 47, the last gives bits 0 to 7.
        return uint8_t(host_instruction >> (8 * (host_reg_instruction + 5 - reg)));
    case host_reg_dram_read: return uint8_t(uint32_t(host_dram_read) >> 16);
    case host_reg_dram_read + 1: return uint8_t(uint32_t(host_dram_read) >> 8);
    case host_reg_dram_data: return uint8_t(host_dram_data >> 16);
    case host_reg_dram_data + 1: return uint8_t(host_dram_data >> 8);
    case host_reg_dram_data + 2: return 0xff;
    case host_reg_dram_address: return uint8_t(host_dram_address >> 16);
    case host_reg_dram_address + 1: return uint8_t(host_dram_address >> 8);
    case host_reg_dram_address + 2: return uint8_t(host_dram_address);
    case host_reg_chip_id: return 0x27;
    default: return 0;
    }
}

// The host fills the wide latches a byte at a time, then writes one of the command registers,
// which acts on what the latches hold.
void es5510_dsp::host_write(uint32_t reg, uint8_t data) {
    auto set_byte = [](auto& latch, int shift, uint8_t value) {
        using T = std::remove_reference_t<decltype(latch)>;
        // Replaces one byte and keeps the others: 0x123456 with 0xab at shift 8 becomes 0x12ab56.
        // The casts to T matter for the instruction latch, where a shift of 40 would not fit an
        // int.
        latch = T((latch & ~(T(0xff) << shift)) | (T(value) << shift));
    };
    switch (reg) {
    case host_reg_gpr_data: case host_reg_gpr_data + 1: case host_reg_gpr_data + 2:
        set_byte(host_gpr_data, 8 * int(host_reg_gpr_data + 2 - reg), data);
        // Also drops bits above 23 that a fetched negative register value may have left in the
        // latch.
        host_gpr_data &= 0xffffff;
        break;
    case host_reg_instruction: case host_reg_instruction + 1: case host_reg_instruction + 2:
    case host_reg_instruction + 3: case host_reg_instruction + 4: case host_reg_instruction + 5:
        set_byte(host_instruction, 8 * int(host_reg_instruction + 5 - reg), data);
        break;
    case host_reg_dram_data: case host_reg_dram_data + 1: case host_reg_dram_data + 2:
        set_byte(host_dram_data, 8 * int(host_reg_dram_data + 2 - reg), data);
        host_dram_data &= 0xffffff;
        break;
    case host_reg_dram_address: {
        // Writing the top address byte is what starts the access, so the host must have set the
        // lower two bytes, the mode and, for a store, the data beforehand. A store takes the upper
        // 16 bits of the data latch: 0x123456 stores 0x1234.
        set_byte(host_dram_address, 16, data);
        const uint32_t address = host_dram_address & dram_mask;
        if (host_dram_read_mode)
            host_dram_read = widened(delay_memory_word(address));
        else
            store_dram(address, int16_t(host_dram_data >> 8));
        break;
    }
    case host_reg_dram_address + 1: case host_reg_dram_address + 2:
        // These bytes only fill the latch; no access takes place.
        set_byte(host_dram_address, 8 * int(host_reg_dram_address + 2 - reg), data);
        break;
    case host_reg_control:
        // The host sets the two low bits, while the running bit keeps its present value whatever
        // is written.
        host_control = uint8_t((host_control & host_running) | (data & 3));
        // Bit 1 asks for the delay memory to be emptied, which is done only while the chip is
        // halted. The bit is dropped either way, so it does not stay set.
        if (data & 2) {
            if (halted == 1) clear_dram();
            host_control &= uint8_t(~2);
        }
        break;
    case host_reg_dram_mode: host_dram_read_mode = data & 0x80; break;
    case host_reg_spare: host_reg24 = data; break;
    case host_reg_halt:
        // The request takes effect only when stop_at_end is 1; otherwise the write does nothing.
        if (stop_at_end == 1) halted = 1;
        break;
    case host_reg_fetch:
        // One number selects both a program word and a register, and each latch is loaded only if
        // the number is in its range. Between the general and the serial registers, host_gpr_data
        // keeps its old value.
        if (data < program_size) host_instruction = program[data];
        if (data < gpr_count) host_gpr_data = gpr[data] & 0xffffff;
        else if (data >= reg_serial_first) host_gpr_data = read_register(data);
        break;
    case host_reg_store_register: write_register(data, host_gpr_data); break;
    case host_reg_store_word:
        if (data < program_size) set_program_word(data, host_instruction & 0xffffffffffffull);
        break;
    case host_reg_store_word_and_register:
        // The register is written even when the number lies past the end of the program.
        if (data < program_size) set_program_word(data, host_instruction);
        write_register(data, host_gpr_data);
        break;
    default: break;
    }
}

void es5510_dsp::save_state(state_writer& w) const {
    for_each_field(
        static_cast<const es5510_fields&>(*this), [&](const auto& f) { w.write(&f, sizeof f); },
        [&] {
            // In address order: where the lines are spread, line by line from their places.
            if (!dram_spread_) {
                w.write(dram.data(), dram.size() * sizeof(int16_t));
                return;
            }
            w.bytes.reserve(w.bytes.size() + dram.size() * sizeof(int16_t));
            // Gives the same bytes as the single write above, so a state can be loaded whichever
            // way the lines are placed.
            each_dram_line([&](uint32_t, uint32_t index) { w.write(&dram[index], dram_line_words * sizeof(int16_t)); });
        });
}

// Everything is read and checked before the chip is touched. On failure it returns false with a
// message, the chip unchanged and the reader marked as failed.
bool es5510_dsp::load_state(state_reader& r, char* error, size_t error_size) {
    es5510_fields loaded;
    size_t dram_at = 0;
    for_each_field(
        loaded, [&](auto& f) { r.read(&f, sizeof f); },
        [&] {
            dram_at = r.position;
            // Only the position is kept, since the words must not be copied until the fields after
            // them have been read and checked.
            r.skip(dram_size * sizeof(int16_t));
        });
    if (r.failed) {
        return load_error(error, error_size, "ES5510 state: truncated");
    }
    if (const char* problem = check_fields(loaded)) {
        r.failed = true;
        return load_error(error, error_size, "%s", problem);
    }
    // Copies the saved fields alone. The log, the block marks and code_ lie outside them and are
    // brought up to date below, the marks only after the new words are in place.
    static_cast<es5510_fields&>(*this) = loaded;
    dram.resize(dram_size);
    put_delay_memory(r.data + dram_at);
    note_loaded_memory();
    code_.all_written();
    return true;
}
