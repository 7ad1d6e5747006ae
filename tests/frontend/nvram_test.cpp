// The NVRAM file: restored after a load, written every 120 frames when due, and at exit.
#include <gtest/gtest.h>

#include <filesystem>

#include "fake_game.h"
#include "frontend/frontend_state.h"
#include "frontend/lifecycle.h"
#include "frontend/menu.h"
#include "frontend/nvram.h"
#include "support/fe_harness.h"
#include "support/state_files.h"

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
    write_text(path, std::string(128, 'y'));
    ASSERT_EQ(load_rom_file(fe.rom_path), 1);
    EXPECT_EQ(fake_probe.nvram[0], 'y');
    EXPECT_NE(read_text(fe.log_path).find("] NVRAM restored from " + std::string(path) + "\n"), std::string::npos);
    write_text(path, std::string(100, 'x'));
    fake_probe.nvram[0] = 0;
    ASSERT_EQ(load_rom_file(fe.rom_path), 1);
    EXPECT_EQ(fake_probe.nvram[0], 0);
    EXPECT_NE(read_text(fe.log_path).find("] NVRAM file " + std::string(path) + " ignored (unexpected size 100)\n"),
              std::string::npos);
}

// A file the game refuses is replaced at the next due point although the game changed nothing,
// and only once: afterwards the usual rule (written when changed) holds again.
// A file the game refuses is moved aside (never over an earlier one kept so), and the game's image
// is written in its place at the next due point.
TEST(FeNvram, RefusedFileIsKeptAsideAndReplacedAtTheNextDuePoint) {
    fe_session s({});
    char path[FE_PATH_MAX];
    nvram_path(path, sizeof path);
    const std::string p = path;
    write_text(p, std::string(100, 'x'));
    ASSERT_EQ(load_rom_file(fe.rom_path), 1);
    EXPECT_EQ(read_text(p + ".refused"), std::string(100, 'x'));
    EXPECT_TRUE(log_has_line("NVRAM file " + p + " ignored (unexpected size 100)"));
    EXPECT_TRUE(log_has_line("NVRAM file " + p + " kept as " + p + ".refused"));
    EXPECT_STREQ(fe.toast_text, "fakegame-1234ABCD.nv was refused: kept as fakegame-1234ABCD.nv.refused");
    start_game();
    close_menu();
    fake_probe.nvram_dirty = 0;
    run_frames(s, 119);
    EXPECT_FALSE(file_exists(p)) << "not before the due point";
    run_frames(s, 1);
    EXPECT_EQ(read_text(p), std::string(128, '\0')) << "frame 120 writes the game's 128 bytes";
    write_text(p, std::string(128, 'k'));
    run_frames(s, 120);
    EXPECT_EQ(read_text(p), std::string(128, 'k')) << "accepted file, nothing changed: no write at 240";

    // Refused again at the next load: kept beside the first, then one write replaces it and the
    // file is clean.
    write_text(p, std::string(7, 'r'));
    ASSERT_EQ(load_rom_file(fe.rom_path), 1);
    EXPECT_EQ(read_text(p + ".refused"), std::string(100, 'x'));
    EXPECT_EQ(read_text(p + ".refused-2"), std::string(7, 'r'));
    EXPECT_EQ(save_nvram(), 1);
    EXPECT_EQ(read_text(p).size(), 128u);
    EXPECT_EQ(save_nvram(), 0) << "replaced once, then clean";
}

TEST(FeNvram, FileNameFollowsTheIdAndFingerprint) {
    fe_session s({});
    char path[FE_PATH_MAX];
    nvram_path(path, sizeof path);
    EXPECT_EQ(std::string(path), std::string(fe.nvram_dir) + "/fakegame-1234ABCD.nv");
    fe.descriptor.rom_fingerprint = nullptr;
    nvram_path(path, sizeof path);
    EXPECT_EQ(std::string(path), std::string(fe.nvram_dir) + "/fakegame-00000000.nv");
    // The name keeps 63 bytes.
    const std::string id(70, 'n');
    fe.descriptor.id = id.c_str();
    nvram_path(path, sizeof path);
    EXPECT_EQ(std::string(path), std::string(fe.nvram_dir) + "/" + std::string(63, 'n'));
    fe.descriptor = *fake_game_descriptor();
}

TEST(FeNvram, AStoppedFrameWritesNothing) {
    fe_session s({"--no-menu"});
    char path[FE_PATH_MAX];
    nvram_path(path, sizeof path);
    run_frames(s, 120);
    ASSERT_TRUE(file_exists(path));
    fake_probe.nvram[5] = 'Z';
    fake_probe.nvram_dirty = 1;
    fake_probe.fail_at_frame = 240;
    run_frames(s, 130);
    EXPECT_FALSE(fe.game_running);
    EXPECT_EQ(fe.frame_counter, 240u);
    EXPECT_EQ(read_text(path), std::string(128, '\0')) << "the stopped frame 240 wrote nothing";
    EXPECT_EQ(fake_probe.nvram_dirty, 1);
    // Shutdown still writes what changed.
    s.shutdown();
    EXPECT_EQ(read_text(path)[5], 'Z');
}

TEST(FeNvram, WhatIsWrittenAndWhen) {
    fe_session s({});
    char path[FE_PATH_MAX];
    nvram_path(path, sizeof path);
    fake_probe.nvram[0] = 'q';
    fake_probe.nvram_dirty = 0;
    EXPECT_EQ(save_nvram(), 1) << "a missing file is written although nothing changed";
    EXPECT_EQ(read_text(path), "q" + std::string(127, '\0'));
    EXPECT_EQ(save_nvram(), 0) << "clean and present";
    fake_probe.nvram_dirty = 1;
    EXPECT_EQ(save_nvram(), 1);
    EXPECT_EQ(fake_probe.nvram_dirty, 0) << "exporting clears the game's flag";

    // A folder where the file should be: the write fails with its log line, which says why.
    std::remove(path);
    std::filesystem::create_directories(path);
    EXPECT_EQ(save_nvram(), 0);
    EXPECT_NE(read_text(fe.log_path).find("] NVRAM save failed: " + std::string(path) + " (Is a directory)\n"), std::string::npos);
    std::filesystem::remove(path);

    // Nothing without a ROM, or without the export callback.
    fe.rom_loaded = 0;
    EXPECT_EQ(save_nvram(), 0);
    EXPECT_FALSE(file_exists(path));
    fe.rom_loaded = 1;
    fe.descriptor.nvram_save = nullptr;
    EXPECT_EQ(save_nvram(), 0);
    EXPECT_FALSE(file_exists(path));
    fe.descriptor = *fake_game_descriptor();
}
