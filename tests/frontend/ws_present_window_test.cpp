// The software present of a squashed 16:9 picture as the X server shows it:
// HUD sprites squashed by the GPU and stretched back by the present keep the
// size and edge distances they have in a 4:3 presentation.
#include "x_window_probe.h"

#include "../common/x_display.h"

#include "enhance/ws_setup.h"
#include "frontend/diag_rings.h"
#include "frontend/frame_pacing.h"
#include "frontend/frame_step_window.h"
#include "frontend/frontend_settings.h"
#include "frontend/host_video.h"
#include "frontend/sw_present.h"
#include "frontend/widescreen_projection.h"
#include "gpu/gpu.h"
#include "gpu/render_backend.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {

using Runs = std::vector<std::pair<int, int>>;

class WsPresentWindow : public testing::Test {
protected:
    void TearDown() override
    {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
        }
        sw_present_shutdown();
        sw_present_reset();
        host_video_set_window(nullptr, nullptr);
        if (window_)
            SDL_DestroyWindow(window_);
        SDL_ResetHint(SDL_HINT_RENDER_DRIVER);
        frame_step_window_reset();
        widescreen_projection_reset();
        frontend_settings_reset();
        frame_pacing_reset();
        diag_rings_reset();
        gpu_ws_reset();
        gr_set_scale(1);
        gpu_reset_state(1);
    }

    /* A width x height window at display aspect num:den (squash when wide)
    ** with HUD squash on and every frame declared 2D; three white 16 x 16
    ** sprites at x 8, 150 and 300 (y 100) are drawn and presented. Returns
    ** the sprites' column runs in window row 320 (display row 106). */
    Runs present_sprites(int width, int height, int num, int den)
    {
        EXPECT_FALSE(korvane_test_x_display().empty()) << "no X server could be started";
        SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
        EXPECT_TRUE(SDL_InitSubSystem(SDL_INIT_VIDEO)) << SDL_GetError();
        window_ = SDL_CreateWindow("korvane ws present", width, height, 0);
        EXPECT_NE(window_, nullptr) << SDL_GetError();
        if (!window_)
            return {};
        host_video_set_window(window_, nullptr);
        g_video_scale = 2;
        g_video_aa = false;
        g_frame_period_ms = 0.0;
        g_video_aspect_num = num;
        g_video_aspect_den = den;
        g_ws_native_wide = 0;
        g_ws_hud_sprt = true;
        EXPECT_EQ(ensure_sw_sdl_present(), 0);

        gpu_reset_state(1);
        gr_set_scale(2);
        gpu_write_gp1(0x05000000u);
        gpu_write_gp1(0x06000000u | 0x260u | (0x260u + 320u * 8u) << 12);
        gpu_write_gp1(0x07000000u | 16u | (16u + 240u) << 10);
        gpu_write_gp1(0x08000001u);
        gpu_write_gp1(0x03000000u);
        gpu_write_gp0(0xE3000000u);
        gpu_write_gp0(0xE4000000u | 239u << 10 | 319u);
        refresh_widescreen_projection(); // the mode and aspect the window asks for
        gpu_ws_set_full_2d(1);
        for (uint32_t x : {8u, 150u, 300u}) {
            gpu_write_gp0(0x78FFFFFFu);
            gpu_write_gp0(100u << 16 | x);
        }

        const auto id = (unsigned long)SDL_GetNumberProperty(SDL_GetWindowProperties(window_),
                                                             SDL_PROP_WINDOW_X11_WINDOW_NUMBER, 0);
        XWindowProbe probe;
        XWindowImage image;
        Runs runs;
        // Until the X server shows the present at the window's size.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (runs.size() != 3 && std::chrono::steady_clock::now() < give_up) {
            EXPECT_EQ(frame_step_window_present(), 1);
            if (!probe.grab(id, image) || image.width != width || image.height != height) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                continue;
            }
            runs.clear();
            for (int x = 0; x < width; x++) {
                if (((image.at(x, 320) >> 16) & 0xFF) < 0x80)
                    continue;
                if (!runs.empty() && runs.back().second == x - 1)
                    runs.back().second = x;
                else
                    runs.push_back({x, x});
            }
        }
        return runs;
    }

    SDL_Window *window_ = nullptr;
};

/* |a - b| <= 1 */
bool near(int a, int b)
{
    return a - b <= 1 && b - a <= 1;
}

TEST_F(WsPresentWindow, SquashedHudSpritesAtSixteenByNineMatchTheirFourByThreeSizeAndEdges)
{
    const Runs wide = present_sprites(1280, 720, 16, 9);
    ASSERT_EQ(wide.size(), 3u);
    TearDown();
    window_ = nullptr;
    const Runs narrow = present_sprites(960, 720, 4, 3);
    ASSERT_EQ(narrow.size(), 3u);

    // 4:3 at 3 window pixels a display pixel: 8..23 and 300..315.
    EXPECT_TRUE(near(narrow[0].first, 24) && near(narrow[0].second, 71)) << narrow[0].first << ".." << narrow[0].second;
    EXPECT_TRUE(near(narrow[2].first, 900) && near(narrow[2].second, 947)) << narrow[2].first << ".." << narrow[2].second;
    // 16:9, squashed to 6..17 and 305..316, at 4 window pixels a display pixel.
    EXPECT_TRUE(near(wide[0].first, 24) && near(wide[0].second, 71)) << wide[0].first << ".." << wide[0].second;
    EXPECT_TRUE(near(wide[2].first, 1220) && near(wide[2].second, 1267)) << wide[2].first << ".." << wide[2].second;
    // The same size, and the same distance from the window's nearer edge.
    EXPECT_TRUE(near(wide[0].first, narrow[0].first) && near(wide[0].second, narrow[0].second));
    EXPECT_TRUE(near(1280 - wide[2].second, 960 - narrow[2].second));
    EXPECT_TRUE(near(wide[2].second - wide[2].first, narrow[2].second - narrow[2].first));
}

} // namespace
