// Fill rate of the software rasteriser (pixels per second, reported as
// items) for flat, Gouraud and textured triangles and for sprites, at native
// resolution and at scale 4, plus a typical frame: about 2,000 small textured
// polygons, at scale 4 (goal: under 5 ms on one core) and at native
// resolution.
#include "gpu/render_backend.h"
#include "gpu/sw_renderer.h"
#include "gpu/vram.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

const uint16_t kPage15 = 4 | 2 << 7; // 15-bit texels at x 256
const uint16_t kPage4 = 5 | 0 << 7;  // 4-bit texels at x 320, CLUT at (0, 480)

void setup(int scale)
{
    const GpuRenderBackend &b = SW_BACKEND;
    b.init(vram);
    b.set_scale(scale);
    b.set_semi_transparency(0, 0);
    b.set_mask_bits(0, 0);
    b.set_texture_window(0);
    b.set_color_modulation(128, 128, 128, 0);
    for (int y = 0; y < 256; y++)
        for (int x = 256; x < 384; x++)
            vram[y * VRAM_WIDTH + x] = (uint16_t)(0x1111u * (unsigned)(x + y) | 1u);
    for (int i = 0; i < 16; i++)
        vram[480 * VRAM_WIDTH + i] = (uint16_t)(0x0421u * (unsigned)(i + 1));
}

// One 64 x 64 right-angled triangle pair covers 64 x 64 pixels at scale 1.
const int kSide = 64;

void check_drawn(benchmark::State &state)
{
    if (vram[10 * VRAM_WIDTH + 10] == 0)
        state.SkipWithError("nothing was drawn");
}

void BM_SwFlatTriangles(benchmark::State &state)
{
    const int s = (int)state.range(0);
    setup(s);
    for (auto _ : state) {
        SW_BACKEND.draw_flat_triangle(0, 0, kSide, 0, 0, kSide, 0x1234);
        SW_BACKEND.draw_flat_triangle(kSide, 0, kSide, kSide, 0, kSide, 0x4321);
    }
    check_drawn(state);
    state.SetItemsProcessed(state.iterations() * kSide * kSide * s * s);
    SW_BACKEND.set_scale(1);
}
BENCHMARK(BM_SwFlatTriangles)->Arg(1)->Arg(4);

void BM_SwGouraudTriangles(benchmark::State &state)
{
    const int s = (int)state.range(0);
    setup(s);
    for (auto _ : state) {
        SW_BACKEND.draw_gouraud_triangle(0, 0, 0x001F, kSide, 0, 0x03E0, 0, kSide, 0x7C00);
        SW_BACKEND.draw_gouraud_triangle(kSide, 0, 0x03E0, kSide, kSide, 0x7FFF, 0, kSide, 0x7C00);
    }
    check_drawn(state);
    state.SetItemsProcessed(state.iterations() * kSide * kSide * s * s);
    SW_BACKEND.set_scale(1);
}
BENCHMARK(BM_SwGouraudTriangles)->Arg(1)->Arg(4);

void BM_SwTexturedTriangles(benchmark::State &state)
{
    const int s = (int)state.range(0);
    setup(s);
    for (auto _ : state) {
        SW_BACKEND.draw_textured_triangle(0, 0, 0, 0, kSide, 0, 63, 0, 0, kSide, 0, 63, 0, 480,
                                          kPage15);
        SW_BACKEND.draw_textured_triangle(kSide, 0, 63, 0, kSide, kSide, 63, 63, 0, kSide, 0, 63,
                                          0, 480, kPage15);
    }
    check_drawn(state);
    state.SetItemsProcessed(state.iterations() * kSide * kSide * s * s);
    SW_BACKEND.set_scale(1);
}
BENCHMARK(BM_SwTexturedTriangles)->Arg(1)->Arg(4);

void BM_SwSprites(benchmark::State &state)
{
    const int s = (int)state.range(0);
    setup(s);
    for (auto _ : state)
        SW_BACKEND.draw_textured_rect(0, 0, kSide, kSide, 0, 0, 0, 480, kPage4);
    check_drawn(state);
    state.SetItemsProcessed(state.iterations() * kSide * kSide * s * s);
    SW_BACKEND.set_scale(1);
}
BENCHMARK(BM_SwSprites)->Arg(1)->Arg(4);

// A typical frame: 1,000 textured quads of 16 x 12 pixels (2,000 triangles)
// spread over a 320 x 240 screen, at the given scale.
void typical_frame(benchmark::State &state, int scale)
{
    setup(scale);
    for (auto _ : state) {
        for (int i = 0; i < 1000; i++) {
            const int x = (i * 37) % 304, y = (i * 53) % 228;
            SW_BACKEND.draw_textured_triangle(x, y, 0, 0, x + 16, y, 15, 0, x, y + 12, 0, 11, 0,
                                              480, kPage4);
            SW_BACKEND.draw_textured_triangle(x + 16, y, 15, 0, x + 16, y + 12, 15, 11, x,
                                              y + 12, 0, 11, 0, 480, kPage4);
        }
    }
    check_drawn(state);
    state.SetItemsProcessed(state.iterations() * 2000);
    SW_BACKEND.set_scale(1);
}

void BM_SwTypicalFrameScale4(benchmark::State &state)
{
    typical_frame(state, 4);
}
BENCHMARK(BM_SwTypicalFrameScale4)->Unit(benchmark::kMillisecond);

void BM_SwTypicalFrameScale1(benchmark::State &state)
{
    typical_frame(state, 1);
}
BENCHMARK(BM_SwTypicalFrameScale1)->Unit(benchmark::kMillisecond);

} // namespace
