// The idle-loop probe: the passes of a loop that cannot change are counted instead of run. The
// branches that close such loops call it (probe_idle_loop), so it sits below the handlers, and
// the run loop above them resumes a loop whose passes were counted before.
#include "cpu/m68ec020/tessel_core.h"

#include <cstring>

namespace {

// The idle probe's image: the record up to the reserved bytes of other models, less its first
// 64 bytes (the hooks and the instruction counter) and the cycle counter, and the access and
// fault records after those reserved bytes.
constexpr size_t part_a = 64, part_a_size = offsetof(tessel_core, icount) - part_a;
constexpr size_t part_b = offsetof(tessel_core, icount) + sizeof(int32_t),
                 part_b_size = offsetof(tessel_core, reserved_392) - part_b;
constexpr size_t part_c = offsetof(tessel_core, reserved_660),
                 part_c_size = offsetof(tessel_core, icache_tag) - part_c;
static_assert(part_a_size + part_b_size + part_c_size == tessel_core::idle_image_size);
static_assert(offsetof(tessel_core, instr_pc) >= part_a && offsetof(tessel_core, instr_pc) + 4 <= part_a + part_a_size);

// The differing bits of n bytes (a multiple of 4), folded together: a fixed number of loads
// with no branch, which the compiler lays out in vector registers.
template <size_t n> uint64_t difference(const uint8_t* a, const uint8_t* b) {
    static_assert(n % 4 == 0);
    uint64_t bits = 0;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        bits |= x ^ y;
    }
    if constexpr (n % 8 != 0) {
        uint32_t x, y;
        std::memcpy(&x, a + i, 4);
        std::memcpy(&y, b + i, 4);
        bits |= x ^ y;
    }
    return bits;
}

bool same_image(const uint8_t* self, const uint8_t* image) {
    return (difference<part_a_size>(self + part_a, image) |
            difference<part_b_size>(self + part_b, image + part_a_size) |
            difference<part_c_size>(self + part_c, image + part_a_size + part_b_size)) == 0;
}

void take_image(const uint8_t* self, uint8_t* image) {
    std::memcpy(image, self + part_a, part_a_size);
    std::memcpy(image + part_a_size, self + part_b, part_b_size);
    std::memcpy(image + part_a_size + part_b_size, self + part_c, part_c_size);
}

}  // namespace

// A run that starts at the head of the loop whose passes were last counted takes its image
// there at once, as if its branch had just probed: that branch is always the last instruction
// of a pass, and what is left of an instruction once its handler returns is the charge of its
// base cycles (and a trace, which a probe never sees). The image is of this state with instr_pc
// the branch's, which the next instruction sets before anything reads it; if the branch finds
// the core in that state again, the passes from it are those from here, each costing the
// base cycles of the opcode in ir more than the stretch from here to the branch.
void tessel_core::resume_idle_loop() {
    idle_probe& p = idle;
    if (!idle_loops || tracing || icount > INT32_MAX - 256) return;
    // Passes are counted only while more than one is left to run, so a run too short for two
    // passes of the loop, as in the slices a fast board timer makes, has no use for the image.
    if (icount <= 2 * p.last_pass_cycles) return;
    const int32_t base_cycles = opcode_cycles[ir & 0xffff];
    take_image(reinterpret_cast<const uint8_t*>(this), p.image);
    std::memcpy(p.image + (offsetof(tessel_core, instr_pc) - part_a), &p.last_branch, sizeof p.last_branch);
    p.head = pc;
    p.branch = p.last_branch;
    p.effects = side_effects;
    p.stage = 2;
    p.icount = icount + base_cycles;
    p.instructions = instruction_count;
}

// Called by a branch that jumped back by at most idle_reach bytes (or to itself), before the
// run loop charges its base cycles. If the core comes back to the same branch in exactly the
// state it had the last time, and in between wrote nothing and called no hook, then all it did
// depended only on that state and on memory it did not change: nothing outside the core acts
// inside a run, and direct pages have no side effects. Every further pass therefore does the
// same work to the same state at the same cost, and only the cycle and instruction counters
// tell the passes apart. The passes whose instructions would all still start with cycles left
// are counted at once (a pass ends with this branch, whose start sees the least cycles, and no
// instruction gives cycles back outside an exception); the rest runs as usual, so the run ends
// exactly where it would have.
//
// probe_idle_loop, inline in the branch, has found the same branch again with nothing written
// or called in between; this compares the state with the last one there.
void tessel_core::probe_idle_pass() {
    idle_probe& p = idle;
    if (!idle_loops || tracing) {
        p.stage = 0;
        return;
    }
    // Stage 2: the image is of the last probe. Stage 3: only its registers are, which is all
    // that a loop counting in a register keeps rewriting until they repeat.
    uint8_t* image_dar = p.image + (offsetof(tessel_core, dar) - part_a);
    if (p.stage >= 2 && difference<sizeof dar>(image_dar, reinterpret_cast<const uint8_t*>(dar)) != 0) {
        std::memcpy(image_dar, dar, sizeof dar);
        p.stage = 3;
        return;
    }
    const auto* self = reinterpret_cast<const uint8_t*>(this);
    if (p.stage == 2 && same_image(self, p.image)) {
        const int64_t pass_cycles = int64_t(p.icount) - icount;
        const uint64_t pass_instructions = instruction_count - p.instructions;
        if (pass_cycles > 0 && icount > pass_cycles) {
            const int64_t passes = (int64_t(icount) - 1) / pass_cycles;
            icount -= static_cast<int32_t>(passes * pass_cycles);
            instruction_count += static_cast<uint64_t>(passes) * pass_instructions;
            skipped_passes += static_cast<uint64_t>(passes);
            p.last_head = pc;
            p.last_branch = instr_pc;
            p.last_pass_cycles = static_cast<int32_t>(pass_cycles);
        }
    } else {
        take_image(self, p.image);
        p.stage = 2;
    }
    p.icount = icount;
    p.instructions = instruction_count;
}
