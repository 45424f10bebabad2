// Building the context and pipeline: the lines it prints, and the software
// fallback when no 3.3 core context can be had.
#include "gl_fixture.h"

#include "gpu/gpu.h"
#include "gpu/render_backend.h"
#include "renderers/gl_renderer.h"

#include <SDL3/SDL.h>

#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <unistd.h>

TEST_F(GlRendererTest, ReadyPipelinePrintsItsLines)
{
    testing::internal::CaptureStdout();
    bool ok;
    start(2, &ok);
    const std::string out = testing::internal::GetCapturedStdout();
    if (!ok)
        return;
    EXPECT_NE(out.find("korvane: OpenGL context created ("), std::string::npos) << out;
    EXPECT_NE(out.find("korvane: GL GPU pipeline ready (internal scale 2x, mask-bit stencil, "
                       "texture window, GPU copy/upload)\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(gl_renderer_pipeline_ready(), 1);
    gl_renderer_shutdown();
    EXPECT_EQ(gl_renderer_pipeline_ready(), 0);

    gl_renderer_set_cpu_auth_dual(1);
    testing::internal::CaptureStdout();
    start(1, &ok);
    const std::string dual = testing::internal::GetCapturedStdout();
    EXPECT_NE(dual.find("korvane: GL GPU pipeline ready (dual-raster, internal scale 1x, SW@1x "
                        "authority, no FBO readback)\n"),
              std::string::npos)
        << dual;
}

// Shutdown reads GPU drawing back into the array before the context goes.
TEST_F(GlRendererTest, ShutdownReadsDrawingBackIntoTheArray)
{
    bool ok;
    start(1, &ok);
    if (!ok)
        return;
    gr_set_semi_transparency(0, 0);
    gr_draw_flat_rect(5, 5, 3, 3, 0x03E0);
    gl_renderer_shutdown();
    EXPECT_EQ(gpu_get_vram()[6 * 1024 + 6], 0x03E0);
    // Without a pipeline every slot runs the software rasteriser alone.
    gr_draw_flat_rect(20, 5, 3, 3, 0x001F);
    EXPECT_EQ(gpu_get_vram()[6 * 1024 + 21], 0x001F);
}

// Run in a child process with Mesa limited to GL 3.0: the context cannot be
// made, the failure line is printed, and drawing continues in software.
TEST_F(GlRendererTest, FallbackChild)
{
    if (!getenv("KORVANE_GL_FALLBACK_CHILD"))
        GTEST_SKIP() << "runs only as the child of ContextFailureFallsBackToSoftware";
    ASSERT_NE(s_window, nullptr);
    start_without_pipeline();
    if (!gl_renderer_init_context(s_window))
        gr_set_backend(GR_BACKEND_SOFTWARE);
    gr_set_draw_area(0, 0, 1023, 511);
    gr_set_semi_transparency(0, 0);
    gr_draw_flat_rect(4, 4, 2, 2, 0x7C00);
    printf("child: backend %d pixel %04x\n", gr_backend(), gr_vram_read(5, 5));
    fflush(stdout);
}

TEST_F(GlRendererTest, ContextFailureFallsBackToSoftware)
{
    if (getenv("KORVANE_GL_FALLBACK_CHILD"))
        GTEST_SKIP();
    char self[4096] = {0};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    // The child runs this one test whatever shard of the suite the parent is.
    const std::string cmd = std::string("env -u GTEST_TOTAL_SHARDS -u GTEST_SHARD_INDEX "
                                        "MESA_GL_VERSION_OVERRIDE=3.0 KORVANE_GL_FALLBACK_CHILD=1 '") +
                            self + "' --gtest_filter=GlRendererTest.FallbackChild 2>&1";
    FILE *p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[512];
    while (fgets(buf, sizeof buf, p))
        out += buf;
    EXPECT_EQ(pclose(p), 0) << out;
    EXPECT_NE(out.find("korvane: GL context creation failed ("), std::string::npos) << out;
    EXPECT_NE(out.find("child: backend 0 pixel 7c00"), std::string::npos) << out;
}

// An adaptive interval the driver refuses is stored as 1; one it accepts
// stays stored as asked.
TEST_F(GlRendererTest, AdaptiveSwapIntervalFallsBackToOne)
{
    bool ok;
    start(1, &ok);
    if (!ok)
        return;
    const bool adaptive = SDL_GL_SetSwapInterval(-1);
    gl_renderer_set_swap_interval(-1);
    EXPECT_EQ(gl_renderer_swap_interval(), adaptive ? -1 : 1);
    gl_renderer_set_swap_interval(1);
    EXPECT_EQ(gl_renderer_swap_interval(), 1);
}
