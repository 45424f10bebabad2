// Frame time of the OpenGL renderer on a fixed busy GP0 scene (about 3,000
// triangles, half textured, 40 sprites, a fill and a copy per frame), drawn
// and finished with glFinish, at internal scale 1 and 4. The software
// rasteriser draws the same scene at the same scale in the same run, and
// the GL frame time is reported as a ratio to it ("gl_over_sw"). The GL
// read-back is checked against the software result with the corpus bound,
// so a fast wrong answer fails. Needs an X server (one is started when
// DISPLAY names none).
#include "gl_driver_guard.h"
#include "gl_test_window.h"
#include "gp0_corpus.h"

#include "gpu/gpu.h"
#include "gpu/render_backend.h"
#include "renderers/gl_renderer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

namespace {

const int kFrames = 300;

std::vector<uint16_t> vram_now()
{
    std::vector<uint16_t> out((size_t)1024 * 512);
    gr_vram_transfer_out(0, 0, 1024, 512, out.data());
    return out;
}

double software_frame_seconds(const Gp0Script &scene, int scale, std::vector<uint16_t> *result)
{
    gr_set_backend(GR_BACKEND_SOFTWARE);
    gpu_init();
    gr_set_scale(scale);
    gp0_script_run(scene);
    *result = vram_now();
    const int frames = 30;
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; i++)
        gp0_script_run(scene);
    const auto t1 = std::chrono::steady_clock::now();
    gr_set_scale(1);
    return std::chrono::duration<double>(t1 - t0).count() / frames;
}

void BM_GlBusyScene(benchmark::State &state)
{
    const int scale = (int)state.range(0);
    SDL_Window *window = gl_test_window_open();
    const Gp0Script scene = gp0_busy_scene();
    std::vector<uint16_t> expected;
    const double sw_seconds = software_frame_seconds(scene, scale, &expected);

    gr_set_backend(GR_BACKEND_OPENGL);
    gpu_init();
    gr_set_scale(scale);
    if (!window || !gl_renderer_init_context(window)) {
        state.SkipWithError("no GL window or pipeline");
        gl_test_window_close(window);
        return;
    }
    double gl_seconds = 0.0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        gp0_script_run(scene);
        gl_renderer_flush_cpu_uploads();
        gl_test_finish();
        gl_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    const std::vector<uint16_t> actual = vram_now();
    const Gp0Diff diff = gp0_compare(expected.data(), actual.data(), scene.bound.max_channel_delta);
    gl_renderer_shutdown();
    gr_set_backend(GR_BACKEND_SOFTWARE);
    gr_set_scale(1);
    gpu_init();
    gl_test_window_close(window);
    if (!gp0_within_bound(diff, scene.bound)) {
        state.SkipWithError("GL read-back differs from the software result beyond the bound");
        return;
    }
    const double gl_frame = gl_seconds / (double)state.iterations();
    state.counters["gl_ms"] = gl_frame * 1e3;
    state.counters["sw_ms"] = sw_seconds * 1e3;
    state.counters["gl_over_sw"] = gl_frame / sw_seconds;
    state.counters["far_words"] = diff.far_words;
}

} // namespace

extern "C" const char *__lsan_default_suppressions()
{
    return KORVANE_GL_LSAN_SUPPRESSIONS;
}

BENCHMARK(BM_GlBusyScene)->Arg(1)->Arg(4)->Iterations(kFrames)->Unit(benchmark::kMillisecond);
