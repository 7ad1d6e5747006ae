// m68k-run: runs a big-endian m68k ELF program on one of the project's CPU cores over a flat
// 16 MiB memory with two output ports. Each CPU core is a backend in its own source file that
// registers itself by name (the --cpu value).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

// Flat memory with the harness's ports: a long written at 0xffff00 prints "out 0x%08X"; any
// write at 0xffff04 ends the run with status (value & 0xff).
class flat_memory {
public:
    static constexpr uint32_t size = 1u << 24;
    static constexpr uint32_t out_port = 0xffff00;
    static constexpr uint32_t exit_port = 0xffff04;

    flat_memory() : ram(size, 0) {}

    uint32_t read8(uint32_t a) const { return ram[a & 0xffffff]; }
    uint32_t read16(uint32_t a) const { return read8(a) << 8 | read8(a + 1); }
    uint32_t read32(uint32_t a) const { return read16(a) << 16 | read16(a + 2); }
    void store8(uint32_t a, uint32_t v) { ram[a & 0xffffff] = static_cast<uint8_t>(v); }

    // One write of `size_bytes` (1, 2 or 4) at `address`: stored, then given to the ports.
    void write(uint32_t address, int size_bytes, uint32_t value);

    std::vector<uint8_t> ram;
    bool finished = false;
    int exit_status = 0;
};

class cpu_backend {
public:
    virtual ~cpu_backend() = default;
    // Resets the CPU; it then takes its stack pointer and PC from addresses 0 and 4.
    virtual void reset() = 0;
    // Runs about `cycles` cycles (stopping early once memory.finished is set) and returns
    // the cycles used.
    virtual int64_t run(int32_t cycles) = 0;
    // D0-D7, A0-A7, SR, PC.
    virtual void registers(uint32_t out[18]) const = 0;
    // A core with fast paths runs without them when told so (the plain interpreter they must
    // match); instructions() counts the instructions it started, 0 for a core that keeps no count.
    virtual void set_fast_paths(bool) {}
    virtual uint64_t instructions() const { return 0; }
};

using backend_factory = std::unique_ptr<cpu_backend> (*)(flat_memory& memory);

// Backends call this from a static initialiser in their own source file.
bool register_backend(const char* name, backend_factory make);
