/*
 * Checks how the core turns byte, word and long accesses at arbitrary addresses into 32-bit bus
 * cycles. A table gives the value and the exact sequence of cycles for an operation; apply()
 * issues it on a fresh ec020_machine, and the bus log is compared entry by entry. Two smaller
 * tests look at the bytes that split writes leave in memory and at 16-bit program fetches.
 * Addresses are 24 bits wide and bytes are big-endian, so the most significant lane belongs to the
 * lowest address.
 */
#include <gtest/gtest.h>

#include <vector>

#include "support/trace_bus.h"

namespace {

// The order matters twice: the values index the name array in the test, and the reads must precede
// the writes because what <= op::r32 is used to recognise a read.
enum class op { r8, r16, r32, w8, w16, w32 };

struct bus_case {
    op what;
    uint32_t address;
    uint32_t value;  // written value, or the expected read result
    // Expected cycles in bus order, with longword-aligned addresses. A read32 at 0x103 takes lane
    // 0x000000ff at 0x100, then 0xffffff00 at 0x104. Read data is zero outside the mask, while
    // write data fills all four lanes with repeated operand bytes: write16 of 0xabcd at 0x101
    // drives 0xababcdab, of which the middle two lanes count.
    std::vector<bus_access> want;
};

constexpr auto R = access_kind::read;
constexpr auto W = access_kind::write;

// Memory at 0x100: 11 22 33 44 55 66 77 88.
const bus_case bus_cases[] = {
    {op::r8, 0x100, 0x11, {{0x100, 0xff000000, 0x11000000, R}}},
    {op::r8, 0x101, 0x22, {{0x100, 0x00ff0000, 0x00220000, R}}},
    {op::r8, 0x102, 0x33, {{0x100, 0x0000ff00, 0x00003300, R}}},
    {op::r8, 0x103, 0x44, {{0x100, 0x000000ff, 0x00000044, R}}},
    {op::r16, 0x100, 0x1122, {{0x100, 0xffff0000, 0x11220000, R}}},
    {op::r16, 0x101, 0x2233, {{0x100, 0x00ffff00, 0x00223300, R}}},
    {op::r16, 0x102, 0x3344, {{0x100, 0x0000ffff, 0x00003344, R}}},
    {op::r16, 0x103, 0x4455, {{0x100, 0x000000ff, 0x00000044, R}, {0x104, 0xff000000, 0x55000000, R}}},
    {op::r32, 0x100, 0x11223344, {{0x100, 0xffffffff, 0x11223344, R}}},
    {op::r32, 0x101, 0x22334455, {{0x100, 0x00ffffff, 0x00223344, R}, {0x104, 0xff000000, 0x55000000, R}}},
    {op::r32, 0x102, 0x33445566, {{0x100, 0x0000ffff, 0x00003344, R}, {0x104, 0xffff0000, 0x55660000, R}}},
    {op::r32, 0x103, 0x44556677, {{0x100, 0x000000ff, 0x00000044, R}, {0x104, 0xffffff00, 0x55667700, R}}},
    {op::w8, 0x100, 0xab, {{0x100, 0xff000000, 0xabababab, W}}},
    {op::w8, 0x101, 0xab, {{0x100, 0x00ff0000, 0xabababab, W}}},
    {op::w8, 0x102, 0xab, {{0x100, 0x0000ff00, 0xabababab, W}}},
    {op::w8, 0x103, 0xab, {{0x100, 0x000000ff, 0xabababab, W}}},
    {op::w16, 0x100, 0xabcd, {{0x100, 0xffff0000, 0xabcdabcd, W}}},
    {op::w16, 0x101, 0xabcd, {{0x100, 0x00ffff00, 0xababcdab, W}}},
    {op::w16, 0x102, 0xabcd, {{0x100, 0x0000ffff, 0xabcdabcd, W}}},
    {op::w16, 0x103, 0xabcd, {{0x100, 0x000000ff, 0xababcdab, W}, {0x104, 0xff000000, 0xcdcdcdcd, W}}},
    {op::w32, 0x100, 0xa1b2c3d4, {{0x100, 0xffffffff, 0xa1b2c3d4, W}}},
    {op::w32, 0x101, 0xa1b2c3d4, {{0x100, 0x00ffffff, 0xa1a1b2c3, W}, {0x104, 0xff000000, 0xd4d4d4d4, W}}},
    {op::w32, 0x102, 0xa1b2c3d4, {{0x100, 0x0000ffff, 0xa1b2a1b2, W}, {0x104, 0xffff0000, 0xc3d4c3d4, W}}},
    {op::w32, 0x103, 0xa1b2c3d4, {{0x100, 0x000000ff, 0xa1a1b2a1, W}, {0x104, 0xffffff00, 0xb2c3d4a1, W}}},
    // 24-bit wrap: the high address bits never reach the bus, and a split access at the top
    // of the space continues at 0.
    {op::r8, 0x7f000101, 0x22, {{0x100, 0x00ff0000, 0x00220000, R}}},
    {op::r32, 0x00fffffe, 0xeeff0102, {{0xfffffc, 0x0000ffff, 0x0000eeff, R}, {0x000000, 0xffff0000, 0x01020000, R}}},
    {op::w16, 0x01ffffff, 0xabcd, {{0xfffffc, 0x000000ff, 0xababcdab, W}, {0x000000, 0xff000000, 0xcdcdcdcd, W}}},
};

// Reads ignore value; writes return 0, which the caller does not compare.
uint32_t apply(tessel_core& c, op what, uint32_t address, uint32_t value) {
    switch (what) {
    case op::r8: return c.read8(address);
    case op::r16: return c.read16(address);
    case op::r32: return c.read32(address);
    case op::w8: c.write8(address, value); break;
    case op::w16: c.write16(address, value); break;
    case op::w32: c.write32(address, value); break;
    }
    return 0;
}

}  // namespace

