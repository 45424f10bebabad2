// One second of SPU output (44,100 frames, rendered as the host pump asks,
// 735 frames a call) with all 24 voices playing through the reverb. The
// reference, run in the same process: the same second with the SPU enabled
// and no voice active (the mixer's fixed per-frame cost: CD ring, capture,
// noise, reverb). "core_share" is host time per second of audio; the goal
// is below 0.02 (2% of one core). A checksum of the output guards against
// a fast wrong answer.
#include "core/checksum.h"
#include "devices/audio_trace.h"
#include "devices/spu.h"
#include "devices/spu_shadow.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

constexpr int kFramesPerSecond = 44100;
constexpr int kFramesPerCall = 735;

void wr(uint32_t addr, uint32_t v) { spu_write(addr, v); }

/* Blocks of varied shape at 0x1000 + 0x100 * k, each looping over 8 blocks. */
void load_samples()
{
    uint8_t *ram = spu_get_ram_ptr();
    for (int k = 0; k < 24; k++) {
        uint32_t base = 0x1000 + 0x100u * (uint32_t)k;
        for (int b = 0; b < 8; b++) {
            uint8_t *blk = ram + base + 16 * b;
            blk[0] = (uint8_t)(((k + b) % 4) << 4 | (k % 6));
            blk[1] = (uint8_t)(b == 0 ? 4 : b == 7 ? 3 : 0);
            for (int i = 2; i < 16; i++)
                blk[i] = (uint8_t)(k * 37 + b * 11 + i * 7);
        }
    }
}

void setup(bool voices)
{
    spu_shadow_set_enabled(0);
    spu_init();
    audio_trace_init();
    load_samples();
    wr(0x1F801D80, 0x3FFF);
    wr(0x1F801D82, 0x3FFF);
    wr(0x1F801D84, 0x3000);
    wr(0x1F801D86, 0x3000);
    static const uint16_t k_reverb[32] = {
        0x00E3, 0x00A9, 0x6F60, 0x4FA8, 0xBCE0, 0x4510, 0xBEF0, 0xB4C0, 0x5280, 0x4EC0,
        0x0904, 0x076B, 0x0824, 0x065F, 0x07A2, 0x0616, 0x076C, 0x05ED, 0x05EC, 0x042E,
        0x050F, 0x0305, 0x0462, 0x02B7, 0x042F, 0x0265, 0x03C8, 0x01A4, 0x00E3, 0x00A9,
        0x8000, 0x8000};
    for (uint32_t i = 0; i < 32; i++)
        wr(0x1F801DC0 + 2 * i, k_reverb[i]);
    wr(0x1F801DA2, 0xE000);
    wr(0x1F801D98, 0xFFFF);
    wr(0x1F801D9A, 0x00FF);
    wr(0x1F801DAA, 0x8000 | 0x80);
    if (!voices)
        return;
    for (uint32_t v = 0; v < 24; v++) {
        uint32_t r = 0x1F801C00 + 16 * v;
        wr(r + 0, v & 1 ? 0x8000 | 0x10 : 0x1800);     /* some voices sweep */
        wr(r + 2, 0x1400);
        wr(r + 4, 0x0600 + 0x155 * v);                  /* varied pitches */
        wr(r + 6, (0x1000 + 0x100 * v) >> 3);
        wr(r + 8, 0x00FF);
        wr(r + 10, 0x1FC0);
    }
    wr(0x1F801D88, 0xFFFF);
    wr(0x1F801D8A, 0x00FF);
}

void render_second(benchmark::State &state, bool voices)
{
    setup(voices);
    std::vector<int16_t> out(2 * kFramesPerCall);
    uint32_t crc = 0;
    for (auto _ : state) {
        for (int done = 0; done < kFramesPerSecond; done += kFramesPerCall) {
            spu_render(out.data(), kFramesPerCall);
            crc = crc32_update(crc, out.data(), out.size() * 2);
        }
        benchmark::DoNotOptimize(crc);
    }
    SpuDebugInfo info;
    spu_debug_info(&info);
    if (voices && (info.active_mask != 0xFFFFFFu || info.nonzero_frames == 0))
        state.SkipWithError("voices did not all play");
    state.counters["core_share"] = benchmark::Counter(
        (double)state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    spu_init();
    audio_trace_init();
}

void BM_SpuSecond24VoicesReverb(benchmark::State &state) { render_second(state, true); }
void BM_SpuSecondNoVoicesReference(benchmark::State &state) { render_second(state, false); }

BENCHMARK(BM_SpuSecond24VoicesReverb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpuSecondNoVoicesReference)->Unit(benchmark::kMillisecond);

} // namespace
