/* gpu.h: the GPU as the rest of the runtime sees it: the GP0/GP1 ports and
** GPUSTAT/GPUREAD for the bus and DMA, reset and the savestate section, the
** vblank step, and the description of the displayed VRAM area for the
** presenters. VRAM itself is gpu/vram.h; the renderer front is
** gpu/render_backend.h. */
#ifndef KORVANE_GPU_GPU_H
#define KORVANE_GPU_GPU_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- ports (bus, DMA channel 2) ---------------------------------------- */
uint32_t gpu_read_gpuread(void);
uint32_t gpu_read_gpustat(void);
/* Guest address of the word the next gpu_write_gp0 carries; -1 unknown. */
void gpu_set_gp0_source(uint32_t source_address);
void gpu_write_gp0(uint32_t word);
void gpu_write_gp1(uint32_t word);

/* ---- life cycle ---------------------------------------------------------- */
/* hard = 1 also clears VRAM and marks it all dirty; both re-init the renderer. */
void gpu_reset_state(int hard);
void gpu_init(void);

/* ---- savestate section (288 bytes) --------------------------------------- */
size_t gpu_snapshot_bytes(void);
/* Writes the section into buf (gpu_snapshot_bytes long); null only sizes. */
void gpu_snapshot_write(uint8_t *buf);
/* 1 when the section would load: the whole validation of the reader, with
** nothing changed. */
int gpu_snapshot_check(const uint8_t *data, size_t length);
/* 1 on success; 0 leaves the running GPU untouched (wrong length or a field
** out of its range). Never fails after gpu_snapshot_check accepted the bytes. */
int gpu_snapshot_read(const uint8_t *data, size_t length);
size_t gpu_cosim_snapshot_bytes(void);
void gpu_cosim_snapshot_write(uint8_t *buf);
/* Formats the section as " name value" text; returns the length written. */
size_t gpu_cosim_dump(char *buf, size_t capacity);
uint16_t *gpu_get_vram_ptr(void);
size_t gpu_get_vram_bytes(void);

/* ---- vblank and presents ------------------------------------------------- */
typedef void (*GpuVblankCallback)(void);
/* Once per guest vblank (from the scheduled-event service): field flip,
** interrupt 0, then the host frame step. */
void gpu_vblank_tick(void);
void gpu_set_vblank_callback(GpuVblankCallback callback);
void gpu_vblank_flush_present(void);
int gpu_vblank_arm_deferred_present(void);
int gpu_vblank_present_pending(void);
void gpu_vblank_clear_deferred_present(void);
void gpu_vblank_release_present_flush_guard(void);

/* ---- displayed area ------------------------------------------------------ */
typedef struct GpuDisplayInfo {
    int32_t vram_x, vram_y;  /* top-left pixel in VRAM */
    int32_t width, height;   /* visible size in display pixels and lines */
    int32_t out_height;      /* output image height (24-bit: whole frame) */
    int32_t out_top;         /* first output line of the image (24-bit only) */
    int32_t src_skip;        /* VRAM lines skipped at the top (24-bit only) */
    int32_t center_offset;   /* vertical centre against the standard range, lines */
    int32_t depth24;
    int32_t disabled;
} GpuDisplayInfo;

/* Fills the record; returns the output frame height (out_height). */
int gpu_get_display_info(GpuDisplayInfo *info);
int gpu_display_is_depth24(void);
uint16_t *gpu_get_vram(void);
void gpu_display_pixel_rgb(const GpuDisplayInfo *info, int x, int y, uint8_t *r, uint8_t *g,
                           uint8_t *b);
uint32_t gpu_display_pixel_argb(const GpuDisplayInfo *info, int x, int y);
void gpu_depth24_present_row(const GpuDisplayInfo *info, int row, uint32_t *out, int count);
int gpu_depth24_rgb_limit(int vram_x, int width);
void gpu_depth24_upload_span_reset(void);
int gpu_depth24_present_hold_tick(void);
void gpu_depth24_on_savestate_loaded(void);
/* Display colour table kind: 0 raw, 1 crt, 2 composite, 3 trinitron. */
void gpu_set_screen_kind(int kind);
void gpu_get_crtc_debug(int *x1, int *x2, int *y1, int *y2, int *hres1, int *hres2);

/* ---- texture correction (perspective weights) ----------------------------- */
void gpu_texture_correction_set(int on);
int gpu_texture_correction_enabled(void);
uint64_t gpu_texture_correction_hits(void);
void gpu_texture_correction_stats(uint64_t *calls, uint64_t *applied, uint64_t *disabled,
                                  uint64_t *no_source, uint64_t *no_depth);
void gpu_pgxp_rederive_enable(void);
/* Switch off and counters zero, as at start-up. */
void gpu_texture_correction_reset(void);

#ifdef __cplusplus
}
#endif

#endif
