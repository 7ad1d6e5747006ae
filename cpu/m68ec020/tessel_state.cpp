// The 68EC020 core's life: construction, set-up as a 68EC020 with the process-wide dispatch
// tables built from the pattern table, reset, and the core's section of the board state.
#include "cpu/m68ec020/tessel_core.h"

#include <cstdio>
#include <cstring>

#include "base/state_io.h"

// Shared by all cores in the process. An entry here is an index into opcode_pattern_table, or
// illegal_entry; the dispatch table holds the handler that index leads to.
uint16_t tessel_core::opcode_state_table[65536];
tessel_core::handler_call tessel_core::opcode_dispatch_table[65536];
uint8_t tessel_core::opcode_cycle_table[65536];

// The memset covers the whole object, so the defaults that are not zero must follow it, and the
// access images come last because they copy bytes of the object. The table pointers stay null
// until start sets them.
tessel_core::tessel_core() {
    std::memset(static_cast<void*>(this), 0, sizeof *this);
    irq_line_mixer = 1;
    direct_pages = true;
    idle_loops = true;
    refresh_access_images();
}

// Precomputes, per access kind and supervisor flag, the eight bytes from reserved_660 on as one
// 64-bit value in host byte order. Bytes other than function code, direction and size are copied
// from the object as they stand, so the images go stale if those change without another call.
void tessel_core::refresh_access_images() {
    constexpr size_t first = offsetof(tessel_core, reserved_660);
    static_assert(offsetof(tessel_core, reserved_667) - first == 7);
    uint8_t bytes[8];
    std::memcpy(bytes, reinterpret_cast<const uint8_t*>(this) + first, sizeof bytes);
    // The eight bytes with one access's function code, direction and size in place.
    auto image = [&bytes](uint32_t fc, uint32_t rw, uint32_t size) {
        const uint16_t fc16 = static_cast<uint16_t>(fc), rw16 = static_cast<uint16_t>(rw);
        std::memcpy(bytes + (offsetof(tessel_core, access_fc) - first), &fc16, sizeof fc16);
        std::memcpy(bytes + (offsetof(tessel_core, access_rw) - first), &rw16, sizeof rw16);
        bytes[offsetof(tessel_core, access_size) - first] = static_cast<uint8_t>(size);
        uint64_t v;
        std::memcpy(&v, bytes, sizeof v);
        return v;
    };
    // s takes the two values of s_flag, 0 and 4, which serve both as index and as bit 2 of the
    // function code: 4 | 1 = 5 is supervisor data, 0 | 2 = 2 is user program. Slots 1 to 3 are not
    // filled here.
    for (uint32_t s = 0; s <= 4; s += 4) {
        for (uint32_t size = 0; size <= 2; ++size) {
            access_images[data_access_kind(1, size)][s] = image(s | 1, 1, size);
            access_images[data_access_kind(0, size)][s] = image(s | 1, 0, size);
        }
        access_images[fetch_kind(0)][s] = image(s | 2, 1, 0);
        access_images[fetch_kind(2)][s] = image(s | 2, 1, 2);
    }
}

void tessel_core::start() {
    // Initialising a local static runs build_tables on the first call in the process; later calls,
    // on this or another core, skip it.
    [[maybe_unused]] static const bool built = (build_tables(), true);
    std::memset(&has_pmmu, 0, 10);  // bytes 276-285: memory-management state of other models
    cpu_type = 8;
    sr_mask = 0xf71f;
    opcode_states = opcode_state_table;
    opcode_cycles = opcode_cycle_table;
    exception_cycles = exception_cycle_table.data();
    std::memcpy(cycle_constants, model_cycle_constants, sizeof cycle_constants);
    reset_cycles = model_reset_cycles;
    has_fpu = 0;
}

void tessel_core::build_tables() {
    // Every opcode starts as illegal with zero cycles, then the patterns overwrite their matches;
    // where two patterns overlap, the later one wins. A zero mask ends the pattern table.
    for (auto& s : opcode_state_table) s = illegal_entry;
    std::memset(opcode_cycle_table, 0, sizeof opcode_cycle_table);
    for (uint32_t i = 0; opcode_pattern_table[i].mask != 0; ++i) {
        const tessel_pattern& p = opcode_pattern_table[i];
        const uint32_t free_bits = ~p.mask & 0xffff;
        uint32_t sub = 0;
        do {  // every combination of the bits outside the mask
            const uint32_t o = p.match | sub;
            opcode_state_table[o] = static_cast<uint16_t>(i);
            opcode_cycle_table[o] = static_cast<uint8_t>(p.cycles);
            // Steps to the next subset of free_bits, the borrow running through the bits the mask
            // fixes. With free_bits 5, sub goes 0, 1, 4, 5 and back to 0, which ends the loop.
            // With no free bits the body runs once.
            sub = (sub - free_bits) & free_bits;
        } while (sub != 0);
    }
    for (uint32_t o = 0; o < 65536; ++o) opcode_dispatch_table[o] = opcode_call_table[opcode_state_table[o]];
}

