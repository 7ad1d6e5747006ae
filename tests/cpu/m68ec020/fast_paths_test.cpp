// The core's fast paths against the plain core, in lockstep: the same program on two machines,
// one with direct pages and idle-loop skipping and one with neither (with the direct pages only,
// where the idle loops are held alone), run with the same budgets;
// after every run the records (registers, flags, prefetch, cache, counters) must be the same,
// and at the end the memories and everything the hooks saw above the direct pages.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/paged_machine.h"
#include "tools/m68k_run/m68k_elf.h"

namespace {

using fast_setup = std::function<void(paged_machine&)>;

// Budgets from 1 to `largest` cycles, the same sequence for both machines.
struct budget_sequence {
    uint32_t state = 12345;
    int32_t largest;
    int32_t next() {
        state = state * 1103515245u + 12345u;
        return 1 + static_cast<int32_t>((state >> 8) % static_cast<uint32_t>(largest));
    }
};

// Runs both machines `runs` times (or until both end) after calling between(run) before each
// run on both; false at the first difference, reported against `what`.
bool run_in_lockstep(paged_machine& fast, paged_machine& plain, int runs, int32_t largest_budget,
                     const std::string& what, const std::function<void(paged_machine&, int)>& between = {}) {
    budget_sequence budgets{12345, largest_budget};
    for (int run = 0; run < runs && !(fast.finished && plain.finished); ++run) {
        const int32_t budget = budgets.next();
        if (between) {
            between(fast, run);
            between(plain, run);
        }
        const int64_t used_fast = fast.run(budget), used_plain = plain.run(budget);
        const int at = first_difference(fast.cpu, plain.cpu);
        if (at >= 0 || used_fast != used_plain || fast.finished != plain.finished) {
            ADD_FAILURE() << what << ": run " << run << " (budget " << budget << ") leaves the records different at byte "
                          << at << ", cycles used " << used_fast << " against " << used_plain;
            return false;
        }
    }
    if (fast.longs != plain.longs) {
        ADD_FAILURE() << what << ": the memories differ";
        return false;
    }
    if (fast.log != plain.log || fast.io_reads != plain.io_reads) {
        ADD_FAILURE() << what << ": the hooks saw " << fast.log.size() << " accesses against " << plain.log.size()
                      << ", " << fast.io_reads << " I/O reads against " << plain.io_reads;
        return false;
    }
    return true;
}

constexpr paged_machine::paths all_fast = paged_machine::all_paths, no_fast = paged_machine::no_paths;

}  // namespace

#if defined(IC_M68K_PROGRAMS)

// The compiled suite on m68k-run's memory map: the whole 16 MiB but the port page as direct
// pages, so the stack and every access of the program take the fast paths.
TEST(Ec020FastPaths, CompiledProgramsRunAsOnThePlainCore) {
    const char* programs[] = {"int_widths", "bits", "crc_hash", "sorting", "bytecode", "recursion",
                              "structs", "strings", "compare_sat", "fixed_point", "bench_frames"};
    constexpr uint32_t memory_bytes = 1u << 24;
    std::vector<uint8_t> image(memory_bytes);
    for (const char* program : programs) {
        for (const char* level : {"O0", "O2", "Os"}) {
            const std::string name = std::string(program) + "_" + level;
            const std::string path = std::string(IC_M68K_PROGRAMS) + "/" + name + ".elf";
            std::vector<uint8_t> file;
            uint32_t entry = 0;
            bool covers_vectors = false;
            std::string error;
            std::fill(image.begin(), image.end(), 0);
            ASSERT_TRUE(m68k_elf::read_file(path.c_str(), file)) << path;
            ASSERT_TRUE(m68k_elf::load(file, image.data(), image.size(), entry, covers_vectors, error)) << error;
            ASSERT_TRUE(covers_vectors) << name;

            const uint32_t paged = memory_bytes - (1u << tessel_core::page_bits);
            auto fast = std::make_unique<paged_machine>(memory_bytes, paged, all_fast);
            auto plain = std::make_unique<paged_machine>(memory_bytes, paged, no_fast);
            for (paged_machine* m : {fast.get(), plain.get()}) {
                for (uint32_t k = 0; k < memory_bytes / 4; ++k)
                    m->longs[k] = uint32_t(image[4 * k]) << 24 | image[4 * k + 1] << 16 | image[4 * k + 2] << 8 |
                                  image[4 * k + 3];
                m->active = m;
                m->cpu.reset();
            }
            EXPECT_TRUE(run_in_lockstep(*fast, *plain, 1 << 20, 20000, name));
            EXPECT_TRUE(fast->finished) << name << " did not reach its exit";
        }
    }
}

#endif

