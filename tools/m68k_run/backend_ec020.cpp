// The 68EC020 backend: the core's long-word bus with lane masks over the flat memory.
#include <bit>

#include "cpu/m68ec020/tessel_core.h"
#include "m68k_run.h"

namespace {

class ec020_backend : public cpu_backend {
public:
    explicit ec020_backend(flat_memory& m) {
        memory = &m;
        active = &cpu;
        cpu.bus_read = [](uint32_t a, uint32_t) { return memory->read32(a); };
        cpu.bus_program_read = [](uint32_t a) { return memory->read32(a); };
        cpu.bus_write = [](uint32_t a, uint32_t data, uint32_t mask) {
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

private:
    static inline flat_memory* memory = nullptr;
    static inline tessel_core* active = nullptr;
    static inline int64_t removed = 0;
    tessel_core cpu;
};

const bool registered = register_backend(
    "68ec020", [](flat_memory& m) -> std::unique_ptr<cpu_backend> { return std::make_unique<ec020_backend>(m); });

}  // namespace
