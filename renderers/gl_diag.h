/* gl_diag.h: what the OpenGL renderer lets the debug server, the post-load
** probe and the performance report see: the coherence ring (one event per
** VRAM-touching operation), the present ring (one record per present), the
** present counters, and on-demand looks at the GPU-side VRAM. Main thread
** only; the rings are read by index without locks. */
#ifndef KORVANE_RENDERERS_GL_DIAG_H
#define KORVANE_RENDERERS_GL_DIAG_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { GL_COH_RING_SIZE = 65536, GL_PRES_RING_SIZE = 4096 };

/* Coherence event kinds; gl_coh_kind_name gives the name the debug server
** prints ("flush", "fill", ...). */
enum {
    GL_COH_FLUSH = 1,
    GL_COH_FILL = 2,
    GL_COH_COPY_SRC = 3,
    GL_COH_COPY = 4,
    GL_COH_DRAW = 5,
    GL_COH_PACK = 6,
    GL_COH_ENSURE = 7,
    GL_COH_PRESENT = 8,
    GL_COH_UPLOAD = 9,
    GL_COH_PEEK = 10,
    GL_COH_DIFF = 11,
};

/* Present paths of the present ring: "vram", "wide", "cpu", "blank", "interp". */
enum { GL_PRES_VRAM = 0, GL_PRES_WIDE = 1, GL_PRES_CPU = 2, GL_PRES_BLANK = 3, GL_PRES_INTERP = 4 };

typedef struct GlCohEvent {
    uint32_t frame;         /* low 32 bits of the host frame counter */
    uint8_t kind;
    int16_t x0, y0, x1, y1; /* inclusive, in VRAM pixels, as emitted (unclamped) */
} GlCohEvent;

typedef struct GlPresentRecord {
    uint32_t frame;
    uint32_t ms;                 /* SDL_GetTicks, low 32 bits */
    uint8_t path;
    uint8_t centre_r, centre_g, centre_b; /* back buffer at the viewport centre (probe) */
    uint16_t gl_error;           /* glGetError at the record (probe) */
    int16_t src_x, src_y, src_w, src_h;
    int16_t vp_x, vp_y, vp_w, vp_h; /* fitted viewport, y from the bottom */
    uint8_t internal_r, internal_g, internal_b; /* internal target at the source centre */
    uint8_t internal_sampled;
} GlPresentRecord;

/* Timing aggregate of the debug server's frame_perf; never collected here. */
typedef struct GlPerfAggregate {
    int samples, wide_frames, frames_4_3;
    double total_ms_avg, total_ms_max, emu_cpu_ms_avg, present_wall_ms_avg;
    double scene_gpu_ms_avg, scene_gpu_ms_max, present_gpu_ms_avg, present_gpu_ms_max;
    double prims_avg, mirror_gpu_ms_avg, mirror_gpu_ms_max, mirror_passes_avg;
    double cpu_flush_ms_avg, cpu_wide_ms_avg, batches_avg, wide_sets_avg, fbo_creates_avg;
} GlPerfAggregate;

const char *gl_coh_kind_name(int kind);
const char *gl_present_path_name(int path);

uint64_t gl_renderer_coh_total(void);
/* 1 and a copy while the event is still in the ring (index < total and
** total - index <= ring size), else 0. */
int gl_renderer_coh_get(uint64_t index, GlCohEvent *out);
uint64_t gl_renderer_pres_total(void);
int gl_renderer_pres_get(uint64_t index, GlPresentRecord *out);
/* Now on the clock the present records' ms comes from (low 32 bits). */
uint32_t gl_renderer_pres_clock_ms(void);

/* Skips, swaps and dirty marks since the last reset or take. */
void gl_renderer_present_probe_reset(void);
/* Returns and zeroes the three counters; the forced-present counter is
** reported unchanged. Each pointer may be null. */
void gl_renderer_present_probe_take(uint64_t *skips, uint64_t *swaps, uint64_t *dirty_marks,
                                    int *forced_remaining);

/* Reads w x h words of the GPU-side 16-bit VRAM at (x, y), rows of w; 1 when
** read, 0 when refused (no pipeline, or a rectangle not inside VRAM). */
int gl_renderer_fbo_peek(int x, int y, int w, int h, uint16_t *out);
/* Compares the GPU-side VRAM with the VRAM array: the count of differing
** words, their box (min x, min y, max x, max y; 1024, 512, -1, -1 when none)
** and up to eight samples (position; CPU word << 16 | GPU word). 0 when
** refused, else 1 + the number of samples. */
int gl_renderer_vram_diff(int *mismatches, int box[4], int sample_xy[8][2], uint32_t sample_val[8]);
/* GPU-dirty flag; upload queue {count, union x0, y0, x1, y1}; pending pack
** {flag, x0, y0, x1, y1}. Each pointer may be null. */
void gl_renderer_diag(int *gpu_dirty, int upload[5], int pack[5]);
/* Batch flushes in all, then by each of the seven reasons. */
void gl_renderer_batch_diag(uint64_t out[8]);
/* Share of textured primitives among all the GL side drew (0 when none). */
void gl_renderer_perf_prim_split(double *textured_share);
/* Zero-fills the record; the number of samples, always 0. */
int gl_renderer_perf_aggregate(int selector, GlPerfAggregate *out);
/* Widescreen ablation mode 0..3 (others store 0). */
void gl_renderer_set_ws_ablate(int mode);
int gl_renderer_get_ws_ablate(void);

/* Published by every VRAM and wide present, also a skipped one. */
extern uint32_t g_bdg_applied, g_bdg_prims;
extern int g_bdg_cur, g_bdg_base, g_bdg_w, g_bdg_off;

#ifdef __cplusplus
}
#endif

#endif
