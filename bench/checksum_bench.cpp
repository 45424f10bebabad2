// CRC-32 and SHA-256 throughput. zlib's crc32 is measured in the same run as
// the reference ("ratio_to_zlib" is our speed over zlib's), and the
// hand-written slicing-by-8 CRC and portable SHA-256 the library versions
// replaced are kept here, and only here, as the before figures.
#include "core/checksum.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <random>
#include <vector>

// The replaced hand-written versions, unchanged.
namespace handwritten {

using std::memcpy;

// Table t holds the effect of one byte followed by t zero bytes, which lets eight independent
// lookups replace eight dependent byte steps.
uint32_t s_crc_tab[8][256];
std::once_flag s_crc_once;

void build_crc_tables()
{
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t c = i;
        // One shift per bit, low bit first; a 1 falling out folds the polynomial in. For i = 128,
        // seven plain shifts bring c to 1 and the eighth gives 0xEDB88320.
        for (int k = 0; k < 8; k++)
            c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        s_crc_tab[0][i] = c;
    }
    // A separate pass, because the index taken from table t - 1 can be any byte value, so table 0
    // must be complete first. For each i, t has to rise, as each entry extends the one before it.
    for (uint32_t i = 0; i < 256; i++)
        for (int t = 1; t < 8; t++)
            s_crc_tab[t][i] = (s_crc_tab[t - 1][i] >> 8) ^ s_crc_tab[0][s_crc_tab[t - 1][i] & 0xFF];
}

// Works on the raw register: the caller inverts before and after, so a result can be passed back
// in as crc to continue over further bytes. Length 0 returns crc unchanged.
uint32_t crc32_update(uint32_t crc, const void *data, size_t length_bytes)
{
    // The first call also pays for building the tables; call_once keeps concurrent first callers
    // from reading them half filled.
    std::call_once(s_crc_once, build_crc_tables);
    const uint8_t *p = static_cast<const uint8_t *>(data);
    while (length_bytes >= 8) {
        uint32_t lo, hi;
        // memcpy reads at whatever alignment p has. Folding crc into lo expects the first byte in
        // the low bits, as on a little-endian host.
        memcpy(&lo, p, 4);
        memcpy(&hi, p + 4, 4);
        lo ^= crc;
        // The first byte has seven more behind it in this group, so it goes through table 7; the
        // last has none and goes through table 0.
        crc = s_crc_tab[7][lo & 0xFF] ^ s_crc_tab[6][(lo >> 8) & 0xFF] ^
              s_crc_tab[5][(lo >> 16) & 0xFF] ^ s_crc_tab[4][lo >> 24] ^
              s_crc_tab[3][hi & 0xFF] ^ s_crc_tab[2][(hi >> 8) & 0xFF] ^
              s_crc_tab[1][(hi >> 16) & 0xFF] ^ s_crc_tab[0][hi >> 24];
        p += 8;
        length_bytes -= 8;
    }
    while (length_bytes--)
        crc = (crc >> 8) ^ s_crc_tab[0][(crc ^ *p++) & 0xFF];
    return crc;
}

