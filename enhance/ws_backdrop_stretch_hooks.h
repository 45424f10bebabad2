/* ws_backdrop_stretch_hooks.h: the backdrop stretch switches the software
** rasteriser's wide pass consults, and the question whether the primitive
** being drawn belongs to the game's backdrop. */
#ifndef KORVANE_ENHANCE_WS_BACKDROP_STRETCH_HOOKS_H
#define KORVANE_ENHANCE_WS_BACKDROP_STRETCH_HOOKS_H

#ifdef __cplusplus
extern "C" {
#endif

extern int g_ws_bd_stretch_on;  /* 1 at start: backdrop primitives may be stretched */
extern int g_ws_bd_stretch_pct; /* 0 at start: above 0, the stretch factor in percent */
extern int g_ws_tex_edge_pct;   /* 0 at start: above 0, the stretch of textured edges */
/* 1 when flat-shaded primitives count as backdrop in native-wide mode. */
int gpu_ws_nw_flat_backdrop_enabled(void);
void gpu_ws_set_nw_flat_backdrop(int on);
/* The textured-edges option and its stretch percentage. */
void gpu_ws_set_nw_textured_edges(int on, int percent);
/* Non-zero when the GP0 primitive now being executed belongs to the backdrop. */
int psx_ws_prim_in_backdrop(void);

#ifdef __cplusplus
}
#endif

#endif
