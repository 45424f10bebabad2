// Frame pacer accuracy and cost over 600 frames at the NTSC guest period.
// Reference, measured in the same run: an absolute-deadline clock_nanosleep
// pacer, which sleeps the whole way and leaves waking up to the kernel.
// Counters: mean and 99th-percentile lateness past each deadline (ms), and
// CPU time per paced frame (ms), for both pacers.
#include "frontend/frame_pacing.h"
#include "frontend/host_time.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <time.h>
#include <vector>

namespace {

constexpr int kFrames = 600;
constexpr double kPeriodMs = 16.683;

double cpu_seconds()
{
    struct timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

void report(benchmark::State &state, std::vector<double> &late_ms, double cpu_s)
{
    std::sort(late_ms.begin(), late_ms.end());
    double sum = 0;
    for (double v : late_ms)
        sum += v;
    state.counters["late_mean_ms"] = sum / (double)late_ms.size();
    state.counters["late_p99_ms"] = late_ms[(size_t)(late_ms.size() * 0.99)];
    state.counters["cpu_ms_per_frame"] = cpu_s * 1000.0 / (double)late_ms.size();
}

void BM_FramePacer(benchmark::State &state)
{
    const uint64_t f = psx_host_counter_frequency();
    for (auto _ : state) {
        std::vector<double> late_ms;
        uint64_t deadline = 0;
        frame_pacer_wait(&deadline, kPeriodMs); // anchor
        double cpu0 = cpu_seconds();
        for (int i = 0; i < kFrames; i++) {
            uint64_t due = deadline;
            frame_pacer_wait(&deadline, kPeriodMs);
            uint64_t now = psx_host_counter();
            late_ms.push_back(now > due ? (double)(now - due) * 1000.0 / (double)f : 0.0);
        }
        report(state, late_ms, cpu_seconds() - cpu0);
    }
}
BENCHMARK(BM_FramePacer)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_FramePacerReferenceNanosleep(benchmark::State &state)
{
    for (auto _ : state) {
        std::vector<double> late_ms;
        struct timespec deadline;
        clock_gettime(CLOCK_MONOTONIC, &deadline);
        const long period_ns = (long)(kPeriodMs * 1e6);
        double cpu0 = cpu_seconds();
        for (int i = 0; i < kFrames; i++) {
            deadline.tv_nsec += period_ns;
            while (deadline.tv_nsec >= 1000000000L) {
                deadline.tv_nsec -= 1000000000L;
                deadline.tv_sec++;
            }
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) != 0) {
            }
            struct timespec now;
            clock_gettime(CLOCK_MONOTONIC, &now);
            double late = (double)(now.tv_sec - deadline.tv_sec) * 1000.0 +
                          (double)(now.tv_nsec - deadline.tv_nsec) / 1e6;
            late_ms.push_back(late > 0 ? late : 0.0);
        }
        report(state, late_ms, cpu_seconds() - cpu0);
    }
}
BENCHMARK(BM_FramePacerReferenceNanosleep)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
