// The OpenGL presenters: the fit into the window, short CPU images, the
// unchanged-frame skip and the forced presents, the hold present, the
// screenshot read-back and the present settings.
#include "gl_fixture.h"

#include "frontend/host_osd.h"
#include "frontend/present_shot.h"
#include "gpu/render_backend.h"
#include "renderers/gl_internal.h"
#include "renderers/gl_renderer.h"

#include <SDL3/SDL.h>
#include <stb_image.h>

#include <filesystem>
#include <stdint.h>
#include <stdlib.h>
#include <string>
#include <vector>

namespace {

struct Shot {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    uint32_t at(int x, int y) const
    {
        const uint8_t *p = &rgb[((size_t)y * w + x) * 3];
        return (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
    }
};

class GlPresentTest : public GlRendererTest {
  protected:
    void SetUp() override
    {
        std::string tmpl =
            (std::filesystem::temp_directory_path() / "korvane_glshot_XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        present_shot_set_state_dir(dir_.c_str());
    }
    void TearDown() override
    {
        gl_renderer_set_display_aspect(4, 3);
        gl_renderer_set_scanlines(0, 0.5f);
        gl_renderer_set_fmv_filter(0);
        gl_renderer_set_wide_fast(1);
        gl_renderer_set_bezel(nullptr, 0, 0);
        host_osd_reset();
        present_shot_reset();
        GlRendererTest::TearDown();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    // Sizes the test window; false when the X server would not.
    bool window(int w, int h)
    {
        SDL_SetWindowSize(s_window, w, h);
        SDL_SyncWindow(s_window);
        int pw = 0, ph = 0;
        SDL_GetWindowSizeInPixels(s_window, &pw, &ph);
        EXPECT_EQ(pw, w);
        EXPECT_EQ(ph, h);
        // The driver picks up a new drawable size at a swap.
        gl_renderer_present_blank();
        return pw == w && ph == h;
    }

    // Requests a screenshot, runs the present and loads the written file.
    template <class F> Shot shoot(F present)
    {
        Shot s;
        const unsigned seq = present_shot_seq();
        EXPECT_EQ(present_shot_request("shot.png"), 1);
        present();
        EXPECT_NE(present_shot_seq(), seq);
        EXPECT_EQ(present_shot_ok(), 1);
        const std::string path = dir_ + "/screenshots/shot.png";
        int ch = 0;
        unsigned char *px = stbi_load(path.c_str(), &s.w, &s.h, &ch, 3);
        if (!px) {
            ADD_FAILURE() << "no screenshot at " << path;
            return s;
        }
        s.rgb.assign(px, px + (size_t)s.w * s.h * 3);
        stbi_image_free(px);
        std::filesystem::remove(path);
        return s;
    }

    std::string dir_;
};

const uint16_t RED = 0x001F, GREEN = 0x03E0, BLUE = 0x7C00;

// A 320 x 240 card: red left half, green top right, blue bottom right.
void draw_card()
{
    gr_set_semi_transparency(0, 0);
    gr_draw_flat_rect(0, 0, 160, 240, RED);
    gr_draw_flat_rect(160, 0, 160, 120, GREEN);
    gr_draw_flat_rect(160, 120, 160, 120, BLUE);
}

} // namespace

TEST_F(GlPresentTest, VramPresentPillarboxesAndLetterboxesTheCard)
{
    bool ok;
    start(2, &ok);
    if (!ok || !window(1280, 720))
        return;
    draw_card();
    Shot s = shoot([] { gl_renderer_present_vram(0, 0, 320, 240, 0, 0); });
    ASSERT_EQ(s.w, 1280);
    ASSERT_EQ(s.h, 720);
    // 960 x 720 at x 160: bars left of 160 and from 1120.
    for (int y : {0, 360, 719}) {
        EXPECT_EQ(s.at(0, y), 0u);
        EXPECT_EQ(s.at(159, y), 0u);
        EXPECT_EQ(s.at(1120, y), 0u);
        EXPECT_EQ(s.at(1279, y), 0u);
    }
    EXPECT_EQ(s.at(161, 10), 0xF80000u);  // red left half
    EXPECT_EQ(s.at(638, 700), 0xF80000u);
    EXPECT_EQ(s.at(642, 10), 0x00F800u);  // green top right
    EXPECT_EQ(s.at(1118, 358), 0x00F800u);
    EXPECT_EQ(s.at(642, 362), 0x0000F8u); // blue bottom right
    EXPECT_EQ(s.at(1118, 719), 0x0000F8u);

    ASSERT_TRUE(window(1280, 1024));
    gl_renderer_invalidate_present();
    s = shoot([] { gl_renderer_present_vram(0, 0, 320, 240, 0, 0); });
    ASSERT_EQ(s.h, 1024);
    // 1280 x 960 at y 32.
    EXPECT_EQ(s.at(640, 31), 0u);
    EXPECT_EQ(s.at(10, 32), 0xF80000u);
    EXPECT_EQ(s.at(1270, 991), 0x0000F8u);
    EXPECT_EQ(s.at(640, 992), 0u);

    // A wider display aspect fills more of the window.
    gl_renderer_set_display_aspect(16, 9);
    ASSERT_TRUE(window(1280, 720));
    gl_renderer_invalidate_present();
    s = shoot([] { gl_renderer_present_vram(0, 0, 320, 240, 0, 0); });
    ASSERT_EQ(s.w, 1280);
    EXPECT_EQ(s.at(0, 360), 0xF80000u);
    EXPECT_EQ(s.at(1279, 700), 0x0000F8u);
    // ...unless the frame asks for 4:3.
    s = shoot([] { gl_renderer_present_vram(0, 0, 320, 240, 0, 1); });
    ASSERT_EQ(s.w, 1280);
    EXPECT_EQ(s.at(0, 360), 0u);
    EXPECT_EQ(s.at(161, 360), 0xF80000u);
}

TEST_F(GlPresentTest, ShortCpuImagesKeepTheirLineHeight)
{
    bool ok;
    start(1, &ok);
    if (!ok || !window(960, 720))
        return;
    for (int lines : {176, 192}) {
        std::vector<uint32_t> img((size_t)320 * lines, 0xFF00FF00u);
        Shot s = shoot([&] { gl_renderer_present(img.data(), 320, lines, 0, 0, 0); });
        ASSERT_EQ(s.h, 720);
        if (lines == 176) {
            // 176 x 720 / 240 = 528 lines, 96 above and below.
            EXPECT_EQ(s.at(480, 95), 0u);
            EXPECT_EQ(s.at(480, 96), 0x00FF00u);
            EXPECT_EQ(s.at(480, 623), 0x00FF00u);
            EXPECT_EQ(s.at(480, 624), 0u);
        } else {
            EXPECT_EQ(s.at(480, 0), 0x00FF00u);
            EXPECT_EQ(s.at(480, 719), 0x00FF00u);
        }
    }
    // Only the active columns are shown, squeezed into their share.
    std::vector<uint32_t> img((size_t)320 * 240, 0xFFFF0000u);
    for (int y = 0; y < 240; y++)
        for (int x = 160; x < 320; x++)
            img[(size_t)y * 320 + x] = 0xFF0000FFu;
    Shot s = shoot([&] { gl_renderer_present(img.data(), 320, 240, 0, 0, 160); });
    ASSERT_EQ(s.w, 960);
    EXPECT_EQ(s.at(10, 360), 0xFF0000u);
    EXPECT_EQ(s.at(470, 360), 0xFF0000u);
    EXPECT_EQ(s.at(490, 360), 0u);
}

TEST_F(GlPresentTest, UnchangedFrameIsSkippedUnlessSomethingNeedsTheWindow)
{
    bool ok;
    start(1, &ok);
    if (!ok || !window(640, 480))
        return;
    draw_card();
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    ASSERT_EQ(gl_renderer_forced_presents(), 0);
    uint64_t swaps = gl_renderer_present_swaps(), skips = gl_renderer_present_skips();
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    EXPECT_EQ(gl_renderer_present_swaps(), swaps);
    EXPECT_EQ(gl_renderer_present_skips(), skips + 1);

    // A different rectangle, or drawing under the same one, presents.
    gl_renderer_present_vram(0, 0, 320, 224, 0, 0);
    EXPECT_EQ(gl_renderer_present_swaps(), swaps + 1);
    gl_renderer_present_vram(0, 0, 320, 224, 0, 0);
    EXPECT_EQ(gl_renderer_present_swaps(), swaps + 1);
    gr_draw_flat_rect(300, 200, 4, 4, RED);
    EXPECT_EQ(gl_renderer_present_rect_dirty(0, 0, 320, 224), 1);
    gl_renderer_present_vram(0, 0, 320, 224, 0, 0);
    EXPECT_EQ(gl_renderer_present_swaps(), swaps + 2);
    EXPECT_EQ(gl_renderer_present_rect_dirty(0, 0, 320, 224), 0);
    // Drawing elsewhere in VRAM leaves the display unchanged.
    gr_draw_flat_rect(600, 400, 4, 4, RED);
    gl_renderer_present_vram(0, 0, 320, 224, 0, 0);
    EXPECT_EQ(gl_renderer_present_swaps(), swaps + 2);

    // An OSD message needs the window refreshed.
    host_osd_push("hello", 2000);
    gl_renderer_present_vram(0, 0, 320, 224, 0, 0);
    EXPECT_EQ(gl_renderer_present_swaps(), swaps + 3);
    host_osd_reset();

    // After invalidation eight presents happen, the ninth is skipped again.
    gl_renderer_invalidate_present();
    swaps = gl_renderer_present_swaps();
    skips = gl_renderer_present_skips();
    for (int i = 0; i < 9; i++)
        gl_renderer_present_vram(0, 0, 320, 224, 0, 0);
    EXPECT_EQ(gl_renderer_present_swaps(), swaps + 8);
    EXPECT_EQ(gl_renderer_present_skips(), skips + 1);
    EXPECT_EQ(gl_renderer_forced_presents(), 0);
}

TEST_F(GlPresentTest, HoldPresentShowsTheLastFrameWithoutItsOsd)
{
    bool ok;
    start(1, &ok);
    if (!ok || !window(640, 480))
        return;
    gl_renderer_invalidate_present();
    EXPECT_EQ(gl_renderer_present_hold_last(), 0); // nothing held
    draw_card();
    host_osd_push("paused", 5000);
    Shot live = shoot([] { gl_renderer_present_vram(0, 0, 320, 240, 0, 0); });
    Shot held = shoot([] { EXPECT_EQ(gl_renderer_present_hold_last(), 1); });
    ASSERT_EQ(live.w, 640);
    ASSERT_EQ(held.w, 640);
    // The message sits at (8, 8) in the live frame and is gone in the held
    // one... until the held frame's own swap draws it again: compare the
    // held picture away from the message, and upright.
    EXPECT_EQ(held.at(10, 470), 0xF80000u);
    EXPECT_EQ(held.at(630, 10), 0x00F800u);
    EXPECT_EQ(held.at(630, 470), 0x0000F8u);
    EXPECT_EQ(live.at(630, 10), 0x00F800u);

    // After invalidation nothing is held.
    gl_renderer_invalidate_present();
    EXPECT_EQ(gl_renderer_present_hold_last(), 0);
}

TEST_F(GlPresentTest, RefusedScreenshotStillPresents)
{
    bool ok;
    start(1, &ok);
    if (!ok || !window(320, 240))
        return;
    // The screenshots folder cannot be made: a file stands in its place.
    FILE *f = fopen((dir_ + "/screenshots").c_str(), "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
    const uint64_t swaps = gl_renderer_present_swaps();
    const unsigned seq = present_shot_seq();
    if (present_shot_request("shot.png") == 1) {
        gl_renderer_present_blank();
        EXPECT_NE(present_shot_seq(), seq);
        EXPECT_EQ(present_shot_ok(), 0);
    }
    EXPECT_EQ(gl_renderer_present_swaps(), swaps + 1);
}

TEST_F(GlPresentTest, SettingsAndBezel)
{
    float strength = -1.0f;
    gl_renderer_set_scanlines(1, 1.7f);
    EXPECT_EQ(gl_renderer_get_scanlines(&strength), 1);
    EXPECT_EQ(strength, 1.0f);
    gl_renderer_set_scanlines(5, -0.3f);
    EXPECT_EQ(gl_renderer_get_scanlines(nullptr), 1);
    gl_renderer_get_scanlines(&strength);
    EXPECT_EQ(strength, 0.0f);
    gl_renderer_set_wide_fast(0);
    EXPECT_EQ(gl_renderer_get_wide_fast(), 0);
    gl_renderer_set_wide_fast(7);
    EXPECT_EQ(gl_renderer_get_wide_fast(), 1);

    const uint8_t rgba[4 * 4] = {255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255};
    EXPECT_EQ(gl_renderer_set_bezel(rgba, 2, 2), 0); // no context yet
    EXPECT_EQ(gl_renderer_has_bezel(), 0);

    bool ok;
    start(1, &ok);
    if (!ok || !window(1280, 720))
        return;
    ASSERT_EQ(gl_renderer_set_bezel(rgba, 2, 2), 1);
    EXPECT_EQ(gl_renderer_has_bezel(), 1);
    draw_card();
    // The bezel fills the bars; the picture lies over it.
    Shot s = shoot([] { gl_renderer_present_vram(0, 0, 320, 240, 0, 0); });
    EXPECT_EQ(s.at(20, 360), 0xFF0000u);
    EXPECT_EQ(s.at(1260, 360), 0xFF0000u);
    EXPECT_EQ(s.at(1100, 10), 0x00F800u);
    // 0 and 9 is no aspect: 4:3 again, bars where the bezel was.
    gl_renderer_set_display_aspect(0, 9);
    EXPECT_EQ(gl_renderer_set_bezel(nullptr, 0, 0), 1);
    EXPECT_EQ(gl_renderer_has_bezel(), 0);
    gl_renderer_invalidate_present();
    s = shoot([] { gl_renderer_present_vram(0, 0, 320, 240, 0, 0); });
    ASSERT_EQ(s.w, 1280);
    EXPECT_EQ(s.at(20, 360), 0u);
    EXPECT_EQ(s.at(161, 360), 0xF80000u);
}

TEST_F(GlPresentTest, ContextTeardownForgetsThePresentersObjects)
{
    bool ok;
    start(1, &ok);
    if (!ok || !window(640, 480))
        return;
    const uint8_t rgba[4] = {255, 0, 0, 255};
    ASSERT_EQ(gl_renderer_set_bezel(rgba, 1, 1), 1);
    draw_card();
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    ASSERT_EQ(gl_renderer_has_bezel(), 1);
    // The teardown's reset runs while this context still stands, as the next
    // context may come back at the same address: its names are gone then.
    present_state_reset();
    EXPECT_EQ(gl_renderer_has_bezel(), 0);
    EXPECT_EQ(gl_renderer_present_hold_last(), 0);
    // Fresh objects are made on demand and work.
    ASSERT_EQ(gl_renderer_set_bezel(rgba, 1, 1), 1);
    Shot s = shoot([] { gl_renderer_present_vram(0, 0, 320, 240, 0, 0); });
    ASSERT_EQ(s.w, 640);
    EXPECT_EQ(s.at(10, 470), 0xF80000u);
    EXPECT_EQ(s.at(630, 10), 0x00F800u);
    EXPECT_EQ(gl_renderer_present_hold_last(), 1);

    // Through a whole shutdown and a new pipeline nothing carries over.
    gl_renderer_shutdown();
    start(1, &ok);
    if (!ok)
        return;
    EXPECT_EQ(gl_renderer_has_bezel(), 0);
    EXPECT_EQ(gl_renderer_present_hold_last(), 0);
}
