// present_host.h: the SDL side of the present benchmarks (bench/), kept here
// because only the host folders and their tests include SDL: the X server,
// windows, and the software present the Vulkan figures are compared with.
#ifndef KORVANE_TESTS_RENDERERS_PRESENT_HOST_H
#define KORVANE_TESTS_RENDERERS_PRESENT_HOST_H

#include "gpu/sw_renderer.h"
#include "tests/common/x_display.h"

#include <SDL3/SDL.h>

#include <chrono>
#include <vector>

namespace present_host {

inline bool video_up()
{
    if (korvane_test_x_display().empty())
        return false;
    SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "x11");
    return SDL_Init(SDL_INIT_VIDEO);
}

inline void video_down() { SDL_Quit(); }

inline SDL_Window *make_vulkan_window(int width, int height)
{
    return SDL_CreateWindow("korvane present bench", width, height, SDL_WINDOW_VULKAN);
}

inline void destroy_window(SDL_Window *window)
{
    if (window)
        SDL_DestroyWindow(window);
}

// Seconds per frame of the software present of a width x height VRAM area
// (sw_render_display, a streaming texture, SDL's software renderer) into a
// window of the given size; 0 when it cannot run.
inline double software_seconds_per_frame(uint16_t *vram, int area_w, int area_h, int window_w, int window_h)
{
    double per_frame = 0.0;
    SDL_Window *window = SDL_CreateWindow("korvane sw bench", window_w, window_h, 0);
    SDL_Renderer *renderer = window ? SDL_CreateRenderer(window, "software") : nullptr;
    SDL_Texture *tex = renderer ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_XRGB8888, SDL_TEXTUREACCESS_STREAMING,
                                                    area_w, area_h)
                                : nullptr;
    if (tex) {
        sw_renderer_init(vram);
        std::vector<uint32_t> pixels(static_cast<size_t>(area_w) * area_h);
        const SDL_FRect dst = {0, 0, (float)window_w, (float)window_h};
        auto frame = [&] {
            sw_render_display(pixels.data(), area_w * 4, 0, 0, area_w, area_h);
            SDL_UpdateTexture(tex, nullptr, pixels.data(), area_w * 4);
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
    destroy_window(window);
    return per_frame;
}

} // namespace present_host

#endif
