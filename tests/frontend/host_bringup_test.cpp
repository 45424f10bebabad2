// Host bring-up: the window size rule, the present-cadence line in its forms,
// the bezel artwork limits, and whole bring-ups in a window under a virtual
// X server: one whose OpenGL context cannot be made, and one on OpenGL.
#include "../common/x_display.h"

#include "core/interrupts.h"
#include "frontend/audio_pump.h"
#include "frontend/frame_pacing.h"
#include "frontend/frontend_settings.h"
#include "frontend/host_bringup.h"
#include "frontend/host_osd.h"
#include "frontend/host_video.h"
#include "frontend/input_devices.h"
#include "frontend/input_map.h"
#include "frontend/sw_present.h"
#include "gpu/render_backend.h"
#include "renderers/gl_renderer.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

struct SizeCase {
    int explicit_w, usable_w, usable_h, num, den;
    int w, h;
};

TEST(HostWindowSize, FitsTheUsableArea)
{
    const SizeCase cases[] = {
        {3840, 1920, 1040, 4, 3, 1386, 1039}, // limited to 1920, then narrowed to fit 1040 rows
        {0, 0, 0, 4, 3, 1280, 960},           // nothing known: 1280 wide
        {0, 1920, 1080, 4, 3, 1440, 1080},    // the usable width, fitted to the height
        {300, 1920, 1080, 4, 3, 640, 480},    // never narrower than 640
        {0, 1920, 1080, 16, 9, 1920, 1080},
        {1000, 800, 0, 4, 3, 1000, 750},      // no usable height: the width is not limited
        {0, 500, 2000, 4, 3, 640, 480},
    };
    for (const SizeCase &c : cases) {
        int w = 0, h = 0;
        host_window_size(c.explicit_w, c.usable_w, c.usable_h, c.num, c.den, &w, &h);
        EXPECT_EQ(w, c.w) << c.explicit_w << " on " << c.usable_w << "x" << c.usable_h;
        EXPECT_EQ(h, c.h) << c.explicit_w << " on " << c.usable_w << "x" << c.usable_h;
    }
}

class CadenceLine : public testing::Test {
protected:
    void TearDown() override { frame_pacing_reset(); }
    std::string line()
    {
        char buf[256];
        host_present_cadence_line(buf, sizeof buf);
        return buf;
    }
};

TEST_F(CadenceLine, EachFormFollowsTheDecision)
{
    frame_pacing_reset();
    g_host_refresh_hz = 59.94;
    EXPECT_EQ(line(), "korvane: present cadence: driver vsync (59.9 Hz panel; wall-clock cap 16.6834 ms/frame)\n");
    g_host_refresh_hz = 144.0;
    EXPECT_EQ(line(), "korvane: present cadence: wall-clock pacer (16.6834 ms/frame); driver vsync off on 144 Hz panel\n");
    g_host_refresh_hz = 0.0;
    EXPECT_EQ(line(),
              "korvane: present cadence: wall-clock pacer (16.6834 ms/frame); driver vsync off (host refresh unknown)\n");
    g_video_vsync = 0;
    EXPECT_EQ(line(), "korvane: present cadence: wall-clock pacer (16.6834 ms/frame)\n");
    g_video_vsync = 1;
    g_frame_interpolation = 1;
    g_host_refresh_hz = 59.94;
    EXPECT_EQ(line(), "korvane: present cadence: wall-clock pacer (16.6834 ms/frame)\n");
    g_frame_period_ms = 0.0;
    EXPECT_EQ(line(), "korvane: present cadence: uncapped (no pacer, no vsync)\n");
}

class Bezel : public testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() / ("korvane_bezel_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path write(const std::string &name, const std::string &bytes)
    {
        std::ofstream(dir_ / name, std::ios::binary) << bytes;
        return dir_ / name;
    }
    /* A binary PPM header claiming width x height, with a few pixel bytes. */
    static std::string ppm(int width, int height, size_t pixel_bytes)
    {
        return "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n" +
               std::string(pixel_bytes, '\x7f');
    }
    fs::path dir_;
};

