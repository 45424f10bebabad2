/* gl_present_first_form.cpp: the OpenGL presenters, interpolation and
** bezel while the presentation side of the OpenGL renderer is not built.
** The host takes the OpenGL road only when these are real, so none of them
** is reached by a run (see gl_renderer_presenters_ready). */
#include "renderers/gl_renderer.h"

#include <stdint.h>

int gl_renderer_presenters_ready(void)
{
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

int gl_renderer_present_hold_last(void)
{
    return 0;
}

void gl_renderer_restage_vram_after_savestate(void)
{
}
