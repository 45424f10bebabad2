// Savestate container: a raw save and a raw load of the whole machine (what a
// rewind snapshot costs; goal: under 3 ms each), and a compressed slot save to
// a file (compression, fsync and rename), reported. Beside them, a plain copy
// of the raw container's bytes, measured in the same run as the reference.
// The machine holds a game-like state: code and data with zero runs in RAM,
// smooth pictures in VRAM, sample blocks in SPU RAM. Each case checks its
// result after the loop, so a fast wrong answer fails.
#include "bench_machine.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace bench_machine;

void BM_SavestateRawSave(benchmark::State &state)
{
    Machine m;
    size_t len = 0;
    for (auto _ : state) {
        uint8_t *data = nullptr;
        if (!boot_state_save_buffer_raw(&m.cpu, kBios, kEntry, &data, &len))
            state.SkipWithError("raw save failed");
        benchmark::DoNotOptimize(data);
        std::free(data);
    }
    if (m.raw().size() != len || len < PSX_RAM_SIZE)
        state.SkipWithError("raw container of the wrong size");
    state.SetBytesProcessed((int64_t)(state.iterations() * len));
    state.counters["container_bytes"] = (double)len;
}
BENCHMARK(BM_SavestateRawSave)->Unit(benchmark::kMillisecond);

void BM_SavestateRawLoad(benchmark::State &state)
{
    Machine m;
    const std::vector<uint8_t> raw = m.raw();
    std::memset(memory_get_ram_ptr(), 0xEE, PSX_RAM_SIZE); // the loads must bring it back
    {
        QuietStdout quiet;
        for (auto _ : state)
            if (!boot_state_load_buffer(raw.data(), raw.size(), kBios, kEntry, &m.cpu))
                state.SkipWithError("raw load failed");
    }
    if (m.raw() != raw)
        state.SkipWithError("the load did not restore the saved machine");
    state.SetBytesProcessed((int64_t)(state.iterations() * raw.size()));
}
BENCHMARK(BM_SavestateRawLoad)->Unit(benchmark::kMillisecond);

// Reference: copying the raw container's bytes once.
void BM_SavestateReferenceCopy(benchmark::State &state)
{
    Machine m;
    const std::vector<uint8_t> raw = m.raw();
    for (auto _ : state) {
        uint8_t *copy = static_cast<uint8_t *>(std::malloc(raw.size()));
        std::memcpy(copy, raw.data(), raw.size());
        benchmark::DoNotOptimize(copy);
        benchmark::ClobberMemory();
        if (copy[raw.size() - 1] != raw.back())
            state.SkipWithError("copy differs");
        std::free(copy);
    }
    state.SetBytesProcessed((int64_t)(state.iterations() * raw.size()));
}
BENCHMARK(BM_SavestateReferenceCopy)->Unit(benchmark::kMillisecond);

// A slot save: compressed container into a temporary, fsync, rename.
void BM_SavestateCompressedSlotSave(benchmark::State &state)
{
    Machine m;
    const std::vector<uint8_t> raw = m.raw();
    char folder[] = "/tmp/korvane_savestate_bench_XXXXXX";
    if (!mkdtemp(folder)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string path = std::string(folder) + "/state_80010000_slot00.pst";
    for (auto _ : state)
        if (!boot_state_save(&m.cpu, kBios, kEntry, path.c_str()))
            state.SkipWithError("slot save failed");
    const uintmax_t file_bytes = std::filesystem::file_size(path);
    std::memset(memory_get_ram_ptr(), 0xEE, PSX_RAM_SIZE);
    {
        QuietStdout quiet;
        if (!boot_state_load(path.c_str(), kBios, kEntry, &m.cpu) || m.raw() != raw)
            state.SkipWithError("the slot file does not load back as the saved machine");
    }
    std::filesystem::remove_all(folder);
    state.counters["file_bytes"] = (double)file_bytes;
    state.counters["ratio"] = (double)file_bytes / (double)raw.size();
}
BENCHMARK(BM_SavestateCompressedSlotSave)->Unit(benchmark::kMillisecond);

} // namespace
