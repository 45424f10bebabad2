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

struct SDL_Window;

/* Context and pipeline on the window; 1 ready, 0 failed (the caller then
** presents through the software path). */
int gl_renderer_init_context(struct SDL_Window *window);
/* RGBA bytes; 1 on success or removal, 0 on failure. */
int gl_renderer_set_bezel(const uint8_t *rgba, int width, int height);
/* Interpolation switch, blend mode, host Hz, presents per second, source Hz. */
int gl_renderer_set_interpolation(int enabled, int blend, double host_hz, int presents_per_second,
                                  double source_hz);
void gl_renderer_set_interpolation_suspended(int suspended);
int gl_renderer_interpolation_owns_cadence(void);
void gl_renderer_set_display_aspect(int num, int den);
void gl_renderer_set_fmv_filter(int mode);
void gl_renderer_present_vram(int x, int y, int width, int height, int linear, int force_43);
int gl_renderer_present_wide_fbo(int base_x, int y, int height, int linear);
void gl_renderer_present(const uint32_t *pixels, int width, int height, int linear, int force_43,
                         int active_width);
void gl_renderer_present_blank(void);
void gl_renderer_sync_cpu(void);

#ifdef __cplusplus
}
#endif

#endif
