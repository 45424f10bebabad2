// gl_fixture.h: an OpenGL renderer on a hidden SDL window of its own, under
// the test process's virtual X server. Each test builds the pipeline at the
// scale it wants; TearDown shuts it down and puts the GPU front back on the
// software backend, so no renderer state outlives a test.
#ifndef KORVANE_TESTS_RENDERERS_GL_FIXTURE_H
#define KORVANE_TESTS_RENDERERS_GL_FIXTURE_H

#include <gtest/gtest.h>

#include <stdint.h>
#include <vector>

struct SDL_Window;

class GlRendererTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void TearDown() override;

    // Selects GL_BACKEND, resets the GPU and builds the pipeline at `scale`.
    // Sets *ok to false with a test failure when the pipeline is not ready.
    void start(int scale, bool *ok);
    // Only selects GL_BACKEND and resets the GPU: no pipeline yet.
    void start_without_pipeline();
    // Fails the test when GL reported an error since the last check.
    static void expect_no_gl_error(const char *where);
    // All of VRAM as the current backend reads it back (1024 x 512 words).
    static std::vector<uint16_t> read_vram();

    static SDL_Window *s_window;
};

#endif
