// interp_bench.cpp: guest instructions per host second of the interpreter on
// integer guest programs, and the same C kernels under qemu-mipsel in the
// same run. Counters:
//   guest_insn_per_s  the interpreter (pre-decoded blocks), every
//                     per-instruction duty included; the goal is at least
//                     500 M on every kernel, and never below the reference
//   reference_insn_per_s  the fetch-and-decode reference path on the same
//                     kernel, timed in the same iterations
//   speedup_to_reference  the first over the second
//   sites_insn_per_s  the pre-decoded blocks again with the widescreen sites
//                     and automatic switches a game configures, widescreen
//                     off (none of them at the kernel's code)
//   sites_to_plain    the third over the first; the goal is within a few
//                     per cent of 1
//   qemu_insn_per_s   qemu-mipsel on the Linux build of the same kernel,
//                     start-up time (a null program's run) subtracted
//   ratio_to_qemu     the first over the second; the goal is at least 0.25
//   store_hits, store_evictions, store_reference_runs  the decoded-block
//                     store's lookups that found their block, blocks thrown
//                     out, and runs given to the reference step (the alias
//                     kernel's routines sit 16 KiB apart: none may thrash);
//                     these and the stretch counters sum both decoded paths'
//                     runs (without and with sites)
//   stretches_fetching  stretches run for the instruction-cache misses their
//                     ops met (the alias kernel's routines share the cache's
//                     lines)
//   stretch_links, stretch_exits  stretches gone to straight from the end
//                     before them, and stretches left early
// Both sides are timed in CPU seconds (ours: this thread's; qemu's: the
// child's user + system time), not wall-clock: the machine is shared, and
// wall-clock time counts the time a run waited for a CPU, so the start-up
// subtraction and the ratio swung by tens of percent from run to run.
// qemu runs the kernel at KORVANE_QEMU_KERNEL_SCALE times the work, so that
// its start-up is small beside the run. Its instruction count is derived
// from the interpreter's counts at scale 1 and 2 (each work unit runs the same
// instructions): set-up + scale x per-unit. The builds share the kernel's
// code and differ only in their few start-up instructions.
#include "dispatch/interp_decoded.h"
#include "enhance/ws_present.h"
#include "enhance/ws_setup.h"
#include "tools/guest_runner.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

extern char **environ;

