/*
 * Builds a whole board, either with the rig's small ROMs or with the reference set, powers it on,
 * and checks its timers, CPU lines, memories and video against exact values. Most tests then run
 * whole frames, and two step single scheduler slices to see the state between vertical blanks. All
 * times are emulated and counted in attoseconds, so comparisons are exact and do not depend on the
 * host's speed. The board registers itself in the global active_machine, which the tests also
 * check, so each test makes its own board.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "refset_path.h"
#include "support/board_rig.h"

namespace {

// Splits a count into whole seconds and the attoseconds left over, so 2'000'000'000'000'000'000
// becomes {2, 0}. A negative count would give negative parts, because C++ division truncates
// toward zero, so callers pass counts of zero or more. An int64_t holds just over nine seconds
// this way; longer times are written as emu_time directly.
emu_time at(int64_t attoseconds) {
    return {int32_t(attoseconds / 1'000'000'000'000'000'000LL), attoseconds % 1'000'000'000'000'000'000LL};
}

}  // namespace

// ---- power-on ----

TEST(BoardPowerOn, FrameGeometry) {
    auto m = powered_board();
    EXPECT_EQ(m->frame_period, frame_attoseconds);
    EXPECT_EQ(m->scanline_period, scanline_attoseconds);
    EXPECT_EQ(m->pixel_period, pixel_attoseconds);
    EXPECT_EQ(m->post_vblank_delay, 624'000'000'000'000u);
    EXPECT_EQ(m->post_vblank_time, at(624'000'000'000'000));
    // One sixtieth of a second, rounded down. That is shorter than the frame period of about 16.96
    // ms, so slices and frames do not line up by themselves.
    EXPECT_EQ(m->scheduler.quantum, 16'666'666'666'666'666);
}

TEST(BoardPowerOn, MachineTimersInCreationOrderAfterEveryPowerOn) {
    auto m = powered_board();
    m->run_frame();
    m->power_on();
    // The position in the list is not the id: the audio tick has id 6 but comes last, after 9 to
    // 13. The frame and second power-on come first to show that the ids start again from 1 instead
    // of counting on.
    const int32_t want[] = {1, 2, 3, 4, 5, 9, 10, 11, 12, 13, 6};
    ASSERT_EQ(m->timers.size(), 11u);
    for (size_t i = 0; i < 11; ++i) {
        ASSERT_NE(m->timers[i], nullptr) << "position " << i;
        EXPECT_EQ(m->timers[i]->id, want[i]) << "position " << i;
    }
    EXPECT_EQ(m->timers[0], m->rate_poll_timer);
    EXPECT_EQ(m->timers[1], m->irq3_timer);
    EXPECT_EQ(m->timers[2], m->vblank_timer);
    EXPECT_EQ(m->timers[3], m->post_vblank_timer);
    EXPECT_EQ(m->timers[4], m->frame_line_timer);
    EXPECT_EQ(m->timers[10], m->audio_tick_timer);
}

TEST(BoardPowerOn, FirstTimerExpiries) {
    auto m = powered_board();
    EXPECT_EQ(m->vblank_timer->expire, at(frame_attoseconds));
    EXPECT_EQ(m->frame_line_timer->expire, at(scanline_attoseconds));
    // The tick runs one attosecond after the sample it makes, and the first sample is due at time
    // zero.
    EXPECT_EQ(m->audio_tick_timer->expire, at(1));
    EXPECT_EQ(m->rate_poll_timer->expire, at(20'000'000'000'000'000));
    EXPECT_EQ(m->rate_poll_timer->period, at(20'000'000'000'000'000));
    // These two exist from power-on but are not armed. The vertical blank arms them, so until then
    // no time remains to be counted.
    EXPECT_EQ(m->irq3_timer->remaining(), emu_time_never);
    EXPECT_EQ(m->post_vblank_timer->remaining(), emu_time_never);
    // Nothing ran yet, so the last poll is at zero.
    EXPECT_EQ(m->audio.last_rate_poll, emu_time_zero);
}

TEST(BoardPowerOn, DevicesAndLatchesStartWhereTheBoardNeedsThem) {
    auto m = powered_board();
    // The sound program's reset vectors are copied into the first four words of sound RAM.
    EXPECT_EQ(m->sound_ram[0], 0x0001);
    // As 68000 vectors, the first two words form the stack pointer 0x0001fffe and the next two the
    // program counter 0x00000400, high word first.
    EXPECT_EQ(m->sound_ram[1], 0xfffe);
    EXPECT_EQ(m->sound_ram[2], 0x0000);
    EXPECT_EQ(m->sound_ram[3], 0x0400);
    EXPECT_EQ(m->audio.esp_halted, 1);
    EXPECT_EQ(m->audio.output_clock.rate, 29761u);
    // 29,761 of these periods come to 8,333 attoseconds more than a second, so the sample times
    // have to start again at each whole second to keep the rate exact.
    EXPECT_EQ(m->audio.output_clock.period, 33'601'021'471'053u);
    EXPECT_EQ(m->audio.es5505_clock.rate, 29761u);
    EXPECT_EQ(m->es5505.sample_rate(), 0u);
    for (int n = 0; n < 4; ++n) EXPECT_EQ(m->audio.mb87078.reg(n), 0x7f) << "register " << n;
    // Reset puts every register at 0 dB: 100 percent x 0.03125.
    for (int i = 0; i < 10; ++i) EXPECT_FLOAT_EQ(m->audio.channel_gains[i], 3.125f) << "gain " << i;
    EXPECT_EQ(m->duart.ip_clocks[0], 1'000'000u);
    EXPECT_EQ(m->duart.ip_clocks[1], 500'000u);
    EXPECT_EQ(m->duart.ip_clocks[2], 500'000u);
    EXPECT_EQ(m->duart.ip_clocks[3], 1'000'000u);
    EXPECT_EQ(m->maincpu.bus_read, &board_machine::maincpu_read_callback);
    EXPECT_EQ(m->maincpu.reset_line, nullptr);
    EXPECT_EQ(m->maincpu.int_ack_vector, nullptr);
    EXPECT_EQ(m->audiocpu.irq_ack_hook, &board_machine::audiocpu_irq_ack_callback);
    EXPECT_EQ(m->audiocpu.irq_ack_user, &m->audiocpu_exec);
    EXPECT_EQ(m->maincpu_exec.cycle_counter, &m->maincpu.icount);
    EXPECT_EQ(m->audiocpu_exec.cycle_counter, &m->audiocpu.cycles_left);
    // The two CPU cores keep their own cycle counters, but the effects processor's is a member of
    // the machine, so its record points there.
    EXPECT_EQ(m->esp_exec.cycle_counter, &m->esp_cycles);
    EXPECT_EQ(active_machine, m.get());
}

TEST(BoardPowerOn, AttenuationTable) {
    auto m = powered_board();
    EXPECT_DOUBLE_EQ(m->audio.mb87078.attenuation(0), 1.0);
    // Each step is half a decibel: entry n is 10 to the power -n/40, so 40 gives -20 dB, or 0.1,
    // and 64 gives -32 dB. Entries 65 and 66 leave the curve, the first being silence and the
    // second full level.
    EXPECT_DOUBLE_EQ(m->audio.mb87078.attenuation(40), 0.1);
    EXPECT_DOUBLE_EQ(m->audio.mb87078.attenuation(64), std::pow(10.0, -1.6));
    EXPECT_DOUBLE_EQ(m->audio.mb87078.attenuation(65), 0.0);
    EXPECT_DOUBLE_EQ(m->audio.mb87078.attenuation(66), 1.0);
}

TEST(BoardPowerOn, RecordsRegisteredInOrderAndVectorsCleared) {
    auto m = powered_board();
    ASSERT_EQ(m->scheduler.registered.size(), 3u);
    EXPECT_STREQ(m->scheduler.registered[0]->tag, "maincpu");
    EXPECT_STREQ(m->scheduler.registered[1]->tag, "audiocpu");
    EXPECT_STREQ(m->scheduler.registered[2]->tag, "esp");
    EXPECT_EQ(m->maincpu_exec.clock, 16'000'000u);
    EXPECT_EQ(m->audiocpu_exec.clock, 15'238'090u);
    EXPECT_EQ(m->esp_exec.clock, 10'000'000u);
    for (execute_state* e : m->scheduler.registered)
        for (const cpu_line& l : e->lines) {
            EXPECT_EQ(l.stored_vector, 0) << e->tag << " line " << l.number;
            EXPECT_EQ(l.current_vector, 0) << e->tag << " line " << l.number;
        }
}

// The reset assertion stays queued through power-on and holds the sound CPU from the first slice.
TEST(BoardPowerOn, SoundCpuHeldFromTheFirstSlice) {
    auto m = powered_board();
    // The reset moves in stages: it is queued on the line, the first slice empties the queue into
    // pending_suspension, and by the end of the frame it shows in suspension. Checking only the
    // last stage would miss a sound CPU that was released for its first slice.
    EXPECT_EQ(m->audiocpu_exec.lines[exec_reset_line].queue_count, 1);
    m->scheduler.run_slice();
    EXPECT_EQ(m->audiocpu_exec.lines[exec_reset_line].queue_count, 0);
    EXPECT_NE(m->audiocpu_exec.pending_suspension & suspend_reset, 0u);
    m->run_frame();
    EXPECT_EQ(m->audiocpu_exec.suspension & suspend_reset, suspend_reset);
    EXPECT_EQ(m->maincpu_exec.suspension, 0u);
    // The effects processor is held for another reason than the sound CPU, so releasing one
    // through its reason bit does not release the other.
    EXPECT_NE(m->esp_exec.suspension & suspend_disabled, 0u);
}

// ---- frames ----

TEST(BoardFrame, FirstVerticalBlankAtOneFramePeriod) {
    auto m = powered_board();
    EXPECT_TRUE(m->run_frame());
    EXPECT_EQ(m->frame_counter, 1u);
    EXPECT_EQ(m->vblank_time, at(frame_attoseconds));
    // run_frame stops with the scheduler exactly at the vertical blank, before the post-blank
    // timer armed there has run. Later tests rely on this to look at the lines as the blank left
    // them.
    EXPECT_EQ(m->scheduler.base, at(frame_attoseconds));
    EXPECT_EQ(m->post_vblank_timer->expire, at(frame_attoseconds + 624'000'000'000'000));
}

TEST(BoardFrame, VerticalBlanksOneFramePeriodApart) {
    auto m = powered_board();
    for (uint64_t n = 1; n <= 5; ++n) {
        m->run_frame();
        EXPECT_EQ(m->frame_counter, n);
        // Compared with n whole periods from zero, not with the previous blank, so a rounding
        // error that builds up from frame to frame would show.
        EXPECT_EQ(m->vblank_time, at(int64_t(n * frame_attoseconds))) << "frame " << n;
        EXPECT_EQ(m->vblank_timer->expire, at(int64_t((n + 1) * frame_attoseconds))) << "frame " << n;
    }
}

TEST(BoardFrame, FramesPerEmulatedSecond) {
    auto m = powered_board();
    // 58.97 a second, the period rounded down: 5,897 periods end 6,462 attoseconds after 100 s.
    int frames = 0;
    // The loop looks at the next blank, not the last one. Blank 5,897 falls just past 100 s, so it
    // is never run and the count ends at 5,896.
    while (m->vblank_timer->expire < emu_time{100, 0}) {
        m->run_frame();
        ++frames;
    }
    EXPECT_EQ(frames, 5896);
    EXPECT_EQ(m->frame_counter, 5896u);
    EXPECT_EQ(m->vblank_timer->expire, (emu_time{100, 6462}));
}

// Samples are due at whole multiples of the period within each second; the tick takes each one
// attosecond after its time, so by time t every sample before t has been made.
TEST(BoardFrame, AudioTicks29761TimesASecond) {
    auto m = powered_board();
    size_t samples = 0;
    int frames = 0;
    while (m->vblank_time < emu_time{1, 0}) {
        m->run_frame();
        ++frames;
        ASSERT_EQ(m->audio_out().size() % 2, 0u);
        // The output holds two values for each sample.
        samples += m->audio_out().size() / 2;
    }
    ASSERT_EQ(frames, 59);
    const int64_t into_second = int64_t(59 * frame_attoseconds) - 1'000'000'000'000'000'000LL;
    const int64_t period = 33'601'021'471'053;
    // The first second gives samples 0 to 29,760. The 59th blank is 508,733,254,197,114
    // attoseconds into the next one, which adds 15 whole periods and the sample at its start, 16
    // in all, for 29,777. The -1 leaves out a sample due exactly at the blank, since its tick
    // comes one attosecond later.
    const size_t want = 29761 + size_t((into_second - 1) / period + 1);
    EXPECT_EQ(samples, want);
    EXPECT_EQ(m->audio.output_clock.total, want);
}

// The reasons are the suspension bits given to the main CPU, where 0 leaves it running; interrupts
// says whether the blank should still raise its line. The table shows that 0x01, 0x02, 0x10 and
// 0x40 each block it, that 0x53 is those four together, and that 0x04, 0x08 and 0x80 do not.
struct halt_case {
    uint32_t reasons;
    bool interrupts;
};

TEST(BoardFrame, NoVerticalBlankInterruptsWhileTheMainCpuIsHalted) {
    const halt_case cases[] = {
        {0x00, true}, {0x01, false}, {0x02, false}, {0x10, false}, {0x40, false},
        {0x53, false}, {0x04, true}, {0x08, true}, {0x80, true},
    };
    for (const halt_case& c : cases) {
        auto m = powered_board();
        m->run_frame();
        m->maincpu.line_mask = 0;
        m->maincpu_exec.lines[2].state = line_clear;   // the stand-in core never acknowledges
        if (c.reasons) m->maincpu_exec.suspend(c.reasons, true);
        m->run_frame();
        EXPECT_EQ(m->frame_counter, 2u) << "reasons " << c.reasons;
        const bool raised = m->maincpu_exec.lines[2].state == line_hold;
        EXPECT_EQ(raised, c.interrupts) << "reasons " << c.reasons;
        // Only bit 2 is compared, because the interrupt 3 armed by the first frame comes due
        // during the second and can set bit 3.
        EXPECT_EQ((m->maincpu.line_mask >> 2) & 1, c.interrupts ? 1u : 0u) << "reasons " << c.reasons;
        if (c.interrupts) {
            // 10,000 cycles of 62,500,000,000 attoseconds after the vertical blank.
            EXPECT_EQ(m->irq3_timer->expire, at(int64_t(2 * frame_attoseconds) + 625'000'000'000'000))
                << "reasons " << c.reasons;
        } else {
            // The first frame's arming has run out by now, so a finite time here would mean that
            // the halted blank armed the timer again.
            EXPECT_EQ(m->irq3_timer->remaining(), emu_time_never) << "reasons " << c.reasons;
        }
    }
}

TEST(BoardFrame, InterruptThreeFollowsAndHeldLinesDropOnAcknowledge) {
    auto m = powered_board();
    m->run_frame();
    ASSERT_EQ(m->maincpu_exec.lines[2].state, line_hold);
    while (m->scheduler.base < at(int64_t(frame_attoseconds) + 625'000'000'000'000)) m->scheduler.run_slice();
    EXPECT_EQ(m->maincpu_exec.lines[3].state, line_hold);
    EXPECT_EQ(m->maincpu.line_mask & 0x0c, 0x0cu);
    board_machine::maincpu_irq_ack_callback(2);
    EXPECT_EQ(m->maincpu_exec.lines[2].state, line_clear);
    // Acknowledging level 2 drops its line and its mask bit together and leaves level 3 waiting:
    // 0x0c becomes 0x08.
    EXPECT_EQ(m->maincpu.line_mask & 0x0c, 0x08u);
}

// One question to beam_delay: with the last vertical blank this long ago, how many attoseconds
// until the beam reaches the start of the line.
struct beam_case {
    const char* name;
    uint32_t line;
    int64_t elapsed;   // now - vblank_time, attoseconds
    int64_t want;
};

// Positions are measured from vblank_time. When the target is half a pixel ahead or less, whole
// frames are added until it is further off: 2 frames and 5 attoseconds late becomes 3 frames minus
// that, or frame - 5. In the last case the elapsed time counts as one second, and 59 frames minus
// one second is 508,733,254,197,114.
TEST(BoardFrame, BeamPositionRule) {
    const int64_t frame = int64_t(frame_attoseconds);
    const int64_t line = int64_t(scanline_attoseconds);
    const int64_t half = int64_t(pixel_attoseconds / 2);   // 79,616,958,101
    const beam_case cases[] = {
        {"frame boundary from the vertical blank", 0, 0, frame},
        {"exactly half a pixel ahead moves to the next frame", 1, line - half, frame + half},
        {"one attosecond more stays in this frame", 1, line - half - 1, half + 1},
        {"already past: the next frame that is still ahead", 0, 2 * frame + 5, frame - 5},
        {"vertical blank in the future", 0, -1000, frame + 1000},
        {"a second or more clamps to one second", 0, 2'000'000'000'000'000'000LL, 508'733'254'197'114},
    };
    auto m = powered_board();
    m->run_frame();
    const emu_time now = m->scheduler.now();
    for (const beam_case& c : cases) {
        if (c.elapsed >= 0) {
            // The blank is moved and the clock left alone, so every case is asked at the same
            // instant.
            m->vblank_time = emu_time_sub(now, at(c.elapsed));
        } else {
            m->vblank_time = emu_time_add(now, at(-c.elapsed));
        }
        EXPECT_EQ(m->beam_delay(c.line, 0), at(c.want)) << c.name;
    }
}

TEST(BoardFrame, ReturnsWhenNoVerticalBlankComes) {
    auto m = powered_board();
    m->vblank_timer->enable(false);
    // run_frame has to give up by itself when no blank arrives, and its false result is how a
    // caller can tell that no frame was completed.
    EXPECT_FALSE(m->run_frame());
    EXPECT_EQ(m->frame_counter, 0u);
}

TEST(BoardPowerOn, AgainRebuildsAllButTheRomsAndEepromWords) {
    auto m = powered_board();
    for (int i = 0; i < 3; ++i) m->run_frame();
    m->work_ram[5] = 1;
    m->palette_ram[7] = 2;
    m->pixel_ram[9] = 3;
    m->control_regs_1[2] = 4;
    m->sound_ram[100] = 5;
    m->shared_ram[6] = 6;
    m->coin_lockout_a = m->coin_lockout_b = 1;
    m->port1_latch = m->port5_latch = 0x55;
    m->eeprom_latch = 0x1c;
    m->eeprom.words[4] = 0x1234;
    // Leaves the chip in the middle of a read and open to writes, so the checks below show that
    // power-on resets its state while keeping its words.
    m->eeprom.state = serial_eeprom::state_reading;
    m->eeprom.write_protected = 0;
    m->power_on();
    EXPECT_EQ(m->work_ram[5], 0u);
    EXPECT_EQ(m->palette_ram[7], 0u);
    EXPECT_EQ(m->pixel_ram[9], 0);
    EXPECT_EQ(m->control_regs_1[2], 0);
    EXPECT_EQ(m->sound_ram[100], 0);
    EXPECT_EQ(m->shared_ram[6], 0);
    EXPECT_EQ(m->coin_lockout_a, 0);
    EXPECT_EQ(m->coin_lockout_b, 0);
    EXPECT_EQ(m->port1_latch, 0);
    EXPECT_EQ(m->port5_latch, 0);
    EXPECT_EQ(m->eeprom_latch, 0);
    EXPECT_EQ(m->frame_counter, 0u);
    EXPECT_EQ(m->scheduler.base, emu_time_zero);
    EXPECT_EQ(m->eeprom.words[4], 0x1234);
    EXPECT_EQ(m->eeprom.state, serial_eeprom::state_idle);
    EXPECT_EQ(m->eeprom.write_protected, 1);
    EXPECT_EQ(m->eeprom.clock_source, &m->scheduler);
    EXPECT_EQ(m->roms.sound_program.size(), 0xc0000u);
    // Word 100 was cleared while word 0 holds the vector again, so the vectors are copied after
    // sound RAM is cleared; the other order would wipe them.
    EXPECT_EQ(m->sound_ram[0], 0x0001);
}

TEST(BoardPowerOn, VideoGetsItsRamsInOrderAndAFrameBitmap) {
    auto m = powered_board();
    const pell_video& v = m->video;
    // Addresses are compared, not contents, which tells the RAMs apart even when they hold the
    // same data and shows that the video reads the board's own memory, not a copy.
    EXPECT_EQ(v.text_ram, m->text_ram);
    EXPECT_EQ(v.sprite_ram, m->sprite_ram);
    EXPECT_EQ(v.charset_ram, m->charset_ram);
    EXPECT_EQ(v.line_ram, m->line_ram);
    EXPECT_EQ(v.playfield_ram, m->playfield_ram);
    EXPECT_EQ(v.pixel_ram, m->pixel_ram);
    EXPECT_EQ(v.control_0, m->control_regs_0);
    EXPECT_EQ(v.control_1, m->control_regs_1);
    EXPECT_EQ(v.palette_ram, m->palette_ram);
    ASSERT_NE(m->frame_pixels(), nullptr);
    EXPECT_EQ(m->frame_pitch(), 416);
}

TEST(BoardPowerOn, DestroyedBoardIsNoLongerActive) {
    auto m = powered_board();
    ASSERT_EQ(active_machine, m.get());
    // This is the unique_ptr's reset, which destroys the board; it is not a reset of the machine.
    m.reset();
    EXPECT_EQ(active_machine, nullptr);
}

TEST(BoardPowerOn, WithTheReferenceRomSet) {
    auto m = std::make_unique<board_machine>();
    std::string message;
    ASSERT_TRUE(m->load_roms(IC_REFSET_ZIP, message)) << message;
    m->power_on();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(m->sound_ram[i], m->roms.sound_program[0x80000 + i]) << "word " << i;
    // 16 MiB of samples: bank mask 7, so bank data 0x0f reaches bank 7.
    m->sound_write(0x300000, 0x000f, 0xffff);
    // 0x0f & 7 is 7. Eight banks over 16 MiB are 2 MiB each, yet the step is 1,048,576, so the
    // base counts 16-bit words.
    EXPECT_EQ(es5505_bank_base(*m, 0), 7u * 1048576u);
    EXPECT_TRUE(m->run_frame());
    EXPECT_EQ(m->main_read(0x000000, 0xffffffff), m->roms.main_program[0]);
}

// The merged graphics planes depend on the ROMs alone: a power-on over the same load keeps them,
// while one after a new load, or after the regions were filled some other way (serial 0),
// decodes them again.
TEST(BoardPowerOn, AgainKeepsTheDecodedPlanesOfTheSameLoadOnly) {
    auto m = std::make_unique<board_machine>();
    std::string message;
    ASSERT_TRUE(m->load_roms(IC_REFSET_ZIP, message)) << message;
    m->power_on();
    const uint8_t* tiles = m->video.merged_tiles.get();
    const uint8_t* sprites = m->video.merged_sprites.get();
    ASSERT_NE(tiles, nullptr);
    ASSERT_NE(sprites, nullptr);
    m->power_on();
    // An unchanged address is the sign that the planes were kept, since the bytes would be equal
    // after a new decode too.
    EXPECT_EQ(m->video.merged_tiles.get(), tiles) << "decoded again for the same load";
    EXPECT_EQ(m->video.merged_sprites.get(), sprites) << "decoded again for the same load";

    // One merged byte a pixel, the lower planes in bits 0-3 and the upper ones in bits 4 and 5.
    const size_t pixels = m->roms.tile_low.size() * 2;
    ASSERT_EQ(m->video.tile_set->source_length, pixels);
    // A copy, because the next load replaces the merged planes and both later comparisons need the
    // old pixels.
    const std::vector<uint8_t> first(tiles, tiles + pixels);
    ASSERT_TRUE(m->load_roms(IC_REFSET_ZIP, message)) << message;
    m->power_on();
    EXPECT_NE(m->video.merged_tiles.get(), tiles) << "kept across a new load";
    EXPECT_TRUE(std::equal(first.begin(), first.end(), m->video.merged_tiles.get())) << "the same ROMs merge the same";

    // Every upper-plane bit set: each pixel keeps its lower planes and gains both upper bits.
    std::fill(m->roms.tile_high.begin(), m->roms.tile_high.end(), uint8_t(0xff));
    // Changing the region's bytes does not by itself tell the video anything; serial 0 makes the
    // next power-on decode again instead of keeping the planes from the load.
    m->roms.serial = 0;
    m->power_on();
    const uint8_t* merged = m->video.merged_tiles.get();
    size_t wrong = 0;
    // A pixel that was 0x15 keeps 0x05 and gains 0x30, giving 0x35. Mismatches are counted so that
    // a failure prints one line, not one for each pixel.
    for (size_t i = 0; i < pixels; ++i) wrong += merged[i] != ((first[i] & 0x0f) | 0x30);
    EXPECT_EQ(wrong, 0u) << "of " << pixels << " merged tile pixels";
}
