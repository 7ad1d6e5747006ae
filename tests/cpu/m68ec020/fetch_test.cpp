#include <gtest/gtest.h>

#include "support/trace_bus.h"

namespace {

constexpr uint16_t trapv = 0x4e76;  // with V clear: 4 cycles and no bus access of its own
constexpr uint16_t illegal = 0x4afc;
constexpr auto R = access_kind::read;
constexpr auto P = access_kind::program;

struct seen { uint32_t address; uint32_t lane_mask; access_kind kind; };

void expect_log(const trace_bus& bus, std::initializer_list<seen> want) {
    ASSERT_EQ(bus.log.size(), want.size());
    size_t i = 0;
    for (const auto& w : want) {
        EXPECT_EQ(bus.log[i].address, w.address) << "access " << i;
        EXPECT_EQ(bus.log[i].lane_mask, w.lane_mask) << "access " << i;
        EXPECT_EQ(bus.log[i].kind, w.kind) << "access " << i;
        ++i;
    }
}

// Two TRAPVs at 0x2000 with the cache on; the first has run and filled entry 0.
void run_cached_trapv(ec020_machine& m) {
    m.bus.poke_words(0x2000, {trapv, trapv});
    m.boot(0x2000);
    m.cpu.cacr = 1;
    m.step();
}

}  // namespace

TEST(Ec020Fetch, PrefetchReadsEachStreamWordOnce) {
    ec020_machine m;
    m.bus.poke_words(0x2000, {trapv, trapv, trapv});
    m.boot(0x2000);
    EXPECT_EQ(m.step(), 4);
    // The jump target misses the prefetch register: the opcode and the word after it come
    // from two program reads of the same long word.
    expect_log(m.bus, {{0x2000, 0xffffffff, P}, {0x2000, 0xffffffff, P}});
    m.bus.log.clear();
    EXPECT_EQ(m.step(), 4);
    expect_log(m.bus, {{0x2004, 0xffffffff, P}});
    EXPECT_EQ(m.cpu.prefetch_addr, 0x2004u);
    EXPECT_EQ(m.cpu.pc, 0x2004u);
}

TEST(Ec020Fetch, Fetch32LeavesTheFollowingWordPrefetched) {
    ec020_machine m;
    m.bus.poke_words(0x2000, {0x1111, 0x2222, 0x3333, 0x4444});
    m.cpu.pc = 0x2000;
    m.bus.log.clear();
    EXPECT_EQ(m.cpu.fetch32(), 0x11112222u);
    EXPECT_EQ(m.cpu.pc, 0x2004u);
    EXPECT_EQ(m.cpu.prefetch_addr, 0x2004u);
    EXPECT_EQ(m.cpu.prefetch_data & 0xffff, 0x3333u);
    EXPECT_EQ(m.cpu.access_size, 0);
    EXPECT_EQ(m.cpu.access_rw, 1);
    EXPECT_EQ(m.cpu.fetch16(), 0x3333u);
    EXPECT_EQ(m.cpu.access_size, 2);
    EXPECT_EQ(m.cpu.fetch16(), 0x4444u);
}

TEST(Ec020Fetch, OddPcRaisesTheAddressErrorWithoutAdvancing) {
    ec020_machine m;
    m.cpu.pc = 0x2001;
    m.cpu.s_flag = 4;
    m.bus.log.clear();
    EXPECT_THROW(m.cpu.fetch16(), int);
    EXPECT_EQ(m.cpu.pc, 0x2001u);
    EXPECT_EQ(m.cpu.aerr_address, 0x2001u);
    EXPECT_EQ(m.cpu.aerr_mode, 0x10u);
    EXPECT_EQ(m.cpu.aerr_fc, 6u);
    EXPECT_TRUE(m.bus.log.empty());
    EXPECT_THROW(m.cpu.fetch32(), int);
}

TEST(Ec020Icache, FillIsADataReadAndLaterWordsHit) {
    ec020_machine m;
    m.bus.poke_words(0x2000, {trapv, trapv, trapv, trapv});
    m.boot(0x2000);
    m.cpu.cacr = 1;
    m.step();
    expect_log(m.bus, {{0x2000, 0xffffffff, R}});
    EXPECT_EQ(m.cpu.icache_tag[0], (1u << 24) | 0x20u);
    EXPECT_EQ(m.cpu.icache_data[0], 0x4e764e76u);
    EXPECT_EQ(m.cpu.icache_valid[0], 1);
    m.bus.log.clear();
    m.step();  // 0x2002 from the prefetch register; 0x2004 fills entry 1
    expect_log(m.bus, {{0x2004, 0xffffffff, R}});
    m.bus.log.clear();
    m.cpu.pc = 0x2000;  // back again: both words hit
    m.step();
    m.step();
    EXPECT_TRUE(m.bus.log.empty());
}

TEST(Ec020Icache, CodeWrittenUnderTheCacheStaysStaleUntilCleared) {
    ec020_machine m;
    run_cached_trapv(m);
    m.cpu.set_access(0, 2);
    m.cpu.write16(0x2000, illegal);
    m.cpu.pc = 0x2000;
    EXPECT_EQ(m.step(), 4);  // still the cached TRAPV
    EXPECT_EQ(m.cpu.pc, 0x2002u);
    // MOVEC D0,CACR with clear-cache set, then the rewritten code runs.
    m.bus.poke_words(0x3010, {0x4e7b, 0x0002});  // entries 4 and 5: entry 0 untouched
    m.cpu.dar[0] = 0x9;
    m.cpu.pc = 0x3010;
    m.step();
    EXPECT_EQ(m.cpu.cacr, 1u);
    m.cpu.pc = 0x2000;
    EXPECT_EQ(m.step(), 20);
    EXPECT_EQ(m.cpu.pc, ec020_machine::handler(4));
}

TEST(Ec020Icache, SupervisorBitIsPartOfTheTag) {
    ec020_machine m;
    run_cached_trapv(m);
    m.cpu.set_sr(0x0000);  // user state
    m.cpu.pc = 0x2000;
    m.bus.log.clear();
    m.step();
    expect_log(m.bus, {{0x2000, 0xffffffff, R}});
    EXPECT_EQ(m.cpu.icache_tag[0], 0x20u);
}

TEST(Ec020Icache, FrozenCacheReadsMissesFromProgramSpace) {
    ec020_machine m;
    m.bus.poke_words(0x2100, {trapv, trapv});
    run_cached_trapv(m);  // entry 0 holds 0x2000
    m.cpu.cacr = 3;
    m.cpu.pc = 0x2100;  // same index, other tag
    m.bus.log.clear();
    m.step();
    expect_log(m.bus, {{0x2100, 0xffffffff, P}, {0x2100, 0xffffffff, P}});
    EXPECT_EQ(m.cpu.icache_tag[0], (1u << 24) | 0x20u);
    m.cpu.pc = 0x2000;  // the frozen entry still hits
    m.bus.log.clear();
    m.step();
    EXPECT_TRUE(m.bus.log.empty());
}

TEST(Ec020Icache, ResetInvalidatesTagsOnly) {
    ec020_machine m;
    run_cached_trapv(m);
    m.cpu.reset();
    for (int i = 0; i < 128; ++i) EXPECT_EQ(m.cpu.icache_tag[i], 0xffffffffu) << i;
    EXPECT_EQ(m.cpu.icache_valid[0], 1);
    EXPECT_EQ(m.cpu.cacr, 1u);
}
