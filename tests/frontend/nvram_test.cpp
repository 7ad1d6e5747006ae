// The NVRAM file: restored after a load, written every 120 frames when due, and at exit.
#include <gtest/gtest.h>

#include "fake_game.h"
#include "frontend/frontend_state.h"
#include "frontend/lifecycle.h"
#include "frontend/nvram.h"
#include "support/fe_harness.h"

static void run_frames(fe_session& s, int n) {
    for (int i = 0; i < n; i++) {
        fake_clock::advance_ms(1000.0 / 58.97 + 0.001);
        s.pass();
    }
}

TEST(FeNvram, WrittenWhenDueAndRestoredOnLoad) {
    fe_session s({"--no-menu"});
    char path[FE_PATH_MAX];
    nvram_path(path, sizeof path);
    EXPECT_FALSE(file_exists(path));
    run_frames(s, 119);
    EXPECT_FALSE(file_exists(path));
    run_frames(s, 1);
    ASSERT_TRUE(file_exists(path)) << "the first due point writes a missing file";
    EXPECT_EQ(read_text(path), std::string(128, '\0'));

    // Present and unchanged: no write at 240; changed: written at 360.
    std::remove(path);
    write_text(path, std::string(128, 'k'));
    run_frames(s, 120);
    EXPECT_EQ(read_text(path), std::string(128, 'k'));
    fake_probe.nvram[0] = 'A';
    fake_probe.nvram_dirty = 1;
    run_frames(s, 120);
    EXPECT_EQ(read_text(path)[0], 'A');
}

TEST(FeNvram, RestoredOnLoadUnlessTheSizeIsWrong) {
    fe_session s({});
    char path[FE_PATH_MAX];
    nvram_path(path, sizeof path);
    write_text(path, std::string(100, 'x'));
    ASSERT_EQ(load_rom_file(fe.rom_path), 1);
    EXPECT_EQ(fake_probe.nvram[0], 0);
    EXPECT_NE(read_text(fe.log_path).find("] NVRAM file " + std::string(path) + " ignored (unexpected size 100)\n"),
              std::string::npos);
    write_text(path, std::string(128, 'y'));
    ASSERT_EQ(load_rom_file(fe.rom_path), 1);
    EXPECT_EQ(fake_probe.nvram[0], 'y');
    EXPECT_NE(read_text(fe.log_path).find("] NVRAM restored from " + std::string(path) + "\n"), std::string::npos);
}
