// Software present cost per frame: the CPU-built picture of a 320x240
// display plus the SDL present (texture upload, scaled draw, present), at
// scale 1 (per-pixel read-out) and scale 4 (the rasteriser's 4x read-out).
// Runs on SDL's offscreen video driver with the software SDL renderer, so
// no display is needed. Reference in the same run: copying one 640x480
// ARGB frame.
#include "frontend/frontend_settings.h"
#include "frontend/host_video.h"
#include "frontend/sw_present.h"
#include "gpu/gpu.h"
#include "gpu/render_backend.h"

#include <SDL3/SDL.h>
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

bool start_window(int scale)
{
    SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    if (!SDL_InitSubSystem(SDL_INIT_VIDEO))
        return false;
    SDL_Window *window = SDL_CreateWindow("korvane bench", 640 * scale, 480 * scale, 0);
    if (!window)
        return false;
    host_video_set_window(window, nullptr);
    g_video_scale = scale;
    g_video_aa = false;
    gpu_reset_state(1);
    gr_set_scale(scale);
    // A 320x240 15-bit display with a gradient drawn through GP0.
    gpu_write_gp1(0x05000000u);
    gpu_write_gp1(0x06000000u | 0x260u | (0x260u + 320u * 8u) << 12);
    gpu_write_gp1(0x07000000u | 16u | 256u << 10);
    gpu_write_gp1(0x08000001u);
    gpu_write_gp1(0x03000000u);
    gpu_write_gp0(0x380000FFu); // shaded quad
    gpu_write_gp0(0x00000000u);
    gpu_write_gp0(0x0000FF00u);
    gpu_write_gp0(0x00000140u);
    gpu_write_gp0(0x00FF0000u);
    gpu_write_gp0(0x00F00000u);
    gpu_write_gp0(0x00FFFFFFu);
    gpu_write_gp0(0x00F00140u);
    return ensure_sw_sdl_present() == 0;
}

void stop_window()
{
    SDL_Window *window = host_video_window();
    sw_present_shutdown();
    host_video_set_window(nullptr, nullptr);
    if (window)
        SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    gr_set_scale(1);
    gpu_reset_state(1);
    frontend_settings_reset();
}

void BM_SoftwarePresent(benchmark::State &state)
{
    const int scale = static_cast<int>(state.range(0));
    if (!start_window(scale)) {
        state.SkipWithError(SDL_GetError());
        stop_window();
        return;
    }
    for (auto _ : state) {
        SwFrame frame;
        std::memset(&frame, 0, sizeof frame);
        gpu_get_display_info(&frame.info);
        frame.columns = frame.info.width;
        frame.rows = frame.info.height;
        frame.is_43 = 1;
        frame.pillarbox = 1;
        benchmark::DoNotOptimize(sw_present_frame(&frame));
    }
    stop_window();
}
BENCHMARK(BM_SoftwarePresent)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

void BM_SoftwarePresentReferenceFrameCopy(benchmark::State &state)
{
    std::vector<uint32_t> src(640 * 480, 0xFF123456u), dst(640 * 480);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), src.size() * 4);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SoftwarePresentReferenceFrameCopy)->Unit(benchmark::kMillisecond);

}  // namespace
