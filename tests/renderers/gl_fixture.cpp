// gl_fixture.cpp: see gl_fixture.h.
#include "gl_fixture.h"

#include "gl_test_window.h"

#include "gpu/gpu.h"
#include "gpu/render_backend.h"
#include "renderers/gl_internal.h"
#include "renderers/gl_renderer.h"

#include "gl_driver_guard.h"



// Shares one window across a suite while each test builds its own renderer on it. A test calls
// start(), must see ok true before drawing, and TearDown() then shuts the renderer down and resets
// scale, counters and backend.
SDL_Window *GlRendererTest::s_window = nullptr;

void GlRendererTest::SetUpTestSuite()
{
    s_window = gl_test_window_open();
}

void GlRendererTest::TearDownTestSuite()
{
    gl_test_window_close(s_window);
    s_window = nullptr;
}

void GlRendererTest::start_without_pipeline()
{
    gr_set_backend(GR_BACKEND_OPENGL);
    gpu_init();
    gr_set_draw_area(0, 0, 1023, 511); // a reset leaves the area at one pixel
}

// A failed ASSERT returns from this function only, not from the calling test, so *ok stays false
// until the end and the caller must check it.
void GlRendererTest::start(int scale, bool *ok)
{
    *ok = false;
    ASSERT_NE(s_window, nullptr) << "no GL window: " << SDL_GetError();
    start_without_pipeline();
    gr_set_scale(scale);
    ASSERT_EQ(gl_renderer_init_context(s_window), 1);
    ASSERT_EQ(gr_scale(), scale);
    expect_no_gl_error("pipeline build");
    *ok = true;
}

void GlRendererTest::expect_no_gl_error(const char *where)
{
    using namespace korvane_gl;
    // Lets TearDown() run after tests that never built a pipeline.
    if (!s_ctx || !p_glGetError)
        return;
    GLenum e = p_glGetError();
    EXPECT_EQ(e, (GLenum)GL_NO_ERROR) << "GL error after " << where;
    // glGetError hands out one flag per call; draining the rest keeps them from failing a later
    // check.
    while (e != GL_NO_ERROR)
        e = p_glGetError();
}

std::vector<uint16_t> GlRendererTest::read_vram()
{
    std::vector<uint16_t> out((size_t)1024 * 512);
    gr_vram_transfer_out(0, 0, 1024, 512, out.data());
    return out;
}

void GlRendererTest::TearDown()
{
    using namespace korvane_gl;
    // Must precede the shutdown, while the context can still be queried.
    expect_no_gl_error("the test");
    gl_renderer_shutdown();
    gl_renderer_set_cpu_auth_dual(0);
    gr_set_scale(1);
    for (auto &r : s_batch_reason)
        r = 0;
    s_batch_total = s_prim_count = s_tex_prim_count = 0;
    gr_set_backend(GR_BACKEND_SOFTWARE);
    gpu_init();
}



// The suite's one __lsan_default_suppressions lives in vk_driver_pins_test.cpp
// and covers the GL driver's and D-Bus's allocations too.
