// dirty_ram_bench.cpp: guest instructions per host second of the dirty-RAM
// execution path, the way the game's code loaded at run time runs (the
// dispatch loop hands each address to dirty_ram_dispatch), on the integer
// guest kernels: on the decoded blocks, beside the plain interpreter run of
// the same kernel (the guest runner's chained runs) and the path on the
// reference step, all in the same iterations. Counters:
//   dirty_insn_per_s      the dirty path on the decoded blocks
//   plain_insn_per_s      the plain interpreter run
//   dirty_to_plain        the first over the second; the goal is at least
//                         1 / 1.5 on every kernel
//   reference_insn_per_s  the dirty path on the fetch-and-decode step
//                         (KORVANE_INTERP_REFERENCE)
//   speedup_to_reference  dirty_insn_per_s over the reference
// Timed in this thread's CPU seconds: the machine is shared.
#include "core/cycles.h"
#include "dispatch/bios_registry.h"
#include "dispatch/dirty_ram_dispatch.h"
#include "dispatch/interp_decoded.h"
#include "dispatch/interpreter.h"
#include "tools/guest_runner.h"

#include <benchmark/benchmark.h>

#include <time.h>

namespace {

double thread_seconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

enum Path { DIRTY, PLAIN, REFERENCE, PATHS };

// Runs the loaded EXE on one path until it jumps to 0; returns its
// instructions, 0 when it stops elsewhere.
uint64_t run_path(CPUState &cpu, const GuestExe &exe, Path path)
{
    if (path == PLAIN) {
        GuestRunResult r = guest_run(cpu, exe.entry, UINT64_MAX);
        return r.stop == GuestStop::JumpToZero ? r.instructions : 0;
    }
    const uint64_t before = g_dirty_ram_insns_run;
    // The runner's backend has no BIOS code: the dispatch loop gives every
    // address to the RAM code path.
    psx_dispatch(&cpu, exe.entry);
    return cpu.pc == 0 ? g_dirty_ram_insns_run - before : 0;
}

void BM_DirtyRamKernel(benchmark::State &state, const char *exe_path)
{
    GuestExe exe;
    std::string error;
    if (!guest_exe_read_file(exe_path, exe, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    static CPUState cpu;
    uint64_t instructions = 0, runs = 0;
    double seconds[PATHS] = {0, 0, 0};
    uint64_t cycles[PATHS] = {0, 0, 0};
    for (auto _ : state) {
        // Every path each iteration, in turns that start one further on each
        // time, so that machine load falls on all alike.
        for (int k = 0; k < PATHS; k++) {
            const Path path = static_cast<Path>((k + static_cast<int>(runs)) % PATHS);
            interp_set_reference_mode(path == REFERENCE);
            guest_exe_load(cpu, exe);
            dirty_ram_dispatch_reset();
            double t0 = thread_seconds();
            uint64_t n = run_path(cpu, exe, path);
            seconds[path] += thread_seconds() - t0;
            if (n == 0) {
                interp_reset_reference_mode();
                state.SkipWithError("the kernel did not end with a jump to 0");
                return;
            }
            cycles[path] = psx_get_cycle_count();
            if (path == DIRTY)
                instructions += n;
        }
        if (cycles[DIRTY] != cycles[REFERENCE]) {
            interp_reset_reference_mode();
            state.SkipWithError("the two dirty-path runs ended at different guest cycles");
            return;
        }
        runs++;
    }
    interp_reset_reference_mode();
    const double dirty = instructions / seconds[DIRTY], plain = instructions / seconds[PLAIN];
    const double reference = instructions / seconds[REFERENCE];
    state.counters["dirty_insn_per_s"] = dirty;
    state.counters["plain_insn_per_s"] = plain;
    state.counters["dirty_to_plain"] = dirty / plain;
    state.counters["reference_insn_per_s"] = reference;
    state.counters["speedup_to_reference"] = dirty / reference;
    state.counters["guest_insns"] = static_cast<double>(instructions / (runs ? runs : 1));
}

BENCHMARK_CAPTURE(BM_DirtyRamKernel, crc, KORVANE_BENCH_CRC_EXE)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_DirtyRamKernel, sort, KORVANE_BENCH_SORT_EXE)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_DirtyRamKernel, u64, KORVANE_BENCH_U64_EXE)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_DirtyRamKernel, alias, KORVANE_BENCH_ALIAS_EXE)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
