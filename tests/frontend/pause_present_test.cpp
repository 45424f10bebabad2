// The modal loops' pause present on each renderer: the software path draws
// the held picture on black with the on-screen images over it (here on an
// off-screen surface); OpenGL holds its last picture with interpolation
// suspended, and Vulkan presents its blank frame (both watched through
// present_watch.h, no context needed).
#include "held_picture_surface.h"
#include "present_watch.h"

#include "frontend/frontend_settings.h"
#include "frontend/host_osd.h"
#include "frontend/host_video.h"
#include "frontend/modal_menus.h"
#include "frontend/sw_present.h"
#include "state/rewind_menu.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

/* A 640x480 surface, the picture held at (100, 80) 200x150. */
class PausePresent : public testing::Test, protected HeldPictureSurface {
protected:
    void SetUp() override
    {
        reset();
        ASSERT_NO_FATAL_FAILURE(open_held_surface(640, 480, {100, 80, 200, 150}));
    }
    void TearDown() override
    {
        close_held_surface();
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
    EXPECT_EQ(at(200, 150), kUntouched) << "the software path stays out";
}

TEST_F(PausePresent, VulkanPresentsItsBlankFrame)
{
    g_vk_active = 1;
    rewind_pause_present();
    EXPECT_EQ(g_vk_blank_calls, 1);
    EXPECT_EQ(g_hold_calls, 0);
    EXPECT_TRUE(g_suspend_calls.empty());
    EXPECT_EQ(at(200, 150), kUntouched) << "the software path stays out";
}

TEST_F(PausePresent, NoRendererPresentsNothing)
{
    host_video_set_window(nullptr, nullptr);
    rewind_pause_present();
    EXPECT_EQ(at(200, 150), kUntouched);
    EXPECT_EQ(g_hold_calls + g_vk_blank_calls, 0);
}

}  // namespace
