// ORI fixtures shared by the ORI and split-run tests: one instruction per form at
// 0x1000 with its operand, and the bus traffic it must make.
#pragma once

#include <vector>

#include "m68000_test_machine.h"

constexpr uint32_t ori_at = 0x1000;

enum class ea { d, ai, pi, pd, di, ix_w, ix_l, aw, al };

struct ori_form {
    uint16_t state;
    int size;   // 1, 2, 4
    ea mode;
    int cycles;
};

extern const ori_form ori_forms[27];
const char* ea_name(ea m);

// 256 KiB of memory holds every address the fixtures use.
constexpr uint32_t small_memory = 1u << 18;

struct ori_fixture {
    m68000_test_machine m{small_memory};
    uint32_t ea_addr = 0;   // operand address
    uint32_t next = 0;      // address of the next instruction
    std::vector<bus_event> want;
};

// ORI.<size> #imm,<mode> (register 0, index D1; immediates 0x81, 0x8001, 0x80000001;
// operands 0x12, 0x1234, 0x12345678), SR 0x2013, SSP 0x8000, next instructions ORI.B #0,D0.
void build_ori(ori_fixture& f, const ori_form& o);
