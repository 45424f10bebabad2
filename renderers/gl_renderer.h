/* gl_renderer.h: the OpenGL renderer as the host frontend drives it: the
** context and pipeline on the host window, the swap interval, shutdown, and
** the host calls around VRAM coherence. Drawing goes through GL_BACKEND
** (renderers/hw_backends.h, gl_backend_get). */
#ifndef KORVANE_RENDERERS_GL_RENDERER_H
#define KORVANE_RENDERERS_GL_RENDERER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct SDL_Window;

/* Builds the 3.3 core context and the whole pipeline on the window (SDL GL
** attributes for a core 3.3 context are set by the caller first). 1 when the
** pipeline is ready; 0 on any failure, with no context left standing: the
** caller then runs on the software backend. */
int gl_renderer_init_context(struct SDL_Window *window);
/* Reads GPU-drawn VRAM back into the array (unless dual-raster or netplay),
** destroys the context and forgets the present state. */
void gl_renderer_shutdown(void);
/* 1 while the GL pipeline is built. */
int gl_renderer_pipeline_ready(void);

/* Stores the swap interval and applies it to the context when one exists;
** an adaptive (negative) interval the driver refuses becomes 1. */
void gl_renderer_set_swap_interval(int interval);
int gl_renderer_swap_interval(void);
/* Scanline overlay of the present: on/off and strength 0..1. */
void gl_renderer_set_scanlines(int enabled, float strength);
/* Upload calls, upload rectangles, uploaded pixels, CPU, texture and draw
** ticks since start, in that order (counted under PSX_RUNTIME_PERF_DIAG). */
void gl_renderer_runtime_diag(uint64_t out[6]);

/* Dual-raster mode: the software rasteriser stays authoritative at 1x and
** nothing is read back from the GPU. */
void gl_renderer_set_cpu_auth_dual(int on);
int gl_renderer_cpu_auth_dual(void);
/* Draws pending batches and uploads queued CPU writes. */
void gl_renderer_flush_cpu_uploads(void);
/* Brings GPU-drawn pixels into the VRAM array when a CPU reader needs them. */
void gl_renderer_sync_cpu(void);
/* Every present-dirty tile set and eight forced presents. */
void gl_renderer_invalidate_present(void);
int gl_renderer_forced_presents(void);

/* The sample-grid shift of the drawing programs at an internal scale: 0.5
** at scale 1 (pixel centres on the integer grid), else 0.5 / S - 1/64. */
float gl_renderer_u_shift(int scale);

/* RGBA bytes; 1 on success or removal, 0 on failure. */
int gl_renderer_set_bezel(const uint8_t *rgba, int width, int height);
/* Interpolation switch, blend mode, host Hz, presents per second, source Hz. */
int gl_renderer_set_interpolation(int enabled, int blend, double host_hz, int presents_per_second,
                                  double source_hz);
void gl_renderer_set_interpolation_suspended(int suspended);
/* 1 while a context exists and interpolation is on and not suspended: the
** presents then pace the frame themselves. */
int gl_renderer_interpolation_owns_cadence(void);
/* Enabled, suspended, history depth (0..2), host Hz, target Hz and the
** interpolated presents swapped; each pointer may be null. */
void gl_renderer_interpolation_diag(int *enabled, int *suspended, int *history, double *host_hz,
                                    double *target_hz, uint64_t *swaps);
/* Back to the start-up state: off, no history, no cadence point. */
void gl_renderer_interpolation_reset(void);
void gl_renderer_set_display_aspect(int num, int den);
void gl_renderer_set_fmv_filter(int mode);
void gl_renderer_present_vram(int x, int y, int width, int height, int linear, int force_43);
int gl_renderer_present_wide_fbo(int base_x, int y, int height, int linear);
void gl_renderer_present(const uint32_t *pixels, int width, int height, int linear, int force_43,
                         int active_width);
void gl_renderer_present_blank(void);
/* Shows the last presented frame again (pauses); 1 when one was shown. */
int gl_renderer_present_hold_last(void);
int gl_renderer_has_bezel(void);
int gl_renderer_get_scanlines(float *strength);
void gl_renderer_set_wide_fast(int on);
int gl_renderer_get_wide_fast(void);
/* Uploads the whole CPU VRAM array again (after a state load). */
void gl_renderer_restage_vram_after_savestate(void);
/* 1 when a present-dirty tile lies under the rectangle. */
int gl_renderer_present_rect_dirty(int x, int y, int width, int height);
/* Presents skipped because nothing changed, and swaps made. */
uint64_t gl_renderer_present_skips(void);
uint64_t gl_renderer_present_swaps(void);

#ifdef __cplusplus
}
#endif

#endif
