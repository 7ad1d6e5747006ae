/*
 * Pins down the first 1840 bytes of the CPU object, which double as its saved-state image, and the
 * rules for loading one. The tests check field offsets and start values, then save an image, load
 * it into another machine, and patch single fields to see that a bad image is refused without side
 * effects. The last test loads marked reserved bytes and steps through a short program to show
 * that recording bus accesses leaves them alone. Since images are patched at struct offsets,
 * moving a field changes the saved format as well.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "base/state_io.h"
#include "support/trace_bus.h"

// The offsets are those of the saved image, so a field added or resized inside the record shifts
// everything behind it. The cache arrays show the arithmetic: 128 tags of 4 bytes take 688 to
// 1200, 128 data longs reach 1712, and 128 valid bytes end at 1840, where state that is not saved
// begins.
TEST(Ec020Layout, RecordOffsets) {
    struct field { size_t got, want; const char* name; };
    const field fields[] = {
        {offsetof(tessel_core, instruction_count), 8, "instruction_count"},
        {offsetof(tessel_core, cpu_type), 68, "cpu_type"},
        {offsetof(tessel_core, dar), 72, "dar"},
        {offsetof(tessel_core, sp_bank), 144, "sp_bank"},
        {offsetof(tessel_core, ir), 192, "ir"},
        {offsetof(tessel_core, t1_flag), 208, "t1_flag"},
        {offsetof(tessel_core, c_flag), 240, "c_flag"},
        {offsetof(tessel_core, run_mode), 272, "run_mode"},
        {offsetof(tessel_core, cycle_constants), 288, "cycle_constants"},
        {offsetof(tessel_core, icount), 328, "icount"},
        {offsetof(tessel_core, nmi_pending), 360, "nmi_pending"},
        {offsetof(tessel_core, opcode_states), 368, "opcode_states"},
        {offsetof(tessel_core, access_fc), 662, "access_fc"},
        {offsetof(tessel_core, fault_size), 678, "fault_size"},
        {offsetof(tessel_core, icache_tag), 688, "icache_tag"},
        {offsetof(tessel_core, icache_data), 1200, "icache_data"},
        {offsetof(tessel_core, icache_valid), 1712, "icache_valid"},
        {tessel_core::image_size, 1840, "size"},
        {offsetof(tessel_core, read_page), 1840, "run-time state after the record"},
    };
    for (const auto& f : fields) EXPECT_EQ(f.got, f.want) << f.name;
}

TEST(Ec020Layout, StartSetsUpTheModel) {
    tessel_core c;
    EXPECT_EQ(c.irq_line_mixer, 1);
    EXPECT_EQ(c.icount, 0);
    c.start();
    EXPECT_EQ(c.cpu_type, 8u);
    // The mask keeps T1, T0, S, M, the three interrupt mask bits and X, N, Z, V, C; bit 11 and
    // bits 7-5 drop out.
    EXPECT_EQ(c.sr_mask, 0xf71fu);
    EXPECT_EQ(c.reset_cycles, 518u);
    // load_state accepts only these constants and this reset cycle count, so a change here also
    // makes earlier images unloadable.
    const int32_t constants[8] = {-2, 0, 0, 4, 0, 4, 4, 1};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(c.cycle_constants[i], constants[i]) << i;
    EXPECT_EQ(c.opcode_states, tessel_core::opcode_state_table);
    EXPECT_EQ(c.exception_cycles[4], 20);
}

TEST(Ec020Layout, StateImageLeavesOutHooksAndTablePointers) {
    ec020_machine m;
    m.boot();
    m.cpu.dar[3] = 0x12345678;
    m.cpu.icache_data[5] = 0xcafef00d;
    state_writer w;
    m.cpu.save_state(w);
    ASSERT_EQ(w.bytes.size(), 1840u);
    // Host pointers mean nothing to another process, so they are written as zeros.
    // instruction_count, at offset 8, lies inside this range too.
    for (size_t i = 0; i < 64; ++i) EXPECT_EQ(w.bytes[i], 0) << "hook byte " << i;
    for (size_t i = 368; i < 392; ++i) EXPECT_EQ(w.bytes[i], 0) << "table byte " << i;

    ec020_machine other;
    // A different value beforehand, so that the match after the load can only come from the image.
    other.cpu.dar[3] = 1;
    state_reader r(w.bytes.data(), w.bytes.size());
    char msg[128] = "";
    ASSERT_TRUE(other.cpu.load_state(r, msg, sizeof msg)) << msg;
    EXPECT_EQ(other.cpu.dar[3], 0x12345678u);
    EXPECT_EQ(other.cpu.icache_data[5], 0xcafef00du);
    EXPECT_EQ(other.cpu.pc, m.cpu.pc);
    EXPECT_NE(other.cpu.bus_read, nullptr);  // hooks of the running object are kept
    // The image holds zeros here, so the load must leave the pointer set to the table rather than
    // copy those bytes.
    EXPECT_EQ(other.cpu.opcode_states, tessel_core::opcode_state_table);
}

TEST(Ec020Layout, CraftedStateIsRefusedWithNothingChanged) {
    // Each row breaks one 32-bit field of an otherwise good image. Flags are held as bit values,
    // so S may be 0 or 4, and both 8 and 5 are refused. Interrupt level and mask are held in place
    // at bits 10-8: 0x900 and 0x800 are out of range, while level 0x300 is in range but
    // contradicts the idle interrupt lines.
    struct bad_case { size_t offset; uint32_t value; const char* what; };
    const bad_case cases[] = {
        {offsetof(tessel_core, s_flag), 8, "supervisor flag"},
        {offsetof(tessel_core, s_flag), 5, "supervisor flag"},
        {offsetof(tessel_core, m_flag), 6, "master flag"},
        {offsetof(tessel_core, int_level), 0x900, "interrupt level"},
        {offsetof(tessel_core, int_level), 0x300, "interrupt level"},  // no line asserted
        {offsetof(tessel_core, int_mask), 0x800, "interrupt mask"},
        {offsetof(tessel_core, ir), 0x10000, "opcode register"},
        {offsetof(tessel_core, cpu_type), 4, "CPU model"},
        {offsetof(tessel_core, run_mode), 7, "run mode"},
        // The 68EC020's constants are -2, 0, 0, 4, 0, 4, 4, 1 and its reset takes 518 cycles;
        // any other value is another model's, or a crafted one.
        {offsetof(tessel_core, cycle_constants) + 2 * 4, uint32_t(-1'000'000), "cycle constants"},
        {offsetof(tessel_core, cycle_constants), 0, "cycle constants"},
        {offsetof(tessel_core, cycle_constants) + 7 * 4, 2, "cycle constants"},
        {offsetof(tessel_core, reset_cycles), 0, "reset cycle count"},
        {offsetof(tessel_core, reset_cycles), 0x7fffffff, "reset cycle count"},
        {offsetof(tessel_core, reset_pending), 1, "pending reset"},
    };
    ec020_machine m;
    m.boot();
    state_writer w;
    m.cpu.save_state(w);
    for (const auto& bc : cases) {
        std::vector<uint8_t> image = w.bytes;
        std::memcpy(image.data() + bc.offset, &bc.value, 4);
        ec020_machine target;
        target.cpu.dar[0] = 0xdeadbeef;
        // This snapshot is the raw object, hooks and table pointers included, so a refused load
        // may not even clear those. It has to be taken after dar[0] is marked, or the comparison
        // below would fail.
        std::vector<uint8_t> before(reinterpret_cast<uint8_t*>(&target.cpu),
                                    reinterpret_cast<uint8_t*>(&target.cpu) + 1840);
        state_reader r(image.data(), image.size());
        char msg[128] = "";
        EXPECT_FALSE(target.cpu.load_state(r, msg, sizeof msg)) << bc.what;
        // The message must name the field, so a row that is refused for some other reason does not
        // pass.
        EXPECT_NE(std::string(msg).find(bc.what), std::string::npos) << msg;
        EXPECT_EQ(0, std::memcmp(before.data(), &target.cpu, 1840)) << bc.what;
    }
    // A truncated image, 100 of 1840 bytes, is refused as well.
    state_reader short_reader(w.bytes.data(), 100);
    char msg[128] = "";
    EXPECT_FALSE(m.cpu.load_state(short_reader, msg, sizeof msg));
}

// Each access leaves its function code, direction and size in the record, written in one
// store with the reserved bytes on either side, which a loaded state may hold as anything:
// after the load, every kind of access in both states must leave them as loaded.
TEST(Ec020Layout, LoadedReservedBytesBesideTheAccessRecordSurviveEveryAccess) {
    ec020_machine m;
    m.boot();
    m.bus.poke_words(ec020_machine::code, {
        0x3080,                   // move.w d0,(a0)
        0x2211,                   // move.l (a1),d1
        0x4e71,                   // nop
        0x243c, 0x1234, 0x5678,   // move.l #$12345678,d2
        0x1280,                   // move.b d0,(a1)
        0x1410,                   // move.b (a0),d2
        0x027c, 0xdfff,           // andi.w #$dfff,sr: to the user state
        0x4e71,                   // nop
        0x3280,                   // move.w d0,(a1)
        0x2011,                   // move.l (a1),d0
        0x223c, 0x0000, 0x0001,   // move.l #1,d1
    });
    // Set before the save, because the load below brings back the registers held in the image.
    m.cpu.dar[8] = 0x2000;
    m.cpu.dar[9] = 0x3000;
    state_writer w;
    m.cpu.save_state(w);
    // The patterns are nonzero and differ, so clearing either field or writing one over the other
    // is noticed. reserved_660 fills the two bytes before access_fc at 662, and reserved_667 is
    // the byte after the size.
    const uint16_t reserved_low = 0xbeef;
    const uint8_t reserved_high = 0xa5;
    std::memcpy(w.bytes.data() + offsetof(tessel_core, reserved_660), &reserved_low, 2);
    w.bytes[offsetof(tessel_core, reserved_667)] = reserved_high;
    state_reader r(w.bytes.data(), w.bytes.size());
    char msg[128] = "";
    ASSERT_TRUE(m.cpu.load_state(r, msg, sizeof msg)) << msg;

    // Function codes: 1 user data, 2 user program, 5 supervisor data, 6 supervisor program.
    // Direction 1 reads, 0 writes; sizes 1 byte, 2 word, 0 long.
    struct step { uint16_t fc, rw; uint8_t size; const char* what; };
    // Each row is the last access of its step. ANDI to SR still shows function code 6, because its
    // words are fetched before S is cleared; the NOP after it is the first to be fetched with code
    // 2.
    const step steps[] = {
        {5, 0, 2, "move.w d0,(a0)"},
        {5, 1, 0, "move.l (a1),d1"},
        {6, 1, 2, "nop"},
        {6, 1, 0, "move.l #imm,d2"},
        {5, 0, 1, "move.b d0,(a1)"},
        {5, 1, 1, "move.b (a0),d2"},
        {6, 1, 2, "andi.w #imm,sr"},
        {2, 1, 2, "nop in the user state"},
        {1, 0, 2, "move.w d0,(a1) in the user state"},
        {1, 1, 0, "move.l (a1),d0 in the user state"},
        {2, 1, 0, "move.l #imm,d1 in the user state"},
    };
    for (const step& s : steps) {
        m.step();
        EXPECT_EQ(m.cpu.access_fc, s.fc) << s.what;
        EXPECT_EQ(m.cpu.access_rw, s.rw) << s.what;
        EXPECT_EQ(m.cpu.access_size, s.size) << s.what;
        // Checked after every step, so a failure names the kind of access that damaged the bytes.
        EXPECT_EQ(m.cpu.reserved_660, reserved_low) << s.what;
        EXPECT_EQ(m.cpu.reserved_667, reserved_high) << s.what;
    }
    EXPECT_EQ(m.cpu.s_flag, 0u);
    EXPECT_EQ(m.cpu.pc, ec020_machine::code + 32);   // sixteen words
}
