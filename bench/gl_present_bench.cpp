// Frame time of the OpenGL renderer drawing the busy GP0 scene (about 3,000
// triangles, half textured, sprites, a fill and a copy), presenting its
// 320x240 display area from VRAM and swapping, at internal scale 1 and 4.
// Reference in the same run: the software rasteriser drawing the same scene
// at the same scale plus the software present through an SDL renderer
// window; the GL frame time is reported as a ratio to it ("gl_over_sw").
// Output checks: every GL frame swapped, and the GL read-back matches the
// software result within the differences the corpus allows. Needs an X server (one is started
// when DISPLAY names none).
#include "gl_driver_guard.h"
#include "gl_test_window.h"
#include "gp0_corpus.h"
#include "x_display.h"

#include "core/interrupts.h"
#include "frontend/audio_pump.h"
#include "frontend/frontend_settings.h"
#include "frontend/host_bringup.h"
#include "frontend/input_devices.h"
#include "frontend/sw_present.h"
#include "gpu/gpu.h"
#include "gpu/render_backend.h"
#include "renderers/gl_renderer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

const int kFrames = 200;

// A 320x240 15-bit display at VRAM (0, 0).
void show_display_area()
{
    gpu_write_gp1(0x05000000u);
    gpu_write_gp1(0x06000000u | 0x260u | (0x260u + 320u * 8u) << 12);
    gpu_write_gp1(0x07000000u | 16u | 256u << 10);
    gpu_write_gp1(0x08000001u);
    gpu_write_gp1(0x03000000u);
}

std::vector<uint16_t> vram_now()
{
    std::vector<uint16_t> out((size_t)1024 * 512);
    gr_vram_transfer_out(0, 0, 1024, 512, out.data());
    return out;
}

// Software draw plus software present per frame, in seconds; the last
// frame's VRAM in *result. Negative when no window could be had.
double software_frame_seconds(const Gp0Script &scene, int scale, std::vector<uint16_t> *result)
{
    static const std::filesystem::path dir = std::filesystem::temp_directory_path() / "korvane_gl_present_bench";
    std::filesystem::create_directories(dir);
    const std::string argv0 = (dir / "korvane").string();
    setenv("SDL_AUDIO_DRIVER", "dummy", 1);
    g_video_renderer = 0;
    g_video_scale = scale;
    g_video_win_w = 640;
    g_video_win_w_explicit = true;
    gr_set_backend(GR_BACKEND_SOFTWARE);
    gpu_reset_state(1);
    gr_set_scale(scale);
    const HostBringupConfig config = {argv0.c_str(), "korvane bench", -1, {-1, -1}};
    double seconds = -1.0;
    if (host_bringup(&config) == 0 && ensure_sw_sdl_present() == 0) {
        show_display_area();
        const int frames = 30;
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < frames; i++) {
            gp0_script_run(scene);
            SwFrame frame;
            std::memset(&frame, 0, sizeof frame);
            gpu_get_display_info(&frame.info);
            frame.columns = frame.info.width;
            frame.rows = frame.info.height;
            frame.is_43 = 1;
            frame.pillarbox = 1;
            benchmark::DoNotOptimize(sw_present_frame(&frame));
        }
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / frames;
        *result = vram_now();
    }
    host_bringup_shutdown();
    host_audio_stop();
    psx_set_midframe_audio_pump(nullptr);
    input_devices_shutdown();
    sw_present_reset();
    gr_set_scale(1);
    gpu_reset_state(1);
    frontend_settings_reset();
    return seconds;
}

void BM_GlPresentedScene(benchmark::State &state)
{
    const int scale = (int)state.range(0);
    if (korvane_test_x_display().empty()) {
        state.SkipWithError("no X server");
        return;
    }
    // The GL window first: SDL then starts and quits once around both parts.
    SDL_Window *window = gl_test_window_open();
    const Gp0Script scene = gp0_busy_scene();
    std::vector<uint16_t> expected;
    const double sw_seconds = software_frame_seconds(scene, scale, &expected);
    if (sw_seconds <= 0.0) {
        state.SkipWithError("no software present window");
        gl_test_window_close(window);
        return;
    }
    gr_set_backend(GR_BACKEND_OPENGL);
    gpu_reset_state(1);
    gr_set_scale(scale);
    gl_renderer_set_swap_interval(0);
    if (!window || !gl_renderer_init_context(window)) {
        state.SkipWithError("no GL window or pipeline");
        gl_test_window_close(window);
        return;
    }
    show_display_area();
    const uint64_t swaps0 = gl_renderer_present_swaps();
    double gl_seconds = 0.0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        gp0_script_run(scene);
        gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
        gl_test_finish();
        gl_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    const uint64_t swaps = gl_renderer_present_swaps() - swaps0;
    const std::vector<uint16_t> actual = vram_now();
    const Gp0Diff diff = gp0_compare(expected.data(), actual.data());
    gl_renderer_shutdown();
    gr_set_backend(GR_BACKEND_SOFTWARE);
    gr_set_scale(1);
    gpu_reset_state(1);
    gl_test_window_close(window);
    if (swaps != (uint64_t)state.iterations()) {
        state.SkipWithError("a GL frame was not swapped");
        return;
    }
    if (!gp0_within_bound(scene, scale, diff)) {
        state.SkipWithError("GL read-back differs from the software result beyond the bound");
        return;
    }
    const double gl_frame = gl_seconds / (double)state.iterations();
    state.counters["gl_ms"] = gl_frame * 1e3;
    state.counters["sw_ms"] = sw_seconds * 1e3;
    state.counters["gl_over_sw"] = gl_frame / sw_seconds;
}

} // namespace

BENCHMARK(BM_GlPresentedScene)->Arg(1)->Arg(4)->Iterations(kFrames)->Unit(benchmark::kMillisecond);
