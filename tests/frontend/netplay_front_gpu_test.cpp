/* Tests of the netplay present paths, driven directly (no session ever runs
** here): the held picture of the software and OpenGL paths with its
** throttle, and the switch to CPU-authoritative rendering. The OpenGL hold
** present and interpolation switch are watched (present_watch.h). */
#include "frontend/netplay_front.h"

#include "held_picture_surface.h"
#include "present_watch.h"

#include "frontend/frame_pacing.h"
#include "frontend/frontend_settings.h"
#include "frontend/host_bringup.h"
#include "frontend/host_video.h"
#include "frontend/sw_present.h"
#include "gpu/render_backend.h"
#include "renderers/gl_renderer.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

void reset_present_state()
{
    frontend_settings_reset();
    netplay_front_reset();
    sw_present_reset();
    g_gl_active = g_vk_active = 0;
    s_netplay_gl_present = s_netplay_sim_native_scale = s_netplay_sw_gpu_locked = 0;
    gl_renderer_set_cpu_auth_dual(0);
    gr_set_backend(GR_BACKEND_SOFTWARE);
    gr_set_scale(1);
    g_frame_period_ms = 1000.0 / 60.0; /* a 17 ms hold interval */
    present_watch_reset();
}

/* The software path on a 64x48 surface, the picture kept at (10, 4) 20x30. */
class NetplayHoldSoftware : public ::testing::Test, protected HeldPictureSurface {
protected:
    void SetUp() override
    {
        reset_present_state();
        ASSERT_NO_FATAL_FAILURE(open_held_surface(64, 48, {10, 4, 20, 30}));
    }
    void TearDown() override
    {
        close_held_surface();
        reset_present_state();
    }
};

TEST_F(NetplayHoldSoftware, ShowsTheKeptPictureInItsRectangleOnBlack)
{
    netplay_hold_last_present_tick();
    struct Point {
        int x, y;
        uint32_t want;
    } points[] = {
        {10, 4, kPicture}, {29, 33, kPicture}, {20, 20, kPicture}, /* inside the kept destination */
        {9, 4, 0xFF000000u}, {30, 20, 0xFF000000u}, {20, 3, 0xFF000000u}, {20, 34, 0xFF000000u}, {0, 0, 0xFF000000u},
    };
    for (const Point &p : points)
        EXPECT_EQ(at(p.x, p.y), p.want) << p.x << "," << p.y;
}

TEST_F(NetplayHoldSoftware, PresentsAtMostOncePerHoldInterval)
{
    /* Two ticks well within 17 ms: the second draws nothing. A busy host
    ** may stretch the gap, so a pair that took too long is tried again. */
    bool judged = false;
    for (int attempt = 0; attempt < 50 && !judged; attempt++) {
        netplay_front_reset();
        paint(0xFFFF0000u);
        const uint64_t start = SDL_GetTicks();
        netplay_hold_last_present_tick();
        ASSERT_EQ(at(0, 0), 0xFF000000u);
        paint(0xFFFF0000u);
        netplay_hold_last_present_tick();
        if (SDL_GetTicks() - start >= 15)
            continue;
        judged = true;
        EXPECT_EQ(at(0, 0), 0xFFFF0000u);
    }
    ASSERT_TRUE(judged) << "no two ticks came within 15 ms";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    netplay_hold_last_present_tick();
    EXPECT_EQ(at(0, 0), 0xFF000000u);
}

TEST_F(NetplayHoldSoftware, NothingWithoutAKeptPictureOrTextureAndThenNoThrottle)
{
    s_sw_hold_valid = 0;
    netplay_hold_last_present_tick();
    EXPECT_EQ(at(0, 0), 0xFFFF0000u);
    s_sw_hold_valid = 1;
    g_vk_active = 1; /* Vulkan keeps its own last swap on screen */
    netplay_hold_last_present_tick();
    EXPECT_EQ(at(0, 0), 0xFFFF0000u);
    g_vk_active = 0;
    /* Nothing was presented, so nothing throttles the next tick. */
    netplay_hold_last_present_tick();
    EXPECT_EQ(at(20, 20), kPicture);
}

class NetplayHoldOpenGl : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset_present_state();
        g_gl_active = 1;
    }
    void TearDown() override { reset_present_state(); }
};

TEST_F(NetplayHoldOpenGl, SuspendsInterpolationAndThrottlesOnlyAfterAHeldPresent)
{
    g_hold_answer = 0; /* nothing held yet */
    netplay_hold_last_present_tick();
    netplay_hold_last_present_tick();
    EXPECT_EQ(g_hold_calls, 2) << "a tick that showed nothing must not hold back the next";
    g_hold_answer = 1;
    netplay_hold_last_present_tick();
    netplay_hold_last_present_tick(); /* within 17 ms of a held present */
    EXPECT_EQ(g_hold_calls, 3);
    EXPECT_EQ(g_suspend_calls, std::vector<int>({1, 1, 1, 1})) << "suspended on every tick, throttled or not";
}

