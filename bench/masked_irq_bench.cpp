// The interpreter's speed while an interrupt is pending that the CPU holds
// off (I_STAT and I_MASK set, IEc clear in SR, as a game's critical section
// or its interrupts-off polling leaves it), beside the same kernel with
// nothing pending, both through the guest runner in the same iterations.
// Counters:
//   clean_insn_per_s   guest instructions per host second, nothing pending
//   masked_insn_per_s  the same with the held-off interrupt
//   masked_over_clean  the second over the first; the goal is about 1
// Timed in this thread's CPU seconds, alternating which run goes first: the
// machine is shared.
#include "bench_guest.h"
#include "core/interrupts.h"

namespace {

using bench_guest::thread_cpu_seconds;

void BM_MaskedInterruptPending(benchmark::State &state, const char *exe_path)
{
    GuestExe exe;
    if (!bench_guest::read_kernel(state, exe_path, exe))
        return;
    static CPUState cpu;
    double seconds[2] = {0, 0}; // clean, masked
    uint64_t instructions[2] = {0, 0};
    uint64_t runs = 0;
    for (auto _ : state) {
        for (int k = 0; k < 2; k++) {
            const int masked = (k + static_cast<int>(runs)) & 1;
            guest_exe_load(cpu, exe);
            if (masked) {
                i_mask = 1u << 2;
                psx_irq_raise(2, 0);
                cpu.cop0[PSX_COP0_SR] = 0x400u; // IM2 set, IEc clear
            }
            const double t0 = thread_cpu_seconds();
            const GuestRunResult r = guest_run(cpu, exe.entry, UINT64_MAX);
            seconds[masked] += thread_cpu_seconds() - t0;
            if (r.stop != GuestStop::JumpToZero) {
                state.SkipWithError(("guest stopped: " + r.error).c_str());
                return;
            }
            instructions[masked] += r.instructions;
        }
        runs++;
    }
    i_stat = i_mask = 0;
    const double clean = instructions[0] / seconds[0], masked = instructions[1] / seconds[1];
    state.counters["clean_insn_per_s"] = clean;
    state.counters["masked_insn_per_s"] = masked;
    state.counters["masked_over_clean"] = masked / clean;
}

BENCHMARK_CAPTURE(BM_MaskedInterruptPending, crc, KORVANE_BENCH_CRC_EXE)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_MaskedInterruptPending, sort, KORVANE_BENCH_SORT_EXE)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace
