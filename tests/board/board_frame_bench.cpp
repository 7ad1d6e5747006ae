#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "refset_path.h"
#include "support/board_rig.h"

// The board's own cost per frame with nothing to run. Nothing can be taken out of the board,
// so "nothing to run" is made by what runs: the main program is one STOP that masks every
// interrupt, so the main CPU stops in its first slice and each later slice finds it stopped and
// returns at once; the sound CPU stays held in reset, which only the main program releases; and
// the effects processor stays halted by the DUART pin that holds it from power-on. What is
// left is the scheduler's slices and timers, the vertical blank with the video's render of
// cleared RAM, and the audio tick with the ES5505's frames and the mix. One iteration is one frame.
static void BoardFrameFixedCost(benchmark::State& state) {
    auto m = powered_board();
    m->roms.main_program = {
        0x00420000,   // supervisor stack pointer
        0x00000008,   // program counter
        0x4e722700,   // stop #0x2700
    };
    m->power_on();
    m->run_frame();
    if (m->maincpu.stopped != 1 || m->maincpu.pc != 0x0c || m->audiocpu_exec.suspension == 0 || !m->audio.esp_halted) {
        state.SkipWithError("the board has something to run");
        return;
    }
    for (auto _ : state) {
        m->run_frame();
        benchmark::DoNotOptimize(m->audio_out().data());
    }
    state.counters["frames"] = double(m->frame_counter);
}
BENCHMARK(BoardFrameFixedCost)->Iterations(600)->Unit(benchmark::kMicrosecond);

namespace {

// The reference set powered on and into its tune: the driver takes "play" at vertical blank 60.
// Null, with the benchmark marked skipped, when the set does not load.
std::unique_ptr<board_machine> board_in_the_tune(benchmark::State& state) {
    auto m = std::make_unique<board_machine>();
    std::string message;
    if (!m->load_roms(IC_REFSET_ZIP, message)) {
        state.SkipWithError(message.c_str());
        return nullptr;
    }
    m->power_on();
    for (int f = 0; f < 90; ++f) m->run_frame();
    return m;
}

void duart_write(board_machine& m, uint32_t reg, uint8_t data) { m.sound_write(0x280000 + 2 * reg, data, 0x00ff); }

// Five frames to settle, then one frame an iteration, with the timers fired a frame.
void run_frames_counting_timers(benchmark::State& state, board_machine& m) {
    for (int f = 0; f < 5; ++f) m.run_frame();
    const uint64_t fired = m.scheduler.timers_fired;
    for (auto _ : state) {
        m.run_frame();
        benchmark::DoNotOptimize(m.audio_out().data());
    }
    state.counters["timers_a_frame"] = double(m.scheduler.timers_fired - fired) / double(state.iterations());
}

}  // namespace

// The whole reference set: the main program's busy scene, the sound driver with its voices, the
// effects processor and the volume chip, from power-on. Counters: frames a host second, and
// that as a multiple of the game's 58.97 frames a second (real time).
static void BoardFrameReferenceSet(benchmark::State& state) {
    auto m = board_in_the_tune(state);
    if (!m) return;
    for (auto _ : state) {
        m->run_frame();
        benchmark::DoNotOptimize(m->audio_out().data());
    }
    state.counters["frames_per_second"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["times_real_time"] =
        benchmark::Counter(double(state.iterations()) / 58.97, benchmark::Counter::kIsRate);
}
BENCHMARK(BoardFrameReferenceSet)->Iterations(600)->Unit(benchmark::kMicrosecond);

// The DUART's counter/timer at its fastest: timer mode on the 4 MHz crystal with a preload of
// 1 (an expiry every 250 ns, counter ready every 500 ns), every interrupt enabled and output
// pin 3 following the timer, set through the sound CPU's bus in the reference set's tune, as
// a sound program could set it. The driver's level-6 handler then runs back to back.
static void BoardFrameDuartFastestTimer(benchmark::State& state) {
    auto m = board_in_the_tune(state);
    if (!m) return;
    duart_write(*m, 13, 0x04);   // output configuration: pin 3 is the counter/timer's
    duart_write(*m, 6, 0x00);    // preload 1
    duart_write(*m, 7, 0x01);
    duart_write(*m, 4, 0x60);    // timer mode on the crystal: starts the timer
    duart_write(*m, 5, 0xff);    // every interrupt
    run_frames_counting_timers(state, *m);
}
BENCHMARK(BoardFrameDuartFastestTimer)->Iterations(120)->Unit(benchmark::kMillisecond);

// Channel A at its fastest, 1,000,000 bit/s both ways (its 1 MHz clock pin), in local loopback,
// sending without a gap: the sound CPU's level-6 vector turned to a handler in free sound RAM
// that writes a byte to the transmitter and acknowledges the counter/timer, which interrupts
// every 5 us; every interrupt enabled. Each bit is two ticks of the transmitter's clock and two
// of the receiver's.
static void BoardFrameDuartFastestChannel(benchmark::State& state) {
    auto m = board_in_the_tune(state);
    if (!m) return;
    constexpr uint32_t handler = 0xe000;
    const uint16_t code[] = {
        0x13fc, 0x0055, 0x0028, 0x0007,   // move.b #0x55,0x280007: channel A's transmitter
        0x4a39, 0x0028, 0x001f,           // tst.b 0x28001f: acknowledges the counter
        0x4e73,                           // rte
    };
    for (uint32_t i = 0; i < std::size(code); ++i) m->sound_write(handler + 2 * i, code[i], 0xffff);
    m->sound_write(0x40 * 4, 0, 0xffff);   // the DUART's vector, 0x40
    m->sound_write(0x40 * 4 + 2, handler, 0xffff);
    duart_write(*m, 6, 0x00);    // preload 10: a full period every 5 us
    duart_write(*m, 7, 10);
    duart_write(*m, 4, 0x60);    // timer mode on the crystal
    duart_write(*m, 2, 0x10);    // channel A: 8 data bits, no parity, local loopback, one stop bit
    duart_write(*m, 0, 0x13);
    duart_write(*m, 0, 0x87);
    duart_write(*m, 1, 0xff);    // both ways on the clock pin
    duart_write(*m, 2, 0x05);    // receiver and transmitter on
    duart_write(*m, 5, 0xff);    // every interrupt
    run_frames_counting_timers(state, *m);
}
BENCHMARK(BoardFrameDuartFastestChannel)->Iterations(120)->Unit(benchmark::kMillisecond);