TEST_F(Bezel, ReadsOnlySmallRegularImages)
{
    int w = 0, h = 0;
    unsigned char *ok = host_bezel_load(write("ok.ppm", ppm(3, 2, 18)).c_str(), &w, &h);
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(ok[3], 255); // four channels
    host_bezel_free(ok);
    // A header asking for more than 8192 rows is refused before decoding.
    EXPECT_EQ(host_bezel_load(write("tall.ppm", ppm(2, 8193, 64)).c_str(), &w, &h), nullptr);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(host_bezel_load(write("wide.ppm", ppm(8193, 1, 64)).c_str(), &w, &h), nullptr);
    // A folder, a missing file, a 16 MiB file and an undecodable one.
    EXPECT_EQ(host_bezel_load(dir_.c_str(), &w, &h), nullptr);
    EXPECT_EQ(host_bezel_load((dir_ / "none.png").c_str(), &w, &h), nullptr);
    // 17 header bytes: 16 MiB in all is refused, one byte less is read.
    EXPECT_EQ(host_bezel_load(write("big.ppm", ppm(2048, 2048, 16 * 1024 * 1024 - 17)).c_str(), &w, &h), nullptr);
    unsigned char *under = host_bezel_load(write("under.ppm", ppm(2048, 2048, 16 * 1024 * 1024 - 18)).c_str(), &w, &h);
    EXPECT_NE(under, nullptr);
    if (under)
        host_bezel_free(under);
    EXPECT_EQ(host_bezel_load(write("junk.png", "not an image").c_str(), &w, &h), nullptr);
    EXPECT_EQ(host_bezel_load(nullptr, &w, &h), nullptr);
}

class HostBringup : public Bezel {
protected:
    void SetUp() override
    {
        Bezel::SetUp();
        ASSERT_FALSE(korvane_test_x_display().empty()) << "no X server could be started";
        /* Through SDL, which keeps its own copy of the environment from its
        ** start: a plain setenv made while that copy is taken would stay in it
        ** after the unsetenv below, and override a later test's driver hint. */
        SDL_setenv_unsafe("SDL_AUDIO_DRIVER", "dummy", 1);
        SDL_SetHint(SDL_HINT_AUDIO_DRIVER, "dummy");
        SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    }
    void TearDown() override
    {
        host_bringup_shutdown();
        host_audio_stop();
        /* The bring-up started SDL's audio on the dummy driver; a later test
        ** in this process asks for another driver, which only a fresh start
        ** of the subsystem reads. */
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        psx_set_midframe_audio_pump(nullptr);
        input_devices_shutdown();
        input_map_reset();
        frontend_input_settings_reset();
        frontend_settings_reset();
        frame_pacing_reset();
        host_osd_reset();
        sw_present_reset();
        gr_set_backend(GR_BACKEND_SOFTWARE);
        gr_set_scale(1);
        SDL_ResetHint(SDL_HINT_RENDER_DRIVER);
        SDL_ResetHint(SDL_HINT_AUDIO_DRIVER);
        SDL_unsetenv_unsafe("SDL_AUDIO_DRIVER");
        Bezel::TearDown();
    }
};

