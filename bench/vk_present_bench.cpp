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
#include "tests/common/x_display.h"

#include <SDL3/SDL.h>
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

bool video_up()
{
    if (korvane_test_x_display().empty())
        return false;
    SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "x11");
    return SDL_Init(SDL_INIT_VIDEO);
}

// Seconds per frame of the software present, measured once per run.
double software_seconds_per_frame()
{
    static double per_frame = 0.0;
    if (per_frame > 0.0)
        return per_frame;
    SDL_Window *window = SDL_CreateWindow("korvane sw bench", kWindowW, kWindowH, 0);
    SDL_Renderer *renderer = window ? SDL_CreateRenderer(window, "software") : nullptr;
    SDL_Texture *tex = renderer ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_XRGB8888, SDL_TEXTUREACCESS_STREAMING,
                                                    kAreaW, kAreaH)
                                : nullptr;
    if (tex) {
        sw_renderer_init(s_vram);
        std::vector<uint32_t> pixels(kAreaW * kAreaH);
        const SDL_FRect dst = {0, 0, (float)kWindowW, (float)kWindowH};
        auto frame = [&] {
            sw_render_display(pixels.data(), kAreaW * 4, 0, 0, kAreaW, kAreaH);
            SDL_UpdateTexture(tex, nullptr, pixels.data(), kAreaW * 4);
            SDL_RenderClear(renderer);
            SDL_RenderTexture(renderer, tex, nullptr, &dst);
            SDL_RenderPresent(renderer);
        };
        for (int i = 0; i < 10; i++)
            frame();
        const int frames = 120;
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < frames; i++)
            frame();
        per_frame = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / frames;
    }
    if (tex)
        SDL_DestroyTexture(tex);
    if (renderer)
        SDL_DestroyRenderer(renderer);
    if (window)
        SDL_DestroyWindow(window);
    return per_frame;
}

template <typename Present>
void run_vk_case(benchmark::State &state, Present present)
{
    if (!video_up()) {
        state.SkipWithError("no X server");
        return;
    }
    fill_vram();
    const double sw = software_seconds_per_frame();
    SDL_Window *window = SDL_CreateWindow("korvane vk bench", kWindowW, kWindowH, SDL_WINDOW_VULKAN);
    const GpuRenderBackend *vk = vk_backend_get();
    vk->init(s_vram);
    vk->set_scale((int)state.range(0));
    vk_renderer_set_present_mode(0);
    if (!window || !vk_renderer_init_context(window)) {
        state.SkipWithError("Vulkan renderer unavailable");
        if (window)
            SDL_DestroyWindow(window);
        SDL_Quit();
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
    SDL_DestroyWindow(window);
    SDL_Quit();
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
