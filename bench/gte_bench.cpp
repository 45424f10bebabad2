// GTE commands per second: RTPT (three projections), NCDT (three lit and
// depth-cued colours) and MVMVA (one matrix-vector product), each through
// gte_execute with the register copy, the write-back and the latency charge.
// Every case checks its output after the loop, so a fast wrong answer fails.
#include "core/cycles.h"
#include "gpu/gte.h"

#include <benchmark/benchmark.h>

namespace {

uint32_t pair(int32_t a, int32_t b)
{
    return (uint16_t)a | ((uint32_t)(uint16_t)b << 16);
}

void set_matrix(CPUState &cpu, uint32_t base, int32_t diagonal)
{
    gte_write_ctrl(&cpu, base + 0, pair(diagonal, 0));
    gte_write_ctrl(&cpu, base + 1, 0);
    gte_write_ctrl(&cpu, base + 2, pair(diagonal, 0));
    gte_write_ctrl(&cpu, base + 3, 0);
    gte_write_ctrl(&cpu, base + 4, (uint32_t)diagonal);
}

void set_vector(CPUState &cpu, int i, int32_t x, int32_t y, int32_t z)
{
    gte_write_data(&cpu, GTE_VXY0 + 2 * i, pair(x, y));
    gte_write_data(&cpu, GTE_VZ0 + 2 * i, (uint32_t)z);
}

// Identity matrices, three vertices at depths 0x100, 0x200 and 0x400 with
// H = 0x100, so the projections land on exact screen positions.
CPUState make_scene()
{
    psx_cycles_reset_for_boot();
    CPUState cpu{};
    cpu.prev_load_reg = cpu.pending_load_reg = PSX_NO_REG;
    set_matrix(cpu, GTE_RT11_RT12, 0x1000);
    set_matrix(cpu, GTE_L11_L12, 0x1000);
    set_matrix(cpu, GTE_LR1_LR2, 0x1000);
    gte_write_ctrl(&cpu, GTE_TRX, 5);
    gte_write_ctrl(&cpu, GTE_TRY, 6);
    gte_write_ctrl(&cpu, GTE_TRZ, 7);
    gte_write_ctrl(&cpu, GTE_H, 0x100);
    gte_write_ctrl(&cpu, GTE_OFX, 160u << 16);
    gte_write_ctrl(&cpu, GTE_OFY, 120u << 16);
    gte_write_ctrl(&cpu, GTE_DQA, 1);
    gte_write_data(&cpu, GTE_RGBC, 0x5A808080u);
    set_vector(cpu, 0, 10, 10, 0x100 - 7);
    set_vector(cpu, 1, 20, -20, 0x200 - 7);
    set_vector(cpu, 2, -40, 40, 0x400 - 7);
    return cpu;
}

// The guest does other work between commands; don't let the benchmark
// measure waiting for the previous command.
void run(CPUState &cpu, uint32_t command)
{
    cpu.gte_ready_cycle = psx_cycle_count;
    gte_execute(&cpu, command);
}

void check(benchmark::State &state, CPUState &cpu, uint32_t reg, uint32_t expected)
{
    uint32_t got = gte_read_data(&cpu, reg);
    if (got != expected)
        state.SkipWithError("GTE result differs from the expected value");
}

void count_ops(benchmark::State &state)
{
    state.counters["ops/s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}

void BM_GteRtpt(benchmark::State &state)
{
    CPUState cpu = make_scene();
    for (auto _ : state) {
        run(cpu, 0x00080030u); // RTPT, sf
        benchmark::DoNotOptimize(cpu.gte_data[GTE_SXY2]);
    }
    check(state, cpu, GTE_SXY0, pair(160 + 15, 120 + 16));
    check(state, cpu, GTE_SXY1, pair(160 + 12, 120 - 7));
    check(state, cpu, GTE_SXY2, pair(160 - 9, 120 + 11));
    check(state, cpu, GTE_MAC0, 0x4000);
    count_ops(state);
}
BENCHMARK(BM_GteRtpt);

void BM_GteNcdt(benchmark::State &state)
{
    CPUState cpu = make_scene();
    gte_write_data(&cpu, GTE_IR0, 0x800); // halfway to a far colour of 0
    for (auto _ : state) {
        run(cpu, 0x00080016u); // NCDT, sf
        benchmark::DoNotOptimize(cpu.gte_data[GTE_RGB2]);
    }
    // Blue = (depth / 2) x 0x80 / 256 / 16 for V0 (0xF9) and V2 (0x3F9);
    // the small x and y give 0.
    check(state, cpu, GTE_RGB0, 0x5A030000u);
    check(state, cpu, GTE_RGB2, 0x5A0F0000u);
    count_ops(state);
}
BENCHMARK(BM_GteNcdt);

void BM_GteMvmva(benchmark::State &state)
{
    CPUState cpu = make_scene();
    for (auto _ : state) {
        run(cpu, 0x00080012u | (1u << 15)); // MVMVA RT x V1 + TR, sf
        benchmark::DoNotOptimize(cpu.gte_data[GTE_MAC3]);
    }
    check(state, cpu, GTE_MAC1, 25);
    check(state, cpu, GTE_MAC2, (uint32_t)-14);
    check(state, cpu, GTE_MAC3, 0x200);
    count_ops(state);
}
BENCHMARK(BM_GteMvmva);

} // namespace
