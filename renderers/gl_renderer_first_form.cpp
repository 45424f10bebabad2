/* gl_renderer_first_form.cpp: the OpenGL renderer's frontend calls while the
** renderer itself is not built in. It answers as a renderer with no context:
** the interval is only kept, and no work was ever counted. */
#include "renderers/gl_renderer.h"

static struct {
    int swap_interval;
    int scanlines;
    float scanline_strength;
} s_gl_first;

void gl_renderer_set_swap_interval(int interval)
{
    s_gl_first.swap_interval = interval;
}

void gl_renderer_set_scanlines(int enabled, float strength)
{
    s_gl_first.scanlines = enabled;
    s_gl_first.scanline_strength = strength;
}

void gl_renderer_runtime_diag(uint64_t out[6])
{
    if (!out)
        return;
    for (int i = 0; i < 6; i++)
        out[i] = 0;
}
