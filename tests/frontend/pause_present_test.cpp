// The modal loops' pause present on each renderer: the software path draws
// the held picture on black with the on-screen images over it (here on an
// off-screen surface); OpenGL holds its last picture with interpolation
// suspended, and Vulkan presents its blank frame (both watched through
// present_watch.h, no context needed).
#include "present_watch.h"

#include "frontend/frontend_settings.h"
#include "frontend/host_osd.h"
#include "frontend/host_video.h"
#include "frontend/modal_menus.h"
#include "frontend/sw_present.h"
#include "state/rewind_menu.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

class PausePresent : public testing::Test {
protected:
    static constexpr uint32_t kPicture = 0xFF3080C0u;
    static constexpr int kW = 640, kH = 480;

    void SetUp() override
    {
        reset();
        surface_ = SDL_CreateSurface(kW, kH, SDL_PIXELFORMAT_XRGB8888);
        ASSERT_NE(surface_, nullptr) << SDL_GetError();
        renderer_ = SDL_CreateSoftwareRenderer(surface_);
        ASSERT_NE(renderer_, nullptr) << SDL_GetError();
        sdl_texture = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, 16, 16);
        ASSERT_NE(sdl_texture, nullptr) << SDL_GetError();
        SDL_SetTextureScaleMode(sdl_texture, SDL_SCALEMODE_NEAREST);
        std::vector<uint32_t> pixels(16 * 16, kPicture);
        SDL_UpdateTexture(sdl_texture, nullptr, pixels.data(), 16 * 4);
        host_video_set_window(nullptr, renderer_);
        const float src[4] = {0, 0, 8, 8}, dst[4] = {100, 80, 200, 150};
        std::copy(src, src + 4, s_sw_hold_src);
        std::copy(dst, dst + 4, s_sw_hold_dst);
        s_sw_hold_valid = 1;
        paint(0xFFFF0000u);
    }
    void TearDown() override
    {
        host_video_set_window(nullptr, nullptr);
        if (sdl_texture)
            SDL_DestroyTexture(sdl_texture);
        sdl_texture = nullptr;
        if (renderer_)
            SDL_DestroyRenderer(renderer_);
        if (surface_)
            SDL_DestroySurface(surface_);
        reset();
    }
    static void reset()
    {
        frontend_settings_reset();
        sw_present_reset();
        host_osd_reset();
        modal_menus_reset();
        g_gl_active = g_vk_active = 0;
        present_watch_reset();
    }

    void paint(uint32_t colour) { SDL_FillSurfaceRect(surface_, nullptr, colour); }
    uint32_t at(int x, int y) const
    {
        return static_cast<const uint32_t *>(surface_->pixels)[y * surface_->pitch / 4 + x] | 0xFF000000u;
    }
    std::vector<uint32_t> image() const
    {
        std::vector<uint32_t> out;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                out.push_back(at(x, y));
        return out;
    }

    SDL_Surface *surface_ = nullptr;
    SDL_Renderer *renderer_ = nullptr;
};

TEST_F(PausePresent, SoftwareShowsTheHeldPictureOnBlack)
{
    rewind_pause_present();
    struct Point {
        int x, y;
        uint32_t want;
    } points[] = {
        {100, 80, kPicture}, {299, 229, kPicture}, {200, 150, kPicture}, // inside the held destination
        {99, 80, 0xFF000000u}, {300, 150, 0xFF000000u}, {200, 79, 0xFF000000u}, {200, 230, 0xFF000000u},
        {0, 0, 0xFF000000u}, {639, 479, 0xFF000000u},
    };
    for (const Point &p : points)
        EXPECT_EQ(at(p.x, p.y), p.want) << p.x << "," << p.y;
    EXPECT_EQ(g_hold_calls, 0);
    EXPECT_EQ(g_vk_blank_calls, 0);
}

// The overlays come on top: the on-screen messages and the savestate menu.
TEST_F(PausePresent, SoftwareDrawsTheOverlaysOverThePicture)
{
    rewind_pause_present();
    const std::vector<uint32_t> bare = image();

    host_osd_push("Save states closed", 5000);
    rewind_pause_present();
    EXPECT_NE(image(), bare) << "the message is drawn";

    host_osd_reset();
    psx_savestate_menu_set_state(1, 3);
    rewind_pause_present();
    const std::vector<uint32_t> menu = image();
    EXPECT_NE(menu, bare) << "the menu is drawn";
    psx_savestate_menu_set_state(0, 3);
    rewind_pause_present();
    EXPECT_EQ(image(), bare) << "a closed menu leaves the picture alone";
}

TEST_F(PausePresent, SoftwareWithoutAHeldPictureShowsBlack)
{
    s_sw_hold_valid = 0;
    rewind_pause_present();
    EXPECT_EQ(at(200, 150), 0xFF000000u);
    EXPECT_EQ(at(0, 0), 0xFF000000u);
}

TEST_F(PausePresent, OpenGlHoldsItsLastPictureWithInterpolationSuspended)
{
    g_gl_active = 1;
    rewind_pause_present();
    EXPECT_EQ(g_suspend_calls, std::vector<int>{1});
    EXPECT_EQ(g_hold_calls, 1);
    EXPECT_EQ(g_vk_blank_calls, 0);
    EXPECT_EQ(at(200, 150), 0xFFFF0000u) << "the software path stays out";
}

TEST_F(PausePresent, VulkanPresentsItsBlankFrame)
{
    g_vk_active = 1;
    rewind_pause_present();
    EXPECT_EQ(g_vk_blank_calls, 1);
    EXPECT_EQ(g_hold_calls, 0);
    EXPECT_TRUE(g_suspend_calls.empty());
    EXPECT_EQ(at(200, 150), 0xFFFF0000u) << "the software path stays out";
}

TEST_F(PausePresent, NoRendererPresentsNothing)
{
    host_video_set_window(nullptr, nullptr);
    rewind_pause_present();
    EXPECT_EQ(at(200, 150), 0xFFFF0000u);
    EXPECT_EQ(g_hold_calls + g_vk_blank_calls, 0);
}

}  // namespace
