// CRC-32 and SHA-256 throughput, with zlib's crc32 measured in the same run
// as the reference. The "ratio_to_zlib" counter is our speed over zlib's.
#include "core/checksum.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <random>
#include <vector>

namespace {

std::vector<uint8_t> make_buffer(size_t n)
{
    std::vector<uint8_t> v(n);
    std::mt19937 rng(7);
    for (auto &b : v)
        b = static_cast<uint8_t>(rng());
    return v;
}

template <typename F> double seconds_for(F &&f, int reps)
{
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < reps; i++)
        f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_Crc32(benchmark::State &state)
{
    auto buf = make_buffer(static_cast<size_t>(state.range(0)));
    uint32_t sink = 0;
    for (auto _ : state) {
        sink ^= crc32_compute(buf.data(), buf.size());
        benchmark::DoNotOptimize(sink);
    }
    if (sink != static_cast<uint32_t>(::crc32(0, buf.data(), static_cast<uInt>(buf.size()))) &&
        state.iterations() % 2 == 1)
        state.SkipWithError("CRC differs from zlib");
    // Same-run reference: zlib over the same bytes.
    double ours = seconds_for([&] { benchmark::DoNotOptimize(crc32_compute(buf.data(), buf.size())); }, 64);
    double zlib = seconds_for([&] { benchmark::DoNotOptimize(::crc32(0, buf.data(), static_cast<uInt>(buf.size()))); }, 64);
    state.counters["ratio_to_zlib"] = zlib / ours;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Crc32)->Arg(4096)->Arg(1 << 20);

void BM_ZlibCrc32(benchmark::State &state)
{
    auto buf = make_buffer(static_cast<size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(::crc32(0, buf.data(), static_cast<uInt>(buf.size())));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ZlibCrc32)->Arg(4096)->Arg(1 << 20);

void BM_Sha256(benchmark::State &state)
{
    auto buf = make_buffer(static_cast<size_t>(state.range(0)));
    uint8_t digest[32];
    for (auto _ : state) {
        psx_sha256_compute(buf.data(), buf.size(), digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Sha256)->Arg(4096)->Arg(1 << 20);

} // namespace