// Does not read the initial stack pointer and program counter: run fetches both, from address 0
// on, when it sees reset_pending, which is at once the flag and the cycles the reset costs.
// Zeroing a positive icount makes the run loops stop before another instruction.
void tessel_core::begin_reset() {
    std::memset(&has_pmmu, 0, 12);
    std::memset(reserved_392, 0, sizeof reserved_392);
    stopped = 0;
    if (icount > 0) icount = 0;
    t1_flag = t0_flag = 0;
    tracing = 0;
    int_mask = 0x700;
    vbr = 0;
    select_stack(4, 0);
    prefetch_addr = 0x1000;
    pc = 0;
    run_mode = 0;
    reset_pending = exception_cycle_table[0];
    invalidate_icache();
}

void tessel_core::save_state(state_writer& w) const {
    uint8_t image[image_size];
    std::memcpy(image, this, image_size);
    std::memset(image, 0, 64);                                        // hooks
    std::memset(image + offsetof(tessel_core, opcode_states), 0, 24);  // table pointers
    w.write(image, image_size);
}

// Reads and checks a local copy first, so a refused state leaves the core as it was. start must
// have run before, because the table pointers are not part of what is loaded.
bool tessel_core::load_state(state_reader& r, char* msg, size_t msg_size) {
    alignas(tessel_core) uint8_t image[image_size];
    r.read(image, image_size);
    if (r.failed) {
        std::snprintf(msg, msg_size, "main CPU state is truncated");
        return false;
    }
    auto field = [&](size_t offset) {
        uint32_t v;
        std::memcpy(&v, image + offset, 4);
        return v;
    };
    const uint32_t s = field(offsetof(tessel_core, s_flag)), m = field(offsetof(tessel_core, m_flag));
    const uint32_t level = field(offsetof(tessel_core, int_level));
    const uint32_t lines = field(offsetof(tessel_core, line_mask));
    uint32_t expect_level = 0;
    for (uint32_t l = 7; l >= 1; --l)
        if (lines & (1u << l)) { expect_level = l << 8; break; }
    const char* bad = nullptr;
    if (s != 0 && s != 4) bad = "supervisor flag";
    else if (m != 0 && m != 2) bad = "master flag";
    else if (level != expect_level) bad = "interrupt level";
    else if (field(offsetof(tessel_core, int_mask)) & ~0x700u) bad = "interrupt mask";
    else if (field(offsetof(tessel_core, ir)) > 0xffff) bad = "opcode register";
    else if (field(offsetof(tessel_core, cpu_type)) != 8) bad = "CPU model";
    else if (field(offsetof(tessel_core, sr_mask)) != 0xf71f) bad = "status register mask";
    else if (field(offsetof(tessel_core, run_mode)) > 2) bad = "run mode";
    // The cycle constants and the reset's cost are the model's, never the program's: any other
    // value makes every slice run for as long as the arithmetic lets it.
    else if (std::memcmp(image + offsetof(tessel_core, cycle_constants), model_cycle_constants,
                         sizeof model_cycle_constants) != 0)
        bad = "cycle constants";
    else if (field(offsetof(tessel_core, reset_cycles)) != model_reset_cycles) bad = "reset cycle count";
    else if (const uint32_t p = field(offsetof(tessel_core, reset_pending)); p != 0 && p != exception_cycle_table[0])
        bad = "pending reset";
    if (bad) {
        std::snprintf(msg, msg_size, "main CPU state has a bad %s", bad);
        return false;
    }
    // Hooks (offsets 0-63) and the table pointers (368-391) keep the running object's values.
    auto* self = reinterpret_cast<uint8_t*>(this);
    std::memcpy(self + 64, image + 64, offsetof(tessel_core, opcode_states) - 64);
    const size_t after = offsetof(tessel_core, opcode_states) + 24;
    std::memcpy(self + after, image + after, image_size - after);
    refresh_access_images();
    return true;
}
