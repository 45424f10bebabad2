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
/* Non-zero when the GP0 primitive now being executed belongs to the backdrop. */
int psx_ws_prim_in_backdrop(void);

#ifdef __cplusplus
}
#endif

#endif
