/* gl_interp.cpp: frame interpolation of the OpenGL presenters. Until the
** blended present loop is built, interpolation never turns on: every
** present shows its own frame once. */
#include "renderers/gl_internal.h"
#include "renderers/gl_renderer.h"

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
