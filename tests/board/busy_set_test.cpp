// The reference set's two modes on the board: how much of each frame the main program works,
// taken from the main CPU's own cycle accounting, and how the busy mode is chosen at power-on and
// announced to the sound driver before it runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "board/board_machine.h"
#include "board/input_bits.h"
#include "refset_path.h"
#include "refset_symbols.h"
#include "tools/refset/main_marks.h"

namespace {

constexpr uint32_t test_switch = input_mask(input_test);   // "Service Mode (Test)"
constexpr uint32_t loop_count = REFSET_LOOP_COUNT, commands_sent = REFSET_COMMANDS_SENT, busy_mode = REFSET_BUSY_MODE;
constexpr uint32_t busy_frame = 0x40001c;

std::unique_ptr<board_machine> loaded_board() {
    auto m = std::make_unique<board_machine>();
    std::string message;
    EXPECT_TRUE(m->load_roms(IC_REFSET_ZIP, message)) << message;
    return m;
}

uint32_t long_at(board_machine& m, uint32_t address) { return m.main_read(address, 0xffffffff); }

// Where the main CPU's cycles go: before each instruction the core asks its block lookup for a
// routine at the PC; the watch answers none, so the core runs exactly as without it, and charges
// the cycles since the last instruction began (the instruction's own and any exception taken
// after it) to that instruction's PC. The clock is the execution record's count of the cycles
// run in finished slices plus those of the current slice so far.
struct cycle_watch {
    board_machine* m = nullptr;
    uint32_t wait_begin = 0, wait_end = 0;
    uint32_t last_pc = 0;
    uint64_t last_clock = 0;
    uint64_t waiting = 0;

    uint64_t clock() const {
        return m->maincpu_exec.total_cycles + uint64_t(int64_t(m->maincpu_exec.cycles_requested) - m->maincpu.icount);
    }
    void charge(uint64_t now) {
        if (last_pc >= wait_begin && last_pc < wait_end) waiting += now - last_clock;
        last_clock = now;
    }
};
cycle_watch* active_watch = nullptr;

tessel_block_routine watch_instruction(uint32_t pc) {
    cycle_watch& w = *active_watch;
    w.charge(w.clock());
    w.last_pc = pc;
    return nullptr;
}

struct mode_row {
    const char* name;
    uint32_t held_at_power_on;
    uint32_t wait_begin, wait_end;
    double least_working, most_working;   // of every frame's cycles
};

const mode_row mode_rows[] = {
    {"light", 0, IC_REFSET_MAIN_LIGHT_WAIT, IC_REFSET_MAIN_LIGHT_WAIT_END, 0.0, 0.30},
    {"busy", test_switch, IC_REFSET_MAIN_BUSY_WAIT, IC_REFSET_MAIN_BUSY_WAIT_END, 0.70, 1.0},
};

}  // namespace