/* Brings up the window with an OpenGL request while Mesa is held to GL 3.0,
** so no 3.3 core context can be made, and returns what differs from the
** software fallback ("" when all holds). Mesa reads that override once per
** process, so this runs in a fresh child process: a context made earlier in
** this one would have fixed the version already. */
static std::string bring_up_without_opengl(const fs::path &dir)
{
    setenv("MESA_GL_VERSION_OVERRIDE", "3.0", 1);
    const std::string argv0 = (dir / "korvane").string();
    // OpenGL at 2x as the renderer choice leaves it; OpenGL holds the
    // software rasteriser at 1x, and the fallback reads the scale back.
    g_video_renderer = 1;
    g_video_scale = 2;
    gr_set_backend(GR_BACKEND_OPENGL);
    gr_set_scale(2);
    g_video_win_w = 800;
    g_video_win_w_explicit = true;
    const HostBringupConfig config = {argv0.c_str(), "Tarnwick", -1, {9000, -1}};
    testing::internal::CaptureStdout();
    const int rc = host_bringup(&config);
    const std::string out = testing::internal::GetCapturedStdout();
    std::string wrong;
    const auto check = [&wrong](bool holds, const std::string &what) {
        if (!holds)
            wrong += what + "\n";
    };
    check(rc == 0, "bring-up returned " + std::to_string(rc));
    if (!wrong.empty())
        return wrong;
    check(g_gl_active == 0, "OpenGL active");
    check(gr_backend() == GR_BACKEND_SOFTWARE, "backend " + std::to_string(gr_backend()));
    check(host_video_window() != nullptr, "no window");
    if (!host_video_window())
        return wrong;
    check(host_video_sdl_renderer() != nullptr, "no SDL renderer");
    check(sdl_texture != nullptr, "no texture");
    check(sdl_pixel_buf != nullptr, "no pixel buffer");
    check(g_video_scale == 1, "scale " + std::to_string(g_video_scale));
    check(g_logical_w == 640, "logical width " + std::to_string(g_logical_w)); // 1 x 4 x 480 / 3
    int w = 0, h = 0;
    SDL_GetWindowSize(host_video_window(), &w, &h);
    check(w == 800 && h == 600, "window " + std::to_string(w) + "x" + std::to_string(h));
    check(std::string(SDL_GetWindowTitle(host_video_window())) == "Tarnwick", "title");
    // Deadzones: player 1's own, player 2 the global default; the shared one is player 1's.
    check(g_players[0].deadzone == 9000, "player 1 deadzone " + std::to_string(g_players[0].deadzone));
    check(g_players[1].deadzone == 3277, "player 2 deadzone " + std::to_string(g_players[1].deadzone));
    check(controller_deadzone == 9000, "shared deadzone " + std::to_string(controller_deadzone));
    size_t lines = 0;
    for (size_t at = out.find("korvane: present cadence: "); at != std::string::npos;
         at = out.find("korvane: present cadence: ", at + 1))
        ++lines;
    check(lines == 1u, "cadence lines " + std::to_string(lines) + " in:\n" + out);
    return wrong;
}

TEST_F(HostBringup, OpenGlThatCannotStartFallsBackToTheSoftwareWindow)
{
    // The child is this test binary run anew for this test alone; it leaves
    // no window or folder behind, and reports through its exit code.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const std::string wrong = bring_up_without_opengl(dir_);
            std::fputs(wrong.c_str(), stderr);
            host_bringup_shutdown();
            fs::remove_all(dir_);
            std::_Exit(wrong.empty() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(HostBringup, OpenGlRequestRunsOnOpenGl)
{
    const std::string argv0 = (dir_ / "korvane").string();
    g_video_renderer = 1;
    g_video_scale = 2;
    gr_set_backend(GR_BACKEND_OPENGL);
    gr_set_scale(2);
    g_video_win_w = 800;
    g_video_win_w_explicit = true;
    const HostBringupConfig config = {argv0.c_str(), "Tarnwick", -1, {9000, -1}};
    testing::internal::CaptureStdout();
    ASSERT_EQ(host_bringup(&config), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(g_gl_active, 1) << out;
    EXPECT_EQ(gr_backend(), GR_BACKEND_OPENGL);
    EXPECT_EQ(gr_scale(), 2);
    ASSERT_NE(host_video_window(), nullptr);
    // The OpenGL road needs no SDL renderer on the window.
    EXPECT_EQ(host_video_sdl_renderer(), nullptr);
    EXPECT_NE(out.find("korvane: OpenGL context created ("), std::string::npos) << out;
    EXPECT_NE(out.find("korvane: GL GPU pipeline ready (internal scale "), std::string::npos) << out;
}

}  // namespace
