// MDEC macroblocks per second: one 320x240 movie frame (300 colour
// macroblocks at 15 bits) sent the way DMA channel 0 sends it and drained
// the way channel 1 drains it. Goal: a frame in under 1 ms.
// Beside it, the transform alone over the frame's 1,800 blocks, in the fast
// form the decoder uses and in the plain reference form, as the reference
// measured in the same run. Each case checks its output after the loop, so
// a fast wrong answer fails.
#include "devices/mdec.h"
#include "devices/mdec_internal.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr int FRAME_MACROBLOCKS = 20 * 15;
constexpr int FRAME_BLOCKS = FRAME_MACROBLOCKS * 6;

uint32_t next(uint32_t &x)
{
    x = x * 1664525u + 1013904223u;
    return x >> 8;
}

// The cosine table movies upload: T[u*8 + x] = 32768 c(u) cos((2x+1) u pi / 16).
std::vector<int16_t> cosine_table()
{
    std::vector<int16_t> t(64);
    for (int u = 0; u < 8; u++)
        for (int x = 0; x < 8; x++) {
            double c = (u == 0 ? std::sqrt(0.5) : 1.0) * std::cos((2 * x + 1) * u * M_PI / 16.0);
            double v = std::round(c * 32768.0);
            t[u * 8 + x] = static_cast<int16_t>(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
        }
    return t;
}

// Blocks like a movie's: a DC term and a dozen low-frequency terms.
std::vector<uint16_t> frame_stream()
{
    std::vector<uint16_t> h;
    uint32_t x = 2024;
    for (int b = 0; b < FRAME_BLOCKS; b++) {
        h.push_back(static_cast<uint16_t>((10u << 10) | ((next(x) % 600 + 200) & 0x3FF)));
        int pos = 0;
        for (int k = 0; k < 12; k++) {
            int run = static_cast<int>(next(x) % 3);
            if (pos + run + 1 > 40)
                break;
            pos += run + 1;
            h.push_back(static_cast<uint16_t>((run << 10) | (((next(x) % 64) - 32) & 0x3FF)));
        }
        h.push_back(0xFE00);
    }
    if (h.size() % 2)
        h.push_back(0xFE00);
    return h;
}

struct Frame {
    std::vector<uint32_t> words;  // the upload commands, then the decode command and its words
    uint32_t upload_words = 0;
};

Frame make_frame()
{
    Frame f;
    f.words.push_back(2u << 29 | 1u);
    for (int i = 0; i < 64; i++)
        f.words.push_back(0x0A0A0A0Au); // both quantisation tables: 10
    f.words.push_back(3u << 29);
    std::vector<int16_t> t = cosine_table();
    for (int i = 0; i < 64; i += 2)
        f.words.push_back(static_cast<uint16_t>(t[i]) | (static_cast<uint32_t>(static_cast<uint16_t>(t[i + 1])) << 16));
    f.upload_words = static_cast<uint32_t>(f.words.size());
    std::vector<uint16_t> h = frame_stream();
    f.words.push_back((1u << 29) | (3u << 27) | static_cast<uint32_t>(h.size() / 2));
    for (size_t i = 0; i < h.size(); i += 2)
        f.words.push_back(h[i] | (static_cast<uint32_t>(h[i + 1]) << 16));
    return f;
}

uint32_t checksum(const std::vector<uint32_t> &out, uint32_t n)
{
    uint32_t s = 0;
    for (uint32_t i = 0; i < n; i++)
        s = s * 31u + out[i];
    return s;
}

void BM_MdecFrame320x240(benchmark::State &state)
{
    mdec_init();
    Frame f = make_frame();
    mdec_dma_write_words(f.words.data(), f.upload_words);
    const uint32_t *decode = f.words.data() + f.upload_words;
    const uint32_t decode_words = static_cast<uint32_t>(f.words.size()) - f.upload_words;
    std::vector<uint32_t> out(FRAME_MACROBLOCKS * 512 / 4 + 16);
    uint32_t got = 0, first_sum = 0;
    bool first = true, stable = true;
    for (auto _ : state) {
        if (mdec_dma_write_words(decode, decode_words) != decode_words)
            state.SkipWithError("input refused");
        got = mdec_dma_read_words(out.data(), static_cast<uint32_t>(out.size()));
        uint32_t sum = checksum(out, got);
        if (first)
            first_sum = sum;
        stable &= sum == first_sum;
        first = false;
        benchmark::DoNotOptimize(out.data());
    }
    if (got != FRAME_MACROBLOCKS * 512 / 4 || !stable || mdec_get_decode_count() == 0)
        state.SkipWithError("wrong output");
    state.SetItemsProcessed(state.iterations() * FRAME_MACROBLOCKS);
    mdec_shutdown();
}
BENCHMARK(BM_MdecFrame320x240)->Unit(benchmark::kMicrosecond);

// The transform alone over coefficient blocks shaped like the frame's.
template <bool kFast>
void BM_MdecTransformFrame(benchmark::State &state)
{
    std::vector<int16_t> t = cosine_table();
    int16_t m[64];
    for (int i = 0; i < 64; i++)
        m[(i & 7) * 8 + (i >> 3)] = static_cast<int16_t>(t[i] >> 3);
    std::vector<int16_t> coef(FRAME_BLOCKS * 64, 0);
    uint32_t x = 99;
    for (int b = 0; b < FRAME_BLOCKS; b++) {
        int16_t *c = coef.data() + b * 64;
        c[0] = static_cast<int16_t>(static_cast<int32_t>(next(x) % 8000) - 4000);
        for (int k = 0; k < 12; k++)
            c[zigzag_to_linear[1 + next(x) % 30]] = static_cast<int16_t>(static_cast<int32_t>(next(x) % 2000) - 1000);
    }
    std::vector<int8_t> out(FRAME_BLOCKS * 64), ref(FRAME_BLOCKS * 64);
    for (int b = 0; b < FRAME_BLOCKS; b++)
        mdec_idct_reference(coef.data() + b * 64, m, ref.data() + b * 64);
    for (auto _ : state) {
        for (int b = 0; b < FRAME_BLOCKS; b++) {
            if (kFast)
                mdec_idct_fast(coef.data() + b * 64, m, out.data() + b * 64);
            else
                mdec_idct_reference(coef.data() + b * 64, m, out.data() + b * 64);
        }
        benchmark::DoNotOptimize(out.data());
    }
    if (std::memcmp(out.data(), ref.data(), out.size()) != 0)
        state.SkipWithError("transform differs from the reference");
    state.SetItemsProcessed(state.iterations() * FRAME_MACROBLOCKS);
}
BENCHMARK(BM_MdecTransformFrame<true>)->Name("BM_MdecTransformFrame/fast")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MdecTransformFrame<false>)->Name("BM_MdecTransformFrame/reference")->Unit(benchmark::kMicrosecond);

} // namespace