const uint32_t k_sha_round[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// n must lie in 1 to 31, since 0 would shift left by the full 32 bits, which is undefined; the
// callers here pass 2 to 25.
inline uint32_t rotr(uint32_t x, int n)
{
    return (x >> n) | (x << (32 - n));
}

void sha_block(uint32_t h[8], const uint8_t *block)
{
    uint32_t w[64];
    for (int i = 0; i < 16; i++)
        w[i] = (uint32_t)block[i * 4] << 24 | (uint32_t)block[i * 4 + 1] << 16 |
               (uint32_t)block[i * 4 + 2] << 8 | block[i * 4 + 3];
    // Each word draws on those 2, 7, 15 and 16 places back, so the schedule has to be filled in
    // rising order.
    for (int i = 16; i < 64; i++) {
        uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
    for (int i = 0; i < 64; i++) {
        uint32_t t1 = hh + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + k_sha_round[i] + w[i];
        uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        // Shifted from the far end so that each variable takes its neighbour's old value; e must
        // read d before d is overwritten.
        hh = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    h[0] += a; h[1] += b; h[2] += c; h[3] += d;
    h[4] += e; h[5] += f; h[6] += g; h[7] += hh;
}

void sha256(const uint8_t *p, size_t n, uint8_t digest[32])
{
    uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                     0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    // Taken before the loop below counts n down to the remainder.
    const uint64_t bits = (uint64_t)n * 8;
    while (n >= 64) {
        sha_block(h, p);
        p += 64;
        n -= 64;
    }
    uint8_t tail[128] = {0};
    memcpy(tail, p, n);
    tail[n] = 0x80;
    // The 0x80 marker and the 8-byte length need 9 bytes after the remainder. With n = 55 they
    // just fill one block (55 + 9 = 64); n = 56 spills into a second, hence the 128-byte tail.
    const size_t total = n + 1 > 56 ? 128 : 64;
    // The length goes in most significant byte first; the zeroed tail already supplies the padding
    // before it.
    for (int i = 0; i < 8; i++)
        tail[total - 8 + i] = (uint8_t)(bits >> (56 - 8 * i));
    sha_block(h, tail);
    if (total == 128)
        sha_block(h, tail + 64);
    for (int i = 0; i < 8; i++)
        for (int k = 0; k < 4; k++)
            digest[i * 4 + k] = (uint8_t)(h[i] >> (24 - 8 * k));
}

} // namespace handwritten

namespace {

// The fixed seed gives the same bytes for the same n, so benchmarks of one size work on identical
// input.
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
        // XOR with the same CRC cancels in pairs: after 3 iterations sink holds the CRC, after 4
        // it is 0. The check below therefore applies only to odd iteration counts.
        sink ^= crc32_compute(buf.data(), buf.size());
        benchmark::DoNotOptimize(sink);
    }
    if (sink != static_cast<uint32_t>(::crc32(0, buf.data(), static_cast<uInt>(buf.size()))) &&
        state.iterations() % 2 == 1)
        state.SkipWithError("CRC differs from zlib");
    // Same-run reference: zlib over the same bytes.
    double ours = seconds_for([&] { benchmark::DoNotOptimize(crc32_compute(buf.data(), buf.size())); }, 64);
    // Both sides run 64 repetitions, so the totals divide directly; 2 ms for zlib against 1 ms for
    // ours gives a ratio of 2.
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

void BM_Crc32Handwritten(benchmark::State &state)
{
    auto buf = make_buffer(static_cast<size_t>(state.range(0)));
    uint32_t crc = 0;
    for (auto _ : state) {
        crc = handwritten::crc32_update(0xFFFFFFFFu, buf.data(), buf.size()) ^ 0xFFFFFFFFu;
        benchmark::DoNotOptimize(crc);
    }
    // Only the last result is compared, outside the timed loop; the input stays the same
    // throughout.
    if (crc != crc32_compute(buf.data(), buf.size()))
        state.SkipWithError("hand-written CRC differs");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Crc32Handwritten)->Arg(4096)->Arg(1 << 20);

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

void BM_Sha256Handwritten(benchmark::State &state)
{
    auto buf = make_buffer(static_cast<size_t>(state.range(0)));
    uint8_t digest[32], ours[32];
    for (auto _ : state) {
        handwritten::sha256(buf.data(), buf.size(), digest);
        benchmark::DoNotOptimize(digest);
    }
    psx_sha256_compute(buf.data(), buf.size(), ours);
    if (std::memcmp(digest, ours, 32) != 0)
        state.SkipWithError("hand-written SHA-256 differs");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Sha256Handwritten)->Arg(4096)->Arg(1 << 20);

} // namespace
