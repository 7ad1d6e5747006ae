#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/game_adapter.h"
#include "board/board_machine.h"
#include "refset_path.h"

namespace {

// Frames of the reference set as the frontend asks for them: the board's frame with both CPUs,
// the audio tick and its mix, then the 16-bit conversion and the picture copy. The first
// `untimed` frames run before the clock starts, the switches of `held` held through them;
// then `prepare`, if given, sets the board up and may refuse (false, with the reason in why).
void run_reference_frames(benchmark::State& state, uint32_t held, int untimed,
                          bool (*prepare)(board_machine& m, char* why, size_t why_size) = nullptr) {
    char msg[512] = {};
    if (!ironclash_game.load_rom(IC_REFSET_ZIP, msg, sizeof msg)) {
        state.SkipWithError(msg);
        return;
    }
    std::vector<int16_t> audio(2 * 1024 + 16);
    std::vector<uint32_t> picture(320 * 224);
    char err[300] = {};
    auto frame = [&](uint32_t inputs) {
        int32_t frames = 0;
        ironclash_game.set_inputs(inputs);
        ironclash_game.run_frame(audio.data(), &frames, err, sizeof err);
        ironclash_game.get_video_frame(picture.data());
        benchmark::DoNotOptimize(picture.data());
    };
    for (int i = 0; i < untimed; ++i) frame(held);
    if (prepare && !prepare(*adapter_board(), msg, sizeof msg)) {
        state.SkipWithError(msg);
        ironclash_game.unload_game();
        return;
    }
    for (auto _ : state) frame(0);
    ironclash_game.unload_game();
}

// The long at any address of the main CPU's bus, as the CPU reads it across long boundaries.
uint32_t bus_long(board_machine& m, uint32_t address) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t a = (address + i) & 0xffffff;
        v = v << 8 | ((m.main_read(a & ~3u, 0xffffffff) >> (24 - 8 * (a & 3))) & 0xff);
    }
    return v;
}

// The exceptions the CPU takes from here on: the address error and the two frame interrupts.
constexpr uint32_t faulting_vectors[] = {3, 26, 27};

// Moves the vector base to the first odd address of the program ROM at which those vectors
// all hold odd addresses. The next vertical blank's interrupt then sends the CPU to an odd
// address, whose fetch raises the address error, whose vector leads to an odd address again:
// from then on every slice is address errors, each stacking its 92-byte frame below the last.
bool move_vectors_to_odd_addresses(board_machine& m, char* why, size_t why_size) {
    const uint32_t rom_end = uint32_t(std::min<size_t>(m.roms.main_program.size() * 4, 0x200000));
    for (uint32_t vbr = 1; vbr + 4 * 256 <= rom_end; vbr += 2) {
        bool odd = true;
        for (uint32_t v : faulting_vectors) odd = odd && (bus_long(m, vbr + 4 * v) & 1);
        if (!odd) continue;
        // Into the loop: the interrupt comes at the next slice.
        m.maincpu.vbr = vbr;
        for (int f = 0; f < 2; ++f) m.run_frame();
        if (m.maincpu.pc & 1) return true;
        std::snprintf(why, why_size, "the main CPU is not taking address errors");
        return false;
    }
    std::snprintf(why, why_size, "no odd vector base in the program ROM gives odd vectors");
    return false;
}

}  // namespace

// From power-on: the light mode, whose main program waits most of every frame.
static void AdapterFrameReferenceSet(benchmark::State& state) { run_reference_frames(state, 0, 0); }
BENCHMARK(AdapterFrameReferenceSet)->Iterations(600)->Unit(benchmark::kMicrosecond);

// The busy mode (the test switch held at power-on), timed once its start-up is over: the main
// CPU working most of every frame, 224 zoomed sprites, every layer scrolled and zoomed per line.
static void AdapterFrameBusySet(benchmark::State& state) { run_reference_frames(state, 0x2000000, 60); }
BENCHMARK(AdapterFrameBusySet)->Iterations(600)->Unit(benchmark::kMicrosecond);

// The busy mode after its start-up with the main CPU's vector base moved to an odd address
// (move_vectors_to_odd_addresses): the sound driver and the video go on as in the busy mode,
// while the main CPU spends every cycle taking address errors, its stack sweeping down through
// the whole bus, every RAM, port and register on the way.
static void AdapterFrameOddVectorBase(benchmark::State& state) {
    run_reference_frames(state, 0x2000000, 60, move_vectors_to_odd_addresses);
}
BENCHMARK(AdapterFrameOddVectorBase)->Iterations(600)->Unit(benchmark::kMicrosecond);
