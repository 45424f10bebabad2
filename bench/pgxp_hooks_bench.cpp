// pgxp_hooks_bench.cpp: what the precision hooks cost per interpreted
// instruction. The same integer guest kernels run three ways in one process:
//   off    precision tracking off: the hooks are one flag test each (the
//          reference every other row is read against)
//   hooks  tracking on: loads, stores, COP2 moves and multiplies keep
//          their shadow records
//   cpu    tracking on through CPU arithmetic as well
// Counters: ns_per_insn (CPU time of this thread per guest instruction) and
// guest_insn_per_s. The extra cost of a mode is its ns_per_insn minus the
// "off" row's, measured in the same run.
#include "gpu/pgxp.h"
#include "tools/guest_runner.h"

#include <benchmark/benchmark.h>

#include <time.h>

namespace {

enum class Mode { Off, Hooks, Cpu };

double thread_cpu_seconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

void BM_PgxpHooks(benchmark::State &state, const char *exe_path, Mode mode)
{
    GuestExe exe;
    std::string error;
    if (!guest_exe_read_file(exe_path, exe, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    static CPUState cpu;
    pgxp_set_enabled(mode != Mode::Off);
    pgxp_set_cpu_mode(mode == Mode::Cpu);
    uint64_t instructions = 0;
    double seconds = 0;
    for (auto _ : state) {
        guest_exe_load(cpu, exe);
        double t0 = thread_cpu_seconds();
        GuestRunResult r = guest_run(cpu, exe.entry, UINT64_MAX);
        seconds += thread_cpu_seconds() - t0;
        if (r.stop != GuestStop::JumpToZero) {
            state.SkipWithError(("guest stopped: " + r.error).c_str());
            break;
        }
        instructions += r.instructions;
    }
    pgxp_set_cpu_mode(0);
    pgxp_set_enabled(0);
    if (instructions == 0 || seconds <= 0)
        return;
    state.counters["ns_per_insn"] = seconds * 1e9 / static_cast<double>(instructions);
    state.counters["guest_insn_per_s"] = static_cast<double>(instructions) / seconds;
}

#define PGXP_ROWS(name, exe)                                                                        \
    BENCHMARK_CAPTURE(BM_PgxpHooks, name##_off, exe, Mode::Off)->Unit(benchmark::kMillisecond)->Iterations(3);   \
    BENCHMARK_CAPTURE(BM_PgxpHooks, name##_hooks, exe, Mode::Hooks)->Unit(benchmark::kMillisecond)->Iterations(3); \
    BENCHMARK_CAPTURE(BM_PgxpHooks, name##_cpu, exe, Mode::Cpu)->Unit(benchmark::kMillisecond)->Iterations(3)

PGXP_ROWS(crc, KORVANE_BENCH_CRC_EXE);
PGXP_ROWS(sort, KORVANE_BENCH_SORT_EXE);
PGXP_ROWS(u64, KORVANE_BENCH_U64_EXE);

} // namespace
