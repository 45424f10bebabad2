// Cost of one cycle charge (inside a generated function and outside one) and
// of a device service.
#include "core/cycles.h"

#include <benchmark/benchmark.h>

namespace {

void BM_CycStepInsideFunction(benchmark::State &state)
{
    psx_cycles_reset_for_boot();
    psx_devices_service_to_now();
    CPUState cpu{};
    // Register numbers run from 0 to 31, so 32 leaves both load slots naming no register.
    cpu.prev_load_reg = cpu.pending_load_reg = 32;
    g_psx_cyc_bb_defer = 1;
    for (auto _ : state) {
        psx_cyc_step(&cpu, 1u << 2);
        // The loop stays in deferred mode throughout, so the batch is flushed now and then to keep
        // it from growing without limit.
        if (g_psx_cyc_batch > 0x40000000u)
            psx_cyc_batch_flush();
    }
    // The flag is global and must not carry over into the next benchmark.
    g_psx_cyc_bb_defer = 0;
    psx_cyc_batch_flush();
    benchmark::DoNotOptimize(psx_cycle_count);
}
BENCHMARK(BM_CycStepInsideFunction);

void BM_CycChargeOutsideFunction(benchmark::State &state)
{
    psx_cycles_reset_for_boot();
    psx_devices_service_to_now();
    for (auto _ : state)
        psx_cyc_charge(1);
    benchmark::DoNotOptimize(psx_cycle_count);
}
BENCHMARK(BM_CycChargeOutsideFunction);

void BM_DeviceService(benchmark::State &state)
{
    psx_cycles_reset_for_boot();
    psx_devices_service_to_now();
    for (auto _ : state) {
        // Moves the counter directly, so the timing covers the service and not a charge.
        psx_cycle_count += 64;
        psx_devices_service_to_now();
    }
    benchmark::DoNotOptimize(psx_cycle_count);
}
BENCHMARK(BM_DeviceService);

} // namespace
