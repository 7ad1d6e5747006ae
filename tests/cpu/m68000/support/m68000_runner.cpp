#include "m68000_runner.h"

#include <cstdio>

#include "m68000_test_machine.h"

std::string m68000_register_line(const m68000_device& d) {
    std::string s;
    char b[24];
    for (int i = 0; i < 16; ++i) {
        uint32_t v = i < 15 ? d.regs[i] : d.regs[d.sp_index];
        std::snprintf(b, sizeof b, "%s%c%d=%08X", i ? " " : "", i < 8 ? 'D' : 'A', i & 7, v);
        s += b;
    }
    // pc is two past the next opcode at an instruction boundary.
    std::snprintf(b, sizeof b, " SR=%04X", d.sr);
    s += b;
    std::snprintf(b, sizeof b, " PC=%08X", d.pc - 2);
    s += b;
    return s;
}

m68000_run_result m68000_run_image(const std::vector<uint8_t>& image, uint64_t cycle_limit) {
    m68000_test_machine m;
    for (size_t i = 0; i < image.size() && i < m.mem.size(); ++i) m.mem[i] = image[i];
    m.dev().reset();
    m68000_run_result r;
    const int32_t slice = 1000;
    while (!m.stopped && r.cycles < cycle_limit) {
        m.run(slice);
        r.cycles += slice;
    }
    // Finish the instruction that wrote to the stop port, and only that one.
    m68000_device& d = m.dev();
    if (d.resume_point != 0) {
        d.cycles_left = 1000;
        call_resume(d);
        d.cycles_left = 0;
    }
    r.stopped = m.stopped;
    r.lines = m.out_lines;
    r.lines.push_back(m68000_register_line(m.dev()));
    return r;
}
