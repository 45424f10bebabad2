// store_path_bench.cpp: host cost of the two per-instruction-class duties the
// interpreter pays most often, each beside a reference in the same run:
//   BM_RamWordStore/guarded  a word store through the hooked accessor into a
//                            RAM data page (every duty of the store path)
//   BM_RamWordStore/bare     the same bytes copied straight into RAM
//   BM_InterruptCheck/quiet  the interrupt check with nothing pending
//   BM_InterruptCheck/entry  the runner's "already checked here" test that
//                            precedes it
// Both store loops end with a check of the words written, so a fast wrong
// store fails.
#include "core/cycles.h"
#include "core/interrupts.h"
#include "core/memory.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

constexpr uint32_t kBase = 0x80100000u; // a data page no code or watch uses
constexpr uint32_t kWords = 1024;       // one 4 KiB page

void BM_RamWordStore(benchmark::State &state, bool guarded)
{
    uint8_t *ram = memory_get_ram_ptr();
    uint32_t value = 0;
    for (auto _ : state) {
        for (uint32_t i = 0; i < kWords; i++) {
            value++;
            if (guarded)
                psx_write_word(kBase + 4 * i, value);
            else
                std::memcpy(ram + (kBase & 0x1FFFFFu) + 4 * i, &value, 4);
        }
        benchmark::ClobberMemory();
    }
    uint32_t last;
    std::memcpy(&last, ram + (kBase & 0x1FFFFFu) + 4 * (kWords - 1), 4);
    if (last != value)
        state.SkipWithError("the last store did not land");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kWords);
}

void BM_InterruptCheck(benchmark::State &state, bool full_check)
{
    static CPUState cpu;
    cpu = CPUState{};
    interrupts_init();
    int saved_idle = g_idle_skip_enabled;
    g_idle_skip_enabled = 0;
    uint64_t fast_before = 0;
    psx_interrupt_check_path_diag(nullptr, nullptr, &fast_before, nullptr, nullptr, nullptr);
    int seen = 0;
    for (auto _ : state) {
        for (int i = 0; i < 1024; i++) {
            if (full_check)
                psx_check_interrupts(&cpu);
            else
                seen += psx_interrupts_checked_at_current_cycle(0x80010000u + 4u * (uint32_t)i);
        }
    }
    benchmark::DoNotOptimize(seen);
    uint64_t fast_after = 0;
    psx_interrupt_check_path_diag(nullptr, nullptr, &fast_after, nullptr, nullptr, nullptr);
    if (full_check && fast_after - fast_before != static_cast<uint64_t>(state.iterations()) * 1024)
        state.SkipWithError("a check left the nothing-pending path");
    g_idle_skip_enabled = saved_idle;
    interrupts_init();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 1024);
}

BENCHMARK_CAPTURE(BM_RamWordStore, guarded, true);
BENCHMARK_CAPTURE(BM_RamWordStore, bare, false);
BENCHMARK_CAPTURE(BM_InterruptCheck, quiet, true);
BENCHMARK_CAPTURE(BM_InterruptCheck, entry, false);

} // namespace
