// The launcher window: sizing to the desktop, metrics and scale overrides,
// the icon, and whether closing it leaves SDL running.
#include "launcher/launcher_platform_sdl3.h"
#include "platform_fixture.h"
#include "temp_cwd.h"

#include <SDL3/SDL.h>
#include <X11/Xlib.h>
#include <gtest/gtest.h>

using launcher_test::LauncherWindowTest;
using launcher_test::ScopedEnv;

// Tests the window size first as plain arithmetic and then on a real window. Opening fits the
// request to the usable area, and the metrics then relate pixels to layout units through the UI
// scale. Two environment variables replace the desktop's area and scale, so tests set or unset
// them before opening. The last tests cover closing, with SDL kept or shut down, and the icon as
// the X server holds it.
TEST(LauncherPlatformSizing, FirstSizeShrinksTheRequestIntoTheUsableArea)
{
    // The area less 64 a side length is the limit, and the request shrinks in proportion. For 1000
    // x 700 that is 936 x 636; 636 / 880 is the smaller ratio and gives 795 x 636, then the width
    // rises to 820. The wide request comes to 936 x 374 before its height rises to 600.
    struct Case {
        const char *what;
        int req_w, req_h, area_w, area_h, want_w, want_h;
    } cases[] = {
        {"forced 1000x700: height bound, width raised to 820", 1100, 880, 1000, 700, 820, 636},
        {"fits with 64 to spare", 1100, 880, 1920, 1080, 1100, 880},
        {"no area: no fitting", 1100, 880, 0, 0, 1100, 880},
        {"area smaller than the margin", 1100, 880, 60, 500, 1100, 880},
        {"wide request: height raised to 600", 2000, 800, 1000, 700, 936, 600},
        {"height bound, wide enough", 1100, 880, 1400, 900, 1045, 836},
        {"no request: used as it comes", 0, 880, 1000, 700, 0, 880},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Values no case expects, so an output left unwritten shows, even for the request of 0.
        int w = -1, h = -1;
        launcher_platform_first_size(c.req_w, c.req_h, c.area_w, c.area_h, &w, &h);
        EXPECT_EQ(w, c.want_w);
        EXPECT_EQ(h, c.want_h);
    }
}

