// Building the context and pipeline: the lines it prints, shutdown, and the
// swap interval. The program's fallback when no context can be had is tested
// on the program itself (tests/frontend/window_program_test.cpp).
#include "gl_fixture.h"

#include "gpu/gpu.h"
#include "gpu/render_backend.h"
#include "renderers/gl_renderer.h"

#include <SDL3/SDL.h>

#include <string>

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
