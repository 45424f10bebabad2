// Frame time of each renderer backend on the fixed busy GP0 scene (about
// 3,000 triangles, half textured, 40 sprites, a fill and a copy per frame),
// side by side in one run at internal scale 1 and 4: the software
// rasteriser, OpenGL (drawn and finished with glFinish) and Vulkan (drawn
// and the work submitted and waited for). "gl_over_sw" and "vk_over_sw" are
// the ratios to the software frame. Each hardware read-back is compared with
// the software result, so a fast wrong answer fails: word for word at scale
// 1; above it triangles interpolate smoothly, so the words that differ are
// reported, and those that differ far are bounded. A run in which a backend
// could not be timed (SDL video did not come up, no window, no driver) is
// skipped with the reason, so no 0 stands in for a frame time.
// Needs an X server (one is started when DISPLAY names none).
#include "gl_driver_guard.h"
#include "gl_test_window.h"
#include "gp0_corpus.h"
#include "present_host.h"

#include "gpu/gpu.h"
#include "gpu/render_backend.h"
#include "renderers/gl_renderer.h"
#include "renderers/vk_internal.h"
#include "renderers/vk_renderer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

constexpr int kFrames = 60;
std::vector<uint16_t> vram_now()
{
    std::vector<uint16_t> out((size_t)1024 * 512);
    gr_vram_transfer_out(0, 0, 1024, 512, out.data());
    return out;
}

// The Vulkan frame's end: batches recorded, the work submitted and waited for.
void vk_finish_frame()
{
    flush_cpu_upload();
    flush_tex_batch();
    flush_geometry();
    vk_gpu_sync_internal();
}

template <class Frame>
double seconds_per_frame(Frame frame)
{
    frame(); // warm-up: pipelines, staging buffers, textures
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kFrames; i++)
        frame();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / kFrames;
}

double software_seconds(const Gp0Script &scene, int scale, std::vector<uint16_t> *result)
{
    gr_set_backend(GR_BACKEND_SOFTWARE);
    gpu_init();
    gr_set_scale(scale);
    gp0_script_run(scene);
    *result = vram_now();
    const double s = seconds_per_frame([&] { gp0_script_run(scene); });
    gr_set_scale(1);
    return s;
}

// Why a backend could not be timed: SDL's own message where it gave one.
std::string sdl_reason(const char *what)
{
    const char *error = SDL_GetError();
    return std::string(what) + (error && *error ? std::string(": ") + error : std::string());
}

// 0 with *why set when there is no GL pipeline.
double opengl_seconds(const Gp0Script &scene, int scale, const std::vector<uint16_t> &expected, Gp0Diff *diff,
                      std::string *why)
{
    SDL_Window *window = gl_test_window_open();
    if (!window)
        *why = korvane_test_x_display().empty() ? "OpenGL: no X display"
                                                : sdl_reason("OpenGL: SDL video did not come up");
    gr_set_backend(GR_BACKEND_OPENGL);
    gpu_init();
    gr_set_scale(scale);
    double s = 0.0;
    if (window && !gl_renderer_init_context(window))
        *why = "OpenGL: no GL 3.3 context";
    else if (window) {
        s = seconds_per_frame([&] {
            gp0_script_run(scene);
            gl_renderer_flush_cpu_uploads();
            gl_test_finish();
        });
        *diff = gp0_compare(expected.data(), vram_now().data());
        gl_renderer_shutdown();
    }
    gr_set_backend(GR_BACKEND_SOFTWARE);
    gr_set_scale(1);
    gpu_init();
    gl_test_window_close(window);
    return s;
}

// 0 with *why set when there is no Vulkan pipeline.
double vulkan_seconds(const Gp0Script &scene, int scale, const std::vector<uint16_t> &expected, Gp0Diff *diff,
                      std::string *why)
{
    if (!present_host::video_up()) {
        *why = korvane_test_x_display().empty() ? "Vulkan: no X display"
                                                : sdl_reason("Vulkan: SDL video did not come up");
        return 0.0;
    }
    SDL_Window *window = present_host::make_vulkan_window(320, 240);
    if (!window)
        *why = sdl_reason("Vulkan: no window");
    gr_set_backend(GR_BACKEND_VULKAN);
    gpu_init();
    gr_set_draw_area(0, 0, 1023, 511);
    gr_set_scale(scale);
    double s = 0.0;
    if (window && !vk_renderer_init_context(window))
        *why = "Vulkan: no device";
    else if (window) {
        s = seconds_per_frame([&] {
            gp0_script_run(scene);
            vk_finish_frame();
        });
        vk_renderer_sync_cpu();
        *diff = gp0_compare(expected.data(), vram_now().data());
        vk_renderer_shutdown();
    }
    gr_set_backend(GR_BACKEND_SOFTWARE);
    gr_set_scale(1);
    gpu_init();
    present_host::destroy_window(window);
    present_host::video_down();
    return s;
}

void BM_BusySceneByBackend(benchmark::State &state)
{
    const int scale = (int)state.range(0);
    const Gp0Script scene = gp0_busy_scene();
    double sw = 0.0, gl = 0.0, vk = 0.0;
    Gp0Diff gl_diff = {}, vk_diff = {};
    std::string gl_why, vk_why;
    for (auto _ : state) {
        std::vector<uint16_t> expected;
        sw = software_seconds(scene, scale, &expected);
        gl = opengl_seconds(scene, scale, expected, &gl_diff, &gl_why);
        vk = vulkan_seconds(scene, scale, expected, &vk_diff, &vk_why);
    }
    if (!gl_why.empty() || !vk_why.empty()) {
        const std::string why = "not timed: " + gl_why + (gl_why.empty() || vk_why.empty() ? "" : "; ") + vk_why;
        state.SkipWithError(why.c_str());
        return;
    }
    if (!gp0_within_bound(scene, scale, gl_diff) || !gp0_within_bound(scene, scale, vk_diff)) {
        const std::string why = "a hardware read-back differs from the software result beyond the bound: OpenGL " +
                                std::to_string(gl_diff.differing_words) + " words (" +
                                std::to_string(gl_diff.far_words) + " far), Vulkan " +
                                std::to_string(vk_diff.differing_words) + " words (" +
                                std::to_string(vk_diff.far_words) + " far)";
        state.SkipWithError(why.c_str());
        return;
    }
    state.counters["sw_ms"] = sw * 1e3;
    state.counters["gl_ms"] = gl * 1e3;
    state.counters["vk_ms"] = vk * 1e3;
    state.counters["gl_over_sw"] = gl / sw;
    state.counters["vk_over_sw"] = vk / sw;
    state.counters["gl_words_differ"] = gl_diff.differing_words;
    state.counters["gl_far_words"] = gl_diff.far_words;
    state.counters["vk_words_differ"] = vk_diff.differing_words;
    state.counters["vk_far_words"] = vk_diff.far_words;
}

} // namespace

extern "C" const char *__lsan_default_suppressions()
{
    return KORVANE_GL_LSAN_SUPPRESSIONS;
}

BENCHMARK(BM_BusySceneByBackend)->ArgName("scale")->Arg(1)->Arg(4)->Iterations(1)->Unit(benchmark::kMillisecond);
