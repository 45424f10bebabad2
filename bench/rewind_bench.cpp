// Rewind: one capture as the safe point takes it once the history is full
// (the oldest snapshot's memory reused for the raw container, the thumbnail
// sampled), goal: under 4 ms; and a history of depth 200 filled from empty:
// the resident memory it adds, reported beside the bytes it holds, and the
// time per capture while filling (every snapshot in fresh pages). Run with
// BM_SavestateReferenceCopy (a plain copy of the raw container's bytes into
// a new buffer) as the reference of the same run. Each case checks what the
// history holds after its loop, so a fast wrong answer fails.
#include "bench_machine.h"
#include "state/rewind_internal.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>

namespace {

using namespace bench_machine;

constexpr uint32_t kResumePc = 0x80012340u;

// Rewind on, capturing every frame, at the given depth.
struct RewindOn {
    explicit RewindOn(const char *depth)
    {
        setenv("PSX_REWIND", "1", 1);
        setenv("PSX_REWIND_INTERVAL", "1", 1);
        setenv("PSX_REWIND_DEPTH", depth, 1);
        QuietStdout quiet;
        psx_rewind_configure(kBios, kEntry);
    }
    ~RewindOn()
    {
        psx_rewind_shutdown();
        unsetenv("PSX_REWIND");
        unsetenv("PSX_REWIND_INTERVAL");
        unsetenv("PSX_REWIND_DEPTH");
    }
};

// One presented frame and the safe point after it: a capture.
void capture_frame(Machine &m)
{
    psx_rewind_note_frame();
    psx_rewind_poll(&m.cpu, kResumePc);
}

// The newest snapshot is the machine as it stands, resuming at the hint.
bool newest_is_machine(Machine &m)
{
    const uint32_t count = psx_rewind_record_count();
    if (count == 0 || psx_rewind_capture_due())
        return false;
    uint64_t len = 0;
    const uint8_t *snap = rbe_snap_ring_peek(g_rewind.ring, psx_rewind_record_tick(count - 1), &len);
    m.cpu.pc = kResumePc;
    const std::vector<uint8_t> now = m.raw();
    return snap && len == now.size() && std::memcmp(snap, now.data(), len) == 0;
}

uint64_t resident_bytes()
{
    std::ifstream statm("/proc/self/statm");
    uint64_t size_pages = 0, resident_pages = 0;
    statm >> size_pages >> resident_pages;
    return resident_pages * (uint64_t)sysconf(_SC_PAGESIZE);
}

void BM_RewindCapture(benchmark::State &state)
{
    Machine m;
    m.cpu.pc = kResumePc;
    RewindOn on("50");
    if (!psx_rewind_enabled()) {
        state.SkipWithError("rewind did not configure");
        return;
    }
    for (int i = 0; i < 50; i++)
        capture_frame(m);
    for (auto _ : state)
        capture_frame(m);
    if (psx_rewind_record_count() != 50 || rbe_snap_ring_count(g_rewind.ring) != 50 ||
        psx_rewind_record_tick(49) != 50 + state.iterations() || !newest_is_machine(m))
        state.SkipWithError("the history does not hold the captures");
    state.counters["container_bytes"] = (double)m.raw().size();
}
BENCHMARK(BM_RewindCapture)->Unit(benchmark::kMillisecond);

// A full history at depth 200: resident memory added, beside what it holds.
void BM_RewindResidentAtDepth200(benchmark::State &state)
{
    Machine m;
    m.cpu.pc = kResumePc;
    const double mib = 1024.0 * 1024.0;
    for (auto _ : state) {
        RewindOn on("200");
        const uint64_t before = resident_bytes();
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 200; i++)
            capture_frame(m);
        const std::chrono::duration<double, std::milli> fill = std::chrono::steady_clock::now() - start;
        const uint64_t after = resident_bytes();
        if (psx_rewind_record_count() != 200 || !newest_is_machine(m)) {
            state.SkipWithError("the history does not hold 200 captures");
            break;
        }
        const double held = 200.0 * (double)m.raw().size() + 200.0 * sizeof(RewindThumb);
        state.counters["resident_added_MiB"] = (double)(after - before) / mib;
        state.counters["history_holds_MiB"] = held / mib;
        state.counters["resident_per_held"] = (double)(after - before) / held;
        state.counters["fill_ms_per_capture"] = fill.count() / 200.0;
    }
}
BENCHMARK(BM_RewindResidentAtDepth200)->Unit(benchmark::kMillisecond)->Iterations(1);

// Reference for the filling history: the raw container's bytes copied into
// 50 buffers in fresh pages, kept until all are written (what a capture
// into new memory cannot go below).
void BM_RewindReferenceFreshCopy(benchmark::State &state)
{
    Machine m;
    const std::vector<uint8_t> raw = m.raw();
    double copy_ms = 0;
    for (auto _ : state) {
        std::vector<uint8_t *> kept;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 50; i++) {
            uint8_t *copy = static_cast<uint8_t *>(std::malloc(raw.size()));
            std::memcpy(copy, raw.data(), raw.size());
            benchmark::DoNotOptimize(copy);
            kept.push_back(copy);
        }
        benchmark::ClobberMemory();
        copy_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        for (uint8_t *copy : kept) {
            if (copy[raw.size() - 1] != raw.back())
                state.SkipWithError("copy differs");
            std::free(copy);
        }
    }
    state.counters["ms_per_copy"] = copy_ms / (50.0 * (double)state.iterations());
}
BENCHMARK(BM_RewindReferenceFreshCopy)->Unit(benchmark::kMillisecond);

} // namespace
