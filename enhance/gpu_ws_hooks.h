/* gpu_ws_hooks.h: the widescreen state and hooks the GPU core consults while
** it executes GP0 and GP1 commands. With widescreen off (mode 0, ratio 1/1)
** every hook leaves coordinates unchanged. */
#ifndef KORVANE_ENHANCE_GPU_WS_HOOKS_H
#define KORVANE_ENHANCE_GPU_WS_HOOKS_H

#include "enhance/gte_ws_hooks.h" /* gpu_ws_present_native_43, gpu_ws_precise_nclip_enabled */

#include <stdint.h>

#define WS_FB_BASE_MAX 4

#ifdef __cplusplus
extern "C" {
#endif

extern int ws_mode;                      /* 0 off, 1 squash, 2 native-wide */
extern int ws_xnum, ws_xden;             /* squash ratio, 1/1 when off */
extern int32_t ws_fb_base[WS_FB_BASE_MAX]; /* display x bases seen by GP1 0x05, oldest first */
extern int ws_fb_n;
extern int ws_clear_reveal;              /* clear wide margins when the display goes off */
extern int ws_hud_sprt;                  /* anchor untagged HUD sprites by screen third */
extern int ws_census_on;                 /* census of drawing packets, on from start-up */
extern int ws_bg_phase;                  /* set by 3D packets, cleared at a frame's first packet */
extern uint32_t ws_last_3d_stamp;        /* frame of the last shaded polygon (-1000 at start) */

/* The display width widescreen decisions use: one player's half in a
** split-screen local viewport, else the display's width (320 when 0). */
int ws_disp_w(void);
/* An untagged polygon of this frame overhung the 4:3 screen by more than
** 24 pixels: four in a frame, two frames running, count as 3D activity. */
void psx_ws_note_overhang(void);
/* Native-wide HUD shift of a rectangle at x, width wide: -O, 0 or +O. */
int ws_nw_hud_shift(int32_t x, int32_t width);
/* The same shift for the current primitive's vertices (4, 3 or 2 of them). */
void ws_nw_hud_shift_vertices(int32_t *xs, int count);
void ws_nw_backdrop_stretch_quad(int32_t xs[4], int32_t ys[4]);
void ws_auto_ui_transform_quad(int32_t xs[4], int32_t ys[4]);
int ws_auto_ui_transform_rect(int32_t *x, int32_t y, int32_t *w, int32_t h);
/* 1 and the tag's anchor x when squash widens this frame and the packet
** now executing is sprite-tagged. */
int ws_tagged_anchor(int32_t *anchor);
/* Squash of a fixed-size sprite (1, 8 or 16 pixels) about its anchor: moves
** x and returns the new size, or 0 when the sprite stays as it is. */
int ws_sprt_fixed_transform(int32_t *x, int32_t y, int32_t size);
void ws_expand_fullscreen_rect(int32_t *x, int32_t y, int32_t *w, int32_t h);
/* 1 when the four vertices are the corners of an axis-aligned rectangle, in any order. */
int ws_axis_aligned_quad(const int32_t xs[4], const int32_t ys[4]);
void ws_repeat_textured_rect_reveal(int32_t x, int32_t y, int32_t w, int32_t h, int u, int v,
                                    int clut_x, int clut_y);
/* O: the native-wide columns on each side (0 unless mode 2, widened and
** wider than 4:3). */
int ws_nw_offset(void);
/* The display width plus 2 O while native-wide is active, the split
** viewport's wide width in split screen. */
int ws_nw_present_width(void);
/* 1 with the local viewport's x when the draw area falls on it. */
int ws_local_viewport_draw_target(int32_t *x);
/* 1 with the display's VRAM x when native-wide applies and the draw area
** intersects the displayed rectangle. */
int ws_display_viewport_draw_target(int32_t *x);
/* The local split-screen viewport: its VRAM x, half width, wide width and
** half-extra width e (each may be null). Written whenever the layout is
** valid; returns 1 when it widens (half < wide and extra > 1). */
int ws_local_viewport_layout(int32_t *x, int32_t *half_width, int32_t *wide_width, int32_t *half_extra);
/* After every draw-area change (GP0 0xE3, 0xE4): notes which display half
** the draw area covers. */
void split_trace_note_draw_area(void);
/* Keeps the renderer's wide target in step with mode, offset and draw area. */
void ws_nw_sync_target(void);
/* 1 when the packet now executing was sprite-tagged in the last 2 frames. */
int psx_ws_prim_is_tagged(void);
/* 1 when the packet at `source` (word-aligned RAM) was tagged as a clear that
** reveals the wide margins, matched by word count and packet hash. */
int ws_is_reveal_clear_packet(int32_t source, const uint32_t *words, int count);
void gpu_ws_census_set(int on);
/* Records written to the GPU's census ring. */
uint64_t gpu_ws_census_seq(void);
/* Writes the census records of frames [first, last] as CSV to path (the
** caller has confined it; the debug server keeps it in its debug folder),
** whole or not at all. Returns the lines written, 0 without a ring (no file
** is made), or one of the failures below. */
#define GPU_WS_CENSUS_OPEN_FAILED (-1)
#define GPU_WS_CENSUS_WRITE_FAILED (-2)
int gpu_ws_census_dump(uint32_t first_frame, uint32_t last_frame, const char *path);
/* Ordering-table rank of the node being walked (-1 outside a list). */
int32_t gpu_ws_linked_list_rank(void);

/* GPU life cycle: a GPU reset clears the split-screen trace (ages to 255);
** a GPU state load clears the valid flags of the HUD-anchor, reveal-clear
** and repeat-rectangle tags; each vblank ages the trace. */
void ws_gpu_reset(void);
void ws_tags_invalidate(void);
void split_trace_vblank(void);

#ifdef __cplusplus
}
#endif

#endif
