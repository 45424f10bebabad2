/* ws_backdrop_stretch_hooks.h: the backdrop stretch switches the software
** rasteriser's wide pass consults, and the question whether the primitive
** being drawn belongs to the game's backdrop. */
#ifndef KORVANE_ENHANCE_WS_BACKDROP_STRETCH_HOOKS_H
#define KORVANE_ENHANCE_WS_BACKDROP_STRETCH_HOOKS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern int g_ws_bd_stretch_on;  /* 1 at start: backdrop primitives may be stretched */
extern int g_ws_bd_stretch_pct; /* 0 at start: above 0, the stretch factor in percent */
extern int g_ws_tex_edge_pct;   /* 0 at start: above 0, the stretch of textured edges */
extern int g_ws_bd_phase_mode;   /* 1 at start: the renderers take the classifier's answer */
extern int g_ws_bd_phase_thresh; /* 24 at start: slack of the renderers' position test, pixels */
/* 0 at start: the automatic backdrop margin (below 0 pins to an edge, above
** 0 moves by that much); only the debug server changes it. */
extern int g_ws_bd_margin;
/* 1 when flat-shaded primitives count as backdrop in native-wide mode. */
int gpu_ws_nw_flat_backdrop_enabled(void);
/* The GP0 primitive now being executed: 0 not backdrop, 1 backdrop, 2 a
** textured edge primitive. */
int psx_ws_prim_in_backdrop(void);
/* Marks the frame's 3D phase for a shaded polygon (0x30-0x3F); the GP0
** trace keeps the same state itself. */
void ws_bg_phase_note(uint32_t command);
/* The backdrop event ring as JSON members for the debug server: "seq", "n"
** and "ents" (oldest first); stops adding events when fewer than 200 bytes
** remain. Returns the length written. */
int psx_ws_backdrop_ring_json(char *buf, int size);

#ifdef __cplusplus
}
#endif

#endif
