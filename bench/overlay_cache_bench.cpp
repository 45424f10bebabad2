// The lazy manifest match check: a repeated dispatch into unchanged code must
// cost a page-generation sum, not a CRC. "Fresh" bumps the page generation
// before every check, so each one reads RAM; the plain CRC-32 of the same
// bytes is the reference measured in the same run.
#include "core/checksum.h"
#include "core/memory.h"
#include "dispatch/dirty_ram.h"
#include "dispatch/overlay_cache.h"
#include "dispatch/overlay_library.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kRegion = 0x100000u;
constexpr uint32_t kBytes = 16u * 1024u;  // one large overlay function

// A cache holding one indexed manifest over kBytes of non-branch code; the
// library file is never opened (the ABI marker is already present).
struct LazyFixture {
    fs::path dir;
    LazyFixture()
    {
        char tmpl[] = "/tmp/korvane_overlay_bench_XXXXXX";
        dir = mkdtemp(tmpl);
        uint8_t *ram = memory_get_ram_ptr();
        for (uint32_t i = 0; i < kBytes; i += 4) {
            const uint32_t addu = 0x00431021u + (i & 0x7C0u);
            std::memcpy(ram + kRegion + i, &addu, 4);
        }
        overlay_cache_reset();
        overlay_library_reset();
        dirty_ram_reset_for_boot();
        overlay_cache_configure((dir / "cache").c_str(), "BENCH", 0);
        const fs::path tier = overlay_cache_tier_dir(OVERLAY_TIER_RANK_GCC);
        fs::create_directories(tier);
        std::ofstream(tier / ".abi_00000016.ok").flush();
        std::ofstream(tier / "00100000_00000001.so").flush();
        char text[96];
        std::snprintf(text, sizeof text, "F 80100000 %08X\nR 80100000 %X\n", crc32_compute(ram + kRegion, kBytes),
                      kBytes);
        std::ofstream(tier / "00100000_00000001.ranges") << text;
        scan_cache_dir();
    }
    ~LazyFixture()
    {
        overlay_cache_reset();
        dirty_ram_reset_for_boot();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

void BM_LazyMatchUnchangedPages(benchmark::State &state)
{
    LazyFixture f;
    if (overlay_loader_lazy_manifest_count() != 1 || !lazy_man_matches(0)) {
        state.SkipWithError("fixture manifest not indexed or not matching");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(lazy_man_matches(0));
    state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
}
BENCHMARK(BM_LazyMatchUnchangedPages);

void BM_LazyMatchFresh(benchmark::State &state)
{
    LazyFixture f;
    for (auto _ : state) {
        overlay_page_gen[kRegion >> 12]++;
        if (!lazy_man_matches(0)) {
            state.SkipWithError("manifest stopped matching");
            return;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
}
BENCHMARK(BM_LazyMatchFresh);

void BM_LazyMatchReferenceCrc(benchmark::State &state)
{
    LazyFixture f;
    const uint8_t *ram = memory_get_ram_ptr() + kRegion;
    for (auto _ : state)
        benchmark::DoNotOptimize(crc32_compute(ram, kBytes));
    state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
}
BENCHMARK(BM_LazyMatchReferenceCrc);

}  // namespace
