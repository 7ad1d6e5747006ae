// The 68EC020 backend: the core's long-word bus with lane masks over the flat memory. The
// core reads and writes a copy of the memory held as big-endian longs, every page of which it
// reaches directly except the writes of the last page, which holds the ports; the flat memory
// itself then only sees those writes.
#include <bit>
#include <vector>

#include "cpu/m68ec020/tessel_core.h"
#include "m68k_run.h"

namespace {

class ec020_backend : public cpu_backend {
public:
    explicit ec020_backend(flat_memory& m) {
        memory = &m;
        active = &cpu;
        longs.resize(flat_memory::size / 4);
        const uint8_t* bytes = m.ram.data();
        for (uint32_t k = 0; k < longs.size(); ++k, bytes += 4)
            longs[k] = uint32_t(bytes[0]) << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3];
        cpu.bus_read = [](uint32_t a, uint32_t) { return longs[(a & 0xffffff) >> 2]; };
        cpu.bus_program_read = [](uint32_t a) { return longs[(a & 0xffffff) >> 2]; };
        cpu.bus_write = [](uint32_t a, uint32_t data, uint32_t mask) {
            uint32_t& l = longs[(a & 0xffffff) >> 2];
            l = (l & ~mask) | (data & mask);
            // An aligned access: its start is the first lane written, its size the lanes.
            const int lead = std::countl_zero(mask) / 8, trail = std::countr_zero(mask) / 8;
            const int bytes = 4 - lead - trail;
            memory->write(a + lead, bytes, (data & mask) >> (8 * trail));
            // The exit port ends the run after this instruction; the cycles taken away to end
            // it are not counted as used.
            if (memory->finished && active->icount > 0) {
                removed += active->icount;
                active->icount = 0;
            }
        };
        const uint32_t last = tessel_core::page_count - 1;
        cpu.map_pages(0, last, longs.data(), longs.data());
        cpu.map_pages(last, 1, longs.data() + last * tessel_core::page_longs, nullptr);
        cpu.start();
    }
    void reset() override { cpu.reset(); }
    int64_t run(int32_t cycles) override {
        cpu.icount = cycles;
        removed = 0;
        cpu.run();
        return static_cast<int64_t>(cycles) - cpu.icount - removed;
    }
    void registers(uint32_t out[18]) const override {
        for (int i = 0; i < 16; ++i) out[i] = cpu.dar[i];
        out[16] = cpu.get_sr();
        out[17] = cpu.pc;
    }
    void set_fast_paths(bool on) override {
        cpu.set_direct_pages(on);
        cpu.idle_loops = on;
    }
    uint64_t instructions() const override { return cpu.instruction_count; }

private:
    static inline flat_memory* memory = nullptr;
    static inline tessel_core* active = nullptr;
    static inline int64_t removed = 0;
    static inline std::vector<uint32_t> longs;
    tessel_core cpu;
};

const bool registered = register_backend(
    "68ec020", [](flat_memory& m) -> std::unique_ptr<cpu_backend> { return std::make_unique<ec020_backend>(m); });

}  // namespace