/* The switch to CPU-authoritative rendering from each renderer state. No
** window exists here, so the software present path cannot open. */
class NetplayForceSwGpu : public ::testing::Test {
protected:
    void SetUp() override { reset_present_state(); }
    void TearDown() override { reset_present_state(); }
};

TEST_F(NetplayForceSwGpu, EachStartStateEndsInItsRendererChoice)
{
    const std::string kDual = "korvane: netplay dual-raster (SW@1x CPU-auth + OpenGL@";
    const std::string kFailed =
        "korvane: netplay SW GPU forced but present path failed (expect black/empty window — will retry)\n";
    struct Case {
        const char *name;
        int gl, vk, locked, gl_present, fbo, dual, video_scale;
        /* after */
        int want_locked, want_backend, want_dual, want_fbo, want_scale, want_vk;
        std::string want_err;
    } cases[] = {
        {"software, present path fails", 0, 0, 0, 0, 1, 0, 3, 0, GR_BACKEND_SOFTWARE, 0, 0, 1, 0, kFailed},
        {"Vulkan is shut down first", 0, 1, 0, 0, 1, 0, 2, 0, GR_BACKEND_SOFTWARE, 0, 0, 1, 0, kFailed},
        {"forced with Vulkan still up", 0, 1, 1, 0, 1, 0, 2, 0, GR_BACKEND_SOFTWARE, 0, 0, 1, 0, kFailed},
        {"OpenGL presents at the clamped scale", 1, 0, 0, 0, 0, 0, 6, 1, GR_BACKEND_OPENGL, 1, 1, 0,
         0, kDual + "4x present; no FBO readback)\n"},
        {"OpenGL scale 0 counts as 1", 1, 0, 0, 0, 0, 0, 0, 1, GR_BACKEND_OPENGL, 1, 1, 0,
         0, kDual + "1x present; no FBO readback)\n"},
        {"forced, OpenGL presents, dual raster kept", 1, 0, 1, 1, 1, 1, 3, 1, GR_BACKEND_OPENGL, 1, 1, 0, 0, ""},
        {"forced, OpenGL presents, dual raster lost", 1, 0, 1, 1, 1, 0, 2, 1, GR_BACKEND_OPENGL, 1, 1, 0,
         0, kDual + "2x present; no FBO readback)\n"},
        {"forced, OpenGL not presenting, FBO present back on", 1, 0, 1, 0, 1, 0, 2, 1, GR_BACKEND_OPENGL, 1, 1,
         0, 0, kDual + "2x present; no FBO readback)\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        reset_present_state();
        g_gl_active = c.gl;
        g_vk_active = c.vk;
        s_netplay_sw_gpu_locked = c.locked;
        s_netplay_gl_present = c.gl_present;
        g_gl_fbo_present = c.fbo;
        gl_renderer_set_cpu_auth_dual(c.dual);
        g_video_scale = c.video_scale;
        if (c.gl)
            gr_set_backend(GR_BACKEND_OPENGL);
        testing::internal::CaptureStderr();
        psx_frontend_netplay_force_sw_gpu();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(s_netplay_sim_native_scale, 1);
        EXPECT_EQ(s_netplay_sw_gpu_locked, c.want_locked);
        EXPECT_EQ(gr_backend(), c.want_backend);
        EXPECT_EQ(gl_renderer_cpu_auth_dual(), c.want_dual);
        EXPECT_EQ(g_gl_fbo_present, c.want_fbo);
        if (c.want_scale) { /* the OpenGL backend's scale shows once a pipeline exists; its line names it */
            EXPECT_EQ(gr_scale(), c.want_scale);
        }
        EXPECT_EQ(g_vk_active, c.want_vk);
        EXPECT_EQ(err, c.want_err);
    }
}

/* A backend record that keeps the scale it is given, standing in for the
** OpenGL backend (whose scale shows only once a pipeline exists). */
int g_recorded_scale;
GpuRenderBackend recording_backend()
{
    GpuRenderBackend b = SW_BACKEND;
    b.set_scale = [](int scale) { g_recorded_scale = scale; };
    b.scale = [] { return g_recorded_scale; };
    return b;
}

TEST_F(NetplayForceSwGpu, ForcedWithoutFramebufferPresentOnlyReassertsScale1)
{
    static GpuRenderBackend backend = recording_backend();
    for (int gl_present : {0, 1}) {
        reset_present_state();
        g_gl_active = 1;
        gr_use_backend(&backend, GR_BACKEND_OPENGL);
        g_recorded_scale = 3;
        s_netplay_sw_gpu_locked = 1;
        s_netplay_gl_present = gl_present;
        g_gl_fbo_present = 0;
        testing::internal::CaptureStderr();
        psx_frontend_netplay_force_sw_gpu();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << gl_present;
        EXPECT_EQ(g_recorded_scale, 1) << gl_present;
        EXPECT_EQ(gr_backend(), GR_BACKEND_OPENGL) << gl_present;
        EXPECT_EQ(s_netplay_sw_gpu_locked, 1) << gl_present;
        EXPECT_EQ(gl_renderer_cpu_auth_dual(), 0) << gl_present;
    }
}

} // namespace
