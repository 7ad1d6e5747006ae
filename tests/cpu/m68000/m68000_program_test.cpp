#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "support/m68000_runner.h"

TEST(M68000Ori, HandAssembledProgram) {
#ifndef M68000_PROGRAM_DIR
    GTEST_SKIP() << "no m68k binutils";
#else
    std::ifstream f(M68000_PROGRAM_DIR "/ori.bin", std::ios::binary);
    ASSERT_TRUE(f) << "ori.bin missing";
    std::vector<uint8_t> image((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    auto r = m68000_run_image(image, 100000);
    EXPECT_TRUE(r.stopped);
    // Nine ORIs from 0x400: 4 + 4 + 6 + 6 + 8 + 10 + 4 + 10 + 8 bytes end at 0x43c.
    // The last ORI.W #0 leaves Z; X from the ORI to CCR stays; mask 7 from the reset.
    std::vector<std::string> want = {
        "out 0x0000CAFE",
        "D0=00000081 D1=00001200 D2=80000001 D3=00000000 D4=00000000 D5=00000000 D6=00000000 D7=00000000 "
        "A0=00000000 A1=00000000 A2=00000000 A3=00000000 A4=00000000 A5=00000000 A6=00000000 A7=00010000 "
        "SR=2714 PC=0000043C",
    };
    EXPECT_EQ(r.lines, want);
#endif
}