// Over 300 frames after start-up: the part of every frame's main-CPU cycles spent outside the
// loop that waits for the vertical blank. The busy mode works at least 70 % of every frame and
// still reaches that loop in each (its work never runs into the next frame); the light mode
// waits most of every frame.
TEST(BoardBusySet, MainCpuWorksSeventyPercentOfEveryFrame) {
    for (const mode_row& row : mode_rows) {
        auto m = loaded_board();
        m->power_on();
        m->set_inputs(row.held_at_power_on);
        for (int f = 0; f < 60; ++f) ASSERT_TRUE(m->run_frame()) << row.name;
        m->set_inputs(0);

        cycle_watch w;
        w.m = m.get();
        w.wait_begin = row.wait_begin;
        w.wait_end = row.wait_end;
        w.last_clock = w.clock();
        active_watch = &w;
        m->maincpu.block_lookup = watch_instruction;
        double least = 1, most = 0, sum = 0;
        int frames_without_wait = 0;
        constexpr int frames = 300;
        for (int f = 0; f < frames; ++f) {
            const uint64_t start = m->maincpu_exec.total_cycles, waited = w.waiting;
            ASSERT_TRUE(m->run_frame()) << row.name;
            // Everything of this frame's slices is in total_cycles now.
            w.charge(m->maincpu_exec.total_cycles);
            const uint64_t cycles = m->maincpu_exec.total_cycles - start, wait = w.waiting - waited;
            ASSERT_GT(cycles, 250'000u) << row.name << ": a frame is about 271,000 cycles";
            const double working = 1.0 - double(wait) / double(cycles);
            least = std::min(least, working);
            most = std::max(most, working);
            sum += working;
            frames_without_wait += wait == 0;
        }
        m->maincpu.block_lookup = nullptr;
        active_watch = nullptr;
        RecordProperty(std::string(row.name) + "_working_least_percent", int(least * 100));
        RecordProperty(std::string(row.name) + "_working_mean_percent", int(sum / frames * 100));
        EXPECT_GE(least, row.least_working) << row.name << ": mean " << sum / frames << ", most " << most;
        EXPECT_LE(most, row.most_working) << row.name << ": mean " << sum / frames << ", least " << least;
        EXPECT_EQ(frames_without_wait, 0) << row.name;
        EXPECT_EQ(long_at(*m, 0x40000c), 0u) << row.name << ": no unexpected exception";
    }
}

// The switch is read once, at power-on: held there it starts the busy mode, which writes 0x42
// to shared-RAM byte 5 before it lets the sound CPU run; not held, that byte is never written,
// and pressing the switch later changes nothing. Power-on clears shared RAM, so a board switched
// on again after a busy run starts light with byte 5 at 0. The busy mode sends the sound driver
// the light mode's commands at the same vertical blanks.
TEST(BoardBusySet, ModeIsChosenAtPowerOnAndToldToTheSoundDriverFirst) {
    struct write_log {
        std::vector<std::string> events;
    };
    static write_log* current = nullptr;
    auto logged_write = [](uint32_t address, uint32_t data, uint32_t lane_mask) {
        if (address == 0xc00004 && (lane_mask & 0x00ff0000))
            current->events.push_back("byte 5 = " + std::to_string((data >> 16) & 0xff));
        if (address == 0xc80000) current->events.push_back("sound released");
        board_machine::maincpu_write_callback(address, data, lane_mask);
    };

    auto m = loaded_board();
    for (const bool busy : {true, false, true}) {
        SCOPED_TRACE(busy ? "busy" : "light");
        write_log events;
        current = &events;
        m->power_on();
        EXPECT_EQ(m->shared_ram[5], 0) << "power-on clears shared RAM";
        m->maincpu.bus_write = logged_write;
        // The player holds the switch through the first frames, or presses it only later.
        uint32_t last_t = 0;
        for (int f = 1; f <= 450; ++f) {
            m->set_inputs((busy ? f <= 30 : f >= 10) ? test_switch : 0);
            ASSERT_TRUE(m->run_frame());
            if (!busy) continue;
            // Commands go out at t = 60, 240 and 420 (the driver takes each within a tick).
            const uint32_t t = long_at(*m, busy_frame);
            if (t == last_t) continue;
            last_t = t;
            const uint32_t due = (t >= 60) + (t >= 240) + (t >= 420);
            EXPECT_EQ(long_at(*m, commands_sent), due) << "t " << t;
        }
        m->maincpu.bus_write = board_machine::maincpu_write_callback;
        current = nullptr;
        const std::vector<std::string> want =
            busy ? std::vector<std::string>{"byte 5 = 66", "sound released"} : std::vector<std::string>{"sound released"};
        EXPECT_EQ(events.events, want);
        EXPECT_EQ(m->shared_ram[5], busy ? 0x42 : 0);
        EXPECT_EQ(long_at(*m, busy_mode), busy ? REFSET_BUSY_MARK : 0u);
        EXPECT_EQ(long_at(*m, commands_sent), 3u);
        EXPECT_GT(long_at(*m, loop_count), 300u);
    }
}
