// The mod runtime's costs on the paths that run often or block a launch.
// mod_runtime_on_dispatch runs on every guest function dispatch (goal: under
// 2 ns a call with a plan committed); its reference in the same run is a
// call of an empty function the compiler cannot see into. The cache-hit
// check of a derived disc hashes the cached image (700 MB here) before it
// is booted; its reference is the SHA-256 of the same bytes in memory. The
// launcher's Mods view reads every feature record each frame through the
// provider table: one read must cost the same at 10, 100 and 300 packages
// (per_read side by side; each iteration is one frame's reads).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/checksum.h"
#include "core/safe_file.h"
#include "mods/disc_images.h"
#include "mods/launcher_mod_provider.h"
#include "mods/mod_runtime.h"
#include "mods/mod_runtime_state.h"

namespace {

namespace fs = std::filesystem;
using namespace KorvaneV4;

[[gnu::noinline]] void empty_call(uint32_t pc)
{
    benchmark::DoNotOptimize(pc);
}

// A committed plan with one main_exe write, entry not yet reached: every
// dispatch of another PC runs all three early-exit tests.
void commit_one_write(void)
{
    RuntimeMods &state = mod_runtime_state();
    state = RuntimeMods();
    ModResolution::Write write;
    write.address = 0x80010100u;
    write.expected = {1, 2, 3, 4};
    write.replacement = {5, 6, 7, 8};
    state.committed.ok = true;
    state.committed.fingerprint = std::string(64, 'a');
    state.committed.writes.push_back(write);
    state.entry_pc = 0x00010000u;
    state.initialized = true;
}

void BM_ModDispatchHook(benchmark::State &bench)
{
    commit_one_write();
    uint32_t pc = 0x80020000u;
    for (auto _ : bench) {
        mod_runtime_on_dispatch(pc);
        pc = 0x80020000u | ((pc + 4) & 0xFFFCu);  // never the entry point
    }
    mod_runtime_state() = RuntimeMods();
}
BENCHMARK(BM_ModDispatchHook);

void BM_ModDispatchHookReferenceEmptyCall(benchmark::State &bench)
{
    uint32_t pc = 0x80020000u;
    for (auto _ : bench) {
        empty_call(pc);
        pc = 0x80020000u | ((pc + 4) & 0xFFFCu);
    }
}
BENCHMARK(BM_ModDispatchHookReferenceEmptyCall);

// A catalogue of `count` installed packages with two features each, every
// one of them selected (its only version) and visible to the launcher.
void fill_catalogue(int count)
{
    RuntimeMods &state = mod_runtime_state();
    state = RuntimeMods();
    for (int i = 0; i < count; i++) {
        ModPackage package;
        char id[32];
        std::snprintf(id, sizeof id, "bench.package.%03d", i);
        package.id = id;
        package.version = "1.0.0";
        package.name = std::string("Package ") + id;
        package.author = "Bench";
        for (const char *feature_id : {"first", "second"}) {
            ModFeature feature;
            feature.id = feature_id;
            feature.name = std::string(feature_id) + " feature";
            feature.description = "A feature of the bench catalogue.";
            package.features.push_back(feature);
        }
        state.manager.packages[package.id][package.version] = package;
    }
    state.initialized = true;
}

void BM_ModsViewFeatureRead(benchmark::State &bench)
{
    fill_catalogue(static_cast<int>(bench.range(0)));
    const TelvarLauncherCModProvider *provider = mod_runtime_launcher_provider();
    TelvarLauncherCModFeature record;
    int32_t count = 0;
    for (auto _ : bench) {
        count = provider->feature_count(provider->user);
        for (int32_t i = 0; i < count; i++)
            provider->feature_get(provider->user, i, &record);
        benchmark::DoNotOptimize(record);
    }
    bench.counters["reads_per_frame"] = count;
    bench.counters["per_read"] = benchmark::Counter(static_cast<double>(count),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
    mod_runtime_state() = RuntimeMods();
}
BENCHMARK(BM_ModsViewFeatureRead)->ArgName("packages")->Arg(10)->Arg(100)->Arg(300)->Unit(benchmark::kMicrosecond);

constexpr size_t kImageBytes = 700u * 1000u * 1000u;

// A mods root in a temporary folder holding the cached disc and the patch.
struct CachedDisc {
    fs::path folder;
    RuntimeMods runtime;
    ModResolution plan;
    std::vector<uint8_t> image;

    CachedDisc()
    {
        std::string tmpl = (fs::temp_directory_path() / "korvane_bench_cache_XXXXXX").string();
        if (!::mkdtemp(tmpl.data()))
            std::abort();
        folder = tmpl;
        image.resize(kImageBytes);
        for (size_t i = 0; i < image.size(); i += 4096)
            image[i] = static_cast<uint8_t>(i >> 12);
        uint8_t digest[PSX_SHA256_DIGEST_BYTES];
        char hex[65];
        psx_sha256_compute(image.data(), image.size(), digest);
        psx_sha256_to_hex(digest, hex);

        const std::vector<uint8_t> patch(64, 9);
        fs::create_directories(folder / "mods" / "cache");
        plan.ok = true;
        plan.fingerprint = std::string(64, 'b');
        if (safe_file_write_atomic((folder / "mods" / "cache" / (plan.fingerprint + ".bin")).c_str(), image.data(),
                                   image.size(), 0) != 0 ||
            safe_file_write_atomic((folder / "d.vcdiff").c_str(), patch.data(), patch.size(), 0) != 0)
            std::abort();
        ModResolution::DerivedDisc disc;
        disc.patch = folder / "d.vcdiff";
        psx_sha256_compute(patch.data(), patch.size(), digest);
        char patch_hex[65];
        psx_sha256_to_hex(digest, patch_hex);
        disc.patch_sha256 = patch_hex;
        disc.output_size = image.size();
        disc.output_sha256 = hex;
        disc.package_id = "bench";
        plan.derived_discs.push_back(disc);
        runtime.manager.root = folder / "mods";
    }
    ~CachedDisc()
    {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
};

void BM_DerivedDiscCacheHit700MB(benchmark::State &bench)
{
    CachedDisc cached;
    for (auto _ : bench) {
        fs::path output;
        std::string error;
        if (!materialize_derived_disc(cached.runtime, cached.plan, output, &error) || output.empty())
            bench.SkipWithError(error.c_str());
    }
    bench.SetBytesProcessed(static_cast<int64_t>(bench.iterations()) * static_cast<int64_t>(kImageBytes));
}
BENCHMARK(BM_DerivedDiscCacheHit700MB)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_DerivedDiscCacheHitReferenceInMemorySha256(benchmark::State &bench)
{
    std::vector<uint8_t> image(kImageBytes, 0);
    uint8_t digest[PSX_SHA256_DIGEST_BYTES];
    for (auto _ : bench) {
        psx_sha256_compute(image.data(), image.size(), digest);
        benchmark::DoNotOptimize(digest);
    }
    bench.SetBytesProcessed(static_cast<int64_t>(bench.iterations()) * static_cast<int64_t>(kImageBytes));
}
BENCHMARK(BM_DerivedDiscCacheHitReferenceInMemorySha256)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
