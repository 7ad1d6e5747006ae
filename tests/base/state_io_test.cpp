#include "base/state_io.h"

#include <gtest/gtest.h>

TEST(StateIo, ReadPastEndZeroFillsAndKeepsPosition) {
    const uint8_t bytes[6] = {1, 0, 0, 0, 2, 0};
    state_reader r(bytes, sizeof bytes);
    uint32_t a = r.take<uint32_t>();
    uint32_t b = 0xdeadbeef;
    r.get(b);                   // 4 bytes wanted, 2 left
    EXPECT_EQ(a, 1u);
    EXPECT_EQ(b, 0u);
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(r.position, 4u);
    uint16_t c = r.take<uint16_t>();  // a smaller field still fits
    EXPECT_EQ(c, 2u);
}

TEST(StateIo, WriterAppendsRawLittleEndian) {
    state_writer w;
    w.put<uint32_t>(0x4f762e45);
    w.put<uint8_t>(7);
    ASSERT_EQ(w.bytes.size(), 5u);
    EXPECT_EQ(w.bytes[0], 0x45);
    EXPECT_EQ(w.bytes[3], 0x4f);
    EXPECT_EQ(w.bytes[4], 7);
}

// An empty buffer's data() may be null: reading no bytes into it, at the end or before, is
// not a failure and touches nothing (the sanitizer build catches a null copy).
TEST(StateIo, EmptyReadIntoNullIsNothing) {
    const uint8_t bytes[2] = {1, 2};
    state_reader r(bytes, sizeof bytes);
    r.read(nullptr, 0);
    EXPECT_FALSE(r.failed);
    EXPECT_EQ(r.position, 0u);
    r.skip(2);
    r.read(nullptr, 0);
    EXPECT_FALSE(r.failed);
    EXPECT_EQ(r.remaining(), 0u);
}
