// A core over a memory of big-endian longs, for holding the fast paths against the plain
// core: the memory's first `paged_bytes` are handed to the core as direct pages, the rest only
// through the hooks. The hooks log every access above the direct pages, count the reads of an
// I/O long (a read with a side effect that its value does not show), and end the run at a
// write to the exit port, as m68k-run does. The hooks carry no user pointer, so each run attaches
// the machine that runs.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "cpu/m68ec020/tessel_core.h"
#include "support/trace_bus.h"

struct paged_machine {
    static constexpr uint32_t io_address = 0xfffe00;
    static constexpr uint32_t io_value = 0x00010001;
    static constexpr uint32_t exit_port = 0xffff04;

    // Which of the core's fast paths the machine takes.
    struct paths {
        bool direct_pages, idle_loops;
    };
    static constexpr paths all_paths{true, true}, no_paths{false, false};

    paged_machine(uint32_t memory_bytes, uint32_t paged_bytes, paths taken)
        : longs(memory_bytes / 4), paged(paged_bytes) {
        cpu.bus_read = read_hook;
        cpu.bus_write = write_hook;
        cpu.bus_program_read = program_hook;
        cpu.map_pages(0, paged_bytes >> tessel_core::page_bits, longs.data(), longs.data());
        cpu.set_direct_pages(taken.direct_pages);
        cpu.idle_loops = taken.idle_loops;
        cpu.start();
    }
    paged_machine(const paged_machine&) = delete;
    paged_machine& operator=(const paged_machine&) = delete;

    void poke16(uint32_t a, uint32_t v) {
        uint32_t& l = longs[a >> 2];
        const uint32_t shift = a & 2 ? 0 : 16;
        l = (l & ~(0xffffu << shift)) | (v & 0xffff) << shift;
    }
    void poke32(uint32_t a, uint32_t v) { longs[a >> 2] = v; }
    void poke_words(uint32_t a, std::initializer_list<uint16_t> words) {
        for (uint16_t w : words) { poke16(a, w); a += 2; }
    }
    uint32_t peek32(uint32_t a) const { return longs[a >> 2]; }

    // Resets the core and runs the reset: SSP and PC from 0 and 4.
    void boot(uint32_t pc, uint32_t ssp) {
        poke32(0, ssp);
        poke32(4, pc);
        active = this;
        cpu.reset();
        cpu.icount = 4;
        cpu.run();
    }
    // One run with this budget; the cycles used, less those an exit took away.
    int64_t run(int32_t budget) {
        active = this;
        removed = 0;
        cpu.icount = budget;
        cpu.run();
        return int64_t(budget) - cpu.icount - removed;
    }

    std::vector<uint32_t> longs;
    uint32_t paged;
    uint32_t io_reads = 0;
    bool finished = false;
    int32_t removed = 0;
    std::vector<bus_access> log;   // accesses through the hooks above the direct pages
    tessel_core cpu;

    static inline paged_machine* active = nullptr;

    uint32_t long_at(uint32_t a) const { return a < longs.size() * 4 ? longs[a >> 2] : 0; }
    static uint32_t read_hook(uint32_t address, uint32_t lane_mask) {
        paged_machine& m = *active;
        if (address == io_address) ++m.io_reads;
        const uint32_t v = address == io_address ? io_value : m.long_at(address);
        if (address >= m.paged) m.log.push_back({address, lane_mask, v & lane_mask, access_kind::read});
        return v;
    }
    static uint32_t program_hook(uint32_t address) {
        paged_machine& m = *active;
        const uint32_t v = m.long_at(address);
        if (address >= m.paged) m.log.push_back({address, 0xffffffff, v, access_kind::program});
        return v;
    }
    static void write_hook(uint32_t address, uint32_t data, uint32_t lane_mask) {
        paged_machine& m = *active;
        if (address < m.longs.size() * 4) {
            uint32_t& l = m.longs[address >> 2];
            l = (l & ~lane_mask) | (data & lane_mask);
        }
        if (address >= m.paged) m.log.push_back({address, lane_mask, data, access_kind::write});
        if (address == (exit_port & ~3u) && !m.finished) {
            m.finished = true;
            if (m.cpu.icount > 0) {
                m.removed = m.cpu.icount;
                m.cpu.icount = 0;
            }
        }
    }
};

// The first byte at which two cores' records differ (hooks, counters and all), or -1.
inline int first_difference(const tessel_core& a, const tessel_core& b) {
    const auto* pa = reinterpret_cast<const uint8_t*>(&a);
    const auto* pb = reinterpret_cast<const uint8_t*>(&b);
    for (size_t i = 0; i < tessel_core::image_size; ++i)
        if (pa[i] != pb[i]) return static_cast<int>(i);
    return -1;
}
