// Host time of the resampler's pull path per second of 48 kHz stereo output,
// pulled in the device's 1024-frame pieces with the ring kept near its target.
// Goal: well under 1 % of a core (10 ms per second of audio).
#include "frontend/audio_resampler.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

static void BM_RabPullOneSecondAt48k(benchmark::State &state)
{
    RabConfig c;
    rab_config_defaults(&c);
    c.input_rate_hz = 44100;
    c.output_rate_hz = 48000;
    RabState st{};
    if (rab_init(&st, &c) != 0) {
        state.SkipWithError("rab_init failed");
        return;
    }
    std::vector<int16_t> in(441 * 2);
    for (int i = 0; i < 441; i++)
        in[2 * (size_t)i] = in[2 * (size_t)i + 1] = (int16_t)(12000 * std::sin(2 * M_PI * i / 44.1));
    std::vector<int16_t> out(1024 * 2);
    while (rab_fill_ms(&st) < 190)
        rab_push(&st, in.data(), 441);
    for (auto _ : state) {
        for (int pulled = 0; pulled < 48000; pulled += 1024) {
            state.PauseTiming();
            while (rab_fill_ms(&st) < 180)
                rab_push(&st, in.data(), 441);
            state.ResumeTiming();
            rab_pull(&st, out.data(), 1024);
            benchmark::DoNotOptimize(out.data());
        }
    }
    rab_free(&st);
}
BENCHMARK(BM_RabPullOneSecondAt48k)->Unit(benchmark::kMillisecond);
