// Host cost of one Vulkan present on lavapipe: the VRAM display area
// (vk_renderer_present_vram) and a CPU-built 32-bit image
// (vk_renderer_present_cpu), each 320 x 240 into a 960 x 720 window, at
// internal scale 1 and 4. Each case also reports "vs_software": its time per
// frame divided by the software present's (the VRAM area converted with
// sw_render_display, streamed into an SDL texture and presented through SDL's
// software renderer), measured in the same run on the same X server.
#include "gpu/render_backend.h"
#include "gpu/sw_renderer.h"
#include "renderers/hw_backends.h"
#include "renderers/vk_renderer.h"
#include "tests/renderers/present_host.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

namespace {

constexpr int kWindowW = 960, kWindowH = 720;
constexpr int kAreaW = 320, kAreaH = 240;

uint16_t s_vram[1024 * 512];

void fill_vram()
{
    uint32_t seed = 12345;
    for (uint16_t &p : s_vram) {
        seed = seed * 1664525u + 1013904223u;
        p = (uint16_t)(seed >> 16);
    }
}

// Measured once per run, before the first Vulkan case.
double software_seconds_per_frame()
{
    static double per_frame = 0.0;
    if (per_frame <= 0.0)
        per_frame = present_host::software_seconds_per_frame(s_vram, kAreaW, kAreaH, kWindowW, kWindowH);
    return per_frame;
}

template <typename Present>
void run_vk_case(benchmark::State &state, Present present)
{
    if (!present_host::video_up()) {
        state.SkipWithError("no X server");
        return;
    }
    fill_vram();
    const double sw = software_seconds_per_frame();
    SDL_Window *window = present_host::make_vulkan_window(kWindowW, kWindowH);
    const GpuRenderBackend *vk = vk_backend_get();
    vk->init(s_vram);
    vk->set_scale((int)state.range(0));
    vk_renderer_set_present_mode(0);
    if (!window || !vk_renderer_init_context(window)) {
        state.SkipWithError("Vulkan renderer unavailable");
        present_host::destroy_window(window);
        present_host::video_down();
        return;
    }
    for (int i = 0; i < 10; i++)
        present();
    const auto t0 = std::chrono::steady_clock::now();
    int64_t frames = 0;
    for (auto _ : state) {
        present();
        frames++;
    }
    const double per_frame = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() /
                             (double)(frames > 0 ? frames : 1);
    if (sw > 0.0)
        state.counters["vs_software"] = per_frame / sw;
    state.counters["software_ms"] = sw * 1000.0;
    vk_renderer_shutdown();
    present_host::destroy_window(window);
    present_host::video_down();
}

void BM_VkPresentVram(benchmark::State &state)
{
    run_vk_case(state, [] { benchmark::DoNotOptimize(vk_renderer_present_vram(0, 0, kAreaW, kAreaH, 0, 0)); });
}
BENCHMARK(BM_VkPresentVram)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_VkPresentCpu(benchmark::State &state)
{
    static std::vector<uint32_t> image(kAreaW * kAreaH);
    fill_vram();
    sw_renderer_init(s_vram);
    sw_render_display(image.data(), kAreaW * 4, 0, 0, kAreaW, kAreaH);
    run_vk_case(state, [] { vk_renderer_present_cpu(image.data(), kAreaW, kAreaH, 0, 0); });
}
BENCHMARK(BM_VkPresentCpu)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
