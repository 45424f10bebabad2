// Cost of the GP0 word path: pixel data of a CPU-to-VRAM upload, and a
// stream of small polygon packets, on the software backend.
#include "gpu/gpu.h"
#include "gpu/render_backend.h"
#include "gpu/vram.h"

#include <benchmark/benchmark.h>

namespace {

void BM_Gp0UploadWords(benchmark::State &state)
{
    gr_set_backend(GR_BACKEND_SOFTWARE);
    gpu_init();
    uint32_t word = 0x00010002u;
    for (auto _ : state) {
        gpu_write_gp0(0xA0000000u);
        gpu_write_gp0(0);
        gpu_write_gp0((64u << 16) | 64u); // 64 x 64: 2048 data words
        for (int i = 0; i < 2048; i++)
            gpu_write_gp0(word++);
    }
    // Check the output so a fast wrong answer fails: the last word's pixels.
    if (vram[63 * 1024 + 63] != (uint16_t)((word - 1) >> 16))
        state.SkipWithError("upload did not land in VRAM");
    state.SetItemsProcessed(state.iterations() * 2048);
}
BENCHMARK(BM_Gp0UploadWords);

void BM_Gp0FlatTrianglePackets(benchmark::State &state)
{
    gr_set_backend(GR_BACKEND_SOFTWARE);
    gpu_init();
    gpu_write_gp0(0xE3000000u);
    gpu_write_gp0(0xE4000000u | 1023u | (511u << 10));
    for (auto _ : state) {
        gpu_write_gp0(0x20FF00FFu);
        gpu_write_gp0(0x00000000u);
        gpu_write_gp0(0x00000010u);
        gpu_write_gp0(0x00100000u);
    }
    if (gpu_read_gpustat() == 0)
        state.SkipWithError("GPU not running");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Gp0FlatTrianglePackets);

} // namespace
