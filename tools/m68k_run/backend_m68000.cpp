// The 68000 backend: the sound CPU's 16-bit bus with lane masks over the flat memory.
#include "cpu/m68000/m68000_device.h"
#include "m68k_run.h"

namespace {

class m68000_backend : public cpu_backend {
public:
    explicit m68000_backend(flat_memory& m) : memory(m) {
        cpu.bus.read = read;
        cpu.bus.write = write;
        cpu.bus.user = reinterpret_cast<uint64_t>(this);
        cpu.start();
    }
    void reset() override {
        cpu.reset();
        out_halves = 0;
        exit_low_first = false;
    }
    int64_t run(int32_t cycles) override {
        const int64_t owed_before = cpu.cycles_owed;
        removed = 0;
        cpu.cycles_left = cycles;
        cpu.run();
        // The budget was taken away in the middle of the instruction that ended the run;
        // finish that one instruction so the registers show its result.
        if (memory.finished && cpu.resume_point != 0) {
            cpu.cycles_left = finish_budget;
            m68000_device::resume_handler_table[cpu.state_index](cpu);
            removed -= finish_budget - cpu.cycles_left;
            cpu.cycles_left = 0;
        }
        return int64_t(cycles) - removed + int64_t(cpu.cycles_owed) - owed_before;
    }
    void registers(uint32_t out[18]) const override {
        for (int i = 0; i < 15; ++i) out[i] = cpu.regs[i];
        out[15] = cpu.regs[cpu.sp_index];
        out[16] = cpu.sr;
        out[17] = cpu.pc - 2;   // pc runs two bytes ahead of the next opcode at a boundary
    }

private:
    static constexpr int32_t finish_budget = 1000;

    static uint16_t read(uint64_t user, uint32_t address, uint16_t) {
        const auto* self = reinterpret_cast<const m68000_backend*>(user);
        // Interrupt acknowledges (bit 24) never come: nothing raises a line.
        return static_cast<uint16_t>(self->memory.read16(address & 0xfffffe));
    }

    static void write(uint64_t user, uint32_t address, uint16_t data, uint16_t lane_mask) {
        auto* self = reinterpret_cast<m68000_backend*>(user);
        flat_memory& mem = self->memory;
        const uint32_t a = address & 0xfffffe;
        // The output port takes a long, which this bus delivers as two words in either order.
        if ((a & ~2u) == flat_memory::out_port) {
            if (lane_mask & 0xff00) mem.store8(a, data >> 8);
            if (lane_mask & 0x00ff) mem.store8(a + 1, data);
            self->out_halves |= a == flat_memory::out_port ? 1u : 2u;
            if (self->out_halves == 3) {
                self->out_halves = 0;
                mem.write(flat_memory::out_port, 4, mem.read32(flat_memory::out_port));
            }
        } else if (a == flat_memory::exit_port + 2 && lane_mask == 0xffff) {
            // The low half of a long for the exit port: its low byte is the status, whether the
            // high half (which ends the run) came before it or comes next.
            mem.store8(a, data >> 8);
            mem.store8(a + 1, data);
            if (mem.finished) mem.exit_status = data & 0xff;
            else self->exit_low_first = true;
        } else if (a == flat_memory::exit_port && lane_mask == 0xffff && self->exit_low_first) {
            mem.store8(a, data >> 8);
            mem.store8(a + 1, data);
            mem.write(flat_memory::exit_port, 4, mem.read32(flat_memory::exit_port));
        } else if (lane_mask == 0xffff) {
            mem.write(a, 2, data);
        } else if (lane_mask & 0xff00) {
            mem.write(a, 1, data >> 8);
        } else {
            mem.write(a + 1, 1, data & 0xff);
        }
        // The exit port ends the run; the budget taken away is not counted as used.
        if (mem.finished && self->cpu.cycles_left > 0) {
            self->removed += self->cpu.cycles_left;
            self->cpu.cycles_left = 0;
        }
    }

    flat_memory& memory;
    m68000_device cpu;
    uint32_t out_halves = 0;
    bool exit_low_first = false;
    int64_t removed = 0;
};

const bool registered = register_backend(
    "68000", [](flat_memory& m) -> std::unique_ptr<cpu_backend> { return std::make_unique<m68000_backend>(m); });

}  // namespace
