// Frame time of the Vulkan renderer on the fixed busy GP0 scene (about 3,000
// triangles, half textured, 40 sprites, a fill and a copy per frame), drawn
// and presented from VRAM (vk_renderer_present_vram, 320 x 240 into a
// 960 x 720 window) at internal scale 1 and 4, and once more at both scales
// with a native-wide target current (428 wide, offset 54), so every batch is
// drawn into the wide surface too. The reference, measured in the same run at
// the same scale and wide setting, is the software rasteriser drawing the
// scene plus the software present of the same area; "vk_over_sw" is the ratio.
// The Vulkan read-back is checked against the software result with the
// differences the corpus allows, so a fast wrong answer fails. Needs an X server (one is
// started when DISPLAY names none).
#include "gp0_corpus.h"
#include "present_host.h"

#include "gpu/gpu.h"
#include "gpu/render_backend.h"
#include "renderers/vk_renderer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

namespace {

constexpr int kWindowW = 960, kWindowH = 720;
constexpr int kAreaW = 320, kAreaH = 240;
constexpr int kWideW = 428, kWideOffset = 54;

// Native-wide on or off for the current backend, with the framebuffer at x 0
// as its target.
void set_wide(bool on)
{
    gr_wide_configure(on ? kWideW : 0, on ? kWideOffset : 0);
    if (on)
        gr_wide_set_target(0);
}

std::vector<uint16_t> vram_now()
{
    std::vector<uint16_t> out((size_t)1024 * 512);
    gr_vram_transfer_out(0, 0, 1024, 512, out.data());
    return out;
}

// Software draw of one scene frame plus one software present of its area.
double software_frame_seconds(const Gp0Script &scene, int scale, bool wide, std::vector<uint16_t> *result)
{
    gr_set_backend(GR_BACKEND_SOFTWARE);
    gpu_init();
    gr_set_scale(scale);
    set_wide(wide);
    gp0_script_run(scene);
    *result = vram_now();
    const int frames = 30;
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; i++)
        gp0_script_run(scene);
    const double draw = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / frames;
    set_wide(false);
    gr_set_scale(1);
    static std::vector<uint16_t> vram;
    vram = *result;
    return draw + present_host::software_seconds_per_frame(vram.data(), kAreaW, kAreaH, kWindowW, kWindowH);
}

void BM_VkBusyScene(benchmark::State &state)
{
    const int scale = (int)state.range(0);
    const bool wide = state.range(1) != 0;
    if (!present_host::video_up()) {
        state.SkipWithError("no X server");
        return;
    }
    const Gp0Script scene = gp0_busy_scene();
    std::vector<uint16_t> expected;
    const double sw_seconds = software_frame_seconds(scene, scale, wide, &expected);

    SDL_Window *window = present_host::make_vulkan_window(kWindowW, kWindowH);
    gr_set_backend(GR_BACKEND_VULKAN);
    gpu_init();
    gr_set_draw_area(0, 0, 1023, 511);
    gr_set_scale(scale);
    vk_renderer_set_present_mode(0);
    if (!window || !vk_renderer_init_context(window)) {
        state.SkipWithError("Vulkan renderer unavailable");
        gr_set_backend(GR_BACKEND_SOFTWARE);
        gpu_init();
        present_host::destroy_window(window);
        present_host::video_down();
        return;
    }
    set_wide(wide);
    double vk_seconds = 0.0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        gp0_script_run(scene);
        vk_renderer_present_vram(0, 0, kAreaW, kAreaH, 0, 0);
        vk_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    vk_renderer_sync_cpu();
    const std::vector<uint16_t> actual = vram_now();
    set_wide(false);
    const Gp0Diff diff = gp0_compare(expected.data(), actual.data());
    vk_renderer_shutdown();
    vk_renderer_set_present_mode(1);
    gr_set_backend(GR_BACKEND_SOFTWARE);
    gr_set_scale(1);
    gpu_init();
    present_host::destroy_window(window);
    present_host::video_down();
    if (!gp0_within_bound(scene, scale, diff)) {
        state.SkipWithError("Vulkan read-back differs from the software result beyond the bound");
        return;
    }
    const double vk_frame = vk_seconds / (double)state.iterations();
    state.counters["vk_ms"] = vk_frame * 1e3;
    state.counters["sw_ms"] = sw_seconds * 1e3;
    state.counters["vk_over_sw"] = vk_frame / sw_seconds;
    state.counters["words_differ"] = diff.differing_words;
    state.counters["far_words"] = diff.far_words;
}

} // namespace

BENCHMARK(BM_VkBusyScene)
    ->ArgNames({"scale", "wide"})
    ->Args({1, 0})
    ->Args({4, 0})
    ->Args({1, 1})
    ->Args({4, 1})
    ->Iterations(120)
    ->Unit(benchmark::kMillisecond);
