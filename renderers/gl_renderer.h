/* gl_renderer.h: the OpenGL renderer as the host frontend drives it. */
#ifndef KORVANE_RENDERERS_GL_RENDERER_H
#define KORVANE_RENDERERS_GL_RENDERER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Stores the swap interval and applies it to the context when one exists. */
void gl_renderer_set_swap_interval(int interval);
/* Scanline overlay of the present: on/off and strength 0..1. */
void gl_renderer_set_scanlines(int enabled, float strength);
/* Upload calls, upload rectangles, uploaded pixels, CPU, texture and draw
** ticks since start, in that order. */
void gl_renderer_runtime_diag(uint64_t out[6]);

#ifdef __cplusplus
}
#endif

#endif
