// Software present cost per frame: the CPU-built picture of a 320x240
// display plus the SDL present (texture upload, scaled draw, present), at
// scale 1 (per-pixel read-out) and scale 4 (the rasteriser's 4x read-out).
// The window comes from the host bring-up itself on SDL's offscreen video
// driver with the software SDL renderer, so no display is needed. Reference
// in the same run: copying one 640x480 ARGB frame.
#include "core/interrupts.h"
#include "frontend/audio_pump.h"
#include "frontend/frontend_settings.h"
#include "frontend/host_bringup.h"
#include "frontend/host_video.h"
#include "frontend/input_devices.h"
#include "frontend/sw_present.h"
#include "gpu/gpu.h"
#include "gpu/render_backend.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

std::string bench_argv0()
{
    static const std::filesystem::path dir = std::filesystem::temp_directory_path() / "korvane_sw_present_bench";
    std::filesystem::create_directories(dir);
    return (dir / "korvane").string();
}

bool start_window(int scale)
{
    setenv("SDL_VIDEO_DRIVER", "offscreen", 1);
    setenv("SDL_RENDER_DRIVER", "software", 1);
    setenv("SDL_AUDIO_DRIVER", "dummy", 1);
    g_video_renderer = 0;
    g_video_scale = scale;
    g_video_aa = false;
    g_video_win_w = 640 * scale;
    g_video_win_w_explicit = true;
    gpu_reset_state(1);
    gr_set_scale(scale);
    const std::string argv0 = bench_argv0();
    const HostBringupConfig config = {argv0.c_str(), "korvane bench", -1, {-1, -1}};
    if (host_bringup(&config) != 0)
        return false;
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
    host_bringup_shutdown();
    host_audio_stop();
    psx_set_midframe_audio_pump(nullptr);
    input_devices_shutdown();
    gr_set_scale(1);
    gpu_reset_state(1);
    frontend_settings_reset();
}

void BM_SoftwarePresent(benchmark::State &state)
{
    const int scale = static_cast<int>(state.range(0));
    if (!start_window(scale)) {
        state.SkipWithError("no offscreen window");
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