TEST(LauncherPlatformSizing, SecondSizeKeepsBordersAndAScaledMarginFree)
{
    // Width and height are cut separately here, without keeping the proportion. The limit is the
    // area less the borders less 32 times the scale: with borders, 1000 - 5 - 5 - 32 = 958 and 700
    // - 30 - 5 - 32 = 633. At scale 1.5 the target is 1650 x 1320 and the margin 48, so only the
    // height is cut, to 1032.
    struct Case {
        const char *what;
        int req_w, req_h;
        float f;
        int area_w, area_h;
        int borders[4]; // top, left, bottom, right
        int want_w, want_h, want_cut;
    } cases[] = {
        {"forced 1000x700, scale 1, no borders", 1100, 880, 1.0f, 1000, 700, {0, 0, 0, 0}, 968, 668, 1},
        {"fits", 1100, 880, 1.0f, 1920, 1080, {0, 0, 0, 0}, 1100, 880, 0},
        {"borders count", 1100, 880, 1.0f, 1000, 700, {30, 5, 5, 5}, 958, 633, 1},
        {"scale 1.5: target and margin scaled", 1100, 880, 1.5f, 1920, 1080, {0, 0, 0, 0}, 1650, 1032, 1},
        {"no room: the target", 1100, 880, 1.0f, 20, 20, {0, 0, 0, 0}, 1100, 880, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        int w = -1, h = -1;
        // Returns 1 if either side was cut, and 0 when there is no room and the target stands.
        int cut = launcher_platform_second_size(c.req_w, c.req_h, c.f, c.area_w, c.area_h, c.borders, &w, &h);
        EXPECT_EQ(w, c.want_w);
        EXPECT_EQ(h, c.want_h);
        EXPECT_EQ(cut, c.want_cut);
    }
}

TEST(LauncherPlatformSizing, ForcedBoundsNeedTwoPositiveNumbers)
{
    struct Case {
        const char *value;
        int ok, w, h;
    } cases[] = {
        {"1000x700", 1, 1000, 700}, {"wide", 0, 0, 0}, {"0x700", 0, 0, 0},
        {"1000x-7", 0, 0, 0},       {"1000", 0, 0, 0}, {nullptr, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        ScopedEnv env("ZID_FORCE_USABLE_BOUNDS", c.value);
        int w = 0, h = 0;
        EXPECT_EQ(launcher_platform_forced_bounds(&w, &h), c.ok);
        // On refusal both stay 0: the valid 1000 in "1000x-7" must not come through alone.
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
    }
}

TEST_F(LauncherWindowTest, ForcedUsableBoundsSizeTheWindowAndItsDrawable)
{
    ScopedEnv bounds("ZID_FORCE_USABLE_BOUNDS", "1000x700");
    // Unset, so a value from the surrounding environment cannot change the sizes.
    ScopedEnv scale("ZID_FORCE_SCALE", nullptr);
    ASSERT_TRUE(open());
    ASSERT_NE(platform_.window, nullptr);
    ASSERT_NE(platform_.gl_context, nullptr);
    // The second sizing decides: 1000 - 32 and 700 - 32, not the 820 x 636 of the first.
    EXPECT_EQ(platform_.pixel_width, 968);
    EXPECT_EQ(platform_.pixel_height, 668);
    EXPECT_EQ(platform_.logical_width, 968);
    EXPECT_EQ(platform_.logical_height, 668);
    EXPECT_FLOAT_EQ(platform_.ui_scale, 1.0f);
    EXPECT_FLOAT_EQ(platform_.window_scale, 1.0f);
}

TEST_F(LauncherWindowTest, MalformedBoundsFallBackToTheDisplay)
{
    // The virtual display (1920 x 1080) holds the whole request.
    ScopedEnv bounds("ZID_FORCE_USABLE_BOUNDS", "wide");
    ScopedEnv scale("ZID_FORCE_SCALE", nullptr);
    ASSERT_TRUE(open());
    EXPECT_EQ(platform_.pixel_width, 1100);
    EXPECT_EQ(platform_.pixel_height, 880);
}

TEST_F(LauncherWindowTest, ForcedScaleOnlyBetweenOneAndFourRaisesTheUiScale)
{
    ScopedEnv bounds("ZID_FORCE_USABLE_BOUNDS", nullptr);
    {
        // Out of range, so it is ignored and the scale stays 1.
        ScopedEnv scale("ZID_FORCE_SCALE", "5");
        ASSERT_TRUE(open(600, 400));
        EXPECT_FLOAT_EQ(platform_.ui_scale, 1.0f);
        EXPECT_EQ(platform_.logical_width, platform_.pixel_width);
    }
    {
        ScopedEnv scale("ZID_FORCE_SCALE", "1.5");
        // Reads the variable again for the window already open. The pixels stay as they are and
        // the layout shrinks: 600 / 1.5 = 400.
        launcher_platform_refresh_metrics(&platform_);
        EXPECT_FLOAT_EQ(platform_.ui_scale, 1.5f);
        ASSERT_EQ(platform_.pixel_width, 600);
        EXPECT_EQ(platform_.logical_width, 400);
        // Taken from the actual height; times 2 / 3 is the division by 1.5 in whole numbers.
        EXPECT_EQ(platform_.logical_height, platform_.pixel_height * 2 / 3);
        EXPECT_FLOAT_EQ(platform_.window_scale, 1.5f);
    }
}

TEST_F(LauncherWindowTest, OpeningAtAScaleSizesTheWindowForTheScaledLayout)
{
    ScopedEnv bounds("ZID_FORCE_USABLE_BOUNDS", nullptr);
    ScopedEnv scale("ZID_FORCE_SCALE", "1.5");
    ASSERT_TRUE(open(450, 300));
    // With the scale known at opening the window grows instead: 450 x 1.5 = 675 and 300 x 1.5 =
    // 450, which leaves the layout the size requested.
    EXPECT_EQ(platform_.pixel_width, 675);
    EXPECT_EQ(platform_.pixel_height, 450);
    EXPECT_EQ(platform_.logical_width, 450);
    EXPECT_EQ(platform_.logical_height, 300);
}

TEST_F(LauncherWindowTest, ClosingKeepsSdlOnlyWhenTheHostAsked)
{
    ASSERT_TRUE(open(320, 240));
    // Takes no platform, so it is set ahead of the close it is meant for.
    launcher_platform_set_quit_sdl(0);
    launcher_platform_close(&platform_);
    EXPECT_EQ(platform_.window, nullptr);
    EXPECT_EQ(platform_.gl_context, nullptr);
    EXPECT_NE(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    launcher_platform_close(&platform_); // a second close does no harm

    launcher_platform_set_quit_sdl(1);
    // The same struct can be opened again after a close.
    ASSERT_TRUE(open(320, 240));
    launcher_platform_close(&platform_);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
}

TEST_F(LauncherWindowTest, TheIconReachesTheWindowInItsOwnColours)
{
    TempCwd cwd;
    ASSERT_TRUE(open(320, 240));
    launcher_test::Rgba icon(2, 1);
    // A different value in each colour byte, so channels in the wrong order would show.
    icon.set(0, 0, 0x11, 0x22, 0x33, 0xFF);
    icon.set(1, 0, 0xAA, 0xBB, 0xCC, 0x80);
    ASSERT_TRUE(icon.write_png("icon.png"));
    launcher_platform_set_icon(&platform_, "missing.png"); // nothing happens
    launcher_platform_set_icon(&platform_, "icon.png");
    SDL_SyncWindow(platform_.window);

    // SDL's own X11 handles; under another video driver the display is null and the test stops
    // below.
    SDL_PropertiesID props = SDL_GetWindowProperties(platform_.window);
    auto *dpy = static_cast<Display *>(SDL_GetPointerProperty(props, SDL_PROP_WINDOW_X11_DISPLAY_POINTER, nullptr));
    auto win = static_cast<Window>(SDL_GetNumberProperty(props, SDL_PROP_WINDOW_X11_WINDOW_NUMBER, 0));
    ASSERT_NE(dpy, nullptr);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    // Reads up to 64 items of 32 bits, ample for the four expected. A property that is not there
    // also returns Success, with null data, hence the next check.
    ASSERT_EQ(XGetWindowProperty(dpy, win, XInternAtom(dpy, "_NET_WM_ICON", False), 0, 64, False, AnyPropertyType,
                                 &type, &format, &count, &after, &data),
              Success);
    ASSERT_NE(data, nullptr);
    // Width, height, then one ARGB value a pixel (Xlib hands 32-bit items as longs).
    const long *items = reinterpret_cast<const long *>(data);
    // Must hold before items[3] is read.
    ASSERT_EQ(count, 4u);
    EXPECT_EQ(items[0], 2);
    EXPECT_EQ(items[1], 1);
    // Where a long has 64 bits the upper half can be filled with the sign, so just the low 32 bits
    // are compared.
    EXPECT_EQ(static_cast<unsigned long>(items[2]) & 0xFFFFFFFFu, 0xFF112233u);
    EXPECT_EQ(static_cast<unsigned long>(items[3]) & 0xFFFFFFFFu, 0x80AABBCCu);
    // Xlib allocated the buffer and the caller has to free it.
    XFree(data);
}
