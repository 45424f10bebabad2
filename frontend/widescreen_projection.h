/* widescreen_projection.h: the widescreen projection of the software and
** hardware presents, recomputed when the aspect or native-wide flag changes.
**
** Modes: 0 plain 4:3; 1 the GTE widens its projection to the display aspect
** and the 4:3-sized frame is stretched to the wide window; 2 the GTE stays
** at 4:3 and native-wide rendering adds columns (4:3 frames pillarboxed). */
#ifndef KORVANE_FRONTEND_WIDESCREEN_PROJECTION_H
#define KORVANE_FRONTEND_WIDESCREEN_PROJECTION_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern int g_ws_engaged;             /* widescreen applies (start-up clears it for a wide aspect,
                                        the game's entry sets it) */
extern int g_ws_projection_num;      /* aspect of the projection in force */
extern int g_ws_projection_den;

/* The widescreen configuration call's result, 0 when nothing changed. */
int refresh_widescreen_projection(void);
/* The mode the current aspect and switches ask for (see above). */
int widescreen_projection_mode_for(int num, int den, int native_wide, int local_viewport, int split_frame);
/* Engages widescreen (once; nothing when engaged already) with the mode
** the aspect asks for: called when the game's entry point is dispatched, so
** the game draws its first frame in that mode. */
void widescreen_engage(void);
/* Engaged, mode -1 (recompute) and 4:3, as at start. */
void widescreen_projection_reset(void);

#ifdef __cplusplus
}
#endif

#endif
