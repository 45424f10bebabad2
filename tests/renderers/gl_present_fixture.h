// gl_present_fixture.h: the OpenGL renderer on the test window with a
// screenshot folder of its own: the window sized for a test, a present shot
// and loaded back, and the colour card most present tests show.
#ifndef KORVANE_TESTS_RENDERERS_GL_PRESENT_FIXTURE_H
#define KORVANE_TESTS_RENDERERS_GL_PRESENT_FIXTURE_H

#include "gl_fixture.h"

#include "frontend/host_osd.h"
#include "frontend/present_shot.h"
#include "gpu/render_backend.h"
#include "renderers/gl_renderer.h"

#include <SDL3/SDL.h>
#include <stb_image.h>

#include <filesystem>
#include <stdint.h>
#include <stdlib.h>
#include <string>
#include <vector>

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

inline constexpr uint16_t RED = 0x001F, GREEN = 0x03E0, BLUE = 0x7C00;

// A 320 x 240 card: red left half, green top right, blue bottom right.
inline void draw_card()
{
    gr_set_semi_transparency(0, 0);
    gr_draw_flat_rect(0, 0, 160, 240, RED);
    gr_draw_flat_rect(160, 0, 160, 120, GREEN);
    gr_draw_flat_rect(160, 120, 160, 120, BLUE);
}


#endif