namespace {

// CPU seconds (user + system) of one qemu-mipsel run, or a negative value
// when it cannot run.
double qemu_run_seconds(const char *program)
{
    if (!*KORVANE_QEMU_MIPSEL)
        return -1;
    char *argv[] = {const_cast<char *>(KORVANE_QEMU_MIPSEL), const_cast<char *>(program), nullptr};
    pid_t pid;
    if (posix_spawn(&pid, KORVANE_QEMU_MIPSEL, nullptr, nullptr, argv, environ) != 0)
        return -1;
    int status = 0;
    struct rusage usage {};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    auto seconds = [](const timeval &t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// CPU seconds this thread has used.
double thread_cpu_seconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

// Best of a few runs: qemu's own time without scheduler noise.
double qemu_best_seconds(const char *program)
{
    double best = -1;
    for (int i = 0; i < 5; i++) {
        double s = qemu_run_seconds(program);
        if (s < 0)
            return -1;
        best = best < 0 ? s : std::min(best, s);
    }
    return best;
}

// Widescreen off, with (on) or without every kind of site table filled and
// both automatic switches on, as a game's configuration has them: the sites
// lie past the kernels' code.
void configure_sites(bool on)
{
    gpu_ws_reset();
    gpu_ws_configure(4, 3, 0, 0, 0);
    if (!on)
        return;
    uint32_t pcs[16], insns[16];
    int32_t results[16];
    for (uint32_t i = 0; i < 16; i++) {
        pcs[i] = 0x80180000u + 0x40u * i;
        insns[i] = 0x24020000u | i; // ADDIU v0, zero, i
        results[i] = 1;
    }
    gpu_ws_set_explicit_cull_sites(pcs, 16, pcs, 16, pcs, 16);
    gpu_ws_set_slti_lower_cull_sites(pcs, 16);
    gpu_ws_set_negsub_cull_sites(pcs, 16);
    gpu_ws_set_vxrange_cull_sites(pcs, 16);
    gpu_ws_set_depth_cull_sites(pcs, 16);
    gpu_ws_set_plane_nx_sites(pcs, 16);
    gpu_ws_set_xclip_load_sites(pcs, 16);
    gpu_ws_set_cull_keep_sites(pcs, insns, results, 16);
    gpu_ws_set_signed_x_bound_sites(pcs, insns, 16);
    gpu_ws_set_angle_sites(pcs, insns, 16);
    psx_ws_set_backdrop_sites(pcs, 16);
    gpu_ws_set_auto_hooks(1, 1);
}

// Instructions of one run of an EXE to its end; 0 when it does not end.
uint64_t count_instructions(const GuestExe &exe, CPUState &cpu)
{
    guest_exe_load(cpu, exe);
    GuestRunResult r = guest_run(cpu, exe.entry, UINT64_MAX);
    return r.stop == GuestStop::JumpToZero ? r.instructions : 0;
}

void BM_InterpreterKernel(benchmark::State &state, const char *exe_path, const char *x2_path, const char *linux_path)
{
    GuestExe exe, exe_x2;
    std::string error;
    if (!guest_exe_read_file(exe_path, exe, error) || !guest_exe_read_file(x2_path, exe_x2, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    static CPUState cpu;
    interp_decoded_reset(); // this kernel's store counters only
    uint64_t instructions = 0, runs = 0;
    double seconds[3] = {0, 0, 0}; // decoded, reference, decoded with sites
    for (auto _ : state) {
        // Every path each iteration, in turns that start one further on each
        // time, so that machine load falls on all alike.
        for (int k = 0; k < 3; k++) {
            const int path = (k + static_cast<int>(runs)) % 3;
            interp_set_reference_mode(path == 1);
            configure_sites(path == 2);
            guest_exe_load(cpu, exe);
            double t0 = thread_cpu_seconds();
            GuestRunResult r = guest_run(cpu, exe.entry, UINT64_MAX);
            seconds[path] += thread_cpu_seconds() - t0;
            if (r.stop != GuestStop::JumpToZero) {
                interp_reset_reference_mode();
                configure_sites(false);
                state.SkipWithError(("guest stopped: " + r.error).c_str());
                return;
            }
            if (path == 0)
                instructions += r.instructions;
        }
        runs++;
    }
    interp_reset_reference_mode();
    configure_sites(false);
    InterpDecodedStats stats;
    interp_decoded_stats(&stats);
    state.counters["decoded_blocks_built"] = static_cast<double>(stats.blocks_decoded);
    state.counters["store_hits"] = static_cast<double>(stats.hits);
    state.counters["store_evictions"] = static_cast<double>(stats.evictions);
    state.counters["store_reference_runs"] = static_cast<double>(stats.reference_runs);
    state.counters["decoded_store_bytes"] = stats.budget_bytes;
    state.counters["stretches_built"] = static_cast<double>(stats.stretches_built);
    state.counters["stretches_run"] = static_cast<double>(stats.stretches_run);
    state.counters["quiet_transfers"] = static_cast<double>(stats.quiet_transfers);
    state.counters["credit_transfers"] = static_cast<double>(stats.credit_transfers);
    state.counters["stretch_loops"] = static_cast<double>(stats.stretch_loops);
    state.counters["stretches_marking"] = static_cast<double>(stats.stretches_marking);
    state.counters["stretches_fetching"] = static_cast<double>(stats.stretches_fetching);
    state.counters["stretch_links"] = static_cast<double>(stats.stretch_links);
    state.counters["stretch_exits"] = static_cast<double>(stats.stretch_exits);
    double ours = instructions / seconds[0];
    double reference = instructions / seconds[1];
    state.counters["guest_insn_per_s"] = ours;
    state.counters["reference_insn_per_s"] = reference;
    state.counters["speedup_to_reference"] = ours / reference;
    const double sites = instructions / seconds[2];
    state.counters["sites_insn_per_s"] = sites;
    state.counters["sites_to_plain"] = sites / ours;
    state.counters["guest_insns"] = static_cast<double>(instructions / runs);

    double startup = qemu_best_seconds(KORVANE_BENCH_NULL_LINUX);
    double total = qemu_best_seconds(linux_path);
    if (startup < 0 || total < 0 || total <= startup) {
        state.counters["qemu_insn_per_s"] = 0;
        state.counters["ratio_to_qemu"] = 0;
        return;
    }
    uint64_t n1 = instructions / runs, n2 = count_instructions(exe_x2, cpu);
    if (n2 <= n1) {
        state.SkipWithError("the doubled kernel did not run longer");
        return;
    }
    double qemu_instructions = static_cast<double>(n1) + (KORVANE_QEMU_KERNEL_SCALE - 1) * static_cast<double>(n2 - n1);
    double qemu = qemu_instructions / (total - startup);
    state.counters["qemu_insn_per_s"] = qemu;
    state.counters["ratio_to_qemu"] = ours / qemu;
}

BENCHMARK_CAPTURE(BM_InterpreterKernel, crc, KORVANE_BENCH_CRC_EXE, KORVANE_BENCH_CRC_X2_EXE,
                  KORVANE_BENCH_CRC_LINUX)
    ->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_InterpreterKernel, sort, KORVANE_BENCH_SORT_EXE, KORVANE_BENCH_SORT_X2_EXE,
                  KORVANE_BENCH_SORT_LINUX)
    ->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_InterpreterKernel, u64, KORVANE_BENCH_U64_EXE, KORVANE_BENCH_U64_X2_EXE,
                  KORVANE_BENCH_U64_LINUX)
    ->Unit(benchmark::kMillisecond)->Iterations(3);
// Hot routines 16 KiB apart: the block store must keep them all, or give the
// code to the reference step; either way no slower than the reference.
BENCHMARK_CAPTURE(BM_InterpreterKernel, alias, KORVANE_BENCH_ALIAS_EXE, KORVANE_BENCH_ALIAS_X2_EXE,
                  KORVANE_BENCH_ALIAS_LINUX)
    ->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
