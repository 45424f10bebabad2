// Savestate container: a raw save and a raw load of the whole machine (what a
// rewind snapshot costs; goal: under 3 ms each), and a compressed slot save to
// a file (compression, fsync and rename), reported. Beside them, a plain copy
// of the raw container's bytes, measured in the same run as the reference.
// The machine holds a game-like state: code and data with zero runs in RAM,
// smooth pictures in VRAM, sample blocks in SPU RAM. Each case checks its
// result after the loop, so a fast wrong answer fails.
#include "core/cycles.h"
#include "core/icache.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/timers.h"
#include "devices/cdrom.h"
#include "devices/mdec.h"
#include "devices/sio.h"
#include "devices/spu.h"
#include "dispatch/dirty_ram.h"
#include "gpu/gpu.h"
#include "gpu/gte.h"
#include "gpu/render_backend.h"
#include "state/boot_state.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kBios = 0x2A7C1F03u, kEntry = 0x80010000u;

// RAM in 4 KiB pages: a third random (code and packed data), a third small
// values (tables), a third zero; VRAM as gradients; SPU RAM random blocks.
void paint_machine(CPUState &cpu)
{
    std::mt19937 rng(1234);
    uint8_t *ram = memory_get_ram_ptr();
    for (uint32_t page = 0; page < PSX_RAM_SIZE / 4096; page++) {
        uint8_t *p = ram + page * 4096;
        switch (page % 3) {
        case 0: for (int i = 0; i < 4096; i++) p[i] = (uint8_t)rng(); break;
        case 1: for (int i = 0; i < 4096; i++) p[i] = (uint8_t)(rng() % 8); break;
        default: std::memset(p, 0, 4096); break;
        }
    }
    std::vector<uint16_t> pixels(1024 * 512);
    for (int y = 0; y < 512; y++)
        for (int x = 0; x < 1024; x++)
            pixels[y * 1024 + x] = (uint16_t)(((x / 32) & 31) | (((y / 16) & 31) << 5) | ((x ^ y) & 0x7C00));
    gr_vram_transfer_in(0, 0, 1024, 512, pixels.data());
    uint8_t *spu_ram = spu_get_ram_ptr();
    for (uint32_t i = 0; i < spu_get_ram_bytes(); i++)
        spu_ram[i] = (uint8_t)rng();
    for (uint32_t &r : cpu.gpr)
        r = rng();
    cpu.gpr[0] = 0;
    cpu.pc = 0x80012340u;
    gte_canonicalize_cpu_state(&cpu); // as a load leaves it, so a round trip compares equal
}

struct Machine {
    CPUState cpu{};
    Machine()
    {
        psx_devices_set_clock_table(nullptr);
        psx_cycles_reset_for_boot();
        timers_init();
        interrupts_init();
        gr_use_backend(&SW_BACKEND, GR_BACKEND_SOFTWARE);
        gpu_reset_state(1);
        spu_init();
        cdrom_shutdown();
        sio_reset_all();
        mdec_shutdown();
        dirty_ram_reset_for_boot();
        psx_icache_reset();
        cpu.prev_load_reg = cpu.pending_load_reg = PSX_NO_REG;
        paint_machine(cpu);
    }
    std::vector<uint8_t> raw()
    {
        uint8_t *data = nullptr;
        size_t len = 0;
        boot_state_save_buffer_raw(&cpu, kBios, kEntry, &data, &len);
        std::vector<uint8_t> out(data, data + len);
        std::free(data);
        return out;
    }
};

// The load prints its timing line every time; the loop's lines go nowhere.
struct QuietStdout {
    int saved;
    QuietStdout()
    {
        std::fflush(stdout);
        saved = dup(STDOUT_FILENO);
        int null_fd = open("/dev/null", O_WRONLY);
        dup2(null_fd, STDOUT_FILENO);
        close(null_fd);
    }
    ~QuietStdout()
    {
        std::fflush(stdout);
        dup2(saved, STDOUT_FILENO);
        close(saved);
    }
};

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
