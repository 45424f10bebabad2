// dirty_ram_bench.cpp: guest instructions per host second of the dirty-RAM
// execution path (dirty_ram_dispatch, the loop that runs code loaded at run
// time) on the integer guest kernels, on the decoded blocks and on the
// reference step in the same iterations. Counters:
//   dirty_insn_per_s      decoded blocks
//   reference_insn_per_s  the fetch-and-decode step (KORVANE_INTERP_REFERENCE)
//   speedup_to_reference  the first over the second
// Timed in this thread's CPU seconds: the machine is shared.
#include "core/cycles.h"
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

// Runs the loaded EXE through the dirty-RAM path until it jumps to 0;
// returns its instructions, 0 when it stops elsewhere.
uint64_t run_dirty(CPUState &cpu, uint32_t pc)
{
    uint64_t before = g_dirty_ram_insns_run;
    g_dirty_interp_active = 1;
    while (pc != 0) {
        cpu.pc = 0;
        if (!dirty_ram_dispatch(&cpu, pc, 0))
            return 0;
        pc = cpu.pc;
    }
    g_dirty_interp_active = 0;
    dirty_ram_ld_delay_flush(&cpu);
    return g_dirty_ram_insns_run - before;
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
    double seconds[2] = {0, 0}; // decoded, reference
    uint64_t cycles[2] = {0, 0};
    for (auto _ : state) {
        for (int k = 0; k < 2; k++) {
            int reference = (k + static_cast<int>(runs)) & 1;
            interp_set_reference_mode(reference);
            guest_exe_load(cpu, exe);
            dirty_ram_dispatch_reset();
            double t0 = thread_seconds();
            uint64_t n = run_dirty(cpu, exe.entry);
            seconds[reference] += thread_seconds() - t0;
            if (n == 0) {
                interp_reset_reference_mode();
                state.SkipWithError("the kernel did not end with a jump to 0");
                return;
            }
            cycles[reference] = psx_get_cycle_count();
            if (!reference)
                instructions += n;
        }
        if (cycles[0] != cycles[1]) {
            interp_reset_reference_mode();
            state.SkipWithError("the two paths ended at different guest cycles");
            return;
        }
        runs++;
    }
    interp_reset_reference_mode();
    double ours = instructions / seconds[0];
    double reference = instructions / seconds[1];
    state.counters["dirty_insn_per_s"] = ours;
    state.counters["reference_insn_per_s"] = reference;
    state.counters["speedup_to_reference"] = ours / reference;
    state.counters["guest_insns"] = static_cast<double>(instructions / (runs ? runs : 1));
}

BENCHMARK_CAPTURE(BM_DirtyRamKernel, crc, KORVANE_BENCH_CRC_EXE)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DirtyRamKernel, sort, KORVANE_BENCH_SORT_EXE)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DirtyRamKernel, u64, KORVANE_BENCH_U64_EXE)->Unit(benchmark::kMillisecond);

} // namespace