namespace {

// A few words of code at 0x1000 over the first 64 KiB as direct pages, the I/O long and the
// exit port above them; vectors lead to 0x3000, where the handlers are RTEs.
struct loop_case {
    const char* name;
    std::initializer_list<uint16_t> code;
    fast_setup setup;
    bool skips;   // whether the fast machine is expected to count passes without running them
    uint32_t ends_at = 0;   // where both machines end, for a case whose wait must end
    // Called before each run on both machines, after the interrupt line is set for it.
    std::function<void(paged_machine&, int)> between_runs = {};
};

constexpr uint32_t code_at = 0x1000, data_at = 0x2000, handlers_at = 0x3000;

void common_setup(paged_machine& m, const loop_case& c) {
    for (uint32_t v = 2; v < 64; ++v) m.poke32(4 * v, handlers_at);
    m.poke16(handlers_at, 0x4e73);  // rte
    m.poke_words(code_at, c.code);
    m.boot(code_at, 0x8000);
    m.cpu.int_mask = 0;
    if (c.setup) c.setup(m);
}

const loop_case loop_cases[] = {
    // The reference program's wait for the vertical blank.
    {"cmp.l abs.l,d2 then beq.s", {0xb4b9, 0x0000, 0x2000, 0x67f8},
     [](paged_machine& m) { m.poke32(data_at, 7); m.cpu.dar[2] = 7; }, true},
    {"tst.w (d16,a0) then bne.s", {0x4a68, 0x0010, 0x66fa},
     [](paged_machine& m) { m.poke32(data_at + 16, 0x00050000); m.cpu.dar[8] = data_at; }, true},
    {"btst #0,abs.w then beq.s", {0x0838, 0x0000, 0x2000, 0x67f8}, nullptr, true},
    {"bra.s to itself", {0x60fe}, nullptr, true},
    {"move.w (a0),d0 then beq.w", {0x3010, 0x6700, 0xfffc},
     [](paged_machine& m) { m.cpu.dar[8] = data_at; }, true},
    {"a wait in the cache", {0xb4b9, 0x0000, 0x2000, 0x67f8},
     [](paged_machine& m) { m.cpu.cacr = 1; }, true},
    // Reads with a side effect are never skipped: every one reaches the hook.
    {"tst.w of the I/O long then bne.s", {0x4a79, 0x00ff, 0xfe02, 0x66f8}, nullptr, false},
    {"a loop that writes", {0x3080, 0x60fc}, [](paged_machine& m) { m.cpu.dar[8] = data_at; }, false},
    {"a counting loop", {0x5380, 0x66fc}, [](paged_machine& m) { m.cpu.dar[0] = 0x7fffffff; }, false},
    {"a loop that changes the flags and back", {0x4480, 0x60fc}, [](paged_machine& m) { m.cpu.dar[0] = 5; }, false},
    {"a traced wait", {0x60fe}, [](paged_machine& m) { m.cpu.t1_flag = 0x8000; }, false},
    // A routine for the block at the loop's head does something the record does not show.
    {"a wait through a block routine", {0x4e71, 0x60fc},
     [](paged_machine& m) {
         m.cpu.block_lookup = [](uint32_t pc) -> tessel_block_routine {
             if (pc != code_at) return nullptr;
             return [](tessel_core& c) {
                 ++paged_machine::active->io_reads;
                 c.pc += 2;
                 c.icount -= 2;
             };
         };
     },
     false},
    // The wait ends when an interrupt between runs changes the long it compares.
    {"a wait that an interrupt ends", {0xb4b9, 0x0000, 0x2000, 0x67f8, 0x60fe},
     [](paged_machine& m) {
         m.poke_words(handlers_at + 0x100, {0x52b9, 0x0000, 0x2000, 0x4e73});  // addq.l #1,$2000; rte
         m.poke32(4 * 26, handlers_at + 0x100);
     },
     true, code_at + 8},
    // The wait ends when the long it compares changes between runs from outside the core,
    // whichever instruction of the loop the run then starts at.
    {"a wait that a write between runs ends", {0xb4b9, 0x0000, 0x2000, 0x67f8, 0x60fe},
     [](paged_machine& m) { m.poke32(data_at, 7); m.cpu.dar[2] = 7; }, true, code_at + 8,
     [](paged_machine& m, int run) {
         if (run == 200) m.poke32(data_at, 8);
     }},
    // A loop that loads a long which the outside changes between runs and changes back.
    {"move.l abs.l,d1 then bra.s, the long changed between runs", {0x2239, 0x0000, 0x2000, 0x60f8},
     nullptr, true, 0,
     [](paged_machine& m, int run) {
         if (run == 120) m.poke32(data_at, 3);
         if (run == 121) m.poke32(data_at, 0);
     }},
};

}  // namespace

