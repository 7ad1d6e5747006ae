/*
 * Serves the core's bus callbacks from a byte array and logs each one. The static hooks find their
 * bus through the shared active pointer, which attach sets; boot and run attach again first, so
 * several machines can take turns.
 */
#include "trace_bus.h"

trace_bus* trace_bus::active = nullptr;
tessel_core* trace_bus::active_core = nullptr;

trace_bus::trace_bus() : ram(1u << 24, 0) {}

trace_bus::~trace_bus() {
    // A bus attached later must stay active when an older one is destroyed.
    if (active == this) {
        active = nullptr;
        active_core = nullptr;
    }
}

void trace_bus::attach(tessel_core& core) {
    active = this;
    active_core = &core;
    core.bus_read = &read_hook;
    core.bus_write = &write_hook;
    core.bus_program_read = &program_hook;
}

void trace_bus::note(const bus_access& e) {
    // Drops records left over from a log the test cleared, so both lists keep matching indexes.
    records.resize(log.size());
    records.push_back(active_core ? access_record{active_core->access_fc, active_core->access_rw, active_core->access_size}
                                  : access_record{});
    log.push_back(e);
}

uint32_t trace_bus::read_hook(uint32_t address, uint32_t lane_mask) {
    const uint32_t value = active->peek32(address);
    active->note({address, lane_mask, value & lane_mask, access_kind::read});
    return value;
}

void trace_bus::write_hook(uint32_t address, uint32_t data, uint32_t lane_mask) {
    active->note({address, lane_mask, data, access_kind::write});
    for (int lane = 0; lane < 4; ++lane) {
        const uint32_t shift = 24 - 8 * lane;
        // Lane 0 is the top byte at the lowest address: mask 0x00ff0000 writes only address + 1.
        if ((lane_mask >> shift) & 0xff) active->poke8(address + lane, data >> shift);
    }
}

uint32_t trace_bus::program_hook(uint32_t address) {
    const uint32_t value = active->peek32(address);
    active->note({address, 0xffffffff, value, access_kind::program});
    return value;
}

ec020_machine::ec020_machine() {
    bus.attach(cpu);
    cpu.start();
    // Every handler is a run of TRAPV (4 cycles, nothing else while V is clear), so a test
    // can let the core continue after an exception.
    for (uint32_t v = 2; v < 256; ++v) {
        bus.poke32(v * 4, handler(v));
        for (uint32_t a = 0; a < 0x100; a += 2) bus.poke16(handler(v) + a, 0x4e76);
    }
}

void ec020_machine::boot(uint32_t pc, uint32_t ssp) {
    bus.attach(cpu);
    bus.poke32(0, ssp);
    bus.poke32(4, pc);
    cpu.reset();
    cpu.icount = 4;
    cpu.run();
    bus.log.clear();
}

int ec020_machine::run(int budget) {
    bus.attach(cpu);
    cpu.icount = budget;
    cpu.run();
    // icount can end below zero: a 2-cycle instruction on budget 1 leaves -1 and returns 2.
    return budget - cpu.icount;
}
