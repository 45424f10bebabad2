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

/* No context can be built here, so every present below is unreachable. */
int gl_renderer_init_context(struct SDL_Window *window)
{
    (void)window;
    return 0;
}

int gl_renderer_set_bezel(const uint8_t *rgba, int width, int height)
{
    (void)rgba;
    (void)width;
    (void)height;
    return 0;
}

int gl_renderer_set_interpolation(int enabled, int blend, double host_hz, int presents_per_second,
                                  double source_hz)
{
    (void)enabled;
    (void)blend;
    (void)host_hz;
    (void)presents_per_second;
    (void)source_hz;
    return 0;
}

void gl_renderer_set_interpolation_suspended(int suspended)
{
    (void)suspended;
}

int gl_renderer_interpolation_owns_cadence(void)
{
    return 0;
}

void gl_renderer_set_display_aspect(int num, int den)
{
    (void)num;
    (void)den;
}

void gl_renderer_set_fmv_filter(int mode)
{
    (void)mode;
}

void gl_renderer_present_vram(int x, int y, int width, int height, int linear, int force_43)
{
    (void)x;
    (void)y;
    (void)width;
    (void)height;
    (void)linear;
    (void)force_43;
}

int gl_renderer_present_wide_fbo(int base_x, int y, int height, int linear)
{
    (void)base_x;
    (void)y;
    (void)height;
    (void)linear;
    return 0;
}

void gl_renderer_present(const uint32_t *pixels, int width, int height, int linear, int force_43,
                         int active_width)
{
    (void)pixels;
    (void)width;
    (void)height;
    (void)linear;
    (void)force_43;
    (void)active_width;
}

void gl_renderer_present_blank(void)
{
}

void gl_renderer_sync_cpu(void)
{
}
