// The DUART's counter/timer at its fastest on the running reference set. Worked out in closed
// form between the expiries that set its ready bit, it is armed for its very next expiry again
// at the end of each frame: a state saved between frames holds it as a chip firing every expiry
// does, and a board loaded from that state runs on as the one that saved it.
#include <gtest/gtest.h>

#include "support/reference_board.h"

namespace {

// Timer mode on the 4 MHz crystal with a preload of 1, every interrupt enabled, pin 3 on the
// timer: set through the sound CPU's bus, as the sound program could.
void set_fastest_timer(board_machine& m) {
    const auto duart_write = [&](uint32_t reg, uint8_t data) { m.sound_write(0x280000 + 2 * reg, data, 0x00ff); };
    duart_write(13, 0x04);
    duart_write(6, 0x00);
    duart_write(7, 0x01);
    duart_write(4, 0x60);
    duart_write(5, 0xff);
}

constexpr emu_time quarter_microsecond{0, 250'000'000'000};

}  // namespace

TEST(BoardDuartTimer, FastestTimerIsArmedForItsNextExpiryBetweenFrames) {
    auto m = reference_board(90);
    set_fastest_timer(*m);
    for (int f = 0; f < 20; ++f) {
        ASSERT_TRUE(m->run_frame()) << "frame " << f;
        const board_timer& t = *m->duart.ct_timer;
        const emu_time now = m->scheduler.now();
        EXPECT_TRUE(t.enabled && t.linked) << "frame " << f;
        EXPECT_EQ(emu_time_sub(t.expire, t.start), quarter_microsecond) << "frame " << f;
        EXPECT_TRUE(t.start <= now && now < t.expire) << "frame " << f;
    }
}

TEST(BoardDuartTimer, FastestTimerStateLoadsAndRunsOnAsTheBoardThatSavedIt) {
    auto saving = reference_board(90);
    set_fastest_timer(*saving);
    for (int f = 0; f < 3; ++f) ASSERT_TRUE(saving->run_frame());
    auto loading = std::make_unique<board_machine>();
    std::string message;
    ASSERT_TRUE(loading->load_roms(IC_REFSET_ZIP, message)) << message;
    loading->power_on();
    ASSERT_TRUE(loading->load_state(save(*saving).data(), save(*saving).size(), message)) << message;
    const size_t picture_bytes = size_t(saving->frame_pitch()) * board_machine::frame_height * sizeof(uint32_t);
    for (int f = 0; f < 30; ++f) {
        ASSERT_TRUE(saving->run_frame());
        ASSERT_TRUE(loading->run_frame());
        ASSERT_EQ(save(*loading), save(*saving)) << "frame " << f;
        ASSERT_EQ(loading->audio_out(), saving->audio_out()) << "frame " << f;
        ASSERT_EQ(0, std::memcmp(loading->frame_pixels(), saving->frame_pixels(), picture_bytes)) << "frame " << f;
    }
}