TEST(Ec020Bus, LaneMasksAndDataWords) {
    for (const auto& bc : bus_cases) {
        ec020_machine m;
        m.bus.poke_words(0x100, {0x1122, 0x3344, 0x5566, 0x7788});
        // Together with the words at 0 this gives the wrapping read32 at 0xfffffe its result:
        // 0xeeff from the top of the space, then 0x0102 from the bottom.
        m.bus.poke_words(0xfffffc, {0xccdd, 0xeeff});
        m.bus.poke_words(0x000000, {0x0102, 0x0304});
        m.bus.log.clear();
        const uint32_t got = apply(m.cpu, bc.what, bc.address, bc.value);
        const char* name[] = {"read8", "read16", "read32", "write8", "write16", "write32"};
        SCOPED_TRACE(testing::Message() << name[static_cast<int>(bc.what)] << " at 0x" << std::hex << bc.address);
        // A fatal check, because the loop below indexes the log by the expected count.
        ASSERT_EQ(m.bus.log.size(), bc.want.size());
        for (size_t i = 0; i < bc.want.size(); ++i) {
            EXPECT_EQ(m.bus.log[i].address, bc.want[i].address) << "access " << i;
            EXPECT_EQ(m.bus.log[i].lane_mask, bc.want[i].lane_mask) << "access " << i;
            EXPECT_EQ(m.bus.log[i].data, bc.want[i].data) << "access " << i;
            EXPECT_EQ(m.bus.log[i].kind, bc.want[i].kind) << "access " << i;
        }
        if (bc.what <= op::r32) {
            EXPECT_EQ(got, bc.value);
        }
    }
}

TEST(Ec020Bus, SplitWritesLandInAddressOrder) {
    ec020_machine m;
    // One byte fits into the first longword, so 0xa1 lands at 0x2003 and the remaining three bytes
    // at 0x2004 to 0x2006. The neighbouring bytes must stay zero.
    m.cpu.write32(0x2003, 0xa1b2c3d4);
    EXPECT_EQ(m.bus.peek32(0x2000), 0x000000a1u);
    EXPECT_EQ(m.bus.peek32(0x2004), 0xb2c3d400u);
    // Although the address is odd, both bytes lie within one longword, at 0x3001 and 0x3002.
    m.cpu.write16(0x3001, 0xbeef);
    EXPECT_EQ(m.bus.peek32(0x3000), 0x00beef00u);
}

TEST(Ec020Bus, ProgramReadPicksTheHalfAndNeverSplits) {
    ec020_machine m;
    m.bus.poke_words(0x400, {0x1234, 0x5678});
    m.bus.log.clear();
    EXPECT_EQ(m.cpu.read_program16(0x400), 0x1234u);
    EXPECT_EQ(m.cpu.read_program16(0x402), 0x5678u);
    // Bit 1 of the address picks the half, so 0x403 gives the same word as 0x402. The three calls
    // make three cycles, all at the aligned address 0x400.
    EXPECT_EQ(m.cpu.read_program16(0x403), 0x5678u);  // bit 0 is ignored
    ASSERT_EQ(m.bus.log.size(), 3u);
    for (const auto& a : m.bus.log) {
        EXPECT_EQ(a.address, 0x400u);
        EXPECT_EQ(a.kind, access_kind::program);
    }
}
