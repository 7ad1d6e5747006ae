// One scheduler slice on a board-shaped load: two running CPUs and a disabled one that eats
// its time, eleven timers of which the audio tick (29,761 Hz) sets the pace.
#include <benchmark/benchmark.h>

#include "base/scheduler.h"

namespace {

struct idle_cpu {
    execute_state rec;
    int32_t icount = 0;
    static void run(void* user) {
        auto* c = static_cast<idle_cpu*>(user);
        c->icount -= (c->icount + 3) & ~3;   // whole 4-cycle instructions
    }
    static void line(void*, int, int) {}
};

void count_fire(void* user, int32_t) { ++*static_cast<uint64_t*>(user); }

void BM_SchedulerSlice(benchmark::State& state) {
    board_scheduler s;
    idle_cpu main, sound, esp;
    main.rec.attach(s, "maincpu", 16'000'000);
    sound.rec.attach(s, "audiocpu", 15'238'090);
    esp.rec.attach(s, "esp", 10'000'000);
    for (idle_cpu* c : {&main, &sound, &esp}) {
        c->rec.set_callbacks(&c->icount, &idle_cpu::run, &idle_cpu::line, nullptr, c);
    }
    esp.rec.disabled = 1;
    for (idle_cpu* c : {&main, &sound, &esp}) c->rec.reset();
    s.quantum = 16'666'666'666'666'666;

    uint64_t fired = 0;
    auto periodic = [&](int32_t id, int64_t first, int64_t period) {
        board_timer* t = s.create_timer(&count_fire, &fired, id);
        if (first > 0) t->schedule({0, first}, 0, {0, period});
    };
    periodic(1, 20'000'000'000'000'000, 20'000'000'000'000'000);   // rate poll
    periodic(2, 0, 0);                                               // interrupt 3, idle
    periodic(3, 16'957'775'139'901'646, 16'957'775'139'901'646);   // vertical blank
    periodic(4, 624'000'000'000'000, 16'957'775'139'901'646);      // after the vertical blank
    periodic(5, 66'241'309'140'240, 16'957'775'139'901'646);       // one line after it
    periodic(9, 1'000'000'000'000'000, 4'000'000'000'000'000);     // serial counter/timer
    periodic(10, 52'083'333'333'333, 52'083'333'333'333);          // receive and transmit clocks
    periodic(11, 0, 0);
    periodic(12, 0, 0);
    periodic(13, 0, 0);
    periodic(6, 1, 33'601'021'471'053);                             // audio tick
    s.rebuild_execute_list();

    for (auto _ : state) s.run_slice();
    benchmark::DoNotOptimize(fired);
    state.counters["emulated_s_per_slice"] =
        benchmark::Counter(static_cast<double>(s.base.seconds) +
                               static_cast<double>(s.base.attoseconds) * 1e-18,
                           benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SchedulerSlice);

// A line change, then the slice that delivers it and the slice after: the zero-delay timer
// comes from the free list and goes back to it.
void BM_SchedulerSliceWithLineEvent(benchmark::State& state) {
    board_scheduler s;
    idle_cpu main;
    main.rec.attach(s, "maincpu", 16'000'000);
    main.rec.set_callbacks(&main.icount, &idle_cpu::run, &idle_cpu::line, nullptr, &main);
    main.rec.reset();
    s.quantum = 16'666'666'666'666'666;
    uint64_t fired = 0;
    s.create_timer(&count_fire, &fired, 6)->schedule({0, 1}, 0, {0, 33'601'021'471'053});
    int level = 0;
    for (auto _ : state) {
        main.rec.set_line_state(2, level ^= 1);
        s.run_slice();
        s.run_slice();
    }
    benchmark::DoNotOptimize(fired);
}
BENCHMARK(BM_SchedulerSliceWithLineEvent);

}  // namespace