TEST(Ec020FastPaths, IdleLoopsRunAsOnThePlainCore) {
    for (const loop_case& c : loop_cases) {
        for (int32_t largest : {7, 60, 2000}) {
            auto fast = std::make_unique<paged_machine>(1u << 24, 0x10000, all_fast);
            auto plain = std::make_unique<paged_machine>(1u << 24, 0x10000, paged_machine::paths{true, false});
            common_setup(*fast, c);
            common_setup(*plain, c);
            // Level 2 is raised for one run, a third of the way in; only the interrupt row's
            // handler does more than return.
            auto between = [&c](paged_machine& m, int run) {
                if (run == 100) m.cpu.set_line_state(2, 1);
                if (run == 101) m.cpu.set_line_state(2, 0);
                if (c.between_runs) c.between_runs(m, run);
            };
            const std::string what = std::string(c.name) + ", budgets up to " + std::to_string(largest);
            EXPECT_TRUE(run_in_lockstep(*fast, *plain, 300, largest, what, between));
            if (largest == 2000) {
                EXPECT_EQ(fast->cpu.skipped_passes > 0, c.skips) << what;
            }
            EXPECT_EQ(plain->cpu.skipped_passes, 0u) << what;
            if (c.ends_at) {
                EXPECT_EQ(fast->cpu.pc, c.ends_at) << what;
            }
        }
    }
}

namespace {

// Accesses at the edges of the direct pages: the first 64 KiB are direct, the next 64 KiB
// only behind the hooks.
struct edge_case {
    const char* name;
    uint32_t origin;
    std::initializer_list<uint16_t> code;
    fast_setup setup;
};

const edge_case edge_cases[] = {
    // move.l #$12345678,d0 with its immediate across the end of a page, then nops.
    {"an immediate across a page end", 0x1ffa, {0x203c, 0x1234, 0x5678, 0x4e71, 0x4e71, 0x60f4}, nullptr},
    {"an opcode at the last word of a page", 0x4ffe, {0x4e71, 0x5280, 0x60fa}, nullptr},
    // move.l (a0),d1 / move.l d1,(a1) / addq.l #1,a0 / addq.l #1,a1, around the end of the
    // direct pages: reads and writes split over a direct page and a hooked one.
    {"longs across the end of the direct pages", 0x1000, {0x2210, 0x2281, 0x5288, 0x5289, 0x60f6},
     [](paged_machine& m) {
         m.cpu.dar[8] = 0xfff8;
         m.cpu.dar[9] = 0xfffa;
         for (uint32_t a = 0xfff0; a < 0x10020; a += 4) m.poke32(a, a * 0x01000193u);
     }},
    // move.w (d16,pc),d0 / move.b (d8,pc,d1.w),d2 / addq.w #1,d1 / bra.s back.
    {"PC-relative reads", 0x1000, {0x303a, 0x0100, 0x143b, 0x1000, 0x5241, 0x60f4},
     [](paged_machine& m) { m.poke32(0x1100, 0xa1b2c3d4); }},
    {"code behind the hooks", 0x10100, {0x5280, 0x4ef9, 0x0000, 0x1000},
     [](paged_machine& m) { m.poke_words(0x1000, {0x5281, 0x4ef9, 0x0001, 0x0100}); }},
    {"the cache on", 0x1ff8, {0x5280, 0x5281, 0x5282, 0x5283, 0x5284, 0x60f4}, [](paged_machine& m) { m.cpu.cacr = 1; }},
    {"the cache frozen", 0x1ff8, {0x5280, 0x5281, 0x5282, 0x5283, 0x5284, 0x60f4}, [](paged_machine& m) { m.cpu.cacr = 3; }},
    // A jump to an odd address: the address error and its frame on the direct pages.
    {"a fetch at an odd address", 0x1000, {0x4ef9, 0x0000, 0x1001}, nullptr},
    // The same with the address error's vector odd too: address errors one after the other,
    // their frames going down from the hooked memory into the direct pages and over their page
    // ends, on a stack at an odd address and on one at a word between two longs.
    {"address errors over and over, an odd stack", 0x1000, {0x4ef9, 0x0000, 0x1001},
     [](paged_machine& m) {
         m.poke32(4 * 3, 0x2003);
         m.cpu.dar[15] = 0x10a03;
     }},
    {"address errors over and over, a stack between longs", 0x1000, {0x4ef9, 0x0000, 0x1001},
     [](paged_machine& m) {
         m.poke32(4 * 3, 0x2003);
         m.cpu.dar[15] = 0x10a02;
     }},
};

}  // namespace

TEST(Ec020FastPaths, PageEdgesRunAsOnThePlainCore) {
    for (const edge_case& c : edge_cases) {
        auto fast = std::make_unique<paged_machine>(0x20000, 0x10000, all_fast);
        auto plain = std::make_unique<paged_machine>(0x20000, 0x10000, no_fast);
        for (paged_machine* m : {fast.get(), plain.get()}) {
            for (uint32_t v = 2; v < 64; ++v) m->poke32(4 * v, handlers_at);
            m->poke16(handlers_at, 0x60fe);  // every exception ends in a loop
            m->poke_words(c.origin, c.code);
            m->boot(c.origin, 0x8000);
            if (c.setup) c.setup(*m);
        }
        EXPECT_TRUE(run_in_lockstep(*fast, *plain, 400, 50, c.name));
    }
}
