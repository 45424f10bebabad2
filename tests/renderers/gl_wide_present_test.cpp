// The wide present on the window: the whole surface, margins included, fitted
// with the display aspect, the 4:3 centre supplied by fast mode's copy.
#include "gl_fixture.h"

#include "enhance/ws_backdrop_stretch_hooks.h"
#include "gpu/render_backend.h"
#include "renderers/gl_renderer.h"

#include <SDL3/SDL.h>
#include <stb_image.h>

#include <filesystem>
#include <stdint.h>
#include <stdlib.h>
#include <string>
#include <vector>

#include "frontend/present_shot.h"

namespace {

class GlWidePresentTest : public GlRendererTest {
  protected:
    void SetUp() override
    {
        std::string tmpl =
            (std::filesystem::temp_directory_path() / "korvane_glwide_XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        present_shot_set_state_dir(dir_.c_str());
    }
    void TearDown() override
    {
        gl_renderer_set_display_aspect(4, 3);
        gl_renderer_set_wide_fast(1);
        g_ws_bd_stretch_on = 1;
        present_shot_reset();
        GlRendererTest::TearDown();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    // The window at w x h and a screenshot of one wide present in it, as
    // 0xRRGGBB pixels; empty when either could not be had.
    std::vector<uint32_t> shoot_wide(int w, int h, int base, int rows)
    {
        SDL_SetWindowSize(s_window, w, h);
        SDL_SyncWindow(s_window);
        int pw = 0, ph = 0;
        SDL_GetWindowSizeInPixels(s_window, &pw, &ph);
        if (pw != w || ph != h) {
            ADD_FAILURE() << "window " << pw << " x " << ph;
            return {};
        }
        gl_renderer_present_blank(); // the driver takes the new size at a swap
        gl_renderer_invalidate_present();
        EXPECT_EQ(present_shot_request("wide.png"), 1);
        EXPECT_EQ(gl_renderer_present_wide_fbo(base, 0, rows, 0), 1);
        EXPECT_EQ(present_shot_ok(), 1);
        const std::string path = dir_ + "/screenshots/wide.png";
        int sw = 0, sh = 0, ch = 0;
        unsigned char *px = stbi_load(path.c_str(), &sw, &sh, &ch, 3);
        if (!px || sw != w || sh != h) {
            ADD_FAILURE() << "no " << w << " x " << h << " screenshot at " << path;
            if (px)
                stbi_image_free(px);
            return {};
        }
        std::vector<uint32_t> out((size_t)w * h);
        for (size_t i = 0; i < out.size(); i++)
            out[i] = (uint32_t)px[i * 3] << 16 | (uint32_t)px[i * 3 + 1] << 8 | px[i * 3 + 2];
        stbi_image_free(px);
        std::filesystem::remove(path);
        return out;
    }

    std::string dir_;
};

constexpr uint16_t kRed = 0x001F, kGreen = 0x03E0, kBlue = 0x7C00;

TEST_F(GlWidePresentTest, WidePresentShowsTheMarginsBesideTheCentre)
{
    bool ok;
    start(2, &ok);
    if (!ok)
        return;
    g_ws_bd_stretch_on = 0; // flat primitives inside the centre are left to the copy
    gr_wide_configure(428, 54);
    ASSERT_NE(gr_wide_set_target(0), nullptr);
    gr_set_semi_transparency(0, 0);
    // Each its own batch: the centre test takes a batch as a whole.
    gr_draw_flat_rect(-54, 0, 54, 240, kRed); // left margin only
    gl_renderer_flush_cpu_uploads();
    gr_draw_flat_rect(1, 0, 318, 240, kGreen); // inside the centre: the copy brings it
    gl_renderer_flush_cpu_uploads();
    gr_draw_flat_rect(320, 0, 54, 240, kBlue); // right margin (and VRAM beside the frame)
    gl_renderer_set_display_aspect(16, 9);
    const std::vector<uint32_t> s = shoot_wide(1280, 720, 0, 240);
    ASSERT_FALSE(s.empty());
    // 428 surface columns over 1280 window columns, about 3 each.
    EXPECT_EQ(s[360 * 1280 + 10], 0xF80000u);
    EXPECT_EQ(s[360 * 1280 + 150], 0xF80000u);
    EXPECT_EQ(s[360 * 1280 + 640], 0x00F800u);
    EXPECT_EQ(s[10 * 1280 + 1000], 0x00F800u);
    EXPECT_EQ(s[700 * 1280 + 1135], 0x0000F8u);
    EXPECT_EQ(s[360 * 1280 + 1275], 0x0000F8u);

    // A base without a surface leaves the present to the CPU image.
    EXPECT_EQ(gl_renderer_present_wide_fbo(320, 0, 240, 0), 0);
}

} // namespace
